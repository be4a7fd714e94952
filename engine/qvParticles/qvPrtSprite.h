#pragma once
// What drawing hands to the sprite submission: one record a drawn particle and one submission a renderer.

#include <cstdint>

#include "qvParticles/qvPrtFormat.h"

class qvPrtMaterialSet;

struct qvPrtSprite {
    uint8_t colours[4][4];  // R, G, B, A of corners 0..3 (only the first without per-corner colours)
    float width;
    float height;
    const qvPrtPosition* position;
    const float* texCoords;  // u, v of corners 0..3: this record's own block or the renderer's fixed corners
    float ownCoords[8];
};

struct qvPrtSubmission {
    const qvPrtRenderer* renderer = nullptr;
    int32_t count = 0;
    const qvPrtSprite* sprites = nullptr;
    uint8_t draw = 0;
    uint8_t ownCoords = 0;
    uint8_t cornerColours = 0;
};

// Where drawing sends its sprites: the materials the renderers' handles name and the submission.
class qvPrtRenderContext {
public:
    virtual ~qvPrtRenderContext() = default;
    // False when the geometry could not be reserved (nothing drawn).
    virtual bool Submit(const qvPrtSubmission& submission) = 0;
    const qvPrtMaterialSet* materials = nullptr;
};

// The caller's visibility test: false culls the sphere.
using qvPrtVisibilityTest = bool (*)(const float centre[3], float radius, qvPrtRenderContext& context);
