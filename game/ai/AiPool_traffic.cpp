// The traffic around the player: the pool's slots on car-state slots 16 to 31, the direction and
// clearance of a new car, the culling of traffic beyond the bubble's outer radius and the removal queue.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/AiPool.h"
#include "ai/AiGeometry.h"
#include "ai/CAiLoco.h"
#include "ai/AiNet.h"
#include "ai/GS_AI.h"
#include "cars/CarResources.h"
#include "data/GServiceDatabase.h"
#include "cars/GServiceCarState.h"
#include "cars/SCCarPosition.h"
#include "cars/VehicleDisplayModel.h"
#include "frame/GGameLibrary.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvSys/qvSysLog.h"
#include "world/GServiceWorld.h"
#include "world/RoadNetwork.h"

namespace {

constexpr float kCullingPeriod = 0.1f;     // seconds between two culling passes
constexpr float kSpawnHeight = 1.0f;       // a new car is dropped from this far above its lane

float SquaredHorizontal(const qvMathVec& a, const qvMathVec& b) {
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return dx * dx + dz * dz;
}

// The culling's last physics decision for each vehicle of its previous pass. A locomotion is told only
// when the decision changes, so what else puts a car on or off physics (its far test, a scripted manual
// stretch) holds until the bubble decides otherwise.
struct PhysicsDecision {
    const CAiVehicle* vehicle = nullptr;
    bool physical = false;
};
PhysicsDecision g_decisions[kAiCullingListSize];
int32_t g_decisionCount = 0;

bool PreviousDecision(const CAiVehicle* vehicle, bool* physical) {
    for (int32_t i = 0; i < g_decisionCount; ++i) {
        if (g_decisions[i].vehicle == vehicle) {
            *physical = g_decisions[i].physical;
            return true;
        }
    }
    return false;
}

bool JoinsRoads(const CJunction* junction) { return junction && junction->GetSlotCount() > 1; }

// A matrix on the lane at the position, facing its direction; false when the road gives no frame.
bool LaneFrame(const CRoadPos& position, int32_t lane, qvMathMatrix* out) {
    const qvMathVec d = position.GetDirection();
    const float length = std::hypot(d.x, d.z);
    if (length < 1e-4f) {
        return false;
    }
    const qvMathVec p = position.GetLanePoint(lane);
    *out = qvMathMatrix{};
    out->row[0] = {d.z / length, 0.0f, -d.x / length, 0.0f};
    out->row[1] = {0.0f, 1.0f, 0.0f, 0.0f};
    out->row[2] = {d.x / length, 0.0f, d.z / length, 0.0f};
    out->row[3] = {p.x, p.y + kSpawnHeight, p.z, 1.0f};
    return true;
}

}  // namespace

qvMathMatrix AiCarBoxAt(const qvMathMatrix& m, float width, float height, float length) {
    qvMathMatrix box = m;
    for (int32_t c = 0; c < 3; ++c) {
        box.row[0][c] = m.row[0][c] * width;
        box.row[1][c] = m.row[1][c] * height;
        box.row[2][c] = m.row[2][c] * length;
        box.row[3][c] = m.row[3][c] + m.row[1][c] * 0.5f * height;
    }
    return box;
}

int32_t AiLiveryFromColourName(const char* name) {
    const size_t length = name ? std::strlen(name) : 0;
    if (length < 2) {
        return 0;
    }
    const char a = name[length - 2], b = name[length - 1];
    const int32_t tens = a >= '0' && a <= '9' ? a - '0' : 0;
    const int32_t units = b >= '0' && b <= '9' ? b - '0' : 0;
    return std::clamp(tens * 10 + units, 1, kAiLiveryCount);
}

int32_t AiClampLivery(int32_t received) { return received >= 1 && received <= kAiLiveryCount ? received : 1; }

int32_t AiMaxTraffic(bool trafficSwitch, int32_t maximum, float density) {
    if (!trafficSwitch || maximum <= 0) {
        return 0;
    }
    const float wanted = static_cast<float>(maximum) * density + 0.5f;
    if (!(wanted > 0.0f)) {
        return 0;
    }
    const int32_t rounded = wanted >= static_cast<float>(maximum) ? maximum : static_cast<int32_t>(wanted);
    return rounded < 0 ? 0 : rounded;
}

