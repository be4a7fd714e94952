// The OpenGL backend's buffers, declarations, draws and render-target surfaces, under the offscreen
// driver: what is drawn lands where its positions say, draws that would read past a buffer are refused,
// and off-screen surfaces take clears, fills and copies of their own.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "GfxGLFixture.h"

namespace {

// The tests put two coloured quads into one vertex buffer, draw them with no shader bound, and
// read a render target back to compare pixels at chosen places. BindQuads makes and binds the
// buffers and the declaration, the test opens a scene and draws, and Read fetches the pixels.
// Vertex constants 0 to 3 hold the identity, so positions are clip-space coordinates and the
// expected pixels follow from them directly. Other tests check which draws and objects are
// refused, and how surfaces are filled, copied and released.
constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kBlack = 0xFF000000;

// Positions then colours, one stream each: a quad over the left half of the target (red) and one over
// the right half (green), as two triangle pairs.
struct Quads {
    // A y of 1 is the top of the picture. On the 64 pixel wide target, x from -1 to 0 covers
    // columns 0 to 31 and x from 0 to 1 covers columns 32 to 63. Both quads list their corners in
    // the same order, so one index list serves both.
    float positions[8][3] = {{-1, -1, 0}, {0, -1, 0}, {0, 1, 0}, {-1, 1, 0},
                             {0, -1, 0},  {1, -1, 0}, {1, 1, 0}, {0, 1, 0}};
    uint32_t colours[8] = {kRed, kRed, kRed, kRed, kGreen, kGreen, kGreen, kGreen};
    uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
};

class GfxGLGeometryTest : public GfxGLFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open(kWidth, kHeight, true));
        // With no vertex shader bound, the fallback transforms positions by these four registers;
        // the identity leaves them where the quads put them.
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        ASSERT_EQ(device->SetVertexShaderConstants(0, identity, 4), kGfxOk);
    }

    // Buffers and the declaration of the quads, bound.
    void BindQuads() {
        Quads quads;
        // One buffer serves both streams: the positions take bytes 0 to 95 (8 * 12) and the
        // colours bytes 96 to 127 (8 * 4). Stream 1 is therefore bound below at an offset of 96.
        // The draw checks in the refusal test depend on this layout.
        ASSERT_EQ(device->CreateVertexBuffer(sizeof quads.positions + sizeof quads.colours, 0, &vertices), kGfxOk);
        ASSERT_EQ(device->UpdateBuffer(vertices, 0, quads.positions, sizeof quads.positions), kGfxOk);
        ASSERT_EQ(device->UpdateBuffer(vertices, sizeof quads.positions, quads.colours, sizeof quads.colours), kGfxOk);
        ASSERT_EQ(device->CreateIndexBuffer(sizeof quads.indices, kGfxIndex16, 0, &indices), kGfxOk);
        ASSERT_EQ(device->UpdateBuffer(indices, 0, quads.indices, sizeof quads.indices), kGfxOk);
        // The first number of an element is its stream, so position comes from stream 0 and colour
        // from stream 1; both start at offset 0 of their vertex.
        const GfxVertexElement elements[] = {{0, 0, kGfxDeclFloat3, kGfxUsagePosition, 0},
                                             {1, 0, kGfxDeclColour, kGfxUsageColour, 0}};
        ASSERT_EQ(device->CreateVertexDeclaration(elements, 2, &declaration), kGfxOk);
        ASSERT_EQ(device->SetStreamSource(0, vertices, 0, 12), kGfxOk);
        ASSERT_EQ(device->SetStreamSource(1, vertices, sizeof quads.positions, 4), kGfxOk);
        ASSERT_EQ(device->SetIndices(indices), kGfxOk);
        ASSERT_EQ(device->SetVertexDeclaration(declaration), kGfxOk);
    }

    // Returns rows top first without padding, so a pixel is found at y * width + x. The width and
    // height must be those of the surface.
    std::vector<uint32_t> Read(GfxSurface surface, int32_t width, int32_t height) {
        std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
        EXPECT_EQ(device->GetRenderTargetData(surface, reinterpret_cast<uint8_t*>(pixels.data()), width * 4), kGfxOk);
        return pixels;
    }

    GfxBuffer vertices;
    GfxBuffer indices;
    GfxVertexDecl declaration;
};

