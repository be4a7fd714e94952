// The driving-device calibration, one frame at a time from the service's Update while it is requested.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "physics/GServicePhysics.h"
#include "physics/PhysicsCalibration.h"
#include "physics/PhysicsDebugTools.h"
#include "qvDebug/qvDebug.h"
#include "qvPhys/qvPhysLibrary.h"
#include "qvSys/qvSysLog.h"
#include "vehicle/PlayerControls.h"

namespace {

// Walks the player through binding the driving inputs, one state per frame. A snapshot of the
// device inputs at rest is taken first, and detection afterwards means comparing the live controls
// with that snapshot. The driving actions are then taken in index order: old bindings cleared, one
// input held long enough to be bound, then a wait until the inputs are back at rest. A summary
// shows the live values until SPACE writes the bindings out as script lines. Bindings change under
// the service's lock.
constexpr int32_t kMaxChanges = 64;  // more inputs moved at once than this is a hand on the keyboard

// Cuts the name to the buffer and turns double quotes into apostrophes, because the script line
// puts names between double quotes and a quote inside one would end the field early.
void SafeName(const char* name, char (&out)[kDevNameSize]) {
    std::snprintf(out, sizeof out, "%s", name);
    for (char& c : out) {
        c = c == '"' ? '\'' : c;
    }
}

qvDevControl* Space(qvDevDevice& keyboard) { return keyboard.FindControlByName("SPACE"); }

bool SpaceReleased(qvDevDevice& keyboard) {
    const qvDevControl* space = Space(keyboard);
    return space && space->WasReleased();
}

void ClearSpace(qvDevDevice& keyboard) {
    if (qvDevControl* space = Space(keyboard)) {
        space->flags = 0;
        space->flags2 = 0;
        space->value = 0.0f;
    }
}

// The device's place among the devices of the same name before it, as the script's device number.
int32_t SameNameNumber(const qvDev& library, const qvDevDevice* device) {
    int32_t n = 0;
    for (int32_t i = 0; const qvDevDevice* d = library.DeviceAt(i); ++i) {
        if (d == device) {
            return n;
        }
        // With devices Pad, Wheel, Pad the second Pad passes one equal name and gets 1, while the
        // first Pad and the Wheel get 0.
        n += std::strncmp(d->name, device->name, kDevNameSize) == 0 ? 1 : 0;
    }
    return 0;
}

}  // namespace

// A prefix test without regard to case: "CAR_GAS" and "bikeLean" match, and so would "Cargo". A
// null name does not match.
bool IsCalibratedAction(const char* name) {
    return name && (strncasecmp(name, "CAR", 3) == 0 || strncasecmp(name, "BIKE", 4) == 0);
}

// The entries keep pointers into the library's devices, so the snapshot holds good just as long as
// those devices and their control arrays stay in place.
void SnapshotInputs(const qvDev& library, std::vector<CalibrationInput>& out) {
    out.clear();
    for (int32_t i = 0; qvDevDevice* device = library.DeviceAt(i); ++i) {
        for (int32_t c = 0; c < device->controlCount; ++c) {
            qvDevControl& control = device->controls[c];
            if (control.kind != QV_CTRL_DIGITAL && control.kind != QV_CTRL_HALF_AXIS) {
                continue;
            }
            CalibrationInput input;
            input.device = device;
            input.control = &control;
            input.type = control.kind == QV_CTRL_HALF_AXIS ? 1 : 0;
            input.pressed = control.IsDown() ? 1 : 0;
            input.value = control.value;
            out.push_back(input);
        }
    }
}

// Compares with the snapshot, not with the frame before, so a held input is reported again in
// later frames until it is back at rest. Changes beyond the capacity are dropped, which keeps the
// count within the caller's array.
int32_t DetectChangedInputs(const std::vector<CalibrationInput>& snapshot, CalibrationChange* out, int32_t capacity) {
    int32_t count = 0;
    for (const CalibrationInput& input : snapshot) {
        const qvDevControl& c = *input.control;
        bool changed = false;
        uint8_t rising = 0;
        if (input.type == 0) {
            changed = (c.IsDown() ? 1 : 0) != input.pressed;
            rising = c.IsDown() ? 1 : 0;
        } else {
            changed = std::fabs(c.value - input.value) > kCalibrationAxisThreshold;
            // The direction is relative to the rest value: a pedal resting at 1.0 and pushed to
            // 0.2 gives rising 0, and the calibration binds it inverted.
            rising = c.value > input.value ? 1 : 0;
        }
        if (changed && count < capacity) {
            out[count++] = CalibrationChange{input.device, input.control, rising};
        }
    }
    return count;
}

