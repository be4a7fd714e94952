#pragma once
// Internal to qvRender: other targets include qvRender/qvRender.h instead.
// The floating-point accumulation buffer of the supersampled capture: red, green and blue floats per
// pixel (pixel (x, y) at x + y * width), summed from 8-bit frames and scaled by the frame count.

#include <cstdint>

class qvRenderAccumBuffer {
public:
    qvRenderAccumBuffer() = default;
    qvRenderAccumBuffer(int32_t width, int32_t height) { Create(width, height); }
    ~qvRenderAccumBuffer() { Free(); }
    qvRenderAccumBuffer(const qvRenderAccumBuffer&) = delete;
    qvRenderAccumBuffer& operator=(const qvRenderAccumBuffer&) = delete;

    // False when data already exists, for a size of 0 or less, or when memory is short; zeroed.
    bool Create(int32_t width, int32_t height);
    void Clear();
    // Adds bytes 0, 1, 2 of every 4-byte pixel, / 255; false (nothing added) unless count = width * height.
    bool Add(const uint8_t* pixels, int64_t count);
    void Scale(float divisor);
    void Free();

    const float* Data() const { return data; }
    int32_t Width() const { return width; }
    int32_t Height() const { return height; }

private:
    float* data = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};
