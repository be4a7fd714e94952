#pragma once
// The map view's two screen quads, both in the background pass, behind the world: the fade
// ("DListFadeMap"), one quad a little larger than the screen in the fade colour with its alpha, that
// turns the sky into the map's background as the map camera rises; and the star field
// ("DListSpaceBkg"), one quad over the whole screen drawn from the 512 x 512 16-bit noise texture
// "SpaceNoise": a texel shines while its value lies in the noise window (the window scrolls, so the
// stars come and go), as bright as the material's third parameter. Main thread only; the quads are
// posted under the render-list mutex.

#include <cstdint>
#include <vector>

#include "effects/ScreenFadeQuad.h"
#include "qvRender/qvRenderMaterial.h"
#include "render/qvRenderHelper.h"

constexpr char kSpaceNoiseName[] = "SpaceNoise";
constexpr char kSpaceBackgroundBatchName[] = "DListSpaceBkg";
constexpr char kMapFadeBatchName[] = "DListFadeMap";
constexpr int32_t kSpaceNoiseFormat = 40;  // L16
constexpr float kMapFadeLow = -1.0f / 512.0f;
constexpr float kMapFadeHigh = 511.0f / 512.0f;

class MapSpaceBackground {
public:
    MapSpaceBackground() = default;
    ~MapSpaceBackground() { Release(); }
    MapSpaceBackground(const MapSpaceBackground&) = delete;
    MapSpaceBackground& operator=(const MapSpaceBackground&) = delete;

    // The texture from the texels (side x side), the two materials and the two batches. A texture that
    // cannot be made leaves the star field black; a material or batch that cannot be made: false, and
    // nothing is kept.
    bool Build(const std::vector<uint16_t>& texels, int32_t side);
    void Release();
    bool Built() const { return built; }

    // The star field's three parameters: the noise window and the stars' brightness.
    void SetStarField(float windowStart, float windowEnd, float brightness);
    // The fade quad in its colour (red, green, blue 0..255) and alpha (0..255).
    void FillFade(const uint8_t colour[3], float alpha);
    // Posted into the background pass (the fade first: the stars are drawn over it).
    void PostStarField();
    void PostFade();

    qvRenderHelperTexture noise;
    bool noiseMade = false;
    qvRenderHelperBatch starBatch;
    ScreenFadeQuad fade;
    qvRenderMaterialBank starMaterial;
    uint8_t* starImage = nullptr;
    uint8_t* starBody = nullptr;
    uint8_t* starParameters = nullptr;  // four floats: window start, window end, brightness, 0
    float starValues[4] = {};
    bool built = false;

private:
    bool MakeNoise(const std::vector<uint16_t>& texels, int32_t side);
    bool BuildStarMaterial();
    void FillStarQuad();
};
