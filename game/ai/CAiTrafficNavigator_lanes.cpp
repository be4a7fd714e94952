// The traffic navigator's lateral moves: the lane changes (to reach the junction's lane, to move
// right out of an oncoming lane, to overtake a slower car and to move back right), the gap they need
// and their abort; backing out of a standing queue to pass it (the back-overtake states) and moving
// to the road's edge for a pursuing police car.

#include <algorithm>
#include <cmath>

#include "ai/AiLocalisation.h"
#include "ai/AiObjectPlacement.h"
#include "ai/CAiLoco.h"
#include "ai/CAiTrafficNavigator.h"
#include "ai/CAiVehicle.h"
#include "ai/GS_AI.h"
#include "cars/CarState.h"
#include "qvMath/CRandom.h"
#include "world/RoadDataCache.h"
#include "world/RoadNetwork.h"

namespace {

// Decides on sideways moves and lays the path for them, replacing the current path by a span that
// shifts from one lateral offset to another. The tests compare this car with its neighbours
// through their road localisation, turned into metres along this car's travel direction so that
// one gap calculation serves both ways of the road. A move once begun lives on in the manoeuvring
// flag, the target lane and the path's end and lane, which the later updates read. The
// back-overtake also fills a record with its start and distances, and this must happen before its
// states run. Yielding to police replaces the same path, so it holds still while a manoeuvre is
// under way.
constexpr float kShortChange = 10.0f;    // metres of a lane change at 1 m/s ...
constexpr float kLongChange = 200.0f;    // ... and at 50 m/s
constexpr float kRoomBehind = 10.0f;     // metres of road behind a car changing lanes
constexpr float kLaneChangeMinSpeed = 10.0f;
constexpr float kShiftTransition = 50.0f;
constexpr float kAbortTransition = 1000.0f;
constexpr float kAbortReach = 100.0f;
// With the divisor of 250 in the lane change decision, a car ahead counts fully up to 100 m and
// not at all from 350 m.
constexpr float kOvertakeReach = 350.0f;
constexpr float kFarFromJunction = 150.0f;
constexpr float kBlockedBeforeOvertake = 5.0f;
constexpr float kNoGap = 1000000.0f;
constexpr float kStopLineClearance = 1.0f;  // metres a lane change ends at least before its stop line
constexpr float kQueueGap = 20.0f;          // metres between two cars of one queue at most
// Size of the buffer for one queue search; cars beyond it do not lengthen the queue.
constexpr int32_t kQueueCars = 16;
constexpr float kOncomingQueueMax = 200.0f;  // metres of queue at most passed in an oncoming lane
constexpr float kReverseClearFrom = 5.0f;   // metres behind the reverse distance kept free
constexpr float kReverseHorizon = 10.0f;    // seconds
constexpr float kPassHorizon = 20.0f;       // seconds the passing lane must stay free
constexpr float kPassBehind = 5.0f;         // metres behind the car the passing lane must be free
constexpr float kHoldTime = 0.1f;           // seconds BACK-OVERTAKE1 holds the car before moving
constexpr float kOvertakeRunOn = 20.0f;     // metres of the target lane after the shift
constexpr float kYieldPause = 5.0f;         // seconds between two changes of the yield
constexpr float kYieldReach = 500.0f;       // metres along the road a police car is looked for
constexpr float kYieldTooClose = 25.0f;     // metres: a police car this near does not start a yield
constexpr int32_t kYieldCars = 32;
constexpr float kYieldShortest = 10.0f;     // metres of the shift to the edge, at the car's speed in m/s ...
constexpr float kYieldLongest = 50.0f;      // ... within these
constexpr int32_t kCheckSaysBrake = 2;      // the collision check's "brake"

// The flags hold the direction bit besides the code, so the code is masked out before the
// comparison.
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
// The two ends swap roles with the direction, hence the minimum and maximum. On a 200 m road, ends
// at U 0.50 and 0.52 give 100 to 104 m for way 1 and 96 to 100 m for way 0. The speed is kept
// along rising U, so it changes sign for way 0.
Stretch StretchOf(const CarLocalisation& l, int32_t way, float r) {
    const float a = Along(l.along[0], way, r), b = Along(l.along[1], way, r);
    return {std::min(a, b), std::max(a, b), way == 1 ? l.alongSpeed : -l.alongSpeed};
}

}  // namespace

bool CAiTrafficNavigator::IntervalsMeet(float p, float q, float t0, float t1, float r, float vq, float vp) {
    // With nearly equal speeds the distance stays as it is, and the division below would blow up;
    // the present distance decides.
    if (std::fabs(vp - vq) < 0.001f) {
        return p >= q - r && p <= q + r;
    }
    // Solves for the two moments at which the points are exactly r apart. With p 0 at 20 m/s, q 30
    // at 10 m/s and r 10 the results are 4 s and 2 s, swapped below into a meeting from 2 s to 4
    // s.
    float ta = (p - q - r) / (vq - vp), tb = (p - q + r) / (vq - vp);
    if (ta > tb) {
        std::swap(ta, tb);
    }
    // The meeting must overlap the time window; one that ended before t0 does not count.
    return tb > t0 && ta <= t1;
}

