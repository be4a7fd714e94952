// The per-frame step of the controls and the actions, the control lookups of a device, and the values
// actions answer.

#include <cstring>

#include "qvDev/qvDevLocal.h"
#include "qvSys/qvSysLog.h"

namespace {

void SetFlag(uint8_t& flags, uint8_t bit, bool on) {
    flags = on ? static_cast<uint8_t>(flags | bit) : static_cast<uint8_t>(flags & ~bit);
}

// Edges of one step from the down state: changed, pressed, released, time in state, was down.
void StepEdges(qvDevControl& control, float dt) {
    const bool down = control.flags & kDevCtrlDown;
    // WasDown still holds the state of the step before, so it has to be rewritten after this
    // comparison. A control held for two steps of 0.5 is pressed in the first with timeInState 0,
    // and in the second shows no edge and 0.5.
    const bool changed = down != static_cast<bool>(control.flags & kDevCtrlWasDown);
    SetFlag(control.flags, kDevCtrlChanged, changed);
    SetFlag(control.flags, kDevCtrlPressed, down && changed);
    SetFlag(control.flags2, kDevCtrlReleased, !down && changed);
    control.timeInState = changed ? 0.0f : control.timeInState + dt;
    SetFlag(control.flags, kDevCtrlWasDown, down);
}

// A binding's down state: the control's, read inverted when the binding says so.
bool BindingDown(const qvDevBinding& binding) {
    // A binding without a control is not down, even when inverted.
    return binding.control && (binding.control->IsDown() != (binding.invert != 0));
}

float BindingValue(const qvDevBinding& binding) {
    if (binding.fullAxis) {
        return qvDevAxisValue(binding.control, false, binding.invert != 0);
    }
    return binding.invert ? 1.0f - binding.control->value : binding.control->value;
}

// The bindings' values combined by the action's mode; in a range, each raw control value below low
// gives 0 and above high gives high.
float CombineBindings(const qvDevAction& action, bool ranged, float low, float high) {
    // An empty first binding gives 0 for the whole action, while an empty later one counts below
    // as a value of 0, also in the minimum.
    if (action.bindingCount <= 0 || !action.bindings[0].control) {
        return 0.0f;
    }
    float sum = 0.0f;
    float least = 0.0f;
    float most = 0.0f;
    for (int32_t i = 0; i < action.bindingCount; ++i) {
        const qvDevBinding& binding = action.bindings[i];
        float value = binding.control ? BindingValue(binding) : 0.0f;
        if (ranged && binding.control) {
            // The limits are tested on the raw value, but in between the binding's own value is
            // kept. With 0.25 to 0.75 on an inverted control, raw 0.625 gives 0.375 and raw 1
            // gives 0.75.
            const float raw = binding.control->value;
            value = raw < low ? 0.0f : (raw > high ? high : value);
        }
        sum += value;
        least = (i == 0 || value < least) ? value : least;
        most = (i == 0 || value > most) ? value : most;
    }
    switch (action.combineMode) {
    case QV_COMBINE_SUM: return sum;
    case QV_COMBINE_AVERAGE: return sum / static_cast<float>(action.bindingCapacity);
    case QV_COMBINE_MIN: return least;
    case QV_COMBINE_MAX: return most;
    default: return 0.0f;
    }
}

}  // namespace

int32_t qvDevDevice::FindControlIndexByKind(int32_t controlKind, int32_t n) const {
    for (int32_t i = 0; i < controlCount; ++i) {
        // The countdown of n is reached only when the kind matches, so n = 0 asks for the first
        // control of that kind and n = 1 for the second.
        if (controls[i].kind == controlKind && n-- == 0) {
            return i;
        }
    }
    return -1;
}

int32_t qvDevDevice::FindControlIndexByName(const char* text) const {
    for (int32_t i = 0; text && i < controlCount; ++i) {
        if (strncmp(controls[i].name, text, kDevNameSize) == 0) {
            return i;
        }
    }
    return -1;
}

qvDevControl* qvDevDevice::FindControlByName(const char* text) { return Control(FindControlIndexByName(text)); }

void qvDevDevice::ClearStates() {
    for (int32_t i = 0; i < controlCount; ++i) {
        controls[i].value = 0.0f;
        controls[i].flags &= static_cast<uint8_t>(~kDevCtrlEdges);
        controls[i].flags2 &= static_cast<uint8_t>(~kDevCtrlReleased);
    }
}

