// Each wheel's grip factors from its axle's friction, the axle's tuning and the vehicle's capacities,
// and the ground friction of its wheel state that the grip help starts from.

#include <gtest/gtest.h>

#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysWheel.h"

namespace {

struct GripVehicle {
    GripVehicle() {
        wheels[1].axle = kAxleRear;
        wheels[1].isRearWheel = 1;
        vehicle.drivetrain.wheels = wheels;
        vehicle.drivetrain.wheelCount = 2;
        vehicle.wheelStates = states;
        vehicle.overturnCapacity = 2.0f;
        vehicle.gripCoef = 500.0f;  // g = 0.5
        vehicle.accelCapacity = 0.8f;
        vehicle.brakeCapacity = 1.2f;
        // The axle friction is the tuning's friction scaled at set-up (power to weight): the grip must
        // come from it, not from the tuning.
        vehicle.tuning.front = HandlingAxle{};
        vehicle.tuning.front.friction = 9.0f;
        vehicle.tuning.front.lateralFriction = 0.8f;
        vehicle.tuning.front.lngBrakeFriction = 1.0f;
        vehicle.tuning.front.latBrakeCoefSlow = 0.4f;
        vehicle.tuning.front.resistive = 0.8f;
        vehicle.tuning.rear = vehicle.tuning.front;
        vehicle.tuning.rear.friction = 7.0f;
        vehicle.tuning.rear.lateralFriction = 0.6f;
        vehicle.tuning.rear.lngBrakeFriction = 0.9f;
        vehicle.tuning.rear.latBrakeCoefSlow = 0.3f;
        vehicle.tuning.rear.resistive = 0.7f;
        vehicle.drivetrain.axleFriction[0] = 1.5f;
        vehicle.drivetrain.axleFriction[1] = 1.2f;
    }
    ~GripVehicle() {
        vehicle.drivetrain.wheels = nullptr;
        vehicle.drivetrain.wheelCount = 0;
        vehicle.wheelStates = nullptr;
    }
    const qvPhysWheelStateRecord& State(int32_t i) const {
        return *reinterpret_cast<const qvPhysWheelStateRecord*>(&states[i]);
    }
    qvPhysVehicle vehicle;
    qvPhysWheel wheels[2];
    qvPhysWheelState states[2] = {};
};

TEST(WheelGrip, FactorsFromTheAxleFrictionTheAxleTuningAndTheCapacities) {
    GripVehicle v;
    ASSERT_TRUE(v.vehicle.RefreshWheelGrip(1.5f));
    struct Case {
        int32_t wheel;
        float surface, lateral, brakeLong, brakeLat, reaction;
    };
    // o = 2, g = 0.5, A = 0.8, B = 1.2; the front takes o, the rear 1/o.
    const Case cases[] = {
        {0, 1.5f * 2.0f * 0.5f * 0.8f, 0.8f / 0.8f, 1.0f * 1.2f / 0.5f / 0.8f, 0.4f / 0.8f, 0.8f * 1.5f / 0.8f},
        {1, 1.2f * 0.5f * 0.5f * 0.8f, 0.6f / 0.8f, 0.9f * 1.2f / 0.5f / 0.8f, 0.3f / 0.8f, 0.7f * 1.5f / 0.8f},
    };
    for (const Case& c : cases) {
        const qvPhysWheel& w = v.wheels[c.wheel];
        EXPECT_FLOAT_EQ(w.surfaceGrip, c.surface) << c.wheel;
        EXPECT_FLOAT_EQ(w.lateralGrip, c.lateral) << c.wheel;
        EXPECT_FLOAT_EQ(w.brakeLongGrip, c.brakeLong) << c.wheel;
        EXPECT_FLOAT_EQ(w.brakeLatGrip, c.brakeLat) << c.wheel;
        EXPECT_FLOAT_EQ(w.reactionScale, c.reaction) << c.wheel;
        // The wheel state's ground friction (longitudinal, lateral) is what the grip help starts from.
        EXPECT_FLOAT_EQ(v.State(c.wheel).groundFriction[0], c.surface) << c.wheel;
        EXPECT_FLOAT_EQ(v.State(c.wheel).groundFriction[1], c.lateral) << c.wheel;
    }
}

TEST(WheelGrip, AZeroCapacityOrGripLeavesTheWheelsAsTheyAre) {
    struct Case {
        float accel, grip, overturn;
    };
    const Case cases[] = {{0.0f, 500.0f, 2.0f}, {0.8f, 0.0f, 2.0f}, {0.8f, 500.0f, 0.0f}};
    for (const Case& c : cases) {
        GripVehicle v;
        v.vehicle.accelCapacity = c.accel;
        v.vehicle.gripCoef = c.grip;
        v.vehicle.overturnCapacity = c.overturn;
        v.wheels[0].surfaceGrip = 9.0f;
        EXPECT_FALSE(v.vehicle.RefreshWheelGrip(1.0f));
        EXPECT_FLOAT_EQ(v.wheels[0].surfaceGrip, 9.0f);
    }
}

}  // namespace
