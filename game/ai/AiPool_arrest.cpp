// A player's car under AI: the police's arrest take-over and hand-back, the auto-drive and the debug
// command that lets the car drive as traffic. The car takes one of the pool's slots like any AI car, but
// stays the player's: the slot never releases it.

#include <algorithm>
#include <cmath>

#include "ai/AiCopMng.h"
#include "ai/AiPool.h"
#include "ai/CAiPlanRoad.h"
#include "ai/CAiVehicle.h"
#include "ai/GS_AI.h"
#include "cars/CarPoliceSettings.h"
#include "cars/CarState.h"
#include "cars/GServiceCarState.h"
#include "physics/GServicePhysics.h"
#include "player/GServicePlayerData.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvSys/qvSysLog.h"
#include "world/RoadNetwork.h"
#include "frame/GGameLibrary.h"

namespace {

constexpr float kArrestHandbrake = 1.0f;
constexpr int32_t kDrivingBehaviourJoin = 15;  // the driving behaviour's state that joins the road

// The player input block back in the vehicle's controller slot, as the car installer leaves it.
void ReinstallPlayerInput(qvPhysVehicle* v) {
    VehicleController* input = GetPhysicsService().playerInput;
    v->primaryController = input;
    // The tag takes the vehicle's slot index, while the take-over paths write 0 beside a null
    // controller. A vehicle in slot 0 has tag 0 either way, so tell an installed controller by the
    // pointer, not the tag.
    v->primaryControllerTag = v->slotIndex;
    if (input) {
        input->phase = 1;
    }
}

// A stop request the physics step applies: no motion, the gear chosen again from neutral.
void PostStopRequest(qvPhysVehicle* v) {
    v->pendingLinearVelocity = qvMathVec{0.0f, 0.0f, 0.0f, 0.0f};
    v->pendingAngularVelocity = qvMathVec{0.0f, 0.0f, 0.0f, 0.0f};
    v->pendingHasAngular = 1;
    v->pendingGearHint = 0;
    // Raised after the pending fields are filled, so the request is complete once it is flagged.
    v->velocityRequested = 1;
}

bool IsLocalPlayerCar(const CarState* car) { return car && car->local == 1 && car->driveMode == kCarDriveHuman; }

}  // namespace

// Links car and vehicle in both directions but does not start the vehicle: callers run Init next
// and, if attached stays false, must undo the link with ReleaseCarVehicle. A null car gives null
// without using up a slot.
CAiVehicle* AiPool::TakeSlotForCar(CarState* car) {
    const int32_t index = car ? TakeSlot() : -1;
    if (index < 0) {
        return nullptr;
    }
    // ReleaseCarVehicle skips slots without this mark, so a slot taken here could not be given
    // back if it were missing.
    slots[index].playerCar = 1;
    CAiVehicle& vehicle = SlotVehicle(index);
    vehicle.car = car;
    car->aiVehicle = &vehicle;
    return &vehicle;
}

// Finds the slot by comparing the address of its vehicle with car->aiVehicle. It also serves as
// the clean-up after a failed Init, so it has to cope with a vehicle that never attached. When no
// marked slot matches, it returns false and leaves car->aiVehicle as it was.
bool AiPool::ReleaseCarVehicle(CarState* car) {
    if (!car || !car->aiVehicle) {
        return false;
    }
    for (int32_t i = 0; i < kAiPoolSlotCount; ++i) {
        CAiVehicle& vehicle = SlotVehicle(i);
        if (!slots[i].used || !slots[i].playerCar || car->aiVehicle != &vehicle) {
            continue;
        }
        // Both lists drop the vehicle before the slot is given back, so neither keeps a pointer to
        // a slot that another car may take.
        DropRemoval(&vehicle);
        RemoveActive(&vehicle);
        if (vehicle.attached) {
            vehicle.Release();
        }
        vehicle.car = nullptr;
        vehicle.signals.Reset();
        vehicle.signals.Detach();
        vehicle.signals.Reset();
        GiveSlot(i);
        car->aiVehicle = nullptr;
        return true;
    }
    return false;
}

