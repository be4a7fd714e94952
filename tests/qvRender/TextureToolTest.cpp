// The resource-image builder's textures and materials: pictures read from PNG and raw pixels, the
// stored bytes of a texture image, DXT encoding against the engine's decoder, and material images the
// engine loads as it loads its own built ones.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RenderNullFixture.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderTextureConvert.h"
#include "resimagebuilder/MaterialImageWriter.h"
#include "resimagebuilder/ResImageBuilder.h"
#include "resimagebuilder/TextureImageWriter.h"

namespace {

// A 2 x 2 RGBA PNG: opaque red, half-transparent green / opaque blue, transparent white.
const std::vector<uint8_t> kPng = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72, 0xB6, 0x0D, 0x24, 0x00, 0x00, 0x00, 0x15, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x08, 0x1B, 0x18, 0x80, 0x34, 0x08, 0x30, 0x00,
    0x00, 0x43, 0xD3, 0x08, 0x79, 0xC9, 0x15, 0x1C, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42,
    0x60, 0x82,
};

TEST(TextureTool, ReadsPngAndRawPixels) {
    TexturePixels pixels;
    std::string error;
    ASSERT_TRUE(TextureReadPng(kPng, &pixels, &error)) << error;
    EXPECT_EQ(pixels.width, 2u);
    // PNG stores R, G, B, A bytes, while argb packs a texel as 0xAARRGGBB: half-transparent green
    // becomes 0x8000FF00, and the transparent white keeps its colour as 0x00FFFFFF.
    EXPECT_EQ(pixels.argb, (std::vector<uint32_t>{0xFFFF0000, 0x8000FF00, 0xFF0000FF, 0x00FFFFFF}));
    std::vector<uint8_t> broken = kPng;
    // Index 40 is 8 signature bytes + 25 of header chunk + 4 of length + 3: the last letter of the
    // chunk type IDAT, which a PNG checksum covers along with the data.
    broken[40] ^= 0xFF;  // the data chunk's CRC no longer matches
    EXPECT_FALSE(TextureReadPng(broken, &pixels, &error));
    EXPECT_FALSE(TextureReadPng(std::vector<uint8_t>(8, 0), &pixels, &error));
    EXPECT_NE(error.find("not a PNG file"), std::string::npos);
    const std::vector<uint8_t> raw = {1, 2, 3, 4, 5, 6, 7, 8};
    // Raw bytes are taken as little-endian ARGB words, so 1, 2, 3, 4 becomes 0x04030201. The
    // length has to fit the size: 2 x 1 needs these 8 bytes, the 2 x 2 asked for below would need
    // 16.
    ASSERT_TRUE(TextureReadRaw(raw, 2, 1, &pixels, &error));
    EXPECT_EQ(pixels.argb, (std::vector<uint32_t>{0x04030201, 0x08070605}));
    EXPECT_FALSE(TextureReadRaw(raw, 2, 2, &pixels, &error));
    EXPECT_NE(error.find("are not 2x2"), std::string::npos);
}

TEST(TextureTool, StoresTheImageAsTheEngineReadsIt) {
    TexturePixels p;
    p.width = p.height = 2;
    p.argb = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
    std::string error;
    // The 96 bytes are 80 ahead of the pixels and 4 texels of 4 bytes, low byte first. The stored
    // 0x50 counts from byte 16, where the chunk starts: 64 bytes before the pixels + 16 of pixels.
    const std::vector<uint8_t> image = TextureBuildImage({p}, TextureImageDesc{0x0102030405060708ull, 31, 1, 0x400}, &error);
    const std::vector<uint8_t> expected = {
        0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, '.',  '2',  'D',  'B',
        'B',  'M',  'A',  'P',  0x00, 0x00, 0x00, 0x00, 0x50, 0x00, 0x00, 0x00, 0x50, 0x00, 0x00, 0x00,
        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x02, 0x00, 0x02, 0x00, 0x01, 0x00, 0x01, 0xCC,
        0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00,
        0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 0xCC, 0xBB, 0xAA, 0x99, 0x00, 0xFF, 0xEE, 0xDD,
    };
    EXPECT_EQ(image, expected);
    // The engine's own builder writes the same header.
    alignas(16) uint8_t built[96] = {};
    ASSERT_NE(qvRenderTextureBuild(built, sizeof built, 2, 2, 1, 1, 31, 0x400, 0x0102030405060708ull), nullptr);
    // Only 80 bytes are compared: the builder is given no pixels, so the 16 after them have no
    // counterpart.
    EXPECT_EQ(memcmp(built, expected.data(), 80), 0);
}

