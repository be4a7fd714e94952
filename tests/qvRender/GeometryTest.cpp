// Geometry with one stream per attribute on the recording null device: element arrays and their hash,
// the shared declaration cache, install with kind adaptation and conversion, bind and draw.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../support/TestLog.h"
#include "RenderNullFixture.h"
#include "qvRender/qvRenderCaps.h"
#include "qvRender/qvRenderGeometry.h"
#include "qvRender/qvRenderStateCache.h"

namespace {

// The reflected CRC step written the usual way: shift, then the polynomial.
uint32_t ReferenceHash(const std::vector<uint8_t>& bytes) {
    // The seed is also the hash of empty input, as no byte changes it. The value is returned as it
    // stands after the last byte, with no final inversion.
    uint32_t v = 0x12F3E481u;
    for (uint8_t b : bytes) {
        v ^= b;
        for (int i = 0; i < 8; ++i) {
            v = (v & 1u) ? (v >> 1) ^ 0x04C11DB7u : v >> 1;
        }
    }
    return v;
}

// Takes raw field values, not floats. The mask keeps the low ten bits of the two's complement, so
// -512 becomes 0x200 and -511 becomes 0x201; the top two bits stay zero.
uint32_t PackDec3N(int32_t x, int32_t y, int32_t z) {
    return (static_cast<uint32_t>(x) & 0x3FF) | (static_cast<uint32_t>(y) & 0x3FF) << 10 |
           (static_cast<uint32_t>(z) & 0x3FF) << 20;
}

class GeometryTest : public RenderNullTest {
protected:
    void SetUp() override {
        RenderNullTest::SetUp();
        qvRenderClearDeclarationCache();
    }
    // Geometries go first because an installed one points at a declaration in the shared cache.
    // The loop visits each geometry a test made, so Uninstall must also accept one that failed to
    // install or was already uninstalled.
    void TearDown() override {
        for (qvRenderGeometry& g : geometries) {
            g.Uninstall();
        }
        qvRenderReleaseDeclarations();
        qvRenderClearDeclarationCache();
        RenderNullTest::TearDown();
    }
    // Capabilities are set before Start, and the stream cache is reset so that bindings remembered
    // from an earlier test cannot hide a SetStreamSource call. A failed ASSERT here leaves only
    // this helper, not the test that called it.
    void StartDevice(uint32_t declTypes = kGfxDeclTypesAll) {
        Null().caps.declTypes = declTypes;
        ASSERT_EQ(Start(), QV_RENDER_READY);
        qvRenderStateCache::ResetStreams();
    }

    // A geometry of `vertices` vertices: positions, and DEC3N normals when asked; 16-bit indices 0, 1, 2, 3.
    qvRenderGeometry& Make(uint32_t vertices, bool normals, uint8_t normalKind = kRenderKindDec3N) {
        // Growing this vector would move the geometries and leave earlier returned references
        // dangling, so a test calls Reserve before its first Make.
        geometries.emplace_back();
        qvRenderGeometry& g = geometries.back();
        g.vertexCount = vertices;
        g.format.slots[0] = {1, 0, {}};
        if (normals) {
            g.format.slots[1] = {1, normalKind, {}};
        }
        data.emplace_back(qvRenderVertexDataSize(g.format, vertices), 0);
        // Streams lie one after another: with four vertices the FLOAT3 positions take 48 bytes and
        // the normals start at offset 48.
        qvRenderComputeStreamOffsets(g.streamOffsets, g.format, vertices);
        g.vertexData = data.back().data();
        if (normals && normalKind == kRenderKindDec3N) {
            // The first two normals hold both encodings of -1, namely -512 and -511; the others
            // cover zero and full scale. Larger vertex counts repeat the four.
            const uint32_t packed[4] = {PackDec3N(-512, 0, 511), PackDec3N(-511, 1, 0), PackDec3N(0, 0, 0),
                                        PackDec3N(511, 511, 511)};
            for (uint32_t v = 0; v < vertices; ++v) {
                std::memcpy(g.vertexData + g.streamOffsets[1] + 4 * v, &packed[v % 4], 4);
            }
        }
        indices.emplace_back(std::vector<uint8_t>{0, 0, 1, 0, 2, 0, 3, 0});
        g.indexData = indices.back().data();
        g.indexCount = 4;
        g.indexFormat = kRenderIndex16;
        return g;
    }