float CAiTrafficNavigator::GetLaneChangeLength(float speed) {
    // Linear between the two ends and clamped outside them: 25.5 m/s gives 190 * 24.5 / 49 + 10 =
    // 105 m, and a standing car gets 10 m.
    return std::clamp((kLongChange - kShortChange) * (speed - 1.0f) / (50.0f - 1.0f) + kShortChange, kShortChange,
                      kLongChange);
}

// Each return without a car leaves the gap at 1000000 m and the speed at 0. Callers depend on
// this: DecideBackOvertake ignores the returned pointer and reads just the gap.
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
    // The search runs along the middle of the lane, so the lane's edges are averaged into one
    // lateral position.
    p.GetLaneEdgesV(lane, &lo, &hi);
    const int32_t way = LocalisedWay(l);
    const float centreU = 0.5f * (l.along[0] + l.along[1]);
    AiRoadObjects& index = GetAIService().roadObjects;
    const CarState* other = dynamic_cast<const CarState*>(
        AiLocalisation::FindNearestOnRoad(index, l.road, centreU, 0.5f * (lo + hi), p, ahead, own.serial));
    // Both stretches are measured with this road's length, so a car localised on another road
    // would give a meaningless gap.
    if (!other || !LocalisedOnRoad(other->localisation) || other->localisation.road != l.road) {
        return nullptr;
    }
    const float r = AiLocalisation::RoadLength(index, l.road);
    // The gap runs from bumper to bumper and turns negative when the cars overlap lengthwise. The
    // other car's speed is taken along this car's direction, so an oncoming car has a negative
    // one.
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
    // The change must fit on the road with 1 m to spare, and its first 10 m behind the car must
    // exist too.
    if (mine.rear < kRoomBehind || r - mine.front < length + 1.0f) {
        return false;
    }
    float s = mine.speed;
    // A crawling car is timed as if at 10 m/s, otherwise its change would seem to last very long:
    // 10 m then takes 1 s. The raw speed still goes into the meeting tests below.
    if (std::fabs(s) < kLaneChangeMinSpeed) {
        s = kLaneChangeMinSpeed;
    }
    const float t = length / std::fabs(s);
    float gap = 0.0f, speed = 0.0f;
    // Positions relative to this car's front (a and c) or rear (b).
    if (FindLaneCar(fromLane, true, &gap, &speed) &&
        IntervalsMeet(0.0f, gap, 0.0f, 0.5f * t, 1.0f, speed, mine.speed)) {
        // The car ahead in the lane being left matters for the first half of the change, and needs
        // just 1 m of clearance.
        return false;
    }
    // Pessimistic toward a car coming from behind: it is taken 25 % faster and this car 25 %
    // slower. With both at 20 m/s and a gap of 30 m, that is 25 against 15 m/s, so they come
    // within 10 m after 2 s, and a change of about 4.2 s is refused.
    if (FindLaneCar(toLane, false, &gap, &speed) &&
        IntervalsMeet(0.0f, -gap, 0.0f, t, 10.0f, 1.25f * speed, 0.75f * mine.speed)) {
        return false;
    }
    // The car ahead in the new lane is taken 10 % slower than it is, again with 10 m to keep.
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
    // Both sides of the car must lie in the lane; a car straddling a line is in neither.
    return profile->GetLaneIndexAtOffset(l.lateral[0], way) == lane &&
           profile->GetLaneIndexAtOffset(l.lateral[1], way) == lane;
}

