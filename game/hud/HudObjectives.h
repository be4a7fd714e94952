#pragma once
// The minimap's objective markers: eight slots that the challenges write (a world position and the
// label of the marker's frame, an empty label a free slot), shown as the HUD movie's
// "/HUD/minimap/objectif_01".."08" clips on the map, clamped to its edge; a single objective outside the
// window shows instead on the ring of 62 dots "/HUD/minimap/distance/obj_dist_01".."62" around the map,
// at the dot nearest it, with more dots lit on each side the farther it lies.

#include <cstdint>

#include "qvFlash/qvFlash.h"
#include "qvMath/qvMathTypes.h"

class HudMinimap;

constexpr int32_t kHudObjectiveSlots = 8;
constexpr int32_t kHudRingDots = 62;
constexpr int32_t kHudRingSideMost = 10;   // dots lit on each side of the nearest at most
constexpr float kHudRingDotsPerPixel = 0.1f;
constexpr float kHudFinishReached = 50.0f;  // units from a "finish" marker that count as arrived

struct HudObjectiveSlot {
    qvMathVec position{0.0f, 0.0f, 0.0f, 1.0f};
    const char* label = "";  // the marker's frame label; empty: the slot is free

    bool IsFree() const { return !label || label[0] == '\0'; }
};

class HudObjectives {
public:
    // Dots lit on each side of the nearest for a point that far (minimap pixels) from it.
    static int32_t DotsEachSide(float distance);
    // Lights `each` dots after and before the nearest one (not the nearest itself), around the ring.
    static void LightRing(int32_t nearest, int32_t each, bool (&lit)[kHudRingDots]);
    // The ring's dot nearest to (x, y) in minimap pixels and its distance; -1 before the ring was read.
    int32_t NearestDot(float x, float y, float* distance) const;

    // One frame of the markers in the HUD movie, projected through the map's window; `width` and
    // `height` are the map's size in movie pixels. Nothing without the movie.
    void Update(qvFlashHandle movie, const HudMinimap& map, float width, float height);
    // The ring is read again from the next movie.
    void Forget();
    // In FREE RIDE a "finish" marker closer than 50 units (3-D) to the player's car (`car`, in the same
    // world space as the markers) is reached: its slot is freed. The count of markers reached.
    int32_t ClearReachedFinish(const qvMathVec& car, int32_t modeId);

    HudObjectiveSlot slots[kHudObjectiveSlots];
    float dotX[kHudRingDots] = {};
    float dotY[kHudRingDots] = {};
    bool dotShown[kHudRingDots] = {};
    bool ringRead = false;

private:
    void ReadRing(qvFlashHandle movie);
};
