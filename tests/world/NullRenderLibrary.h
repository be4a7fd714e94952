/*
 * Brings the shared render library up on the null device for the life of one object and resets its
 * settings afterwards. The constructor fills in the configuration, lends the library an arena and
 * calls Init; the destructor ends the library before freeing that arena. Both work on the one
 * global library, so two such objects must not overlap.
 */
#pragma once
// The render library started on the null device for tests whose resources install through it.

#include "gfx/GfxDeviceNull.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRender.h"

// The render library on the null device, ended with the object.
class NullRenderLibrary {
public:
    NullRenderLibrary() {
        GfxNullResetState();
        qvRender& library = qvRenderGetLibrary();
        library.config = qvRenderConfig{};
        library.config.backend = kGfxBackendNull;
        // Set before Init, so ready below tells whether Init left the state at ready.
        library.state = QV_RENDER_READY;
        qvRenderGetDeviceSettings() = qvRenderDeviceSettings{};
        qvRenderGetDeviceSettings().width = 640;
        qvRenderGetDeviceSettings().height = 480;
        qvRenderGetDeviceSettings().flags = kRenderSettingsWindowed;
        const uint32_t size = library.GetMemorySize() + 10240;
        arena = static_cast<uint8_t*>(qvMemAllocAligned(size, 16));
        library.config.arenaStart = arena;
        library.config.arenaSize = size;
        library.Init();
        ready = library.state == QV_RENDER_READY;
    }
    ~NullRenderLibrary() {
        qvRender& library = qvRenderGetLibrary();
        library.Term();
        library.config = qvRenderConfig{};
        qvMemFree(arena);
        qvRenderGetDeviceSettings() = qvRenderDeviceSettings{};
    }
    // A copy would end the library and free the same arena twice.
    NullRenderLibrary(const NullRenderLibrary&) = delete;
    NullRenderLibrary& operator=(const NullRenderLibrary&) = delete;
    bool ready = false;

private:
    uint8_t* arena = nullptr;
};
