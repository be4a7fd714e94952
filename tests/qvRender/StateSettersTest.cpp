// The typed state setters on the recording null device: each call reaches the device only for the
// states whose value changes, in the setter's order, with the value tables' device values; indices
// past a table are refused and logged.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "../support/TestLog.h"
#include "DeviceLayerFixture.h"
#include "qvRender/qvRenderStateCache.h"

namespace {

// Runs the render state setters against a device that only records, then compares the recorded
// calls with literal expectations. SetUp starts the render library and then initialises the state
// cache, so each test begins from the default values its expected writes are measured against. A
// test takes a mark in the call log, calls a setter and reads what was appended after the mark.
// The same log shows when a texture is created, locked or bound, so redundant work appears as too
// high a count.
class StateSettersTest : public DeviceLayerTest {
protected:
    void SetUp() override {
        DeviceLayerTest::SetUp();
        // A fatal failure here returns before the cache is initialised and makes gtest skip the
        // test body, so no setter runs without a started library.
        ASSERT_EQ(Start(), QV_RENDER_READY);
        qvRenderStateCache::InitRenderStateCache();
    }

    // The render states written since the mark, as (state, value) in order.
    static std::vector<std::pair<uint32_t, uint32_t>> WritesSince(size_t mark) {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (size_t i = mark; i < Null().calls.size(); ++i) {
            // For a render state call the log holds the state in a and the value in c; other kinds
            // of call are skipped, so they cannot disturb the comparison.
            if (Null().calls[i].call == kGfxNullSetRenderState) {
                out.emplace_back(static_cast<uint32_t>(Null().calls[i].a), Null().calls[i].c);
            }
        }
        return out;
    }
    using Writes = std::vector<std::pair<uint32_t, uint32_t>>;
};

// The steps share one cache and build on each other, so their order matters. Depth mode 2 writes
// {23, 8} and {7, 1}; mode 3 then writes only {7, 0} because state 23 already holds its value.
// Inserting or moving a step changes what later steps must write.
TEST_F(StateSettersTest, SetterCallsReachTheDeviceOnlyForChanges) {
    struct Step {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*call)();
        // An empty list means the step must write nothing. The disable mask is inverted within
        // four bits: 0x9 gives 0x6.
        Writes expected;
    } steps[] = {
        {"depth mode 2 after the default table", [] { qvRenderSetDepthMode(2); }, {{23, 8}, {7, 1}}},
        {"depth mode 3: only the enable changes", [] { qvRenderSetDepthMode(3); }, {{7, 0}}},
        {"depth mode 3 again", [] { qvRenderSetDepthMode(3); }, {}},
        {"depth write 2", [] { qvRenderSetDepthWrite(2); }, {{14, 0}}},
        {"alpha test on", [] { qvRenderSetAlphaTest(0, 100); }, {{15, 1}, {25, 5}, {24, 100}}},
        {"alpha test mode 1 keeps function and reference", [] { qvRenderSetAlphaTest(1, 7); }, {{15, 0}}},
        {"alpha test mode 1 again", [] { qvRenderSetAlphaTest(1, 7); }, {}},
        {"alpha test mode 2 does nothing", [] { qvRenderSetAlphaTest(2, 9); }, {}},
        {"colour writes: red and alpha off", [] { qvRenderSetColorWriteDisable(0x9); }, {{168, 0x6}}},
        {"blend add (default table holds it off)", [] { qvRenderSetBlend(5, 6, 1); }, {{19, 5}, {20, 6}, {27, 1}}},
        {"blend operation 6 writes only the enable", [] { qvRenderSetBlend(9, 9, 6); }, {{27, 0}}},
        {"blend back on with the same factors", [] { qvRenderSetBlend(5, 6, 1); }, {{27, 1}}},
        {"blend factor 1 is ZERO, operation 5 MAX", [] { qvRenderSetBlend(1, 0, 5); }, {{19, 1}, {20, 1}, {171, 5}}},
        {"alpha apart: ZERO, INV_SRC_ALPHA, added", [] { qvRenderSetAlphaBlend(0, 6); }, {{207, 1}, {208, 6}, {206, 1}}},
        {"blend again: alpha as the colour", [] { qvRenderSetBlend(1, 0, 5); }, {{206, 0}}},
        {"stencil mode 2", [] { qvRenderSetStencil(2, 1, 2, 3, 7, 9, 0xFF, 0x0F, 4, 5, 6, 0); },
         {{52, 1}, {53, 2}, {54, 3}, {55, 4}, {57, 9}, {58, 0xFF}, {59, 0x0F}, {185, 1}, {186, 5}, {187, 6},
          {188, 7}, {189, 1}}},
        {"stencil mode 1 after 2 keeps two-sided", [] { qvRenderSetStencil(1, 0, 2, 3, 7, 9, 0xFF, 0x0F, 0, 0, 0, 0); },
         {{53, 1}}},
        {"stencil mode 3 is mode 1", [] { qvRenderSetStencil(3, 0, 2, 3, 6, 9, 0xFF, 0x0F, 0, 0, 0, 0); }, {{56, 7}}},
        {"a negative stencil mode writes nothing", [] { qvRenderSetStencil(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }, {}},
        {"stencil mode 0 clears two-sided", [] { qvRenderSetStencil(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); },
         {{52, 0}, {185, 0}}},
        {"fill mode 2 wireframe", [] { qvRenderSetFillMode(2); }, {{8, 2}}},
        {"fill mode 3 solid", [] { qvRenderSetFillMode(3); }, {{8, 3}}},
    };
    for (const Step& step : steps) {
        // A fresh mark for each step keeps the writes of earlier steps out of the comparison.
        const size_t mark = Mark();
        step.call();
        EXPECT_EQ(WritesSince(mark), step.expected) << step.what;
    }
}

// The tables are not plain offsets: blend factors 0 and 1 both give 1, and texture addresses 2 and
// 3 swap to 3 and 2, while the compare cases are the index plus one.
TEST_F(StateSettersTest, ValueTablesMapIndicesToDeviceValues) {
    struct Case {
        uint32_t (*map)(uint32_t);
        uint32_t index;
        uint32_t value;
    } cases[] = {{qvRenderMapBlendFactor, 0, 1},  {qvRenderMapBlendFactor, 1, 1},    {qvRenderMapBlendFactor, 2, 2},
                 {qvRenderMapBlendFactor, 13, 13}, {qvRenderMapTextureAddress, 0, 1}, {qvRenderMapTextureAddress, 1, 1},
                 {qvRenderMapTextureAddress, 2, 3}, {qvRenderMapTextureAddress, 3, 2}, {qvRenderMapTextureAddress, 4, 4},
                 {qvRenderMapCompare, 0, 1},       {qvRenderMapCompare, 7, 8}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.map(c.index), c.value) << c.index;
    }
}

