// The physics debug page: the world as wireframes into "Phys", the vehicles' overlays into "Phys2D",
// the debug ray list, the shape-cast probe and the report of what lies under the camera's line of sight.

#include <cinttypes>
#include <cstring>
#include <new>

#include "frame/CWorldOriginListener.h"
#include "physics/ForceFeedbackPass.h"
#include "physics/GServicePhysics.h"
#include "physics/PhysicsDebugDraw.h"
#include "physics/PhysicsDebugRoads.h"
#include "physics/PhysicsEngineGraph.h"
#include "physics/PhysicsTuningPages.h"
#include "physics/PhysicsVehicleDebug.h"
#include "physics/PhysicsVehicleOverlays.h"
#include "qvDebug/qvDebug.h"
#include "qvMath/qvMathBezier.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathVec.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvPhys/qvPhysFactory.h"
#include "qvPhys/qvPhysLibrary.h"
#include "qvPhys/qvPhysMechanism.h"
#include "qvRender/qvRenderBatch.h"
#include "qvSys/qvSysLog.h"

namespace {

// Capacities handed to a batch when it is made. MakeBatch uses the same three numbers for the
// memory size and for Create, so the block and the batch agree.
struct DebugBatchSize {
    int32_t subBatches, vertices, indices;
};
constexpr DebugBatchSize kDebugBatchSize = {10000, 50000, 5000};
constexpr DebugBatchSize kTorqueGraphBatchSize = {16, kTorqueGraphVertices, kTorqueGraphVertices * 2};
constexpr int32_t kDebugGraphCurves = 4;
constexpr float kDebugGraphMin = -10.0f;
constexpr float kDebugGraphMax = 10.0f;
constexpr int32_t kDebugGraphSamples = 1000;
constexpr float kDebugGraphWindow = 2.0f;
constexpr uint32_t kDebugGraphColours[kDebugGraphCurves] = {0xff0000f0, 0xff00f000, 0xfff00000, 0xfff000f0};
constexpr float kDebugGraphRect[4] = {0.0f, 0.5f, 1.0f, 0.95f};
constexpr float kProbeDistance = 20.0f;     // the shape-cast probe ahead of the camera
constexpr float kProbeRadius = 1.0f;
constexpr int32_t kProbeHitCapacity = 64;
constexpr float kReportReach = 1000.0f;     // the report's ray: this many eye-to-target distances
constexpr int32_t kCameraCollisionType = 12;
constexpr int32_t kReplayPathPoints = 100;
constexpr float kHitCrossSize = 0.25f;
constexpr uint32_t kRayColour = 0xff7f0000;       // red (1, 0, 0, 1) packed
constexpr uint32_t kRoadSectorColour = 0xfefefefe;  // near-white, 254 in every channel
constexpr uint32_t kHighlightColour = 0xff7f7f00;
constexpr uint32_t kWorldBodyColour = 0xff7f7f7f;
constexpr uint32_t kWheelRayColour = 0xff007f00;
constexpr uint32_t kReplayPathColour = 0xff7f007f;
constexpr uint32_t kRoofProbeColour = 0xff007f7f;
// The first two place the roof probes at (-0.5, 0, 0.5) and (0.5, 0, 0.5) in the chassis frame;
// all three also go to GetRoofHeightAt as they are.
constexpr float kRoofProbeFactors[3] = {0.5f, 0.5f, 1.0f};
// The world's bodies on the page: those within this reach of the camera, in at most this share of "Phys".
constexpr float kWorldBodyReach = 150.0f;
// Counted from what the batch already holds when the world's bodies begin: with 5000 vertices used
// by then, the end is 35000 of the 50000 in kDebugBatchSize.
constexpr int32_t kWorldBodyVertices = 30000;
constexpr int32_t kWorldBodySubBatches = 1000;

// w is set to 1 instead of being subtracted: two points with w = 1 would otherwise give 0, and the
// result is used as a point.
qvMathVec Less(const qvMathVec& a, const qvMathVec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, 1.0f}; }
qvMathVec More(const qvMathVec& a, const qvMathVec& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, 1.0f}; }

