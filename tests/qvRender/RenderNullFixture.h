#pragma once
// A render library on the null graphics device: reset null state, default configuration with the null
// backend, a 640 x 480 windowed device, an arena of the library's own figure. Tests script the null
// state before Start() and read the device's record afterwards.

#include <gtest/gtest.h>

#include <vector>

#include "gfx/GfxDeviceNull.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderCaps.h"
#include "qvRender/qvRenderDeviceSettings.h"
#include "qvRender/qvRenderStateCache.h"
#include "qvRender/qvRenderer.h"

constexpr uint32_t kTestArenaSlack = 10240;  // what the Render service adds to the library's figure

class RenderNullTest : public ::testing::Test {
protected:
    void SetUp() override {
        GfxNullResetState();
        qvRenderStateCache::ResetShadows();
        qvRender& library = qvRenderGetLibrary();
        library.config = qvRenderConfig{};
        library.config.backend = kGfxBackendNull;
        library.state = QV_RENDER_READY;
        library.framesDrawn = 0;
        library.framesPresented = 0;
        qvRenderGetDeviceSettings() = qvRenderDeviceSettings{};
        qvRenderDeviceSettings& settings = qvRenderGetDeviceSettings();
        settings.width = 640;
        settings.height = 480;
        settings.flags = kRenderSettingsWindowed;
        qvRenderGetRenderer().ops = qvRenderDeviceOps{};
        qvRenderGetRenderer().afterReset = nullptr;
    }

    void TearDown() override {
        qvRender& library = qvRenderGetLibrary();
        library.Term();
        library.config = qvRenderConfig{};
        qvMemFree(arena);
        arena = nullptr;
        qvRenderGetRenderer().ops = qvRenderDeviceOps{};
        qvRenderGetRenderer().afterReset = nullptr;
        qvRenderGetDeviceSettings() = qvRenderDeviceSettings{};
    }

    // Gives the library an arena of its figure plus `extra` bytes (which may be negative) and initialises it.
    int32_t Start(int64_t extra = kTestArenaSlack) {
        qvRender& library = qvRenderGetLibrary();
        const uint32_t size = static_cast<uint32_t>(library.GetMemorySize() + extra);
        arena = static_cast<uint8_t*>(qvMemAllocAligned(size ? size : 16, 16));
        library.config.arenaStart = arena;
        library.config.arenaSize = size;
        library.Init();
        return library.state;
    }

    static GfxNullState& Null() { return GfxNullGetState(); }
    static qvRenderer& Renderer() { return qvRenderGetRenderer(); }

    // The calls of the kinds given, in order.
    static std::vector<GfxNullCall> CallsOf(std::initializer_list<GfxNullCall> kinds) {
        std::vector<GfxNullCall> out;
        for (const GfxNullCallRecord& record : Null().calls) {
            for (GfxNullCall kind : kinds) {
                if (record.call == kind) {
                    out.push_back(record.call);
                }
            }
        }
        return out;
    }

    uint8_t* arena = nullptr;
};
