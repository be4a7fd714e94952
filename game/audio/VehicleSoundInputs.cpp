/*
 * Turns the car state of a frame into one-frame events and keeps per-wheel state words in the
 * float slot block. UpdateEvents compares the current flags, gear and window position with the
 * values remembered by its previous call, so it has to run once per frame, after the slots and
 * flags are filled. A second call on unchanged input clears the edges again.
 */
#include "audio/VehicleSoundInputs.h"

void VehicleSoundInputs::Reset() {
    *this = VehicleSoundInputs{};
    slots[kVsSlotMaster] = 1.0f;
}

namespace {

// The rising and falling edge of a flag against its last value.
void Edges(uint8_t now, uint8_t last, uint8_t& on, uint8_t& off) {
    on = (now && !last) ? 1 : 0;
    off = (!now && last) ? 1 : 0;
}

}  // namespace

void VehicleSoundInputs::UpdateEvents() {
    for (uint8_t& e : events) {
        e = 0;
    }
    const float gear = slots[kVsSlotGear];
    // Going from gear 3 to 2 raises only the gear-down event; an unchanged gear raises neither.
    events[kVsEventGearUp] = gear > lastGear ? 1 : 0;
    events[kVsEventGearDown] = gear < lastGear ? 1 : 0;
    Edges(horn, lastHorn, events[kVsEventHornOn], events[kVsEventHornOff]);
    Edges(starting, lastStarting, events[kVsEventStartingOn], events[kVsEventStartingOff]);
    events[kVsEventCockpitChanged] = cockpit != lastCockpit ? 1 : 0;
    Edges(leftDoorOpen, lastLeftDoorOpen, events[kVsEventLeftDoorOpened], events[kVsEventLeftDoorClosed]);
    Edges(rightDoorOpen, lastRightDoorOpen, events[kVsEventRightDoorOpened], events[kVsEventRightDoorClosed]);
    // Any change of the window slot since the last call counts as movement, so the stopped event
    // comes on the first call that finds the value unchanged.
    windowMoving = slots[kVsSlotWindow] != lastWindow ? 1 : 0;
    Edges(windowMoving, lastWindowMoving, events[kVsEventWindowStarted], events[kVsEventWindowStopped]);
    lastGear = gear;
    lastHorn = horn;
    lastStarting = starting;
    lastCockpit = cockpit;
    lastLeftDoorOpen = leftDoorOpen;
    lastRightDoorOpen = rightDoorOpen;
    lastWindowMoving = windowMoving;
    lastWindow = slots[kVsSlotWindow];
}

uint32_t VehicleSoundInputs::StateBits(int32_t i) const {
    if (i < 0 || i >= kVehicleSoundWheelSlots) {
        return 0;
    }
    const float value = slots[kVsSlotStateBits + i];
    // Converting a negative float to unsigned is undefined in C++, so values at or below zero read
    // as 0.
    return value > 0.0f ? static_cast<uint32_t>(value) : 0u;
}

void VehicleSoundInputs::SetStateBits(int32_t i, uint32_t bits) {
    if (i >= 0 && i < kVehicleSoundWheelSlots) {
        // A float holds integers exactly up to 2^24, so words of low bits survive the round trip.
        slots[kVsSlotStateBits + i] = static_cast<float>(bits);
    }
}

int32_t VehicleSoundSurfaceClass(int32_t surfaceType) {
    switch (surfaceType) {
    case 0: case 3: case 8: case 9: case 10: case 14:
        return 3;
    case 1: case 5: case 11: case 12: case 13:
        return 5;
    case 2: case 45: case 46:
        return 4;
    default:
        return 2;
    }
}
