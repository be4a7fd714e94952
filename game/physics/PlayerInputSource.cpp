/*
 * Turns one player's bound actions into the vehicle's control bytes. Control picks the car or bike
 * slots, reads the actions if time advances and nothing else drives the vehicle, then applies dead
 * zones, gear limits and the start hold. Packing into the form happens even when the reading was
 * skipped. The small helpers accept a null action and return zero or false. Pressed and Released
 * use up the event they report, so a second read in the same call must not be added.
 */
#include "physics/PlayerInputSource.h"

#include <cstring>

#include "qvDev/qvDev.h"
#include "qvPhysVehicle/InputShaping.h"

namespace {

constexpr int32_t kThrottleSwitch = 0;
constexpr int32_t kAuxiliaryBound = 5;
constexpr int32_t kLeanFirst = 11;
constexpr int32_t kLeanSecond = 12;
constexpr int32_t kGearSlotFirst = 17;
constexpr int32_t kGearSlotLast = 24;
constexpr int32_t kHandbrakeSlot = 25;
constexpr int32_t kShortPressSlot = 26;
constexpr int32_t kCommandSlot = 27;
constexpr int32_t kSwitch28 = 28;
constexpr int32_t kSwitch29 = 29;
constexpr int32_t kSwitch30 = 30;
constexpr float kSwitchThreshold = 0.1f;
constexpr float kShortPressLimit = 1.0f;

struct SlotSet {
    int32_t throttle, brake, left, right, auxiliary, shiftUp, shiftDown;
};
constexpr SlotSet kCarSlots{1, 2, 3, 4, 5, 13, 14};
constexpr SlotSet kBikeSlots{6, 7, 8, 9, 10, 15, 16};

qvDevAction* Slot(const PlayerControls* p, int32_t slot) { return p ? p->slots[slot] : nullptr; }
bool Bound(const qvDevAction* a) { return a && a->bindingCount > 0; }
float Value(const qvDevAction* a) { return a ? a->GetValue() : 0.0f; }
bool Held(const qvDevAction* a) { return a && (a->stateFlags & kDevActionActive); }
// The controls are read once a frame on the main thread, or at a physics step: a press or a release
// counts at the first read after the frame that saw it, once.
bool Pressed(qvDevAction* a) { return a && a->TakeStepActivation(); }
bool Released(qvDevAction* a) { return a && a->TakeStepDeactivation(); }

float DeadZone(float value, float zone) {
    if (value < zone) {
        return 0.0f;
    }
    return zone < 1.0f ? (value - zone) / (1.0f - zone) : 0.0f;
}

// Copied bytewise, because an offset into the byte record need not be aligned for a float.
void SetFloat(uint8_t* record, int32_t offset, float value) { std::memcpy(record + offset, &value, sizeof value); }

}  // namespace