float AiSpawnRadius(float speed, const AiPoolSpawnDistances& distances) {
    const float r = std::fabs(speed) * distances.reactionTime;
    return r < distances.minDistance ? distances.minDistance : (r > distances.maxDistance ? distances.maxDistance : r);
}

bool AiCullsTraffic(int32_t kind, bool remote, bool removable, float squaredDistance, float outerSquare) {
    return kind == VEH_TRAFFIC && !remote && removable && squaredDistance >= outerSquare;
}

int32_t AiSpawnDirection(int32_t lanesTowardsStart, int32_t lanesTowardsEnd, bool startJoinsRoads,
                         bool endJoinsRoads) {
    if (lanesTowardsStart <= 0) {
        return 1;
    }
    if (lanesTowardsEnd > 0 && endJoinsRoads) {
        return startJoinsRoads ? -1 : 1;  // -1: the insertion point's own direction stays
    }
    return 0;
}

bool AiIsClearForTraffic(const qvMathVec& point, const qvMathVec* others, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (SquaredHorizontal(point, others[i]) < kAiTrafficClearance * kAiTrafficClearance) {
            return false;
        }
    }
    return true;
}

CAiVehicle& AiPool::SlotVehicle(int32_t index) {
    static CAiVehicle vehicles[kAiPoolSlotCount];
    return vehicles[index < 0 ? 0 : (index >= kAiPoolSlotCount ? kAiPoolSlotCount - 1 : index)];
}

int32_t AiPool::MaxTraffic() const {
    return AiMaxTraffic(trafficSwitch, GetAIService().config.trafficMaxCount, trafficDensity);
}

int32_t AiPool::MaxPolice() const {
    if (!policeSwitch) {
        return 0;
    }
    return AiMaxTraffic(true, GetAIService().config.PoliceMaxCount, policeDensity);
}

int32_t AiPool::CountTraffic() const {
    int32_t n = 0;
    for (const AiPoolSlot& slot : slots) {
        n += slot.used && !slot.parked && !slot.playerCar ? 1 : 0;
    }
    return n;
}

int32_t AiPool::TakeSlot() {
    GServiceCarState* cars = GetCarStateServicePtr();
    for (int32_t i = 0; i < kAiPoolSlotCount; ++i) {
        if (!slots[i].used && !(cars && cars->IsInUse(kAiPoolFirstCarSlot + i))) {
            slots[i].used = 1;
            slots[i].loading = 0;
            slots[i].car = nullptr;
            return i;
        }
    }
    return -1;
}

void AiPool::GiveSlot(int32_t index) {
    if (index < 0 || index >= kAiPoolSlotCount) {
        return;
    }
    AiPoolSlot& slot = slots[index];
    slot.used = slot.loading = slot.parked = slot.playerCar = 0;
    slot.car = nullptr;
    slot.start.Reset();
    slot.templateIndex = -1;
    slot.livery = 0;
}

bool AiPool::CreateTraffic(const qvMathMatrix& m, const CRoadPos& position, int32_t lane, bool police) {
    if (!GetCarStateServicePtr() || CountTraffic() >= MaxTraffic() || request.Busy()) {
        return false;
    }
    const int32_t index = TakeSlot();
    if (index < 0) {
        return false;
    }
    request.pool = this;
    return request.StartTraffic(index, m, position, lane, police);
}

