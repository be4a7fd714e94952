#pragma once
// The parts an AI vehicle is made of: one component base and the four slot interfaces (locomotion,
// navigator, plan, behaviour), and the small state holder several components embed.

#include <cstdint>

#include "qvMath/qvMathTypes.h"
#include "scenaric/SCEventListener.h"
#include "world/CRoadPos.h"

class CAiVehicle;
class CarState;
struct CarContact;
class qvRenderBatch;
class qvStore;

// An event record of two integers (type, value): the scenaric events the AI service hands its vehicles.
using AiEvent = SCEvent;

class CAiComponent {
public:
    virtual ~CAiComponent() = default;
    // The component becomes the active one of its slot.
    virtual void Start(CAiVehicle* vehicle) { owner = vehicle; }
    virtual void Reset(bool full) {}
    virtual void Update(float dt, float t) {}
    virtual void DebugDraw(qvRenderBatch* batch) {}
    virtual void PrintDebugInfo() {}
    virtual void Stop() {}
    virtual void Write(qvStore* stream) {}
    virtual void Read(qvStore* stream) {}
    virtual void HandleEvent(const AiEvent& event) {}

    CAiVehicle* GetOwner() const { return owner; }

protected:
    CAiVehicle* owner = nullptr;
};

class CAiNavigator : public CAiComponent {
public:
    // The target direction and speed; false when there is none.
    virtual bool GetTarget(qvMathVec& direction, float& speed) { return false; }
    // The altitude the car keeps and a second value: the vehicle's own altitude and 0 by default.
    virtual void GetTargetAltitude(float& altitude, float& second);
    virtual void RefreshSpeedLimits() {}
};

// A plan hands the navigation its legs: pairs of road positions (from, to) on one road. Every
// operation writes empty positions where it has no leg.
class CAiPlan : public CAiComponent {
public:
    virtual bool GetCurrentLeg(CRoadPos& from, CRoadPos& to) {
        from.Reset();
        to.Reset();
        return false;
    }
    virtual bool GetNextLeg(CRoadPos& from, CRoadPos& to) { return GetCurrentLeg(from, to); }
    virtual int32_t GetLegCount() { return 0; }
    virtual bool GetLeg(int32_t which, CRoadPos& from, CRoadPos& to) { return GetCurrentLeg(from, to); }
    virtual void AdvanceLeg() {}
    virtual void RedirectNextLeg(int32_t road) {}
};

class CAiBehavior : public CAiComponent {
public:
    virtual void OnCollision(CarState* a, CarState* b, const CarContact* contact) {}
};

constexpr int32_t kAiStateStackSize = 4;

// A state machine holder: a state change is asked by writing the pending state and setting the changed
// flag; the switch happens at the next Refresh.
class CObjectRef {
public:
    // The owner's handler: (event, state); event 0 the step, 1 enter, 2 leave. False: nothing handled.
    using Handler = bool (*)(void* context, int32_t event, int32_t state);
    static constexpr int32_t kMaxHandOvers = 10;

    void Bind(Handler h, void* context) {
        handler = h;
        handlerContext = context;
    }
    void Request(int32_t state) {
        pending = state;
        changed = 1;
    }
    // The handler with the event for the current state, then at most ten hand-overs (leave, enter).
    void Refresh(int32_t event);

    Handler handler = nullptr;
    void* handlerContext = nullptr;
    int32_t current = 0;
    int32_t pending = 0;
    uint8_t changed = 0;
    // The states interrupted by others that hand back to them (the owner pushes and pops).
    int32_t stack[kAiStateStackSize] = {};
    int32_t stackCount = 0;
};
