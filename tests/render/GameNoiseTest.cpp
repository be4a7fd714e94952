// The noise of the running game on OpenGL (offscreen driver): the service's compose and assembly passes
// draw the fast layer's 256 x 256 target from the smoothed volume in the first frame, then only in the
// frames after one that sampled it. Nothing in the front end samples it, so it stays as it is; once the
// probe binds it every frame, as a material does, its texels vary across the target and a few frames
// apart (the slices having moved) the target differs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "GameFrameProbe.h"
#include "app/GSConfig.h"
#include "frame/GameModeNames.h"
#include "qvRender/qvRenderStateCache.h"
#include "qvRender/qvRenderTarget.h"
#include "qvRender/qvRenderer.h"
#include "render/GSNoise.h"

namespace {

constexpr int32_t kAssemblyEdge = 256;

class NoiseProbe : public GameFrameProbe {
public:
    static constexpr uint32_t kFirstRead = 2;       // presented frames before the first read
    static constexpr uint32_t kUnreadFrames = 3;    // frames nobody samples the target
    static constexpr uint32_t kSampledFrames = 3;   // frames the probe samples it
    static constexpr int32_t kUpdatesAtMost = 5000;

    const char* GetName() override { return "Test : Noise targets"; }

    void Draw() override {
        GameFrameProbe::Draw();
        if (sampling) {
            qvRenderStateCache::SetTextureCached(0, GetRenderService().targets.noise[kNoiseAssembleF].bitmap);
            qvRenderStateCache::SetTextureCached(0, nullptr);
        }
    }

    void Update(float dt, float t) override {
        const uint32_t frames = qvRenderGetLibrary().framesPresented;
        if (!finished && frames >= kFirstRead && first.empty()) {
            first = Read();
            readAt = frames;
        } else if (!finished && !sampling && !first.empty() && frames >= readAt + kUnreadFrames) {
            unread = Read();
            sampling = true;
            readAt = frames;
        } else if (!finished && sampling && frames >= readAt + kSampledFrames) {
            sampled = Read();
            finished = true;
        }
        if (finished || ++updates >= kUpdatesAtMost) {
            GameFrameProbe::Update(dt, t);
        }
    }

    void OnReady() override { active = GetNoiseService().IsActive(); }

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

    std::vector<uint8_t> first;    // after the first frames
    std::vector<uint8_t> unread;   // after frames nobody sampled it
    std::vector<uint8_t> sampled;  // after frames the probe sampled it
    bool active = false;
    bool sampling = false;
    bool finished = false;
    uint32_t readAt = 0;
    int32_t updates = 0;
};

// Red channels of two reads that differ.
size_t Changed(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t changed = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); i += 4) {
        changed += a[i] != b[i] ? 1 : 0;
    }
    return changed;
}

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
    ASSERT_FALSE(probe.unread.empty());
    ASSERT_FALSE(probe.sampled.empty());
    // The noise is not flat: its red channel spans a range inside one frame.
    for (const std::vector<uint8_t>* read : {&probe.first, &probe.sampled}) {
        uint8_t low = 255;
        uint8_t high = 0;
        for (size_t i = 0; i < read->size(); i += 4) {
            low = std::min(low, (*read)[i]);
            high = std::max(high, (*read)[i]);
        }
        EXPECT_GT(high - low, 16) << "lowest " << int{low} << ", highest " << int{high};
    }
    // The noise tiles: the volume's slices wrap, so the target's last column runs on into its first (and the
    // last row into the first) as smoothly as any two neighbouring columns (rows). An edge the quads leave
    // unwritten shows as a jump there (an empty band across the clouds that wrap the target).
    for (const std::vector<uint8_t>* read : {&probe.first, &probe.sampled}) {
        for (const bool columns : {true, false}) {
            const auto at = [&](int32_t line, int32_t k) {
                const int32_t x = columns ? line : k;
                const int32_t y = columns ? k : line;
                return static_cast<int32_t>((*read)[static_cast<size_t>(y * kAssemblyEdge + x) * 4]);
            };
            const auto step = [&](int32_t a, int32_t b) {
                double sum = 0.0;
                for (int32_t k = 0; k < kAssemblyEdge; ++k) {
                    sum += std::abs(at(a, k) - at(b, k));
                }
                return sum / kAssemblyEdge;
            };
            double inner = 0.0;
            for (int32_t line = 0; line + 1 < kAssemblyEdge; ++line) {
                inner = std::max(inner, step(line, line + 1));
            }
            EXPECT_LE(step(kAssemblyEdge - 1, 0), inner + 1.0)
                << (columns ? "last column to first" : "last row to first") << "; neighbours differ by " << inner
                << " at most";
        }
    }
    EXPECT_EQ(Changed(probe.first, probe.unread), 0u) << "frames nobody samples leave the target undrawn";
    EXPECT_GT(Changed(probe.unread, probe.sampled), probe.first.size() / 4 / 10)
        << "sampled, a tenth of the texels at least moved";
}

}  // namespace
