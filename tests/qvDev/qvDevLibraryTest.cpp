// The library as a whole: its descriptor, its sizing, the device table and its lookups, and devices
// that fail, leave and arrive.

#include <cstring>

#include "../support/TestLog.h"
#include "DevFixture.h"

namespace {

using Library = DevFixture;

TEST_F(Library, TheDescriptorNamesTheLibrary) {
    EXPECT_STREQ(g_qvDev.name, "qvDev");
    // The version parts and the build stamps are compared with literals, so a change to any of
    // them in the descriptor needs the same change here.
    EXPECT_EQ(g_qvDev.version[0], 1);
    EXPECT_EQ(g_qvDev.version[1], 1);
    EXPECT_EQ(g_qvDev.version[2], 5);
    EXPECT_STREQ(g_qvDev.buildDate, "Apr  6 2007");
    EXPECT_STREQ(g_qvDev.buildTime, "09:48:05");
}

TEST_F(Library, SlotsHoldMiceThenKeyboardsThenControllers) {
    Start(1, 1, 3);
    // The three counts passed to Start are room, not demand: 1 + 1 + 3 gives five slots, 0 for the
    // mouse, 1 for the keyboard and 2 to 4 for controllers. The pad and the wheel fill 2 and 3.
    ASSERT_EQ(library.slotCount, 5);
    EXPECT_EQ(library.devices[0]->kind, QV_DEV_MOUSE);
    EXPECT_EQ(library.devices[1]->kind, QV_DEV_KEYBOARD);
    EXPECT_EQ(library.devices[2]->subKind, QV_DEV_PAD);
    EXPECT_EQ(library.devices[3]->subKind, QV_DEV_WHEEL);
    EXPECT_EQ(library.devices[4], nullptr);  // room for a controller plugged in later
    EXPECT_EQ(library.controllersCreated, 2);
    EXPECT_TRUE(InputGuidEqual(qvDev::GetDeviceGuid(library.devices[2]), InputScriptedGuid(pad)));
    // A null device is a valid argument and gives the zero GUID.
    EXPECT_TRUE(InputGuidIsZero(qvDev::GetDeviceGuid(nullptr)));
    // The second argument picks among devices of the same name, counted from 0, and the result is
    // a slot index over all kinds: the one wheel is in slot 3, and a second one gives -1.
    EXPECT_EQ(library.FindDeviceIndexByName("Wheel", 0), 3);
    EXPECT_EQ(library.FindDeviceIndexByName("Wheel", 1), -1);
    EXPECT_EQ(library.FindDeviceIndexByName("wheel", 0), -1);  // names compare case included
    char product[kInputNameSize];
    library.devices[3]->GetProductName(product, sizeof product);
    EXPECT_STREQ(product, "Wheel One");
}

TEST_F(Library, TwoKeyboardsBothOpenTheSystemKeyboardWithControlsOfTheirOwn) {
    Start(1, 2, 0);
    qvDevDevice* first = Device(QV_DEV_KEYBOARD, 0);
    qvDevDevice* second = Device(QV_DEV_KEYBOARD, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->controls, second->controls);
    EXPECT_EQ(library.DeviceNumber(first), 0);
    EXPECT_EQ(library.DeviceNumber(second), 1);
    // One press on one scripted keyboard has to reach both devices, each through its own control
    // table.
    World().SetKey(keyboard, 0x1C, true);
    Frame();
    EXPECT_TRUE(Control(first, "ENTER")->WasPressed());
    EXPECT_TRUE(Control(second, "ENTER")->WasPressed());
}

TEST_F(Library, LookupsStopAtTheFirstEmptySlot) {
    World().Reset();
    keyboard = World().AddKeyboard();  // no mouse: the mouse slot stays empty
    Start(1, 1, 0);
    // Slot 0 is empty and the keyboard sits in slot 1, yet neither lookup below reaches it. Code
    // that scans the table itself must not expect the lookups to agree with it.
    EXPECT_EQ(library.devices[0], nullptr);
    EXPECT_NE(library.devices[1], nullptr);
    EXPECT_EQ(Device(QV_DEV_KEYBOARD), nullptr);
    EXPECT_EQ(library.FindDeviceIndexByName("Keyboard", 0), -1);
}

TEST_F(Library, TheEstimateLowersMiceAndKeyboardsAndKeepsRoomForEveryController) {
    Configure(2, 3, 3);
    // The estimate also writes the limits back: 2 mice and 3 keyboards drop to the one of each
    // that is attached, while the 3 controllers stay. The table size below counts slots after that
    // lowering, 1 + 1 + 3 = 5.
    const size_t estimate = library.EstimateArenaSize();
    EXPECT_EQ(library.maxMice, 1);
    EXPECT_EQ(library.maxKeyboards, 1);
    EXPECT_EQ(library.maxGameControllers, 3);
    // Exactly the estimate with the tables Init carves besides the devices.
    const size_t tables = 8 * 5 + sizeof(qvDevAction) * 8;
    // No byte is spare here, so an estimate that comes out too low shows up as a device missing
    // below.
    block.assign(estimate + tables, 0);
    library.arenaBase = block.data();
    library.arenaSize = block.size();
    ASSERT_EQ(library.Initialise(), 0);
    EXPECT_NE(Device(QV_DEV_MOUSE), nullptr);
    EXPECT_NE(Device(QV_DEV_KEYBOARD), nullptr);
    EXPECT_NE(Wheel(), nullptr);
    // The largest controller there can be still finds room in the empty slot.
    const int32_t big = World().AddController(kInputClassJoystick, "Big Stick", 8, kInputJoyButtonCount, 4, 3);
    EXPECT_EQ(library.AttachNewControllers(), 1);
    qvDevDevice* stick = library.FindDeviceOfSubKind(QV_DEV_GAME_CONTROLLER, QV_DEV_JOYSTICK, 0);
    ASSERT_NE(stick, nullptr);
    EXPECT_EQ(stick->controlCount, kInputJoyButtonCount + 16 + 16 + 3);
    // Pressing a high button shows that the late device's controls work, not only that it was
    // given a slot.
    World().SetButton(big, 127, true);
    Frame();
    EXPECT_TRUE(Control(stick, "BUTTON_127")->IsDown());
}

TEST_F(Library, WithoutAnInputSystemInitFailsAndNothingIsFound) {
    World().failSystem = true;
    Configure();
    ScopedLogCapture log(library);
    // The estimate needs the input system too. On failure it gives 0 and leaves the limits as they
    // were configured.
    EXPECT_EQ(library.EstimateArenaSize(), 0u);
    EXPECT_EQ(library.maxMice, 1);  // unchanged
    // Initialise returns 0 for success, so 1 is the failure here. The lookups, the attach call and
    // the frame that follow must still be harmless on a library that never started.
    EXPECT_EQ(library.Initialise(), 1);
    EXPECT_TRUE(log.channel.Contains("no input system"));
    EXPECT_EQ(Device(QV_DEV_KEYBOARD), nullptr);
    EXPECT_EQ(library.AttachNewControllers(), 0);
    Frame();
}

TEST_F(Library, ABlockTooSmallLeavesDevicesOutWithoutHarm) {
    Configure();
    block.assign(sizeof(qvDevAction) * 8 + 64 + 512, 0);
    library.arenaBase = block.data();
    library.arenaSize = block.size();
    ScopedLogCapture log(library);
    // Running out of room is not a failure of Initialise: it still returns 0 and the devices that
    // do not fit are simply absent, so callers have to be ready for null from every lookup.
    ASSERT_EQ(library.Initialise(), 0);
    EXPECT_EQ(Device(QV_DEV_KEYBOARD), nullptr);
    EXPECT_EQ(Pad(), nullptr);
    EXPECT_LE(library.arena.used, library.arena.capacity);
    // A request larger than what is left gives null and a log line, and must not push used past
    // capacity.
    EXPECT_EQ(library.NewAction(1000), nullptr);
    EXPECT_TRUE(log.channel.Contains("NewAction"));
    Frame();
}

TEST_F(Library, ADeviceThatCannotOpenLeavesItsSlotEmpty) {
    // Set before Start, because the devices are opened while the library initialises.
    World().devices[pad].desc.failCreate = true;
    Start(1, 1, 4);
    EXPECT_EQ(Pad(), nullptr);
    ASSERT_NE(Wheel(), nullptr);
    EXPECT_EQ(library.devices[2], Wheel());  // the next controller takes the slot
}

TEST_F(Library, AControllerPluggedInTakesAFreeSlot) {
    Start(1, 1, 3);
    // Static, so that the lambda can write to it without a capture.
    static qvDevDevice* arrived = nullptr;
    library.onControllerArrived = [](qvDevDevice* device) { arrived = device; };
    EXPECT_EQ(library.AttachNewControllers(), 0);  // nothing changed
    const int32_t second = World().AddController(kInputClassPad, "Pad Two", 6, 13, 1, 0);
    EXPECT_EQ(library.AttachNewControllers(), 1);
    qvDevDevice* device = library.FindDeviceOfSubKind(QV_DEV_GAME_CONTROLLER, QV_DEV_PAD, 1);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(arrived, device);
    EXPECT_EQ(library.devices[4], device);
    // The number counts devices of the same sub-kind: the first pad is 0 and the wheel between
    // them is passed over, so this pad is 1 although it is the third controller.
    EXPECT_EQ(library.DeviceNumber(device), 1);
    World().SetButton(second, 5, true);
    Frame();
    EXPECT_TRUE(Control(device, "BUTTON_5")->WasPressed());

    ScopedLogCapture log(library);
    World().AddController(kInputClassPad, "Pad Three", 6, 13, 1, 0);
    // Pad, wheel and second pad already fill the three controller slots, so this one is not taken
    // and the log names the limit that was reached.
    EXPECT_EQ(library.AttachNewControllers(), 0);
    EXPECT_TRUE(log.channel.Contains("maxGameControllers=3"));
}

TEST_F(Library, AnUnpluggedControllerReadsAsReleasedUntilItReturns) {
    Start();
    qvDevDevice* device = Pad();
    const qvDevControl* button = Control(device, "BUTTON_4");
    const qvDevControl* right = Control(device, "STICK_0_RIGHT");
    World().SetButton(pad, 4, true);
    World().SetAxis(pad, 0, 900);
    Frame(0.1f);
    ASSERT_TRUE(button->IsDown());
    ASSERT_TRUE(right->IsDown());

    World().SetAttached(pad, false);
    EXPECT_FALSE(device->Read());
    library.Update(0.05f);
    EXPECT_FALSE(device->IsAttached());
    // The scripted button was never let go, so these releases come from the loss of the device
    // alone.
    EXPECT_TRUE(button->WasReleased());
    EXPECT_TRUE(right->WasReleased());
    // The press state ends at once but the button's value falls with time, still 0.5 after 0.05 s,
    // while the stick direction goes straight to 0.
    EXPECT_NEAR(button->value, 0.5f, 1e-5f);  // ramping down
    EXPECT_EQ(right->value, 0.0f);
    EXPECT_EQ(library.AttachNewControllers(), 0);  // still its slot's device, nothing new

    World().SetAttached(pad, true);
    EXPECT_EQ(library.AttachNewControllers(), 0);
    Frame();
    EXPECT_TRUE(device->IsAttached());
    EXPECT_TRUE(button->WasPressed());  // held all along: pressed again once back
    // The same object comes back, so device and control pointers taken before the unplugging still
    // serve after it.
    EXPECT_EQ(Pad(), device);
}

TEST_F(Library, TheRecordBufferTakesOnlyWhatFits) {
    Configure();
    // The size has to be set between Configure and Initialise.
    library.recordBufferSize = 16;
    ASSERT_EQ(library.Initialise(), 0);
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(library.RecordWrite(bytes, 8));
    EXPECT_FALSE(library.RecordWrite(bytes, 8));  // 8 + 8 is not below 16
    // A refused write leaves the cursor where it was; nothing is written in part.
    EXPECT_EQ(library.recordCursor, 8u);
    // Writing and reading share this one cursor, so it is set back to the start before the bytes
    // are read again.
    library.recordCursor = 0;
    uint8_t read[8] = {};
    EXPECT_TRUE(library.RecordRead(read, 8));
    EXPECT_EQ(memcmp(read, bytes, 8), 0);
}

}  // namespace
