// The OpenGL 3.3 core backend over SDL2. The device draws into a back-buffer framebuffer of the
// present parameters' size (multisampled when asked); Present resolves it into a front framebuffer,
// which stays readable, and stretches that into the window before swapping. Under the SDL
// "offscreen" driver the context comes from EGL on Mesa's software rasteriser, with no display.
//
// One row order everywhere: row 0 of every texture and surface the device holds is the top of the
// picture, as a texture's level is uploaded. GL's row 0 (y = 0 of its window coordinates) is that top
// row in every framebuffer of ours: the vertex prelude mirrors clip-space y (gfxClip), so viewports,
// scissors, fills, copies and read-backs take the device's rows as they stand. Only the window's own
// framebuffer keeps GL's bottom-up rows, so the last blit of Present turns the picture over.

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "gfx/GfxDeviceGLLocal.h"
#include "window/WindowNative.h"

namespace {

constexpr int kContextMajor = 3;  // OpenGL 3.3 core: the level every shader of the game is written for
constexpr int kContextMinor = 3;
constexpr int kProbeWindowSize = 16;
// What the driver is taken to hold when it does not say: the usual figure of a card of the game's era.
constexpr uint64_t kDefaultVideoMemory = 256ull << 20;
constexpr int32_t kPixelSlots = 4096;          // instruction slots a GL 3.3 fragment stage offers at least

// Memory queries of two vendors' extensions (kilobytes).
constexpr GLenum kGpuMemoryTotalNVX = 0x9048;
constexpr GLenum kTextureFreeMemoryATI = 0x87FC;
// Mesa's renderer query of a GLX context (megabytes), and the EGL names that tell Mesa's driver.
constexpr int kGlxRendererVideoMemoryMESA = 0x8187;
constexpr int32_t kEglExtensions = 0x3055;
// Mesa's software rasterisers: their surfaces live in system memory.
constexpr const char* kMesaSoftwareDrivers[] = {"swrast", "kms_swrast"};

void SetContextAttributes() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, kContextMajor);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, kContextMinor);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

void CopyGLString(char* out, size_t size, GLenum name) {
    const GLubyte* text = glGetString(name);
    snprintf(out, size, "%s", text ? reinterpret_cast<const char*>(text) : "");
}

bool HasExtension(const char* name) {
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const GLubyte* ext = glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i));
        if (ext && strcmp(reinterpret_cast<const char*>(ext), name) == 0) {
            return true;
        }
    }
    return false;
}

uint64_t VendorVideoMemory() {
    GLint kilobytes[4] = {};
    if (HasExtension("GL_NVX_gpu_memory_info")) {
        glGetIntegerv(kGpuMemoryTotalNVX, kilobytes);
    } else if (HasExtension("GL_ATI_meminfo")) {
        glGetIntegerv(kTextureFreeMemoryATI, kilobytes);
    }
    return kilobytes[0] > 0 ? static_cast<uint64_t>(kilobytes[0]) << 10 : 0;
}

// The window system's libraries are looked up only when SDL has loaded them already.
template <class Function>
Function LoadedSymbol(const char* library, const char* name) {
    void* module = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    Function function = module ? reinterpret_cast<Function>(dlsym(module, name)) : nullptr;
    if (module) {
        dlclose(module);
    }
    return function;
}

// Mesa's renderer query, when the current context is a GLX one.
uint64_t GlxVideoMemory() {
    using GetCurrentContext = void* (*)();
    using GetProcAddress = void* (*)(const GLubyte*);
    using QueryRendererInteger = int (*)(int, unsigned int*);
    const auto current = LoadedSymbol<GetCurrentContext>("libGLX.so.0", "glXGetCurrentContext");
    const auto lookUp = LoadedSymbol<GetProcAddress>("libGLX.so.0", "glXGetProcAddressARB");
    if (!current || !lookUp || !current()) {
        return 0;
    }
    const auto query = reinterpret_cast<QueryRendererInteger>(
        lookUp(reinterpret_cast<const GLubyte*>("glXQueryCurrentRendererIntegerMESA")));
    unsigned int megabytes[4] = {};
    return query && query(kGlxRendererVideoMemoryMESA, megabytes) && megabytes[0] > 0
               ? static_cast<uint64_t>(megabytes[0]) << 20
               : 0;
}

