// Geometry batches on the null device: capacities and strip joins, the sub-batch records, the refusals at
// every limit, the copy of the written range to the device and the device reset.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../support/TestLog.h"
#include "RenderNullFixture.h"
#include "qvRender/qvRenderBatch.h"
#include "qvRender/qvRenderList.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderSceneList.h"

namespace {

// Drives geometry batches through their whole life: creation in a block supplied by the caller,
// filling by sub-batches, drawing through a scene, a device reset and destruction. A sub-batch
// reserves vertices and indices when it begins and closes with its index as the result, so the
// tests compare what was reserved with what was written. The null device records buffer updates
// and draws, which shows how much of a batch reaches the device. Blocks belong to the fixture and
// therefore outlive the batches declared inside the tests.
class RenderBatchTest : public RenderNullTest {
protected:
    // A batch in a block of its own figure.
    bool Make(qvRenderBatch& batch, int32_t subs, int32_t vertices, int32_t indices, bool explicitIndices = false,
              const qvRenderVertexFormat* format = nullptr, const char* name = "test") {
        // Asks for the size with the same figures that go to Create, so a batch made here is not
        // refused for lack of memory.
        const uint32_t size = qvRenderBatch::GetMemorySize(subs, vertices, indices, format, explicitIndices);
        memory.emplace_back(size + 16);
        return batch.Create(memory.back().data(), size + 16, subs, vertices, indices, true, format, name,
                            explicitIndices);
    }

    // Growing the outer vector moves the inner ones without moving their bytes, so the addresses
    // already given to batches stay valid.
    std::vector<std::vector<uint8_t>> memory;
};

TEST_F(RenderBatchTest, CapacitiesRoundToEvenAndCountStripJoins) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    struct Case {
        int32_t vertices;
        int32_t indices;
        bool explicitIndices;
        int32_t vertexCapacity;
        int32_t indexCapacity;
        int32_t joins;
    };
    const Case cases[] = {
        {5, 3, false, 6, 14, 4},   // joins rounded to 4: 6 + 2 x 4 indices
        {10, 0, false, 10, 10, 0},
        {6, 20, true, 6, 20, 7},   // explicit: (20 - 6) / 2 joins
        {8, 4, true, 8, 4, 0},     // fewer indices than vertices: no joins
    };
    for (const Case& c : cases) {
        // Marks the failing case by one number, for example 503 for 5 vertices and 3 indices.
        SCOPED_TRACE(c.vertices * 100 + c.indices);
        qvRenderBatch batch;
        ASSERT_TRUE(Make(batch, 2, c.vertices, c.indices, c.explicitIndices));
        EXPECT_EQ(batch.VertexCapacity(), c.vertexCapacity);
        EXPECT_EQ(batch.IndexCapacity(), c.indexCapacity);
        EXPECT_EQ(batch.JoinCount(), c.joins);
    }
}

TEST_F(RenderBatchTest, TheMemoryFigureIsWholePagesOfTheCarvedParts) {
    // The last field is 0, so this format counts 4 bytes per index instead of 2.
    const qvRenderVertexFormat wide{{2, 1, 1, 1, 1, 1}, 0};
    struct Case {
        int32_t subs;
        int32_t vertices;
        int32_t indices;
        const qvRenderVertexFormat* format;
        bool explicitIndices;
    };
    // The empty case still needs the 112 spare bytes of both the vertex and the index part, so its
    // figure is at least one page and not zero.
    const Case cases[] = {{1, 1, 0, nullptr, false}, {64, 1000, 10, nullptr, false}, {3, 5000, 9000, &wide, true},
                          {0, 0, 0, nullptr, false}};
    for (const Case& c : cases) {
        const uint32_t size = qvRenderBatch::GetMemorySize(c.subs, c.vertices, c.indices, c.format, c.explicitIndices);
        EXPECT_EQ(size % kRenderBatchMemoryGranule, 0u);
        const qvRenderVertexFormat& f = c.format ? *c.format : kRenderBatchDefaultFormat;
        const uint64_t v = c.vertices + (c.vertices & 1);
        const uint64_t i = c.indices + (c.indices & 1);
        // With explicit indices the request is the capacity itself. Otherwise there is one index
        // per vertex and two per strip join: 1000 vertices and 10 joins give 1020.
        const uint64_t capacity = c.explicitIndices ? i : v + 2 * i;
        // Each part is rounded on its own before the sum, as the parts are carved one after
        // another from the block; rounding just the total could give a smaller figure.
        const uint64_t parts = qvRenderArenaRound(264u * c.subs) + qvRenderArenaRound(64u * c.subs) +
                               qvRenderArenaRound(8u * c.subs) + qvRenderArenaRound(4u * c.subs) +
                               qvRenderArenaRound(v * qvRenderBatch::VertexSize(f) + 112) +
                               qvRenderArenaRound(capacity * (f.index16 ? 2 : 4) + 112);
        // Integer division rounds up to whole pages: 4097 bytes become 8192.
        EXPECT_EQ(size, (parts + 4095) / 4096 * 4096);
    }
    EXPECT_EQ(qvRenderBatch::VertexSize(kRenderBatchDefaultFormat), 36u);
    // This works out at 4 x (15 + 2 + 1 + 1) = 76 bytes.
    EXPECT_EQ(qvRenderBatch::VertexSize(wide), 4u * (3 * (2 + 1 + 1 + 1) + 2 * 1 + 1 + 1));
}

