#pragma once
// Writer of texture images (".2DB" with one "BMAP" chunk) from 32-bit pixels, raw or read from PNG files:
// the mip levels are made by box filtering, and the pixels are stored in the engine format asked for,
// each level h x row(w) bytes by the engine's row rule, levels from the largest, cube faces one after the
// other with all their levels.

#include <cstdint>
#include <string>
#include <vector>

// Pixels as A8R8G8B8 words, rows top first.
struct TexturePixels {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> argb;
};

// Decodes a PNG file's bytes (any colour type, 8 or 16 bits) into A8R8G8B8; false with the reason.
bool TextureReadPng(const std::vector<uint8_t>& file, TexturePixels* out, std::string* error);
// Raw pixels: width x height words, little-endian A8R8G8B8; false when the bytes do not match the size.
bool TextureReadRaw(const std::vector<uint8_t>& bytes, uint32_t width, uint32_t height, TexturePixels* out,
                    std::string* error);

// Engine formats the writer stores: A8R8G8B8 (1, 3), X8R8G8B8 (2), R5G6B5 (4), A1R5G5B5 (5), L8 (11),
// DXT1 (23), DXT3 (25) and DXT5 (27), and the same numbers plus 28.
bool TextureFormatWritable(int32_t format);

struct TextureImageDesc {
    uint64_t key = 0;       // hashcode of the texture's name
    int32_t format = 31;    // engine format
    uint32_t mips = 1;      // levels to store (lowered to the full chain)
    uint32_t flags = 0;     // "BMAP" flags; 0x40 for a cube of six faces
};

// The whole image; empty with the reason when the faces do not fit the description (one face, or six of one
// square size for a cube) or the format cannot be written.
std::vector<uint8_t> TextureBuildImage(const std::vector<TexturePixels>& faces, const TextureImageDesc& description,
                                       std::string* error);

// The next level of a picture: 2 x 2 boxes averaged (a dimension of 1 stays 1).
TexturePixels TextureHalve(const TexturePixels& pixels);
// One block of 4 x 4 pixels (rows of 4, missing texels repeated) as DXT1 (8 bytes), DXT3 or DXT5 (16 bytes).
void TextureEncodeDXT1(const uint32_t texels[16], uint8_t block[8]);
void TextureEncodeDXT3(const uint32_t texels[16], uint8_t block[16]);
// DXT5 (16 bytes): the block's highest and lowest alpha as end points, each texel's the nearest of eight.
void TextureEncodeDXT5(const uint32_t texels[16], uint8_t block[16]);