// EGL has no renderer query; it names Mesa's driver, and a software rasteriser's memory is the
// system's, as Mesa's query answers for it under GLX.
uint64_t EglVideoMemory() {
    using GetCurrentDisplay = void* (*)();
    using QueryString = const char* (*)(void*, int32_t);
    using GetProcAddress = void* (*)(const char*);
    using GetDriverName = const char* (*)(void*);
    const auto display = LoadedSymbol<GetCurrentDisplay>("libEGL.so.1", "eglGetCurrentDisplay");
    const auto queryString = LoadedSymbol<QueryString>("libEGL.so.1", "eglQueryString");
    const auto lookUp = LoadedSymbol<GetProcAddress>("libEGL.so.1", "eglGetProcAddress");
    void* current = display ? display() : nullptr;
    const char* extensions = current && queryString ? queryString(current, kEglExtensions) : nullptr;
    if (!extensions || !strstr(extensions, "EGL_MESA_query_driver") || !lookUp) {
        return 0;
    }
    const auto driverName = reinterpret_cast<GetDriverName>(lookUp("eglGetDisplayDriverName"));
    const char* driver = driverName ? driverName(current) : nullptr;
    for (const char* software : kMesaSoftwareDrivers) {
        if (driver && strcmp(driver, software) == 0) {
            const long pages = sysconf(_SC_PHYS_PAGES);
            const long pageSize = sysconf(_SC_PAGESIZE);
            return pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) : 0;
        }
    }
    return 0;
}

// What the driver reports of its video memory in bytes, 0 when it reports nothing.
uint64_t ReportedVideoMemory() {
    if (const uint64_t vendor = VendorVideoMemory()) {
        return vendor;
    }
    if (const uint64_t glx = GlxVideoMemory()) {
        return glx;
    }
    return EglVideoMemory();
}

void ReadDriverInfo(DriverInfo* info) {
    CopyGLString(info->vendor, sizeof info->vendor, GL_VENDOR);
    CopyGLString(info->renderer, sizeof info->renderer, GL_RENDERER);
    CopyGLString(info->version, sizeof info->version, GL_VERSION);
    GLint value = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    info->maxTextureSize = value;
    value = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &value);
    info->maxSamples = value;
    info->s3tc = HasExtension("GL_EXT_texture_compression_s3tc");
    const uint64_t reported = ReportedVideoMemory();
    info->videoMemoryReported = reported != 0;
    info->videoMemory = reported ? reported : kDefaultVideoMemory;
}

int PinModule(struct dl_phdr_info* info, size_t, void*) {
    if (info->dlpi_name && info->dlpi_name[0]) {
        if (void* module = dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) {
            dlclose(module);
        }
    }
    return 0;
}

// A hidden window with a core context tells what the driver offers before any device exists.
bool ProbeDriver(DriverInfo* info) {
    SetContextAttributes();
    bool made = false;
    if (SDL_Window* window = SDL_CreateWindow("", 0, 0, kProbeWindowSize, kProbeWindowSize,
                                              SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL)) {
        if (SDL_GLContext context = SDL_GL_CreateContext(window)) {
            GfxKeepDriverLoaded();
            ReadDriverInfo(info);
            made = true;
            SDL_GL_MakeCurrent(window, nullptr);
            SDL_GL_DeleteContext(context);
        } else {
            GfxSetLastError("no OpenGL %d.%d core context: %s", kContextMajor, kContextMinor, SDL_GetError());
        }
        SDL_DestroyWindow(window);
    } else {
        GfxSetLastError("no OpenGL window: %s", SDL_GetError());
    }
    SDL_GL_ResetAttributes();
    return made;
}

}  // namespace

void GfxKeepDriverLoaded() {
    static bool kept = false;
    if (!kept) {
        dl_iterate_phdr(PinModule, nullptr);
        kept = true;
    }
}

// ---- system ----

bool GfxSystemGL::Open() {
    if (!GfxGetSystemAdapter().Create()) {
        GfxSetLastError("no video system: %s", SDL_GetError());
        return false;
    }
    if (!ProbeDriver(&info)) {
        GfxGetSystemAdapter().Release();
        return false;
    }
    open = true;
    return true;
}

void GfxSystemGL::Release() {
    if (device) {
        released = true;
        return;
    }
    if (open) {
        GfxGetSystemAdapter().Release();
    }
    delete this;
}

void GfxSystemGL::DeviceGone() {
    device = nullptr;
    if (released) {
        Release();
    }
}

GfxResult GfxSystemGL::GetAdapterIdentifier(int32_t adapter, GfxAdapterIdentifier* out) {
    if (adapter != 0 || !out) {
        return kGfxInvalidCall;
    }
    *out = GfxAdapterIdentifier{};
    snprintf(out->description, sizeof out->description, "%s (OpenGL %s)", info.renderer, info.version);
    snprintf(out->driver, sizeof out->driver, "%.31s", info.vendor);
    return kGfxOk;
}

GfxResult GfxSystemGL::GetAdapterDisplayMode(int32_t adapter, GfxDisplayMode* mode, GfxFormat* format) {
    if (adapter != 0 || !mode || !format || !GfxGetSystemAdapter().GetCurrentDisplayMode(mode)) {
        return kGfxInvalidCall;
    }
    *format = kGfxFormatX8R8G8B8;
    return kGfxOk;
}

