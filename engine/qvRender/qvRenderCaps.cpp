/*
 * Turns device capabilities and adapter format checks into engine shader levels, support bits and
 * format numbers. Read takes a snapshot into a qvRenderCaps, whose accessors then answer from
 * stored arrays without asking the device again. The free qvRenderGet and qvRenderCheck functions
 * below it keep no results: they put the question to the GfxSystem on each call, so they can run
 * before any Read. Formats cross the boundary through qvRenderFormatToDevice and
 * qvRenderFormatFromDevice. Callers of qvRenderGetCaps share one object, which holds its defaults
 * until Read fills it.
 */
#include "qvRender/qvRenderCaps.h"

namespace {

// The order here is the order in which qvRenderGetDisplayFormat numbers the usable formats, so
// moving an entry changes what an index means.
constexpr GfxFormat kDisplayFormats[] = {kGfxFormatA2B10G10R10, kGfxFormatX8R8G8B8, kGfxFormatX1R5G5B5,
                                         kGfxFormatR5G6B5};
// Candidates for both depth queries; as above, their order fixes the meaning of the index n.
constexpr GfxFormat kDepthFormats[] = {kGfxFormatD32,     kGfxFormatD15S1, kGfxFormatD24S8, kGfxFormatD24X8,
                                       kGfxFormatD24X4S4, kGfxFormatD16,   kGfxFormatD24FS8};

bool DisplayFormatUsable(GfxSystem& system, int32_t adapter, GfxDeviceType type, bool windowed, GfxFormat format) {
    // The same format is passed as display format and back buffer format, so a format that works
    // only through conversion between the two is not tested for.
    return system.CheckDeviceType(adapter, type, format, format, windowed) == kGfxOk;
}

bool DepthFormatUsable(GfxSystem& system, int32_t adapter, GfxDeviceType type, GfxFormat display,
                       GfxFormat backBuffer, GfxFormat depth) {
    // Two conditions: the format must exist as a depth-stencil surface under this display format,
    // and it must also pair with the back buffer's format. The second call is skipped when the
    // first fails.
    return system.CheckDeviceFormat(adapter, type, display, kGfxUsageDepthStencil, kGfxResourceSurface, depth) ==
               kGfxOk &&
           system.CheckDepthStencilMatch(adapter, type, display, backBuffer, depth) == kGfxOk;
}

// Guards the indexing of surfaceBits and textureBits, which have kRenderFormatCount entries.
bool ValidFormatNumber(int32_t format) { return format >= 0 && format < kRenderFormatCount; }

}  // namespace

qvRenderCaps& qvRenderGetCaps() {
    // Built on the first call. Until Read runs, pixelLevel is kRenderPixelLevelBeforeCaps but the
    // support arrays are zero, so PixelLevelSupported answers false even for that level.
    static qvRenderCaps caps;
    return caps;
}

// The result is an index into vertexSupported, so higher means more capable. Major version 2
// splits in two: extension flag bit 0 together with an extension value of 1 gives level 2, and
// anything else gives level 1. Major versions from 3 up give level 3.
int32_t qvRenderCaps::VertexLevelOf(const GfxCaps& caps) {
    if (caps.vertexShaderMajor < 1) {
        return -1;
    }
    if (caps.vertexShaderMajor == 1) {
        return 0;
    }
    if (caps.vertexShaderMajor == 2) {
        return (caps.vertexShaderExtFlags & 1) && caps.vertexShaderExtValue == 1 ? 2 : 1;
    }
    return 3;
}

int32_t qvRenderCaps::PixelLevelOf(const GfxCaps& caps) {
    if (caps.pixelShaderMajor < 1) {
        return -1;
    }
    if (caps.pixelShaderMajor == 1) {
        // Clamping the minor version to 1..4 keeps the result in 0..3: minor 0 gives level 0, and
        // minor 4 gives level 3.
        const int32_t minor = caps.pixelShaderMinor < 1 ? 1 : (caps.pixelShaderMinor > 4 ? 4 : caps.pixelShaderMinor);
        return minor - 1;
    }
    if (caps.pixelShaderMajor == 2) {
        // Too few instruction slots mean the plain 2.0 level, whatever the extension flags say.
        // With 512 slots or more, flag bit 0 chooses between 2a (level 5) and 2b (level 6).
        if (caps.pixelShaderInstructionSlots < kRenderLongPixelShaderSlots) {
            return 4;
        }
        return (caps.pixelShaderExtFlags & 1) ? kRenderPixelLevel2a : kRenderPixelLevel2b;
    }
    return 7;
}