// Fills start and lane even on failure: start is reset and lane is 0. Both callers ignore the
// result and pass these values straight to Init.
bool AiPool::StartOnRoad(const CarState& car, CRoad* road, CRoadPos* start, int32_t* lane) {
    start->Reset();
    *lane = 0;
    CRoadData* data = road ? road->GetData() : nullptr;
    const qvMathMatrix m = AiCarWorldMatrix(car);
    if (!data || !CRoad::FindNearestPosition(data, m, start, nullptr, false) || !start->road) {
        start->Reset();
        return false;
    }
    qvMathVec r = start->GetRightVector();
    r.w = 0.0f;
    const float length = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    const qvMathVec p = start->GetOffsetPoint(0.0f, 0.0f);
    // Runs from the car to the road point, so v below is positive when that point lies on the
    // right-vector side of the car.
    const qvMathVec d{p.x - m.row[3].x, p.y - m.row[3].y, p.z - m.row[3].z, 0.0f};
    const CRoadProfile* profile = start->GetProfile();
    const float halfWidth = profile ? 0.5f * profile->GetWidth() : 0.0f;
    float v = 0.0f;
    // A degenerate right vector or a missing or zero-width profile would divide by zero; v then
    // stays 0.
    if (length > 1e-6f && halfWidth > 1e-6f) {
        // Projects d on the unit right vector and scales it by half the width. With a width of 8,
        // a projection of 2 gives 2 / 4 = 0.5; a projection of 6 gives 1.5, which the clamp below
        // cuts to 1.
        v = (r.x * d.x + r.y * d.y + r.z * d.z) / length / halfWidth;
    }
    *lane = start->GetLaneIndexAtOffset(std::clamp(v, -1.0f, 1.0f));
    return true;
}

// Giving back and releasing are separate steps: kAiArrestGiveBack restores the player's input but
// keeps the AI vehicle and its slot, which only kAiArrestRelease returns. An unknown mode returns
// false and changes nothing.
bool AiPool::ArrestControl(CarState* car, int32_t mode) {
    if (!car) {
        return false;
    }
    CarInfringement& record = car->infringement;
    if (mode == kAiArrestTakeOver) {
        record.frozen = 1;
        CAiVehicle* vehicle = TakeSlotForCar(car);
        if (!vehicle) {
            // Nothing would ever give the car back: it stays the player's.
            record.frozen = 0;
            QV_LOG_WARN(g_gameLibrary,
                    "AiPool: no free vehicle slot for the arrest, the car stays the player's");
            return false;
        }
        if (qvPhysVehicle* v = car->GetPhysVehicle()) {
            v->primaryController = nullptr;
            v->primaryControllerTag = 0;
            PostStopRequest(v);
        }
        CRoadPos start;
        AiLocaliseOnRoad(car->localisation, AiCarWorldMatrix(*car), &start);
        vehicle->Init(VEH_OPPONENT, car, &start, 0, 1, 6, kAiNaviPath, kAiLocoDriverValue, true);
        if (!vehicle->attached) {
            ReleaseCarVehicle(car);
            record.frozen = 0;
            return false;
        }
        vehicle->removable = 0;
        record.underArrest = 1;
        if (vehicle->loco) {
            vehicle->loco->SetCommand(0.0f, 0.0f, kArrestHandbrake, 0.0f, 0.0f);
        }
        // Only police whose target is this car are sent back to patrol; those after another car
        // carry on.
        for (int32_t i = 0; i < activeCount; ++i) {
            CAiVehicle* police = active[i];
            if (police && police->kind == VEH_POLICE && police->behaviorPolice.target == car) {
                police->behaviorPolice.state.Request(kPolicePatrol);
            }
        }
        // Set before the sequence starts: without its cut-scene the sequence ends the arrest at once.
        record.arrested = 1;
        GetAiCopMng().StartDefeat();
        return true;
    }
    if (mode == kAiArrestRelease) {
        return ReleaseCarVehicle(car);
    }
    if (mode != kAiArrestGiveBack) {
        return false;
    }
    record.underArrest = 0;
    if (qvPhysVehicle* v = car->GetPhysVehicle()) {
        GetPlayerDataService().ApplyDrivingOptions(v);
        ReinstallPlayerInput(v);
        v->released = 1;
        // The grace period counts from the hand-back, not from the arrest: at time 100 with a
        // delay of 5, immunity lasts until 105. It is written before the record is unfrozen below.
        record.immuneUntil = CAiVehicle::Now() + GetCarPoliceSettings().InfACGraceDelay;
    }
    record.frozen = 0;
    return true;
}

