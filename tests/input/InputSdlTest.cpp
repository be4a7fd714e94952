// The SDL backend, driven by synthetic SDL events and SDL's virtual joysticks: what the events say is
// what a device answers, controllers plugged in and out are seen, and identities stay the same.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "input/Input.h"
#include "input/InputSynthetic.h"
#include "window/Window.h"

namespace {

// Drives the SDL input backend from end to end: a test makes a synthetic event or plugs in a
// virtual controller, and then reads the device's state bytes back through the public interface.
// The fixture makes one input system for each test and remembers the devices it opened and the
// controllers it plugged in, so that teardown can give them back. A controller has to be plugged
// in before it can be opened, because opening searches the device list of that moment. Each state
// read polls first and uses up pending motion and button changes, so the number and order of reads
// is part of what a test checks.
class SdlInput : public ::testing::Test {
protected:
    void SetUp() override {
        system = InputCreateSystem(kInputBackendSDL);
        ASSERT_NE(system, nullptr) << InputLastError();
    }
    // Gives things back in the reverse order of dependence: the opened devices first, then the
    // controllers still plugged in, and last the system that created the devices. Controllers a
    // test unplugged itself are no longer in `plugged`, so none is detached twice.
    void TearDown() override {
        for (InputDevice* device : opened) {
            device->Release();
        }
        for (int32_t handle : plugged) {
            InputSyntheticDetachController(handle);
        }
        system->Release();
    }

    // Finds the n-th device of a class, counted from 0 in list order. The `&&` lets `n` go down
    // only on entries of the right class: with n = 1 and pads at entries 2 and 4, entry 2 takes n
    // to 0 and entry 4 is opened. Returns null when the class has too few devices or the creation
    // fails, so callers check the result.
    InputDevice* Open(InputDeviceClass deviceClass, int32_t n = 0) {
        InputInstance found[kInputMaxDevices];
        const int32_t count = system->GetDevices(found, kInputMaxDevices);
        for (int32_t i = 0; i < count; ++i) {
            if (found[i].deviceClass == deviceClass && n-- == 0) {
                InputDevice* device = system->CreateDevice(found[i].guid);
                if (device) {
                    // The fixture takes over the release, so a test must not release the device
                    // itself. It is acquired here because an unacquired device answers
                    // kInputNotAcquired instead of its state.
                    opened.push_back(device);
                    device->Acquire();
                }
                return device;
            }
        }
        return nullptr;
    }

    // A negative handle means that no controller was attached. It is returned for the test to
    // check but not recorded, so teardown does not try to detach it.
    int32_t Plug(InputDeviceClass deviceClass, const char* name) {
        const int32_t handle = InputSyntheticAttachController(deviceClass, name);
        if (handle >= 0) {
            plugged.push_back(handle);
        }
        return handle;
    }

    // An ASSERT leaves only the function it stands in, so a failed detach ends this helper while
    // the test goes on. The handle then stays in `plugged`, and teardown tries it again.
    void Unplug(int32_t handle) {
        ASSERT_TRUE(InputSyntheticDetachController(handle));
        std::erase(plugged, handle);
    }

    // Makes one complete read: a poll, then the state into a buffer of the size its device class
    // needs. The result of GetState is compared here, so tests that expect an error may ignore the
    // bytes. Two calls are two reads, which matters wherever changes are answered one read at a
    // time.
    std::vector<uint8_t> State(InputDevice* device, InputResult expected = kInputOk) {
        // The vector starts as zeros, so a read that fills in nothing gives 0 for every button and
        // axis.
        std::vector<uint8_t> state(static_cast<size_t>(InputStateSize(device->GetInstance().deviceClass)));
        device->Poll();
        EXPECT_EQ(device->GetState(state.data(), static_cast<int32_t>(state.size())), expected);
        return state;
    }

