// The traffic navigator's route: legs taken from the plan, the path extended along them and across
// the junctions, the lanes for the junctions and the decision to wait at one.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ai/AiLocalisation.h"
#include "ai/CAiTrafficNavigator.h"
#include "ai/CAiVehicle.h"
#include "ai/GS_AI.h"
#include "cars/CarState.h"
#include "world/AiTrafficLights.h"
#include "world/RoadDataCache.h"
#include "world/RoadNetwork.h"

namespace {

constexpr float kSameLegTolerance = 0.0001f;
constexpr float kLegStepBack = 5.0f;         // metres a leg without length starts further back
constexpr float kShortPath = 20.0f;          // metres: a path this short without legs stops the car
constexpr float kJunctionCrawl = 10.0f;      // m/s across a junction that is negotiated
constexpr float kStopSignSpeed = 1.1f;       // m/s: slower, a car at a stop sign has stopped
constexpr float kDestinationClear = 10.0f;   // metres plus m/s of the car beyond the junction
constexpr float kCourtesyMargin = 2.0f;      // metres between two cars on equal roads
constexpr float kNoCarDistance = 1000.0f;
constexpr int32_t kMaxPriorityRoads = 32;

// The junction a position drives toward.
CJunction* LegJunction(const CRoadPos& p) { return p.road ? p.road->GetJunction(p.direction) : nullptr; }

// The way a road runs into the junction (1 when the junction is its end).
int32_t LegWayInto(const CRoad* road, const CJunction* junction) { return road->GetJunction(1) == junction ? 1 : 0; }

float LegU(const CRoadPos& p) {
    const CRoadData* data = p.road ? p.road->GetData() : nullptr;
    return data ? CRoad::SegmentPosToU(data, p) : 0.0f;
}

int32_t LegLaneCount(const CRoadPos& p) {
    const CRoadPart* part = p.GetPart();
    return part ? part->GetLaneCount(p.direction) : 0;
}

// The roads of the network run to their junction's centre: a leg's end is set back from it by half
// the road's width, so that a car stops before the crossing roads and its crossing has room to turn.
float SetBack(const CRoadPos& p) {
    // Half the road's width, so an 8 m wide road gives a 4 m set-back. Without a profile or a
    // positive width it is 0 and the leg end stays where the plan put it.
    const CRoadProfile* profile = p.GetProfile();
    return profile && profile->GetWidth() > 0.0f ? 0.5f * profile->GetWidth() : 0.0f;
}

// Amber holds a car just as red does. The state for no light does not hold, so callers need no
// separate test for its absence.
bool LightHolds(int32_t light) { return light == kTrafficLightRed || light == kTrafficLightAmber; }

}  // namespace

// Hands out the path record at the current index. It returns false for an empty path or an index
// out of range and then leaves the output untouched, so callers must test the result before they
// use the pointer.
bool CAiTrafficNavigator::NextRecord(const CAiRouteRecord** record) const {
    if (path.current < 0 || path.current >= path.GetCount()) {
        return false;
    }
    *record = &path.Record(path.current);
    return true;
}

// The direction is the one of travel toward the junction. Only an end code of class 3 carries a
// light, and its index selects which one; other ends report no light.
int32_t CAiTrafficNavigator::ApproachLight(const CRoad* road, int32_t direction) {
    if (!road || road->GetEndCodeClass(direction) != 3) {
        return kTrafficLightNone;
    }
    float time = -1.0f;
    return AiGetTrafficLightState(road->GetEndCodeIndex(direction), &time);
}

// ---------------------------------------------------------------------------------------------------
// Legs

float CAiTrafficNavigator::GetSetBack(const CRoadPos& position) { return SetBack(position); }

