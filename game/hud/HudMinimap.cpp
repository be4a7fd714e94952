/*
 * Works out which part of the world the map shows, how map and cursor turn, and the trail drawn
 * over it. Zoom picks a new level and restarts the blend; ComputeView mixes the windows of the old
 * and new levels and builds the transforms, so Project answers for the latest ComputeView.
 * RecordTrail fills a ring of points that DrawTrail reads back, oldest first, through TrailPoint.
 */
#include "hud/HudMinimap.h"

#include <algorithm>
#include <cmath>

#include "audio/FlashSounds.h"
#include "frame/GGameLibrary.h"
#include "hud/MngGPS.h"
#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRenderBatch.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;
constexpr int32_t kTrailColourKind = 2;  // the batches' colour stream

float WrapTurn(float a) {
    // fmod keeps the sign of its input, so a negative remainder gets one more turn: -1.57 becomes
    // about 4.71.
    a = std::fmod(a, kTwoPi);
    return a < 0.0f ? a + kTwoPi : a;
}

float Lerp(float a, float b, float t) { return a * (1.0f - t) + b * t; }

// Pushes [lo, lo + size] inside [0, limit]; answers the shift.
float PushInside(float& lo, float& hi, float limit) {
    // In a limit of 1000, [-20, 80] shifts by 20 to [0, 100] and [950, 1050] by -50 to [900,
    // 1000]. The range must fit the limit, which the callers check first.
    float shift = 0.0f;
    if (lo < 0.0f) {
        shift = -lo;
    } else if (hi > limit) {
        shift = limit - hi;
    }
    lo += shift;
    hi += shift;
    return shift;
}

}  // namespace

HudMinimap::HudMinimap() {
    // With identity transforms Project returns world coordinates unchanged until the first
    // ComputeView.
    qvMathMat44Identity(worldTransform);
    qvMathMat44Identity(unitTransform);
    SetTrailCapacity(kHudTrailDefault);
}

HudMinimap::~HudMinimap() = default;

void HudMinimap::Zoom() {
    GetFlashSounds().PlayFrontEndSound("gps_zoom", false);
    previousLevel = level;
    level = (level + 1) % kHudMinimapLevels;
    blend = 0.0f;
}

HudMapWindow HudMinimap::LevelWindow(int32_t zoomLevel, float px, float pz, float aspect) const {
    HudMapWindow w;
    // Level 0, like an index out of range, shows the whole world; a world without size puts the
    // cursor in the middle instead of dividing by zero.
    if (zoomLevel <= 0 || zoomLevel >= kHudMinimapLevels) {
        w.x1 = worldWidth;
        w.z1 = worldHeight;
        w.cursorU = worldWidth > 0.0f ? px / worldWidth : 0.5f;
        w.cursorV = worldHeight > 0.0f ? pz / worldHeight : 0.5f;
        return w;
    }
    const float width = kHudMinimapWindows[zoomLevel];
    const float height = width * aspect;
    w.x0 = px - width * 0.5f;
    w.x1 = px + width * 0.5f;
    w.z0 = pz - height * 0.5f;
    w.z1 = pz + height * 0.5f;
    // Pushed back inside the world, the cursor leaves the centre by as much (a world smaller than the
    // window keeps it centred on the player).
    if (worldWidth >= width) {
        // With px 50 and a window 400 wide, x0 is -150, so the window shifts by 150 and the cursor
        // moves 0.375 from the centre to 0.125, which is 50 / 400.
        w.cursorU -= PushInside(w.x0, w.x1, worldWidth) / width;
    }
    if (worldHeight >= height) {
        w.cursorV -= PushInside(w.z0, w.z1, worldHeight) / height;
    }
    if (worldWidth > 0.0f && worldHeight > 0.0f) {
        // The window as fractions of the world. A world smaller than the window was not pushed
        // inside, so these can fall below 0 or above 1.
        w.texture[0] = w.x0 / worldWidth;
        w.texture[1] = w.z0 / worldHeight;
        w.texture[2] = w.x1 / worldWidth;
        w.texture[3] = w.z1 / worldHeight;
    }
    return w;
}