// Tries the reasons for a change by rank: leaving an oncoming lane or yielding, then the
// junction's lane when it is near, then overtaking, then moving back right. The first two return
// at once when their change is unsafe. Nothing of the navigator is altered until the target and
// the path's end are settled; the state request is left to the caller.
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
    // Seconds to the road's end. At 1 m/s or less the metres stand in for seconds, which avoids
    // dividing by almost nothing and joins smoothly at 1 m/s.
    const float tj = v > 1.0f ? distanceToRoadEnd / v : distanceToRoadEnd;
    const CRoadPart* part = at.GetPart();
    // Lanes are numbered from the right, so an index at or above this count lies in the oncoming
    // half.
    const int32_t n = part ? part->GetLaneCount(at.direction) : 0;
    int32_t target = lane;
    const bool leaving = lane >= n && n > 0;  // out of an oncoming lane whatever the junction
    if (leaving || (yieldMode && lane > 0 && distanceToRoadEnd > 50.0f)) {
        if (!IsLaneChangeSafe(lane, lane - 1, length)) {
            return false;
        }
        target = lane - 1;
    } else if (tj < 5.0f || distanceToRoadEnd < 2.0f * length) {
        // Less than 5 s or two change lengths from the road's end, the junction's lane alone
        // decides and overtaking is no longer considered.
        const int32_t j = junctionLane;
        if (lane == j) {
            return false;
        }
        // One lane at a time: from lane 0 toward lane 2 the target is 1, and a later decision
        // takes the rest.
        target = j - lane > 1 ? lane + 1 : (j - lane < -1 ? lane - 1 : j);
        if (distanceToRoadEnd <= length + 1.0f || !IsLaneChangeSafe(lane, target, length)) {
            return false;  // too late: the lane the car is in takes it through the junction
        }
    } else {
        // The wished speed may be twice the current target, so a car held at 5 m/s behind another
        // still wants 10 m/s. The tenth of the car's maximum keeps the wish above zero when the
        // target is 0, and the next record's limit caps it.
        const float desired =
            std::min(path.GetRecordSpeedLimit(*next), std::max(2.0f * targetSpeed, 0.1f * owner->maxSpeed));
        float d = 0.0f, w = 0.0f;
        const bool ahead = FindLaneCar(lane, true, &d, &w) != nullptr;
        const float closeness = std::clamp((kOvertakeReach - d) / 250.0f, 0.0f, 1.0f);
        // Counts fully once the car ahead drives at 30 % of the wished speed or less, and not at
        // all when it drives at that speed.
        const float slowness = desired > 0.0f ? std::clamp((1.0f - w / desired) / 0.7f, 0.0f, 1.0f) : 0.0f;
        // Rises from 0 at 1 s before the road's end to 1 at 10 s. It alone keeps the product below
        // 0.5 until 5.5 s remain.
        const float junction = 1.0f - std::clamp((10.0f - tj) / 9.0f, 0.0f, 1.0f);
        // An oncoming car in this lane has a negative speed; at -30 m/s the desire to overtake it
        // is gone.
        const float reversing = 1.0f - std::clamp(-w / 30.0f, 0.0f, 1.0f);
        // One factor near zero vetoes the overtaking. Wishing for 20 m/s behind a car at 10 m/s,
        // 150 m ahead and far from the junction, gives 0.71 * 0.8 = 0.57: enough for the left
        // lane, too little for the right.
        const float desire = slowness * closeness * junction * reversing;
        const CRoadProfile* profile = next->roadPos.GetProfile();
        const int32_t lanes = profile ? profile->GetLaneCount() : 0;
        if (ahead && desire >= 0.5f) {
            // The left lane is tried first; passing on the right needs a desire of 0.85.
            for (const int32_t candidate : {lane + 1, lane - 1}) {
                if ((candidate == lane + 1 && candidate >= lanes) ||
                    (candidate == lane - 1 && (lane <= 0 || desire < 0.85f))) {
                    continue;
                }
                float gap = 0.0f, speed = 0.0f;
                const bool other = FindLaneCar(candidate, true, &gap, &speed) != nullptr;
                // The other lane must bring a gain: no car ahead in it, or one more than 3 m/s
                // faster than the car being passed.
                if ((!other || speed > w + 3.0f) && IsLaneChangeSafe(lane, candidate, length)) {
                    target = candidate;
                    break;
                }
            }
        }
        // Moving back right is considered only when no overtaking was chosen and more than 150 m
        // remain.
        if (target == lane && lane > 0 && distanceToRoadEnd > kFarFromJunction && desired > 0.0f) {
            float g = 0.0f, u = 0.0f;
            if (!FindLaneCar(lane, false, &g, &u)) {
                g = kNoGap;
                u = 0.0f;
            }
            float gap = 0.0f, speed = 0.0f;
            const bool right = FindLaneCar(lane - 1, true, &gap, &speed) != nullptr;
            // Asks for a follower less than 3 s behind that is faster than 95 % of this car's
            // speed: at 20 m/s it must be within 60 m. Without a follower its speed is 0 and the
            // test fails, so the car keeps its lane.
            if (g < 3.0f * u && u - 0.95f * v > 0.0f &&
                (!right || (speed >= desired && gap > 10.0f) || gap > kFarFromJunction) &&
                IsLaneChangeSafe(lane, lane - 1, length)) {
                target = lane - 1;
            }
        }
    }
    // Leaving an oncoming lane is exempt from the room needed before the junction.
    if (target == lane || (!leaving && !EndsBeforeJunction(length))) {
        return false;
    }
    CRoadPos end = at;
    // Tested before the path is reset, so a failure here leaves the old path intact.
    if (!end.Advance(length, true)) {
        return false;
    }
    // The preference -2 lies outside [-1, 1], which makes GetLaneOffset use the navigator's own
    // preference.
    const float from = GetLaneOffset(at, lane, -2.0f), to = GetLaneOffset(end, target, -2.0f);
    path.Reset(true);
    path.AddShiftSpan(at, end, from, to, GetLaneSpeedLimit(end), kShiftTransition);
    pathEnd = end;
    pathLane = target;
    // Blocks a second lane change and a change of the yield until it is cleared, as both would
    // overwrite this path.
    manoeuvring = 1;
    targetLane = target;
    AdoptJunctionLane(end, target);
    return true;
}

