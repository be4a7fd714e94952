/*
 * Turns pictures held as 32-bit ARGB words into a "BMAP" texture image. Pixels come from a PNG
 * file or raw bytes; TextureBuildImage checks format and faces, then encodes each level with
 * AppendLevel, makes the next with TextureHalve, and lays the result behind a fixed record with
 * ResImageBuilder. Block formats pass through BlockTexels and one of three DXT encoders, which
 * share EncodeColours for the colour half. The readers and TextureBuildImage report failure
 * through `error`, which must not be null; the helpers rely on a picture of at least one texel
 * with a full `argb`.
 */
#include "resimagebuilder/TextureImageWriter.h"

#include <png.h>

#include <algorithm>
#include <cstring>

#include "resimagebuilder/ResImageBuilder.h"

namespace {

constexpr int32_t kRepeatedFormats = 28;
constexpr int32_t kFormatARGB = 1;
constexpr int32_t kFormatXRGB = 2;
constexpr int32_t kFormatARGB2 = 3;
constexpr int32_t kFormatR5G6B5 = 4;
constexpr int32_t kFormatA1R5G5B5 = 5;
constexpr int32_t kFormatL8 = 11;
constexpr int32_t kFormatDXT1 = 23;
constexpr int32_t kFormatDXT3 = 25;
constexpr int32_t kFormatDXT5 = 27;
constexpr uint32_t kFlagCube = 0x40;
constexpr uint32_t kCubeFaces = 6;
constexpr uint32_t kBlockEdge = 4;
constexpr uint32_t kOpaqueAlpha = 128;  // DXT1 keeps texels at least this opaque
constexpr uint8_t kBuiltMark = 204;
constexpr uint8_t kBuiltMark2 = 32;
constexpr uint16_t kVersionMajor = 2;

// Formats 0..55 fold onto 0..27, so 29 is handled as 1; anything else gives -1, which matches none
// of the formats named above.
int32_t Base(int32_t format) { return format >= 0 && format < 2 * kRepeatedFormats ? format % kRepeatedFormats : -1; }

// Bytes of a row of w texels by the engine's rule for the formats written here.
uint32_t RowBytes(int32_t format, uint32_t width) {
    switch (Base(format)) {
    case kFormatR5G6B5:
    case kFormatA1R5G5B5: return 2 * width;
    case kFormatL8:
    case kFormatDXT3:
    case kFormatDXT5: return width;
    // Per texel row, not per block row: an 8-byte block covers 4 x 4 texels, so 16 texels take 8
    // bytes a row. A width of 1 gives 0.
    case kFormatDXT1: return width / 2;
    default: return 4 * width;
    }
}

uint32_t Red(uint32_t c) { return (c >> 16) & 0xFF; }
uint32_t Green(uint32_t c) { return (c >> 8) & 0xFF; }
uint32_t Blue(uint32_t c) { return c & 0xFF; }
uint32_t Alpha(uint32_t c) { return c >> 24; }
uint32_t Gap(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

// Drops the low bits without rounding: 0xFF8040 gives 0xFC08.
uint16_t To565(uint32_t c) { return static_cast<uint16_t>((Red(c) >> 3) << 11 | (Green(c) >> 2) << 5 | (Blue(c) >> 3)); }

// The colour a 5-6-5 value decodes to (shifts alone, as the engine expands them).
uint32_t From565(uint16_t c) {
    return static_cast<uint32_t>(c >> 11) << 19 | static_cast<uint32_t>((c >> 5) & 0x3F) << 10 |
           static_cast<uint32_t>(c & 0x1F) << 3;
}

// Weighted mean per channel, rounded down, with alpha 0: weights 2 and 1 on 248 and 0 give 165.
uint32_t Mix(uint32_t a, uint32_t b, uint32_t wa, uint32_t wb) {
    const uint32_t s = wa + wb;
    return ((wa * Red(a) + wb * Red(b)) / s) << 16 | ((wa * Green(a) + wb * Green(b)) / s) << 8 |
           (wa * Blue(a) + wb * Blue(b)) / s;
}

uint32_t Distance(uint32_t a, uint32_t b) {
    const int32_t r = static_cast<int32_t>(Red(a)) - static_cast<int32_t>(Red(b));
    const int32_t g = static_cast<int32_t>(Green(a)) - static_cast<int32_t>(Green(b));
    const int32_t l = static_cast<int32_t>(Blue(a)) - static_cast<int32_t>(Blue(b));
    return static_cast<uint32_t>(r * r + g * g + l * l);
}

// Brightness times 1000, as the weights sum to 1000; this keeps comparisons in integers, and
// AppendLevel divides for kFormatL8.
uint32_t Luma(uint32_t c) { return 299 * Red(c) + 587 * Green(c) + 114 * Blue(c); }

void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// The colour half of a block: the brightest and darkest kept texels as end points; with `transparent`
// the three-colour order (colour 0 not above colour 1, index 3 transparent).
void EncodeColours(const uint32_t texels[16], bool allowTransparent, uint8_t block[8]) {
    bool any = false;
    bool transparent = false;
    uint32_t bright = 0;
    uint32_t dark = 0;
    for (int i = 0; i < 16; ++i) {
        // Texels that will be transparent must not pull the end points towards their unseen
        // colour.
        if (allowTransparent && Alpha(texels[i]) < kOpaqueAlpha) {
            transparent = true;
            continue;
        }
        // `any` lets the first kept texel set both ends, whatever its brightness. With no texel
        // kept both ends stay 0 and every index becomes 3.
        if (!any || Luma(texels[i]) > Luma(bright)) {
            bright = texels[i];
        }
        if (!any || Luma(texels[i]) < Luma(dark)) {
            dark = texels[i];
        }
        any = true;
    }
    uint16_t c0 = To565(bright);
    uint16_t c1 = To565(dark);
    // The order of the two stored numbers selects the palette, and brightness does not settle it:
    // pure green (0x07E0) is brighter than pure red (0xF800) but smaller as a number. An opaque
    // block swaps them to keep four colours, a block with transparent texels swaps the other way.
    if ((transparent && c0 > c1) || (!transparent && c0 < c1)) {
        const uint16_t t = c0;
        c0 = c1;
        c1 = t;
    }
    const uint32_t a = From565(c0);
    const uint32_t b = From565(c1);
    // Equal end points also land in the three-colour case; opaque texels of such a block then take
    // index 0, since later entries are not nearer.
    const bool four = c0 > c1;
    const uint32_t palette[4] = {a, b, four ? Mix(a, b, 2, 1) : Mix(a, b, 1, 1), four ? Mix(a, b, 1, 2) : 0};
    // In the three-colour case entry 3 means transparent, so an opaque black texel must not be
    // matched to it.
    const int choices = four ? 4 : 3;
    Put16(block, c0);
    Put16(block + 2, c1);
    for (int row = 0; row < 4; ++row) {
        uint8_t indices = 0;
        for (int column = 0; column < 4; ++column) {
            const uint32_t texel = texels[row * 4 + column];
            int best = 3;
            if (!(allowTransparent && Alpha(texel) < kOpaqueAlpha)) {
                best = 0;
                for (int k = 1; k < choices; ++k) {
                    if (Distance(texel, palette[k]) < Distance(texel, palette[best])) {
                        best = k;
                    }
                }
            }
            indices = static_cast<uint8_t>(indices | best << (2 * column));
        }
        block[4 + row] = indices;
    }
}

// The 4 x 4 texels of block (bx, by), edge texels repeated past the picture.
void BlockTexels(const TexturePixels& p, uint32_t bx, uint32_t by, uint32_t texels[16]) {
    for (uint32_t y = 0; y < kBlockEdge; ++y) {
        for (uint32_t x = 0; x < kBlockEdge; ++x) {
            // In a picture 6 texels wide, block 1 reads columns 4, 5, 5, 5. A width of 0 would
            // wrap `width - 1`.
            const uint32_t sx = std::min(bx * kBlockEdge + x, p.width - 1);
            const uint32_t sy = std::min(by * kBlockEdge + y, p.height - 1);
            texels[y * kBlockEdge + x] = p.argb[static_cast<size_t>(sy) * p.width + sx];
        }
    }
}

// One level in its format: h x row(w) bytes (block formats: the first that many of its block rows).
void AppendLevel(const TexturePixels& p, int32_t format, std::vector<uint8_t>& out) {
    const int32_t base = Base(format);
    const size_t levelSize = static_cast<size_t>(p.height) * RowBytes(format, p.width);
    if (base == kFormatDXT1 || base == kFormatDXT3 || base == kFormatDXT5) {
        std::vector<uint8_t> blocks;
        const uint32_t blockBytes = base == kFormatDXT1 ? 8 : 16;
        for (uint32_t by = 0; by < (p.height + 3) / kBlockEdge; ++by) {
            for (uint32_t bx = 0; bx < (p.width + 3) / kBlockEdge; ++bx) {
                uint32_t texels[16];
                BlockTexels(p, bx, by, texels);
                uint8_t block[16];
                if (base == kFormatDXT1) {
                    TextureEncodeDXT1(texels, block);
                } else if (base == kFormatDXT5) {
                    TextureEncodeDXT5(texels, block);
                } else {
                    TextureEncodeDXT3(texels, block);
                }
                blocks.insert(blocks.end(), block, block + blockBytes);
            }
        }
        blocks.resize(std::max(blocks.size(), levelSize), 0);
        // The level takes only `levelSize` bytes, which may be less than the blocks hold: 6 x 6
        // texels in DXT1 keep 18 of 32 bytes, and 2 x 2 keep 2 of 8.
        out.insert(out.end(), blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(levelSize));
        return;
    }
    for (uint32_t c : p.argb) {
        switch (base) {
        case kFormatR5G6B5: out.push_back(static_cast<uint8_t>(To565(c))); out.push_back(static_cast<uint8_t>(To565(c) >> 8)); break;
        case kFormatA1R5G5B5: {
            const uint16_t v = static_cast<uint16_t>((Alpha(c) >= kOpaqueAlpha ? 0x8000 : 0) | (Red(c) >> 3) << 10 |
                                                     (Green(c) >> 3) << 5 | (Blue(c) >> 3));
            out.push_back(static_cast<uint8_t>(v));
            out.push_back(static_cast<uint8_t>(v >> 8));
            break;
        }
        case kFormatL8: out.push_back(static_cast<uint8_t>(Luma(c) / 1000)); break;
        default: {
            // XRGB forces alpha to 255; the two ARGB formats keep the word as it is. Both are
            // stored lowest byte first.
            const uint32_t v = base == kFormatXRGB ? (c | 0xFF000000u) : c;
            for (int i = 0; i < 4; ++i) {
                out.push_back(static_cast<uint8_t>(v >> (8 * i)));
            }
            break;
        }
        }
    }
}

// Counts halvings of the longer side down to 1, rounding down like TextureHalve: 5 gives 5, 2, 1,
// so three levels.
uint32_t FullChain(uint32_t width, uint32_t height) {
    uint32_t larger = std::max(width, height);
    uint32_t levels = 1;
    while (larger > 1) {
        larger >>= 1;
        ++levels;
    }
    return levels;
}

}  // namespace

bool TextureReadPng(const std::vector<uint8_t>& file, TexturePixels* out, std::string* error) {
    png_image image;
    // libpng needs the opaque pointer null and the version set before the read begins.
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
        *error = std::string("not a PNG file: ") + image.message;
        return false;
    }
    image.format = PNG_FORMAT_BGRA;  // B, G, R, A bytes: an A8R8G8B8 word on a little-endian machine
    TexturePixels pixels;
    pixels.width = image.width;
    pixels.height = image.height;
    // libpng converts what the file holds to four bytes a texel, matching one word each; a stride
    // of 0 below means rows without gaps.
    pixels.argb.assign(static_cast<size_t>(image.width) * image.height, 0);
    if (!png_image_finish_read(&image, nullptr, pixels.argb.data(), 0, nullptr)) {
        *error = std::string("the PNG file cannot be read: ") + image.message;
        png_image_free(&image);
        return false;
    }
    *out = std::move(pixels);
    return true;
}

