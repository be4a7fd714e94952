// Controls: their names, kinds and places, the order of the table, and how reads and steps turn the
// raw state into values and edges.

#include <algorithm>
#include <string>
#include <vector>

#include "DevFixture.h"

namespace {

using Controls = DevFixture;

// What a case expects of one control. The sub-kind is used for game controllers only. The offset
// is the control's place in the raw state of its device; the two halves of an axis share it and
// differ in the positive flag.
struct NamedControl {
    int32_t kind;
    int32_t subKind;
    const char* name;
    int32_t controlKind;
    bool positive;
    int32_t dataOffset;
};

TEST_F(Controls, EachKindNamesItsControlsAndPlacesThemInItsState) {
    Start();
    // No layout is set in this case, so the key names do not depend on one. Keys sit at their scan
    // code. Stick axes take four bytes each: three axes for stick 0 at 0, 4 and 8, then three for
    // stick 1 at 12, 16 and 20. Vertical axes grow downwards, so DOWN is the positive half and UP
    // the negative one.
    const NamedControl cases[] = {
        {QV_DEV_KEYBOARD, 0, "ESC", QV_CTRL_DIGITAL, false, 0x01},
        {QV_DEV_KEYBOARD, 0, "A", QV_CTRL_DIGITAL, false, 0x10},  // key caps of a French keyboard
        {QV_DEV_KEYBOARD, 0, "Q", QV_CTRL_DIGITAL, false, 0x1E},
        {QV_DEV_KEYBOARD, 0, "PAD_ENTER", QV_CTRL_DIGITAL, false, 0x9C},
        {QV_DEV_KEYBOARD, 0, "SUP", QV_CTRL_DIGITAL, false, 0xD3},
        {QV_DEV_MOUSE, 0, "LEFT", QV_CTRL_HALF_AXIS, false, kInputMouseX},
        {QV_DEV_MOUSE, 0, "DOWN", QV_CTRL_HALF_AXIS, true, kInputMouseY},
        {QV_DEV_MOUSE, 0, "WHEEL_DOWN", QV_CTRL_HALF_AXIS, false, kInputMouseWheel},
        {QV_DEV_MOUSE, 0, "WHEEL_UP", QV_CTRL_HALF_AXIS, true, kInputMouseWheel},
        {QV_DEV_MOUSE, 0, "BUTTON_4", QV_CTRL_DIGITAL, false, kInputMouseButtons + 4},
        {QV_DEV_GAME_CONTROLLER, QV_DEV_PAD, "STICK_0_LEFT", QV_CTRL_HALF_AXIS, false, 0},
        {QV_DEV_GAME_CONTROLLER, QV_DEV_PAD, "STICK_0_DOWN", QV_CTRL_HALF_AXIS, true, 4},
        {QV_DEV_GAME_CONTROLLER, QV_DEV_PAD, "STICK_0_FORWARD", QV_CTRL_HALF_AXIS, true, 8},
        {QV_DEV_GAME_CONTROLLER, QV_DEV_PAD, "STICK_1_RIGHT", QV_CTRL_HALF_AXIS, true, 12},
        {QV_DEV_GAME_CONTROLLER, QV_DEV_PAD, "STICK_1_UP", QV_CTRL_HALF_AXIS, false, 16},
        {QV_DEV_GAME_CONTROLLER, QV_DEV_PAD, "STICK_1_BACKWARD", QV_CTRL_HALF_AXIS, false, 20},
        {QV_DEV_GAME_CONTROLLER, QV_DEV_PAD, "POV_0_LEFT", QV_CTRL_DIGITAL, true, kInputJoyPovs},
        {QV_DEV_GAME_CONTROLLER, QV_DEV_PAD, "BUTTON_0", QV_CTRL_DIGITAL, false, kInputJoyButtons},
        {QV_DEV_GAME_CONTROLLER, QV_DEV_PAD, "BUTTON_12", QV_CTRL_DIGITAL, false, kInputJoyButtons + 12},
    };
    for (const NamedControl& c : cases) {
        SCOPED_TRACE(c.name);
        // Pad and wheel are both game controllers, so they are told apart by sub-kind, while
        // keyboard and mouse are found by kind alone.
        qvDevDevice* device = c.kind == QV_DEV_GAME_CONTROLLER ? library.FindDeviceOfSubKind(c.kind, c.subKind, 0)
                                                               : Device(c.kind);
        ASSERT_NE(device, nullptr);
        const qvDevControl* control = Control(device, c.name);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->kind, c.controlKind);
        EXPECT_EQ(control->dataOffset, c.dataOffset);
        EXPECT_EQ((control->flags & kDevCtrlPositive) != 0, c.positive);
        EXPECT_EQ(control->device, device);
    }
    EXPECT_STREQ(Device(QV_DEV_KEYBOARD)->name, "Keyboard");
    EXPECT_STREQ(Pad()->name, "Pad");
    EXPECT_STREQ(Wheel()->name, "Wheel");
    // The pad was added to the world just before the wheel, and the device table keeps that order.
    EXPECT_EQ(library.FindDeviceIndexByName("Pad", 0), library.FindDeviceIndexByName("Wheel", 0) - 1);
}

