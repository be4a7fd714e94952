/*
 * Owns the computed route shared by the plans built on it and presents its nodes as legs.
 * StartStates obtains the route and binds the state holder, whose events Dispatch passes to the
 * derived plan's OnState. Leg queries walk the node list from the front, and advancing removes the
 * front node, so leg 0 is the current one. Without a route the plan reports no legs.
 */
#include "ai/CAiPlanRouted.h"

#include <new>

#include "qvMemMaster/qvMemHeap.h"
#include "world/Route.h"

namespace {

void* HeapRoute(size_t bytes) { return qvMemAlloc(bytes); }

// Shared by all routed plans. ReleaseRoute returns blocks through qvMemFree whatever allocator is
// set, so a replacement has to supply memory that qvMemFree accepts.
CAiPlanRouted::RouteAllocator g_routeAllocator = HeapRoute;

void EmptyLeg(CRoadPos& from, CRoadPos& to) {
    from.Reset();
    to.Reset();
}

}  // namespace

void CAiPlanRouted::SetRouteAllocator(RouteAllocator allocator) {
    g_routeAllocator = allocator ? allocator : HeapRoute;
}

bool CAiPlanRouted::Dispatch(void* context, int32_t event, int32_t value) {
    return static_cast<CAiPlanRouted*>(context)->OnState(event, value);
}

void CAiPlanRouted::StartStates(CAiVehicle* vehicle, int32_t first, bool refresh) {
    owner = vehicle;
    AllocateRoute();
    state.Bind(&CAiPlanRouted::Dispatch, this);
    state.current = first;  // no step of a state left by an earlier run
    state.Request(first);
    if (refresh) {
        state.Refresh(0);
    }
}

bool CAiPlanRouted::AllocateRoute() {
    if (route) {
        return true;
    }
    void* block = g_routeAllocator(sizeof(CRoute));
    route = block ? new (block) CRoute() : nullptr;
    return route != nullptr;
}

void CAiPlanRouted::ClearRoute() {
    if (route) {
        route->Clear();
    }
}

void CAiPlanRouted::ReleaseRoute() {
    if (!route) {
        return;
    }
    route->Clear();
    // The route was built by placement new in a raw block, so its destructor is called by hand
    // before the block is freed.
    route->~CRoute();
    qvMemFree(route);
    route = nullptr;
}

void CAiPlanRouted::Stop() {
    ReleaseRoute();
    Reset(true);
}

int32_t CAiPlanRouted::GetLegCount() { return route ? route->nodeCount : 0; }

bool CAiPlanRouted::NodeLeg(const CRouteNode* node, int32_t which, CRoadPos& from, CRoadPos& to) {
    // Stops at the last node instead of running off the list. With three nodes, GetLeg(7) is
    // clamped to 3 and the walk ends at node 2.
    for (int32_t i = 0; node && node->next && i < which; ++i) {
        node = node->next;
    }
    if (!node) {
        EmptyLeg(from, to);
        return false;
    }
    from = CRouteNode::ToRoadPos(node->entry);
    to = CRouteNode::ToRoadPos(node->exit);
    return from.road != nullptr && to.road != nullptr;
}

bool CAiPlanRouted::GetLeg(int32_t which, CRoadPos& from, CRoadPos& to) {
    const int32_t count = GetLegCount();
    which = which < 0 ? 0 : (which > count ? count : which);
    return NodeLeg(route ? route->first : nullptr, which, from, to);
}

bool CAiPlanRouted::GetCurrentLeg(CRoadPos& from, CRoadPos& to) {
    if (GetLegCount() < 1) {
        EmptyLeg(from, to);
        return false;
    }
    return GetLeg(0, from, to);
}

bool CAiPlanRouted::GetNextLeg(CRoadPos& from, CRoadPos& to) {
    // The check is needed because GetLeg clamps: with a single node, asking for leg 1 would return
    // leg 0 again.
    if (GetLegCount() < 2) {
        EmptyLeg(from, to);
        return false;
    }
    return GetLeg(1, from, to);
}

void CAiPlanRouted::AdvanceLeg() {
    if (route && route->nodeCount != 0) {
        route->RemoveFirst();
    }
}
