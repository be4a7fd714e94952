// Textures on OpenGL under the offscreen driver: images made by the resource-image builder in several
// formats (DXT1 among them) and a cube map are uploaded, a material names them, the shader registry
// finds the material's shaders through its fall-back, and a drawn quad samples the expected pixels.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "RenderGLFixture.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "qvRender/qvRenderStateCache.h"
#include "qvRender/qvRenderTextureCache.h"
#include "qvRender/qvRenderer.h"
#include "resimagebuilder/MaterialImageWriter.h"
#include "resimagebuilder/ResImageBuilder.h"
#include "resimagebuilder/TextureImageWriter.h"

namespace {

// Draws textures onto a 64 x 64 target and compares the pixels read back with the colours put into
// the images. The fixture starts the renderer and makes one screen-filling quad. A test then loads
// an image, binds a vertex and a pixel shader, sets the texture on stage 0 and calls Draw, which
// returns the frame row by row. Shaders and texture must be bound before each Draw, because Draw
// sets neither and unbinds at its end. The positions sampled, such as 16 and 48, are chosen for
// this edge length.
constexpr int32_t kScreen = 64;
constexpr uint64_t kTextureKey = 0x5445585455524531ull;
constexpr hashcode kUnknownFamily = 0x0BADF00D0BADF00Dull;  // no shader: the lookup falls back
// Largest difference a colour channel may show and still match: 76 read against 79 passes, 76
// against 80 does not.
constexpr int32_t kTolerance = 3;

// Quadrants of an 8 x 8 picture: red, green / blue, white.
constexpr uint32_t kQuadrants[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};

TexturePixels Quadrants() {
    TexturePixels p;
    p.width = p.height = 8;
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            // The integer divisions pick the quadrant: x = 5, y = 2 gives 0 * 2 + 1 = 1, green,
            // and x = 1, y = 6 gives 2, blue. Each quadrant is one 4 x 4 block, so the block
            // formats never have to mix two of the colours in a block of the top level.
            p.argb.push_back(kQuadrants[(y / 4) * 2 + x / 4]);
        }
    }
    return p;
}

TexturePixels Solid(uint32_t edge, uint32_t argb) {
    TexturePixels p;
    p.width = p.height = edge;
    p.argb.assign(static_cast<size_t>(edge) * edge, argb);
    return p;
}

// The quad's memory layout, 24 bytes a vertex. The offsets 0, 12 and 16 in MakeQuad's declaration
// must follow any change here; the stride is taken from sizeof.
struct Vertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

// The shift is 16 for red, 8 for green and 0 for blue. The result is signed so that Near can
// subtract two channels without wrapping.
int32_t Channel(uint32_t argb, int shift) { return static_cast<int32_t>((argb >> shift) & 0xFF); }

// Alpha is left out on purpose of the comparison: the expected value for a luminance format is
// built without it.
bool Near(uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16}) {
        if (std::abs(Channel(a, shift) - Channel(b, shift)) > kTolerance) {
            return false;
        }
    }
    return true;
}

class TextureGLTest : public RenderGLFixture {
protected:
    void SetUp() override {
        // A failed Start leaves SetUp here, so device stays null and MakeQuad never runs on it.
        ASSERT_NO_FATAL_FAILURE(Start(kScreen, kScreen, kDeviceLayer));
        device = qvRenderGetRenderer().device;
        MakeQuad();
    }

    void TearDown() override {
        // The quad is released through the device before the base class tears down. When Start
        // failed, device is null and there is nothing to release.
        if (device) {
            device->ReleaseBuffer(quad);
            device->ReleaseVertexDeclaration(declaration);
        }
        RenderGLFixture::TearDown();
    }

