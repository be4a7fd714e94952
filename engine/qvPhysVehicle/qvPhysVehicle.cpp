#include "qvPhysVehicle/qvPhysVehicle.h"

#include <cmath>

#include "qvMath/qvMathMatrix.h"

namespace {

const qvPhysCarTexts* g_carTexts = nullptr;

constexpr float kDegreesToRadians = 0.0174532924f;

}  // namespace

void qvPhysVehicle::SetCarTexts(const qvPhysCarTexts* texts) { g_carTexts = texts; }
const qvPhysCarTexts* qvPhysVehicle::GetCarTexts() { return g_carTexts; }

size_t qvPhysVehicle::ArenaSizeFor(int32_t pointCount) {
    const size_t points = static_cast<size_t>(pointCount > kComputedCurvePoints ? pointCount : kComputedCurvePoints);
    const size_t curves = 2 * points * 2 * sizeof(float);
    return kVehicleListenerSize + kWheelStateSize * kCarWheelCount + sizeof(qvPhysWheel) * kCarWheelCount +
           sizeof(qvPhysAxle) * kCarAxleCount + sizeof(qvPhysAntiRollBar) * kCarAntiRollBarCount +
           kDriveRecordSize * kDriveRecordCount + sizeof(float) * kMaxGearCount + kVehicleScratchAlignment +
           kVehicleScratchSize + kVehicleScratchAlignment + sizeof(qvPhysEngine) + curves;
}

// Every steered wheel takes the steering input times the vehicle's angle; a car's inner wheel of the
// turn is divided by the Ackermann ratio. Then every wheel places its frame on the chassis.
void qvPhysVehicle::UpdateSteering(float) {
    qvPhysDrivetrain& d = drivetrain;
    if (!d.wheels) {
        return;
    }
    const float angle = d.steeringAngle * kDegreesToRadians;
    for (int32_t i = 0; i < d.wheelCount; ++i) {
        qvPhysWheel& wheel = d.wheels[i];
        if (wheel.isSteered) {
            float a = d.steeringInput * angle;
            const bool inner = (d.steeringInput > 0.0f && wheel.side == 1) || (d.steeringInput < 0.0f && wheel.side == 0);
            if (!d.isBike && inner && d.ackermannRatio != 0.0f) {
                a /= d.ackermannRatio;
            }
            wheel.steerAngle = a;
        }
        wheel.UpdateFrame(chassisMatrix);
    }
}