TEST(TextureTool, SmallBlockLevelsKeepTheirLeadingBytes) {
    std::string error;
    TexturePixels p;
    p.width = p.height = 8;
    p.argb.assign(64, 0xFF0000FF);
    // Nine levels are asked for, but 8 x 8 halves only to 4, 2 and 1, which makes four.
    const std::vector<uint8_t> image = TextureBuildImage({p}, TextureImageDesc{1, 23, 9, 0}, &error);
    ASSERT_FALSE(image.empty()) << error;
    const uint8_t* chunk = image.data() + 16;
    EXPECT_EQ(chunk[kBitmapMipCount], 4) << "lowered to the full chain";
    // At half a byte a texel the levels take 64 / 2 = 32, 16 / 2 = 8, 4 / 2 = 2 and 1 / 2 = 0
    // bytes after the chunk's first 64, so level 2 starts 32 + 8 = 40 bytes into the pixels.
    EXPECT_EQ(qvSysReadLE32(chunk + kRenderChunkSize), 64u + 32u + 8u + 2u + 0u);
    // Level 2 (2 x 2) keeps the first two bytes of its block: its colour 0.
    EXPECT_EQ(qvSysReadLE16(chunk + kBitmapPixels + 40), qvRenderColorTo565(0xFF0000FF));
}

TEST(TextureTool, DXTEncodingDecodesBackThroughTheEngine) {
    // Two colours exactly representable in 5-6-5 (after the engine's shift-only expansion), one texel
    // transparent: a three-colour block.
    uint32_t texels[16];
    for (int i = 0; i < 16; ++i) {
        texels[i] = i % 2 ? 0xFFF80000 : 0xFF0000F8;
    }
    // One texel of alpha 0 moves the whole block to the three-colour form, where the fourth code
    // means transparent.
    texels[5] = 0x00000000;
    uint8_t block[8];
    TextureEncodeDXT1(texels, block);
    EXPECT_LE(qvSysReadLE16(block), qvSysReadLE16(block + 2)) << "transparency needs colour 0 not above colour 1";
    uint32_t decoded[16];
    qvRenderDecodeDXT1(4, 4, decoded, block);
    for (int i = 0; i < 16; ++i) {
        // Decoded texels hold red in their low byte.
        const uint32_t expected = i == 5 ? 0u : (i % 2 ? 0xFF0000F8u : 0xFFF80000u);
        EXPECT_EQ(i == 5 ? decoded[i] >> 24 : decoded[i], expected) << i;
    }
    // Opaque blocks use four colours; DXT3 keeps the alpha nibbles.
    for (int i = 0; i < 16; ++i) {
        // Alphas run from 0 to 255 in steps of 17, which is the nibble i written twice (i = 3
        // gives 51 = 0x33), so four bits hold them exactly.
        texels[i] = (static_cast<uint32_t>(i * 17) << 24) | (i < 8 ? 0xF80000u : 0x0000F8u);
    }
    uint8_t dxt3[16];
    TextureEncodeDXT3(texels, dxt3);
    // The colours follow 8 bytes of alpha, hence the reads at 8 and 10.
    EXPECT_GT(qvSysReadLE16(dxt3 + 8), qvSysReadLE16(dxt3 + 10));
    qvRenderDecodeDXT3(4, 4, decoded, dxt3);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(decoded[i] >> 24, static_cast<uint32_t>(i * 17)) << i;
        EXPECT_EQ(decoded[i] & 0xFFFFFF, i < 8 ? 0x0000F8u : 0xF80000u) << i;
    }
    // DXT5 keeps each alpha within half a step of the eight between the block's highest and lowest.
    uint8_t dxt5[16];
    TextureEncodeDXT5(texels, dxt5);
    // The larger end first selects the eight-value alpha form. Its steps are 255 / 7, about 36.4,
    // so half a step is 18.2 and the tolerance below is 19.
    EXPECT_EQ(dxt5[0], 255);
    EXPECT_EQ(dxt5[1], 0);
    qvRenderDeviceDecodeDXT5(4, 4, decoded, dxt5);
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(static_cast<int>(decoded[i] >> 24), i * 17, 19) << i;
        // This decoder widens five bits to the full range, 31 to 0xFF, where the two above give
        // 0xF8.
        EXPECT_EQ(decoded[i] & 0xFFFFFF, i < 8 ? 0x0000FFu : 0xFF0000u) << i;
    }
}

