// Routes: their ends, their computation through the route search, and the operations on their nodes.

#include "world/Route.h"

#include <cmath>

#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"
#include "world/RoadDataCache.h"
#include "world/RoadGeometry.h"
#include "world/RoadNetwork.h"
#include "world/RouteSearch.h"

namespace {

constexpr float kRouteEndSnap = 0.001f;  // an end's t this close to 0 or 1 becomes 0 or 1
// Applied to t inside a segment, to tell a position at the very end of its road from one further
// in.
constexpr float kInnerMargin = 0.01f;

qvMathMatrix Identity() { return qvMathMatrix{{qvMathVecAxisX, qvMathVecAxisY, qvMathVecAxisZ, qvMathVecAxisW}}; }

CRoadPos EmptyPos() { return CRoadPos{}; }

// Any direction other than 1 counts as 0 here, so the result is always 0 or 1.
void Flip(CRoadPos& pos) { pos.SetDirection(pos.direction == 1 ? 0 : 1, true); }

// Distance along the road from the road's beginning in the position's direction.
float DistanceFromStart(const CRoadPos& pos) {
    // A position without a road or road data measures 0, so it adds nothing to a route's length.
    CRoadData* data = pos.road ? pos.road->GetData() : nullptr;
    return data ? pos.GetDistanceToRoadEnd(data, true) : 0.0f;
}

float DistanceToEnd(const CRoadPos& pos) {
    CRoadData* data = pos.road ? pos.road->GetData() : nullptr;
    return data ? pos.GetRemainingDistance(data) : 0.0f;
}

qvMathVec CurvePoint(const CRoadPos& pos) {
    CRoadCurve curve;
    curve.Set(pos);
    return curve.GetPoint(pos.GetCurveT());
}

// The order is least x, least z, greatest x, greatest z, and height is ignored. The four values
// must already hold a real point, because each one is only compared with the new point.
void Grow(float bounds[4], const qvMathVec& p) {
    bounds[0] = p.x < bounds[0] ? p.x : bounds[0];
    bounds[1] = p.z < bounds[1] ? p.z : bounds[1];
    bounds[2] = p.x > bounds[2] ? p.x : bounds[2];
    bounds[3] = p.z > bounds[3] ? p.z : bounds[3];
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Nodes

bool CRouteNode::FromRoadPos(const CRoadPos& pos, CPackedRoadPos* out) {
    *out = CPackedRoadPos{};
    // With no road the id bits stay 0, which ToRoadPos reads back as "no road". Direction and t
    // survive, and this counts as success.
    if (!pos.road) {
        out->word = static_cast<uint16_t>(pos.direction == 1 ? 1 : 0);
        out->t = pos.t;
        return true;
    }
    const int32_t id = pos.road->GetId();
    // The limits keep each value within the bits it is packed into. On failure the output stays
    // the cleared value set at the top.
    if (id < 1 || id > kPackedRoadMaxId || pos.part < 0 || pos.part > kPackedRoadMaxIndex || pos.segment < 0 ||
        pos.segment > kPackedRoadMaxIndex) {
        QV_LOG_ERR(g_gameLibrary, "Route: road %d, part %d, segment %d cannot be packed", id, pos.part, pos.segment);
        return false;
    }
    // Both tests are needed: t runs from 0 to 1 in each segment, so a t of 0.995 marks the road's
    // end only when the position is also in the road's closing segment.
    const bool atEnd = pos.IsAtRoadEnd() && pos.t >= 1.0f - kInnerMargin;
    const bool atStart = pos.IsAtRoadStart() && pos.t <= kInnerMargin;
    const int32_t inner = atEnd || atStart ? 0 : 1;
    // Bit 0 is the direction, bit 1 tells that the position is away from the road's ends, and the
    // id starts at bit 2. Road 5, direction 1, gives 20 + 2 + 1 = 23 in mid-road and 21 at an end.
    out->word = static_cast<uint16_t>(id << 2 | inner << 1 | (pos.direction == 1 ? 1 : 0));
    out->part = static_cast<uint8_t>(pos.part);
    out->segment = static_cast<uint8_t>(pos.segment);
    out->t = pos.t;
    return true;
}

CRoadPos CRouteNode::ToRoadPos(const CPackedRoadPos& packed) {
    CRoadGraph* graph = CRoadGraph::GetGlobal();
    // Id 0 or a missing graph gives a position with a null road; part, segment, direction and t
    // are still carried over.
    CRoad* road = graph && packed.GetRoadId() != 0 ? graph->GetRoad(packed.GetRoadId()) : nullptr;
    return CRoadPos(road, packed.part, packed.segment, packed.GetDirection(), packed.t);
}

// ---------------------------------------------------------------------------------------------------
// Ends

CRoute::CRoute()
    : startWorldFrame(Identity()),
      startRoadFrame(Identity()),
      destinationWorldFrame(Identity()),
      destinationRoadFrame(Identity()) {}

// Serves both ends. The side is stored for the start alone, and the route's nodes and status are
// left as they are until Compute.
void CRoute::SetEnd(bool isStart, const CRoadPos& pos, int32_t side) {
    CRoadPos& end = isStart ? start : destination;
    qvMathMatrix& world = isStart ? startWorldFrame : destinationWorldFrame;
    qvMathMatrix& onRoad = isStart ? startRoadFrame : destinationRoadFrame;
    if (pos.road) {
        end = pos;
        pos.GetMatrix(&onRoad, -1);
        // The position is already on the road, so the world frame and the road frame coincide.
        // They differ only when an end is set from a free frame, as in SetEndOnRoad.
        world = onRoad;
    } else {
        end = EmptyPos();
        world = onRoad = Identity();
        side = 0;
    }
    if (isStart) {
        startSide = side;
    }
}

void CRoute::SetStart(const CRoadPos& pos, int32_t side) { SetEnd(true, pos, side); }
void CRoute::SetDestination(const CRoadPos& pos) { SetEnd(false, pos, 0); }

// The caller's frame is stored before the road is checked, so the world frame is updated even when
// the status becomes kRouteStatusNoRoute.
void CRoute::SetEndOnRoad(bool isStart, const qvMathMatrix& frame, CRoad* road) {
    (isStart ? startWorldFrame : destinationWorldFrame) = frame;
    CRoadData* data = road ? road->GetData() : nullptr;
    if (!data) {
        status = kRouteStatusNoRoute;
        return;
    }
    CRoad::FindNearestPosition(data, frame, isStart ? &start : &destination,
                               isStart ? &startRoadFrame : &destinationRoadFrame, false);
}

void CRoute::SetStartOnRoad(const qvMathMatrix& frame, CRoad* road) { SetEndOnRoad(true, frame, road); }
void CRoute::SetDestinationOnRoad(const qvMathMatrix& frame, CRoad* road) { SetEndOnRoad(false, frame, road); }

void CRoute::SetStartFromFrame(const qvMathMatrix& frame) {
    CRoadGraph* graph = CRoadGraph::GetGlobal();
    // Without a graph a null road is passed on, and SetEndOnRoad turns it into
    // kRouteStatusNoRoute.
    SetStartOnRoad(frame, graph ? graph->FindNearestRoad(frame, false) : nullptr);
}

void CRoute::SetDestinationFromFrame(const qvMathMatrix& frame) {
    CRoadGraph* graph = CRoadGraph::GetGlobal();
    SetDestinationOnRoad(frame, graph ? graph->FindNearestRoad(frame, false) : nullptr);
}

void CRoute::SetStartFromPoint(const qvMathVec& point) {
    // A bare point has no heading, so the identity axes stand in for one; the nearest-position
    // search faces its result along the frame's forward axis.
    qvMathMatrix frame = Identity();
    frame.row[3] = {point.x, point.y, point.z, 1.0f};
    SetStartFromFrame(frame);
}

void CRoute::SetDestinationFromPoint(const qvMathVec& point) {
    qvMathMatrix frame = Identity();
    frame.row[3] = {point.x, point.y, point.z, 1.0f};
    SetDestinationFromFrame(frame);
}

// ---------------------------------------------------------------------------------------------------
// Computation

void CRoute::PushFront(CRouteNode* node) {
    // BuildFromSearch finds the roads from the destination back to the start, so each node goes in
    // ahead of the previous one. In an empty chain the node becomes the last one too.
    node->previous = nullptr;
    node->next = first;
    if (first) {
        first->previous = node;
    } else {
        last = node;
    }
    first = node;
    ++nodeCount;
}

// Replaces the chain with a newly searched one and returns the status it stores. The two ends are
// inputs, but they may come out changed: t is snapped and the direction may be turned to fit the
// route found.
int32_t CRoute::Compute(bool startHeading) {
    pool = CRoutePool::GetGlobal();
    if (first) {
        Clear();
    }
    // Clear runs only when there are nodes, yet BuildFromSearch adds to length, so the totals must
    // start from zero here in either case.
    first = last = nullptr;
    nodeCount = 0;
    length = 0;
    if (!start.road || !destination.road) {
        status = kRouteStatusNoRoute;
        return status;
    }
    // Done before the search so that the search and the packed nodes see the same values: 0.0004
    // becomes 0 and 0.9996 becomes 1.
    for (CRoadPos* end : {&start, &destination}) {
        if (end->t < kRouteEndSnap) {
            end->t = 0.0f;
        } else if (end->t > 1.0f - kRouteEndSnap) {
            end->t = 1.0f;
        }
    }
    CRouteSearch* search = CRouteSearch::GetGlobal();
    if (!search || !pool) {
        QV_LOG_ERR(g_gameLibrary, "Route: no route search to compute with");
        status = kRouteStatusNoRoute;
        return status;
    }
    // The search object is global and shared, so it is reset first, and every option is set again
    // before Run.
    search->Reset();
    search->SetPool(pool);
    search->ignoreDirections = ignoreDirections;
    search->turningBackAllowed = turningBackAllowed;
    search->skipUnlockTests = skipUnlockTests;
    search->startHeading = startHeading ? 1 : 0;
    search->SetStart(start, startSide);
    search->SetGoal(destination);
    status = search->Run();
    if (status != kRouteStatusFound) {
        return status;
    }
    status = BuildFromSearch(*search);
    return status;
}

// Follows the parent links from the goal back to the start, pushing the destination's road, then
// each whole road between junctions, then the start's road. Nodes pushed before a failure stay in
// the chain until Clear or the next Compute returns them to the pool.
int32_t CRoute::BuildFromSearch(CRouteSearch& search) {
    const CRouteSearchNode* goal = search.GetCurrent();
    // The search may stop on the goal's own node or on the last junction; either way P is the node
    // the destination is reached from.
    const CRouteSearchNode* p = goal && goal->junctionId == kRouteGoalEnd ? goal->parent : goal;
    if (!p) {
        return kRouteStatusNoRoute;
    }
    if (p->junctionId == kRouteStartEnd) {
        // Both ends on one road, linked without a junction.
        if (destination.direction != start.direction) {
            Flip(destination);
        }
        // With both facing the same way, a destination behind the start means the travel runs
        // against them, so both turn. At 30 and 10 on a road 100 long, they become 70 and 90, and
        // the length is 20. Coinciding ends are left alone.
        if (!start.IsBefore(destination) && !start.IsNear(destination, 0.0f)) {
            Flip(start);
            Flip(destination);
        }
        start.GetMatrix(&startRoadFrame, -1);
        destination.GetMatrix(&destinationRoadFrame, -1);
        length = static_cast<int32_t>(std::fabs(DistanceFromStart(destination) - DistanceFromStart(start)));
        CRouteNode* node = pool->PopRouteNode();
        if (!node) {
            return kRouteStatusOutOfNodes;
        }
        CRouteNode::FromRoadPos(start, &node->entry);
        CRouteNode::FromRoadPos(destination, &node->exit);
        PushFront(node);
        startSide = destinationSide = p->side;
        return kRouteStatusFound;
    }

    // P is the last junction before the destination: the destination arrives from it.
    const int32_t lastJunction = p->junctionId;
    CRoad* destinationRoad = destination.road;
    const CJunction* j = CRoadGraph::GetGlobal() ? CRoadGraph::GetGlobal()->GetJunction(lastJunction) : nullptr;
    // Both ends of the road meet at this junction, so it can be entered either way and the shorter
    // is taken. With 20 ahead and 80 behind, turning makes the drive 20.
    if (destinationRoad->junctions[0] == j && destinationRoad->junctions[1] == j) {
        const float ahead = DistanceToEnd(destination);
        const float behind = DistanceFromStart(destination);
        if (ahead < behind) {
            Flip(destination);
        }
    } else if (destinationRoad->junctions[1] == j) {
        // Direction 1 runs from junctions[0] to junctions[1], so arriving from junctions[1] means
        // travelling in direction 0.
        destination.SetDirection(0, true);
    } else if (destinationRoad->junctions[0] == j) {
        destination.SetDirection(1, true);
    }
    destination.GetMatrix(&destinationRoadFrame, -1);
    // Measured after the turn, when the road's beginning is the junction just left. The fraction
    // is dropped here and again for the start's road, so 10.9 and 5.9 add 15.
    length += static_cast<int32_t>(DistanceFromStart(destination));
    CRouteNode* lastNode = pool->PopRouteNode();
    if (!lastNode) {
        return kRouteStatusOutOfNodes;
    }
    CRoadPos beginning;
    beginning.SetStart(destinationRoad, destination.direction);
    CRouteNode::FromRoadPos(beginning, &lastNode->entry);
    CRouteNode::FromRoadPos(destination, &lastNode->exit);
    PushFront(lastNode);
    destinationSide = p->side;

    CRoadGraph* graph = CRoadGraph::GetGlobal();
    const CRouteSearchNode* n = p;
    // N is the junction already reached and M the one before it; each round adds the road from M
    // to N.
    while (n->parent) {
        const CRouteSearchNode* m = n->parent;
        if (m->junctionId < 0) {
            if (!m->parent) {
                break;  // the start node
            }
            n = m;  // an intermediate start-end node
            continue;
        }
        const CJunction* from = graph ? graph->GetJunction(m->junctionId) : nullptr;
        // The exit index stored in N counts the exits of M's junction. A missing junction or road
        // ends in the same kRouteStatusOutOfNodes as an empty pool.
        CRoad* road = from && n->exitIndex >= 0 && n->exitIndex < from->GetSlotCount() ? from->GetExit(n->exitIndex)
                                                                                       : nullptr;
        CRouteNode* node = road ? pool->PopRouteNode() : nullptr;
        if (!node) {
            return kRouteStatusOutOfNodes;
        }
        // A road that meets N with its junctions[1] is driven in direction 1. One with both ends
        // at N's junction also gets 1.
        const int32_t direction = graph && road->junctions[1] == graph->GetJunction(n->junctionId) ? 1 : 0;
        CRoadPos entry, exit;
        entry.SetStart(road, direction);
        exit.SetEnd(road, direction);
        CRouteNode::FromRoadPos(entry, &node->entry);
        CRouteNode::FromRoadPos(exit, &node->exit);
        PushFront(node);
        length += road->GetLength();
        n = m;
    }
    // The walk has to stop at the junction directly after the start node, since N supplies the
    // start's heading and side below.
    if (!n->parent || n->parent->junctionId != kRouteStartEnd) {
        return kRouteStatusOutOfNodes;
    }
    CRouteNode* firstNode = pool->PopRouteNode();
    if (!firstNode) {
        return kRouteStatusOutOfNodes;
    }
    // The start leaves towards the first junction.
    const CJunction* j1 = graph ? graph->GetJunction(n->junctionId) : nullptr;
    CRoad* startRoad = start.road;
    // The mirror of the destination's case: with 20 behind and 80 ahead, the start turns and
    // leaves by the shorter way.
    if (startRoad->junctions[0] == j1 && startRoad->junctions[1] == j1) {
        if (DistanceFromStart(start) < DistanceToEnd(start)) {
            Flip(start);
        }
    } else if (startRoad->junctions[1] == j1) {
        start.SetDirection(1, true);
    } else if (startRoad->junctions[0] == j1) {
        start.SetDirection(0, true);
    }
    start.GetMatrix(&startRoadFrame, -1);
    // This must follow the turn, so that the remaining distance is the drive to the first
    // junction.
    length += static_cast<int32_t>(DistanceToEnd(start));
    CRoadPos end;
    end.SetEnd(startRoad, start.direction);
    CRouteNode::FromRoadPos(start, &firstNode->entry);
    CRouteNode::FromRoadPos(end, &firstNode->exit);
    PushFront(firstNode);
    startSide = n->side;
    return kRouteStatusFound;
}

// Gives up the nodes but keeps both ends and their frames, so Compute can run again without
// setting them.
void CRoute::Clear() {
    if (!pool) {
        pool = CRoutePool::GetGlobal();
    }
    CRouteNode* node = first;
    while (node) {
        // Read before the node goes back, because the pool owns it from then on.
        CRouteNode* next = node->next;
        if (pool) {
            pool->PushRouteNode(node);
        }
        node = next;
    }
    first = last = nullptr;
    nodeCount = 0;
    length = 0;
    status = kRouteStatusNone;
}

// Moves the other route's nodes to the end of this one and leaves the other empty. An empty other
// route changes nothing.
void CRoute::Append(CRoute& other, bool merge) {
    if (!other.first || !other.last || other.nodeCount == 0) {
        return;
    }
    if (!last || !first || nodeCount == 0) {
        *this = other;
    } else {
        if (!pool) {
            pool = other.pool ? other.pool : CRoutePool::GetGlobal();
        }
        CRouteNode* joining = other.first;
        if (merge && joining->entry.GetRoadId() == last->exit.GetRoadId() &&
            joining->entry.GetDirection() == last->exit.GetDirection()) {
            // Two stretches of one road in one direction become a single node reaching to the
            // second one's exit. Chains of 3 and 4 nodes join into 6, which is why the other's
            // count drops before it is added.
            last->exit = joining->exit;
            other.first = joining->next;
            if (other.first) {
                other.first->previous = nullptr;
            } else {
                other.last = nullptr;
            }
            --other.nodeCount;
            if (pool) {
                pool->PushRouteNode(joining);
            }
        }
        // Nothing is left to link when the merged node was the other route's only one; the present
        // last node then stays last.
        if (other.first) {
            last->next = other.first;
            other.first->previous = last;
            last = other.last;
        }
        nodeCount += other.nodeCount;
        length += other.length;
        destinationWorldFrame = other.destinationWorldFrame;
        destinationRoadFrame = other.destinationRoadFrame;
        destination = other.destination;
    }
    // The nodes now belong to this route, so the other must drop its pointers or a later Clear
    // would return them twice.
    other.first = other.last = nullptr;
    other.nodeCount = 0;
    other.length = 0;
    other.status = kRouteStatusNone;
}

void CRoute::RemoveFirst() {
    CRouteNode* node = first;
    if (!node) {
        return;
    }
    if (!pool) {
        pool = CRoutePool::GetGlobal();
    }
    first = node->next;
    if (first) {
        first->previous = nullptr;
    }
    --nodeCount;
    if (!first) {
        last = nullptr;
        // Set outright rather than subtracted, so that dropped fractions leave no remainder in an
        // empty route.
        length = 0;
    } else {
        const CRoadPos entry = CRouteNode::ToRoadPos(node->entry);
        const CRoadPos exit = CRouteNode::ToRoadPos(node->exit);
        // The stretch is measured from the node's own entry and exit, which is why the node goes
        // back to the pool only afterwards.
        length -= static_cast<int32_t>(std::fabs(DistanceFromStart(exit) - DistanceFromStart(entry)));
    }
    if (pool) {
        pool->PushRouteNode(node);
    }
}

// Gives each node a box in the horizontal plane around sampled curve points: its entry, the
// segment ends passed on the way, and its exit.
void CRoute::ComputeBounds() {
    for (CRouteNode* node = first; node; node = node->next) {
        CRoadPos pos = CRouteNode::ToRoadPos(node->entry);
        const CRoadPos exit = CRouteNode::ToRoadPos(node->exit);
        // A node whose road cannot be found keeps the bounds it had.
        if (!pos.road) {
            continue;
        }
        const qvMathVec p0 = CurvePoint(pos);
        // Both corners start at the entry point, so values from an earlier computation cannot
        // widen the box.
        node->bounds[0] = node->bounds[2] = p0.x;
        node->bounds[1] = node->bounds[3] = p0.z;
        // Segment boundaries between entry and exit, in the direction of travel.
        while (pos.part != exit.part || pos.segment != exit.segment) {
            // A copy is moved to the segment's end, leaving pos to step on. From segment 2 to
            // segment 4 of one part, the ends of 2 and 3 are sampled here and the exit after the
            // loop.
            CRoadPos boundary = pos;
            boundary.t = 1.0f;
            Grow(node->bounds, CurvePoint(boundary));
            // Ends the walk when there is no further segment, so an exit that is never met cannot
            // keep the loop running.
            if (!pos.StepSegment(false)) {
                break;
            }
        }
        Grow(node->bounds, CurvePoint(exit));
    }
}
