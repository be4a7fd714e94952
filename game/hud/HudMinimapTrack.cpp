#include "hud/HudMinimapTrack.h"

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
    if (created) {
        batch.Destroy();
        created = false;
    }
    material.Release();
    memory.reset();
    failed = false;
}

bool HudMinimapTrack::Create() {
    if (created || failed) {
        return created;
    }
    const uint32_t size = qvRenderBatch::GetMemorySize(kHudTrackSubBatches, kHudTrackVertices, 0, nullptr, false);
    memory.reset(new uint8_t[size + kBatchAlignment]);
    const uintptr_t raw = reinterpret_cast<uintptr_t>(memory.get());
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