// Refreshes the current and the next leg from the plan, then pulls them apart around the junction.
// The trimming is skipped when there is no real crossing: fewer than two slots, no next leg, or a
// next leg on the same road.
void CAiTrafficNavigator::TakeLegs(CAiPlan& plan) {
    const bool got = plan.GetCurrentLeg(legFrom, legTo);
    plan.GetNextLeg(nextFrom, nextTo);
    const CJunction* junction = got && legTo.road ? LegJunction(legTo) : nullptr;
    if (!junction || junction->GetSlotCount() < 2 || nextFrom.IsEmpty() || nextFrom.road == legTo.road) {
        return;
    }
    // Both ends of the crossing kept on their roads: a leg too short keeps its end.
    CRoadPos end = legTo;
    // The shortened end is accepted only if it still lies after the leg's start. With a set-back
    // of 4 m, a leg of 10 m becomes 6 m, while a leg of 3 m keeps its end instead of running
    // backwards. Positions on different roads have no order to compare, so that case is accepted.
    if (end.Advance(-SetBack(legTo), true) && (legFrom.IsBefore(end) || legFrom.road != end.road)) {
        legTo = end;
    }
    CRoadPos start = nextFrom;
    // The same rule at the far side, using the exit road's own width, which can differ from the
    // entry road's.
    if (start.Advance(SetBack(nextFrom), true) && (nextTo.road != start.road || start.IsBefore(nextTo))) {
        nextFrom = start;
    }
}

// Derives the crossing from the legs and currentLane, so both must be up to date before the call.
// An exitIndex of -1 is the mark for no crossing, and UpdateRoute branches on it.
void CAiTrafficNavigator::SetUpJunctionStep() {
    nextJunction = legTo.road ? LegJunction(legTo) : nullptr;
    if (nextJunction && nextFrom.road && nextFrom.road != legTo.road) {
        entryIndex = nextJunction->GetExitIndex(legTo.road);
        exitIndex = nextJunction->GetExitIndex(nextFrom.road);
        bool special = false;
        // This call also stores turnCode, which the junction check below reads, and its lane feeds
        // GetExitLane, so the three calls must stay in this order.
        junctionLane = ChooseJunctionLane(nextJunction, legTo.road, nextFrom.road, currentLane, &special);
        exitLane = GetExitLane(nextFrom, legTo, junctionLane);
        // A fork or merge is crossed without negotiation, so junctionCheck stays 0 there and
        // IsJunctionBlocked lets the car go at once.
        junctionCheck = special ? 0 : (NeedsJunctionCheck(legTo, nextFrom, turnCode) ? 1 : 0);
    } else {
        entryIndex = exitIndex = -1;
        junctionLane = exitLane = currentLane;
        junctionCheck = 0;
    }
}

// Builds the first piece of path from scratch. Later calls of UpdateRoute only extend it from
// pathEnd and pathLane, which are set here.
void CAiTrafficNavigator::SetUpLegs() {
    CAiPlan* plan = owner ? owner->GetPlan() : nullptr;
    if (!plan) {
        return;
    }
    TakeLegs(*plan);
    if (legFrom.IsEmpty() || legTo.IsEmpty()) {
        return;
    }
    // A leg whose two ends coincide would give a span without length, so its start moves back 5 m
    // while there is still road ahead.
    if (legFrom.IsNear(legTo, kSameLegTolerance) &&
        legFrom.GetDistanceToRoadEnd(legFrom.road->GetData(), true) > 0.0f) {
        legFrom.Advance(-kLegStepBack, true);
    }
    const int32_t lanes = LegLaneCount(legFrom);
    const int32_t wanted = owner->extraWord;  // the lane the car was started in
    // Clamps the wanted lane to the lanes present: on a three-lane road lane 5 becomes 2 and -1
    // becomes 0. A road part that reports no lanes gives lane 0.
    currentLane = wanted < lanes ? std::max(wanted, 0) : std::max(lanes - 1, 0);
    SetUpJunctionStep();
    path.Reset(true);
    const float limit = GetLaneSpeedLimit(legTo);
    path.AddLaneSpan(legFrom, legTo, GetLaneOffset(legFrom, currentLane, -2.0f),
                     GetLaneOffset(legTo, currentLane, -2.0f), &pathEnd, limit);
    pathLane = currentLane;
    // The on-road state is requested only once the path holds a record to drive along.
    if (path.GetCount() > 0) {
        state.Request(kAiTrafficOnRoad);
    }
}

