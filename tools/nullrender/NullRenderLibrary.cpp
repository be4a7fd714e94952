/*
 * Starts the one shared render library on the null device and puts its configuration back to
 * defaults when the object ends. Since that state is global, two of these objects must not be
 * alive at once.
 */
#include "NullRenderLibrary.h"

#include "gfx/GfxDeviceNull.h"
#include "qvMemMaster/qvMemHeap.h"

namespace {

constexpr uint32_t kArenaSlack = 10240;

}  // namespace

NullRenderLibrary::NullRenderLibrary(const Configure& configure) {
    GfxNullResetState();
    qvRender& library = qvRenderGetLibrary();
    library.config = qvRenderConfig{};
    library.config.backend = kGfxBackendNull;
    qvRenderDeviceSettings& settings = qvRenderGetDeviceSettings();
    settings = qvRenderDeviceSettings{};
    settings.width = 640;
    settings.height = 480;
    settings.flags = kRenderSettingsWindowed;
    if (configure) {
        configure(library.config);
    }
    // Asked after `configure` has run, because the caller's settings can change the memory needed.
    const uint32_t size = library.GetMemorySize() + kArenaSlack;
    arena = static_cast<uint8_t*>(qvMemAllocAligned(size, 16));
    library.config.arenaStart = arena;
    library.config.arenaSize = size;
    ready = library.Init();
}

NullRenderLibrary::~NullRenderLibrary() {
    qvRender& library = qvRenderGetLibrary();
    // The library must end before its arena is freed below.
    library.Term();
    library.config = qvRenderConfig{};
    qvMemFree(arena);
    qvRenderGetDeviceSettings() = qvRenderDeviceSettings{};
}

void NullRenderLibrary::ForgetCalls() {
    GfxNullGetState().calls.clear();
    GfxNullGetState().draws.clear();
}
