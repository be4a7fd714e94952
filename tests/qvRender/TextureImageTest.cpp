// Texture images: the engine formats and size rules, built images, and device textures on the null
// device (creation, upload of every level, the recycling cache, install, reset, built-in textures).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "DeviceLayerFixture.h"
#include "../support/TestLog.h"
#include "qvRender/qvRenderDeviceHelpers.h"
#include "qvRender/qvRenderFormat.h"
#include "qvRender/qvRenderStateCache.h"
#include "resimagebuilder/ResImageBuilder.h"
#include "resimagebuilder/TextureImageWriter.h"

namespace {

// Checks size rules on their own, then takes images through the null device, whose call record and
// stored level bytes show what reached it. Tests either build a header in memory and step past the
// root header to the chunk, or load a finished image through a handle. Create makes the device
// texture and Upload fills its levels, while a bind does both when needed. Tests that make device
// textures call Start first. Formats are given as the engine's own numbers.
constexpr int32_t kDXT1 = 23;
// Four bytes a texel, so an 8 x 8 level takes 256 bytes.
constexpr int32_t kARGB = 31;

TexturePixels Picture(uint32_t width, uint32_t height, uint32_t seed) {
    TexturePixels p;
    p.width = width;
    p.height = height;
    for (uint32_t i = 0; i < width * height; ++i) {
        // Seed and index both enter the value, so pictures and neighbouring texels differ. The sum
        // can run past 24 bits, as at i = 255, and the OR keeps alpha at 0xFF all the same.
        p.argb.push_back(0xFF000000u | (seed * 0x010203u + i * 0x030507u));
    }
    return p;
}

// A failed build is reported with the builder's message and returns an empty vector; the test goes
// on, so callers still check their load.
std::vector<uint8_t> Image(const std::vector<TexturePixels>& faces, int32_t format, uint32_t mips, uint32_t flags,
                           uint64_t key = 0x1234) {
    std::string error;
    std::vector<uint8_t> image = TextureBuildImage(faces, TextureImageDesc{key, format, mips, flags}, &error);
    EXPECT_FALSE(image.empty()) << error;
    return image;
}

TEST(TextureFormats, BitsAndRowsFollowTheEngineNumbers) {
    struct Case {
        int32_t format;
        int32_t bits;
        uint32_t width;
        // For format 31 the row is 5 * 32 / 8 = 20 bytes, and for format 23 at width 1 it is 4 /
        // 8, cut to 0. Other numbers break that rule: format 0 has 24 bits but takes 16 bytes for
        // four texels, and format 56 has 32 bits but takes none. Both columns are therefore
        // checked separately.
        uint32_t row;
    } cases[] = {
        {0, 24, 4, 16},   {1, 32, 4, 16},  {4, 16, 3, 6},   {6, 8, 2, 8},     {11, 8, 3, 3},   {22, 128, 2, 32},
        {23, 4, 4, 2},    {23, 4, 1, 0},   {24, 4, 4, 16},  {25, 8, 8, 8},    {27, 8, 4, 4},   {51, 4, 8, 4},
        {31, 32, 5, 20},  {56, 32, 4, 0},  {60, 16, 4, 0},  {61, 0, 8, 8},    {62, 32, 2, 8},  {67, 16, 2, 4},
        {68, 32, 1, 4},   {69, 0, 4, 0},   {-1, 0, 4, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qvRenderFormatBits(c.format), c.bits) << c.format;
        EXPECT_EQ(qvRenderFormatRowBytes(c.format, c.width), c.row) << c.format;
    }
    EXPECT_EQ(qvRenderFormatFromDevice(kGfxFormatA8R8G8B8), 1);
    EXPECT_EQ(qvRenderFormatToDevice(52), kGfxFormatDXT2);
    // 61 counts as a block format although it reports 0 bits, while 22 and 56, next to the
    // accepted 23 and 55, do not.
    EXPECT_TRUE(qvRenderFormatIsBlock(23) && qvRenderFormatIsBlock(55) && qvRenderFormatIsBlock(61));
    EXPECT_FALSE(qvRenderFormatIsBlock(22) || qvRenderFormatIsBlock(56));
}

TEST(TextureFormats, SizesFollowTheLevelRule) {
    // A level is its row bytes times its rows and is not rounded up to whole blocks: 2 * 4, then 1
    // * 2, then 0 for the 1 x 1 level.
    EXPECT_EQ(qvRenderTextureDataSize(4, 4, 1, 3, kDXT1, 0), 10u);  // 8 + 2 + 0
    // Six faces of 16 * 16 * 4 = 1024 bytes.
    EXPECT_EQ(qvRenderTextureDataSize(16, 16, 1, 1, kARGB, kBitmapCube), 6144u);
    // The depth is not halved with the level: the 4 x 4 second level still counts four slices.
    EXPECT_EQ(qvRenderTextureDataSize(8, 8, 4, 2, kARGB, kBitmapVolume), (256u + 64u) * 4u);
    // A zero edge or a zero level count gives an empty size rather than an error.
    EXPECT_EQ(qvRenderTextureDataSize(0, 8, 1, 2, kARGB, 0), 0u);
    EXPECT_EQ(qvRenderTextureDataSize(8, 8, 1, 0, kARGB, 0), 0u);
    // A render target carries no pixels in its image, whatever its edges and levels.
    EXPECT_EQ(qvRenderTextureDataSize(8, 8, 1, 4, kARGB, kBitmapRenderTarget), 0u);
    // The true product is far beyond 32 bits. Holding it at the maximum keeps it from wrapping to
    // a small size that would look valid.
    EXPECT_EQ(qvRenderTextureDataSize(65535, 65535, 65535, 1, kARGB, kBitmapVolume), UINT32_MAX) << "saturates";
    EXPECT_EQ(qvRenderTextureFullChain(1, 1), 1);
    // The longer edge decides: 256 halves to 1 in eight steps, which makes nine levels.
    EXPECT_EQ(qvRenderTextureFullChain(256, 64), 9);
    // The 80 header bytes and 10 pixel bytes make 90, rounded up to a multiple of 16. The render
    // target on the next line is the header alone.
    EXPECT_EQ(qvRenderTextureGetSize(4, 4, 1, 3, kDXT1, 0), 96u);
    EXPECT_EQ(qvRenderTextureGetSize(2048, 2048, 1, 12, kARGB, kBitmapRenderTarget), 80u);
    // The size query leaves its arguments in one shared record, so this holds the call just above
    // and the next query overwrites it.
    const qvRenderTextureQuery& last = qvRenderTextureLastQuery();
    EXPECT_EQ(last.width, 2048u);
    EXPECT_EQ(last.mips, 12u);
    EXPECT_EQ(last.flags, kBitmapRenderTarget);
    EXPECT_EQ(qvRenderDeviceRowBytes(kGfxFormatDXT1, 64), 32u);
    EXPECT_EQ(qvRenderDeviceRowBytes(kGfxFormatA16B16G16R16F, 3), 24u);
    EXPECT_EQ(qvRenderDeviceRowBytes(kGfxFormatL8, 5), 5u);
}

TEST(TextureFormats, BuildWritesTheHeaderAtTheFirstAlignedAddress) {
    alignas(16) uint8_t memory[128];
    // The fill shows up wherever the build does not write, which lets the comparison below cover
    // untouched bytes as well.
    memset(memory, 0xEE, sizeof memory);
    // The address passed is 3 past a multiple of 16, so the image starts 13 bytes further on, at
    // memory + 16.
    uint8_t* root = qvRenderTextureBuild(memory + 3, sizeof memory - 3, 4, 4, 1, 3, kDXT1, kBitmapUploadAtCreate,
                                         0x1122334455667788ull);
    ASSERT_EQ(root, memory + 16);
    // Compared byte for byte. The 0xEE entries are the fill, bytes the build leaves unwritten, and
    // the key is stored with its low byte first.
    const uint8_t expected[80] = {
        0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, '.',  '2',  'D',  'B',
        'B',  'M',  'A',  'P',  0x00, 0x00, 0x00, 0x00, 0x4A, 0x00, 0x00, 0x00, 0x4A, 0x00, 0x00, 0x00,
        0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x04, 0x00, 0x04, 0x00, 0x01, 0x00, 0x03, 0xCC,
        0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x17, 0x00, 0x00, 0x00,
        0xEE, 0x20, 0x00, 0x00, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
    };
    EXPECT_EQ(memcmp(root, expected, sizeof expected), 0);
    EXPECT_EQ(root[80], 0xEE) << "the pixel area is left alone";
}

using TextureDeviceTest = DeviceLayerTest;

TEST_F(TextureDeviceTest, BuildRefusesMemoryTooSmallForTheHeader) {
    ScopedLogCapture log(qvRenderGetLibrary());
    alignas(16) uint8_t memory[96];
    // Aligning from memory + 1 costs 15 of the 80 bytes, and the remaining 65 cannot hold the
    // 80-byte header. The answer is null and a log line, with no write to rely on.
    EXPECT_EQ(qvRenderTextureBuild(memory + 1, 80, 4, 4, 1, 1, kARGB, 0, 1), nullptr);
    EXPECT_TRUE(log.channel.Contains("cannot hold the image header"));
}

TEST_F(TextureDeviceTest, CreateLowersTheMipCountToTheFullChain) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    // Ten levels are asked for, one more than a 256 x 64 texture can have.
    std::vector<uint8_t> image(qvRenderTextureGetSize(256, 64, 1, 10, kARGB, 0) + 16);
    uint8_t* chunk = qvRenderTextureBuild(image.data(), static_cast<uint32_t>(image.size()), 256, 64, 1, 10, kARGB,
                                          0, 7) + kRenderRootHeaderSize;
    ASSERT_TRUE(qvRenderBitmap::Create(chunk));
    // Create writes the lowered count back into the chunk, so header and device texture agree on
    // nine levels.
    EXPECT_EQ(qvRenderBitmap::MipCount(chunk), 9);
    EXPECT_EQ(NullTexture(qvRenderBitmap::DeviceTexture(chunk)).desc.levels, 9);
    // Create only makes the device texture; the pixels wait for Upload or the first bind.
    EXPECT_FALSE(qvRenderBitmap::Uploaded(chunk));
}