CarState* AiPool::MakeTrafficCar(int32_t index, const qvMathMatrix& m, const CRoadPos& position, int32_t lane,
                                 bool* police) {
    GServiceCarState* cars = GetCarStateServicePtr();
    const GS_AI& ai = GetAIService();
    int32_t chosen = *police ? templates.FindLoaded(kAiPoliceModel) : -1;
    *police = chosen >= 0;  // without the police model an ordinary car comes
    if (chosen < 0) {
        chosen = templates.Choose(ai.config.zones[ai.spawner.currentZone], false, NextRandom());
    }
    if (!cars || chosen < 0 || index < 0 || index >= kAiPoolSlotCount) {
        GiveSlot(index);
        return nullptr;
    }
    const AiTrafficTemplate& model = templates.table[chosen];
    // A car already there keeps its place: the new one is not made.
    const qvMathMatrix box = AiCarBoxAt(m, 0.001f * static_cast<float>(model.width),
                                        0.001f * static_cast<float>(model.height),
                                        0.001f * static_cast<float>(model.length));
    for (int32_t i = 0; i < kCarStateCount; ++i) {
        qvMathMatrix other;
        if (cars->IsInUse(i) && cars->GetCarState(i).GetPlacementBox(other) && AiGeomOverlapBoxes3D(box, other)) {
            GiveSlot(index);
            return nullptr;
        }
    }
    CarState* car = MakeCarFromTemplate(index, chosen, m);
    if (car) {
        slots[index].start = position;
        slots[index].lane = lane;
    }
    return car;
}

CarState* AiPool::MakeCarFromTemplate(int32_t index, int32_t chosen, const qvMathMatrix& m) {
    GServiceCarState* cars = GetCarStateServicePtr();
    if (!cars || chosen < 0 || chosen >= templates.count || templates.IsStillLoading(chosen) || index < 0 ||
        index >= kAiPoolSlotCount) {
        GiveSlot(index);  // no template, or one whose resources are still on their way
        return nullptr;
    }
    AiTrafficTemplate& model = templates.table[chosen];
    CarCreateRequest create;
    create.transform = m;
    create.hasTransform = 1;
    AiPoolSlot& slot = slots[index];
    slot.car = cars->CreateCarState(model.resources, &create, kCarCreateTraffic, kAiPoolFirstCarSlot + index, true);
    if (!slot.car) {
        GiveSlot(index);
        return nullptr;
    }
    ++model.useCount;
    ++model.totalUseCount;
    slot.templateIndex = chosen;
    slot.loading = 1;
    return slot.car;
}

CarState* AiPool::MakeParkedCar(int32_t index, const qvMathMatrix& m) {
    const GS_AI& ai = GetAIService();
    const int32_t chosen = templates.Choose(ai.config.zones[ai.spawner.currentZone], true, NextRandom());
    CarState* car = MakeCarFromTemplate(index, chosen, m);
    if (car) {
        slots[index].parked = 1;
    }
    return car;
}

CAiVehicle* AiPool::CreateParked(const qvMathMatrix& m, int32_t valueA, int32_t valueB) {
    if (!GetCarStateServicePtr() || ListCount(VEH_PARKED) >= GetAIService().config.parkedMaxCount ||
        templates.loadedCount <= 0 || request.Busy()) {
        return nullptr;
    }
    const int32_t index = TakeSlot();
    if (index < 0) {
        return nullptr;
    }
    request.pool = this;
    request.StartParked(index, m, valueA, valueB);
    return slots[index].used ? &SlotVehicle(index) : nullptr;
}

void AiPool::FinishParkedCar(int32_t index, const qvMathMatrix& ground, int32_t valueB) {
    AiPoolSlot& slot = slots[index];
    slot.loading = 0;
    if (!slot.car) {
        return;
    }
    slot.livery = ApplyLivery(*slot.car);
    SetDownOnGround(*slot.car, ground);
    CAiVehicle& vehicle = SlotVehicle(index);
    vehicle.seed = seed ^ static_cast<uint32_t>(kAiPoolFirstCarSlot + index);
    vehicle.Init(VEH_PARKED, slot.car, nullptr, valueB, kAiBehaviorNone, kAiPlanNone, kAiNaviNone,
                 kAiLocoProximityValue, false);
    if (!vehicle.attached) {
        ReleaseSlot(slot, "parked car without a driver");
    }
}

void AiPool::SetDownOnGround(CarState& car, const qvMathMatrix& ground) {
    const float lift = CAiVehicle::GroundDropOf(&car);
    qvMathMatrix m = ground;
    m.row[3] = {ground.row[3].x + ground.row[1].x * lift, ground.row[3].y + ground.row[1].y * lift,
                ground.row[3].z + ground.row[1].z * lift, 1.0f};
    if (qvPhysVehicle* physics = car.GetPhysVehicle()) {
        AiPhysicsWrite hold(physics);
        physics->SetTransform(m, 1);
    }
    car.motion.matrices[0] = car.motion.matrices[1] = AiWorldToPhysics(m);  // as the read-back gives it
}

