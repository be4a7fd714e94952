/*
 * Drives one AI car, either by feeding pedal and steering values to its physics vehicle or by
 * carrying a keyframed body along. Start hooks the embedded provider into the physics vehicle and
 * Stop unhooks it. In between, a physics step runs Control, ComputeInput and FillInput, which
 * fills the input from the outputs or the command and adds up distance and time. The frame's
 * Update spends those sums on manual motion and then zeroes them. Writes to the physics vehicle
 * are made under AiPhysicsWrite.
 */
#include "ai/CAiLoco.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ai/CAiVehicle.h"
#include "cars/CarState.h"
#include "qvMath/qvMathQuat.h"
#include "qvSys/qvSysMutex.h"
#include "world/CRoadPos.h"

// A flag, not a count: the end of any hold lowers it, so holds should not be nested. StartBase
// closes its first hold before it calls SetPhysical for this reason too.
std::atomic<int32_t> g_aiPhysicsWriting{0};

// The flag goes up after the lock is taken and comes down before it is released, so it changes
// under the lock. Without a vehicle or a lock only the flag is set.
AiPhysicsWrite::AiPhysicsWrite(qvPhysVehicle* vehicle) : lock(vehicle ? vehicle->physicsLock : nullptr) {
    if (lock) {
        lock->Lock();
    }
    g_aiPhysicsWriting.store(1, std::memory_order_relaxed);
}

AiPhysicsWrite::~AiPhysicsWrite() {
    g_aiPhysicsWriting.store(0, std::memory_order_relaxed);
    if (lock) {
        lock->Unlock();
    }
}

// Only the translation changes. With the origin at x = 1000, a car at x = 1200 in the world is at
// x = 200 in the physics; without an origin both spaces are the same.
qvMathMatrix AiWorldToPhysics(const qvMathMatrix& world) {
    qvMathMatrix m = world;
    qvMathVec origin;
    if (qvPhysVehicle::originSource && qvPhysVehicle::originSource(origin)) {
        m.row[3].x -= origin.x;
        m.row[3].y -= origin.y;
        m.row[3].z -= origin.z;
    }
    return m;
}

// Writes only its own offsets, so the caller must clear the record first, as Control does. The
// floats go in by memcpy because the record is a plain byte array.
void AiVehicleInput::WriteRecord(uint8_t record[kVehicleControlSize]) const {
    auto set = [record](int32_t offset, float value) { std::memcpy(record + offset, &value, sizeof value); };
    set(kControlThrottle, throttle);
    set(kControlBrake, brake);
    set(kControlHandbrake, handbrake);
    set(kControlSteering, steer);
    set(kControlLean, fifth);
    record[kControlAiAssist] = aiAssist;
}

void AiLocoProvider::Control(VehicleControls& controls, qvPhysVehicle& vehicle, float dt, int32_t) {
    // Returning here leaves the controls as they came in, rather than zeroing them.
    if (!loco || disabled.load(std::memory_order_relaxed)) {
        return;
    }
    AiVehicleInput input;
    loco->ComputeInput(input, vehicle, dt);
    uint8_t record[kVehicleControlSize] = {};
    record[kControlRequestedGear] = 1;  // no gear asked: the gearbox chooses
    input.WriteRecord(record);
    qvPhysVehicle::PackControls(controls.bytes, record);
}

// The provider points back at this object, which therefore has to stay at its address.
CAiLoco::CAiLoco() {
    provider.loco = this;
    targetDirection.Set({1.0f, 0.0f, 0.0f, 0.0f});
}

qvPhysVehicle* CAiLoco::PhysVehicle() const { return owner ? owner->GetPhysVehicle() : nullptr; }

// Copies the owner's plain fields into atomics, so that the physics step need not read the owner
// while the main thread changes it. The step sees a change only after the next call. Relaxed order
// makes each value whole but gives no order between them.
void CAiLoco::PublishVehicleState() {
    if (!owner) {
        return;
    }
    vehicleStopped.store(owner->stopped, std::memory_order_relaxed);
    holdStill.store(owner->stopped || !owner->hasPosition || owner->IsRemovalDue(CAiVehicle::Now()) ? 1 : 0,
                    std::memory_order_relaxed);
    maxSpeed.store(owner->maxSpeed, std::memory_order_relaxed);
    aiAssist.store(owner->kind != VEH_TRAFFIC && owner->kind != VEH_POLICE ? 1 : 0, std::memory_order_relaxed);
}