TEST_F(Controls, SlidersAreNumberedAndAnActuatorNamesTheAxisItDrives) {
    // Of eight axes the first six make up two sticks as on the pad, and the two left over become
    // sliders with offsets of their own. The controller has to be in the world before the library
    // starts.
    World().AddController(kInputClassJoystick, "Stick", 8, 2, 0, 0);
    Start();
    qvDevDevice* stick = library.FindDeviceOfSubKind(QV_DEV_GAME_CONTROLLER, QV_DEV_JOYSTICK, 0);
    ASSERT_NE(stick, nullptr);
    EXPECT_EQ(Control(stick, "SLIDER_0_BACKWARD")->dataOffset, kInputJoySliders);
    EXPECT_EQ(Control(stick, "SLIDER_1_FORWARD")->dataOffset, kInputJoySliders + 4);

    qvDevDevice* device = Wheel();
    ASSERT_EQ(device->actuatorCount, 1);
    const qvDevControl* actuator = Control(device, "X AxisFF");
    ASSERT_NE(actuator, nullptr);
    EXPECT_EQ(actuator->kind, QV_CTRL_ACTUATOR);
    // For an actuator the data offset is not a place in the raw state but the index of a control
    // in the same device. It leads to the negative half of the axis, so it too must be right after
    // the table is sorted.
    ASSERT_NE(device->Control(actuator->dataOffset), nullptr);
    EXPECT_STREQ(device->Control(actuator->dataOffset)->name, "STICK_0_LEFT");
}

// Digital controls first, then analog ones, then actuators; every group's base is its first control.
TEST_F(Controls, TheTableIsSortedByKindWithItsReferencesRenumbered) {
    Start();
    for (qvDevDevice* device : {Device(QV_DEV_KEYBOARD), Device(QV_DEV_MOUSE), Pad(), Wheel()}) {
        SCOPED_TRACE(device->name);
        // The three counts must cover the whole table. Whatever is neither digital nor an actuator
        // counts as analog, including the keyboard's scan code and character controls.
        ASSERT_EQ(device->digitalCount + device->analogCount + device->actuatorCount, device->controlCount);
        for (int32_t i = 0; i < device->controlCount; ++i) {
            const qvDevControl& control = device->controls[i];
            const int32_t group = control.kind == QV_CTRL_DIGITAL ? 0 : (control.kind == QV_CTRL_ACTUATOR ? 2 : 1);
            // The group that position i must belong to, worked out from the counts alone and
            // compared with the kind found there.
            const int32_t expected = i < device->digitalCount ? 0 : (i < device->digitalCount + device->analogCount ? 1 : 2);
            EXPECT_EQ(group, expected) << control.name;
            // The base is stored as an index, so sorting would leave it pointing at some other
            // control if it were not renumbered. A base with a different data offset gives such a
            // stale index away.
            const qvDevControl& base = device->controls[control.baseControl];
            EXPECT_EQ(base.dataOffset, control.dataOffset) << control.name;
            if (control.flags & (kDevCtrlAxis | kDevCtrlPov)) {
                // The base of an axis is its negative half, and that of a POV is the direction
                // with neither flag set. All other controls are their own base.
                EXPECT_EQ(base.flags & (kDevCtrlPositive | kDevCtrlPovBit1), 0) << control.name;
            } else {
                EXPECT_EQ(control.baseControl, i) << control.name;
            }
        }
    }
    // The keyboard's table ends with the scan code and then the character. The special control
    // points at the first of the two, so their order matters.
    const qvDevDevice* keyboard = Device(QV_DEV_KEYBOARD);
    EXPECT_EQ(keyboard->controls[keyboard->controlCount - 2].kind, QV_CTRL_SCAN_CODE);
    EXPECT_EQ(keyboard->controls[keyboard->controlCount - 1].kind, QV_CTRL_CHARACTER);
    EXPECT_EQ(keyboard->specialControl, &keyboard->controls[keyboard->controlCount - 2]);
}

