#pragma once
// CPU routines over texture data in memory: 5-6-5 colours, DXT1 and DXT3 blocks (decoded, read one texel
// at a time, filled with a solid colour), solid fills, and halving an image for its next mip level.
// Rescaling is in qvRenderScaleRect.h. Nothing here touches the device.
//
// A 32-bit colour is A8R8G8B8 (alpha in the high byte). A decoded texel is four bytes in memory: red,
// green, blue, alpha (as a little-endian word: alpha << 24 | blue << 16 | green << 8 | red). Blocks are
// stored a row of blocks at a time, left to right: w / 4 blocks a row, h / 4 rows.

#include <cstdint>

constexpr uint32_t kRenderDXT1BlockBytes = 8;
constexpr uint32_t kRenderDXT3BlockBytes = 16;

uint16_t qvRenderColorTo565(uint32_t colour);

// Both colours the 5-6-5 colour, every index 0.
void qvRenderFillDXT1Block(uint8_t* block, uint32_t colour);
void qvRenderFillDXT1(uint8_t* blocks, uint32_t width, uint32_t height, uint32_t colour);  // w x h / 2 bytes
// Every alpha 15, then the DXT1 fill of the colour half.
void qvRenderFillDXT3Block(uint8_t* block, uint32_t colour);
void qvRenderFillDXT3(uint8_t* blocks, uint32_t width, uint32_t height, uint32_t colour);  // w x h bytes
void qvRenderFillPixels(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t value);

// The four decoded texels a DXT1 colour block chooses from. Colours expand by shifting alone (red 31 gives
// 248). With colour 0 above colour 1: thirds between them; otherwise their average and a transparent
// average.
void qvRenderDXT1Palette(const uint8_t* block, uint32_t palette[4]);
// The 4 x 4 texels a block's index bytes choose, rows `pitch` texels apart.
void qvRenderDXTWriteBlock(uint32_t* destination, const uint8_t* block, uint32_t pitch, const uint32_t palette[4]);
// Each texel = (texel AND keep) OR (its 4-bit alpha x 17) << 24, from four 16-bit alpha rows.
void qvRenderDXT3ApplyAlpha(uint32_t* destination, const uint8_t* alphaRows, uint32_t pitch, uint32_t keep);
// Whole blocks only: nothing for an image less than 4 texels high, and no block for a row narrower than 4.
void qvRenderDecodeDXT1(uint32_t width, uint32_t height, uint32_t* destination, const uint8_t* source);
void qvRenderDecodeDXT3(uint32_t width, uint32_t height, uint32_t* destination, const uint8_t* source);
// The same blocks decoded as a device samples them (the S3 texture compression rules), for a device that
// cannot sample blocks itself: 5-6-5 colours expand with their high bits repeated (red 31 gives 255);
// entry 3 of a three-colour DXT1 block is transparent black; the colour half of a DXT3 block always
// takes four colours.
void qvRenderDevicePalette(const uint8_t* block, bool fourColours, uint32_t palette[4]);
void qvRenderDeviceDecodeDXT1(uint32_t width, uint32_t height, uint32_t* destination, const uint8_t* source);
void qvRenderDeviceDecodeDXT3(uint32_t width, uint32_t height, uint32_t* destination, const uint8_t* source);
// DXT4 and DXT5: a DXT3 colour half after an alpha half of two 8-bit end points and sixteen 3-bit indices;
// with the first end point above the second, six alphas between them, else four, then 0 and 255.
void qvRenderDeviceDecodeDXT5(uint32_t width, uint32_t height, uint32_t* destination, const uint8_t* source);
// One texel of a DXT1 image of width w as a 32-bit colour; index 3 of a block whose colour 0 is not above
// colour 1 is colour 0 with alpha 0.
uint32_t qvRenderDXT1Texel(const uint8_t* image, uint32_t x, uint32_t y, uint32_t width);

// The next mip level in place: each 2 x 2 square becomes one texel, (w / 2) x (h / 2) of them packed from
// the buffer's start. Filtered: the truncated average of red, green and blue and the largest alpha;
// otherwise the square's top-left texel. An odd last column or row is dropped.
void qvRenderHalveImage(uint32_t width, uint32_t height, uint8_t* texels, bool filter);