void CAiLoco::Start(CAiVehicle* vehicle) { StartBase(vehicle); }

void CAiLoco::StartBase(CAiVehicle* vehicle) {
    owner = vehicle;
    Reset(false);
    // Starting from the vehicle's present speed keeps a moving car from being asked to stop before
    // the navigation sets a target.
    targetSpeed.store(vehicle->speed, std::memory_order_relaxed);
    PublishVehicleState();
    qvPhysVehicle* v = PhysVehicle();
    if (v && placeOnStart) {
        AiPhysicsWrite hold(v);  // the step integrates the drivetrain
        v->ResetDrivetrain();
        if (vehicle->hasPosition) {
            const qvMathMatrix m = vehicle->GetMatrix();  // the pending transform is in world space
            const qvMathVec& f = m.row[2];
            const qvMathVec velocity{f.x * vehicle->speed, f.y * vehicle->speed, f.z * vehicle->speed, 0.0f};
            v->AddToWorld(0);
            v->RequestTransformAndVelocity(m, velocity, nullptr, 1);
            v->recovery.driveState = 2;
            if (vehicle->car) {
                vehicle->car->phys.motionLinearVelocity = velocity;
            }
        }
    }
    if (placeOnStart || !v) {
        // With physical already 1 the base SetPhysical returns at once; the placement above has
        // done the work.
        physical = 1;
        SetPhysical(true, false);
        manualMotion = 0;
    } else if ((v->isKeyframed || v->keyframedRequested) && !(v->keyframeRequest == kKeyframeRequestSimulated)) {
        // Set to 1 first so that SetPhysical(false) sees a change and really makes the body
        // keyframed.
        physical = 1;
        SetPhysical(false, false);
    } else {
        // The car is already simulated and keeps its motion. Its present pedals become the
        // outputs, so the takeover causes no jump: throttle 0.6 with no brake gives 0.6, brake 0.3
        // alone gives -0.3, and FillInput splits them again by sign.
        physical = 1;
        manualMotion = 0;
        throttleOutput.store(v->ControlValue(kControlThrottle) - v->ControlValue(kControlBrake),
                             std::memory_order_relaxed);
        steerOutput.store(v->ControlValue(kControlSteering), std::memory_order_relaxed);
    }
    // Hooked in after the target speed and vehicle state are set, so that the first step through
    // the provider finds them. The vehicle keeps a pointer into this object, so Stop has to run
    // before the object is destroyed.
    if (v) {
        AiPhysicsWrite hold(v);
        v->primaryController = &provider;
        v->primaryControllerTag = 0;
        v->aiDriven = 1;  // the engine starts with the throttle: an AI driver presses no ignition button
        provider.disabled.store(0, std::memory_order_relaxed);
    }
}

void CAiLoco::Stop() {
    qvPhysVehicle* v = PhysVehicle();
    if (!v) {
        return;
    }
    AiPhysicsWrite hold(v);
    // Another controller may have taken the place since Start; it is then left alone, together
    // with aiDriven.
    if (v->primaryController == &provider) {
        v->primaryController = nullptr;
        v->primaryControllerTag = 0;
        v->aiDriven = 0;
    }
}

// Without full nothing changes here, so the call in StartBase keeps the outputs and placeOnStart.
void CAiLoco::Reset(bool full) {
    if (full) {
        ResetBase();
    }
}