TEST_F(Controls, AKeyIsPressedForOneStepAndReleasedForOneStep) {
    Start();
    qvDevDevice* device = Device(QV_DEV_KEYBOARD);
    const qvDevControl* key = Control(device, "SPACE");
    struct Step {
        bool held;
        bool down, pressed, released;
    };
    // Held for three steps, the key is down in all three but pressed only in the first. Letting go
    // gives one step of release and then rest.
    const Step steps[] = {
        {true, true, true, false}, {true, true, false, false}, {true, true, false, false},
        {false, false, false, true}, {false, false, false, false},
    };
    for (const Step& step : steps) {
        World().SetKey(keyboard, 0x39, step.held);
        Frame();
        EXPECT_EQ(key->IsDown(), step.down);
        EXPECT_EQ(key->WasPressed(), step.pressed);
        EXPECT_EQ(key->WasReleased(), step.released);
        // The device records the first control down and the first one pressed as table indices,
        // with -1 for none. SPACE is the only key held, so both can name no other.
        const int32_t index = static_cast<int32_t>(key - device->controls);
        EXPECT_EQ(device->firstDown, step.down ? index : -1);
        EXPECT_EQ(device->firstPressed, step.pressed ? index : -1);
    }
}

TEST_F(Controls, DigitalValuesRampUpAndDownAtTenPerSecond) {
    Start();
    const qvDevControl* button = Control(Pad(), "BUTTON_3");
    struct Step {
        bool held;
        float dt;
        float value;
    };
    // The value moves by 10 * dt: 0.05 adds 0.5, so two such steps reach 1, and the long step of
    // 0.5 is capped there. On release 0.02 takes off 0.2, leaving 0.8, and 0.08 takes off the
    // rest. It does not go below 0.
    const Step steps[] = {
        {true, 0.05f, 0.5f}, {true, 0.05f, 1.0f}, {true, 0.5f, 1.0f},
        {false, 0.02f, 0.8f}, {false, 0.08f, 0.0f}, {false, 0.1f, 0.0f},
    };
    for (const Step& step : steps) {
        World().SetButton(pad, 3, step.held);
        Frame(step.dt);
        EXPECT_NEAR(button->value, step.value, 1e-5f);
        EXPECT_EQ(button->IsDown(), step.held);  // the down state follows at once
    }
}

TEST_F(Controls, HalfAxesPressAboveTheirThresholdAndReleaseBelowIt) {
    Start();
    const qvDevControl* right = Control(Pad(), "STICK_0_RIGHT");
    const qvDevControl* left = Control(Pad(), "STICK_0_LEFT");
    struct Step {
        int32_t raw;
        bool rightDown;
        float rightValue;
    };
    // Raw 1000 is full deflection and the threshold is 0.5. At exactly 500 the state stays as it
    // was: up when coming from rest, down when coming from 501. Only 499 releases it. This keeps a
    // stick resting on the threshold from flickering.
    const Step steps[] = {
        {500, false, 0.5f}, {501, true, 0.501f}, {500, true, 0.5f}, {499, false, 0.499f},
        {2000, true, 1.0f},  // capped
        {-800, false, 0.0f},
    };
    for (const Step& step : steps) {
        World().SetAxis(pad, 0, step.raw);
        Frame();
        EXPECT_EQ(right->IsDown(), step.rightDown) << step.raw;
        EXPECT_NEAR(right->value, step.rightValue, 1e-5f) << step.raw;
    }
    // The last step, raw -800, moves the left half to 0.8 while the right half stays at 0 and does
    // not go negative.
    EXPECT_NEAR(left->value, 0.8f, 1e-5f);
    EXPECT_TRUE(left->IsDown());
}