void CAiTrafficNavigator::AdoptJunctionLane(const CRoadPos& at, int32_t lane) {
    CJunction* junction = at.road ? at.road->GetJunction(at.direction) : nullptr;
    // A lane beyond the travel direction's own lanes is never adopted, since it cannot lead into
    // the junction.
    if (junctionLane == lane || !junction || !nextFrom.road || lane >= at.road->GetLaneCount(at.direction)) {
        return;
    }
    // ChooseJunctionLane stores a turn code as it works, so the navigator's own is put back
    // whatever the answer.
    const int32_t kept = turnCode;
    bool special = false;
    // The lane is adopted when the chooser, started from it, answers with that same lane. The exit
    // lane depends on the entry lane and is derived again with it.
    if (ChooseJunctionLane(junction, at.road, nextFrom.road, lane, &special) == lane) {
        junctionLane = lane;
        exitLane = GetExitLane(nextFrom, legTo, lane);
    }
    turnCode = kept;
}

bool CAiTrafficNavigator::EndsBeforeJunction(float length) const {
    // The stop distance is never below 0, so a change running past the road's end gives 0 and
    // fails against the 1 m of clearance. If 22 m remain after the change and the car may have to
    // wait, it needs less than 21 m to brake.
    const float room = GetStopDistance(distanceToRoadEnd - length);
    return room > (junctionCheck ? GetStopBraking() : 0.0f) + kStopLineClearance;
}

bool CAiTrafficNavigator::CheckLaneChangeAbort() {
    if (state.current != kAiTrafficLaneChange || !owner || !owner->car || !owner->startRoad.road ||
        !LocalisedOnRoad(owner->car->localisation)) {
        return false;
    }
    const CarLocalisation& l = owner->car->localisation;
    const CRoadPos& at = owner->startRoad;
    // With both sides in the target lane the change is as good as done and there is nothing to go
    // back from.
    if (at.GetLaneIndexAtOffset(l.lateral[0]) == targetLane && at.GetLaneIndexAtOffset(l.lateral[1]) == targetLane) {
        return false;
    }
    // Half the car's length and 2 m more, used both forward and backward: 4.25 m each way for a
    // car of 4.5 m.
    const float h = 0.5f * owner->car->motion.box[2] + 2.0f;
    if (AiLocalisation::IsLaneFree(GetAIService().roadObjects, targetLane, owner->car, at, 0.0f, -h, h)) {
        return false;
    }
    CRoadPos end = at;
    end.Advance(kAbortReach, true);
    // The lane under one side of the car is the one to return to.
    const int32_t back = at.GetLaneIndexAtOffset(l.lateral[0]);
    float lo = 0.0f, hi = 0.0f;
    end.GetLaneEdgesV(back, &lo, &hi);
    path.Reset(true);
    // Starts from the car's actual lateral middle, not from a lane's, because the car is caught
    // partway across and the path must not jump sideways.
    path.AddShiftSpan(at, end, 0.5f * (l.lateral[0] + l.lateral[1]), 0.5f * (lo + hi), GetLaneSpeedLimit(end),
                      kAbortTransition);
    pathLane = back;
    pathEnd = end;
    return true;
}

void CAiTrafficNavigator::UpdateLaneChange() {
    // Mask 4 leaves the following speed out of the common step, as it is computed next for the
    // target lane. A false result means the step has already sent the car elsewhere, so no state
    // is requested on top of it.
    if (!Step(4, -1)) {
        return;
    }
    UpdateFollowSpeed(targetLane);
    const CAiRouteRecord* next = nullptr;
    // The abort comes first, because it replaces the path that the other two tests would judge as
    // finished.
    if (CheckLaneChangeAbort()) {
        state.Request(kAiTrafficOnRoad);
    } else if (NextRecord(&next) && next->kind == kAiRouteRecordRoad &&
               next->roadPos.GetDistanceToRoadEnd(next->roadPos.road ? next->roadPos.road->GetData() : nullptr,
                                                  false) < 5.0f) {
        // With less than 5 m of road left on the record the change ends even if the car is not
        // fully in its lane.
        state.Request(kAiTrafficOnRoad);
    } else if (IsInLane(targetLane)) {
        currentLane = targetLane;
        state.Request(kAiTrafficOnRoad);
    }
}

// ---------------------------------------------------------------------------------------------------
// Backing out of a standing queue