TEST_F(StateSettersTest, IndicesPastTheirTablesAreRefusedAndLogged) {
    ScopedLogCapture log(qvRenderGetLibrary());
    const size_t mark = Mark();
    EXPECT_FALSE(qvRenderSetDepthMode(4));
    EXPECT_FALSE(qvRenderSetDepthWrite(3));
    // The last valid blend factor is 13 and the last valid operation is 6, so 14 here and 7 in the
    // next call are each one too far.
    EXPECT_FALSE(qvRenderSetBlend(14, 2, 1));
    EXPECT_FALSE(qvRenderSetBlend(2, 2, 7));
    EXPECT_FALSE(qvRenderSetAlphaBlend(14, 2));
    EXPECT_FALSE(qvRenderSetAlphaBlend(2, 14));
    EXPECT_FALSE(qvRenderSetStencil(1, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_FALSE(qvRenderSetStencil(2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8));
    EXPECT_TRUE(qvRenderSetStencil(1, 0, 0, 0, 7, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0, 99))
        << "one-sided modes ignore the ccw fields";
    EXPECT_FALSE(qvRenderSetFillMode(4));
    EXPECT_EQ(qvRenderMapBlendFactor(14), kRenderNoDeviceValue);
    EXPECT_EQ(qvRenderMapTextureAddress(5), kRenderNoDeviceValue);
    EXPECT_EQ(qvRenderMapCompare(8), kRenderNoDeviceValue);
    // Nine refused setter calls and three refused lookups each log one error.
    EXPECT_EQ(log.channel.CountAtLevel(QV_LOG_ERROR), 12);
    // A total of one also shows that a refused call leaves no partial write, even when its earlier
    // arguments are valid.
    EXPECT_EQ(CallsSince(mark, kGfxNullSetRenderState), 1) << "only the valid stencil call wrote its enable";
}

TEST_F(StateSettersTest, ATextureIsMadeUploadedAndBoundOnce) {
    const uint32_t size = qvRenderTextureGetSize(4, 4, 1, 1, kRenderFormatA8R8G8B8, 0);
    std::vector<uint8_t> memory(size + 16);
    // The build call returns the start of the root; the bitmap lies just after the root header.
    uint8_t* bitmap = qvRenderTextureBuild(memory.data(), static_cast<uint32_t>(memory.size()), 4, 4, 1, 1,
                                           kRenderFormatA8R8G8B8, 0, 1) +
                      kRenderRootHeaderSize;
    // Id 0 means no device texture exists yet, so the creation counted below must come from the
    // first bind.
    ASSERT_EQ(qvRenderBitmap::DeviceTexture(bitmap).id, 0u);
    size_t mark = Mark();
    qvRenderSetTexture(3, bitmap);
    EXPECT_EQ(CallsSince(mark, kGfxNullCreateTexture), 1);
    EXPECT_TRUE(qvRenderBitmap::Uploaded(bitmap));
    EXPECT_EQ(CallsSince(mark, kGfxNullSetTexture), 1);
    EXPECT_EQ(Null().stageTextures[3].id, qvRenderBitmap::DeviceTexture(bitmap).id);
    mark = Mark();
    qvRenderSetTexture(3, bitmap);
    EXPECT_EQ(CallsSince(mark, kGfxNullSetTexture), 0);
    EXPECT_EQ(CallsSince(mark, kGfxNullLockTexture), 0) << "not uploaded again";
    qvRenderSetTexture(3, nullptr);
    qvRenderSetTexture(3, nullptr);
    qvRenderSetTexture(4, nullptr);
    // Only the first null on stage 3 changes anything: the second repeats it, and stage 4 was
    // already empty.
    EXPECT_EQ(CallsSince(mark, kGfxNullSetTexture), 1);
    // The bitmap lives in the local buffer, so its device texture is released before that memory
    // goes away.
    qvRenderGetTextureCache().ReleaseTexture2D(bitmap);
}

}  // namespace
