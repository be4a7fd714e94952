/*
 * Drives a car along a route that grows one waypoint at a time from a small ring of road
 * positions. The states run in order: reset, begin, which seeds and fills the ring, then drive,
 * whose every step tries to append one more leg. As legs are finished, AdvanceLeg drops the
 * waypoint reached, refills the ring and removes the route's first node. The ring's indices and
 * the count of appended waypoints are both relative to the oldest waypoint, so they have to move
 * together.
 */
#include "ai/CAiPlanAutopilot.h"

#include <new>

#include "ai/AiGameHooks.h"
#include "ai/AiZoneRoads.h"
#include "ai/CAiVehicle.h"
#include "ai/GS_AI.h"
#include "qvMemMaster/qvMemHeap.h"
#include "world/GServiceWorld.h"
#include "world/RoadNetwork.h"
#include "world/Route.h"
#include "world/World.h"

namespace {

// The road position nearest to a point of the network; empty when none.
CRoadPos LocateOnRoads(const qvMathVec& point) {
    CRoadPos found;
    CRoadGraph* graph = CRoadGraph::GetGlobal();
    CRoad* road = graph ? graph->LocatePosition(point, true) : nullptr;
    CRoadData* data = road ? road->GetData() : nullptr;
    if (data) {
        qvMathMatrix frame{};
        frame.row[0] = {1.0f, 0.0f, 0.0f, 0.0f};
        frame.row[1] = {0.0f, 1.0f, 0.0f, 0.0f};
        frame.row[2] = {0.0f, 0.0f, 1.0f, 0.0f};
        frame.row[3] = {point.x, point.y, point.z, 1.0f};
        // A failed search may not leave a partial result, because callers judge the position by
        // its road.
        if (!CRoad::FindNearestPosition(data, frame, &found, nullptr, false)) {
            found.Reset();
        }
    }
    return found;
}

}  // namespace

void CAiPlanAutopilot::Start(CAiVehicle* vehicle) {
    // A ring left by an earlier start is reused; only its indices are reset.
    if (!waypoints) {
        void* block = qvMemAlloc(sizeof(CRoadPos) * kAiAutopilotWaypoints);
        waypoints = block ? new (block) CRoadPos[kAiAutopilotWaypoints] : nullptr;
    }
    EmptyRing();
    StartStates(vehicle, kStateReset, false);
}

void CAiPlanAutopilot::Reset(bool full) {
    if (full) {
        ClearRoute();
    }
    mode = 0;
    target = 0;
    appended = 0;
    cell[0] = cell[1] = kAiAutopilotCell;
    EmptyRing();
}

void CAiPlanAutopilot::Stop() {
    // With the route released first, the full Reset finds no route to clear.
    ReleaseRoute();
    Reset(true);
    ReleaseRing();
}

void CAiPlanAutopilot::ReleaseRing() {
    qvMemFree(waypoints);
    waypoints = nullptr;
    EmptyRing();
}

void CAiPlanAutopilot::EmptyRing() {
    count = 0;
    // The read index sits one before the oldest waypoint, so slot 0 is both the first written and
    // the first read.
    readIndex = kAiAutopilotWaypoints - 1;
    writeIndex = 0;
}

bool CAiPlanAutopilot::PushWaypoint(const CRoadPos& p) {
    if (!waypoints || count >= kAiAutopilotWaypoints) {
        return false;
    }
    waypoints[writeIndex] = p;
    writeIndex = (writeIndex + 1) % kAiAutopilotWaypoints;
    ++count;
    return true;
}

void CAiPlanAutopilot::PopWaypoint() {
    if (count > 0) {
        --count;
        readIndex = (readIndex + 1) % kAiAutopilotWaypoints;
    }
}

const CRoadPos& CAiPlanAutopilot::Waypoint(int32_t i) const {
    if (!waypoints || i < 0 || i >= count) {
        return none;
    }
    // After one pop the read index is 0, so waypoint 1 is slot (0 + 1 + 1) % 3 = 2.
    return waypoints[(readIndex + 1 + i) % kAiAutopilotWaypoints];
}