    // A screen-filling strip: texture (0, 0) at the top-left corner.
    void MakeQuad() {
        // In strip order the corners are top left, top right, bottom left, bottom right, which
        // gives two triangles. v grows as y falls, so row 0 of the image lands at the top of the
        // screen.
        const Vertex vertices[4] = {
            {-1, 1, 0.5f, 0xFFFFFFFF, 0, 0}, {1, 1, 0.5f, 0xFFFFFFFF, 1, 0},
            {-1, -1, 0.5f, 0xFFFFFFFF, 0, 1}, {1, -1, 0.5f, 0xFFFFFFFF, 1, 1},
        };
        ASSERT_EQ(device->CreateVertexBuffer(sizeof vertices, 0, &quad), kGfxOk);
        ASSERT_EQ(device->UpdateBuffer(quad, 0, vertices, sizeof vertices), kGfxOk);
        // The second number is the byte offset in Vertex: the colour follows three floats at 12,
        // the texture coordinates follow the colour at 16.
        const GfxVertexElement elements[3] = {
            {0, 0, kGfxDeclFloat3, kGfxUsagePosition, 0},
            {0, 12, kGfxDeclColour, kGfxUsageColour, 0},
            {0, 16, kGfxDeclFloat2, kGfxUsageTexCoord, 0},
        };
        ASSERT_EQ(device->CreateVertexDeclaration(elements, 3, &declaration), kGfxOk);
    }

    // One frame: the quad drawn with the bound shaders and stage 0, presented and read back.
    std::vector<uint32_t> Draw() {
        // Starts as zeros at full size, so a caller can still index the result when the frame is
        // given up early.
        std::vector<uint32_t> pixels(kScreen * kScreen);
        if (qvRenderGetRenderer().CheckDevice() != QV_RENDER_DEVICE_USABLE) {
            // ADD_FAILURE is used because the ASSERT macros return without a value and do not
            // compile in a function that returns one.
            ADD_FAILURE() << "the device is not usable";
            return pixels;
        }
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // Fills four registers with the identity, so a vertex shader that transforms by them
        // leaves the corners at -1 and 1, the edges of the screen.
        device->SetVertexShaderConstants(0, identity, 4);
        qvRenderStateCache::SetRenderStateCached(kGfxStateCullMode, 1);
        // With point filtering a pixel takes one texel unblended, so neighbouring quadrants do not
        // bleed into the sampled positions.
        qvRenderStateCache::SetSamplerStates(0, kGfxFilterNone, kGfxFilterPoint, kGfxAddressClamp, kGfxAddressClamp);
        // Opaque black is what remains where nothing is drawn; the alpha test case relies on it
        // for its discarded pixels.
        device->Clear(kGfxClearTarget, 0xFF000000, 1.0f, 0);
        qvRenderStateCache::SetStreamSourceCached(0, quad, 0, sizeof(Vertex));
        device->SetVertexDeclaration(declaration);
        EXPECT_EQ(device->DrawPrimitive(kGfxTriangleStrip, 0, 2), kGfxOk) << GfxLastError();
        qvRenderGetRenderer().EndScene(true);
        qvRenderGetRenderer().Present();
        // The front buffer is read, so this has to follow Present. The pitch of 64 * 4 = 256 bytes
        // packs the rows without gaps, as At expects.
        EXPECT_EQ(device->GetFrontBufferData(reinterpret_cast<uint8_t*>(pixels.data()), kScreen * 4), kGfxOk);
        // Drops the bindings, which is why the loops below bind shaders and texture again before
        // every Draw.
        qvRenderGetRenderer().UnbindAll();
        return pixels;
    }

    // Rows run from the top: x = 16, y = 48 is element 48 * 64 + 16 = 3088, in the blue quadrant.
    static uint32_t At(const std::vector<uint32_t>& pixels, int32_t x, int32_t y) { return pixels[y * kScreen + x]; }

    GfxDevice* device = nullptr;
    GfxBuffer quad;
    GfxVertexDecl declaration;
};