// Runs in two halves: first the path is extended to the end of the current leg and beyond it, then
// the plan moves on one leg once the car's current record has reached the far part. Building ahead
// of the car this way keeps path in front of it while the legs still describe where it is.
void CAiTrafficNavigator::UpdateRoute() {
    if (!owner) {
        return;
    }
    if (owner->planValue == 0 && (nextFrom.IsEmpty() || !nextJunction) && owner->behaviorValue != 0) {
        owner->SetRemovalReason(-1.0f, "traffic vehicle is lost");
        return;
    }
    // Without legs nothing more can be added, so the car uses up the path it has and is stopped
    // when less than 20 m remains.
    if (legFrom.IsEmpty() || legTo.IsEmpty()) {
        if (path.GetTotalLength() < kShortPath) {
            owner->stopped = 1;
        }
        return;
    }
    // Continues a path that ends short of the leg's end, in the lane it was laid in. pathEnd moves
    // only when the span was added, so a failed attempt is repeated on the next call.
    if (pathEnd.road == legTo.road && pathEnd.IsBefore(legTo)) {
        CRoadPos end;
        if (path.AddLaneSpan(pathEnd, legTo, GetLaneOffset(pathEnd, pathLane, -2.0f),
                             GetLaneOffset(legTo, pathLane, -2.0f), &end, GetLaneSpeedLimit(legTo))) {
            pathEnd = end;
        }
    }
    // Once pathEnd lies on legTo, what follows can be added, even in the same call. Both branches
    // move pathEnd away from legTo, which keeps the same piece from being added twice.
    if (pathEnd.IsNear(legTo, 0.0f)) {
        // No crossing: the next leg is appended straight away as a road span.
        if (exitIndex < 0 && !nextFrom.IsEmpty() && !nextTo.IsEmpty()) {
            CRoadPos end;
            if (path.AddLaneSpan(nextFrom, nextTo, GetLaneOffset(nextFrom, exitLane, -2.0f),
                                 GetLaneOffset(nextTo, exitLane, -2.0f), &end, GetLaneSpeedLimit(nextTo))) {
                pathEnd = end;
                pathLane = exitLane;
            }
        } else if (exitIndex >= 0 && path.CanAddJunction()) {
            // A negotiated crossing is limited to 10 m/s times the coefficient, so 0.8 gives 8
            // m/s. Other crossings keep the limit of the lane they come from.
            const float limit = junctionCheck ? kJunctionCrawl * speedCoefficient : GetLaneSpeedLimit(legFrom);
            if (path.AddJunctionSpan(legTo, nextFrom, GetLaneOffset(legTo, pathLane, -2.0f),
                                     GetLaneOffset(nextFrom, exitLane, -2.0f), limit)) {
                pathEnd = nextFrom;
                pathLane = exitLane;
            }
        }
    }
    const CAiRouteRecord* next = nullptr;
    if (path.GetCount() <= 0 || !NextRecord(&next)) {
        return;
    }
    bool advance = false;
    if (exitIndex >= 0) {
        // With a crossing, the legs move on as soon as the car's record is this junction's own and
        // the path already reaches the exit road.
        advance = next->kind == kAiRouteRecordJunction && next->junction == nextJunction &&
                  pathEnd.road == nextFrom.road;
    } else {
        // The car's next record has reached the next leg's start.
        advance = next->kind == kAiRouteRecordRoad && !nextFrom.IsEmpty() && next->roadPos.road == nextFrom.road &&
                  !next->roadPos.IsBefore(nextFrom);
    }
    if (!advance) {
        return;
    }
    CAiPlan* plan = owner->GetPlan();
    if (!plan) {
        return;
    }
    plan->AdvanceLeg();
    TakeLegs(*plan);
    // Must come before SetUpJunctionStep, which chooses the next junction's lane starting from
    // currentLane. It also makes exitLane equal to currentLane when no crossing follows.
    currentLane = exitLane;
    if (nextFrom.IsEmpty() || legFrom.road == nextFrom.road || !legTo.road || !LegJunction(legTo)) {
        nextJunction = legTo.road ? LegJunction(legTo) : nullptr;
        entryIndex = exitIndex = -1;
        junctionLane = currentLane;
        junctionCheck = 0;
    } else {
        SetUpJunctionStep();
    }
}

