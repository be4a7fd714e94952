/*
 * Feeds pixel data and shader constants to the renderer's current device, and answers a few format
 * and key-track questions. The upload functions check the device and source, then share one path:
 * lock a level, copy row by row or as one block, zero the rest, unlock. Device calls report
 * failure as a result code or false when the renderer has no device yet. The instance colour is
 * shared state: the drawing code names the bytes, begins the draw, and the first request in that
 * draw converts them.
 */
#include "qvRender/qvRenderDeviceHelpers.h"

#include <cstring>

#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderDeviceSettings.h"
#include "qvRender/qvRenderFormat.h"
#include "qvRender/qvRenderer.h"

namespace {

constexpr float kByteScale = 1.0f / 255.0f;

// Holds a borrowed pointer to the instance's colour bytes beside the floats made from them. The
// bytes are read only at conversion, so they must stay valid until then.
struct InstanceColour {
    const uint8_t* bytes = nullptr;
    bool converted = false;
    float value[4] = {};
};
InstanceColour g_colour;

GfxDevice* Device() { return qvRenderGetRenderer().device; }

// Copies `rows` rows into a locked region `pitch` apart, at most `pitch` bytes a row; zeroes what the
// source leaves of the region's `regionBytes`.
void CopyRows(const GfxLockedBox& box, uint32_t regionBytes, uint8_t* destination, const uint8_t* source,
              uint32_t rowBytes, uint32_t rows) {
    const uint32_t pitch = static_cast<uint32_t>(box.rowPitch);
    // A pitch of zero gives zero rows, which avoids the division and makes the whole call do
    // nothing. With 4096 region bytes and a pitch of 256 there are 16 rows; a source of 10 rows
    // fills ten and the last six are zeroed.
    const uint32_t lockRows = pitch ? regionBytes / pitch : 0;
    const uint32_t copied = rows < lockRows ? rows : lockRows;
    if (pitch == rowBytes) {
        memcpy(destination, source, static_cast<size_t>(copied) * rowBytes);
    } else {
        // The shorter length wins, so a long source row is cut at the pitch instead of running
        // into the next row. When the pitch is longer, the padding bytes at the end of each copied
        // row are left as they were.
        const uint32_t length = rowBytes < pitch ? rowBytes : pitch;
        for (uint32_t r = 0; r < copied; ++r) {
            memcpy(destination + static_cast<size_t>(r) * pitch, source + static_cast<size_t>(r) * rowBytes, length);
        }
    }
    if (copied < lockRows) {
        memset(destination + static_cast<size_t>(copied) * pitch, 0, static_cast<size_t>(lockRows - copied) * pitch);
    }
}

// Zero or negative slice pitches become 0, which CopyRows treats as a region without rows; a plain
// cast would turn a negative one into a huge size.
uint32_t RegionBytes(const GfxLockedBox& box) {
    return box.slicePitch > 0 ? static_cast<uint32_t>(box.slicePitch) : 0;
}

}  // namespace

// Block formats are counted per texel row, so callers pass texel rows too. DXT1 at width 64 gives
// 32 bytes, and four such rows make the 128 bytes of one row of 16 blocks. Formats not listed
// count as four bytes a texel.
uint32_t qvRenderDeviceRowBytes(GfxFormat format, uint32_t width) {
    switch (format) {
    case kGfxFormatR5G6B5:
    case kGfxFormatA1R5G5B5:
    case kGfxFormatD15S1:
    case kGfxFormatD16:
    case kGfxFormatL16:
    case kGfxFormatR16F: return 2 * width;
    case kGfxFormatA16B16G16R16:
    case kGfxFormatQ16W16V16U16:
    case kGfxFormatA16B16G16R16F:
    case kGfxFormatG32R32F: return 8 * width;
    case kGfxFormatL8:
    case kGfxFormatATI2:
    case kGfxFormatDXT3:
    case kGfxFormatDXT5: return width;
    case kGfxFormatA32B32G32R32F: return 16 * width;
    case kGfxFormatDXT1: return width / 2;
    default: return 4 * width;
    }
}