bool CAiTrafficNavigator::FindQueueEnd(const CRoadPos& position, int32_t lane, float* distance, float* queueEndU,
                                       float* gapEndU) const {
    *distance = 0.0f;
    *queueEndU = *gapEndU = 0.0f;
    CRoadData* data = position.road ? position.road->GetData() : nullptr;
    if (!data || !(data->GetTotalLength() > 0.0f)) {
        return false;
    }
    const float r = data->GetTotalLength();
    const bool forwards = position.direction == 1;
    // Along the travel direction: 0 at the road's end behind, 1 at the one ahead.
    const auto along = [forwards](float u) { return forwards ? u : 1.0f - u; };
    // The mirror undoes itself, 1 - (1 - u) = u, so the same function turns the results back into
    // the road's U at the end.
    const float at = along(CRoad::SegmentPosToU(data, position));
    const NetworkedGameObject* cars[kQueueCars] = {};
    // The window runs from the car to the road's end. The loop below depends on the cars coming in
    // order along the travel direction.
    const int32_t count = AiLocalisation::CollectCarsInWindow(GetAIService().roadObjects, position, at, 1.0f, lane,
                                                              cars, kQueueCars);
    bool queue = false;
    float end = 0.0f, gap = 1.0f;
    for (int32_t i = 0; i < count; ++i) {
        if (owner && cars[i] == owner->car) {
            continue;
        }
        const CarLocalisation& l = cars[i]->localisation;
        // The near end is the rear of a car seen in the travel direction, which is the lower U
        // forwards and the higher one backwards.
        const float nearEnd = along(forwards ? l.along[0] : l.along[1]);
        const float farEnd = along(forwards ? l.along[1] : l.along[0]);
        // Chains cars while each gap is at most 20 m. On a 1000 m road, cars at 0.100 to 0.105,
        // 0.115 to 0.120 and from 0.200 on give a queue ending at 0.120 and a gap ending at 0.200,
        // as 10 m joins and 80 m does not.
        if (!queue) {
            queue = true;
            end = farEnd;
        } else if ((nearEnd - end) * r <= kQueueGap) {
            end = farEnd;
        } else {
            gap = nearEnd;
            break;
        }
    }
    if (!queue) {
        *distance = (1.0f - at) * r;
        return false;
    }
    *distance = r * std::fabs(end - at);
    *queueEndU = along(end);
    *gapEndU = along(gap);
    return true;
}

bool CAiTrafficNavigator::DecideBackOvertake() {
    const float now = CAiVehicle::Now();
    // A negative start means the car is not blocked and counts as 0 s.
    const float blocked = blockedSince < 0.0f ? 0.0f : std::max(now - blockedSince, 0.0f);
    if (blocked < kBlockedBeforeOvertake) {
        return false;
    }
    const CAiRouteRecord* next = nullptr;
    if (!NextRecord(&next) || next->kind != kAiRouteRecordRoad || !owner || !owner->car ||
        !LocalisedOnRoad(owner->car->localisation) || !owner->startRoad.road) {
        // Starts the count again, so the conditions are next looked at after another full 5 s.
        blockedSince = now;
        return false;
    }
    int32_t reason = 0;
    if (distanceToRoadEnd < kFarFromJunction && junctionCheck && IsJunctionBlocked(&reason, false)) {
        blockedSince = now;  // a queue at a junction waits its turn
        return false;
    }
    const auto refuse = [this]() {
        blockedSince -= CRandom::GetUnit(owner->seed);  // the test comes back a little later
        return false;
    };
    AiRoadObjects& index = GetAIService().roadObjects;
    const CRoadPos& at = owner->startRoad;
    const int32_t lane = AiLocalisation::GetVehicleLane(owner->car->localisation, at);
    const float carLength = owner->car->motion.box[2];
    float ahead = 0.0f, aheadSpeed = 0.0f;
    // With no car ahead the gap stays at 1000000 m, which makes the reverse distance 0.
    FindLaneCar(lane, true, &ahead, &aheadSpeed);
    // Backs up just enough for one car's length of room: a car of 4.5 m standing 1.5 m behind the
    // next reverses 3 m and then shifts over 9 m.
    const float reverse = std::max(carLength - ahead, 0.0f);
    const float overtake = 2.0f * carLength;
    // Checked just when reversing is needed: for 3 m of reverse the lane must be free from 8 m to
    // 1 m behind the car.
    if (reverse > 0.0f &&
        !AiLocalisation::IsLaneFree(index, lane, owner->car, at, kReverseHorizon, -(reverse + kReverseClearFrom), -1.0f)) {
        return refuse();
    }
    const CRoadPart* part = at.GetPart();
    const int32_t own = part ? part->GetLaneCount(at.direction) : 0;
    // Where the road lies between type 2 junctions the oncoming lanes count as none, so the car
    // cannot choose one to pass in.
    const int32_t oncoming =
        at.road->IsBetweenType2Junctions() || !part ? 0 : part->GetLaneCount(at.direction == 1 ? 0 : 1);
    float queue = 0.0f, queueEnd = 0.0f, gapEnd = 0.0f;
    if (!FindQueueEnd(at, lane, &queue, &queueEnd, &gapEnd)) {
        return refuse();
    }
    // The passing lane must be free from 5 m behind the car to past the queue by the overtaking
    // distance: 39 m ahead for a queue of 30 m and 9 m of overtaking.
    const auto freeToPass = [&](int32_t candidate) {
        return AiLocalisation::IsLaneFree(index, candidate, owner->car, at, kPassHorizon, -kPassBehind,
                                          queue + overtake);
    };
    const int32_t down = lane - 1, up = lane + 1;
    const bool downFree = down >= 0 && freeToPass(down);
    const bool upFree = up < own + oncoming && freeToPass(up);
    int32_t chosen = -1;
    if (downFree && !(down >= own && upFree)) {
        chosen = down;
    } else if (upFree) {
        chosen = up;
    }
    // Along an oncoming lane a queue of more than 200 m is not passed, as the car would stay there
    // too long.
    if (chosen < 0 || (chosen >= own && queue > kOncomingQueueMax)) {
        return refuse();
    }
    // The record is filled after the last refusal, so it is marked active for an accepted move
    // alone. The start point measures the reverse and the start time the hold.
    backOvertake.active = 1;
    backOvertake.start = owner->GetMatrix().row[3];
    backOvertake.start.w = 1.0f;
    backOvertake.startTime = now;
    backOvertake.reverseDistance = reverse;
    backOvertake.overtakeDistance = overtake;
    targetLane = chosen;
    return true;
}