// Works as a toggle: if the car already has an AI vehicle, the call ends auto-drive whatever
// asOpponent says. The result tells whether the AI drives afterwards, so false means switched off
// as well as refused.
bool AiPool::SetAutoDrive(bool asOpponent) {
    GServiceCarState* cars = GetCarStateServicePtr();
    CarState* car = cars ? cars->GetPlayerCarState() : nullptr;
    if (!IsLocalPlayerCar(car)) {
        return false;
    }
    if (car->aiVehicle) {
        // Must come before ReleaseCarVehicle, which clears car->aiVehicle and gives the slot back.
        if (CAiVehicle* vehicle = dynamic_cast<CAiVehicle*>(car->aiVehicle)) {
            vehicle->playerCarUnderAi = 0;
        }
        ReleaseCarVehicle(car);
        if (qvPhysVehicle* v = car->GetPhysVehicle()) {
            GetPlayerDataService().ApplyDrivingOptions(v);
            ReinstallPlayerInput(v);
            v->released = 1;
        }
        cars->SetAIDriver(car, cars->GetPlayerDriver());
        return false;
    }
    CAiVehicle* vehicle = TakeSlotForCar(car);
    if (!vehicle) {
        return false;
    }
    CRoadGraph* graph = CRoadGraph::GetGlobal();
    // Road id 0 means the car has no known road; that, or an id the graph cannot resolve, falls
    // back to a search by world position.
    CRoad* road = graph && car->localisation.road != 0 ? graph->GetRoad(car->localisation.road) : nullptr;
    if (!road && graph) {
        road = graph->LocatePosition(AiCarWorldMatrix(*car).row[3], true);  // the roads lie in world coordinates
    }
    CRoadPos start;
    int32_t lane = 0;
    StartOnRoad(*car, road, &start, &lane);
    if (asOpponent) {
        vehicle->Init(VEH_OPPONENT, car, &start, lane, kAiBehaviorNone, 7, kAiNaviPath, kAiLocoDriverValue, true);
    } else {
        vehicle->Init(VEH_PLAYER_AUTO, car, &start, lane, kAiBehaviorNone, 8, kAiNaviPath, kAiLocoDriverValue, true);
    }
    if (!vehicle->attached) {
        ReleaseCarVehicle(car);
        return false;
    }
    vehicle->removable = 0;
    vehicle->playerCarUnderAi = 1;
    // The join state belongs to path navigation, so the request is posted only if the vehicle has
    // that navigation after Init.
    if (vehicle->naviValue == kAiNaviPath) {
        vehicle->navRequest.word = kDrivingBehaviourJoin;
        vehicle->navRequest.pending = 1;
    }
    return true;
}

// Unlike SetAutoDrive, this accepts a car that is not the local player's, and it detaches the
// player's controller itself before Init.
void AiPool::ToggleAutoDrive(CarState* car) {
    if (!car) {
        return;
    }
    if (car->aiVehicle) {
        ReleaseCarVehicle(car);
        if (qvPhysVehicle* v = car->GetPhysVehicle()) {
            ReinstallPlayerInput(v);
        }
        return;
    }
    CAiVehicle* vehicle = TakeSlotForCar(car);
    if (!vehicle) {
        return;
    }
    if (qvPhysVehicle* v = car->GetPhysVehicle()) {
        v->primaryController = nullptr;
        v->primaryControllerTag = 0;
    }
    const qvMathMatrix m = AiCarWorldMatrix(*car);
    CRoadPos start;
    int32_t lane = 0;
    CRoadGraph* graph = CRoadGraph::GetGlobal();
    // Without a road graph the road is null, and the car starts from an empty position in lane 0.
    StartOnRoad(*car, graph ? graph->FindNearestRoad(m, false) : nullptr, &start, &lane);
    vehicle->Init(VEH_TRAFFIC, car, &start, lane, 2, 0, kAiNaviTraffic, kAiLocoPidValue, true);
    if (!vehicle->attached) {
        ReleaseCarVehicle(car);
        return;
    }
    vehicle->removable = 0;
}