TEST_F(GfxGLGeometryTest, IndexedAndPlainDrawsLandWhereTheirPositionsSay) {
    BindQuads();
    ASSERT_EQ(device->BeginScene(), kGfxOk);
    ASSERT_EQ(device->Clear(kGfxClearTarget, kBlack, 1.0f, 0), kGfxOk);
    // The left quad through the indices; the right one from vertex 4 on with the same indices.
    ASSERT_EQ(device->DrawIndexedPrimitive(kGfxTriangleList, 0, 0, 4, 0, 2), kGfxOk);
    GfxSurface back;
    ASSERT_EQ(device->GetBackBuffer(&back), kGfxOk);
    std::vector<uint32_t> pixels = Read(back, kWidth, kHeight);
    EXPECT_EQ(pixels[10 * kWidth + 5], kRed);
    EXPECT_EQ(pixels[40 * kWidth + 30], kRed);
    EXPECT_EQ(pixels[10 * kWidth + 40], kBlack);
    // The base vertex is added to each index, turning 0, 1, 2, 0, 2, 3 into 4, 5, 6, 4, 6, 7, the
    // right quad.
    ASSERT_EQ(device->DrawIndexedPrimitive(kGfxTriangleList, 4, 0, 4, 0, 2), kGfxOk);
    pixels = Read(back, kWidth, kHeight);
    EXPECT_EQ(pixels[10 * kWidth + 40], kGreen);
    // Without indices: the first triangle of the right quad in blue-less colours of its own stream.
    ASSERT_EQ(device->Clear(kGfxClearTarget, kBlack, 1.0f, 0), kGfxOk);
    // Vertices 4, 5 and 6 are the bottom left, bottom right and top right corners of the right
    // half. The pixel at 62, 46 lies inside that triangle, and the one at 33, 1 lies above its
    // diagonal and stays black.
    ASSERT_EQ(device->DrawPrimitive(kGfxTriangleList, 4, 1), kGfxOk);
    pixels = Read(back, kWidth, kHeight);
    EXPECT_EQ(pixels[(kHeight - 2) * kWidth + (kWidth - 2)], kGreen) << "below the diagonal of the right half";
    EXPECT_EQ(pixels[1 * kWidth + (kWidth / 2 + 1)], kBlack);
    EXPECT_EQ(device->EndScene(), kGfxOk);
}

// Each draw reads the attributes of its own declaration and streams: colours an earlier draw read per
// instance are read per vertex again, and a declaration without colours reads white.
TEST_F(GfxGLGeometryTest, EachDrawReadsTheAttributesOfItsOwnDeclaration) {
    constexpr uint32_t kWhite = 0xFFFFFFFF;
    BindQuads();
    ASSERT_EQ(device->BeginScene(), kGfxOk);
    GfxSurface back;
    ASSERT_EQ(device->GetBackBuffer(&back), kGfxOk);
    // The colours stream stepped once an instance: the green quad of vertices 4..7 takes the first
    // colour of its stream (red) all over.
    ASSERT_EQ(device->Clear(kGfxClearTarget, kBlack, 1.0f, 0), kGfxOk);
    ASSERT_EQ(device->SetStreamSourceFreq(0, kGfxStreamIndexedData | 1), kGfxOk);
    ASSERT_EQ(device->SetStreamSourceFreq(1, kGfxStreamInstanceData | 1), kGfxOk);
    // The base vertex of 4 shifts the positions but not the per-instance stream: the single
    // instance reads colour 0, which is red, where vertices 4 to 7 would have given green.
    ASSERT_EQ(device->DrawIndexedPrimitive(kGfxTriangleList, 4, 0, 4, 0, 2), kGfxOk);
    EXPECT_EQ(Read(back, kWidth, kHeight)[10 * kWidth + 40], kRed) << "colours per instance";
    // A frequency of 1 returns a stream to plain per-vertex stepping. Both streams are put back,
    // since the setting stays with the device from draw to draw.
    ASSERT_EQ(device->SetStreamSourceFreq(0, 1), kGfxOk);
    ASSERT_EQ(device->SetStreamSourceFreq(1, 1), kGfxOk);
    ASSERT_EQ(device->DrawIndexedPrimitive(kGfxTriangleList, 4, 0, 4, 0, 2), kGfxOk);
    EXPECT_EQ(Read(back, kWidth, kHeight)[10 * kWidth + 40], kGreen) << "colours per vertex again";
    const GfxVertexElement positions[] = {{0, 0, kGfxDeclFloat3, kGfxUsagePosition, 0}};
    GfxVertexDecl positionsOnly;
    ASSERT_EQ(device->CreateVertexDeclaration(positions, 1, &positionsOnly), kGfxOk);
    ASSERT_EQ(device->SetVertexDeclaration(positionsOnly), kGfxOk);
    // There is no clear before this draw, so the right half keeps the green of the previous one
    // and shows that only the left quad was painted white.
    ASSERT_EQ(device->DrawIndexedPrimitive(kGfxTriangleList, 0, 0, 4, 0, 2), kGfxOk);
    const std::vector<uint32_t> pixels = Read(back, kWidth, kHeight);
    EXPECT_EQ(pixels[10 * kWidth + 5], kWhite) << "no colours in the declaration";
    EXPECT_EQ(pixels[10 * kWidth + 40], kGreen);
    EXPECT_EQ(device->EndScene(), kGfxOk);
    device->ReleaseVertexDeclaration(positionsOnly);
}

