#pragma once
// The GPS track on the HUD's minimap: a north-up window of the world around the car, drawn into the
// screen rectangle of the HUD movie's "/HUD/minimap" clip, over the movies of the "2D" pass. The batch
// ("GPSTrack") is made with the first draw while a graphics device runs.

#include <cstdint>
#include <memory>

#include "hud/HudMinimap.h"
#include "hud/MngGPS.h"
#include "qvMath/qvMathTypes.h"
#include "qvRender/qvRender2D.h"
#include "qvRender/qvRenderBatch.h"

constexpr float kHudMinimapRange = 300.0f;  // metres from the car to the window's left and right edges
constexpr int32_t kHudTrackSubBatches = 64 + kHudTrailDefault;  // the route's strips and a line per trail step
constexpr int32_t kHudTrackVertices = 2 * kGpsTrackSamples + 2 + 2 * kHudTrailDefault;

// A rectangle in screen units: (0, 0) top left, (1, 1) bottom right.
struct HudScreenRect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

// The world window around `centre` that fills the rectangle with square metres on a screen of that
// many pixels, and the transform from the world's (x, z) into the rectangle, north (+z) up.
void HudMinimapWindow(const qvMathVec& centre, const HudScreenRect& rect, float screenWidth, float screenHeight,
                      GpsWindow* window, qvMathMatrix* transform);

class HudMinimapTrack {
public:
    HudMinimapTrack();
    ~HudMinimapTrack();
    HudMinimapTrack(const HudMinimapTrack&) = delete;
    HudMinimapTrack& operator=(const HudMinimapTrack&) = delete;

    // The GPS's strip around the car into the rectangle, queued into the "2D" pass; nothing without a
    // device, a 2-D pass or a rectangle with room.
    void Draw(MngGPS& gps, const HudScreenRect& rect);
    // The minimap's window into the rectangle: the player's trail (when `trail`) and the GPS's route.
    void Draw(MngGPS& gps, const HudMinimap& minimap, const HudScreenRect& rect, bool trail);
    void Release();
    const qvRenderBatch* Batch() const { return created ? &batch : nullptr; }

private:
    bool Create();

    std::unique_ptr<uint8_t[]> memory;
    qvRenderBatch batch;
    qvRender2DMaterial material;
    bool created = false;
    bool failed = false;
};
