#pragma once
// The render library on the null graphics device, for the harnesses of resource images: started
// once, stopped at exit. What the device and the renderer hold is counted so that an unloaded image
// can be seen to give back everything its install made.

#include <cstddef>
#include <cstdint>

constexpr size_t kFuzzImageMax = UINT32_MAX - 64;  // an image and its alignment lead keep a 32-bit size

struct FuzzRenderHoldings {
    int32_t textures = 0;   // live device textures, less those parked for recycling
    int32_t buffers = 0;    // live vertex and index buffers
    uint32_t registered[8] = {};  // objects in each renderer registry

    bool operator==(const FuzzRenderHoldings& other) const;
};
FuzzRenderHoldings FuzzRenderNow();
// Before each input: starts the library once, drops the null device's record of calls and draws and the
// textures parked for recycling (which would otherwise grow with every input), and answers what the
// device and the renderer hold.
FuzzRenderHoldings FuzzRenderNextInput();
// The input as a bank image is loaded: a copy in a 16-byte aligned block of the engine heap (free it
// with qvMemFree).
uint8_t* FuzzRenderImageCopy(const uint8_t* data, size_t size);
