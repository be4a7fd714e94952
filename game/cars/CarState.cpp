/*
 * Holds one car's state between the physics, the display models and the other users of a car.
 * CopyReadBack takes the physics record's results into the motion, lights, wheels and contacts,
 * and its wheel part reads the live vehicle, so it belongs under the physics lock.
 * SampleWheelLighting gathers ground colours per wheel, from which GetLight picks one grey. Reset
 * empties a car so that its slot can be used again. Places are kept relative to the floating
 * origin, and CarWorldOrigin is added where world coordinates are needed.
 */
#include "cars/CarState.h"

#include <cmath>
#include <cstring>

#include "cars/CarHooks.h"
#include "cars/CarDisplayModel.h"
#include "cars/GServiceCarState.h"
#include "data/GServiceDatabase.h"
#include "data/dbTable.h"
#include "qvPhysVehicle/qvPhysVehicle.h"

qvMathMatrix CarIdentityMatrix() {
    qvMathMatrix m;
    // Only the diagonal is written, so this relies on a new matrix starting out as zeros.
    m.row[0].x = m.row[1].y = m.row[2].z = m.row[3].w = 1.0f;
    return m;
}

CarMotion::CarMotion() {
    // Reset assigns a new CarMotion, so this also gives a reused car identity matrices, not zero
    // ones that would collapse whatever is drawn with them.
    for (qvMathMatrix& m : matrices) {
        m = CarIdentityMatrix();
    }
    driverMatrices[0] = driverMatrices[1] = CarIdentityMatrix();
    recoveryTransform = CarIdentityMatrix();
}

CarWheelState::CarWheelState() = default;

qvMathVec CarWheelState::GetLight() const {
    auto grey = [](float c) { return qvMathVec{c, c, c, 1.0f}; };
    // The order of the cases decides: an override on an unsampled wheel wins even when lightState
    // is set, and lightState wins over the blend.
    if (overrideFlag && !sampled) {
        return grey(light.x);
    }
    if (lightState != 0) {
        return grey(light.z);
    }
    if (blend && sampled) {
        // The weight grows from 0 at a blendValue of 0.3 to 1 at 2.3 and stays there. At 1.3 it is
        // 0.5, so light.x 0.4 and light.y 0.8 give 0.6.
        float w = (blendValue - 0.3f) * 0.5f;
        w = w < 1.0f ? w : 1.0f;
        return grey(light.x + (light.y - light.x) * w);
    }
    if (secondChoice && sampled) {
        return grey(light.y);
    }
    return grey(light.x);
}

CarState::CarState() {
    for (CarContact& c : contacts) {
        c.localisation.flags &= ~kCarLocalisationClearMask;
    }
    Reset();
    // Stands outside Reset's own assignments because it marks a car that has no slot yet, while
    // Reset also serves a slot that is used again.
    phys.slot = -1;
}

void CarState::Reset() {
    infringement.Reset();
    // A null function is what marks an entry as free, so the contexts can keep their old values.
    callbacks[0].function = callbacks[1].function = nullptr;
    motion = CarMotion{};
    gears.Reset();
    // A slot used again starts its car standing nowhere, not on the last car's road at its speed.
    phys.ClearMotion();
    ClearRoadPlacement();
    for (CarWheelState& w : wheels) {
        w = CarWheelState{};
    }
    carId = colourChoice = rimChoice = -1;
    phys.databaseCarId = -1;
    // An empty car counts as owned locally and as an AI opponent until its creator says otherwise.
    local = 1;
    driveMode = kCarDriveAiOpponent;
    wheelCount = 0;
    drivenThisFrame = 0;
    showRoom = 0;
    aiIdle = 0;
    challengeSignal = 0;
    // The pointers from here on are only forgotten, nothing is destroyed. Whatever has to be
    // released through them must be released before Reset.
    phys.physVehicle = nullptr;
    displayModel = nullptr;
    soundInstance = nullptr;
    soundActivity = 0;
    aiVehicle = nullptr;
    policeStatus = 0;
    p2pPlayer = nullptr;
    recoveryBlockers = 0;
    cleared = 0;
    std::snprintf(bodyBankName, sizeof bodyBankName, "%s", "UNKNOWN");
}

