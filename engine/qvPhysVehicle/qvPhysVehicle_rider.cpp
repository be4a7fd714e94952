// The motorbike's rider: posture, seat offset and response, and the rider's own body while the bike
// lies fallen.

#include <algorithm>
#include <cmath>

#include "qvPhys/qvPhysFactory.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysVehicleLocal.h"
#include "qvPhysVehicle/qvPhysWheel.h"

using qvPhysVehicleLocal::OptionalLock;

namespace {

constexpr float kPostureSmoothing = 0.8f;
constexpr float kOffsetSmoothing = 0.65f;
constexpr float kLeanForOffset = 0.25f;
constexpr float kOffsetForward[2] = {-0.075f, 0.15f};  // leaning into the throttle
constexpr float kRiderMass = 80.0f;
constexpr float kRiderFriction = 0.9f;
constexpr float kRiderRestitution = 1.0f;
constexpr float kRiderConvexRadius = 0.05f;
constexpr float kRiderExtraHeight = 0.5f;
constexpr float kRiderScaleMin = 1.0f / 1.5f;
constexpr float kRiderScaleMax = 1.5f;
constexpr float kRiderTurn = 0.7853982f;  // about the bike's side axis
constexpr float kRiderLift = 0.2f;
constexpr float kRiderDamping[2] = {0.1f, 5.0f};  // linear, angular
constexpr uint32_t kRiderLayerClear = 0xCu;
constexpr uint32_t kRiderLayerSet = 0x3u;

}  // namespace

void qvPhysVehicle::ReleaseRiderBody() {
    if (!riderBody) {
        return;
    }
    // The step may be calling the listener: both go under the lock.
    OptionalLock hold(physicsLock, true);
    riderListener.Detach();
    if (RbWorld* world = riderBody->GetWorld()) {
        world->RemoveBody(riderBody);
    }
    riderBody->RemoveReference();
    riderBody = nullptr;
}

void qvPhysVehicle::UpdateRider(float dt) {
    qvPhysDrivetrain& d = drivetrain;
    if (!d.isBike) {
        riderResponse = -1.0f;
        return;
    }
    const float mass = d.mass > 0.0f ? d.mass : 1.0f;
    const float pull = d.wheels && d.wheelCount >= 2 ? (d.wheels[0].longitudinalForce + d.wheels[1].longitudinalForce) / mass
                                                     : 0.0f;
    const float lean = ControlValue(kControlLean);
    float target[2] = {riderBase[0], riderBase[1]};
    if (pull > 0.0f && std::fabs(lean) < kLeanForOffset) {
        target[0] += kOffsetForward[0];
        target[1] += kOffsetForward[1];
    }
    riderPosture += (lean - riderPosture) * (1.0f - kPostureSmoothing) * dt * 100.0f;
    if (trainerRunning) {
        riderPosture = 0.0f;
    }
    for (int32_t i = 0; i < 2; ++i) {
        riderOffset[i] += (target[i] - riderOffset[i]) * (1.0f - kOffsetSmoothing) * dt * 100.0f;
    }
    // Forward posture blends the base towards the second record, backward towards the third.
    const float base = d.response[0].value;
    const float other = riderPosture > 0.0f ? d.response[1].value : d.response[2].value;
    const float blended = riderPosture > 0.0f ? base + (other - base) * riderPosture
                                              : other + (base - other) * (riderPosture + 1.0f);
    riderResponse = std::clamp(blended, std::min(base, other), std::max(base, other));

    // The rider's own body exists only while the bike lies fallen.
    if (!BikeFallen() || driveAtSpeedActive) {
        ReleaseRiderBody();
    } else if (!riderBody && bodyWorld && inPhysicsWorld) {
        const float s = std::clamp((kRiderScaleMax - kRiderScaleMin) * (bodyPitchAngle + 0.5f) + kRiderScaleMin,
                                   kRiderScaleMin, kRiderScaleMax);
        const qvMathVec half{0.25f * d.bodySize[0] * s, (0.5f * d.bodySize[1] + kRiderExtraHeight) * s,
                             0.5f * d.bodySize[2] * s, 0.0f};
        const uint32_t word = (collisionFilterInfo & ~kRiderLayerClear) | kRiderLayerSet;
        riderBody = PhysicsCreateBoxBody(qvPhysWorldAccess{bodyWorld, physicsLock}, kPhysMotionDynamic, qvMathVec{},
                                         half, kRiderMass, word, kRiderFriction, kRiderRestitution, false,
                                         kRiderConvexRadius);
        if (riderBody) {
            // On the seat of the displayed bike, pitched forward, a little above it.
            const qvMathMatrix& seat = groundOffset;
            const float c = std::cos(kRiderTurn);
            const float sn = std::sin(kRiderTurn);
            RbMatrix m;
            for (int32_t col = 0; col < 3; ++col) {
                m.m[0][col] = seat.row[0][col];
                m.m[1][col] = c * seat.row[1][col] + sn * seat.row[2][col];
                m.m[2][col] = -sn * seat.row[1][col] + c * seat.row[2][col];
            }
            // Never started inside the ground: his lowest corner at least at the bike's underside.
            const float reach = std::fabs(m.m[0][1]) * half.x + std::fabs(m.m[1][1]) * half.y + std::fabs(m.m[2][1]) * half.z;
            const float underside = chassisMatrix.row[3].y - 0.5f * d.bodySize[1];
            m.m[3][0] = seat.row[3].x;
            m.m[3][1] = std::max(seat.row[3].y, underside + reach) + kRiderLift;
            m.m[3][2] = seat.row[3].z;
            riderBody->SetTransform(m);
            riderBody->SetDamping(kRiderDamping[0], kRiderDamping[1]);
            riderBody->SetProperty(kPhysPropertyVehicle, reinterpret_cast<uintptr_t>(this));
            if (chassisObject) {
                riderBody->SetLinearVelocity(chassisObject->GetLinearVelocity());
            }
            touchedWorld = 0;
            riderListener.Attach(this, riderBody);
            OptionalLock hold(physicsLock, true);
            bodyWorld->AddBody(riderBody, true);
        }
    }

    // A bike on its front wheel alone is put back on the ground.
    if (d.wheels && d.wheelCount >= 2 && d.wheels[0].hasContact && !d.wheels[1].hasContact) {
        PlaceOnGround();
    }
}
