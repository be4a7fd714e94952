#pragma once
// The engine's pixel format numbers and the device formats they stand for. Numbers 28 to 55 repeat
// 0 to 27; the depth formats sit at 62 to 68; some numbers have no device format.

#include <cstdint>

#include "gfx/GfxDevice.h"

constexpr int32_t kRenderFormatCount = 73;   // numbers 0..72 carry support bits
constexpr int32_t kRenderFormatNone = 74;    // the answer when a device format has no number
constexpr int32_t kRenderFormatX8R8G8B8 = 2;
constexpr int32_t kRenderFormatA8R8G8B8 = 31;
constexpr int32_t kRenderFormatA16B16G16R16F = 19;
constexpr int32_t kRenderFormatD24S8 = 64;

// kGfxFormatUnknown for numbers without a device format (or outside 0..72).
GfxFormat qvRenderFormatToDevice(int32_t format);
// The first number (0..72) whose device format matches, kRenderFormatNone when none does.
int32_t qvRenderFormatFromDevice(GfxFormat format);
