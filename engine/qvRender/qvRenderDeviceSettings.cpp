/*
 * Holds the one record of device choices and turns it into present parameters. The record can be
 * filled from another record or from the adapter's current mode. Building the parameters may also
 * change it, when the adapter refuses the chosen multisampling.
 */
#include "qvRender/qvRenderDeviceSettings.h"

qvRenderDeviceSettings& qvRenderGetDeviceSettings() {
    static qvRenderDeviceSettings settings;
    return settings;
}

void qvRenderDeviceSettings::Assign(const qvRenderDeviceSettings* other) {
    if (!other || other == this) {
        return;
    }
    // The whole record is copied and these three fields are put back, so a newly added field is
    // copied unless it is saved here too.
    const GfxDeviceType keptType = deviceType;
    const uint32_t keptBehaviour = behaviour;
    const uint64_t keptMemory = videoMemory;
    *this = *other;
    deviceType = keptType;
    behaviour = keptBehaviour;
    videoMemory = keptMemory;
}

bool qvRenderDeviceSettings::FromDisplayMode(GfxSystem& system, bool keepSize, bool windowed) {
    GfxDisplayMode mode;
    GfxFormat format = kGfxFormatUnknown;
    // Nothing has been written yet, so a failed query leaves the record unchanged.
    if (system.GetAdapterDisplayMode(adapter, &mode, &format) != kGfxOk) {
        return false;
    }
    if (!keepSize) {
        width = mode.width;
        height = mode.height;
    }
    backBufferFormat = qvRenderFormatFromDevice(format);
    depthFormat = kRenderFormatD24S8;
    multisample = 0;
    refreshRate = mode.refreshRate;
    flags = windowed ? (flags | kRenderSettingsWindowed) : (flags & ~kRenderSettingsWindowed);
    return true;
}

GfxPresentParams qvRenderDeviceSettings::PresentParameters(GfxSystem& system) {
    GfxPresentParams params;
    params.backBufferWidth = width;
    params.backBufferHeight = height;
    params.backBufferFormat = qvRenderFormatToDevice(backBufferFormat);
    params.backBufferCount = 1;
    params.swapEffect = kGfxSwapDiscard;
    params.window = window;
    params.windowed = Windowed();
    params.autoDepthStencil = true;
    params.depthStencilFormat = qvRenderFormatToDevice(depthFormat);
    params.flags = 0;
    params.refreshRate = params.windowed ? 0 : refreshRate;
    // Guards the table lookup: index 2 gives 4 samples, an index outside 0..2 gives none.
    const bool known = multisample >= 0 && multisample < kRenderMultisampleCount;
    params.multisampleSamples = known ? kRenderMultisampleSamples[multisample] : 0;
    params.multisampleQuality = 0;
    // Needs the back buffer format and windowed state set above. A refusal is also stored in the
    // record, so the next call does not ask again.
    if (params.multisampleSamples != 0 &&
        system.CheckDeviceMultiSampleType(adapter, deviceType, params.backBufferFormat, params.windowed,
                                          params.multisampleSamples) != kGfxOk) {
        multisample = 0;
        params.multisampleSamples = 0;
    }
    // Clamped before the cast to the enum: 7 becomes 4.
    const uint32_t interval = presentationInterval > kRenderMaxPresentInterval ? kRenderMaxPresentInterval
                                                                               : presentationInterval;
    params.presentInterval = static_cast<GfxPresentInterval>(interval);
    return params;
}
