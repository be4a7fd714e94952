// The library core: the arena, node pools, device registries, the memory figure and Init's carving.

#include <algorithm>
#include <cstring>

#include "../support/TestLog.h"
#include "RenderNullFixture.h"
#include "qvRender/qvRenderArena.h"
#include "qvRender/qvRenderDeviceRegistry.h"
#include "qvRender/qvRenderLibrary.h"
#include "qvRender/qvRenderSceneList.h"

namespace {

// Shared by the arena tests, each of which sets its own arena over it from the start. The
// alignment makes every offset that is a multiple of 16 an aligned address as well.
alignas(16) uint8_t g_block[256];

TEST(RenderArenaTest, AllocationsAreRoundedTo16AndStopAtTheEnd) {
    qvRenderArena arena;
    arena.Set(g_block, 64);
    ScopedLogCapture log(qvRenderGetLibrary());
    // Sizes 1, 17 and 16 round to 16, 32 and 16, so the blocks start at 0, 16 and 48 and the last
    // ends exactly at 64.
    EXPECT_EQ(arena.Alloc(1), g_block);
    EXPECT_EQ(arena.Alloc(17), g_block + 16);
    EXPECT_EQ(arena.Alloc(16), g_block + 48);  // exact fit
    EXPECT_EQ(arena.total, 64u);
    EXPECT_EQ(arena.Alloc(1), nullptr);        // one over
    EXPECT_TRUE(log.channel.Contains("qvRenderArena::Alloc"));
    // A refused request takes nothing, so the total is still the 64 bytes handed out before it.
    EXPECT_EQ(arena.total, 64u);
}

TEST(RenderArenaTest, APoolOfNodesTakesItsCountTimesItsSizeRoundedTo16) {
    EXPECT_EQ(qvRenderNodePool::MemorySize(20, 3), 64u);  // 60 rounded up
    EXPECT_EQ(qvRenderNodePool::MemorySize(16, 4), 64u);
    EXPECT_EQ(qvRenderNodePool::MemorySize(24, 0), 0u);
    // The product has to be formed in 64 bits: 24 times 0xFFFFFFFF does not fit in 32 and would
    // wrap to a small, plausible size.
    EXPECT_EQ(qvRenderNodePool::MemorySize(24, 0xFFFFFFFFu), qvRenderArenaRound(24ull * 0xFFFFFFFFull));
}

TEST(RenderArenaTest, ANodePoolHandsOutEveryNodeOnceAndTakesThemBack) {
    qvRenderArena arena;
    arena.Set(g_block, sizeof g_block);
    qvRenderNodePool pool;
    // Three nodes of 24 bytes are 72, rounded to 80, which the 256-byte block holds easily.
    ASSERT_TRUE(pool.Carve(arena, 24, 3));
    void* a = pool.Take();
    void* b = pool.Take();
    void* c = pool.Take();
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    EXPECT_EQ(pool.Take(), nullptr);
    EXPECT_EQ(pool.InUse(), 3u);
    pool.Give(b);
    EXPECT_EQ(pool.Take(), b) << "the free list gives back the last node returned";

    ScopedLogCapture log(qvRenderGetLibrary());
    int foreign = 0;
    pool.Give(&foreign);
    // Lying within the block is not enough: 8 is not a multiple of the 24-byte node size. Both bad
    // pointers are logged as errors and leave the count in use at 3.
    pool.Give(static_cast<uint8_t*>(a) + 8);  // inside the block but not a node
    EXPECT_EQ(log.channel.CountAtLevel(QV_LOG_ERROR), 2);
    EXPECT_EQ(pool.InUse(), 3u);
}

TEST(RenderArenaTest, APoolThatDoesNotFitIsRefused) {
    qvRenderArena arena;
    arena.Set(g_block, 64);
    qvRenderNodePool pool;
    ScopedLogCapture log(qvRenderGetLibrary());
    EXPECT_FALSE(pool.Carve(arena, 24, 3));  // 80 bytes
    EXPECT_FALSE(pool.Carve(arena, 12, 2)) << "a node must hold its free link";
    // A count of zero is a valid pool that takes no memory. It simply has nothing to hand out, so
    // Take answers null.
    EXPECT_TRUE(pool.Carve(arena, 16, 0));
    EXPECT_EQ(pool.Take(), nullptr);
}

TEST(RenderRegistryTest, ObjectsAreFoundRemovedAndVisitedByBucket) {
    qvRenderArena arena;
    arena.Set(g_block, sizeof g_block);
    qvRenderDeviceRegistry registry;
    ASSERT_TRUE(registry.Init(arena, 3, "test"));
    // Neighbours are 16 bytes apart, so bits 4..11 of their addresses differ and each object has a
    // bucket to itself. The bucket number can wrap from 255 to 0 within the array, which is why
    // the expected order is sorted by bucket and not by index.
    alignas(16) uint8_t objects[4][16];
    EXPECT_TRUE(registry.Insert(objects[2]));
    EXPECT_TRUE(registry.Insert(objects[0]));
    EXPECT_TRUE(registry.Insert(objects[1]));
    {
        ScopedLogCapture log(qvRenderGetLibrary());
        EXPECT_FALSE(registry.Insert(objects[3]));
        EXPECT_TRUE(log.channel.Contains("registry full (3 nodes)"));
    }
    EXPECT_FALSE(registry.Insert(nullptr));
    std::vector<void*> seen;
    // The visitor is a plain function with a context pointer, so the lambda captures nothing and
    // reaches the vector through the context.
    registry.ForEach([](void* object, void* context) { static_cast<std::vector<void*>*>(context)->push_back(object); },
                     &seen);
    // Buckets are visited in order: the bucket of an object is bits 4..11 of its address.
    std::vector<void*> expected = {objects[0], objects[1], objects[2]};
    std::sort(expected.begin(), expected.end(), [](void* a, void* b) {
        return ((reinterpret_cast<uintptr_t>(a) >> 4) & 255) < ((reinterpret_cast<uintptr_t>(b) >> 4) & 255);
    });
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(registry.Remove(objects[1]));
    EXPECT_FALSE(registry.Remove(objects[1]));
    EXPECT_FALSE(registry.Find(objects[1]));
    EXPECT_TRUE(registry.Find(objects[2]));
    EXPECT_TRUE(registry.Insert(objects[3])) << "a removed node is free again";
}

using RenderLibraryTest = RenderNullTest;

TEST_F(RenderLibraryTest, TheMemoryFigureFollowsTheConfiguration) {
    qvRenderConfig config;
    config.textureRegistryNodes = 3;
    config.primitiveRegistryNodes = 3;
    config.batchRegistryNodes = 3;
    config.instanceSetModelNodes = 3;
    config.instanceSetTextureNodes = 3;
    config.resourceSetModelNodes = 3;
    config.resourceSetTextureNodes = 3;
    config.resourceSetAnimationNodes = 3;
    config.objectNodes = 3;
    config.objectNodes2 = 1;
    config.shaderHashBuckets = config.shaderHashOverflow = 0;  // no shader registry share
    config.vertexShaderRecords = config.pixelShaderRecords = 0;
    config.shaderBindingSets = config.shaderStateBlocks = 0;
    // Eight pools of three 24-byte nodes (80 bytes each), one of three and one of one 16-byte nodes, the
    // 32 effect-pass slots of 128 bytes, the 752 bytes of the default material (one parameter of 16
    // bytes), and the share of the render lists, the scene list and the instance pools.
    EXPECT_EQ(qvRenderLibraryMemorySize(config),
              8u * 80u + 48u + 16u + 32u * 128u + 752u + qvRenderSceneMemorySize(config));
}

TEST_F(RenderLibraryTest, InitCarvesExactlyTheMemoryFigure) {
    // Taken by reference and changed before Start, because the pools are carved from these counts
    // during the start.
    qvRenderConfig& config = qvRenderGetLibrary().config;
    config.textureRegistryNodes = 2048;
    config.instanceSetModelNodes = 7;
    config.objectNodes2 = 4096;
    ASSERT_EQ(Start(0), QV_RENDER_READY);
    EXPECT_EQ(qvRenderGetArena().total, qvRenderGetLibrary().GetMemorySize());
    // Nothing left over means that the figure and the carving agree: a pool added to one and not
    // to the other shows up here or as a failed start.
    EXPECT_EQ(qvRenderGetArena().Remaining(), 0u);
    EXPECT_EQ(qvRenderGetPools().instanceSetModelNodes.Capacity(), 7u);
    EXPECT_EQ(qvRenderGetPools().objectNodes[1].Capacity(), 4096u);
    EXPECT_TRUE(qvRenderGetLibrary().initOnce);
}

TEST_F(RenderLibraryTest, AnArenaOneGranuleShortFailsAndUndoesTheDevice) {
    ScopedLogCapture log(qvRenderGetLibrary());
    // Allocations are multiples of 16, so a shortage of 16 bytes is the smallest that must make
    // one of them fail. The failed start must leave neither a live device nor an arena that still
    // points at its memory.
    EXPECT_EQ(Start(-16), QV_RENDER_INIT_FAILED);
    EXPECT_EQ(Null().liveDevices, 0);
    EXPECT_EQ(qvRenderGetArena().start, nullptr);
    EXPECT_TRUE(log.channel.Contains("qvRenderArena::Alloc"));
}

TEST_F(RenderLibraryTest, TermReleasesTheDeviceAndTheLibraryCanStartAgain) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    qvRenderGetLibrary().Term();
    EXPECT_EQ(Null().liveDevices, 0);
    EXPECT_EQ(Renderer().device, nullptr);
    // Init is called directly this time, so the second start relies on the configuration that the
    // first one left in the library.
    EXPECT_EQ(qvRenderGetLibrary().Init(), true);
    EXPECT_EQ(Null().liveDevices, 1);
    EXPECT_EQ(qvRender::DrawFrame(true), QV_RENDER_READY);
}

}  // namespace
