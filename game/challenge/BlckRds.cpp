/*
 * Closes off the side roads of a checkpoint course by standing boards across the exits its route
 * does not take. At the start, the route through the gates is planned and each crossing it passes
 * is sorted into open, left and right exits; the route is then dropped and a compact list of
 * crossings kept. On each update the car's distance to those crossings decides where boards are
 * set out. The boards come from a fixed pool, half for each side, shared by the crossings, so a
 * board has to be returned before another crossing can use it. Entries hold borrowed boards, while
 * the pool owns them.
 */
#include "challenge/BlckRds.h"

#include <cmath>
#include <new>

#include "cars/CarState.h"
#include "challenge/CCheckpointsComponent.h"
#include "challenge/CGameMech.h"
#include "frame/GGameLibrary.h"
#include "frame/GameMode.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/CActorDisplay.h"
#include "scenaric/CheckPT.h"
#include "scenaric/Entity.h"
#include "scenaric/GServiceScenaric.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCTypeCode.h"
#include "world/CRoadPos.h"
#include "world/CWorldPosTracker.h"
#include "world/RoadNetwork.h"

namespace {

constexpr const char* kLeftBoardName = "SS_VirG_act";
constexpr const char* kRightBoardName = "SS_VirD_act";
constexpr float kLeastLength = 0.5f;  // shorter: the two points are one, the direction comes from the road

// Half a turn about the vertical axis: the side and forward axes reversed, the place kept.
qvMathMatrix TurnedHalf(qvMathMatrix m) {
    // Negating two axes keeps the matrix a pure rotation; negating one would mirror it.
    for (int32_t row : {0, 2}) {
        m.row[row] = {-m.row[row].x, -m.row[row].y, -m.row[row].z, m.row[row].w};
    }
    return m;
}

// The horizontal direction of v (x, z), and its length before it was normalised.
qvMathVec Flat(const qvMathVec& v, float* length) {
    *length = std::sqrt(v.x * v.x + v.z * v.z);
    // A zero length yields a zero vector, so callers test the length before they trust the
    // direction.
    return *length > 0.0f ? qvMathVec{v.x / *length, 0.0f, v.z / *length, 0.0f} : qvMathVec{0.0f, 0.0f, 0.0f, 0.0f};
}

qvMathVec Between(const qvMathVec& from, const qvMathVec& to, float* length) {
    return Flat({to.x - from.x, 0.0f, to.z - from.z, 0.0f}, length);
}

// A gate without an entity has a place but no heading, so it gets the world axes at its position.
qvMathMatrix GateFrame(const CCourseGate& gate) {
    if (gate.entity) {
        return gate.entity->GetWorldMatrix();
    }
    qvMathMatrix m{{qvMathVecAxisX, qvMathVecAxisY, qvMathVecAxisZ, qvMathVecAxisW}};
    m.row[3] = gate.position;
    return m;
}

}  // namespace

// ---- lifecycle ----

void BlckRds::Start(CGameMech* mech, SCBank* bank, GameMode* mode) {
    // The route must exist before BuildEntries, which reads it to find the crossings and clears it
    // afterwards.
    PlanRoute(mech);
    const bool planned = mech != nullptr && mech->GetCheckpoints() != nullptr;
    if (planned && !BuildEntries()) {
        return;
    }
    route.Clear();
    if (!enabled) {
        return;
    }
    if (mode) {
        mode->AddManagerLast(this);
    }
    Entity* left = bank ? bank->FindObject(kSCTypeActorStatic, kLeftBoardName) : nullptr;
    Entity* right = bank ? bank->FindObject(kSCTypeActorStatic, kRightBoardName) : nullptr;
    if (!left || !right) {
        QV_LOG_ERR(g_gameLibrary, "BlckRds: the board actors \"%s\" and \"%s\" are not both in the challenge bank",
                   kLeftBoardName, kRightBoardName);
    }
    // Runs even when a board actor is missing: that side of the pool stays empty and the other
    // side still works.
    CreatePool(left, right);
}

void BlckRds::Update(float dt, float t) {
    (void)dt;
    (void)t;
    if (!enabled || !active) {
        return;
    }
    const CarState* car = GetScenaricService().playerCarState;
    const qvMathVec* local = car ? car->GetPosition() : nullptr;
    if (local) {
        const qvMathVec origin = CWorldPosTracker::GetOrigin();  // the car's place is the origin's
        UpdateProximity({local->x + origin.x, local->y + origin.y, local->z + origin.z, 1.0f});
    }
}

