/*
 * Polls the pads, then the keyboards, then the first mouse for a held skip control, and stops at
 * the first one found. The overloads without an argument pass the global input library.
 */
#include "frame/SkipInput.h"

#include "qvDev/qvDev.h"

namespace {

constexpr const char* kSkipKeys[] = {"ESC", "SPACE", "ENTER"};
constexpr const char* kSkipMouseButton = "BUTTON_0";

// A null device, or a control the device lacks, counts as not held, so callers can pass
// FindDevice's result unchecked.
bool Held(qvDevDevice* device, const char* name) {
    const qvDevControl* control = device ? device->FindControlByName(name) : nullptr;
    return control && control->IsDown();
}

// A pad's buttons: its digital controls that are not directions of a POV.
bool AnyButtonHeld(qvDevDevice& pad) {
    for (int32_t i = 0; i < pad.controlCount; ++i) {
        const qvDevControl* control = pad.Control(i);
        if (control && control->kind == QV_CTRL_DIGITAL && !(control->flags & (kDevCtrlPov | kDevCtrlAxis)) &&
            control->IsDown()) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool IsSkipPressed() { return IsSkipPressed(g_qvDev); }

bool IsSkipPressed(const qvDev& input) {
    // The first null from FindDevice ends the loop, so n counts the devices of this type from 0.
    for (int32_t n = 0; qvDevDevice* pad = input.FindDevice(QV_DEV_GAME_CONTROLLER, n); ++n) {
        if (AnyButtonHeld(*pad)) {
            return true;
        }
    }
    for (int32_t n = 0; qvDevDevice* keyboard = input.FindDevice(QV_DEV_KEYBOARD, n); ++n) {
        for (const char* key : kSkipKeys) {
            if (Held(keyboard, key)) {
                return true;
            }
        }
    }
    return Held(input.FindDevice(QV_DEV_MOUSE, 0), kSkipMouseButton);
}

bool HasKeyboardOrPad() { return HasKeyboardOrPad(g_qvDev); }

bool HasKeyboardOrPad(const qvDev& input) {
    // A mouse alone answers false, although its button can skip.
    return input.FindDevice(QV_DEV_KEYBOARD, 0) != nullptr || input.FindDevice(QV_DEV_GAME_CONTROLLER, 0) != nullptr;
}
