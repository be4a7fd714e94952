// Geometry records on the 56-byte vertex format as the resource-image builder writes them: the stored
// fields, their install through the geometry path on the recording device (shared declaration, kinds
// converted for a device that lacks them, an indexed draw), refusals of unsound records, and release.

#include <gtest/gtest.h>

#include <vector>

#include "../support/TestLog.h"
#include "RenderNullFixture.h"
#include "qvRender/qvRenderGeometry.h"
#include "qvRender/qvRenderPrimitive.h"
#include "qvRender/qvRenderResource.h"
#include "resimagebuilder/GeometryImageWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The bytes are read as little-endian. The top byte is cast before its shift because a uint8_t
// promotes to int, where a value of 0x80 or more shifted by 24 would reach the sign bit. The
// caller keeps at + 3 inside the vector, as nothing is checked here.
uint32_t U32(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The inverse of U32: it overwrites four bytes in place and never grows the image, so a corrupted
// field leaves the size of the image as built.
void Put32(Bytes& b, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

constexpr size_t kFirstPrim = 32;  // GEOA's first child
// The body begins 16 bytes after the PRIM tag. Field offsets in the tables below count from here,
// so body offset 56 is byte 104 of the image.
constexpr size_t kBody = kFirstPrim + 16;

// A quad (two triangles) with DEC3N normals, colours and texture coordinates.
FormatMeshDesc Quad(float half) {
    // Only the positions depend on half, so quads of different sizes keep one layout. The fourth
    // normal differs from the others and has a negative component, which shows whether the sign
    // survives packing.
    return FormatMeshFrom({-half, -half, 0, half, -half, 0, half, half, 0, -half, half, 0},
                          {0, 0, 1, 0, 0, 1, 0, 0, 1, -1, 0, 1}, {0xFF102030, 0xFF102030, 0xFF102030, 0xFF102030},
                          {0, 0, 1, 0, 1, 1, 0, 1}, {0, 1, 2, 0, 2, 3}, true);
}

TEST(FormatGeometryImage, TheRecordCarriesTheFormatAndItsStreamOffsets) {
    const Bytes image = BuildFormatGeometryImage({Quad(1.0f)});
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(U32(image, kFirstPrim), 0x4D495250u) << "PRIM";
    // The stored data offsets count from the PRIM header, 16 bytes before the body, so 280 is body
    // offset 264. A slot word holds the element count in its low byte and the kind in the next:
    // 0x0901 is one element of kind 9.
    const uint32_t expected[][2] = {
        {0, 0x4D495250},                  // tag
        {4, 280},                         // vertex data right after the record
        {8, 280 + 112},                   // indices after the 112 vertex bytes
        {12, kRenderPrimGeometryKind},    // a geometry record
        {16, 4},                          // vertices
        {20, 6},                          // indices
        {28, 0x00030001},                 // 16-bit indices; a triangle list
        {40, 112},                        // positions 48, normals 16, colours 16, texture coordinates 32
        {44, 12},                         // six 16-bit indices
        {52, 0x00000001},                 // slot 1: one FLOAT3 position
        {56, 0x00000901},                 // slot 2: one DEC3N normal
        {60, 0x00000201},                 // slot 3: one colour
        {64, 0},                          // slot 4: none
        {68, 0x00000C01},                 // slot 5: one FLOAT2 texture coordinate
        {148, 0}, {152, 48}, {156, 64}, {160, 80}, {164, 0},  // stream offsets, unused ones zero
    };
    for (const auto& e : expected) {
        EXPECT_EQ(U32(image, kBody + e[0]), e[1]) << "body offset " << e[0];
    }
    // Vertex data starts at body offset 264; 48 bytes of positions and three 4-byte normals lead
    // to the normal of the fourth vertex. As a 10-bit field, -511 is 1024 - 511 = 513, or 0x201.
    EXPECT_EQ(U32(image, kBody + 264 + 48 + 12), PackDec3N(-1.0f, 0.0f, 1.0f));
    EXPECT_EQ(PackDec3N(-1.0f, 0.0f, 1.0f), (0x201u) | (0u << 10) | (0x1FFu << 20)) << "-511, 0, 511";

    // Each mesh departs from the sound quad in one respect, so a refusal has one cause. With four
    // vertices the highest valid index is 3, which makes 4 the first bad one. The builder reports
    // a refusal as an empty image.
    FormatMeshDesc wrongKind = Quad(1.0f);
    wrongKind.slots[1].kind = kKindTexCoord;  // not a normal's kind
    FormatMeshDesc shortData = Quad(1.0f);
    shortData.slots[4].data.pop_back();
    FormatMeshDesc badIndex = Quad(1.0f);
    badIndex.indices.back() = 4;
    for (const FormatMeshDesc& mesh : {wrongKind, shortData, badIndex}) {
        EXPECT_TRUE(BuildFormatGeometryImage({mesh}).empty());
    }
}

// The declaration cache is reached through free functions and is not part of the fixture, so
// entries left by one test would upset the counts of the next. It is emptied on both sides of a
// test, and the declarations are released before the base fixture is torn down.
class FormatGeometryTest : public RenderNullTest {
protected:
    void SetUp() override {
        RenderNullTest::SetUp();
        qvRenderClearDeclarationCache();
    }
    void TearDown() override {
        qvRenderReleaseDeclarations();
        qvRenderClearDeclarationCache();
        RenderNullTest::TearDown();
    }
};

// The parameter says whether the device takes DEC3N: true leaves the capabilities alone, false
// removes that type and so forces the conversion.
class FormatGeometryInstallTest : public FormatGeometryTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FormatGeometryInstallTest, RecordsInstallThroughTheGeometryPathShareADeclarationAndDraw) {
    const bool dec3n = GetParam();
    {
        if (!dec3n) {
            // The bit is cleared before Start, so the renderer comes up on a device that already
            // lacks the type.
            Null().caps.declTypes = kGfxDeclTypesAll & ~(1u << kGfxDeclDec3N);
        }
        ASSERT_EQ(Start(), QV_RENDER_READY);
        ResImageBuffer buffer(BuildFormatGeometryImage({Quad(1.0f), Quad(2.0f)}));
        qvRenderGeometryBank bank;
        ASSERT_TRUE(qvRenderResource::LoadGeometry(bank, buffer.Data(), buffer.Size()));
        EXPECT_EQ(Null().liveBuffers, 4) << "vertices and indices of both";
        EXPECT_EQ(qvRenderPrimGeometryCount(), 2);
        EXPECT_EQ(qvRenderInstalledGeometryCount(), 2);
        EXPECT_EQ(qvRenderDeclarationCount(), 1) << "equal layouts share one declaration";
        EXPECT_EQ(Null().liveDeclarations, 1);
        // Converted data is 8 bytes a vertex larger (DEC3N to FLOAT3).
        EXPECT_EQ(Null().bufferBytes, dec3n ? 2u * (112 + 12) : 2u * (112 + 32 + 12));

        // Two chunk headers are stepped over, GEOA's and then PRIM's, to reach the body of the
        // first record, which is what the draw takes.
        uint8_t* body = bank.geometry + kRenderChunkHeaderSize + kRenderChunkHeaderSize;
        Null().draws.clear();
        EXPECT_EQ(Renderer().device->BeginScene(), kGfxOk);
        EXPECT_TRUE(qvRenderPrimDraw(Renderer(), body));
        Renderer().device->EndScene();
        EXPECT_EQ(Null().draws.size(), 1u);
        // EXPECT does not stop the test on a wrong count, so the resize makes sure that draws[0]
        // exists for the checks below.
        Null().draws.resize(1);
        EXPECT_TRUE(Null().draws[0].indexed);
        EXPECT_EQ(Null().draws[0].type, kGfxTriangleList);
        EXPECT_EQ(Null().draws[0].primitives, 2u);
        // Installing writes the id of the vertex buffer into the record itself, and the draw must
        // use that same buffer.
        EXPECT_EQ(Null().draws[0].vertexBuffer, qvSysReadLE32(body, kPrimVertexBuffer));
        EXPECT_NE(Null().draws[0].declaration, 0u);

        bank.Unload();
        EXPECT_EQ(Null().liveBuffers, 0);
        EXPECT_EQ(qvRenderPrimGeometryCount(), 0);
        EXPECT_EQ(qvRenderInstalledGeometryCount(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, FormatGeometryInstallTest, ::testing::Bool());

// A refusal concerns the record and not the load: LoadGeometry still returns true, while the
// record is logged, gets no buffers and cannot be drawn.
TEST_F(FormatGeometryTest, UnsoundRecordsAreRefusedWithNothingMade) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    struct Corruption {
        const char* name;
        size_t offset;  // in the PRIM body
        uint32_t value;
        const char* logged;
    };
    // Every row breaks one field of a sound quad. The tenth slot gets 13 elements on top of the
    // quad's four, making 17; seven 16-bit indices need 14 bytes where 12 are stored; and the
    // second stream must start at 48, right after the positions, not at 52.
    const Corruption corruptions[] = {
        {"a normal slot of a texture-coordinate kind", 56, 0x00000C01, "vertex format"},
        {"seventeen elements", 52 + 4 * 9, 0x0000000D, "vertex format"},
        {"a kind past the table", 56, 0x00001A01, "vertex format"},
        {"stream offsets not back to back", 152, 52, "stream offsets"},
        {"vertex data past the chunk", 40, 100000, "vertex data lies outside"},
        {"an index format of 2", 28, 0x00030002, "index format"},
        {"indices past the index data", 20, 7, "index data lies outside"},
        {"an index past the last vertex", 264 + 112, 4, "an index names a vertex past the last"},
    };
    for (const Corruption& c : corruptions) {
        SCOPED_TRACE(c.name);
        Bytes image = BuildFormatGeometryImage({Quad(1.0f)});
        if (c.offset == 264 + 112) {
            // One byte is enough, since the first index is 0 and its high byte stays zero. Put32
            // would also overwrite the second index.
            image[kBody + c.offset] = static_cast<uint8_t>(c.value);  // a 16-bit index
        } else {
            Put32(image, kBody + c.offset, c.value);
        }
        ResImageBuffer buffer(image);
        qvRenderGeometryBank bank;
        ScopedLogCapture log(qvRenderGetLibrary());
        ASSERT_TRUE(qvRenderResource::LoadGeometry(bank, buffer.Data(), buffer.Size()));
        EXPECT_EQ(Null().liveBuffers, 0);
        EXPECT_EQ(qvRenderPrimGeometryCount(), 0);
        EXPECT_TRUE(log.channel.Contains(c.logged));
        EXPECT_FALSE(qvRenderPrimDraw(Renderer(), bank.geometry + 2 * kRenderChunkHeaderSize));
        bank.Unload();
    }
}

TEST_F(FormatGeometryTest, AFailedInstallIsNotRetriedAndReleasesWhatItMade) {
    Null().bufferFailures = 0;
    ASSERT_EQ(Start(), QV_RENDER_READY);
    // The refusal is set up only after Start has succeeded, so that it falls on the geometry's
    // buffer.
    Null().bufferFailures = 1;  // the vertex buffer is refused
    ResImageBuffer buffer(BuildFormatGeometryImage({Quad(1.0f)}));
    qvRenderGeometryBank bank;
    ScopedLogCapture log(qvRenderGetLibrary());
    ASSERT_TRUE(qvRenderResource::LoadGeometry(bank, buffer.Data(), buffer.Size()));
    EXPECT_TRUE(log.channel.Contains("cannot be installed"));
    EXPECT_EQ(Null().liveBuffers, 0);
    EXPECT_EQ(qvRenderPrimGeometryCount(), 0);
    Null().draws.clear();
    // Buffers could be had again by now, so a live count of zero after this draw shows that the
    // failure was remembered.
    EXPECT_FALSE(qvRenderPrimDraw(Renderer(), bank.geometry + 2 * kRenderChunkHeaderSize));
    EXPECT_EQ(Null().liveBuffers, 0) << "a draw does not try the install again";
    EXPECT_TRUE(Null().draws.empty());
    bank.Unload();
}

}  // namespace
