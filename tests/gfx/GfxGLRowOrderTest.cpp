// The OpenGL backend keeps one row order on every path: a picture written into a render-target texture
// by upload, fill, clear, draw or copy reads back the same way up through the surface, the locked level
// and a draw of the texture onto the presented picture. The picture is not symmetric upside down, so
// any path that turns it over shows.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "GfxGLFixture.h"

namespace {

// Seven writers put one small picture into a render-target texture by different device calls, and
// three readers fetch it back. Each read is turned into text and compared with the text of the
// picture built on the CPU. The pairing matters: a writer and a reader that both turned the rows
// over would agree with each other, but not with the rest. The fixture makes the shaders, corner
// buffer, target and open scene anew for each test. A second test uses the same setup to check
// which winding each cull mode drops.
constexpr int32_t kScreen = 32;
constexpr int32_t kWidth = 8;   // the picture: a white mark over columns 0 and 1 of row 0, black elsewhere
constexpr int32_t kHeight = 4;
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kWhite = 0xFFFFFFFF;
// Right and bottom are exclusive, so this covers two texels. Picture(), the 2 by 1 viewport and
// kMarkQuad have to describe the same two texels.
constexpr GfxRect kMark{0, 0, 2, 1};

// Row 0 comes first in the vector. Turned upside down, the mark would move from indices 0 and 1 to
// 24 and 25, the start of row 3.
std::vector<uint32_t> Picture() {
    std::vector<uint32_t> pixels(kWidth * kHeight, kBlack);
    pixels[0] = pixels[1] = kWhite;
    return pixels;
}

// Clip-space corners with texture coordinates, (0, 0) at the top left of the picture.
struct Corner {
    // Sixteen bytes with no padding: the vertex declaration reads the position at offset 0 and the
    // texture coordinates at offset 8, and sizeof(Corner) is the stream stride.
    float x, y, u, v;
};
// Strip order: top left, top right, bottom left, bottom right, so two triangles cover the
// rectangle.
constexpr Corner kWhole[4] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {-1, -1, 0, 1}, {1, -1, 1, 1}};
// The mark's texels in clip space: x from -1 to -0.5 (columns 0, 1 of 8), y from 0.5 to 1 (row 0 of 4).
constexpr Corner kMarkQuad[4] = {{-1, 1, 0, 0}, {-0.5f, 1, 0, 0}, {-1, 0.5f, 0, 0}, {-0.5f, 0.5f, 0, 0}};

const char kVertexSource[] = R"(layout(location = 0) in vec2 position;
layout(location = 4) in vec2 texCoord0;
out vec2 uv;
void main() { uv = texCoord0; gl_Position = gfxClip(vec4(position, 0.0, 1.0)); }
)";
const char kCopySource[] = R"(uniform sampler2D s0;
in vec2 uv;
void main() { gfxWrite(texture(s0, uv)); }
)";
// The colour comes from pixel shader constant 0, so a caller has to set it before drawing with
// this shader.
const char kSolidSource[] = R"(in vec2 uv;
void main() { gfxWrite(pc[0]); }
)";