// The order matters: axis values decide their down bits before StepEdges compares those bits with
// the last step, or axis edges would come one step late. Auto-repeat comes last, since it
// overwrites the edges of held controls.
void qvDevDevice::Step(float dt) {
    for (int32_t i = 0; i < digitalCount; ++i) {
        qvDevControl& control = controls[i];
        // A key's value slides toward 1 or 0 instead of jumping: at rateUp 4 and dt 0.125 it goes
        // from 0 to 0.5, then to 1, and is held there.
        const float ramped = control.IsDown() ? control.value + control.rateUp * dt : control.value - control.rateDown * dt;
        control.value = ramped > 1.0f ? 1.0f : (ramped < 0.0f ? 0.0f : ramped);
    }
    for (int32_t i = digitalCount; i < digitalCount + analogCount; ++i) {
        qvDevControl& control = controls[i];
        // A value between the two thresholds leaves the bit as it was, which keeps an axis from
        // flickering: with press 0.6 and release 0.4, a fall from 0.7 to 0.5 stays down.
        if (control.value > control.pressThreshold) {
            control.flags |= kDevCtrlDown;
        } else if (control.value < control.releaseThreshold) {
            control.flags &= static_cast<uint8_t>(~kDevCtrlDown);
        }
    }
    for (int32_t i = digitalCount + analogCount; i < controlCount; ++i) {
        if (controls[i].flags2 & kDevCtrlEffectRunning) {
            controls[i].effectTime += dt;
        }
    }
    firstDown = -1;
    firstPressed = -1;
    bool anyChanged = false;
    for (int32_t i = 0; i < digitalCount + analogCount; ++i) {
        StepEdges(controls[i], dt);
        anyChanged = anyChanged || (controls[i].flags & kDevCtrlChanged);
        firstDown = (firstDown < 0 && controls[i].IsDown()) ? i : firstDown;
        firstPressed = (firstPressed < 0 && controls[i].WasPressed()) ? i : firstPressed;
    }
    if (repeatDelay == 0.0f || repeatPeriod == 0.0f) {
        return;
    }
    if (anyChanged) {
        repeatCountdown = repeatDelay;
    }
    // Each countdown runs until it is below zero before the next branch gets its turn. With
    // repeatPeriod and dt both 0.25, a repeat is followed by steps that leave 0 and -0.25, and the
    // third step repeats again.
    if (repeatCountdown >= 0.0f) {
        repeatCountdown -= dt;
    } else if (periodCountdown >= 0.0f) {
        periodCountdown -= dt;
    } else {
        periodCountdown = repeatPeriod;
        for (int32_t i = 0; i < digitalCount + analogCount; ++i) {
            qvDevControl& control = controls[i];
            if (control.IsDown()) {
                // The held control looks newly pressed to readers of the flags, though
                // firstPressed, set above, does not take it in. With WasDown set, the next
                // StepEdges finds no change, so a repeat does not restart the delay.
                control.flags |= kDevCtrlChanged | kDevCtrlPressed | kDevCtrlWasDown;
                control.flags2 &= static_cast<uint8_t>(~kDevCtrlReleased);
                control.timeInState = 0.0f;
            }
        }
    }
}

float qvDevAxisValue(const qvDevControl* control, bool isSigned, bool invert) {
    const qvDevDevice* device = control->device;
    const int32_t baseIndex = control->baseControl;
    float result = control->value;
    // Two half axes side by side are joined into one. Full negative gives -1 signed and 1
    // unsigned, rest gives 0 and 0.5, full positive gives 1 and 0, so the unsigned form runs the
    // other way. If the pair test fails, the control's own value is kept.
    if (device && baseIndex >= 0 && baseIndex + 1 < device->controlCount) {
        const qvDevControl& negative = device->controls[baseIndex];
        const qvDevControl& positive = device->controls[baseIndex + 1];
        const bool halfAxis = negative.kind == QV_CTRL_HALF_AXIS && (negative.flags & kDevCtrlAxis) &&
                              !(negative.flags & kDevCtrlPov);
        if (halfAxis && (positive.flags & kDevCtrlPositive) && positive.baseControl == baseIndex) {
            result = isSigned ? positive.value - negative.value
                              : 1.0f - ((1.0f - negative.value) + positive.value) * 0.5f;
        }
    }
    return invert ? 1.0f - result : result;
}

bool qvDevAction::AddBinding(qvDevControl* control, uint8_t invert, uint8_t fullAxis) {
    if (!control || bindingCount >= bindingCapacity || !bindings) {
        return false;
    }
    qvDevBinding& binding = bindings[bindingCount++];
    binding.control = control;
    binding.invert = invert;
    binding.fullAxis = fullAxis;
    return true;
}