// The block of one batch: the batch object, then its memory.
qvRenderBatch* MakeBatch(const char* name, const DebugBatchSize& capacity = kDebugBatchSize) {
    // The memory need depends on the capacities, so Create below has to be given the same ones.
    const uint32_t size =
        qvRenderBatch::GetMemorySize(capacity.subBatches, capacity.vertices, capacity.indices, nullptr, false);
    // Rounds the object's size up to a multiple of 16, for example 200 to 208, so that the batch
    // memory behind it starts on a 16-byte boundary like the block itself.
    const size_t head = (sizeof(qvRenderBatch) + 15) / 16 * 16;
    auto* block = static_cast<uint8_t*>(qvMemAllocAligned(head + size, 16));
    if (!block) {
        QV_LOG_ERR(g_qvPhys, "GServicePhysics: no memory for the \"%s\" batch (%u bytes)", name,
                   static_cast<uint32_t>(head + size));
        return nullptr;
    }
    // The object sits at the very start of the block, so the batch pointer is also the address to
    // free. FreeBatch relies on that.
    auto* batch = new (block) qvRenderBatch;
    if (!batch->Create(block + head, size, capacity.subBatches, capacity.vertices, capacity.indices, true, nullptr,
                       name, false)) {
        // Placement new has no matching delete: the destructor is called by hand and the block
        // freed afterwards.
        batch->~qvRenderBatch();
        qvMemFree(block);
        QV_LOG_WARN(g_qvPhys, "GServicePhysics: the \"%s\" batch cannot be made (no render device)", name);
        return nullptr;
    }
    return batch;
}

// Undoes MakeBatch in reverse: the batch lets go of its memory, the object is destructed, then the
// one block that held both is freed. The caller's pointer is nulled, so a second call does
// nothing.
void FreeBatch(qvRenderBatch*& batch) {
    if (!batch) {
        return;
    }
    batch->Destroy();
    batch->~qvRenderBatch();
    qvMemFree(batch);
    batch = nullptr;
}

// Writes the text of the entry that holds this body. The buffer starts as an empty string, so it
// can be printed even when the package has no such entry.
void EntryName(const qvPhysPackage& package, const RbBody* body, char out[9]) {
    out[0] = '\0';
    for (const qvPhysEntry& entry : package.entries) {
        if (entry.object == body) {
            qvPhysNameText(entry.name, out);
            return;
        }
    }
}

