/*
 * Keeps a car on its present road by offering that whole road as the current leg. Each update runs
 * the state handler, which localises the car and rebuilds the leg in the car's direction. The
 * car's position is carried from one step to the next, so a crossing of a junction does not lose
 * the road. AiLocaliseOnRoad does that work and serves other plans as well.
 */
#include "ai/CAiPlanRoad.h"

#include "ai/CAiVehicle.h"
#include "cars/CarState.h"
#include "world/RoadDataCache.h"
#include "world/RoadNetwork.h"

namespace {

bool RoadLegComplete(const CRoadPos& from, const CRoadPos& to) { return from.road != nullptr && to.road != nullptr; }

bool CopyRoadLeg(const CRoadPos (&leg)[2], CRoadPos& from, CRoadPos& to) {
    // Both ends are copied even when the leg is incomplete, so the returned flag decides whether
    // they may be used.
    from = leg[0];
    to = leg[1];
    return RoadLegComplete(from, to);
}

}  // namespace

bool AiLocaliseOnRoad(const CarLocalisation& car, const qvMathMatrix& matrix, CRoadPos* position) {
    CRoadGraph* graph = CRoadGraph::GetGlobal();
    if (!graph) {
        return false;
    }
    const uint32_t kind = car.flags & kCarLocalisationCodeMask;
    if (kind == kCarLocalisationOnRoad) {
        CRoad* road = graph->GetRoad(car.road);
        CRoadData* data = road ? road->GetData() : nullptr;
        if (!data) {
            return false;
        }
        const int32_t way = (car.flags & kCarLocalisationDirectionBit) ? 1 : 0;
        // Built in a local, so a failure below leaves the caller's position untouched.
        CRoadPos at;
        // The car covers an interval along the road and its middle is taken: 0.2 and 0.4 give 0.3.
        CRoad::UToSegmentPos(data, 0.5f * (car.along[0] + car.along[1]), &at);
        if (!at.road) {
            return false;
        }
        // Applied after the conversion from U, which is not given the car's way.
        at.SetDirection(way, true);
        *position = at;
        return true;
    }
    if (kind != kCarLocalisationInJunction && kind != kCarLocalisationOutside) {
        return false;  // not localised yet
    }
    if (position->road) {
        return true;  // kept through the junction or off the network
    }
    CRoad* road = graph->LocatePosition(matrix.row[3], true);
    CRoadData* data = road ? road->GetData() : nullptr;
    CRoadPos at;
    if (!data || !CRoad::FindNearestPosition(data, matrix, &at, nullptr, false) || !at.road) {
        return false;
    }
    *position = at;
    return true;
}

void CAiPlanRoad::Start(CAiVehicle* vehicle) {
    owner = vehicle;
    // The holder keeps this object's address as its context, so the plan has to stay in place
    // while bound.
    state.Bind(&CAiPlanRoad::Handle, this);
    state.Request(kStateFollowRoad);
    state.Refresh(0);
}

void CAiPlanRoad::Reset(bool) {
    carPosition.Reset();
    current[0].Reset();
    current[1].Reset();
    next[0].Reset();
    next[1].Reset();
}

void CAiPlanRoad::Update(float, float) { state.Refresh(0); }

bool CAiPlanRoad::Handle(void* context, int32_t event, int32_t value) {
    auto* plan = static_cast<CAiPlanRoad*>(context);
    if (value != kStateFollowRoad) {
        return false;
    }
    if (event == 0) {
        plan->FollowRoad();
    }
    return true;
}

// The car's road from end to end in its direction.
void CAiPlanRoad::FollowRoad() {
    if (owner && owner->car) {
        AiLocaliseOnRoad(owner->car->localisation, owner->GetMatrix(), &carPosition);
    }
    // Tests the position rather than the result of the localisation: when that fails, the last
    // known road still gives a leg.
    if (!carPosition.road) {
        return;
    }
    current[0].SetStart(carPosition.road, carPosition.direction);
    current[1].SetEnd(carPosition.road, carPosition.direction);
}

bool CAiPlanRoad::GetCurrentLeg(CRoadPos& from, CRoadPos& to) { return CopyRoadLeg(current, from, to); }

bool CAiPlanRoad::GetNextLeg(CRoadPos& from, CRoadPos& to) { return CopyRoadLeg(next, from, to); }

int32_t CAiPlanRoad::GetLegCount() {
    if (!RoadLegComplete(current[0], current[1])) {
        return 0;
    }
    return RoadLegComplete(next[0], next[1]) ? 2 : 1;
}

bool CAiPlanRoad::GetLeg(int32_t which, CRoadPos& from, CRoadPos& to) {
    if (which == 0) {
        return GetCurrentLeg(from, to);
    }
    if (which == 1) {
        return GetNextLeg(from, to);
    }
    // The outputs are emptied so that a caller's earlier leg does not remain in them.
    from.Reset();
    to.Reset();
    return false;
}
