/*
 * Plans a path from the car to a target car, or from the stored position of a linked car to this
 * one. Update localises the cars first and then runs the state, which computes a route and
 * refreshes the cached current and next legs. When certain kinds of car already share the target's
 * road, a single leg along it replaces the route. The cached node pointers refer to nodes owned by
 * the route and are refreshed after it is computed. Inside a junction, a car is given the exit
 * nearest to its bearing.
 */
#include "ai/CAiPlanTarget.h"

#include <cmath>

#include "ai/AiLocalisation.h"
#include "ai/CAiPlanRoad.h"
#include "ai/CAiVehicle.h"
#include "ai/GS_AI.h"
#include "cars/CarState.h"
#include "render/qvDebugDraw.h"
#include "world/Route.h"
#include "world/RoadNetwork.h"

namespace {

constexpr float kTwoPi = 6.2831853f;
constexpr float kDegrees = 0.017453292f;
// Larger than a full turn, so a difference within one turn beats it.
constexpr float kNoDifference = 7.853982f;

bool LegComplete(const CRoadPos (&leg)[2]) { return leg[0].road && leg[1].road; }

bool CopyLeg(const CRoadPos (&leg)[2], CRoadPos& from, CRoadPos& to) {
    from = leg[0];
    to = leg[1];
    return LegComplete(leg);
}

void UnpackNode(const CRouteNode* node, CRoadPos (&leg)[2]) {
    if (!node) {
        leg[0].Reset();
        leg[1].Reset();
        return;
    }
    leg[0] = CRouteNode::ToRoadPos(node->entry);
    leg[1] = CRouteNode::ToRoadPos(node->exit);
}

// The start of a road driving away from the junction.
CRoadPos LeavingJunction(CRoad* road, const CJunction& junction) {
    CRoadPos p;
    if (road) {
        // The direction that leaves the junction depends on which end of the road it is: 1 from
        // the road's junction 0, otherwise 0.
        p.SetStart(road, road->GetJunction(0) == &junction ? 1 : 0);
    }
    return p;
}

}  // namespace

// Chooses by angle, not distance: the point's bearing around the junction is compared with the
// angle of each exit, both measured from the exit at angle 0. The result is empty when the
// reference slot has no exit.
CRoadPos AiNearestJunctionExit(const CJunction& junction, const qvMathVec& point) {
    const int32_t slots = junction.GetSlotCount();
    int32_t reference = 0;
    for (int32_t slot = 0; slot < slots; ++slot) {
        if (junction.GetExit(slot) && junction.GetExitAngle(slot) == 0.0f) {
            reference = slot;
            break;
        }
    }
    const CRoadPos out = LeavingJunction(junction.GetExit(reference), junction);
    if (!out.road) {
        return CRoadPos{};
    }
    // The reference exit's direction from the junction point; along the road where it starts there.
    const qvMathVec centre = junction.GetPosition();
    qvMathVec f = out.GetLaneOffsetPoint(0.0f);
    f = {f.x - centre.x, 0.0f, f.z - centre.z, 0.0f};
    if (f.x * f.x + f.z * f.z < 1e-4f) {
        f = out.GetDirection();
    }
    const float dx = point.x - centre.x, dz = point.z - centre.z;
    // The bearing is brought into one positive turn. With f along +z, a point on the -x side gives
    // pi / 2, and one on the +x side gives -pi / 2, which becomes 3 pi / 2, or 270 degrees.
    float a = -std::atan2(dx * f.z - dz * f.x, dx * f.x + dz * f.z);
    if (a < 0.0f) {
        a += kTwoPi;
    }
    int32_t winner = reference;
    float least = kNoDifference;
    for (int32_t slot = 0; slot < slots; ++slot) {
        if (!junction.GetExit(slot)) {
            continue;
        }
        const float difference = std::fabs(junction.GetExitAngle(slot) * kDegrees - a);
        if (difference < least) {
            least = difference;
            winner = slot;
        }
    }
    // The reference exit also lies at a full turn, which the loop does not see. A bearing of 350
    // degrees is 80 from an exit at 270 but only 10 from the reference, so the reference wins.
    if (kTwoPi - a < least) {
        winner = reference;
    }
    return LeavingJunction(junction.GetExit(winner), junction);
}