// Writes the first binding and ignores further ones. False means an action without a bound device
// control or a line that did not fit; in the second case the buffer holds a cut line that must not
// be used.
bool FormatCalibrationLine(const qvDev& library, const qvDevAction& action, const CalibrationActionPlace& place,
                           char* out, size_t size) {
    const qvDevBinding* binding = action.bindingCount > 0 && action.bindings ? &action.bindings[0] : nullptr;
    if (!binding || !binding->control || !binding->control->device) {
        return false;
    }
    char name[kDevNameSize];
    char device[kDevNameSize];
    char input[kDevNameSize];
    SafeName(action.name, name);
    SafeName(binding->control->device->name, device);
    SafeName(binding->control->name, input);
    // For action CAR_GAS on page 1, group A, bound to input X of the second Pad, the fields come
    // out as "CAR_GAS" "ALL" 1 A "Pad" "1" "X", then the invert and full-axis numbers.
    const int n = std::snprintf(out, size, "AddAction\t\"%s\" \"ALL\" %d %c \"%s\" \"%d\" \"%s\" %d %d\r\n", name,
                                place.page, place.group, device, SameNameNumber(library, binding->control->device),
                                input, binding->invert, binding->fullAxis);
    return n > 0 && static_cast<size_t>(n) < size;
}

void GServicePhysics::RequestCalibration() {
    calibrationRequested = 1;
    calibration.state = kCalibrationSnapshot;
    calibration.holdTime = 0.0f;
}

qvDevAction* GServicePhysics::DrivingAction(int32_t index) const {
    const PlayerControls* p = playerInputSource.player;
    return p && p->actions && index >= 0 && index < p->actionCount ? p->actions[index] : nullptr;
}

// Zero without a player, which sends a running calibration from the next-action step to the
// summary.
int32_t GServicePhysics::DrivingActionCount() const {
    const PlayerControls* p = playerInputSource.player;
    return p && p->actions ? p->actionCount : 0;
}

bool GServicePhysics::WriteCalibration() {
    char path[512];
    std::snprintf(path, sizeof path, "%s%s", calibration.folder, kCalibrationFileName);
    // Binary mode keeps the \r\n of the lines as written on platforms that translate newlines. An
    // existing file is emptied here.
    FILE* file = std::fopen(path, "wb");
    if (!file) {
        QV_LOG_ERR(g_qvPhys, "Calibration: \"%s\" cannot be written", path);
        return false;
    }
    for (int32_t i = 0; i < DrivingActionCount(); ++i) {
        const qvDevAction* action = DrivingAction(i);
        char line[256];
        CalibrationActionPlace place;
        if (!action || !IsCalibratedAction(action->name)) {
            continue;
        }
        // A lookup that fails may have filled part of the place, so it is set back to the
        // defaults.
        if (calibration.actionPlace && !calibration.actionPlace(action->name, place)) {
            place = CalibrationActionPlace{};
        }
        if (FormatCalibrationLine(g_qvDev, *action, place, line, sizeof line)) {
            std::fputs(line, file);
        }
    }
    // The error flag has to be read before fclose ends the stream. fclose stands first in the test
    // below so that it runs in either case, and its own failure counts because it flushes the last
    // buffered bytes.
    const bool ok = std::ferror(file) == 0;
    if (std::fclose(file) != 0 || !ok) {
        QV_LOG_ERR(g_qvPhys, "Calibration: writing \"%s\" failed", path);
        return false;
    }
    return true;
}

