/*
 * Turns block-compressed texels into 32-bit ones on the CPU, and produces solid fills and smaller
 * mip levels. The block decoders share one walk over the blocks: a four-entry palette is built
 * from the two end points, the index bytes pick sixteen texels from it, and where the format has
 * an alpha half, the alpha is merged in last, over colours already written. The plain and the
 * device decoders differ in how they build the palette. No state is kept between calls, and sizes
 * and pointers are not checked, so the caller must supply buffers large enough for the stated
 * dimensions.
 */
#include "qvRender/qvRenderTextureConvert.h"

#include <cstring>

namespace {

constexpr uint32_t kBlockEdge = 4;
constexpr uint32_t kOpaque = 0xFF;
constexpr uint32_t kAlphaNibbleScale = 17;  // 15 x 17 = 255
// The keep mask that retains the colour of a decoded texel and clears its high byte, so a new
// alpha can be ORed in.
constexpr uint32_t kDecodedColourBytes = 0x00FFFFFF;

// Assembled byte by byte, so neither the alignment of the address nor the byte order of the host
// matters: bytes 1F F8 give 0xF81F.
uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void WriteU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

struct Rgb {
    uint32_t r;
    uint32_t g;
    uint32_t b;
};

// Shifting alone: no replication of the high bits into the low ones.
Rgb Expand565(uint16_t c) { return Rgb{static_cast<uint32_t>(c >> 11) << 3, static_cast<uint32_t>((c >> 5) & 0x3F) << 2,
                                       static_cast<uint32_t>(c & 0x1F) << 3}; }

// As the devices expand: the high bits repeated into the low ones.
Rgb Replicate565(uint16_t c) {
    // The repeated bits stretch the range to its full end: 6-bit green 63 gives 252 | 3 = 255, and
    // green 32 gives 128 | 2 = 130.
    const uint32_t r = c >> 11;
    const uint32_t g = (c >> 5) & 0x3F;
    const uint32_t b = c & 0x1F;
    return Rgb{r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2};
}

// Channels must not exceed 255, or their high bits would spill into the neighbouring channel.
uint32_t Decoded(const Rgb& c, uint32_t alpha) { return alpha << 24 | c.b << 16 | c.g << 8 | c.r; }

// Red and blue change places against Decoded; this is the layout the fills take their colour in.
uint32_t Argb(const Rgb& c, uint32_t alpha) { return alpha << 24 | c.r << 16 | c.g << 8 | c.b; }

// A weighted average per channel, truncated: 248 and 0 with weights 2 and 1 give 496 / 3 = 165.
// The weights must not both be zero.
Rgb Mix(const Rgb& a, const Rgb& b, uint32_t wa, uint32_t wb) {
    const uint32_t sum = wa + wb;
    return Rgb{(wa * a.r + wb * b.r) / sum, (wa * a.g + wb * b.g) / sum, (wa * a.b + wb * b.b) / sum};
}

// Entries 2 and 3 of a block's palette (colours, and whether entry 3 is transparent).
void Interpolate(uint16_t c0, uint16_t c1, Rgb* two, Rgb* three, bool* transparent) {
    const Rgb a = Expand565(c0);
    const Rgb b = Expand565(c1);
    // The raw 16-bit words are compared, not their brightness. Equal end points fall to the second
    // branch, so a block of one colour still has a transparent entry 3.
    if (c0 > c1) {
        *two = Mix(a, b, 2, 1);
        *three = Mix(a, b, 1, 2);
        *transparent = false;
    } else {
        *two = Mix(a, b, 1, 1);
        *three = *two;
        *transparent = true;
    }
}

}  // namespace