void CarState::ResetMotion() {
    // Covers only the motion samples and the recovery; the matrices and the speed stay, so the car
    // keeps its place.
    motion.samplePrevious = motion.sampleLast = qvMathVec{};
    motion.sampleRoad = 0;
    motion.sampleMeans[0] = motion.sampleMeans[1] = 0.0f;
    motion.recoveryState = 0;
    motion.recoveryTransform = CarIdentityMatrix();
    motion.recoveryVelocity = qvMathVec{};
    // The timer starts from the full delay, not from zero.
    motion.recoveryTimer = kCarRecoveryDelay;
}

void CarState::ResetDrivingState() {
    ResetMotion();
    // The physics vehicle has recovery flags of its own. Without clearing them a recovery asked
    // for earlier would still be wanted there.
    if (qvPhysVehicle* vehicle = phys.physVehicle) {
        vehicle->recovery.wanted = vehicle->recovery.started = vehicle->recovery.forced = 0;
    }
}

VehicleDisplayModel* CarState::GetCarModel() const {
    // The kind check lets callers cast the result to the car's model class. A model of another
    // kind gives null, just as no model does.
    return displayModel && displayModel->kind == kVehicleModelCar ? displayModel : nullptr;
}
VehicleDisplayModel* CarState::GetBikeModel() const {
    return displayModel && displayModel->kind == kVehicleModelBike ? displayModel : nullptr;
}
VehicleDisplayModel* CarState::GetTrafficModel() const {
    return displayModel && displayModel->kind == kVehicleModelTraffic ? displayModel : nullptr;
}
VehicleDisplayModel* CarState::GetCarDisplayModel() const {
    // Accepts every kind but traffic, so cars and motorbikes both pass.
    return displayModel && displayModel->kind != kVehicleModelTraffic ? displayModel : nullptr;
}

void CarState::SetCollisionCallback(CarCollisionFunction function, void* context) {
    // A function already held only takes the new context: held twice, it would hear every collision twice.
    for (CarCollisionCallback& c : callbacks) {
        if (c.function == function) {
            c.context = context;
            return;
        }
    }
    // With no free entry the function is not stored and the caller is not told;
    // HasCollisionCallback can check.
    for (CarCollisionCallback& c : callbacks) {
        if (!c.function) {
            c.function = function;
            c.context = context;
            return;
        }
    }
}

void CarState::RemoveCollisionCallback(CarCollisionFunction function) {
    for (CarCollisionCallback& c : callbacks) {
        if (c.function == function) {
            // One match is enough, because SetCollisionCallback keeps a function in one entry at
            // most.
            c.function = nullptr;
            return;
        }
    }
}

bool CarState::HasCollisionCallback(CarCollisionFunction function, const void* context) const {
    for (const CarCollisionCallback& c : callbacks) {
        // A null context means any context will do.
        if (c.function == function && (!context || c.context == context)) {
            return true;
        }
    }
    return false;
}

int32_t CarState::FindContact(uint32_t identity) const {
    for (int32_t i = 0; i < contactCount && i < kCarContactCount; ++i) {
        if (contacts[i].identity == identity) {
            return i;
        }
    }
    return -1;
}

// Without a peer-to-peer session every car that is not local belongs to someone else.
bool CarState::IsRemoteOfSession() const { return local != 1; }
bool CarState::IsOwnedLocally() const { return local == 1; }