void AiPool::FinishTrafficCar(int32_t index, bool police) {
    AiPoolSlot& slot = slots[index];
    slot.loading = 0;
    if (!slot.car) {
        return;
    }
    if (!police) {
        slot.livery = ApplyLivery(*slot.car);
    }
    CAiVehicle& vehicle = SlotVehicle(index);
    vehicle.seed = seed ^ static_cast<uint32_t>(kAiPoolFirstCarSlot + index);
    vehicle.Init(police ? VEH_POLICE : VEH_TRAFFIC, slot.car, &slot.start, slot.lane, police ? 0 : 2, 0, kAiNaviTraffic,
                 kAiLocoPidValue, false);
    if (!vehicle.attached) {
        ReleaseSlot(slot, "traffic car without a driver");
    } else if (police) {
        vehicle.removable = 0;
    }
}

void AiPool::CancelCreation(int32_t index) {
    if (index >= 0 && index < kAiPoolSlotCount && slots[index].used) {
        ReleaseSlot(slots[index], "creation given up");
    }
}

bool AiPool::SpawnTrafficAt(const CRoadPos& insertion, bool police) {
    CRoadPos position = insertion;
    CRoad* road = position.road;
    const CRoadPart* part = position.GetPart();
    if (!road || !part) {
        return false;
    }
    const int32_t direction = AiSpawnDirection(road->GetLaneCount(0), road->GetLaneCount(1),
                                               JoinsRoads(road->GetJunction(0)), JoinsRoads(road->GetJunction(1)));
    if (direction >= 0 && direction != position.direction) {
        position.SetDirection(direction, true);
    }
    const int32_t lanes = road->GetLaneCount(position.direction);
    if (lanes <= 0) {
        return false;
    }
    const int32_t lane = static_cast<int32_t>(NextRandom() * static_cast<float>(lanes)) % lanes;
    qvMathMatrix m;
    if (!LaneFrame(position, lane, &m)) {
        return false;
    }
    // Every car of the car-state service keeps its clearance, the player's with the others.
    qvMathVec others[kCarStateCount];
    int32_t count = 0;
    if (GServiceCarState* cars = GetCarStateServicePtr()) {
        for (int32_t i = 0; i < kCarStateCount; ++i) {
            if (cars->IsInUse(i)) {
                others[count++] = AiCarWorldMatrix(cars->GetCarState(i)).row[3];
            }
        }
    }
    if (!AiIsClearForTraffic(m.row[3], others, count) || !GetWorldService().IsAreaLoaded(m.row[3], false, false)) {
        return false;
    }
    return CreateTraffic(m, position, lane, police);
}

void AiPool::RequestRemoval(CAiVehicle* vehicle, const char* reason) {
    if (!vehicle || removalCount >= kAiRemovalQueueCapacity) {
        return;
    }
    for (int32_t i = 0; i < removalCount; ++i) {
        if (removals[i].vehicle == vehicle) {
            return;
        }
    }
    AiRemovalEntry& entry = removals[removalCount++];
    entry.vehicle = vehicle;
    std::snprintf(entry.reason, sizeof entry.reason, "%s", reason ? reason : "");
}

void AiPool::RequestRemovalByOwner(CAiVehicle* vehicle, const char* reason) {
    if (!vehicle) {
        return;
    }
    vehicle->ownerKind = kAiOwnerNone;
    vehicle->owner = nullptr;
    RequestRemoval(vehicle, reason);
}

void AiPool::DropRemoval(const CAiVehicle* vehicle) {
    int32_t kept = 0;
    for (int32_t i = 0; i < removalCount; ++i) {
        if (removals[i].vehicle != vehicle) {
            removals[kept++] = removals[i];
        }
    }
    for (int32_t i = kept; i < removalCount; ++i) {
        removals[i] = AiRemovalEntry{};
    }
    removalCount = kept;
}

float AiPool::NextRandom() {
    seed = seed * 2147001325u + 715136305u;
    return static_cast<float>(static_cast<double>(seed) * (1.0 / 4294967296.0));
}

