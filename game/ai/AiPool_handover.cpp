// Cars the AI takes over on car states that others made: a cut-scene's car, a race's opponent, the
// player's car followed for the scenaric layer. Each takes one of the pool's slots like any AI car; the
// car stays its owner's, so removing its vehicle never releases it.

#include "ai/AiPool.h"
#include "ai/CAiPlanRoad.h"
#include "ai/CAiVehicle.h"
#include "cars/CarState.h"
#include "qvSys/qvSysLog.h"
#include "frame/GGameLibrary.h"

namespace {

constexpr int32_t kOpponentRaceType = 5;       // the only opponent type the pool starts
constexpr int32_t kOpponentRacePlan = 2;       // the race's plan when the race names none of the plans
constexpr int32_t kOpponentRaceBehaviour = 1;  // the opponent behaviour
constexpr int32_t kScenaricBehaviour = 4;      // the scenaric layer's behaviour
constexpr int32_t kScenaricPlan = 2;
constexpr int32_t kPlanCount = 9;              // plan values 0..8

}  // namespace

CAiVehicle* AiPool::StartOnCar(CarState* car, int32_t kind, int32_t extra, int32_t behaviour, int32_t plan,
                               int32_t navigation, int32_t locomotion, bool keepDrivetrain) {
    if (!car) {
        return nullptr;
    }
    if (car->aiVehicle) {
        // One driver a car: the AI already drives this one.
        QV_LOG_WARN(g_gameLibrary, "AiPool: car %d already has an AI vehicle, kind %d not started",
                    car->GetSlot(), kind);
        return nullptr;
    }
    CAiVehicle* vehicle = TakeSlotForCar(car);
    if (!vehicle) {
        QV_LOG_WARN(g_gameLibrary, "AiPool: no free vehicle slot for car %d (kind %d)", car->GetSlot(), kind);
        return nullptr;
    }
    CRoadPos start;
    AiLocaliseOnRoad(car->localisation, AiCarWorldMatrix(*car), &start);
    vehicle->Init(kind, car, &start, extra, behaviour, plan, navigation, locomotion, keepDrivetrain);
    if (!vehicle->attached) {
        // A car without an active physics vehicle cannot be driven: its slot comes back.
        ReleaseCarVehicle(car);
        return nullptr;
    }
    return vehicle;
}

CAiVehicle* AiPool::AddCinematic(CarState* car) {
    return StartOnCar(car, VEH_CINEMATIC, 0, kAiBehaviorNone, kAiPlanNone, kAiNaviPoint, kAiLocoPidValue, false);
}

CAiVehicle* AiPool::AddOpponent(int32_t type, CarState* car, int32_t plan, int32_t extra) {
    if (type != kOpponentRaceType) {
        return nullptr;
    }
    const int32_t racePlan = plan >= 0 && plan < kPlanCount ? plan : kOpponentRacePlan;
    return StartOnCar(car, VEH_OPPONENT, extra, kOpponentRaceBehaviour, racePlan, kAiNaviPath,
                      kAiLocoDriverValue, false);
}

CAiVehicle* AiPool::AddScenaric(CarState* car, int32_t value) {
    return StartOnCar(car, VEH_PLAYER_GUIDED, value, kScenaricBehaviour, kScenaricPlan, kAiNaviPath, kAiLocoNone,
                      true);
}

void AiPool::RemoveCinematic(CAiVehicle* vehicle) {
    if (vehicle) {
        RemoveVehicle(vehicle, "RemoveCinematic", false);
    }
}

void AiPool::RemoveOpponent(CAiVehicle* vehicle) {
    if (vehicle) {
        RemoveVehicle(vehicle, "RemoveOpponent", false);
    }
}
