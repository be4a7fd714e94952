// The player's controller: action slots to the control record and its packed form.

#include <gtest/gtest.h>

#include <cstring>

#include "physics/PlayerInputSource.h"
#include "qvDev/qvDev.h"
#include "qvPhysVehicle/InputShaping.h"
#include "qvPhysVehicle/qvPhysEngine.h"

namespace {

// One action per slot, each bound to its own control whose value the test sets.
struct FakeSlots {
    FakeSlots() {
        std::memset(&controls, 0, sizeof controls);
        for (int32_t i = 0; i < kPlayerActionSlotCount; ++i) {
            bindings[i].control = &values[i];
            actions[i].bindings = &bindings[i];
            actions[i].bindingCapacity = 1;
            actions[i].bindingCount = 1;
            controls.slots[i] = &actions[i];
        }
    }
    void Set(int32_t slot, float value, uint8_t flags = 0) {
        values[slot].value = value;
        actions[slot].stateFlags = flags;
        actions[slot].stepActivation = flags & kDevActionActivated;
        actions[slot].stepDeactivation = flags & kDevActionDeactivated;
    }
    // One frame of the input library for a slot: its control down or up, then the action's step.
    void Frame(int32_t slot, bool down) {
        values[slot].flags = down ? kDevCtrlDown : 0;
        actions[slot].Step(0.2f);
    }
    qvDevControl values[kPlayerActionSlotCount];
    qvDevBinding bindings[kPlayerActionSlotCount];
    qvDevAction actions[kPlayerActionSlotCount];
    PlayerControls controls;
};

float Field(const qvPhysVehicle& v, int32_t offset) {
    float f;
    std::memcpy(&f, v.controls + offset, sizeof f);
    return f;
}

class PlayerInput : public ::testing::Test {
protected:
    void SetUp() override {
        GetInputShaping() = InputShaping{};
        GetInputShaping().accelDeadZone = 0.2f;
        GetInputShaping().brakeDeadZone = 0.2f;
        source.player = &slots.controls;
        vehicle.steeringDeadZone = 0.2f;
        vehicle.drivetrain.gearCount = 8;
        vehicle.drivetrain.gear = 3;
    }
    void TearDown() override { GetInputShaping() = InputShaping{}; }
    void Run(float dt = 0.01f) { source.Control(form, vehicle, dt, 0); }

    FakeSlots slots;
    PlayerInputSource source;
    qvPhysVehicle vehicle;
    VehicleControls form;
};

TEST_F(PlayerInput, DeadZonesShapeThePedalsAndSteering) {
    struct Case {
        float throttle, brake, left, right;
        float wantThrottle, wantBrake, wantSteering;
    };
    const Case cases[] = {
        {0.6f, 0.1f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f},
        {1.0f, 0.2f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f},
        {0.19f, 0.6f, 0.1f, 0.6f, 0.0f, 0.5f, -0.5f},
    };
    for (const Case& c : cases) {
        slots.Set(1, c.throttle);
        slots.Set(2, c.brake);
        slots.Set(3, c.left);
        slots.Set(4, c.right);
        Run();
        EXPECT_FLOAT_EQ(Field(vehicle, kControlThrottle), c.wantThrottle) << c.throttle;
        EXPECT_FLOAT_EQ(Field(vehicle, kControlBrake), c.wantBrake) << c.brake;
        EXPECT_FLOAT_EQ(Field(vehicle, kControlSteering), c.wantSteering) << c.left << " " << c.right;
    }
}

TEST_F(PlayerInput, GearSlotsTheLaterWins) {
    Run();
    EXPECT_EQ(vehicle.controls[kControlRequestedGear], 1);  // none held
    slots.Set(18, 1.0f, kDevActionActive);
    slots.Set(20, 1.0f, kDevActionActive);
    Run();
    EXPECT_EQ(vehicle.controls[kControlRequestedGear], 4);
    slots.Set(18, 0.0f);
    slots.Set(20, 0.0f);
    slots.Set(17, 1.0f, kDevActionActive);
    Run();
    EXPECT_EQ(vehicle.controls[kControlRequestedGear], 0);
}

TEST_F(PlayerInput, MotorbikeReadsItsOwnSlotsAndTheFormIsPacked) {
    vehicle.drivetrain.isBike = 1;
    slots.Set(1, 1.0f);   // the car's throttle: not read
    slots.Set(6, 0.6f);   // the motorbike's
    slots.Set(10, 0.4f);  // auxiliary axis, read because slot 5 is bound
    Run();
    EXPECT_FLOAT_EQ(Field(vehicle, kControlThrottle), 0.5f);
    EXPECT_FLOAT_EQ(Field(vehicle, kControlClutch), 0.4f);
    EXPECT_EQ(form.bytes[0], 127);  // 0.5 x 255 truncated
    slots.actions[5].bindingCount = 0;  // slot 5 unbound: no auxiliary value
    Run();
    EXPECT_FLOAT_EQ(Field(vehicle, kControlClutch), 0.0f);
}

TEST_F(PlayerInput, ShiftButtonsRespectTheGearRangeAndAreCopied) {
    slots.Set(13, 1.0f, kDevActionActive | kDevActionActivated);
    Run();
    EXPECT_EQ(vehicle.controls[kControlShiftUp], 1);
    int32_t copy = 0;
    std::memcpy(&copy, vehicle.controls + kControlShiftUpCopy, 4);
    EXPECT_EQ(copy, 1);
    vehicle.drivetrain.gear = 7;  // top gear
    Run();
    EXPECT_EQ(vehicle.controls[kControlShiftUp], 0);
}

// The controls are read at the physics steps, which do not follow the frames: a press counts at one
// step, however many steps its frame makes, and a press whose frame made no step counts at the next.
TEST_F(PlayerInput, AShiftPressCountsAtOneStepWhateverTheStepsOfItsFrame) {
    slots.Frame(13, true);
    Run();
    EXPECT_EQ(vehicle.controls[kControlShiftUp], 1);
    for (int32_t step = 0; step < 3; ++step) {
        Run();
        EXPECT_EQ(vehicle.controls[kControlShiftUp], 0) << "one press shifted again at step " << step + 1;
    }
    slots.Frame(13, false);
    Run();
    slots.Frame(13, true);  // a tap inside two quick frames that make no step
    slots.Frame(13, false);
    Run();
    EXPECT_EQ(vehicle.controls[kControlShiftUp], 1) << "the press of a frame without a step was lost";
    Run();
    EXPECT_EQ(vehicle.controls[kControlShiftUp], 0);
}

TEST_F(PlayerInput, KeyframedOrNoTimeLeavesTheInputsUnread) {
    slots.Set(1, 1.0f);
    Run(0.0f);
    EXPECT_FLOAT_EQ(Field(vehicle, kControlThrottle), 0.0f);
    vehicle.keyframedRequested = 1;
    vehicle.controls[kControlMode] = 9;
    Run();
    EXPECT_EQ(vehicle.controls[kControlMode], 9);  // untouched
    vehicle.keyframedRequested = 0;
    source.overrideSecond = 1;
    Run();
    EXPECT_EQ(vehicle.controls[kControlMode], 2);
    EXPECT_FLOAT_EQ(Field(vehicle, kControlThrottle), 1.0f);
}

}  // namespace

