/*
 * Answers questions about traffic from the localisation stored in each object: who is ahead,
 * whether a lane stretch is free, who stands near a junction and when two objects touch. Road
 * queries walk the object list of one road and compare intervals: along runs from 0 at the road's
 * start to 1 at its end, lateral from -1 to 1 across it. Multiplying along by the road length
 * gives distance, and dividing alongSpeed by it gives a rate in the same unit as along. Motion is
 * taken as constant, so a meeting is the overlap of a time window along the road and one across
 * it.
 */
#include "ai/AiLocalisation.h"

#include <algorithm>
#include <cmath>

#include "ai/AiGeometry.h"
#include "ai/AiRoadObjects.h"
#include "ai/CAiVehicle.h"
#include "cars/CarState.h"
#include "cars/GameObjectDico.h"
#include "world/CRoadPos.h"
#include "world/RoadDataCache.h"
#include "world/RoadNetwork.h"
#include "world/RoadPlayerAccess.h"

namespace AiLocalisation {

namespace {

bool OnRoad(const CarLocalisation& l) { return (l.flags & kCarLocalisationCodeMask) == kCarLocalisationOnRoad; }
bool Forward(const CarLocalisation& l) { return (l.flags & kCarLocalisationDirectionBit) != 0; }
// Key 0 matches nothing; otherwise it would match each object whose netId is 0 and drop it from
// the searches.
bool IsKey(const NetworkedGameObject& o, uint32_t key) { return key != 0 && (o.serial == key || o.netId == key); }

// The window [entry, exit] in which an interval moving at a speed meets a fixed one; false when never.
// A speed below 1e-6 gives [0, 10000] when they meet now, else nothing.
bool MeetWindow(float a0, float a1, float speed, float b0, float b1, float* entry, float* exit) {
    if (std::fabs(speed) < 1e-6f) {
        if (a1 >= b0 && b1 >= a0) {
            *entry = 0.0f;
            *exit = 10000.0f;
            return true;
        }
        return false;
    }
    // Times at which the leading and trailing edges meet. [0.1, 0.2] at 0.05 against [0.4, 0.5]
    // gives 0.2 / 0.05 = 4 and 0.4 / 0.05 = 8. A negative speed swaps the two, hence the min and
    // max. An interval moving away still returns true with both times negative, so the caller must
    // test the exit against 0.
    const float t0 = (b0 - a1) / speed, t1 = (b1 - a0) / speed;
    *entry = std::min(t0, t1);
    *exit = std::max(t0, t1);
    return true;
}

// The lane's V interval on the position's road (the whole width for lane -1).
void LaneBand(const CRoadPos& position, int32_t lane, float* v0, float* v1) {
    *v0 = -1.0f;
    *v1 = 1.0f;
    if (lane >= 0) {
        position.GetLaneEdgesV(lane, v0, v1);
        // The edges may come in descending order, while the overlap tests of the callers need v0
        // <= v1.
        if (*v0 > *v1) {
            std::swap(*v0, *v1);
        }
    }
}

}  // namespace

// 0 stands for a missing graph, road or road data. Callers that divide by the result must test it
// first.
float RoadLength(const AiRoadObjects& index, int32_t road) {
    CRoadGraph* graph = index.GetGraph();
    CRoad* r = graph ? graph->GetRoad(road) : nullptr;
    CRoadData* data = r ? r->GetData() : nullptr;
    return data ? data->GetTotalLength() : 0.0f;
}

namespace {

// Shared search of the three FindVehicleAhead functions. Of the record it reads only flags, road,
// along and lateral, so a caller may make one up with just those filled. Returns null with gap and
// speed at 0 when the record is not on a road or nothing qualifies.
const NetworkedGameObject* Ahead(AiRoadObjects& index, const CarLocalisation& r, uint32_t key,
                                 const NetworkedGameObject* own, float* gap, float* speed) {
    *gap = 0.0f;
    *speed = 0.0f;
    AiRoadObjectEntry* list = OnRoad(r) ? index.RoadList(r.road) : nullptr;
    if (!list) {
        return nullptr;
    }
    const float length = RoadLength(index, r.road);
    const NetworkedGameObject* best = nullptr;
    float bestGap = 0.0f;
    for (const NetworkedGameObject* c = list->head; c; c = c->nextInCell) {
        const CarLocalisation& l = c->localisation;
        if (c == own || IsKey(*c, key) || !OnRoad(l) || l.road != r.road) {
            continue;
        }
        // Ahead depends on the record's direction: a larger upper end when it faces the road's
        // end, a smaller lower end otherwise. The comparison is strict, so a car is not ahead of
        // its own record even when neither own nor key excludes it.
        const bool ahead = Forward(r) ? l.along[1] > r.along[1] : l.along[0] < r.along[0];
        // Strict on both sides: cars whose sides merely touch do not block each other.
        const bool across = r.lateral[1] > l.lateral[0] && l.lateral[1] > r.lateral[0];
        if (!ahead || !across) {
            continue;
        }
        // Bumper to bumper, 0 when the intervals overlap. With the record at [0.20, 0.25], the
        // other at [0.40, 0.45] and a length of 200, the gap is 0.15 * 200 = 30.
        const float g = (r.along[0] > l.along[1] ? r.along[0] - l.along[1] : l.along[0] > r.along[1] ? l.along[0] - r.along[1] : 0.0f) * length;
        // On equal gaps the earlier one in the list stays.
        if (!best || g < bestGap) {
            best = c;
            bestGap = g;
        }
    }
    if (best) {
        *gap = bestGap;
        *speed = best->localisation.alongSpeed;
    }
    return best;
}

}  // namespace

const NetworkedGameObject* FindVehicleAhead(AiRoadObjects& index, const CarLocalisation& record, uint32_t key,
                                            float* gap, float* speed) {
    // No object is known here, so the car behind the record is excluded by key alone or by the
    // strict comparison in Ahead.
    return Ahead(index, record, key, nullptr, gap, speed);
}

const NetworkedGameObject* FindVehicleAheadOfObject(AiRoadObjects& index, const NetworkedGameObject& car, float* gap,
                                                    float* speed) {
    return Ahead(index, car.localisation, car.serial, &car, gap, speed);
}

// Asks what would be ahead if the car stood at u on the position's road, by building a record for
// that place. The position supplies only the road and the direction; its own place on the road is
// not used.
const NetworkedGameObject* FindVehicleAheadOfPosition(AiRoadObjects& index, const NetworkedGameObject& car,
                                                      const CRoadPos& position, float u, float* gap, float* speed) {
    *gap = 0.0f;
    *speed = 0.0f;
    if (!position.road) {
        return nullptr;
    }
    const CarLocalisation& own = car.localisation;
    const int32_t road = position.road->GetId();
    const float length = RoadLength(index, road);
    float half = 0.0f;
    CarLocalisation record;
    // Used when the car is not on a road: a point with the full width, so anything ahead counts
    // whatever its lane.
    record.lateral[0] = -1.0f;
    record.lateral[1] = 1.0f;
    if (OnRoad(own)) {
        const float ownLength = RoadLength(index, own.road);
        // Along values are fractions of a particular road, so the car's extent is rescaled to the
        // new one. 0.05 of a road of 200 is 10 long; on a road of 400 half of that is 0.5 * 0.05 *
        // 200 / 400 = 0.0125.
        half = length > 0.0f ? 0.5f * (own.along[1] - own.along[0]) * ownLength / length : 0.0f;
        record.lateral[0] = own.lateral[0];
        record.lateral[1] = own.lateral[1];
    }
    record.flags = kCarLocalisationOnRoad | (position.direction == 1 ? kCarLocalisationDirectionBit : 0u);
    record.road = road;
    record.along[0] = u - half;
    record.along[1] = u + half;
    return Ahead(index, record, car.serial, &car, gap, speed);
}

const NetworkedGameObject* FindNearestOnRoad(AiRoadObjects& index, int32_t road, float u, float v,
                                             const CRoadPos& position, bool sameWay, uint32_t key) {
    AiRoadObjectEntry* list = index.RoadList(road);
    if (!list) {
        return nullptr;
    }
    // Search toward the road's end when travelling that way with sameWay, or travelling the other
    // way without it; the other two cases search toward the start.
    const bool toEnd = (position.direction == 1) == sameWay;
    const NetworkedGameObject* best = nullptr;
    float bestDistance = 0.0f;
    for (const NetworkedGameObject* c = list->head; c; c = c->nextInCell) {
        const CarLocalisation& l = c->localisation;
        // Keeps objects whose width reaches into the band from -1 to v.
        if (IsKey(*c, key) || !OnRoad(l) || l.road != road || l.lateral[1] < -1.0f || l.lateral[0] > v) {
            continue;
        }
        const float centre = 0.5f * (l.along[0] + l.along[1]);
        const float distance = toEnd ? centre - u : u - centre;
        // Distances run between u and the object's centre as fractions of the road; one centred
        // exactly on u is skipped.
        if (distance > 0.0f && (!best || distance < bestDistance)) {
            best = c;
            bestDistance = distance;
        }
    }
    return best;
}

// Tests a fixed stretch of the lane against the predicted motion of the cars on the road during
// [0, horizon]. Expects nearOffset <= farOffset, both measured in the direction of travel,
// negative meaning behind. Missing road data or a road of no length counts as not free.
bool IsLaneFree(AiRoadObjects& index, int32_t lane, const NetworkedGameObject* own, const CRoadPos& position,
                float horizon, float nearOffset, float farOffset) {
    CRoad* road = position.road;
    CRoadData* data = road ? road->GetData() : nullptr;
    if (!data || !(data->GetTotalLength() > 0.0f)) {
        return false;
    }
    float v0 = 0.0f, v1 = 0.0f;
    LaneBand(position, lane, &v0, &v1);
    const float length = data->GetTotalLength();
    const float u = CRoad::SegmentPosToU(data, position);
    float u0 = 0.0f, u1 = 0.0f;
    // With u = 0.5, length 200 and offsets -10 and 30, direction 1 gives [0.45, 0.65]; the other
    // direction mirrors it to [0.35, 0.55].
    if (position.direction == 1) {
        u0 = u + nearOffset / length;
        u1 = u + farOffset / length;
    } else {
        u0 = u - farOffset / length;
        u1 = u - nearOffset / length;
    }
    // A stretch running past either end is reported as not free, since only this road's list is
    // examined.
    if (u0 < 0.0f || u1 > 1.0f) {
        return false;
    }
    AiRoadObjectEntry* list = index.RoadList(road->GetId());
    for (const NetworkedGameObject* c = list ? list->head : nullptr; c; c = c->nextInCell) {
        const CarLocalisation& l = c->localisation;
        if (c == own || !OnRoad(l) || l.road != road->GetId()) {
            continue;
        }
        float alongIn = 0.0f, alongOut = 0.0f, acrossIn = 0.0f, acrossOut = 0.0f;
        if (!MeetWindow(l.along[0], l.along[1], l.alongSpeed / length, u0, u1, &alongIn, &alongOut) ||
            !MeetWindow(l.lateral[0], l.lateral[1], l.lateralSpeed, v0, v1, &acrossIn, &acrossOut)) {
            continue;
        }
        // The car is inside the stretch only while both windows hold, so the later entry and the
        // earlier exit bound it. It blocks when that span exists and touches [0, horizon].
        const float in = std::max(alongIn, acrossIn), out = std::min(alongOut, acrossOut);
        if (in <= out && in <= horizon && out >= 0.0f) {
            return false;
        }
    }
    return true;
}

// Fills out with the cars touching the window, nearest first in the direction of travel, and
// returns their number. from and to are fractions counted from the end where travel begins. There
// is no own-car argument, so a caller's own car is listed too if it lies in the window.
int32_t CollectCarsInWindow(AiRoadObjects& index, const CRoadPos& position, float from, float to, int32_t lane,
                            const NetworkedGameObject** out, int32_t capacity) {
    CRoadGraph* graph = index.GetGraph();
    CRoad* road = position.road;
    // The road must be the very object the graph holds under that id, because the lists are looked
    // up by id.
    if (!road || !graph || graph->GetRoad(road->GetId()) != road || capacity <= 0) {
        return 0;
    }
    float v0 = 0.0f, v1 = 0.0f;
    LaneBand(position, lane, &v0, &v1);
    const bool mirrored = position.direction != 1;
    float keys[64];
    // keys holds 64 entries, so no more are returned even with a larger capacity.
    const int32_t room = std::min(capacity, 64);
    int32_t count = 0;
    AiRoadObjectEntry* list = index.RoadList(road->GetId());
    for (const NetworkedGameObject* c = list ? list->head : nullptr; c; c = c->nextInCell) {
        const CarLocalisation& l = c->localisation;
        if (!OnRoad(l) || l.road != road->GetId()) {
            continue;
        }
        // Against the road's direction the interval is flipped and its ends change places: [0.7,
        // 0.8] becomes [0.2, 0.3].
        const float a0 = mirrored ? 1.0f - l.along[1] : l.along[0];
        const float a1 = mirrored ? 1.0f - l.along[0] : l.along[1];
        if (a1 < from || a0 > to || l.lateral[1] < v0 || l.lateral[0] > v1) {
            continue;
        }
        int32_t at = 0;
        // Passing equal keys keeps list order among ties.
        while (at < count && keys[at] <= a0) {
            ++at;
        }
        // The array is full and this car starts no nearer than those kept.
        if (at >= room) {
            continue;
        }
        // When full, the shift overwrites the farthest entry. With room 3 and keys 0.1, 0.3, 0.5,
        // a new 0.2 leaves 0.1, 0.2, 0.3.
        const int32_t last = std::min(count, room - 1);
        for (int32_t i = last; i > at; --i) {
            keys[i] = keys[i - 1];
            out[i] = out[i - 1];
        }
        keys[at] = a0;
        out[at] = c;
        count = std::min(count + 1, room);
    }
    return count;
}

// The toward-start time uses the reported car's own U speed, negative toward the start.
bool FindLastCarBeforeJunction(AiRoadObjects& index, int32_t junction, int32_t roadId, const NetworkedGameObject** car,
                               float* distance) {
    *car = nullptr;
    *distance = 0.0f;
    CRoadGraph* graph = index.GetGraph();
    CRoad* road = graph ? graph->GetRoad(roadId) : nullptr;
    AiRoadObjectEntry* list = road ? index.RoadList(roadId) : nullptr;
    if (!list) {
        return false;
    }
    const CJunction* end = road->GetJunction(1);
    const CJunction* start = road->GetJunction(0);
    bool towardEnd = false;
    // The end is tested first, so a road with the same junction at both ends is treated as leading
    // to its end.
    if (end && end->GetId() == junction) {
        towardEnd = true;
    } else if (!start || start->GetId() != junction) {
        return false;
    }
    const float length = RoadLength(index, roadId);
    const NetworkedGameObject* lowest = nullptr;   // the smallest U min
    const NetworkedGameObject* highest = nullptr;  // the largest U max
    for (const NetworkedGameObject* c = list->head; c; c = c->nextInCell) {
        const CarLocalisation& l = c->localisation;
        // Only cars with netId 0 that are heading for the junction are considered.
        if (!OnRoad(l) || l.road != roadId || c->netId != 0 || Forward(l) != towardEnd) {
            continue;
        }
        if (!lowest || l.along[0] < lowest->localisation.along[0]) {
            lowest = c;
        }
        if (!highest || l.along[1] > highest->localisation.along[1]) {
            highest = c;
        }
    }
    const NetworkedGameObject* found = towardEnd ? highest : lowest;
    if (!found || !(length > 0.0f)) {
        return false;
    }
    const CarLocalisation& l = found->localisation;
    const float s = l.alongSpeed / length;
    float time = kFarTime;
    if (towardEnd) {
        *distance = (1.0f - l.along[1]) * length;
        // At 0.9 on a road of 200 with speed 10, the distance is 20 and the time 0.1 / 0.05 = 2. A
        // car that is standing or rolling back gets kFarTime, so only its distance can make it
        // near.
        time = s > 1e-5f ? (1.0f - l.along[1]) / s : kFarTime;
    } else {
        *distance = l.along[0] * length;
        time = s < -1e-5f ? l.along[0] / -s : kFarTime;
    }
    *car = found;
    // Either limit suffices. car and distance are already written, so they describe the car found
    // even when the result is false.
    return *distance < kJunctionNearDistance || time < kJunctionNearTime;
}

bool IsJunctionOccupiedByOther(AiRoadObjects& index, int32_t junction, const NetworkedGameObject& car) {
    AiRoadObjectEntry* list = index.JunctionList(junction);
    for (const NetworkedGameObject* c = list ? list->head : nullptr; c; c = c->nextInCell) {
        // The zero test matters: with serial 0, comparing it to netId would hide each object whose
        // netId is 0.
        if (c->serial != car.serial && (car.serial == 0 || c->netId != car.serial)) {
            return true;
        }
    }
    return false;
}

// The lane holding the larger part of the car's width. 0 is also returned off the road or without
// a road, which the caller cannot tell from lane 0.
int32_t GetVehicleLane(const CarLocalisation& car, const CRoadPos& position) {
    if (!OnRoad(car) || !position.road) {
        return 0;
    }
    const int32_t low = position.GetLaneIndexAtOffset(car.lateral[0]);
    const int32_t high = position.GetLaneIndexAtOffset(car.lateral[1]);
    if (low == high) {
        return low;
    }
    float v0 = 0.0f, v1 = 0.0f;
    position.GetLaneEdgesV(low, &v0, &v1);
    const float boundary = std::max(v0, v1);
    // Compares how far the car reaches on each side of the lower lane's upper edge. For [-0.1,
    // 0.3] and an edge at 0, 0.1 is less than 0.3, so the higher lane wins; a tie goes there too.
    return std::fabs(car.lateral[0] - boundary) > std::fabs(car.lateral[1] - boundary) ? low : high;
}

// Looks at the junction the position is heading for. The road itself does not count as an exit, so
// a dead end gives false, as does a missing junction.
bool HasUnlockedExit(const CRoadPos& position) {
    const CJunction* junction = position.road ? position.road->GetJunction(position.direction == 1 ? 1 : 0) : nullptr;
    if (!junction) {
        return false;
    }
    for (int32_t slot = 0; slot < junction->GetSlotCount(); ++slot) {
        const CRoad* exit = junction->GetExit(slot);
        if (exit && exit != position.road && RoadIsUnlockedForPlayer(exit)) {
            return true;
        }
    }
    return false;
}

void HoldBeforeLockedJunction(CRoadPos& position, const CRoadPos& candidate, float holdDistance) {
    if (!position.road || !candidate.road || HasUnlockedExit(position)) {
        return;
    }
    // Works on a copy, leaving candidate untouched. The position is replaced only if the held
    // place comes before it, so this can pull it back but not push it on.
    CRoadPos held = candidate;
    held.Advance(-holdDistance, true);
    if (held.IsBefore(position)) {
        position = held;
    }
}

// Time until the two rectangles on the same road overlap, 0 if they already do. Both objects move,
// so their relative speed is used on each axis.
float GetOverlapTime(const CarLocalisation& a, const CarLocalisation& r, float roadLength) {
    if (!OnRoad(a) || !OnRoad(r) || a.road != r.road || !(roadLength > 0.0f)) {
        return kNoContact;
    }
    auto window = [](float a0, float a1, float sa, float b0, float b1, float sb, float* in, float* out) {
        const float ds = sb - sa;
        if (std::fabs(ds) < 1e-5f) {
            if (a1 > b0 && b1 > a0) {
                *in = 0.0f;
                *out = kFarTime;
                return true;
            }
            return false;
        }
        // With a at [0.10, 0.15] and rate 0.1, r at [0.30, 0.35] and rate 0.05, ds is -0.05; the
        // times are 5 and 3, so contact along the road lasts from 3 to 5.
        const float t0 = (a0 - b1) / ds, t1 = (a1 - b0) / ds;
        *in = std::min(t0, t1);
        *out = std::max(t0, t1);
        return true;
    };
    float alongIn = 0.0f, alongOut = 0.0f, acrossIn = 0.0f, acrossOut = 0.0f;
    if (!window(a.along[0], a.along[1], a.alongSpeed / roadLength, r.along[0], r.along[1], r.alongSpeed / roadLength,
                &alongIn, &alongOut) ||
        !window(a.lateral[0], a.lateral[1], a.lateralSpeed, r.lateral[0], r.lateral[1], r.lateralSpeed, &acrossIn,
                &acrossOut)) {
        return kNoContact;
    }
    const float in = std::max(alongIn, acrossIn), out = std::min(alongOut, acrossOut);
    if (in > out || out < 0.0f) {
        return kNoContact;
    }
    return std::max(in, 0.0f);
}

// Solves |p + v t| = r0 + r1 for the relative position and velocity of two spheres, a quadratic in
// t. The order of the two spheres does not matter.
float TimeToContact(const qvMathVec& p0, const qvMathVec& v0, float r0, const qvMathVec& p1, const qvMathVec& v1,
                    float r1) {
    const float px = p0.x - p1.x, py = p0.y - p1.y, pz = p0.z - p1.z;
    const float vx = v0.x - v1.x, vy = v0.y - v1.y, vz = v0.z - v1.z;
    const float reach = r0 + r1;
    const float a = vx * vx + vy * vy + vz * vz;
    const float b = 2.0f * (px * vx + py * vy + pz * vz);
    const float c = px * px + py * py + pz * pz - reach * reach;
    // Without relative motion a is 0, so spheres that are apart leave here.
    if (c > kContactHorizon * kContactHorizon * a) {
        return kNoContact;
    }
    if (std::fabs(a) > 0.0001f) {
        float d = b * b - 4.0f * a * c;
        // A grazing pass can give a slightly negative discriminant through rounding; it is
        // accepted and clamped to 0 before the root.
        if (d < -0.001f) {
            return kNoContact;
        }
        d = std::sqrt(std::max(d, 0.0f));
        const float t1 = (-b - d) / (2.0f * a), t2 = (d - b) / (2.0f * a);
        // t1 is the moment of touching, t2 that of parting. For spheres that overlap now, t1 is
        // negative and t2 is returned.
        if (t1 < t2 && t1 >= 0.0f) {
            return t1;
        }
        return t2 >= 0.0f ? t2 : kNoContact;
    }
    return c <= 0.0f ? 0.0f : kNoContact;
}

// Walks the global object list rather than a road list, so objects on other roads or off the road
// are seen. The bounding spheres sort out candidates cheaply; the finer test that follows supplies
// the time returned.
float FindFirstContact(AiRoadObjects& index, const NetworkedGameObject& car, const NetworkedGameObject** other) {
    *other = nullptr;
    qvMathVec p0;
    float r0 = 0.0f;
    car.GetBoundingSphere(p0, r0);
    const qvMathVec v0 = car.GetPlacementVelocity();
    const auto* ownCar = dynamic_cast<const CarState*>(&car);
    float best = kNoContact;
    for (const NetworkedGameObject* c = GameObjectDico::Get().GetHead(); c; c = c->next) {
        if (c == &car || IsKey(*c, car.serial) || (car.netId != 0 && IsKey(*c, car.netId))) {
            continue;
        }
        qvMathVec p1;
        float r1 = 0.0f;
        c->GetBoundingSphere(p1, r1);
        const float t = TimeToContact(p1, c->GetPlacementVelocity(), r1, p0, v0, r0);
        if (!(t >= 0.0f && t <= kContactHorizon)) {
            continue;
        }
        const CarLocalisation& a = car.localisation;
        const CarLocalisation& b = c->localisation;
        float d = kNoContact;
        // On a shared road the localisation decides; otherwise two cars are compared by their
        // footprints. For other pairs d stays kNoContact.
        if (OnRoad(a) && OnRoad(b) && a.road == b.road) {
            d = GetOverlapTime(a, b, RoadLength(index, a.road));
        } else if (const auto* otherCar = dynamic_cast<const CarState*>(c); otherCar && ownCar) {
            d = AiGeomCarsTimeToCollision(*ownCar, *otherCar, kContactHorizon);
        }
        // The first candidate is recorded even without a finer time, and a negative best yields to
        // any later candidate. So other can be set while the result reports no contact; test the
        // time, not just the pointer.
        if (!*other || best < 0.0f || (d >= 0.0f && d < best)) {
            *other = c;
            best = d;
        }
    }
    return best;
}

// The matrix is set in either case. When relocating, startRoad changes only if a nearest position
// is found and otherwise keeps its old value, while extraWord is cleared regardless.
void SetPoseAndRelocate(CAiVehicle& vehicle, const qvMathMatrix& matrix, bool relocate) {
    vehicle.SetMatrix(matrix);
    if (!relocate) {
        return;
    }
    CRoadGraph* graph = CRoadGraph::GetGlobal();
    CRoad* road = graph ? graph->FindNearestRoad(matrix, true) : nullptr;
    CRoadData* data = road ? road->GetData() : nullptr;
    CRoadPos found;
    if (data && CRoad::FindNearestPosition(data, matrix, &found, nullptr, false)) {
        vehicle.startRoad = found;
    }
    vehicle.extraWord = 0;
}

}  // namespace AiLocalisation
