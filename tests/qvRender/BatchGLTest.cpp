// A geometry batch of many sub-batches drawn with the world on OpenGL under the offscreen driver: the
// batch is posted before a model of the scene, and both show on the presented picture. A batch of more
// sub-batches than the render lists have entries for the whole frame takes no more than it leaves: its
// first sub-batches and the model draw, its last ones are left out and counted.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "RenderGLFixture.h"
#include "SceneFixture.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderBatch.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderList.h"
#include "qvRender/qvRenderResourceSet.h"
#include "qvRender/qvRenderStateCache.h"
#include "qvRender/qvRenderer.h"

namespace {

constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr int32_t kColourKind = 2;  // the default format's colour stream
const qvMathVec kModelAt{-5.0f, 0.0f, 0.0f, 1.0f};
const qvMathVec kFirstAt{5.0f, 0.0f, 0.0f, 1.0f};   // the batch's first sub-batch
const qvMathVec kLastAt{0.0f, 5.0f, 0.0f, 1.0f};    // its last one
const qvMathVec kUnseenAt{0.0f, 0.0f, 40.0f, 1.0f}; // behind the camera: the sub-batches between

class BatchGLTest : public RenderGLFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Start(kWidth, kHeight, kNoLayers, [](qvRenderConfig& config) {
            config.instances = 16;
            config.hierarchyNodes = 16;
        }));
        qvRenderStateCache::SetRenderStateCached(kGfxStateCullMode, 1);
        camera.SetProjection(kRenderCameraFov, static_cast<float>(kWidth) / kHeight);
        camera.SetFromEyeTarget(qvMathVec{0.0f, 0.0f, 20.0f, 1.0f}, qvMathVec{0.0f, 0.0f, 0.0f, 1.0f});
    }

    // A batch of `subs` triangles, one a sub-batch, in a block of its own.
    bool MakeBatch(qvRenderBatch& batch, int32_t subs) {
        const uint32_t size = qvRenderBatch::GetMemorySize(subs, 3 * subs, 0, nullptr, false);
        memory.emplace_back(size + 16);
        return batch.Create(memory.back().data(), size + 16, subs, 3 * subs, 0, true, nullptr, "many", false);
    }

    static void Triangle(qvRenderBatch& batch, const qvMathVec& at, uint32_t colour) {
        batch.SetAttribute(kColourKind, 0, &colour);
        ASSERT_TRUE(batch.Begin(kGfxTriangleList, 3));
        batch.AddVertex(at.x - 1.5f, at.y - 1.5f, at.z);
        batch.AddVertex(at.x + 1.5f, at.y - 1.5f, at.z);
        batch.AddVertex(at.x, at.y + 1.5f, at.z);
        ASSERT_GE(batch.End(), 0);
    }

    uint32_t Probe(const qvMathVec& at) {
        int32_t px = 0;
        int32_t py = 0;
        EXPECT_TRUE(ProjectToPixel(camera, at, kWidth, kHeight, &px, &py));
        uint32_t value = 0;
        memcpy(&value, pixels.data() + (static_cast<size_t>(py) * kWidth + px) * 4, 4);
        return value;
    }

    qvRenderCamera camera;
    std::vector<std::vector<uint8_t>> memory;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(static_cast<size_t>(kWidth) * kHeight * 4);
};

TEST_F(BatchGLTest, ABatchOfManySubBatchesLeavesTheListsRoomForTheModelsPostedAfterIt) {
    const qvRenderListConfig lists = qvRenderGetLibrary().config.renderLists;
    const int32_t pool = static_cast<int32_t>(std::min(lists.geometryPool, lists.instancePool));
    struct Case {
        int32_t subs;
        bool lastDrawn;
    };
    const Case cases[] = {
        {1500, true},       // well inside the pools
        {pool / 2, true},   // the most the empty lists give a batch
        {pool + 1400, false},  // more than the lists hold for the whole frame
    };

    const uint64_t red = qvRenderHashName("RedQuad");
    ObjectBankWriter writer;
    writer.AddObject(QuadObject(red, 1.5f, kRed));
    writer.AddTemplate(PlacedTemplate(qvRenderHashName("Model"), red, kModelAt.x, kModelAt.y, kModelAt.z));
    LoadedBank loaded(writer.Build());
    ASSERT_TRUE(loaded.loaded);
    qvRenderInstanceSet set;
    set.AddModel(&loaded.bank);
    qvRenderInstance* model = set.CreateInstanceOf(qvRenderHashName("Model"));
    ASSERT_NE(model, nullptr);
    qvRenderViewportClear viewport;
    viewport.clearFlags = 0x3;
    viewport.colour[3] = 255;
    qvRenderScene scene;
    ASSERT_TRUE(scene.Setup(&camera, &viewport, nullptr, 0, "World", 0, true, nullptr));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.subs);
        auto batch = std::make_unique<qvRenderBatch>();
        ASSERT_TRUE(MakeBatch(*batch, c.subs));
        Triangle(*batch, kFirstAt, kGreen);
        for (int32_t i = 1; i + 1 < c.subs; ++i) {
            Triangle(*batch, kUnseenAt, kGreen);
        }
        Triangle(*batch, kLastAt, kBlue);
        // The frame's batches are posted before the frame's instances.
        ASSERT_TRUE(scene.AddBatch(batch.get(), true));
        ASSERT_TRUE(scene.AddInstance(model, true));
        ASSERT_EQ(qvRender::DrawFrame(true), QV_RENDER_READY);
        ASSERT_TRUE(qvRenderGetRenderer().ReadFrontBuffer(kWidth, kHeight, pixels.data()));
        EXPECT_EQ(Probe(kModelAt), kRed) << "the model posted after the batch";
        EXPECT_EQ(Probe(kFirstAt), kGreen) << "the batch's first sub-batch";
        EXPECT_EQ(Probe(kLastAt), c.lastDrawn ? kBlue : kBlack) << "the batch's last sub-batch";
        if (c.lastDrawn) {
            EXPECT_EQ(batch->SubBatchesLeftOut(), 0);
        } else {
            EXPECT_EQ(batch->SubBatchesLeftOut(), c.subs - pool / 2);
        }
        EXPECT_EQ(qvRenderListsInUse().geometries, 0u) << "every entry back after the draw";
        batch->Destroy();
    }
    scene.Destroy();
    set.FreeInstance(model);
    set.RemoveModel(&loaded.bank);
}

}  // namespace