TEST(TextureTool, RefusesWhatItCannotWrite) {
    std::string error;
    TexturePixels p;
    p.width = p.height = 4;
    p.argb.assign(16, 0);
    // The description's values are key, format, level count and flags; format 26 is the one
    // refused here.
    EXPECT_TRUE(TextureBuildImage({p}, TextureImageDesc{1, 26, 1, 0}, &error).empty());
    EXPECT_NE(error.find("cannot be written"), std::string::npos);
    EXPECT_TRUE(TextureBuildImage({p, p}, TextureImageDesc{1, 31, 1, kBitmapCube}, &error).empty());
    EXPECT_NE(error.find("six faces"), std::string::npos);
    TexturePixels wide = p;
    wide.width = 8;
    // 32 texels agree with 8 x 4 and the face count is right, which leaves the unequal sides as
    // the reason to refuse.
    wide.argb.assign(32, 0);
    EXPECT_TRUE(TextureBuildImage({wide, wide, wide, wide, wide, wide}, TextureImageDesc{1, 31, 1, kBitmapCube}, &error)
                    .empty());
}

using MaterialToolTest = RenderNullTest;

TEST_F(MaterialToolTest, AWrittenMaterialMatchesTheEnginesBuiltOne) {
    MaterialDesc description;
    description.key = 0x42;
    // The builder call below takes this value as two words, the low one first: 0x3DAFE4F6, then
    // 0xB9BAE7F4.
    description.family = 0xB9BAE7F43DAFE4F6ull;
    description.layers = {{{0x99, 0}, {0x98, 0}}};
    description.parameters = {{0, 2, std::vector<uint8_t>(16, 0)}};
    // Options are indexed from 16, so 20 lands in element 4 and 36 in element 20.
    description.options[20 - 16] = 2;
    description.options[36 - 16] = 2;
    std::string error;
    const std::vector<uint8_t> bytes = MaterialBuildImage({description}, &error);
    ASSERT_FALSE(bytes.empty()) << error;
    ResImageBuffer image(bytes);
    qvRenderMaterialBank bank;
    ASSERT_TRUE(qvRenderResource::Load2DM(bank, image.Data(), image.Size()));
    EXPECT_GT(bank.RelocationCount(), 0u);
    const qvRenderModel written = qvRenderModel::Find(bank, 0x42);
    ASSERT_TRUE(written.Valid());
    alignas(16) uint8_t memory[1024];
    const qvRenderModel built = qvRenderMaterialBuild(memory, sizeof memory, 0x3DAFE4F6, 0xB9BAE7F4, 2, 1, 16, 0);
    EXPECT_EQ(memcmp(written.body, built.body, kMaterialSettingsSize), 0) << "the same settings";
    const qvRenderObject a = written.GetObject(0);
    const qvRenderObject b = built.GetObject(0);
    EXPECT_EQ(memcmp(a.body, b.body, 64), 0) << "the same block keys";
    // The slot keys are read from the written material alone, because the builder call was given
    // neither 0x99 nor 0x98.
    EXPECT_EQ(qvRenderSortedEntryKey(a.GetMesh(0) + kLayerSlots + kSlotHash), 0x99u);
    EXPECT_EQ(a.SlotsInUse(), 2);
    EXPECT_NE(a.ParameterData(0), nullptr);
    description.layers.push_back({});
    EXPECT_TRUE(MaterialBuildImage({description}, &error).empty()) << "a kind-2 material has one layer";
    // The written model and its object were found in the bank, so it is unloaded after their last
    // use.
    bank.Unload();
}

}  // namespace