TEST_F(TextureDeviceTest, UploadCopiesEveryLevelAndWholeBlocksForSmallLevels) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    std::vector<uint8_t> image(qvRenderTextureGetSize(4, 4, 1, 3, kDXT1, 0) + 16);
    uint8_t* chunk = qvRenderTextureBuild(image.data(), static_cast<uint32_t>(image.size()), 4, 4, 1, 3, kDXT1, 0, 7) +
                     kRenderRootHeaderSize;
    // The first eight bytes are the 4 x 4 level's block, the last two are all the image holds for
    // the 2 x 2 level, and the 1 x 1 level has none.
    const uint8_t pixels[10] = {1, 2, 3, 4, 5, 6, 7, 8, 0x1F, 0x00};
    memcpy(chunk + kBitmapPixels, pixels, sizeof pixels);
    ASSERT_TRUE(qvRenderBitmap::Create(chunk));
    // Remembers a place in the null device's call record; CallsSince counts only the calls made
    // after it.
    const size_t mark = Mark();
    ASSERT_TRUE(qvRenderBitmap::Upload(chunk, false));
    EXPECT_TRUE(qvRenderBitmap::Uploaded(chunk));
    EXPECT_EQ(CallsSince(mark, kGfxNullLockTexture), 3) << "levels of fewer than four rows are uploaded too";
    const GfxNullTexture& texture = NullTexture(qvRenderBitmap::DeviceTexture(chunk));
    EXPECT_EQ(texture.levels[0], std::vector<uint8_t>(pixels, pixels + 8));
    // The device stores whole 8-byte blocks even for a 2 x 2 level, so the two bytes present are
    // followed by zeros and nothing is read from beyond the level.
    EXPECT_EQ(texture.levels[1], (std::vector<uint8_t>{0x1F, 0x00, 0, 0, 0, 0, 0, 0})) << "its bytes, then zeros";
    EXPECT_EQ(texture.levels[2], std::vector<uint8_t>(8, 0));
    const size_t again = Mark();
    EXPECT_TRUE(qvRenderBitmap::Upload(chunk, false));
    EXPECT_EQ(CallsSince(again, kGfxNullLockTexture), 0) << "an uploaded texture is not uploaded again";
    // The second argument forces the copy although the texture is already marked as uploaded.
    EXPECT_TRUE(qvRenderBitmap::Upload(chunk, true));
    EXPECT_EQ(CallsSince(again, kGfxNullLockTexture), 3);
}