void CAiPlanTarget::Reset(bool full) {
    if (full) {
        ClearRoute();
    }
    legCount = 0;
    // These point into the route's nodes, so they may not outlive a clear.
    currentNode = nextNode = nullptr;
    for (CRoadPos* p : {&current[0], &current[1], &next[0], &next[1], &targetPosition, &ownStored, &carPosition}) {
        p->Reset();
    }
    targetCar = linkedCar = nullptr;
}

void CAiPlanTarget::Localise(const CarLocalisation& car, const qvMathVec& at, CRoadPos* position) {
    const uint32_t kind = car.flags & kCarLocalisationCodeMask;
    if (kind == kCarLocalisationInJunction) {
        CRoadGraph* graph = CRoadGraph::GetGlobal();
        const CJunction* junction = graph ? graph->GetJunction(car.road) : nullptr;
        if (junction) {
            const CRoadPos exit = AiNearestJunctionExit(*junction, at);
            // Without a usable exit the earlier position is kept.
            if (exit.road) {
                *position = exit;
            }
            // Both cars write the same two points; the target is localised second, so its line
            // replaces the car's own when both are in junctions.
            debugPoints[0] = junction->GetPosition();
            debugPoints[1] = at;
        }
        return;
    }
    // Off the network the last position is kept; only a car that has none goes on to the search
    // for the nearest road.
    if (kind == kCarLocalisationOutside && position->road) {
        return;
    }
    qvMathMatrix frame{};
    frame.row[2] = {0.0f, 0.0f, 1.0f, 0.0f};
    frame.row[3] = at;
    AiLocaliseOnRoad(car, frame, position);
}

void CAiPlanTarget::Update(float, float) {
    // The positions have to be current before the state runs, since its routes start or end at
    // them.
    if (owner && owner->car) {
        Localise(owner->car->localisation, owner->GetMatrix().row[3], &carPosition);
    }
    if (targetCar) {
        Localise(targetCar->localisation, targetCar->GetWorldTransform()->row[3], &targetPosition);
    }
    state.Refresh(0);
}

void CAiPlanTarget::DebugDraw(qvRenderBatch* batch) {
    const qvMathVec& a = debugPoints[0];
    const qvMathVec& b = debugPoints[1];
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    if (dx * dx + dy * dy + dz * dz > 1e-5f) {
        qvDebugDrawLine(a, b, 0xffffffffu, batch);
    }
}

bool CAiPlanTarget::OnState(int32_t event, int32_t value) {
    switch (value) {
        case kStateIdle: return true;
        case kStateToTarget:
            // Entry and step do the same work, so a route is ready on entry and recomputed at each
            // step. With no target located, the legs stay as they were.
            if (event == 0 || event == 1) {
                if (targetCar && targetPosition.road) {
                    RouteToTarget();
                    RefreshLegs();
                }
                return true;
            }
            return false;
        case kStateFromLinked:
            if (event == 0 || event == 1) {
                RouteFromLinked();
                RefreshLegs();
                return true;
            }
            return false;
        default: return false;
    }
}

void CAiPlanTarget::RouteToTarget() {
    if (!carPosition.road || !owner) {
        return;
    }
    const float hold = GetAIService().config.police.PoliceCaptureDistance;
    const bool police = owner->kind == VEH_POLICE && GetAIService().config.police.CanCollide;
    const bool bot = owner->kind == VEH_BOT;
    if (carPosition.road == targetPosition.road && (police || bot)) {
        // The leg takes the target's direction, except that police still behind the target in
        // their own direction keep that direction.
        int32_t way = targetPosition.direction;
        if (police && carPosition.IsBeforeInDirection(targetPosition, carPosition.direction)) {
            way = carPosition.direction;
        }
        current[0] = carPosition;
        current[0].SetDirection(way, true);
        current[1].SetEnd(carPosition.road, way);
        AiLocalisation::HoldBeforeLockedJunction(current[1], current[1], hold);
        next[0].Reset();
        next[1].Reset();
        // A count of 1 with no stored linked position tells RefreshLegs to leave this leg alone;
        // otherwise it would replace it with an older route or empty it.
        legCount = 1;
        return;
    }
    if (!route) {
        return;
    }
    CRoadPos destination;
    // A bot aims for the start of the target's road and other kinds for its end, both in the
    // target's direction.
    if (bot) {
        destination.SetStart(targetPosition.road, targetPosition.direction);
    } else {
        destination.SetEnd(targetPosition.road, targetPosition.direction);
    }
    AiLocalisation::HoldBeforeLockedJunction(destination, destination, hold);
    route->SetStart(carPosition, 0);
    route->SetDestination(destination);
    route->Compute(true);
    legCount = route->nodeCount;
    UnpackNode(route->first, current);
    UnpackNode(route->first ? route->first->next : nullptr, next);
}

