// "Service : Device" over the scripted input backend: actions handed to the players, suspension with
// the window, the mouse as a pointer, the library's step, force feedback, controllers plugged in and
// out, and the menu-navigation question.

#include <gtest/gtest.h>

#include <memory>

#include "app/GGameApplication.h"
#include "app/GSConfig.h"
#include "app/GServiceHooks.h"
#include "flash/GServiceFlash.h"
#include "frame/GSSys.h"
#include "input/InputScripted.h"
#include "physics/ForceFeedbackPass.h"
#include "physics/GServicePhysics.h"
#include "player/CPlayerInput.h"
#include "player/GSDevice.h"
#include "qvDev/qvDev.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvRender/qvRender.h"
#include "qvSys/qvSys.h"

namespace {

// Drives the singleton device service through frames fed by a scripted input world and checks what
// comes out. The fixture rebuilds the world, the control lists and the service for each test. A
// test then changes scripted devices or the service's settings, runs one or more frames and reads
// the result from library devices, player actions, scripted effects or the force feedback channel.
// Scripted input shows up in the service only after a frame has run, so the order is change,
// frame, check. The service, configuration, library and hooks are globals that outlive a test, and
// whatever a test alters there has to be put back.
constexpr int32_t kActionsPerPlayer = 10;
constexpr int32_t kLibraryActions = 8;  // fewer than the list asks for
constexpr int32_t kChannels = 4;

// GoogleTest builds a new fixture object for each test, but the service and the globals behind it
// are shared by the whole test program. SetUp therefore starts from a reset world, and TearDown
// undoes the hooks, options and backend that the tests touch.
class DeviceService : public ::testing::Test {
protected:
    void SetUp() override {
        InputScriptedWorld& world = InputGetScriptedWorld();
        world.Reset();
        keyboard = world.AddKeyboard();
        mouse = world.AddMouse();
        // The pad gets 0 as its last count and the wheel gets 1. That is the actuator count, so
        // only the wheel can carry force feedback effects in the tests below.
        pad = world.AddController(kInputClassPad, "Pad", 6, 13, 1, 0);
        wheel = world.AddController(kInputClassWheel, "Wheel", 3, 8, 0, 1);
        GSConfig& config = GetConfig();
        ASSERT_TRUE(config.CreatePlayerControls(1));
        ASSERT_TRUE(config.CreatePlayerActionLists(kActionsPerPlayer));
        config.settings.channelsPerAction = kChannels;
        g_qvDev.maxMice = 1;
        g_qvDev.maxKeyboards = 1;
        // The pad and the wheel take two of the three places. The third is for the second pad that
        // the plug-in test adds while the service is running.
        g_qvDev.maxGameControllers = 3;
        g_qvDev.actionCount = kLibraryActions;
        // Each action needs room for its own bindings: 8 actions of 4 channels make 32 slots.
        g_qvDev.bindingSlotCount = kLibraryActions * kChannels;
        previousBackend = g_qvDev.backend;
        g_qvDev.backend = kInputBackendScripted;
        g_qvSys.active = true;
        // The limits, the backend and the active window are set before this call, because Init
        // works from them. ASSERT stops a test whose service did not start.
        ASSERT_TRUE(service.Init(nullptr));
    }
    void TearDown() override {
        service.Term();
        GetConfig().FreePlayerControls();
        g_qvSys.active = false;
        service.keyboardEnabled = true;
        service.SetKeyMap(nullptr);
        // The queries and the gate are static members of the service, so one left installed would
        // go on answering in later tests.
        GSDevice::SetNavigationGate(nullptr);
        GSDevice::SetVehicleKindQuery(nullptr);
        GSDevice::SetCutSceneQuery(nullptr);
        g_forceFeedback = GForceFeedback{};
        service.invertForce = false;
        service.controlsBlocked = false;
        GetForceFeedbackChannel().Reset();
        // No key stays held for the games of later tests: a held Return pressed their login movie's button.
        InputGetScriptedWorld().Reset();
        // The earlier backend comes back last, after the service has ended and the scripted world
        // has been emptied.
        g_qvDev.backend = previousBackend;
    }