// The window system's modes are 32-bit XRGB ones.
int32_t GfxSystemGL::GetAdapterModeCount(int32_t adapter, GfxFormat format) {
    return adapter == 0 && format == kGfxFormatX8R8G8B8 ? GfxGetSystemAdapter().GetDisplayModeCount() : 0;
}

GfxResult GfxSystemGL::EnumAdapterModes(int32_t adapter, GfxFormat format, int32_t index, GfxDisplayMode* mode) {
    if (!mode || index < 0 || index >= GetAdapterModeCount(adapter, format) ||
        !GfxGetSystemAdapter().GetDisplayMode(index, mode)) {
        return kGfxInvalidCall;
    }
    return kGfxOk;
}

bool GfxSystemGL::Serves(GfxFormat format, uint8_t roles) const {
    if (!ValidFormat(format)) {
        return false;
    }
    const GLFormat& f = kFormats[format];
    if (f.internal == 0 || ((f.roles & kRoleS3tc) && !info.s3tc)) {
        return false;
    }
    return (f.roles & roles) == roles;
}

GfxResult GfxSystemGL::CheckDeviceType(int32_t adapter, GfxDeviceType, GfxFormat display, GfxFormat backBuffer,
                                       bool) {
    if (adapter != 0) {
        return kGfxInvalidCall;
    }
    return display == kGfxFormatX8R8G8B8 && Serves(backBuffer, kRoleTarget) ? kGfxOk : kGfxNotAvailable;
}

GfxResult GfxSystemGL::CheckDeviceFormat(int32_t adapter, GfxDeviceType, GfxFormat, uint32_t usage,
                                         GfxResourceKind kind, GfxFormat format) {
    if (adapter != 0) {
        return kGfxInvalidCall;
    }
    uint8_t roles = kind == kGfxResourceTexture ? kRoleTexture : 0;
    if (usage & (kGfxUsageRenderTarget | kGfxUsagePostPixelShaderBlending)) {
        roles |= kRoleTarget;
    }
    if (usage & kGfxUsageDepthStencil) {
        roles = kRoleDepth;
    }
    if (usage & kGfxUsageVertexTexture) {
        roles |= kRoleVertexTex;
    }
    if (roles == 0) {
        roles = kFormats[ValidFormat(format) ? format : 0].roles & (kRoleTexture | kRoleTarget | kRoleDepth);
    }
    return roles != 0 && Serves(format, roles) ? kGfxOk : kGfxNotAvailable;
}

GfxResult GfxSystemGL::CheckDeviceMultiSampleType(int32_t adapter, GfxDeviceType, GfxFormat format, bool,
                                                  int32_t samples) {
    if (adapter != 0) {
        return kGfxInvalidCall;
    }
    if (samples == 0) {
        return kGfxOk;
    }
    const bool colour = Serves(format, kRoleTarget);
    const bool depth = Serves(format, kRoleDepth);
    return samples > 0 && samples <= info.maxSamples && (colour || depth) ? kGfxOk : kGfxNotAvailable;
}

GfxResult GfxSystemGL::CheckDepthStencilMatch(int32_t adapter, GfxDeviceType, GfxFormat, GfxFormat target,
                                              GfxFormat depth) {
    if (adapter != 0) {
        return kGfxInvalidCall;
    }
    return Serves(target, kRoleTarget) && Serves(depth, kRoleDepth) ? kGfxOk : kGfxNotAvailable;
}

// A core 3.3 context runs shader model 3 in full: both stages at version 3 with the extended bits.
GfxResult GfxSystemGL::GetDeviceCaps(int32_t adapter, GfxDeviceType, GfxCaps* caps) {
    if (adapter != 0 || !caps) {
        return kGfxInvalidCall;
    }
    *caps = GfxCaps{3, 0, 1, 1, 3, 0, 1, kPixelSlots, info.maxTextureSize, info.maxTextureSize};
    return kGfxOk;
}

GfxResult GfxSystemGL::CreateDevice(int32_t adapter, GfxDeviceType, uint32_t, const GfxPresentParams& params,
                                    GfxDevice** out) {
    if (adapter != 0 || !out) {
        return kGfxInvalidCall;
    }
    if (device) {
        GfxSetLastError("a device already exists on this system");
        return kGfxInvalidCall;
    }
    SDL_Window* window = WindowNativeGetSDL(params.window);
    if (!window) {
        GfxSetLastError("no window for the device");
        return kGfxInvalidCall;
    }
    if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) {
        GfxSetLastError("the window was not made for OpenGL");
        return kGfxInvalidCall;
    }
    SetContextAttributes();
    SDL_GLContext context = SDL_GL_CreateContext(window);
    SDL_GL_ResetAttributes();
    if (!context) {
        GfxSetLastError("no OpenGL %d.%d core context: %s", kContextMajor, kContextMinor, SDL_GetError());
        return kGfxNotAvailable;
    }
    GfxDeviceGL* made = new GfxDeviceGL(*this, window, context, info);
    const GfxResult result = made->Apply(params);
    if (result != kGfxOk) {
        made->Release();
        return result;
    }
    device = made;
    *out = made;
    return kGfxOk;
}

