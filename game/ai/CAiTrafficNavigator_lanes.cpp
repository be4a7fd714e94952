// The traffic navigator's lateral moves: the lane changes (to reach the junction's lane, to move
// right out of an oncoming lane, to overtake a slower car and to move back right), the gap they need
// and their abort; and the part of the back-overtake decision that keeps a junction's queue waiting.

#include <algorithm>
#include <cmath>

#include "ai/AiLocalisation.h"
#include "ai/CAiTrafficNavigator.h"
#include "ai/CAiVehicle.h"
#include "ai/GS_AI.h"
#include "cars/CarState.h"
#include "qvMath/CRandom.h"
#include "world/RoadDataCache.h"
#include "world/RoadNetwork.h"

namespace {

constexpr float kShortChange = 10.0f;    // metres of a lane change at 1 m/s ...
constexpr float kLongChange = 200.0f;    // ... and at 50 m/s
constexpr float kRoomBehind = 10.0f;     // metres of road behind a car changing lanes
constexpr float kLaneChangeMinSpeed = 10.0f;
constexpr float kShiftTransition = 50.0f;
constexpr float kAbortTransition = 1000.0f;
constexpr float kAbortReach = 100.0f;
constexpr float kOvertakeReach = 350.0f;
constexpr float kFarFromJunction = 150.0f;
constexpr float kBlockedBeforeOvertake = 5.0f;
constexpr float kNoGap = 1000000.0f;

bool LocalisedOnRoad(const CarLocalisation& l) {
    return (l.flags & kCarLocalisationCodeMask) == kCarLocalisationOnRoad;
}
int32_t LocalisedWay(const CarLocalisation& l) { return (l.flags & kCarLocalisationDirectionBit) ? 1 : 0; }

// Metres along the travel direction of a U on a road of length r.
float Along(float u, int32_t way, float r) { return way == 1 ? u * r : (1.0f - u) * r; }

// A car's rear and front along the travel direction, and its speed along it.
struct Stretch {
    float rear = 0.0f, front = 0.0f, speed = 0.0f;
};
Stretch StretchOf(const CarLocalisation& l, int32_t way, float r) {
    const float a = Along(l.along[0], way, r), b = Along(l.along[1], way, r);
    return {std::min(a, b), std::max(a, b), way == 1 ? l.alongSpeed : -l.alongSpeed};
}

}  // namespace

bool CAiTrafficNavigator::IntervalsMeet(float p, float q, float t0, float t1, float r, float vq, float vp) {
    if (std::fabs(vp - vq) < 0.001f) {
        return p >= q - r && p <= q + r;
    }
    float ta = (p - q - r) / (vq - vp), tb = (p - q + r) / (vq - vp);
    if (ta > tb) {
        std::swap(ta, tb);
    }
    return tb > t0 && ta <= t1;
}

float CAiTrafficNavigator::GetLaneChangeLength(float speed) {
    return std::clamp((kLongChange - kShortChange) * (speed - 1.0f) / (50.0f - 1.0f) + kShortChange, kShortChange,
                      kLongChange);
}

const CarState* CAiTrafficNavigator::FindLaneCar(int32_t lane, bool ahead, float* gap, float* speed) const {
    *gap = kNoGap;
    *speed = 0.0f;
    if (!owner || !owner->car || !owner->startRoad.road) {
        return nullptr;
    }
    const CarState& own = *owner->car;
    const CarLocalisation& l = own.localisation;
    if (!LocalisedOnRoad(l)) {
        return nullptr;
    }
    const CRoadPos& p = owner->startRoad;
    float lo = 0.0f, hi = 0.0f;
    p.GetLaneEdgesV(lane, &lo, &hi);
    const int32_t way = LocalisedWay(l);
    const float centreU = 0.5f * (l.along[0] + l.along[1]);
    AiRoadObjects& index = GetAIService().roadObjects;
    const CarState* other = dynamic_cast<const CarState*>(
        AiLocalisation::FindNearestOnRoad(index, l.road, centreU, 0.5f * (lo + hi), p, ahead, own.serial));
    if (!other || !LocalisedOnRoad(other->localisation) || other->localisation.road != l.road) {
        return nullptr;
    }
    const float r = AiLocalisation::RoadLength(index, l.road);
    const Stretch mine = StretchOf(l, way, r), theirs = StretchOf(other->localisation, way, r);
    *gap = ahead ? theirs.rear - mine.front : mine.rear - theirs.front;
    *speed = theirs.speed;
    return other;
}