void CAiLoco::ResetBase() {
    throttleOutput.store(0.0f, std::memory_order_relaxed);
    handbrakeOutput.store(0.0f, std::memory_order_relaxed);
    steerOutput.store(0.0f, std::memory_order_relaxed);
    targetSpeed.store(0.0f, std::memory_order_relaxed);
    targetDirection.Set({1.0f, 0.0f, 0.0f, 0.0f});
    controllerSwitch.store(1, std::memory_order_relaxed);
    smoothing.store(0.2f, std::memory_order_relaxed);
    followNavigation.store(1, std::memory_order_relaxed);
    placeOnStart = 1;
    lastMovingTime = currentTime = 0.0f;
    distanceTravelled.store(0.0f, std::memory_order_relaxed);
    timeTravelled.store(0.0f, std::memory_order_relaxed);
    steps.store(0, std::memory_order_relaxed);
    FollowPhysicsMode();
}

// Only sets the two flags to match the body and never changes the body itself, unlike SetPhysical.
// Without a physics vehicle the mode counts as physical.
void CAiLoco::FollowPhysicsMode() {
    qvPhysVehicle* v = PhysVehicle();
    if (v && v->isKeyframed && v->keyframeRequest != kKeyframeRequestSimulated) {
        physical = 0;
        manualMotion = 1;
    } else {
        physical = 1;
        manualMotion = 0;
    }
}

// A call for the present mode does nothing unless forced, which lets CheckFar ask every frame.
// Without a physics vehicle or an owner just the flags change.
void CAiLoco::SetPhysical(bool on, bool force) {
    if ((physical != 0) == on && !force) {
        return;
    }
    physical = on ? 1 : 0;
    qvPhysVehicle* v = PhysVehicle();
    if (!v || !owner) {
        manualMotion = on ? 0 : 1;
        return;
    }
    if (on) {
        const qvMathMatrix m = owner->GetMatrix();
        const float s = owner->speed;
        const qvMathVec velocity{m.row[2].x * s, m.row[2].y * s, m.row[2].z * s, 0.0f};
        AiPhysicsWrite hold(v);
        v->AddToWorld(0);  // a car made without its bodies in the world takes them there to be driven
        v->keyframedRequested = 0;
        v->SetSimulated(0);
        // Under way at the vehicle's speed: a running engine stays on in the gear for that speed (a
        // drivetrain started over in neutral would brake the car to engage first).
        v->ResumeUnderWay(m, velocity);
        v->recovery.driveState = 2;
        manualMotion = 0;
    } else {
        AiPhysicsWrite hold(v);
        v->MakeKeyframed(1, 0);
        manualMotion = 1;
    }
}

// A real change of mode clears the command, so command mode begins with no pedals pressed.
// SetCommand must therefore come after this call.
void CAiLoco::SetFollowNavigation(bool on) {
    if ((followNavigation.load(std::memory_order_relaxed) != 0) == on) {
        return;
    }
    followNavigation.store(on ? 1 : 0, std::memory_order_relaxed);
    command.Set(AiCommand{});
}

// Has an effect only while followNavigation is off. The values are passed on as given, whereas
// FillInput clamps the navigation's outputs.
void CAiLoco::SetCommand(float throttle, float brake, float handbrake, float steer, float fifth) {
    command.Set(AiCommand{throttle, brake, handbrake, steer, fifth});
}

