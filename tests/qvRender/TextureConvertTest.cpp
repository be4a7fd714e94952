// Texture conversions: 5-6-5 packing, DXT1 and DXT3 blocks, halving and rescaling.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qvRender/qvRenderScaleRect.h"
#include "qvRender/qvRenderTextureConvert.h"

namespace {

// A DXT1 block: two 5-6-5 colours and the index rows.
std::vector<uint8_t> Block(uint16_t c0, uint16_t c1, uint8_t r0, uint8_t r1, uint8_t r2, uint8_t r3) {
    // Each colour is stored low byte first, so 0xF800 becomes 0x00, 0xF8. An index row holds two
    // bits per texel with the leftmost texel in the lowest bits: 0xE4 reads as 0, 1, 2, 3.
    return {static_cast<uint8_t>(c0), static_cast<uint8_t>(c0 >> 8), static_cast<uint8_t>(c1),
            static_cast<uint8_t>(c1 >> 8), r0, r1, r2, r3};
}

// A decoded texel from its bytes in memory order.
constexpr uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return a << 24 | b << 16 | g << 8 | r; }

// Packing truncates and drops alpha. In 0xFF080408 red and blue are 8 >> 3 = 1 and green is 4 >> 2
// = 1, which gives 0x0800 + 0x0020 + 0x0001 = 0x0821.
TEST(TextureConvert, PacksColoursInto565) {
    struct Case {
        uint32_t colour;
        uint16_t packed;
    } cases[] = {
        {0xFFFF0000, 0xF800}, {0xFF00FF00, 0x07E0}, {0xFF0000FF, 0x001F}, {0xFFFFFFFF, 0xFFFF},
        {0x00000000, 0x0000}, {0xFF070307, 0x0000},  // below one step of each channel
        {0xFF080408, 0x0821},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qvRenderColorTo565(c.colour), c.packed) << std::hex << c.colour;
    }
}

TEST(TextureConvert, PaletteExpandsByShiftingAndInterpolatesByOrder) {
    uint32_t palette[4];
    // Colour 0 above colour 1: thirds, all opaque. Pure red (248) and black.
    std::vector<uint8_t> block = Block(0xF800, 0x0000, 0, 0, 0, 0);
    qvRenderDXT1Palette(block.data(), palette);
    // The five bits of red are only shifted up, 31 << 3 = 248, so full intensity does not reach
    // 255 in this palette.
    EXPECT_EQ(palette[0], Rgba(248, 0, 0, 255));
    EXPECT_EQ(palette[1], Rgba(0, 0, 0, 255));
    EXPECT_EQ(palette[2], Rgba(165, 0, 0, 255));  // (2 x 248 + 0) / 3 truncated
    EXPECT_EQ(palette[3], Rgba(82, 0, 0, 255));
    // Colour 0 not above colour 1: the average, and the transparent average.
    block = Block(0x001F, 0xF800, 0, 0, 0, 0);
    qvRenderDXT1Palette(block.data(), palette);
    // Blue 248 and red 248 average to 124 in each channel. Index 3 keeps that colour and differs
    // only in its alpha of 0.
    EXPECT_EQ(palette[2], Rgba(124, 0, 124, 255));
    EXPECT_EQ(palette[3], Rgba(124, 0, 124, 0));
}

TEST(TextureConvert, EqualColoursMakeIndexThreeTransparentInBothReaders) {
    // Row 0: indices 0, 1, 2, 3.
    const std::vector<uint8_t> block = Block(0x07E0, 0x07E0, 0xE4, 0xE4, 0xE4, 0xE4);
    uint32_t decoded[16] = {};
    // Equal colours count as "not above", so the block is in its transparent mode. Both the
    // average and colour 0 are green 63 << 2 = 252, which is why the two readers can agree on
    // index 3 here.
    qvRenderDecodeDXT1(4, 4, decoded, block.data());
    EXPECT_EQ(decoded[2], Rgba(0, 252, 0, 255));
    EXPECT_EQ(decoded[3], Rgba(0, 252, 0, 0));
    // The single texel reader returns alpha, red, green, blue from the high byte down, while the
    // decoder writes red in the lowest byte. Green sits in the same place in both.
    EXPECT_EQ(qvRenderDXT1Texel(block.data(), 2, 0, 4), 0xFF00FC00u);
    EXPECT_EQ(qvRenderDXT1Texel(block.data(), 3, 0, 4), 0x0000FC00u);
}

