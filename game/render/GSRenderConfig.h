#pragma once
// The one place that gives the render library the game's configuration: the pool sizes and switches
// of the library's record and the device settings the first device is made with. The Render service
// calls it in its Init, before it asks the library for its memory size.

#include <cstdint>

#include "qvRender/qvRender.h"

// What the configuration scripts chose for the screen and the render pools.
struct GSRenderVideoSettings {
    WindowHandle window = nullptr;
    bool windowed = false;
    int32_t windowWidth = 0;       // 0: the default screen size
    int32_t windowHeight = 0;
    int32_t fullScreenWidth = 0;
    int32_t fullScreenHeight = 0;
    int32_t refreshRate = 0;       // Hz, full screen
    bool vblWait = false;          // present in step with the vertical blank
    int32_t antialias = 0;         // 0 none, 1 two samples, 2 four samples
    bool hdrRendering = false;     // the scripts ask for floating-point main targets
    bool hdrAllowed = true;        // false keeps the plain mode whatever is asked (tests of that path)
    int32_t maxRenderInstances = 5000;
    int32_t maxHierarchyNodes = 5000;
    GfxBackend backend = kGfxBackendOpenGL;  // the null device in tests
};

// Writes the game's values into the library's configuration (the arena is left to the caller) and the
// device settings. The name-hash switch is set here, before any resource is loaded.
void GSRenderConfigure(const GSRenderVideoSettings& video, qvRenderConfig& config, qvRenderDeviceSettings& settings);