TEST_F(TextureGLTest, AMaterialsTextureIsSampledInEveryFormat) {
    // The material names the texture and a family without shaders: the registry falls back to the
    // default family's textured pair.
    MaterialDesc description;
    description.key = 1;
    description.family = kUnknownFamily;
    // The layer holds the texture's key, not a texture. Each image in the loop is built under this
    // same key and linked in after it is loaded.
    description.layers = {{{kTextureKey, 0}}};
    std::string error;
    ResImageBuffer bankImage(MaterialBuildImage({description}, &error));
    qvRenderMaterialBank bank;
    ASSERT_TRUE(qvRenderResource::Load2DM(bank, bankImage.Data(), bankImage.Size()));
    const qvRenderModel material = qvRenderModel::Find(bank, 1);
    qvRenderShaderRegistry& registry = qvRenderGetShaderRegistry();
    // The loaded material body stores its shaders as 32-bit handles, which the registry turns into
    // records; a null record means that no shader was found.
    qvRenderShaderRecord* vertex = registry.RecordFromHandle(qvSysReadLE32(material.body + kMaterialVertexShaders));
    qvRenderShaderRecord* pixel = registry.RecordFromHandle(qvSysReadLE32(material.body + kMaterialPixelShaders));
    ASSERT_NE(vertex, nullptr);
    ASSERT_NE(pixel, nullptr);
    // The family last used is the default one and not the one the material asked for, which shows
    // that the fall-back ran.
    EXPECT_EQ(registry.LastFamily(), kRenderFamilyDefault);

    struct Case {
        int32_t format;
        // Four levels are the full chain of the 8 x 8 picture: 8, 4, 2 and 1.
        uint32_t mips;
        const char* name;
        bool grey;  // stored as luminance
    } cases[] = {
        {31, 1, "A8R8G8B8", false}, {2, 1, "X8R8G8B8", false},  {4, 4, "R5G6B5", false},
        {5, 2, "A1R5G5B5", false},  {23, 4, "DXT1", false},     {51, 4, "DXT1 (second number)", false},
        {25, 4, "DXT3", false},     {27, 4, "DXT5", false},     {11, 1, "L8", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResImageBuffer image(TextureBuildImage({Quadrants()}, TextureImageDesc{kTextureKey, c.format, c.mips, 0}, &error));
        qvRenderTexture texture;
        ASSERT_TRUE(qvRenderResource::Load2DB(texture, image.Data(), image.Size()));
        // Linking fills the material's layer from the loaded texture, so it must come after the
        // load and before GetMeshLayer.
        qvRenderMaterialLinkTexture(bank, texture);
        uint8_t* linked = material.GetMeshLayer(0, 0);
        ASSERT_EQ(linked, texture.bitmap) << "the material finds its texture";
        ASSERT_TRUE(vertex->Bind());
        ASSERT_TRUE(pixel->Bind());
        // The first bind makes the device texture and uploads its pixels, which the next line
        // checks.
        qvRenderStateCache::SetTextureCached(0, linked);
        ASSERT_TRUE(qvRenderBitmap::Uploaded(linked));
        const std::vector<uint32_t> pixels = Draw();
        // Pixel 16 samples at 16.5 / 64 = 0.258, texel 2 of 8, and pixel 48 at 0.758, texel 6, so
        // each point lies inside its quadrant.
        const int32_t at[4][2] = {{16, 16}, {48, 16}, {16, 48}, {48, 48}};
        for (int q = 0; q < 4; ++q) {
            uint32_t expected = kQuadrants[q];
            if (c.grey) {
                // Integer luminance, rounded down: red gives 299 * 255 / 1000 = 76, green 149,
                // blue 29 and white 255.
                const uint32_t luma = (299 * Channel(expected, 16) + 587 * Channel(expected, 8) + 114 * Channel(expected, 0)) / 1000;
                expected = luma << 16 | luma << 8 | luma;
            }
            EXPECT_TRUE(Near(At(pixels, at[q][0], at[q][1]), expected))
                << "quadrant " << q << ": " << std::hex << At(pixels, at[q][0], at[q][1]) << " for " << expected;
        }
        // Unloading also clears the material's link, so the next case starts without a pointer
        // into an image that is gone.
        texture.Unload();
        EXPECT_EQ(material.GetMeshLayer(0, 0), nullptr);
    }
    bank.Unload();
}

// Samples the cube in the direction held by pixel register 0.
const char kCubeVertex[] = R"(layout(location = 0) in vec3 position;
void main() { gl_Position = gfxClip(vec4(position, 1.0)); }
)";
const char kCubePixel[] = R"(uniform samplerCube s0;
void main() { gfxWrite(texture(s0, pc[0].xyz)); }
)";

