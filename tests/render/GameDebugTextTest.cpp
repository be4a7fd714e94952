// The running game draws its debug text. The real application starts every service (the Render service
// makes its device on the offscreen driver) and runs its mode loop; one more service, added after the
// game's own, queues a debug line through the renderer's font in every draw phase, as debug overlays do.
// A few presented frames in, it reads the presented picture back and ends the game: the line's glyphs
// are there, in its colour, at its place, the right way up.

#include <gtest/gtest.h>

#include <vector>

#include "app/GGameApplication.h"
#include "app/GSConfig.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "qvRender/qvRender.h"
#include "render/GSRender.h"

namespace {

constexpr int32_t kTextX = 40;
constexpr int32_t kTextY = 30;
constexpr uint32_t kTextColour = 0xFF00FF00;  // opaque green: nothing else the first frames draw is green
constexpr const char* kText = "TTTT";        // a bar on top of a stem: upside down, the bar would be low
constexpr uint32_t kPresentedBeforeReading = 3;
constexpr int32_t kUpdatesAtMost = 5000;      // a mode that never draws still ends the test

struct Presented {
    std::vector<uint8_t> pixels;  // B, G, R, A per pixel, rows top first
    int32_t width = 0;
    int32_t height = 0;
    float textWidth = 0.0f;
    float textHeight = 0.0f;

    bool Green(int32_t x, int32_t y) const {
        const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
        return p[1] > 128 && p[0] < 64 && p[2] < 64;
    }
    bool InTextBox(int32_t x, int32_t y) const {
        return x >= kTextX - 1 && x < kTextX + textWidth + 1 && y >= kTextY - 1 && y < kTextY + textHeight + 1;
    }
};

class DebugTextService : public GService {
public:
    const char* GetName() override { return "Test : Debug text"; }

    void Draw() override {
        if (!drawing) {
            drawing = true;
            presentedAtFirstDraw = qvRenderGetLibrary().framesPresented;
        }
        qvRenderDebugSetColor(kTextColour);
        qvRenderDebugPrint(kTextX, kTextY, kText);
        qvRenderDebugSetColor(kFontDefaultColour);
    }

    // Every frame presented since the first draw phase carries the line.
    void Update(float, float) override {
        ++updates;
        const uint32_t presented = qvRenderGetLibrary().framesPresented;
        const bool enough = drawing && presented >= presentedAtFirstDraw + kPresentedBeforeReading;
        if (shot.pixels.empty() && (enough || updates >= kUpdatesAtMost)) {
            if (enough) {
                Read();
            }
            GameModeSetQuitRequested(true);
        }
    }

    Presented shot;

private:
    void Read() {
        const GSRender& render = GetRenderService();
        shot.width = render.screenWidth;
        shot.height = render.screenHeight;
        shot.pixels.assign(static_cast<size_t>(shot.width) * shot.height * 4, 0);
        if (!qvRenderGetRenderer().ReadFrontBuffer(shot.width, shot.height, shot.pixels.data()) ||
            !qvRenderGetFont().MeasureText(kText, &shot.textWidth, &shot.textHeight)) {
            shot.pixels.clear();
        }
    }

    bool drawing = false;
    uint32_t presentedAtFirstDraw = 0;
    int32_t updates = 0;
};

// The game with the test's service after its own.
class DebugTextGame : public GGameApplication {
public:
    DebugTextGame() : GGameApplication(GApplicationDesc{}) {}
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&text); }
    DebugTextService text;
};

TEST(GameDebugTextTest, ADebugLineIsInThePresentedFramesOfTheRunningGame) {
    GetConfig().settings.playLogoVideos = false;
    GameModeSetQuitRequested(false);
    DebugTextGame game;
    game.forcedModeId = GAME_MODE_AITRAINER;
    game.Run();
    ASSERT_FALSE(game.StartFailed());
    ASSERT_FALSE(game.DeviceUnusable());
    const Presented& shot = game.text.shot;
    ASSERT_FALSE(shot.pixels.empty()) << "no frame was presented with the line, or it could not be read";
    ASSERT_GT(shot.textWidth, 0.0f);

    int32_t inside = 0;
    int32_t outside = 0;
    std::vector<int32_t> rows(static_cast<size_t>(shot.height), 0);
    for (int32_t y = 0; y < shot.height; ++y) {
        for (int32_t x = 0; x < shot.width; ++x) {
            if (shot.Green(x, y)) {
                (shot.InTextBox(x, y) ? inside : outside) += 1;
                rows[static_cast<size_t>(y)] += 1;
            }
        }
    }
    EXPECT_GT(inside, 40) << "four bold capitals";
    EXPECT_EQ(outside, 0);
    int32_t widest = kTextY;
    for (int32_t y = kTextY; y < kTextY + static_cast<int32_t>(shot.textHeight); ++y) {
        widest = rows[static_cast<size_t>(y)] > rows[static_cast<size_t>(widest)] ? y : widest;
    }
    EXPECT_LT(widest, kTextY + static_cast<int32_t>(shot.textHeight) / 2) << "the bars of the T are on top";
}

}  // namespace
