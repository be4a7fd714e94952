// What the rest of the game does with a vehicle: lock-free queries of the last published step, the
// request mailbox the step applies, placement and the immediate body operations.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qvMath/qvMathMatrix.h"
#include "qvPhys/qvPhysFactory.h"
#include "qvPhysVehicle/qvPhysEngine.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysVehicleLocal.h"
#include "qvPhysVehicle/qvPhysWheel.h"
#include "qvSys/qvSysMutex.h"

using namespace qvPhysVehicleLocal;

namespace {

constexpr float kNoGround = -99999.99f;
constexpr float kBelowGroundDepth = -2.0f;
constexpr float kShiftSpeedShare = 0.75f;
constexpr int32_t kFirstForwardGear = 2;
constexpr int32_t kNeutralGear = 1;
constexpr int32_t kGearboxEngaged = 3;
constexpr int32_t kDriveForward = 4;               // the automatic's drive direction: driving forward
constexpr float kResumeRollingSpeed = 0.2777778f;  // m/s (1 km/h): below it a car stands
constexpr float kPi = 3.14159265f;
constexpr uint32_t kMode1Clear = 0xD;  // bits 0, 2, 3
constexpr uint32_t kMode1Set = 0x2;
constexpr uint32_t kMode2Clear = 0xB;  // bits 0, 1, 3
constexpr uint32_t kMode2Set = 0x4;
constexpr int32_t kMatrixWords = qvPhysVehicle::kSnapshotMatrixWords;

// The w parts count too, so a velocity with a non-zero w would come out of SetVelocity with a
// larger setSpeed.
float Dot4(const qvMathVec& a, const qvMathVec& b) { return Dot3(a, b) + a.w * b.w; }

}  // namespace

// Copies pose and velocities into one block and publishes it in a single write, so that GetSpeed
// can work without touching the body. The matrix comes first and the velocities start at word
// kMatrixWords; readers rely on this layout.
void qvPhysVehicle::PublishSnapshot() {
    uint64_t words[kSnapshotWords];
    std::memcpy(words, &chassisMatrix, sizeof(qvMathMatrix));
    RbVec3 linear, angular;
    if (bodyObject) {
        linear = bodyObject->GetLinearVelocity();
        angular = bodyObject->GetAngularVelocity();
    }
    // Each velocity is padded to four floats, which puts the linear one at 0 to 2 and the angular
    // one at 4 to 6.
    const float tail[8] = {linear.x, linear.y, linear.z, 0.0f, angular.x, angular.y, angular.z, 0.0f};
    std::memcpy(words + kMatrixWords, tail, sizeof tail);
    snapshot.Write(words);
}