// ---- device ----

bool GfxDeviceGL::MakeCurrent() {
    if (!OnDeviceThread()) {
        GfxSetLastError("the device's context is current on the thread that made the device only");
        return false;
    }
    if (SDL_GL_GetCurrentContext() == context) {
        return true;
    }
    if (SDL_GL_MakeCurrent(window, context) != 0) {
        GfxSetLastError("the device's context cannot be made current: %s", SDL_GetError());
        return false;
    }
    return true;
}

void GfxDeviceGL::DeleteFramebuffers() {
    const GLuint framebuffers[] = {backFramebuffer, frontFramebuffer};
    const GLuint renderbuffers[] = {backColour, backDepth, frontColour};
    for (GLuint renderbuffer : renderbuffers) {
        MakeCopies(pendingCopies.TakeFrom(GfxStorageKey{renderbuffer}));
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(2, framebuffers);
    glDeleteRenderbuffers(3, renderbuffers);
    ForgetDrawAttachments();
    for (GLuint renderbuffer : renderbuffers) {
        cleared.Released(GfxStorageKey{renderbuffer});
        alphaFixes.Settle(GfxStorageKey{renderbuffer});
    }
    backFramebuffer = frontFramebuffer = backColour = backDepth = frontColour = 0;
}

GLuint MakeRenderbuffer(GLenum internal, int32_t samples, int32_t width, int32_t height) {
    GLuint buffer = 0;
    glGenRenderbuffers(1, &buffer);
    glBindRenderbuffer(GL_RENDERBUFFER, buffer);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, internal, width, height);
    return buffer;
}

// The bits of alpha the window's own framebuffer keeps; taken as some when the driver does not say.
bool GfxDeviceGL::WindowKeepsAlpha() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GLint bits = 8;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, &bits);
    const bool answered = glGetError() == GL_NO_ERROR;
    return !answered || bits != 0;
}

// A window of one buffer (an offscreen one) keeps its pixels across a swap; one of two shows the other
// buffer, whose pixels are not known.
bool GfxDeviceGL::WindowKeepsPixels() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GLboolean doubleBuffered = GL_TRUE;
    glGetBooleanv(GL_DOUBLEBUFFER, &doubleBuffered);
    return glGetError() == GL_NO_ERROR && doubleBuffered == GL_FALSE;
}

// Whether two sets of parameters describe the same back, front and depth storage.
static bool SameBackBuffers(const GfxPresentParams& a, const GfxPresentParams& b) {
    return a.backBufferWidth == b.backBufferWidth && a.backBufferHeight == b.backBufferHeight &&
           a.backBufferFormat == b.backBufferFormat && a.multisampleSamples == b.multisampleSamples &&
           a.autoDepthStencil == b.autoDepthStencil &&
           (!a.autoDepthStencil || a.depthStencilFormat == b.depthStencilFormat);
}

bool GfxDeviceGL::BuildFramebuffers() {
    DeleteFramebuffers();
    const GLenum colour = kFormats[params.backBufferFormat].internal;
    const int32_t w = params.backBufferWidth;
    const int32_t h = params.backBufferHeight;
    // The front framebuffer gets its storage at the first present: nothing reads it before.
    glGenFramebuffers(1, &frontFramebuffer);
    glGenFramebuffers(1, &backFramebuffer);
    backColour = MakeRenderbuffer(colour, params.multisampleSamples, w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, backFramebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, backColour);
    if (params.autoDepthStencil) {
        backDepth = MakeRenderbuffer(kFormats[params.depthStencilFormat].internal, params.multisampleSamples, w, h);
        const GLenum attachment =
            HasStencil(params.depthStencilFormat) ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, backDepth);
    }
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (!complete || glGetError() != GL_NO_ERROR) {
        GfxSetLastError("the back buffer of %dx%d (%d samples) cannot be made", w, h, params.multisampleSamples);
        DeleteFramebuffers();
        return false;
    }
    windowKeepsAlpha = WindowKeepsAlpha();
    windowKeepsPixels = WindowKeepsPixels();
    windowShows.reset();
    glBindFramebuffer(GL_FRAMEBUFFER, backFramebuffer);
    return true;
}

