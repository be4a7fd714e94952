// A car's frame: its road sample (the last place on the road where it was seen) and the recovery that
// puts a stuck, sunken or reset car back on the road: a placement is computed, the world around it is
// waited for, and the vehicle is teleported there with a starting velocity.

#include <cmath>

#include "cars/CarHooks.h"
#include "cars/CarState.h"
#include "cars/CarUpdateHooks.h"
#include "cars/GServiceCarState.h"
#include "physics/GServicePhysics.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "world/CRoadPos.h"
#include "world/GServiceWorld.h"
#include "world/RoadDataCache.h"
#include "world/RoadNetwork.h"
#include "world/RoadPlayerAccess.h"

namespace {

constexpr float kSampleSpacing = 20.0f;          // units between two road samples
constexpr float kStuckSpeed = 13.888889f;        // 50 km/h
constexpr float kRecoverySampleReach = 100.0f;   // a road sample farther from the car is stale
constexpr float kRecoveryEndMargin = 10.0f;      // units kept from either end of the road
constexpr float kRecoveryEdgeMargin = 2.5f;      // units inside the road's edge
constexpr float kRecoveryStartSpeed = 10.0f;
constexpr float kRecoveryCollisionTime = 1.0f;
constexpr int32_t kRunModeHold = 3;
constexpr int32_t kRunModeResume = 2;
constexpr int32_t kRunModeNoRecovery = 5;
constexpr int32_t kBelowGroundEventKind = 14;
constexpr int32_t kBelowGroundEventSubKind = 4;

CarUpdateHooks g_hooks;
float g_clock = 0.0f;

float Length3(const qvMathVec& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The sum keeps a's w, so a point stays a point whatever w the offset carries; the difference
// below does the same.
qvMathVec Plus(const qvMathVec& a, const qvMathVec& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w}; }
qvMathVec Minus(const qvMathVec& a, const qvMathVec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w}; }

// Forces w to 1 and drops any rotation, so a placement built only from this faces along the world
// axes, not along the car's heading.
qvMathMatrix IdentityAt(const qvMathVec& p) {
    qvMathMatrix m = CarIdentityMatrix();
    m.row[3] = {p.x, p.y, p.z, 1.0f};
    return m;
}

GServicePhysics* Physics() {
    GServiceCarState* service = GetCarStateServicePtr();
    return service ? service->GetPhysics() : nullptr;
}

// The participant count the hook fills in is dropped here. The result is -1 both without a hook
// and when the hook reports no current mode.
int32_t ModeKind() {
    int32_t participants = 0;
    return g_hooks.gameModeKind ? g_hooks.gameModeKind(&participants) : -1;
}

bool AreaLoadedAt(const qvMathVec& worldPosition) {
    if (g_hooks.isAreaLoaded) {
        return g_hooks.isAreaLoaded(worldPosition);
    }
    return GetWorldService().IsAreaLoaded(worldPosition, false, false);
}

// Writes the vehicle's teleport request code under the physics lock (re-entrant).
void WriteTeleportRequest(qvPhysVehicle& vehicle, int32_t code) {
    GServicePhysics* physics = Physics();
    if (physics) {
        // The same pointer is tested before Lock and before Unlock, so the two stay paired even if
        // there is no physics service.
        physics->Lock();
    }
    vehicle.recovery.teleportRequest = code;
    if (physics) {
        physics->Unlock();
    }
}

}  // namespace

// Copies the whole set, so a later call also replaces hooks it leaves null. To change one hook,
// start from a copy of GetCarUpdateHooks().
void SetCarUpdateHooks(const CarUpdateHooks& hooks) { g_hooks = hooks; }
const CarUpdateHooks& GetCarUpdateHooks() { return g_hooks; }
float CarGameClock() { return g_clock; }
void CarSetGameClock(float t) { g_clock = t; }

// One set shared by all cars, handed out by reference: a write through it takes effect at the next
// test of the switch.
CarRecoverySwitches& GetCarRecoverySwitches() {
    static CarRecoverySwitches switches;
    return switches;
}

namespace {

// The recovery transform is a world place: the vehicle takes the world origin off it itself.
void Teleport(CarState& car, qvPhysVehicle& vehicle) {
    CarMotion& m = car.motion;
    vehicle.SetTransform(m.recoveryTransform, 1);
    vehicle.recovery.teleported = 1;
    // The placement stores either zero or a velocity of 10 along the new forward axis, so this
    // tells a rolling start from a standing one. Standing starts leave the vehicle's velocity and
    // drive state alone here.
    if (Length3(m.recoveryVelocity) > 1.0f) {
        vehicle.SetVelocity(m.recoveryVelocity, nullptr, 1, -1);
        vehicle.recovery.driveState = 2;
    }
    if (vehicle.collisionMode != 5) {
        vehicle.RequestCollisionMode(2, kRecoveryCollisionTime);
    }
}

}  // namespace

