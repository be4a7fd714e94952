// Synthetic input through SDL: events pushed into its queue and virtual controllers.

#include <cstring>

#include "input/InputLocal.h"
#include "input/InputSDLLocal.h"
#include "input/InputSynthetic.h"

namespace {

// Turns simulated player actions into SDL events, filled in by hand and pushed into SDL's queue,
// where the program's event handling picks them up. Controllers are attached as SDL virtual
// joysticks and known to callers by instance id. Each controller call first looks that id up among
// the connected joysticks, then sends game-controller events for a pad and raw joystick events for
// other devices. A controller must therefore be attached before it is driven, and calls with its
// handle fail once it is detached.
constexpr int32_t kVirtualAxes = 6;
constexpr int32_t kVirtualButtons = 15;  // a pad's buttons up to the directional pad
constexpr int32_t kVirtualHats = 1;

// SDL_PushEvent answers 1 when the event was queued, 0 when a filter dropped it and a negative
// value on error, so only 1 counts. SDL copies the event, which lets callers reuse theirs.
bool Push(SDL_Event& event) {
    event.common.timestamp = SDL_GetTicks();
    return SDL_PushEvent(&event) == 1;
}

// The device index of a virtual controller by the handle it was given (its instance id).
int32_t IndexOfHandle(int32_t handle) {
    // Device indices shift when joysticks come and go, while the instance id stays the same, so
    // the index is looked up anew each time and not stored.
    const int32_t count = SDL_NumJoysticks();
    for (int32_t i = 0; i < count; ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == handle) {
            return i;
        }
    }
    return -1;
}

// Also false for a handle that is not connected, so callers that treat false as "joystick" must
// check IndexOfHandle first.
bool IsPadHandle(int32_t handle) {
    const int32_t index = IndexOfHandle(handle);
    return index >= 0 && SDL_JoystickGetDeviceType(index) == SDL_JOYSTICK_TYPE_GAMECONTROLLER;
}

}  // namespace

bool InputSyntheticKey(int32_t scanCode, bool down) {
    const SDL_Scancode scancode = InputSdlScancodeOf(scanCode);
    if (scancode == SDL_SCANCODE_UNKNOWN) {
        return false;
    }
    SDL_Event event;
    SDL_zero(event);
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = scancode;
    // The key code follows SDL's current keyboard layout, while the scan code names the physical
    // key.
    event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    return Push(event);
}

bool InputSyntheticText(const char* utf8) {
    // The limit is in bytes, not characters, and the strict comparison leaves room for the
    // terminating zero. Longer text is refused, not split.
    if (!utf8 || strlen(utf8) >= SDL_TEXTINPUTEVENT_TEXT_SIZE) {
        return false;
    }
    SDL_Event event;
    SDL_zero(event);
    event.type = SDL_TEXTINPUT;
    memcpy(event.text.text, utf8, strlen(utf8) + 1);
    return Push(event);
}

bool InputSyntheticMouseMotion(int32_t dx, int32_t dy) {
    SDL_Event event;
    SDL_zero(event);
    event.type = SDL_MOUSEMOTION;
    // Only the relative motion is filled in; the absolute position stays 0.
    event.motion.xrel = dx;
    event.motion.yrel = dy;
    return Push(event);
}

bool InputSyntheticMouseWheel(int32_t notches) {
    SDL_Event event;
    SDL_zero(event);
    event.type = SDL_MOUSEWHEEL;
    event.wheel.y = notches;
    // Both wheel fields carry the same amount, so a reader of either sees it: -2 notches give y -2
    // and preciseY -2.0.
    event.wheel.preciseY = static_cast<float>(notches);
    event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    return Push(event);
}

bool InputSyntheticMouseButton(int32_t button, bool down) {
    // SDL numbers left 1, middle 2 and right 3, so this table is needed: button 1 here is right,
    // which is SDL's 3.
    constexpr uint8_t kSdlButtons[] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE};
    if (button < 0 || button >= 3) {
        return false;
    }
    SDL_Event event;
    SDL_zero(event);
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.button = kSdlButtons[button];
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    return Push(event);
}

int32_t InputSyntheticAttachController(InputDeviceClass deviceClass, const char* name) {
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.naxes = kVirtualAxes;
    desc.nbuttons = kVirtualButtons;
    desc.name = name;
    // The type chosen here is what IsPadHandle tests later, so it decides which kind of events the
    // device gets.
    if (deviceClass == kInputClassPad) {
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        // One bit for each button and axis present: 15 buttons give 0x7FFF and 6 axes give 0x3F. A
        // pad gets no hat because its directional pad is part of the buttons.
        desc.button_mask = (1u << kVirtualButtons) - 1;
        desc.axis_mask = (1u << kVirtualAxes) - 1;
    } else {
        desc.type = deviceClass == kInputClassWheel ? SDL_JOYSTICK_TYPE_WHEEL : SDL_JOYSTICK_TYPE_FLIGHT_STICK;
        desc.nhats = kVirtualHats;
    }
    const int32_t index = SDL_JoystickAttachVirtualEx(&desc);
    // The index is exchanged for the instance id at once, as only the id remains valid when other
    // joysticks change.
    return index < 0 ? -1 : SDL_JoystickGetDeviceInstanceID(index);
}

