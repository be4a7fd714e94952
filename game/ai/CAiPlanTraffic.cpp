/*
 * Keeps a car supplied with whole-road legs by holding them in a ring that is topped up at its far
 * end as legs are used up. Start sizes the ring, puts in the start road as the first leg and fills
 * the rest; AdvanceLeg drops the oldest leg and refills. Each new leg begins where the last one
 * ends: ChooseNextLeg gathers the usable exits of that junction, AiPlanExitWeights rates them and
 * a draw on the vehicle's seed picks one. Resize must run before Reset, because the read index is
 * derived from the capacity.
 */
#include "ai/CAiPlanTraffic.h"

#include <new>

#include "ai/AiLocalisation.h"
#include "ai/AiPool.h"
#include "ai/CAiVehicle.h"
#include "ai/GS_AI.h"
#include "qvMath/CRandom.h"
#include "qvMemMaster/qvMemHeap.h"
#include "world/RoadNetwork.h"

namespace {

constexpr int32_t kAllTurns = 7;
constexpr int32_t kMaxExits = 16;
constexpr int32_t kPoliceBehaviour = 0;  // the vehicle's behaviour value of a police car

// The junction a position drives toward.
CJunction* JunctionAhead(const CRoadPos& p) { return p.road ? p.road->GetJunction(p.direction == 1 ? 1 : 0) : nullptr; }

// The direction in which a road leaves the junction (1 from its start, 0 from its end); -1 when it
// cannot be driven away from it.
int32_t Leaving(const CRoad* road, const CJunction* junction) {
    if (road->GetJunction(0) == junction && road->CanTravelTowards(1)) {
        return 1;
    }
    if (road->GetJunction(1) == junction && road->CanTravelTowards(0)) {
        return 0;
    }
    return -1;
}

// Whether a lane of p's road toward the junction allows the turn.
bool LanesAllow(const CRoadPos& p, int32_t turn) {
    // A lane mask of 0 means no restriction and counts as all turns. With turn 2 and lane masks 1
    // and 0, the first lane refuses and the second allows.
    const int32_t lanes = p.road->GetLaneCount(p.direction);
    if (lanes <= 0) {
        return (turn & kAllTurns) != 0;
    }
    for (int32_t lane = 0; lane < lanes; ++lane) {
        const int32_t mask = p.road->GetLaneMask(lane, p.direction);
        if ((turn & (mask == 0 ? kAllTurns : mask)) != 0) {
            return true;
        }
    }
    return false;
}

// The traffic zone of the road leaving the junction: the zone where the middle of its first part in
// that direction lies (zone 0 outside the zones' table).
int32_t ExitZone(const CRoad* road, int32_t way) {
    const CRoadPart* part = road->GetPart(way == 1 ? 0 : road->GetPartCount() - 1);
    if (!part) {
        return 0;
    }
    const qvMathVec middle = part->GetKnot(part->GetSegmentCount() / 2);
    const int32_t zone = GS_AI::GetZoneAt(&middle);
    return zone >= 0 && zone < kAiZoneCount ? zone : 0;
}

}  // namespace

// Two exits with lanes 2 and 1, frequencies 0.3 and 0.1 and densities 10 and 20 weigh 2 * 0.3 /
// 0.4 * 10 = 15 and 1 * 0.1 / 0.4 * 20 = 5; for the police they weigh 20 each. The 0.001 limits
// prevent a division by a sum near 0 and keep all-zero densities from wiping out the weights.
void AiPlanExitWeights(const AiPlanExitChoice* exits, int32_t count, bool police, bool denseTraffic, float* weights) {
    float densitySum = 0.0f, frequencySum = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        densitySum += exits[i].density;
        frequencySum += exits[i].frequency;
    }
    const bool byModel = !police && frequencySum >= 0.001f;
    const bool byDensity = densitySum >= 0.001f && !denseTraffic;
    for (int32_t i = 0; i < count; ++i) {
        weights[i] = byModel ? exits[i].lanes * exits[i].frequency / frequencySum : exits[i].lanes;
        if (byDensity) {
            weights[i] *= exits[i].density;
        }
    }
}

