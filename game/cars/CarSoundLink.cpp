/*
 * Turns a car's state into the numbered slots and flags the vehicle sound reads, and answers which
 * bank, mute categories and physics state the car has. For a fill, CarSoundFill takes the camera
 * from the car hooks, CarSoundReadDrive copies what is needed from the physics vehicle, and
 * CarSoundFillInputs writes the block from those two and the car's record. The tracked and cockpit
 * flags have to be set before the wheels and state bits, which depend on them. No state is kept
 * here between calls.
 */
#include "cars/CarSoundLink.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cars/CarDisplayModel.h"
#include "cars/CarHooks.h"
#include "cars/CarState.h"
#include "cars/GServiceCarState.h"
#include "data/GServiceDatabase.h"
#include "qvPhysVehicle/qvPhysVehicle.h"

namespace {

constexpr uint32_t kCockpitCameraBit = 1u << 18;
constexpr float kRadiansToRpm = 9.549296f;
constexpr float kGravity = 9.81f;
constexpr int32_t kGearboxShifting = 3;  // the gearbox's state while a shift runs
constexpr float kWindowShare = 0.7f;  // a fully open window lets in this much of the outside

float Larger(float a, float b) { return a > b ? a : b; }
// Compares by size but returns the signed value: -6 and 4 give -6. On a tie a is kept.
float LargerMagnitude(float a, float b) { return std::fabs(b) > std::fabs(a) ? b : a; }

// The wheel values of one physics wheel, in slot order: speed, load, slip, |slip angle|, lateral, traction.
struct WheelValues {
    float speed = 0.0f, load = 0.0f, slip = 0.0f, slipAngle = 0.0f, lateral = 0.0f, traction = 0.0f;
};

WheelValues ReadWheel(const qvPhysCarRecord& phys, const CarSoundDrive& drive, int32_t w, float weight) {
    WheelValues v;
    // The drive may know fewer wheels than the record, and a wheel off the ground has an allowance
    // of 0. Both cases leave the traction at 0 and avoid a division by zero.
    if (w < drive.wheelCount && drive.traction[w][1] > 0.0f) {
        v.traction = drive.traction[w][0] / drive.traction[w][1];
    }
    const float rim = std::fabs(phys.wheelSpeedKmh[w]);
    const float ground = std::fabs(phys.wheelLongitudinalSpeed[w] * 3.6f);
    // The faster of tyre and road, in km/h: a wheel locked while the car slides at 20 m/s has a
    // rim speed of 0 but still reports 72.
    v.speed = Larger(rim, ground);
    // The share of the car's weight on this wheel: at 1200 kg the weight is 11772, so a load of
    // 2943 gives 0.25. Without a mass the share is 0.
    v.load = weight > 0.0f ? phys.wheelLoad[w] / weight : 0.0f;
    // Slip is a ratio that loses its meaning close to standstill, so it is dropped there. Both
    // speeds must be low: a wheel spinning on the spot or sliding while locked keeps its slip.
    const bool still = std::fabs(phys.wheelLongitudinalSpeed[w]) < 1.0f && std::fabs(phys.wheelAngularSpeed[w]) < 1.0f;
    v.slip = still ? 0.0f : phys.wheelSlip[w][0];
    v.slipAngle = still ? 0.0f : std::fabs(phys.wheelSlip[w][1]);
    v.lateral = std::fabs(phys.wheelLateralKmh[w]);
    return v;
}

void WriteWheel(VehicleSoundInputs& in, int32_t slot, const WheelValues& v) {
    // Each quantity owns a run of consecutive slots, one per wheel slot, so the load of slot 2
    // lies at kVsSlotWheelLoad + 2.
    in.slots[kVsSlotWheelSpeed + slot] = v.speed;
    in.slots[kVsSlotWheelLoad + slot] = v.load;
    in.slots[kVsSlotWheelSlip + slot] = v.slip;
    in.slots[kVsSlotWheelSlipAngle + slot] = v.slipAngle;
    in.slots[kVsSlotWheelLateral + slot] = v.lateral;
    in.slots[kVsSlotWheelTraction + slot] = v.traction;
}

// Tracked cars fill the four slots from four wheels; any other car fills slot 0 with wheel 0 merged with
// the strongest values of the other three.
void FillWheels(const qvPhysCarRecord& phys, const CarSoundDrive& drive, bool tracked, VehicleSoundInputs& in) {
    const float weight = drive.mass * kGravity;
    // Limits the count to the record's arrays. With no wheels the function returns and the wheel
    // slots keep what they held.
    const int32_t n = phys.wheelCount < kCarRecordWheelCount ? phys.wheelCount : kCarRecordWheelCount;
    if (n <= 0) {
        return;
    }
    if (tracked) {
        for (int32_t s = 0; s < kVehicleSoundWheelSlots; ++s) {
            WriteWheel(in, s, ReadWheel(phys, drive, CarSoundWheelOfSlot(s, n), weight));
        }
        return;
    }
    WheelValues merged = ReadWheel(phys, drive, CarSoundWheelOfSlot(0, n), weight);
    // On a small car several slots can name the same wheel (two wheels give 0, 0, 1, 1). Taking
    // the strongest value, not a sum, makes such repeats harmless.
    for (int32_t s = 1; s < kVehicleSoundWheelSlots; ++s) {
        const WheelValues o = ReadWheel(phys, drive, CarSoundWheelOfSlot(s, n), weight);
        merged.load = Larger(merged.load, o.load);
        merged.traction = Larger(merged.traction, o.traction);
        merged.speed = LargerMagnitude(merged.speed, o.speed);
        // Slip can be negative, so the larger magnitude wins with its sign kept. The slip angle
        // and lateral speed are already absolute.
        merged.slip = LargerMagnitude(merged.slip, o.slip);
        merged.slipAngle = Larger(merged.slipAngle, o.slipAngle);
        merged.lateral = Larger(merged.lateral, o.lateral);
    }
    WriteWheel(in, 0, merged);
}

// Slot 4: the air stream between its minimum and maximum; 1 when they leave no room between them.
float AirStreamShare(const CarSoundDrive& drive) {
    const float room = drive.airStreamMax - drive.airStreamMin;
    // With the default limits 0 and 1, a drag ratio of 0.8 gives 0.8. The result is not clamped to
    // the limits.
    return room > 0.0f ? (drive.airStream - drive.airStreamMin) / room : 1.0f;
}

// Slot 41: the mean over the wheels of the ground's grip under those that touch it.
float MeanWheelContact(const CarSoundDrive& drive) {
    const int32_t n = drive.wheelCount < kCarRecordWheelCount ? drive.wheelCount : kCarRecordWheelCount;
    if (n <= 0) {
        return 0.0f;
    }
    float sum = 0.0f;
    for (int32_t w = 0; w < n; ++w) {
        sum += drive.contact[w][0] > 0.5f ? drive.contact[w][1] : 0.0f;
    }
    // Divides by all the wheels, so one in the air pulls the mean down: three of four on grip 1.0
    // give 0.75.
    return sum / static_cast<float>(n);
}

void FillStateBits(const qvPhysCarRecord& phys, bool interior, VehicleSoundInputs& in) {
    const int32_t n = phys.wheelCount < kVehicleSoundWheelSlots ? phys.wheelCount : kVehicleSoundWheelSlots;
    for (int32_t w = 0; w < n; ++w) {
        // A wheel in the air gets the air bit instead of a surface bit. Otherwise the surface
        // class is the bit's position: class 3 gives 8.
        uint32_t bits = phys.wheelInAir[w] ? kVsStateInAir : 1u << VehicleSoundSurfaceClass(phys.wheelMaterial[w]);
        bits |= interior ? kVsStateInterior : kVsStateExterior;
        in.SetStateBits(w, bits);
    }
}

CarState& Car(void* car) { return *static_cast<CarState*>(car); }

}  // namespace