void GfxDeviceGL::MakeFront() {
    if (frontColour) {
        return;
    }
    frontColour = MakeRenderbuffer(kFormats[params.backBufferFormat].internal, 0, params.backBufferWidth,
                                   params.backBufferHeight);
    cleared.Released(GfxStorageKey{frontColour});  // a new storage: what it holds is not known
    alphaFixes.Settle(GfxStorageKey{frontColour});
    glBindFramebuffer(GL_FRAMEBUFFER, frontFramebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, frontColour);
}

// After the first present without samples the drawn back buffer is the front; the next frame's back
// buffer is made here, once the picture is on its way.
bool GfxDeviceGL::MakeBackAfterFirstPresent() {
    if (backColour) {
        return true;
    }
    backColour = MakeRenderbuffer(kFormats[params.backBufferFormat].internal, params.multisampleSamples,
                                  params.backBufferWidth, params.backBufferHeight);
    cleared.Released(GfxStorageKey{backColour});
    alphaFixes.Settle(GfxStorageKey{backColour});
    glBindFramebuffer(GL_FRAMEBUFFER, backFramebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, backColour);
    ForgetDrawAttachments();
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void GfxDeviceGL::ApplyWindowMode() {
    if (params.windowed) {
        SDL_SetWindowFullscreen(window, 0);
        return;
    }
    SDL_DisplayMode mode{SDL_PIXELFORMAT_RGB888, params.backBufferWidth, params.backBufferHeight,
                         params.refreshRate, nullptr};
    SDL_SetWindowDisplayMode(window, &mode);
    SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN);
}

// Intervals past one are asked of the driver; one that it refuses falls back to every frame.
void GfxDeviceGL::ApplyPresentInterval() {
    if (SDL_GL_SetSwapInterval(params.presentInterval) != 0 && params.presentInterval > kGfxPresentOne) {
        SDL_GL_SetSwapInterval(kGfxPresentOne);
    }
}

GfxResult GfxDeviceGL::Apply(const GfxPresentParams& wanted) {
    if (wanted.backBufferWidth <= 0 || wanted.backBufferHeight <= 0 || wanted.backBufferWidth > info.maxTextureSize ||
        wanted.backBufferHeight > info.maxTextureSize) {
        GfxSetLastError("back buffer of %dx%d", wanted.backBufferWidth, wanted.backBufferHeight);
        return kGfxInvalidCall;
    }
    if (!owner.Serves(wanted.backBufferFormat, kRoleTarget) ||
        (wanted.autoDepthStencil && !owner.Serves(wanted.depthStencilFormat, kRoleDepth))) {
        GfxSetLastError("back buffer formats %d/%d are not offered", wanted.backBufferFormat,
                        wanted.depthStencilFormat);
        return kGfxNotAvailable;
    }
    if (wanted.multisampleSamples < 0 || wanted.multisampleSamples > info.maxSamples) {
        GfxSetLastError("%d samples are not offered", wanted.multisampleSamples);
        return kGfxNotAvailable;
    }
    if (!MakeCurrent()) {
        return kGfxDriverError;
    }
    // A reset that keeps the back buffer's size, formats and samples keeps its storage: making it
    // again only costs the driver a fill of every buffer.
    const bool rebuild = !backFramebuffer || !SameBackBuffers(params, wanted);
    params = wanted;
    if (rebuild && !BuildFramebuffers()) {
        return kGfxOutOfVideoMemory;
    }
    ApplyWindowMode();
    ApplyPresentInterval();
    ResetTargets();
    SetViewport(GfxViewport{0, 0, params.backBufferWidth, params.backBufferHeight, 0.0f, 1.0f});
    lost = false;
    return kGfxOk;
}

