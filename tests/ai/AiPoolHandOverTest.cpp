// Cars the pool takes over on car states others made: a cut-scene's car, a race's opponent and the
// player's car followed for the scenaric layer start on one of the pool's slots with their own
// components, and go again with their reasons, the car left with its owner; refusals change nothing.

#include <gtest/gtest.h>

#include <string>

#include "AiScriptedCar.h"
#include "support/TestLog.h"
#include "ai/AiPool.h"
#include "ai/CAiVehicle.h"
#include "frame/GGameLibrary.h"

namespace {

constexpr int32_t kOwnersSlot = 3;  // a car-state slot outside the AI's 16 to 31

// The pool and the car-state service are global, so the pool is reset before and after each test,
// and the owner's slot mark is set and cleared with it. Each test hands over the same scripted
// car.
class AiPoolHandOverTest : public ::testing::Test {
protected:
    void SetUp() override {
        Reset();
        GetCarStateService().inUse[kOwnersSlot] = 1;  // the car belongs to whoever made it
    }
    void TearDown() override {
        Reset();
        GetCarStateService().inUse[kOwnersSlot] = 0;
    }
    // The car's AI vehicle is released while its slot still counts as used, then every slot is
    // given back. The rebuild comes last, so the lists are made from the emptied slots.
    void Reset() {
        AiPool& pool = GetAiPool();
        pool.ReleaseCarVehicle(&owned.car);
        for (int32_t i = 0; i < kAiPoolSlotCount; ++i) {
            pool.GiveSlot(i);
        }
        pool.activeCount = 0;
        pool.RebuildLists();
    }
    // Sums the used flags, which are 0 or 1, so the result is the number of slots taken.
    static int32_t UsedSlots() {
        int32_t n = 0;
        for (const AiPoolSlot& slot : GetAiPool().slots) {
            n += slot.used;
        }
        return n;
    }