namespace {

int8_t g_radioStation = -1;
int32_t g_reports = 0;
int8_t g_reported = -9;

// The record takes the radio's station when it changes, and the other players are told of the new
// one, once; a held player (control mode 3) neither takes nor tells.
TEST_F(PlayerInput, TheRadioStationComesFromTheRadioAndStaysWhileThePlayerIsHeld) {
    source.radioStationSource = [](int8_t& station) {
        station = g_radioStation;
        return true;
    };
    source.radioStationReport = [](int8_t station) {
        ++g_reports;
        g_reported = station;
    };
    g_reports = 0;
    struct Case {
        uint8_t overrideFirst;  // control mode 3 leaves the byte as it was
        int8_t radio;
        int8_t want;
        int32_t reports;  // reports so far
    };
    const Case cases[] = {{0, 2, 2, 1}, {0, 2, 2, 1}, {0, 1, 1, 2}, {1, 0, 1, 2}, {0, -1, -1, 3}};
    for (const Case& c : cases) {
        g_radioStation = c.radio;
        source.overrideFirst = c.overrideFirst;
        Run();
        EXPECT_EQ(static_cast<int8_t>(vehicle.controls[kControlRadio]), c.want) << int(c.radio);
        EXPECT_EQ(g_reports, c.reports) << int(c.radio);
        EXPECT_EQ(g_reported, c.want) << int(c.radio);
    }
    source.radioStationSource = nullptr;
    source.radioStationReport = nullptr;
    g_radioStation = -1;
}

// A simulation set-up holds its gear while its engine is off; any other set-up, or a running engine,
// shifts. A press taken while held back does not come back once the engine runs.
TEST_F(PlayerInput, ASimulationSetUpTakesNoShiftWhileTheEngineIsOff) {
    qvPhysEngine engine;
    vehicle.drivetrain.engine = &engine;
    struct Case {
        uint8_t simulation;
        int32_t engineState;
        uint8_t shifts;
    };
    const Case cases[] = {
        {1, kEngineOff, 0}, {1, kEngineCranking, 0}, {1, kEngineRunning, 1}, {0, kEngineOff, 1}, {0, kEngineRunning, 1},
    };
    for (const Case& c : cases) {
        vehicle.tuning.simulationTuning = c.simulation;
        engine.state = c.engineState;
        slots.Set(13, 1.0f, kDevActionActive | kDevActionActivated);
        slots.Set(14, 0.0f);
        Run();
        EXPECT_EQ(vehicle.controls[kControlShiftUp], c.shifts) << int(c.simulation) << " " << c.engineState;
        slots.Set(13, 0.0f);
        slots.Set(14, 1.0f, kDevActionActive | kDevActionActivated);
        Run();
        EXPECT_EQ(vehicle.controls[kControlShiftDown], c.shifts) << int(c.simulation) << " " << c.engineState;
        engine.state = kEngineRunning;
        slots.Set(14, 1.0f, kDevActionActive);  // still held, no new press
        Run();
        EXPECT_EQ(vehicle.controls[kControlShiftDown], 0);
    }
    vehicle.drivetrain.engine = nullptr;
}

bool g_viewLocked = false;

// The handbrake is slot 25's value; byte 32 is cleared, 33 takes slot 30's press, 39 slot 28 held and
// 34 slot 29 held unless the control mode is 3, which leaves 34 as it was; the player's one-step
// automatic-gearbox byte is taken down.
TEST_F(PlayerInput, TheHandbrakeAndTheSwitchBytes) {
    struct Case {
        uint8_t mode3;
        float handbrake;
        uint8_t slot28, slot29, slot30;  // held, held, pressed
        uint8_t b33, b34, b39;
    };
    const Case cases[] = {
        {0, 0.7f, 1, 1, 1, 1, 1, 1},
        {0, 0.0f, 0, 0, 0, 0, 0, 0},
        {0, 1.0f, 1, 0, 0, 0, 0, 1},
        {1, 0.3f, 0, 0, 1, 1, 7, 0},  // mode 3: byte 34 keeps what was there
        {1, 0.3f, 1, 1, 0, 0, 7, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        source.overrideFirst = c.mode3;
        vehicle.controls[32] = 7;
        vehicle.controls[34] = 7;
        slots.controls.automaticGearbox = 1;
        slots.Set(25, c.handbrake);
        slots.Set(28, c.slot28, c.slot28 ? kDevActionActive : 0);
        slots.Set(29, c.slot29, c.slot29 ? kDevActionActive : 0);
        slots.Set(30, c.slot30, c.slot30 ? kDevActionActive | kDevActionActivated : 0);
        Run();
        EXPECT_EQ(vehicle.controls[kControlMode], c.mode3 ? 3 : 0);
        EXPECT_FLOAT_EQ(Field(vehicle, kControlHandbrake), c.handbrake);
        EXPECT_EQ(vehicle.controls[32], 0);
        EXPECT_EQ(vehicle.controls[33], c.b33);
        EXPECT_EQ(vehicle.controls[34], c.b34);
        EXPECT_EQ(vehicle.controls[39], c.b39);
        EXPECT_EQ(slots.controls.automaticGearbox, 0);
    }
    source.overrideFirst = 0;
}

// A challenge's start holds the car: braked, without throttle, while the steering
// still answers; let go, the pedals are the player's again.
TEST_F(PlayerInput, TheStartHoldBrakesTheCarAndTakesTheThrottle) {
    slots.Set(1, 1.0f);
    slots.Set(2, 0.0f);
    slots.Set(3, 1.0f);
    slots.Set(25, 0.0f);
    source.startHeld = 1;
    Run();
    EXPECT_FLOAT_EQ(Field(vehicle, kControlThrottle), 0.0f);
    EXPECT_FLOAT_EQ(Field(vehicle, kControlBrake), 1.0f);
    EXPECT_FLOAT_EQ(Field(vehicle, kControlHandbrake), 1.0f);
    EXPECT_FLOAT_EQ(Field(vehicle, kControlSteering), 1.0f);
    source.startHeld = 0;
    Run();
    EXPECT_FLOAT_EQ(Field(vehicle, kControlThrottle), 1.0f);
    EXPECT_FLOAT_EQ(Field(vehicle, kControlBrake), 0.0f);
    EXPECT_FLOAT_EQ(Field(vehicle, kControlHandbrake), 0.0f);
}

// The view commands: slot 26 let go after a press shorter than a second changes the view, slot 27
// held looks back; neither while the game holds the view locked.
TEST_F(PlayerInput, TheViewCommandsWaitWhileTheViewIsLocked) {
    source.commandsBlocked = [] { return g_viewLocked; };
    struct Case {
        bool locked;
        uint8_t changeView, lookBack;
    };
    const Case cases[] = {{false, 1, 1}, {true, 0, 0}, {false, 1, 1}};
    for (const Case& c : cases) {
        g_viewLocked = c.locked;
        slots.Set(26, 1.0f, kDevActionActive);
        Run(0.1f);
        Run(0.1f);  // held 0.2 s
        slots.Set(26, 0.0f, kDevActionDeactivated);
        slots.Set(27, 1.0f, kDevActionActive);
        Run(0.1f);
        EXPECT_EQ(vehicle.controls[kControlChangeView], c.changeView) << c.locked;
        EXPECT_EQ(vehicle.controls[kControlLookBack], c.lookBack) << c.locked;
        slots.Set(27, 0.0f);
        Run(0.1f);
        EXPECT_EQ(vehicle.controls[kControlChangeView], 0);
        EXPECT_EQ(vehicle.controls[kControlLookBack], 0);
    }
    // A press held past a second changes nothing.
    g_viewLocked = false;
    slots.Set(26, 1.0f, kDevActionActive);
    for (int i = 0; i < 11; ++i) {
        Run(0.1f);
    }
    slots.Set(26, 0.0f, kDevActionDeactivated);
    Run(0.1f);
    EXPECT_EQ(vehicle.controls[kControlChangeView], 0);
    source.commandsBlocked = nullptr;
}

}  // namespace