TEST_F(RenderBatchTest, NamesAreCutToFifteenCharacters) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    qvRenderBatch longName;
    ASSERT_TRUE(Make(longName, 1, 4, 0, false, nullptr, "ABCDEFGHIJKLMNOPQRST"));
    EXPECT_STREQ(longName.Name(), "ABCDEFGHIJKLMNO");
    qvRenderBatch unnamed;
    ASSERT_TRUE(Make(unnamed, 1, 4, 0, false, nullptr, nullptr));
    EXPECT_STREQ(unnamed.Name(), "no name");
}

TEST_F(RenderBatchTest, BeginTakesTheJoinsOrTheFreeIndicesIfFewer) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    qvRenderBatch batch;
    ASSERT_TRUE(Make(batch, 4, 40, 4));  // 40 vertices, 4 joins: 48 indices
    // Takes 36 of the 48 indices and no vertices, which leaves fewer indices than the next strip
    // would like to reserve.
    ASSERT_EQ(batch.Add(kGfxTriangleList, 0, 36), 0);
    ASSERT_EQ(batch.FreeIndices(), 12);
    // Ten vertices and 4 joins would want 10 + 2 x 4 = 18 indices, but 12 are free. The strip gets
    // those 12 instead of being refused, which leaves room for one join.
    ASSERT_TRUE(batch.Begin(kGfxTriangleStrip, 10));
    ScopedLogCapture log(qvRenderGetLibrary());
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(i < 10, batch.AddVertex(1.0f, 2.0f, 3.0f)) << "vertex " << i << " of 10 reserved";
    }
    EXPECT_TRUE(log.channel.Contains("holds its 10 vertices"));
    // The ten vertices used an index each, so this pair fills entries 11 and 12.
    EXPECT_TRUE(batch.AddIndexPair());
    EXPECT_FALSE(batch.AddIndexPair()) << "12 indices reserved, 12 written";
    EXPECT_EQ(batch.End(), 1);
    EXPECT_EQ(batch.FreeIndices(), 0);
}

TEST_F(RenderBatchTest, EveryLimitRefusesWithoutTouchingTheCounters) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    qvRenderBatch batch;
    // Explicit indices make the capacity exactly 8, with no join indices added on top.
    ASSERT_TRUE(Make(batch, 2, 8, 8, true));
    struct Case {
        const char* name;
        int32_t vertices;
        int32_t indices;
    };
    // Each request breaks one limit on a batch that is still empty, so any counter that moves
    // would show up as a value other than zero.
    const Case refused[] = {{"more vertices than free", 9, 0}, {"more indices than free", 2, 10}, {"negative", -1, 0}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(batch.Add(kGfxTriangleList, c.vertices, c.indices), -1);
        EXPECT_EQ(batch.SubBatchesUsed(), 0);
        EXPECT_EQ(batch.VerticesUsed(), 0);
        EXPECT_EQ(batch.IndicesUsed(), 0);
    }
    // A sub-batch that wrote fewer vertices than it reserved still holds them: the next cannot overlap.
    ASSERT_TRUE(batch.BeginEx(kGfxLineList, 6, 2));
    ASSERT_TRUE(batch.AddVertex(0, 0, 0));
    EXPECT_FALSE(batch.BeginEx(kGfxLineList, 1, 0)) << "a sub-batch is open";
    EXPECT_EQ(batch.End(), 0);
    EXPECT_EQ(batch.VerticesUsed(), 1);
    // Free space is counted from the reservation, 8 - 6 = 2, while the used count above follows
    // the single vertex written. A request for 3 must therefore fail and one for 2 fits exactly.
    EXPECT_EQ(batch.FreeVertices(), 2);
    EXPECT_EQ(batch.Add(kGfxLineList, 3, 0), -1);
    EXPECT_EQ(batch.Add(kGfxLineList, 2, 0), 1);
    EXPECT_EQ(batch.Add(kGfxLineList, 0, 0), -1) << "both sub-batches used";
    // A duplicate needs a sub-batch record of its own, and both are taken.
    EXPECT_EQ(batch.Duplicate(0), -1);
    batch.Clear();
    EXPECT_EQ(batch.Duplicate(0), -1) << "nothing to duplicate after a clear";
    // The whole capacity fits in one request, which proves that clearing also gave back the
    // reserved but unwritten vertices.
    EXPECT_EQ(batch.Add(kGfxLineList, 8, 8), 0);
}

