/*
 * Steers a vehicle in a straight line from an origin to a target, and can first place it on that
 * origin. GetTarget gives the locomotion a flat direction and a speed, which SpeedFactor raises
 * for a car that is still behind the origin. Update and GetTarget both write the owner's stopped
 * flag, so whichever ran last decides it.
 */
#include "ai/CAiNavPoint.h"

#include <algorithm>
#include <cmath>

#include "ai/CAiVehicle.h"
#include "cars/CarState.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvSys/qvSysMutex.h"

namespace {

constexpr float kNoOrigin = 1e-5f;
constexpr float kFactorThreshold = 0.1f;
constexpr float kFactorMax = 1.5f;

// The fourth component counts too, so the origin set by Reset, with w = 1, is a valid one; only a
// fully zeroed vector means no target.
bool IsZero(const qvMathVec& v) {
    return std::fabs(v.x) <= kNoOrigin && std::fabs(v.y) <= kNoOrigin && std::fabs(v.z) <= kNoOrigin &&
           std::fabs(v.w) <= kNoOrigin;
}

}  // namespace

// Reset leaves speed as it was and makes mode negative, so the car is held until the user sets a
// mode of 0 or more.
void CAiNavPoint::Start(CAiVehicle* vehicle) {
    owner = vehicle;
    Reset(true);
    spare = 0.75f;
}

void CAiNavPoint::Reset(bool) {
    origin = {0.0f, 0.0f, 0.0f, 1.0f};
    forward = {0.0f, 0.0f, 1.0f, 1.0f};
    xAxis = {1.0f, 0.0f, 0.0f, 1.0f};
    target = {0.0f, 0.0f, 1.0f, 1.0f};
    mode = -1.0f;
}

void CAiNavPoint::Update(float, float) {
    if (owner) {
        owner->stopped = mode < 0.0f ? 1 : 0;
    }
}

float CAiNavPoint::SpeedFactor(const qvMathVec& position) const {
    // A car still behind its origin point catches up: how far behind it is along the origin-to-target
    // line, as a share of that distance, raises the speed up to 1.5 times a whole leg behind. From the
    // origin on the car holds the asked speed, and the same manoeuvre gives the same speeds wherever it
    // is placed.
    const float dx = position.x - origin.x;
    const float dz = position.z - origin.z;
    const float lx = target.x - origin.x;
    const float lz = target.z - origin.z;
    const float lengthSq = lx * lx + lz * lz;
    // Within 0.1 of the origin no boost applies, and an origin and target at the same place would
    // otherwise divide by zero below.
    if (std::sqrt(dx * dx + dz * dz) <= kFactorThreshold || lengthSq <= 0.0f) {
        return 1.0f;
    }
    // Positive only behind the origin. With the origin at z = 0, the target at z = 10 and the car
    // at z = -5.5, p is 0.55 and the factor is 1 + 0.5 * 0.45 / 0.9 = 1.25.
    const float p = -(dx * lx + dz * lz) / lengthSq;
    if (p <= kFactorThreshold) {
        return 1.0f;
    }
    return std::min(kFactorMax, 1.0f + (kFactorMax - 1.0f) * (p - kFactorThreshold) / (1.0f - kFactorThreshold));
}

bool CAiNavPoint::GetTarget(qvMathVec& direction, float& outSpeed) {
    if (IsZero(origin) || !owner) {
        direction = {1.0f, 0.0f, 0.0f, 0.0f};
        outSpeed = 0.0f;
        return false;
    }
    const qvMathVec& position = owner->matrix.row[3];
    const qvMathVec& carForward = owner->matrix.row[2];
    qvMathVec heading{target.x - position.x, 0.0f, target.z - position.z, 0.0f};
    outSpeed = speed * SpeedFactor(position);
    const float lengthSq = heading.x * heading.x + heading.z * heading.z;
    const float along = heading.x * carForward.x + heading.z * carForward.z;
    // Once the target is behind the car or about 3 cm away, the car keeps its own forward
    // direction, so it runs on past the point instead of turning back.
    if (lengthSq >= 0.001f && along >= 0.0f) {
        const float length = std::sqrt(lengthSq);
        direction = {heading.x / length, 0.0f, heading.z / length, 0.0f};
    } else {
        direction = carForward;
    }
    if (outSpeed > 0.0f) {
        owner->stopped = 0;
    } else {
        outSpeed = 0.0f;
        // CAiLocoPid doesn't ask the navigator while this flag is set, so there the car moves
        // again only after something else clears it, such as Update with a mode of 0 or more.
        owner->stopped = 1;
    }
    return true;
}

void CAiNavPoint::PlaceVehicle() {
    CarState* car = owner ? owner->car : nullptr;
    qvPhysVehicle* vehicle = car ? car->GetPhysVehicle() : nullptr;
    if (!vehicle) {
        return;
    }
    // The up axis is forward cross x: +z and +x give +y. Both axes are used as they stand, so they
    // must be unit length and at right angles.
    qvMathVec n{forward.y * xAxis.z - forward.z * xAxis.y, forward.z * xAxis.x - forward.x * xAxis.z,
                forward.x * xAxis.y - forward.y * xAxis.x, 0.0f};
    // Turned over if it points down, so that the car's up axis never faces the ground.
    if (n.y < 0.0f) {
        n = {-n.x, -n.y, -n.z, 0.0f};
    }
    qvMathMatrix m;
    m.row[0] = {xAxis.x, xAxis.y, xAxis.z, 0.0f};
    m.row[1] = n;
    m.row[2] = {forward.x, forward.y, forward.z, 0.0f};
    m.row[3] = {origin.x, origin.y, origin.z, 1.0f};
    const qvMathVec velocity{forward.x * speed, forward.y * speed, forward.z * speed, 0.0f};
    // Held to the end of the function, so that the transform and the velocity go in together.
    AiPhysicsWrite hold(vehicle);  // the step takes the request
    vehicle->SetTransform(m, 1);
    vehicle->RequestVelocity(velocity, nullptr, 1, -1);
}