bool AiPool::NextCoin() {
    seed = seed * 2147001325u + 715136305u;
    return seed < 2147483647u;
}

int32_t AiPool::NextInt(int32_t low, int32_t high) {
    if (high <= low) {
        return low;
    }
    const int32_t n = high - low + 1;
    return low + std::min(static_cast<int32_t>(NextRandom() * static_cast<float>(n)), n - 1);
}

int32_t AiPool::ApplyLivery(CarState& car) {
    const GServiceDatabase& db = GetDatabaseService();
    int32_t livery = 0;
    const int32_t colours = db.IsLoaded() ? db.CountCarColors(car.carId) : 0;
    if (colours > 0) {
        livery = AiLiveryFromColourName(db.GetCarColorName(car.carId, NextInt(0, colours - 1)));
    }
    if (livery == 0) {
        livery = NextInt(1, kAiLiveryCount);
    }
    char name[8];
    std::snprintf(name, sizeof name, "TR_%02d", livery);
    if (car.displayModel) {
        car.displayModel->SetMaterialTexture(name, 0);
    }
    return livery;
}

void AiPool::WatchSlots() {
    GServiceCarState* cars = GetCarStateServicePtr();
    for (int32_t i = 0; i < kAiPoolSlotCount; ++i) {
        AiPoolSlot& slot = slots[i];
        if (slot.used && slot.car && cars && !cars->IsInUse(kAiPoolFirstCarSlot + i)) {
            // Its car went with another owner: the driver lets go and the slot comes back.
            ReleaseSlot(slot, "car released by its owner", false);
            continue;
        }
        if (!slot.used || !slot.loading || !slot.car) {
            continue;
        }
        if (slot.car->displayModel) {
            slot.car->displayModel->alpha = 0.0f;  // unseen until its driver fades it in
        }
    }
}

void AiPool::Cull(float t) {
    if (!(lastCullingTime < 0.0f || lastCullingTime > t || t - lastCullingTime >= kCullingPeriod) || !hasFocus) {
        return;
    }
    lastCullingTime = t;
    const GS_AI& ai = GetAIService();
    // The vehicles nearest first; among equal distances the newest first.
    struct Entry {
        CAiVehicle* vehicle;
        float squaredDistance;
    };
    Entry sorted[kAiCullingListSize];
    int32_t count = 0;
    for (int32_t i = 0; i < activeCount && count < kAiCullingListSize; ++i) {
        CAiVehicle* vehicle = active[i];
        if (!vehicle) {
            continue;
        }
        const float d2 = vehicle->car ? SquaredHorizontal(AiCarWorldMatrix(*vehicle->car).row[3], focus) : 0.0f;
        int32_t at = count;
        while (at > 0 && sorted[at - 1].squaredDistance >= d2) {
            sorted[at] = sorted[at - 1];
            --at;
        }
        sorted[at] = {vehicle, d2};
        ++count;
    }
    int32_t budgeted = 0;
    physicalCount = 0;
    PhysicsDecision decisions[kAiCullingListSize];
    for (int32_t k = 0; k < count; ++k) {
        CAiVehicle& vehicle = *sorted[k].vehicle;
        const float d2 = sorted[k].squaredDistance;
        AiActivationCase c;
        c.kind = vehicle.kind;
        c.squaredDistance = d2;
        c.hasCar = vehicle.car != nullptr;
        c.aiPaused = ai.culling.aiPaused;
        c.keepPhysics = vehicle.keepPhysics != 0 && vehicle.keepPhysicsValue > 1.0f;
        c.navigation = vehicle.naviValue;
        bool owned = true;
        if (vehicle.car) {
            const qvMathVec& p = *vehicle.car->GetPosition();
            c.nearOrigin = p.x * p.x + p.y * p.y + p.z * p.z <= kAiFarFromOriginSquare;
            c.areaLoaded = GetWorldService().IsAreaLoaded(AiCarWorldMatrix(*vehicle.car).row[3], false, false);
            owned = AiNet::IsLocallyOwned(*vehicle.car);
        }
        const bool physical = AiActivatesPhysics(c, culling.squaredDistances[0], ai.config.physicsMaxCount, &budgeted);
        bool before = false;
        if (vehicle.loco && vehicle.attached && (!PreviousDecision(&vehicle, &before) || before != physical)) {
            vehicle.loco->SetPhysical(physical, false);
        }
        decisions[k] = {&vehicle, physical};
        physicalCount += physical ? 1 : 0;
        if (vehicle.removalFlagged) {
            continue;  // removed at once already, its owner lets it go
        }
        if (!vehicle.removalScheduled) {
            if (AiCullsTraffic(vehicle.kind, !owned, vehicle.removable != 0, d2, culling.squaredDistances[1])) {
                RequestRemoval(&vehicle, kAiCullingReason);
                ++culled;
            }
        } else if (AiScheduledRemovalDue(vehicle.visibility, vehicle.removalTime, t)) {
            RequestRemoval(&vehicle, vehicle.removalReason);
        }
    }
    std::copy(decisions, decisions + count, g_decisions);
    g_decisionCount = count;
}