TEST_F(GfxGLGeometryTest, DrawsThatWouldReadPastTheirBuffersAreRefused) {
    BindQuads();
    // The draw would be valid inside a scene, so the refusal comes from the missing BeginScene
    // alone.
    ASSERT_EQ(device->DrawPrimitive(kGfxTriangleList, 0, 1), kGfxInvalidCall) << "outside a scene";
    ASSERT_EQ(device->BeginScene(), kGfxOk);
    struct Case {
        const char* name;
        bool indexed;
        int32_t baseVertex;
        uint32_t vertexCount;
        uint32_t first;
        uint32_t primitives;
    };
    // The colours stream sets the limit of 8 vertices, as its 32 bytes end with the buffer.
    // Vertices 6 to 8 need bytes up to 132 of 128. Two triangles from index 3 need 9 of the 6
    // indices. A base vertex of 6 with 4 vertices reaches vertex 9. Stream 0 on its own would
    // still fit these vertices, because its range runs on into the colour bytes, so a check of the
    // first stream alone would let them through.
    const Case refused[] = {
        {"vertices past the streams", false, 0, 0, 6, 1},
        {"indices past their buffer", true, 0, 4, 3, 2},
        {"a base vertex past the streams", true, 6, 4, 0, 1},
        {"no primitive", false, 0, 0, 0, 0},
    };
    for (const Case& c : refused) {
        const GfxResult result = c.indexed ? device->DrawIndexedPrimitive(kGfxTriangleList, c.baseVertex, 0,
                                                                          c.vertexCount, c.first, c.primitives)
                                           : device->DrawPrimitive(kGfxTriangleList, c.first, c.primitives);
        EXPECT_EQ(result, kGfxInvalidCall) << c.name;
    }
    EXPECT_EQ(device->DrawPrimitive(kGfxTriangleList, 5, 1), kGfxOk) << "vertices 5, 6, 7: the last that fit";
    // Releasing the buffer also takes it off both streams, so the draw below, which would
    // otherwise fit, has nothing to read.
    device->ReleaseBuffer(vertices);
    EXPECT_EQ(device->DrawPrimitive(kGfxTriangleList, 0, 1), kGfxInvalidCall) << "the released buffer was unbound";
    // Bytes 10 to 13 are asked for and the index buffer holds 12, so a write that starts inside
    // the buffer is refused for where it ends. The source is just some readable memory.
    EXPECT_EQ(device->UpdateBuffer(indices, 10, &refused, 4), kGfxInvalidCall) << "past the index buffer";
    EXPECT_EQ(device->SetStreamSource(0, indices, 0, 12), kGfxInvalidCall) << "an index buffer is no stream";
    // Two elements with the same usage and usage index would both feed one attribute, so the
    // declaration is refused even though they come from different streams.
    const GfxVertexElement twice[] = {{0, 0, kGfxDeclFloat3, kGfxUsagePosition, 0},
                                      {1, 0, kGfxDeclFloat3, kGfxUsagePosition, 0}};
    GfxVertexDecl refusedDeclaration;
    EXPECT_EQ(device->CreateVertexDeclaration(twice, 2, &refusedDeclaration), kGfxInvalidCall);
    // A normal with usage index 1 has no attribute to go to.
    const GfxVertexElement noAttribute[] = {{0, 0, kGfxDeclFloat3, kGfxUsageNormal, 1}};
    EXPECT_EQ(device->CreateVertexDeclaration(noAttribute, 1, &refusedDeclaration), kGfxInvalidCall);
    device->EndScene();
}