// The speed is that of the last PublishSnapshot, not of a velocity set since then. Without a
// chassis object it is 0.
float qvPhysVehicle::GetSpeed() const {
    if (!chassisObject) {
        return 0.0f;
    }
    uint64_t words[kSnapshotWords];
    snapshot.Read(words, kSnapshotWords);
    float v[3];
    std::memcpy(v, words + kMatrixWords, sizeof v);
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// One wheel is enough. The wheel's lowest point is taken straight below the hub: a hub at height
// -1.8 with radius 0.35 reaches -2.15 and counts as below.
bool qvPhysVehicle::IsBelowGround() const {
    for (int32_t i = 0; drivetrain.wheels && i < drivetrain.wheelCount; ++i) {
        const qvPhysWheel& wheel = drivetrain.wheels[i];
        if (PointTimes(wheel.hubPosition, chassisMatrix).y - wheel.radius < kBelowGroundDepth) {
            return true;
        }
    }
    return false;
}

// Models the roof as a smooth bump over the body's footprint. At the centre both cosines are 1 and
// the height is the chassis height + h * heightFactor - h / 2: a body 1.4 high with factor 1 gives
// +0.7. Towards the edges it falls to -0.7, half the body height below the chassis centre.
float qvPhysVehicle::GetRoofHeightAt(const qvMathVec& point, float lengthFactor, float widthFactor,
                                     float heightFactor) const {
    const qvMathVec q = PointTimes(point, chassisMatrixInverse);
    const float a = lengthFactor * drivetrain.bodySize[2];
    const float b = widthFactor * drivetrain.bodySize[0];
    const float h = drivetrain.bodySize[1];
    const float g = 0.0f;  // the first wheel's lift: none until the suspension pass gives one
    // Written as a negated test so that a NaN coordinate also ends here. As the comparisons are
    // strict, a zero or negative extent never reaches the divisions below.
    if (!(std::fabs(q.z) < a && std::fabs(q.x) < b)) {
        return kNoGround;
    }
    const float u = std::fmax(-kPi, std::fmin(kPi, kPi * q.z / a));
    const float v = std::fmax(-kPi, std::fmin(kPi, kPi * q.x / b));
    return (h * heightFactor + g) * (1.0f + std::cos(u)) * (1.0f + std::cos(v)) * 0.25f - 0.5f * h - g +
           chassisMatrix.row[3].y;
}

// Leaves the pose for ProcessRequests. A later request replaces the matrix, but a reset once asked
// for stays until it is applied, so a plain move cannot cancel it.
int32_t qvPhysVehicle::RequestTransform(const qvMathMatrix& matrix, uint8_t reset) {
    pendingMatrix = matrix;
    transformRequested = 1;
    if (!pendingReset) {
        pendingReset = reset;
    }
    return 0;
}

// Without an angular velocity this request adds none. A gear of -1 means no hint, since
// SetVelocity's search starts at 2 and never meets it.
void qvPhysVehicle::RequestVelocity(const qvMathVec& linear, const qvMathVec* angular, uint8_t matchGear,
                                    int32_t gear) {
    pendingLinearVelocity = linear;
    if (angular) {
        pendingAngularVelocity = *angular;
        pendingHasAngular = 1;
    }
    pendingPickGear = matchGear;
    pendingGearHint = gear;
    velocityRequested = 1;
}

// The mode waits until the vehicle is in the physics world. Mode 0 means no request, so passing it
// withdraws a waiting one.
void qvPhysVehicle::RequestCollisionMode(uint8_t mode, float duration) {
    OptionalLock hold(physicsLock, true);
    collisionModeRequest = mode;
    collisionModeRequestDuration = duration;
}

// Pause and resume share one field, so the last one asked for before the step wins. Pass 0 when
// the caller already holds the physics lock.
void qvPhysVehicle::RequestPause(uint8_t takeLock) {
    OptionalLock hold(physicsLock, takeLock != 0);
    pauseRequest = 1;
}

void qvPhysVehicle::RequestResume(uint8_t takeLock) {
    OptionalLock hold(physicsLock, takeLock != 0);
    pauseRequest = 2;
}

// Acts at once on the body, then brings wheels and, on request, the gearbox into line with the new
// speed. Without that the tyres would start out slipping against the ground. A vehicle not
// installed is left alone.
void qvPhysVehicle::SetVelocity(const qvMathVec& linear, const qvMathVec* angular, uint8_t matchGear, int32_t gear) {
    if (slotIndex == -1 || !isInstalled) {
        return;
    }
    if (groundAwayHeld) {
        // Held while its world is away: the body stands still, and moves off with these once it is back.
        heldLinearVelocity = linear;
        heldAngularVelocity = angular ? *angular : qvMathVecZero;
    } else {
        // Without an angular velocity the body keeps the spin it has, whereas a held body gets
        // zero.
        if (angular && bodyObject) {
            bodyObject->SetAngularVelocity(RbVec3{angular->x, angular->y, angular->z});
        }
        if (bodyObject) {
            bodyObject->SetLinearVelocity(RbVec3{linear.x, linear.y, linear.z});
        }
    }
    const qvMathVec& forwardRow = chassisMatrix.row[2];
    const qvMathVec& rightRow = chassisMatrix.row[0];
    const float forward = Dot4(linear, forwardRow);
    forwardSpeed = forward;  // a vehicle driven at a set speed goes on at this one
    // The value of the last wheel survives the loop and serves below for the axles and the choice
    // of gear.
    float spin = 0.0f;
    for (int32_t i = 0; drivetrain.wheels && i < drivetrain.wheelCount; ++i) {
        qvPhysWheel& wheel = drivetrain.wheels[i];
        // Rolling without slip: 20 m/s on a wheel of radius 0.4 gives 50 rad/s. A wheel without a
        // radius gets no spin.
        spin = wheel.radius > 0.0f ? forward / wheel.radius : 0.0f;
        qvMathVec contact = linear;
        if (angular) {
            const qvMathVec& p = wheel.hubPosition;
            contact.x += p.y * angular->z - p.z * angular->y;
            contact.y += p.z * angular->x - p.x * angular->z;
            contact.z += p.x * angular->y - p.y * angular->x;
        }
        wheel.spinSpeed = spin;
        wheel.longitudinalSpeed = Dot3(contact, forwardRow);
        wheel.lateralSpeed = Dot3(contact, rightRow);
        wheel.slipRatioNorm = wheel.slipAngleNorm = 0.0f;
    }
    if (matchGear && drivetrain.engine && drivetrain.gearRatios) {
        qvPhysDrivetrain& d = drivetrain;
        qvPhysEngine& engine = *d.engine;
        for (int32_t a = 0; d.axles && a < d.axleCount; ++a) {
            d.axles[a].averageSpeed = spin;
        }
        // A gear outside the table gives 0, which the idle check below then catches.
        auto engineSpeedFor = [&](int32_t g) {
            return g >= 0 && g < d.gearCount ? spin * d.gearRatios[g] * d.finalDrive : 0.0f;
        };
        int32_t g = kFirstForwardGear;
        bool stopped = false;
        // Takes the lowest forward gear that keeps the engine under three quarters of its top
        // speed, or the hinted gear if the search gets that far. With spin 50, final drive 4,
        // ratios 3 and 2 and a top speed of 700, the limit is 525: first gear gives 600 and is
        // passed over, second gives 400 and is taken.
        for (; g < d.gearCount; ++g) {
            if (engineSpeedFor(g) < kShiftSpeedShare * engine.maxSpeed || g == gear) {
                stopped = true;
                break;
            }
        }
        if (stopped) {
            d.gearboxState = kGearboxEngaged;
            d.clutchEngagement = d.clutchCommand = 1.0f;
        } else {
            // No gear was slow enough, so the highest one is used.
            g = d.gearCount - 1;
        }
        float engineSpeed = engineSpeedFor(g);
        // The engine cannot turn slower than idle, so the clutch opens and lets it run apart from
        // the wheels. Neutral is chosen only if no gear was asked for.
        if (engineSpeed < engine.idleSpeed) {
            engineSpeed = engine.idleSpeed;
            d.gearboxState = 0;
            d.clutchEngagement = d.clutchCommand = 0.0f;
            if (gear < 0) {
                g = kNeutralGear;
            }
        }
        d.gear = g;
        d.requestedGear = g;
        engine.speed = engineSpeed;
        d.drivelineSpeedAtClutch = engineSpeed;
        // Neutral and a zero ratio are left out because of the division. While the clutch is
        // engaged this returns the wheel spin: 400 / (2 * 4) = 50.
        if (g != kNeutralGear && d.gearRatios[g] * d.finalDrive != 0.0f) {
            d.drivelineSpeed = engineSpeed / (d.gearRatios[g] * d.finalDrive);
        }
        setSpeed = std::sqrt(Dot4(linear, linear));
    }
}

// Calling it twice is harmless: the flag returns early, and each object is checked for a world of
// its own. Without a bodyWorld the flag stays clear, so a later call can still add them. Removal
// goes in the opposite order. The caller takes the lock.
void qvPhysVehicle::AddBodiesToWorld() {
    if (inPhysicsWorld || !bodyWorld) {
        return;
    }
    if (bodyObject && !bodyObject->GetWorld()) {
        bodyWorld->AddBody(bodyObject, true);
    }
    if (bikeConstraint && !bikeConstraint->GetWorld()) {
        bodyWorld->AddConstraint(bikeConstraint);
    }
    if (vehiclePhantom && !vehiclePhantom->GetWorld()) {
        bodyWorld->AddPhantom(vehiclePhantom);
    }
    inPhysicsWorld = 1;
}

void qvPhysVehicle::RemoveBodiesFromWorld() {
    if (!inPhysicsWorld) {
        return;
    }
    if (vehiclePhantom && vehiclePhantom->GetWorld()) {
        // Each object is taken out of the world it is really in, which need not be bodyWorld.
        vehiclePhantom->GetWorld()->RemovePhantom(vehiclePhantom);
    }
    if (bikeConstraint && bikeConstraint->GetWorld()) {
        bikeConstraint->GetWorld()->RemoveConstraint(bikeConstraint);
    }
    if (bodyObject && bodyObject->GetWorld()) {
        bodyObject->GetWorld()->RemoveBody(bodyObject);
    }
    inPhysicsWorld = 0;
}

// Not yet installed, or with a request already waiting, the change is left to the step and
// replaces the waiting one. Acting at once would let the older request undo it later.
void qvPhysVehicle::AddToWorld(uint8_t takeLock) {
    if (!isInstalled || worldRequest) {
        worldRequest = kWorldRequestAdd;
        return;
    }
    OptionalLock hold(physicsLock, takeLock != 0);
    AddBodiesToWorld();
}

void qvPhysVehicle::RemoveFromWorld(uint8_t takeLock) {
    if (!isInstalled || worldRequest) {
        worldRequest = kWorldRequestRemove;
        return;
    }
    OptionalLock hold(physicsLock, takeLock != 0);
    RemoveBodiesFromWorld();
}

// Deferred on the same terms as AddToWorld. With hold the present pose becomes the target; without
// it any earlier target is dropped, also when the vehicle is keyframed already.
void qvPhysVehicle::MakeKeyframed(uint8_t hold, uint8_t takeLock) {
    if (!isInstalled || keyframeRequest) {
        keyframeRequest = kKeyframeRequestKeyframed;
        keyframeRequestHold = hold;
        return;
    }
    if (!isKeyframed && bodyObject) {
        OptionalLock guard(physicsLock, takeLock != 0);
        bodyObject->SetMotionType(kRbMotionKeyframed, true);
        isKeyframed = 1;
    }
    keyframeTargetValid = 0;
    if (hold) {
        keyframeTarget = chassisMatrix;
        keyframeTargetValid = 1;
    }
}

// Gives the body back the motion type it started with, not a fixed one, and drops the keyframe
// target. The lock is taken only when there is something to change.
void qvPhysVehicle::SetSimulated(uint8_t takeLock) {
    if (!isInstalled || keyframeRequest) {
        keyframeRequest = kKeyframeRequestSimulated;
        keyframeRequestHold = 0;
        return;
    }
    if (isKeyframed && bodyObject) {
        OptionalLock guard(physicsLock, takeLock != 0);
        bodyObject->SetMotionType(initialMotionType, true);
        isKeyframed = 0;
    }
    keyframeTargetValid = 0;
}

// The switch for the game's side: besides the motion type it remembers where the vehicle stood and
// asks for collision mode 1. That request takes and releases the lock itself before the body is
// changed under a lock of its own.
void qvPhysVehicle::SetKeyframed(uint8_t on) {
    keyframedRequested = on;
    keyframeAnchor = chassisMatrix.row[3];
    if (on) {
        RequestCollisionMode(1, 0.0f);
        if (!isKeyframed) {
            if (isInstalled && !keyframeRequest && bodyObject) {
                OptionalLock guard(physicsLock, true);
                bodyObject->SetMotionType(kRbMotionKeyframed, true);
                isKeyframed = 1;
                keyframeTargetValid = 0;
            } else {
                keyframeRequest = kKeyframeRequestKeyframed;
                keyframeRequestHold = 0;
            }
        }
        return;
    }
    if (isKeyframed) {
        SetSimulated(1);
    }
    // Switching off always asks for a reset. If no transform is waiting, the next step then sets
    // the vehicle down on the ground where it is.
    pendingReset = 1;
}

// Shares are held to 0 to 1, whatever the options contain. Without analog steering the linearity
// is forced to 0 and the digital flag takes over.
void qvPhysVehicle::ApplyDrivingOptions(const qvPhysDrivingOptions& options) {
    drivetrain.SetAutomatic(options.automaticShift != 0);
    steeringSensitivity = std::clamp(drivetrain.isBike ? options.bikeSteeringSensitivity : options.carSteeringSensitivity,
                                     0.0f, 1.0f);
    SetDrivingHelpLevel(options.drivingHelpLevel);
    steeringLinearity = options.analogSteering ? std::clamp(options.steeringLinearity, 0.0f, 1.0f) : 0.0f;
    digitalSteering = options.analogSteering ? 0 : 1;
    hPatternShifter = options.hPatternShifter ? 1 : 0;
    useClutchPedal = options.noClutchPedal ? 0 : 1;
    forceFeedbackGain = std::clamp(options.forceFeedbackGain, 0.0f, 1.0f);
}

// Any level outside 0 to drivingHelpCount - 1 switches the help off: with three levels, 3 and -1
// both do.
void qvPhysVehicle::SetDrivingHelpLevel(int32_t level) {
    if (level >= 0 && level < drivingHelpCount) {
        drivingHelpLevel = level;
        drivingHelpOn = 1;
    } else {
        drivingHelpLevel = -1;
        drivingHelpOn = 0;
    }
}

// Takes effect at once and takes no lock. The vehicle leaves the world but keeps its pose, and the
// park position records where it was left.
void qvPhysVehicle::Pause() {
    if (!isInstalled) {
        return;
    }
    isPaused = 1;
    RemoveBodiesFromWorld();
    parkPosition = chassisMatrix.row[3];
}

void qvPhysVehicle::Resume() {
    if (!isInstalled) {
        return;
    }
    isPaused = 0;
    AddBodiesToWorld();
    parkPosition = chassisMatrix.row[3];
}

// Applies what the Request calls left, in a fixed order: place, speed, pause, world, keyframe,
// collision mode. An uninstalled vehicle keeps its requests. The inner calls pass 0 for the lock,
// so the caller is expected to hold it.
void qvPhysVehicle::ProcessRequests() {
    if (!isInstalled) {
        return;
    }
    if (transformRequested) {
        // Kept aside because the flag is cleared before the phantom is dealt with.
        const uint8_t reset = pendingReset;
        if (pendingFullReset) {
            ResetAtTransform(pendingMatrix, reset, 0);
        } else {
            ApplyTransform(pendingMatrix, reset, 1, 0);
        }
        pendingFullReset = pendingReset = transformRequested = 0;
        if (reset && vehiclePhantom && vehiclePhantom->GetWorld()) {
            vehiclePhantom->GetWorld()->RemovePhantom(vehiclePhantom);
        }
    } else if (pendingReset) {
        // A reset without a place: the vehicle lands on the ground where it is.
        PlaceOnGround();
        pendingReset = 0;
    }
    // Comes after the transform, since SetVelocity splits the speed along the chassis axes and
    // needs the new ones.
    if (velocityRequested) {
        SetVelocity(pendingLinearVelocity, pendingHasAngular ? &pendingAngularVelocity : nullptr, pendingPickGear,
                    pendingGearHint);
        pendingHasAngular = velocityRequested = pendingPickGear = 0;
        pendingGearHint = -1;
    }
    if (pauseRequest == 1) {
        Pause();
    } else if (pauseRequest == 2) {
        Resume();
    }
    pauseRequest = 0;
    // Deferred world and keyframe changes: cleared first, so the call acts instead of deferring again.
    const uint8_t world = worldRequest;
    worldRequest = 0;
    if (world == kWorldRequestAdd) {
        AddToWorld(0);
    } else if (world == kWorldRequestRemove) {
        RemoveFromWorld(0);
    }
    const uint8_t keyframe = keyframeRequest;
    const uint8_t hold = keyframeRequestHold;
    keyframeRequest = keyframeRequestHold = 0;
    if (keyframe == kKeyframeRequestKeyframed) {
        MakeKeyframed(hold, 0);
    } else if (keyframe == kKeyframeRequestSimulated) {
        SetSimulated(0);
    }
    // A request made outside the world stays pending until the vehicle is in it.
    if (collisionModeRequest && inPhysicsWorld && bodyObject) {
        uint32_t word = bodyObject->GetFilterWord();
        // Only the lowest four bits change: a word of 0x39 becomes 0x32 in mode 1 and 0x34 in any
        // other mode.
        word = collisionModeRequest == 1 ? ((word & ~kMode1Clear) | kMode1Set) : ((word & ~kMode2Clear) | kMode2Set);
        bodyObject->SetFilterWord(word);
        if (bodyObject->GetWorld()) {
            // The world is told after the word is written so that it judges the body's contacts by
            // the new filter.
            bodyObject->GetWorld()->UpdateFilter(bodyObject);
        }
        collisionMode = collisionModeRequest;
        collisionModeDuration = collisionModeRequestDuration;
        collisionModeElapsed = 0.0f;
        collisionModeRequest = 0;
    }
}

// Chains the turns so that the body rolls and pitches about points near its wheels and not about
// its centre. Each step is multiplied on the right and so acts after those before it: roll, then
// pitch, then yaw.
void qvPhysVehicle::ComputeBodyTurn(qvMathMatrix& out) const {
    float y = 0.0f, z = 0.0f, r = 0.0f;
    if (drivetrain.wheels && drivetrain.wheelCount > 0) {
        // The pitch pivot is wheel 0 for a pitch of zero or more, otherwise the first wheel of the
        // second half: index 1 of two wheels, 2 of four.
        const int32_t reference = bodyPitchAngle >= 0.0f ? 0 : 1 << (drivetrain.wheelCount / 2 - 1);
        const qvPhysWheel& wheel = drivetrain.wheels[reference];
        y = wheel.hubPosition.y;
        z = wheel.hubPosition.z;
        r = wheel.radius;
    }
    const float h = drivetrain.bodySize[1];
    const float a = -y - r + 0.05f;
    const float b = -2.0f * r - y + 0.13f;
    qvMathMatrix step;
    auto times = [&](const qvMathMatrix& next) { qvMathMatrixMultiply(out, out, next); };
    qvMathMatrixSetTranslation(out, qvVec3{0.0f, a, 0.0f});
    qvMathMatrixSetRotationZ(step, -bodyRollAngle);
    times(step);
    qvMathMatrixSetTranslation(step, qvVec3{0.0f, b - a, -z});
    times(step);
    qvMathMatrixSetRotationX(step, bodyPitchAngle);
    times(step);
    // The shifts add up to a drop of half the body height, since a, b and z cancel out. With all
    // angles at 0 that drop is the whole result, which ComputeLeanPose relies on.
    qvMathMatrixSetTranslation(step, qvVec3{0.0f, -b - 0.5f * h, z});
    times(step);
    qvMathMatrixSetRotationY(step, bodyYawAngle);
    times(step);
}

// The turn is applied in the body's own axes before the base pose. The lift then follows the
// turned up axis, so a leaning body is raised along its lean. A null base means the current
// chassis pose.
void qvPhysVehicle::ComputeGroundOffset(qvMathMatrix& out, const qvMathMatrix* base) const {
    const qvMathMatrix& from = base ? *base : chassisMatrix;
    qvMathMatrix m;
    ComputeBodyTurn(m);
    qvMathMatrixMultiply(out, m, from);
    out.row[3].x += out.row[1].x * groundOffsetLift;
    out.row[3].y += out.row[1].y * groundOffsetLift;
    out.row[3].z += out.row[1].z * groundOffsetLift;
    out.row[3].w = 1.0f;
}

void qvPhysVehicle::ComputeLeanPose(qvMathMatrix& out) const {
    if (!drivetrain.isBike) {
        qvMathMat44Identity(out);
        return;
    }
    // The body turn less the drop of half the body an upright bike has: upright, the pose is the identity.
    qvMathMatrix turn, raise;
    ComputeBodyTurn(turn);
    qvMathMatrixSetTranslation(raise, qvVec3{0.0f, 0.5f * drivetrain.bodySize[1], 0.0f});
    // The raise comes last and cancels the drop: for an upright body 1.4 high, -0.7 + 0.7 = 0.
    qvMathMatrixMultiply(out, turn, raise);
    out.row[3].w = 1.0f;
}

// The larger of the rim's speed and the ground's, so a wheel spinning on the spot and a locked one
// that slides both show a speed. A spin of 50 at radius 0.4 over ground passing at 10 m/s gives
// 72, not 36. A bad index gives 0.
float qvPhysVehicle::GetWheelSpeedKmh(int32_t index) const {
    constexpr float kKmhPerMs = 3.6f;
    if (!drivetrain.wheels || index < 0 || index >= drivetrain.wheelCount) {
        return 0.0f;
    }
    const qvPhysWheel& wheel = drivetrain.wheels[index];
    return std::fmax(std::fabs(wheel.spinSpeed * wheel.radius * kKmhPerMs),
                     std::fabs(wheel.longitudinalSpeed * kKmhPerMs));
}

// How far the wheel's lowest point reaches below the underside of the body: radius 0.35, hub at
// -0.4 and height 1.2 give 0.15. A bad index gives -1.
float qvPhysVehicle::GetWheelDrop(int32_t index) const {
    if (!drivetrain.wheels || index < 0 || index >= drivetrain.wheelCount) {
        return -1.0f;
    }
    const qvPhysWheel& wheel = drivetrain.wheels[index];
    return wheel.radius - wheel.hubPosition.y - drivetrain.bodySize[1] * 0.5f;
}

// A vehicle without wheels counts as free.
bool qvPhysVehicle::AreAllWheelsFree() const {
    for (int32_t i = 0; drivetrain.wheels && i < drivetrain.wheelCount; ++i) {
        if (drivetrain.wheels[i].hasContact) {
            return false;
        }
    }
    return true;
}

// Leaves both for the same step, which places the vehicle first. No gear is matched, so the
// drivetrain stays in the gear it has.
int32_t qvPhysVehicle::RequestTransformAndVelocity(const qvMathMatrix& matrix, const qvMathVec& linear,
                                                   const qvMathVec* angular, uint8_t reset) {
    RequestTransform(matrix, reset);
    RequestVelocity(linear, angular, 0, -1);
    return 0;
}

void qvPhysVehicle::ResumeUnderWay(const qvMathMatrix& matrix, const qvMathVec& velocity) {
    // While keyframed the drivetrain ran as if standing (the body reports no speed): its wheels, gear
    // and clutch are of no use any more, but the engine that ran goes on.
    qvPhysEngine* engine = drivetrain.engine;
    const bool running = engine && engine->state == kEngineRunning;
    // Copied by value before the reset, which would otherwise take the running state with it.
    const qvPhysEngine kept = running ? *engine : qvPhysEngine{};
    drivetrain.Reset();
    if (running) {
        *engine = kept;
    }
    RequestTransform(matrix, 0);
    // A gear to suit the speed is looked for only with the engine running.
    RequestVelocity(velocity, nullptr, running ? 1 : 0, -1);
    // Measured along the new pose's forward axis, so a vehicle rolling backwards does not count as
    // driving.
    if (running && Dot3(velocity, matrix.row[2]) > kResumeRollingSpeed) {
        driveDirectionState = kDriveForward;  // not a standing start: no half brake to engage first
    }
}

// Scales the stored previous velocity, not the body's present one; a factor of 0 asks for a stop.
// The spin is left out of the request.
void qvPhysVehicle::RequestScaledVelocity(float factor) {
    const qvMathVec& v = previousLinearVelocity;
    RequestVelocity(qvMathVec{v.x * factor, v.y * factor, v.z * factor, v.w * factor}, nullptr, 0, -1);
}


// Puts the gearbox in neutral and marks the controls as parked. If a record is given, its inputs
// are overwritten as well: pedals released, handbrake and clutch at 1. A null record is allowed.
void qvPhysVehicle::ApplyParkedControls(uint8_t record[kVehicleControlSize]) {
    constexpr uint8_t kParkedMode = 2;
    drivetrain.gear = kNeutralGear;
    drivetrain.requestedGear = kNeutralGear;
    controls[kControlMode] = kParkedMode;
    if (!record) {
        return;
    }
    const struct {
        int32_t offset;
        float value;
    } values[] = {{kControlThrottle, 0.0f}, {kControlBrake, 0.0f}, {kControlSteering, 0.0f}, {kControlLean, 0.0f},
                  {kControlHandbrake, 1.0f}, {kControlClutch, 1.0f}};
    for (const auto& v : values) {
        // The record is plain bytes and its offsets need not suit a float, hence the copy.
        std::memcpy(record + v.offset, &v.value, sizeof v.value);
    }
    uint8_t* b = record + kControlFlags - 1;  // b[1] .. b[13]
    // b starts one byte early so that indices count from 1: b[3] is two bytes after the first
    // flag. Flags 1, 2, 8, 11 and 13 keep their values.
    for (int32_t i : {3, 4, 5, 6, 7, 9, 10, 12}) {
        b[i] = 0;
    }
}

// A linear search that skips entries without a vehicle and returns the first match. A null table
// or body gives null, so a vehicle without a body is never matched by a null one. The result
// points into the caller's table and lasts only as long as that does.
const qvPhysVehicle::BodyEntry* qvPhysVehicle::FindEntryByBody(const BodyEntry* table, int32_t count,
                                                              const RbBody* body) {
    for (int32_t i = 0; table && body && i < count; ++i) {
        if (table[i].vehicle && table[i].vehicle->bodyObject == body) {
            return &table[i];
        }
    }
    return nullptr;
}