bool AiActivatesPhysics(const AiActivationCase& c, float sphere1Square, int32_t budget, int32_t* budgeted) {
    if (!c.hasCar || !c.nearOrigin || !c.areaLoaded) {
        return false;
    }
    const bool policeRule = c.chasing ? c.squaredDistance < kAiPoliceChaseSquare
                                      : c.squaredDistance <= kAiPolicePhysicsSquare;
    switch (c.kind) {
        case VEH_TRAFFIC:
            if (c.keepPhysics) {
                return true;
            }
            break;
        case VEH_POLICE: return policeRule;
        case VEH_OPPONENT:
            if (c.aiPaused) {
                return false;
            }
            return c.navigation != 0 && c.navigation != 2 ? policeRule : true;
        case VEH_CINEMATIC: return true;
        default: break;
    }
    if (c.squaredDistance < sphere1Square && *budgeted < budget) {
        ++*budgeted;
        return true;
    }
    return false;
}

int32_t AiNextInTurn(int32_t cursor, const int32_t* carSlots, int32_t count) {
    const int32_t from = cursor < 0 ? kCarStateCount : cursor;
    int32_t best = -1;
    int32_t bestDistance = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t s = carSlots[i];
        if (s == from && count > 1) {
            continue;
        }
        const int32_t distance = s > from ? s - from : s - from + kCarStateCount;
        if (best < 0 || distance < bestDistance) {
            best = s;
            bestDistance = distance;
        }
    }
    return best;
}

void AiPool::StepSchedulers() {
    auto turn = [this](int32_t list, int32_t cursor) {
        int32_t carSlots[kAiListCapacity];
        int32_t n = 0;
        for (int32_t i = 0; i < listCounts[list]; ++i) {
            if (const CarState* car = lists[list][i]->car) {
                carSlots[n++] = car->GetSlot();
            }
        }
        return AiNextInTurn(cursor, carSlots, n);
    };
    if (++drivingFrame >= 8) {
        drivingFrame = 0;
        drivingTurn = -1;  // the cursor stays where it was for the next frame
    } else {
        drivingTurn = drivingCursor = turn(kAiListNavigationFirst + kAiNaviPath, drivingCursor);
    }
    planTurn = turn(kAiListPlanFirst + 1, planTurn);
}

void AiPool::ReleaseSlot(AiPoolSlot& slot, const char* reason, bool release) {
    const int32_t index = static_cast<int32_t>(&slot - slots);
    qvLogAt(g_gameLibrary, QV_LOG_INFO, __FILE__, __LINE__, "AiPool: %s car %d removed (%s)",
            slot.parked ? "parked" : "traffic", kAiPoolFirstCarSlot + index, reason);
    if (request.Busy() && request.slot == index) {
        request.Cancel();  // the car it waits for goes here
    }
    CAiVehicle& vehicle = SlotVehicle(slot);
    DropRemoval(&vehicle);
    if (vehicle.attached) {
        vehicle.Release();
    }
    RemoveActive(&vehicle);  // a vehicle without a car is listed all the same
    // The parked-car spot that asked for it forgets it.
    if (vehicle.ownerKind == kAiOwnerParkedSpot && vehicle.owner) {
        static_cast<SCCarPosition*>(vehicle.owner)->vehicle = nullptr;
    }
    vehicle.ownerKind = kAiOwnerNone;
    vehicle.owner = nullptr;
    CarState* car = slot.car;
    GiveSlot(index);
    if (car && release) {
        if (GServiceCarState* cars = GetCarStateServicePtr()) {
            cars->ReleaseCarState(car, false);  // its model's resources stay with the template
        }
    }
}