TEST(TextureConvert, TexelReadsIndexThreeOfATransparentBlockAsColourZero) {
    // Colour 0 below colour 1: index 3 is colour 0 (not the average) with alpha 0.
    const std::vector<uint8_t> block = Block(0x001F, 0xF800, 0xFF, 0xFF, 0xFF, 0xFF);
    // Blue 31 << 3 = 0xF8 lands in the low byte. The palette's average would have been 0x007C007C,
    // so for unequal colours this reader and the palette differ at index 3.
    EXPECT_EQ(qvRenderDXT1Texel(block.data(), 1, 2, 4), 0x000000F8u);
}

TEST(TextureConvert, TexelFindsItsBlockInARowOfBlocks) {
    // An 8 x 8 image: block 3 (second row, second column) holds red at index 1 of texel (1, 1) of the block.
    std::vector<uint8_t> image;
    // Three white blocks come first, so reading from a wrong block gives white instead of red.
    for (int i = 0; i < 3; ++i) {
        std::vector<uint8_t> b = Block(0xFFFF, 0x0000, 0, 0, 0, 0);
        image.insert(image.end(), b.begin(), b.end());
    }
    // The second index row is 0x04: bits 2 and 3 hold 1, so only texel (1, 1) of the block takes
    // the second colour, red.
    std::vector<uint8_t> last = Block(0xFFFF, 0xF800, 0, 0x04, 0, 0);
    image.insert(image.end(), last.begin(), last.end());
    // With a width of 8 there are two blocks in a row. Texel (5, 5) is in block column 1 and row
    // 1, so block 1 x 2 + 1 = 3, at (1, 1) inside it.
    EXPECT_EQ(qvRenderDXT1Texel(image.data(), 5, 5, 8), 0xFFF80000u);
    EXPECT_EQ(qvRenderDXT1Texel(image.data(), 4, 5, 8), 0xFFF8FCF8u);
}

TEST(TextureConvert, DecodeWritesWholeBlocksOnly) {
    const std::vector<uint8_t> blocks(64, 0xAB);
    std::vector<uint32_t> texels(16, 0x12345678);
    // The block counts are truncated quotients: 2 / 4 = 0 columns here and 2 / 4 = 0 rows in the
    // next call. The marker value shows that nothing was written.
    qvRenderDecodeDXT1(2, 8, texels.data(), blocks.data());  // no whole block in a row
    qvRenderDecodeDXT1(8, 2, texels.data(), blocks.data());  // less than one block high
    for (uint32_t t : texels) {
        EXPECT_EQ(t, 0x12345678u);
    }
}

TEST(TextureConvert, DecodeLaysBlocksRowByRow) {
    // 8 x 4: the left block white, the right block black.
    std::vector<uint8_t> blocks = Block(0xFFFF, 0x0000, 0, 0, 0, 0);
    // 0x55 is index 1 four times, so every texel of the right block takes the second colour,
    // black.
    std::vector<uint8_t> right = Block(0xFFFF, 0x0000, 0x55, 0x55, 0x55, 0x55);
    blocks.insert(blocks.end(), right.begin(), right.end());
    std::vector<uint32_t> texels(32);
    qvRenderDecodeDXT1(8, 4, texels.data(), blocks.data());
    EXPECT_EQ(texels[0], Rgba(248, 252, 248, 255));
    // The output rows are 8 texels long, so the last texel of the left block is at 3 x 8 + 3. A
    // decoder that stored its blocks one after another would put it at 15.
    EXPECT_EQ(texels[3 * 8 + 3], Rgba(248, 252, 248, 255));
    EXPECT_EQ(texels[4], Rgba(0, 0, 0, 255));
    EXPECT_EQ(texels[3 * 8 + 7], Rgba(0, 0, 0, 255));
}

