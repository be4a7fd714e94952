// The backend table and the layer's error text.

#include "gfx/GfxDevice.h"

#include <cstdarg>
#include <cstdio>
#include <iterator>

#include "gfx/GfxDeviceLocal.h"

namespace {

// Looks graphics backends up in a constant table indexed by the enum value, keeps one error text
// per thread, and fits a picture into a window. Creating a system empties the calling thread's
// text before running the backend's factory, so an earlier failure's reason does not linger. The
// name lookup leaves that text alone.
struct GfxBackendEntry {
    GfxBackend backend;
    const char* name;
    GfxSystem* (*create)();
};

constexpr GfxBackendEntry kBackends[] = {
    {kGfxBackendOpenGL, "opengl", GfxCreateSystemGL},
    {kGfxBackendNull, "null", GfxCreateSystemNull},
};

constexpr bool BackendTableMatchesEnum() {
    if (std::size(kBackends) != static_cast<size_t>(kGfxBackendCount)) {
        return false;
    }
    // The count alone is not enough: a swapped pair would create one backend under the other's
    // number.
    for (size_t i = 0; i < std::size(kBackends); ++i) {
        if (kBackends[i].backend != static_cast<GfxBackend>(i)) {
            return false;
        }
    }
    return true;
}
static_assert(BackendTableMatchesEnum(), "one backend entry per GfxBackend, in enum order");

// A failure on one thread is not seen from another; the next one on the same thread overwrites it.
thread_local char g_lastError[kGfxErrorTextSize] = "";

}  // namespace

void GfxSetLastError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Text too long for the buffer is cut short, still terminated.
    vsnprintf(g_lastError, sizeof g_lastError, format, args);
    va_end(args);
}

const char* GfxLastError() { return g_lastError; }

GfxSystem* GfxCreateSystem(GfxBackend backend) {
    if (backend < 0 || backend >= kGfxBackendCount) {
        GfxSetLastError("no graphics backend %d", static_cast<int>(backend));
        return nullptr;
    }
    g_lastError[0] = '\0';
    return kBackends[backend].create();
}

const char* GfxBackendName(GfxBackend backend) {
    return (backend >= 0 && backend < kGfxBackendCount) ? kBackends[backend].name : "";
}

GfxRect GfxLetterBox(int32_t width, int32_t height, int32_t windowWidth, int32_t windowHeight) {
    const GfxRect whole{0, 0, windowWidth, windowHeight};
    if (width <= 0 || height <= 0 || windowWidth <= 0 || windowHeight <= 0) {
        return whole;
    }
    // Compared in 64 bits: width x windowHeight against windowWidth x height.
    const int64_t across = static_cast<int64_t>(width) * windowHeight;
    const int64_t down = static_cast<int64_t>(windowWidth) * height;
    if (across == down) {
        return whole;
    }
    if (across > down) {  // wider than the window: bars above and below
        // 1920x1080 in 1024x768: 1105920 / 1920 = 576 rows, top 96, bottom 672. As down < across,
        // the quotient stays below windowHeight and fits 32 bits.
        const int32_t shownHeight = static_cast<int32_t>(down / width);
        const int32_t top = (windowHeight - shownHeight) / 2;
        return GfxRect{0, top, windowWidth, top + shownHeight};
    }
    const int32_t shownWidth = static_cast<int32_t>(across / height);
    // An odd leftover column goes to the right bar.
    const int32_t left = (windowWidth - shownWidth) / 2;
    return GfxRect{left, 0, left + shownWidth, windowHeight};
}