void CAiLoco::FillInput(AiVehicleInput& input, qvPhysVehicle& vehicle, float dt) {
    // A simulated car advances by its own speed; a keyframed one by the speed it is asked for, which the
    // manual motion then covers.
    const float moved = vehicle.isKeyframed ? std::max(0.0f, targetSpeed.load(std::memory_order_relaxed))
                                            : vehicle.speed;
    // Summed over the physics steps of a frame: 20 m/s for 0.01 s adds 0.2 m.
    distanceTravelled.store(distanceTravelled.load(std::memory_order_relaxed) + moved * dt,
                            std::memory_order_relaxed);
    steps.fetch_add(1, std::memory_order_relaxed);
    timeTravelled.store(timeTravelled.load(std::memory_order_relaxed) + dt, std::memory_order_relaxed);
    if (!followNavigation.load(std::memory_order_relaxed)) {
        const AiCommand c = command.Get();
        input = AiVehicleInput{c.throttle, c.brake, c.handbrake, c.steer, c.fifth, 0};
        return;
    }
    input.aiAssist = aiAssist.load(std::memory_order_relaxed);
    // A stopped vehicle ignores the controllers' outputs and is held by both brakes.
    if (vehicleStopped.load(std::memory_order_relaxed)) {
        input.throttle = 0.0f;
        input.brake = 0.5f;
        input.handbrake = 1.0f;
        input.steer = 0.0f;
        input.fifth = 0.0f;
        return;
    }
    const float out = throttleOutput.load(std::memory_order_relaxed);
    input.handbrake = std::clamp(handbrakeOutput.load(std::memory_order_relaxed), 0.0f, 1.0f);
    input.steer = std::clamp(steerOutput.load(std::memory_order_relaxed), -1.0f, 1.0f);
    // One signed output serves both pedals, so they are never pressed together: 0.4 is throttle
    // 0.4, -0.4 is brake 0.4, and 0 releases both.
    if (out > 0.0f) {
        input.throttle = std::clamp(out, 0.0f, 1.0f);
        input.brake = 0.0f;
        input.fifth = pathDriven.load(std::memory_order_relaxed) ? 1.0f : 0.0f;
    } else {
        input.throttle = 0.0f;
        input.brake = std::clamp(-out, 0.0f, 1.0f);
        input.fifth = 0.0f;
    }
}

void CAiLoco::Update(float, float) { UpdateBase(); }

// CheckFar comes first, so a car that just went manual is moved in the same frame. The sums are
// cleared in physical mode too; otherwise a later switch to manual would spend old distance in one
// jump.
void CAiLoco::UpdateBase() {
    CheckFar();
    if (manualMotion) {
        MoveManually();
    }
    distanceTravelled.store(0.0f, std::memory_order_relaxed);
    timeTravelled.store(0.0f, std::memory_order_relaxed);
    steps.store(0, std::memory_order_relaxed);
}

// Compares squares to spare the root: x = 8000 alone gives 64000000 and goes manual, x = 7999
// gives 63984001 and does not. Nothing here switches the car back when it returns.
void CAiLoco::CheckFar() {
    if (!owner || !owner->car) {
        return;
    }
    const qvMathVec& p = *owner->car->GetPosition();
    if (p.x * p.x + p.y * p.y + p.z * p.z > kAiFarSquared) {
        SetPhysical(false, false);
    }
}