TEST(TextureConvert, DXT3TakesItsAlphaFromTheNibbles) {
    // Alpha rows: row 0 nibbles 0, 1, 2, 3; row 3 nibbles 15, 15, 15, 0.
    std::vector<uint8_t> block = {0x10, 0x32, 0, 0, 0, 0, 0xFF, 0x0F};
    std::vector<uint8_t> colour = Block(0xF800, 0x0000, 0, 0, 0, 0);
    // The eight alpha bytes come before the colour half, so the colour block is appended.
    block.insert(block.end(), colour.begin(), colour.end());
    uint32_t texels[16] = {};
    qvRenderDecodeDXT3(4, 4, texels, block.data());
    EXPECT_EQ(texels[0], Rgba(248, 0, 0, 0));
    // The low nibble of a byte belongs to the left texel, and a nibble is scaled by 17: 1 gives
    // 17, 3 gives 51 and 15 gives 255.
    EXPECT_EQ(texels[1], Rgba(248, 0, 0, 17));
    EXPECT_EQ(texels[3], Rgba(248, 0, 0, 51));
    EXPECT_EQ(texels[12], Rgba(248, 0, 0, 255));
    EXPECT_EQ(texels[15], Rgba(248, 0, 0, 0));
}

// What a device without block formats is given: the blocks as a device samples them.
TEST(TextureConvert, DeviceDecodeRepeatsTheHighBitsAndFollowsTheCompressionRules) {
    using Decode = void (*)(uint32_t, uint32_t, uint32_t*, const uint8_t*);
    const Decode dxt1Decode = qvRenderDeviceDecodeDXT1, dxt3Decode = qvRenderDeviceDecodeDXT3;
    const Decode dxt5Decode = qvRenderDeviceDecodeDXT5;
    // The expected values follow from three rules. Channels repeat their high bits: 16 in five
    // bits gives 128 + 4 = 132, and 32 in six bits gives 128 + 2 = 130. Index 3 of a three-colour
    // DXT1 block is all zero, unlike in the engine's own palette. DXT5 alpha is rounded: 6 x 255 /
    // 7 = 218.57 gives 219, and 255 / 7 = 36.4 gives 36.
    struct Case {
        const char* name;
        Decode decode;
        std::vector<uint8_t> block;  // DXT1, or DXT3 and DXT5 with their alpha half first
        uint32_t row0[4];            // texels 0..3 (indices 0, 1, 2, 3 in the colour rows below)
        // The last texel checks that the final rows of both the index and the alpha data are read,
        // not just the first.
        uint32_t texel15;
    };
    const std::vector<uint8_t> rows = {0xE4, 0xE4, 0xE4, 0xE4};
    auto dxt1 = [&rows](uint16_t c0, uint16_t c1) { return Block(c0, c1, rows[0], rows[1], rows[2], rows[3]); };
    // Also builds the DXT5 blocks, since both formats put eight alpha bytes before the colour
    // half. The alpha bytes are taken by value so they can be extended in place.
    auto dxt3 = [&rows](std::vector<uint8_t> alpha, uint16_t c0, uint16_t c1) {
        const std::vector<uint8_t> colour = Block(c0, c1, rows[0], rows[1], rows[2], rows[3]);
        alpha.insert(alpha.end(), colour.begin(), colour.end());
        return alpha;
    };
    const Case cases[] = {
        {"four colours: red to black in thirds", dxt1Decode, dxt1(0xF800, 0x0000),
         {Rgba(255, 0, 0, 255), Rgba(0, 0, 0, 255), Rgba(170, 0, 0, 255), Rgba(85, 0, 0, 255)}, Rgba(85, 0, 0, 255)},
        {"three colours: blue and red, their average, transparent black", dxt1Decode, dxt1(0x001F, 0xF800),
         {Rgba(0, 0, 255, 255), Rgba(255, 0, 0, 255), Rgba(127, 0, 127, 255), 0}, 0},
        {"equal colours: green, and transparent black at index 3", dxt1Decode, dxt1(0x07E0, 0x07E0),
         {Rgba(0, 255, 0, 255), Rgba(0, 255, 0, 255), Rgba(0, 255, 0, 255), 0}, 0},
        {"a middle grey repeats its high bits", dxt1Decode, dxt1(0x8410, 0x8410),
         {Rgba(132, 130, 132, 255), Rgba(132, 130, 132, 255), Rgba(132, 130, 132, 255), 0}, 0},
        {"DXT3 takes four colours whatever their order, and its nibbles", dxt3Decode,
         dxt3({0x10, 0x32, 0, 0, 0, 0, 0xFF, 0x7F}, 0x001F, 0xF800),
         {Rgba(0, 0, 255, 0), Rgba(255, 0, 0, 17), Rgba(85, 0, 170, 34), Rgba(170, 0, 85, 51)}, Rgba(170, 0, 85, 119)},
        // Alpha indices 0, 1, 2, 7 then 0: the end points, a seventh of the way, the last between.
        {"DXT5 with the first alpha above the second: six between them", dxt5Decode,
         dxt3({255, 0, 0x88, 0x0E, 0, 0, 0, 0}, 0x001F, 0xF800),
         {Rgba(0, 0, 255, 255), Rgba(255, 0, 0, 0), Rgba(85, 0, 170, 219), Rgba(170, 0, 85, 36)}, Rgba(170, 0, 85, 255)},
        // Alpha indices 2, 5, 6, 7 then 0: four between the end points, then 0 and 255.
        {"DXT5 with the first alpha not above the second: four between, 0 and 255", dxt5Decode,
         dxt3({0, 255, 0xAA, 0x0F, 0, 0, 0, 0}, 0x001F, 0xF800),
         {Rgba(0, 0, 255, 51), Rgba(255, 0, 0, 204), Rgba(85, 0, 170, 0), Rgba(170, 0, 85, 255)}, Rgba(170, 0, 85, 0)},
    };
    // Each decoder starts from a zeroed 4 x 4 image, so no case can pass on texels left by the one
    // before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t texels[16] = {};
        c.decode(4, 4, texels, c.block.data());
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(texels[i], c.row0[i]) << "texel " << i;
        }
        EXPECT_EQ(texels[15], c.texel15);
    }
    // Whole blocks only, as the engine's own decoders.
    const std::vector<uint8_t> blocks(64, 0xAB);
    std::vector<uint32_t> untouched(16, 0x12345678);
    // 2 / 4 and 3 / 4 both truncate to 0, so each of these calls has no whole block in one
    // direction and must leave the marker values alone.
    qvRenderDeviceDecodeDXT1(8, 2, untouched.data(), blocks.data());
    qvRenderDeviceDecodeDXT3(2, 8, untouched.data(), blocks.data());
    qvRenderDeviceDecodeDXT5(8, 3, untouched.data(), blocks.data());
    EXPECT_EQ(untouched, std::vector<uint32_t>(16, 0x12345678));
}

