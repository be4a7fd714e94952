#pragma once
// The chosen creation parameters of the device (one global record, filled by the Render service) and
// the present parameters built from them.

#include <cstdint>

#include "gfx/GfxDevice.h"
#include "qvRender/qvRenderFormat.h"

constexpr uint32_t kRenderSettingsWindowed = 0x1;
constexpr uint32_t kRenderSettingsReferenceDevice = 0x10000;
constexpr uint32_t kRenderMaxPresentInterval = 4;  // larger intervals count as 4
constexpr int32_t kRenderMultisampleCount = 3;     // indices into kRenderMultisampleSamples
constexpr int32_t kRenderMultisampleSamples[kRenderMultisampleCount] = {0, 2, 4};
constexpr uint64_t kRenderAssumedVideoMemory = 0x10000000;  // 256 MiB, assumed when no device is made

struct qvRenderDeviceSettings {
    int32_t adapter = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t backBufferFormat = kRenderFormatX8R8G8B8;  // engine format numbers
    int32_t depthFormat = kRenderFormatD24S8;
    int32_t multisample = 0;                // index into kRenderMultisampleSamples
    int32_t refreshRate = 0;                // full screen only
    uint32_t presentationInterval = 0;      // 0 immediate, 1..4 vertical blanks
    uint32_t flags = 0;                     // kRenderSettings... bits
    WindowHandle window = nullptr;
    // Assign copies everything above this line.
    GfxDeviceType deviceType = kGfxDeviceHardware;
    uint32_t behaviour = kGfxCreatePureDevice | kGfxCreateHardwareVertexProcessing;
    uint64_t videoMemory = 0;               // estimated at creation

    bool Windowed() const { return (flags & kRenderSettingsWindowed) != 0; }
    // Copies the chosen fields of another record; device type, behaviour and video memory stay. Null: nothing.
    void Assign(const qvRenderDeviceSettings* other);
    // Size, format and refresh of the adapter's current mode (the size kept when asked), depth D24S8,
    // no multisampling, windowed as asked. False when the adapter says nothing.
    bool FromDisplayMode(GfxSystem& system, bool keepSize, bool windowed);
    // The present parameters; a multisample the adapter does not offer for the back buffer falls
    // back to none, in the parameters and in this record.
    GfxPresentParams PresentParameters(GfxSystem& system);
};

qvRenderDeviceSettings& qvRenderGetDeviceSettings();
