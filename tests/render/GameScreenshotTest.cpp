// A screenshot of the running game: on the offscreen driver the game draws its passes with a line of
// debug text on top; a shot taken between frames holds the presented frame, the same way up, at every
// probe point (the text's pixels and the clear colour around them).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "app/GGameApplication.h"
#include "app/GSConfig.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderFont.h"
#include "qvRender/qvRenderer.h"
#include "render/GSRender.h"
#include "render/ScreenshotTools.h"
#include "GameFrameProbe.h"

namespace fs = std::filesystem;

namespace {

class ShotProbe : public GameFrameProbe {
public:
    const char* GetName() override { return "Test : Screenshot"; }

    void OnReady() override {
        GSRender& render = GetRenderService();
        width = render.screenWidth;
        height = render.screenHeight;
        frame.assign(static_cast<size_t>(width) * height * 4, 0);
        read = qvRenderGetRenderer().ReadFrontBuffer(width, height, frame.data());
        taken = render.TakeScreenshot(width, height);
    }

    std::vector<uint8_t> frame;  // B, G, R, A, top row first
    int32_t width = 0;
    int32_t height = 0;
    bool read = false;
    bool taken = false;
};

TEST(GameScreenshotTest, AShotHoldsThePresentedFrameAtEveryProbePoint) {
    const char* home = getenv("XDG_DATA_HOME");
    const fs::path folder = fs::absolute(fs::path(home && home[0] ? home : "testhome") / "gameshot");
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path previous = fs::current_path();
    fs::current_path(folder);  // the game's working folder
    GetScreenshotTools() = ScreenshotTools{};
    GetConfig().settings.playLogoVideos = false;
    GameModeSetQuitRequested(false);
    {
        ProbeGame<ShotProbe> game;
        game.forcedModeId = GAME_MODE_AITRAINER;
        game.Run();
        fs::current_path(previous);
        ASSERT_FALSE(game.StartFailed());
        const ShotProbe& probe = game.probe;
        ASSERT_TRUE(probe.read);
        ASSERT_TRUE(probe.taken);
        std::ifstream in(folder / "MVLR000000.bmp", std::ios::binary);
        const std::vector<uint8_t> bmp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t rowBytes = (static_cast<size_t>(probe.width) * 3 + 3) / 4 * 4;
        ASSERT_EQ(bmp.size(), 54 + rowBytes * probe.height);
        int32_t textPoints = 0;
        int32_t checked = 0;
        for (int32_t y = 0; y < probe.height; y += 3) {
            for (int32_t x = 0; x < probe.width; x += 5) {
                const uint8_t* want = &probe.frame[(static_cast<size_t>(y) * probe.width + x) * 4];
                const uint8_t* got = &bmp[54 + static_cast<size_t>(probe.height - 1 - y) * rowBytes + x * 3];
                ASSERT_EQ(got[0], want[0]) << x << "," << y;
                ASSERT_EQ(got[1], want[1]) << x << "," << y;
                ASSERT_EQ(got[2], want[2]) << x << "," << y;
                textPoints += want[1] > 128 && want[0] < 64 ? 1 : 0;
                ++checked;
            }
        }
        EXPECT_GT(textPoints, 0) << "some probe points fall on the text";
        EXPECT_LT(textPoints, checked / 2);
    }
    GetScreenshotTools() = ScreenshotTools{};
    fs::remove_all(folder);
}

}  // namespace