    // The default step is not zero on purpose, since a zero step is replaced by a fixed one, which
    // has its own test.
    void Frame(float dt = 0.01f) { service.Update(dt, 0.0f); }
    PlayerControls& Controls() { return GetConfig().settings.controls[0]; }
    qvDevDevice* Pad(int32_t n = 0) { return g_qvDev.FindDeviceOfSubKind(QV_DEV_GAME_CONTROLLER, QV_DEV_PAD, n); }
    qvDevDevice* Wheel() { return g_qvDev.FindDeviceOfSubKind(QV_DEV_GAME_CONTROLLER, QV_DEV_WHEEL, 0); }
    qvDevDevice* Keyboard() { return g_qvDev.FindDevice(QV_DEV_KEYBOARD, 0); }

    // Names the n-th action of player 0, puts it in its slot and binds a control to it, as the device
    // script does.
    qvDevAction* Bind(int32_t n, const char* name, qvDevControl* control) {
        // The index must be below kLibraryActions: positions 8 and 9 of the list hold null and
        // would be dereferenced here. Tests that choose their bindings later pass a null control,
        // so that only the name and the slot are set.
        qvDevAction* action = Controls().actions[n];
        action->SetName(name);
        action->AddBinding(control, 0, 0);
        // The position in the list and the slot are separate. The slot follows from the action's
        // name, so the same name reaches the same slot whatever n is.
        Controls().slots[PlayerActionSlotOf(name)] = action;
        return action;
    }