bool CAiTrafficNavigator::IsLaneChangeSafe(int32_t fromLane, int32_t toLane, float length) const {
    if (!owner || !owner->car || !owner->startRoad.road || !LocalisedOnRoad(owner->car->localisation)) {
        return false;
    }
    const CarLocalisation& l = owner->car->localisation;
    const int32_t way = LocalisedWay(l);
    const float r = AiLocalisation::RoadLength(GetAIService().roadObjects, l.road);
    const Stretch mine = StretchOf(l, way, r);
    if (mine.rear < kRoomBehind || r - mine.front < length + 1.0f) {
        return false;
    }
    float s = mine.speed;
    if (std::fabs(s) < kLaneChangeMinSpeed) {
        s = kLaneChangeMinSpeed;
    }
    const float t = length / std::fabs(s);
    float gap = 0.0f, speed = 0.0f;
    // Positions relative to this car's front (a and c) or rear (b).
    if (FindLaneCar(fromLane, true, &gap, &speed) &&
        IntervalsMeet(0.0f, gap, 0.0f, 0.5f * t, 1.0f, speed, mine.speed)) {
        return false;
    }
    if (FindLaneCar(toLane, false, &gap, &speed) &&
        IntervalsMeet(0.0f, -gap, 0.0f, t, 10.0f, 1.25f * speed, 0.75f * mine.speed)) {
        return false;
    }
    if (FindLaneCar(toLane, true, &gap, &speed) &&
        IntervalsMeet(0.0f, gap, 0.0f, t, 10.0f, 0.9f * speed, mine.speed)) {
        return false;
    }
    return true;
}

bool CAiTrafficNavigator::IsInLane(int32_t lane) const {
    if (!owner || !owner->car || !LocalisedOnRoad(owner->car->localisation) || !owner->startRoad.road) {
        return false;
    }
    const CarLocalisation& l = owner->car->localisation;
    const CRoadProfile* profile = owner->startRoad.GetProfile();
    if (!profile) {
        return false;
    }
    const int32_t way = LocalisedWay(l);
    return profile->GetLaneIndexAtOffset(l.lateral[0], way) == lane &&
           profile->GetLaneIndexAtOffset(l.lateral[1], way) == lane;
}

bool CAiTrafficNavigator::DecideLaneChange() {
    const CAiRouteRecord* next = nullptr;
    if (!owner || !owner->car || nextFrom.IsEmpty() || !NextRecord(&next) || next->kind != kAiRouteRecordRoad ||
        !owner->startRoad.road || manoeuvring || paused) {
        return false;
    }
    const CRoadPos& at = owner->startRoad;
    const int32_t lane = AiLocalisation::GetVehicleLane(owner->car->localisation, at);
    const float v = owner->speed;
    const float length = GetLaneChangeLength(v);
    const float tj = v > 1.0f ? distanceToRoadEnd / v : distanceToRoadEnd;
    const CRoadPart* part = at.GetPart();
    const int32_t n = part ? part->GetLaneCount(at.direction) : 0;
    int32_t target = lane;
    if ((lane >= n && n > 0) || (yieldMode && lane > 0 && distanceToRoadEnd > 50.0f)) {
        if (!IsLaneChangeSafe(lane, lane - 1, length)) {
            return false;
        }
        target = lane - 1;
    } else if (tj < 5.0f || distanceToRoadEnd < 2.0f * length) {
        const int32_t j = junctionLane;
        if (lane == j) {
            return false;
        }
        target = j - lane > 1 ? lane + 1 : (j - lane < -1 ? lane - 1 : j);
        if (distanceToRoadEnd <= length + 1.0f || !IsLaneChangeSafe(lane, target, length)) {
            return false;  // too late: the lane the car is in takes it through the junction
        }
    } else {
        const float desired =
            std::min(path.GetRecordSpeedLimit(*next), std::max(2.0f * targetSpeed, 0.1f * owner->maxSpeed));
        float d = 0.0f, w = 0.0f;
        const bool ahead = FindLaneCar(lane, true, &d, &w) != nullptr;
        const float closeness = std::clamp((kOvertakeReach - d) / 250.0f, 0.0f, 1.0f);
        const float slowness = desired > 0.0f ? std::clamp((1.0f - w / desired) / 0.7f, 0.0f, 1.0f) : 0.0f;
        const float junction = 1.0f - std::clamp((10.0f - tj) / 9.0f, 0.0f, 1.0f);
        const float reversing = 1.0f - std::clamp(-w / 30.0f, 0.0f, 1.0f);
        const float desire = slowness * closeness * junction * reversing;
        const CRoadProfile* profile = next->roadPos.GetProfile();
        const int32_t lanes = profile ? profile->GetLaneCount() : 0;
        if (ahead && desire >= 0.5f) {
            for (const int32_t candidate : {lane + 1, lane - 1}) {
                if ((candidate == lane + 1 && candidate >= lanes) ||
                    (candidate == lane - 1 && (lane <= 0 || desire < 0.85f))) {
                    continue;
                }
                float gap = 0.0f, speed = 0.0f;
                const bool other = FindLaneCar(candidate, true, &gap, &speed) != nullptr;
                if ((!other || speed > w + 3.0f) && IsLaneChangeSafe(lane, candidate, length)) {
                    target = candidate;
                    break;
                }
            }
        }
        if (target == lane && lane > 0 && distanceToRoadEnd > kFarFromJunction && desired > 0.0f) {
            float g = 0.0f, u = 0.0f;
            if (!FindLaneCar(lane, false, &g, &u)) {
                g = kNoGap;
                u = 0.0f;
            }
            float gap = 0.0f, speed = 0.0f;
            const bool right = FindLaneCar(lane - 1, true, &gap, &speed) != nullptr;
            if (g < 3.0f * u && u - 0.95f * v > 0.0f &&
                (!right || (speed >= desired && gap > 10.0f) || gap > kFarFromJunction) &&
                IsLaneChangeSafe(lane, lane - 1, length)) {
                target = lane - 1;
            }
        }
    }
    if (target == lane) {
        return false;
    }
    CRoadPos end = at;
    if (!end.Advance(length, true)) {
        return false;
    }
    const float from = GetLaneOffset(at, lane, -2.0f), to = GetLaneOffset(end, target, -2.0f);
    path.Reset(true);
    path.AddShiftSpan(at, end, from, to, GetLaneSpeedLimit(end), kShiftTransition);
    pathEnd = end;
    pathLane = target;
    manoeuvring = 1;
    targetLane = target;
    CJunction* junction = end.road->GetJunction(end.direction);
    if (junctionLane != target && junction && nextFrom.road && target < end.road->GetLaneCount(end.direction)) {
        const int32_t kept = turnCode;
        bool special = false;
        if (ChooseJunctionLane(junction, end.road, nextFrom.road, target, &special) == target) {
            junctionLane = target;
            exitLane = GetExitLane(nextFrom, legTo, target);
        }
        turnCode = kept;
    }
    return true;
}