// A device without the block formats samples DXT1 and DXT3 textures as A8R8G8B8: the blocks are
// decoded at upload as a device decodes them, each level packed into its w x h texels (b g r a bytes).
TEST_F(TextureDeviceTest, BlocksTheDeviceCannotSampleAreDecodedAtUpload) {
    // A usage of 0 tells the renderer that the device cannot sample the format. DXT4 keeps its
    // usage and serves as the counter-example below.
    Null().formatUsage[kGfxFormatDXT1] = 0;
    Null().formatUsage[kGfxFormatDXT3] = 0;
    Null().formatUsage[kGfxFormatDXT5] = 0;
    ASSERT_EQ(Start(), QV_RENDER_READY);
    EXPECT_TRUE(qvRenderTextureDecodedOnUpload(kDXT1));
    // The block formats have a second number 28 higher, so 53 must be treated like 25.
    EXPECT_TRUE(qvRenderTextureDecodedOnUpload(25 + 28));
    EXPECT_TRUE(qvRenderTextureDecodedOnUpload(27));
    EXPECT_FALSE(qvRenderTextureDecodedOnUpload(26)) << "the device samples DXT4";
    EXPECT_FALSE(qvRenderTextureDecodedOnUpload(kARGB));
    // Texel bytes as the device holds them.
    using Texel = std::array<uint8_t, 4>;
    const Texel red{0, 0, 255, 255}, blue{255, 0, 0, 255}, black{0, 0, 0, 255};
    const Texel green{0, 255, 0, 255}, white{255, 255, 255, 255};
    // When a DXT1 block's first end colour is the greater, two colours lie between the ends: 2 *
    // 255 / 3 = 170 and 255 / 3 = 85.
    const Texel twoThirdsRed{85, 0, 170, 255}, twoThirdsBlue{170, 0, 85, 255};
    // When the first end colour is not the greater, as with green 0x07E0 and white 0xFFFF, there
    // is a single middle colour, 255 / 2 cut to 127, and the fourth index is clear black.
    const Texel half{127, 255, 127, 255}, halfClear{0, 0, 0, 0};
    struct Case {
        const char* name;
        int32_t format;
        uint32_t width, height, mips;
        std::vector<uint8_t> pixels;
        std::vector<std::vector<Texel>> levels;  // rows top first
    };
    // DXT3 alpha has four bits and is scaled by 17, so 1, 2 and 3 become 17, 34 and 51. DXT5
    // between 255 and 0 gives 6 * 255 / 7 = 219 and 255 / 7 = 36, rounded to nearest. In the small
    // DXT1 levels, the 1 x 1 level has no bytes at all and decodes as a zero block, opaque black.
    const std::vector<Case> cases = {
        {"DXT1, two blocks: red over blue by rows, then green to white by columns", kDXT1, 8, 4, 1,
         {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x55, 0xAA, 0xFF, 0xE0, 0x07, 0xFF, 0xFF, 0xE4, 0xE4, 0xE4, 0xE4},
         {{red, red, red, red, green, white, half, halfClear,
           blue, blue, blue, blue, green, white, half, halfClear,
           twoThirdsRed, twoThirdsRed, twoThirdsRed, twoThirdsRed, green, white, half, halfClear,
           twoThirdsBlue, twoThirdsBlue, twoThirdsBlue, twoThirdsBlue, green, white, half, halfClear}}},
        {"DXT1 levels smaller than a block", kDXT1, 4, 4, 3,
         {0x1F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F, 0x00},
         {std::vector<Texel>(16, blue), std::vector<Texel>(4, blue), {black}}},
        {"DXT3: the alpha rows over the colour block", 25, 4, 4, 1,
         {0x10, 0x32, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xF8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
         {{Texel{0, 0, 255, 0}, Texel{0, 0, 255, 17}, Texel{0, 0, 255, 34}, Texel{0, 0, 255, 51},
           red, red, red, red, red, red, red, red, red, red, red, red}}},
        {"DXT5: the alpha end points and indices over the colour block", 27, 4, 4, 1,
         {0xFF, 0x00, 0x88, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
         {{red, Texel{0, 0, 255, 0}, Texel{0, 0, 255, 219}, Texel{0, 0, 255, 36},
           red, red, red, red, red, red, red, red, red, red, red, red}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> image(qvRenderTextureGetSize(c.width, c.height, 1, c.mips, c.format, 0) + 16);
        uint8_t* chunk = qvRenderTextureBuild(image.data(), static_cast<uint32_t>(image.size()), c.width, c.height, 1,
                                              c.mips, c.format, 0, 7) + kRenderRootHeaderSize;
        memcpy(chunk + kBitmapPixels, c.pixels.data(), c.pixels.size());
        ASSERT_TRUE(qvRenderBitmap::Create(chunk));
        ASSERT_TRUE(qvRenderBitmap::Upload(chunk, false));
        const GfxNullTexture& texture = NullTexture(qvRenderBitmap::DeviceTexture(chunk));
        // The device texture gets the decoded format although the chunk's header names a block
        // format.
        EXPECT_EQ(texture.desc.format, kGfxFormatA8R8G8B8);
        ASSERT_EQ(texture.levels.size(), c.levels.size());
        for (size_t level = 0; level < c.levels.size(); ++level) {
            std::vector<uint8_t> expected;
            for (const Texel& t : c.levels[level]) {
                // Flattens the texels into tightly packed bytes. A 2 x 2 level comes to 16 bytes,
                // so a decoded level is not padded to a whole block.
                expected.insert(expected.end(), t.begin(), t.end());
            }
            EXPECT_EQ(texture.levels[level], expected) << "level " << level;
        }
        qvRenderBitmap::Release(chunk);
    }
}

TEST_F(TextureDeviceTest, CubeFacesComeAFaceStrideApart) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    std::vector<TexturePixels> faces;
    for (uint32_t f = 0; f < 6; ++f) {
        // A different seed for each face makes a swapped or repeated face show up in the
        // comparison.
        faces.push_back(Picture(16, 16, f + 1));
    }
    ResImageBuffer buffer(Image(faces, kARGB, 1, kBitmapCube));
    qvRenderTexture handle;
    ASSERT_TRUE(qvRenderResource::Load2DB(handle, buffer.Data(), buffer.Size()));
    ASSERT_EQ(qvRenderBitmap::DataSize(handle.bitmap), 6144u);
    // Binding makes and uploads the texture, since loading an image without the create flag does
    // not.
    qvRenderStateCache::SetTextureCached(0, handle.bitmap);
    const GfxNullTexture& texture = NullTexture(qvRenderBitmap::DeviceTexture(handle.bitmap));
    EXPECT_EQ(texture.desc.type, kGfxTextureCube);
    for (uint32_t f = 0; f < 6; ++f) {
        uint32_t first = 0;
        memcpy(&first, texture.levels[f].data(), 4);
        EXPECT_EQ(first, faces[f].argb[0]) << "face " << f;
        // With one level a face, the device's level f is face f, and in the image it starts 16 *
        // 16 * 4 = 1024 bytes after the one before.
        EXPECT_EQ(memcmp(texture.levels[f].data(), handle.bitmap + kBitmapPixels + 1024 * f, 1024), 0);
    }
    handle.Unload();
}

TEST_F(TextureDeviceTest, ARecycledManagedTextureIsNotMadeTwice) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    std::vector<uint8_t> image(qvRenderTextureGetSize(256, 256, 1, 1, kARGB, 0) + 16);
    uint8_t* chunk = qvRenderTextureBuild(image.data(), static_cast<uint32_t>(image.size()), 256, 256, 1, 1, kARGB, 0,
                                          9) + kRenderRootHeaderSize;
    qvRenderTextureCache& cache = qvRenderGetTextureCache();
    const int32_t spare = cache.Count(qvRenderTextureCache::kSpare);
    const size_t mark = Mark();
    const GfxTexture first = cache.CreateTexture2D(chunk);
    cache.ReleaseTexture2D(chunk);
    // Release clears the id in the chunk even though the device texture lives on in the parked
    // list.
    EXPECT_EQ(qvRenderBitmap::DeviceTexture(chunk).id, 0u);
    EXPECT_EQ(cache.Count(qvRenderTextureCache::kParked), 1);
    const GfxTexture second = cache.CreateTexture2D(chunk);
    // The same chunk asks for the same description, so the parked texture is handed back: one
    // creation and no release on the device so far.
    EXPECT_EQ(second.id, first.id);
    EXPECT_EQ(CallsSince(mark, kGfxNullCreateTexture), 1);
    EXPECT_EQ(CallsSince(mark, kGfxNullReleaseTexture), 0);
    cache.ReleaseTexture2D(chunk);
    // Parked textures reach the device's release only here, and their entries then return to the
    // spare list.
    cache.ReleaseParkedTextures();
    EXPECT_EQ(CallsSince(mark, kGfxNullReleaseTexture), 1);
    EXPECT_EQ(cache.Count(qvRenderTextureCache::kSpare), spare);
}

TEST_F(TextureDeviceTest, DynamicTexturesAreNotRecycled) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    std::vector<uint8_t> image(qvRenderTextureGetSize(8, 8, 1, 1, kARGB, kBitmapDynamic) + 16);
    uint8_t* chunk = qvRenderTextureBuild(image.data(), static_cast<uint32_t>(image.size()), 8, 8, 1, 1, kARGB,
                                          kBitmapDynamic, 9) + kRenderRootHeaderSize;
    const GfxTextureDesc desc = qvRenderTextureCache::Describe(chunk);
    // A dynamic texture is made in the default pool, and the cache releases it at once instead of
    // parking it.
    EXPECT_EQ(desc.pool, kGfxPoolDefault);
    EXPECT_EQ(desc.usage, kGfxUsageDynamic);
    const size_t mark = Mark();
    qvRenderGetTextureCache().CreateTexture2D(chunk);
    qvRenderGetTextureCache().ReleaseTexture2D(chunk);
    EXPECT_EQ(CallsSince(mark, kGfxNullReleaseTexture), 1);
    EXPECT_EQ(qvRenderGetTextureCache().Count(qvRenderTextureCache::kParked), 0);
}

TEST_F(TextureDeviceTest, ARenderTargetIsNeverUploadedButIsMarkedOnItsFirstBind) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    std::vector<uint8_t> image(qvRenderTextureGetSize(64, 64, 1, 1, kARGB, kBitmapRenderTarget) + 16);
    uint8_t* chunk = qvRenderTextureBuild(image.data(), static_cast<uint32_t>(image.size()), 64, 64, 1, 1, kARGB,
                                          kBitmapRenderTarget, 9) + kRenderRootHeaderSize;
    const size_t mark = Mark();
    // The bind makes the texture and sets its mark without a lock, because the image holds no
    // pixels to copy. Stage 3 shows that the cached texture is kept for the stage asked.
    qvRenderStateCache::SetTextureCached(3, chunk);
    EXPECT_TRUE(qvRenderBitmap::Uploaded(chunk));
    EXPECT_EQ(CallsSince(mark, kGfxNullLockTexture), 0);
    EXPECT_EQ(qvRenderStateCache::Texture(3).id, qvRenderBitmap::DeviceTexture(chunk).id);
    EXPECT_EQ(qvRenderTextureCache::Describe(chunk).usage, kGfxUsageRenderTarget);
}