// Takes the boards back through the entries first, so their slots are cleared too, then sweeps up
// any pool board still marked as used. Marking the entries hidden lets the boards be set out again
// when updates resume.
void BlckRds::Leave() {
    for (Entry& entry : entries) {
        ReleaseBoards(entry);
        entry.hidden = true;
    }
    for (int32_t i = 0; i < kBlockedPoolSize; ++i) {
        if (used[i]) {
            ReleaseBoard(pool[i]);
        }
    }
}

// The boards are released while the entries and the pool still exist; the base class exits last.
void BlckRds::Exit() {
    Leave();
    records.clear();
    records.shrink_to_fit();
    entries.clear();
    entries.shrink_to_fit();
    route.Clear();
    DestroyPool();
    active = false;
    MngActor::Exit();
}

void BlckRds::ClearRoute() {
    route.Clear();
    route = CRoute();
}

// ---- the route and its crossings ----

void BlckRds::PlanRoute(CGameMech* mech) {
    CCheckpointsComponent* checkpoints = mech ? mech->GetCheckpoints() : nullptr;
    CRoadGraph* graph = CRoadGraph::GetGlobal();
    if (!checkpoints || !graph) {
        return;
    }
    const CCourseGate* from = nullptr;
    for (int32_t sequence = 1; sequence <= checkpoints->checkpointsToPass; ++sequence) {
        const CCourseGate* to = checkpoints->FindGate(checkpoints->GateIndexOf(sequence));
        if (!to) {
            continue;
        }
        if (from && from != to) {
            const qvMathMatrix start = TurnedHalf(GateFrame(*from));
            const qvMathMatrix end = TurnedHalf(GateFrame(*to));
            CRoute leg;
            leg.SetStartOnRoad(start, graph->FindNearestRoad(start, true));
            leg.SetDestinationOnRoad(end, graph->FindNearestRoad(end, true));
            if (leg.Compute(false) == kRouteStatusFound) {
                route.Append(leg, true);
            } else {
                leg.Clear();
            }
        }
        from = to;
    }
}

// Works on one record per junction, then keeps just the crossings the route touched. Returns false
// only when memory runs out, which also switches the component off; a missing road graph gives an
// empty list and true.
bool BlckRds::BuildEntries() {
    CRoadGraph* graph = CRoadGraph::GetGlobal();
    const int32_t junctions = graph ? graph->GetJunctionCount() : 0;
    std::unordered_map<const CJunction*, int32_t> index;
    try {
        entries.clear();
        // There can be no more entries than junctions, so the push_back calls further down,
        // outside the try block, do not need to allocate.
        entries.reserve(static_cast<size_t>(junctions));
        records.assign(static_cast<size_t>(junctions), CrossingRecord{});
        for (int32_t i = 0; i < junctions; ++i) {
            index.emplace(graph->GetJunctionByIndex(i), i);
        }
    } catch (const std::bad_alloc&) {
        QV_LOG_ERR(g_gameLibrary, "BlckRds: no memory for the crossings of %d junctions", junctions);
        records = {};
        entries = {};
        enabled = false;
        route.Clear();
        return false;
    }
    active = true;
    for (const CRouteNode* node = route.first; node && node->next; node = node->next) {
        // Equal road ids mean the route stays on its road between the two nodes, so there is no
        // crossing to classify.
        if (node->exit.GetRoadId() != node->next->entry.GetRoadId()) {
            Classify(*node, *node->next, index);
        }
    }
    route.Clear();
    for (int32_t i = 0; i < junctions; ++i) {
        // Classify fills the exits from index 0 upwards, so an untouched first state means the
        // route never passed this junction.
        if (records[static_cast<size_t>(i)].states[0] == kExitUnclassified) {
            continue;
        }
        Entry entry;
        entry.record = records[static_cast<size_t>(i)];
        entry.crossing = graph->GetJunctionByIndex(i);
        const qvMathVec at = entry.crossing->GetPosition();
        entry.x = at.x;
        entry.z = at.z;
        entries.push_back(entry);
    }
    records = {};
    return true;
}

// Merges several passes through one crossing. Open wins over a side, so an exit used on one pass
// is never blocked by another: left then open gives open. Between two sides the first one stays:
// left then right gives left.
uint8_t BlckRds::CombineExitState(uint8_t stored, uint8_t value) {
    if (stored == kExitUnclassified) {
        return value;
    }
    return value == kExitOpen ? value : stored;
}