bool CAiTrafficNavigator::StartOvertakePath() {
    const CAiRouteRecord* next = nullptr;
    if (!owner || !owner->car || !NextRecord(&next) || next->kind != kAiRouteRecordRoad || !next->roadPos.road) {
        return false;
    }
    CRoad* road = next->roadPos.road;
    CRoadData* data = road->GetData();
    // Must come before the localisation is read: the car may have reversed since the move was
    // decided, and the path has to start where it stands now.
    AiPlaceObjectNearCarStates(GetAIService().roadObjects, false, *owner->car);
    const CarLocalisation& l = owner->car->localisation;
    if (!data || !LocalisedOnRoad(l) || l.road != road->GetId()) {
        return false;  // the car is not beside its path's road
    }
    CRoadPos from;
    CRoad::UToSegmentPos(data, 0.5f * (l.along[0] + l.along[1]), &from);
    from.SetDirection(next->roadPos.direction, true);
    CRoadPos to = from;
    // Still before the reset, so a road too short for the shift keeps the previous path.
    if (!to.Advance(backOvertake.overtakeDistance, true)) {
        return false;
    }
    const int32_t lane = AiLocalisation::GetVehicleLane(l, from);
    path.Reset(true);
    path.AddShiftSpan(from, to, GetLaneOffset(from, lane, -2.0f), GetLaneOffset(to, targetLane, -2.0f),
                      GetLaneSpeedLimit(from), kAbortTransition);
    pathEnd = to;
    pathLane = targetLane;
    CRoadPos runOn = to;
    // The run-on is optional. When it does not fit, the path ends with the shift and the end
    // stored above stays valid.
    if (runOn.Advance(kOvertakeRunOn, true)) {
        CRoadPos end;
        if (path.AddLaneSpan(to, runOn, GetLaneOffset(to, targetLane, -2.0f), GetLaneOffset(runOn, targetLane, -2.0f),
                             &end, GetLaneSpeedLimit(to))) {
            pathEnd = end;
        }
    }
    manoeuvring = 1;
    AdoptJunctionLane(from, targetLane);
    return true;
}

void CAiTrafficNavigator::SetBrakeToReverse(bool on) {
    if (qvPhysVehicle* v = owner ? owner->GetPhysVehicle() : nullptr) {
        // Held until the end of the block, so the flag is written under it.
        AiPhysicsWrite hold(v);
        v->reverseAllowed = on ? 1 : 0;
    }
}

void CAiTrafficNavigator::EndBackOvertake() {
    SetBrakeToReverse(false);
    backOvertake.active = 0;
}