TEST_F(TextureDeviceTest, AnUploadToAPaddedPitchGoesRowByRow) {
    // Every lock now answers a pitch 4 bytes wider than the row, so one copy of the whole level
    // would put the second row in the wrong place.
    Null().lockPitchPadding = 4;
    ASSERT_EQ(Start(), QV_RENDER_READY);
    GfxTexture texture;
    GfxTextureDesc desc;
    desc.width = 2;
    desc.height = 3;
    desc.format = kGfxFormatA8R8G8B8;
    ASSERT_EQ(Renderer().device->CreateTexture(desc, &texture), kGfxOk);
    std::vector<uint8_t> rows(24);
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i] = static_cast<uint8_t>(i + 1);
    }
    ASSERT_EQ(qvRenderUploadLevel(texture, 0, rows.data(), 8, 3), kGfxOk);
    const std::vector<uint8_t>& level = NullTexture(texture).levels[0];
    // Three rows of 8 bytes plus 4 of padding.
    ASSERT_EQ(level.size(), 36u);
    for (size_t r = 0; r < 3; ++r) {
        // Rows start 12 bytes apart on the device and 8 apart in the source; only the 8 bytes that
        // hold pixels are compared.
        EXPECT_EQ(memcmp(level.data() + 12 * r, rows.data() + 8 * r, 8), 0) << "row " << r;
    }
    // Makes the next lock fail, so the error path of the same upload is reached.
    Null().lockFailures = 1;
    EXPECT_NE(qvRenderUploadLevel(texture, 0, rows.data(), 8, 3), kGfxOk) << "the lock's error is answered";
}

