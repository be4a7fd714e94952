// The pool's models seen from outside the traffic: every car of a model removed at once, and a model's
// car resources handed out, making room in a full loaded set.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ai/AiPool.h"
#include "ai/CAiVehicle.h"
#include "cars/CarResources.h"
#include "cars/CarState.h"

namespace {

// Resources the test owns: a load hands out the next set, still loading; a failing load gives none.
struct ModelResources {
    CarResources sets[kAiTemplateCapacity];
    int32_t handedOut = 0;
    std::vector<int32_t> loads;
    std::vector<int32_t> released;
    bool fail = false;
    void Reset() {
        for (CarResources& set : sets) {
            set.loading = set.ready = 0;
            set.referenceCount = 0;
            set.carId = -1;
        }
        handedOut = 0;
        loads.clear();
        released.clear();
        fail = false;
    }
};
ModelResources* g_models = nullptr;

class AiPoolModelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_models = &models;
        models.Reset();
        AiPool& pool = GetAiPool();
        pool.Init();
        pool.templates.source.load = [](int32_t id) -> CarResources* {
            g_models->loads.push_back(id);
            if (g_models->fail) {
                return nullptr;
            }
            CarResources* set = &g_models->sets[g_models->handedOut++];
            set->carId = id;
            set->loading = 1;
            return set;
        };
        pool.templates.source.release = [](CarResources* set) { g_models->released.push_back(set->carId); };
        const int32_t ids[] = {901, 902, 903, kAiPoliceModel};
        AiTrafficZone zone;
        zone.vehicles[0] = {1.0f, 901};
        zone.vehicles[1] = {1.0f, 902};
        zone.vehicles[2] = {1.0f, 903};
        pool.templates.Build(ids, 4, zone);
    }
    void TearDown() override {
        AiPool& pool = GetAiPool();
        while (pool.activeCount > 0) {
            pool.RemoveActive(pool.active[0]);
        }
        pool.request.Cancel();
        pool.request.clock = nullptr;
        pool.request.wait = nullptr;
        pool.request.isActive = nullptr;
        pool.templates.source = AiTemplateResources{};
        pool.templates.count = 0;
        pool.templates.loadedCount = pool.templates.loadingCount = 0;
        pool.Init();
        g_models = nullptr;
    }

    // The template `index` loaded and ready with `instances` cars on it, at the head of the loaded list.
    void Loaded(int32_t index, int32_t instances) {
        AiTrafficTemplates& t = GetAiPool().templates;
        CarResources& set = models.sets[models.handedOut++];
        set.carId = t.table[index].databaseId;
        set.ready = 1;
        set.referenceCount = instances;
        t.table[index].resources = &set;
        std::copy_backward(t.loaded, t.loaded + t.loadedCount, t.loaded + t.loadedCount + 1);
        t.loaded[0] = index;
        ++t.loadedCount;
    }
    // A slot's car made from the template, its vehicle listed unless `listed` is false; the slot.
    static int32_t CarSlot(int32_t templateIndex, bool listed = true) {
        AiPool& pool = GetAiPool();
        const int32_t slot = pool.TakeSlot();
        EXPECT_GE(slot, 0);
        pool.slots[slot].templateIndex = templateIndex;
        CAiVehicle& vehicle = AiPool::SlotVehicle(slot);
        vehicle.kind = VEH_TRAFFIC;
        if (listed) {
            pool.AddActive(&vehicle);
        }
        return slot;
    }
    static CAiVehicle& Car(int32_t templateIndex) { return AiPool::SlotVehicle(CarSlot(templateIndex)); }
    bool Listed(const CAiVehicle& vehicle) const {
        const AiPool& pool = GetAiPool();
        return std::find(pool.active, pool.active + pool.activeCount, &vehicle) != pool.active + pool.activeCount;
    }

    ModelResources models;
};