namespace {

// Locks one level (of one face), copies `slices` slices of `rows` rows into it and unlocks it.
GfxResult CopyIntoLevel(GfxDevice& device, GfxTexture texture, int32_t level, int32_t face, const uint8_t* source,
                        uint32_t rowBytes, uint32_t rows, uint32_t slices) {
    GfxLockedBox box;
    const GfxResult locked = device.LockTexture(texture, level, face, kGfxLockDiscard, &box);
    if (locked != kGfxOk) {
        return locked;
    }
    for (uint32_t slice = 0; slice < slices; ++slice) {
        // Source slices are packed tightly, rows * rowBytes apart, while the locked ones lie
        // slicePitch apart, so the two sides advance separately. The casts to size_t keep the
        // offsets of large volumes from overflowing 32 bits.
        CopyRows(box, RegionBytes(box), box.bits + static_cast<size_t>(slice) * static_cast<size_t>(box.slicePitch),
                 source + static_cast<size_t>(slice) * rows * rowBytes, rowBytes, rows);
    }
    return device.UnlockTexture(texture, level, face);
}

}  // namespace

GfxResult qvRenderUploadLevel(GfxTexture texture, int32_t level, const uint8_t* source, uint32_t rowBytes,
                              uint32_t rows) {
    GfxDevice* device = Device();
    if (!device || !source) {
        return kGfxInvalidCall;
    }
    return CopyIntoLevel(*device, texture, level, 0, source, rowBytes, rows, 1);
}

GfxResult qvRenderUploadCubeFaces(GfxTexture texture, int32_t level, const uint8_t* source, uint32_t rowBytes,
                                  uint32_t rows, uint32_t faceStride) {
    GfxDevice* device = Device();
    if (!device || !source) {
        return kGfxInvalidCall;
    }
    GfxResult result = kGfxOk;
    for (int32_t face = 0; face < kRenderCubeFaces; ++face, source += faceStride) {
        const GfxResult copied = CopyIntoLevel(*device, texture, level, face, source, rowBytes, rows, 1);
        // Keeps the first failure while the loop goes on. The source advances in the loop header
        // even after a failed face, so later faces still read their own data.
        result = result == kGfxOk ? copied : result;
    }
    return result;
}

GfxResult qvRenderUploadVolumeLevel(GfxTexture texture, int32_t level, const uint8_t* source, uint32_t rowBytes,
                                    uint32_t rows, uint32_t slices) {
    GfxDevice* device = Device();
    if (!device || !source) {
        return kGfxInvalidCall;
    }
    return CopyIntoLevel(*device, texture, level, 0, source, rowBytes, rows, slices);
}

GfxResult qvRenderCopySurface(GfxTexture source, GfxTexture destination, const GfxRect* sourceRect,
                              const GfxRect* destinationRect, GfxTextureFilter filter) {
    GfxDevice* device = Device();
    if (!device || source.id == 0 || destination.id == 0) {
        return kGfxInvalidCall;
    }
    return device->StretchTexture(source, sourceRect, destination, destinationRect, filter);
}

bool qvRenderCopyTextureHandle(const qvRenderTexture& source, const qvRenderTexture& destination,
                               const GfxRect* sourceRect, const GfxRect* destinationRect, GfxTextureFilter filter) {
    if (!source.bitmap || !destination.bitmap) {
        return false;
    }
    const GfxTexture from = qvRenderBitmap::DeviceTexture(source.bitmap);
    const GfxTexture to = qvRenderBitmap::DeviceTexture(destination.bitmap);
    if (from.id == 0 || to.id == 0) {
        return false;
    }
    return qvRenderCopySurface(from, to, sourceRect, destinationRect, filter) == kGfxOk;
}

bool qvRenderSetShaderConstantBySemantic(const qvRenderConstantMap& map, int32_t semantic, const float* data,
                                         int32_t vectors, int32_t registerOffset) {
    // The order matters: the table and the range are tested before the table is indexed.
    if (!map.table || semantic < 0 || semantic >= kRenderConstantSemantics || map.table[semantic].reg < 0) {
        return false;
    }
    GfxDevice* device = Device();
    if (!device) {
        return false;
    }
    // The offset reaches into a constant spanning several registers: a semantic at register 129
    // with offset 6 is written from register 135.
    const int32_t reg = map.table[semantic].reg + registerOffset;
    if (map.shaderKind == 0) {
        device->SetVertexShaderConstants(reg, data, vectors);
    } else {
        device->SetPixelShaderConstants(reg, data, vectors);
    }
    return true;
}