void qvDevAction::ClearBindings() {
    for (int32_t i = 0; i < bindingCapacity && bindings; ++i) {
        bindings[i] = qvDevBinding{};
    }
    bindingCount = 0;
}

bool qvDevAction::SetName(const char* text) {
    // The length test leaves room for the zero, so strncpy ends the name; a refused text keeps the
    // old name.
    if (!text || strlen(text) >= static_cast<size_t>(kDevNameSize)) {
        return false;
    }
    strncpy(name, text, kDevNameSize);
    return true;
}

float qvDevAction::GetValue() const { return CombineBindings(*this, false, 0.0f, 0.0f); }

float qvDevAction::GetValueInRange(float low, float high) const { return CombineBindings(*this, true, low, high); }

void qvDevAction::Step(float dt) {
    bool any = false;
    bool all = bindingCount > 0;  // an all-of action without bindings is never active
    for (int32_t i = 0; i < bindingCount; ++i) {
        const bool down = BindingDown(bindings[i]);
        any = any || down;
        all = all && down;
    }
    const bool active = type == QV_ACTION_ALL ? all : any;
    const bool changed = active != static_cast<bool>(stateFlags & kDevActionWasActive);
    SetFlag(stateFlags, kDevActionActive, active);
    SetFlag(stateFlags, kDevActionChanged, changed);
    SetFlag(stateFlags, kDevActionActivated, active && changed);
    SetFlag(stateFlags, kDevActionDeactivated, !active && changed);
    // Unlike the flags, these two gather over several steps, so a short activation can still be
    // read later, until SettleActions clears them.
    stepActivation = stepActivation || (active && changed);
    stepDeactivation = stepDeactivation || (!active && changed);
    timeInState = changed ? 0.0f : timeInState + dt;
    SetFlag(stateFlags, kDevActionWasActive, active);
}

// Devices step before actions, so an action sees the down states of the same frame. A suspended
// device is not stepped, so its ramps and edges stand still.
void qvDev::Update(float dt) {
    for (int32_t i = 0; i < slotCount && devices; ++i) {
        if (devices[i] && !devices[i]->IsSuspended()) {
            devices[i]->Step(dt);
        }
    }
    for (int32_t i = 0; i < actionCount && actions; ++i) {
        if (actions[i].bindingCapacity != 0) {
            actions[i].Step(dt);
        }
    }
}

void qvDev::SettleActions() {
    for (int32_t i = 0; i < actionCount && actions; ++i) {
        if (actions[i].bindingCapacity != 0) {
            SetFlag(actions[i].stateFlags, kDevActionWasActive, actions[i].IsActive());
            actions[i].stateFlags &= static_cast<uint8_t>(~(kDevActionChanged | kDevActionActivated | kDevActionDeactivated));
            actions[i].stepActivation = false;
            actions[i].stepDeactivation = false;
        }
    }
}

// Drops Active but leaves WasActive. For an action that was active, the next Step then makes it
// active again without an activation edge if its bindings still hold, or reports a deactivation if
// they do not.
void qvDev::ReleaseActions() {
    for (int32_t i = 0; i < actionCount && actions; ++i) {
        if (actions[i].bindingCapacity != 0) {
            actions[i].stateFlags &= static_cast<uint8_t>(~kDevActionActive);
        }
    }
}

bool qvDev::RecordWrite(const void* bytes, uint32_t length) {
    // The sum is taken in 64 bits so that a large length cannot wrap past the test. A block must
    // end before the last byte: at cursor 90 of 100, 9 bytes fit and 10 are refused, with nothing
    // written.
    if (!recordBuffer || static_cast<uint64_t>(recordCursor) + length >= recordBufferSize) {
        return false;
    }
    memcpy(recordBuffer + recordCursor, bytes, length);
    recordCursor += length;
    return true;
}

// Shares recordCursor with RecordWrite, so the cursor has to be set back before playback, and
// reads must use the lengths of the writes in the same order. The limit is the buffer's size, not
// the amount written.
bool qvDev::RecordRead(void* bytes, uint32_t length) {
    if (!recordBuffer || static_cast<uint64_t>(recordCursor) + length >= recordBufferSize) {
        return false;
    }
    memcpy(bytes, recordBuffer + recordCursor, length);
    recordCursor += length;
    return true;
}