// States 10 to 14. The first three and the cancel drive the car by fixed commands: waiting, reversing
// on the brake, stopping the reverse on the throttle; the fourth drives the path into the other lane.
bool CAiTrafficNavigator::OnBackOvertake(int32_t event, int32_t s) {
    CAiLoco* loco = owner ? owner->loco : nullptr;
    // Following the navigation is switched off first; otherwise the path would steer and drive
    // against the fixed command.
    const auto command = [loco](float throttle, float brake) {
        if (loco) {
            loco->SetFollowNavigation(false);
            loco->SetCommand(throttle, brake, 0.0f, 0.0f, 0.0f);
        }
    };
    // Gives the car back to the navigation on leaving a state with fixed commands. The fourth
    // state follows the path already and needs no such step.
    if (event == 2 && s != kAiTrafficBackOvertake4 && loco) {
        loco->SetFollowNavigation(true);
    }
    const float now = CAiVehicle::Now();
    const float speed = owner ? owner->speed : 0.0f;
    switch (s) {
        case kAiTrafficBackOvertake1:
            if (event == 1) {
                command(0.0f, 0.0f);
                // Granted here, ahead of the next state, whose full brake backs the car up only
                // with this permission.
                SetBrakeToReverse(true);
                if (owner) {
                    // Negative draws keep silent, and they make up two thirds of the range, so
                    // many cars wait without the horn.
                    const float urgency = CRandom::GetFloat(owner->seed, -1.0f, 0.5f);
                    if (urgency >= 0.0f) {
                        owner->signals.Honk(urgency, now);
                    }
                }
            } else if (event == 0) {
                command(0.0f, 0.0f);
                if (now - backOvertake.startTime > kHoldTime) {
                    // Three ways on: reverse first when room is lacking, start passing at once
                    // when there is enough, or give up and return to the stacked state when no
                    // path can be laid.
                    if (backOvertake.reverseDistance > 0.0f) {
                        state.Request(kAiTrafficBackOvertake2);
                    } else if (StartOvertakePath()) {
                        state.Request(kAiTrafficBackOvertake4);
                    } else {
                        EndBackOvertake();
                        PopState();
                    }
                }
            }
            return true;
        case kAiTrafficBackOvertake2:
            if (event == 1) {
                // Full brake, which drives the car backwards once the reverse permission is set.
                command(0.0f, 1.0f);
            } else if (event == 0 && (!loco || !loco->IsPhysical())) {
                state.Request(kAiTrafficBackOvertakeCancel);  // only the physics backs a car up on the brake
            } else if (event == 0 && owner) {
                const qvMathVec p = owner->GetMatrix().row[3];
                const float dx = p.x - backOvertake.start.x, dy = p.y - backOvertake.start.y,
                            dz = p.z - backOvertake.start.z;
                const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
                const float remaining = backOvertake.reverseDistance - d;
                const float braking = owner->GetCurveLateralFactor(std::fabs(speed), 0.0f, owner->GetStartRoadGrade());
                // The reverse ends when the braking distance reaches what is left of it. At least
                // a tenth must be covered first, 0.3 m of 3 m, so that a short reverse is not cut
                // off before it starts.
                if (braking >= remaining && d > 0.1f * backOvertake.reverseDistance) {
                    state.Request(kAiTrafficBackOvertake3);
                } else if (CheckObstacle() == kCheckSaysBrake) {
                    // An obstacle calling for the brake ends the whole move, not just the reverse.
                    state.Request(kAiTrafficBackOvertakeCancel);
                }
            }
            return true;
        case kAiTrafficBackOvertake3:
            if (event == 1) {
                // Full throttle slows the backward motion; the speed is negative until the car has
                // stopped, which the update waits for.
                command(1.0f, 0.0f);
            } else if (event == 0 && speed >= 0.0f) {
                if (StartOvertakePath()) {
                    state.Request(kAiTrafficBackOvertake4);
                } else {
                    EndBackOvertake();
                    PopState();
                }
            }
            return true;
        case kAiTrafficBackOvertake4:
            if (event == 0) {
                UpdateBackOvertake4();
                return true;
            }
            // The record is dropped on leaving the last state. The three before it keep it on
            // leaving, because the next one still reads its distances.
            if (event == 2) {
                EndBackOvertake();
                return true;
            }
            return false;
        case kAiTrafficBackOvertakeCancel:
            if (event == 1) {
                command(1.0f, 0.0f);
            } else if (event == 0 && speed >= 0.0f) {
                // The clean-up is left to the leave event below, so it also runs when something
                // else ends this state.
                PopState();
            } else if (event == 2) {
                EndBackOvertake();
            }
            return true;
        default:
            return false;
    }
}