    InputSystem* system = nullptr;
    std::vector<InputDevice*> opened;
    std::vector<int32_t> plugged;
};

TEST_F(SdlInput, KeyEventsSetTheBytesOfTheirSetOneScanCodes) {
    InputDevice* keyboard = Open(kInputClassKeyboard);
    ASSERT_NE(keyboard, nullptr);
    // The codes lie on both sides of 0x80: 0x9C, for example, is 0x1C + 0x80, so a backend that
    // dropped the top bit would set the wrong byte.
    const int32_t keys[] = {0x01, 0x10, 0x1E, 0x2A, 0x39, 0x9C, 0xB8, 0xC8, 0xD3};
    for (int32_t key : keys) {
        ASSERT_TRUE(InputSyntheticKey(key, true)) << key;
    }
    std::vector<uint8_t> state = State(keyboard);
    // Checks every code from 1 up, not just the pressed ones, so a key that also sets a
    // neighbour's byte fails too.
    for (int32_t code = 1; code < kInputKeyCount; ++code) {
        const bool pressed = std::find(std::begin(keys), std::end(keys), code) != std::end(keys);
        EXPECT_EQ(state[code], pressed ? kInputDown : 0) << "scan code " << code;
    }
    ASSERT_TRUE(InputSyntheticKey(0x1E, false));
    EXPECT_EQ(State(keyboard)[0x1E], 0);
}

TEST_F(SdlInput, KeysAreNamedAndTheLayoutGivesLetters) {
    ASSERT_TRUE(WindowSystemInit()) << WindowLastError();  // the key map comes with the video driver
    InputDevice* keyboard = Open(kInputClassKeyboard);
    ASSERT_NE(keyboard, nullptr);
    InputObject objects[kInputMaxObjects];
    // One object for each scan code except 0, which is no key; hence one less than the table size.
    ASSERT_EQ(keyboard->GetObjects(objects, kInputMaxObjects), kInputKeyCount - 1);
    EXPECT_EQ(objects[0].offset, 1);  // the keys come from scan code 1 up
    char name[kInputNameSize];
    ASSERT_TRUE(keyboard->GetObjectName(0x1C, name, sizeof name));
    EXPECT_STREQ(name, "Return");
    uint8_t plain[kInputKeyCount];
    uint8_t shifted[kInputKeyCount];
    uint8_t altGr[kInputKeyCount];
    system->GetLayout(plain, shifted, altGr);
    // Without a window system SDL answers the US layout.
    EXPECT_EQ(plain[0x1E], 'a');
    EXPECT_EQ(shifted[0x1E], 'A');
    EXPECT_EQ(plain[0x02], '1');
    EXPECT_EQ(plain[0x1C], 0);  // Return types no character of the table
}

TEST_F(SdlInput, MouseMotionAddsUpUntilReadAndButtonsFollowTheirEvents) {
    InputDevice* mouse = Open(kInputClassMouse);
    ASSERT_NE(mouse, nullptr);
    // The two motions add up in one read: -100 - 140 = -240 across and 30 + 10 = 40 down. The
    // wheel step of -1 reads as minus one whole notch.
    ASSERT_TRUE(InputSyntheticMouseMotion(-100, 30));
    ASSERT_TRUE(InputSyntheticMouseMotion(-140, 10));
    ASSERT_TRUE(InputSyntheticMouseWheel(-1));
    ASSERT_TRUE(InputSyntheticMouseButton(1, true));  // right
    ASSERT_TRUE(InputSyntheticMouseButton(2, true));  // middle
    std::vector<uint8_t> state = State(mouse);
    EXPECT_EQ(InputGetInt32(state.data(), kInputMouseX), -240);
    EXPECT_EQ(InputGetInt32(state.data(), kInputMouseY), 40);
    EXPECT_EQ(InputGetInt32(state.data(), kInputMouseWheel), -kInputWheelNotch);
    EXPECT_EQ(state[kInputMouseButtons + 0], 0);
    EXPECT_EQ(state[kInputMouseButtons + 1], kInputDown);
    EXPECT_EQ(state[kInputMouseButtons + 2], kInputDown);
    state = State(mouse);
    EXPECT_EQ(InputGetInt32(state.data(), kInputMouseX), 0);  // motion is read once
    EXPECT_EQ(state[kInputMouseButtons + 1], kInputDown);     // buttons stay down
}

TEST_F(SdlInput, NothingIsAnsweredWhileNotAcquiredAndMotionMeanwhileIsDropped) {
    InputDevice* mouse = Open(kInputClassMouse);
    ASSERT_NE(mouse, nullptr);
    mouse->Unacquire();
    ASSERT_TRUE(InputSyntheticMouseMotion(50, 0));
    // Only the result code matters here, and State compares it. After Acquire the 50 made in
    // between must not show up, so the next read gives 0.
    State(mouse, kInputNotAcquired);
    mouse->Acquire();
    EXPECT_EQ(InputGetInt32(State(mouse).data(), kInputMouseX), 0);
}

// A press and its release both made between two reads (a 10 ms click, a key tapped inside one long
// frame) read down once, then up; a held key let go and pressed again between two reads reads up once,
// then down. Each change is seen by exactly one read.
TEST_F(SdlInput, EveryChangeBetweenTwoReadsIsAnsweredByOneRead) {
    struct Case {
        const char* what;
        InputDeviceClass deviceClass;
        int32_t offset;
        // A plain function pointer, which the lambdas below can convert to because they capture
        // nothing; this is why each of them names its key or button itself.
        bool (*set)(bool down);
    };
    const Case cases[] = {
        {"Return", kInputClassKeyboard, 0x1C, [](bool down) { return InputSyntheticKey(0x1C, down); }},
        {"left button", kInputClassMouse, kInputMouseButtons + 0, [](bool down) { return InputSyntheticMouseButton(0, down); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InputDevice* device = Open(c.deviceClass);
        ASSERT_NE(device, nullptr);
        // A first read of 0 sets the starting point, so what follows can only come from the events
        // made below.
        ASSERT_EQ(State(device)[c.offset], 0);
        ASSERT_TRUE(c.set(true));
        ASSERT_TRUE(c.set(false));
        // Two events were made before this read, yet it answers just the first of them. The second
        // read answers the release, and the third shows that nothing is left waiting.
        EXPECT_EQ(State(device)[c.offset], kInputDown) << "the tap was lost";
        EXPECT_EQ(State(device)[c.offset], 0) << "the release was lost";
        EXPECT_EQ(State(device)[c.offset], 0);

        ASSERT_TRUE(c.set(true));
        EXPECT_EQ(State(device)[c.offset], kInputDown);
        // The device was last read as down, so release and press bring it back to the same value.
        // The read in between must still show 0, or a quick second press would be taken for one
        // long hold.
        ASSERT_TRUE(c.set(false));
        ASSERT_TRUE(c.set(true));
        EXPECT_EQ(State(device)[c.offset], 0) << "the short release was lost";
        EXPECT_EQ(State(device)[c.offset], kInputDown);
        ASSERT_TRUE(c.set(false));
        EXPECT_EQ(State(device)[c.offset], 0);
    }
}

// A tap made while nobody reads the device (the game in the background) is not replayed when the
// device is taken up again.
TEST_F(SdlInput, ATapWhileNotAcquiredIsNotReplayed) {
    InputDevice* keyboard = Open(kInputClassKeyboard);
    ASSERT_NE(keyboard, nullptr);
    keyboard->Unacquire();
    ASSERT_TRUE(InputSyntheticKey(0x1C, true));
    ASSERT_TRUE(InputSyntheticKey(0x1C, false));
    keyboard->Acquire();
    EXPECT_EQ(State(keyboard)[0x1C], 0);
}

TEST_F(SdlInput, APadPluggedInIsListedAndReadsItsControllerEvents) {
    const uint32_t before = system->GetDeviceGeneration();
    const int32_t handle = Plug(kInputClassPad, "Test Pad");
    ASSERT_GE(handle, 0);
    // Only the difference is checked, so the generation may move by any step when a device comes
    // or goes.
    EXPECT_NE(system->GetDeviceGeneration(), before);
    InputDevice* pad = Open(kInputClassPad);
    ASSERT_NE(pad, nullptr);
    InputCaps caps;
    ASSERT_EQ(pad->GetCaps(&caps), kInputOk);
    EXPECT_EQ(caps.buttons, 13);
    EXPECT_EQ(caps.axes, 6);
    EXPECT_EQ(caps.povs, 1);
    EXPECT_TRUE(caps.attached);

    ASSERT_TRUE(InputSyntheticControllerButton(handle, 0, true));   // A
    ASSERT_TRUE(InputSyntheticControllerButton(handle, 9, true));   // start
    // The raw range is lopsided, -32768 to 32767, but both ends must reach the full range of the
    // state, here -kInputAxisRange and below +kInputAxisRange.
    ASSERT_TRUE(InputSyntheticControllerAxis(handle, 0, -32768));   // left stick fully left
    ASSERT_TRUE(InputSyntheticControllerAxis(handle, 3, 32767));    // right stick fully down
    ASSERT_TRUE(InputSyntheticControllerAxis(handle, 5, 32767));    // right trigger
    std::vector<uint8_t> state = State(pad);
    EXPECT_EQ(state[kInputJoyButtons + 0], kInputDown);
    EXPECT_EQ(state[kInputJoyButtons + 9], kInputDown);
    EXPECT_EQ(state[kInputJoyButtons + 7], kInputDown);  // the trigger past half presses button 7
    EXPECT_EQ(InputGetInt32(state.data(), kInputJoyAxes + 0), -kInputAxisRange);
    // Offsets count bytes and an axis takes four: 16 / 4 = 4, the fifth axis. The pad's raw axis 3
    // therefore does not land in the fourth place.
    EXPECT_EQ(InputGetInt32(state.data(), kInputJoyAxes + 16), kInputAxisRange);  // Ry
    EXPECT_EQ(InputGetInt32(state.data(), kInputJoySliders + 4), kInputAxisRange);
    EXPECT_EQ(InputGetInt32(state.data(), kInputJoyPovs), kInputPovCentred);
}

TEST_F(SdlInput, DirectionalButtonsAndHatsMakePovValues) {
    const int32_t padHandle = Plug(kInputClassPad, "Test Pad");
    const int32_t stickHandle = Plug(kInputClassJoystick, "Test Stick");
    ASSERT_GE(padHandle, 0);
    ASSERT_GE(stickHandle, 0);
    InputDevice* pad = Open(kInputClassPad);
    InputDevice* stick = Open(kInputClassJoystick);
    ASSERT_NE(pad, nullptr);
    ASSERT_NE(stick, nullptr);
    // Eight directions in hundredths of a degree, 4500 apart, then -1 for none. The -1 comes last
    // so that it is read after a direction was held and cannot pass on a hat that was never moved.
    for (int32_t pov : {0, 4500, 9000, 13500, 18000, 22500, 27000, 31500, -1}) {
        ASSERT_TRUE(InputSyntheticControllerPov(padHandle, pov));
        ASSERT_TRUE(InputSyntheticControllerPov(stickHandle, pov));
        EXPECT_EQ(InputGetInt32(State(pad).data(), kInputJoyPovs), pov);
        EXPECT_EQ(InputGetInt32(State(stick).data(), kInputJoyPovs), pov);
    }
}

TEST_F(SdlInput, AWheelReadsItsJoystickEvents) {
    const int32_t handle = Plug(kInputClassWheel, "Test Wheel");
    ASSERT_GE(handle, 0);
    InputDevice* wheel = Open(kInputClassWheel);
    ASSERT_NE(wheel, nullptr);
    EXPECT_STREQ(wheel->GetInstance().productName, "Test Wheel");
    // -16384 is half of the way to -32768 and reads as -500. The sixth axis, index 5, is found at
    // byte 5 * 4 = 20.
    ASSERT_TRUE(InputSyntheticControllerAxis(handle, 0, -16384));
    ASSERT_TRUE(InputSyntheticControllerAxis(handle, 6 - 1, 32767));  // sixth axis: Rz
    ASSERT_TRUE(InputSyntheticControllerButton(handle, 14, true));
    std::vector<uint8_t> state = State(wheel);
    EXPECT_EQ(InputGetInt32(state.data(), kInputJoyAxes + 0), -500);
    EXPECT_EQ(InputGetInt32(state.data(), kInputJoyAxes + 20), kInputAxisRange);
    EXPECT_EQ(state[kInputJoyButtons + 14], kInputDown);
    InputObject objects[kInputMaxObjects];
    const int32_t count = wheel->GetObjects(objects, kInputMaxObjects);
    // 22 objects in a fixed order: indices 0 to 5 are the axes, 6 is the hat and the buttons start
    // at 7, which the checks below rely on.
    ASSERT_EQ(count, 6 + 1 + 15);  // axes, the hat, buttons
    EXPECT_EQ(objects[0].axis, kInputAxisX);
    EXPECT_EQ(objects[6].kind, kInputObjectPov);
    EXPECT_EQ(objects[7].offset, kInputJoyButtons);
}

TEST_F(SdlInput, AnUnpluggedControllerIsDetachedUntilTheSameOneReturns) {
    const int32_t handle = Plug(kInputClassPad, "Test Pad");
    ASSERT_GE(handle, 0);
    InputDevice* pad = Open(kInputClassPad);
    ASSERT_NE(pad, nullptr);
    const InputGuid identity = pad->GetInstance().guid;
    // The button is still held when the controller goes, so the read after its return can show
    // that the old press was forgotten.
    ASSERT_TRUE(InputSyntheticControllerButton(handle, 1, true));
    EXPECT_EQ(State(pad)[kInputJoyButtons + 1], kInputDown);

    const uint32_t before = system->GetDeviceGeneration();
    Unplug(handle);
    EXPECT_NE(system->GetDeviceGeneration(), before);
    EXPECT_EQ(pad->Poll(), kInputDetached);
    State(pad, kInputDetached);
    InputCaps caps;
    // The capabilities can still be asked for while the controller is away; only `attached` tells
    // that it is gone.
    ASSERT_EQ(pad->GetCaps(&caps), kInputOk);
    EXPECT_FALSE(caps.attached);

    const int32_t again = Plug(kInputClassPad, "Test Pad");
    ASSERT_GE(again, 0);
    // No Acquire is called after the return. The same device object finds the controller again,
    // although that came with a new attach call.
    std::vector<uint8_t> state = State(pad);  // taken up again by the poll
    EXPECT_EQ(state[kInputJoyButtons + 1], 0);
    EXPECT_TRUE(InputGuidEqual(pad->GetInstance().guid, identity));
    ASSERT_TRUE(InputSyntheticControllerButton(again, 2, true));
    EXPECT_EQ(State(pad)[kInputJoyButtons + 2], kInputDown);
}

TEST_F(SdlInput, IdenticalControllersGetDistinctIdentitiesThatComeBackAlike) {
    ASSERT_GE(Plug(kInputClassPad, "Twin Pad"), 0);
    ASSERT_GE(Plug(kInputClassPad, "Twin Pad"), 0);
    // Collects the pads' identities in list order. The comparisons below go by index, so they also
    // require the twins to be listed in the same order the second time.
    auto identities = [&] {
        std::vector<InputGuid> guids;
        InputInstance found[kInputMaxDevices];
        const int32_t count = system->GetDevices(found, kInputMaxDevices);
        for (int32_t i = 0; i < count; ++i) {
            if (found[i].deviceClass == kInputClassPad) {
                guids.push_back(found[i].guid);
            }
        }
        return guids;
    };
    const std::vector<InputGuid> first = identities();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_FALSE(InputGuidEqual(first[0], first[1]));
    // Loops over a copy, because Unplug erases from `plugged` and would invalidate the iterators
    // of a loop over the vector itself.
    for (int32_t handle : std::vector<int32_t>(plugged)) {
        Unplug(handle);
    }
    ASSERT_GE(Plug(kInputClassPad, "Twin Pad"), 0);
    ASSERT_GE(Plug(kInputClassPad, "Twin Pad"), 0);
    const std::vector<InputGuid> second = identities();
    ASSERT_EQ(second.size(), 2u);
    EXPECT_TRUE(InputGuidEqual(first[0], second[0]));
    EXPECT_TRUE(InputGuidEqual(first[1], second[1]));
}

}  // namespace