bool IsOpenTopVehicle(const uint8_t* record) {
    constexpr int32_t kCarRowModelName = 112;
    constexpr uint64_t kOpenTopModels[] = {5666317, 5766317};
    if (!record) {
        return false;
    }
    GServiceDatabase& db = GetDatabaseService();
    const char* modelName = dbReadRef<const char>(record, kCarRowModelName);
    // A row without a model name gets id 0, which is not in the list, so the answer is false.
    const uint64_t id = modelName ? db.GetIdOfString(db.GetTextList(DB_CARS), modelName) : 0;
    for (uint64_t open : kOpenTopModels) {
        if (id == open) {
            return true;
        }
    }
    return false;
}

void CarState::ApplyModelSpecifics() {
    const uint8_t* record = GetDatabaseService().FindVehicle(carId);
    // The model may be missing or of another kind, so it is checked before the cast below.
    if (!record || !GetCarModel() || !IsOpenTopVehicle(record)) {
        return;
    }
    auto* car = static_cast<CarDisplayModel*>(displayModel);
    // Fully open on both sides. For a full car the sound reads entry 1 and passes on 1.0 * 0.7 =
    // 0.7 as its window slot.
    car->windowOpening[0] = car->windowOpening[1] = 1.0f;
    car->windowsChanged = 1;
}


void CarState::CopyReadBack() {
    if (!phys.physVehicle) {
        return;
    }
    // Entry 1 is the current physics place and entry 2 the one before it. Entry 0 is not written
    // here.
    motion.matrices[1] = phys.motionMatrix;
    motion.matrices[2] = phys.motionMatrixPrevious;
    // The record holds km/h and the motion m/s: 90 becomes 25.
    motion.speed = phys.motionSpeed / 3.6f;
    motion.acceleration = phys.motionAccelSmoothed;
    motion.lights[kCarLightBrake] = phys.brakeLight;
    motion.lights[kCarLightReverse] = phys.reverseLight;
    // Reads the physics vehicle without a null check of its own, so it depends on the return
    // above.
    CopyWheelReadBack();
    CopyContactReadBack();
}

namespace {

// A 32-bit identity of an object the physics names by its address; never 0 (no object).
uint32_t ObjectIdentity(const void* object) {
    const uint64_t a = reinterpret_cast<uintptr_t>(object);
    // Folds the upper half of the address onto the lower: 0x100000010 becomes 0x11. Two objects
    // can share a result, so it serves for comparison and cannot be turned back into a pointer.
    const uint32_t folded = static_cast<uint32_t>(a) ^ static_cast<uint32_t>(a >> 32);
    return folded != 0 ? folded : 1u;
}

}  // namespace

void CarState::CopyContactReadBack() {
    // Impact kinds: 1 another vehicle, 2 a static body of the world (its shapes, mechanisms), 3 a body
    // that belongs to an owner object.
    constexpr int32_t kImpactVehicle = 1, kImpactStatic = 2, kImpactOwned = 3;
    // The impacts are stored as raw bytes; this keeps the memcpy below from reading past one entry
    // should the struct grow.
    static_assert(sizeof(qvPhysVehicle::Impact) <= qvPhysCarRecord::kImpactSize);
    GServiceCarState* service = GetCarStateServicePtr();
    const int32_t count = phys.impactCount < 0 ? 0 : (phys.impactCount > qvPhysCarRecord::kImpactCapacity
                                                            ? qvPhysCarRecord::kImpactCapacity : phys.impactCount);
    // The list is rebuilt on each copy, so an index from an earlier frame does not name the same
    // contact.
    contactCount = 0;
    for (int32_t i = 0; i < count && contactCount < kCarContactCount; ++i) {
        qvPhysVehicle::Impact impact;
        std::memcpy(&impact, phys.impacts[i], sizeof impact);
        CarContact c;
        if (impact.otherKind == kImpactVehicle) {
            const auto* vehicle = static_cast<const qvPhysVehicle*>(impact.otherObject);
            // The other vehicle may belong to no known car, for instance when there is no service.
            // Such an impact is skipped and takes no place in the list.
            const CarState* other = service && vehicle ? service->FindCarByPhysVehicle(vehicle) : nullptr;
            if (!other) {
                continue;
            }
            c.type = 1;
            // One is added so that slot 0 differs from 0, which means no object. For type 3 the
            // same field holds an object identity, so read the type first.
            c.other = static_cast<uint32_t>(other->GetSlot() + 1);
        } else if ((impact.otherKind == kImpactStatic || impact.otherKind == kImpactOwned) && impact.otherObject) {
            c.type = 3;
            c.other = ObjectIdentity(impact.otherObject);
        } else {
            continue;
        }
        // Both cars' records of one car-to-car contact carry the contact's stamp.
        c.identity = impact.frameStamp;
        // The sign is dropped, so the impulse gives only the strength of the hit along the normal.
        c.impulse = std::fabs(impact.normalSpeed);
        c.energy[0] = impact.impactEnergy;
        c.offset = qvMathVec{impact.contactPoint.x, impact.contactPoint.y, impact.contactPoint.z, 0.0f};
        c.velocity = qvMathVec{impact.localVelocity.x, impact.localVelocity.y, impact.localVelocity.z, 0.0f};
        c.localisation = localisation;
        contacts[contactCount++] = c;
    }
}