TEST_F(GfxGLGeometryTest, OffScreenSurfacesTakeDrawsFillsAndCopies) {
    BindQuads();
    GfxSurface target;
    GfxSurface small;
    ASSERT_EQ(device->CreateRenderTarget(32, 16, kGfxFormatA8R8G8B8, 0, &target), kGfxOk);
    ASSERT_EQ(device->CreateRenderTarget(8, 4, kGfxFormatA8R8G8B8, 0, &small), kGfxOk);
    GfxSurface back;
    ASSERT_EQ(device->GetBackBuffer(&back), kGfxOk);
    ASSERT_EQ(device->BeginScene(), kGfxOk);
    device->Clear(kGfxClearTarget, kBlue, 1.0f, 0);
    ASSERT_EQ(device->SetRenderTarget(0, target), kGfxOk);
    EXPECT_EQ(device->GetViewport().width, 32) << "binding index 0 takes the whole target";
    // Detaching the depth surface lets the depth clear below be refused, while colour clears and
    // draws go on working without one.
    ASSERT_EQ(device->SetDepthStencilSurface(GfxSurface{}), kGfxOk);
    device->Clear(kGfxClearTarget, kBlack, 1.0f, 0);
    EXPECT_EQ(device->Clear(kGfxClearDepth, 0, 1.0f, 0), kGfxInvalidCall) << "no depth surface bound";
    ASSERT_EQ(device->DrawIndexedPrimitive(kGfxTriangleList, 0, 0, 4, 0, 2), kGfxOk);
    // The left quad now covers columns 0 to 15 of the 32, as its positions scale with the bound
    // target.
    std::vector<uint32_t> pixels = Read(target, 32, 16);
    EXPECT_EQ(pixels[8 * 32 + 4], kRed);
    EXPECT_EQ(pixels[8 * 32 + 28], kBlack);
    // The right and bottom edges are exclusive: columns 28 to 31 and rows 12 to 15 are filled. The
    // second rectangle goes one column too far, to 33, and is refused as a whole instead of being
    // cut to fit.
    const GfxRect corner{28, 12, 32, 16};
    ASSERT_EQ(device->ColorFill(target, &corner, kGreen), kGfxOk);
    const GfxRect outside{28, 12, 33, 16};
    EXPECT_EQ(device->ColorFill(target, &outside, kGreen), kGfxInvalidCall);
    pixels = Read(target, 32, 16);
    EXPECT_EQ(pixels[15 * 32 + 31], kGreen);
    EXPECT_EQ(pixels[11 * 32 + 31], kBlack) << "rows run top first";
    // The copy shrinks by four both ways, so a pixel of the small surface stands for a 4 by 4
    // block. Its pixel 0, 2 comes from columns 0 to 3 and rows 8 to 11, wholly red, and its pixel
    // 7, 3 from exactly the green corner, so no blending blurs the expected colours.
    ASSERT_EQ(device->StretchRect(target, small), kGfxOk);
    pixels = Read(small, 8, 4);
    EXPECT_EQ(pixels[2 * 8 + 0], kRed);
    EXPECT_EQ(pixels[3 * 8 + 7], kGreen);
    ASSERT_EQ(device->SetRenderTarget(0, back), kGfxOk);
    pixels = Read(back, kWidth, kHeight);
    EXPECT_EQ(pixels[10 * kWidth + 5], kBlue) << "the back buffer kept its own clear";
    // Index 0 must keep a surface, unlike the depth-stencil slot, which took an empty one above.
    EXPECT_EQ(device->SetRenderTarget(0, GfxSurface{}), kGfxInvalidCall);
    device->EndScene();
    device->ReleaseSurface(small);
    device->ReleaseSurface(target);
    // This local hides the fixture's member of the same name; the window is still the fixture's.
    GfxPresentParams params;
    params.backBufferWidth = kWidth;
    params.backBufferHeight = kHeight;
    params.backBufferFormat = kGfxFormatX8R8G8B8;
    params.window = window;
    // The two surfaces made here had to be released first. The quads' buffers and declaration are
    // still alive, as is the handle from GetBackBuffer, and they do not block the reset.
    EXPECT_EQ(device->Reset(params), kGfxOk) << "every surface released";
}

// A texture without alpha reads 1 there whatever its level stores: copied into a surface that keeps
// alpha, the copy holds that 1; the colour channels come over as they are.
TEST_F(GfxGLGeometryTest, ACopyOfATextureWithoutAlphaIsOpaque) {
    const GfxTexture texture = MakeTargetTexture(8, 4, kGfxFormatX8R8G8B8);
    // MakeTargetTexture reports a refusal without stopping the test, so the test stops here before
    // it uses a texture that was not made.
    ASSERT_FALSE(HasFailure());
    GfxSurface level;
    ASSERT_EQ(device->GetTextureSurface(texture, 0, &level), kGfxOk);
    GfxSurface kept;
    ASSERT_EQ(device->CreateRenderTarget(8, 4, kGfxFormatA8R8G8B8, 0, &kept), kGfxOk);
    // A null rectangle fills the whole surface. The alpha of 0x40 differs from the expected 0xFF,
    // so a copy that carried over the stored byte would show up as 0x40123456.
    ASSERT_EQ(device->ColorFill(level, nullptr, 0x40123456), kGfxOk);
    ASSERT_EQ(device->StretchRect(level, kept), kGfxOk);
    for (const uint32_t pixel : Read(kept, 8, 4)) {
        ASSERT_EQ(pixel, 0xFF123456u);
    }
    device->ReleaseSurface(kept);
    device->ReleaseSurface(level);
    device->ReleaseTexture(texture);
}

}  // namespace
