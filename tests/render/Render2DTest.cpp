// The render service's 2-D side on the recording null device: screen passes draw in screen units, the
// movies' 2-D list is the "2D" pass (its batches put at the head), and the plain and mask materials the
// movies and the debug draws take come from the 2-D template with its states.

#include <gtest/gtest.h>

#include <vector>

#include "NullRenderServiceStart.h"
#include "flash/FlashRenderHost.h"
#include "flash/FlashTextures.h"
#include "gfx/GfxDeviceNull.h"
#include "qvFlash/qvFlash.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRender2D.h"
#include "qvRender/qvRenderBatch.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvSys/qvSysBytes.h"
#include "render/DebugDrawCommands.h"
#include "render/GSRender.h"
#include "render/qvDebugBatches.h"
#include "world/GSWeather.h"

namespace {

// Runs the 2-D pass, the movies' materials and the debug material on a freshly started render
// service, then inspects the recorded draws, the batch list and the raw material bytes. Tests take
// their batches from NewBatch, which keeps each batch's memory in a vector beside it. TearDown
// depends on order: batches are destroyed, then their memory is freed, then the service stops.
class Render2DTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(renderStart.Start());
    }
    void TearDown() override {
        for (qvRenderBatch& b : batches) {
            b.Destroy();
        }
        for (void* m : memory) {
            qvMemFree(m);
        }
        renderStart.Stop();
    }

    qvRenderBatch& NewBatch(const char* name) {
        // The size query and Create must get the same counts and options, or the memory would not
        // fit the batch.
        const uint32_t size = qvRenderBatch::GetMemorySize(2, 8, 0, nullptr, false);
        memory.push_back(qvMemAllocAligned(size, 16));
        // The newest block's index picks the batch, so a test can take at most two, the size of
        // the array.
        qvRenderBatch& batch = batches[memory.size() - 1];
        EXPECT_TRUE(batch.Create(memory.back(), size, 2, 8, 0, true, nullptr, name, false));
        return batch;
    }

    qvRenderBatch batches[2];
    std::vector<void*> memory;
    NullRenderServiceStart renderStart;
};

// A point through the recorded world x view x projection (its rows are the vertex registers).
qvMathVec Clip(const GfxNullDraw& draw, float x, float y, float z) {
    const float p[4] = {x, y, z, 1.0f};
    float out[4];
    for (int r = 0; r < 4; ++r) {
        out[r] = 0.0f;
        for (int c = 0; c < 4; ++c) {
            // Each row is dotted with the point, as a vertex shader does with its registers; a
            // transposed matrix would give other results.
            out[r] += p[c] * draw.worldViewProj[r][c];
        }
    }
    // The position is divided by w, while w itself is returned undivided.
    return qvMathVec{out[0] / out[3], out[1] / out[3], out[2] / out[3], out[3]};
}

TEST_F(Render2DTest, ScreenPassesDrawInScreenUnitsTopLeftToBottomRight) {
    qvRenderBatch& batch = NewBatch("Screen");
    ASSERT_TRUE(batch.Begin(kGfxTriangleList, 3));
    batch.AddVertex(0.0f, 0.0f, 0.0f);
    batch.AddVertex(1.0f, 0.0f, 0.0f);
    batch.AddVertex(1.0f, 1.0f, -0.5f);
    batch.End();
    ASSERT_TRUE(GetRenderService().Scene(kPass2D)->AddBatch(&batch, true));
    // The service may have drawn before, so the count must grow for the last draw to be this
    // frame's.
    const size_t before = GfxNullGetState().draws.size();
    ASSERT_EQ(qvRender::DrawFrame(true), QV_RENDER_READY);
    ASSERT_GT(GfxNullGetState().draws.size(), before);
    const GfxNullDraw& draw = GfxNullGetState().draws.back();
    const struct {
        float x, y, z;
        float cx, cy, depth;
    } cases[] = {
        {0.0f, 0.0f, 0.0f, -1.0f, 1.0f, 0.5f},    // top left, depth 0 in the middle of the range
        {1.0f, 1.0f, 0.0f, 1.0f, -1.0f, 0.5f},    // bottom right
        {0.5f, 0.5f, -0.5f, 0.0f, 0.0f, 0.25f},   // a lower z lies nearer
        {0.25f, 0.75f, -1.0f, -0.5f, -0.5f, 0.0f},
    };
    for (const auto& c : cases) {
        const qvMathVec clip = Clip(draw, c.x, c.y, c.z);
        EXPECT_NEAR(clip.x, c.cx, 1e-5f) << c.x << "," << c.y;
        EXPECT_NEAR(clip.y, c.cy, 1e-5f) << c.x << "," << c.y;
        EXPECT_NEAR(clip.z, c.depth, 1e-5f) << c.z;
    }
}

