#pragma once
// One screen-covering quad of one colour blended over what is drawn before it: the screen fades' quad.
// Its material (the vertex colour, blended by its alpha, no depth) and its batch of four vertices are
// made by Build; each frame Fill writes the colour and alpha and Post hands the batch to a pass of the
// render service under the render-list mutex. Main thread only.

#include <cstdint>

#include "qvRender/qvRenderMaterial.h"
#include "render/qvRenderHelper.h"

class ScreenFadeQuad {
public:
    ScreenFadeQuad() = default;
    ~ScreenFadeQuad() { Release(); }
    ScreenFadeQuad(const ScreenFadeQuad&) = delete;
    ScreenFadeQuad& operator=(const ScreenFadeQuad&) = delete;

    // The material and the batch (named `name`); false when either cannot be made (nothing is kept).
    bool Build(const char* name);
    void Release();
    bool Built() const { return built; }

    // The quad from (low, low) to (high, high) of the screen's 0..1 units in the colour (red, green,
    // blue 0..255) and alpha (0..255, clamped).
    void Fill(const uint8_t colour[3], float alpha, float low, float high);
    // The batch posted into the pass's list for this frame; false when it was not.
    bool Post(int32_t pass);

    qvRenderHelperBatch batch;
    qvRenderMaterialBank material;
    uint8_t* image = nullptr;
    uint8_t* body = nullptr;
    uint32_t colour = 0;  // packed ARGB of the last fill
    bool built = false;
};
