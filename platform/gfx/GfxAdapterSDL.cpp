// The system's adapter over SDL's display modes; the shader model follows from the OpenGL version.

#include <SDL.h>
#if defined(MRV_SANITIZE_ADDRESS)
#include <sanitizer/lsan_interface.h>
#endif

#include "gfx/GfxAdapter.h"
#include "gfx/GfxDeviceGLLocal.h"
#include "window/WindowNative.h"

namespace {

constexpr int32_t kShaderModelFull = 3;   // OpenGL 3.3 core runs every shader of the game
constexpr int32_t kShaderModelBasic = 2;

class GfxAdapterSDL : public GfxAdapter {
public:
    bool Create() override;
    void Release() override;
    void GetShaderVersions(int32_t* vertexMajor, int32_t* pixelMajor) override;
    bool GetCurrentDisplayMode(GfxDisplayMode* mode) override;
    int32_t GetDisplayModeCount() override { return static_cast<int32_t>(modes.size()); }
    bool GetDisplayMode(int32_t index, GfxDisplayMode* mode) override;

private:
    bool ProbeCoreProfile();

    bool created = false;
    int32_t shaderModel = 0;  // 0 until probed
    std::vector<GfxDisplayMode> modes;
};

bool GfxAdapterSDL::Create() {
    if (created) {
        return true;
    }
    if (!WindowNativeInitVideo()) {
        return false;
    }
    if (SDL_GetNumVideoDisplays() < 1) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    created = true;
    modes.clear();
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode{};
        if (SDL_GetDisplayMode(0, i, &mode) == 0 && mode.format == SDL_PIXELFORMAT_RGB888 && mode.w > 0 && mode.h > 0) {
            modes.push_back(GfxDisplayMode{mode.w, mode.h, mode.refresh_rate});
        }
    }
    // A driver that lists only empty modes (the offscreen one) still shows its desktop in one.
    SDL_DisplayMode desktop{};
    if (modes.empty() && SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.format == SDL_PIXELFORMAT_RGB888 &&
        desktop.w > 0 && desktop.h > 0) {
        modes.push_back(GfxDisplayMode{desktop.w, desktop.h, desktop.refresh_rate});
    }
    return true;
}

void GfxAdapterSDL::Release() {
    if (!created) {
        return;
    }
    modes.clear();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    created = false;
}

// A hidden window with a 3.3 core context answers whether the driver has what shader model 3 needs. The
// driver it loads stays for the device's own context: loading it is most of what the probe costs.
bool GfxAdapterSDL::ProbeCoreProfile() {
#if defined(MRV_SANITIZE_ADDRESS)
    // The system's OpenGL loader keeps allocations it never frees; they are not ours to report.
    __lsan::ScopedDisabler systemAllocations;
#endif
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    bool available = false;
    if (SDL_Window* window = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL)) {
        if (SDL_GLContext context = SDL_GL_CreateContext(window)) {
            available = true;
            GfxKeepDriverLoaded();
            SDL_GL_MakeCurrent(window, nullptr);
            SDL_GL_DeleteContext(context);
        }
        SDL_DestroyWindow(window);
    }
    SDL_GL_ResetAttributes();
    return available;
}

void GfxAdapterSDL::GetShaderVersions(int32_t* vertexMajor, int32_t* pixelMajor) {
    if (shaderModel == 0 && created) {
        shaderModel = ProbeCoreProfile() ? kShaderModelFull : kShaderModelBasic;
    }
    *vertexMajor = shaderModel;
    *pixelMajor = shaderModel;
}

bool GfxAdapterSDL::GetCurrentDisplayMode(GfxDisplayMode* mode) {
    SDL_DisplayMode desktop{};
    if (!created || SDL_GetDesktopDisplayMode(0, &desktop) != 0) {
        return false;
    }
    *mode = GfxDisplayMode{desktop.w, desktop.h, desktop.refresh_rate};
    return true;
}

bool GfxAdapterSDL::GetDisplayMode(int32_t index, GfxDisplayMode* mode) {
    if (index < 0 || index >= GetDisplayModeCount()) {
        return false;
    }
    *mode = modes[static_cast<size_t>(index)];
    return true;
}

}  // namespace

GfxAdapter& GfxGetSystemAdapter() {
    static GfxAdapterSDL adapter;
    return adapter;
}
