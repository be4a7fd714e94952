// The running game draws its frame passes: the real application starts every service (the Render
// service makes its device on the offscreen driver and builds the 76 passes), a test service gives the
// passes a clear colour and queues a debug line every draw phase; a few presented frames later the
// presented picture shows the passes' clear colour with the line on top, and the game quits cleanly.

#include <gtest/gtest.h>

#include <vector>

#include "app/GGameApplication.h"
#include "app/GSConfig.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderFont.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvRender/qvRenderer.h"
#include "render/GSRender.h"
#include "GameFrameProbe.h"

namespace {

class PassesProbe : public GameFrameProbe {
public:
    const char* GetName() override { return "Test : Frame passes"; }

    std::vector<uint8_t> pixels;  // B, G, R, A
    int32_t width = 0;
    int32_t height = 0;
    int32_t passesInList = 0;
    bool passesInOrder = true;

private:
    void OnReady() override {
        GSRender& render = GetRenderService();
        width = render.screenWidth;
        height = render.screenHeight;
        int32_t next = 0;
        for (const qvRenderListNode* node = qvRenderGetSceneList().scenes.head; node; node = node->next) {
            for (int32_t i = 0; i < kRenderPassCount; ++i) {
                if (node->item == static_cast<qvRenderSceneEntry*>(render.Scene(i))) {
                    passesInOrder = passesInOrder && i == next;
                    ++next;
                    ++passesInList;
                }
            }
        }
        pixels.assign(static_cast<size_t>(width) * height * 4, 0);
        if (!qvRenderGetRenderer().ReadFrontBuffer(width, height, pixels.data())) {
            pixels.clear();
        }
    }

};

TEST(GameFramePassesTest, TheRunningGameDrawsItsPassesWithTheDebugTextOnTop) {
    GetConfig().settings.playLogoVideos = false;
    GameModeSetQuitRequested(false);
    ProbeGame<PassesProbe> game;
    game.forcedModeId = GAME_MODE_AITRAINER;
    game.Run();
    ASSERT_FALSE(game.StartFailed());
    ASSERT_FALSE(game.DeviceUnusable());
    const PassesProbe& probe = game.probe;
    EXPECT_EQ(probe.passesInList, kRenderPassCount);
    EXPECT_TRUE(probe.passesInOrder);
    ASSERT_FALSE(probe.pixels.empty()) << "no frame was presented, or it could not be read";
    int32_t blue = 0;
    int32_t green = 0;
    for (size_t i = 0; i < probe.pixels.size(); i += 4) {
        const uint8_t* p = &probe.pixels[i];
        blue += p[0] > 200 && p[1] < 50 && p[2] < 50 ? 1 : 0;
        green += p[1] > 128 && p[0] < 64 && p[2] < 64 ? 1 : 0;
    }
    const int32_t total = probe.width * probe.height;
    EXPECT_GT(blue, total * 9 / 10) << "the passes' clear colour fills the frame";
    EXPECT_GT(green, 40) << "the debug line is drawn over it";
}

}  // namespace
