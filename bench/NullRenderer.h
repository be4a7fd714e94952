#pragma once
// The render library on the null graphics device with the device and effect layers, for the benchmarks
// whose frame fills the renderer's batches or runs its effects without drawing anything.

#include <cstdint>

#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRender.h"

struct NullRenderer {
    static constexpr uint32_t kArenaSlack = 10240;

    NullRenderer() {
        qvRender& library = qvRenderGetLibrary();
        library.config = qvRenderConfig{};
        library.config.backend = kGfxBackendNull;
        library.config.passBinderCapacity = kRenderPassPoolLimit;
        qvRenderDeviceSettings& settings = qvRenderGetDeviceSettings();
        settings.width = 640;
        settings.height = 480;
        settings.flags = kRenderSettingsWindowed;
        qvRenderInstallDeviceLayer();
        qvRenderInstallEffectLayer();
        const uint32_t size = library.GetMemorySize() + kArenaSlack;
        arena = static_cast<uint8_t*>(qvMemAllocAligned(size, 16));
        library.config.arenaStart = arena;
        library.config.arenaSize = size;
        ready = library.Init();
    }
    ~NullRenderer() {
        qvRenderGetLibrary().Term();
        qvMemFree(arena);
    }
    NullRenderer(const NullRenderer&) = delete;
    NullRenderer& operator=(const NullRenderer&) = delete;

    uint8_t* arena = nullptr;
    bool ready = false;
};
