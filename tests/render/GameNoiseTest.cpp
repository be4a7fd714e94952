// The noise of the running game on OpenGL (offscreen driver): the service's compose and assembly passes
// draw the fast layer's 256 x 256 target every frame from the smoothed volume; its texels vary across
// the target, and two frames apart (the slices having moved) the target differs.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "GameFrameProbe.h"
#include "app/GSConfig.h"
#include "frame/GameModeNames.h"
#include "qvRender/qvRenderTarget.h"
#include "qvRender/qvRenderer.h"
#include "render/GSNoise.h"

namespace {

constexpr int32_t kAssemblyEdge = 256;

class NoiseProbe : public GameFrameProbe {
public:
    const char* GetName() override { return "Test : Noise targets"; }

    void Update(float dt, float t) override {
        if (qvRenderGetLibrary().framesPresented >= 2 && first.empty()) {
            first = Read();
        }
        GameFrameProbe::Update(dt, t);
    }

    void OnReady() override {
        second = Read();
        active = GetNoiseService().IsActive();
    }

    // The fast layer's assembly target, 4 bytes a texel.
    static std::vector<uint8_t> Read() {
        std::vector<uint8_t> texels(static_cast<size_t>(kAssemblyEdge) * kAssemblyEdge * 4);
        const qvRenderTarget* target = GetRenderService().targets.noise[kNoiseAssembleF].target;
        GfxDevice* device = qvRenderGetRenderer().device;
        if (!target || !device || device->GetRenderTargetData(target->colour, texels.data(), kAssemblyEdge * 4) != kGfxOk) {
            texels.clear();
        }
        return texels;
    }

    std::vector<uint8_t> first;
    std::vector<uint8_t> second;
    bool active = false;
};

TEST(GameNoiseTest, TheNoiseTargetsChangeFromFrameToFrame) {
    GetConfig().settings.playLogoVideos = false;
    GameModeSetQuitRequested(false);
    ProbeGame<NoiseProbe> game;
    game.forcedModeId = GAME_MODE_AITRAINER;
    game.Run();
    ASSERT_FALSE(game.StartFailed());
    const NoiseProbe& probe = game.probe;
    ASSERT_TRUE(probe.active);
    ASSERT_FALSE(probe.first.empty());
    ASSERT_FALSE(probe.second.empty());
    // The noise is not flat: its red channel spans a range inside one frame.
    uint8_t low = 255;
    uint8_t high = 0;
    for (size_t i = 0; i < probe.second.size(); i += 4) {
        low = std::min(low, probe.second[i]);
        high = std::max(high, probe.second[i]);
    }
    EXPECT_GT(high - low, 16) << "lowest " << int{low} << ", highest " << int{high};
    size_t changed = 0;
    for (size_t i = 0; i < probe.first.size(); i += 4) {
        changed += probe.first[i] != probe.second[i] ? 1 : 0;
    }
    EXPECT_GT(changed, probe.first.size() / 4 / 10) << "a tenth of the texels at least moved";
}

}  // namespace