// A full-screen device is lost while its window is minimised, and wants a reset once it is back.
GfxResult GfxDeviceGL::TestCooperativeLevel() {
    if (!MakeCurrent()) {
        return kGfxDriverError;
    }
    const bool minimised = (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0;
    if (!params.windowed && minimised) {
        lost = true;
    }
    if (lost) {
        return minimised ? kGfxDeviceLost : kGfxDeviceNotReset;
    }
    return kGfxOk;
}

GfxResult GfxDeviceGL::Reset(const GfxPresentParams& wanted) {
    if (liveSurfaces > 0) {
        GfxSetLastError("%d render-target surfaces still live", liveSurfaces);
        return kGfxInvalidCall;
    }
    if (lost && (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED)) {
        return kGfxDeviceLost;
    }
    sceneBegun = false;
    return Apply(wanted);
}

void GfxDeviceGL::Release() {
    if (MakeCurrent()) {
        ApplyStaged();
        ReleaseShadingObjects();
        ReleaseDrawObjects();
        DeleteFramebuffers();
    }
    if (!params.windowed) {
        SDL_SetWindowFullscreen(window, 0);
    }
    SDL_GL_MakeCurrent(window, nullptr);
    SDL_GL_DeleteContext(context);
    owner.DeviceGone();
    delete this;
}

GfxResult GfxDeviceGL::BeginScene() {
    if (!ApplyStaged()) {
        return kGfxInvalidCall;
    }
    if (sceneBegun) {
        return kGfxInvalidCall;
    }
    sceneBegun = true;
    return kGfxOk;
}

GfxResult GfxDeviceGL::EndScene() {
    if (!sceneBegun) {
        return kGfxInvalidCall;
    }
    sceneBegun = false;
    return kGfxOk;
}

GfxResult GfxDeviceGL::Present() {
    if (lost) {
        return kGfxDeviceLost;
    }
    if (!MakeCurrent()) {
        return kGfxDriverError;
    }
    const int32_t w = params.backBufferWidth;
    const int32_t h = params.backBufferHeight;
    if (params.multisampleSamples > 0) {
        MakeFront();
        MakeCopies(pendingCopies.TakeFrom(GfxStorageKey{frontColour}));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, backFramebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, frontFramebuffer);
        glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        cleared.Written(GfxStorageKey{frontColour}, kGfxClearTarget);
        alphaFixes.Settle(GfxStorageKey{frontColour});  // overwritten whole
    } else {
        // Without samples to resolve, the drawn picture becomes the front as it stands and the old front
        // is drawn into next: the back buffer's content after a present is not kept anyway.
        // At the first present there is no old front yet: the back is made again after the swap.
        std::swap(backColour, frontColour);
        glBindFramebuffer(GL_FRAMEBUFFER, backFramebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, backColour);
        glBindFramebuffer(GL_FRAMEBUFFER, frontFramebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, frontColour);
    }
    int windowWidth = 0;
    int windowHeight = 0;
    SDL_GL_GetDrawableSize(window, &windowWidth, &windowHeight);
    // A front of one clear colour all over is that colour on the window however it is copied there.
    uint32_t colour = 0;
    const bool oneColour = FrontIsOneColour(&colour);
    // A window that keeps alpha gets the front's alpha as it is owed; one without it drops alpha.
    if (windowKeepsAlpha) {
        MakeAlphaFix(GfxStorageKey{frontColour});
    }
    // A present copies every channel, whatever the colour write mask of the drawing.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, frontFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The picture keeps its shape on a window of another one: bars of black beside or above it. The bars
    // and the copy reach the whole window, whatever scissor the drawing left.
    const GLboolean scissored = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    const GfxRect shown = GfxLetterBox(w, h, windowWidth, windowHeight);
    const bool wholeWindow =
        shown.left == 0 && shown.top == 0 && shown.right == windowWidth && shown.bottom == windowHeight;
    if (oneColour && wholeWindow) {
        // A window that kept the same colour all over from the last present already shows it.
        const WindowPicture picture{colour, windowWidth, windowHeight};
        if (!windowKeepsPixels || windowShows != picture) {
            SetClearColour(colour);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        windowShows = picture;
    } else {
        if (!wholeWindow) {
            SetClearColour(kGfxLetterBoxColour);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        // The window's rows run bottom first: the picture is turned over on its way there.
        const bool sameSize = shown.right - shown.left == w && shown.bottom - shown.top == h;
        glBlitFramebuffer(0, 0, w, h, shown.left, windowHeight - shown.top, shown.right, windowHeight - shown.bottom,
                          GL_COLOR_BUFFER_BIT, sameSize ? GL_NEAREST : GL_LINEAR);
        windowShows.reset();
    }
    if (scissored == GL_TRUE) {
        glEnable(GL_SCISSOR_TEST);
    }
    SDL_GL_SwapWindow(window);
    if (!MakeBackAfterFirstPresent()) {
        GfxSetLastError("the back buffer of %dx%d cannot be made", w, h);
        return kGfxDriverError;
    }
    BindDrawTarget();
    SetRenderState(kGfxStateColorWriteEnable, colourWriteMask);
    return glGetError() == GL_NO_ERROR ? kGfxOk : kGfxDriverError;
}

bool GfxDeviceGL::FrontIsOneColour(uint32_t* colour) const {
    const GfxStorageKey front{frontColour};
    GfxClearValues values;
    // Under a scissor the copy would reach only a part of the window.
    if (alphaFixes.Owes(front) || (cleared.WithKnown(front, 0, kGfxClearTarget, &values) & kGfxClearTarget) == 0 ||
        glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE) {
        return false;
    }
    *colour = values.colour;
    return true;
}

GfxResult GfxDeviceGL::Clear(uint32_t flags, uint32_t colour, float depth, uint32_t stencil) {
    if (!MakeCurrent()) {
        return kGfxDriverError;
    }
    if ((flags & (kGfxClearDepth | kGfxClearStencil)) && TargetDepthFormat() == kGfxFormatUnknown) {
        return kGfxInvalidCall;
    }
    if ((flags & kGfxClearStencil) && !HasStencil(TargetDepthFormat())) {
        return kGfxInvalidCall;
    }
    ClearWhatDiffers(flags, GfxClearValues{colour, depth, stencil});
    return kGfxOk;
}

// Clears `aspects` inside the viewport. The depth and stencil write masks are opened for the clear
// and given back after it: a clear never changes what later draws may write.
void GfxDeviceGL::ClearAspects(uint32_t aspects, const GfxClearValues& values) {
    GLboolean depthMask = GL_TRUE;
    GLint stencilMask = 0xFF;
    GLbitfield bits = 0;
    if (aspects & kGfxClearTarget) {
        SetClearColour(values.colour);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (aspects & kGfxClearDepth) {
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
        glDepthMask(GL_TRUE);
        glClearDepth(values.depth);
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if (aspects & kGfxClearStencil) {
        glGetIntegerv(GL_STENCIL_WRITEMASK, &stencilMask);
        glStencilMask(0xFF);
        glClearStencil(static_cast<GLint>(values.stencil & 0xFF));
        bits |= GL_STENCIL_BUFFER_BIT;
    }
    glEnable(GL_SCISSOR_TEST);
    glClear(bits);
    if (aspects & kGfxClearDepth) {
        glDepthMask(depthMask);
    }
    if (aspects & kGfxClearStencil) {
        glStencilMask(static_cast<GLuint>(stencilMask));
    }
}

// Makes the clear put off on a bound depth surface where the bound framebuffer reaches (all of it, or
// the part a smaller target spans: the rest stays pending), leaving every state as it was.
void GfxDeviceGL::MakePendingClear(const SurfaceRecord& depth) {
    GfxClearValues values;
    int32_t madeWidth = 0;
    int32_t madeHeight = 0;
    const uint32_t pending = cleared.Pending(depth.Storage(), &values, &madeWidth, &madeHeight);
    int32_t width = 0;
    int32_t height = 0;
    DrawArea(&width, &height);
    if (pending == 0 || (width <= madeWidth && height <= madeHeight)) {
        return;
    }
    const DepthClearScope state(values);
    const GLbitfield bits = DepthClearScope::Bits(pending);
    if (width >= madeWidth && height >= madeHeight) {
        // The bound framebuffer spans the part of the surface its smallest attachment covers: the
        // clear is made there, around the part made before.
        if (madeWidth == 0 && madeHeight == 0) {
            glDisable(GL_SCISSOR_TEST);
            glClear(bits);
        } else {
            ClearOutside(madeWidth, madeHeight, width, height, bits);
        }
        if (width >= depth.width && height >= depth.height) {
            cleared.Made(depth.Storage());
        } else {
            cleared.MadeWithin(depth.Storage(), width, height);
        }
    } else {
        ClearBeyond(depth, madeWidth, madeHeight, bits);
        BindDrawTarget();
        cleared.Made(depth.Storage());
    }
}

bool GfxDeviceGL::ViewportCovers(const SurfaceRecord& surface) const {
    return viewport.x == 0 && viewport.y == 0 && viewport.width == surface.width && viewport.height == surface.height;
}

// A storage that already holds an aspect's value all over is left alone: the clear would write what is
// there. Clears that cover a storage only in part, or colours under a write mask, are always made. A
// whole clear of a depth renderbuffer, which only draws read, is put off until a draw: the frame's
// next clear often comes first and takes its place.
void GfxDeviceGL::ClearWhatDiffers(uint32_t flags, const GfxClearValues& values) {
    SurfaceRecord targets[kGfxRenderTargets];
    bool wholeColour[kGfxRenderTargets] = {};
    uint32_t needed = 0;
    for (int32_t i = 0; (flags & kGfxClearTarget) && i < kGfxRenderTargets; ++i) {
        if (!DescribeSurface(boundTargets[i], &targets[i])) {
            continue;
        }
        MakeCopies(pendingCopies.TakeTouching(targets[i].Storage()));
        const uint32_t mask = i == 0 ? colourWriteMask : renderStates[kGfxStateColorWriteEnable1 + i - 1] & 0xF;
        wholeColour[i] = mask == 0xF && ViewportCovers(targets[i]);
        // A whole clear overwrites the alpha the target was owed; a partial or masked one keeps the rest.
        if (wholeColour[i]) {
            alphaFixes.Settle(targets[i].Storage());
        } else {
            MakeAlphaFix(targets[i].Storage());
        }
        needed |= wholeColour[i] ? cleared.Needed(targets[i].Storage(), kGfxClearTarget, values) : kGfxClearTarget;
    }
    const uint32_t depthFlags = flags & (kGfxClearDepth | kGfxClearStencil);
    SurfaceRecord depthSurface;
    const bool depthBound = depthFlags != 0 && DescribeDrawDepth(&depthSurface);
    const bool wholeDepth = depthBound && ViewportCovers(depthSurface);
    GfxClearValues depthValues = values;
    uint32_t depthNeeded = wholeDepth ? cleared.Needed(depthSurface.Storage(), depthFlags, values) : depthFlags;
    if (depthNeeded != 0 && wholeDepth && HasStencil(depthSurface.format)) {
        depthNeeded = cleared.WithKnown(depthSurface.Storage(), depthNeeded, kGfxClearDepth | kGfxClearStencil,
                                        &depthValues);
    }
    needed |= depthNeeded;
    const bool putOff = wholeDepth && depthSurface.texture == 0;
    if (depthBound && !wholeDepth) {
        MakePendingClear(depthSurface);
    } else if (putOff && depthNeeded != 0) {
        MakePartlyMadeClear(depthSurface, depthNeeded);
    }
    // Whatever is left out, the clear leaves the scissor at the viewport, off.
    glScissor(viewport.x, viewport.y, viewport.width, viewport.height);
    const uint32_t madeNow = putOff ? needed & ~depthNeeded : needed;
    if (madeNow != 0) {
        ClearAspects(madeNow, GfxClearValues{values.colour, depthValues.depth, depthValues.stencil});
    }
    glDisable(GL_SCISSOR_TEST);
    for (int32_t i = 0; (needed & kGfxClearTarget) && i < kGfxRenderTargets; ++i) {
        if (wholeColour[i]) {
            cleared.Cleared(targets[i].Storage(), kGfxClearTarget, values);
        } else if (targets[i].Live()) {
            cleared.Written(targets[i].Storage(), kGfxClearTarget);
        }
    }
    if (wholeDepth) {
        cleared.Cleared(depthSurface.Storage(), depthNeeded, depthValues, putOff);
    } else if (depthBound) {
        int32_t width = 0;
        int32_t height = 0;
        DrawArea(&width, &height);
        cleared.WrittenWithin(depthSurface.Storage(), depthNeeded, width, height);
    }
}

GfxResult GfxDeviceGL::SetViewport(const GfxViewport& wanted) {
    if (wanted.x < 0 || wanted.y < 0 || wanted.width < 0 || wanted.height < 0 ||
        wanted.x > TargetWidth() - wanted.width || wanted.y > TargetHeight() - wanted.height) {
        return kGfxInvalidCall;
    }
    if (!MakeCurrent()) {
        return kGfxDriverError;
    }
    viewport = wanted;
    glViewport(wanted.x, wanted.y, wanted.width, wanted.height);
    glDepthRange(wanted.minZ, wanted.maxZ);
    return kGfxOk;
}

// Render states: GfxDeviceGL_states.cpp.

// The window system applies the ramp where it can (not under the offscreen driver).
void GfxDeviceGL::SetGammaRamp(const GfxGammaRamp& ramp) {
    SDL_SetWindowGammaRamp(window, ramp.red, ramp.green, ramp.blue);
}

// Textures and samplers: GfxDeviceGL_textures.cpp; shaders and their constants: GfxDeviceGL_shaders.cpp.

void GfxDeviceGL::GetFrontBufferSize(int32_t* width, int32_t* height) {
    *width = params.backBufferWidth;
    *height = params.backBufferHeight;
}

GfxResult GfxDeviceGL::GetFrontBufferData(uint8_t* pixels, int32_t pitch) {
    const int32_t w = params.backBufferWidth;
    const int32_t h = params.backBufferHeight;
    if (!pixels || pitch < w * 4 || pitch % 4 != 0) {
        return kGfxInvalidCall;
    }
    if (!MakeCurrent()) {
        return kGfxDriverError;
    }
    MakeFront();
    MakeAlphaFix(GfxStorageKey{frontColour});
    ReadFramebufferRows(frontFramebuffer, w, h, pixels, pitch);
    BindDrawTarget();
    return glGetError() == GL_NO_ERROR ? kGfxOk : kGfxDriverError;
}

// Only what the driver reported is told; the default budget of a silent driver is not a report.
uint64_t GfxDeviceGL::GetAvailableTextureMemory() {
    return info.videoMemoryReported ? info.videoMemory - surfaceBytes - BookedBufferBytes() : 0;
}

GfxSystem* GfxCreateSystemGL() {
    GfxSystemGL* system = new GfxSystemGL;
    if (!system->Open()) {
        delete system;
        return nullptr;
    }
    return system;
}
