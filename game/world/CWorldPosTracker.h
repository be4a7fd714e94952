#pragma once
// "NoName": the floating world origin. It follows the streamed point of interest and, once that point
// is more than `threshold` away horizontally, moves the origin onto it and tells the primary listener
// (the physics service) and then every registered origin listener by how much the world moved.

#include <cstdint>

#include "frame/CWorldOriginListener.h"
#include "frame/GService.h"
#include "qvMath/qvMathTypes.h"

class CWorldPosTracker : public GService {
public:
    CWorldPosTracker() = default;
    ~CWorldPosTracker() override;

    // GetName stays the base's "NoName".
    bool Init(GApplication* app) override;
    void Update(float dt, float t) override;  // runs Update() while a followed position is set
    void Term() override;

    void SetPosition(const qvMathVec& position);
    void Follow(const qvMathVec* position);
    // The test and the shift. A shift never starts while this thread holds "PhysicsLock" (the worker
    // could be waiting for that lock); it waits for the next update made outside the lock.
    void Update();
    bool AddListener(CWorldOriginListener* listener) { return GetWorldOriginListeners().Add(listener); }
    bool RemoveListener(CWorldOriginListener* listener) { return GetWorldOriginListeners().Remove(listener); }

    // The current origin: the tracker's while it is enabled, else zero.
    static qvMathVec GetOrigin();

    uint8_t enabled = 0;
    float threshold = 0.0f;
    qvMathVec trackedPosition{};
    const qvMathVec* followedPosition = nullptr;
    qvMathVec origin{};
    qvMathVec previousOrigin{};
    qvMathVec shift{};
    bool shiftDeferred = false;  // a shift was due while the caller held the physics lock
};

CWorldPosTracker& GetWorldPosTracker();