class GfxGLRowOrderTest : public GfxGLFixture {
protected:
    // The sizes passed with the sources leave out the closing NUL. The scene begun at the end
    // stays open while the writers and readers run.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open(kScreen, kScreen, false));
        ASSERT_EQ(device->CreateVertexShader(kVertexSource, sizeof kVertexSource - 1, &vertexShader), kGfxOk)
            << GfxLastError();
        ASSERT_EQ(device->CreatePixelShader(kCopySource, sizeof kCopySource - 1, &copyShader), kGfxOk)
            << GfxLastError();
        ASSERT_EQ(device->CreatePixelShader(kSolidSource, sizeof kSolidSource - 1, &solidShader), kGfxOk)
            << GfxLastError();
        const GfxVertexElement elements[] = {{0, 0, kGfxDeclFloat2, kGfxUsagePosition, 0},
                                             {0, 8, kGfxDeclFloat2, kGfxUsageTexCoord, 0}};
        ASSERT_EQ(device->CreateVertexDeclaration(elements, 2, &declaration), kGfxOk);
        // Eight corners of 16 bytes: the whole quad is corners 0 to 3, and the mark's quad starts
        // at byte 64, which is corner 4.
        ASSERT_EQ(device->CreateVertexBuffer(sizeof kWhole + sizeof kMarkQuad, 0, &corners), kGfxOk);
        ASSERT_EQ(device->UpdateBuffer(corners, 0, kWhole, sizeof kWhole), kGfxOk);
        ASSERT_EQ(device->UpdateBuffer(corners, sizeof kWhole, kMarkQuad, sizeof kMarkQuad), kGfxOk);
        ASSERT_EQ(device->GetBackBuffer(&back), kGfxOk);
        target = MakeTexture(kGfxUsageRenderTarget);
        ASSERT_EQ(device->GetTextureSurface(target, 0, &surface), kGfxOk);
        ASSERT_EQ(device->BeginScene(), kGfxOk);
    }

    // A usage of 0 gives a managed texture, any other a default-pool one. The check is an EXPECT
    // because ASSERT macros cannot be used in a function that returns a value.
    GfxTexture MakeTexture(uint32_t usage) {
        GfxTextureDesc desc;
        desc.width = kWidth;
        desc.height = kHeight;
        desc.format = kGfxFormatA8R8G8B8;
        desc.usage = usage;
        desc.pool = usage ? kGfxPoolDefault : kGfxPoolManaged;
        GfxTexture texture;
        EXPECT_EQ(device->CreateTexture(desc, &texture), kGfxOk) << GfxLastError();
        return texture;
    }
    void Upload(GfxTexture texture, const std::vector<uint32_t>& pixels) {
        GfxLockedBox box;
        ASSERT_EQ(device->LockTexture(texture, 0, 0, kGfxLockDiscard, &box), kGfxOk);
        for (int32_t y = 0; y < kHeight; ++y) {
            // Copied row by row because the locked level's rowPitch may be larger than the
            // picture's 32 bytes a row.
            memcpy(box.bits + y * box.rowPitch, &pixels[y * kWidth], kWidth * 4);
        }
        ASSERT_EQ(device->UnlockTexture(texture, 0, 0), kGfxOk);
    }
    // A strip of four corners from the buffer: the whole target or the mark.
    void Draw(GfxShader pixel, int32_t firstCorner) {
        // Everything but the render target, texture and constants is bound here, so the callers
        // set those three first.
        ASSERT_EQ(device->SetVertexShader(vertexShader), kGfxOk);
        ASSERT_EQ(device->SetPixelShader(pixel), kGfxOk);
        ASSERT_EQ(device->SetVertexDeclaration(declaration), kGfxOk);
        ASSERT_EQ(device->SetStreamSource(0, corners, 0, sizeof(Corner)), kGfxOk);
        ASSERT_EQ(device->DrawPrimitive(kGfxTriangleStrip, static_cast<uint32_t>(firstCorner), 2), kGfxOk)
            << GfxLastError();
    }

