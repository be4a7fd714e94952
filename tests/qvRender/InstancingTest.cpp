// Hardware instancing on the recording null device: the declarations made at a reset, the 64-byte
// records, the flushes and the stream frequencies.

#include <gtest/gtest.h>

#include <cstring>

#include "DeviceLayerFixture.h"
#include "qvRender/qvRenderGeometry.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderInstancing.h"
#include "qvRender/qvRenderStateCache.h"

namespace {

// Drives the instancing calls directly and reads what reached the null device. SelectDeclaration
// picks the vertex declaration and the stream that carries the records, Add queues one record and
// returns false once it has flushed, and ResetFrequencies puts the streams back. The tests that
// count a flush select a declaration first, since it decides which streams get a frequency.
class InstancingTest : public DeviceLayerTest {
protected:
    void SetUp() override {
        DeviceLayerTest::SetUp();
        ASSERT_EQ(Start(), QV_RENDER_READY);
    }
    static qvMathMatrix Translation(float x, float y, float z) {
        qvMathMatrix m{{qvMathVec(1, 0, 0, 0), qvMathVec(0, 1, 0, 0), qvMathVec(0, 0, 1, 0), qvMathVec(x, y, z, 1)}};
        return m;
    }
    static uint32_t Frequency(int32_t stream) { return Null().streamFrequencies[stream]; }
};

TEST_F(InstancingTest, TheDeviceLayerMakesFourDeclarationsAndTheBuffer) {
    for (int32_t d = 0; d < kRenderInstancingDeclarations; ++d) {
        EXPECT_NE(qvRenderInstancing::Declaration(d).id, 0u) << d;
    }
    EXPECT_NE(qvRenderInstancing::Buffer().id, 0u);
    qvRenderInstancing::Release();
    EXPECT_EQ(qvRenderInstancing::Buffer().id, 0u);
    EXPECT_EQ(qvRenderInstancing::Declaration(0).id, 0u);
}

// Streams 0 and 1 belong to the geometry in each case, and the records take the stream after its
// last one: 2 with no extra element, 3 with one, 4 with both. Only a count of exactly 1 qualifies,
// so two colours or two texture coordinate sets select the same declaration as none.
TEST_F(InstancingTest, TheDeclarationFollowsTheGeometrysColourAndTextureElements) {
    struct Case {
        uint8_t colours, texCoords;
        int32_t declaration, stream;
    } cases[] = {{0, 0, kRenderInstancingPlain, 2},     {1, 0, kRenderInstancingColour, 3},
                 {0, 1, kRenderInstancingTexCoord, 3},  {1, 1, kRenderInstancingBoth, 4},
                 {2, 1, kRenderInstancingTexCoord, 3},  {0, 2, kRenderInstancingPlain, 2}};
    for (const Case& c : cases) {
        qvRenderGeometry g;
        g.format.slots[2].count = c.colours;
        g.format.slots[4].count = c.texCoords;
        qvRenderInstancing::SelectDeclaration(g);
        EXPECT_EQ(qvRenderInstancing::InstanceStream(), c.stream);
        EXPECT_EQ(qvRenderStateCache::VertexDeclaration().id, qvRenderInstancing::Declaration(c.declaration).id);
    }
}

TEST_F(InstancingTest, TheHundredthInstanceFlushes) {
    qvRenderGeometry g;
    qvRenderInstancing::SelectDeclaration(g);
    // Counting from 1 queues one record fewer than the batch holds, so the next Add is the one
    // that fills it.
    for (int32_t i = 1; i < kRenderInstanceRecords; ++i) {
        ASSERT_TRUE(qvRenderInstancing::Add(Translation(1, 2, 3), nullptr, false)) << i;
    }
    const size_t mark = Mark();
    EXPECT_FALSE(qvRenderInstancing::Add(Translation(1, 2, 3), nullptr, false));
    EXPECT_EQ(CallsSince(mark, kGfxNullUpdateBuffer), 1);
    // Geometry streams carry bit 30 and the repeat count, 100 here; the record stream carries bit
    // 31 and a step of 1.
    EXPECT_EQ(Frequency(0), 0x40000000u | 100);
    EXPECT_EQ(Frequency(1), 0x40000000u | 100);
    EXPECT_EQ(Frequency(2), 0x80000001u);
    EXPECT_EQ(qvRenderStateCache::StreamOf(2).stride, kRenderInstanceRecordBytes);
    EXPECT_EQ(qvRenderInstancing::PendingRecords(), 0);
}

TEST_F(InstancingTest, AFlushOf37SetsItsRepeatAndResetPutsEveryStreamBack) {
    qvRenderGeometry g;
    g.format.slots[2].count = 1;
    g.format.slots[4].count = 1;
    qvRenderInstancing::SelectDeclaration(g);
    for (int32_t i = 0; i < 36; ++i) {
        ASSERT_TRUE(qvRenderInstancing::Add(Translation(0, 0, 0), nullptr, false));
    }
    // The last argument forces the flush, so the 36 queued records and this one are drawn as 37.
    EXPECT_FALSE(qvRenderInstancing::Add(Translation(0, 0, 0), nullptr, true));
    for (int32_t s = 0; s < 4; ++s) {
        EXPECT_EQ(Frequency(s), 0x40000000u | 37) << s;
    }
    EXPECT_EQ(Frequency(4), 0x80000001u);
    const size_t mark = Mark();
    qvRenderInstancing::ResetFrequencies();
    for (int32_t s = 0; s <= 4; ++s) {
        EXPECT_EQ(Frequency(s), 1u) << s;
    }
    EXPECT_EQ(CallsSince(mark, kGfxNullSetStreamFreq), 5);
    // The count is still taken from the earlier mark, so 5 means this second reset sent nothing to
    // the device.
    qvRenderInstancing::ResetFrequencies();
    EXPECT_EQ(CallsSince(mark, kGfxNullSetStreamFreq), 5) << "through the frequency cache";
}

TEST_F(InstancingTest, RecordsHoldTheMatrixColumnsAndTheTint) {
    qvMathMatrix m;
    // Each element names its place: row 2, column 1 is 21, so a record that held rows instead of
    // columns would show at once.
    for (int32_t r = 0; r < 4; ++r) {
        for (int32_t c = 0; c < 4; ++c) {
            m[r][c] = static_cast<float>(10 * r + c);
        }
    }
    qvRenderInstance tinted;
    tinted.flags = 0x08;
    const uint8_t colour[4] = {0x11, 0x22, 0x33, 0x44};
    std::memcpy(tinted.colour, colour, 4);
    qvRenderInstance plain;
    plain.flags = 0x80;
    std::memcpy(plain.colour, colour, 4);
    EXPECT_EQ(qvRenderInstancing::InstanceColour(&tinted), 0x44112233u);
    EXPECT_EQ(qvRenderInstancing::InstanceColour(&plain), kRenderInstanceUntinted);
    EXPECT_EQ(qvRenderInstancing::InstanceColour(nullptr), kRenderInstanceUntinted);
    uint8_t record[kRenderInstanceRecordBytes];
    std::memset(record, 0xAA, sizeof record);
    qvRenderInstancing::WriteRecord(record, m, 0x44112233u);
    float columns[12];
    std::memcpy(columns, record, sizeof columns);
    const float expected[12] = {0, 10, 20, 30, 1, 11, 21, 31, 2, 12, 22, 32};
    for (int32_t i = 0; i < 12; ++i) {
        EXPECT_EQ(columns[i], expected[i]) << i;
    }
    // The tint is stored low byte first: 0x44112233 becomes 33 22 11 44 at bytes 48 to 51, after
    // the twelve floats.
    EXPECT_EQ(record[48], 0x33);
    EXPECT_EQ(record[51], 0x44);
    EXPECT_EQ(record[63], 0);
}

TEST_F(InstancingTest, WithoutABufferNothingIsWrittenAndNothingFlushes) {
    qvRenderInstancing::Release();
    // True means no draw is due, even though the flush is forced here.
    EXPECT_TRUE(qvRenderInstancing::Add(Translation(0, 0, 0), nullptr, true));
    EXPECT_EQ(qvRenderInstancing::PendingRecords(), 0);
}

}  // namespace