void HudMinimap::ComputeView(float px, float pz, float aspect, float mapAngle, bool rotate) {
    const float t = std::clamp(blend, 0.0f, 1.0f);
    // Both windows are taken at the player's present position, so the blend follows a moving car
    // and ends exactly on the new level's window.
    const HudMapWindow from = LevelWindow(previousLevel, px, pz, aspect);
    const HudMapWindow to = LevelWindow(level, px, pz, aspect);
    view.x0 = Lerp(from.x0, to.x0, t);
    view.x1 = Lerp(from.x1, to.x1, t);
    view.z0 = Lerp(from.z0, to.z0, t);
    view.z1 = Lerp(from.z1, to.z1, t);
    for (int32_t i = 0; i < 4; ++i) {
        view.texture[i] = Lerp(from.texture[i], to.texture[i], t);
    }
    const float w = view.x1 - view.x0, h = view.z1 - view.z0;
    // Half the diagonal: a circle of this radius about the centre holds the window however it is
    // turned, for example 250 for 300 by 400.
    radius = 0.5f * std::sqrt(w * w + h * h);
    // World to the unit square: turned about the window's centre while the map turns.
    const float cx = 0.5f * (view.x0 + view.x1), cz = 0.5f * (view.z0 + view.z1);
    const float angle = rotate ? mapAngle : 0.0f;
    const float c = std::cos(angle), s = std::sin(angle);
    // An empty window gets a scale of 0, which avoids a division by zero.
    const float sx = w > 0.0f ? 1.0f / w : 0.0f, sz = h > 0.0f ? 1.0f / h : 0.0f;
    // (x, z) -> rotate about (cx, cz) -> ((x' - x0) sx, (z' - z0) sz), rows as the batches take them.
    qvMathMat44Identity(worldTransform);
    worldTransform[0][0] = c * sx;
    worldTransform[0][1] = s * sz;
    worldTransform[1][0] = -s * sx;
    worldTransform[1][1] = c * sz;
    worldTransform[3][0] = (cx - c * cx + s * cz - view.x0) * sx;
    worldTransform[3][1] = (cz - s * cx - c * cz - view.z0) * sz;
    qvMathMat44Identity(unitTransform);
    // The same turn for coordinates already in the unit square; the last row keeps (0.5, 0.5) in
    // place.
    unitTransform[0][0] = c;
    unitTransform[0][1] = s;
    unitTransform[1][0] = -s;
    unitTransform[1][1] = c;
    unitTransform[3][0] = 0.5f - c * 0.5f + s * 0.5f;
    unitTransform[3][1] = 0.5f - s * 0.5f - c * 0.5f;
    float u = 0.5f, v = 0.5f;
    // Needs the finished worldTransform. Projecting the player gives a cursor that includes the
    // turn, and the clamp holds it at the edge if the turn carries it outside.
    Project(px, pz, &u, &v);
    view.cursorU = std::clamp(u, 0.0f, 1.0f);
    view.cursorV = std::clamp(v, 0.0f, 1.0f);
}

void HudMinimap::Project(float x, float z, float* s, float* u) const {
    *s = x * worldTransform[0][0] + z * worldTransform[1][0] + worldTransform[3][0];
    *u = x * worldTransform[0][1] + z * worldTransform[1][1] + worldTransform[3][1];
}

void HudMinimap::HeadingAngles(const qvMathVec& forward, int32_t level, int32_t previousLevel, float blend,
                               bool rotate, float* cursorAngle, float* mapAngle) {
    float x = forward.x, z = forward.z;
    const float length = std::sqrt(x * x + z * z);
    if (length > 0.0f) {
        x /= length;
        z /= length;
    } else {
        // A forward vector with no horizontal part counts as facing +z, so the heading is 0.
        z = 1.0f;
    }
    // acos covers only half a turn, from +z at 0 to -z at pi; a negative x selects the other half,
    // so -x gives three quarters of a turn. The clamp guards against rounding just past 1.
    float heading = std::acos(std::clamp(z, -1.0f, 1.0f));
    if (x < 0.0f) {
        heading = kTwoPi - heading;
    }
    float cursor = WrapTurn(kPi - heading);
    float map = WrapTurn(heading + kPi);
    if (rotate) {
        const float t = std::clamp(blend, 0.0f, 1.0f);
        if (t >= 1.0f) {
            // Once the blend is over, level 0 holds the map still and turns the cursor; the other
            // levels turn the map and hold the cursor.
            if (level == 0) {
                map = 0.0f;
            } else {
                cursor = 0.0f;
            }
        } else if (previousLevel == 0 && level != 0) {
            // Angles above pi blend with a full turn instead of 0, which is the short way round:
            // at t 0.5 a map angle of 270 degrees gives 135 + 180 = 315, halfway to 360.
            map = t * map + (map > kPi ? (1.0f - t) * kTwoPi : 0.0f);
            cursor = (1.0f - t) * cursor + (cursor > kPi ? t * kTwoPi : 0.0f);
        } else if (previousLevel != 0 && level == 0) {
            // The reverse blend: the map turns back to 0 while the cursor grows from 0 to its
            // heading.
            map = (1.0f - t) * map + (map > kPi ? t * kTwoPi : 0.0f);
            cursor = t * cursor + (cursor > kPi ? (1.0f - t) * kTwoPi : 0.0f);
        } else {
            cursor = 0.0f;
        }
        // The added part can reach a full turn, for example at t 0, and is brought back to 0 here.
        map = WrapTurn(map);
        cursor = WrapTurn(cursor);
    }
    *cursorAngle = cursor;
    *mapAngle = map;
}