TEST_F(Render2DTest, TheMoviesListIsThe2DPassAndTakesBatchesAtItsHead) {
    GSRender& render = GetRenderService();
    qvRenderScene* scene = render.Scene(kPass2D);
    EXPECT_EQ(FlashGet2DScene(), scene);
    qvRenderBatch& first = NewBatch("First");
    qvRenderBatch& front = NewBatch("Front");
    ASSERT_TRUE(scene->AddBatch(&first, true));
    // Added second but expected at the head, with the tail still on the first batch.
    ASSERT_TRUE(scene->AddBatchFront(&front, true));
    const qvRenderNodeList& list = scene->listSet->lists[kRenderListFrameBatches];
    ASSERT_NE(list.head, nullptr);
    EXPECT_EQ(list.head->item, &front);
    ASSERT_NE(list.head->next, nullptr);
    EXPECT_EQ(list.head->next->item, &first);
    EXPECT_EQ(list.tail->item, &first);
    qvRender::DrawFrame(true);
    EXPECT_EQ(list.head, nullptr) << "per-frame batches go after the frame";
    // The list is not read after this, since it belongs to the scene that Term takes down.
    render.Term();
    EXPECT_EQ(FlashGet2DScene(), nullptr);
    EXPECT_EQ(FlashMaterialFor(kFlashPlainTexture), nullptr) << "the materials go with the render library";
    // Started again because TearDown still destroys the batches and stops the service.
    ASSERT_TRUE(render.Init(nullptr));
}

TEST_F(Render2DTest, PlainAndMaskMaterialsCarryTheTemplatesStates) {
    uint8_t* plain = FlashMaterialFor(kFlashPlainTexture);
    uint8_t* mask = FlashMaterialFor(kFlashMaskTexture);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(mask, nullptr);
    EXPECT_NE(plain, mask);
    // The fallback returns the plain material itself, not a copy.
    EXPECT_EQ(FlashMaterialFor(77), plain) << "a texture without a material of its own draws plain";
    // The debug material exists only between this start and the stop below, which must bring it
    // back to null.
    ASSERT_TRUE(DebugDrawCommandsStart());
    uint8_t* debug = qvDebugBatchesMaterial();
    const struct {
        const char* name;
        const uint8_t* body;
        uint8_t depthMode, depthWrite, blendOp, colourMask;
    } cases[] = {
        {"plain", plain, 0, 2, 1, 0x0},    // tested less-or-equal, no writes, blended
        {"mask", mask, 2, 0, 6, 0xF},      // always passes, writes depth only
        {"debug", debug, 0, 2, 1, 0x0},    // debug lines take the plain kind
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.body, nullptr) << c.name;
        // The first 16 bits hold the list the material draws in, and all three must go to the 2-D
        // list.
        EXPECT_EQ(qvSysReadLE16(c.body), kRender2DList) << c.name;
        EXPECT_EQ(c.body[kMaterialDepthMode], c.depthMode) << c.name;
        EXPECT_EQ(c.body[kMaterialDepthWrite], c.depthWrite) << c.name;
        EXPECT_EQ(c.body[kMaterialBlendOp], c.blendOp) << c.name;
        EXPECT_EQ(c.body[kMaterialColourWriteMask], c.colourMask) << c.name;
        EXPECT_EQ(c.body[kMaterialCull], 3) << c.name << ": nothing culled (screen y runs down)";
    }
    DebugDrawCommandsStop();
    EXPECT_EQ(qvDebugBatchesMaterial(), nullptr);
}

}  // namespace
