#pragma once
// The scripted backend: devices that a test describes and drives by hand. Every scripted system sees
// the one world below; a test resets it, adds devices, sets keys, buttons, axes, POVs and mouse
// motion, plugs devices out and in, and reads back the force-feedback effects that were played.

#include <cstdint>

#include "input/Input.h"

constexpr int32_t kInputScriptedMaxDevices = 16;  // more than any test plugs in
constexpr int32_t kInputScriptedMaxEffects = 32;  // effects created over one test

struct InputScriptedDeviceDesc {
    InputInstance instance;
    int32_t buttons = 0;  // keys are always 1 to 255 on a keyboard; a mouse has up to 8 buttons
    int32_t povs = 0;
    int32_t axisCount = 0;
    InputAxis axes[kInputJoyAxisCount] = {};
    int32_t actuatorAxes = 0;  // the first axes drive force feedback
    bool failCreate = false;   // CreateDevice refuses it
};

// One effect as the device last received it.
struct InputScriptedEffect {
    int32_t device = -1;
    InputEffectKind kind = kInputEffectConstant;
    int32_t axisOffset = 0;
    InputEffectParams params;
    bool playing = false;
    bool released = false;
    int32_t starts = 0;   // SetParameters calls that started it
    int32_t updates = 0;  // SetParameters calls
};

class InputScriptedWorld {
public:
    // No devices, no effects, an empty layout, generation 0.
    void Reset();
    // Answers the device's number, -1 when the world is full.
    int32_t AddDevice(const InputScriptedDeviceDesc& desc);
    int32_t AddKeyboard();
    int32_t AddMouse();
    // A controller of that class with axisCount axes X, Y, Z, Rx, Ry, Rz, then sliders.
    int32_t AddController(InputDeviceClass deviceClass, const char* name, int32_t axisCount, int32_t buttons,
                          int32_t povs, int32_t actuatorAxes);

    void SetKey(int32_t device, int32_t scanCode, bool down);
    void SetButton(int32_t device, int32_t button, bool down);
    void SetAxis(int32_t device, int32_t axisIndex, int32_t value);  // -1000..1000
    void SetPov(int32_t device, int32_t pov, int32_t hundredths);
    // Motion since the last read of each opened mouse; a wheel notch is 120.
    void MoveMouse(int32_t device, int32_t dx, int32_t dy, int32_t wheel);
    // Unplugs a device or plugs it back; the device generation changes.
    void SetAttached(int32_t device, bool attached);
    void SetLayout(const uint8_t* plain, const uint8_t* shifted, const uint8_t* altGr);

    // What the backend reads.
    struct Device {
        InputScriptedDeviceDesc desc;
        bool attached = false;
        uint8_t state[kInputMaxStateSize] = {};
        int64_t motion[3] = {};  // mouse x, y and wheel since the device was added
    };
    bool Valid(int32_t device) const { return device >= 0 && device < deviceCount; }

    Device devices[kInputScriptedMaxDevices];
    int32_t deviceCount = 0;
    uint32_t generation = 0;
    uint8_t layout[3][kInputKeyCount] = {};
    bool failSystem = false;  // InputCreateSystem refuses the scripted backend
    InputScriptedEffect effects[kInputScriptedMaxEffects];
    int32_t effectCount = 0;
};

InputScriptedWorld& InputGetScriptedWorld();
// The identity the world gives its n-th device when AddKeyboard, AddMouse or AddController made it.
InputGuid InputScriptedGuid(int32_t device);