    ScriptedCar owned{kOwnersSlot};
};

enum Entry { kCinematic, kOpponent, kScenaric };

// The numbers passed are the ones the first test expects back: the opponent's 4 becomes its plan
// and 2 its extra word, the scenaric car's 6 its extra word. The 5 is an opponent type the pool
// accepts.
CAiVehicle* Add(Entry entry, CarState* car) {
    AiPool& pool = GetAiPool();
    switch (entry) {
        case kCinematic: return pool.AddCinematic(car);
        case kOpponent: return pool.AddOpponent(5, car, 4, 2);
        case kScenaric: return pool.AddScenaric(car, 6);
    }
    return nullptr;
}

TEST_F(AiPoolHandOverTest, EachTakeOverStartsItsKindOnTheCarAndItsRemovalLeavesTheCarToItsOwner) {
    struct Case {
        Entry entry;
        int32_t kind, behaviour, plan, navigation, locomotion, extra;
        bool removable, physical;
        const char* removal;  // the reason it goes with; null: removed as any vehicle is
    };
    const Case cases[] = {
        {kCinematic, VEH_CINEMATIC, kAiBehaviorNone, kAiPlanNone, kAiNaviPoint, kAiLocoPidValue, 0, true, true,
         "RemoveCinematic"},
        {kOpponent, VEH_OPPONENT, 1, 4, kAiNaviPath, kAiLocoDriverValue, 2, false, true, "RemoveOpponent"},
        {kScenaric, VEH_PLAYER_GUIDED, 4, 2, kAiNaviPath, kAiLocoNone, 6, false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Opened before the take-over, because the removal reason is looked up in it at the end of
        // the row.
        ScopedLogCapture log(g_gameLibrary);
        CAiVehicle* vehicle = Add(c.entry, &owned.car);
        ASSERT_NE(vehicle, nullptr);
        EXPECT_TRUE(vehicle->attached);
        EXPECT_EQ(owned.car.aiVehicle, vehicle);
        EXPECT_EQ(vehicle->car, &owned.car);
        EXPECT_EQ(vehicle->kind, c.kind);
        EXPECT_EQ(vehicle->behaviorValue, c.behaviour);
        EXPECT_EQ(vehicle->planValue, c.plan);
        EXPECT_EQ(vehicle->naviValue, c.navigation);
        EXPECT_EQ(vehicle->locoValue, c.locomotion);
        EXPECT_EQ(vehicle->extraWord, c.extra);
        EXPECT_EQ(vehicle->removable != 0, c.removable);
        // The scenaric row has no locomotion, so its pointer must be null. The other two must have
        // one, asserted before it is dereferenced.
        if (c.physical) {
            ASSERT_NE(vehicle->loco, nullptr);
            EXPECT_TRUE(vehicle->loco->IsPhysical());
            EXPECT_EQ(vehicle->loco->controllerSwitch.load(), 1);
        } else {
            EXPECT_EQ(vehicle->loco, nullptr);
        }
        EXPECT_EQ(UsedSlots(), 1);
        // The lists are rebuilt by hand before each reading, after the take-over and again after
        // the removal.
        GetAiPool().RebuildLists();
        CAiVehicle* listed[kAiListCapacity];
        ASSERT_EQ(GetAiPool().GetList(c.kind, listed), 1);
        EXPECT_EQ(listed[0], vehicle);

        // Each kind leaves by its own call. The scenaric car has none, so it takes the general
        // removal with a reason given by the caller.
        if (c.entry == kCinematic) {
            GetAiPool().RemoveCinematic(vehicle);
        } else if (c.entry == kOpponent) {
            GetAiPool().RemoveOpponent(vehicle);
        } else {
            GetAiPool().RemoveVehicle(vehicle, "scenaric done", false);
        }
        EXPECT_EQ(UsedSlots(), 0) << "the slot comes back";
        // The same car serves all three rows, so a link left here would spoil the next take-over.
        EXPECT_EQ(owned.car.aiVehicle, nullptr);
        EXPECT_FALSE(vehicle->attached);
        EXPECT_TRUE(GetCarStateService().IsInUse(kOwnersSlot)) << "the car stays its owner's";
        EXPECT_EQ(owned.car.phys.physVehicle, &owned.vehicle);
        EXPECT_EQ(owned.vehicle.released, 1) << "the AI lets go of the controls";
        if (c.removal) {
            EXPECT_TRUE(log.channel.Contains(std::string("removed (") + c.removal + ")"));
        }
        GetAiPool().RebuildLists();
        EXPECT_EQ(GetAiPool().ListCount(c.kind), 0);
    }
}

TEST_F(AiPoolHandOverTest, ATakeOverThatCannotStartChangesNothing) {
    // freeSlots is how many slots stay free before the attempt. opponentType is read in the
    // opponent rows alone.
    struct Case {
        const char* what;
        Entry entry;
        int32_t opponentType;
        int32_t freeSlots;
        bool alreadyDriven, noPhysics;
    };
    const Case cases[] = {
        {"an opponent type other than 5", kOpponent, 3, kAiPoolSlotCount, false, false},
        {"an opponent type of 0", kOpponent, 0, kAiPoolSlotCount, false, false},
        {"every slot used (cinematic)", kCinematic, 5, 0, false, false},
        {"every slot used (scenaric)", kScenaric, 5, 0, false, false},
        {"a car the AI already drives", kCinematic, 5, kAiPoolSlotCount, true, false},
        {"a car without a physics vehicle", kCinematic, 5, kAiPoolSlotCount, false, true},
        {"a car without a physics vehicle (opponent)", kOpponent, 5, kAiPoolSlotCount, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        AiPool& pool = GetAiPool();
        // With freeSlots 0 the loop takes every slot; with kAiPoolSlotCount it does not run.
        for (int32_t i = 0; i < kAiPoolSlotCount - c.freeSlots; ++i) {
            ASSERT_GE(pool.TakeSlot(), 0);
        }
        // Never initialised: its address alone marks the car as already driven.
        CAiVehicle other;
        if (c.alreadyDriven) {
            owned.car.aiVehicle = &other;
        }
        if (c.noPhysics) {
            owned.car.phys.physVehicle = nullptr;
        }
        // Counted after the set-up, so it is 0 or the full pool, and a slot taken by the refused
        // call and not returned would show.
        const int32_t used = UsedSlots();
        CAiVehicle* vehicle = nullptr;
        // Called directly because Add always passes type 5.
        if (c.entry == kOpponent) {
            vehicle = pool.AddOpponent(c.opponentType, &owned.car, 2, 0);
        } else {
            vehicle = Add(c.entry, &owned.car);
        }
        EXPECT_EQ(vehicle, nullptr);
        EXPECT_EQ(UsedSlots(), used);
        EXPECT_EQ(pool.activeCount, 0) << "nothing listed";
        EXPECT_EQ(owned.car.aiVehicle, c.alreadyDriven ? &other : nullptr);
        // Both pointers are put back by hand. The link must be cleared before the local vehicle
        // goes out of scope, or the next Reset would find a dangling pointer, and Reset does not
        // restore the physics vehicle.
        owned.car.aiVehicle = nullptr;
        owned.car.phys.physVehicle = &owned.vehicle;
    }
}

}  // namespace
