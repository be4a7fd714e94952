/*
 * Runs the render library on the null device and counts what the two hold. A harness calls
 * FuzzRenderNextInput before an input, which starts the library if needed and clears leftovers,
 * then compares its answer with FuzzRenderNow after unloading. Both answers come from the same
 * count, so any difference is something the input's resources left behind.
 */
#include "FuzzRender.h"

#include <cstring>

#include "FuzzHarness.h"
#include "gfx/GfxDeviceNull.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRender.h"

namespace {

constexpr uint32_t kFuzzRenderArenaSlack = 10240;  // what the Render service adds to the library's figure

static_assert(kRenderRegistryCount <= 8, "FuzzRenderHoldings counts at most 8 registries");

void StartRender() {
    // The static's initializer runs the whole start on the first call only.
    static bool started = [] {
        GfxNullResetState();
        qvRender& library = qvRenderGetLibrary();
        library.config = qvRenderConfig{};
        library.config.backend = kGfxBackendNull;
        library.state = QV_RENDER_READY;
        qvRenderDeviceSettings& settings = qvRenderGetDeviceSettings();
        settings = qvRenderDeviceSettings{};
        settings.width = 640;
        settings.height = 480;
        settings.flags = kRenderSettingsWindowed;
        // The library's figure is asked for once the configuration and device settings are in
        // place, and the arena is sized from it before Init.
        const uint32_t size = static_cast<uint32_t>(library.GetMemorySize() + kFuzzRenderArenaSlack);
        static uint8_t* arena = static_cast<uint8_t*>(qvMemAllocAligned(size, 16));
        qvRenderInstallDeviceLayer();  // device textures, the state cache and the shader registry
        library.config.arenaStart = arena;
        library.config.arenaSize = size;
        FUZZ_CHECK(library.Init(), "the render library did not start on the null device (state %d)", library.state);
        // Made after Init, so at exit it stops the library first and only then frees the arena the
        // library was given.
        static struct Stopper {
            ~Stopper() {
                qvRenderGetLibrary().Term();
                qvMemFree(arena);
            }
        } stopper;
        return true;
    }();
    (void)started;
}

}  // namespace

bool FuzzRenderHoldings::operator==(const FuzzRenderHoldings& other) const {
    return textures == other.textures && buffers == other.buffers &&
           memcmp(registered, other.registered, sizeof registered) == 0;
}

FuzzRenderHoldings FuzzRenderNow() {
    FuzzRenderHoldings now;
    const GfxNullState& device = GfxNullGetState();
    // Released plain textures park in the recycling cache until the device goes: they are not held.
    now.textures = device.liveTextures - qvRenderGetTextureCache().Count(qvRenderTextureCache::kParked);
    now.buffers = device.liveBuffers;
    for (int i = 0; i < kRenderRegistryCount; ++i) {
        now.registered[i] = qvRenderGetRenderer().registries[i].Count();
    }
    return now;
}

FuzzRenderHoldings FuzzRenderNextInput() {
    StartRender();
    GfxNullState& device = GfxNullGetState();
    device.calls.clear();
    device.draws.clear();
    // Emptied before the count, so parked textures do not pile up from one input to the next.
    qvRenderGetTextureCache().ReleaseParkedTextures();
    return FuzzRenderNow();
}

uint8_t* FuzzRenderImageCopy(const uint8_t* data, size_t size) {
    // Empty input still gets a block of 16 bytes, so callers have an image to pass on and free as
    // usual.
    uint8_t* image = static_cast<uint8_t*>(qvMemAllocAligned(size ? size : 16, 16));
    FUZZ_CHECK(image != nullptr, "no memory for %zu bytes", size);
    // Tested again because a failed check returns when a handler is installed.
    if (image != nullptr && size > 0) {
        std::memcpy(image, data, size);
    }
    return image;
}