// Only the pointer changes here. If a colour was already converted, the new bytes show only after
// qvRenderBeginDrawColour clears the flag.
void qvRenderSetCurrentInstanceColour(const uint8_t* colourBytes) { g_colour.bytes = colourBytes; }

void qvRenderBeginDrawColour() { g_colour.converted = false; }

const float* qvRenderGetInstanceColour() {
    // Later requests in the same draw reuse the stored floats. Without bytes nothing is converted,
    // and the values of the last conversion are returned, or zeros if there was none.
    if (g_colour.bytes && !g_colour.converted) {
        for (int i = 0; i < 4; ++i) {
            g_colour.value[i] = static_cast<float>(g_colour.bytes[i]) * kByteScale;
        }
        g_colour.converted = true;
    }
    return g_colour.value;
}

// Past the last key: lower = last, upper = 0 (the track wraps), fraction towards the first key. Inside:
// j starts at n / 2, halves while the key is above x, then walks up to the first key above x. One key
// (or none) gives segment 0..0 and fraction 0; x below the first key gives fraction 0.
float qvRenderFindKeySegment(int32_t count, const float* keys, float x, int32_t* lower, int32_t* upper) {
    *lower = 0;
    *upper = 0;
    if (count <= 1 || !keys) {
        return 0.0f;
    }
    const int32_t last = count - 1;
    if (x >= keys[last]) {
        *lower = last;
        const float span = keys[0] - keys[last];
        return span > 0.0f ? (x - keys[last]) / span : 0.0f;
    }
    // With keys 0, 10, 20, 30, 40 and x = 25, j starts at 2, stays there because 20 is not above
    // 25, then walks to 3: segment 2..3, fraction 0.5. With x = 5, j halves to 1 and stops:
    // segment 0..1, fraction 0.5.
    int32_t j = count / 2;
    while (keys[j] > x && j > 1) {
        j /= 2;
    }
    if (j < 1) {
        j = 1;
    }
    while (j < last && x >= keys[j]) {
        ++j;
    }
    *upper = j;
    *lower = j - 1;
    // Two keys at the same time give a zero span, answered as fraction 0 rather than a division by
    // zero. An x below the first key makes the fraction negative, which the last line raises to 0.
    const float span = keys[j] - keys[j - 1];
    const float fraction = span > 0.0f ? (x - keys[j - 1]) / span : 0.0f;
    return fraction > 0.0f ? fraction : 0.0f;
}

bool qvRenderIsTargetFormatDepthCompatible(int32_t format) {
    GfxSystem* system = qvRenderGetRenderer().system;
    if (!system) {
        return false;
    }
    const qvRenderDeviceSettings& settings = qvRenderGetDeviceSettings();
    return system->CheckDepthStencilMatch(settings.adapter, settings.deviceType,
                                          qvRenderFormatToDevice(settings.backBufferFormat),
                                          qvRenderFormatToDevice(format), kGfxFormatD24S8) == kGfxOk;
}

// Every declaration type of the layer is read by both backends; a type past them is not.
bool qvRenderIsDeclarationSupported(const GfxVertexElement* elements, int32_t capacity) {
    // The end marker is tested before the type, so the marker's own type is not judged. A
    // declaration without a marker stops at the capacity, and a null one skips the loop and
    // answers false.
    for (int32_t i = 0; elements && i < capacity && elements[i].stream != kRenderDeclarationEnd; ++i) {
        if (elements[i].type >= kGfxDeclTypeCount) {
            return false;
        }
    }
    return elements != nullptr;
}

void qvRenderSafeRelease(GfxTexture* texture) {
    if (!texture || texture->id == 0) {
        return;
    }
    // The handle is cleared below even when there is no device, so a second call on it does
    // nothing.
    if (GfxDevice* device = Device()) {
        device->ReleaseTexture(*texture);
    }
    *texture = GfxTexture{};
}