// Starts from a default object, so nothing from an earlier Read survives and formats skipped in
// the loop below keep zero bits.
void qvRenderCaps::Read(GfxSystem& system, const qvRenderDeviceSettings& settings) {
    *this = qvRenderCaps{};
    GfxCaps caps;
    if (system.GetDeviceCaps(settings.adapter, settings.deviceType, &caps) != kGfxOk) {
        // After a failed call the output is replaced by a default GfxCaps, so partly written
        // values are not used.
        caps = GfxCaps{};
    }
    vertexLevel = VertexLevelOf(caps);
    pixelLevel = PixelLevelOf(caps);
    declTypes = caps.declTypes;
    // Levels are cumulative: level 2 marks entries 0, 1 and 2. A level of -1 runs no iterations
    // and leaves the array clear. The pixel loop works the same way.
    for (int32_t level = 0; level <= vertexLevel; ++level) {
        vertexSupported[level] = 1;
    }
    for (int32_t level = 0; level <= pixelLevel; ++level) {
        pixelSupported[level] = 1;
    }
    // The two extended 2.x models exclude each other: a device has one of them.
    if (pixelLevel == kRenderPixelLevel2b) {
        pixelSupported[kRenderPixelLevel2a] = 0;
    } else if (pixelLevel == kRenderPixelLevels - 1) {
        // At the top pixel level the loop has marked both 2a and 2b, so the flag decides which one
        // to clear. With bit 0 set, entry 6 is cleared and entry 5 stays.
        pixelSupported[(caps.pixelShaderExtFlags & 1) ? kRenderPixelLevel2b : kRenderPixelLevel2a] = 0;
    }
    maxTextureWidth = caps.maxTextureWidth;
    maxTextureHeight = caps.maxTextureHeight;
    instancing = 0;

    GfxDisplayMode mode;
    // The initial value stands if the mode query writes nothing, since its result is not checked.
    // The format checks below are all made relative to this display format.
    GfxFormat display = kGfxFormatX8R8G8B8;
    system.GetAdapterDisplayMode(settings.adapter, &mode, &display);
    const int32_t adapter = settings.adapter;
    const GfxDeviceType type = settings.deviceType;
    for (int32_t number = 0; number < kRenderFormatCount; ++number) {
        const GfxFormat f = qvRenderFormatToDevice(number);
        // Engine formats without a device counterpart cannot be queried.
        if (f == kGfxFormatUnknown) {
            continue;
        }
        auto serves = [&](uint32_t usage, GfxResourceKind kind) {
            return system.CheckDeviceFormat(adapter, type, display, usage, kind, f) == kGfxOk;
        };
        uint8_t surface = 0;
        // Blending and sample counts matter only for a render target, so they are asked for inside
        // this test. A target that blends and takes 2 samples but not 4 ends as 0x1 | 0x2 | 0x4 =
        // 0x7.
        if (serves(kGfxUsageRenderTarget, kGfxResourceSurface)) {
            surface |= kRenderSurfaceTarget;
            surface |= serves(kGfxUsageRenderTarget | kGfxUsagePostPixelShaderBlending, kGfxResourceSurface)
                           ? kRenderSurfaceTargetBlend : 0;
            surface |= system.CheckDeviceMultiSampleType(adapter, type, f, settings.Windowed(), 2) == kGfxOk
                           ? kRenderSurfaceSamples2 : 0;
            surface |= system.CheckDeviceMultiSampleType(adapter, type, f, settings.Windowed(), 4) == kGfxOk
                           ? kRenderSurfaceSamples4 : 0;
        }
        uint8_t texture = 0;
        // Unlike the surface bits, the four texture bits are tested independently of each other.
        texture |= serves(0, kGfxResourceTexture) ? kRenderTextureUsable : 0;
        texture |= serves(kGfxUsageRenderTarget, kGfxResourceTexture) ? kRenderTextureTarget : 0;
        texture |= serves(kGfxUsageRenderTarget | kGfxUsagePostPixelShaderBlending, kGfxResourceTexture)
                       ? kRenderTextureTargetBlend : 0;
        texture |= serves(kGfxUsageVertexTexture, kGfxResourceTexture) ? kRenderTextureVertex : 0;
        surfaceBits[number] = surface;
        textureBits[number] = texture;
    }
}