bool TextureReadRaw(const std::vector<uint8_t>& bytes, uint32_t width, uint32_t height, TexturePixels* out,
                    std::string* error) {
    // The cast makes the product 64-bit: 65536 x 16384 texels count 4294967296 bytes instead of
    // wrapping to 0.
    if (width == 0 || height == 0 || bytes.size() != static_cast<uint64_t>(width) * height * 4) {
        *error = "raw pixels of " + std::to_string(bytes.size()) + " bytes are not " + std::to_string(width) + "x" +
                 std::to_string(height) + " 32-bit texels";
        return false;
    }
    out->width = width;
    out->height = height;
    out->argb.resize(static_cast<size_t>(width) * height);
    memcpy(out->argb.data(), bytes.data(), bytes.size());
    return true;
}

bool TextureFormatWritable(int32_t format) {
    switch (Base(format)) {
    case kFormatARGB:
    case kFormatXRGB:
    case kFormatARGB2:
    case kFormatR5G6B5:
    case kFormatA1R5G5B5:
    case kFormatL8:
    case kFormatDXT1:
    case kFormatDXT3:
    case kFormatDXT5: return true;
    default: return false;
    }
}

TexturePixels TextureHalve(const TexturePixels& p) {
    TexturePixels half;
    half.width = std::max(1u, p.width / 2);
    half.height = std::max(1u, p.height / 2);
    half.argb.resize(static_cast<size_t>(half.width) * half.height);
    for (uint32_t y = 0; y < half.height; ++y) {
        for (uint32_t x = 0; x < half.width; ++x) {
            uint32_t sum[4] = {};
            for (uint32_t dy = 0; dy < 2; ++dy) {
                for (uint32_t dx = 0; dx < 2; ++dx) {
                    // The clamp matters only for a side of 1, whose single row or column counts
                    // twice. An odd longer side loses its last line: width 5 gives 2, from columns
                    // 0 to 3.
                    const uint32_t sx = std::min(2 * x + dx, p.width - 1);
                    const uint32_t sy = std::min(2 * y + dy, p.height - 1);
                    const uint32_t c = p.argb[static_cast<size_t>(sy) * p.width + sx];
                    for (int i = 0; i < 4; ++i) {
                        sum[i] += (c >> (8 * i)) & 0xFF;
                    }
                }
            }
            half.argb[static_cast<size_t>(y) * half.width + x] =
                (sum[0] / 4) | (sum[1] / 4) << 8 | (sum[2] / 4) << 16 | (sum[3] / 4) << 24;
        }
    }
    return half;
}

