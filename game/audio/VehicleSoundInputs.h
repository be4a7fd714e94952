#pragma once
// The input block of a vehicle sound instance: the car's physics values of the frame in numbered float
// slots (the channel links name them), the flags of the frame and of the last one, and the 13 events the
// flags' edges give. The car side fills it every frame; the sound model only reads it.

#include <cstdint>

constexpr int32_t kVehicleSoundSlotCount = 73;  // slots 0 to 72
constexpr int32_t kVehicleSoundWheelSlots = 4;

// Slots the code names; the others are listed where they are filled.
enum VehicleSoundSlot : int32_t {
    kVsSlotEngineRpm = 0,
    kVsSlotRoadSpeed = 1,
    kVsSlotPower = 2,
    kVsSlotTorque = 3,
    kVsSlotAirStream = 4,
    kVsSlotWindow = 5,
    kVsSlotWheelSpeed = 14,
    kVsSlotWheelLoad = 18,
    kVsSlotWheelSlip = 22,
    kVsSlotWheelSlipAngle = 26,
    kVsSlotWheelLateral = 30,
    kVsSlotWheelTraction = 34,
    kVsSlotTurboPressure = 38,
    kVsSlotTurboSpeed = 39,
    kVsSlotTurboAcceleration = 40,
    kVsSlotWheelContact = 41,
    kVsSlotReverseRpm = 42,
    kVsSlotDoors = 43,
    kVsSlotStateBits = 44,
    kVsSlotMaster = 48,
    kVsSlotGear = 49,
    kVsSlotVelocity = 52,
    kVsSlotMatrix = 56,
    kVsSlotTrackingIndex = 72,
};

enum VehicleSoundEvent : int32_t {
    kVsEventGearUp = 0,
    kVsEventGearDown,
    kVsEventHornOn,
    kVsEventHornOff,
    kVsEventStartingOn,
    kVsEventStartingOff,
    kVsEventCockpitChanged,
    kVsEventLeftDoorOpened,
    kVsEventLeftDoorClosed,
    kVsEventRightDoorOpened,
    kVsEventRightDoorClosed,
    kVsEventWindowStarted,
    kVsEventWindowStopped,
    kVsEventCount
};

// Surface classes of the state bits, and the bit of a wheel in the air.
constexpr uint32_t kVsStateInterior = 1u << 0;
constexpr uint32_t kVsStateExterior = 1u << 1;
constexpr uint32_t kVsStateInAir = 1u << 2;

struct VehicleSoundInputs {
    float slots[kVehicleSoundSlotCount] = {};
    uint8_t tracked = 0;
    uint8_t horn = 0;
    uint8_t starting = 0;
    uint8_t cockpit = 0;
    uint8_t leftDoorOpen = 0;
    uint8_t rightDoorOpen = 0;
    uint8_t windowMoving = 0;
    // Last frame's values the events compare with.
    uint8_t lastHorn = 0;
    uint8_t lastStarting = 0;
    uint8_t lastCockpit = 0;
    uint8_t lastLeftDoorOpen = 0;
    uint8_t lastRightDoorOpen = 0;
    uint8_t lastWindowMoving = 0;
    float lastGear = 0.0f;
    float lastWindow = 0.0f;
    uint8_t events[kVsEventCount] = {};

    // Every slot, flag and remembered value 0, the master factor 1.
    void Reset();
    // The frame's events from the flags' edges; then the compared values are remembered.
    void UpdateEvents();

    // The state word of wheel slot i (slots 44 to 47 hold integers).
    uint32_t StateBits(int32_t i) const;
    void SetStateBits(int32_t i, uint32_t bits);
};

// The state-bit class of a wheel's surface type (3, 5, 4 or 2).
int32_t VehicleSoundSurfaceClass(int32_t surfaceType);
