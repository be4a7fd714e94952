// The backend table, the layer's error text, and what both backends share: object lists, rest
// states and POV values.

#include <cstdarg>
#include <cstdio>
#include <iterator>

#include "input/InputLocal.h"

namespace {

struct InputBackendEntry {
    InputBackend backend;
    const char* name;
    InputSystem* (*create)();
};

// The entries are looked up by the enum value itself, so their order matters.
constexpr InputBackendEntry kBackends[] = {
    {kInputBackendSDL, "sdl", InputCreateSystemSDL},
    {kInputBackendScripted, "scripted", InputCreateSystemScripted},
};

// Runs at compile time. The count is compared first, then each entry's place: swapping the two
// rows would make entry 0 name backend 1 and stop the build.
constexpr bool BackendTableMatchesEnum() {
    if (std::size(kBackends) != static_cast<size_t>(kInputBackendCount)) {
        return false;
    }
    for (size_t i = 0; i < std::size(kBackends); ++i) {
        if (kBackends[i].backend != static_cast<InputBackend>(i)) {
            return false;
        }
    }
    return true;
}
static_assert(BackendTableMatchesEnum(), "one backend entry per InputBackend, in enum order");

// One buffer for the whole layer: each new message overwrites the last, also for a caller still
// holding the pointer from InputLastError.
char g_lastError[kInputErrorTextSize] = "";

// Indexed by InputAxis from X to Rz; sliders have no entry and get a numbered name instead.
const char* const kAxisNames[] = {"X Axis", "Y Axis", "Z Axis", "X Rotation", "Y Rotation", "Z Rotation"};
constexpr int32_t kHundredthsPerEighth = 4500;  // a POV step between two neighbouring directions

// Appends one object when there is room; answers the new count.
int32_t Append(InputObject* out, int32_t count, int32_t capacity, const InputObject& object) {
    // Objects beyond the capacity are dropped without an error, and with capacity 0 `out` is not
    // touched.
    if (count >= capacity) {
        return count;
    }
    out[count] = object;
    return count + 1;
}

// `number` counts the button from 0 and goes into its name; `offset` is where the button sits in
// the device's state.
InputObject Button(int32_t number, int32_t offset) {
    InputObject object;
    object.kind = kInputObjectButton;
    object.number = number;
    object.offset = offset;
    snprintf(object.name, sizeof object.name, "Button %d", static_cast<int>(number));
    return object;
}

}  // namespace

bool InputGuidEqual(const InputGuid& a, const InputGuid& b) {
    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 && memcmp(a.data4, b.data4, 8) == 0;
}

bool InputGuidIsZero(const InputGuid& guid) { return InputGuidEqual(guid, InputGuid{}); }

// Text longer than the buffer is cut off, and the result is still terminated.
void InputSetLastError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(g_lastError, sizeof g_lastError, format, args);
    va_end(args);
}

const char* InputLastError() { return g_lastError; }

InputSystem* InputCreateSystem(InputBackend backend) {
    if (backend < 0 || backend >= kInputBackendCount) {
        InputSetLastError("no input backend %d", static_cast<int>(backend));
        return nullptr;
    }
    return kBackends[backend].create();
}

const char* InputBackendName(InputBackend backend) {
    return (backend >= 0 && backend < kInputBackendCount) ? kBackends[backend].name : "";
}

// Everything that is neither keyboard nor mouse, pads and wheels included, shares the joystick
// state.
int32_t InputStateSize(InputDeviceClass deviceClass) {
    switch (deviceClass) {
    case kInputClassKeyboard: return kInputKeyboardStateSize;
    case kInputClassMouse: return kInputMouseStateSize;
    default: return kInputJoystickStateSize;
    }
}

void InputCopyName(char* destination, int32_t size, const char* source) {
    // A negative size would become a huge one in the cast below. A null source is copied as an
    // empty string.
    if (size <= 0) {
        return;
    }
    snprintf(destination, static_cast<size_t>(size), "%s", source ? source : "");
}

// Each axis takes 4 bytes, placed by its enum value, and the sliders have their own run: slider 1
// is at kInputJoySliders + 4. -1 means the state has no place for it.
int32_t InputAxisOffset(InputAxis axis, int32_t sliderNumber) {
    if (axis >= kInputAxisX && axis <= kInputAxisRz) {
        return kInputJoyAxes + 4 * static_cast<int32_t>(axis);
    }
    if (axis == kInputAxisSlider && sliderNumber >= 0 && sliderNumber < kInputJoySliderCount) {
        return kInputJoySliders + 4 * sliderNumber;
    }
    return -1;
}

// A slider's number is how many sliders come before it in the layout. For X, Slider, Slider, index
// 2 is slider 1.
int32_t InputLayoutAxisOffset(const InputControllerLayout& layout, int32_t index) {
    if (index < 0 || index >= layout.axisCount) {
        return -1;
    }
    int32_t slider = 0;
    for (int32_t i = 0; i < index; ++i) {
        slider += layout.axes[i] == kInputAxisSlider ? 1 : 0;
    }
    return InputAxisOffset(layout.axes[index], slider);
}