int32_t CarSoundTrackingIndex(int32_t cameraId) {
    // The index ends up in a slot of the input block. An id that is not listed gives -1, which
    // clears the tracked flag and so makes FillWheels merge the wheels into slot 0.
    switch (cameraId) {
    case 22: case 42: return 0;
    case 24: case 44: return 1;
    case 6: case 7: case 23: case 43: return 2;
    case 25: case 45: return 3;
    case 20: case 40: return 4;
    case 21: case 41: return 5;
    case 9: case 10: return 6;
    default: return -1;
    }
}

int32_t CarSoundWheelOfSlot(int32_t slot, int32_t wheelCount) {
    if (wheelCount <= 0) {
        return -1;
    }
    const int32_t half = wheelCount / 2 - 1;
    // Four wheels give a power of 2 and the slots 0, 1, 2, 3; six give 4 and the slots 0, 1, 4, 5.
    // A single wheel makes half negative, so the power is 0. The cap of 16 keeps the shift within
    // an int32_t.
    const int32_t power = half >= 0 ? (1 << (half < 16 ? half : 16)) : 0;
    int32_t wheel = 0;
    switch (slot) {
    case 0: wheel = 0; break;
    case 1: wheel = wheelCount / 4; break;
    case 2: wheel = power; break;
    default: wheel = power + wheelCount / 4; break;
    }
    // The power can run past the last wheel: eight wheels give 8 for slot 2, which becomes 7. For
    // a positive count the result is thus a valid index.
    return wheel < wheelCount ? wheel : wheelCount - 1;
}