bool CAiPlanAutopilot::OnState(int32_t event, int32_t value) {
    switch (value) {
        case kStateReset:
            if (event == 1) {
                Reset(true);
            } else if (event == 0) {
                // Event 0 is the state's step and event 1 its entry: the reset is done on entry,
                // and the next step moves on.
                state.Request(kStateBegin);
            }
            return event == 0 || event == 1;
        case kStateBegin:
            if (event == 1) {
                const CRoadPos start = owner ? owner->startRoad : CRoadPos{};
                qvMathVec destination{};
                if (AiNamedPosition(1, &destination)) {
                    mode = kModeDestination;
                    Begin(start, destination);
                } else {
                    mode = kModeRandom;
                    Begin(start);
                }
            } else if (event == 0) {
                Extend();
                state.Request(kStateDrive);
            }
            return event == 0 || event == 1;
        case kStateDrive:
            if (event == 0) {
                Extend();
                return true;
            }
            return false;
        default: return false;
    }
}

void CAiPlanAutopilot::Begin(const CRoadPos& start, const qvMathVec& destination) {
    const CRoadPos located = LocateOnRoads(destination);
    EmptyRing();
    PushWaypoint(start);
    PushWaypoint(located);
    WorldCell area, sector;
    const World* world = GetWorldService().GetWorld();
    // When the destination lies in no sector, the cell keeps its earlier value and the picks go on
    // from there.
    if (world && world->GetSectorCoords(destination, &area, &sector)) {
        cell[0] = area.x;
        cell[1] = area.z;
    }
    FillRing();
}

void CAiPlanAutopilot::Begin(const CRoadPos& start) {
    EmptyRing();
    PushWaypoint(start);
    FillRing();
}

// One attempt per missing waypoint: a cell without a road to give leaves the ring short, and the fill
// asks for the plan's own cell (the destination's after a Begin with one).
void CAiPlanAutopilot::FillRing() {
    uint32_t& seed = GetAIService().seed;
    // A linear congruential step; the unsigned product wraps modulo 2^32 by design of the type.
    seed = seed * 2147001325u + 715136305u;
    for (int32_t missing = kAiAutopilotWaypoints - count; missing > 0 && waypoints; --missing) {
        CRoadPos found;
        // The newest waypoint goes in with the cell. On an empty ring the index is -1, for which
        // Waypoint gives the empty position.
        if (AiPickRoadInCell(cell[0], cell[1], Waypoint(count - 1), &found) && found.road) {
            PushWaypoint(found);
        }
    }
}

void CAiPlanAutopilot::Extend() {
    if (!route) {
        return;
    }
    // Zero means not yet fixed. The number of waypoints is taken once after a reset and then stays
    // the same while the ring turns.
    if (target == 0) {
        target = count;
    }
    // Waypoint 0 is the start, so the first leg goes to waypoint 1. With a target of 3, two legs
    // are appended before next equals 3 and extension stops; a pop lowers appended to 1 and lets
    // waypoint 2 be appended again.
    const int32_t next = appended + 1;
    if (target < 1 || route->nodeCount > nodeLimit || next == target) {
        return;
    }
    const CRoadPos& destination = waypoints ? waypoints[(readIndex + next % kAiAutopilotWaypoints + 1) %
                                                        kAiAutopilotWaypoints]
                                            : none;
    CRoadPos start;
    // Legs join where the route now ends. The oldest waypoint serves as the start only before
    // anything has been appended.
    if (route->last) {
        start = CRouteNode::ToRoadPos(route->last->exit);
    } else if (appended == 0) {
        start = Waypoint(0);
    }
    if (!start.road || !destination.road) {
        return;
    }
    CRoute leg;
    leg.SetStart(start, 0);
    leg.SetDestination(destination);
    leg.Compute(true);
    route->Append(leg, true);
    leg.Clear();
    appended = next;
}

void CAiPlanAutopilot::AdvanceLeg() {
    if (!route || !route->first) {
        return;
    }
    if (count > 1) {
        // Read before RemoveFirst below takes this node away.
        const CRoadPos end = CRouteNode::ToRoadPos(route->first->exit);
        const CRoadPos& next = Waypoint(1);
        // The road test asks for a real road first, so an end and a waypoint that both lack one do
        // not match through it.
        if (end.IsNear(next, 0.3f) || (end.road && end.road == next.road)) {
            PopWaypoint();
            // Every remaining waypoint has moved one place towards the front, so the index of the
            // last appended one follows.
            --appended;
            if (mode == kModeRandom || mode == kModeDestination) {
                FillRing();
            }
        }
    }
    route->RemoveFirst();
}