void HudMinimap::SetTrailCapacity(int32_t points) {
    if (points < kHudTrailMinimum) {
        QV_LOG_WARN(g_gameLibrary, "HudMinimap: a trail of %d points is too short, it keeps %d", points, kHudTrailMinimum);
        points = kHudTrailMinimum;
    }
    // Two floats a point. The new array starts empty, so changing the capacity discards the
    // recorded trail.
    trail.reset(new float[2 * static_cast<size_t>(points)]());
    trailCapacity = points;
    trailCount = trailNext = 0;
}

void HudMinimap::RecordTrail(float x, float z) {
    if (trailCount > 0) {
        float lx = 0.0f, lz = 0.0f;
        TrailPoint(trailCount - 1, &lx, &lz);
        // The spacing is compared with a squared distance, so it is a squared length itself.
        // Points too close to the last one are dropped, so a standing car does not use up the
        // ring.
        if ((x - lx) * (x - lx) + (z - lz) * (z - lz) < kHudTrailSpacing) {
            return;
        }
    }
    trail[2 * trailNext] = x;
    trail[2 * trailNext + 1] = z;
    // Once the ring is full, the next write replaces the oldest point while the count stays at the
    // capacity.
    trailNext = (trailNext + 1) % trailCapacity;
    trailCount = std::min(trailCount + 1, trailCapacity);
}

void HudMinimap::TrailPoint(int32_t i, float* x, float* z) const {
    // Adding the capacity keeps the dividend from going negative: with capacity 5, count 5 and
    // next 2 the oldest point is at 2. Index i must lie between 0 and trailCount - 1; it is not
    // checked.
    const int32_t oldest = (trailNext - trailCount + trailCapacity) % trailCapacity;
    const int32_t k = (oldest + i) % trailCapacity;
    *x = trail[2 * k];
    *z = trail[2 * k + 1];
}

uint32_t HudMinimap::TrailColour(float ax, float az, float bx, float bz) {
    const float d = (bx - ax) * (bx - ax) + (bz - az) * (bz - az);
    // Both sides are squared, so a segment longer than about 1.41 times the minimum step takes the
    // jump colour.
    return d <= 2.0f * kHudTrailSpacing ? kHudTrailColour : kHudTrailJumpColour;
}

// One line list for the whole trail: the segments inside the window are counted, then written.
void HudMinimap::DrawTrail(qvRenderBatch& batch, const GpsWindow* window) const {
    int32_t segments = 0;
    // Both passes must skip the same segments, because Begin is given the vertex count found by
    // the first. A trail of fewer than two points stops before Begin.
    for (int32_t pass = 0; pass < 2; ++pass) {
        if (pass == 1 && (segments == 0 || !batch.Begin(kGfxLineList, 2 * segments))) {
            return;
        }
        for (int32_t i = 0; i + 1 < trailCount; ++i) {
            float ax = 0.0f, az = 0.0f, bx = 0.0f, bz = 0.0f;
            TrailPoint(i, &ax, &az);
            TrailPoint(i + 1, &bx, &bz);
            // The ends start as the whole segment, so without a window nothing is cut; clipping
            // leaves the part between t0 and t1.
            float t0 = 0.0f, t1 = 1.0f;
            if (window && !GpsClipSegment(*window, ax, az, bx, bz, t0, t1)) {
                continue;
            }
            if (pass == 0) {
                ++segments;
                continue;
            }
            // The colour comes from the unclipped ends, so a jump keeps its colour even when only
            // a short piece of it is in view.
            const uint32_t colour = TrailColour(ax, az, bx, bz);
            batch.SetAttribute(kTrailColourKind, 0, &colour);
            batch.AddVertex(ax + (bx - ax) * t0, az + (bz - az) * t0, 0.0f);
            batch.SetAttribute(kTrailColourKind, 0, &colour);
            batch.AddVertex(ax + (bx - ax) * t1, az + (bz - az) * t1, 0.0f);
        }
    }
    batch.End();
}
