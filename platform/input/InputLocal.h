#pragma once
// Private to the input layer: the backends' entry points, the layer's error text, and the object
// lists and state blocks both backends build the same way.

#include <cstring>

#include "input/Input.h"

InputSystem* InputCreateSystemSDL();
InputSystem* InputCreateSystemScripted();

// Keeps the reason of a failure for InputLastError (at most kInputErrorTextSize - 1 characters).
constexpr int32_t kInputErrorTextSize = 256;
void InputSetLastError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// How a game controller's axes, buttons and POVs are laid out. Axes take their state offsets from
// their kind; sliders are numbered in the order they come.
struct InputControllerLayout {
    int32_t axisCount = 0;
    InputAxis axes[kInputJoyAxisCount] = {};
    int32_t buttonCount = 0;
    int32_t povCount = 0;
    int32_t actuatorAxes = 0;  // the first axes that force feedback drives
};

// The state offset of an axis of a kind (sliderNumber for sliders); -1 for an unknown axis.
int32_t InputAxisOffset(InputAxis axis, int32_t sliderNumber);
// The state offset of the n-th axis of a layout; -1 past its axes.
int32_t InputLayoutAxisOffset(const InputControllerLayout& layout, int32_t index);

// Object lists: axes, then POVs, then buttons for controllers; axes then buttons for a mouse; the
// keys 1 to 255 for a keyboard, named by keyName (which may leave the name empty).
int32_t InputControllerObjects(const InputControllerLayout& layout, InputObject* out, int32_t capacity);
int32_t InputMouseObjects(int32_t buttons, InputObject* out, int32_t capacity);
using InputKeyNamer = void (*)(int32_t scanCode, char* name, int32_t size);
int32_t InputKeyboardObjects(InputKeyNamer keyName, InputObject* out, int32_t capacity);
InputCaps InputControllerCaps(const InputControllerLayout& layout, bool attached);
// Copies the name of the object at offset from a list; false when no object sits there.
bool InputObjectNameAt(const InputObject* objects, int32_t count, int32_t offset, char* buffer, int32_t size);

// The POV value of a direction given by its up, right, down and left parts; -1 when centred.
int32_t InputPovFromParts(bool up, bool right, bool down, bool left);

// Copies a text into a fixed buffer, cut to size - 1 bytes.
void InputCopyName(char* destination, int32_t size, const char* source);
