/*
 * Translates between the engine's pixel format numbers and device formats by table lookup. The
 * reverse direction has no table of its own: it searches by calling the forward function for each
 * number, so a change to the tables reaches both directions.
 */
#include "qvRender/qvRenderFormat.h"

namespace {

constexpr int32_t kRepeatedFormats = 28;  // 28..55 repeat 0..27

constexpr GfxFormat kBaseFormats[kRepeatedFormats] = {
    kGfxFormatR8G8B8,        kGfxFormatA8R8G8B8,    kGfxFormatX8R8G8B8,      kGfxFormatA8R8G8B8,
    kGfxFormatR5G6B5,        kGfxFormatA1R5G5B5,    kGfxFormatA8,            kGfxFormatA8R3G3B2,
    kGfxFormatA2R10G10B10,   kGfxFormatG16R16,      kGfxFormatA16B16G16R16,  kGfxFormatL8,
    kGfxFormatL16,           kGfxFormatV8U8,        kGfxFormatQ8W8V8U8,      kGfxFormatV16U16,
    kGfxFormatQ16W16V16U16,  kGfxFormatR16F,        kGfxFormatG16R16F,       kGfxFormatA16B16G16R16F,
    kGfxFormatR32F,          kGfxFormatG32R32F,     kGfxFormatA32B32G32R32F, kGfxFormatDXT1,
    kGfxFormatDXT2,          kGfxFormatDXT3,        kGfxFormatDXT4,          kGfxFormatDXT5,
};

// Numbers 61 to 68.
constexpr GfxFormat kHighFormats[] = {
    kGfxFormatATI2,  kGfxFormatD32,     kGfxFormatD15S1, kGfxFormatD24S8,
    kGfxFormatD24X8, kGfxFormatD24X4S4, kGfxFormatD16,   kGfxFormatD24FS8,
};
constexpr int32_t kFirstHighFormat = 61;
constexpr int32_t kHighFormatCount = static_cast<int32_t>(sizeof kHighFormats / sizeof kHighFormats[0]);

}  // namespace

GfxFormat qvRenderFormatToDevice(int32_t format) {
    if (format >= 0 && format < 2 * kRepeatedFormats) {
        // Number 31 gives 31 % 28 = 3, the same A8R8G8B8 entry as number 3.
        return kBaseFormats[format % kRepeatedFormats];
    }
    if (format >= kFirstHighFormat && format < kFirstHighFormat + kHighFormatCount) {
        return kHighFormats[format - kFirstHighFormat];
    }
    // Reached by negative numbers, 56 to 60, and 69 upwards.
    return kGfxFormatUnknown;
}

int32_t qvRenderFormatFromDevice(GfxFormat format) {
    if (format == kGfxFormatUnknown) {
        return kRenderFormatNone;
    }
    // Counting up makes the lowest number win, so a round trip can change it: 31 becomes A8R8G8B8,
    // which comes back as 1.
    for (int32_t number = 0; number < kRenderFormatCount; ++number) {
        if (qvRenderFormatToDevice(number) == format) {
            return number;
        }
    }
    return kRenderFormatNone;
}
