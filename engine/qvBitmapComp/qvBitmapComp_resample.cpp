// Resampling pictures to another size: a test pattern, nearest neighbour, and a smooth method that is
// a box filter when the picture shrinks both ways and bilinear interpolation otherwise.

#include <cstring>

#include "qvBitmapComp/qvBitmapComp.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysTime.h"

namespace {

// Scales a picture of 3 or 4 byte pixels into another buffer, the two pixel sizes being
// independent. qvBitmapCompResample validates the request, copies directly when nothing differs,
// and otherwise wraps both buffers in small views and computes one source-per-output scale for
// each axis. The filters map output pixels back to source positions with those scales and write
// through Target::Put, which fills alpha. The box filter is the one path that takes arena memory,
// and so the one that can fail after validation.
const char* MethodName(int32_t method) {
    switch (method) {
    case QV_RESAMPLE_TEST: return "Test mode";
    case QV_RESAMPLE_NEAREST: return "Nearest Neighboor";
    case QV_RESAMPLE_SMOOTH: return "Bilinear";
    default: return "UNKNOWN";
    }
}

struct Picture {
    const uint8_t* pixels;
    int32_t width;
    int32_t height;
    int32_t pixelSize;
    const uint8_t* At(int32_t row, int32_t column) const {
        // Rows are packed without padding, and the size_t cast keeps the product out of 32-bit
        // arithmetic. With width 100 and 4-byte pixels, row 2, column 5 is at (200 + 5) * 4 = 820.
        return pixels + (static_cast<size_t>(row) * width + column) * pixelSize;
    }
};

struct Target {
    uint8_t* pixels;
    int32_t width;
    int32_t height;
    int32_t pixelSize;
    uint8_t* At(int32_t row, int32_t column) const {
        return pixels + (static_cast<size_t>(row) * width + column) * pixelSize;
    }
    // Keeps only the low byte of each channel, so callers must pass values from 0 to 255.
    void Put(int32_t row, int32_t column, int r, int g, int b) const {
        uint8_t* p = At(row, column);
        p[0] = static_cast<uint8_t>(r);
        p[1] = static_cast<uint8_t>(g);
        p[2] = static_cast<uint8_t>(b);
        if (pixelSize == 4) {
            p[3] = 255;
        }
    }
};

void TestPattern(const Target& out) {
    memset(out.pixels, 255, static_cast<size_t>(out.width) * out.height * out.pixelSize);
    for (int32_t i = 0; i < out.height; ++i) {
        for (int32_t j = 0; j < out.width; ++j) {
            out.Put(i, j, (i % 2) == 0 ? 255 : 0, 0, 0);
        }
    }
}

// d and e are source pixels per output pixel across and down. Widening 4 columns to 8 gives d =
// 0.5, and truncation picks columns 0, 0, 1, 1, 2, 2, 3, 3.
void Nearest(const Picture& in, const Target& out, float d, float e) {
    for (int32_t i = 0; i < out.height; ++i) {
        int32_t r = static_cast<int32_t>(static_cast<float>(i) * e);
        // Guards against float rounding that would carry the last rows past the source; the column
        // gets the same clamp.
        r = r < in.height ? r : in.height - 1;
        for (int32_t j = 0; j < out.width; ++j) {
            int32_t c = static_cast<int32_t>(static_cast<float>(j) * d);
            c = c < in.width ? c : in.width - 1;
            const uint8_t* p = in.At(r, c);
            out.Put(i, j, p[0], p[1], p[2]);
        }
    }
}

void Bilinear(const Picture& in, const Target& out, float d, float e) {
    for (int32_t i = 0; i < out.height; ++i) {
        const float y = static_cast<float>(i) * e;
        int32_t r = static_cast<int32_t>(y);
        r = r < in.height ? r : in.height - 1;
        const float fr = y - static_cast<float>(r);
        // At the bottom edge the lower neighbour is the row itself, so the edge is repeated
        // instead of read past. c1 does the same at the right edge.
        const int32_t r1 = r + 1 < in.height ? r + 1 : in.height - 1;
        for (int32_t j = 0; j < out.width; ++j) {
            const float x = static_cast<float>(j) * d;
            int32_t c = static_cast<int32_t>(x);
            c = c < in.width ? c : in.width - 1;
            const float fc = x - static_cast<float>(c);
            const int32_t c1 = c + 1 < in.width ? c + 1 : in.width - 1;
            const uint8_t* p00 = in.At(r, c);
            const uint8_t* p01 = in.At(r, c1);
            const uint8_t* p10 = in.At(r1, c);
            const uint8_t* p11 = in.At(r1, c1);
            int channel[3];
            for (int k = 0; k < 3; ++k) {
                // The four weights sum to 1. Stretching the row 100, 200 to four columns gives d =
                // 0.5: column 1 lies at 0.5 and becomes 150, while column 3 lies at 1.5, has no
                // right neighbour and stays 200. The result is truncated, not rounded.
                const float v = (1 - fr) * (1 - fc) * p00[k] + (1 - fr) * fc * p01[k] + fr * (1 - fc) * p10[k] + fr * fc * p11[k];
                channel[k] = static_cast<int>(v);
            }
            out.Put(i, j, channel[0], channel[1], channel[2]);
        }
    }
}

// Thousandths of the cell [cell, cell + 1) that the footprint [from, to) covers, truncated.
int64_t Coverage(int32_t cell, float from, float to) {
    const float a = from > static_cast<float>(cell) ? from : static_cast<float>(cell);
    const float b = to < static_cast<float>(cell + 1) ? to : static_cast<float>(cell + 1);
    return b > a ? static_cast<int64_t>((b - a) * 1000.0f) : 0;
}

// Each output pixel averages the source pixels under its footprint, edge pixels weighted by the
// thousandths they are covered, in integers; one accumulator row of the output width from the arena.
bool BoxFilter(const Picture& in, const Target& out, float d, float e, qvBitmapCompArena* arena) {
    // Three sums per output column, allocated once and reused for every output row. The space is
    // not handed back to the arena before the whole request ends.
    int64_t* sums = arena ? static_cast<int64_t*>(qvBitmapCompArenaAlloc(*arena, sizeof(int64_t) * 3 * out.width)) : nullptr;
    if (!sums) {
        QV_LOG_ERR(qvBitmapCompGetLibrary(), "qvBitmapCompResample: arena too small for the filter rows");
        return false;
    }
    // The footprint's area in thousandths, on the same scale as the summed weights. With d = e =
    // 1.5 it is 2250, matching the first pixel's weights 1000 + 500 + 500 + 250.
    const int64_t divisor = static_cast<int64_t>(d * e * 1000.0f);
    for (int32_t i = 0; i < out.height; ++i) {
        memset(sums, 0, sizeof(int64_t) * 3 * out.width);
        const float y0 = static_cast<float>(i) * e;
        const float y1 = y0 + e;
        // Starts at the row holding the footprint's top edge and stops before its bottom edge. The
        // height test catches a footprint that rounding pushes beyond the last row.
        for (int32_t r = static_cast<int32_t>(y0); r < in.height && static_cast<float>(r) < y1; ++r) {
            const int64_t wy = Coverage(r, y0, y1);
            for (int32_t j = 0; j < out.width; ++j) {
                const float x0 = static_cast<float>(j) * d;
                const float x1 = x0 + d;
                for (int32_t c = static_cast<int32_t>(x0); c < in.width && static_cast<float>(c) < x1; ++c) {
                    // The product of two thousandths is in millionths, so dividing by 1000 brings
                    // it back to the divisor's scale.
                    const int64_t weight = Coverage(c, x0, x1) * wy / 1000;
                    const uint8_t* p = in.At(r, c);
                    for (int k = 0; k < 3; ++k) {
                        // 64 bits are needed for strong reductions: shrinking 1000 times each way
                        // sums weights of about 1e9, and times 255 that exceeds 32 bits.
                        sums[3 * j + k] += p[k] * weight;
                    }
                }
            }
        }
        for (int32_t j = 0; j < out.width; ++j) {
            int channel[3];
            for (int k = 0; k < 3; ++k) {
                const int64_t v = divisor > 0 ? sums[3 * j + k] / divisor : 0;
                // Weights and divisor are truncated separately, so a bright pixel's quotient may
                // come out above 255, which would wrap in Put.
                channel[k] = static_cast<int>(v > 255 ? 255 : v);
            }
            out.Put(i, j, channel[0], channel[1], channel[2]);
        }
    }
    return true;
}

}  // namespace