// Runs at most one recovery state per call: 0 watches for a trigger, 1 has a placement ready, 2
// waits for the queued hold to be taken, 3 waits for the area at the destination. The short way is
// 0, 1, 0, so even that teleports on the call after the trigger; the long way goes through 2 and
// 3.
void CarState::Update(float dt) {
    qvPhysVehicle* vehicle = phys.physVehicle;
    if (!vehicle || !vehicle->inPhysicsWorld) {
        return;
    }
    CarMotion& m = motion;
    // The transform's position is relative to the world origin, while samples and recovery places
    // are world positions. The origin has to be added before they are compared.
    const qvMathVec worldPosition = Plus(m.matrices[1].row[3], CarWorldOrigin());

    // Road sample.
    if ((localisation.flags & kCarLocalisationCodeMask) == kCarLocalisationOnRoad) {
        const float alongMean = (localisation.along[0] + localisation.along[1]) * 0.5f;
        const float lateralMean = (localisation.lateral[0] + localisation.lateral[1]) * 0.5f;
        const bool lastUnset = Length3(m.sampleLast) < 0.01f;
        if (lastUnset || Length3(Minus(worldPosition, m.sampleLast)) > kSampleSpacing) {
            // The first sample fills both places, which gives a zero travel vector, and the
            // placement then falls back on the car's forward axis. Later samples shift: with
            // samples at 0 and then 21 units along a straight road, previous is 0 and last is 21.
            m.samplePrevious = lastUnset ? worldPosition : m.sampleLast;
            m.sampleLast = worldPosition;
            m.sampleRoad = localisation.road;
            m.sampleMeans[0] = alongMean;
            m.sampleMeans[1] = lateralMean;
        }
    }

    GServicePhysics* physics = Physics();
    qvPhysRecoveryFlags& r = vehicle->recovery;
    const bool local = IsLocalHuman();
    switch (m.recoveryState) {
    case 0: {
        bool belowGround = false;
        if (local && !r.busy[0] && !r.busy[1] && GetCarRecoverySwitches().automatic) {
            belowGround = vehicle->IsBelowGround();
            if (physics && physics->GetQueuedRunMode() != kRunModeEmpty && physics->runMode != kRunModeNoRecovery) {
                physics->QueueRunMode(kRunModeResume);
            }
        }
        bool allowed = r.groundState != 2 && r.groundState != 3 && !r.busy[0] && !r.busy[1] &&
                       !(g_hooks.worldModeBusy && g_hooks.worldModeBusy());
        // The order of these tests sets their rank: a wanted or started recovery overrides the
        // ground, busy and menu checks, and a recovery blocker then overrides everything, a forced
        // reset included.
        if (r.wanted || r.started) {
            allowed = true;
        }
        if (HasRecoveryBlockers()) {
            allowed = false;
        }
        // Set before the early return below, so a reset asked for while recovery is not allowed
        // stays noted on the vehicle and triggers once it is.
        if (local && !(g_hooks.cameraLocked && g_hooks.cameraLocked()) && m.resetAsked) {
            r.forced = 1;
        }
        if (!allowed) {
            return;
        }
        // Calls that returned above do not count the timer down, so time spent blocked does not
        // shorten the delay.
        if (m.recoveryTimer > 0.0f) {
            m.recoveryTimer -= dt;
        }
        // Speed and timer hold back only the stuck trigger; the other four act at once.
        const bool triggered = (r.stuck && m.speed < kStuckSpeed && m.recoveryTimer < 0.0f) || belowGround ||
                               r.wanted || r.started || r.forced;
        if (!triggered) {
            return;
        }
        if (!r.started) {
            const int32_t kind = ModeKind();
            const int32_t activity = g_hooks.playerActivityState ? g_hooks.playerActivityState() : 0;
            const bool quiet = (kind == -1 || kind == 1) && (activity == 0 || activity == 13) && !IsWanted();
            if (!quiet) {
                r.wanted = 1;
            }
        }
        // Worked out before stuck is cleared below. Only run mode 5 gives a mode other than 0:
        // stuck 2 gives mode 2, which turns the car round, and any other nonzero value gives mode
        // 1, which keeps the direction found on the road.
        int32_t mode = 0;
        if (physics && physics->runMode == kRunModeNoRecovery && r.stuck) {
            mode = r.stuck == 2 ? 2 : 1;
        }
        r.stuck = 0;
        ComputeRecoveryPlacement(mode);
        if (belowGround && g_hooks.postPhysicsEvent) {
            const qvMathMatrix& w = m.matrices[1];
            const qvMathVec at = Minus(w.row[3], w.row[1]);
            g_hooks.postPhysicsEvent(kBelowGroundEventKind, kBelowGroundEventSubKind, at, m.speed, vehicle->speed,
                                     physics ? physics->recordedCount : 0, mode);
        }
        return;
    }
    case 1: {
        // Only the local human's car waits for the world. Other cars teleport on this call unless
        // their recovery is forced; a forced one takes the long way even when the world is ready.
        const bool waitForWorld = local && (!AreaLoadedAt(worldPosition) || vehicle->IsBelowGround());
        if (!waitForWorld && !r.forced) {
            Teleport(*this, *vehicle);
            m.recoveryState = 0;
            m.recoveryTimer = kCarRecoveryDelay;
            return;
        }
        if (g_hooks.worldModeShowMenu) {
            g_hooks.worldModeShowMenu(true);
        }
        if (physics) {
            physics->QueueRunMode(kRunModeHold);
        }
        m.recoveryState = 2;
        if (!r.forced) {
            WriteTeleportRequest(*vehicle, 1);
        }
        if (g_hooks.resetCamera) {
            g_hooks.resetCamera();
        }
        return;
    }
    case 2:
        // Goes on only when no run mode is queued any more, so the hold queued in state 1 has left
        // the queue before the vehicle is moved. The vehicle is put at the destination here, ahead
        // of the area check in state 3.
        if (!physics || physics->GetQueuedRunMode() == kRunModeEmpty) {
            m.recoveryState = 3;
            vehicle->SetTransform(m.recoveryTransform, 0);
        }
        return;
    case 3:
        // A forced reset also stays here for as long as resetAsked is set, so whoever set it
        // decides when the car is released.
        if (AreaLoadedAt(m.recoveryTransform.row[3]) && !(r.forced && m.resetAsked)) {
            // Must be cleared before returning to state 0, where a forced flag would trigger
            // another recovery straight away.
            r.forced = 0;
            if (physics) {
                physics->QueueRunMode(kRunModeResume);
            }
            WriteTeleportRequest(*vehicle, 2);
            Teleport(*this, *vehicle);
            m.recoveryState = 0;
            m.recoveryTimer = kCarRecoveryDelay;
            if (g_hooks.worldModeClearPause) {
                g_hooks.worldModeClearPause();
            }
        }
        return;
    default:
        m.recoveryState = 0;
        return;
    }
}

