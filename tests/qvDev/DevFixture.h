/*
 * Lets a case script the state of simulated devices and check what the input library makes of it.
 * SetUp empties the shared scripted world and adds four devices, whose ids the case hands back to
 * the world's setters. Start then sets the limits and the memory block and initialises the
 * library, and each Frame reads the devices and steps the library once. A case that needs a
 * further device adds it before Start.
 */
#pragma once
// The input library over the scripted backend: a keyboard, a mouse, a pad (6 axes, 13 buttons, a POV)
// and a wheel whose X axis has force feedback, and a library of its own on a block of its own.

#include <gtest/gtest.h>

#include <vector>

#include "input/InputScripted.h"
#include "qvDev/qvDev.h"

class DevFixture : public ::testing::Test {
public:
    static constexpr size_t kBlockSize = 1 << 20;

    void SetUp() override {
        World().Reset();
        keyboard = World().AddKeyboard();
        mouse = World().AddMouse();
        pad = World().AddController(kInputClassPad, "Pad One", 6, 13, 1, 0);
        wheel = World().AddController(kInputClassWheel, "Wheel One", 3, 8, 0, 1);
    }
    void TearDown() override { library.Term(); }

    static InputScriptedWorld& World() { return InputGetScriptedWorld(); }

    void Configure(int32_t mice = 1, int32_t keyboards = 1, int32_t controllers = 4, int32_t actions = 8) {
        library.maxMice = mice;
        library.maxKeyboards = keyboards;
        library.maxGameControllers = controllers;
        library.actionCount = actions;
        library.backend = kInputBackendScripted;
        // The block is allocated once and used again when a case terminates the library and starts
        // it anew.
        if (block.empty()) {
            block.resize(kBlockSize);
        }
        library.arenaBase = block.data();
        library.arenaSize = block.size();
    }
    // A failed assertion here only leaves Start; the calling case runs on.
    void Start(int32_t mice = 1, int32_t keyboards = 1, int32_t controllers = 4, int32_t actions = 8) {
        Configure(mice, keyboards, controllers, actions);
        ASSERT_EQ(library.Initialise(), 0);
    }

    // Reading comes first, so that the step works on this frame's raw state.
    void Frame(float dt = 0.01f) {
        library.ReadAll();
        library.Update(dt);
    }

    qvDevDevice* Device(int32_t kind, int32_t n = 0) { return library.FindDevice(kind, n); }
    qvDevDevice* Pad() { return library.FindDeviceOfSubKind(QV_DEV_GAME_CONTROLLER, QV_DEV_PAD, 0); }
    qvDevDevice* Wheel() { return library.FindDeviceOfSubKind(QV_DEV_GAME_CONTROLLER, QV_DEV_WHEEL, 0); }
    // A missing device is passed on as a null control.
    qvDevControl* Control(qvDevDevice* device, const char* name) {
        return device ? device->FindControlByName(name) : nullptr;
    }

    qvDev library;
    std::vector<uint8_t> block;
    int32_t keyboard = -1;
    int32_t mouse = -1;
    int32_t pad = -1;
    int32_t wheel = -1;
};
