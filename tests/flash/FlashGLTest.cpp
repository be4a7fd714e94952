// The sample "login" on OpenGL under the offscreen driver (llvmpipe where there is no GPU): loaded by
// the loader, drawn by the render host into its batch, the batch drawn through a scene whose camera
// looks at the movie's plane, and the presented pixels read back: solid shapes, the common panel's
// texels and the title's glyphs through the banks' materials. The masks clipping on screen are
// FlashScreenGLTest's: there the render service's 2D pass and the 2-D template's materials draw it.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../qvRender/RenderGLFixture.h"
#include "FlashPlaneView.h"
#include "data/GSFile.h"
#include "flash/FlashLoader.h"
#include "flash/FlashMovieBatch.h"
#include "flash/FlashRenderHost.h"
#include "flash/FlashTextures.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderStateCache.h"

namespace {

constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;
constexpr float kStageWidth = 640.0f;
constexpr float kStageHeight = 480.0f;
constexpr float kDistance = 10.0f;
float g_now = 0.0f;

class FlashGLTest : public RenderGLFixture {
protected:
    void SetUp() override {
        // Names keyed as the game keys them.
        ASSERT_NO_FATAL_FAILURE(Start(kWidth, kHeight, kDeviceLayer, [](qvRenderConfig& c) { c.nameHash = true; }));
        qvRenderStateCache::SetRenderStateCached(kGfxStateCullMode, 1);
        ASSERT_TRUE(GetFileService().Init(nullptr));
        qvFlashHost host;
        host.GetTime = [] { return g_now; };
        qvFlashInstallHost(&host);
        FlashSetMaterialProvider(&FlashMaterialOf);
        FlashSet2DScene(nullptr);  // batches are listed for the test's own scene
        FlashTakeFrameBatches(nullptr, 0);
    }
    void TearDown() override {
        loader.Unload();
        FlashUnloadSharedBank(common);
        FlashSetMaterialProvider(nullptr);
        qvFlashInstallHost(nullptr);
        GetFileService().Term();
        RenderGLFixture::TearDown();
    }

    uint32_t Pixel(const std::vector<uint8_t>& pixels, float stageX, float stageY) const {
        const int32_t x = static_cast<int32_t>(stageX * kWidth / kStageWidth);
        const int32_t y = static_cast<int32_t>(stageY * kHeight / kStageHeight);
        uint32_t value = 0;
        memcpy(&value, pixels.data() + (static_cast<size_t>(y) * kWidth + x) * 4, 4);
        return value;
    }

    // Red, green and blue within a tolerance.
    static bool NearColour(uint32_t a, uint32_t b, int tolerance) {
        for (int shift = 0; shift < 24; shift += 8) {
            const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
            if (d > tolerance || d < -tolerance) {
                return false;
            }
        }
        return true;
    }

    // Screen pixels of a stage rectangle whose red passes 0x60 (glyph coverage on the dark stage).
    int32_t BrightPixels(const std::vector<uint8_t>& pixels, float x0, float y0, float x1, float y1) const {
        int32_t n = 0;
        for (float y = y0; y < y1; y += kStageHeight / kHeight) {
            for (float x = x0; x < x1; x += kStageWidth / kWidth) {
                n += ((Pixel(pixels, x, y) >> 16) & 0xFF) > 0x60;
            }
        }
        return n;
    }

    void LoadLogin() {
        common.folder = MRV_SAMPLE_FLASH_DIR;
        common.fileName = "common.bnk";
        ASSERT_EQ(FlashLoadSharedBank(common), 1);
        loader.SetBatchCapacities(64, 2048);
        loader.SetCommonBank(&common);
        loader.SetFiles((std::string(MRV_SAMPLE_FLASH_DIR) + "HiRes/").c_str(), "login");
        ASSERT_EQ(loader.Load(false), kFlashLoadDone);
        qvFlashAdvance(loader.GetPlayer(), 0, true, false);
        g_now += 0.04f;
        qvFlashAdvance(loader.GetPlayer(), 0, false, false);
    }

    // The movie's current frame drawn by the render host through a scene of its own and read back;
    // `subBatches` receives the sub-batches the movie's batch held.
    void DrawFrame(std::vector<uint8_t>& pixels, int32_t& subBatches) {
        qvRenderCamera camera = FlashPlaneView(loader.GetPlayer(), kWidth, kHeight, kDistance);
        qvRenderViewportClear viewport;
        viewport.clearFlags = 0x3;
        viewport.colour[0] = 20;
        viewport.colour[1] = 30;
        viewport.colour[2] = 60;
        viewport.colour[3] = 255;
        qvRenderScene scene;
        ASSERT_TRUE(scene.Setup(&camera, &viewport, nullptr, 0, "2D", 0, true, nullptr));
        ASSERT_TRUE(FlashDrawMovie(loader));
        qvRenderBatch* batches[2] = {};
        ASSERT_EQ(FlashTakeFrameBatches(batches, 2), 1);
        subBatches = batches[0]->SubBatchesUsed();
        ASSERT_TRUE(scene.AddBatch(batches[0], true));
        ASSERT_EQ(qvRender::DrawFrame(true), QV_RENDER_READY);
        pixels.assign(static_cast<size_t>(kWidth) * kHeight * 4, 0);
        ASSERT_TRUE(qvRenderGetRenderer().ReadFrontBuffer(kWidth, kHeight, pixels.data()));
        scene.Destroy();
    }