bool qvRenderCaps::VertexLevelSupported(int32_t level) const {
    // The range check comes first, so -1, the level of a device without shaders, is answered with
    // false instead of being used as an index.
    return level >= 0 && level < kRenderVertexLevels && vertexSupported[level] != 0;
}

bool qvRenderCaps::PixelLevelSupported(int32_t level) const {
    return level >= 0 && level < kRenderPixelLevels && pixelSupported[level] != 0;
}

// An invalid format number reads as no support at all.
uint8_t qvRenderCaps::SurfaceBits(int32_t format) const { return ValidFormatNumber(format) ? surfaceBits[format] : 0; }

uint8_t qvRenderCaps::TextureBits(int32_t format) const { return ValidFormatNumber(format) ? textureBits[format] : 0; }

int32_t qvRenderGetDisplayFormatCount(GfxSystem& system, int32_t adapter, GfxDeviceType type, bool windowed) {
    int32_t count = 0;
    for (GfxFormat format : kDisplayFormats) {
        count += DisplayFormatUsable(system, adapter, type, windowed, format) ? 1 : 0;
    }
    return count;
}

int32_t qvRenderGetDisplayFormat(GfxSystem& system, int32_t adapter, GfxDeviceType type, bool windowed, int32_t n) {
    for (GfxFormat format : kDisplayFormats) {
        // The decrement runs only for usable formats, so n counts those and not table entries. If
        // the first and third entries are usable, n = 1 passes the first, drops to 0 and returns
        // the third. A negative n, or one past the count, ends in kRenderFormatNone.
        if (DisplayFormatUsable(system, adapter, type, windowed, format) && n-- == 0) {
            return qvRenderFormatFromDevice(format);
        }
    }
    return kRenderFormatNone;
}

int32_t qvRenderGetDepthFormatCount(GfxSystem& system, int32_t adapter, GfxDeviceType type, int32_t display,
                                    int32_t backBuffer) {
    const GfxFormat d = qvRenderFormatToDevice(display);
    const GfxFormat b = qvRenderFormatToDevice(backBuffer);
    int32_t count = 0;
    for (GfxFormat depth : kDepthFormats) {
        count += DepthFormatUsable(system, adapter, type, d, b, depth) ? 1 : 0;
    }
    return count;
}

int32_t qvRenderGetDepthFormat(GfxSystem& system, int32_t adapter, GfxDeviceType type, int32_t display,
                               int32_t backBuffer, int32_t n) {
    const GfxFormat d = qvRenderFormatToDevice(display);
    const GfxFormat b = qvRenderFormatToDevice(backBuffer);
    for (GfxFormat depth : kDepthFormats) {
        // Numbers the usable depth formats as qvRenderGetDisplayFormat does, so valid n run from 0
        // to qvRenderGetDepthFormatCount - 1 for the same arguments.
        if (DepthFormatUsable(system, adapter, type, d, b, depth) && n-- == 0) {
            return qvRenderFormatFromDevice(depth);
        }
    }
    return kRenderFormatNone;
}

int32_t qvRenderGetModeCount(GfxSystem& system, int32_t adapter, int32_t format) {
    return system.GetAdapterModeCount(adapter, qvRenderFormatToDevice(format));
}

// On failure *mode is left untouched. On success it carries the caller's own format number rather
// than one converted back from the device.
bool qvRenderGetMode(GfxSystem& system, int32_t adapter, int32_t format, int32_t n, qvRenderDisplayMode* mode) {
    GfxDisplayMode found;
    if (!mode || system.EnumAdapterModes(adapter, qvRenderFormatToDevice(format), n, &found) != kGfxOk) {
        return false;
    }
    *mode = qvRenderDisplayMode{found.width, found.height, found.refreshRate, format};
    return true;
}

bool qvRenderCheckMultisample(GfxSystem& system, const qvRenderDeviceSettings& settings, int32_t format,
                              int32_t multisample, bool windowed) {
    // A multisample number outside the table is asked about as 0 samples. The windowed argument is
    // used here, not the state held in settings.
    const int32_t samples = multisample >= 0 && multisample < kRenderMultisampleCount
                                ? kRenderMultisampleSamples[multisample] : 0;
    return system.CheckDeviceMultiSampleType(settings.adapter, settings.deviceType, qvRenderFormatToDevice(format),
                                             windowed, samples) == kGfxOk;
}