TEST_F(TextureDeviceTest, PixelDataShorterThanTheHeaderSaysIsRefused) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    std::vector<uint8_t> image(qvRenderTextureGetSize(8, 8, 1, 1, kARGB, 0) + 16);
    uint8_t* chunk = qvRenderTextureBuild(image.data(), static_cast<uint32_t>(image.size()), 8, 8, 1, 1, kARGB, 0, 9) +
                     kRenderRootHeaderSize;
    qvSysWriteLE32(chunk + kRenderChunkSize, kBitmapPixels + 100);  // 256 bytes asked, 100 held
    // Create still succeeds, as it does not need the pixels; the shortage is found when they are
    // to be read.
    ASSERT_TRUE(qvRenderBitmap::Create(chunk));
    ScopedLogCapture log(qvRenderGetLibrary());
    const size_t mark = Mark();
    EXPECT_FALSE(qvRenderBitmap::Upload(chunk, false));
    EXPECT_FALSE(qvRenderBitmap::Uploaded(chunk));
    // The size is checked before the lock, so the device sees nothing of a refused upload.
    EXPECT_EQ(CallsSince(mark, kGfxNullLockTexture), 0);
    EXPECT_TRUE(log.channel.Contains("the chunk holds 100"));
    // Reading a level follows the same rule and answers null instead of a pointer past the chunk's
    // end.
    EXPECT_EQ(qvRenderBitmap::GetMipData(chunk, 0), nullptr);
}