// Lists the road ends at a crossing as positions facing into it, at t = 1 in their direction. A
// road that starts and ends here yields two. The order depends only on the crossing, so an index
// means the same exit on every pass.
int32_t BlckRds::CrossingExits(const CJunction* crossing, CRoadPos out[kBlockedExits]) {
    int32_t count = 0;
    const int32_t slots = crossing ? crossing->GetSlotCount() : 0;
    for (int32_t slot = 0; slot < slots && slot < kBlockedExits; ++slot) {
        CRoad* road = crossing->GetExit(slot);
        if (!road || road->GetPartCount() <= 0) {
            continue;
        }
        bool seen = false;
        // A looped road can occupy two slots; both its ends were added at the first, so the repeat
        // is skipped.
        for (int32_t earlier = 0; earlier < slot; ++earlier) {
            seen = seen || crossing->GetExit(earlier) == road;
        }
        if (seen) {
            continue;
        }
        if (road->GetJunction(1) == crossing && count < kBlockedExits) {
            const int32_t last = road->GetPartCount() - 1;
            // Segments share end points and add three points each: 4 points give last segment 0, 7
            // points give 1, and 10 points give 2.
            const int32_t segment = (road->GetPart(last)->GetPointCount() + 2) / 3 - 2;
            out[count++] = CRoadPos(road, last, segment, 1, 1.0f);
        }
        if (road->GetJunction(0) == crossing && count < kBlockedExits) {
            out[count++] = CRoadPos(road, 0, 0, 0, 1.0f);
        }
    }
    return count;
}

// t runs along the direction of travel, so the same spot seen the other way has 1 - t. An exit at
// t = 1.0 therefore matches a route node at t = 0.0 in the opposite direction.
bool BlckRds::IsOnRoute(const CPackedRoadPos& exit, const CPackedRoadPos& node) {
    if (exit.GetRoadId() != node.GetRoadId() || exit.part != node.part || exit.segment != node.segment) {
        return false;
    }
    if (exit.GetDirection() == node.GetDirection()) {
        return std::fabs(exit.t - node.t) <= kBlockedExitTolerance;
    }
    return std::fabs(1.0f - (exit.t + node.t)) <= kBlockedExitTolerance;
}

// Marks each exit of the crossing between two route nodes as open if the route uses it, otherwise
// as left or right of the route's way through. Nothing is recorded if either position has no road
// or the junction is not in the index.
void BlckRds::Classify(const CRouteNode& arrival, const CRouteNode& departure,
                       const std::unordered_map<const CJunction*, int32_t>& index) {
    const CRoadPos a = CRouteNode::ToRoadPos(arrival.exit);
    const CRoadPos b = CRouteNode::ToRoadPos(departure.entry);
    if (!a.road || !b.road) {
        return;
    }
    const auto found = index.find(a.road->GetJunction(a.direction));
    if (found == index.end()) {
        return;
    }
    CrossingRecord& record = records[static_cast<size_t>(found->second)];
    const qvMathVec pa = a.GetOffsetPoint(0.0f, 0.0f);
    float length = 0.0f;
    qvMathVec forward = Between(pa, b.GetOffsetPoint(0.0f, 0.0f), &length);
    if (length < kLeastLength) {
        // Both roads end at the crossing's centre: the route's way is between its arrival and departure.
        const qvMathVec in = Flat(a.GetDirection(), &length);
        const qvMathVec out = Flat(b.GetDirection(), &length);
        // Adding both directions gives the bisector of the turn: in (1, 0) and out (0, 1) give
        // about (0.71, 0.71). On a reversal they cancel out, and the arrival direction is used
        // instead.
        forward = Flat({in.x + out.x, 0.0f, in.z + out.z, 0.0f}, &length);
        if (length < kLeastLength) {
            forward = in;
        }
    }
    CRoadPos exits[kBlockedExits];
    const int32_t count = CrossingExits(found->first, exits);
    for (int32_t i = 0; i < count; ++i) {
        CPackedRoadPos packed;
        CRouteNode::FromRoadPos(exits[i], &packed);
        uint8_t value = kExitOpen;
        if (!IsOnRoute(packed, arrival.exit) && !IsOnRoute(packed, departure.entry)) {
            qvMathVec away = Between(pa, exits[i].GetOffsetPoint(0.0f, 0.0f), &length);
            if (length < kLeastLength) {
                // The exit position faces the crossing, so its direction is reversed to point away
                // along the road.
                const qvMathVec arriving = Flat(exits[i].GetDirection(), &length);
                away = {-arriving.x, 0.0f, -arriving.z, 0.0f};
            }
            // The vertical part of a cross product tells the side. With forward (0, 1) in x and z,
            // an exit towards (1, 0) gives -1 and counts as right, one towards (-1, 0) gives 1 and
            // counts as left. Exactly zero falls to the right.
            const float vertical = away.z * forward.x - away.x * forward.z;
            value = vertical > 0.0f ? kExitLeft : kExitRight;
        }
        record.states[i] = CombineExitState(record.states[i], value);
        record.positions[i] = packed;
    }
}

// ---- boards ----