TEST(TextureConvert, FillsWriteSolidBlocks) {
    std::vector<uint8_t> dxt1(32, 0xAA);  // 8 x 8
    // Red packs to 0xF800 and is stored as both end colours with all indices 0. Equal colours
    // would make index 3 transparent, but index 0 stays opaque. An 8 x 8 image takes four blocks
    // of 8 bytes.
    qvRenderFillDXT1(dxt1.data(), 8, 8, 0xFFFF0000);
    for (int b = 0; b < 4; ++b) {
        EXPECT_EQ(std::vector<uint8_t>(dxt1.begin() + 8 * b, dxt1.begin() + 8 * b + 8),
                  (std::vector<uint8_t>{0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0}));
    }
    std::vector<uint8_t> dxt3(16, 0);
    // The alpha of 255 becomes nibble 15 for every texel, hence eight 0xFF bytes before the colour
    // half, where blue 0x001F is stored low byte first.
    qvRenderFillDXT3(dxt3.data(), 4, 4, 0xFF0000FF);
    EXPECT_EQ(dxt3, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F, 0x00, 0x1F, 0x00, 0, 0,
                                          0, 0}));
    std::vector<uint32_t> pixels(6, 0);
    qvRenderFillPixels(pixels.data(), 3, 2, 0xCAFEBABE);
    EXPECT_EQ(pixels, std::vector<uint32_t>(6, 0xCAFEBABE));
}