TEST_F(Controls, PovValuesGiveTheirDirections) {
    Start();
    const char* const names[4] = {"POV_0_UP", "POV_0_RIGHT", "POV_0_DOWN", "POV_0_LEFT"};
    struct Case {
        int32_t hundredths;
        const char* down;  // initials of the directions down
    };
    // The angle falls into eighths of 4500 and is cut down, not rounded: 35999 / 4500 is 7, still
    // up and left, while 36000 gives 8 and wraps round to up. -1 is the centred POV with no
    // direction down.
    const Case cases[] = {
        {0, "U"},     {4500, "UR"},  {9000, "R"},  {13500, "RD"}, {18000, "D"}, {22500, "DL"},
        {27000, "L"}, {31500, "UL"}, {35999, "UL"}, {-1, ""},     {36000, "U"},
    };
    for (const Case& c : cases) {
        World().SetPov(pad, 0, c.hundredths);
        Frame();
        std::string down;
        for (const char* name : names) {
            if (Control(Pad(), name)->IsDown()) {
                // Character 6 is the one right after "POV_0_", the initial of the direction.
                down += name[6];
            }
        }
        std::string expected = c.down;
        // Both strings are sorted, so only the set of directions counts and not the order in which
        // they are written.
        std::sort(expected.begin(), expected.end());
        std::sort(down.begin(), down.end());
        EXPECT_EQ(down, expected) << c.hundredths;
    }
}

TEST_F(Controls, MouseMotionAndTheWheelAreReadInNotchesOfOneHundredTwenty) {
    Start();
    qvDevDevice* device = Device(QV_DEV_MOUSE);
    struct Case {
        int32_t dx, dy, wheel;
        const char* name;
        float value;
    };
    // A value is the motion since the last read divided by 120 and capped at 1: 60 gives 0.5, 30
    // gives 0.25 and 240 gives 1, not 2. Motion one way leaves the opposite half at 0.
    const Case cases[] = {
        {-240, 0, 0, "LEFT", 1.0f},  {-240, 0, 0, "RIGHT", 0.0f}, {60, 0, 0, "RIGHT", 0.5f},
        {0, -30, 0, "UP", 0.25f},    {0, 0, -120, "WHEEL_DOWN", 1.0f}, {0, 0, -120, "WHEEL_UP", 0.0f},
        {0, 0, 120, "WHEEL_UP", 1.0f},
    };
    for (const Case& c : cases) {
        World().MoveMouse(mouse, c.dx, c.dy, c.wheel);
        Frame();
        EXPECT_NEAR(Control(device, c.name)->value, c.value, 1e-5f) << c.name;
        // The first read used up the motion, so a second one finds none. Without this the mouse
        // would seem to go on moving.
        Frame();  // no motion since: back to rest
        EXPECT_EQ(Control(device, c.name)->value, 0.0f) << c.name;
    }
}

// The layout of a French keyboard for the keys the cases use.
void SetFrenchLayout() {
    // The tables are indexed by scan code and hold one byte per key. Keys that are not filled in
    // stay 0, which means no character.
    uint8_t plain[kInputKeyCount] = {};
    uint8_t shifted[kInputKeyCount] = {};
    uint8_t altGr[kInputKeyCount] = {};
    plain[0x10] = 'a';
    shifted[0x10] = 'A';
    plain[0x1E] = 'q';
    shifted[0x1E] = 'Q';
    plain[0x02] = '&';
    shifted[0x02] = '1';
    plain[0x12] = 'e';
    shifted[0x12] = 'E';
    altGr[0x12] = 0x80;  // the euro sign of a Western code page
    InputGetScriptedWorld().SetLayout(plain, shifted, altGr);
}

