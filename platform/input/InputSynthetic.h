#pragma once
// Synthetic input for headless runs and tests: the events a player's devices would send, pushed into
// the SDL event queue, and virtual controllers plugged in and out while the program runs. Needs the
// SDL input system (or the window) to be up; each call answers false when SDL refused it.

#include <cstdint>

#include "input/Input.h"

bool InputSyntheticKey(int32_t scanCode, bool down);  // set-1 scan code
bool InputSyntheticText(const char* utf8);  // typed text, as a keyboard's layout gives it
bool InputSyntheticMouseMotion(int32_t dx, int32_t dy);
bool InputSyntheticMouseWheel(int32_t notches);  // positive: away from the user
bool InputSyntheticMouseButton(int32_t button, bool down);  // 0 left, 1 right, 2 middle

// Plugs in a virtual pad, wheel or joystick (6 axes, 15 buttons, 1 hat for wheels and joysticks);
// answers its handle, -1 on failure.
int32_t InputSyntheticAttachController(InputDeviceClass deviceClass, const char* name);
bool InputSyntheticDetachController(int32_t handle);
// A button of the device's layout (a pad's BUTTON_n numbering) pressed or released.
bool InputSyntheticControllerButton(int32_t handle, int32_t button, bool down);
// POV 0 in hundredths of a degree clockwise from up, -1 centred (a pad's directional buttons).
bool InputSyntheticControllerPov(int32_t handle, int32_t hundredths);
// The n-th axis of the device's layout, -32768..32767 as SDL reports it (triggers 0..32767).
bool InputSyntheticControllerAxis(int32_t handle, int32_t axis, int32_t value);
