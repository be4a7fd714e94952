// Parked cars of the pool: what a parked car needs to be made (a free request, a free slot, room under
// the parked maximum, a loaded model short enough), the car made in its slot's car-state slot from such a
// model, and the car finished once its physics runs: set down on its wheels where it was asked for,
// started as a parked car on the proximity locomotion with its value, listed with the parked cars.

#include <gtest/gtest.h>

#include <cmath>

#include "AiScriptedCar.h"
#include "ai/AiPool.h"
#include "ai/CAiVehicle.h"
#include "ai/GS_AI.h"
#include "cars/CarResources.h"
#include "cars/CarHooks.h"
#include "cars/CarState.h"
#include "cars/GServiceCarState.h"
#include "cars/SCCarPosition.h"

namespace {

constexpr int32_t kShortModel = 901;
constexpr int32_t kLongModel = 905;  // 5.4 m: never parked

// The pool with three models whose resources the test owns: a short car, a long one and the police car.
class AiPoolParkedTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetCarStateService();
        savedParkedMax = GetAIService().config.parkedMaxCount;
        AiPool& pool = GetAiPool();
        pool.Init();
        pool.templates.source.load = [](int32_t) -> CarResources* { return nullptr; };
        pool.templates.source.release = [](CarResources*) {};
        const int32_t ids[] = {kShortModel, kLongModel, kAiPoliceModel};
        AiTrafficZone zone;
        zone.vehicles[0] = {1.0f, kShortModel};
        zone.vehicles[1] = {1.0f, kLongModel};
        pool.templates.Build(ids, 3, zone);
        for (int32_t i = 0; i < 3; ++i) {
            sets[i].carId = ids[i];
            sets[i].ready = 1;
            pool.templates.table[i].width = 1800;
            pool.templates.table[i].height = 1500;
            pool.templates.table[i].length = i == 1 ? 5400 : 4200;
        }
    }
    void TearDown() override {
        AiPool& pool = GetAiPool();
        while (pool.activeCount > 0) {
            pool.RemoveActive(pool.active[0]);
        }
        pool.RemoveAll(false);
        pool.request.isActive = nullptr;
        pool.templates.loadedCount = 0;
        for (int32_t i = 0; i < pool.templates.count; ++i) {
            pool.templates.table[i].resources = nullptr;
        }
        pool.templates.source = AiTemplateResources{};
        pool.Init();
        GetAIService().config.parkedMaxCount = savedParkedMax;
    }
    void Load(int32_t index) {
        AiTrafficTemplates& t = GetAiPool().templates;
        t.table[index].resources = &sets[index];
        t.loaded[t.loadedCount++] = index;
    }
    static qvMathMatrix Spot(float x, float y, float z) {
        qvMathMatrix m;
        m.row[0] = {0.0f, 0.0f, -1.0f, 0.0f};
        m.row[1] = {0.0f, 1.0f, 0.0f, 0.0f};
        m.row[2] = {1.0f, 0.0f, 0.0f, 0.0f};
        m.row[3] = {x, y, z, 1.0f};
        return m;
    }

    CarResources sets[3];
    int32_t savedParkedMax = 0;
};