TEST_F(RenderBatchTest, AddVertexWritesEveryStreamAndItsIndex) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    qvRenderBatch batch;
    ASSERT_TRUE(Make(batch, 1, 4, 4, true));
    const uint32_t colour = 0x80FF4020;
    const float normal[3] = {0.0f, 1.0f, 0.0f};
    // Attributes are set once and then go into each vertex added afterwards, which is why the
    // colour is looked for on the second vertex.
    ASSERT_TRUE(batch.SetAttribute(2, 0, &colour));
    ASSERT_TRUE(batch.SetAttribute(1, 0, normal));
    EXPECT_FALSE(batch.SetAttribute(3, 0, &colour)) << "the default format has no stream of kind C";
    ASSERT_TRUE(batch.Begin(kGfxTriangleList, 3));
    ASSERT_TRUE(batch.AddVertex(1.0f, 2.0f, 3.0f));
    ASSERT_TRUE(batch.AddVertex(4.0f, 5.0f, 6.0f));
    ASSERT_EQ(batch.End(), 0);
    const float* positions = reinterpret_cast<const float*>(batch.StreamData(0, 0));
    // Streams lie one after another and are not interleaved, so the fourth float is the x of the
    // second position.
    EXPECT_EQ(positions[3], 4.0f);
    uint32_t stored = 0;
    memcpy(&stored, batch.StreamData(0, 2) + 4, 4);
    EXPECT_EQ(stored, colour);
    const uint16_t* indices = reinterpret_cast<const uint16_t*>(batch.IndexData(0));
    EXPECT_EQ(indices[0], 0);
    EXPECT_EQ(indices[1], 1);
    const uint8_t* record = batch.Record(0);
    // The record counts the 2 vertices written, whereas the stream offsets below are laid out for
    // the 3 reserved.
    EXPECT_EQ(qvSysReadLE32(record, kPrimVertexCount), 2u);
    EXPECT_EQ(qvSysReadLE32(record, kPrimIndexCount), 2u);
    EXPECT_EQ(qvSysReadLE32(record, kPrimStreamStarts + 4), 3u * 12);  // normals after 3 positions
    EXPECT_EQ(qvSysReadLE32(record, kPrimStreamWords + 8), 1u | 2u << 8 | 4u << 24);  // kind B
}

TEST_F(RenderBatchTest, AUnitSphereIsThreeClosedCircles) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    qvRenderBatch batch;
    ASSERT_TRUE(Make(batch, 2, 200, 0));
    // Two steps of half a turn: angles 0, pi and 2 pi (the last one exactly the float 2 pi).
    const int32_t sub = batch.AddUnitSphere(kGfxLineStrip, 2);
    ASSERT_EQ(sub, 0);
    // A circle takes steps + 2 vertices: angles 0, pi and 2 pi, then a closing one at angle 0.
    // With 2 steps that is 4 per circle and 12 in all, so the circles start at vertices 0, 4 and
    // 8.
    EXPECT_EQ(qvSysReadLE32(batch.Record(sub), kPrimVertexCount), 6u + 3u * 2u);
    const float* p = reinterpret_cast<const float*>(batch.StreamData(sub, 0));
    EXPECT_FLOAT_EQ(p[0], 1.0f);       // XY circle from angle 0
    EXPECT_FLOAT_EQ(p[3], -1.0f);      // half a turn
    EXPECT_FLOAT_EQ(p[3 * 3], 1.0f);   // closed at angle 0
    EXPECT_FLOAT_EQ(p[3 * 4], 1.0f);   // the XZ circle starts
    EXPECT_FLOAT_EQ(p[3 * 8 + 1], 1.0f);  // the YZ circle starts on y
    EXPECT_EQ(batch.AddUnitSphere(kGfxLineStrip, 0), -1);
}

