#pragma once
// What a terrain heightmap answers from its material layers: colour, light and surface type under a
// point of its square. The layers are views on 32-bit texels or on DXT1 blocks, read a texel at a time.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

struct HeightmapLayer {
    const uint8_t* texels = nullptr;  // width x height x 4 bytes row by row along z, or DXT1 blocks
    int32_t width = 0;
    int32_t height = 0;
    bool bgra = false;  // b g r a bytes (the engine's 32-bit texels) instead of r g b a
    bool dxt1 = false;  // (width / 4) x (height / 4) blocks of 8 bytes; both sides multiples of 4
};

struct HeightmapSampler {
    float originX = 0.0f;  // south-west corner in world coordinates
    float originZ = 0.0f;
    float side = 768.0f;   // cell size x 256
    uint32_t materialKind = 0;  // the material's first word: 1 when the layers below are present
    HeightmapLayer colourMap;  // layer 0
    HeightmapLayer lightMap;   // layer 1
    HeightmapLayer infoMap;    // layer 3

    // flags: 0x40 the info map's mask, 1 colour, 2 light (0x80 all three channels of it).
    qvMathVec SampleColour(uint32_t flags, const qvMathVec& position) const;
    int32_t GetSurfaceType(float x, float z) const;  // -1 when none
    // Up to five random points between the two corners; the first with a surface type wins.
    int32_t FindSurfacePoint(const qvMathVec& a, const qvMathVec& b, qvMathVec* point) const;
    float GetCentreDistance2(const qvMathVec& position) const;
};