// A vehicle of no template (an opponent here, listed first) does not stop the walk: every later car of the
// model goes, the car of a pending creation the flush completed too, and the other models' cars stay.
TEST_F(AiPoolModelsTest, RemovingAModelTakesEveryCarMadeFromItAndLeavesTheOthers) {
    AiPool& pool = GetAiPool();
    CAiVehicle opponent;
    opponent.kind = VEH_OPPONENT;
    pool.AddActive(&opponent);
    CAiVehicle& first = Car(1);    // 902
    CAiVehicle& other = Car(0);    // 901
    CAiVehicle& second = Car(1);   // 902
    const int32_t pendingSlot = CarSlot(1, false);
    const CAiVehicle& pending = AiPool::SlotVehicle(pendingSlot);
    CarState car;
    car.carId = 902;
    pool.request.state = kAiSpawnCreated;
    pool.request.slot = pendingSlot;
    pool.request.car = &car;
    pool.slots[pendingSlot].loading = 1;
    pool.request.clock = [] {
        static float clock = 0.0f;
        return clock += 0.25f;
    };
    pool.request.wait = [] {};
    pool.request.isActive = [](const CarState&) { return true; };

    EXPECT_EQ(pool.RemoveVehicleOfType(902), 3);
    EXPECT_FALSE(pool.request.Busy()) << "the model's creation flushed first";
    EXPECT_TRUE(Listed(opponent));
    EXPECT_TRUE(Listed(other));
    EXPECT_FALSE(Listed(first));
    EXPECT_FALSE(Listed(second)) << "after the vehicle of no template";
    EXPECT_EQ(pool.TemplateOf(&other), 0);
    EXPECT_EQ(pool.TemplateOf(&first), -1) << "its slot given back";
    EXPECT_EQ(pool.TemplateOf(&pending), -1) << "the flushed car goes too";
    EXPECT_EQ(pool.CountTraffic(), 1);
    EXPECT_EQ(pool.RemoveVehicleOfType(902), 0) << "nothing left of it";
    EXPECT_EQ(pool.RemoveVehicleOfType(4444), 0);
}

TEST_F(AiPoolModelsTest, AModelsResourcesComeFromItsTemplateOrALoadThatMakesRoom) {
    AiPool& pool = GetAiPool();
    AiTrafficTemplates& t = pool.templates;
    t.maxLoaded = 3;

    // Loaded: its own resources, nothing loaded.
    Loaded(0, 2);
    EXPECT_EQ(pool.GetModelResources(901), t.table[0].resources);
    EXPECT_TRUE(models.loads.empty());

    // Room left: loaded at the head of the loaded list, handed out while it still loads.
    CarResources* loaded = pool.GetModelResources(903);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->carId, 903);
    EXPECT_EQ(t.loaded[0], 2);
    EXPECT_EQ(t.loadedCount, 2);
    EXPECT_EQ(t.Choose(AiTrafficZone{}, false, 0.5f), 0) << "no car is made from it before it is ready";
    EXPECT_EQ(pool.GetModelResources(903), loaded) << "asked again: the loaded template's";
    EXPECT_EQ(models.loads.size(), 1u);
    loaded->loading = 0;
    loaded->ready = 1;

    // Full: the loaded template with the fewest cars goes (the newest among equals), with its cars.
    models.sets[0].referenceCount = 1;
    loaded->referenceCount = 1;
    Loaded(3, 1);  // the police model, newest, as many cars as the others
    ASSERT_EQ(t.loadedCount, 3);
    CAiVehicle& police = Car(3);
    police.kind = VEH_POLICE;
    models.loads.clear();
    CarResources* made = pool.GetModelResources(902);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->carId, 902);
    EXPECT_EQ(models.loads, std::vector<int32_t>{902});
    EXPECT_EQ(t.FindLoaded(kAiPoliceModel), -1) << "the newest of the fewest cars";
    EXPECT_EQ(t.table[3].resources, nullptr);
    EXPECT_FALSE(Listed(police)) << "its car went with it";
    EXPECT_EQ(t.loadedCount, 3);
    EXPECT_EQ(t.loaded[0], 1);
    EXPECT_GE(t.FindLoaded(901), 0);
}

TEST_F(AiPoolModelsTest, AModelWhoseTrafficLoadIsUnderWayOrThatCannotLoadGivesNone) {
    AiPool& pool = GetAiPool();
    AiTrafficTemplates& t = pool.templates;
    const struct {
        const char* what;
        int32_t model;
        bool trafficLoading;  // the traffic's own load of it is in progress
        bool fail;
        size_t loads;         // loads asked for
        bool ratedZero;
    } cases[] = {
        {"a traffic load in progress", 902, true, false, 0, false},
        {"a load that cannot start", 902, false, true, 1, true},
        {"no traffic model", 4444, false, false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        CarResources* inProgress = nullptr;
        if (c.trafficLoading) {
            inProgress = &models.sets[models.handedOut++];
            inProgress->loading = 1;
            t.table[1].resources = inProgress;
            t.loading[0] = 1;
            t.loadingCount = 1;
        }
        models.fail = c.fail;
        EXPECT_EQ(pool.GetModelResources(c.model), nullptr);
        EXPECT_EQ(models.loads.size(), c.loads) << "never a second load of one under way";
        EXPECT_EQ(t.loadedCount, 0);
        EXPECT_EQ(t.table[1].resources, inProgress);
        EXPECT_EQ(t.table[1].rate == 0.0f, c.ratedZero);
        t.loadingCount = 0;
        t.table[1].resources = nullptr;
    }
}

}  // namespace