void AiPool::RemoveVehicle(CAiVehicle* vehicle, const char* reason, bool release) {
    AiPoolSlot* own = nullptr;
    for (AiPoolSlot& slot : slots) {
        own = slot.used && &SlotVehicle(slot) == vehicle ? &slot : own;
    }
    if (own) {
        ReleaseSlot(*own, reason, release);
    } else {
        RemoveNow(vehicle, reason);
    }
}

void AiPool::RunRemovals() {
    // Taken out of the queue first: a removal drops the vehicle's entry.
    AiRemovalEntry due[kAiRemovalQueueCapacity];
    const int32_t count = removalCount;
    for (int32_t i = 0; i < count; ++i) {
        due[i] = removals[i];
        removals[i] = AiRemovalEntry{};
    }
    removalCount = 0;
    for (int32_t i = 0; i < count; ++i) {
        RemoveVehicle(due[i].vehicle, due[i].reason);
    }
}

void AiPool::RemoveListed(int32_t list, const char* reason) {
    while (listCounts[list] > 0) {
        CAiVehicle* vehicle = lists[list][0];
        vehicle->removable = 1;
        RemoveVehicle(vehicle, reason);
        Unlist(vehicle);  // gone from the lists whatever its owner does with it
    }
}

void AiPool::DisableCops() {
    ++copsDisabled;
    RemoveListed(VEH_POLICE, "cops disabled");
    RemoveListed(VEH_POLICE_DAM, "cop dams disabled");
}

void AiPool::DisableBots() {
    ++botsDisabled;
    RemoveListed(VEH_BOT, "bots disabled");
}

void AiPool::DisableParked() {
    ++parkedRemoved;
    RemoveListed(VEH_PARKED, "parked disabled");
}

void AiPool::DisableOpponents() {
    ++opponentsRemoved;
    RemoveListed(VEH_OPPONENT, "opponent disabled");
}

void AiPool::ReleaseTraffic(const char* reason) {
    request.Cancel();
    for (AiPoolSlot& slot : slots) {
        if (slot.used) {
            ReleaseSlot(slot, reason);
        }
    }
}

void AiPool::Init() {
    for (int32_t i = 0; i < kAiPoolSlotCount; ++i) {
        GiveSlot(i);
    }
    for (AiRemovalEntry& entry : removals) {
        entry = AiRemovalEntry{};
    }
    removalCount = 0;
    lastCullingTime = -1.0f;
    culled = 0;
    physicalCount = 0;
    g_decisionCount = 0;
    drivingTurn = drivingCursor = planTurn = -1;
    drivingFrame = 0;
    seed = 305419896u;
    request.Cancel();
    request.pool = this;
    BuildTemplates();
}

void AiPool::BuildTemplates() {
    templates.source.load = [](int32_t databaseId) -> CarResources* {
        GServiceCarState* cars = GetCarStateServicePtr();
        return cars ? cars->LoadCarResources(databaseId, -1, -1, 0, true, kCarLoadNoSound, 0) : nullptr;
    };
    templates.source.release = [](CarResources* resources) {
        GServiceCarState* cars = GetCarStateServicePtr();
        if (!cars || !resources) {
            return;
        }
        if (resources->referenceCount > 0) {
            qvLogAt(g_gameLibrary, QV_LOG_WARNING, __FILE__, __LINE__,
                    "AiPool: the resources of car %d are kept, %d cars still use them", resources->carId,
                    resources->referenceCount);
            return;
        }
        cars->ReleaseResources(resources);
    };
    int32_t ids[kAiTemplateCapacity];
    const int32_t n = GetDatabaseService().IsLoaded() ? AiTrafficTemplates::ListDatabaseModels(ids) : 0;
    templates.Build(ids, n, GetAIService().config.zones[0]);
    if (!GetDatabaseService().IsLoaded()) {
        return;
    }
    for (int32_t i = 0; i < templates.count; ++i) {
        GDatabaseCarSheet sheet;
        const uint8_t* car = GetDatabaseService().FindVehicle(templates.table[i].databaseId);
        if (car && GetDatabaseService().GetCarSheet(car, sheet)) {
            templates.table[i].width = sheet.width;
            templates.table[i].length = sheet.length;
            templates.table[i].height = sheet.height;
        }
    }
}