bool CAiTrafficNavigator::CheckLaneChangeAbort() {
    if (state.current != kAiTrafficLaneChange || !owner || !owner->car || !owner->startRoad.road ||
        !LocalisedOnRoad(owner->car->localisation)) {
        return false;
    }
    const CarLocalisation& l = owner->car->localisation;
    const CRoadPos& at = owner->startRoad;
    if (at.GetLaneIndexAtOffset(l.lateral[0]) == targetLane && at.GetLaneIndexAtOffset(l.lateral[1]) == targetLane) {
        return false;
    }
    const float h = 0.5f * owner->car->motion.box[2] + 2.0f;
    if (AiLocalisation::IsLaneFree(GetAIService().roadObjects, targetLane, owner->car, at, 0.0f, -h, h)) {
        return false;
    }
    CRoadPos end = at;
    end.Advance(kAbortReach, true);
    const int32_t back = at.GetLaneIndexAtOffset(l.lateral[0]);
    float lo = 0.0f, hi = 0.0f;
    end.GetLaneEdgesV(back, &lo, &hi);
    path.Reset(true);
    path.AddShiftSpan(at, end, 0.5f * (l.lateral[0] + l.lateral[1]), 0.5f * (lo + hi), GetLaneSpeedLimit(end),
                      kAbortTransition);
    pathLane = back;
    pathEnd = end;
    return true;
}

void CAiTrafficNavigator::UpdateLaneChange() {
    if (!Step(4, -1)) {
        return;
    }
    UpdateFollowSpeed(targetLane);
    const CAiRouteRecord* next = nullptr;
    if (CheckLaneChangeAbort()) {
        state.Request(kAiTrafficOnRoad);
    } else if (NextRecord(&next) && next->kind == kAiRouteRecordRoad &&
               next->roadPos.GetDistanceToRoadEnd(next->roadPos.road ? next->roadPos.road->GetData() : nullptr,
                                                  false) < 5.0f) {
        state.Request(kAiTrafficOnRoad);
    } else if (IsInLane(targetLane)) {
        currentLane = targetLane;
        state.Request(kAiTrafficOnRoad);
    }
}

bool CAiTrafficNavigator::DecideBackOvertake() {
    const float now = CAiVehicle::Now();
    const float blocked = blockedSince < 0.0f ? 0.0f : std::max(now - blockedSince, 0.0f);
    if (blocked < kBlockedBeforeOvertake) {
        return false;
    }
    const CAiRouteRecord* next = nullptr;
    if (!NextRecord(&next) || next->kind != kAiRouteRecordRoad || !owner || !owner->car ||
        !LocalisedOnRoad(owner->car->localisation)) {
        blockedSince = now;
        return false;
    }
    int32_t reason = 0;
    if (distanceToRoadEnd < kFarFromJunction && junctionCheck && IsJunctionBlocked(&reason, false)) {
        blockedSince = now;  // a queue at a junction waits its turn
        return false;
    }
    // Backing out of the queue is not built: the test is refused and repeats.
    blockedSince -= CRandom::GetUnit(owner->seed);
    return false;
}
