// The sample "login" on screen in the running game (offscreen driver, OpenGL, llvmpipe where there is
// no GPU): a probe service loads it with the loader at the batch's default capacities, draws it every
// frame into the front of the render service's 2D pass, and reads a presented frame back. The shapes
// show at their places, the common panel shows its texels inside its round mask and the background
// outside it, the title's glyphs light pixels inside its box only, and the morph shows its colour. The
// first frame is drawn with the mask's rectangles fitted to what they clip, the last one as the player
// gives them: the two are the same pixels. The first frame draws every primitive, the last one lays the
// movie's picture of its unchanged layers over the screen: the same pixels again.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../render/GameFrameProbe.h"
#include "app/GSConfig.h"
#include "flash/GServiceFlash.h"
#include "flash/FlashLoader.h"
#include "flash/FlashRenderHost.h"
#include "frame/GameModeNames.h"
#include "qvFlash/qvFlash.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvRender/qvRenderer.h"

namespace {

constexpr float kStageWidth = 640.0f;
constexpr float kStageHeight = 480.0f;

float g_clock = 0.0f;
float FixedClock() { return g_clock; }

class MovieProbe : public GameFrameProbe {
public:
    const char* GetName() override { return "Test : Movie on screen"; }

    void Draw() override {
        GameFrameProbe::Draw();
        if (finished) {
            return;
        }
        if (!loaded) {
            loaded = true;
            // A still clock: the morph stays at its first frame.
            qvFlashHost host = qvFlashGetHost();
            host.GetTime = &FixedClock;
            qvFlashInstallHost(&host);
            common.folder = MRV_SAMPLE_FLASH_DIR;
            common.fileName = "common.bnk";
            commonLoaded = FlashLoadSharedBank(common) == 1;
            loader.SetCommonBank(&common);
            loader.SetFiles((std::string(MRV_SAMPLE_FLASH_DIR) + "HiRes/").c_str(), "login");
            loader.GetMovieBatch().SetPictureCaching(true);
            loadState = loader.Load(false);
            if (loadState == kFlashLoadDone) {
                // The first frame: its clips placed, the morph at ratio 0.
                g_clock = 0.0f;
                qvFlashAdvance(loader.GetPlayer(), 0, true, false);
                g_clock = 0.04f;
                qvFlashAdvance(loader.GetPlayer(), 0, false, false);
            }
        }
        if (loadState == kFlashLoadDone) {
            if (++draws == 2) {
                // The first frame, presented with fitted rectangles; the next ones draw them whole.
                fitted.assign(static_cast<size_t>(GetRenderService().screenWidth) * GetRenderService().screenHeight * 4,
                              0);
                fittedRead = qvRenderGetRenderer().ReadFrontBuffer(GetRenderService().screenWidth,
                                                                   GetRenderService().screenHeight, fitted.data());
                loader.GetMovieBatch().SetMaskFitting(false);
            }
            drawn = FlashDrawMovie(loader) && drawn;
            qvRenderScene* scene = FlashGet2DScene();
            queuedFirst = queuedFirst && scene && scene->listSet &&
                          scene->listSet->lists[kRenderListFrameBatches].head &&
                          scene->listSet->lists[kRenderListFrameBatches].head->item == loader.GetBatch();
        }
    }

    void OnReady() override {
        GSRender& render = GetRenderService();
        width = render.screenWidth;
        height = render.screenHeight;
        frame.assign(static_cast<size_t>(width) * height * 4, 0);
        read = qvRenderGetRenderer().ReadFrontBuffer(width, height, frame.data());
        pictureLayers = loader.GetMovieBatch().PictureLayers();
        capacities[0] = loader.BatchCapacity1();
        capacities[1] = loader.BatchCapacity2();
        finished = true;
        loader.GetMovieBatch().SetMaskFitting(true);
        loader.Unload();
        FlashUnloadSharedBank(common);
    }

    // B, G, R, A of the frame at a stage point, as 0xAARRGGBB.
    uint32_t Pixel(float stageX, float stageY) const {
        const int32_t x = static_cast<int32_t>(stageX * width / kStageWidth);
        const int32_t y = static_cast<int32_t>(stageY * height / kStageHeight);
        const uint8_t* p = &frame[(static_cast<size_t>(y) * width + x) * 4];
        return 0xFF000000u | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
    }