// ---------------------------------------------------------------------------------------------------
// Lanes at a junction

int32_t CAiTrafficNavigator::ChooseJunctionLane(const CJunction* junction, const CRoad* entry, const CRoad* exit,
                                                int32_t lane, bool* special) {
    *special = false;
    if (!junction || !entry) {
        return lane;
    }
    // The direction in which the entry road runs into the junction; lane counts and lane masks are
    // looked up for that direction.
    const int32_t way = entry->GetJunction(0) == junction ? 0 : 1;
    const int32_t from = junction->GetExitIndex(entry);
    const int32_t to = junction->GetExitIndex(exit);
    // Kept in the member because the lane masks below, NeedsJunctionCheck and the right-turn test
    // in IsJunctionBlocked all depend on it.
    turnCode = junction->GetTurnDirection(from, to, nullptr);
    const int32_t n = entry->GetLaneCount(way);
    CJunctionExitClass kinds;
    junction->ClassifyExits(&kinds, entry->GetId());
    *special = kinds.forkClass != 0;
    if (!*special) {
        // Picks the lane nearest to the present one whose mask allows the turn. The strict
        // comparison keeps the lower index on a tie: from lane 1, with lanes 0 and 2 allowed, lane
        // 0 wins. If no lane allows the turn the result is 0.
        int32_t best = -1;
        for (int32_t i = 0; i < n; ++i) {
            if ((entry->GetLaneMask(i, way) & turnCode) == 0) {
                continue;
            }
            if (best < 0 || std::abs(lane - i) < std::abs(lane - best)) {
                best = i;
            }
        }
        return best < 0 ? 0 : best;
    }
    // At a fork or merge the lane masks are not used; a range of lanes is narrowed instead and the
    // present lane is clamped into it, so a car already inside the range does not change lane.
    int32_t lo = 0, hi = std::max(n - 1, 0);
    const CRoad* first = junction->GetExit(kinds.firstBranch);
    const CRoad* second = junction->GetExit(kinds.secondBranch);
    const CRoad* third = junction->GetExit(kinds.single);
    switch (kinds.forkClass) {
        case 1:
            if (to == kinds.firstBranch && first) {
                // The first branch takes the highest lanes and the other the lowest, each at most
                // half the entry's lanes rounded up. With three entry lanes, a one-lane first
                // branch leaves only lane 2, and a two-lane second branch leaves lanes 0 and 1.
                lo = n - std::min(first->GetLaneCount(way), (n + 1) / 2);
            } else if (second) {
                hi = std::min(second->GetLaneCount(way), (n + 1) / 2) - 1;
            }
            break;
        case 2: {
            const int32_t h = std::min(third ? third->GetLaneCount(way) / 2 : 0, n);
            if (from == kinds.firstBranch) {
                lo = n - h;
            } else {
                hi = h - 1;
            }
            break;
        }
        default: {
            // Class 3 is decided by the road the car comes from, the remaining classes by the road
            // it leaves on. The first branch excludes lane 0 if there is more than one lane;
            // otherwise only lane 0 is left.
            const int32_t index = kinds.forkClass == 3 ? from : to;
            if (index == kinds.firstBranch) {
                lo = std::min(1, n - 1);
            } else {
                hi = 0;
            }
            break;
        }
    }
    lo = std::max(lo, 0);
    // std::clamp requires that the upper bound is not below the lower one, so an empty range is
    // collapsed onto lo.
    hi = std::max(hi, lo);
    return std::clamp(lane, lo, hi);
}