bool InputSyntheticDetachController(int32_t handle) {
    const int32_t index = IndexOfHandle(handle);
    return index >= 0 && SDL_JoystickDetachVirtual(index) == 0;
}

bool InputSyntheticControllerButton(int32_t handle, int32_t button, bool down) {
    if (IndexOfHandle(handle) < 0 || button < 0) {
        return false;
    }
    SDL_Event event;
    SDL_zero(event);
    if (IsPadHandle(handle)) {
        const SDL_GameControllerButton mapped = InputSdlControllerButtonOf(button);
        // The trigger buttons have no SDL controller button; a pad's triggers are moved through
        // InputSyntheticControllerAxis.
        if (mapped == SDL_CONTROLLER_BUTTON_INVALID) {
            return false;
        }
        event.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
        event.cbutton.which = handle;
        event.cbutton.button = static_cast<uint8_t>(mapped);
        event.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
        return Push(event);
    }
    event.type = down ? SDL_JOYBUTTONDOWN : SDL_JOYBUTTONUP;
    event.jbutton.which = handle;
    event.jbutton.button = static_cast<uint8_t>(button);
    event.jbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    return Push(event);
}

bool InputSyntheticControllerPov(int32_t handle, int32_t hundredths) {
    if (IndexOfHandle(handle) < 0) {
        return false;
    }
    // The eighth of a turn the POV points to, 0 up and clockwise; -1 centred.
    const int32_t eighth = hundredths < 0 ? -1 : (hundredths / 4500) % 8;
    // Diagonals set two directions: 4500 gives eighth 1, up and right, and 22500 gives 5, down and
    // left. Angles round down, so 4499 is still up, and 36000 wraps to 0. Centred, -1, matches
    // none of the four.
    const bool up = eighth == 7 || eighth == 0 || eighth == 1;
    const bool right = eighth >= 1 && eighth <= 3;
    const bool down = eighth >= 3 && eighth <= 5;
    const bool left = eighth >= 5 && eighth <= 7;
    SDL_Event event;
    SDL_zero(event);
    if (!IsPadHandle(handle)) {
        event.type = SDL_JOYHATMOTION;
        event.jhat.which = handle;
        // A hat reports all directions in one value, and 0 means centred, so a single event
        // replaces the previous position.
        event.jhat.value = static_cast<uint8_t>((up ? SDL_HAT_UP : 0) | (right ? SDL_HAT_RIGHT : 0) |
                                                (down ? SDL_HAT_DOWN : 0) | (left ? SDL_HAT_LEFT : 0));
        return Push(event);
    }
    // Must keep the order of SDL's directional buttons, up, down, left, right, since the loop adds
    // the position to SDL_CONTROLLER_BUTTON_DPAD_UP.
    const bool parts[4] = {up, down, left, right};
    bool pushed = true;
    for (int32_t i = 0; i < 4; ++i) {
        // All four buttons are sent each time, so the earlier direction is let go: going from 0 to
        // 9000 releases up and presses right.
        event.type = parts[i] ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
        event.cbutton.which = handle;
        event.cbutton.button = static_cast<uint8_t>(SDL_CONTROLLER_BUTTON_DPAD_UP + i);
        event.cbutton.state = parts[i] ? SDL_PRESSED : SDL_RELEASED;
        // Push stands first so that the remaining buttons are still sent after one fails.
        pushed = Push(event) && pushed;
    }
    return pushed;
}

bool InputSyntheticControllerAxis(int32_t handle, int32_t axis, int32_t value) {
    if (IndexOfHandle(handle) < 0 || axis < 0 || axis >= kVirtualAxes) {
        return false;
    }
    SDL_Event event;
    SDL_zero(event);
    // Clamped before narrowing, as a value outside 16 bits would otherwise wrap: 40000 becomes
    // 32767.
    const int16_t clamped = static_cast<int16_t>(SDL_clamp(value, -32768, 32767));
    if (IsPadHandle(handle)) {
        event.type = SDL_CONTROLLERAXISMOTION;
        event.caxis.which = handle;
        event.caxis.axis = static_cast<uint8_t>(axis);
        event.caxis.value = clamped;
        return Push(event);
    }
    event.type = SDL_JOYAXISMOTION;
    event.jaxis.which = handle;
    event.jaxis.axis = static_cast<uint8_t>(axis);
    event.jaxis.value = clamped;
    return Push(event);
}
