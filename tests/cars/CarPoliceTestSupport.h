/*
 * Builds the surroundings in which a car's infringement update can run without the game: a service
 * with cars, a road network written and loaded in memory, a settable clock and game mode, and
 * fixed settings. A test binds a network, takes a car by its slot, places it with OnRoad or
 * InJunction and then calls Frame, which sets the clock and updates the car. Reports leave through
 * the car hooks and collect in one static record. Much of this state is global, so SetUp resets it
 * and TearDown puts it back.
 */
#pragma once
// A car-state service of its own, a small road network and the police's settings, each put back as
// they were after the test. The police manager's reports are noted through the car hooks.

#include <gtest/gtest.h>

#include <memory>

#include "cars/CarAiLink.h"
#include "cars/CarHooks.h"
#include "cars/CarPoliceSettings.h"
#include "cars/CarUpdateHooks.h"
#include "cars/GServiceCarState.h"
#include "physics/GServicePhysics.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "roadwriter/RoadNetworkWriter.h"
#include "world/AiTrafficLights.h"
#include "world/RoadDataCache.h"
#include "world/RoadNetwork.h"
#include "world/RoadPlayerAccess.h"

namespace cars_police_test {

// What the police manager heard through the car hooks.
struct PoliceReports {
    int32_t count = 0;
    CarState* lastCar = nullptr;
    // -1 stands for no event heard since the last reset.
    int32_t lastEvent = -1;
    static PoliceReports& Get() {
        static PoliceReports reports;
        return reports;
    }
    static void Reset() { Get() = PoliceReports{}; }
};

// Road 1: J1 (0, 0, 0) to J2 (100, 0, 0), 100 long; roads 2 and 3 leave J2 along +x and +z.
// The end code of road 1 at J2 is given; speed class 0 is 20 m/s.
inline RoadNetworkDesc PoliceRoads(uint8_t endCodeAtJ2) {
    RoadNetworkDesc d;
    d.gridCellSize = 512.0f;
    d.speeds = {20.0f};
    d.profiles.push_back(MakeTwoLaneProfile(1));
    auto road = [](int32_t id, int32_t j0, int32_t j1, RoadWriterVec a, RoadWriterVec b) {
        return MakeRoad(id, j0, j1, {MakeStraightPart(a, b, 4, 1)});
    };
    // The list in each junction names the roads that meet there and has to agree with the junction
    // numbers given to the roads below.
    d.junctions = {MakeJunction(1, {0, 0, 0}, {1}), MakeJunction(2, {100, 0, 0}, {1, 2, 3}),
                   MakeJunction(3, {200, 0, 0}, {2}), MakeJunction(4, {100, 0, 100}, {3})};
    d.roads = {road(1, 1, 2, {0, 0, 0}, {100, 0, 0}), road(2, 2, 3, {100, 0, 0}, {200, 0, 0}),
               road(3, 4, 2, {100, 0, 100}, {100, 0, 0})};
    // Index 1 is the end at U 1, so the code applies to a car driving along road 1 with a positive
    // speed.
    d.roads[0].endCodes[1] = endCodeAtJ2;
    return d;
}

class PoliceWorld : public ::testing::Test {
protected:
    void SetUp() override {
        savedGraph = CRoadGraph::GetGlobal();
        savedCache = CRoadCache::GetGlobal();
        savedSettings = GetCarPoliceSettings();
        graph = std::make_unique<CRoadGraph>();
        cache = std::make_unique<CRoadCache>();
        nodes.Init(64);
        cache->Attach(&nodes);
        service = std::make_unique<GServiceCarState>();
        service->SetPhysics(&physics);
        CarSetGameClock(0.0f);
        CarLastFineTime() = kCarNeverFined;
        PoliceReports::Reset();
        CarHooks carHooks;
        carHooks.reportInfringement = [](CarState* car, int32_t event) {
            PoliceReports& reports = PoliceReports::Get();
            ++reports.count;
            reports.lastCar = car;
            reports.lastEvent = event;
        };
        SetCarHooks(carHooks);
        GetAiContactStats() = AiContactStats{};
        GetAiTrafficLights() = AiTrafficLights{};
        hooks.gameModeKind = [](int32_t* participants) {
            *participants = s_participants;
            return s_modeKind;
        };
        SetCarUpdateHooks(hooks);
        s_modeKind = 1;
        s_participants = 0;
        CarPoliceSettings& p = GetCarPoliceSettings();
        // Starts from the defaults so that a setting not listed below does not depend on an
        // earlier test. The expected numbers in the tests rest on the values that follow, for
        // example the cap 5 + 20 = 25.
        p = CarPoliceSettings{};
        p.InfLimit = 10.0f;
        p.InfAggressiveLimit = 20.0f;
        p.InfCollisionValue = 5.0f;
        p.InfGracePeriod = 2.0f;
        p.InfAllowedDistToStop = 5.0f;
        p.InfAllowedSpeedToStop = 1.0f;
        p.InfAllowedDurationOnControl = 3.0f;
        p.InfRedLightValue = 4.0f;
        p.InfStopValue = 3.0f;
        p.InfYieldValue = 2.0f;
        p.InfYieldObsTimeToJunc = 4.0f;
        p.InfSpeedLimitTolerance = 1.1f;
        p.InfSpeedLimitFactor = 2.0f;
        p.InfOncomingLaneFactor = 1.0f;
        p.InfOncomingLaneValue = 3.0f;
        p.InfCopMalusFactor = 1.0f;
        p.PoliceSearchMinTime = 10.0f;
        p.PoliceSearchMinTimeStep = 5.0f;
        p.partnerRepeatWindow = 1.0f;
    }
    void TearDown() override {
        SetCarUpdateHooks(CarUpdateHooks{});
        SetCarHooks(CarHooks{});
        GetCarPoliceSettings() = savedSettings;
        PoliceReports::Reset();
        GetAiContactStats() = AiContactStats{};
        GetAiTrafficLights() = AiTrafficLights{};
        CarSetGameClock(0.0f);
        CarLastFineTime() = kCarNeverFined;
        RoadSetPlayerAccess({});
        service.reset();
        cache.reset();
        graph.reset();
        // Put back after the test's own graph and cache are destroyed, so the saved pointers are
        // the last ones written.
        CRoadGraph::SetGlobal(savedGraph);
        CRoadCache::SetGlobal(savedCache);
    }
    // The network is written into the member blocks and not into locals, so the bytes handed to
    // the graph stay alive as long as the fixture. A failed write is reported and returns false,
    // so callers should assert on the result.
    bool Bind(const RoadNetworkDesc& desc) {
        std::string error;
        if (!WriteRoadNetwork(desc, blocks, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        return graph->Load(blocks.block0.data(), static_cast<uint32_t>(blocks.block0.size()), blocks.block1.data(),
                           static_cast<uint32_t>(blocks.block1.size()));
    }
    // Asking for a slot again returns the same car with the values it has gathered. Use another
    // slot for a fresh one.
    CarState& Car(int32_t slot) {
        service->inUse[slot] = 1;
        return service->GetCarState(slot);
    }
    // The car on road `road` at U, moving at `speed` m/s along it (negative: against it).
    static void OnRoad(CarState& car, int32_t road, float u, float speed, float v0 = 0.2f, float v1 = 0.4f) {
        car.localisation.flags = kCarLocalisationOnRoad | (speed >= 0.0f ? kCarLocalisationDirectionBit : 0);
        car.localisation.road = road;
        car.localisation.along[0] = car.localisation.along[1] = u;
        car.localisation.lateral[0] = v0;
        car.localisation.lateral[1] = v1;
        car.localisation.alongSpeed = speed;
        car.motion.speed = speed < 0.0f ? -speed : speed;
    }
    static void InJunction(CarState& car, int32_t road) {
        // Replaces the flags, so the car is no longer on a road. Position and speed keep the
        // values of the last OnRoad call.
        car.localisation.flags = kCarLocalisationInJunction;
        car.localisation.road = road;
    }
    void Frame(CarState& car, float t, float dt = 0.1f) {
        // The clock must be set before the update, which reads it. dt is passed separately and
        // need not match the step of the clock: rates use dt, while waits and freezes use the
        // clock.
        CarSetGameClock(t);
        car.UpdateInfringements(dt);
    }

    // Static so that the mode hook, a lambda without captures, can read them. SetUp sets both
    // again for each test.
    static inline int32_t s_modeKind = 1;
    static inline int32_t s_participants = 0;
    CarUpdateHooks hooks;
    GServicePhysics physics;
    std::unique_ptr<GServiceCarState> service;
    RoadNetworkBlocks blocks;
    std::unique_ptr<CRoadGraph> graph;
    std::unique_ptr<CRoadCache> cache;
    CRoadNodePool nodes;
    CRoadGraph* savedGraph = nullptr;
    CRoadCache* savedCache = nullptr;
    CarPoliceSettings savedSettings;
};

}  // namespace cars_police_test