int32_t CAiTrafficNavigator::GetExitLane(const CRoadPos& exitFrom, const CRoadPos& entryTo, int32_t lane) const {
    const CJunction* junction = entryTo.road ? LegJunction(entryTo) : nullptr;
    if (junction && exitFrom.road) {
        CJunctionExitClass kinds;
        junction->ClassifyExits(&kinds, entryTo.road->GetId());
        const int32_t entry = junction->GetExitIndex(entryTo.road);
        if (kinds.forkClass == 3 && entry == kinds.secondBranch) {
            return 0;
        }
        if (kinds.forkClass == 2) {
            const CRoad* third = junction->GetExit(kinds.single);
            const int32_t n = third ? third->GetLaneCount(exitFrom.direction) : 0;
            // Half the lanes rounded up, so with an odd count both branches may use the middle
            // lane: of three lanes the first branch gets 1 to 2 and the other 0 to 1.
            const int32_t h = (n + 1) / 2;
            const int32_t lo = entry == kinds.firstBranch ? n - h : 0;
            const int32_t hi = entry == kinds.firstBranch ? n - 1 : h - 1;
            return std::clamp(std::max(lane, 0), std::max(lo, 0), std::max(hi, std::max(lo, 0)));
        }
    }
    const int32_t n = LegLaneCount(exitFrom);
    // Elsewhere the car keeps its lane number, limited to the lanes of the exit road: lane 2 onto
    // a two-lane road becomes lane 1.
    return lane < n ? std::max(lane, 0) : std::max(n - 1, 0);
}

