#include "ai/AiObjectPlacement.h"

#include <cmath>

#include "ai/AiRoadObjects.h"
#include "cars/GameObjectDico.h"
#include "world/CRoadPos.h"
#include "world/RoadDataCache.h"
#include "world/RoadNetwork.h"
#include "world/RoadSearch.h"

namespace {

constexpr float kNoCandidate = 3.0e38f;

uint32_t KindOf(const NetworkedGameObject& object) { return object.localisation.flags & kCarLocalisationCodeMask; }

// The object's ground point (its box's bottom centre) and the frame the road projection reads.
bool GroundFrame(const NetworkedGameObject& object, qvMathMatrix* frame, float* radius) {
    qvMathMatrix box;
    if (!object.GetPlacementBox(box)) {
        return false;
    }
    *frame = box;
    frame->row[3] = {box.row[3].x - 0.5f * box.row[1].x, box.row[3].y - 0.5f * box.row[1].y,
                     box.row[3].z - 0.5f * box.row[1].z, 1.0f};
    qvMathVec centre;
    object.GetBoundingSphere(centre, *radius);
    return true;
}

// Whether the road's point lies inside the outline of the junction at the road's nearer end. Our roads
// run on to their junctions' centres: the stretch inside an outline belongs to the junction, as it would
// to a road that ended at the outline.
bool InsideEndJunction(const CRoad* road, float u, const qvMathVec& point) {
    const CJunction* junction = road ? road->junctions[u < 0.5f ? 0 : 1] : nullptr;
    return junction && junction->IsInside(point, -1);
}

// Keeps a projection on a road when it falls strictly inside the road (its U in (0, 1), outside the
// outline of its end junction), within half its width and the object's half-radius, and the object
// stands at most 1 unit below the road's point; d2 the squared distance to that point.
bool AcceptProjection(float u, const CRoadPos& position, const qvMathVec& p, const qvMathVec& q, float radius,
                      float* d2) {
    if (!(u > 0.0f && u < 1.0f) || InsideEndJunction(position.road, u, q)) {
        return false;
    }
    const CRoadProfile* profile = position.GetProfile();
    const float width = profile ? profile->GetWidth() : 0.0f;
    const float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
    *d2 = dx * dx + dy * dy + dz * dz;
    const float reach = width + radius;
    return *d2 <= reach * reach * 0.25f && dy > kAiPlacementHeightBelow;
}

// The object's projection on a road (every knot of it searched), kept as AcceptProjection says.
bool ProjectOnRoad(CRoad* road, const qvMathMatrix& frame, float radius, CRoadPos* out, float* d2) {
    CRoadData* data = road ? road->GetData() : nullptr;
    qvMathMatrix onRoad;
    if (!data || !CRoad::FindNearestPosition(data, frame, out, &onRoad, false)) {
        return false;
    }
    return AcceptProjection(CRoad::SegmentPosToU(data, *out), *out, frame.row[3], onRoad.row[3], radius, d2);
}

// The object's projection on the road it was placed on, searched from its place there (the middle of
// its U interval) over a few segments; the whole road when that runs off the road's ends.
bool ProjectOnPreviousRoad(CRoad* road, const CarLocalisation& previous, const qvMathMatrix& frame, float radius,
                           CRoadPos* out, float* d2) {
    CRoadData* data = road ? road->GetData() : nullptr;
    qvMathVec point;
    float u = 0.0f;
    if (data && RoadFindNearestPositionFrom(data, 0.5f * (previous.along[0] + previous.along[1]), frame,
                                            kAiPlacementLocalSteps, out, &point, &u)) {
        return AcceptProjection(u, *out, frame.row[3], point, radius, d2);
    }
    return ProjectOnRoad(road, frame, radius, out, d2);
}

// The roads listed by the road grid's cells around the position (the cell and its eight neighbours),
// each once; every road of the graph when the grid lists none there.
int32_t RoadsAround(CRoadGraph& graph, const qvMathVec& position, CRoad** roads, int32_t capacity) {
    int32_t count = 0;
    auto add = [&](CRoad* road) {
        if (!road || count >= capacity) {
            return;
        }
        for (int32_t i = 0; i < count; ++i) {
            if (roads[i] == road) {
                return;
            }
        }
        roads[count++] = road;
    };
    const CRoadGrid& grid = graph.GetGrid();
    int32_t ix = 0, iz = 0;
    if (grid.GetCellIndex(position, &ix, &iz)) {
        for (int32_t x = ix - 1; x <= ix + 1; ++x) {
            for (int32_t z = iz - 1; z <= iz + 1; ++z) {
                const int32_t n = grid.GetCellEntryCount(x, z);
                for (int32_t i = 0; i < n; ++i) {
                    add(grid.GetCellEntry(x, z, i).road);
                }
            }
        }
    }
    if (count == 0) {
        for (int32_t i = 0; i < graph.GetRoadCount(); ++i) {
            add(graph.GetRoadByIndex(i));
        }
    }
    return count;
}

// Inside a junction of the roads within 100 units, or near one (within 3 units of its outline).
const CJunction* JunctionAround(CRoad* const* roads, int32_t count, const qvMathVec& p, bool* near) {
    for (int32_t i = 0; i < count; ++i) {
        for (int32_t end = 0; end < 2; ++end) {
            const CJunction* junction = roads[i]->junctions[end];
            if (!junction) {
                continue;
            }
            const qvMathVec j = junction->GetPosition();
            const float dx = p.x - j.x, dz = p.z - j.z;
            if (dx * dx + (p.y - j.y) * (p.y - j.y) + dz * dz >= kAiPlacementJunctionReach * kAiPlacementJunctionReach) {
                continue;
            }
            if (p.y - j.y > kAiPlacementHeightBelow && junction->IsInside(p, -1)) {
                return junction;
            }
            if (junction->GetOutline() && junction->IsNear(p, kAiPlacementJunctionMargin)) {
                *near = true;
            }
        }
    }
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The road-object index's lists

AiRoadObjectEntry* AiRoadObjects::RoadList(int32_t id) {
    if (!roads) {
        return nullptr;
    }
    return id >= 1 && id <= roadCount ? &roads[id - 1] : &roads[0];
}

AiRoadObjectEntry* AiRoadObjects::JunctionList(int32_t id) {
    if (!junctions) {
        return nullptr;
    }
    return id >= 1 && id <= junctionCount ? &junctions[id - 1] : &junctions[0];
}

void AiRoadObjects::Attach(NetworkedGameObject& object) {
    const uint32_t kind = KindOf(object);
    AiRoadObjectEntry* entry = kind == kCarLocalisationOnRoad       ? RoadList(object.localisation.road)
                               : kind == kCarLocalisationInJunction ? JunctionList(object.localisation.road)
                                                                    : nullptr;
    if (!entry) {
        return;
    }
    object.nextInCell = entry->head;
    entry->head = &object;
    ++entry->count;
}

void AiRoadObjects::Detach(NetworkedGameObject& object) {
    const uint32_t kind = KindOf(object);
    AiRoadObjectEntry* entry = kind == kCarLocalisationOnRoad       ? RoadList(object.localisation.road)
                               : kind == kCarLocalisationInJunction ? JunctionList(object.localisation.road)
                                                                    : nullptr;
    if (!entry) {
        return;
    }
    for (NetworkedGameObject** link = &entry->head; *link; link = &(*link)->nextInCell) {
        if (*link == &object) {
            *link = object.nextInCell;
            object.nextInCell = nullptr;
            --entry->count;
            return;
        }
    }
}

void AiRoadObjects::SetOffRoad(NetworkedGameObject& object, bool nearJunction) {
    Detach(object);
    object.localisation.flags = (object.localisation.flags & ~kCarLocalisationClearMask) | kCarLocalisationOutside |
                                (nearJunction ? kCarLocalisationNearJunctionBit : 0u);
}

void AiRoadObjects::AttachToJunction(NetworkedGameObject& object, const CJunction& junction, const qvMathVec& source) {
    CarLocalisation& l = object.localisation;
    const bool already = KindOf(object) == kCarLocalisationInJunction && l.road == junction.GetId();
    if (!already) {
        Detach(object);
    }
    const qvMathVec reference = junction.GetPosition();
    object.junctionOffset[0] = source.x - reference.x;
    object.junctionOffset[1] = source.z - reference.z;
    l.road = junction.GetId();
    l.flags = (l.flags & ~kCarLocalisationClearMask) | kCarLocalisationInJunction;
    l.alongSpeed = 0.0f;
    l.lateralSpeed = 0.0f;
    if (!already) {
        Attach(object);
    }
}

// ---------------------------------------------------------------------------------------------------
// Placement

void AiPlaceObjectNearCarStates(AiRoadObjects& index, bool force, NetworkedGameObject& object) {
    CRoadGraph* graph = index.GetGraph();
    qvMathMatrix frame;
    float radius = 0.0f;
    if (!graph || index.GetRoadEntryCount() == 0 || !GroundFrame(object, &frame, &radius)) {
        return;
    }
    GameObjectDico& dico = GameObjectDico::Get();
    CRoadPos position;
    float d2 = 0.0f;
    // The previous road while the object stays on it.
    if (!force && KindOf(object) == kCarLocalisationOnRoad) {
        CRoad* previous = graph->GetRoad(object.localisation.road);
        if (previous && ProjectOnPreviousRoad(previous, object.localisation, frame, radius, &position, &d2) &&
            dico.AttachAtRoadPosition(object, position)) {
            return;
        }
    }
    // The nearest road around it.
    CRoad* roads[kAiPlacementRoadCandidates];
    const int32_t count = RoadsAround(*graph, frame.row[3], roads, kAiPlacementRoadCandidates);
    CRoadPos best;
    float bestD2 = kNoCandidate;
    for (int32_t i = 0; i < count; ++i) {
        if (ProjectOnRoad(roads[i], frame, radius, &position, &d2) && d2 < bestD2) {
            best = position;
            bestD2 = d2;
        }
    }
    if (!best.IsEmpty() && dico.AttachAtRoadPosition(object, best)) {
        return;
    }
    // A junction, else off the network.
    bool near = false;
    if (const CJunction* junction = JunctionAround(roads, count, frame.row[3], &near)) {
        index.AttachToJunction(object, *junction, frame.row[3]);
        return;
    }
    index.SetOffRoad(object, near);
}

void AiPlaceObjectHook(GameObjectDico&, NetworkedGameObject& object, void* index) {
    if (index) {
        AiPlaceObjectNearCarStates(*static_cast<AiRoadObjects*>(index), false, object);
    }
}

// ---------------------------------------------------------------------------------------------------
// Road spans

namespace AiRoadSpan {

namespace {
bool OnRoad(const CarLocalisation& a) { return (a.flags & kCarLocalisationCodeMask) == kCarLocalisationOnRoad; }
bool Forward(const CarLocalisation& a) { return (a.flags & kCarLocalisationDirectionBit) != 0; }
// The distance between two intervals, 0 when they overlap.
float IntervalGap(const float* a, const float* b) {
    if (a[0] > b[1]) {
        return a[0] - b[1];
    }
    if (b[0] > a[1]) {
        return b[0] - a[1];
    }
    return 0.0f;
}
}  // namespace

bool IsMovingAcross(const CarLocalisation& a) { return OnRoad(a) && (a.lateralSpeed < -0.4f || a.lateralSpeed > 0.4f); }

bool IsSameRoad(const CarLocalisation& a, const CarLocalisation& b) { return OnRoad(a) && OnRoad(b) && a.road == b.road; }

float GapAcross(const CarLocalisation& a, const CarLocalisation& b) {
    return IsSameRoad(a, b) ? IntervalGap(a.lateral, b.lateral) : kNoRelation;
}

float GapAlong(const CarLocalisation& a, const CarLocalisation& b) {
    return IsSameRoad(a, b) ? IntervalGap(a.along, b.along) : kNoRelation;
}

bool OverlapAcross(const CarLocalisation& a, const CarLocalisation& b) {
    return IsSameRoad(a, b) && a.lateral[1] > b.lateral[0] && b.lateral[1] > a.lateral[0];
}

bool IsSameMotion(const CarLocalisation& a, const CarLocalisation& b, float roadLength) {
    if (!IsSameRoad(a, b) || !(roadLength > 0.0f)) {
        return false;
    }
    const float ua = a.alongSpeed / roadLength, ub = b.alongSpeed / roadLength;
    if (Forward(a) == Forward(b)) {
        return (ua <= 0.001f && ub <= 0.001f) || (ua >= -0.001f && ub >= -0.001f);
    }
    return (ua <= 0.001f && ub >= 0.001f) || (ua >= -0.001f && ub <= -0.001f);
}

bool IsAhead(const CarLocalisation& a, const CarLocalisation& b) {
    if (!IsSameRoad(a, b)) {
        return false;
    }
    return Forward(b) ? a.along[1] > b.along[1] : b.along[0] > a.along[0];
}

}  // namespace AiRoadSpan