void GServicePhysics::CalibrateDevices(float dt) {
    qvDevDevice* keyboard = g_qvDev.FindDevice(QV_DEV_KEYBOARD, 0);
    if (!keyboard) {
        return;
    }
    qvDebug& text = qvDebugGetLibrary();
    PhysicsCalibration& c = calibration;
    qvDebugPrintLine(text, "*** NEW DEVICE INI FILE WILL BE SAVE AS DevicePCNew.ini");
    CalibrationChange changes[kMaxChanges];
    switch (c.state) {
    case kCalibrationSnapshot:
        qvDebugPrintLine(text, "Move then Release all axle and button and press a SPACE KEY");
        if (SpaceReleased(*keyboard)) {
            // The inputs have to be at rest at this moment: whatever is held now counts as the
            // rest state until the next snapshot.
            SnapshotInputs(g_qvDev, c.snapshot);
            c.state = kCalibrationShowInputs;
        }
        break;
    case kCalibrationShowInputs: {
        qvDebugPrintLine(text, "Now test if your devices are detected and press SPACE KEY");
        const int32_t count = DetectChangedInputs(c.snapshot, changes, kMaxChanges);
        const qvDevDevice* devices[kMaxChanges];
        const char* names[kMaxChanges];
        uint8_t inverted[kMaxChanges];
        for (int32_t i = 0; i < count; ++i) {
            devices[i] = changes[i].device;
            names[i] = changes[i].control->name;
            inverted[i] = changes[i].rising ? 0 : 1;
        }
        PrintDetectedAxes(g_qvDev, count, devices, names, inverted);
        if (SpaceReleased(*keyboard)) {
            ClearSpace(*keyboard);
            c.state = kCalibrationStart;
        }
        break;
    }
    case kCalibrationStart:
        ClearSpace(*keyboard);
        c.index = 0;
        c.state = kCalibrationNextAction;
        break;
    case kCalibrationNextAction:
        ClearSpace(*keyboard);
        if (c.index >= DrivingActionCount()) {
            c.state = kCalibrationSummary;
        } else if (qvDevAction* action = DrivingAction(c.index); action && IsCalibratedAction(action->name)) {
            std::snprintf(c.actionName, sizeof c.actionName, "%s", action->name);
            qvSysMutexLock hold(lock);  // the player's controller reads the actions in the step
            // The old bindings go first so that the new one lands in the first place, the one
            // FormatCalibrationLine writes.
            action->ClearBindings();
            action->stateFlags = 0;
            c.holdTime = 0.0f;
            c.state = kCalibrationWaitInput;
        } else {
            ++c.index;
        }
        break;
    case kCalibrationWaitInput: {
        qvDebugPrintLine(text, "Press any key or axle for action [%s]", c.actionName);
        const int32_t count = DetectChangedInputs(c.snapshot, changes, kMaxChanges);
        // Two changes that point to the same control still count as one input.
        const bool one = count == 1 || (count == 2 && changes[0].control == changes[1].control);
        if (count == 0) {
            // The hold must be unbroken: a frame with no change, or with several inputs, starts
            // the time again.
            c.holdTime = 0.0f;
        } else if (one) {
            c.holdTime += dt;
            if (c.holdTime > kCalibrationHoldTime) {
                // A button let go, or an axis pulled back, drives the action inverted.
                if (qvDevAction* action = DrivingAction(c.index)) {
                    qvSysMutexLock hold(lock);
                    action->AddBinding(changes[0].control, changes[0].rising ? 0 : 1, 0);
                }
                c.holdTime = 0.0f;
                c.state = kCalibrationWaitRelease;
            }
        } else {
            qvDebugPrintLine(text, "Please, press only 1 axle !!");
            c.holdTime = 0.0f;
        }
        break;
    }
    case kCalibrationWaitRelease:
        qvDebugPrintLine(text, "Relase all key");
        c.holdTime += dt;
        // Without this wait the input still held from the last action would be bound to the next
        // one as well.
        if (DetectChangedInputs(c.snapshot, changes, kMaxChanges) == 0) {
            ++c.index;
            c.state = kCalibrationNextAction;
        }
        break;
    case kCalibrationSummary:
        for (int32_t i = 0; i < DrivingActionCount(); ++i) {
            const qvDevAction* action = DrivingAction(i);
            if (action && IsCalibratedAction(action->name)) {
                qvDebugPrintLine(text, "Action [%s] = %d %f", action->name, action->IsActive() ? 1 : 0,
                                 static_cast<double>(action->GetValue()));
            }
        }
        if (SpaceReleased(*keyboard)) {
            c.state = kCalibrationSnapshot;
            calibrationRequested = 0;
            WriteCalibration();
        }
        break;
    default: c.state = kCalibrationSnapshot; break;
    }
}