CarSoundDrive CarSoundReadDrive(const CarState& car) {
    CarSoundDrive drive;
    const qvPhysVehicle* vehicle = car.phys.physVehicle;
    // Without a vehicle the defaults go back: no mass and no wheels, but an air stream of 1 and a
    // shift target of -1.
    if (!vehicle) {
        return drive;
    }
    const qvPhysDrivetrain& d = vehicle->drivetrain;
    drive.mass = d.mass;
    // Shifting up from gear 3 with a delta of 1 gives 4. Outside a shift, -1 tells
    // CarSoundFillInputs to use the displayed gear.
    drive.shiftTarget = d.gearboxState == kGearboxShifting ? d.gear + d.gearDelta : -1;
    if (d.engine) {
        drive.turboPressure = d.engine->boost;
        drive.turboSpeed = d.engine->spool;
        drive.turboAcceleration = d.engine->boostRateNow;
    }
    if (vehicle->baseDragCoefficient > 0.0f) {
        drive.airStream = vehicle->dragCoefficient / vehicle->baseDragCoefficient;
    }
    drive.wheelCount = d.wheels ? std::min(d.wheelCount, kCarRecordWheelCount) : 0;
    for (int32_t w = 0; w < drive.wheelCount; ++w) {
        const qvPhysWheel& wheel = d.wheels[w];
        drive.traction[w][0] = std::fabs(wheel.longitudinalForce);
        // A load of 3000 on a grip of 0.9 allows 2700, so a force of 1350 becomes a traction of
        // 0.5 in ReadWheel. Without contact nothing is allowed.
        drive.traction[w][1] = wheel.hasContact ? wheel.load * wheel.surfaceGrip : 0.0f;
        if (const qvPhysWheelStateRecord* state = vehicle->WheelState(w)) {
            drive.contact[w][0] = state->gripValue;
            drive.contact[w][1] = state->gripWeight;
        }
    }
    return drive;
}

namespace {

// Slots 5 and 43 and the door flags of a full car: its left window and its two doors.
void FillOpenings(const CarState& car, bool fullCar, VehicleSoundInputs& in) {
    // Cleared before the early return, so a car without a car model does not keep the openings of
    // an earlier fill.
    in.slots[kVsSlotWindow] = 0.0f;
    in.slots[kVsSlotDoors] = 0.0f;
    in.leftDoorOpen = 0;
    in.rightDoorOpen = 0;
    if (!fullCar || !car.GetCarModel()) {
        return;
    }
    // GetCarModel returns only models of the car kind, which is what makes this cast valid.
    const auto* model = static_cast<const CarDisplayModel*>(car.GetCarModel());
    in.slots[kVsSlotWindow] = model->windowOpening[1] * kWindowShare;
    const float right = model->doorAngles[0];
    const float left = model->doorAngles[1];
    // The mean of both doors' magnitudes: one door at 1.0 and the other shut give 0.5.
    in.slots[kVsSlotDoors] = (std::fabs(right) + std::fabs(left)) * 0.5f;
    in.rightDoorOpen = right != 0.0f ? 1 : 0;
    in.leftDoorOpen = left != 0.0f ? 1 : 0;
}

}  // namespace

