/*
 * Draws the GPS route, and on request the player's trail, straight onto the screen through one
 * reusable batch. Both Draw overloads make the batch on first use, empty it, work out a
 * world-to-rectangle transform and a window to cut lines to, let MngGPS add the route, then queue
 * the batch into the 2D scene under the render-list mutex. One overload centres a window of fixed
 * range on the GPS's start point; the other takes the window and transform already held by the
 * minimap, so ComputeView has to run before it.
 */
#include "hud/HudMinimapTrack.h"

#include <algorithm>

#include "flash/FlashRenderHost.h"
#include "frame/GGameLibrary.h"
#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderer.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysMutex.h"

namespace {
constexpr uintptr_t kBatchAlignment = 16;
}

void HudMinimapWindow(const qvMathVec& centre, const HudScreenRect& rect, float screenWidth, float screenHeight,
                      GpsWindow* window, qvMathMatrix* transform) {
    const float pixelsWide = rect.width * screenWidth;
    const float pixelsHigh = rect.height * screenHeight;
    const float rangeX = kHudMinimapRange;
    const float rangeZ = pixelsWide > 0.0f ? kHudMinimapRange * pixelsHigh / pixelsWide : kHudMinimapRange;
    *window = GpsWindow{centre.x - rangeX, centre.z - rangeZ, centre.x + rangeX, centre.z + rangeZ};
    const float sx = rect.width / (2.0f * rangeX);
    const float sz = rangeZ > 0.0f ? rect.height / (2.0f * rangeZ) : 0.0f;
    qvMathMat44Identity(*transform);
    (*transform)[0][0] = sx;
    (*transform)[1][1] = -sz;
    (*transform)[3][0] = rect.x - window->minX * sx;
    (*transform)[3][1] = rect.y + window->maxZ * sz;
}

HudMinimapTrack::HudMinimapTrack() = default;

HudMinimapTrack::~HudMinimapTrack() { Release(); }

void HudMinimapTrack::Release() {
    // The batch was created inside the memory buffer, so it is destroyed before the buffer is
    // freed.
    if (created) {
        batch.Destroy();
        created = false;
    }
    material.Release();
    memory.reset();
    failed = false;
}

// A failure is remembered, so later draws return at once instead of allocating and logging again;
// Release clears the flag and allows a new try.
bool HudMinimapTrack::Create() {
    if (created || failed) {
        return created;
    }
    const uint32_t size = qvRenderBatch::GetMemorySize(kHudTrackSubBatches, kHudTrackVertices, 0, nullptr, false);
    memory.reset(new uint8_t[size + kBatchAlignment]);
    const uintptr_t raw = reinterpret_cast<uintptr_t>(memory.get());
    // Skips 0 to 15 bytes to the next multiple of 16: an address with remainder 8 moves on by 8.
    // The 16 extra bytes allocated leave the full size available after the skip.
    uint8_t* aligned = memory.get() + ((kBatchAlignment - raw % kBatchAlignment) % kBatchAlignment);
    created = batch.Create(aligned, size, kHudTrackSubBatches, kHudTrackVertices, 0, true, nullptr, "GPSTrack", false);
    if (!created || !material.Create(kRender2DPlain)) {
        QV_LOG_ERR(g_gameLibrary, "HudMinimapTrack: the GPS track's batch could not be made");
        if (created) {
            batch.Destroy();
        }
        created = false;
        failed = true;
        memory.reset();
    }
    return created;
}

void HudMinimapTrack::Draw(MngGPS& gps, const HudScreenRect& rect) {
    const qvRenderer& renderer = qvRenderGetRenderer();
    qvRenderScene* scene = FlashGet2DScene();
    if (!renderer.device || !scene || !(rect.width > 0.0f) || !(rect.height > 0.0f) || !Create()) {
        return;
    }
    batch.Clear();
    GpsWindow window;
    qvMathMatrix transform;
    HudMinimapWindow(gps.startPoint, rect, static_cast<float>(renderer.ScreenWidth()),
                     static_cast<float>(renderer.ScreenHeight()), &window, &transform);
    gps.trackMaterial = material.Body();
    gps.Draw(batch, transform, &window);
    if (batch.SubBatchesUsed() > 0) {
        qvSysMutexLock hold(qvRenderGetLibrary().renderListMutex);
        scene->AddBatch(&batch, true);
    }
}

// The window onto the unit square, the unit square onto the rectangle; lines are cut to the part of the
// window that stays inside the rectangle however the map turns.
void HudMinimapTrack::Draw(MngGPS& gps, const HudMinimap& minimap, const HudScreenRect& rect, bool trail) {
    const qvRenderer& renderer = qvRenderGetRenderer();
    qvRenderScene* scene = FlashGet2DScene();
    if (!renderer.device || !scene || !(rect.width > 0.0f) || !(rect.height > 0.0f) || !Create()) {
        return;
    }
    batch.Clear();
    const qvMathMatrix& w = minimap.WorldTransform();
    qvMathMatrix transform;
    qvMathMat44Identity(transform);
    transform[0][0] = w[0][0] * rect.width;
    transform[0][1] = w[0][1] * rect.height;
    transform[1][0] = w[1][0] * rect.width;
    transform[1][1] = w[1][1] * rect.height;
    transform[3][0] = w[3][0] * rect.width + rect.x;
    transform[3][1] = w[3][1] * rect.height + rect.y;
    const HudMapWindow& view = minimap.View();
    const float cx = 0.5f * (view.x0 + view.x1), cz = 0.5f * (view.z0 + view.z1);
    const bool turned = w[0][1] != 0.0f || w[1][0] != 0.0f;
    // A turned window is cut to the square inscribed in its largest circle: for 800 x 800 units,
    // half is 400 * 0.7071 = 282.8, and the square's corners lie 400 from the centre, inside the
    // window at any angle.
    const float half = 0.5f * std::min(view.x1 - view.x0, view.z1 - view.z0) * (turned ? 0.70710678f : 1.0f);
    const GpsWindow window = turned ? GpsWindow{cx - half, cz - half, cx + half, cz + half}
                                    : GpsWindow{view.x0, view.z0, view.x1, view.z1};
    gps.trackMaterial = material.Body();
    if (trail) {
        batch.SetTransform(transform);
        batch.SetMaterial(material.Body());
        minimap.DrawTrail(batch, &window);
    }
    gps.Draw(batch, transform, &window);
    if (batch.SubBatchesUsed() > 0) {
        qvSysMutexLock hold(qvRenderGetLibrary().renderListMutex);
        scene->AddBatch(&batch, true);
    }
}
