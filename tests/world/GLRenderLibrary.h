#pragma once
// The render library started on OpenGL in a window of its own, for tests that look at drawn pixels.

#include <gtest/gtest.h>

#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderLifecycle.h"
#include "qvRender/qvRenderStateCache.h"
#include "qvRender/qvRenderTextureCache.h"
#include "window/Window.h"

class GLRenderLibrary {
public:
    // Opens a window of the given size and starts the library in it, from a state cache that knows
    // nothing of the device; every face is drawn whatever its winding. Call under ASSERT_NO_FATAL_FAILURE.
    // With `deviceLayer` the renderer's device layer (materials, the built-in shaders, the patch grid)
    // is installed as the game installs it.
    void Start(int32_t width, int32_t height, uint32_t instances, bool deviceLayer = false) {
        ASSERT_TRUE(WindowSystemInit()) << WindowLastError();
        WindowDesc desc;
        desc.clientWidth = width;
        desc.clientHeight = height;
        window = WindowCreate(desc);
        ASSERT_NE(window, nullptr) << WindowLastError();
        qvRender& library = qvRenderGetLibrary();
        library.config = qvRenderConfig{};
        library.config.backend = kGfxBackendOpenGL;
        library.config.window = window;
        library.config.instances = instances;
        qvRenderDeviceSettings& settings = qvRenderGetDeviceSettings();
        settings = qvRenderDeviceSettings{};
        settings.width = width;
        settings.height = height;
        settings.flags = kRenderSettingsWindowed;
        qvRenderGetRenderer().ops = qvRenderDeviceOps{};
        qvRenderGetLifecycle().Clear();
        if (deviceLayer) {
            qvRenderInstallDeviceLayer();
        }
        qvRenderGetTextureCache().Reset();
        qvRenderTextureLinks().Clear();
        qvRenderStateCache::ResetShadows();
        const uint32_t size = library.GetMemorySize() + kArenaSlack;
        arena = static_cast<uint8_t*>(qvMemAllocAligned(size, 16));
        library.config.arenaStart = arena;
        library.config.arenaSize = size;
        ASSERT_TRUE(library.Init()) << "state " << library.state;
        qvRenderStateCache::SetRenderStateCached(kGfxStateCullMode, 1);
    }

    // Ends the library and closes the window; safe after a failed or no Start.
    void Stop() {
        qvRender& library = qvRenderGetLibrary();
        if (arena) {
            library.Term();
            qvMemFree(arena);
            arena = nullptr;
        }
        library.config = qvRenderConfig{};
        qvRenderGetRenderer().ops = qvRenderDeviceOps{};
        qvRenderGetLifecycle().Clear();
        qvRenderGetDeviceSettings() = qvRenderDeviceSettings{};
        if (window) {
            WindowDestroy(window);
            window = nullptr;
        }
    }

    WindowHandle window = nullptr;

private:
    static constexpr uint32_t kArenaSlack = 10240;
    uint8_t* arena = nullptr;
};