void CAiPlanTraffic::Resize(int32_t legCount) {
    if (capacity == legCount && legs) {
        return;
    }
    qvMemFree(legs);
    // The allocation is raw storage, so each leg is constructed in place below. If it fails the
    // capacity becomes 0, and Push and FillRing then do nothing.
    legs = static_cast<AiPlanLeg*>(qvMemAlloc(sizeof(AiPlanLeg) * static_cast<size_t>(legCount)));
    capacity = legs ? legCount : 0;
    for (int32_t i = 0; i < capacity; ++i) {
        new (&legs[i]) AiPlanLeg();
    }
}

void CAiPlanTraffic::Start(CAiVehicle* vehicle) {
    owner = vehicle;
    Resize(vehicle && vehicle->kind == VEH_TRAFFIC ? kAiTrafficPlanLegs : kAiOtherPlanLegs);
    Reset(true);
    if (!vehicle || !vehicle->startRoad.road) {
        return;
    }
    CRoadPos to;
    to.SetEnd(vehicle->startRoad.road, vehicle->startRoad.direction);
    // A leg toward a junction that offers no other road the player may drive stops short of it.
    AiLocalisation::HoldBeforeLockedJunction(to, to, GetAIService().config.police.PoliceCaptureDistance);
    Push(vehicle->startRoad, to);
    FillRing();
}

void CAiPlanTraffic::Reset(bool) {
    count = 0;
    // The read index rests one slot before the current leg. With capacity 2 it starts at 1, so
    // Leg(0) is slot (1 + 1 + 0) % 2 = 0, the slot the next Push writes.
    readIndex = capacity - 1;
    writeIndex = 0;
}

void CAiPlanTraffic::Stop() {
    qvMemFree(legs);
    legs = nullptr;
    capacity = count = 0;
    readIndex = -1;
    writeIndex = 0;
}

void CAiPlanTraffic::Write(qvStore* stream) {
    if (!stream) {
        return;
    }
    CRoadPos ends[4];
    GetCurrentLeg(ends[0], ends[1]);
    GetNextLeg(ends[2], ends[3]);
    for (const CRoadPos& p : ends) {
        p.Write(*stream);
    }
}

void CAiPlanTraffic::Read(qvStore* stream) {
    if (!stream) {
        return;
    }
    CRoadPos ends[4];
    // A failed read empties only its own position and the loop goes on, so a bad first leg does
    // not drop the second, which then becomes the current one.
    for (CRoadPos& p : ends) {
        if (!p.Read(*stream)) {
            p.Reset();
        }
    }
    Reset(true);
    for (int32_t leg = 0; leg < 2; ++leg) {
        if (ends[2 * leg].road && ends[2 * leg + 1].road) {
            Push(ends[2 * leg], ends[2 * leg + 1]);
        }
    }
}

bool CAiPlanTraffic::Push(const CRoadPos& from, const CRoadPos& to) {
    if (!legs || count >= capacity) {
        return false;
    }
    legs[writeIndex] = AiPlanLeg{from, to};
    writeIndex = (writeIndex + 1) % capacity;
    ++count;
    return true;
}

void CAiPlanTraffic::FillRing() {
    // Stops early at a junction that yields no leg, which leaves a shorter plan. With an empty
    // ring the end has no road and ChooseNextLeg finds nothing, so a first leg must be pushed
    // beforehand.
    while (legs && count < capacity) {
        const CRoadPos end = count > 0 ? Leg(count - 1).to : CRoadPos{};
        CRoadPos from, to;
        if (!ChooseNextLeg(end, from, to) || !Push(from, to)) {
            return;
        }
    }
}

bool CAiPlanTraffic::GetLeg(int32_t which, CRoadPos& from, CRoadPos& to) {
    if (which < 0 || which >= count) {
        from.Reset();
        to.Reset();
        return false;
    }
    from = Leg(which).from;
    to = Leg(which).to;
    return true;
}

bool CAiPlanTraffic::GetCurrentLeg(CRoadPos& from, CRoadPos& to) {
    return GetLeg(0, from, to) && from.road && to.road;
}

