#pragma once
// The render library started on the null device, for tests and benchmarks whose resources install
// through it without a window.

#include <cstdint>
#include <functional>

#include "qvRender/qvRender.h"

// The render library on the null device at 640 x 480, windowed, ended with the object. `configure`
// sees the library's configuration after its reset and before the arena is sized and the library starts
// (pools, layers to install).
class NullRenderLibrary {
public:
    using Configure = std::function<void(qvRenderConfig&)>;

    explicit NullRenderLibrary(const Configure& configure = {});
    ~NullRenderLibrary();
    NullRenderLibrary(const NullRenderLibrary&) = delete;
    NullRenderLibrary& operator=(const NullRenderLibrary&) = delete;

    // The null device records every call; a long run empties the record, keeping its capacity.
    static void ForgetCalls();

    bool ready = false;

private:
    uint8_t* arena = nullptr;
};
