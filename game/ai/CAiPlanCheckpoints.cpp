/*
 * Builds a route through numbered checkpoints, one leg per extending step. Events select a state,
 * and the state's step calls Extend, which remembers the last checkpoint appended and starts the
 * next leg at the route's end. A step that cannot finish returns before that number moves, so the
 * same checkpoint is asked for again.
 */
#include "ai/CAiPlanCheckpoints.h"

#include "ai/AiGameHooks.h"
#include "ai/CAiVehicle.h"
#include "world/Route.h"
#include "world/RoadNetwork.h"

void CAiPlanCheckpoints::Reset(bool full) {
    if (full) {
        ClearRoute();
    }
    checkpointCount = 0;
    lastAppended = 0;
}

void CAiPlanCheckpoints::HandleEvent(const AiEvent& event) {
    if (event.type != 0) {
        return;
    }
    switch (event.value) {
        case 0: state.Request(kStateRestart); break;
        case 1: state.Request(kStateExtend); break;
        case 3: state.Request(kStateExtendToo); break;
        case 6:  // back to idle without leaving the current state
            // Written directly rather than requested, so the holder has no change pending and does
            // not go through a transition.
            state.current = kStateIdle;
            state.pending = kStateIdle;
            state.changed = 0;
            break;
        default: break;
    }
}

bool CAiPlanCheckpoints::OnState(int32_t event, int32_t value) {
    switch (value) {
        case kStateRestart:
            if (event == 1) {
                Reset(true);
                return true;
            }
            return false;
        case kStateIdle: return true;
        case kStateExtend:
        case kStateExtendToo:
            if (event == 0) {
                Extend();
                return true;
            }
            return false;
        default: return false;
    }
}

void CAiPlanCheckpoints::Extend() {
    if (!route) {
        return;
    }
    // Zero means not asked yet; a count still at zero is asked for again on the next call.
    if (checkpointCount == 0) {
        checkpointCount = AiCheckpointCount();
    }
    if (checkpointCount < 1 || route->nodeCount > nodeLimit || lastAppended == checkpointCount) {
        return;
    }
    const int32_t next = lastAppended + 1;
    CRoadPos checkpoint;
    if (!AiCheckpointRoadPosition(next, &checkpoint)) {
        return;  // tried again at the next step
    }
    CRoadPos start;
    if (route->last) {
        start = CRouteNode::ToRoadPos(route->last->exit);
    } else if (CRoadData* data = checkpoint.road->GetData(); data && owner) {
        CRoad::FindNearestPosition(data, owner->GetMatrix(), &start, nullptr, false);
    }
    if (!start.road) {
        return;
    }
    CRoute leg;
    leg.SetStart(start, 0);
    leg.SetDestination(checkpoint);
    leg.Compute(true);
    // A leg's start settles the checkpoint before it, and the last one, with no leg after it,
    // takes its leg's destination. With three checkpoints, the leg to 2 caches 1, and the leg to 3
    // caches 2 and 3.
    if (lastAppended >= 1) {
        AiCacheCheckpointRoadPosition(lastAppended, leg.start);
    }
    if (next == checkpointCount) {
        AiCacheCheckpointRoadPosition(next, leg.destination);
    }
    route->Append(leg, true);
    lastAppended = next;
    leg.Clear();
}