    FlashBankHolder common;
    FlashLoader loader;
};

TEST_F(FlashGLTest, LoginShowsItsShapesAtTheirPlaces) {
    ASSERT_NO_FATAL_FAILURE(LoadLogin());
    std::vector<uint8_t> pixels;
    int32_t subBatches = 0;
    ASSERT_NO_FATAL_FAILURE(DrawFrame(pixels, subBatches));
    EXPECT_EQ(Pixel(pixels, 600.0f, 20.0f), 0xFF141E3Cu) << "the background";
    EXPECT_EQ(Pixel(pixels, 120.0f, 220.0f), 0xFF288C28u) << "the Drive button";
    EXPECT_EQ(Pixel(pixels, 52.0f, 312.0f), 0xFFFF0000u) << "the morph at ratio 0";
    // The panel (the common bank's keyed texture, 8 stage pixels a texel) shows texel 16,16 inside the mask.
    const uint32_t texel = Pixel(pixels, 470.0f, 250.0f);
    EXPECT_TRUE(NearColour(texel, 0xFF2880A0u, 3)) << std::hex << texel;
    // The title's glyphs (white, from the font page) light pixels inside its box and none beside it.
    EXPECT_GT(BrightPixels(pixels, 40.0f, 36.0f, 150.0f, 62.0f), 10);
    EXPECT_EQ(BrightPixels(pixels, 200.0f, 36.0f, 330.0f, 62.0f), 0);
}

// The render host gathers a frame's primitives and writes runs of one texture as one sub-batch. On a
// frame where the morph has left its first shape and the hint line's text has changed, the merged
// batch draws the very pixels that one sub-batch a primitive draws, in fewer sub-batches.
TEST_F(FlashGLTest, MergedPrimitivesDrawThePixelsOfOneSubBatchEach) {
    ASSERT_NO_FATAL_FAILURE(LoadLogin());
    for (int frame = 0; frame < 2; ++frame) {  // the morph's sprite steps on from ratio 0
        g_now += 0.04f;
        qvFlashAdvance(loader.GetPlayer(), 0, false, false);
    }
    qvFlashSetVariableString(loader.GetPlayer(), "/:Hint", "Merged or apart, alike");
    std::vector<uint8_t> merged;
    std::vector<uint8_t> apart;
    int32_t mergedSubBatches = 0;
    int32_t apartSubBatches = 0;
    // The fixture's first frame leaves the mask's rectangle unset (black, alpha 0) whichever way the
    // batch is written: the frames compared come after it.
    ASSERT_NO_FATAL_FAILURE(DrawFrame(merged, mergedSubBatches));
    ASSERT_NO_FATAL_FAILURE(DrawFrame(merged, mergedSubBatches));
    loader.GetMovieBatch().SetMerging(false);
    ASSERT_NO_FATAL_FAILURE(DrawFrame(apart, apartSubBatches));
    loader.GetMovieBatch().SetMerging(true);

    EXPECT_LT(mergedSubBatches, apartSubBatches);
    const uint32_t morph = Pixel(merged, 52.0f, 312.0f);
    EXPECT_NE(morph, 0xFFFF0000u) << "the morph is still at ratio 0";
    EXPECT_NE(morph & 0xFF, 0u) << std::hex << morph << ": the morph shows none of its end colour";
    EXPECT_GT(BrightPixels(merged, 40.0f, 420.0f, 300.0f, 460.0f), 10) << "the hint line shows no glyphs";
    ASSERT_EQ(merged.size(), apart.size());
    int32_t differing = 0;
    for (size_t i = 0; i < merged.size(); i += 4) {
        differing += memcmp(&merged[i], &apart[i], 4) != 0;
    }
    EXPECT_EQ(differing, 0) << "pixels that merging changed";
    // A second merged frame of the same movie draws the same again: nothing of the last one is kept.
    std::vector<uint8_t> again;
    int32_t againSubBatches = 0;
    ASSERT_NO_FATAL_FAILURE(DrawFrame(again, againSubBatches));
    EXPECT_EQ(againSubBatches, mergedSubBatches);
    EXPECT_TRUE(again == merged);
}

}  // namespace