TEST_F(TextureDeviceTest, InstallMakesDynamicTexturesAndRegistersThem) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    ResImageBuffer plain(Image({Picture(8, 8, 1)}, kARGB, 1, 0, 1));
    // Of the two images only this one has the create flag, so loading alone makes, uploads and
    // registers its texture.
    ResImageBuffer dynamic(Image({Picture(8, 8, 2)}, kARGB, 1, kBitmapDynamic | kBitmapUploadAtCreate, 2));
    qvRenderTexture a;
    qvRenderTexture b;
    ASSERT_TRUE(qvRenderResource::Load2DB(a, plain.Data(), plain.Size()));
    ASSERT_TRUE(qvRenderResource::Load2DB(b, dynamic.Data(), dynamic.Size()));
    EXPECT_EQ(qvRenderBitmap::DeviceTexture(a.bitmap).id, 0u) << "made at its first bind";
    ASSERT_NE(qvRenderBitmap::DeviceTexture(b.bitmap).id, 0u);
    EXPECT_TRUE(qvRenderBitmap::Uploaded(b.bitmap));
    qvRenderDeviceRegistry& registry = Renderer().registries[kRenderRegistryTextures];
    EXPECT_TRUE(registry.Find(b.bitmap));
    EXPECT_FALSE(registry.Find(a.bitmap));
    // Keeps the id so that the null device can still be asked about the texture after the unload.
    const GfxTexture made = qvRenderBitmap::DeviceTexture(b.bitmap);
    b.Unload();
    EXPECT_FALSE(registry.Find(b.bitmap));
    EXPECT_FALSE(NullTexture(made).live);
    a.Unload();
}