// Compares addresses and never reads the body. Entries of other kinds are passed over, and a
// package that is not loaded holds nothing.
bool PackageHasBody(const qvPhysPackage& package, const RbBody* body) {
    if (!package.loaded) {
        return false;
    }
    for (const qvPhysEntry& entry : package.entries) {
        if (entry.kind == kPhysEntryBody && entry.object == body) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Succeeds when both batches exist. The graph is an extra: if it cannot be made, a warning is
// logged and the result still depends on the batches alone.
bool GServicePhysics::InitDebugRender() {
    debugBatch = MakeBatch("Phys");
    debugBatch2D = MakeBatch("Phys2D");
    // The graph is handed the 2D batch, so that batch has to be made first; TermDebugRender goes
    // the other way and releases the graph before the batches.
    if (!debugGraph.Create(kDebugGraphCurves, debugBatch2D, kDebugGraphMin, kDebugGraphMax, kDebugGraphSamples,
                           kDebugGraphWindow)) {
        QV_LOG_WARN(g_qvPhys, "GServicePhysics: the debug graph cannot be made");
        return debugBatch && debugBatch2D;
    }
    for (int32_t i = 0; i < kDebugGraphCurves; ++i) {
        const uint32_t c = kDebugGraphColours[i];
        uint8_t* colour = debugGraph.curves[i].colour;
        // The packed word has alpha in the top byte, then red, green and blue, while the curve
        // takes red first and alpha last: 0xff0000f0 becomes {0, 0, 0xf0, 0xff}.
        colour[0] = static_cast<uint8_t>(c >> 16);
        colour[1] = static_cast<uint8_t>(c >> 8);
        colour[2] = static_cast<uint8_t>(c);
        colour[3] = static_cast<uint8_t>(c >> 24);
    }
    debugGraph.SetRect(kDebugGraphRect[0], kDebugGraphRect[1], kDebugGraphRect[2], kDebugGraphRect[3]);
    return debugBatch && debugBatch2D;
}

void GServicePhysics::TermDebugRender() {
    debugGraph.Release();
    // A batch posted this frame sits in the renderer's frame list until the next draw: it goes back
    // first, so the list never points at freed memory.
    for (qvRenderBatch** batch : {&debugBatch, &debugBatch2D, &torqueGraphBatch}) {
        if (*batch && debugBatchWithdraw) {
            debugBatchWithdraw(*batch);
        }
        FreeBatch(*batch);
    }
    // Lets TorqueGraphBatch try again after the debug page has been torn down and set up once
    // more.
    torqueGraphTried = false;
}

// Makes the batch on first use and tries just once. After a failure it returns null without
// allocating or logging again, until TermDebugRender resets the flag, so callers must accept null.
qvRenderBatch* GServicePhysics::TorqueGraphBatch() {
    if (!torqueGraphBatch && !torqueGraphTried) {
        torqueGraphTried = true;
        torqueGraphBatch = MakeBatch("PhysTorque", kTorqueGraphBatchSize);
    }
    return torqueGraphBatch;
}

// Both hooks are optional. The material is set before the batch is handed over, and a null batch
// is ignored, which lets Draw pass the 2D batch unchecked.
void GServicePhysics::PostDebugBatch(qvRenderBatch* batch) {
    if (!batch) {
        return;
    }
    if (debugBatchMaterial) {
        batch->SetMaterial(debugBatchMaterial());
    }
    if (debugBatchPost) {
        debugBatchPost(batch);
    }
}

// A ray takes two neighbouring entries, start then end. Room for both is checked before either is
// written, so the list never ends in half a ray. Returns false when the ray is dropped.
bool GServicePhysics::AddDebugRay(const qvMathVec& from, const qvMathVec& to) {
    if (!debugRays || debugRayCount + 2 > kDebugRayCapacity) {
        return false;
    }
    debugRays[debugRayCount++] = PhysicsDebugRay{{from.x, from.y, from.z, 1.0f}};
    debugRays[debugRayCount++] = PhysicsDebugRay{{to.x, to.y, to.z, 1.0f}};
    return true;
}

void GServicePhysics::DrawDebugRays(qvRenderBatch& batch) {
    // Steps from pair to pair: a count of 4 draws entries 0-1 and 2-3. The test on i + 1 keeps the
    // second read inside the list.
    for (int32_t i = 0; i + 1 < debugRayCount; i += 2) {
        const float* a = debugRays[i].values;
        const float* b = debugRays[i + 1].values;
        PhysicsDebugDrawLine(batch, {a[0], a[1], a[2], 1.0f}, {b[0], b[1], b[2], 1.0f}, kRayColour);
    }
}

// Places a temporary shape on the line of sight, kProbeDistance from the eye, prints the result
// and marks each reported point with a cross.
void GServicePhysics::DrawShapeProbe(qvRenderBatch& batch) {
    PhysicsCameraView camera;
    if (!peers->GetCurrentCamera(camera)) {
        return;
    }
    qvMathVec dir = qvMathVec3Sub(camera.target, camera.eye);
    const float length = qvMathVec4Length(dir);
    // Written as a negated test so that NaN is turned away along with zero; the length is a
    // divisor just below.
    if (!(length > 0.0f)) {
        return;
    }
    // Brings the view vector to the probe distance whatever its length: with the target 5 units
    // away it is scaled by 4 to reach 20.
    dir = qvMathVec3Scale(dir, kProbeDistance / length);
    const qvMathVec at = More(camera.eye, dir);
    qvPhysPointHit hits[kProbeHitCapacity];
    // Goes in as the room in the hits array and comes back as the number of hits, which the loop
    // below uses as its limit.
    int32_t count = kProbeHitCapacity;
    const float fraction = CastTemporaryShape(0, kProbeRadius, at, hits, &count, true);
    qvDebug& text = qvDebugGetLibrary();
    qvDebugPrintLine(text, " nb obj %d - fraction = %f", count, static_cast<double>(fraction));
    for (int32_t i = 0; i < count; ++i) {
        const float* p = hits[i].point.position;
        qvDebugPrintLine(text, " %d - %f %f %f ", i, static_cast<double>(p[0]), static_cast<double>(p[1]),
                         static_cast<double>(p[2]));
        PhysicsDebugDrawCross(batch, {p[0], p[1], p[2], 1.0f}, kHitCrossSize, 1.0f, 1.0f, 0.0f, 1.0f);
    }
}

// Draws the body in the colour the caller has set; the helper lines bring their own. The wheel
// rays are drawn for any vehicle with a body, while the wheels, forces and roof probes depend on
// feature bits.
void GServicePhysics::DrawVehicleDebug(qvPhysVehicle& vehicle, qvRenderBatch& batch) {
    // Set before the early return, so the flag follows the feature bit even for a vehicle without
    // a body.
    vehicle.debugDrawForces = (featureFlags & 0x10) ? 1 : 0;
    RbBody* body = vehicle.bodyObject ? vehicle.bodyObject : vehicle.chassisObject;
    if (!body) {
        return;
    }
    PhysicsDebugEntity(body, batch);
    const qvMathMatrix chassis = qvPhysFromRbMatrix(body->GetTransform());
    const qvPhysDrivetrain& drive = vehicle.drivetrain;
    if (featureFlags & 0x8) {
        for (int32_t i = 0; drive.wheels && i < drive.wheelCount; ++i) {
            DebugDrawWheel(batch, drive.wheels[i], chassis);
        }
        DrawForces(batch, vehicle);
    }
    if (featureFlags & 0x80) {
        // One probe on each side of the chassis. The line runs vertically, from the probe point to
        // the roof height found there, because x and z are kept and y alone is replaced.
        for (float side : {-1.0f, 1.0f}) {
            const qvMathVec probe = qvMathMat44TransformPoint(
                {side * kRoofProbeFactors[0], 0.0f, kRoofProbeFactors[1], 1.0f}, chassis);
            const float roof = vehicle.GetRoofHeightAt(probe, kRoofProbeFactors[0], kRoofProbeFactors[1],
                                                       kRoofProbeFactors[2]);
            PhysicsDebugDrawLine(batch, probe, {probe.x, roof, probe.z, 1.0f}, kRoofProbeColour);
        }
    }
    // Wheel rays: hub to contact point, in the chassis frame.
    for (int32_t i = 0; drive.wheels && i < drive.wheelCount; ++i) {
        const qvPhysWheel& wheel = drive.wheels[i];
        // Row 3 of a matrix is its translation, so this is the wheel's centre in the chassis frame
        // before it is transformed.
        const qvMathVec hub = qvMathMat44TransformPoint(wheel.steerFrame.row[3], chassis);
        const qvMathVec contact = qvMathMat44TransformPoint(wheel.contactPoint, chassis);
        PhysicsDebugDrawLine(batch, hub, contact, kWheelRayColour);
    }
}

// Draws the camera's collision body, then the installed cars, then the loaded static bodies and
// the mechanisms in use. The order decides who gets room when the batch fills up.
void GServicePhysics::DrawWorldBodies(qvRenderBatch& batch) {
    PhysicsCameraView camera;
    const bool hasCamera = peers->GetCurrentCamera(camera);
    if (hasCamera && camera.type == kCameraCollisionType && cameraProbeBody) {
        // Grey with the page's own alpha in the top byte: a debugAlpha of 128 gives 0x807f7f7f.
        PhysicsDebugSetColourWord(batch, static_cast<uint32_t>(debugAlpha) << 24 | 0x007f7f7f);
        PhysicsDebugEntity(cameraProbeBody, batch);
    }
    // The cars first: a few shapes each, never crowded out by the world's meshes; grey like the world.
    PhysicsDebugSetColourWord(batch, kWorldBodyColour);
    for (int32_t i = 0; vehicles && i < vehicleCount; ++i) {
        if (vehicles[i].isInstalled) {
            DrawVehicleDebug(vehicles[i], batch);
        }
    }
    // The world's bodies around the camera, in a share of the batch that leaves the rest of the page
    // (the report's highlight, the replay paths) its room.
    PhysicsDebugRegion& region = PhysicsDebugFocus();
    // The focus region is shared with the other debug drawing. It is put back at the end of the
    // method, so a return added in between would leave these limits on whatever draws next.
    const PhysicsDebugRegion saved = region;
    // Bodies have coordinates relative to the current world origin and the camera does not: an eye
    // at x = 1010 with the origin at 1000 becomes 10.
    region.centre = hasCamera ? Less(camera.eye, GetCurrentWorldOrigin()) : qvMathVec{0.0f, 0.0f, 0.0f, 1.0f};
    region.reach = hasCamera ? kWorldBodyReach : 0.0f;
    region.vertexEnd = batch.VerticesUsed() + kWorldBodyVertices;
    const int32_t subBatchEnd = batch.SubBatchesUsed() + kWorldBodySubBatches;
    // The sub-batch limit is known to this lambda alone and is tested between bodies, so a single
    // body may still run past it.
    const auto draw = [&](const RbBody* body) {
        if (body && batch.SubBatchesUsed() < subBatchEnd && batch.VerticesUsed() < region.vertexEnd &&
            PhysicsDebugInFocus(body)) {
            PhysicsDebugEntity(body, batch);
        }
    };
    // Set again because drawing the cars may have left another colour behind.
    PhysicsDebugSetColourWord(batch, kWorldBodyColour);
    for (StaticObjectSlot& slot : staticObjects) {
        if (!slot.package.loaded) {
            continue;
        }
        for (const qvPhysEntry& entry : slot.package.entries) {
            // Entries of other kinds point to other objects, so the cast below holds for this kind
            // only.
            if (entry.kind == kPhysEntryBody) {
                draw(static_cast<const RbBody*>(entry.object));
            }
        }
    }
    for (int32_t m = 0; mechanisms && m < mechanismCount; ++m) {
        // An ownerKey of 0 marks a free mechanism entry. The null list makes the loop below run
        // zero times for it.
        const qvPhysNamedList* bodies = mechanisms[m].ownerKey ? mechanisms[m].instance.bodies : nullptr;
        for (uint32_t b = 0; bodies && b < bodies->count; ++b) {
            draw(bodies->Body(b));
        }
    }
    region = saved;
}

// Draws, for each car marked as recorded, the curve between its two replay keys: it starts at the
// older key's position, is bent by the two control points and ends at the newer key's position.
void GServicePhysics::DrawReplayPaths(qvRenderBatch& batch) {
    for (int32_t i = 0; vehicles && i < vehicleCount; ++i) {
        const qvPhysVehicle& v = vehicles[i];
        if (!v.replayRecorded) {
            continue;
        }
        qvMathBezier curve;
        curve.kind = kMathBezierControl;
        curve.p[0] = v.replayKeyOlder.matrix.row[3];
        curve.p[1] = v.replayKeyOlder.control;
        curve.p[2] = v.replayKeyNewer.control;
        curve.p[3] = v.replayKeyNewer.matrix.row[3];
        PhysicsDebugSetColourWord(batch, kReplayPathColour);
        // End belongs to a successful Begin only. When there is no room for one strip, the
        // remaining cars are given up too, as their strips are the same size.
        if (!batch.Begin(kGfxLineStrip, kReplayPathPoints)) {
            return;
        }
        for (int32_t k = 0; k < kReplayPathPoints; ++k) {
            qvMathVec p;
            // Dividing by 99, not 100, makes the last of the 100 points fall on t = 1, so the
            // strip reaches the newer key.
            qvMathBezierEvaluate(curve, static_cast<float>(k) / static_cast<float>(kReplayPathPoints - 1), p);
            PhysicsDebugVertex(batch, p.x, p.y, p.z);
        }
        batch.End();
    }
}

void GServicePhysics::DrawVehicleOverlay(qvRenderBatch& batch) {
    if (!(featureFlags & 0x200) || !playerVehicle || !playerVehicle->isInstalled) {
        return;
    }
    if (GetPhysicsTuning().drawSuspensionMode) {
        DrawSuspensionPage(*playerVehicle, batch);
    } else {
        // The debug graph takes the lower half of the screen: the page keeps to its corner then.
        DrawDynamicsPage(*playerVehicle, batch, (featureFlags & 0xC00) != 0);
    }
}

// Adds to the batch without clearing or posting it; Draw does both.
void GServicePhysics::DrawRoadSector(const SectorCollisionRecord& record) {
    if (!debugBatch) {
        return;
    }
    PhysicsDebugSetColourWord(*debugBatch, kRoadSectorColour);
    for (int32_t i = 0; record.items && i < record.count; ++i) {
        PhysicsDebugEntity(record.items[i].body, *debugBatch);
        PhysicsDebugEntity(record.items[i].secondBody, *debugBatch);
    }
}

// Rebuilds the page from scratch: the batch is cleared, filled part by part as the feature bits
// ask, then posted. The 2D batch is cleared before the overlay and the graph go into it, and both
// batches are posted last, when they are complete.
void GServicePhysics::Draw() {
    if (!debugPageOn || !debugInfo || !debugBatch) {
        debugRayCount = 0;  // nothing draws them: the list starts afresh each frame all the same
        return;
    }
    // The page draws the bodies, shapes and vehicles the physics step moves, under its lock.
    qvSysMutexLock hold(lock);
    qvRenderBatch& batch = *debugBatch;
    batch.Clear();
    qvMathMatrix identity;
    qvMathMat44Identity(identity);
    // The shapes come with their final coordinates, so neither the batch nor the debug drawing may
    // still carry a transform from earlier use.
    batch.SetTransform(identity);
    PhysicsDebugSetMatrix(identity);
    if ((featureFlags & 0x4) && vehicles && vehicles[0].vehiclePhantom) {
        ++contactQueryCounter;
        const uint32_t bits = contactQueryCounter;
        // The three low bits of the counter switch red, green and blue, so the colour changes with
        // each draw and repeats after eight: a count of 5 gives 0xff7f007f, a count of 8 black.
        PhysicsDebugSetColourWord(batch, 0xff000000 | (bits & 1 ? 0x7f0000 : 0) | (bits & 2 ? 0x7f00 : 0) | (bits & 4 ? 0x7f : 0));
        PhysicsDebugEntity(vehicles[0].vehiclePhantom, batch);
    }
    if (featureFlags & 0x4) {
        // The bit the pages call "PHYSICS_DRAW_MODE_ROADS": the road sections with their phantoms' state.
        PhysicsDebugRoadSections(batch, roadSectionViews, roadPhantoms);
    }
    if (featureFlags & 0x20) {
        DrawDebugRays(batch);
    }
    // Emptied whether or not the rays were drawn, so they neither pile up nor reappear when the
    // feature bit is turned on.
    debugRayCount = 0;
    if (featureFlags & 0x100) {
        DrawShapeProbe(batch);
    }
    if (featureFlags & 0x2) {
        DrawWorldBodies(batch);
    }
    if (replay.state == kReplayStatePlayingBack) {
        DrawReplayPaths(batch);
    }
    if (collisionReportOn) {
        ReportCollision(&batch);
    }
    if (debugBatch2D) {
        debugBatch2D->Clear();
        DrawVehicleOverlay(*debugBatch2D);
    }
    // A curve count of 0 covers the graph that InitDebugRender failed to make.
    if ((featureFlags & 0xC00) && debugGraph.curveCount > 0) {
        debugGraph.Draw(GetForceFeedbackChannel().clock);
    }
    PostDebugBatch(debugBatch);
    PostDebugBatch(debugBatch2D);
}

// Casts a ray through the camera's target and describes the body it hits. Without a batch the text
// is still printed and just the highlight is left out.
void GServicePhysics::ReportCollision(qvRenderBatch* renderBatch) {
    PhysicsCameraView camera;
    if (!peers->GetCurrentCamera(camera) || !world) {
        return;
    }
    const qvMathVec origin = GetCurrentWorldOrigin();
    // The physics world works relative to the shifted origin, so the ray's start is converted. Its
    // direction is a difference of two camera points and needs no conversion.
    const qvMathVec eye = Less(camera.eye, origin);
    // The ray's length grows with the distance to the target: a target 5 units from the eye gives
    // a ray of 5000 units.
    const qvMathVec reach = qvMathVec3Scale(qvMathVec3Sub(camera.target, camera.eye), kReportReach);
    const qvMathVec end = More(eye, reach);
    RbRayHit hit;
    bool found = false;
    {
        // Draw already holds this lock when it calls, so the lock must let the same thread take it
        // again.
        qvSysMutexLock hold(lock);
        found = world->CastRay({eye.x, eye.y, eye.z}, {end.x, end.y, end.z}, 0, hit);
    }
    // The ray may also hit an object that is not a body, for which the cast below would be wrong.
    if (!found || !hit.object || !hit.object->IsBody()) {
        return;
    }
    const auto* body = static_cast<const RbBody*>(hit.object);
    const RbVec3 bp = body->GetPosition();
    const qvMathVec p{bp.x, bp.y, bp.z, 1.0f};
    const qvMathVec w = More(p, origin);
    if (renderBatch) {
        PhysicsDebugSetColourWord(*renderBatch, kHighlightColour);
        PhysicsDebugEntity(body, *renderBatch);
    }
    DescribeBody(body);
    qvDebug& text = qvDebugGetLibrary();
    // This line swaps the axes: a world position of (1, 2, 3) is printed as 1, -3, 2.
    qvDebugPrintLine(text, "T2      Position %.2f %.2f %.2f", static_cast<double>(w.x), static_cast<double>(-w.z),
                     static_cast<double>(w.y));
    qvDebugPrintLine(text, "World   Position %.2f %.2f %.2f", static_cast<double>(w.x), static_cast<double>(w.y),
                     static_cast<double>(w.z));
    qvDebugPrintLine(text, "Shifted Position %.2f %.2f %.2f", static_cast<double>(p.x), static_cast<double>(p.y),
                     static_cast<double>(p.z));
}

// Looks for the body's owner among the mechanisms, then the static slots, then the installed
// vehicles, and stops at the first match. A body found nowhere gets the closing line.
void GServicePhysics::DescribeBody(const RbBody* body) {
    qvDebug& text = qvDebugGetLibrary();
    // The property holds a pointer stored as a number. It is compared with the addresses of the
    // mechanisms in use and read only after a match, so a value left from a released mechanism is
    // not followed.
    const auto* mechanism =
        reinterpret_cast<const qvPhysMechanism*>(static_cast<uintptr_t>(body->GetProperty(kPhysPropertyMechanism)));
    for (int32_t m = 0; mechanism && mechanisms && m < mechanismCount; ++m) {
        if (mechanisms[m].ownerKey && &mechanisms[m].instance == mechanism) {
            char name[9] = {};
            const qvPhysPackage* package = mechanism->package;
            // An index outside the package leaves the name empty, since the buffer was zeroed
            // above.
            if (package && mechanism->entryIndex < package->entries.size()) {
                qvPhysNameText(package->entries[mechanism->entryIndex].name, name);
            }
            qvDebugPrintLine(text, "Col is a PhysMecha from PMI");
            qvDebugPrintLine(text, "Hashcode %s", name);
            return;
        }
    }
    // Actors of the loaded world slots own no mechanism here yet: nothing to match.
    for (const StaticObjectSlot& slot : staticObjects) {
        if (!PackageHasBody(slot.package, body)) {
            continue;
        }
        char name[9];
        EntryName(slot.package, body, name);
        // The slot's tag may fill its whole array without a terminator; the extra zeroed byte ends
        // the string for printing.
        char tag[sizeof slot.tag + 1] = {};
        memcpy(tag, slot.tag, sizeof slot.tag);
        if (body->HasProperty(kPhysPropertyOwnerObject)) {
            qvDebugPrintLine(text, "Col(%s) is a mecha from Static Factory(%s)", name, tag);
        } else {
            qvDebugPrintLine(text, "Col(%s) is from Static Factory(%s)", name, tag);
        }
        return;
    }
    for (int32_t i = 0; vehicles && i < vehicleCount; ++i) {
        const qvPhysVehicle& v = vehicles[i];
        if (!v.isInstalled || v.bodyObject != body) {
            continue;
        }
        qvDebugPrintLine(text, "Col is a Car");
        if (v.aiDriven) {
            qvDebugPrintLine(text, "Car driven by AI");
        }
        if (v.wheelSizeFromRow) {
            qvDebugPrintLine(text, "Car is a traffic");
        }
        if (v.networkDriven) {
            qvDebugPrintLine(text, "Car driven by network");
        }
        if (!v.aiDriven && !v.wheelSizeFromRow && !v.networkDriven) {
            qvDebugPrintLine(text, "Car driven from Player");
        }
        // The row texts start as null and may stay so, and printing null with %s is undefined,
        // hence the empty strings below.
        const char* texts[3] = {};
        if (carStatePool && carStatePool->FindByPhysVehicle(&v) && carStatePool->CarRowTexts(&v, texts)) {
            qvDebugPrintLine(text, "Car is %s %s %s", texts[0] ? texts[0] : "", texts[1] ? texts[1] : "",
                             texts[2] ? texts[2] : "");
        }
        return;
    }
    qvDebugPrintLine(text, "Unkown col");
}

namespace {

constexpr uint64_t kKilobyte = 1024;

struct HeapFigures {
    int32_t max, used, free;
};

// A heap's size, the bytes it has handed out and the rest, in kilobytes.
HeapFigures FiguresOf(qvMemHeap& heap) {
    const uint64_t max = heap.arenaSize;
    const uint64_t used = heap.LockedGetUsedBytes();
    // The figures are unsigned, so a plain subtraction would wrap round if used exceeded the arena
    // size; free is then given as 0.
    const uint64_t free = max > used ? max - used : 0;
    // Each figure is cut to whole kilobytes separately, so used and free can add up to less than
    // max: 10240 bytes with 1536 used print as 10, 1 and 8.
    return {static_cast<int32_t>(max / kKilobyte), static_cast<int32_t>(used / kKilobyte),
            static_cast<int32_t>(free / kKilobyte)};
}

}  // namespace

void GServicePhysics::ShowMemoryPage() {
    memoryPageStamp = frameStamp;
    DrawMemoryStatistics();
}

void GServicePhysics::DrawMemoryStatistics() {
    qvDebug& text = qvDebugGetLibrary();
    qvMemHeap& program = qvMemGetGlobalHeap();
    // The program heap's own figures: the machine's free memory says nothing of this heap.
    const HeapFigures global = FiguresOf(program);
    // Here globalHeap is the service's own heap, not the program's, which comes from
    // qvMemGetGlobalHeap above.
    const HeapFigures phys = FiguresOf(globalHeap);
    const HeapFigures mecha = FiguresOf(physicsHeap);
    qvDebugPrintLine(text, "Global Memory Max/Used/Free: %d / %d / %d Ko", global.max, global.used, global.free);
    qvDebugPrintLine(text, "Physics Memory Max/Used/Free: %d / %d / %d Ko", phys.max, phys.used, phys.free);
    qvDebugPrintLine(text, "Mecha Memory Max/Used/Free  : %d / %d / %d Ko", mecha.max, mecha.used, mecha.free);
    qvDebugPrintLine(text, "Nb Allocs in Global Mem Used/Free: %d / %d", program.usedCount, program.freeCount);
    qvDebugPrintLine(text, "Nb Allocs in Phys Mem Used/Free  : %d / %d", globalHeap.usedCount, globalHeap.freeCount);
    qvDebugPrintLine(text, "Nb Allocs in Mecha Mem Used/Free : %d / %d", physicsHeap.usedCount,
                     physicsHeap.freeCount);
    int32_t used = 0;
    for (int32_t m = 0; mechanisms && m < mechanismCount; ++m) {
        // The same test as in FindFreeMechanism: an entry is free while its ownerKey is 0.
        used += mechanisms[m].ownerKey != 0 ? 1 : 0;
    }
    qvDebugPrintLine(text, "Mecha Count Max/Used/Free   : %d / %d / %d", mechanismCount, used, mechanismCount - used);
}
