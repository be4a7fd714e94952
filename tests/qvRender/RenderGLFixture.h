#pragma once
// A render library on OpenGL under the offscreen driver: a window of the screen's size, a windowed
// device of that size, the default configuration with the test's changes, an arena of the library's own
// figure, and the layers the test names installed. Every global the start touched is put back at the end.

#include <gtest/gtest.h>

#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderDeviceSettings.h"
#include "qvRender/qvRenderEffect.h"
#include "qvRender/qvRenderFont.h"
#include "qvRender/qvRenderLifecycle.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderTextureCache.h"
#include "qvRender/qvRenderer.h"
#include "window/Window.h"

class RenderGLFixture : public ::testing::Test {
protected:
    enum Layers { kNoLayers, kDeviceLayer, kDeviceAndEffectLayers };
    static constexpr uint32_t kArenaSlack = 10240;  // what the Render service adds to the library's figure

    void Start(int32_t width, int32_t height, Layers layers, void (*configure)(qvRenderConfig&) = nullptr) {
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
        if (configure) {
            configure(library.config);
        }
        qvRenderGetDeviceSettings() = qvRenderDeviceSettings{};
        qvRenderDeviceSettings& settings = qvRenderGetDeviceSettings();
        settings.width = width;
        settings.height = height;
        settings.flags = kRenderSettingsWindowed;
        qvRenderGetRenderer().ops = qvRenderDeviceOps{};
        qvRenderGetLifecycle().Clear();
        qvRenderGetTextureCache().Reset();
        qvRenderTextureLinks().Clear();
        if (layers != kNoLayers) {
            qvRenderInstallDeviceLayer();
        }
        if (layers == kDeviceAndEffectLayers) {
            qvRenderInstallEffectLayer();
        }
        const uint32_t size = library.GetMemorySize() + kArenaSlack;
        arena = static_cast<uint8_t*>(qvMemAllocAligned(size, 16));
        library.config.arenaStart = arena;
        library.config.arenaSize = size;
        ASSERT_TRUE(library.Init()) << "state " << library.state;
    }

    void TearDown() override {
        qvRender& library = qvRenderGetLibrary();
        library.Term();
        library.config = qvRenderConfig{};
        qvMemFree(arena);
        arena = nullptr;
        qvRenderGetRenderer().ops = qvRenderDeviceOps{};
        qvRenderGetLifecycle().Clear();
        qvRenderGetDeviceSettings() = qvRenderDeviceSettings{};
        qvRenderGetFont().queueCount = 0;
        WindowDestroy(window);
        window = nullptr;
    }

    WindowHandle window = nullptr;
    uint8_t* arena = nullptr;
};