TEST_F(TextureGLTest, EachFaceOfACubeMapIsSampledInItsDirection) {
    // In the order of the directions below: +x, -x, +y, -y, +z, -z. Entry n of both arrays belongs
    // to face n.
    const uint32_t colours[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
    std::vector<TexturePixels> faces;
    for (uint32_t colour : colours) {
        faces.push_back(Solid(8, colour));
    }
    std::string error;
    ResImageBuffer image(TextureBuildImage(faces, TextureImageDesc{kTextureKey, 23, 4, kBitmapCube}, &error));
    ASSERT_GT(image.Size(), 0u) << error;
    qvRenderTexture texture;
    ASSERT_TRUE(qvRenderResource::Load2DB(texture, image.Data(), image.Size()));
    qvRenderShaderRegistry& registry = qvRenderGetShaderRegistry();
    // The length leaves out the string's closing zero. Both shaders share one name; the flag, true
    // here and false below, tells vertex from pixel shader.
    qvRenderShaderRecord* vertex =
        registry.RegisterShaderByName(kCubeVertex, sizeof kCubeVertex - 1, "test cube", nullptr, true, 0, 0, 0, 0);
    qvRenderShaderRecord* pixel =
        registry.RegisterShaderByName(kCubePixel, sizeof kCubePixel - 1, "test cube", nullptr, false, 0, 0, 0, 0);
    ASSERT_TRUE(vertex && pixel);
    const float directions[6][4] = {{1, 0, 0, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, -1, 0}};
    for (int face = 0; face < 6; ++face) {
        ASSERT_TRUE(vertex->Bind());
        ASSERT_TRUE(pixel->Bind()) << GfxLastError();
        qvRenderStateCache::SetTextureCached(0, texture.bitmap);
        device->SetPixelShaderConstants(0, directions[face], 1);
        const std::vector<uint32_t> pixels = Draw();
        // The direction is the same for the whole frame, so the centre pixel stands for all of
        // them.
        EXPECT_TRUE(Near(At(pixels, 32, 32), colours[face]))
            << "face " << face << ": " << std::hex << At(pixels, 32, 32);
    }
    texture.Unload();
}

TEST_F(TextureGLTest, TheAlphaTestDiscardsThroughTheProgram) {
    std::string error;
    TexturePixels half = Solid(8, 0xFFFF0000);
    // The first 32 texels are the first four rows of eight.
    for (uint32_t i = 0; i < 32; ++i) {
        half.argb[i] = 0x10FF0000;  // the top half nearly transparent
    }
    ResImageBuffer image(TextureBuildImage({half}, TextureImageDesc{kTextureKey, 31, 1, 0}, &error));
    qvRenderTexture texture;
    ASSERT_TRUE(qvRenderResource::Load2DB(texture, image.Data(), image.Size()));
    qvRenderShaderRegistry& registry = qvRenderGetShaderRegistry();
    ASSERT_TRUE(registry.BindDefaultShaders());
    qvRenderStateCache::SetTextureCached(0, texture.bitmap);
    qvRenderStateCache::SetRenderStateCached(kGfxStateAlphaTestEnable, 1);
    qvRenderStateCache::SetRenderStateCached(kGfxStateAlphaFunc, kGfxCmpGreater);
    // With "greater" against 0x80 = 128, the top half's alpha of 16 fails and is discarded, while
    // the bottom half's 255 passes.
    qvRenderStateCache::SetRenderStateCached(kGfxStateAlphaRef, 0x80);
    const std::vector<uint32_t> pixels = Draw();
    // Row 8 falls in the texture's top half and shows the clear colour; row 56 falls in the bottom
    // half and shows red.
    EXPECT_TRUE(Near(At(pixels, 32, 8), 0xFF000000)) << std::hex << At(pixels, 32, 8);
    EXPECT_TRUE(Near(At(pixels, 32, 56), 0xFFFF0000)) << std::hex << At(pixels, 32, 56);
    texture.Unload();
}

// Sector content makes and releases its textures on the worker while the frame makes and releases its
// own: the cache's lists stay whole, every recycled texture goes back to one list.
TEST_F(TextureGLTest, TheCacheRecyclesTexturesMadeAndReleasedOnTwoThreads) {
    qvRenderTextureCache& cache = qvRenderGetTextureCache();
    // Counts taken before the work, so that the checks at the end measure only what this test
    // changed.
    const int32_t inUse = cache.Count(qvRenderTextureCache::kInUse);
    const int32_t parkedBefore = cache.Count(qvRenderTextureCache::kParked);
    const int32_t spare = cache.Count(qvRenderTextureCache::kSpare);
    // Both images are built on this thread: the size query keeps the last one asked in a global.
    const uint32_t flags = kBitmapUploadAtCreate;  // managed: parked and taken back
    // The extra 16 bytes let the build move its start up to an aligned address inside the vector.
    const uint32_t size = qvRenderTextureGetSize(16, 8, 1, 1, kRenderFormatA8R8G8B8, flags) + 16;
    std::vector<uint8_t> memory[2] = {std::vector<uint8_t>(size), std::vector<uint8_t>(size)};
    uint8_t* chunks[2];
    for (int32_t i = 0; i < 2; ++i) {
        chunks[i] = qvRenderTextureBuild(memory[i].data(), size, 16, 8, 1, 1, kRenderFormatA8R8G8B8, flags, 1) +
                    kRenderRootHeaderSize;
    }
    // Each thread works on its own chunk and shares only the cache. A texture is released before
    // the next is made, so a thread never holds more than one.
    auto cycle = [](uint8_t* chunk, int32_t rounds) {
        int32_t made = 0;
        for (int32_t i = 0; i < rounds; ++i) {
            made += qvRenderGetTextureCache().CreateTexture2D(chunk).id != 0 ? 1 : 0;
            qvRenderGetTextureCache().ReleaseTexture2D(chunk);
        }
        return made;
    };
    // Written by the worker and read only after join, so it needs no lock.
    int32_t madeOnWorker = 0;
    std::thread worker([&] { madeOnWorker = cycle(chunks[1], 400); });
    const int32_t madeHere = cycle(chunks[0], 400);
    worker.join();
    EXPECT_EQ(madeHere, 400);
    EXPECT_EQ(madeOnWorker, 400);
    EXPECT_EQ(cache.Count(qvRenderTextureCache::kInUse), inUse);
    const int32_t parked = cache.Count(qvRenderTextureCache::kParked) - parkedBefore;
    // One texture is enough if the threads never hold one at the same moment, and two if they do.
    // More would mean that a parked texture was passed over.
    EXPECT_GE(parked, 1);
    EXPECT_LE(parked, 2) << "released textures are taken back, not made anew";
    // Every entry that moved to the parked list came from the spare list, so the two together must
    // equal the old spare count.
    EXPECT_EQ(cache.Count(qvRenderTextureCache::kSpare) + parked, spare);
}

}  // namespace