// Lists axes, then hats, then buttons, so a short `out` loses buttons first. Each count is also
// held to what the joystick state has room for.
int32_t InputControllerObjects(const InputControllerLayout& layout, InputObject* out, int32_t capacity) {
    int32_t count = 0;
    int32_t slider = 0;
    for (int32_t i = 0; i < layout.axisCount && i < kInputJoyAxisCount; ++i) {
        InputObject object;
        object.kind = kInputObjectAxis;
        object.axis = layout.axes[i];
        object.number = object.axis == kInputAxisSlider ? slider : 0;
        object.offset = InputAxisOffset(object.axis, object.number);
        // The actuators are the first axes of the layout: with actuatorAxes 2, axes 0 and 1 are
        // marked.
        object.actuator = i < layout.actuatorAxes;
        if (object.axis == kInputAxisSlider) {
            // The slider number moves on only here, after `number` and `offset` have used it.
            snprintf(object.name, sizeof object.name, "Slider %d", static_cast<int>(slider++));
        } else if (object.axis <= kInputAxisRz) {
            InputCopyName(object.name, sizeof object.name, kAxisNames[object.axis]);
        }
        count = Append(out, count, capacity, object);
    }
    for (int32_t n = 0; n < layout.povCount && n < kInputJoyPovCount; ++n) {
        InputObject object;
        object.kind = kInputObjectPov;
        object.number = n;
        object.offset = kInputJoyPovs + 4 * n;
        snprintf(object.name, sizeof object.name, "Hat %d", static_cast<int>(n));
        count = Append(out, count, capacity, object);
    }
    // Buttons take one byte each in the state, unlike the 4 bytes of axes and hats.
    for (int32_t n = 0; n < layout.buttonCount && n < kInputJoyButtonCount; ++n) {
        count = Append(out, count, capacity, Button(n, kInputJoyButtons + n));
    }
    return count;
}

// The wheel is reported as the Z axis and lies 8 bytes after X.
int32_t InputMouseObjects(int32_t buttons, InputObject* out, int32_t capacity) {
    const InputAxis axes[] = {kInputAxisX, kInputAxisY, kInputAxisZ};
    const char* const names[] = {"X Axis", "Y Axis", "Wheel"};
    int32_t count = 0;
    for (int32_t i = 0; i < 3; ++i) {
        InputObject object;
        object.kind = kInputObjectAxis;
        object.axis = axes[i];
        object.offset = kInputMouseX + 4 * i;
        InputCopyName(object.name, sizeof object.name, names[i]);
        count = Append(out, count, capacity, object);
    }
    for (int32_t n = 0; n < buttons && n < kInputMouseButtonCount; ++n) {
        count = Append(out, count, capacity, Button(n, kInputMouseButtons + n));
    }
    return count;
}

// Code 0 is left out, so the list starts at key 1. A key's code is also its offset in the keyboard
// state.
int32_t InputKeyboardObjects(InputKeyNamer keyName, InputObject* out, int32_t capacity) {
    int32_t count = 0;
    for (int32_t code = 1; code < kInputKeyCount; ++code) {
        InputObject object;
        object.kind = kInputObjectButton;
        object.number = code;
        object.offset = code;
        keyName(code, object.name, sizeof object.name);
        count = Append(out, count, capacity, object);
    }
    return count;
}

// Uses the same limits as InputControllerObjects, so the counts agree with the full object list.
InputCaps InputControllerCaps(const InputControllerLayout& layout, bool attached) {
    InputCaps caps;
    caps.buttons = layout.buttonCount < kInputJoyButtonCount ? layout.buttonCount : kInputJoyButtonCount;
    caps.axes = layout.axisCount < kInputJoyAxisCount ? layout.axisCount : kInputJoyAxisCount;
    caps.povs = layout.povCount < kInputJoyPovCount ? layout.povCount : kInputJoyPovCount;
    caps.forceFeedback = layout.actuatorAxes > 0;
    caps.attached = attached;
    return caps;
}

// The first object at the offset wins; when there is none, the buffer is left as it was.
bool InputObjectNameAt(const InputObject* objects, int32_t count, int32_t offset, char* buffer, int32_t size) {
    for (int32_t i = 0; i < count; ++i) {
        if (objects[i].offset == offset) {
            InputCopyName(buffer, size, objects[i].name);
            return true;
        }
    }
    return false;
}

// `state` must have room for InputStateSize(deviceClass) bytes. Zero is a real POV value, up, so a
// cleared joystick state would read as hats held up; they are set to centred instead.
void InputRestState(InputDeviceClass deviceClass, uint8_t* state) {
    memset(state, 0, static_cast<size_t>(InputStateSize(deviceClass)));
    if (deviceClass == kInputClassJoystick || deviceClass == kInputClassPad || deviceClass == kInputClassWheel) {
        for (int32_t n = 0; n < kInputJoyPovCount; ++n) {
            InputPutInt32(state, kInputJoyPovs + 4 * n, kInputPovCentred);
        }
    }
}

int32_t InputPovFromParts(bool up, bool right, bool down, bool left) {
    // Opposite parts cancel each other.
    const int32_t vertical = (down ? 1 : 0) - (up ? 1 : 0);
    const int32_t horizontal = (right ? 1 : 0) - (left ? 1 : 0);
    // Catches opposite pairs such as up with down as well as no part at all, so the -1 in the
    // middle of the table is not reached.
    if (vertical == 0 && horizontal == 0) {
        return kInputPovCentred;
    }
    // Eighths clockwise from up, indexed by (vertical + 1) * 3 + (horizontal + 1).
    constexpr int32_t kEighths[9] = {7, 0, 1, 6, -1, 2, 5, 4, 3};
    // Right and down give vertical 1 and horizontal 1, so index 8, 3 eighths and 13500. Up alone
    // gives index 1 and 0; up and left give index 0, 7 eighths and 31500.
    return kEighths[(vertical + 1) * 3 + (horizontal + 1)] * kHundredthsPerEighth;
}