bool CAiPlanTraffic::GetNextLeg(CRoadPos& from, CRoadPos& to) {
    return GetLeg(1, from, to) && from.road && to.road;
}

void CAiPlanTraffic::AdvanceLeg() {
    if (count == 0) {
        return;
    }
    --count;
    readIndex = (readIndex + 1) % capacity;
    FillRing();
}

void CAiPlanTraffic::RedirectNextLeg(int32_t roadId) {
    if (count == 0) {
        return;
    }
    // Copied by value because Leg returns a reference into the ring, whose slots the pushes after
    // Reset overwrite.
    const AiPlanLeg current = Leg(0);
    CJunction* junction = JunctionAhead(current.to);
    if (!junction) {
        return;
    }
    for (int32_t slot = 0; slot < junction->GetSlotCount(); ++slot) {
        CRoad* road = junction->GetExit(slot);
        if (!road || road->GetId() != roadId) {
            continue;
        }
        const int32_t direction = road->GetJunction(0) == junction ? 1 : 0;
        CRoadPos from, to;
        from.SetStart(road, direction);
        to.SetEnd(road, direction);
        // The later legs followed from the exit chosen before, so the ring is rebuilt: the current
        // leg, the named exit, then fresh choices. An id not found at the junction leaves the plan
        // untouched.
        Reset(true);
        Push(current.from, current.to);
        Push(from, to);
        FillRing();
        return;
    }
}

bool CAiPlanTraffic::ChooseNextLeg(const CRoadPos& p, CRoadPos& from, CRoadPos& to) {
    from.Reset();
    to.Reset();
    CJunction* junction = JunctionAhead(p);
    if (!junction) {
        return false;
    }
    const int32_t arrival = std::max(0, junction->GetExitIndex(p.road));
    const AiConfig& config = GetAIService().config;
    const int32_t model = owner && owner->car ? owner->car->carId : 0;
    CRoad* roads[kMaxExits];
    int32_t ways[kMaxExits];
    AiPlanExitChoice choices[kMaxExits];
    int32_t n = 0;
    for (int32_t slot = 0; slot < junction->GetSlotCount() && n < kMaxExits; ++slot) {
        CRoad* road = junction->GetExit(slot);
        const int32_t way = road && road != p.road ? Leaving(road, junction) : -1;
        if (way < 0 || !LanesAllow(p, junction->GetTurnDirection(arrival, slot, nullptr))) {
            continue;
        }
        const int32_t zone = ExitZone(road, way);
        roads[n] = road;
        ways[n] = way;
        choices[n].lanes = static_cast<float>(road->GetLaneCount(way));
        choices[n].density = config.zones[zone].trafficPerLaneKm;
        choices[n].frequency = config.GetZoneFrequency(zone, model);
        ++n;
    }
    // When no exit passes the direction and lane checks, the straight one is taken regardless of
    // them, so that the plan can go on. It is the sole candidate, with weight 1 * 1 / 1 * 1 = 1.
    if (n == 0) {
        const int32_t straight = junction->GetStraightExit(arrival, nullptr);
        CRoad* road = straight >= 0 ? junction->GetExit(straight) : nullptr;
        if (!road) {
            return false;
        }
        roads[0] = road;
        ways[0] = road->GetJunction(0) == junction ? 1 : 0;
        choices[0] = AiPlanExitChoice{1.0f, 1.0f, 1.0f};
        n = 1;
    }
    float weights[kMaxExits];
    const bool police = !owner || owner->behaviorValue == kPoliceBehaviour;
    AiPlanExitWeights(choices, n, police, GetAiPool().denseTraffic, weights);
    // Without an owner each call starts from this same seed, and the exits are weighed as for the
    // police.
    uint32_t localSeed = 12345;
    uint32_t& seed = owner ? owner->seed : localSeed;
    const int32_t chosen = CRandom::GetWeightedIndex(seed, weights, n);
    if (chosen < 0 || chosen >= n || !roads[chosen]) {
        return false;
    }
    from.SetStart(roads[chosen], ways[chosen]);
    to.SetEnd(roads[chosen], ways[chosen]);
    return true;
}
