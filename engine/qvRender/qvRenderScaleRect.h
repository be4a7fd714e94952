#pragma once
// Internal to qvRender: other targets include qvRender/qvRender.h instead.
// Nearest rescales of 4-byte texels: a rectangle in 16.16 fixed point (destination rows packed), and a
// whole image stepped by running fractions.

#include <cstdint>

void qvRenderScaleRect(uint8_t* destination, int32_t destinationWidth, int32_t destinationHeight,
                       const uint8_t* source, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                       int32_t sourceHeight, int32_t sourcePitch);

// Each destination row copies a texel and advances by the integer part of a fraction growing by
// source w / destination w; after a row the source skips the integer part of a second fraction growing
// by (source h / destination h - 1) x source w texels. Reads never pass the source's last texel.
void qvRenderScaleImage(const uint32_t* source, int32_t sourceWidth, int32_t sourceHeight, uint32_t* destination,
                        int32_t destinationWidth, int32_t destinationHeight);