TEST_F(RenderBatchTest, DrawingCopiesOnlyTheWrittenRangeAndPostsEverySubBatch) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    qvRenderBatch batch;
    ASSERT_TRUE(Make(batch, 4, 16, 16, true));
    batch.Add(kGfxPointList, 2, 2);  // the first sub-batch, copied with the creation's whole range
    // Drops the calls made while creating the batch, so that the count below covers the frame
    // alone.
    Null().calls.clear();
    qvRenderCamera camera;
    qvRenderScene scene;
    ASSERT_TRUE(scene.Setup(&camera, nullptr, nullptr, 0, nullptr, 0, true, nullptr));
    ASSERT_TRUE(scene.AddBatch(&batch, true));
    ASSERT_EQ(qvRender::DrawFrame(true), QV_RENDER_READY);
    // One update for the vertex buffer and one for the index buffer.
    ASSERT_EQ(Null().Count(kGfxNullUpdateBuffer), 2);
    const size_t draws = Null().draws.size();
    EXPECT_EQ(draws, 1u);

    batch.Clear();
    ASSERT_TRUE(batch.Begin(kGfxPointList, 3));
    // One vertex of the three reserved is written; the copy is expected to cover the reservation
    // all the same.
    batch.AddVertex(0, 0, 0);
    batch.End();
    // The duplicate adds a draw but no data, so the expected update sizes stay at 108 and 6 bytes.
    batch.Duplicate(0);
    Null().calls.clear();
    // The batch is added again for the second frame. Two further draws, and not four, show that
    // the first frame's entry was not drawn again.
    ASSERT_TRUE(scene.AddBatch(&batch, true));
    ASSERT_EQ(qvRender::DrawFrame(true), QV_RENDER_READY);
    std::vector<int32_t> updated;
    for (const GfxNullCallRecord& call : Null().calls) {
        if (call.call == kGfxNullUpdateBuffer) {
            updated.push_back(call.b);
        }
    }
    // Three reserved vertices of 36 bytes, three reserved 16-bit indices.
    EXPECT_EQ(updated, (std::vector<int32_t>{3 * 36, 3 * 2}));
    EXPECT_EQ(Null().draws.size(), draws + 2) << "the sub-batch and its duplicate";
    scene.Destroy();
}

TEST_F(RenderBatchTest, AResetRecreatesTheBuffersAndCopiesEverythingAgain) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    qvRenderBatch batch;
    ASSERT_TRUE(Make(batch, 1, 10, 0));
    const int32_t buffers = Null().liveBuffers;
    Renderer().ReleaseDeviceObjects();
    // A batch holds two device buffers, one for vertices and one for indices.
    EXPECT_EQ(Null().liveBuffers, buffers - 2);
    Renderer().RestoreDeviceObjects();
    EXPECT_EQ(Null().liveBuffers, buffers);
    batch.Destroy();
    EXPECT_EQ(Null().liveBuffers, buffers - 2);
    // Leaving the registry matters because a later reset must not reach a destroyed batch.
    EXPECT_FALSE(Renderer().registries[kRenderRegistryBatches].Find(&batch));
}

TEST_F(RenderBatchTest, CreationIsRefusedForAShortBlockOrARefusedBuffer) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    ScopedLogCapture log(qvRenderGetLibrary());
    std::vector<uint8_t> block(512);
    qvRenderBatch small;
    // 100 vertices of 36 bytes need 3600 bytes by themselves, far more than the 512 offered.
    EXPECT_FALSE(small.Create(block.data(), 512, 4, 100, 0, false, nullptr, "small", false));
    EXPECT_TRUE(log.channel.Contains("qvRenderBatch::Create"));
    // Makes one buffer creation fail, so the block is large enough and the refusal comes from the
    // device.
    Null().bufferFailures = 1;
    qvRenderBatch refused;
    EXPECT_FALSE(Make(refused, 1, 4, 0));
    EXPECT_FALSE(refused.Created());
    const qvRenderVertexFormat wide16{{0, 0, 0, 0, 0, 0}, 1};
    qvRenderBatch tooMany;
    // The block is sized for the request, so what refuses this batch is the vertex limit of 16-bit
    // indices. Going 2 over keeps the count above the limit whether or not it is rounded to even.
    EXPECT_FALSE(Make(tooMany, 1, kRenderBatchMaxVertices16 + 2, 0, false, &wide16));
    EXPECT_TRUE(log.channel.Contains("kRenderBatchMaxVertices16"));
}

}  // namespace