void CAiPlanTarget::RouteFromLinked() {
    // A missing input empties the legs, so a leg from an earlier route is not followed further.
    if (!linkedCar || !ownStored.road || !carPosition.road || !route) {
        for (CRoadPos* p : {&current[0], &current[1], &next[0], &next[1]}) {
            p->Reset();
        }
        legCount = 0;
        return;
    }
    // Despite its name, this holds where the linked car was when SetLinkedRecord was called;
    // Update does not move it. Only the route's far end follows this car.
    route->SetStart(ownStored, 0);
    route->SetDestination(carPosition);
    route->Compute(true);
    legCount = route->nodeCount;
}

// The current leg is the route's first node and the next leg its second; a single leg of the target's
// own road stays as it is.
void CAiPlanTarget::RefreshLegs() {
    if (legCount == 1 && !ownStored.road) {
        return;
    }
    if (route && route->status == kRouteStatusFound && route->first) {
        currentNode = route->first;
        nextNode = currentNode->next;
        UnpackNode(currentNode, current);
        UnpackNode(nextNode, next);
        return;
    }
    currentNode = nextNode = nullptr;
    for (CRoadPos* p : {&current[0], &current[1], &next[0], &next[1]}) {
        p->Reset();
    }
}

bool CAiPlanTarget::GetCurrentLeg(CRoadPos& from, CRoadPos& to) { return CopyLeg(current, from, to); }

bool CAiPlanTarget::GetNextLeg(CRoadPos& from, CRoadPos& to) { return CopyLeg(next, from, to); }

bool CAiPlanTarget::GetLeg(int32_t which, CRoadPos& from, CRoadPos& to) {
    // A leg along the shared road has no route node behind it, so it is served from the cached
    // positions.
    if (legCount == 1 && which == 0) {
        return GetCurrentLeg(from, to);
    }
    which = which < 0 ? 0 : (which > legCount ? legCount : which);
    // Counts from the current node, not the route's first, because advancing here leaves the
    // passed nodes in the route.
    return NodeLeg(currentNode, which, from, to);
}

void CAiPlanTarget::AdvanceLeg() {
    // The last leg is kept when nothing follows. With nodes A, B and C, one advance makes B
    // current and C next, and the count falls from 3 to 2.
    if (!nextNode) {
        return;
    }
    current[0] = next[0];
    current[1] = next[1];
    currentNode = nextNode;
    nextNode = nextNode->next;
    --legCount;
    UnpackNode(nextNode, next);
}

void CAiPlanTarget::SetTargetCar(const CarState* car) {
    linkedCar = nullptr;
    // Clearing the linked position matters to RefreshLegs, which keeps a single leg only while
    // none is stored.
    ownStored.Reset();
    targetCar = car;
    if (car) {
        // Emptied first because AiLocaliseOnRoad keeps an existing position in a junction, which
        // would leave the previous target's road in place.
        targetPosition.Reset();
        AiLocaliseOnRoad(car->localisation, *car->GetWorldTransform(), &targetPosition);
    }
    // Requested for a null car too; the state then computes nothing.
    state.Request(kStateToTarget);
}

void CAiPlanTarget::SetLinkedRecord(const CarState* car) {
    linkedCar = car;
    if (car) {
        ownStored.Reset();
        AiLocaliseOnRoad(car->localisation, *car->GetWorldTransform(), &ownStored);
    }
    state.Request(kStateFromLinked);
}

bool CAiPlanTarget::IsOnTargetRoad(const CRoadPos& position) const {
    // With no located target there is nothing to differ from, so any position counts as being on
    // its road.
    return !targetPosition.road || position.road == targetPosition.road;
}
