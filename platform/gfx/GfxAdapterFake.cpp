/*
 * Answers the adapter queries from public fields that a test sets, without touching a graphics
 * system, and counts successful creations against releases.
 */
#include "gfx/GfxAdapter.h"

bool GfxAdapterFake::Create() {
    if (canCreate) {
        ++liveObjects;
    }
    return canCreate;
}

void GfxAdapterFake::Release() { --liveObjects; }

void GfxAdapterFake::GetShaderVersions(int32_t* vertexMajor, int32_t* pixelMajor) {
    *vertexMajor = vertexShaderMajor;
    *pixelMajor = pixelShaderMajor;
}

bool GfxAdapterFake::GetCurrentDisplayMode(GfxDisplayMode* mode) {
    *mode = currentMode;
    return true;
}

int32_t GfxAdapterFake::GetDisplayModeCount() { return static_cast<int32_t>(modes.size()); }

bool GfxAdapterFake::GetDisplayMode(int32_t index, GfxDisplayMode* mode) {
    // Valid indices run from 0 to the count minus 1; otherwise the output is left untouched.
    if (index < 0 || index >= GetDisplayModeCount()) {
        return false;
    }
    *mode = modes[static_cast<size_t>(index)];
    return true;
}