    // Screen pixels of a stage rectangle whose red passes 0xC0 (the white glyphs).
    int32_t BrightPixels(float x0, float y0, float x1, float y1) const {
        int32_t n = 0;
        for (float y = y0; y < y1; y += kStageHeight / static_cast<float>(height)) {
            for (float x = x0; x < x1; x += kStageWidth / static_cast<float>(width)) {
                n += ((Pixel(x, y) >> 16) & 0xFF) > 0xC0;
            }
        }
        return n;
    }

    FlashBankHolder common;
    FlashLoader loader;
    bool loaded = false;
    bool commonLoaded = false;
    int32_t loadState = 0;
    bool drawn = true;
    bool queuedFirst = true;
    bool finished = false;
    bool read = false;
    int32_t capacities[2] = {};
    int32_t pictureLayers = 0;
    int32_t draws = 0;
    bool fittedRead = false;
    std::vector<uint8_t> fitted;
    std::vector<uint8_t> frame;
    int32_t width = 0;
    int32_t height = 0;
};

bool NearColour(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance) {
            return false;
        }
    }
    return true;
}

TEST(FlashScreenGLTest, LoginOnScreenThroughTheRenderService) {
    GetConfig().settings.playLogoVideos = false;
    GameModeSetQuitRequested(false);
    // The probe stills the player's clock; the next game gets the clock it had.
    const qvFlashHost savedHost = qvFlashGetHost();
    GetFlashService().descCount = 0;  // the system script declares its movies on every start
    ProbeGame<MovieProbe> game;
    game.forcedModeId = GAME_MODE_AITRAINER;
    game.Run();
    qvFlashInstallHost(&savedHost);
    GetFlashService().descCount = 0;
    ASSERT_FALSE(game.StartFailed());
    const MovieProbe& probe = game.probe;
    ASSERT_TRUE(probe.commonLoaded);
    ASSERT_EQ(probe.loadState, kFlashLoadDone);
    ASSERT_TRUE(probe.read);
    EXPECT_TRUE(probe.drawn);
    EXPECT_TRUE(probe.queuedFirst) << "the movie's batch heads the 2D pass's list";
    // The default capacities are too small for a frame of "login": the batch grew to it.
    EXPECT_GE(probe.capacities[0], kFlashDefaultBatchCapacity1);
    EXPECT_GT(probe.capacities[1], kFlashDefaultBatchCapacity2);

    const uint32_t background = probe.Pixel(620.0f, 20.0f);
    EXPECT_EQ(probe.Pixel(120.0f, 220.0f), 0xFF288C28u) << "the Drive button";
    EXPECT_EQ(probe.Pixel(52.0f, 312.0f), 0xFFFF0000u) << "the morph at ratio 0";
    // The panel (8 stage pixels a texel) inside its round mask: texel 16,16 of the gradient.
    EXPECT_TRUE(NearColour(probe.Pixel(470.0f, 250.0f), 0xFF2880A0u, 3)) << std::hex << probe.Pixel(470.0f, 250.0f);
    // Inside the panel's square but outside the mask (its yellow border there): the background.
    const struct {
        float x, y;
    } outsideMask[] = {{350.0f, 130.0f}, {590.0f, 370.0f}};
    for (const auto& at : outsideMask) {
        EXPECT_EQ(probe.Pixel(at.x, at.y), background) << at.x << "," << at.y;
    }
    EXPECT_NE(background, 0xFFE6C828u);
    // The title's white glyphs: inside its box, none beside it.
    EXPECT_GT(probe.BrightPixels(40.0f, 36.0f, 150.0f, 62.0f), 10);
    EXPECT_EQ(probe.BrightPixels(200.0f, 36.0f, 330.0f, 62.0f), 0);

    // The frame drawn with the mask's rectangles fitted (every primitive drawn) shows the same pixels as
    // the last one (its still layers from the picture).
    EXPECT_GT(probe.pictureLayers, 0) << "the last frame took the movie's still layers from its picture";
    ASSERT_TRUE(probe.fittedRead);
    ASSERT_EQ(probe.fitted.size(), probe.frame.size());
    int32_t differing = 0;
    for (size_t i = 0; i < probe.frame.size(); i += 4) {
        differing += memcmp(&probe.fitted[i], &probe.frame[i], 3) != 0;
    }
    EXPECT_EQ(differing, 0) << "pixels that fitting the mask's rectangles or the picture changed";
}

}  // namespace
