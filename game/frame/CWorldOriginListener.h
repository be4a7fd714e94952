#pragma once
// Objects that keep positions relative to the floating world origin. A listener registers itself
// when built and leaves when destroyed; the origin tracker of the world tells every registered
// listener by how much the world moved, the primary listener (the physics service) first.
// The table lives here, below every area, so that any area can hold listeners.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

constexpr int kWorldOriginListenerSlots = 32;

class CWorldOriginListener {
public:
    CWorldOriginListener();
    virtual ~CWorldOriginListener();
    CWorldOriginListener(const CWorldOriginListener&) = delete;
    CWorldOriginListener& operator=(const CWorldOriginListener&) = delete;
    // shift = newOrigin - previousOrigin (y and w 0); subtract it from every origin-relative position.
    virtual void OnOriginShift(qvMathVec* shift, qvMathVec* previousOrigin, qvMathVec* newOrigin) = 0;
};

class CWorldOriginPrimaryListener {
public:
    CWorldOriginPrimaryListener();
    virtual ~CWorldOriginPrimaryListener();
    CWorldOriginPrimaryListener(const CWorldOriginPrimaryListener&) = delete;
    CWorldOriginPrimaryListener& operator=(const CWorldOriginPrimaryListener&) = delete;
    // Told before the secondary listeners; it may change the shift they receive (and the new origin
    // with it).
    virtual bool OnOriginShift(qvMathVec* shift, qvMathVec* previousOrigin, qvMathVec* newOrigin) = 0;
};

// The listener table of the world origin tracker.
struct CWorldOriginListenerTable {
    CWorldOriginListener* slots[kWorldOriginListenerSlots] = {};
    CWorldOriginPrimaryListener* primary = nullptr;
    bool trackerActive = false;  // the origin tracker is enabled and owns the origin
    qvMathVec origin{};          // the tracker's origin (zero while it is not active)

    // First empty slot; false with an error line when all are taken (or the listener is null).
    bool Add(CWorldOriginListener* listener);
    // Clears the first slot holding the listener; false when it is not in the table.
    bool Remove(CWorldOriginListener* listener);
    void ClearSlots();
};

CWorldOriginListenerTable& GetWorldOriginListeners();
// The current world origin: world positions minus it are physics positions.
qvMathVec GetCurrentWorldOrigin();