TEST(TextureConvert, HalvingAveragesColourAndKeepsTheLargestAlpha) {
    uint32_t texels[4] = {Rgba(10, 20, 30, 0), Rgba(11, 20, 30, 0), Rgba(12, 20, 30, 0), Rgba(14, 21, 30, 255)};
    // The image is halved in place. Red is (10 + 11 + 12 + 14) / 4 = 11 after truncation, and
    // alpha is the largest of the four, 255, where an average would give 63.
    qvRenderHalveImage(2, 2, reinterpret_cast<uint8_t*>(texels), true);
    EXPECT_EQ(texels[0], Rgba(11, 20, 30, 255));
    uint32_t unfiltered[4] = {Rgba(1, 2, 3, 4), Rgba(5, 6, 7, 8), Rgba(9, 9, 9, 9), Rgba(0, 0, 0, 0)};
    // Without filtering the result is the top left texel of each 2 x 2 group, alpha included.
    qvRenderHalveImage(2, 2, reinterpret_cast<uint8_t*>(unfiltered), false);
    EXPECT_EQ(unfiltered[0], Rgba(1, 2, 3, 4));
}

TEST(TextureConvert, HalvingOddSizesDropsTheLastColumnAndRowAndStaysInStep) {
    // 5 x 3: texel (x, y) has red 10 y + x. Halved: 2 x 1, from rows 0 and 1 only.
    std::vector<uint32_t> texels(15);
    for (uint32_t y = 0; y < 3; ++y) {
        for (uint32_t x = 0; x < 5; ++x) {
            texels[y * 5 + x] = Rgba(10 * y + x, 0, 0, 255);
        }
    }
    qvRenderHalveImage(5, 3, reinterpret_cast<uint8_t*>(texels.data()), true);
    // Red is 22 / 4 = 5 here and 30 / 4 = 7 for the next texel. Column 4 and row 2 contribute
    // nothing.
    EXPECT_EQ(texels[0], Rgba((0 + 1 + 10 + 11) / 4, 0, 0, 255));
    EXPECT_EQ(texels[1], Rgba((2 + 3 + 12 + 13) / 4, 0, 0, 255));
    // A 3 x 5 image keeps its rows in step too: texel (0, 1) of the result reads rows 2 and 3.
    std::vector<uint32_t> tall(15);
    for (uint32_t y = 0; y < 5; ++y) {
        for (uint32_t x = 0; x < 3; ++x) {
            tall[y * 3 + x] = Rgba(10 * y + x, 0, 0, 255);
        }
    }
    qvRenderHalveImage(3, 5, reinterpret_cast<uint8_t*>(tall.data()), false);
    EXPECT_EQ(tall[0], Rgba(0, 0, 0, 255));
    // The result is packed to its new width of 1, so texel (0, 1) is at index 1. Its source is row
    // 2, column 0, with red 10 x 2 + 0 = 20. Losing the odd third column when moving between rows
    // would shift this value.
    EXPECT_EQ(tall[1], Rgba(20, 0, 0, 255));
}