void TextureEncodeDXT1(const uint32_t texels[16], uint8_t block[8]) { EncodeColours(texels, true, block); }

void TextureEncodeDXT3(const uint32_t texels[16], uint8_t block[16]) {
    for (int row = 0; row < 4; ++row) {
        uint16_t alphas = 0;
        for (int column = 0; column < 4; ++column) {
            // Four bits of alpha per texel, the leftmost lowest; the low four are dropped, so 255
            // becomes 15 and 128 becomes 8.
            alphas = static_cast<uint16_t>(alphas | (Alpha(texels[row * 4 + column]) >> 4) << (4 * column));
        }
        Put16(block + 2 * row, alphas);
    }
    // Alpha already has its own half, so the colours of all texels count, transparent ones too.
    EncodeColours(texels, false, block + 8);
}

void TextureEncodeDXT5(const uint32_t texels[16], uint8_t block[16]) {
    uint32_t high = 0;
    uint32_t low = 255;
    for (int i = 0; i < 16; ++i) {
        high = std::max(high, Alpha(texels[i]));
        low = std::min(low, Alpha(texels[i]));
    }
    // The first end point above the second: six alphas between them, each index to the nearest.
    uint32_t alphas[8] = {high, low};
    for (uint32_t i = 1; i <= 6; ++i) {
        // Adding 3 before dividing by 7 rounds to the nearest: ends 255 and 0 give 219 first and
        // 36 last. Equal ends make all eight alphas the same, and each texel takes index 0.
        alphas[1 + i] = ((7 - i) * high + i * low + 3) / 7;
    }
    uint64_t indices = 0;
    // Runs backwards so that texel 0 ends in the lowest three bits; sixteen indices fill the 48
    // bits written below.
    for (int i = 15; i >= 0; --i) {
        const uint32_t alpha = Alpha(texels[i]);
        uint32_t best = 0;
        for (uint32_t k = 1; k < 8; ++k) {
            best = Gap(alphas[k], alpha) < Gap(alphas[best], alpha) ? k : best;
        }
        indices = indices << 3 | best;
    }
    block[0] = static_cast<uint8_t>(high);
    block[1] = static_cast<uint8_t>(low);
    for (int i = 0; i < 6; ++i) {
        block[2 + i] = static_cast<uint8_t>(indices >> (8 * i));
    }
    EncodeColours(texels, false, block + 8);
}

