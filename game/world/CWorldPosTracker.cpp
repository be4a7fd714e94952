/*
 * Keeps a movable world origin near a tracked point and announces each move to the origin
 * listeners. The point comes from SetPosition or is read through the pointer given to Follow, and
 * both lead to the parameterless Update, which tests the distance and performs the shift. The
 * current origin is mirrored in the shared listener table. A shift first waits for the running
 * jobs, then holds the physics lock until the last listener has been told.
 */
#include "world/CWorldPosTracker.h"

#include <cmath>

#include "frame/GApplication.h"
#include "physics/GServicePhysics.h"
#include "qvSys/qvSysTime.h"

CWorldPosTracker& GetWorldPosTracker() {
    static CWorldPosTracker tracker;
    return tracker;
}

CWorldPosTracker::~CWorldPosTracker() {
    threshold = 1.0e9f;
    GetWorldOriginListeners().trackerActive = false;
    GetWorldOriginListeners().origin = qvMathVec{};
    origin = qvMathVec{};
    previousOrigin = qvMathVec{};
}

bool CWorldPosTracker::Init(GApplication* app) {
    application = app;
    disabled = false;
    GetWorldOriginListeners().ClearSlots();
    followedPosition = nullptr;
    origin = qvMathVec{};
    previousOrigin = qvMathVec{};
    shift = qvMathVec{};
    shiftDeferred = false;
    threshold = 2000.0f;
    enabled = 1;
    // The origin returns to zero here and in Term without any OnOriginShift call, so listeners
    // must not count on hearing of it.
    GetWorldOriginListeners().origin = origin;
    GetWorldOriginListeners().trackerActive = true;
    return true;
}

void CWorldPosTracker::Update(float, float) {
    // A deferred shift is retried here even when no position is followed, as after a single
    // SetPosition.
    if (followedPosition != nullptr || shiftDeferred) {
        Update();
    }
}

void CWorldPosTracker::Term() {
    application = nullptr;  // the application goes after its services: a later shift waits for the running one
    followedPosition = nullptr;
    origin = qvMathVec{};
    previousOrigin = qvMathVec{};
    shiftDeferred = false;
    GetWorldOriginListeners().primary = nullptr;
    GetWorldOriginListeners().trackerActive = false;
    GetWorldOriginListeners().origin = qvMathVec{};
    GService::Term();
}

void CWorldPosTracker::SetPosition(const qvMathVec& position) {
    // While a position is followed, Update overwrites this value with the followed one.
    trackedPosition = position;
    Update();
}

void CWorldPosTracker::Follow(const qvMathVec* position) {
    // Only the pointer is kept, so the position must outlive the following; null ends it.
    followedPosition = position;
    if (position != nullptr) {
        Update();
    }
}

qvMathVec CWorldPosTracker::GetOrigin() {
    const CWorldPosTracker& tracker = GetWorldPosTracker();
    return tracker.enabled ? tracker.origin : qvMathVec{};
}

void CWorldPosTracker::Update() {
    if (!enabled) {
        return;
    }
    if (followedPosition != nullptr) {
        trackedPosition = *followedPosition;
    }
    // Height is dropped, so climbing never causes a shift and the origin stays at height 0.
    trackedPosition.y = 0.0f;
    const float dx = trackedPosition.x - origin.x;
    const float dy = trackedPosition.y - origin.y;
    const float dz = trackedPosition.z - origin.z;
    const float dw = trackedPosition.w - origin.w;
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz + dw * dw);
    // Written as a negation so that a distance that is not a number also leaves the origin alone.
    if (!(distance > threshold)) {
        shiftDeferred = false;
        return;
    }
    GServicePhysics& physics = GetPhysicsService();
    if (physics.lock.GetOwner() == qvSysCurrentThreadId()) {
        // Waiting for the worker here could deadlock: its job may be waiting for this very lock.
        shiftDeferred = true;
        return;
    }
    shiftDeferred = false;
    GApplication* app = application != nullptr ? application : GetApplication();
    if (app != nullptr) {
        // The wait comes before the lock, since a job needing the lock could not finish while this
        // thread held it.
        app->WaitJobs(false);
    }
    physics.Lock();
    // With the origin at x 0 and the point at x 2100, a threshold of 2000 is passed and the shift
    // is 2100 along x.
    shift = qvMathVec{trackedPosition.x - origin.x, 0.0f, trackedPosition.z - origin.z, 0.0f};
    previousOrigin = origin;
    origin = qvMathVec{trackedPosition.x, 0.0f, trackedPosition.z, 0.0f};
    CWorldOriginListenerTable& table = GetWorldOriginListeners();
    if (table.primary != nullptr) {
        table.primary->OnOriginShift(&shift, &previousOrigin, &origin);
    }
    // The primary listener is called before the table holds the new origin, the slots after it;
    // the primary must use its arguments, not the table.
    table.origin = origin;
    for (CWorldOriginListener* listener : table.slots) {
        if (listener != nullptr) {
            listener->OnOriginShift(&shift, &previousOrigin, &origin);
        }
    }
    previousOrigin = origin;
    physics.Unlock();
}