void CAiTrafficNavigator::UpdateBackOvertake4() {
    // Skips the distance to the road's end and the yield to police, and follows the cars of the
    // target lane.
    if (!Step(8 | 16, targetLane)) {
        return;
    }
    if (IsInLane(targetLane)) {
        // Cleared before returning to the stacked state, which would otherwise refuse lane changes
        // and yields.
        manoeuvring = 0;
        currentLane = targetLane;
        PopState();
        return;
    }
    if (owner && owner->car && owner->startRoad.road) {
        const float half = 0.5f * owner->car->motion.box[2];
        // Looks at the stretch beside the car, half its length each way. If it is taken, the car
        // stops but keeps its state and path, so the next update tries again.
        if (!AiLocalisation::IsLaneFree(GetAIService().roadObjects, targetLane, owner->car, owner->startRoad,
                                        kReverseHorizon, -half, half)) {
            StopCar();
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Giving way to the police

uint8_t CAiTrafficNavigator::UpdateYieldToPolice() {
    const float now = CAiVehicle::Now();
    // Keeps the mode for 5 s after a change, so the car does not sway between edge and centre; a
    // negative time means no change yet. A manoeuvre also holds it, since the shift below would
    // replace its path.
    if ((yieldChanged >= 0.0f && now - yieldChanged < kYieldPause) || !owner || !owner->car ||
        !LocalisedOnRoad(owner->car->localisation) || !owner->startRoad.road || manoeuvring) {
        return yieldMode;
    }
    const CarLocalisation& l = owner->car->localisation;
    AiRoadObjects& index = GetAIService().roadObjects;
    const float r = AiLocalisation::RoadLength(index, l.road);
    // The road's length divides the reach below, so a road without one ends here.
    if (!(r > 0.0f)) {
        return yieldMode;
    }
    const float u = 0.5f * (l.along[0] + l.along[1]);
    CRoadPos onRoad = owner->startRoad;
    onRoad.SetDirection(1, true);  // the window in the road's own U
    const NetworkedGameObject* cars[kYieldCars] = {};
    // The reach becomes a share of the road: 500 m on a road of 2000 m is 0.25 to either side.
    const int32_t count = AiLocalisation::CollectCarsInWindow(index, onRoad, u - kYieldReach / r, u + kYieldReach / r,
                                                              -1, cars, kYieldCars);
    const CarState* player = GetCarStateService().GetPlayerCarState();
    bool withPlayer = false, police = false, near = false, toward = false, between = false;
    float playerU = 0.0f;
    // A pass of its own for the player, because the test for lying between needs the player's U
    // whatever the order of the cars.
    for (int32_t i = 0; i < count; ++i) {
        const CarState* c = dynamic_cast<const CarState*>(cars[i]);
        if (!c || c == owner->car || !LocalisedOnRoad(c->localisation)) {
            continue;
        }
        if (c == player) {
            withPlayer = true;
            playerU = 0.5f * (c->localisation.along[0] + c->localisation.along[1]);
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        const CarState* c = dynamic_cast<const CarState*>(cars[i]);
        const CAiVehicle* v = c ? dynamic_cast<const CAiVehicle*>(c->aiVehicle) : nullptr;
        if (!c || c == owner->car || c == player || !v || !LocalisedOnRoad(c->localisation) ||
            v->behavior != &v->behaviorPolice ||
            (v->behaviorPolice.state.current != kPoliceChase && v->behaviorPolice.state.current != kPoliceAggressive)) {
            // Only police cars in the chase or aggressive state count; one on patrol does not move
            // traffic aside.
            continue;
        }
        const float at = 0.5f * (c->localisation.along[0] + c->localisation.along[1]);
        police = true;
        // The flags gather over the police cars found, so two of them may be met by different
        // cars.
        near = near || std::fabs(u - at) * r <= kYieldTooClose;
        // Positive when the police car drives toward this one: from U 0.4 to a car at 0.5 with a
        // speed along rising U. A standing police car gives 0 and counts as well.
        toward = toward || (u - at) * c->localisation.alongSpeed >= 0.0f;
        // Positive when this car lies between the two: with the player at 0.6, this car at 0.5 and
        // the police at 0.4, both factors are -0.1.
        between = between || (withPlayer && (u - playerU) * (at - u) > 0.0f);
    }
    // Nearness prevents a start but does not end a yield in progress. With the player on this
    // road, the car must also be between the player and the police.
    bool decision = police && !(near && !yieldMode) && toward && (!withPlayer || between);
    if (decision == (yieldMode != 0)) {
        return yieldMode;
    }
    // Read before the mode flips, so that the shift starts from the side the car is driving at
    // now.
    const float before = yieldMode ? edgePreference : centrePreference;
    yieldChanged = now;
    yieldMode = decision ? 1 : 0;
    const float after = yieldMode ? edgePreference : centrePreference;
    // From here on the returns leave the path alone, yet the new mode and its time are kept.
    if (path.GetCount() <= 0) {
        return yieldMode;
    }
    const CAiRouteRecord& first = path.Record(0);
    // One second of driving, within limits: 20 m/s shifts over 20 m, a standing car over 10 m.
    const float d = std::clamp(owner->speed, kYieldShortest, kYieldLongest);
    if (first.kind != kAiRouteRecordRoad || !first.roadPos.road ||
        first.roadPos.GetDistanceToRoadEnd(nullptr, false) <= d) {
        return yieldMode;
    }
    // Copied because the record is a reference into the path, which the reset below empties.
    const CRoadPos from = first.roadPos;
    CRoadPos to = from;
    if (!to.Advance(d, true)) {
        return yieldMode;
    }
    const int32_t lane = AiLocalisation::GetVehicleLane(l, from);
    path.Reset(true);
    path.AddShiftSpan(from, to, GetLaneOffset(from, lane, before), GetLaneOffset(to, lane, after),
                      GetLaneSpeedLimit(from), kAbortTransition);
    pathEnd = to;
    pathLane = lane;
    return yieldMode;
}
