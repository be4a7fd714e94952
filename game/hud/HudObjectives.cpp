/*
 * Draws the objective slots into the HUD movie once per Update. The ring's dot positions are read
 * from the movie the first time and kept; each used slot is then projected onto the map and placed
 * either there or, for a lone objective outside the window, on the nearest dot. dotShown mirrors
 * the visibility of the dots in the movie, so that only changes are sent. Forget must be called
 * when the movie changes, or positions of the former movie stay in use.
 */
#include "hud/HudObjectives.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "flash/GServiceFlash.h"
#include "frame/GameModeNames.h"
#include "hud/HudMinimap.h"
#include "qvSys/qvSysMutex.h"

namespace {

constexpr const char* kRingPath = "/HUD/minimap/distance";

void SetShown(qvFlashHandle movie, const char* path, bool shown) {
    qvFlashClipHandle clip;
    if (qvFlashGetTarget(&clip, movie, path)) {
        qvFlashClipSetFlag(clip, kFlashPropVisible, shown);
    }
}

// Dots count from 0 in the arrays and from 01 in the movie, so index 0 is "obj_dist_01".
void DotPath(int32_t i, char (&path)[64]) { snprintf(path, sizeof path, "%s/obj_dist_%02d", kRingPath, i + 1); }

void SlotPath(int32_t i, char (&path)[64]) { snprintf(path, sizeof path, "/HUD/minimap/objectif_%02d", i + 1); }

}  // namespace

// The cast drops the fraction: 35 pixels give 1 + 3 = 4 dots, and from about 90 pixels on the
// limit of 10 holds. Even distance 0 lights one on each side.
int32_t HudObjectives::DotsEachSide(float distance) {
    return std::min(1 + static_cast<int32_t>(distance * kHudRingDotsPerPixel), kHudRingSideMost);
}

void HudObjectives::LightRing(int32_t nearest, int32_t each, bool (&lit)[kHudRingDots]) {
    std::fill(lit, lit + kHudRingDots, false);
    for (int32_t k = 1; k <= each; ++k) {
        lit[(nearest + k) % kHudRingDots] = true;
        // The ring size is added first because % of a negative number is negative in C++: from dot
        // 0, one step back is (0 - 1 + 62) % 62 = 61.
        lit[(nearest - k + kHudRingDots) % kHudRingDots] = true;
    }
}

// Compares squared distances and takes one root at the end; on a tie the lower index wins. When it
// returns -1, *distance is left untouched.
int32_t HudObjectives::NearestDot(float x, float y, float* distance) const {
    if (!ringRead) {
        return -1;
    }
    int32_t best = 0;
    float bestSquared = -1.0f;
    for (int32_t i = 0; i < kHudRingDots; ++i) {
        const float d = (dotX[i] - x) * (dotX[i] - x) + (dotY[i] - y) * (dotY[i] - y);
        if (bestSquared < 0.0f || d < bestSquared) {
            bestSquared = d;
            best = i;
        }
    }
    *distance = std::sqrt(bestSquared);
    return best;
}

int32_t HudObjectives::ClearReachedFinish(const qvMathVec& car, int32_t modeId) {
    if (modeId != GAME_MODE_FREERIDE) {
        return 0;
    }
    int32_t reached = 0;
    for (HudObjectiveSlot& slot : slots) {
        // IsFree comes first because strcmp must not get a null label.
        if (slot.IsFree() || std::strcmp(slot.label, "finish") != 0) {
            continue;
        }
        const float dx = slot.position.x - car.x, dy = slot.position.y - car.y, dz = slot.position.z - car.z;
        if (dx * dx + dy * dy + dz * dz < kHudFinishReached * kHudFinishReached) {
            // An empty label is all that frees a slot; its clip is hidden by the next Update.
            slot.label = "";
            ++reached;
        }
    }
    return reached;
}

void HudObjectives::Forget() {
    ringRead = false;
    std::fill(dotShown, dotShown + kHudRingDots, false);
}