TEST_F(AiPoolParkedTest, AParkedCarNeedsAFreeRequestASlotRoomAndAShortLoadedModel) {
    AiPool& pool = GetAiPool();
    const struct {
        const char* what;
        bool shortLoaded, longLoaded;
        bool busy, full;
        int32_t parkedListed, parkedMax;
        bool made;
    } cases[] = {
        {"no model loaded", false, false, false, false, 0, 4, false},
        {"only a model longer than 5.3 m", false, true, false, false, 0, 4, false},
        {"the request busy", true, false, true, false, 0, 4, false},
        {"no slot free", true, false, false, true, 0, 4, false},
        {"the parked maximum listed", true, false, false, false, 2, 2, false},
        {"a parked maximum of 0", true, false, false, false, 0, 0, false},
        {"room for one more", true, true, false, false, 1, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pool.templates.loadedCount = 0;
        if (c.longLoaded) {
            Load(1);
        }
        if (c.shortLoaded) {
            Load(0);
        }
        GetAIService().config.parkedMaxCount = c.parkedMax;
        CAiVehicle listed[2];
        for (int32_t i = 0; i < c.parkedListed; ++i) {
            listed[i].kind = VEH_PARKED;
            pool.AddActive(&listed[i]);
        }
        CarState other;
        if (c.busy) {
            pool.request.state = kAiSpawnCreated;
            pool.request.slot = pool.TakeSlot();
            pool.request.car = &other;
        }
        for (int32_t i = 0; c.full && i < kAiPoolSlotCount; ++i) {
            pool.TakeSlot();
        }
        const int32_t usedBefore = pool.CountTraffic();
        CAiVehicle* vehicle = pool.CreateParked(Spot(10.0f, 2.0f, 20.0f), 3, 7);
        if (c.made) {
            ASSERT_NE(vehicle, nullptr);
            const int32_t slot = pool.request.slot;
            EXPECT_EQ(vehicle, &AiPool::SlotVehicle(slot));
            EXPECT_EQ(pool.request.type, kAiSpawnParked);
            EXPECT_EQ(pool.request.state, kAiSpawnCreated) << "waits for its physics";
            ASSERT_NE(pool.request.car, nullptr);
            EXPECT_EQ(pool.request.car->GetSlot(), kAiPoolFirstCarSlot + slot);
            EXPECT_EQ(pool.TemplateOf(vehicle), 0) << "the short model, never the long one";
            EXPECT_EQ(pool.slots[slot].parked, 1);
            EXPECT_EQ(pool.CountTraffic(), usedBefore) << "a parked car is no traffic";
            EXPECT_EQ(pool.ListCount(VEH_PARKED), c.parkedListed) << "listed once its physics runs";
            pool.CancelCreation(slot);
        } else {
            EXPECT_EQ(vehicle, nullptr);
            EXPECT_EQ(pool.CountTraffic(), usedBefore) << "no slot kept";
            EXPECT_EQ(pool.request.state, c.busy ? kAiSpawnCreated : kAiSpawnFree);
        }
        int32_t parkedSlots = 0;
        for (const AiPoolSlot& slot : pool.slots) {
            parkedSlots += slot.used && slot.parked ? 1 : 0;
        }
        EXPECT_EQ(parkedSlots, 0);
        pool.request.Cancel();
        for (int32_t i = 0; i < kAiPoolSlotCount; ++i) {
            pool.GiveSlot(i);
        }
        for (int32_t i = 0; i < c.parkedListed; ++i) {
            pool.RemoveActive(&listed[i]);
        }
    }
}

// A spot's request: the vehicle comes back at once with the spot recorded as its owner; once the car's
// physics runs it stands at the spot, lifted by half its height (its wheels add nothing here), on the
// proximity locomotion with the handbrake's driver, not removable by culling, listed as parked.
TEST_F(AiPoolParkedTest, TheParkedCarStandsOnItsWheelsWhereItWasAskedForOnceItsPhysicsRuns) {
    AiPool& pool = GetAiPool();
    ScriptedCar scripted(kAiPoolFirstCarSlot);
    CarState& car = scripted.car;
    car.motion.box[1] = 1.6f;
    const int32_t index = pool.TakeSlot();
    ASSERT_GE(index, 0);
    AiPoolSlot& slot = pool.slots[index];
    slot.car = &car;
    slot.parked = 1;
    slot.loading = 1;
    const qvMathMatrix spot = Spot(-40.0f, 3.0f, 120.0f);
    AiSpawnRequest& request = pool.request;
    request.pool = &pool;
    request.type = kAiSpawnParked;
    request.state = kAiSpawnCreated;
    request.slot = index;
    request.car = &car;
    request.matrix = spot;
    request.parkedValueA = 3;
    request.parkedValueB = 7;
    request.isActive = [](const CarState&) { return false; };
    request.Step(false);
    EXPECT_EQ(request.state, kAiSpawnCreated) << "its physics not running yet";
    request.isActive = [](const CarState&) { return true; };
    request.Step(false);
    EXPECT_EQ(request.state, kAiSpawnFinishing);
    request.Step(false);
    EXPECT_EQ(request.state, kAiSpawnFree);

    const CAiVehicle& vehicle = AiPool::SlotVehicle(index);
    ASSERT_TRUE(vehicle.attached);
    EXPECT_EQ(vehicle.kind, VEH_PARKED);
    EXPECT_EQ(vehicle.car, &car);
    EXPECT_EQ(car.aiVehicle, &vehicle);
    EXPECT_EQ(vehicle.loco, &vehicle.locoProximity) << "parked on the proximity locomotion";
    EXPECT_EQ(vehicle.extraWord, 7) << "value B handed to the vehicle";
    EXPECT_EQ(vehicle.removable, 0);
    EXPECT_EQ(slot.loading, 0);
    EXPECT_GE(slot.livery, 1);
    EXPECT_LE(slot.livery, kAiLiveryCount);
    EXPECT_EQ(pool.ListCount(VEH_PARKED), 1);
    EXPECT_EQ(pool.ListCount(VEH_TRAFFIC), 0);
    const qvMathMatrix placed = AiCarWorldMatrix(car);
    EXPECT_NEAR(placed.row[3].x, -40.0f, 1e-3f);
    EXPECT_NEAR(placed.row[3].y, 3.0f + 0.8f, 1e-3f) << "lifted by half its height";
    EXPECT_NEAR(placed.row[3].z, 120.0f, 1e-3f);
    EXPECT_NEAR(placed.row[2].x, 1.0f, 1e-5f) << "facing as the spot";
    pool.RemoveVehicle(&AiPool::SlotVehicle(index), "test over", false);
    EXPECT_EQ(slot.used, 0);
    EXPECT_EQ(car.aiVehicle, nullptr);
}

// The spot's hook: the pool records the spot as the vehicle's owner, and a refusal gives none.
TEST_F(AiPoolParkedTest, ASpotsRequestRecordsTheSpotAsTheVehiclesOwner) {
    AiPool& pool = GetAiPool();
    SCCarPosition spot;
    EXPECT_EQ(pool.AddParkedVehicle(Spot(10.0f, 2.0f, 20.0f), kAiNoVehicleType, &spot), nullptr) << "no model loaded";
    Load(0);
    CAiVehicle* vehicle = pool.AddParkedVehicle(Spot(10.0f, 2.0f, 20.0f), kAiNoVehicleType, &spot);
    ASSERT_NE(vehicle, nullptr);
    EXPECT_EQ(vehicle->ownerKind, kAiOwnerParkedSpot);
    EXPECT_EQ(vehicle->owner, &spot);
    EXPECT_EQ(vehicle->removalScheduled, 0);
    spot.vehicle = vehicle;
    pool.CancelCreation(pool.request.slot);
    EXPECT_EQ(spot.vehicle, nullptr) << "the spot forgets a car that goes";
    pool.request.Cancel();
}

}  // namespace
