#pragma once
// The minimap's geometry: four zoom levels (the whole world, then windows of 16384, 3072 and 800 units)
// with a half-second blend between two levels, the window around the player pushed back inside the
// world at its edges, the transform of the window onto the unit square (turned by the map's angle
// while the map turns), the heading's cursor and map angles, and the player's trail, a ring of points
// at least 16 units apart drawn as red lines, a jump left transparent.

#include <cstdint>
#include <memory>

#include "qvMath/qvMathTypes.h"

class qvRenderBatch;
struct GpsWindow;

constexpr int32_t kHudMinimapLevels = 4;
constexpr float kHudMinimapWindows[kHudMinimapLevels] = {0.0f, 16384.0f, 3072.0f, 800.0f};  // 0: the world
constexpr float kHudFullTurn = 6.2831855f;
constexpr float kHudMinimapBlendRate = 2.0f;   // a zoom change takes half a second
constexpr float kHudTrailSpacing = 256.0f;     // squared: 16 units between two trail points
constexpr int32_t kHudTrailDefault = 300;
constexpr int32_t kHudTrailMinimum = 2;
constexpr uint32_t kHudTrailColour = 0xFFFF0000u;  // opaque red (ARGB)
constexpr uint32_t kHudTrailJumpColour = 0x00FF0000u;

struct HudMapWindow {
    float x0 = 0.0f, x1 = 0.0f, z0 = 0.0f, z1 = 0.0f;
    float texture[4] = {0.0f, 0.0f, 1.0f, 1.0f};  // the island picture's window: left, top, right, bottom
    float cursorU = 0.5f, cursorV = 0.5f;
};

class HudMinimap {
public:
    HudMinimap();
    ~HudMinimap();
    HudMinimap(const HudMinimap&) = delete;
    HudMinimap& operator=(const HudMinimap&) = delete;

    // The world's size in units (areas across x sectors per area x 768, likewise down).
    void SetWorldSize(float width, float height) {
        worldWidth = width;
        worldHeight = height;
    }
    // The zoom action: the level steps 0, 1, 2, 3, 0 and a new blend starts; the front-end sound
    // "gps_zoom" plays.
    void Zoom();
    int32_t Level() const { return level; }
    int32_t PreviousLevel() const { return previousLevel; }
    float Blend() const { return blend; }
    void Advance(float dt) { blend += kHudMinimapBlendRate * dt; }

    // The window of a level around the player at (px, pz): the whole world at level 0, else a window of
    // width x height units centred on the player and pushed back inside the world, the cursor moving by
    // as much.
    HudMapWindow LevelWindow(int32_t zoomLevel, float px, float pz, float aspect) const;
    // This frame's window, blended from the previous level's to the current one's; the transforms with
    // it. `aspect` is the window's height over its width (1 for a square map).
    void ComputeView(float px, float pz, float aspect, float mapAngle, bool rotate);
    const HudMapWindow& View() const { return view; }
    float Radius() const { return radius; }
    const qvMathMatrix& WorldTransform() const { return worldTransform; }
    const qvMathMatrix& UnitTransform() const { return unitTransform; }
    // A world point (x, z) on the unit square of the window.
    void Project(float x, float z, float* s, float* u) const;

    // The cursor and map angles of a heading (the car's forward vector), by the rotation rules of the
    // level and blend; both in [0, 2 pi).
    static void HeadingAngles(const qvMathVec& forward, int32_t level, int32_t previousLevel, float blend, bool rotate,
                              float* cursorAngle, float* mapAngle);

    // The trail's capacity: at least two points (a smaller size is logged); the ring starts empty.
    void SetTrailCapacity(int32_t points);
    int32_t TrailCapacity() const { return trailCapacity; }
    int32_t TrailCount() const { return trailCount; }
    // The point (x, z) joins the trail when it lies at least 16 units from the last one.
    void RecordTrail(float x, float z);
    // The i-th point from the oldest.
    void TrailPoint(int32_t i, float* x, float* z) const;
    // The colour of the trail's line between two points: red, or clear for a jump.
    static uint32_t TrailColour(float ax, float az, float bx, float bz);
    // The trail as line segments in world units, red, a segment longer than twice the spacing clear; cut
    // to the window when one is given.
    void DrawTrail(qvRenderBatch& batch, const GpsWindow* window) const;
    void ClearTrail() { trailCount = trailNext = 0; }

private:
    float worldWidth = 0.0f;
    float worldHeight = 0.0f;
    int32_t level = 3;
    int32_t previousLevel = 3;
    float blend = 1.0f;
    HudMapWindow view;
    float radius = 0.0f;
    qvMathMatrix worldTransform{};
    qvMathMatrix unitTransform{};
    std::unique_ptr<float[]> trail;  // x, z pairs
    int32_t trailCapacity = 0;
    int32_t trailCount = 0;
    int32_t trailNext = 0;
};
