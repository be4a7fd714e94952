// The spawner's police step: the cars of a road block the police manager asked for, and the chase cars
// it wants around a wanted player, placed where the roads meet the first junction beyond the spawn
// radius or on the player's own road.

#include <cmath>

#include "ai/AiCopMng.h"
#include "ai/AiPool.h"
#include "ai/AiTrafficSpawner.h"
#include "ai/GS_AI.h"
#include "cars/CarPoliceSettings.h"
#include "cars/CarState.h"
#include "cars/GServiceCarState.h"
#include "world/RoadNetwork.h"
#include "world/RouteSearch.h"

namespace {

constexpr float kFastRoadFactor = 3.0f;
constexpr float kQuickRoadFactor = 2.0f;
constexpr float kFastRoadLateral = -0.66f;
constexpr float kQuickRoadLateral = -0.5f;

int32_t JunctionId(const CJunction* junction) { return junction ? junction->GetId() : 0; }

// Whether `point` lies ahead of `from` on their common road, in from's direction of travel.
bool IsAheadOf(const CRoadPos& point, const CRoadPos& from) {
    CRoadPos p = point;
    p.SetDirection(from.direction, true);
    return from.IsBefore(p);
}

void TurnTo(CRoadPos& position, int32_t direction) {
    if (position.direction != direction) {
        position.SetDirection(direction, true);
    }
}

// The first junction at least `radius` metres in a straight line from the focus road position, in the
// order of road cost (the AI service's radius worker); 0 when none.
int32_t FirstJunctionBeyond(const CRoadPos& focus, float radius, bool leaving, bool approaching) {
    CRouteDistanceSearch& search = GetAIService().distanceSearch;
    search.Reset();
    search.RequestDirections(leaving, approaching);
    search.SetDistance(static_cast<int32_t>(radius));
    search.SetStart(focus, 0);
    int32_t junction = 0;
    if (search.Run() == kRouteFound && search.GetCurrent() && search.GetCurrent()->junctionId > 0) {
        junction = search.GetCurrent()->junctionId;
    }
    search.Reset();  // its nodes go back to the pool the plans' searches share
    return junction;
}

}  // namespace

AiRoadBlockLateralChoice AiRoadBlockLateral(float roadSpeed, float policeSpeed) {
    AiRoadBlockLateralChoice choice;
    if (roadSpeed > kFastRoadFactor * policeSpeed) {
        choice = {kFastRoadLateral, true};
    } else if (roadSpeed > kQuickRoadFactor * policeSpeed) {
        choice = {kQuickRoadLateral, true};
    }
    return choice;
}

AiPoliceRoom AiPoliceNeedsRoom(bool roadBlockWant, int32_t templateCars, int32_t templateMax, int32_t ownedTraffic,
                               int32_t roadBlocksPlaced) {
    const AiPoliceRoom shortOfRoom = ownedTraffic >= 1 ? kAiPoliceRoomRemove : kAiPoliceRoomWait;
    if (roadBlockWant && templateCars > roadBlocksPlaced + templateMax - 3) {
        return shortOfRoom;
    }
    if (templateCars >= templateMax) {
        return roadBlockWant ? kAiPoliceRoomWait : shortOfRoom;
    }
    return kAiPoliceRoomFree;
}

bool AiTrafficSpawner::PolicePick(bool leaving, bool approaching, CRoadPos* out) {
    if (pass.count <= 0 || !focusRoad.road) {
        return false;
    }
    const int32_t junction = FirstJunctionBeyond(focusRoad, spawnRadius, leaving, approaching);
    if (junction == 0) {
        return false;
    }
    for (int32_t i = 0; i < pass.count; ++i) {
        CRoadPos p = pass.points[i].position;
        CRoad* road = p.road;
        if (!road) {
            continue;
        }
        const bool endsAtJ = JunctionId(road->GetJunction(1)) == junction;
        const bool startsAtJ = JunctionId(road->GetJunction(0)) == junction;
        if (road != focusRoad.road) {
            if (!endsAtJ && !startsAtJ) {
                continue;
            }
            // Leaving: driving away from the junction; approaching only: toward it.
            const bool away = leaving;
            TurnTo(p, endsAtJ ? (away ? 0 : 1) : (away ? 1 : 0));
            *out = p;
            return true;
        }
        const bool hasEnd = road->GetJunction(1) != nullptr;
        const bool hasStart = road->GetJunction(0) != nullptr;
        TurnTo(p, !hasEnd ? 0 : (!hasStart ? 1 : focusRoad.direction));
        if (leaving && approaching) {
            *out = p;
            return true;
        }
        if (approaching) {
            if (!IsAheadOf(p, focusRoad)) {
                continue;
            }
            if (hasEnd && hasStart) {
                TurnTo(p, GetAiPool().NextCoin() ? 1 : 0);
            }
            *out = p;
            return true;
        }
        if (IsAheadOf(focusRoad, p)) {
            *out = p;
            return true;
        }
    }
    return false;
}