public:
    // Writers: each puts the picture into the render-target texture, whose surface starts black.
    void WriteByLock() { Upload(target, Picture()); }
    // Touches the mark alone and relies on the black already in the surface for the other 30
    // texels.
    void WriteByFill() { ASSERT_EQ(device->ColorFill(surface, &kMark, kWhite), kGfxOk); }
    void WriteByViewportClear() {
        ASSERT_EQ(device->SetRenderTarget(0, surface), kGfxOk);
        // The viewport is what limits the clear to the mark. It is set after the target, and no
        // later step sets one, so the draws that follow count on SetRenderTarget to bring back the
        // full area.
        ASSERT_EQ(device->SetViewport(GfxViewport{kMark.left, kMark.top, 2, 1, 0.0f, 1.0f}), kGfxOk);
        ASSERT_EQ(device->Clear(kGfxClearTarget, kWhite, 1.0f, 0), kGfxOk);
    }
    void WriteByDraw() {
        ASSERT_EQ(device->SetRenderTarget(0, surface), kGfxOk);
        const float white[4] = {1, 1, 1, 1};
        ASSERT_EQ(device->SetPixelShaderConstants(0, white, 1), kGfxOk);
        Draw(solidShader, 4);
    }
    void WriteByDrawingATexture() {
        const GfxTexture uploaded = MakeTexture(0);
        Upload(uploaded, Picture());
        ASSERT_EQ(device->SetRenderTarget(0, surface), kGfxOk);
        ASSERT_EQ(device->SetTexture(0, uploaded), kGfxOk);
        Draw(copyShader, 0);
        // Unbound so that the uploaded texture does not stay on stage 0 for later draws.
        device->SetTexture(0, GfxTexture{});
    }
    void WriteBySurfaceCopy() {
        GfxSurface other;
        ASSERT_EQ(device->CreateRenderTarget(kWidth, kHeight, kGfxFormatA8R8G8B8, 0, &other), kGfxOk);
        // The new surface gets its own black first, since the copy carries over every texel, not
        // just the mark.
        ASSERT_EQ(device->ColorFill(other, nullptr, kBlack), kGfxOk);
        ASSERT_EQ(device->ColorFill(other, &kMark, kWhite), kGfxOk);
        ASSERT_EQ(device->StretchRect(other, surface), kGfxOk);
        device->ReleaseSurface(other);
    }
    void WriteByTextureCopy() {
        const GfxTexture uploaded = MakeTexture(kGfxUsageRenderTarget);
        Upload(uploaded, Picture());
        // Null rectangles take both textures whole; with equal sizes and point filtering each
        // texel arrives unchanged.
        ASSERT_EQ(device->StretchTexture(uploaded, nullptr, target, nullptr, kGfxFilterPoint), kGfxOk);
    }

    // Readers: the picture as the device answers it, rows top first.
    std::vector<uint32_t> ReadSurface() {
        std::vector<uint32_t> pixels(kWidth * kHeight);
        EXPECT_EQ(device->GetRenderTargetData(surface, reinterpret_cast<uint8_t*>(pixels.data()), kWidth * 4), kGfxOk);
        return pixels;
    }
    std::vector<uint32_t> ReadLocked() {
        std::vector<uint32_t> pixels(kWidth * kHeight);
        GfxLockedBox box;
        EXPECT_EQ(device->LockTexture(target, 0, 0, kGfxLockReadOnly, &box), kGfxOk);
        for (int32_t y = 0; y < kHeight; ++y) {
            memcpy(&pixels[y * kWidth], box.bits + y * box.rowPitch, kWidth * 4);
        }
        EXPECT_EQ(device->UnlockTexture(target, 0, 0), kGfxOk);
        return pixels;
    }
    // The texture drawn over the whole back buffer and presented; one screen pixel from the middle of
    // each texel's area.
    std::vector<uint32_t> ReadPresented() {
        EXPECT_EQ(device->SetRenderTarget(0, back), kGfxOk);
        EXPECT_EQ(device->SetTexture(0, target), kGfxOk);
        Draw(copyShader, 0);
        // The next writer may render into this texture's surface, and GL leaves sampling a texture
        // while drawing into it undefined.
        device->SetTexture(0, GfxTexture{});
        EXPECT_EQ(device->Present(), kGfxOk);
        std::vector<uint32_t> screen(kScreen * kScreen);
        EXPECT_EQ(device->GetFrontBufferData(reinterpret_cast<uint8_t*>(screen.data()), kScreen * 4), kGfxOk);
        std::vector<uint32_t> pixels(kWidth * kHeight);
        const int32_t sx = kScreen / kWidth;
        const int32_t sy = kScreen / kHeight;
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                // Each texel covers 4 by 8 screen pixels: texel (1, 0) is read at screen (6, 4),
                // index 4 * 32 + 6 = 134. Alpha is forced to opaque because Rows() compares all 32
                // bits.
                pixels[y * kWidth + x] = screen[(y * sy + sy / 2) * kScreen + x * sx + sx / 2] | 0xFF000000;
            }
        }
        return pixels;
    }

protected:
    GfxShader vertexShader;
    GfxShader copyShader;
    GfxShader solidShader;
    GfxVertexDecl declaration;
    GfxBuffer corners;
    GfxSurface back;
    // The target and surface are one picture: surface is level 0 of target, so writing through
    // either shows in both.
    GfxTexture target;
    GfxSurface surface;
};

// Exact matches only: a blended or wrong-alpha pixel becomes '?'. The expected text is "##......"
// followed by three rows of dots, so a failure prints as a readable picture.
std::string Rows(const std::vector<uint32_t>& pixels) {
    std::string text;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            text += pixels[y * kWidth + x] == kWhite ? '#' : (pixels[y * kWidth + x] == kBlack ? '.' : '?');
        }
        text += '\n';
    }
    return text;
}

