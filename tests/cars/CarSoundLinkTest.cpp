// What the vehicle sound reads of a car: the tracking index of the current camera, the wheels behind the
// four wheel slots, the state bits of each wheel's surface, and the engine values of the input block.

#include <gtest/gtest.h>

#include "audio/VehicleSoundInputs.h"
#include "cars/CarDisplayModel.h"
#include "cars/CarSoundLink.h"
#include "cars/CarState.h"
#include "cars/GServiceCarState.h"

namespace {

TEST(CarSoundLink, TheTrackingIndexOfEveryCameraId) {
    struct Case {
        int32_t id;
        int32_t index;
    };
    for (const Case& c : {Case{22, 0}, Case{42, 0}, Case{24, 1}, Case{44, 1}, Case{6, 2}, Case{7, 2}, Case{23, 2},
                          Case{43, 2}, Case{25, 3}, Case{45, 3}, Case{20, 4}, Case{40, 4}, Case{21, 5}, Case{41, 5},
                          Case{9, 6}, Case{10, 6}, Case{8, -1}, Case{0, -1}, Case{26, -1}, Case{-1, -1}}) {
        EXPECT_EQ(CarSoundTrackingIndex(c.id), c.index) << c.id;
    }
}

// Slots 0 to 3 take wheels 0, n/4, 2^(n/2 - 1) and that plus n/4, held within the wheels.
TEST(CarSoundLink, TheWheelsBehindTheWheelSlots) {
    struct Case {
        int32_t wheels;
        int32_t slots[4];
    };
    for (const Case& c : {Case{4, {0, 1, 2, 3}}, Case{2, {0, 0, 1, 1}}, Case{6, {0, 1, 4, 5}}, Case{8, {0, 2, 7, 7}},
                          Case{1, {0, 0, 0, 0}}, Case{0, {-1, -1, -1, -1}}}) {
        for (int32_t s = 0; s < 4; ++s) {
            EXPECT_EQ(CarSoundWheelOfSlot(s, c.wheels), c.slots[s]) << c.wheels << " wheels, slot " << s;
        }
    }
}

TEST(CarSoundLink, TheSurfaceClassOfEachType) {
    for (int32_t type : {0, 3, 8, 9, 10, 14}) {
        EXPECT_EQ(VehicleSoundSurfaceClass(type), 3) << type;
    }
    for (int32_t type : {1, 5, 11, 12, 13}) {
        EXPECT_EQ(VehicleSoundSurfaceClass(type), 5) << type;
    }
    for (int32_t type : {2, 45, 46}) {
        EXPECT_EQ(VehicleSoundSurfaceClass(type), 4) << type;
    }
    for (int32_t type : {4, 6, 7, 15, 44, 47}) {
        EXPECT_EQ(VehicleSoundSurfaceClass(type), 2) << type;
    }
}

// The player's car seen from the cockpit camera: tracked, in the cockpit, each wheel's surface bit and
// the interior bit; a wheel in the air has bit 2.
TEST(CarSoundLink, ThePlayersCarInTheCockpit) {
    CarState car;
    car.phys.controllerKind = kCarCreatePlayer;
    car.phys.wheelCount = 4;
    car.phys.rpm = 2400.0f;
    car.phys.motionSpeed = 55.0f;
    car.phys.gearDisplay = 3;
    const int32_t materials[4] = {0, 1, 2, 20};
    for (int32_t w = 0; w < 4; ++w) {
        car.phys.wheelMaterial[w] = materials[w];
    }
    car.phys.wheelInAir[3] = 1;
    VehicleSoundInputs in;
    in.Reset();
    CarSoundFillInputs(car, CarSoundView{22, 1u << 18}, CarSoundDrive{}, true, in);
    EXPECT_EQ(in.tracked, 1);
    EXPECT_EQ(in.cockpit, 1);
    EXPECT_FLOAT_EQ(in.slots[kVsSlotTrackingIndex], 0.0f);
    EXPECT_FLOAT_EQ(in.slots[kVsSlotEngineRpm], 2400.0f);
    EXPECT_FLOAT_EQ(in.slots[kVsSlotRoadSpeed], 55.0f);
    EXPECT_FLOAT_EQ(in.slots[kVsSlotGear], 3.0f);
    EXPECT_FLOAT_EQ(in.slots[kVsSlotMaster], 1.0f);
    EXPECT_EQ(in.StateBits(0), (1u << 3) | kVsStateInterior);
    EXPECT_EQ(in.StateBits(1), (1u << 5) | kVsStateInterior);
    EXPECT_EQ(in.StateBits(2), (1u << 4) | kVsStateInterior);
    EXPECT_EQ(in.StateBits(3), kVsStateInAir | kVsStateInterior);
    // Another camera id does not track the car; an outside view gives the exterior bit.
    CarSoundFillInputs(car, CarSoundView{8, 0}, CarSoundDrive{}, true, in);
    EXPECT_EQ(in.tracked, 0);
    EXPECT_EQ(in.cockpit, 0);
    EXPECT_EQ(in.StateBits(0), (1u << 3) | kVsStateExterior);
}

// The horn: the player's car sounds it while the local player holds the horn, any car while its car
// state's horn flag is set; the player's horn is no other car's.
TEST(CarSoundLink, TheHornOfThePlayerAndOfTheOtherCars) {
    struct Case {
        const char* what;
        int32_t controller;
        uint8_t carHorn;
        bool playerHolds;
        uint8_t horn;
    };
    for (const Case& c : {Case{"player holds it", kCarCreatePlayer, 0, true, 1},
                          Case{"player lets go", kCarCreatePlayer, 0, false, 0},
                          Case{"an AI car's horn", 0, 1, false, 1},
                          Case{"the player's horn is not an AI car's", 0, 0, true, 0}}) {
        CarState car;
        car.phys.controllerKind = c.controller;
        car.motion.horn = c.carHorn;
        VehicleSoundInputs in;
        in.Reset();
        CarSoundView view{22, 0};
        view.playerHorn = c.playerHolds;
        CarSoundFillInputs(car, view, CarSoundDrive{}, true, in);
        EXPECT_EQ(in.horn, c.horn) << c.what;
    }
}

// Wheel loads are shares of the vehicle's weight (0 without a mass); the turbo's speeds are in rpm; a
// shift under way counts as the gear it goes to, so the neutral shown half-way gives no gear change.
TEST(CarSoundLink, WheelLoadsTurboAndTheGearOfAShift) {
    CarState car;
    car.phys.controllerKind = kCarCreatePlayer;
    car.phys.wheelCount = 4;
    car.phys.gearDisplay = 1;  // neutral, half-way through the shift
    const float loads[4] = {2943.0f, 1471.5f, 0.0f, 5886.0f};
    for (int32_t w = 0; w < 4; ++w) {
        car.phys.wheelLoad[w] = loads[w];
    }
    CarSoundDrive drive;
    drive.mass = 1200.0f;
    drive.shiftTarget = 3;
    drive.turboPressure = 0.6f;
    drive.turboSpeed = 100.0f;
    drive.turboAcceleration = -2.0f;
    VehicleSoundInputs in;
    in.Reset();
    CarSoundFillInputs(car, CarSoundView{22, 0}, drive, true, in);
    const float weight = 1200.0f * 9.81f;
    for (int32_t w = 0; w < 4; ++w) {
        EXPECT_FLOAT_EQ(in.slots[kVsSlotWheelLoad + w], loads[w] / weight) << "wheel " << w;
    }
    EXPECT_FLOAT_EQ(in.slots[kVsSlotGear], 3.0f) << "the gear the shift goes to";
    EXPECT_FLOAT_EQ(in.slots[kVsSlotTurboPressure], 0.6f);
    EXPECT_NEAR(in.slots[kVsSlotTurboSpeed], 954.9296f, 0.01f);
    EXPECT_NEAR(in.slots[kVsSlotTurboAcceleration], -19.098592f, 0.001f);
    drive = CarSoundDrive{};  // no mass, no shift
    CarSoundFillInputs(car, CarSoundView{22, 0}, drive, true, in);
    for (int32_t w = 0; w < 4; ++w) {
        EXPECT_FLOAT_EQ(in.slots[kVsSlotWheelLoad + w], 0.0f) << "no weight to share, wheel " << w;
    }
    EXPECT_FLOAT_EQ(in.slots[kVsSlotGear], 1.0f);
}

// Slot 4 places the air stream between its minimum and maximum (1 when they leave no room); slots 34 to
// 37 are each wheel's first traction value over its second (0 when the second is not positive), the
// largest of them for a car that is not tracked; slot 41 is the mean over the wheels of the second contact
// value of those whose first is above one half.
TEST(CarSoundLink, TheAirStreamTheTractionAndTheGroundContact) {
    struct Stream {
        float stream, low, high, share;
    };
    for (const Stream& c : {Stream{1.0f, 0.0f, 1.0f, 1.0f}, Stream{0.7f, 0.0f, 1.0f, 0.7f}, Stream{0.6f, 0.2f, 1.0f, 0.5f},
                            Stream{0.5f, 0.5f, 0.5f, 1.0f}, Stream{0.5f, 1.0f, 0.5f, 1.0f}}) {
        CarState car;
        CarSoundDrive drive;
        drive.airStream = c.stream;
        drive.airStreamMin = c.low;
        drive.airStreamMax = c.high;
        VehicleSoundInputs in;
        in.Reset();
        CarSoundFillInputs(car, CarSoundView{22, 0}, drive, true, in);
        EXPECT_FLOAT_EQ(in.slots[kVsSlotAirStream], c.share) << c.stream << " in " << c.low << ".." << c.high;
    }

    CarState car;
    car.phys.controllerKind = kCarCreatePlayer;
    car.phys.wheelCount = 4;
    CarSoundDrive drive;
    drive.wheelCount = 4;
    const float traction[4][2] = {{1000.0f, 4000.0f}, {500.0f, 0.0f}, {3000.0f, 2000.0f}, {0.0f, 1000.0f}};
    const float contact[4][2] = {{1.0f, 1.2f}, {1.0f, 0.9f}, {0.4f, 5.0f}, {0.0f, 5.0f}};
    for (int32_t w = 0; w < 4; ++w) {
        for (int32_t k = 0; k < 2; ++k) {
            drive.traction[w][k] = traction[w][k];
            drive.contact[w][k] = contact[w][k];
        }
    }
    VehicleSoundInputs in;
    in.Reset();
    CarSoundFillInputs(car, CarSoundView{22, 0}, drive, true, in);
    const float ratios[4] = {0.25f, 0.0f, 1.5f, 0.0f};
    for (int32_t w = 0; w < 4; ++w) {
        EXPECT_FLOAT_EQ(in.slots[kVsSlotWheelTraction + w], ratios[w]) << "wheel " << w;
    }
    EXPECT_FLOAT_EQ(in.slots[kVsSlotWheelContact], (1.2f + 0.9f) / 4.0f);
    // Not tracked: slot 0 takes the strongest wheel.
    car.phys.controllerKind = 0;
    in.Reset();
    CarSoundFillInputs(car, CarSoundView{22, 0}, drive, true, in);
    EXPECT_FLOAT_EQ(in.slots[kVsSlotWheelTraction], 1.5f);
    // No physics wheels: no traction and no contact.
    drive.wheelCount = 0;
    car.phys.controllerKind = kCarCreatePlayer;
    CarSoundFillInputs(car, CarSoundView{22, 0}, drive, true, in);
    EXPECT_FLOAT_EQ(in.slots[kVsSlotWheelTraction + 2], 0.0f);
    EXPECT_FLOAT_EQ(in.slots[kVsSlotWheelContact], 0.0f);
}

// A full car's left window (slot 5, 0.7 when fully open), its doors (slot 43, the mean opening) and the
// door flags come from its display model; other vehicles read none of them.
TEST(CarSoundLink, TheWindowAndDoorsOfAFullCar) {
    CarDisplayModel model;
    model.windowOpening[0] = 0.25f;  // right: not heard
    model.windowOpening[1] = 0.5f;
    model.doorAngles[0] = 0.0f;
    model.doorAngles[1] = -0.8f;
    CarState car;
    car.phys.controllerKind = kCarCreatePlayer;
    car.displayModel = &model;
    VehicleSoundInputs in;
    in.Reset();
    CarSoundFillInputs(car, CarSoundView{22, 0}, CarSoundDrive{}, true, in);
    EXPECT_FLOAT_EQ(in.slots[kVsSlotWindow], 0.35f);
    EXPECT_FLOAT_EQ(in.slots[kVsSlotDoors], 0.4f);
    EXPECT_EQ(in.leftDoorOpen, 1);
    EXPECT_EQ(in.rightDoorOpen, 0);
    CarSoundFillInputs(car, CarSoundView{22, 0}, CarSoundDrive{}, false, in);
    EXPECT_FLOAT_EQ(in.slots[kVsSlotWindow], 0.0f) << "not a full car";
    EXPECT_FLOAT_EQ(in.slots[kVsSlotDoors], 0.0f);
    EXPECT_EQ(in.leftDoorOpen, 0);
    car.displayModel = nullptr;
}

}  // namespace