void AiPool::Term() {
    ReleaseTraffic("all AI removed");
    removalCount = 0;
    templates.UnloadAll();
}

void AiPool::RemoveTraffic() {
    ++trafficRemoved;
    // The queued removals of other vehicles stay, with their reasons and in their order.
    int32_t kept = 0;
    for (int32_t i = 0; i < removalCount; ++i) {
        if (removals[i].vehicle && removals[i].vehicle->kind != VEH_TRAFFIC) {
            removals[kept++] = removals[i];
        }
    }
    for (int32_t i = kept; i < removalCount; ++i) {
        removals[i] = AiRemovalEntry{};
    }
    removalCount = kept;
    // A traffic car still being made goes with the others; the police, road blocks, parked cars, bots and
    // opponents stay.
    if (request.Busy() && request.type == kAiSpawnTraffic) {
        CancelCreation(request.slot);
    }
    RemoveListed(VEH_TRAFFIC, "traffic removed");
}

void AiPool::RemoveAll(bool unloadTemplates) {
    ++removeAllCount;
    request.pool = this;
    request.Flush(-1);  // a car waiting for its physics goes with the others
    // Every listed vehicle, the first first, whoever made it; then any slot taken but not listed.
    while (activeCount > 0) {
        CAiVehicle* vehicle = active[0];
        RemoveVehicle(vehicle, "all AI removed");
        RemoveActive(vehicle);
    }
    ReleaseTraffic("all AI removed");
    for (int32_t i = 0; i < removalCount; ++i) {
        removals[i] = AiRemovalEntry{};
    }
    removalCount = 0;
    if (unloadTemplates) {
        templates.UnloadAll();
    }
}

void AiPool::RefreshTraffic(float t) {
    hasFocus = false;
    if (GServiceCarState* cars = GetCarStateServicePtr()) {
        if (CarState* player = cars->GetPlayerCarState()) {
            focus = AiCarWorldMatrix(*player).row[3];
            const qvPhysVehicle* physics = player->GetPhysVehicle();
            focusVelocity = physics ? physics->readBackVelocity : qvMathVec{};
            hasFocus = true;
        }
    }
    templates.Step(paused, GetAIService().config.vehicleMaxCount,
                   [](void* pool) { return static_cast<AiPool*>(pool)->NextRandom(); }, this);
    WatchSlots();
    request.Step(false);
    RefreshRemoteTraffic(t);
    Cull(t);
    RunRemovals();
}

bool AiScheduledRemovalDue(float visibility, float removalTime, float t) {
    return visibility <= kAiBarelyVisible || (removalTime > 0.0f && t >= removalTime);
}

bool AiRemoteTrafficSilent(float lastReceive, float now, float timeout) { return now - lastReceive > timeout; }

void AiPool::RefreshRemoteTraffic(float t) {
    const float timeout = GetAIService().config.remoteTrafficTimeout;
    for (int32_t i = 0; i < listCounts[kAiListRemoteTraffic]; ++i) {
        CAiVehicle* vehicle = lists[kAiListRemoteTraffic][i];
        if (!vehicle || !AiRemoteTrafficSilent(vehicle->lastReceive, t, timeout)) {
            continue;
        }
        const CarState* car = vehicle->car;
        qvLogAt(g_gameLibrary, QV_LOG_INFO, __FILE__, __LINE__, "AiPool::_RefreshTraffic()=> Removed car ID=%d  NetID=0x%04X",
                car ? car->carId : -1, car ? car->netId & 0xFFFFu : 0u);
        RequestRemoval(vehicle, kAiInactiveRemoteReason);
    }
}
