// The car state record: reset values, collision callbacks, display-model accessors, wheel lights.

#include <gtest/gtest.h>

#include <cstring>

#include "cars/CarDisplayModel.h"
#include "cars/CarState.h"
#include "cars/TrafficDisplayModel.h"
#include "cars/VehicleDisplayModel.h"

namespace {

void CallbackA(int32_t, CarState*, uint32_t, void*) {}
void CallbackB(int32_t, CarState*, uint32_t, void*) {}
void CallbackC(int32_t, CarState*, uint32_t, void*) {}

TEST(CarStateRecord, AResetStateHasNoIdsAndKeepsItsSlotAvatarsAndBankSet) {
    CarState car;
    car.phys.slot = 7;
    int avatar = 0;
    car.driverAvatar = &avatar;
    car.bankSet = reinterpret_cast<CarResources*>(&avatar);
    car.carId = 12;
    car.driveMode = kCarDriveHuman;
    car.local = 0;
    car.wheelCount = 4;
    car.soundInstance = &avatar;
    car.lightingOverride = 1;
    std::strcpy(car.bodyBankName, "forge");
    car.Reset();
    EXPECT_EQ(car.carId, -1);
    EXPECT_EQ(car.colourChoice, -1);
    EXPECT_EQ(car.rimChoice, -1);
    EXPECT_EQ(car.driveMode, kCarDriveAiOpponent);
    EXPECT_EQ(car.local, 1);
    EXPECT_EQ(car.wheelCount, 0);
    EXPECT_STREQ(car.bodyBankName, "UNKNOWN");
    EXPECT_EQ(car.soundInstance, nullptr);
    EXPECT_EQ(car.GetSlot(), 7);
    EXPECT_EQ(car.driverAvatar, &avatar);
    EXPECT_NE(car.bankSet, nullptr);
    EXPECT_EQ(car.lightingOverride, 1);
    EXPECT_FLOAT_EQ(car.motion.recoveryTimer, 5.0f);
}

TEST(CarStateRecord, AThirdDistinctCollisionCallbackIsNotStored) {
    CarState car;
    int a = 0, b = 0, c = 0;
    car.SetCollisionCallback(&CallbackA, &a);
    car.SetCollisionCallback(&CallbackB, &b);
    car.SetCollisionCallback(&CallbackC, &c);
    EXPECT_FALSE(car.HasCollisionCallback(&CallbackC, nullptr));
    car.SetCollisionCallback(&CallbackB, &c);  // a held function only changes its context
    EXPECT_TRUE(car.HasCollisionCallback(&CallbackB, &c));
    EXPECT_FALSE(car.HasCollisionCallback(&CallbackB, &b));
    car.RemoveCollisionCallback(&CallbackA);
    EXPECT_FALSE(car.HasCollisionCallback(&CallbackA, nullptr));
    car.Reset();  // functions go, contexts stay
    EXPECT_EQ(car.callbacks[1].function, nullptr);
    EXPECT_EQ(car.callbacks[1].context, &c);
}

// Held in the second slot with the first one free, a function set again keeps its one slot: in both it
// would be called twice for every collision the car reports.
TEST(CarStateRecord, ACallbackSetAgainIsNotTakenIntoAFreeSlotBeforeItsOwn) {
    CarState car;
    int a = 0, b = 0, c = 0;
    car.SetCollisionCallback(&CallbackA, &a);
    car.SetCollisionCallback(&CallbackB, &b);
    car.RemoveCollisionCallback(&CallbackA);
    car.SetCollisionCallback(&CallbackB, &c);
    EXPECT_EQ(car.callbacks[0].function, nullptr);
    EXPECT_EQ(car.callbacks[1].function, &CallbackB);
    EXPECT_EQ(car.callbacks[1].context, &c);
    car.SetCollisionCallback(&CallbackA, &a);  // the free slot still takes a new function
    EXPECT_EQ(car.callbacks[0].function, &CallbackA);
}

TEST(CarStateRecord, DisplayModelAccessorsFollowTheKind) {
    CarState car;
    TrafficDisplayModel traffic;
    CarDisplayModel model;
    car.displayModel = &traffic;
    EXPECT_EQ(car.GetCarDisplayModel(), nullptr);
    EXPECT_EQ(car.GetTrafficModel(), &traffic);
    car.displayModel = &model;
    EXPECT_EQ(car.GetCarDisplayModel(), &model);
    EXPECT_EQ(car.GetBikeModel(), nullptr);
}

TEST(CarStateRecord, AccelerationIsTheStoredVectorInMetresPerSecondSquared) {
    CarState car;
    car.motion.acceleration = qvMathVec{0.0f, 1.0f, 0.5f, 0.0f};
    qvMathVec a;
    car.GetAcceleration(a);
    EXPECT_FLOAT_EQ(a.y, 9.81f);
    EXPECT_FLOAT_EQ(a.z, 4.905f);
}

TEST(CarStateRecord, WheelLightPicksItsComponent) {
    struct Case {
        uint8_t sampled, overrideFlag, blend, secondChoice;
        int32_t state;
        float blendValue;
        float expected;
    } cases[] = {
        {0, 1, 0, 0, 0, 0.0f, 0.2f},    // override, not sampled: red
        {1, 0, 0, 0, 2, 0.0f, 0.6f},    // a light state: blue
        {1, 0, 1, 0, 0, 1.3f, 0.3f},    // blend red 0.2 to green 0.4 by 0.5
        {1, 0, 1, 0, 0, 9.0f, 0.4f},    // the blend stops at green
        {1, 0, 0, 1, 0, 0.0f, 0.4f},    // second choice: green
        {1, 0, 0, 0, 0, 0.0f, 0.2f},    // otherwise red
    };
    for (const Case& c : cases) {
        CarWheelState w;
        w.light = qvMathVec{0.2f, 0.4f, 0.6f, 1.0f};
        w.sampled = c.sampled;
        w.overrideFlag = c.overrideFlag;
        w.blend = c.blend;
        w.secondChoice = c.secondChoice;
        w.lightState = c.state;
        w.blendValue = c.blendValue;
        const qvMathVec light = w.GetLight();
        EXPECT_FLOAT_EQ(light.x, c.expected);
        EXPECT_FLOAT_EQ(light.y, c.expected);
        EXPECT_FLOAT_EQ(light.w, 1.0f);
    }
}

}  // namespace