    GSDevice& service = GetDeviceService();
    int32_t keyboard = -1;
    InputBackend previousBackend = kInputBackendSDL;
    int32_t mouse = -1;
    int32_t pad = -1;
    int32_t wheel = -1;
};

// The list has 10 positions and the library 8 actions, so positions 0 to 7 are filled, unnamed and
// with room for 4 bindings, while 8 and 9 stay null. Code that walks the list must allow for null
// entries.
TEST_F(DeviceService, EveryPositionOfThePlayersListTakesAnActionWhileThereAreAny) {
    EXPECT_STREQ(service.GetName(), "Service : Device");
    PlayerControls& controls = Controls();
    for (int32_t i = 0; i < kActionsPerPlayer; ++i) {
        if (i < kLibraryActions) {
            // An ASSERT, because the next checks dereference the action.
            ASSERT_NE(controls.actions[i], nullptr) << i;
            EXPECT_EQ(controls.actions[i]->bindingCapacity, kChannels);
            EXPECT_EQ(controls.actions[i]->name[0], '\0');
        } else {
            EXPECT_EQ(controls.actions[i], nullptr) << i;
        }
    }
    EXPECT_FALSE(service.headTrackingActive);
    EXPECT_EQ(service.GetHeadYaw(), 0.0f);
    EXPECT_NE(service.mouse.device, nullptr);
    EXPECT_NE(service.mouse.button1, nullptr);
    for (qvDevDevice* device : {Pad(), Wheel()}) {
        const qvDevControl* axis = device->FindControlByName("STICK_0_LEFT");
        EXPECT_EQ(axis->pressThreshold, kControllerAxisThreshold);
        EXPECT_EQ(axis->releaseThreshold, kControllerAxisThreshold);
    }
}

// The keyboard is suspended when either the window is inactive or it is disabled, while the pad
// follows the window alone. The cases run in sequence on one service, so they also cover the way
// back from each suspended state.
TEST_F(DeviceService, DevicesAreSuspendedWithTheWindowAndTheKeyboardWhileDisabled) {
    struct Case {
        bool active;
        bool keyboardEnabled;
        bool keyboardSuspended;
        bool padSuspended;
    };
    const Case cases[] = {
        {true, true, false, false}, {false, true, true, true}, {true, true, false, false},
        {true, false, true, false}, {false, false, true, true}, {true, true, false, false},
    };
    qvDevAction* validate = Bind(0, "MENU_VALIDATE", Keyboard()->FindControlByName("ENTER"));
    // ENTER is held for the whole test and never pressed again. The action must therefore come
    // back by itself in the frame in which the keyboard is resumed.
    InputGetScriptedWorld().SetKey(keyboard, 0x1C, true);
    for (const Case& c : cases) {
        g_qvSys.active = c.active;
        service.SetKeyboardEnabled(c.keyboardEnabled);
        Frame();
        EXPECT_EQ(Keyboard()->IsSuspended(), c.keyboardSuspended);
        EXPECT_EQ(Pad()->IsSuspended(), c.padSuspended);
        // The key is checked only when the keyboard was disabled. For a keyboard suspended by the
        // window alone, the test makes no claim about the key's state.
        if (c.keyboardSuspended && !c.keyboardEnabled) {
            EXPECT_FALSE(Keyboard()->FindControlByName("ENTER")->IsDown());  // cleared when disabled
        }
        if (!c.keyboardSuspended) {
            EXPECT_TRUE(validate->IsActive());
        }
    }
}

// The game's window activation: the first mouse is held only while the game is in front (and left
// alone once the game quits); a windowed game takes the back buffer's size again.
TEST_F(DeviceService, ActivationHoldsTheFirstMouseAndResizesAWindowedGame) {
    GGameApplication app{GApplicationDesc{}};  // installs the activation hooks
    qvDevDevice* mouse = g_qvDev.FindDevice(QV_DEV_MOUSE, 0);
    ASSERT_NE(mouse, nullptr);
    qvRenderDeviceSettings& render = qvRenderGetDeviceSettings();
    // A copy, while render refers to the library's live settings that the loop overwrites.
    const qvRenderDeviceSettings saved = render;
    const int32_t savedWidth = g_qvSys.clientWidth;
    const int32_t savedHeight = g_qvSys.clientHeight;
    struct Case {
        bool active;
        bool windowed;
        bool quitting;
        bool mouseSuspended;
        int32_t clientWidth;
    };
    // Only the second case may change the width: active and windowed, 640 becomes 800. In the
    // fourth case the game is active but full screen with a 1024 buffer, and the client width
    // stays 800. In the last one the game is quitting, so losing the window leaves the mouse
    // running.
    const Case cases[] = {
        {false, true, false, true, 640}, {true, true, false, false, 800},  {false, false, false, true, 800},
        {true, false, false, false, 800}, {false, true, true, false, 800},
    };
    g_qvSys.clientWidth = 640;
    for (const Case& c : cases) {
        render.flags = c.windowed ? kRenderSettingsWindowed : 0;
        render.width = c.windowed ? 800 : 1024;
        render.height = c.windowed ? 600 : 768;
        app.quit = c.quitting;
        GSSys::OnActivate(c.active);
        EXPECT_EQ(mouse->IsSuspended(), c.mouseSuspended);
        EXPECT_EQ(g_qvSys.clientWidth, c.clientWidth);
    }
    app.quit = false;
    render = saved;
    g_qvSys.clientWidth = savedWidth;
    g_qvSys.clientHeight = savedHeight;
    // The hooks were installed by the local application, so they are emptied before it goes out of
    // scope.
    GSSys::SetActivationHooks(GSSys::ActivationHooks{});
}

// Motion is read per frame. The one-sided amounts are never negative in these checks, while the
// vertical and horizontal values carry a sign: 60 counts upwards give an up amount of 0.5 and a
// vertical value of -0.5, and 120 to the right give 1.0.
TEST_F(DeviceService, TheMouseAnswersAsAPointer) {
    InputScriptedWorld& world = InputGetScriptedWorld();
    world.MoveMouse(mouse, 0, -60, 0);  // upwards only
    Frame();
    EXPECT_TRUE(service.HasMouseMoved());
    EXPECT_FLOAT_EQ(service.GetMouseMotion(kMouseUpAmount), 0.5f);
    EXPECT_FLOAT_EQ(service.GetMouseMotion(kMouseDownAmount), 0.0f);
    EXPECT_FLOAT_EQ(service.GetMouseMotion(kMouseVertical), -0.5f);
    EXPECT_FLOAT_EQ(service.GetMouseMotion(kMouseHorizontal), 0.0f);
    world.MoveMouse(mouse, 120, 0, 0);
    Frame();
    EXPECT_FLOAT_EQ(service.GetMouseMotion(kMouseRightAmount), 1.0f);
    EXPECT_FLOAT_EQ(service.GetMouseMotion(kMouseLeftAmount), 0.0f);
    EXPECT_FLOAT_EQ(service.GetMouseMotion(kMouseHorizontal), 1.0f);
    // A frame without new movement clears the motion, because the counts of the previous frame are
    // not carried over.
    Frame();
    EXPECT_FALSE(service.HasMouseMoved());

    world.MoveMouse(mouse, 0, 0, kInputWheelNotch);  // one notch away from the player
    Frame();
    EXPECT_TRUE(service.WasMouseButtonPressed(kMouseWheelUp));
    EXPECT_EQ(service.GetMouseMotion(kMouseWheelUpPressed), 1.0f);
    EXPECT_EQ(service.GetMouseMotion(kMouseWheelDownPressed), 0.0f);
    // A notch counts as a press for one frame only and needs no release event from the script.
    Frame();
    EXPECT_FALSE(service.WasMouseButtonPressed(kMouseWheelUp));
    EXPECT_EQ(service.GetMouseMotion(kMouseWheelUpPressed), 0.0f);

    // Scripted buttons: 0 left, 1 right, 2 middle.
    for (int32_t button = 0; button < 3; ++button) {
        // One button is held at a time, so a mix-up between the scripted numbers and the service's
        // numbers would show as the wrong button answering.
        world.SetButton(mouse, button, true);
        Frame();
        for (int32_t other = 0; other < 3; ++other) {
            EXPECT_EQ(service.IsMouseButtonDown(other), other == button);
            EXPECT_EQ(service.WasMouseButtonPressed(other), other == button);
        }
        world.SetButton(mouse, button, false);
        Frame();
        EXPECT_TRUE(service.WasMouseButtonReleased(button));
    }
    EXPECT_FALSE(service.IsMouseButtonDown(3));
    EXPECT_EQ(service.GetMouseMotion(8), 0.0f);
}

// A digital control's value climbs by rate times step instead of jumping to its end value. After
// one frame with a step of 0 it stands at kDevDigitalRate / 90, so the library was stepped by 1/90
// second and not by zero.
TEST_F(DeviceService, AFrameWithoutTimeStepsTheLibraryByANinetiethOfASecond) {
    InputGetScriptedWorld().SetButton(pad, 0, true);
    service.Update(0.0f, 0.0f);
    EXPECT_NEAR(Pad()->FindControlByName("BUTTON_0")->value, kDevDigitalRate / 90.0f, 1e-6f);
}

struct FeedbackCase {
    // The vehicle kind as the query gives it: -1 for none, 0 for a car, 1 for a bike.
    int32_t vehicle;
    bool carOnWheel;  // else the bike's steering is on the wheel and the car's on the keyboard
    bool effects;
};

// Two effects exist only while the steering action of the current vehicle kind is bound to the
// wheel. With kind 1 and the car on the wheel, BIKE_LEFT is on a key and no effect may live, even
// though CAR_LEFT still points at the wheel.
TEST_F(DeviceService, ForceFeedbackFollowsTheDeviceThatSteersTheVehicle) {
    // Static, so that the query lambda can read it without a capture.
    static int32_t vehicle = -1;
    GSDevice::SetVehicleKindQuery([] { return vehicle; });
    const FeedbackCase cases[] = {
        {-1, true, false}, {0, true, true}, {1, true, false}, {1, false, true}, {0, false, false},
    };
    qvDevControl* wheelLeft = Wheel()->FindControlByName("STICK_0_LEFT");
    qvDevControl* keyLeft = Keyboard()->FindControlByName("LEFT");
    qvDevAction* car = Bind(0, "CAR_LEFT", nullptr);
    qvDevAction* bike = Bind(1, "BIKE_LEFT", nullptr);
    InputScriptedWorld& world = InputGetScriptedWorld();
    for (const FeedbackCase& c : cases) {
        car->ClearBindings();
        bike->ClearBindings();
        car->AddBinding(c.carOnWheel ? wheelLeft : keyLeft, 0, 0);
        bike->AddBinding(c.carOnWheel ? keyLeft : wheelLeft, 0, 0);
        vehicle = c.vehicle;
        Frame();
        Frame();
        // Released effects keep their entry in the scripted world, so effectCount alone would also
        // count those of earlier cases. Only entries not yet released are added up.
        int32_t live = 0;
        for (int32_t i = 0; i < world.effectCount; ++i) {
            live += world.effects[i].released ? 0 : 1;
        }
        EXPECT_EQ(live, c.effects ? 2 : 0) << "vehicle " << c.vehicle;
    }
}

struct DeviceBitsCase {
    const char* name;
    int32_t vehicle;
    bool keyboardFirst;  // CAR_LEFT's first binding is a key
    bool wheel;          // then the wheel; else the pad
    bool invert;
    bool blocked;   // the world mode took the driving controls away
    bool cutScene;  // a cut-scene plays
    uint32_t bits;
};

// The service publishes one word of bits for the force feedback pass. The device bits come from
// the bindings of the current vehicle's steering action, and the option bits are added
// independently of them, even when there is no vehicle.
TEST_F(DeviceService, ThePassLearnsTheSteeringDeviceAndThePlayersOptions) {
    static int32_t vehicle = -1;
    static bool cutScene = false;
    GSDevice::SetVehicleKindQuery([] { return vehicle; });
    GSDevice::SetCutSceneQuery([] { return cutScene; });
    constexpr uint32_t kWheelBits = kFfbDeviceBound | kFfbDeviceWheel | kFfbDeviceFeedback | kFfbFirstEffect;
    // With a key bound first and the wheel second, the bits are still those of the wheel, so a key
    // does not hide it. A pad sets only the bound bit. In the last case CAR_LEFT is on the wheel,
    // but kind 1 looks at the bike's steering, which has no binding here, and the result is 0.
    const DeviceBitsCase cases[] = {
        {"no vehicle", -1, false, true, false, false, false, 0},
        {"no vehicle, options", -1, false, true, true, true, false, kFfbInvertForce | kFfbControlsBlocked},
        {"wheel", 0, false, true, false, false, false, kWheelBits},
        {"wheel after the keyboard", 0, true, true, false, false, false, kWheelBits},
        {"inverted", 0, false, true, true, false, false, kWheelBits | kFfbInvertForce},
        {"blocked", 0, false, true, false, true, false, kWheelBits | kFfbControlsBlocked},
        {"a cut-scene plays", 0, false, true, false, false, true, kWheelBits | kFfbControlsBlocked},
        {"blocked in a cut-scene", 0, false, true, false, true, true, kWheelBits | kFfbControlsBlocked},
        {"pad without actuators", 0, false, false, false, false, false, kFfbDeviceBound},
        {"keyboard before a pad", 0, true, false, false, false, false, kFfbDeviceBound},
        {"a motorbike's steering is unbound", 1, false, true, false, false, false, 0},
    };
    qvDevAction* car = Bind(0, "CAR_LEFT", nullptr);
    for (const DeviceBitsCase& c : cases) {
        car->ClearBindings();
        if (c.keyboardFirst) {
            car->AddBinding(Keyboard()->FindControlByName("LEFT"), 0, 0);
        }
        car->AddBinding((c.wheel ? Wheel() : Pad())->FindControlByName("STICK_0_LEFT"), 0, 0);
        vehicle = c.vehicle;
        service.invertForce = c.invert;
        service.controlsBlocked = c.blocked;
        cutScene = c.cutScene;
        Frame();
        EXPECT_EQ(GetForceFeedbackChannel().deviceBits.load(), c.bits) << c.name;
        // Either source is enough: the blocked option and a running cut-scene lead to the same
        // answer and the same bit, and having both changes nothing more.
        EXPECT_EQ(service.AreControlsBlocked(), c.blocked || c.cutScene) << c.name;
    }
    cutScene = false;
}

// Without a query the kind is read from the physics service's player vehicle: -1 when there is
// none or it is not live, otherwise 1 or 0 from the drivetrain's bike flag.
TEST_F(DeviceService, WithoutAQueryTheVehicleKindIsThePhysicsPlayersCar) {
    GSDevice::SetVehicleKindQuery(nullptr);
    GServicePhysics& physics = GetPhysicsService();
    qvPhysVehicle* saved = physics.playerVehicle;
    // The expected value is worked out from whatever vehicle the shared physics service holds at
    // this point, so the check does not depend on which tests ran before.
    EXPECT_EQ(GSDevice::PlayerVehicleKind(), saved && saved->IsLive() ? (saved->drivetrain.isBike ? 1 : 0) : -1);
    auto bike = std::make_unique<qvPhysVehicle>();
    physics.playerVehicle = bike.get();
    EXPECT_EQ(GSDevice::PlayerVehicleKind(), -1);  // not in a slot
    bike->slotIndex = 3;
    bike->isInstalled = 1;
    bike->drivetrain.isBike = 1;
    EXPECT_EQ(GSDevice::PlayerVehicleKind(), 1);
    bike->drivetrain.isBike = 0;
    EXPECT_EQ(GSDevice::PlayerVehicleKind(), 0);
    physics.playerVehicle = nullptr;
    EXPECT_EQ(GSDevice::PlayerVehicleKind(), -1);
    // The slot number was only written into the object by this test, so it is taken out again
    // before the unique_ptr destroys the vehicle. The service's pointer is also moved off the
    // local vehicle below.
    bike->slotIndex = -1;
    physics.playerVehicle = saved;
}

TEST_F(DeviceService, TheEffectsTakeThePhysicsValues) {
    GSDevice::SetVehicleKindQuery([] { return 0; });
    Bind(0, "CAR_LEFT", Wheel()->FindControlByName("STICK_0_RIGHT"));
    // The first frame creates both effects but sends no update to the constant one, so its counter
    // starts from 0 for the cases.
    Frame();  // made
    InputScriptedWorld& world = InputGetScriptedWorld();
    // The references below index the effect array, so the test stops here unless both effects were
    // made.
    ASSERT_EQ(world.effectCount, 2);
    const InputScriptedEffect& constant = world.effects[0];
    const InputScriptedEffect& damper = world.effects[1];
    EXPECT_EQ(constant.kind, kInputEffectConstant);
    EXPECT_EQ(damper.kind, kInputEffectDamper);
    EXPECT_EQ(constant.axisOffset, 0);  // the X axis the actuator drives
    EXPECT_EQ(constant.updates, 0);

    struct Case {
        GForceFeedback values;
        int32_t magnitude;
        int32_t coefficient;
        // A running total over the cases, not a count for each one: the third case sends no
        // constant update and stays at 2.
        int32_t constantUpdates;
    };
    // The second value sets both damper coefficients on a scale of 10000: 0.5 gives 5000 and 0.1
    // gives 1000. In plain mode the first value alone is the magnitude, so -0.25 gives -2500. In
    // combined mode it is not alone, since 0.3 would give 3000 and 5000 is expected. With no mode
    // the magnitude keeps its last value while the damper still follows.
    const Case cases[] = {
        {{0.3f, 0.5f, 0.4f, kForceModeCombined}, 5000, 5000, 1},
        {{-0.25f, 0.1f, 0.9f, kForceModePlain}, -2500, 1000, 2},
        {{0.75f, 0.0f, 0.0f, kForceModeNone}, -2500, 0, 2},  // no constant force: left as it was
    };
    for (const Case& c : cases) {
        g_forceFeedback = c.values;
        Frame();
        EXPECT_EQ(constant.params.magnitude, c.magnitude);
        EXPECT_EQ(constant.updates, c.constantUpdates);
        EXPECT_EQ(damper.params.positiveCoefficient, c.coefficient);
        EXPECT_EQ(damper.params.negativeCoefficient, c.coefficient);
        EXPECT_EQ(damper.params.positiveSaturation, kInputEffectScale);
        EXPECT_EQ(damper.params.deadBand, 0);
    }
    EXPECT_EQ(constant.starts, 1);  // started once, then only updated
    EXPECT_EQ(damper.starts, 1);
}

TEST_F(DeviceService, AControllerPluggedInTakesItsKeyMapBindingBack) {
    // A key map saved while a second pad was there: CAR_ACCEL on its BUTTON_7.
    InputScriptedWorld& world = InputGetScriptedWorld();
    // The script derives a device's GUID from its index, so the current count gives the GUID of
    // the next device to be added. This has to be read before AddController raises the count.
    const InputGuid secondPad = InputScriptedGuid(world.deviceCount);
    qvDevAction* accel = Bind(0, "CAR_ACCEL", nullptr);
    auto map = std::make_unique<CPlayerInput>();
    map->count = 1;
    CPlayerInputEntry& entry = map->entries[0];
    snprintf(entry.actionName, sizeof entry.actionName, "CAR_ACCEL");
    snprintf(entry.controlName, sizeof entry.controlName, "BUTTON_7");
    entry.deviceGuid = secondPad;
    entry.deviceKind = QV_DEV_GAME_CONTROLLER;
    entry.deviceSubKind = QV_DEV_PAD;
    service.SetKeyMap(map.get());
    // The refresh looks for the entry's device by GUID. The first pad is of the same kind and
    // sub-kind, but it must not take the binding in place of the missing one.
    map->RefreshAll(Controls());
    EXPECT_EQ(accel->bindingCount, 0);  // not there yet

    const int32_t plugged = world.AddController(kInputClassPad, "Pad Two", 6, 13, 1, 0);
    // This frame has to do three things: find the new pad, give its axes the controller thresholds
    // and apply the key map again to bind the action.
    Frame();
    ASSERT_NE(Pad(1), nullptr);
    EXPECT_EQ(Pad(1)->FindControlByName("STICK_0_UP")->pressThreshold, kControllerAxisThreshold);
    ASSERT_EQ(accel->bindingCount, 1);
    world.SetButton(plugged, 7, true);
    Frame();
    EXPECT_TRUE(accel->WasActivated());

    // The scripted button stays held while the pad is detached and after it returns. The action
    // therefore sees a release and then a new press, with no change made to the button itself.
    world.SetAttached(plugged, false);
    Frame();
    EXPECT_TRUE(accel->WasDeactivated());  // released while away
    world.SetAttached(plugged, true);
    Frame();
    EXPECT_TRUE(accel->WasActivated());
}

TEST_F(DeviceService, MenuDirectionsComeFromPlayerZerosMenuActions) {
    qvDevDevice* keys = Keyboard();
    const char* const names[] = {"MENU_LEFT",        "MENU_RIGHT",       "MENU_UP",       "MENU_DOWN",
                                 "MAP_CURSOR_LEFT",  "MAP_CURSOR_RIGHT", "MAP_CURSOR_UP", "MAP_CURSOR_DOWN"};
    const char* const keyNames[] = {"LEFT", "RIGHT", "UP", "DOWN"};
    // Menu actions take positions 0 to 3 on the keyboard and cursor actions 4 to 7 on the pad,
    // which uses up all 8 library actions.
    for (int32_t i = 0; i < 4; ++i) {
        Bind(i, names[i], keys->FindControlByName(keyNames[i]));
    }
    qvDevDevice* stick = Pad();
    const char* const cursorControls[] = {"STICK_0_LEFT", "STICK_0_RIGHT", "STICK_0_UP", "STICK_0_DOWN"};
    for (int32_t i = 0; i < 4; ++i) {
        Bind(4 + i, names[4 + i], stick->FindControlByName(cursorControls[i]));
    }
    struct Case {
        bool horizontal;
        bool cursor;
        int32_t key;       // scan code held, 0 none
        int32_t stickX;    // pad X axis
        bool first, second;
    };
    // A horizontal question answers left, then right; a vertical one answers down, then up. A
    // direction across the question clears both answers. The stick runs to 1000, so -900 is 0.9
    // and passes the 0.8 limit, while -700 is 0.7 and does not. The last two rows hold the same
    // input and differ only in whether the cursor is asked about.
    const Case cases[] = {
        {true, false, 0xCB, 0, true, false},   // left
        {true, false, 0xCD, 0, false, true},   // right
        {false, false, 0xD0, 0, true, false},  // down comes first in a vertical list
        {false, false, 0xC8, 0, false, true},
        {true, false, 0xC8, 0, false, false},  // up cancels a horizontal question
        {true, true, 0, -900, true, false},    // the cursor helps
        {true, true, 0, -700, false, false},   // not past 0.8
        {false, true, 0xD0, 900, false, false},  // the cross cursor cancels
        {false, false, 0xD0, 900, true, false},  // unless the cursor is not asked about
    };
    InputScriptedWorld& world = InputGetScriptedWorld();
    for (const Case& c : cases) {
        // All four keys are written for each case, so the key held by the previous case is
        // released.
        for (int32_t code : {0xCB, 0xCD, 0xC8, 0xD0}) {
            world.SetKey(keyboard, code, code == c.key);
        }
        world.SetAxis(pad, 0, c.stickX);
        Frame();
        // Both start as true, so an answer of false shows that the call really wrote it.
        bool first = true;
        bool second = true;
        service.GetMenuDirections(&first, &second, c.cursor, c.horizontal, 0);
        EXPECT_EQ(first, c.first) << c.key << " " << c.stickX;
        EXPECT_EQ(second, c.second) << c.key << " " << c.stickX;
    }
    // The down key is still held from the last case and would give a first direction, so the false
    // answers come from the gate.
    GSDevice::SetNavigationGate([](int32_t) { return false; });
    bool first = true;
    bool second = true;
    service.GetMenuDirections(&first, &second, false, false, 0);
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);

    // The game's own gate: navigation waits for a running movie and while Flash shows its waiting box.
    InstallServiceHooks();
    // The stick is centred, leaving the held down key as the only input. Each change of answer
    // below then comes from the state of the Flash service.
    world.SetAxis(pad, 0, 0);
    Frame();
    GServiceFlash& flash = GetFlashService();
    flash.slots[0].used = true;
    flash.slots[0].layer = 0;
    flash.popup.waitState = kWaitShort;
    service.GetMenuDirections(&first, &second, false, false, 0);
    EXPECT_FALSE(first);
    flash.popup.waitState = kWaitNone;
    service.GetMenuDirections(&first, &second, false, false, 0);
    EXPECT_TRUE(first);
    flash.slots[0].hideMask = 1;  // a hidden movie takes no navigation
    service.GetMenuDirections(&first, &second, false, false, 0);
    EXPECT_FALSE(first);
    // The Flash service is shared, so the slot is emptied to keep later tests from finding a
    // running movie in it.
    flash.slots[0].Clear();
}

}  // namespace