bool CAiTrafficNavigator::NeedsJunctionCheck(const CRoadPos& entryTo, const CRoadPos& exitFrom, int32_t turn) const {
    if (entryTo.IsEmpty() || exitFrom.IsEmpty()) {
        return false;
    }
    const CJunction* junction = LegJunction(entryTo);
    if (!junction) {
        return false;
    }
    CJunctionExitClass kinds;
    junction->ClassifyExits(&kinds, entryTo.road->GetId());
    if (kinds.forkClass != 0) {
        return false;
    }
    // A code at the end of the entry road always calls for negotiation, whatever the turn.
    if (entryTo.road->GetEndCode(entryTo.direction) != 0) {
        return true;
    }
    if (turn == 2) {
        return false;
    }
    const int32_t entry = junction->GetExitIndex(entryTo.road);
    const int32_t exit = junction->GetExitIndex(exitFrom.road);
    // Without a code, the check is needed only if some third road can also turn into the chosen
    // exit.
    for (int32_t i = 0; i < junction->GetSlotCount(); ++i) {
        if (i != entry && i != exit && junction->GetExit(i) && junction->CanTurn(i, exit)) {
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------
// The wait at a junction

int32_t CAiTrafficNavigator::ComparePriority(const CRoad* other, bool otherRunsIn, bool rightTurn,
                                             const CRoadPos& approach) const {
    // The result is negative when the other road goes first, 0 for equal roads and positive when
    // this car goes first. A right turn counts the car's own light as green.
    const int32_t m = approach.road ? approach.road->GetEndCodeClass(approach.direction) : 0;
    const int32_t otherWay = otherRunsIn ? 1 : 0;
    const int32_t o = other ? other->GetEndCodeClass(otherWay) : 0;
    const int32_t lm = m == 3 ? (rightTurn ? kTrafficLightGreen : ApproachLight(approach.road, approach.direction)) : 0;
    const bool otherRed = o == 3 && LightHolds(ApproachLight(other, otherWay));
    // Row is the own end code class, column the other's. A road without a code beats classes 1 and
    // 2, and class 1 also yields to class 2: kTable[1][2] is -1 and kTable[2][1] is 1.
    static constexpr int32_t kTable[3][3] = {{0, 1, 1}, {-1, 0, -1}, {-1, 1, 0}};
    if (m < 3) {
        if (o < 3) {
            return kTable[m][o];
        }
        // Only the other road has a light: an uncoded approach still goes first, a coded one only
        // while that light holds the other road.
        return m == 0 ? 1 : (otherRed ? 1 : -1);
    }
    if (lm == kTrafficLightGreen) {
        return o == 0 ? 0 : (o < 3 ? 1 : (otherRed ? 1 : 0));
    }
    return o < 3 ? -1 : (otherRed ? 0 : -1);
}

// Returns true when the car must wait. The tests run from the car's own surroundings to the other
// roads, and the first group collects into free so that a later one can replace the reason. A car
// without a junction check never waits here.
bool CAiTrafficNavigator::IsJunctionBlocked(int32_t* reason, bool checkAhead) {
    *reason = 0;
    bool free = true, crossCheck = true;
    if (!junctionCheck || !owner || !owner->car) {
        return false;
    }
    AiRoadObjects& index = GetAIService().roadObjects;
    const CarState& own = *owner->car;
    float gap = 0.0f, speed = 0.0f;
    if (checkAhead && AiLocalisation::FindVehicleAheadOfObject(index, own, &gap, &speed)) {
        *reason = 1;
        free = false;
    } else if (!nextFrom.IsEmpty()) {
        float v = 0.0f;
        nextFrom.GetTravelLanesCentreV(&v);
        float lo = 0.0f, hi = 0.0f;
        nextFrom.GetLaneEdgesV(exitLane, &lo, &hi);
        // The search beyond the junction starts at the middle of the exit lane, at the point where
        // the crossing ends.
        v = 0.5f * (lo + hi);
        const float u = LegU(nextFrom);
        const NetworkedGameObject* beyond =
            AiLocalisation::FindNearestOnRoad(index, nextFrom.road->GetId(), u, v, nextFrom, true, own.serial);
        const CarState* car = dynamic_cast<const CarState*>(beyond);
        if (car && (car->localisation.flags & kCarLocalisationCodeMask) == kCarLocalisationOnRoad) {
            const float length = AiLocalisation::RoadLength(index, nextFrom.road->GetId());
            // The end of the other car that faces this one depends on the direction of travel, so
            // the gap is measured to that end and not to its centre.
            const float nearEnd = nextFrom.direction == 1 ? car->localisation.along[0] : car->localisation.along[1];
            const float d = std::fabs(nearEnd - u) * length;
            // A car 6 m beyond at 3 m/s gives 9 and blocks the exit; at 5 m/s it gives 11 and is
            // taken to be clearing it. This keeps the car from stopping on the junction itself.
            if (d + std::fabs(car->localisation.alongSpeed) < kDestinationClear) {
                *reason = 3;
                free = false;
            }
        }
    }
    const CAiRouteRecord* next = nullptr;
    if (!NextRecord(&next) || next->kind != kAiRouteRecordRoad || !next->roadPos.road || !nextJunction) {
        return !free;  // the decision as on the road: wait for what is ahead, go otherwise
    }
    const CRoadPos& approach = next->roadPos;
    const int32_t code = approach.road->GetEndCodeClass(approach.direction);
    const bool rightTurn = turnCode == 4;
    if (code == 0) {
        crossCheck = false;
    } else if (code == 1) {
        // A car still rolling faster than 1.1 m/s has to wait, which makes it come to a stop
        // first. This sets no reason of its own.
        if (owner->speed > kStopSignSpeed) {
            free = false;
        }
    } else if (code == 3) {
        const int32_t light = rightTurn ? kTrafficLightGreen : ApproachLight(approach.road, approach.direction);
        if (LightHolds(light)) {
            *reason = 5;
            free = false;
        }
        // Uncoded and light-controlled approaches skip the final test for other cars on the
        // junction; classes 1 and 2 keep it.
        crossCheck = false;
    }
    if (!free) {
        return true;
    }
    const CRoad* higher[kMaxPriorityRoads] = {};
    const CRoad* equal[kMaxPriorityRoads] = {};
    int32_t higherCount = 0, equalCount = 0;
    const CJunction* junction = nextJunction;
    for (int32_t i = 0; i < junction->GetSlotCount(); ++i) {
        const CRoad* road = junction->GetExit(i);
        if (!road || road == approach.road) {
            continue;
        }
        const int32_t p = ComparePriority(road, LegWayInto(road, junction) == 1, rightTurn, approach);
        if (p < 0) {
            // Once the array is full, further roads overwrite entry 0, which keeps the write
            // within bounds.
            higher[higherCount < kMaxPriorityRoads ? higherCount++ : 0] = road;
        } else if (p == 0) {
            equal[equalCount < kMaxPriorityRoads ? equalCount++ : 0] = road;
        }
    }
    for (int32_t i = 0; i < higherCount; ++i) {
        const NetworkedGameObject* car = nullptr;
        float d = kNoCarDistance;
        // Any other car found before the junction on a road with priority is enough to wait,
        // whatever its distance.
        if (AiLocalisation::FindLastCarBeforeJunction(index, junction->GetId(), higher[i]->GetId(), &car, &d) && car &&
            car != &own) {
            *reason = 4;
            return true;
        }
    }
    for (int32_t i = 0; i < equalCount; ++i) {
        const NetworkedGameObject* car = nullptr;
        float d = kNoCarDistance;
        AiLocalisation::FindLastCarBeforeJunction(index, junction->GetId(), equal[i]->GetId(), &car, &d);
        const CarState* other = dynamic_cast<const CarState*>(car);
        if (!other || other == &own) {
            continue;
        }
        // Positive when the other car is nearer to the junction than this one. With 12 m to the
        // road end, a box[2] of 4 and the other at 5 m, m is 5 and this car waits; at 14 m, m is
        // -4 and it goes.
        const float m = distanceToRoadEnd - 0.5f * own.motion.box[2] - d;
        // Within 2 m either way the distances count as a tie and the lower serial goes first, so
        // the two cars do not both give way on the tie. A negative distance to the road end
        // disables the rule.
        if (distanceToRoadEnd >= 0.0f && (m > kCourtesyMargin || (m > -kCourtesyMargin && other->serial < own.serial))) {
            *reason = 6;
            return true;
        }
    }
    if (crossCheck && AiLocalisation::IsJunctionOccupiedByOther(index, junction->GetId(), own)) {
        *reason = 2;
        return true;
    }
    return !free;
}

void CAiTrafficNavigator::UpdateJunctionWait() {
    if (!Step(8, -1)) {
        return;
    }
    const CAiRouteRecord* next = nullptr;
    if (NextRecord(&next) && next->kind == kAiRouteRecordJunction) {
        state.Request(kAiTrafficOnJunction);
        return;
    }
    // Stored before IsJunctionBlocked runs, because its rule for equal roads reads this member.
    distanceToRoadEnd = GetDistanceToRoadEnd();
    int32_t reason = 0;
    const bool wait = IsJunctionBlocked(&reason, true);
    waitReason = reason;
    if (!wait) {
        state.Request(kAiTrafficJunctionApproach);
        return;
    }
    // The owner exists on this path, since IsJunctionBlocked returns false without one. The
    // remaining distance is refreshed on each waiting pass from the distance just measured.
    stop.remainingDistance = GetStopDistance(distanceToRoadEnd);
    stop.brakingDistance = 1.2f * owner->GetCurveLateralFactor(std::fabs(owner->speed), 0.0f, 0.0f);
}
