// The running editor's side of the route ribbon: the checkpoints it follows, the planner on the road
// network, and the batch that carries each frame's ribbon into the world scene (posted for that frame).

#include <algorithm>
#include <new>

#include "flash/GM_GME.h"
#include "flash/TracRoad.h"
#include "frame/GGameLibrary.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderScene.h"
#include "qvSys/qvSysLog.h"
#include "world/CWorldPosTracker.h"
#include "world/RoutePoints.h"
#include "world/WorldRenderScene.h"

namespace {

constexpr size_t kBatchAlignment = 16;

// Rounds the object's size up to the alignment so that the batch's memory behind it starts
// aligned: a size of 100 would give 112.
size_t BatchHead() { return (sizeof(qvRenderBatch) + kBatchAlignment - 1) / kBatchAlignment * kBatchAlignment; }

// Exact comparison without a tolerance: the smallest move, a new order or another count makes the
// lists differ.
bool SamePoints(const std::vector<qvMathVec>& a, const std::vector<qvMathVec>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const qvMathVec& p, const qvMathVec& q) {
        return p.x == q.x && p.y == q.y && p.z == q.z;
    });
}

}  // namespace

bool TracRoadPlanOnRoads(const qvMathVec& from, const qvMathVec& to, std::vector<qvMathVec>& points) {
    return PlanRoutePoints(from, to, kTracRoadPointSpacing, points);
}

TracRoad::~TracRoad() { ReleaseBatch(); }

void TracRoad::ReadControlPoints(std::vector<qvMathVec>& out) {
    std::vector<const GMEPlacedObject*> checkpoints;
    for (const std::unique_ptr<GMEPlacedObject>& object : GM_GME::State().objects) {
        if (object && object->type == kGMECheckpointCode) {
            checkpoints.push_back(object.get());
        }
    }
    // The stable sort keeps checkpoints with equal numbers in the order of the object list, so an
    // unchanged list reads the same each frame and causes no new planning.
    std::stable_sort(checkpoints.begin(), checkpoints.end(),
                     [](const GMEPlacedObject* a, const GMEPlacedObject* b) { return a->number < b->number; });
    out.clear();
    for (const GMEPlacedObject* checkpoint : checkpoints) {
        // Row 3 of the placement matrix is the object's position.
        out.push_back(checkpoint->matrix.row[3]);
    }
}

void TracRoad::Update(float, float) {
    if (!followsEditor) {
        return;
    }
    ReadControlPoints(readPoints);
    // The road network is planned only on a difference. A pair for which no way was found is
    // therefore not tried again until the checkpoints change.
    if (!SamePoints(readPoints, controlPoints)) {
        controlPoints = readPoints;
        RefreshTrack(controlPoints.data(), static_cast<int32_t>(controlPoints.size()), true);
    }
}

void TracRoad::Draw() {
    if (!followsEditor) {
        return;  // an owner's route is its map's, not the world's
    }
    if (DrawRibbon(kTracRoadWidth, nullptr, nullptr) == 0 || !EnsureBatch()) {
        return;
    }
    // The route is planned in world units; the scene draws relative to the floating origin.
    const qvMathVec origin = CWorldPosTracker::GetOrigin();
    qvMathMatrix placed;
    qvMathMat44Identity(placed);
    // The offset is applied by the transform, so the vertices stay in world units: a point at
    // height 110 with the origin at 100 is drawn at 110 + 25 - 100 = 35.
    placed.row[3] = {-origin.x, kTracRoadLift - origin.y, -origin.z, 1.0f};
    batch->SetTransform(placed);
    batch->SetMaterial(material.Body());
    if (FillBatch(*batch) == 0) {
        return;
    }
    if (qvRenderScene* world = GetWorldRenderScene()) {
        // The render list is changed under its mutex, here and in ReleaseBatch.
        qvSysMutexLock hold(qvRenderGetLibrary().renderListMutex);
        world->AddBatch(batch, true);
    }
}

void TracRoad::Leave() {
    ReleaseBatch();
    // With the remembered points gone, the next Update sees any checkpoints as changed and plans
    // the route again.
    controlPoints.clear();
    ClearSegments();
}

// Makes the batch on first use and keeps it for later frames. One block holds the qvRenderBatch
// object and, behind it, the memory that Create is given.
bool TracRoad::EnsureBatch() {
    if (!batch) {
        const uint32_t size =
            qvRenderBatch::GetMemorySize(kTracRoadMaxStrips, kTracRoadMaxVertices, 0, nullptr, false);
        auto* block = static_cast<uint8_t*>(qvMemAllocAligned(BatchHead() + size, kBatchAlignment));
        if (!block) {
            QV_LOG_ERR(g_gameLibrary, "TracRoad: no memory for the route's ribbon batch (%u bytes)",
                       static_cast<uint32_t>(BatchHead() + size));
            return false;
        }
        auto* made = new (block) qvRenderBatch;
        if (!made->Create(block + BatchHead(), size, kTracRoadMaxStrips, kTracRoadMaxVertices, 0, true, nullptr,
                          "TracRoad", false)) {
            // A failed Create is undone completely and `batch` stays null, so the next frame tries
            // again; only the warning is limited to once.
            made->~qvRenderBatch();
            qvMemFree(block);
            if (!batchRefused) {
                QV_LOG_WARN(g_gameLibrary, "TracRoad: the route's ribbon batch cannot be made (no render device)");
                batchRefused = true;
            }
            return false;
        }
        batch = made;
        batchMemory = block;
    }
    // Checked apart from the batch, so a material that could not be created is tried again while
    // the batch is kept.
    if (!material.Body() && !material.Create(kRender2DPlain)) {
        return false;
    }
    return true;
}

// Does nothing without a batch, so Leave, Exit and the destructor may follow one another.
void TracRoad::ReleaseBatch() {
    if (!batch) {
        return;
    }
    if (qvRenderScene* world = GetWorldRenderScene()) {
        qvSysMutexLock hold(qvRenderGetLibrary().renderListMutex);
        // Draw may have added the batch more than once; it is removed until the scene finds no
        // further entry, because a remaining one would point to freed memory.
        while (world->RemoveBatch(batch, true)) {
        }
    }
    // The object lies at the start of the block, so it has to be destroyed before the block is
    // freed.
    batch->Destroy();
    batch->~qvRenderBatch();
    qvMemFree(batchMemory);
    batch = nullptr;
    batchMemory = nullptr;
    material.Release();
}