void CAiLoco::MoveManually() {
    // A stopped vehicle is still moved while its speed is above zero, so that it can roll out.
    if (!owner || (owner->stopped && owner->speed <= 0.0f)) {
        return;
    }
    float altitude = 0.0f;
    float second = 0.0f;
    if (owner->GetNavigator()) {
        owner->GetNavigator()->GetTargetAltitude(altitude, second);
    }
    qvMathVec d = targetDirection.Get();
    const qvMathVec& forward = owner->matrix.row[2];
    if (std::isnan(d.x) || std::isnan(d.y) || std::isnan(d.z)) {
        d = forward;
    }
    // A vertical or zero direction would give a right axis of length zero and a division by it
    // below.
    if (d.x == 0.0f && d.z == 0.0f) {
        return;  // no horizontal direction: the pose stays
    }
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    d = {d.x / length, d.y / length, d.z / length, 0.0f};
    const float distance = distanceTravelled.load(std::memory_order_relaxed);
    const float time = timeTravelled.load(std::memory_order_relaxed);
    if (!(time > 0.0f)) {
        return;  // no physics step since the last frame: the car has not moved and keeps its speed
    }
    // The average speed over the physics steps since the last frame.
    const float s = distance / time;
    qvMathMatrix m = owner->matrix;
    // The height comes from the navigator, not from the direction's slope. With direction (0, 0.6,
    // 0.8) and 1 m covered, z grows by 0.8 and y is simply set.
    m.row[3] = {m.row[3].x + d.x * distance, altitude, m.row[3].z + d.z * distance, 1.0f};
    // The target frame: forward along the direction, up the world's.
    const qvMathVec up{0.0f, 1.0f, 0.0f, 0.0f};
    qvMathVec right{up.y * d.z - up.z * d.y, up.z * d.x - up.x * d.z, up.x * d.y - up.y * d.x, 0.0f};
    const float rl = std::sqrt(right.x * right.x + right.y * right.y + right.z * right.z);
    right = {right.x / rl, right.y / rl, right.z / rl, 0.0f};
    const qvMathVec newUp{d.y * right.z - d.z * right.y, d.z * right.x - d.x * right.z, d.x * right.y - d.y * right.x,
                          0.0f};
    qvMathMatrix target = m;
    target.row[0] = right;
    target.row[1] = newUp;
    target.row[2] = d;
    const qvMathQuat from = qvMathMatrixToQuat(m);
    const qvMathQuat to = qvMathMatrixToQuat(target);
    qvMathQuat turned;
    // The share of the turn made this frame grows with speed: 0.1 at 5 m/s, 0.2 from 10 m/s on,
    // and none at standstill, so a car does not spin on the spot.
    qvMathQuatSlerp(turned, from, to, std::min(kAiManualTurnMax, kAiManualTurnMax / kAiManualTurnSpeed * s));
    // The quaternion carries no translation, so the position is put back after the conversion.
    const qvMathVec position = m.row[3];
    qvMathQuatToMatrix(turned, m);
    m.row[3] = position;
    // The vehicle's matrix holds the ground point: the physics takes the body centre.
    owner->matrix = m;
    // Has to follow the assignment above, as the body's pose is derived from the ground matrix.
    const qvMathMatrix body = owner->GetMatrix();
    if (qvPhysVehicle* v = PhysVehicle()) {
        AiPhysicsWrite hold(v);
        v->keyframeTarget = AiWorldToPhysics(body);
        v->keyframeTargetValid = 1;
    }
    owner->SetMatrix(body);
    owner->speed = s;
    float smoothed = kAiSpeedSmoothing * owner->smoothedSpeed + (1.0f - kAiSpeedSmoothing) * s;
    // Smoothing alone would only creep towards zero; this lets it arrive.
    if (std::fabs(smoothed) < 0.0001f) {
        smoothed = 0.0f;
    }
    owner->smoothedSpeed = smoothed;
}

void CAiLoco::PlaceOnRoad(const CRoadPos& position, float lateral, bool materialise) {
    if (owner && !position.IsEmpty()) {
        // The road's point and direction of travel: the car's forward axis along it, upright.
        const qvMathVec point = position.GetLaneOffsetPoint(lateral);
        const qvMathVec d = position.GetDirection();
        // The heading is measured from +z and the road's slope is dropped. Direction (1, 0, 0)
        // gives s = 1 and c = 0, hence forward (1, 0, 0), right (0, 0, -1) and a velocity of 10
        // m/s along x.
        const float angle = std::atan2(d.x, d.z);
        const float s = std::sin(angle), c = std::cos(angle);
        qvMathMatrix ground;
        ground.row[0] = {c, 0.0f, -s, 0.0f};
        ground.row[1] = {0.0f, 1.0f, 0.0f, 0.0f};
        ground.row[2] = {s, 0.0f, c, 0.0f};
        ground.row[3] = {point.x, point.y, point.z, 1.0f};
        owner->matrix = ground;  // the vehicle holds the ground point, the physics the body centre
        if (qvPhysVehicle* v = PhysVehicle()) {
            const qvMathVec velocity{s * kAiPlaceSpeed, 0.0f, c * kAiPlaceSpeed, 0.0f};
            AiPhysicsWrite hold(v);
            v->SetTransform(owner->GetMatrix(), 1);
            v->SetVelocity(velocity, nullptr, 1, -1);
            v->recovery.driveState = 2;
            if (materialise) {
                v->RequestCollisionMode(kAiCollisionModePhantom, kAiMaterialisePhantomTime);
                // Without a display model there is nothing to fade, but the phantom time still
                // applies.
                if (owner->car && owner->car->displayModel) {
                    owner->SetDisplayAlpha(kAiMaterialiseAlpha);
                    owner->materialise = 1;
                }
            }
        }
    }
    // Counts down even when the position was empty and the car was not placed.
    if (owner && owner->standStillCount > 0) {
        --owner->standStillCount;
    }
}