TEST_F(GfxGLRowOrderTest, EveryWriterAndReaderAgreesThatRowZeroIsTheTop) {
    using Writer = void (GfxGLRowOrderTest::*)();
    using Reader = std::vector<uint32_t> (GfxGLRowOrderTest::*)();
    // The methods named here are public because TEST_F derives a class from the fixture, and a
    // derived class may not form a pointer to a protected member through the base's name.
    const struct {
        const char* name;
        Writer write;
    } writers[] = {
        {"locked upload", &GfxGLRowOrderTest::WriteByLock},
        {"colour fill", &GfxGLRowOrderTest::WriteByFill},
        {"clear of a viewport", &GfxGLRowOrderTest::WriteByViewportClear},
        {"draw", &GfxGLRowOrderTest::WriteByDraw},
        {"draw of an uploaded texture", &GfxGLRowOrderTest::WriteByDrawingATexture},
        {"surface copy", &GfxGLRowOrderTest::WriteBySurfaceCopy},
        {"texture copy", &GfxGLRowOrderTest::WriteByTextureCopy},
    };
    const struct {
        const char* name;
        Reader read;
    } readers[] = {
        {"surface read-back", &GfxGLRowOrderTest::ReadSurface},
        {"locked level", &GfxGLRowOrderTest::ReadLocked},
        {"presented picture", &GfxGLRowOrderTest::ReadPresented},
    };
    const std::string expected = Rows(Picture());
    for (const auto& writer : writers) {
        for (const auto& reader : readers) {
            SCOPED_TRACE(std::string(writer.name) + " read by " + reader.name);
            // Wiped before each of the 21 pairs; otherwise a mark left by the previous writer
            // could hide one that wrote nothing.
            ASSERT_EQ(device->ColorFill(surface, nullptr, kBlack), kGfxOk);
            (this->*writer.write)();
            EXPECT_EQ(Rows((this->*reader.read)()), expected);
        }
    }
}

// The cull modes name the winding culled as seen on the picture: a triangle clockwise on the picture
// (top left, top right, bottom left) is drawn under the counter-clockwise mode and culled under the
// clockwise one.
TEST_F(GfxGLRowOrderTest, CullModesNameTheWindingSeenOnThePicture) {
    const float white[4] = {1, 1, 1, 1};
    ASSERT_EQ(device->SetPixelShaderConstants(0, white, 1), kGfxOk);
    const Corner clockwise[3] = {{-1, 1, 0, 0}, {1, 1, 0, 0}, {-1, -1, 0, 0}};
    // Overwrites the first three corners of the whole quad, so Draw() from corner 0 no longer
    // covers the target in this test.
    ASSERT_EQ(device->UpdateBuffer(corners, 0, clockwise, sizeof clockwise), kGfxOk);
    ASSERT_EQ(device->SetRenderTarget(0, surface), kGfxOk);
    // Mode 3 is the counter-clockwise one and mode 2 the clockwise one; mode 1 draws this triangle
    // too.
    for (const auto& [mode, drawn] : {std::pair{3u, true}, {2u, false}, {1u, true}}) {
        ASSERT_EQ(device->ColorFill(surface, nullptr, kBlack), kGfxOk);
        ASSERT_EQ(device->SetRenderState(kGfxStateCullMode, mode), kGfxOk);
        ASSERT_EQ(device->SetVertexShader(vertexShader), kGfxOk);
        ASSERT_EQ(device->SetPixelShader(solidShader), kGfxOk);
        ASSERT_EQ(device->SetVertexDeclaration(declaration), kGfxOk);
        ASSERT_EQ(device->SetStreamSource(0, corners, 0, sizeof(Corner)), kGfxOk);
        ASSERT_EQ(device->DrawPrimitive(kGfxTriangleList, 0, 1), kGfxOk);
        // Texel 0 has its centre at clip (-0.875, 0.75), well inside the triangle, so it turns
        // white exactly when the triangle is drawn.
        EXPECT_EQ(ReadSurface()[0], drawn ? kWhite : kBlack) << "cull mode " << mode;
    }
}

}  // namespace