// Each dot's place in the map's pixels: its own position plus the ring clip's.
void HudObjectives::ReadRing(qvFlashHandle movie) {
    qvFlashClipHandle ring;
    // Without the ring clip ringRead stays false, so the next Update tries again and markers are
    // clamped to the map's edge meanwhile.
    if (!qvFlashGetTarget(&ring, movie, kRingPath)) {
        return;
    }
    const float rx = qvFlashClipGetProperty(ring, kFlashPropX), ry = qvFlashClipGetProperty(ring, kFlashPropY);
    for (int32_t i = 0; i < kHudRingDots; ++i) {
        char path[64];
        DotPath(i, path);
        qvFlashClipHandle dot;
        if (qvFlashGetTarget(&dot, movie, path)) {
            dotX[i] = rx + qvFlashClipGetProperty(dot, kFlashPropX);
            dotY[i] = ry + qvFlashClipGetProperty(dot, kFlashPropY);
            // Hiding the dot in the movie makes the false in dotShown true; Update's comparison
            // relies on the two agreeing.
            qvFlashClipSetFlag(dot, kFlashPropVisible, false);
        }
        dotShown[i] = false;
    }
    ringRead = true;
}

void HudObjectives::Update(qvFlashHandle movie, const HudMinimap& map, float width, float height) {
    if (!movie) {
        return;
    }
    // Held to the end of the method; ReadRing and SetShown take no lock themselves and count on
    // this one.
    qvSysMutexLock hold(GetFlashService().flashLock);
    if (!ringRead) {
        ReadRing(movie);
    }
    const int32_t used = static_cast<int32_t>(
        std::count_if(slots, slots + kHudObjectiveSlots, [](const HudObjectiveSlot& s) { return !s.IsFree(); }));
    char path[64];
    if (used == 0) {
        SetShown(movie, kRingPath, false);
        for (int32_t i = 0; i < kHudObjectiveSlots; ++i) {
            SlotPath(i, path);
            SetShown(movie, path, false);
        }
        return;
    }
    for (int32_t i = 0; i < kHudObjectiveSlots; ++i) {
        SlotPath(i, path);
        qvFlashClipHandle clip;
        if (!qvFlashGetTarget(&clip, movie, path)) {
            continue;
        }
        const HudObjectiveSlot& slot = slots[i];
        if (slot.IsFree()) {
            qvFlashClipSetFlag(clip, kFlashPropVisible, false);
            continue;
        }
        qvFlashClipSetFlag(clip, kFlashPropVisible, true);
        qvFlashClipGotoLabel(clip, slot.label, false);
        float s = 0.0f, u = 0.0f;
        map.Project(slot.position.x, slot.position.z, &s, &u);
        // Project's results run from 0 to 1 inside the window, so s = 1.2 on a map 200 wide is
        // pixel 240, beyond the right edge.
        const bool outside = s < 0.0f || s > 1.0f || u < 0.0f || u > 1.0f;
        float distance = 0.0f;
        // With several objectives, or before the ring is read, this is -1 and the marker goes to
        // the clamped place below.
        const int32_t nearest = used == 1 && outside ? NearestDot(s * width, u * height, &distance) : -1;
        if (nearest >= 0) {
            SetShown(movie, kRingPath, true);
            qvFlashClipSetProperty(clip, kFlashPropX, dotX[nearest]);
            qvFlashClipSetProperty(clip, kFlashPropY, dotY[nearest]);
            bool lit[kHudRingDots];
            // The nearest dot itself stays dark, as the marker clip has just been moved onto it.
            LightRing(nearest, DotsEachSide(distance), lit);
            for (int32_t d = 0; d < kHudRingDots; ++d) {
                if (lit[d] != dotShown[d]) {
                    DotPath(d, path);
                    SetShown(movie, path, lit[d]);
                    dotShown[d] = lit[d];
                }
            }
            continue;
        }
        qvFlashClipSetProperty(clip, kFlashPropX, width * std::clamp(s, 0.0f, 1.0f));
        qvFlashClipSetProperty(clip, kFlashPropY, height * std::clamp(u, 0.0f, 1.0f));
        // Hides only the parent clip, so the dots keep their own flags and dotShown stays valid.
        // With a single used slot no other slot gets this far, so a ring shown above is not hidden
        // again here.
        SetShown(movie, kRingPath, false);
    }
}
