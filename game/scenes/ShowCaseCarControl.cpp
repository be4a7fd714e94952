/*
 * Animates the doors and blended parts of a displayed car from timed ramps. Each ramp holds an
 * elapsed time, a duration and a direction, and positions are derived from these on demand. Update
 * turns the player's menu actions into flags for Step, which advances the ramps, lets the flags
 * restart or pause them, and writes the door angles to the model. Part blends are not written here
 * but read through PartBlend. Attach must supply a model first, since Step does nothing without
 * one.
 */
#include "scenes/ShowCaseCarControl.h"

#include "cars/CarDisplayModel.h"
#include "player/GSDevice.h"
#include "qvDev/qvDev.h"

namespace {

float Clamp01(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

void Advance(float& elapsed, float duration, float dt) {
    elapsed += dt;
    // Stopping exactly at the duration lets StartDoor recognise a finished ramp.
    if (elapsed > duration) {
        elapsed = duration;
    }
}

}  // namespace

ShowCaseCarControl::ShowCaseCarControl() {
    StartDoor(true, false, false, 0.0f);
    doors[1] = ShowCaseDoorRamp{};
}

// Opening: x < 0.1 → 0.5 x, else 1.0555556 x − 0.0555556. Closing: x < 0.1 → 2 x, else
// 0.8888889 x + 0.1111111. Both meet their two pieces at x = 0.1 and reach 1 at x = 1.
float ShowCaseCarControl::EaseDoor(bool opening, float x) {
    if (opening) {
        return x < 0.1f ? 0.5f * x : 1.0555556f * x - 0.0555556f;
    }
    return x < 0.1f ? 2.0f * x : 0.8888889f * x + 0.1111111f;
}

// The opening inverse divides by 1.0555556 (× 0.9473684) after adding back 0.0555556, so that a door
// turned back mid-way starts from where it stands.
float ShowCaseCarControl::EaseDoorInverse(bool opening, float y) {
    // The inverse changes piece at the curve's value for x = 0.1: 0.05 when opening, 0.2 when
    // closing.
    if (opening) {
        return y < 0.05f ? 2.0f * y : (y + 0.0555556f) * 0.9473684f;
    }
    return y < 0.2f ? 0.5f * y : (y - 0.1111111f) * 1.125f;
}

// Only the model and its settings change; the ramps and hold timers carry over from the previous
// car until ResetClosed or a new start.
void ShowCaseCarControl::Attach(CarDisplayModel* shown, float maxAngle, bool isBike, bool openDefault, bool blendParts) {
    model = shown;
    maxDoorAngle = maxAngle;
    bike = isBike;
    openByDefault = openDefault;
    hasBlendParts = blendParts;
}

void ShowCaseCarControl::StartDoor(bool left, bool open, bool animate, float duration) {
    if (bike) {
        return;
    }
    ShowCaseDoorRamp& ramp = doors[left ? 0 : 1];
    const bool wasOpening = ramp.opening;
    const float t = ramp.duration > 0.0f ? Clamp01(ramp.elapsed / ramp.duration) : 1.0f;
    const float c = EaseDoor(wasOpening, t);
    const bool finished = ramp.elapsed >= ramp.duration;
    ramp.opening = open;
    // A zero duration puts the door at its end position at once, whatever animate says.
    if (duration == 0.0f) {
        ramp.elapsed = ramp.duration = 1.0f;
        return;
    }
    if (!animate || (finished && wasOpening != open)) {
        ramp.elapsed = 0.0f;
    } else {
        // In an unchanged direction this keeps the same progress, scaled to the new duration. An
        // opening door told to close at 1 s of 2 has c = 0.4722; the closing inverse gives
        // 0.40625, so elapsed is 0.8125, mirrored to 1.1875. DoorAngle then reads 0.4722 again and
        // the door does not jump.
        ramp.elapsed = EaseDoorInverse(open, c) * duration;
        if (wasOpening != open) {
            ramp.elapsed = duration - ramp.elapsed;
        }
    }
    ramp.duration = duration;
}

void ShowCaseCarControl::RestartParts(bool towardsOne) {
    if (!hasBlendParts) {
        return;
    }
    for (ShowCasePartRamp& ramp : parts) {
        const float e = ramp.duration > 0.0f ? ramp.elapsed * kShowCasePartSeconds / ramp.duration : 0.0f;
        // Mirroring the time on a change of direction keeps the blend: 0.5 s of 2 towards one is
        // 0.25, and 1.5 s towards zero is also 0.25.
        ramp.elapsed = ramp.towardsOne == towardsOne ? e : kShowCasePartSeconds - e;
        ramp.duration = kShowCasePartSeconds;
        ramp.towardsOne = towardsOne;
        ramp.paused = false;
    }
}

// A door that is already closed stays so, because StartDoor keeps a finished ramp finished when
// the direction is the same.
void ShowCaseCarControl::CloseAll() {
    StartDoor(true, false, true, kShowCaseDoorSeconds);
    StartDoor(false, false, true, kShowCaseDoorSeconds);
    RestartParts(openByDefault);
}

void ShowCaseCarControl::EndControl() {
    // Step still advances the ramps with the control off, so the closing plays out as long as
    // updates continue.
    controlActive = false;
    CloseAll();
}

void ShowCaseCarControl::ResetClosed() {
    if (!model) {
        return;
    }
    StartDoor(true, false, false, 0.0f);
    StartDoor(false, false, false, 0.0f);
    for (ShowCasePartRamp& ramp : parts) {
        // A default ramp is finished towards zero, so the blend becomes 0 even for a car whose
        // parts open by default.
        ramp = ShowCasePartRamp{};
    }
    model->SetLeftDoorAngle(0.0f, true);
    model->SetRightDoorAngle(0.0f, true);
}

float ShowCaseCarControl::DoorAngle(bool left) const {
    const ShowCaseDoorRamp& ramp = doors[left ? 0 : 1];
    const float t = ramp.duration > 0.0f ? Clamp01(ramp.elapsed / ramp.duration) : 1.0f;
    // Closing runs its curve backwards: t = 0 gives 1, fully open, and t = 1 gives 0.
    const float e = ramp.opening ? EaseDoor(true, t) : EaseDoor(false, 1.0f - t);
    return (left ? -1.0f : 1.0f) * e * maxDoorAngle;
}

float ShowCaseCarControl::PartBlend(int32_t part) const {
    const ShowCasePartRamp& ramp = parts[part == 0 ? 0 : 1];
    const float t = ramp.duration > 0.0f ? Clamp01(ramp.elapsed / ramp.duration) : 1.0f;
    return ramp.towardsOne ? t : 1.0f - t;
}

void ShowCaseCarControl::ReadPartAction(int32_t action, int32_t timer, float dt, const ShowCaseActions& actions) {
    if (actions.held[action]) {
        holdTimers[timer] += dt;
        return;
    }
    // The parts keep moving during the hold. A tap of 0.1 s lets them run to their end, while a
    // hold of 0.3 s stops them on release.
    if (holdTimers[timer] > kShowCaseHoldSeconds) {  // let go after a long hold: the parts stop
        for (ShowCasePartRamp& ramp : parts) {
            ramp.paused = true;
        }
    }
    holdTimers[timer] = 0.0f;
}

void ShowCaseCarControl::Step(float dt, const ShowCaseActions& actions) {
    if (!model) {
        return;
    }
    // Ramps advance before the actions are read, so one started in this step is first shown at its
    // starting position.
    for (ShowCaseDoorRamp& ramp : doors) {
        Advance(ramp.elapsed, ramp.duration, dt);
    }
    for (ShowCasePartRamp& ramp : parts) {
        if (!ramp.paused) {
            Advance(ramp.elapsed, ramp.duration, dt);
        }
    }
    if (controlActive) {
        if (actions.pressed[kShowCaseActionPartsDown]) {
            // Drops time left over from a hold that was cut short when the control went off.
            holdTimers[0] = 0.0f;
            RestartParts(false);
        } else if (actions.pressed[kShowCaseActionPartsUp]) {
            holdTimers[1] = 0.0f;
            RestartParts(true);
        }
        if (hasBlendParts) {
            ReadPartAction(kShowCaseActionPartsDown, 0, dt, actions);
            ReadPartAction(kShowCaseActionPartsUp, 1, dt, actions);
        }
        if (actions.pressed[kShowCaseActionDoorLeft]) {
            StartDoor(true, !doors[0].opening, true, kShowCaseDoorSeconds);
        } else if (actions.pressed[kShowCaseActionDoorRight]) {
            StartDoor(false, !doors[1].opening, true, kShowCaseDoorSeconds);
        }
    }
    if (!bike) {
        model->SetLeftDoorAngle(DoorAngle(true), true);
        model->SetRightDoorAngle(DoorAngle(false), true);
    }
}

void ShowCaseCarControl::Update(float dt, float) {
    ShowCaseActions actions;
    if (controlActive) {
        for (int32_t action : {kShowCaseActionDoorLeft, kShowCaseActionDoorRight, kShowCaseActionPartsDown,
                               kShowCaseActionPartsUp}) {
            // An action that is not found leaves both its flags false.
            if (const qvDevAction* read = GetPlayerAction(0, action)) {
                actions.pressed[action] = read->WasActivated();
                actions.held[action] = read->IsActive();
            }
        }
    }
    Step(dt, actions);
}