void CarState::CopyWheelReadBack() {
    // Read under the physics lock, with the rest of the frame's copy.
    const qvPhysVehicle* vehicle = phys.physVehicle;
    const qvPhysDrivetrain& d = vehicle->drivetrain;
    const int32_t count = wheelCount < kCarStateWheelCount ? wheelCount : kCarStateWheelCount;
    // Every limit guards another array: the car's wheels, the physics wheels and the record's
    // angular speeds.
    for (int32_t i = 0; d.wheels && i < count && i < d.wheelCount && i < kCarRecordWheelCount; ++i) {
        const qvPhysWheel& w = d.wheels[i];
        // A motorbike's display reads float 4 as its fork's travel, which the read-back does not give:
        // its hubs keep their height.
        const float hub = count > 2 ? w.hubPosition.y : wheels[i].values[kWheelHubHeight] + GetBoxSize()[1] * 0.5f;
        // For a motorbike, hub already includes half the box height, which SetWheelReading takes
        // off again: 0.1 + 0.6 - 0.6 leaves 0.1. The steer angle includes the wheel's toe.
        SetWheelReading(i, phys.wheelAngularSpeed[i], w.toe + w.steerAngle, hub);
    }
}

void CarState::SetWheelReading(int32_t i, float angularSpeed, float steer, float hubHeight) {
    if (i < 0 || i >= kCarStateWheelCount) {
        return;
    }
    // The display models turn each wheel by float 0, steer its hub by float 1 and raise the hub by
    // float 4 plus half the car's box height above the hub's rest height: float 4 is the hub's height
    // less that half height, so the hub stands where the physics holds it.
    float* f = wheels[i].values;
    f[kWheelAngularSpeed] = angularSpeed;
    f[kWheelSteer] = steer;
    // A hub at 0.35 in a box 1.4 high is stored as 0.35 - 0.7 = -0.35.
    f[kWheelHubHeight] = hubHeight - GetBoxSize()[1] * 0.5f;
}

