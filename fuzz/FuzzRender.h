#pragma once
// The render library on the null graphics device, for the harnesses of resource images: started
// once, stopped at exit. What the device and the renderer hold is counted so that an unloaded image
// can be seen to give back everything its install made.

#include <cstdint>

void FuzzStartRender();

struct FuzzRenderHoldings {
    int32_t textures = 0;   // live device textures, less those parked for recycling
    int32_t buffers = 0;    // live vertex and index buffers
    uint32_t registered[8] = {};  // objects in each renderer registry

    bool operator==(const FuzzRenderHoldings& other) const;
};
FuzzRenderHoldings FuzzRenderNow();
// Between inputs: drops the null device's record of calls and draws and the textures parked for
// recycling, which would otherwise grow with every input.
void FuzzRenderNextInput();