    std::vector<qvRenderGeometry> geometries = std::vector<qvRenderGeometry>();
    // The geometries point into the inner vectors. When the outer vector grows, the inner ones are
    // moved and keep their heap blocks, so those pointers stay valid without a reserve.
    std::vector<std::vector<uint8_t>> data;
    std::vector<std::vector<uint8_t>> indices;
    // Room for 256 is more than a test here makes; the largest user has at most 135 layouts.
    void Reserve() { geometries.reserve(256); }
};

TEST_F(GeometryTest, DeclarationHashIsTheShiftedCrc) {
    const std::vector<std::vector<uint8_t>> inputs = {{}, {0}, {0xFF}, {1, 2, 3, 4, 5, 6, 7, 8}, {0xFF, 0, 2, 0, 17}};
    for (const std::vector<uint8_t>& in : inputs) {
        EXPECT_EQ(qvRenderDeclarationHash(in.data(), static_cast<uint32_t>(in.size())), ReferenceHash(in));
    }
    // With a size of zero the pointer must not be read, and the seed comes back.
    EXPECT_EQ(qvRenderDeclarationHash(nullptr, 0), 0x12F3E481u);
}

// The slots ask for 1 + 1 + 2 + 1 + 2 + 1 = 8 elements, plus three in slot 10 that ElementCount
// includes, giving 11, but that produce no element.
TEST_F(GeometryTest, ElementArraysFollowTheSlots) {
    qvRenderGeometryFormat f;
    f.slots[0] = {1, 0, {}};   // position FLOAT3
    f.slots[1] = {1, 9, {}};   // normal DEC3N
    f.slots[2] = {2, 2, {}};   // two colours
    f.slots[3] = {1, 3, {}};   // one more colour
    f.slots[4] = {2, 13, {}};  // SHORT2 texture coordinates
    f.slots[5] = {1, 12, {}};  // a tangent of a kind tangents do not take
    f.slots[10] = {3, 0, {}};  // counts only
    // The extra entry is for the end marker that follows the last element.
    qvRenderDeclElement e[kRenderMaxElements + 1];
    ASSERT_EQ(qvRenderBuildElements(f, e), 8);
    // Usage indices run on across slots that share a usage: the two colours of slot 2 take 0 and
    // 1, and the one of slot 3 takes 2. The tangent of an unsuitable kind comes out as FLOAT1 and
    // is not dropped.
    struct Want {
        uint8_t type, usage, index;
    } want[] = {{kDeclFloat3, kGfxUsagePosition, 0}, {kDeclDec3N, kGfxUsageNormal, 0}, {kDeclColour, kGfxUsageColour, 0},
                {kDeclColour, kGfxUsageColour, 1},   {kDeclColour, kGfxUsageColour, 2}, {kDeclShort2, kGfxUsageTexCoord, 0},
                {kDeclShort2, kGfxUsageTexCoord, 1}, {kDeclFloat1, kGfxUsageTangent, 0}};
    for (int32_t i = 0; i < 8; ++i) {
        // Each element has a stream of its own, so its offset within the stream is zero; where the
        // stream starts in the buffer is kept in streamOffsets.
        EXPECT_EQ(e[i].stream, i);
        EXPECT_EQ(e[i].offset, 0);
        EXPECT_EQ(e[i].type, want[i].type) << i;
        EXPECT_EQ(e[i].usage, want[i].usage) << i;
        EXPECT_EQ(e[i].usageIndex, want[i].index) << i;
    }
    EXPECT_EQ(e[8].stream, kRenderDeclEndStream);
    EXPECT_EQ(e[8].type, kDeclUnused);
    EXPECT_EQ(f.ElementCount(), 11);
}

TEST_F(GeometryTest, EqualLayoutsShareOneDeclaration) {
    StartDevice();
    Reserve();
    // The first two differ only in vertex count, which is not part of a layout, so they share a
    // declaration. The third has no normals and needs a second one.
    qvRenderGeometry& a = Make(4, true);
    qvRenderGeometry& b = Make(8, true);
    qvRenderGeometry& c = Make(4, false);
    ASSERT_TRUE(a.Install());
    ASSERT_TRUE(b.Install());
    ASSERT_TRUE(c.Install());
    EXPECT_EQ(a.declaration, b.declaration);
    EXPECT_NE(a.declaration, c.declaration);
    EXPECT_EQ(Null().Count(kGfxNullCreateVertexDeclaration), 2);
    EXPECT_EQ(qvRenderDeclarationCount(), 2);
    EXPECT_EQ(qvRenderInstalledGeometryCount(), 3);
    EXPECT_EQ(a.declaration->normals, 1);
}

TEST_F(GeometryTest, Dec3NUnpacksAndConverts) {
    struct Case {
        int32_t field;
        float value;
        int16_t short4n;
    } cases[] = {{-512, -1.0f, -32766}, {-511, -1.0f, -32766}, {511, 1.0f, 32767}, {0, 0.0f, 0}, {1, 1.0f / 511, 64}};
    for (const Case& c : cases) {
        const uint32_t packed = PackDec3N(c.field, c.field, c.field);
        for (int32_t k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(qvRenderDec3NComponent(packed, k), c.value) << c.field;
        }
        uint8_t out[8];
        ASSERT_TRUE(qvRenderConvertVertexData(out, reinterpret_cast<const uint8_t*>(&packed), 1, kRenderKindDec3N,
                                              kRenderKindShort4N, 1));
        int16_t s[4];
        std::memcpy(s, out, 8);
        EXPECT_EQ(s[0], c.short4n) << c.field;
        // DEC3N supplies three components; the fourth short is filled with full scale, which
        // stands for 1.
        EXPECT_EQ(s[3], 32767);
    }
    uint8_t out[12];
    const uint32_t packed = 0;
    EXPECT_FALSE(qvRenderConvertVertexData(out, reinterpret_cast<const uint8_t*>(&packed), 1, kRenderKindShort4N,
                                           kRenderKindFloat3, 1))
        << "only DEC3N converts";
}

TEST_F(GeometryTest, DeviceWithoutDec3NInstallsFloat3AndRestoresTheFormat) {
    StartDevice(kGfxDeclTypesAll & ~(1u << kGfxDeclDec3N));
    Reserve();
    qvRenderGeometry& g = Make(4, true);
    const uint32_t loadedOffsets[2] = {g.streamOffsets[0], g.streamOffsets[1]};
    // Bind installs a geometry that is not installed yet, so no separate Install call is needed.
    ASSERT_TRUE(g.Bind());
    EXPECT_EQ(g.format.slots[1].kind, kRenderKindFloat3);
    EXPECT_EQ(g.vertexRecord.flags, kRenderBufferConverted);
    // The converted block holds 48 bytes of positions and 48 of normals, where the loaded data had
    // 48 and 16.
    EXPECT_EQ(g.vertexRecord.length, 4u * 12 + 4u * 12);
    float normal[3];
    std::memcpy(normal, g.vertexRecord.data + g.streamOffsets[1], sizeof normal);
    EXPECT_FLOAT_EQ(normal[0], -1.0f);
    EXPECT_FLOAT_EQ(normal[2], 1.0f);
    EXPECT_EQ(qvRenderStateCache::StreamOf(1).stride, 12u);
    // While installed, the geometry's own format describes the converted data. Uninstall has to
    // put the loaded kind and offsets back, or a later install would read 4-byte normals as
    // 12-byte ones.
    g.Uninstall();
    EXPECT_EQ(g.format.slots[1].kind, kRenderKindDec3N);
    EXPECT_EQ(g.streamOffsets[1], loadedOffsets[1]);
    EXPECT_EQ(g.vertexRecord.data, nullptr);
    EXPECT_EQ(Null().liveBuffers, 0);
    EXPECT_EQ(qvRenderInstalledGeometryCount(), 0);
}

TEST_F(GeometryTest, FailedInstallsReleaseWhatTheyMadeAndAreNotRetried) {
    StartDevice(kGfxDeclTypesAll & ~(1u << kGfxDeclUShort4N));
    Reserve();
    ScopedLogCapture log(qvRenderGetLibrary());
    // Normals of kind 10 need the type this device lacks and have no replacement, so the install
    // fails on the format.
    qvRenderGeometry& noSubstitute = Make(4, true, 10);
    EXPECT_FALSE(noSubstitute.Bind());
    EXPECT_FALSE(noSubstitute.Bind());
    EXPECT_EQ(noSubstitute.failed, 1);
    qvRenderGeometry& noIndexBuffer = Make(4, false);
    const int32_t before = Null().Count(kGfxNullCreateVertexBuffer);
    // Room for the 48 bytes of vertex data, not for the 8 of the indices.
    Null().videoMemory = Null().surfaceBytes + Null().bufferBytes + 48 + 4;
    EXPECT_FALSE(noIndexBuffer.Bind());
    EXPECT_FALSE(noIndexBuffer.Bind());
    EXPECT_EQ(Null().Count(kGfxNullCreateVertexBuffer), before + 1) << "not tried again";
    EXPECT_EQ(Null().liveBuffers, 0);
    EXPECT_EQ(qvRenderInstalledGeometryCount(), 0);
    // Four failed binds leave two errors, one for each geometry, because the second attempt stops
    // at the failed flag.
    EXPECT_EQ(log.channel.CountAtLevel(QV_LOG_ERROR), 2);
}

TEST_F(GeometryTest, AFullDeclarationCacheFailsTheInstall) {
    StartDevice();
    Reserve();
    ScopedLogCapture log(qvRenderGetLibrary());
    int32_t made = 0;
    // 9 texture-coordinate counts x 3 colour counts x 5 normal kinds: 135 layouts.
    const uint8_t normalKinds[5] = {6, 9, 10, 11, 24};
    // The loops stop one layout past the capacity of the cache. The largest format has 1 + 1 + 2 +
    // 8 = 12 elements, below the limit of sixteen, so the full cache is what refuses the last one.
    for (uint8_t t = 0; t <= 8 && made < kRenderDeclarationCacheSize + 1; ++t) {
        for (uint8_t c = 0; c <= 2 && made < kRenderDeclarationCacheSize + 1; ++c) {
            for (uint8_t n : normalKinds) {
                if (made == kRenderDeclarationCacheSize + 1) {
                    break;
                }
                qvRenderGeometry& g = Make(1, true, n);
                g.format.slots[4] = {t, 12, {}};
                g.format.slots[2] = {c, 2, {}};
                const bool installed = g.Install();
                // At this point made is the number of earlier layouts, so each install up to the
                // capacity must succeed and the next must fail.
                EXPECT_EQ(installed, made < kRenderDeclarationCacheSize) << made;
                ++made;
            }
        }
    }
    EXPECT_EQ(qvRenderDeclarationCount(), kRenderDeclarationCacheSize);
    EXPECT_EQ(geometries.back().failed, 1);
    // The geometry that found no room in the cache must not keep a vertex buffer.
    EXPECT_EQ(geometries.back().vertexRecord.buffer.id, 0u);
    EXPECT_GE(log.channel.CountAtLevel(QV_LOG_ERROR), 1);
}

TEST_F(GeometryTest, BindGoesThroughTheCachesAndDrawsCountPrimitives) {
    StartDevice();
    Reserve();
    qvRenderGeometry& g = Make(4, true);
    ASSERT_TRUE(g.Bind());
    EXPECT_EQ(Null().Count(kGfxNullUpdateBuffer), 2) << "vertex and index data go up once";
    const int32_t streams = Null().Count(kGfxNullSetStreamSource);
    ASSERT_TRUE(g.Bind());
    // The second Bind names the same buffers, offsets and strides, so the state cache passes no
    // stream call on to the device.
    EXPECT_EQ(Null().Count(kGfxNullSetStreamSource), streams);
    EXPECT_EQ(Null().Count(kGfxNullUpdateBuffer), 2);
    EXPECT_EQ(qvRenderStateCache::StreamOf(1).offset, 48u);
    EXPECT_EQ(qvRenderStateCache::StreamOf(1).stride, 4u);
    // For n indices a strip or fan gives n - 2 primitives, a line strip n - 1, lines n / 2 and
    // triangles n / 3. One index in a strip must give zero and not wrap below it. Quads and the
    // unknown kind 9 draw nothing.
    struct Case {
        uint8_t kind;
        uint32_t indices;
        uint32_t primitives;
    } cases[] = {{kRenderPrimTriangleStrip, 4, 2}, {kRenderPrimTriangleStrip, 1, 0}, {kRenderPrimPoints, 4, 4},
                 {kRenderPrimLines, 4, 2},         {kRenderPrimLineStrip, 4, 3},     {kRenderPrimTriangles, 3, 1},
                 {kRenderPrimTriangleFan, 4, 2},   {kRenderPrimQuads, 4, 0},         {9, 4, 0}};
    Renderer().device->BeginScene();
    for (const Case& c : cases) {
        // Cleared for every case, so the size and draws[0] belong to this case alone.
        Null().draws.clear();
        qvRenderPrimitiveDraw p;
        p.kind = c.kind;
        p.indexCount = c.indices;
        p.vertexCount = 4;
        qvRenderDrawPrimitive(p);
        if (c.primitives == 0) {
            EXPECT_TRUE(Null().draws.empty()) << int(c.kind);
        } else {
            ASSERT_EQ(Null().draws.size(), 1u) << int(c.kind);
            EXPECT_EQ(Null().draws[0].primitives, c.primitives) << int(c.kind);
        }
    }
    Renderer().device->EndScene();
}

TEST_F(GeometryTest, FormatsOfMoreThanSixteenElementsAreNeverDrawn) {
    StartDevice();
    Reserve();
    qvRenderGeometry& g = Make(4, false);
    // Sixteen elements here and the position make 17, one over the limit. Bind must refuse before
    // it sets a stream or makes a declaration.
    g.format.slots[12] = {16, 0, {}};
    const int32_t streams = Null().Count(kGfxNullSetStreamSource);
    EXPECT_FALSE(g.Bind());
    EXPECT_EQ(Null().Count(kGfxNullSetStreamSource), streams);
    EXPECT_EQ(g.declaration, nullptr);
}

}  // namespace