TEST_F(Controls, TheKeyboardTellsTheKeyTypedAndItsCharacter) {
    SetFrenchLayout();
    Start();
    const qvDevDevice* device = Device(QV_DEV_KEYBOARD);
    const qvDevControl& scanCode = device->controls[device->controlCount - 2];
    const qvDevControl& character = device->controls[device->controlCount - 1];
    struct Case {
        std::vector<int32_t> held;
        int32_t scanCode;
        int32_t character;
    };
    // Each Shift key has its own case, one with a lower scan code than the typed key in the list
    // and one after it. With nothing typed the scan code is -1 and the character 0.
    const Case cases[] = {
        {{0x10}, 0x10, 'a'},
        {{0x2A, 0x10}, 0x10, 'A'},   // Shift is never the key typed
        {{0x10, 0x36}, 0x10, 'A'},
        {{0xB8, 0x12}, 0x12, 0x80},  // AltGr
        {{0x1D, 0x9D}, -1, 0},       // Control keys alone type nothing
        {{}, -1, 0},
    };
    for (const Case& c : cases) {
        // Every key from 1 up is set in each case, which also lets go of the keys held by the case
        // before.
        for (int32_t code = 1; code < kInputKeyCount; ++code) {
            World().SetKey(keyboard, code, std::find(c.held.begin(), c.held.end(), code) != c.held.end());
        }
        Frame();
        EXPECT_EQ(scanCode.intValue, c.scanCode);
        EXPECT_EQ(character.intValue, c.character);
        // These two controls report through their integer value and do not count as down, even
        // while a key is being typed.
        EXPECT_FALSE(scanCode.IsDown());
        EXPECT_FALSE(character.IsDown());
    }
}

TEST_F(Controls, TheKeyOfACharacterFollowsTheLayout) {
    SetFrenchLayout();
    Start();
    qvDevDevice* device = Device(QV_DEV_KEYBOARD);
    struct Case {
        char character;
        const char* key;  // null: none
    };
    // Plain and shifted characters both lead to their key, so 'a' and 'A' find the same one. 'Z'
    // is on no key of this layout. The null character needs turning away explicitly, since it
    // equals the empty entries of the tables and would match the first unused key.
    const Case cases[] = {{'A', "A"}, {'a', "A"}, {'1', "1"}, {'&', "1"}, {'Z', nullptr}, {'\0', nullptr}};
    for (const Case& c : cases) {
        // The search answers a table index, and Control turns the index for no key into null.
        const qvDevControl* found = device->Control(device->FindKeyForCharacter(c.character));
        if (!c.key) {
            EXPECT_EQ(found, nullptr) << c.character;
        } else {
            ASSERT_NE(found, nullptr) << c.character;
            EXPECT_STREQ(found->name, c.key);
        }
    }
    // A device that is not a keyboard has no such key and answers -1.
    EXPECT_EQ(Device(QV_DEV_MOUSE)->FindKeyForCharacter('A'), -1);
}

TEST_F(Controls, ASuspendedDeviceIsNeitherReadNorStepped) {
    Start();
    qvDevDevice* device = Pad();
    const qvDevControl* button = Control(device, "BUTTON_0");
    World().SetButton(pad, 0, true);
    Frame();
    ASSERT_TRUE(button->IsDown());
    device->Suspend();
    EXPECT_TRUE(device->IsSuspended());
    World().SetButton(pad, 0, false);
    // Reading a suspended device counts as success although its state is left alone, so callers
    // need not treat it as lost.
    EXPECT_TRUE(device->Read());
    library.Update(0.01f);
    EXPECT_TRUE(button->IsDown());
    EXPECT_TRUE(button->WasPressed());  // the edge of the last step stays as it was
    device->Resume();
    Frame();
    // The button was let go while the device was suspended. The first frame after resuming
    // compares the fresh state with the old one and reports the release then.
    EXPECT_TRUE(button->WasReleased());
}

TEST_F(Controls, HeldControlsRepeatTheirPressWhenAutoRepeatIsOn) {
    Start();
    qvDevDevice* device = Pad();
    // At 0.25 per step the delay reaches exactly zero after two steps and the period after one.
    // Zero is not yet below zero, so the first repeat comes four steps after the press and the
    // later ones three steps apart.
    device->repeatDelay = 0.5f;
    device->repeatPeriod = 0.25f;
    const qvDevControl* button = Control(device, "BUTTON_1");
    World().SetButton(pad, 1, true);
    std::string pressed;
    for (int32_t step = 0; step < 10; ++step) {
        Frame(0.25f);
        // One character per step, so the string shows the timing of the presses as a whole. The
        // button is held throughout, so every P after the first is a repeat.
        pressed += button->WasPressed() ? 'P' : '.';
    }
    // The first press; the countdowns run until they fall below zero: the delay's, then the period's.
    EXPECT_EQ(pressed, "P...P..P..");
}

}  // namespace