void PlayerInputSource::Control(VehicleControls& form, qvPhysVehicle& vehicle, float dt, int32_t) {
    // The form is left exactly as it was, not even repacked.
    if (vehicle.keyframedRequested) {
        return;
    }
    uint8_t* c = vehicle.controls;
    const qvPhysDrivetrain& d = vehicle.drivetrain;
    const SlotSet& s = d.isBike == 1 ? kBikeSlots : kCarSlots;
    const PlayerControls* p = player;
    c[kControlMode] = overrideFirst ? 3 : (overrideSecond ? 2 : 0);
    c[33] = 0;
    // Cleared before the conditional block, so a step that skips the reading cannot repeat a
    // shift. Throttle, brake and steering keep their previous values in that case.
    c[kControlShiftUp] = c[kControlShiftDown] = 0;

    if (dt > 0.0f && !trainerRunning && !vehicle.isKeyframed) {
        const float rawThrottle = Value(Slot(p, s.throttle));
        const float rawBrake = Value(Slot(p, s.brake));
        qvDevAction* ignition = Slot(p, kThrottleSwitch);
        const bool switchBound = Bound(ignition);
        // Without a bound ignition action, throttle above 0.1 starts the engine instead.
        const bool held = switchBound ? Held(ignition) : rawThrottle > kSwitchThreshold;
        const bool pressed = switchBound ? Pressed(ignition) : rawThrottle > kSwitchThreshold;
        const bool running = d.engine && d.engine->state == kEngineRunning;
        c[kControlIgnition] = held && !running ? 1 : 0;
        // Stopping needs a bound switch; otherwise the throttle that started the engine would also
        // stop it.
        c[kControlStop] = pressed && switchBound && running ? 1 : 0;

        // 1 stands when no gear slot is held. Slot 17 requests 0, slot 18 requests 2 and slot 24
        // requests 8; with several held, the highest slot wins.
        uint8_t gear = 1;
        for (int32_t slot = kGearSlotFirst; slot <= kGearSlotLast; ++slot) {
            const qvDevAction* a = Slot(p, slot);
            if (Bound(a) && Held(a)) {
                gear = slot == kGearSlotFirst ? 0 : static_cast<uint8_t>(slot - kGearSlotFirst + 1);
            }
        }
        c[kControlRequestedGear] = gear;
        SetFloat(c, kControlClutch, Bound(Slot(p, kAuxiliaryBound)) ? Value(Slot(p, s.auxiliary)) : 0.0f);

        const InputShaping& shaping = GetInputShaping();
        SetFloat(c, kControlThrottle, DeadZone(rawThrottle, shaping.accelDeadZone));
        SetFloat(c, kControlBrake, DeadZone(rawBrake, shaping.brakeDeadZone));
        const float z = vehicle.steeringDeadZone;
        const float a = DeadZone(Value(Slot(p, s.left)), z);
        const float b = DeadZone(Value(Slot(p, s.right)), z);
        // Left is positive, and both sides held equally cancel out.
        SetFloat(c, kControlSteering, a - b);
        const qvDevAction* leanA = Slot(p, kLeanFirst);
        const qvDevAction* leanB = Slot(p, kLeanSecond);
        SetFloat(c, kControlLean, leanA && leanB ? Value(leanA) - Value(leanB) : 0.0f);
        SetFloat(c, kControlHandbrake, Value(Slot(p, kHandbrakeSlot)));
        // Must follow the normal writes, since it overwrites their throttle, brake and handbrake.
        if (startHeld.load(std::memory_order_relaxed) != 0) {
            SetFloat(c, kControlThrottle, 0.0f);
            SetFloat(c, kControlBrake, 1.0f);
            SetFloat(c, kControlHandbrake, 1.0f);
        }

        // A simulation set-up holds its gear while the engine is off: the presses are taken and dropped.
        const bool shiftUp = Pressed(Slot(p, s.shiftUp));
        const bool shiftDown = Pressed(Slot(p, s.shiftDown));
        const bool gearsHeld = !running && vehicle.tuning.simulationTuning;
        // Limits a shift to existing gears: with a gearCount of 7, gear 6 takes no further
        // upshift.
        c[kControlShiftUp] = !gearsHeld && shiftUp && d.gear < d.gearCount - 1 ? 1 : 0;
        c[kControlShiftDown] = !gearsHeld && shiftDown && d.gear > 0 ? 1 : 0;

        c[32] = 0;
        // The player's automatic-gearbox byte is a one-step request: the controller takes it down.
        if (player) {
            player->automaticGearbox = 0;
        }
        c[33] = Pressed(Slot(p, kSwitch30)) ? 1 : 0;
        if (c[kControlMode] != 3) {
            // The callback fills a local copy, so a false answer leaves the stored station alone.
            int8_t station = radioStation;
            if (radioStationSource && radioStationSource(station) && station != static_cast<int8_t>(c[kControlRadio])) {
                radioStation = station;
                c[kControlRadio] = static_cast<uint8_t>(station);
                if (radioStationReport) {
                    radioStationReport(station);
                }
            }
            c[34] = Held(Slot(p, kSwitch29)) ? 1 : 0;
        }
        c[39] = Held(Slot(p, kSwitch28)) ? 1 : 0;
        c[kControlLookBack] = c[kControlChangeView] = 0;
        qvDevAction* shortPress = Slot(p, kShortPressSlot);
        // Tested before the timer below is cleared, while it still holds the length of the press:
        // 0.4 seconds counts, 1.2 does not.
        const bool shortRelease = Released(shortPress) && shortPressTime > 0.0f && shortPressTime < kShortPressLimit;
        const bool lookBack = Held(Slot(p, kCommandSlot));
        if ((shortRelease || lookBack) && !(commandsBlocked && commandsBlocked())) {
            c[kControlChangeView] = shortRelease ? 1 : 0;
            c[kControlLookBack] = lookBack ? 1 : 0;
        }
        if (Held(shortPress)) {
            shortPressTime = shortPressTime >= 0.0f ? shortPressTime + dt : -1.0f;
        } else {
            shortPressTime = 0.0f;
        }
    }
    // The one-byte shift flags are repeated as 32-bit integers, because their copies in the record
    // are four bytes wide.
    const int32_t up = c[kControlShiftUp];
    const int32_t down = c[kControlShiftDown];
    std::memcpy(c + kControlShiftUpCopy, &up, sizeof up);
    std::memcpy(c + kControlShiftDownCopy, &down, sizeof down);
    qvPhysVehicle::PackControls(form.bytes, c);
}