void AiTrafficSpawner::PoliceStep(float t) {
    AiPool& pool = GetAiPool();
    AiCopMng& cops = GetAiCopMng();
    if (pool.MaxPolice() <= 0) {
        return;  // the police are off here
    }
    const bool roadBlockWant = cops.CanSpawnRoadBlock();
    const bool chaseWant = cops.CanSpawnPolice();
    if (!roadBlockWant && !chaseWant) {
        return;
    }
    const AiConfig& config = GetAIService().config;
    const int32_t templateCars = pool.CountTraffic();
    const int32_t templateMax = config.vehicleMaxCount;
    const int32_t owned = pool.ListCount(kAiListOwnedTraffic);
    switch (AiPoliceNeedsRoom(roadBlockWant, templateCars, templateMax, owned, cops.roadBlocksPlaced)) {
        case kAiPoliceRoomRemove: RemoveLeastVisible(t, kAiNeedCopReason); return;
        case kAiPoliceRoomWait: return;
        default: break;
    }
    GServiceCarState* cars = GetCarStateServicePtr();
    CarState* player = cars ? cars->GetPlayerCarState() : nullptr;
    if (!focusRoad.road || !player) {
        return;
    }
    const int32_t standing = pool.ListCount(VEH_POLICE_DAM);
    if (roadBlockWant && standing < config.PoliceDamMaxCount) {
        CRoadPos position;
        float lateral = kCopNoOffset;
        if (cops.GetRoadBlockRequest(&position)) {
            // The manager's next offset follows the cars it counted: a car is placed only once it has
            // counted every one standing (the first at the offset of the block's size).
            if (cops.roadBlockCarCount == standing) {
                lateral = standing == 0 && cops.roadBlockSize > 0 ? AiCopMng::FirstRoadBlockOffset(cops.roadBlockSize)
                                                                  : cops.RoadBlockLateral();
            }
        } else if (PolicePick(false, true, &position)) {
            const CRoadPart* part = position.GetPart();
            const float roadSpeed = part ? GetAIService().roadGraph.GetSpeed(part->GetSpeedClass()) : 0.0f;
            const AiRoadBlockLateralChoice choice = AiRoadBlockLateral(roadSpeed, AiPoliceModelSheet().speed);
            lateral = choice.lateral;
            if (choice.quicken) {
                currentInterval = intervalMin;
            }
            cops.SetRoadBlockPosition(position);
        }
        if (position.road) {
            if (templateCars > cops.roadBlocksPlaced - standing + templateMax) {
                if (owned >= 1) {
                    RemoveLeastVisible(t, kAiNeedCopReason);
                }
                return;
            }
            if (lateral >= -1.0f && lateral <= 1.0f && pool.CreateRoadBlock(position, lateral)) {
                ++roadBlockCreations;
            }
        }
    }
    if (!chaseWant || pool.ListCount(VEH_POLICE) >= pool.MaxPolice() || pool.IsCreationLoading()) {
        return;
    }
    const CarPoliceSettings& settings = GetCarPoliceSettings();
    const bool wanted = player->infringement.GetLevel() >= settings.InfLimit;
    if (!wanted || !(pool.NextRandom() < settings.PoliceSearchSpawnProba)) {
        return;
    }
    const int32_t side = cops.random.GetInt(0, 2);
    CRoadPos point;
    if (PolicePick(side != 1, side != 0, &point) && pool.SpawnTrafficAt(point, true)) {
        ++chaseCreations;
    }
}
