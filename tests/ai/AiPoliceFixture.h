#pragma once
// A police car and the player's car on scripted physics vehicles in FREE RIDE: the police settings, the
// manager, the pool's slots and the game hooks at their defaults; the player not wanted; the police car
// at the origin heading +z, in Patrol.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "AiScriptedCar.h"
#include "ai/AiCopMng.h"
#include "ai/AiDebugMenu.h"
#include "ai/AiGameHooks.h"
#include "ai/AiPool.h"
#include "ai/CAiPoliceBehavior.h"
#include "cars/CarPoliceSettings.h"
#include "cars/CarUpdateHooks.h"
#include "frame/GameModeNames.h"

namespace police_test {


inline constexpr float kPi = 3.14159265f;
inline int32_t g_mode = GAME_MODE_FREERIDE;
inline int32_t g_tutorialStep = 0;
inline int32_t g_missionType = -1;
inline std::vector<std::string> g_calls;  // the arrest's hooks in the order they ran
inline void (*g_fadeDone)() = nullptr;
inline int32_t g_cinematic = 0;  // the address the fake cut-scenes are found at
inline qvMathMatrix g_playedAt;

class AiPoliceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        GetAiCopMng() = AiCopMng{};
        GetCarPoliceSettings() = CarPoliceSettings{};
        GetAIService().config.PoliceMaxCount = 3;
        GetAIService().arrestSequence = GetAIService().policeSuspended = false;
        GetAiDebugSwitches().policeSeeAll = false;
        AiPool& pool = GetAiPool();
        pool.policeSwitch = true;
        pool.policeDensity = 1.0f;
        for (int32_t i = 0; i < kAiPoolSlotCount; ++i) {
            pool.GiveSlot(i);
        }
        pool.activeCount = 0;
        pool.RebuildLists();
        cars.publishedPlayer = &player.car;
        player.car.local = 1;
        player.car.driveMode = kCarDriveHuman;
        player.car.infringement.Init();
        CarSetGameClock(100.0f);
        CarLastFineTime() = kCarNeverFined;
        g_mode = GAME_MODE_FREERIDE;
        g_tutorialStep = 0;
        g_missionType = -1;
        g_calls.clear();
        g_fadeDone = nullptr;
        AiGameHooks hooks;
        hooks.currentModeId = [] { return g_mode; };
        hooks.tutorialStep = [] { return g_tutorialStep; };
        hooks.missionType = [] { return g_missionType; };
        SetAiGameHooks(hooks);
        copCar.Place(0.0f, 0.0f, 0.0f, 0.0f);  // at the origin, heading +z
        cop.Init(VEH_POLICE, &copCar.car, nullptr, 0, 0, 0, kAiNaviTraffic, kAiLocoPidValue, false);
        Step(0.0f);  // Init hands over to Patrol
    }
    void TearDown() override {
        AiPool& pool = GetAiPool();
        pool.ReleaseCarVehicle(&player.car);
        for (int32_t i = 0; i < kAiPoolSlotCount; ++i) {
            if (AiPool::SlotVehicle(i).attached) {
                AiPool::SlotVehicle(i).Release();
            }
            pool.GiveSlot(i);
        }
        cop.Release();
        pool.activeCount = 0;
        pool.RebuildLists();  // no list keeps a vehicle of this test
        SetAiGameHooks(AiGameHooks{});
        GetAiCopMng() = AiCopMng{};
        GetCarPoliceSettings() = CarPoliceSettings{};
        GetAiDebugSwitches().policeSeeAll = false;
        cars.publishedPlayer = nullptr;
        CarLastFineTime() = kCarNeverFined;
    }

    // The police car's behaviour stepped at time t (the vehicle's own components are not run).
    void Step(float t) {
        g_aiTestNow = t;
        cop.behaviorPolice.Update(0.1f, t);
    }
    CAiPoliceBehavior& Police() { return cop.behaviorPolice; }
    // The state entered directly, chasing the player, its plan in place.
    void Chase() {
        Police().state.current = kPoliceChase;
        Police().OnState(1, kPoliceChase);
        Police().target = &player.car;
        cop.SetPlan(1);
    }
    // The player wanted for `chasers` police cars (its level 12), standing `distance` ahead of the police
    // car at the angle (radians off its heading), moving at speed.
    void Wanted(float distance, float angle, float speed, int32_t chasers = 1) {
        CarInfringement& r = player.car.infringement;
        r.values[kOffenceCollision] = 12.0f;
        r.wantedChasers = chasers;
        player.Place(distance * std::sin(angle), distance * std::cos(angle), speed, 0.0f);
    }
    void OnRoad(CarState& car, int32_t road, bool towardsEnd, float along) {
        car.localisation.flags = kCarLocalisationOnRoad | (towardsEnd ? kCarLocalisationDirectionBit : 0u);
        car.localisation.road = road;
        car.localisation.along[0] = car.localisation.along[1] = along;
    }

    GServiceCarState& cars = GetCarStateService();
    ScriptedCar player{0};
    ScriptedCar copCar{kScriptedSlot};
    CAiVehicle cop;
};

}  // namespace police_test