void CarState::SampleWheelLighting() {
    VehicleDisplayModel* model = displayModel;
    if (!model) {
        return;
    }
    const CarHooks& hooks = GetCarHooks();
    const qvMathVec white{1.0f, 1.0f, 1.0f, 1.0f};
    auto sample = [&](const qvMathVec& at, qvMathVec& first, qvMathVec& second) {
        // White stands in when there is no hook or the query fails. It is set again after a
        // failure because the call may have written part of a colour. The override skips only the
        // first colour; the second is still asked for.
        first = second = white;
        if (!lightingOverride && hooks.getGroundColour && !hooks.getGroundColour(at, 0x82, first)) {
            first = white;
        }
        if (hooks.getGroundColour && !hooks.getGroundColour(at, 1, second)) {
            second = white;
        }
    };
    auto applyState = [](CarWheelState& w) {
        if (w.secondChoice && !w.sampled) {
            // With x at 0.5 the limit is 0.55, so a y of 0.6 gives state 2 and 0.52 gives 1.
            // Either makes GetLight use light.z, unless the override applies. Other wheels keep
            // their state.
            w.lightState = w.light2.y > 1.1f * w.light2.x ? 2 : 1;
        }
    };
    const qvMathVec origin = CarWorldOrigin();
    const int32_t count = wheelCount < kCarStateWheelCount ? wheelCount : kCarStateWheelCount;
    // A car without an AI vehicle gets a sample under each wheel's contact; an AI car shares one
    // sample taken at its body, which saves ground queries.
    if (!aiVehicle) {
        for (int32_t i = 0; i < count; ++i) {
            if (model->hidden || !model->GetWheelNode(i)) {
                continue;
            }
            CarWheelState& w = wheels[i];
            const qvMathVec at{w.contact.x + origin.x, w.contact.y + origin.y, w.contact.z + origin.z, 1.0f};
            sample(at, w.light, w.light2);
            applyState(w);
        }
        return;
    }
    const qvMathVec& p = motion.matrices[0].row[3];
    qvMathVec first, second;
    sample(qvMathVec{p.x + origin.x, p.y + origin.y, p.z + origin.z, 1.0f}, first, second);
    for (int32_t i = 0; i < count; ++i) {
        if (!model->GetWheelNode(i)) {
            continue;
        }
        wheels[i].light = first;
        wheels[i].light2 = second;
        applyState(wheels[i]);
    }
}

void CarState::GetBoxMatrix(qvMathMatrix& out) const {
    qvMathMatrix scale = CarIdentityMatrix();
    scale.row[0].x = motion.box[0];
    scale.row[1].y = motion.box[1];
    scale.row[2].z = motion.box[2];
    // Lifts the box by half its height before the car's matrix applies, so its base stands at the
    // car's origin: a height of 1.4 puts the centre 0.7 up the car's own axis.
    scale.row[3].y = 0.5f * motion.box[1];
    const qvMathMatrix& w = motion.matrices[1];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // A full row product, scale first and then world. out is written while w is still
            // read, so it must not be the car's own matrix.
            out.row[r][c] = scale.row[r][0] * w.row[0][c] + scale.row[r][1] * w.row[1][c] +
                            scale.row[r][2] * w.row[2][c] + scale.row[r][3] * w.row[3][c];
        }
    }
}

// In world coordinates: the car's matrices are kept from the world origin.
bool CarState::GetPlacementBox(qvMathMatrix& out) const {
    GetBoxMatrix(out);
    const qvMathVec origin = CarWorldOrigin();
    // Only the position moves; the axes, which carry the box's size, stay as they are.
    out.row[3] = {out.row[3].x + origin.x, out.row[3].y + origin.y, out.row[3].z + origin.z, 1.0f};
    return true;
}

void CarState::GetBoundingSphere(qvMathVec& centre, float& radius) const {
    centre = *GetPosition();
    // Half the box's diagonal, as the box holds full side lengths: 2 by 1 by 2 has a diagonal of 3
    // and a radius of 1.5.
    radius = 0.5f * std::sqrt(motion.box[0] * motion.box[0] + motion.box[1] * motion.box[1] +
                              motion.box[2] * motion.box[2]);
}

void CarState::GetAcceleration(qvMathVec& out) const {
    // The stored acceleration is in multiples of gravity; the result has the unit of kCarGravity.
    out = qvMathVec{motion.acceleration.x * kCarGravity, motion.acceleration.y * kCarGravity,
                    motion.acceleration.z * kCarGravity, motion.acceleration.w * kCarGravity};
}