void CarSoundFillInputs(const CarState& car, const CarSoundView& view, const CarSoundDrive& drive, bool fullCar,
                        VehicleSoundInputs& in) {
    const qvPhysCarRecord& phys = car.phys;
    const int32_t tracking = CarSoundTrackingIndex(view.cameraId);
    const bool player = phys.controllerKind == kCarCreatePlayer && !phys.linkedController;
    // Needs the player's own car or a show room car, and a camera that tracks. An untracked car
    // writes index 0, which is also a real index, so the tracked flag tells the two apart.
    in.tracked = (player || car.showRoom) && tracking >= 0 ? 1 : 0;
    in.slots[kVsSlotTrackingIndex] = in.tracked ? static_cast<float>(tracking) : 0.0f;
    in.slots[kVsSlotMaster] = 1.0f;
    // A shift under way counts as the gear it goes to, so the neutral shown half-way is no gear change.
    const int32_t gear = drive.shiftTarget >= 0 ? drive.shiftTarget : phys.gearDisplay;
    in.slots[kVsSlotGear] = static_cast<float>(gear);
    in.horn = car.motion.horn || (player && view.playerHorn) ? 1 : 0;
    in.starting = phys.ignitionShown ? 1 : 0;
    in.cockpit = in.tracked && (view.cameraFlags & kCockpitCameraBit) ? 1 : 0;
    const qvMathVec& v = phys.motionLinearVelocity;
    in.slots[kVsSlotVelocity] = v.x;
    in.slots[kVsSlotVelocity + 1] = v.y;
    in.slots[kVsSlotVelocity + 2] = v.z;
    in.slots[kVsSlotVelocity + 3] = 0.0f;
    // The world matrix: the physics place plus the floating origin, where the listener is.
    qvMathMatrix world = car.motion.matrices[1];
    const qvMathVec origin = CarWorldOrigin();
    world.row[3].x += origin.x;
    world.row[3].y += origin.y;
    world.row[3].z += origin.z;
    for (int32_t r = 0; r < 4; ++r) {
        // Four floats per row, so the position row starts 12 slots after the matrix slot.
        float* row = &in.slots[kVsSlotMatrix + 4 * r];
        row[0] = world.row[r].x;
        row[1] = world.row[r].y;
        row[2] = world.row[r].z;
        row[3] = world.row[r].w;
    }
    in.slots[kVsSlotEngineRpm] = phys.rpm;
    in.slots[kVsSlotRoadSpeed] = phys.motionSpeed;
    in.slots[kVsSlotPower] = phys.powerPs;
    in.slots[kVsSlotTorque] = phys.torqueNm;
    in.slots[kVsSlotAirStream] = AirStreamShare(drive);
    FillOpenings(car, fullCar, in);
    in.slots[6] = 0.0f;
    in.slots[7] = 0.0f;
    // A displayed gear of 0 counts as reverse; in other gears the slot is 0.
    in.slots[kVsSlotReverseRpm] = phys.gearDisplay == 0 ? phys.rpm : 0.0f;
    FillWheels(phys, drive, in.tracked != 0, in);
    in.slots[kVsSlotTurboPressure] = drive.turboPressure;
    in.slots[kVsSlotTurboSpeed] = drive.turboSpeed * kRadiansToRpm;
    in.slots[kVsSlotTurboAcceleration] = drive.turboAcceleration * kRadiansToRpm;
    in.slots[kVsSlotWheelContact] = MeanWheelContact(drive);
    FillStateBits(phys, in.cockpit != 0, in);
}

void CarSoundFill(void* car, VehicleSoundInputs& inputs, bool fullCar) {
    CarSoundView view;
    const CarHooks& hooks = GetCarHooks();
    if (!hooks.currentCameraView || !hooks.currentCameraView(view.cameraId, view.cameraFlags)) {
        // A failed query may have changed the view, so it starts over with camera -1, which tracks
        // nothing. The horn is read afterwards because this would erase it.
        view = CarSoundView{};
    }
    view.playerHorn = hooks.playerHornHeld && hooks.playerHornHeld();
    CarSoundFillInputs(Car(car), view, CarSoundReadDrive(Car(car)), fullCar, inputs);
}

bool CarSoundDescribe(void* car, VehicleSoundCarInfo& info) {
    const GServiceDatabase& db = GetDatabaseService();
    const int32_t id = Car(car).carId;
    info = VehicleSoundCarInfo{};
    info.key = id;
    const uint8_t* row = db.FindVehicle(id);
    const GDatabaseCarSummary* names = db.FindRecord(id);
    info.traffic = row && db.IsCarOfBrand(row);
    // A car without a database row counts as a full car and not as traffic.
    info.fullCar = !row || (!info.traffic && !db.IsCarOfClass(row));
    if (info.traffic) {
        // Missing names become empty text, and a name too long for the buffer is cut.
        snprintf(info.bankName, sizeof info.bankName, "%s%s", names && names->trafficPrefix ? names->trafficPrefix : "",
                 names && names->trafficName ? names->trafficName : "");
    } else {
        snprintf(info.bankName, sizeof info.bankName, "%s", names && names->bankName ? names->bankName : "");
    }
    return true;
}

uint32_t CarSoundCategories(void* car) {
    const CarState& c = Car(car);
    const GServiceDatabase& db = GetDatabaseService();
    const uint8_t* row = db.FindVehicle(c.carId);
    const bool traffic = row && db.IsCarOfBrand(row);
    // Exactly one of these two bits is set; player and show room are added on top. The traffic
    // test matches CarSoundDescribe's and the player test CarSoundFillInputs's, so they should
    // change together.
    uint32_t categories = traffic ? kVsCategoryTraffic : kVsCategoryNotTraffic;
    if (c.phys.controllerKind == kCarCreatePlayer && !c.phys.linkedController) {
        categories |= kVsCategoryPlayer;
    }
    if (c.showRoom) {
        categories |= kVsCategoryShowRoom;
    }
    return categories;
}

int32_t CarSoundPhysicsState(void* car) {
    const CarState& c = Car(car);
    // Checked before the frozen flag, so a car outside the world reports no physics even when it
    // is frozen.
    if (!c.phys.physVehicle || !c.phys.inWorld) {
        return kVsNoPhysics;
    }
    return c.phys.frozen ? kVsFrozen : kVsAudible;
}