// Keeps the top 5, 6 and 5 bits and drops the alpha: 0xFFFF8000 has red 255 to 31, green 128 to 32
// and blue 0, which gives 0xFC00.
uint16_t qvRenderColorTo565(uint32_t colour) {
    const uint32_t r = (colour >> 16) & 0xFF;
    const uint32_t g = (colour >> 8) & 0xFF;
    const uint32_t b = colour & 0xFF;
    return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

void qvRenderFillDXT1Block(uint8_t* block, uint32_t colour) {
    const uint16_t c = qvRenderColorTo565(colour);
    WriteU16(block, c);
    WriteU16(block + 2, c);
    // Equal end points select the three-colour mode, in which index 3 would be transparent; index
    // 0 keeps the texels opaque.
    memset(block + 4, 0, 4);
}

void qvRenderFillDXT1(uint8_t* blocks, uint32_t width, uint32_t height, uint32_t colour) {
    // Half a byte a texel, in 64 bits so that the product cannot wrap. The loop fills whole
    // blocks: 8 x 8 gives 32 bytes and four blocks, while 2 x 2 gives 2 bytes and nothing is
    // written.
    const uint64_t bytes = static_cast<uint64_t>(width) * height / 2;
    for (uint64_t at = 0; at + kRenderDXT1BlockBytes <= bytes; at += kRenderDXT1BlockBytes) {
        qvRenderFillDXT1Block(blocks + at, colour);
    }
}

void qvRenderFillDXT3Block(uint8_t* block, uint32_t colour) {
    // Sixteen 4-bit alphas of 15, which qvRenderDXT3ApplyAlpha turns into 255.
    memset(block, 0xFF, 8);
    qvRenderFillDXT1Block(block + 8, colour);
}

void qvRenderFillDXT3(uint8_t* blocks, uint32_t width, uint32_t height, uint32_t colour) {
    // One byte a texel, so 8 x 8 is 64 bytes or four blocks; an image of fewer than 16 texels is
    // left untouched.
    const uint64_t bytes = static_cast<uint64_t>(width) * height;
    for (uint64_t at = 0; at + kRenderDXT3BlockBytes <= bytes; at += kRenderDXT3BlockBytes) {
        qvRenderFillDXT3Block(blocks + at, colour);
    }
}

void qvRenderFillPixels(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t value) {
    const uint64_t count = static_cast<uint64_t>(width) * height;
    for (uint64_t i = 0; i < count; ++i) {
        pixels[i] = value;
    }
}

void qvRenderDXT1Palette(const uint8_t* block, uint32_t palette[4]) {
    const uint16_t c0 = ReadU16(block);
    const uint16_t c1 = ReadU16(block + 2);
    Rgb two;
    Rgb three;
    bool transparent = false;
    Interpolate(c0, c1, &two, &three, &transparent);
    palette[0] = Decoded(Expand565(c0), kOpaque);
    palette[1] = Decoded(Expand565(c1), kOpaque);
    palette[2] = Decoded(two, kOpaque);
    // In the three-colour mode entry 3 keeps the average colour and loses just its alpha;
    // qvRenderDevicePalette zeroes the colour as well.
    palette[3] = Decoded(three, transparent ? 0 : kOpaque);
}

void qvRenderDXTWriteBlock(uint32_t* destination, const uint8_t* block, uint32_t pitch, const uint32_t palette[4]) {
    for (uint32_t row = 0; row < kBlockEdge; ++row) {
        // One index byte a row, the leftmost texel in the lowest two bits: 0xE4 picks entries 0,
        // 1, 2, 3 across the row.
        const uint8_t indices = block[4 + row];
        for (uint32_t column = 0; column < kBlockEdge; ++column) {
            destination[row * pitch + column] = palette[(indices >> (2 * column)) & 3];
        }
    }
}

void qvRenderDXT3ApplyAlpha(uint32_t* destination, const uint8_t* alphaRows, uint32_t pitch, uint32_t keep) {
    for (uint32_t row = 0; row < kBlockEdge; ++row) {
        // One 16-bit word a row, with the leftmost texel in the lowest four bits.
        const uint16_t alphas = ReadU16(alphaRows + 2 * row);
        for (uint32_t column = 0; column < kBlockEdge; ++column) {
            uint32_t& texel = destination[row * pitch + column];
            const uint32_t alpha = ((alphas >> (4 * column)) & 0xF) * kAlphaNibbleScale;
            // The keep mask must clear the high byte, since the new alpha is ORed in: an old alpha
            // left there would mix its bits with the new one.
            texel = (texel & keep) | alpha << 24;
        }
    }
}

namespace {

// Calls `decode` on every whole block with the texel it starts at; nothing below one block row.
template <typename Decode>
void ForEachBlock(uint32_t width, uint32_t height, uint32_t* destination, const uint8_t* source, uint32_t blockBytes,
                  Decode decode) {
    if (height < kBlockEdge) {
        return;
    }
    // The division truncates, so 10 x 6 visits two blocks and leaves the last two columns and rows
    // unwritten. The source moves on by visited blocks alone, so it must be packed at width / 4
    // blocks a row.
    const uint32_t blocksWide = width / kBlockEdge;
    for (uint32_t by = 0; by < height / kBlockEdge; ++by) {
        for (uint32_t bx = 0; bx < blocksWide; ++bx, source += blockBytes) {
            // The row offset counts texels of the full image width: at width 16, block column 2 of
            // block row 1 starts at texel 64 + 8 = 72.
            decode(destination + static_cast<uint64_t>(by) * kBlockEdge * width + bx * kBlockEdge, source);
        }
    }
}

}  // namespace

void qvRenderDecodeDXT1(uint32_t width, uint32_t height, uint32_t* destination, const uint8_t* source) {
    ForEachBlock(width, height, destination, source, kRenderDXT1BlockBytes, [width](uint32_t* at, const uint8_t* block) {
        uint32_t palette[4];
        qvRenderDXT1Palette(block, palette);
        qvRenderDXTWriteBlock(at, block, width, palette);
    });
}

void qvRenderDecodeDXT3(uint32_t width, uint32_t height, uint32_t* destination, const uint8_t* source) {
    ForEachBlock(width, height, destination, source, kRenderDXT3BlockBytes, [width](uint32_t* at, const uint8_t* block) {
        uint32_t palette[4];
        // The colour half follows eight bytes of alpha. Its palette still obeys the order of the
        // end points, so a block whose colour 0 is not above colour 1 gets the average for entries
        // 2 and 3; the palette's alpha is replaced two steps below.
        qvRenderDXT1Palette(block + 8, palette);
        qvRenderDXTWriteBlock(at, block + 8, width, palette);
        qvRenderDXT3ApplyAlpha(at, block, width, kDecodedColourBytes);
    });
}

uint32_t qvRenderDXT1Texel(const uint8_t* image, uint32_t x, uint32_t y, uint32_t width) {
    const uint8_t* block = image + (static_cast<uint64_t>(y / kBlockEdge) * (width / kBlockEdge) + x / kBlockEdge) *
                                       kRenderDXT1BlockBytes;
    // The texel's number in its block, row by row: x = 5, y = 2 gives 1 + 4 x 2 = 9, whose index
    // sits in bits 18 and 19 of the joined index word.
    const uint32_t k = (x % kBlockEdge) + kBlockEdge * (y % kBlockEdge);
    const uint32_t indices = static_cast<uint32_t>(block[4]) | static_cast<uint32_t>(block[5]) << 8 |
                             static_cast<uint32_t>(block[6]) << 16 | static_cast<uint32_t>(block[7]) << 24;
    const uint32_t index = (indices >> (2 * k)) & 3;
    const uint16_t c0 = ReadU16(block);
    const uint16_t c1 = ReadU16(block + 2);
    if (index < 2) {
        return Argb(Expand565(index == 0 ? c0 : c1), kOpaque);
    }
    Rgb two;
    Rgb three;
    bool transparent = false;
    Interpolate(c0, c1, &two, &three, &transparent);
    if (index == 2) {
        return Argb(two, kOpaque);
    }
    // The colour under the zero alpha is colour 0 here, where the palette of the full decoder
    // holds the average.
    return transparent ? Argb(Expand565(c0), 0) : Argb(three, kOpaque);
}

void qvRenderHalveImage(uint32_t width, uint32_t height, uint8_t* texels, bool filter) {
    const uint32_t halfWidth = width / 2;
    const uint32_t halfHeight = height / 2;
    // Writing over the source works because the output position never passes the square being
    // read: the two meet at the first texel, and from there the reading runs ahead. A width or
    // height of 1 halves to 0 and nothing is written.
    uint8_t* out = texels;
    for (uint32_t y = 0; y < halfHeight; ++y) {
        for (uint32_t x = 0; x < halfWidth; ++x, out += 4) {
            const uint8_t* a = texels + (static_cast<uint64_t>(2 * y) * width + 2 * x) * 4;
            const uint8_t* b = a + 4;
            const uint8_t* c = a + static_cast<uint64_t>(width) * 4;
            const uint8_t* d = c + 4;
            if (!filter) {
                // For the first texel source and destination are the same address, which memcpy
                // does not allow.
                memmove(out, a, 4);
                continue;
            }
            uint8_t texel[4];
            for (int i = 0; i < 3; ++i) {
                texel[i] = static_cast<uint8_t>((a[i] + b[i] + c[i] + d[i]) / 4);
            }
            // The largest alpha is taken rather than the average, so a square with a single opaque
            // texel stays opaque instead of fading to a quarter.
            uint8_t alpha = a[3] > b[3] ? a[3] : b[3];
            alpha = alpha > c[3] ? alpha : c[3];
            texel[3] = alpha > d[3] ? alpha : d[3];
            memcpy(out, texel, 4);
        }
    }
}

void qvRenderDevicePalette(const uint8_t* block, bool fourColours, uint32_t palette[4]) {
    const uint16_t c0 = ReadU16(block);
    const uint16_t c1 = ReadU16(block + 2);
    const Rgb a = Replicate565(c0);
    const Rgb b = Replicate565(c1);
    palette[0] = Decoded(a, kOpaque);
    palette[1] = Decoded(b, kOpaque);
    // With fourColours set the order of the end points is ignored. Red 31 against red 0 expands to
    // 255 and 0, and the thirds are 170 and 85.
    if (fourColours || c0 > c1) {
        palette[2] = Decoded(Mix(a, b, 2, 1), kOpaque);
        palette[3] = Decoded(Mix(a, b, 1, 2), kOpaque);
    } else {
        palette[2] = Decoded(Mix(a, b, 1, 1), kOpaque);
        palette[3] = 0;
    }
}

void qvRenderDeviceDecodeDXT1(uint32_t width, uint32_t height, uint32_t* destination, const uint8_t* source) {
    ForEachBlock(width, height, destination, source, kRenderDXT1BlockBytes, [width](uint32_t* at, const uint8_t* block) {
        uint32_t palette[4];
        qvRenderDevicePalette(block, false, palette);
        qvRenderDXTWriteBlock(at, block, width, palette);
    });
}

void qvRenderDeviceDecodeDXT3(uint32_t width, uint32_t height, uint32_t* destination, const uint8_t* source) {
    ForEachBlock(width, height, destination, source, kRenderDXT3BlockBytes, [width](uint32_t* at, const uint8_t* block) {
        uint32_t palette[4];
        qvRenderDevicePalette(block + 8, true, palette);
        qvRenderDXTWriteBlock(at, block + 8, width, palette);
        qvRenderDXT3ApplyAlpha(at, block, width, kDecodedColourBytes);
    });
}

namespace {

// The eight alphas of a DXT5 alpha half, the interpolated ones rounded to the nearest.
void DXT5Alphas(const uint8_t* block, uint32_t alphas[8]) {
    const uint32_t a0 = block[0];
    const uint32_t a1 = block[1];
    alphas[0] = a0;
    alphas[1] = a1;
    // Equal end points take the second mode, with its fixed 0 and 255.
    if (a0 > a1) {
        for (uint32_t i = 1; i <= 6; ++i) {
            // Adding 3 before dividing by 7 rounds to the nearest: end points 255 and 0 give (6 x
            // 255 + 3) / 7 = 219 for entry 2.
            alphas[1 + i] = ((7 - i) * a0 + i * a1 + 3) / 7;
        }
        return;
    }
    for (uint32_t i = 1; i <= 4; ++i) {
        alphas[1 + i] = ((5 - i) * a0 + i * a1 + 2) / 5;
    }
    alphas[6] = 0;
    alphas[7] = 255;
}

void DXT5ApplyAlpha(uint32_t* destination, const uint8_t* block, uint32_t pitch) {
    uint32_t alphas[8];
    DXT5Alphas(block, alphas);
    uint64_t indices = 0;
    // The six index bytes are joined with the last one highest, because a 3-bit index can straddle
    // two bytes: texel 5 uses bits 15 to 17. The loop below then takes the lowest three bits for
    // each texel in turn.
    for (int i = 5; i >= 0; --i) {
        indices = indices << 8 | block[2 + i];
    }
    for (uint32_t k = 0; k < kBlockEdge * kBlockEdge; ++k, indices >>= 3) {
        uint32_t& texel = destination[(k / kBlockEdge) * pitch + k % kBlockEdge];
        texel = (texel & kDecodedColourBytes) | alphas[indices & 7] << 24;
    }
}

}  // namespace

void qvRenderDeviceDecodeDXT5(uint32_t width, uint32_t height, uint32_t* destination, const uint8_t* source) {
    // The DXT3 block size serves here too, as both formats put eight bytes of alpha before eight
    // bytes of colour.
    ForEachBlock(width, height, destination, source, kRenderDXT3BlockBytes, [width](uint32_t* at, const uint8_t* block) {
        uint32_t palette[4];
        qvRenderDevicePalette(block + 8, true, palette);
        qvRenderDXTWriteBlock(at, block + 8, width, palette);
        DXT5ApplyAlpha(at, block, width);
    });
}
