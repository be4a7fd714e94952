#pragma once
// The common part of the plans that follow a computed route (a target, the checkpoints, the
// autopilot): the route they own, allocated at Start, whose nodes are their legs, and the state
// holder whose handler is the plan's own state machine, run by Update.

#include <cstddef>
#include <cstdint>

#include "ai/CAiComponent.h"

class CRoute;
class CRouteNode;

constexpr int32_t kAiPlanRouteNodeLimit = 50;  // a route is extended while it holds at most this many nodes

class CAiPlanRouted : public CAiPlan {
public:
    ~CAiPlanRouted() override { ReleaseRoute(); }

    void Update(float dt, float t) override { state.Refresh(0); }
    void Stop() override;  // the route cleared and released, then Reset(full)
    // The route's node count; node `which` (clamped to [0, count], the last node beyond) as the leg.
    int32_t GetLegCount() override;
    bool GetLeg(int32_t which, CRoadPos& from, CRoadPos& to) override;
    bool GetCurrentLeg(CRoadPos& from, CRoadPos& to) override;  // node 0 when there is one
    bool GetNextLeg(CRoadPos& from, CRoadPos& to) override;     // node 1 when there is one
    void AdvanceLeg() override;                                 // the first node dropped

    const CRoute* GetRoute() const { return route; }
    int32_t GetState() const { return state.current; }
    void RequestState(int32_t value) { state.Request(value); }

    // Where routes come from (the heap by default); a null answer leaves the plan without legs.
    using RouteAllocator = void* (*)(size_t bytes);
    static void SetRouteAllocator(RouteAllocator allocator);

protected:
    // The state machine: (event, state) as the holder hands them; false when not handled.
    virtual bool OnState(int32_t event, int32_t value) = 0;
    // Owner, the route, the first state requested (and entered at once with refresh).
    void StartStates(CAiVehicle* vehicle, int32_t first, bool refresh);
    bool AllocateRoute();
    void ClearRoute();
    void ReleaseRoute();
    // The leg of a node walked `which` links from `from` (stopping at the last node).
    static bool NodeLeg(const CRouteNode* from, int32_t which, CRoadPos& legFrom, CRoadPos& legTo);

    CObjectRef state;
    int32_t spare = 0;
    CRoute* route = nullptr;

private:
    static bool Dispatch(void* context, int32_t event, int32_t value);
};
