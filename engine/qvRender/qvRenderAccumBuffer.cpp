/*
 * Sums 8-bit frames into float colour channels so that several can be averaged. The order is
 * Create, Add once for each frame, then Scale with the number of frames; Clear zeroes the sums for
 * another round at the same size, and Free must come before a Create of another size.
 */
#include "qvRender/qvRenderAccumBuffer.h"

#include <cstring>

#include "qvMemMaster/qvMemHeap.h"

namespace {
constexpr float kByteToUnit = 0.003921569f;  // 1 / 255
constexpr int32_t kChannels = 3;
}  // namespace

bool qvRenderAccumBuffer::Create(int32_t w, int32_t h) {
    if (data || w <= 0 || h <= 0) {
        return false;
    }
    const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * kChannels * sizeof(float);
    data = static_cast<float*>(qvMemAlloc(bytes));
    if (!data) {
        return false;
    }
    width = w;
    height = h;
    memset(data, 0, bytes);
    return true;
}

void qvRenderAccumBuffer::Clear() {
    if (data) {
        memset(data, 0, static_cast<size_t>(width) * static_cast<size_t>(height) * kChannels * sizeof(float));
    }
}

bool qvRenderAccumBuffer::Add(const uint8_t* pixels, int64_t count) {
    // A count that differs from the buffer's pixels would run past data or leave part of it
    // without the frame.
    if (!data || !pixels || count != static_cast<int64_t>(width) * height) {
        return false;
    }
    for (int64_t i = 0; i < count; ++i) {
        for (int32_t c = 0; c < kChannels; ++c) {
            // Pixel 2 reads bytes 8 to 10 and adds to floats 6 to 8; byte 11 is skipped.
            data[i * kChannels + c] += static_cast<float>(pixels[i * 4 + c]) * kByteToUnit;
        }
    }
    return true;
}

void qvRenderAccumBuffer::Scale(float divisor) {
    if (!data || divisor == 0.0f) {
        return;
    }
    const float factor = 1.0f / divisor;
    const int64_t n = static_cast<int64_t>(width) * height * kChannels;
    for (int64_t i = 0; i < n; ++i) {
        data[i] *= factor;
    }
}

void qvRenderAccumBuffer::Free() {
    qvMemFree(data);
    data = nullptr;
    width = 0;
    height = 0;
}