// A file cannot hand the device a texture id, an uploaded mark or a link: install takes them as unset, so
// unloading a hostile image never releases another image's texture.
TEST_F(TextureDeviceTest, RunTimeFieldsFromTheFileAreIgnored) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    ResImageBuffer dynamic(Image({Picture(8, 8, 2)}, kARGB, 1, kBitmapDynamic | kBitmapUploadAtCreate, 2));
    qvRenderTexture owner;
    ASSERT_TRUE(qvRenderResource::Load2DB(owner, dynamic.Data(), dynamic.Size()));
    // This id belongs to the first image and is the one written into the second image's bytes
    // below.
    const GfxTexture live = qvRenderBitmap::DeviceTexture(owner.bitmap);
    ASSERT_NE(live.id, 0u);

    std::vector<uint8_t> bytes = Image({Picture(8, 8, 1)}, kARGB, 1, 0, 1);
    const uint8_t tag[4] = {'B', 'M', 'A', 'P'};
    // The chunk starts at its tag, so finding the tag gives the base for the field offsets.
    const auto at = std::search(bytes.begin(), bytes.end(), std::begin(tag), std::end(tag));
    ASSERT_NE(at, bytes.end());
    const size_t chunk = static_cast<size_t>(at - bytes.begin());
    for (int b = 0; b < 4; ++b) {
        // Writes the id low byte first, the order in which the header's fields are read.
        bytes[chunk + kBitmapDeviceTexture + b] = static_cast<uint8_t>(live.id >> (8 * b));
        bytes[chunk + kBitmapLink + b] = 0x5A;
    }
    bytes[chunk + kBitmapUploaded] = 1;
    ResImageBuffer hostile(bytes);
    qvRenderTexture other;
    ASSERT_TRUE(qvRenderResource::Load2DB(other, hostile.Data(), hostile.Size()));
    EXPECT_EQ(qvRenderBitmap::DeviceTexture(other.bitmap).id, 0u);
    EXPECT_FALSE(qvRenderBitmap::Uploaded(other.bitmap));
    // The link was filled with 0x5A bytes; were it kept, it would be followed as if it led to
    // something.
    EXPECT_EQ(qvSysReadLE32(other.bitmap + kBitmapLink), 0u);
    other.Unload();
    EXPECT_TRUE(NullTexture(live).live) << "the other image's texture survives";
    owner.Unload();
}

