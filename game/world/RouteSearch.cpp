// The route pool, the route search and the distance search.

#include "world/RouteSearch.h"

#include <cmath>
#include <new>

#include "frame/GGameLibrary.h"
#include "qvDebug/qvDebug.h"
#include "qvSys/qvSysLog.h"
#include "world/CWorldPosTracker.h"
#include "world/RoadDataCache.h"
#include "world/RoadDebugDraw.h"
#include "world/RoadNetwork.h"
#include "world/RoadPlayerAccess.h"
#include "world/Route.h"

namespace {

CRoutePool* g_routePool = nullptr;
CRouteSearch* g_routeSearch = nullptr;

float Distance(const qvMathVec& a, const qvMathVec& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

int32_t Trunc(float v) { return static_cast<int32_t>(v); }

// A node's f: its cost so far and its estimate, the estimate "none" (and any sum beyond it) kept as
// "none" rather than overflowing.
int32_t NodeF(int32_t g, int32_t h) { return h >= kRouteNoEstimate - g ? kRouteNoEstimate : g + h; }

CRoadGraph* Graph() { return CRoadGraph::GetGlobal(); }

CJunction* JunctionOf(int32_t id) {
    CRoadGraph* graph = Graph();
    return graph && id > 0 ? graph->GetJunction(id) : nullptr;
}

int32_t JunctionIdOf(const CJunction* junction) { return junction ? junction->GetId() : 0; }

// Distance still to drive to the junction ahead, and the road's length, from the road data.
bool EndDistances(const CRoadPos& pos, float* length, float* ahead) {
    CRoadData* data = pos.road ? pos.road->GetData() : nullptr;
    if (!data) {
        *length = *ahead = 0.0f;
        return false;
    }
    *length = data->GetTotalLength();
    // u runs from 0 to 1 along the road, and direction 1 travels towards 1. On a road of 200 at u
    // 0.25, direction 1 has 150 ahead and the other direction 50.
    const float u = CRoad::SegmentPosToU(data, pos);
    *ahead = pos.direction == 1 ? *length * (1.0f - u) : *length * u;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Pool

template <class T>
void CRouteRing<T>::Init(int32_t n) {
    // Frees the old storage first, so a second Init does not leak, but records handed out earlier
    // then dangle. With n of zero or less the ring stays empty and Pop returns null.
    Release();
    if (n <= 0) {
        return;
    }
    // Release frees these with the matching aligned operator delete[], which runs no destructors,
    // so T has to stay trivially destructible.
    records = new (std::align_val_t{16}) T[static_cast<size_t>(n)]();
    ring = new T*[static_cast<size_t>(n)];
    for (int32_t i = 0; i < n; ++i) {
        ring[i] = &records[i];
    }
    // The ring starts full. Pop advances read before using it, so n - 1 makes the first pop take
    // slot 0, which is also the first slot Push refills. With n = 4, read goes 3, 0, 1.
    capacity = count = n;
    read = n - 1;
    write = 0;
}

template <class T>
void CRouteRing<T>::Release() {
    if (records) {
        ::operator delete[](records, std::align_val_t{16});
    }
    delete[] ring;
    records = nullptr;
    ring = nullptr;
    capacity = count = read = write = 0;
}

template <class T>
T* CRouteRing<T>::Pop() {
    if (count <= 0) {
        return nullptr;
    }
    read = (read + 1) % capacity;
    --count;
    return ring[read];
}

template <class T>
void CRouteRing<T>::Push(T* record) {
    // The record is wiped, links included, before the ring looks for room, so a caller walking a
    // list must read the next pointer beforehand. Each borrowed record goes back once; a second
    // push could hand it to two users.
    if (!record) {
        return;
    }
    *record = T{};
    if (count >= capacity) {
        return;  // a full ring drops it
    }
    ring[write] = record;
    write = (write + 1) % capacity;
    ++count;
}

template struct CRouteRing<CRouteSearchNode>;
template struct CRouteRing<CRouteNode>;

void CRoutePool::Init(int32_t searchCount, int32_t routeCount) {
    searchNodes.Init(searchCount);
    routeNodes.Init(routeCount);
    initialised = 1;
}

void CRoutePool::Release() {
    searchNodes.Release();
    routeNodes.Release();
    initialised = 0;
}

CRoutePool* CRoutePool::GetGlobal() { return g_routePool; }
void CRoutePool::SetGlobal(CRoutePool* pool) { g_routePool = pool; }

CRouteSearch* CRouteSearch::GetGlobal() { return g_routeSearch; }
void CRouteSearch::SetGlobal(CRouteSearch* search) { g_routeSearch = search; }

// ---------------------------------------------------------------------------------------------------
// Ends

void CRouteEnd::Clear() {
    // Keeps what the caller set and returns links, exits and costs to their defaults, so a
    // repeated run does not inherit the last one's links.
    const CRoadPos keep = pos;
    const qvMathVec keepPoint = point;
    const int32_t keepSide = side;
    *this = CRouteEnd{};
    pos = keep;
    point = keepPoint;
    side = keepSide;
}

void CRouteSearch::SetStart(const CRoadPos& pos, int32_t side) {
    ends[0].pos = pos;
    ends[0].side = side;
    ends[0].point = pos.GetLanePoint(-1);
}

void CRouteSearch::SetGoal(const CRoadPos& pos) {
    ends[1].pos = pos;
    ends[1].side = 0;
    ends[1].point = pos.GetLanePoint(-1);
}

// Hooks an end, which lies somewhere along a road, into the junction graph. Between two different
// junctions, link 0 leads to the one ahead and link 1 to the one behind. leaveCost is for driving
// from the end to the junction, arriveCost for the way in, and -1 closes a link because Loop skips
// negative costs.
void CRouteSearch::InitEnd(CRouteEnd& end, bool isStart) {
    end.Clear();
    const CRoad* road = end.pos.road;
    if (!road) {
        return;
    }
    // A road cost of 255 makes each metre count 1.5 times; GetRoadCost uses nearly the same factor
    // in integers. With 120 of 200 metres ahead, aheadCost is 180 and behindCost 120.
    const float f = 1.0f + static_cast<float>(road->GetCost()) / 510.0f;
    float length = 0.0f, ahead = 0.0f;
    EndDistances(end.pos, &length, &ahead);
    const int32_t direction = end.pos.direction == 1 ? 1 : 0;
    CJunction* junctionAhead = road->GetJunction(direction == 1 ? 1 : 0);
    CJunction* junctionBehind = road->GetJunction(direction == 1 ? 0 : 1);
    const int32_t aheadCost = Trunc(ahead * f);
    int32_t behindCost = Trunc(length * f - ahead * f);
    // When the start's heading counts, leaving backwards costs a penalty on top, or is closed if
    // turning back is not allowed.
    if (isStart && startHeading) {
        behindCost = turningBackAllowed ? behindCost + kRouteTurnBackPenalty : -1;
    }
    int32_t leave[2] = {aheadCost, behindCost};   // [0] ahead, [1] behind
    int32_t arrive[2] = {aheadCost, behindCost};
    const bool sameJunction = junctionAhead && junctionAhead == junctionBehind;
    // Leaving ahead and arriving from the junction behind both drive in the end's direction, so
    // missing lanes that way close both. Missing lanes the other way close the opposite pair.
    if (!ignoreDirections && !sameJunction) {
        if (road->GetLaneCount(direction) == 0) {
            leave[0] = arrive[1] = -1;
        }
        if (road->GetLaneCount(1 - direction) == 0) {
            leave[1] = arrive[0] = -1;
        }
    }
    // A loop road takes two exits of its junction, so both links carry the same id and only the
    // exit indexes tell them apart.
    if (sameJunction) {
        end.junction[0] = end.junction[1] = junctionAhead->GetId();
        end.exitIndex[0] = junctionAhead->GetExitIndexNth(road, 0);
        end.exitIndex[1] = junctionAhead->GetExitIndexNth(road, 1);
    } else if (junctionAhead && junctionBehind) {
        end.junction[0] = junctionAhead->GetId();
        end.junction[1] = junctionBehind->GetId();
        end.exitIndex[0] = junctionAhead->GetExitIndex(road);
        end.exitIndex[1] = junctionBehind->GetExitIndex(road);
    } else if (junctionAhead || junctionBehind) {
        // A road with one junction: the link uses an exit one past the junction's real exits.
        const int32_t k = junctionAhead ? 0 : 1;
        // At a junction with 4 exits the link gets index 4, and extraExit makes GetSuccessorCount
        // return 5. Link 1 stays empty.
        CJunction* only = junctionAhead ? junctionAhead : junctionBehind;
        end.junction[0] = only->GetId();
        end.extraExit[0] = 1;
        end.exitIndex[0] = only->GetExitCount();
        end.leaveCost[0] = leave[k];
        end.arriveCost[0] = arrive[k];
        return;
    } else {
        return;
    }
    end.leaveCost[0] = leave[0];
    end.leaveCost[1] = leave[1];
    end.arriveCost[0] = arrive[0];
    end.arriveCost[1] = arrive[1];
}

// Start and goal cut their shared road into three pieces: behind the rear end, between the two,
// and ahead of the front end. Link 0 of each end leads straight to the other end, link 1 to the
// junction on its outer side, so the search can drive directly or go round through the network.
void CRouteSearch::InitSameRoadEnds() {
    CRouteEnd& start = ends[0];
    CRouteEnd& goal = ends[1];
    start.Clear();
    goal.Clear();
    // Both ends must face the same way, or their distances ahead would not be measured along one
    // direction.
    if (goal.pos.direction != start.pos.direction) {
        goal.pos.SetDirection(start.pos.direction, true);
    }
    const CRoad* road = start.pos.road;
    const float f = 1.0f + static_cast<float>(road->GetCost()) / 510.0f;
    const bool startIsRear = start.pos.IsBefore(goal.pos);
    CRouteEnd& rear = startIsRear ? start : goal;
    CRouteEnd& front = startIsRear ? goal : start;
    float length = 0.0f, rearAhead = 0.0f, frontAhead = 0.0f;
    EndDistances(rear.pos, &length, &rearAhead);
    EndDistances(front.pos, &length, &frontAhead);
    const float b = (length - rearAhead) * f;
    const float a = frontAhead * f;
    const int32_t behindPart = Trunc(b);
    const int32_t aheadPart = Trunc(a);
    // The middle piece is what the outer two leave. On 100 metres at factor 1, with 80 ahead of
    // the rear end and 30 ahead of the front, b is 20, a is 30 and between is 50.
    const int32_t between = Trunc(length * f - a - b);
    const int32_t direction = start.pos.direction == 1 ? 1 : 0;
    const CJunction* junctionAhead = road->GetJunction(direction == 1 ? 1 : 0);
    const CJunction* junctionBehind = road->GetJunction(direction == 1 ? 0 : 1);

    rear.junction[0] = &rear == &start ? kRouteGoalEnd : kRouteStartEnd;
    front.junction[0] = &front == &start ? kRouteGoalEnd : kRouteStartEnd;
    rear.exitIndex[0] = front.exitIndex[0] = 0;
    rear.leaveCost[0] = rear.arriveCost[0] = between;
    front.leaveCost[0] = front.arriveCost[0] = between;
    if (junctionBehind) {
        rear.junction[1] = junctionBehind->GetId();
        rear.exitIndex[1] = junctionBehind->GetExitIndex(road);
        rear.arriveCost[1] = behindPart;
        rear.leaveCost[1] = behindPart;
        if (&rear == &start && startHeading) {
            rear.leaveCost[1] = turningBackAllowed ? behindPart + kRouteTurnBackPenalty : -1;
        }
    }
    if (junctionAhead) {
        front.junction[1] = junctionAhead->GetId();
        front.exitIndex[1] = junctionAhead->GetExitIndex(road);
        front.arriveCost[1] = front.leaveCost[1] = aheadPart;
    }
    // Driving along covers junction behind to rear, rear to front, and front to junction ahead;
    // driving against covers the reverse. The middle piece is closed twice, as a departure of one
    // end and an arrival at the other.
    if (!ignoreDirections) {
        if (road->GetLaneCount(direction) == 0) {  // no driving along
            rear.leaveCost[0] = front.arriveCost[0] = -1;
            rear.arriveCost[1] = front.leaveCost[1] = -1;
        }
        if (road->GetLaneCount(1 - direction) == 0) {  // no driving against
            rear.arriveCost[0] = front.leaveCost[0] = -1;
            rear.leaveCost[1] = front.arriveCost[1] = -1;
        }
    }
}

void CRouteSearch::InitEnds() {
    CRouteEnd& start = ends[0];
    CRouteEnd& goal = ends[1];
    if (start.pos.road && start.pos.road == goal.pos.road) {
        InitSameRoadEnds();
        return;
    }
    InitEnd(start, true);
    InitEnd(goal, false);
    // Two roads with one junction each, both at the same junction, would claim the same extra
    // index. With 4 exits the start keeps 4, the goal moves to 5, and GetSuccessorCount returns 6.
    if (start.junction[0] != 0 && start.junction[0] == goal.junction[0] && start.extraExit[0] && goal.extraExit[0] &&
        start.exitIndex[0] == goal.exitIndex[0]) {
        ++goal.exitIndex[0];
    }
}

// ---------------------------------------------------------------------------------------------------
// Graph of the search

const CRouteEnd* CRouteSearch::EndOf(int32_t id) const {
    return id == kRouteStartEnd ? &ends[0] : (id == kRouteGoalEnd ? &ends[1] : nullptr);
}

qvMathVec CRouteSearch::PointOf(int32_t id) const {
    if (const CRouteEnd* end = EndOf(id)) {
        return end->point;
    }
    const CJunction* junction = JunctionOf(id);
    return junction ? junction->GetPosition() : qvMathVec{0.0f, 0.0f, 0.0f, 1.0f};
}

int32_t CRouteSearch::GetSuccessorCount(const CRouteSearchNode& node) const {
    if (const CRouteEnd* end = EndOf(node.junctionId)) {
        return end->junction[1] != 0 ? 2 : (end->junction[0] != 0 ? 1 : 0);
    }
    const CJunction* junction = JunctionOf(node.junctionId);
    if (!junction) {
        return 0;
    }
    int32_t count = junction->GetExitCount();
    for (const CRouteEnd& end : ends) {
        for (int32_t k = 0; k < 2; ++k) {
            if (end.junction[k] == node.junctionId) {
                count += end.extraExit[k];
            }
        }
    }
    return count;
}

int32_t CRouteSearch::GetSuccessorId(const CRouteSearchNode& node, int32_t i) const {
    if (const CRouteEnd* end = EndOf(node.junctionId)) {
        return i == 1 ? end->junction[1] : end->junction[0];
    }
    const CJunction* junction = JunctionOf(node.junctionId);
    if (!junction) {
        return 0;
    }
    // An end on a road hides what lies beyond it: taking that exit leads to the end, not to the
    // junction at the far side. Matching the exit index too leaves the junction's other exits as
    // they are.
    for (int32_t e = 0; e < 2; ++e) {
        for (int32_t k = 0; k < 2; ++k) {
            if (ends[e].junction[k] == node.junctionId && ends[e].exitIndex[k] == i) {
                return e == 0 ? kRouteStartEnd : kRouteGoalEnd;
            }
        }
    }
    if (i < 0 || i >= junction->GetSlotCount()) {
        return 0;
    }
    return JunctionIdOf(junction->GetNeighbour(i));
}

const CRoad* CRouteSearch::RoadTaken(const CRouteSearchNode& node, int32_t i) const {
    if (const CRouteEnd* end = EndOf(node.junctionId)) {
        return end->pos.road;
    }
    const CJunction* junction = JunctionOf(node.junctionId);
    return junction && i >= 0 && i < junction->GetSlotCount() ? junction->GetExit(i) : nullptr;
}

// A junction of kind 2 has a gate with two sides, and the side a route is on travels in its search
// node: 0 for none yet, otherwise 1 or 2. Stepping into such a junction from elsewhere sets the
// side, stepping between two of them keeps it, and stepping out compares it.
bool CRouteSearch::CheckSide(const CRouteSearchNode& node, int32_t i, int32_t successor, int32_t* side) const {
    *side = node.side;
    const CJunction* from = JunctionOf(node.junctionId);
    const CJunction* to = JunctionOf(successor);
    const bool fromPair = from && from->GetKind() == 2;
    const bool toPair = to && to->GetKind() == 2;
    if (!fromPair && !toPair) {
        return true;
    }
    const CRoad* road = RoadTaken(node, i);
    if (fromPair && toPair) {
        return true;  // along the pair road
    }
    if (!road) {
        return true;
    }
    const CJunction* j = fromPair ? from : to;
    const bool entering = !fromPair;
    const CRoad* pairRoad = nullptr;
    for (int32_t slot = 0; slot < j->GetSlotCount(); ++slot) {
        const CRoad* exit = j->GetExit(slot);
        if (exit && exit->IsPairRoad()) {
            pairRoad = exit;
            break;
        }
    }
    // Lane 0 of the road taken at its end at J, travelling towards J (entering) or away from it.
    const bool endsAtJ = road->junctions[1] == j;
    CRoadPos at;
    if (entering) {
        at.SetEnd(const_cast<CRoad*>(road), endsAtJ ? 1 : 0);
    } else {
        at.SetStart(const_cast<CRoad*>(road), endsAtJ ? 0 : 1);
    }
    bool left = j->IsLeftOfGate(at.GetLanePoint(0));
    // Sides are numbered in the pair road's terms: left at its first junction and not left at its
    // second both give 2. A side set at one junction can thus be compared at the other.
    if (pairRoad && pairRoad->junctions[1] == j) {
        left = !left;
    }
    const int32_t newSide = left ? 2 : 1;
    *side = newSide;
    // A route that came in on side 1 may not leave by a road on side 2. With side 0 it may leave
    // on either.
    if (!entering && node.side != 0 && node.side != newSide) {
        return false;
    }
    return true;
}

int32_t CRouteSearch::GetRoadCost(const CRoad* road, const CJunction* from, const CJunction* to) const {
    if (!road || !from || !to) {
        return -1;
    }
    if (!skipUnlockTests && !RoadIsUnlockedForPlayer(road)) {
        return -1;
    }
    const CRoadShape* shape = road->GetShape();
    float gap;
    int32_t towards;
    if (road->junctions[0] == to && road->junctions[1] == from) {
        gap = shape ? Distance(shape->GetFirstPoint(), to->GetPosition()) : 0.0f;
        towards = 0;
    } else if (road->junctions[0] == from && road->junctions[1] == to) {
        gap = shape ? Distance(shape->GetLastPoint(), to->GetPosition()) : 0.0f;
        towards = 1;
    } else {
        return -1;
    }
    // The gap from the road's end point to the centre of the junction being reached counts as
    // driven distance. The product is 64-bit so that a long road does not overflow it. Length 100,
    // gap 8 and road cost 64 give 108 * 288 / 256 = 121.
    const int64_t c = road->GetLength() + Trunc(gap);
    const int32_t cost = static_cast<int32_t>((c * (256 + (road->GetCost() >> 1))) / 256);
    if (!ignoreDirections && !road->CanTravelTowards(towards)) {
        return -1;
    }
    return cost;
}

// Exit angles are in degrees, and straight on means they differ by 180. Angles 90 and 270 cost 0,
// angles 0 and 90 cost 50, and equal angles, which means going back, cost 100.
int32_t CRouteSearch::TurnCostForAngles(float a1, float a2) {
    return Trunc(std::fabs(std::fabs(a1 - a2) - 180.0f) * 0.0055555557f * 100.0f);
}

// A node stores the exit index taken at its parent, not the exit it arrived by at its own
// junction. That one is looked up here: from the end's link when the parent is an end, otherwise
// by finding the road driven among this junction's exits.
int32_t CRouteSearch::GetTurnCost(const CRouteSearchNode& node, int32_t departure) const {
    const CJunction* junction = JunctionOf(node.junctionId);
    const CRouteSearchNode* parent = node.parent;
    if (!junction || !parent) {
        return 0;
    }
    int32_t arrival = 0;
    if (const CRouteEnd* end = EndOf(parent->junctionId)) {
        arrival = end->junction[1] == node.junctionId && end->junction[0] != node.junctionId ? end->exitIndex[1]
                                                                                            : end->exitIndex[0];
        // On a loop road both links lead here, so the link number stored in node.exitIndex decides
        // which exit was used.
        if (end->junction[0] == node.junctionId && end->junction[1] == node.junctionId) {
            arrival = node.exitIndex == 1 ? end->exitIndex[1] : end->exitIndex[0];
        }
    } else {
        const CRoad* road = RoadTaken(*parent, node.exitIndex);
        arrival = junction->GetExitIndex(road);
    }
    return TurnCostForAngles(junction->GetExitAngle(arrival), junction->GetExitAngle(departure));
}

// Prices three kinds of step: out of an end by its leaveCost, into an end by its arriveCost, and
// between junctions by the road. The side check comes first and also delivers the side the
// successor will carry. A negative result means the step is not possible.
int32_t CRouteSearch::GetEdgeCost(const CRouteSearchNode& node, int32_t i, int32_t successor, int32_t* side) const {
    if (!CheckSide(node, i, successor, side)) {
        return -1;
    }
    int32_t cost;
    int32_t departure = i;
    if (const CRouteEnd* end = EndOf(node.junctionId)) {
        cost = end->leaveCost[i == 1 ? 1 : 0];
    } else if (const CRouteEnd* target = EndOf(successor)) {
        // The end's link whose junction is this one and whose exit is the one taken.
        int32_t k = 0;
        if (target->junction[1] == node.junctionId && target->exitIndex[1] == i) {
            k = 1;
        }
        cost = target->arriveCost[k];
        departure = target->exitIndex[k];
    } else {
        const CJunction* from = JunctionOf(node.junctionId);
        const int32_t slots = from ? from->GetSlotCount() : 0;
        const int32_t slot = i < 0 ? 0 : (i >= slots ? slots - 1 : i);
        const CRoad* road = from && slots > 0 ? from->GetExit(slot) : nullptr;
        if (!road) {
            return -1;
        }
        cost = GetRoadCost(road, from, JunctionOf(successor));
    }
    // A closed step must stay negative: adding a turn cost of 50 to -1 would make it look
    // passable. The start has no parent and pays for no turn.
    if (cost >= 0 && node.parent) {
        cost += GetTurnCost(node, departure);
    }
    return cost;
}

// Straight-line distance to the goal, cut to whole metres like the costs. An id without a junction
// gets the "none" value, which NodeF carries into f.
int32_t CRouteSearch::Heuristic(int32_t id) const {
    if (id == kRouteGoalEnd) {
        return 0;
    }
    if (id == kRouteStartEnd) {
        return Trunc(Distance(ends[0].point, ends[1].point));
    }
    const CJunction* junction = JunctionOf(id);
    return junction ? Trunc(Distance(junction->GetPosition(), ends[1].point)) : kRouteNoEstimate;
}

// ---------------------------------------------------------------------------------------------------
// Lists

void CRouteSearch::InsertOpen(CRouteSearchNode* node) {
    // The list stays sorted by rising f, so its head is the next node to expand. The strict
    // comparison puts a new node ahead of others with the same f.
    CRouteSearchNode** link = &open;
    while (*link && (*link)->f < node->f) {
        link = &(*link)->next;
    }
    node->next = *link;
    *link = node;
    node->list = 1;
}

void CRouteSearch::UnlinkOpen(CRouteSearchNode* node) {
    for (CRouteSearchNode** link = &open; *link; link = &(*link)->next) {
        if (*link == node) {
            *link = node->next;
            node->next = nullptr;
            node->list = 0;
            return;
        }
    }
}

// One index serves both lists, so list selects 1 for open or 2 for closed. The same junction on
// different gate sides counts as different nodes. The node being expanded has list 0 and is not
// found.
CRouteSearchNode* CRouteSearch::FindOn(int32_t list, int32_t id, int32_t side) const {
    for (CRouteSearchNode* n = index[IndexBucket(id, side)]; n; n = n->hashNext) {
        if (n->junctionId == id && n->side == side && n->list == list) {
            return n;
        }
    }
    return nullptr;
}

// With sides from 0 to 2, id * 3 + side gives each pair its own key. The product wraps at 32 bits
// and the shift keeps the top 12: key 3 gives 3498 before masking. The mask needs kIndexBuckets to
// be a power of two, and more than 4096 buckets would leave some unused.
int32_t CRouteSearch::IndexBucket(int32_t id, int32_t side) {
    const uint32_t key = static_cast<uint32_t>(id) * 3u + static_cast<uint32_t>(side);
    return static_cast<int32_t>((key * 2654435761u) >> 20) & (kIndexBuckets - 1);
}

void CRouteSearch::IndexAdd(CRouteSearchNode* node) {
    CRouteSearchNode*& head = index[IndexBucket(node->junctionId, node->side)];
    node->hashNext = head;
    head = node;
}

// The bucket comes from the node's current id and side, so a node must be removed before either
// changes; afterwards it would be sought in the wrong chain.
void CRouteSearch::IndexRemove(CRouteSearchNode* node) {
    for (CRouteSearchNode** link = &index[IndexBucket(node->junctionId, node->side)]; *link; link = &(*link)->hashNext) {
        if (*link == node) {
            *link = node->hashNext;
            node->hashNext = nullptr;
            return;
        }
    }
}

void CRouteSearch::IndexClear() {
    for (CRouteSearchNode*& head : index) {
        head = nullptr;
    }
}

// Children are the nodes a parent has a step to, not just those whose best way runs through it.
// Repropagate walks them when the parent gets cheaper. A node reached by several roads is listed
// once, and none is added past kRouteSearchChildren.
void CRouteSearch::AddChild(CRouteSearchNode* parent, CRouteSearchNode* child) {
    for (int32_t i = 0; i < parent->childCount; ++i) {
        if (parent->children[i] == child) {
            return;
        }
    }
    if (parent->childCount < kRouteSearchChildren) {
        parent->children[parent->childCount++] = child;
    }
}

int32_t CRouteSearch::GetOpenCount() const {
    int32_t n = 0;
    for (const CRouteSearchNode* node = open; node; node = node->next) {
        ++n;
    }
    return n;
}

int32_t CRouteSearch::GetClosedCount() const {
    int32_t n = 0;
    for (const CRouteSearchNode* node = closed; node; node = node->next) {
        ++n;
    }
    return n;
}

// Run leaves its nodes in place so that a found path can be read through the parent pointers.
// Reset returns them to the pool, which ends that path. It has to come between two runs, as Run
// itself clears neither the lists nor the index.
void CRouteSearch::Reset() {
    if (!pool) {
        pool = CRoutePool::GetGlobal();
    }
    auto giveBack = [&](CRouteSearchNode*& head) {
        while (head) {
            CRouteSearchNode* next = head->next;
            if (pool) {
                pool->PushSearchNode(head);
            }
            head = next;
        }
    };
    // The node under expansion is on neither list, so it is given back on its own.
    if (current && pool) {
        pool->PushSearchNode(current);
    }
    current = nullptr;
    giveBack(open);
    giveBack(closed);
    update = nullptr;
    IndexClear();
}

// ---------------------------------------------------------------------------------------------------
// The run

int32_t CRouteSearch::MakeStartNode(int32_t h) {
    // A missing pool ends here as out of nodes, which is why Loop can use the pool without a
    // check.
    CRouteSearchNode* node = pool ? pool->PopSearchNode() : nullptr;
    if (!node) {
        return kRouteOutOfNodes;
    }
    node->junctionId = kRouteStartEnd;
    node->exitIndex = -1;
    node->side = ends[0].side;
    node->g = 0;
    node->h = h;
    node->f = NodeF(node->g, node->h);
    InsertOpen(node);
    IndexAdd(node);
    return 0;
}

int32_t CRouteSearch::Run() {
    if (!pool) {
        pool = CRoutePool::GetGlobal();
    }
    CRouteEnd& start = ends[0];
    CRouteEnd& goal = ends[1];
    // Locked end roads are refused here because GetRoadCost, which makes the same test, prices
    // only whole roads between junctions, not the stretches at the ends.
    if (!start.pos.road || !goal.pos.road ||
        (!skipUnlockTests && (!RoadIsUnlockedForPlayer(start.pos.road) || !RoadIsUnlockedForPlayer(goal.pos.road)))) {
        return kRouteNoRoute;
    }
    InitEnds();
    if (const int32_t made = MakeStartNode(Trunc(Distance(start.point, goal.point)))) {
        return made;
    }
    return Loop();
}

// Takes the open node with the lowest f, prices its successors and moves it to the closed list. g
// is the cost from the start, h the estimate of the rest. There is no route once the open list
// runs dry or the expansion limit is passed.
int32_t CRouteSearch::Loop() {
    int32_t expansions = 0;
    for (;;) {
        current = open;
        if (!current) {
            return kRouteNoRoute;
        }
        open = current->next;
        current->next = nullptr;
        current->list = 0;
        // The goal counts only when taken from the open list, since a cheaper way to it may turn
        // up while it waits there. current stays set, and the path runs back from it through
        // parent.
        if (IsGoal(*current)) {
            return kRouteFound;
        }
        const int32_t successors = GetSuccessorCount(*current);
        for (int32_t i = 0; i < successors; ++i) {
            const int32_t s = GetSuccessorId(*current, i);
            if (s == 0) {
                continue;
            }
            int32_t side = 0;
            const int32_t c = GetEdgeCost(*current, i, s, &side);
            if (c < 0) {
                continue;
            }
            const int32_t g = current->g + c;
            // The open node is taken out and put back because its f may change and the list is
            // ordered by f. Known at g 500 and now reached for 430, it gets the new parent and
            // exit; at 500 or more it keeps the old ones.
            if (CRouteSearchNode* known = FindOn(1, s, side)) {
                UnlinkOpen(known);
                AddChild(current, known);
                if (g < known->g) {
                    known->g = g;
                    known->f = NodeF(g, known->h);
                    known->parent = current;
                    known->exitIndex = i;
                    known->side = side;
                }
                InsertOpen(known);
            } else if (CRouteSearchNode* done = FindOn(2, s, side)) {
                AddChild(current, done);
                if (g < done->g) {
                    done->g = g;
                    done->f = NodeF(g, done->h);
                    done->parent = current;
                    done->exitIndex = i;
                    done->side = side;
                    // This node was already expanded, so its children may hold costs built on the
                    // old g; the saving has to be passed on.
                    if (!Repropagate(done)) {
                        return kRouteNoRoute;
                    }
                }
            } else {
                CRouteSearchNode* node = pool->PopSearchNode();
                if (!node) {
                    return kRouteOutOfNodes;
                }
                node->junctionId = s;
                node->exitIndex = i;
                node->side = side;
                node->parent = current;
                node->g = g;
                node->h = Heuristic(s);
                node->f = NodeF(node->g, node->h);
                InsertOpen(node);
                IndexAdd(node);
                AddChild(current, node);
            }
        }
        current->next = closed;
        current->list = 2;
        closed = current;
        current = nullptr;
        if (++expansions > kRouteSearchMaxExpansions) {
            return kRouteNoRoute;
        }
    }
}

// A child pointer does not say which exit led to it, and two junctions can be joined by several
// roads. The exits are therefore priced again and the cheapest usable one wins, the lower index on
// a tie. The outputs are written only when one is found.
bool CRouteSearch::GetCheapestEdge(const CRouteSearchNode& node, const CRouteSearchNode& child, int32_t* cost,
                                   int32_t* exit, int32_t* side) const {
    bool found = false;
    const int32_t successors = GetSuccessorCount(node);
    for (int32_t i = 0; i < successors; ++i) {
        if (GetSuccessorId(node, i) != child.junctionId) {
            continue;
        }
        int32_t s = 0;
        const int32_t c = GetEdgeCost(node, i, child.junctionId, &s);
        if (c >= 0 && (!found || c < *cost)) {
            *cost = c;
            *exit = i;
            *side = s;
            found = true;
        }
    }
    return found;
}

// Spreads a lower g down through the children, queueing each child that gains so that its own
// children follow. With node->g at 100, an edge of 50 and a child at 180, the child drops to 150.
// Only strict gains count, and onUpdate keeps a node from being queued twice.
bool CRouteSearch::Repropagate(CRouteSearchNode* start) {
    int32_t taken = 0;
    CRouteSearchNode* node = start;
    for (;;) {
        for (int32_t k = 0; k < node->childCount; ++k) {
            CRouteSearchNode* child = node->children[k];
            int32_t cost = 0, exit = 0, side = 0;
            if (!GetCheapestEdge(*node, *child, &cost, &exit, &side)) {
                continue;
            }
            if (node->g + cost < child->g) {
                child->g = node->g + cost;
                child->f = NodeF(child->g, child->h);
                child->exitIndex = exit;
                if (child->side != side) {
                    // The index key contains the side, so the child goes out under the old one and
                    // back in under the new.
                    IndexRemove(child);
                    child->side = side;
                    IndexAdd(child);
                }
                child->parent = node;
                if (child->list == 1) {
                    // Keep the open list in order of f.
                    UnlinkOpen(child);
                    InsertOpen(child);
                }
                if (!child->onUpdate) {
                    child->onUpdate = 1;
                    child->updateNext = update;
                    update = child;
                }
            }
        }
        if (!update) {
            return true;
        }
        // The node leaves the update list before its children are handled, so it can be queued
        // again if it gets cheaper once more.
        node = update;
        update = node->updateNext;
        node->updateNext = nullptr;
        node->onUpdate = 0;
        // Past the limit the rest of the list is unhooked, so no node keeps a stale mark, and Loop
        // reports no route.
        if (++taken > kRouteSearchMaxExpansions) {
            while (update) {
                CRouteSearchNode* next = update->updateNext;
                update->updateNext = nullptr;
                update->onUpdate = 0;
                update = next;
            }
            return false;
        }
    }
}

// One triangle per node of the open and closed lists at its junction, then the current path's length.
void CRouteSearch::DrawLastSearch(qvRenderBatch* batch, float height, float size) {
    const RoadDebugDraw& draw = RoadGetDebugDraw();
    CRoadGraph* graph = CRoadGraph::GetGlobal();
    const qvMathVec origin = CWorldPosTracker::GetOrigin();
    const float half = size * 0.5f;
    const auto drawList = [&](const CRouteSearchNode* node, uint32_t colour) {
        for (; node; node = node->next) {
            const CJunction* junction = graph && node->junctionId > 0 ? graph->GetJunction(node->junctionId) : nullptr;
            if (!junction || !draw.triangle) {
                continue;
            }
            const qvMathVec p = junction->GetPosition();
            const qvMathVec at{p.x - origin.x, p.y - origin.y + height, p.z - origin.z, 1.0f};
            draw.triangle({at.x, at.y, at.z - half, 1.0f}, {at.x - half, at.y, at.z + half, 1.0f},
                          {at.x + half, at.y, at.z + half, 1.0f}, colour, batch);
        }
    };
    drawList(open, kRouteDebugOpenColour);
    drawList(closed, kRouteDebugClosedColour);
    // After a found route current is the goal, whose estimate is 0, so f is the full cost.
    if (current) {
        qvDebugPrintAt(qvDebugGetLibrary(), kRouteDebugTextX, kRouteDebugTextY, "path length: %d meters", current->f);
    } else {
        qvDebugPrintAt(qvDebugGetLibrary(), kRouteDebugTextX, kRouteDebugTextY, "path length: ?? meters");
    }
}

// ---------------------------------------------------------------------------------------------------
// Distance search

void CRouteDistanceSearch::SetDistance(int32_t metres) {
    // This search has a distance instead of a goal position. The second end is reset so that links
    // from earlier use match no junction in GetSuccessorId.
    distance = metres;
    ends[1] = CRouteEnd{};
    ends[1].pos = CRoadPos{};
    ends[1].point = qvMathVec{};
}

void CRouteDistanceSearch::SetStartFlags(bool towardsBehind, bool towardsAhead) {
    mayStartBehind = towardsBehind ? 1 : 0;
    mayStartAhead = towardsAhead ? 1 : 0;
}

// Leaving alone opens the way behind, approaching alone the way ahead, and both together open
// both. With neither, the earlier flags stay.
void CRouteDistanceSearch::RequestDirections(bool leaving, bool approaching) {
    if (leaving) {
        SetStartFlags(true, approaching);
    } else if (approaching) {
        SetStartFlags(false, true);
    }
}

void CRouteDistanceSearch::SetDefaultDistance(float metres) {
    SetStartFlags(true, true);
    SetDistance(static_cast<int32_t>(metres));
}

// Works like InitEnd but in plain distance, without road cost factor, lane test or turning
// penalty. A way that was not asked for gets -1, which Loop skips.
void CRouteDistanceSearch::InitDistanceEnd() {
    CRouteEnd& end = ends[0];
    end.Clear();
    const CRoad* road = end.pos.road;
    if (!road) {
        return;
    }
    float length = 0.0f, ahead = 0.0f;
    EndDistances(end.pos, &length, &ahead);
    const int32_t direction = end.pos.direction == 1 ? 1 : 0;
    const CJunction* junctionAhead = road->GetJunction(direction == 1 ? 1 : 0);
    const CJunction* junctionBehind = road->GetJunction(direction == 1 ? 0 : 1);
    const int32_t aheadCost = mayStartAhead ? Trunc(ahead) : -1;
    const int32_t behindCost = mayStartBehind ? Trunc(length - ahead) : -1;
    if (junctionAhead && junctionBehind) {
        end.junction[0] = junctionAhead->GetId();
        end.junction[1] = junctionBehind->GetId();
        end.exitIndex[0] = junctionAhead->GetExitIndexNth(road, 0);
        end.exitIndex[1] = junctionAhead == junctionBehind ? junctionAhead->GetExitIndexNth(road, 1)
                                                           : junctionBehind->GetExitIndex(road);
        end.leaveCost[0] = end.arriveCost[0] = aheadCost;
        end.leaveCost[1] = end.arriveCost[1] = behindCost;
    } else if (junctionAhead || junctionBehind) {
        const CJunction* only = junctionAhead ? junctionAhead : junctionBehind;
        end.junction[0] = only->GetId();
        end.extraExit[0] = 1;
        end.exitIndex[0] = only->GetExitCount();
        end.leaveCost[0] = end.arriveCost[0] = junctionAhead ? aheadCost : behindCost;
    }
}

int32_t CRouteDistanceSearch::Run() {
    if (!pool) {
        pool = CRoutePool::GetGlobal();
    }
    InitDistanceEnd();
    if (const int32_t made = MakeStartNode(distance)) {
        return made;
    }
    return Loop();
}

int32_t CRouteDistanceSearch::Heuristic(int32_t id) const {
    if (id == kRouteStartEnd) {
        return distance;
    }
    const CJunction* junction = JunctionOf(id);
    if (!junction) {
        return kRouteNoEstimate;
    }
    // What is still missing of the distance, in a straight line from the start. For 500, a
    // junction 320 away gives 180 and one 620 away gives 0.
    const int32_t h = distance - Trunc(Distance(ends[0].point, junction->GetPosition()));
    return h > 0 ? h : 0;
}

bool CRouteDistanceSearch::IsGoal(const CRouteSearchNode& node) const {
    // The distance is measured in a straight line from the start, not along the roads driven, so a
    // winding route can be much longer.
    const CJunction* junction = JunctionOf(node.junctionId);
    return junction && Distance(ends[0].point, junction->GetPosition()) >= static_cast<float>(distance);
}