namespace {

// Double-buffered dynamic records enter the frame's swap table when uploaded and change blocks (and
// buffers, when they have two) at the present, marked for the next upload.
TEST_F(GeometryTest, DoubleBufferedRecordsSwapAtThePresent) {
    StartDevice();
    // The swap table is shared state, so records left in it would spoil the counts below.
    qvRenderForgetFrameSwaps();
    uint8_t front[16] = {1}, back[16] = {2};
    GfxBuffer a, b;
    ASSERT_EQ(Renderer().device->CreateVertexBuffer(16, 0, &a), kGfxOk);
    ASSERT_EQ(Renderer().device->CreateVertexBuffer(16, 0, &b), kGfxOk);
    qvRenderBufferRecord two;
    two.buffer = a;
    two.backBuffer = b;
    two.data = front;
    two.backData = back;
    two.length = 16;
    two.pending = 1;
    // Copied before any upload, so this record is still pending and has the same two data blocks,
    // but its pointers swap independently of the first record's.
    qvRenderBufferRecord one = two;
    one.backBuffer = GfxBuffer{};
    qvRenderBufferRecord single;  // not double-buffered: never registered
    single.buffer = a;
    single.data = front;
    single.length = 16;
    EXPECT_TRUE(qvRenderBufferRecord::Upload(two));
    // The second upload in the same frame must not register the record again: two entries would
    // swap it twice and leave it as it was.
    EXPECT_TRUE(qvRenderBufferRecord::Upload(two));
    EXPECT_TRUE(qvRenderBufferRecord::Upload(one));
    EXPECT_TRUE(qvRenderBufferRecord::Upload(single));
    EXPECT_EQ(qvRenderFrameSwapCount(), 2) << "each record once a frame";
    EXPECT_EQ(two.pending, 0);

    // The present swaps the registered records in place and empties the table. A record therefore
    // has to stay alive until it is swapped or unregistered.
    Renderer().Present();
    EXPECT_EQ(qvRenderFrameSwapCount(), 0);
    EXPECT_EQ(two.data, back);
    EXPECT_EQ(two.backData, front);
    EXPECT_EQ(two.buffer.id, b.id);
    EXPECT_EQ(two.backBuffer.id, a.id);
    EXPECT_EQ(two.pending, 1) << "the new block goes up at the next upload";
    EXPECT_EQ(one.data, back);
    EXPECT_EQ(one.buffer.id, a.id) << "one device buffer stays";
    EXPECT_EQ(single.data, front);

    // The table holds 1,024 records a frame; past it a record is logged and not swapped.
    std::vector<qvRenderBufferRecord> many(kRenderSwapRecords + 1, qvRenderBufferRecord{});
    // Iterating by reference matters, because the swap acts on the registered record itself and
    // not on a copy. The vector is not resized afterwards.
    for (qvRenderBufferRecord& r : many) {
        r.data = front;
        r.backData = back;
    }
    ScopedLogCapture log(qvRenderGetLibrary());
    for (qvRenderBufferRecord& r : many) {
        qvRenderBufferRecord::Upload(r);
    }
    EXPECT_EQ(qvRenderFrameSwapCount(), kRenderSwapRecords);
    EXPECT_TRUE(log.channel.Contains("kRenderSwapRecords"));
    // With 1,025 uploads and 1,024 places, the last record was refused. Taking out the first
    // leaves 1,023, and the others must still swap.
    qvRenderUnregisterSwap(many[0]);
    EXPECT_EQ(qvRenderFrameSwapCount(), kRenderSwapRecords - 1);
    qvRenderSwapFrameRecords();
    EXPECT_EQ(many[1].data, back);
    EXPECT_EQ(many[0].data, front) << "unregistered before the present";
    EXPECT_EQ(many.back().data, front) << "refused at the bound";
    // The test created these two buffers itself and the records do not own them. The handles a and
    // b are used because the present exchanged those inside the first record.
    Renderer().device->ReleaseBuffer(a);
    Renderer().device->ReleaseBuffer(b);
}

}  // namespace
