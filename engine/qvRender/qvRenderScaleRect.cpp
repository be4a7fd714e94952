/*
 * Two nearest-neighbour rescalers for 4-byte texels that share no state. One works out each
 * texel's source column and row in fixed point from the rectangle's corner; the other walks the
 * source with one running position and carries fractions from step to step. Both return without
 * writing when a pointer is null or a size is not positive.
 */
#include "qvRender/qvRenderScaleRect.h"

#include <cstring>

namespace {
constexpr int32_t kTexelBytes = 4;
constexpr int32_t kFixedShift = 16;
}  // namespace

void qvRenderScaleRect(uint8_t* destination, int32_t destinationWidth, int32_t destinationHeight,
                       const uint8_t* source, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                       int32_t sourceHeight, int32_t sourcePitch) {
    if (!destination || !source || destinationWidth <= 0 || destinationHeight <= 0 || sourceWidth <= 0 ||
        sourceHeight <= 0) {
        return;
    }
    // 16.16 source texels per destination texel, rounded down so that c * stepX stays below the
    // source width. Shrinking 3 columns to 2 gives 98304 (1.5) and reads columns 0 and 1;
    // enlarging 2 to 4 gives 32768 and reads 0, 0, 1, 1.
    const int64_t stepX = (static_cast<int64_t>(sourceWidth) << kFixedShift) / destinationWidth;
    const int64_t stepY = (static_cast<int64_t>(sourceHeight) << kFixedShift) / destinationHeight;
    for (int32_t r = 0; r < destinationHeight; ++r) {
        const int64_t row = ((static_cast<int64_t>(sourceY) << kFixedShift) + r * stepY) >> kFixedShift;
        // sourcePitch is in bytes; the caller keeps the rectangle inside the source.
        const uint8_t* sourceRow = source + row * sourcePitch;
        uint8_t* out = destination + static_cast<int64_t>(r) * destinationWidth * kTexelBytes;
        for (int32_t c = 0; c < destinationWidth; ++c) {
            const int64_t column = ((static_cast<int64_t>(sourceX) << kFixedShift) + c * stepX) >> kFixedShift;
            memcpy(out + static_cast<int64_t>(c) * kTexelBytes, sourceRow + column * kTexelBytes, kTexelBytes);
        }
    }
}

void qvRenderScaleImage(const uint32_t* source, int32_t sourceWidth, int32_t sourceHeight, uint32_t* destination,
                        int32_t destinationWidth, int32_t destinationHeight) {
    if (!source || !destination || sourceWidth <= 0 || sourceHeight <= 0 || destinationWidth <= 0 ||
        destinationHeight <= 0) {
        return;
    }
    const int64_t last = static_cast<int64_t>(sourceWidth) * sourceHeight - 1;
    const float step = static_cast<float>(sourceWidth) / static_cast<float>(destinationWidth);
    // Halving a 4 x 4 image gives step 2 and rowSkip 4: row 0 reads texels 0 and 2, ends at 4 and
    // skips to 8, where row 1 reads 8 and 10.
    const float rowSkip = (static_cast<float>(sourceHeight) / static_cast<float>(destinationHeight) - 1.0f) *
                          static_cast<float>(sourceWidth);
    int64_t at = 0;
    float rowFraction = 0.0f;
    for (int32_t y = 0; y < destinationHeight; ++y) {
        float fraction = 0.0f;
        for (int32_t x = 0; x < destinationWidth; ++x) {
            *destination++ = source[at < 0 ? 0 : (at < last ? at : last)];
            fraction += step;
            const int64_t advance = static_cast<int64_t>(fraction);
            at += advance;
            fraction -= static_cast<float>(advance);
        }
        rowFraction += rowSkip;
        const int64_t skip = static_cast<int64_t>(rowFraction);
        at += skip;
        rowFraction -= static_cast<float>(skip);
    }
}