std::vector<uint8_t> TextureBuildImage(const std::vector<TexturePixels>& faces, const TextureImageDesc& description,
                                       std::string* error) {
    const bool cube = description.flags & kFlagCube;
    if (!TextureFormatWritable(description.format)) {
        *error = "format " + std::to_string(description.format) + " cannot be written";
        return {};
    }
    // The count is tested first, so `faces[0]` is not touched when the list is empty. Sides stop
    // at 65535 because the record stores them in 16 bits.
    if (faces.size() != (cube ? kCubeFaces : 1) || faces[0].width == 0 || faces[0].height == 0 ||
        faces[0].width > 0xFFFF || faces[0].height > 0xFFFF) {
        *error = cube ? "a cube needs six faces" : "a texture needs one picture of 1 to 65535 texels a side";
        return {};
    }
    for (const TexturePixels& face : faces) {
        if (face.width != faces[0].width || face.height != faces[0].height ||
            face.argb.size() != static_cast<size_t>(face.width) * face.height || (cube && face.width != face.height)) {
            *error = "the faces are not of one square size";
            return {};
        }
    }
    // A request of 0 still gives one level, and one beyond the full chain is cut: 8 x 8 texels
    // have at most 4.
    const uint32_t mips = std::max(1u, std::min(description.mips, FullChain(faces[0].width, faces[0].height)));
    std::vector<uint8_t> pixels;
    for (const TexturePixels& face : faces) {
        TexturePixels level = face;
        for (uint32_t i = 0; i < mips; ++i) {
            // Each face is written with its whole chain before the next face starts; the picture
            // halved after the last level is dropped.
            AppendLevel(level, description.format, pixels);
            level = TextureHalve(level);
        }
    }
    ResImageBuilder image(kVersionMajor, 0, ResImageTag(".2DB"));
    image.withRelocations = false;
    image.BeginChunk(ResImageTag("BMAP"));
    image.AppendU64(description.key);
    image.AppendU16(static_cast<uint16_t>(faces[0].width));
    image.AppendU16(static_cast<uint16_t>(faces[0].height));
    image.AppendU16(1);
    image.AppendU8(static_cast<uint8_t>(mips));
    image.AppendU8(kBuiltMark);
    image.AppendU32(description.flags);
    image.AppendU32(0);  // device texture, at run time
    image.AppendU32(0);
    image.AppendU32(static_cast<uint32_t>(description.format));
    image.AppendU8(0);   // uploaded mark, at run time
    image.AppendU8(kBuiltMark2);
    image.AppendU16(0);
    // Fills the record to 48 bytes, so the pixels start 64 bytes into the chunk and 80 into the
    // image.
    image.AppendZeros(12);
    image.Append(pixels.data(), pixels.size());
    image.EndChunk();
    return image.Finish();
}