// The source is 4 x 4 with each texel holding its own index y x 4 + x, so the output shows
// directly which texels were sampled.
TEST(TextureConvert, ScaleRectSamplesNearestInFixedPoint) {
    std::vector<uint32_t> source(16);
    for (uint32_t i = 0; i < 16; ++i) {
        source[i] = i;
    }
    struct Case {
        // w and h are the size written; x, y, sw and sh are the source rectangle. The step is
        // source size over output size, so 4 texels into 2 gives columns 0 and 2.
        int32_t w, h, x, y, sw, sh;
        std::vector<uint32_t> expected;
    } cases[] = {
        {2, 2, 0, 0, 4, 4, {0, 2, 8, 10}},
        {4, 1, 0, 0, 4, 4, {0, 1, 2, 3}},
        {2, 2, 1, 1, 2, 2, {5, 6, 9, 10}},
        {3, 1, 0, 2, 4, 1, {8, 9, 10}},  // steps of 4/3: columns 0, 1, 2
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> out(c.expected.size(), 0xFFFFFFFF);
        // The final 16 is the source row length in bytes, 4 texels of 4 bytes, and it does not
        // shrink with the rectangle: the one starting at (1, 1) begins at texel 5 and continues at
        // 9.
        qvRenderScaleRect(reinterpret_cast<uint8_t*>(out.data()), c.w, c.h, reinterpret_cast<const uint8_t*>(source.data()),
                          c.x, c.y, c.sw, c.sh, 16);
        EXPECT_EQ(out, c.expected);
    }
    std::vector<uint32_t> untouched(4, 7);
    // A source width of 0 must leave the output as it was.
    qvRenderScaleRect(reinterpret_cast<uint8_t*>(untouched.data()), 2, 2, reinterpret_cast<const uint8_t*>(source.data()),
                      0, 0, 0, 4, 16);
    EXPECT_EQ(untouched, std::vector<uint32_t>(4, 7));
}

// Source and output are both tightly packed. From 4 x 4 to 1 x 2 the rows step by two, giving
// texels 0 and 8; the 2 x 2 case reads only the first four values as two rows of two.
TEST(TextureConvert, ScaleImageStepsByRunningFractions) {
    std::vector<uint32_t> source(16);
    for (uint32_t i = 0; i < 16; ++i) {
        source[i] = i;
    }
    struct Case {
        int32_t sw, sh, dw, dh;
        std::vector<uint32_t> expected;
    } cases[] = {
        {4, 4, 2, 2, {0, 2, 8, 10}},
        {4, 4, 4, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {4, 4, 1, 2, {0, 8}},
        {2, 2, 4, 2, {0, 0, 1, 1, 2, 2, 3, 3}},  // widening: each texel twice
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> out(c.expected.size(), 0xFFFFFFFF);
        qvRenderScaleImage(source.data(), c.sw, c.sh, out.data(), c.dw, c.dh);
        EXPECT_EQ(out, c.expected) << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh;
    }
}

TEST(TextureConvert, ScaleImageNeverReadsPastTheSource) {
    // Enlarging vertically makes the row skip negative fractions; shrinking much makes large skips.
    std::vector<uint32_t> source = {1, 2, 3, 4, 5, 6};
    // The output starts at zero, which is outside the source values 1 to 6, so a texel left
    // unwritten fails the range check as well as a stray read of a foreign value.
    std::vector<uint32_t> out(3 * 7);
    qvRenderScaleImage(source.data(), 3, 2, out.data(), 3, 7);
    for (uint32_t t : out) {
        EXPECT_GE(t, 1u);
        EXPECT_LE(t, 6u);
    }
    std::vector<uint32_t> small(1);
    qvRenderScaleImage(source.data(), 3, 2, small.data(), 1, 1);
    // Shrinking to a single texel takes the first one rather than the centre.
    EXPECT_EQ(small[0], 1u);
}

}  // namespace