bool qvBitmapCompResample(const uint8_t* source, qvBitmapCompArena* arena, int32_t sourceWidth, int32_t sourceHeight,
                          int32_t sourcePixelSize, int32_t width, int32_t height, uint8_t* output,
                          int32_t outputPixelSize, int32_t method) {
    qvLibrary& lib = qvBitmapCompGetLibrary();
    const bool known = method == QV_RESAMPLE_TEST || method == QV_RESAMPLE_NEAREST || method == QV_RESAMPLE_SMOOTH;
    const bool sizes = width > 0 && height > 0 && sourceWidth > 0 && sourceHeight > 0;
    const bool pixelSizes = (sourcePixelSize == 3 || sourcePixelSize == 4) && (outputPixelSize == 3 || outputPixelSize == 4);
    if (!known || !sizes || !pixelSizes || !source || !output) {
        QV_LOG_ERR(lib, "qvBitmapCompResample: cannot resample %dx%d to %dx%d with the %s method", sourceWidth,
                   sourceHeight, width, height, MethodName(method));
        return false;
    }
    const uint32_t start = qvSysTickCount();
    // Taken whatever the method, so even the test mode yields a plain copy here. Equal sizes with
    // different pixel sizes go on to the filters, where both scales are 1.
    if (width == sourceWidth && height == sourceHeight && sourcePixelSize == outputPixelSize) {
        memcpy(output, source, static_cast<size_t>(width) * height * outputPixelSize);
        qvDebugLog(lib, "[JPG] Resample image done in %f ms (direct copy method)\n",
                   static_cast<double>(qvSysTickCount() - start));
        return true;
    }
    const Picture in{source, sourceWidth, sourceHeight, sourcePixelSize};
    const Target out{output, width, height, outputPixelSize};
    const float d = static_cast<float>(sourceWidth) / static_cast<float>(width);
    const float e = static_cast<float>(sourceHeight) / static_cast<float>(height);
    bool ok = true;
    if (method == QV_RESAMPLE_TEST) {
        TestPattern(out);
    } else if (method == QV_RESAMPLE_NEAREST) {
        // Neither this nor the bilinear path uses the arena, so a null arena matters only when
        // both sides shrink with the smooth method.
        Nearest(in, out, d, e);
    } else if (width < sourceWidth && height < sourceHeight) {
        ok = BoxFilter(in, out, d, e, arena);
    } else {
        Bilinear(in, out, d, e);
    }
    qvDebugLog(lib, "[JPG] Resample image done in %f ms (%s method)\n", static_cast<double>(qvSysTickCount() - start),
               MethodName(method));
    return ok;
}