void BlckRds::CreatePool(Entity* leftBoard, Entity* rightBoard) {
    // An earlier pool is destroyed first, so its boards are not lost when the array is
    // overwritten.
    DestroyPool();
    for (int32_t i = 0; i < kBlockedPoolSize; ++i) {
        Entity* templ = i < kBlockedPoolPerSide ? leftBoard : rightBoard;
        pool[i] = templ ? MngActor::CreateObject(templ, nullptr, nullptr) : nullptr;
        used[i] = 0;
    }
}

void BlckRds::DestroyPool() {
    for (int32_t i = 0; i < kBlockedPoolSize; ++i) {
        if (pool[i]) {
            // A board still standing is taken out of the object list and loses its display
            // instances before its entity is destroyed.
            if (used[i]) {
                ReleaseBoard(pool[i]);
            }
            MngActor::DestroyObject(pool[i], nullptr);
            pool[i] = nullptr;
        }
        used[i] = 0;
    }
}

// Left boards fill the first half of the pool and right ones the second. The first free board of
// that half is taken, and null is returned when none is left; one side never borrows from the
// other.
Entity* BlckRds::TakeBoard(int32_t side) {
    const int32_t first = side == kExitLeft ? 0 : kBlockedPoolPerSide;
    for (int32_t i = first; i < first + kBlockedPoolPerSide; ++i) {
        if (pool[i] && !used[i]) {
            used[i] = 1;
            AddObject(pool[i]);  // logged when the table is full: the board stands unlisted
            return pool[i];
        }
    }
    return nullptr;
}

// The entity survives and stays in the pool for reuse. Pointers to it held in an entry are not
// cleared here; ReleaseBoards does that.
void BlckRds::ReleaseBoard(Entity* board) {
    for (int32_t i = 0; i < kBlockedPoolSize; ++i) {
        if (pool[i] == board) {
            used[i] = 0;
        }
    }
    RemoveObject(board);
    if (auto* display = static_cast<CActorDisplay*>(board->GetActorRecord())) {
        display->RemoveInstances();
    }
}

void BlckRds::ReleaseBoards(Entry& entry) {
    for (Entity*& board : entry.slots) {
        if (board) {
            ReleaseBoard(board);
            board = nullptr;
        }
    }
}

// Sets one board on each lane of the road, in both directions. With two lanes facing the crossing
// and one leaving it, lanes 0 and 1 use the position as stored, and lane 2 becomes lane 0 of the
// opposite direction.
void BlckRds::PlaceBoards(Entry& entry, int32_t exit) {
    const int32_t side = entry.record.states[exit];
    const CRoadPos at = CRouteNode::ToRoadPos(entry.record.positions[exit]);
    if (!at.road) {
        return;
    }
    const int32_t near = at.road->GetLaneCount(at.direction);
    const int32_t lanes = near + at.road->GetLaneCount(1 - at.direction);
    int32_t next = 0;
    // The exits of a crossing share one slot array, so filling starts after the boards of the
    // exits placed before.
    while (next < kBlockedSlots && entry.slots[next]) {
        ++next;
    }
    for (int32_t lane = 0; lane < lanes && next < kBlockedSlots; ++lane) {
        qvMathMatrix frame;
        if (lane < near) {
            at.GetMatrix(&frame, lane);
        } else {
            CRoadPos other = at;
            other.direction = static_cast<uint8_t>(1 - at.direction);
            // Mirroring t keeps the same spot on the road when the direction flips; the half turn
            // below makes these boards face the same way as the others.
            other.t = 1.0f - at.t;
            other.GetMatrix(&frame, lane - near);
            frame = TurnedHalf(frame);
        }
        Entity* board = TakeBoard(side);
        if (!board) {
            continue;  // that side's pool is used up
        }
        entry.slots[next++] = board;
        board->SetMatrixAndPhysics(frame, true);
    }
}

void BlckRds::UpdateProximity(const qvMathVec& car) {
    for (Entry& entry : entries) {
        const float dx = entry.x - car.x;
        const float dz = entry.z - car.z;
        // Height is ignored and the distance stays squared, to match the squared limits.
        entry.distance2 = dx * dx + dz * dz;
        if (entry.distance2 < kBlockedShowDistance2) {
            if (entry.hidden) {
                // Cleared before placing, so the boards are set out once per approach. If the pool
                // runs dry here, the lanes left without a board are not tried again while the
                // entry stays shown.
                entry.hidden = false;
                for (int32_t exit = 0; exit < kBlockedExits; ++exit) {
                    const uint8_t state = entry.record.states[exit];
                    if (state == kExitLeft || state == kExitRight) {
                        PlaceBoards(entry, exit);
                    }
                }
            }
        } else if (entry.distance2 < kBlockedHideDistance2 && !entry.hidden) {
            entry.hidden = true;
            ReleaseBoards(entry);
        }
    }
}