TEST_F(TextureDeviceTest, AResetReleasesAndRestoresRegisteredTextures) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    ResImageBuffer dynamic(Image({Picture(4, 4, 3)}, kARGB, 1, kBitmapDynamic | kBitmapUploadAtCreate, 2));
    qvRenderTexture handle;
    ASSERT_TRUE(qvRenderResource::Load2DB(handle, dynamic.Data(), dynamic.Size()));
    const GfxTexture before = qvRenderBitmap::DeviceTexture(handle.bitmap);
    // A device in this state must be reset, and default-pool textures do not survive that.
    // CheckDevice releases the registered textures, resets the device and makes them again, all in
    // one call.
    Null().cooperative = kGfxDeviceNotReset;
    EXPECT_EQ(Renderer().CheckDevice(), QV_RENDER_DEVICE_USABLE);
    const GfxTexture after = qvRenderBitmap::DeviceTexture(handle.bitmap);
    EXPECT_FALSE(NullTexture(before).live);
    ASSERT_NE(after.id, 0u);
    // The chunk holds a new id after the reset, so an id copied out before it must not be used
    // again.
    EXPECT_NE(after.id, before.id);
    EXPECT_TRUE(qvRenderBitmap::Uploaded(handle.bitmap));
    // The 4 * 4 * 4 = 64 bytes come from the image again, so its memory has to stay in place for
    // as long as the texture is loaded.
    EXPECT_EQ(memcmp(NullTexture(after).levels[0].data(), handle.bitmap + kBitmapPixels, 64), 0);
    handle.Unload();
}

TEST_F(TextureDeviceTest, TheBuiltInTexturesLiveWithTheDevice) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    uint8_t* placeholder = qvRenderTexturePlaceholder();
    uint8_t* white = qvRenderTextureWhite();
    EXPECT_EQ(qvRenderBitmap::Key(placeholder), kRenderPlaceholderKey);
    EXPECT_EQ(qvRenderBitmap::Key(white), kRenderWhiteKey);
    EXPECT_EQ(placeholder[kBitmapBuildMark], 1);
    // Byte 12 is the fourth texel at four bytes each.
    EXPECT_EQ(qvSysReadLE32(placeholder + kBitmapPixels + 12), kRenderPlaceholderTexel);
    // The placeholder already has its device texture once Start returns, without a bind.
    ASSERT_NE(qvRenderBitmap::DeviceTexture(placeholder).id, 0u);
    EXPECT_FALSE(qvRenderBitmap::Uploaded(white)) << "uploaded at the first bind";
    qvRenderStateCache::SetTextureCached(0, white);
    EXPECT_EQ(NullTexture(qvRenderBitmap::DeviceTexture(white)).levels[0], std::vector<uint8_t>(16, 0xFF));
    // Shutting the library down releases the built-in textures too: the chunk's id is cleared and
    // no texture is left on the device.
    qvRenderGetLibrary().Term();
    EXPECT_EQ(qvRenderBitmap::DeviceTexture(placeholder).id, 0u);
    EXPECT_EQ(Null().liveTextures, 0);
}

}  // namespace

namespace {

TEST_F(TextureDeviceTest, ABuiltImageWithPaddedPixelsLoads) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    // 10 bytes of pixels: the image is 96 bytes, its chunk ends at 90.
    std::vector<uint8_t> memory(qvRenderTextureGetSize(4, 4, 1, 3, kDXT1, 0) + 16);
    uint8_t* root = qvRenderTextureBuild(memory.data(), static_cast<uint32_t>(memory.size()), 4, 4, 1, 3, kDXT1, 0, 5);
    qvRenderTexture handle;
    // The size passed is the image's own 96 bytes, not the vector's 112, which include the room
    // for alignment. The 6 bytes between the chunk's end at 90 and the image's end are padding
    // that the loader has to accept.
    ASSERT_TRUE(qvRenderResource::Load2DB(handle, root, qvRenderTextureGetSize(4, 4, 1, 3, kDXT1, 0)));
    // The handle points into the memory passed in, not at a copy, so the vector must outlive it.
    EXPECT_EQ(handle.bitmap, root + kRenderRootHeaderSize);
    handle.Unload();
}

}  // namespace