// Once there is a vehicle, each way out goes through store(), so state 1 follows even when no road
// is found. The car is then placed where it stands, with identity rotation and no velocity.
void CarState::ComputeRecoveryPlacement(int32_t mode) {
    qvPhysVehicle* vehicle = phys.physVehicle;
    if (!vehicle) {
        return;
    }
    if (g_hooks.resetSpeedSampling) {
        g_hooks.resetSpeedSampling();
    }
    CarMotion& m = motion;
    qvPhysRecoveryFlags& r = vehicle->recovery;
    const qvMathVec worldPosition = Plus(m.matrices[1].row[3], CarWorldOrigin());
    // Read now because store() clears started. A recovery that was already started gets no
    // starting velocity.
    const bool alreadyStarted = r.started != 0;
    qvMathMatrix transform = IdentityAt(worldPosition);
    qvMathVec velocity{};
    bool reversed = false;

    // Captures by reference, so it saves transform, velocity and reversed as they are at the call;
    // they must be final by then.
    auto store = [&]() {
        m.recoveryTransform = transform;
        m.recoveryVelocity = alreadyStarted ? qvMathVec{} : velocity;
        m.recoveryState = 1;
        r.wanted = r.started = r.stuck = r.placementFlag = 0;
        r.beingPlaced = 1;
        r.placementResult = reversed ? 2 : 1;
    };

    // Debug placements: before the free camera, or at the trainer's start point.
    GServicePhysics* physics = Physics();
    qvMathMatrix cameraFrame;
    if (GetCarRecoverySwitches().debugPlacement && g_hooks.freeCameraFrame && g_hooks.freeCameraFrame(&cameraFrame) &&
        !(physics && physics->runMode == kRunModeNoRecovery)) {
        transform = IdentityAt(Plus(cameraFrame.row[3], qvMathVec{2.0f * cameraFrame.row[2].x, 2.0f * cameraFrame.row[2].y,
                                                                  2.0f * cameraFrame.row[2].z, 0.0f}));
        store();
        return;
    }
    float rect[4];
    qvMathVec trainerStart;
    if (g_hooks.trainerArea && g_hooks.trainerArea(rect, &trainerStart) && worldPosition.x >= rect[0] &&
        worldPosition.x <= rect[2] && worldPosition.z >= rect[1] && worldPosition.z <= rect[3]) {
        transform = IdentityAt(trainerStart);
        m.samplePrevious = m.sampleLast = worldPosition;
        store();
        return;
    }

    CRoadGraph* graph = CRoadGraph::GetGlobal();
    CRoad* road = graph && m.sampleRoad >= 1 ? graph->GetRoad(m.sampleRoad) : nullptr;
    // A sample far from the car is from before the car was moved (a teleport): the car's own place
    // tells the road then.
    const bool sampleFar = Length3(Minus(worldPosition, m.sampleLast)) > kRecoverySampleReach;
    // Mode kind 5 may use a sampled road that is locked for the player; in other modes a locked
    // road makes the car's own position choose the road.
    if (!road || sampleFar || (ModeKind() != 5 && !RoadIsUnlockedForPlayer(road))) {
        road = graph ? graph->LocatePosition(worldPosition, true) : nullptr;
        // Making both samples equal discards the old travel direction, which may belong to another
        // place; the forward axis is used instead.
        m.samplePrevious = m.sampleLast = worldPosition;
    }
    CRoadData* data = road ? road->GetData() : nullptr;
    if (!data) {
        store();
        return;
    }
    // The travel direction from the samples, else the car's forward axis.
    qvMathVec travel = Minus(m.sampleLast, m.samplePrevious);
    if (Length3(travel) < 0.01f) {
        travel = m.matrices[1].row[2];
    }
    qvMathMatrix probe = IdentityAt(m.sampleLast);
    const float travelLength = Length3(travel);
    if (travelLength > 0.0f) {
        // Only the forward row is turned, so the probe is not a proper rotation: for travel along
        // x, rows 0 and 2 are equal.
        probe.row[2] = {travel.x / travelLength, travel.y / travelLength, travel.z / travelLength, 0.0f};
    }
    CRoadPos found;
    if (!CRoad::FindNearestPosition(data, probe, &found, nullptr, false)) {
        store();
        return;
    }
    // Kept 10 units from either end of the road.
    const float length = data->GetTotalLength();
    float u = CRoad::SegmentPosToU(data, found);
    const float margin = length > 0.0f ? kRecoveryEndMargin / length : 0.5f;
    // On a road of 200 units the margin is 0.05 and u is held between 0.05 and 0.95. At 20 units
    // or less the margins meet, and the middle, 0.5, is used.
    u = margin >= 0.5f ? 0.5f : (u < margin ? margin : (u > 1.0f - margin ? 1.0f - margin : u));
    CRoadPos pos;
    CRoad::UToSegmentPos(data, u, &pos);
    if (!pos.road) {
        pos = found;
    }
    pos.SetDirection(found.direction, true);

    bool fromGps = false;
    if (mode == 0) {
        int32_t gpsDirection = 0;
        if (g_hooks.gpsRouteDirection && g_hooks.gpsRouteDirection(road, pos, &gpsDirection)) {
            fromGps = true;
            // Facing the other way from the route reverses the car. Without a route the sign of
            // the dot product decides: forward (0, 0, 1) against a road direction of (0, 0, -1)
            // gives -1, so the direction is flipped to match the car.
            reversed = gpsDirection != pos.direction;
        } else {
            const qvMathVec forward = m.matrices[1].row[2];
            const qvMathVec along = pos.GetDirection();
            reversed = forward.x * along.x + forward.y * along.y + forward.z * along.z < 0.0f;
        }
    } else if (mode == 2) {
        reversed = true;
    }
    if (reversed) {
        pos.SetDirection(pos.direction == 1 ? 0 : 1, true);
    }
    // 2.5 units inside the edge on the right of the direction of travel.
    const CRoadProfile* profile = pos.GetProfile();
    const float halfWidth = profile ? profile->GetWidth() * 0.5f : 0.0f;
    // With a half width of 10 this gives 0.75, or 7.5 units from the centre. A missing profile or
    // a half width of 2.5 or less gives 0, the centre. The sign then follows the final direction,
    // so any reversal has to come first.
    float v = halfWidth > kRecoveryEdgeMargin ? 1.0f - kRecoveryEdgeMargin / halfWidth : 0.0f;
    if (pos.direction != 1) {
        v = -v;
    }
    pos.GetMatrix(&transform, -1);
    // Replaces the position GetMatrix wrote, so it has to come after that call.
    transform.row[3] = pos.GetLaneOffsetPoint(v);
    // Modes 1 and 2 and a GPS route start the car rolling; a plain mode 0 recovery leaves it
    // standing.
    if (mode != 0 || fromGps) {
        const qvMathVec& f = transform.row[2];
        velocity = {f.x * kRecoveryStartSpeed, f.y * kRecoveryStartSpeed, f.z * kRecoveryStartSpeed, 0.0f};
    }
    store();
}
