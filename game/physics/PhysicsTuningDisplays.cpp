// The texts the physics pages show on the debug overlay each frame while they are open: the status of
// the vehicles, the selected car's engine and its physics statistics.

#include <cmath>

#include "physics/GServicePhysics.h"
#include "physics/PhysicsTuningPages.h"
#include "qvDebug/qvDebug.h"
#include "qvPhysVehicle/qvPhysVehicle.h"

namespace {

constexpr float kRpmPerRadian = 9.549296f;          // rad/s to revolutions a minute
constexpr float kHorsePowerPerWatt = 0.0013596193f;
constexpr float kRevsWarning = 31.415928f;          // rad/s²: the engine's acceleration shown coloured
constexpr int32_t kEngineTextX = 250;
constexpr int32_t kEngineTextY = 120;
constexpr int32_t kStatusX = 300;
constexpr int32_t kStatusY = 280;
constexpr int32_t kStatusCarsX = 50;
constexpr int32_t kStatusCarsY = 150;
constexpr int32_t kStatusSecondColumnX = 450;
constexpr int32_t kStatisticsX = 700;
constexpr int32_t kStatisticsY = 80;
constexpr int32_t kStatisticsTableX = 50;
constexpr int32_t kStatisticsTableY = 200;
constexpr int32_t kTableTitleWidth = 160;
constexpr int32_t kTableColumnWidth = 64;

double D(float value) { return static_cast<double>(value); }

const char* DriverKind(const qvPhysVehicle& v) {
    if (v.networkDriven) {
        return "network";
    }
    return v.aiDriven ? "ai" : "player";
}

// Front and rear shares of the torque reaching the wheels, by the driven axles and the centre split.
void SplitTorque(const qvPhysDrivetrain& d, float torque, float& front, float& rear) {
    float share = d.frontDriven && !d.rearDriven ? 1.0f : (d.rearDriven && !d.frontDriven ? 0.0f : 0.5f);
    if (d.allWheelDrive && d.axles && d.axleCount > kAxleCentre) {
        share = d.axles[kAxleCentre].split;
    }
    front = torque * share;
    rear = torque - front;
}

}  // namespace

void PhysicsEngineDisplay(qvDebug& text, const qvPhysVehicle& v) {
    const qvPhysDrivetrain& d = v.drivetrain;
    const qvPhysEngine* e = d.engine;
    if (!e) {
        return;
    }
    text.cursorX = kEngineTextX;
    text.cursorY = kEngineTextY;
    qvDebugSetColourIndex(text, e->fromTorquePoints ? QV_DEBUG_GREEN : QV_DEBUG_RED);
    qvDebugPrintLine(text, e->fromTorquePoints ? "Torque is from BINARY file" : "Torque is from Computed curve");
    qvDebugSetColourIndex(text, QV_DEBUG_CYAN);
    const float peakPower = e->GetTorque(1.0f, false, e->peakPowerSpeed) * e->peakPowerSpeed;
    qvDebugPrintLine(text, "Max Torque %2.0f N.m @ %2.0f RPM, Max Power %2.0f bhp @ %2.0f RPM", D(e->maxTorque),
                     D(e->peakTorqueSpeed * kRpmPerRadian), D(peakPower * kHorsePowerPerWatt),
                     D(e->peakPowerSpeed * kRpmPerRadian));
    qvDebugPrintLine(text, "Engine Instant Power :%2.2f ", D(e->torque * e->speed * kHorsePowerPerWatt));
    qvDebugPrintLine(text, "Engine Instant Torque :%2.2f ", D(e->torque));
    const float accel = e->angularAcceleration;
    qvDebugSetColourIndex(text, accel > kRevsWarning ? QV_DEBUG_GREEN : (accel < -kRevsWarning ? QV_DEBUG_RED : QV_DEBUG_CYAN));
    qvDebugPrintLine(text, "Engine Accel REVS %2.2f TRMIN/sec", D(accel * kRpmPerRadian));
    qvDebugSetColourIndex(text, QV_DEBUG_CYAN);
    qvDebugPrintLine(text, "Turbo Accel %2.2f Omega %2.2f Pressure %2.2f", D(e->boostRateNow), D(e->spool), D(e->boost));
    const float ratio = d.TotalRatio(d.gear);
    qvDebugPrintLine(text, "Gear %d , ratio %2.4f ", d.gear, D(ratio));
    const float toWheels = e->torque * ratio;
    float front = 0.0f;
    float rear = 0.0f;
    SplitTorque(d, toWheels, front, rear);
    qvDebugPrintLine(text, "Torque to wheels : %2.4f , Front %2.4f, Rear %2.4f", D(toWheels), D(front), D(rear));
}

void PhysicsStatusDisplay(qvDebug& text, const GServicePhysics& service) {
    const qvPhysVehicle* selected = PhysicsDebugVehicle();
    text.cursorX = kStatusX;
    text.cursorY = kStatusY;
    if (selected) {
        qvDebugPrintLine(text, "Yaw %2.2f Roll %2.2f", D(selected->bodyYawAngle), D(selected->bodyRollAngle));
    }
    int32_t shown = 0;
    for (int32_t i = 0; service.vehicles && i < service.vehicleCount; ++i) {
        const qvPhysVehicle& v = service.vehicles[i];
        if (!v.isInstalled) {
            continue;
        }
        // Two columns of cars.
        const int32_t row = shown / 2;
        text.cursorX = shown % 2 ? kStatusSecondColumnX : kStatusCarsX;
        text.cursorY = kStatusCarsY + row * text.lineHeight;
        ++shown;
        qvDebugPrintLine(text, "Car %d Cs %d  : %s %s %s %s %s %s %s %d %s", i, v.slotIndex, v.vehicleName,
                         v.isPaused ? "paused " : "physics", v.isKeyframed ? "keyframed" : "runing",
                         v.driveAtSpeedActive ? "virtual" : "havok", v.aiDriven || v.networkDriven ? "Ia" : "plyr",
                         DriverKind(v), v.primaryController ? "actif" : "", v.primaryControllerTag, "");
    }
}

void PhysicsStatisticsDisplay(qvDebug& text, const GServicePhysics& service, const qvPhysVehicle& v) {
    const qvPhysDrivetrain& d = v.drivetrain;
    const PhysicsTimingStats& timing = service.timing;
    const float frequency = service.physicsPeriod > 0.0f ? 1.0f / service.physicsPeriod : 0.0f;
    text.cursorX = kStatisticsX;
    text.cursorY = kStatisticsY;
    qvDebugPrintLine(text, "  PhysTread :%3.2f hz %2.2f of time", D(frequency), D(timing.stepDurationMean * frequency));
    qvDebugPrintLine(text, "  Locks %d ( %2.2f s )", service.lock.GetLockCount(), D(timing.stepDuration));
    qvDebugPrintLine(text, "  avg %3.2f ( %d )", D(timing.stepDurationMean), static_cast<int32_t>(timing.stepCount.load()));
    qvDebugPrintLine(text, "  accuracy %3.2f", D(timing.timerRegularity));
    int32_t onGround = 0;
    for (int32_t i = 0; d.wheels && i < d.wheelCount; ++i) {
        onGround += d.wheels[i].hasContact ? 1 : 0;
    }
    qvDebugPrintLine(text, "  Nb Wheels on road    :%d", v.wheelsOnRoad);
    qvDebugPrintLine(text, "  Nb Wheels on ground  :%d", onGround);
    qvDebugPrintLine(text, " Mass %2.2f ABS Coef F : %2.2f , R : %2.2f", D(d.mass), D(d.axleAbsSlipScale[0]),
                     D(d.axleAbsSlipScale[1]));
    qvDebugPrintLine(text, "Mode %d Virtual speed %2.2f", v.driveAtSpeedActive, D(v.forwardSpeed));
    qvDebugPrintLine(text, "Phantom Mode  :%d\t Timer %2.2f", v.collisionMode, D(v.collisionModeElapsed));
    const qvPhysEngine* e = d.engine;
    const float torque = e ? e->torque : 0.0f;
    const float engineSpeed = e ? e->speed : 0.0f;
    qvDebugPrintLine(text, "Instant Power :%2.2f ", D(torque * engineSpeed * kHorsePowerPerWatt));
    qvDebugPrintLine(text, "Instant Torque :%2.2f ", D(torque));
    qvDebugPrintLine(text, "Accel      :%2.2f %2.2f %2.2f", D(v.accelLocal.x), D(v.accelLocal.y), D(v.accelLocal.z));
    qvDebugPrintLine(text, "G's\t\t   :%2.2f %2.2f %2.2f", D(v.accelG[0]), D(v.accelG[1]), D(v.accelG[2]));
    qvDebugPrintLine(text, "Gear  %d NextGear %d TimeGearing %2.2f", d.gear, d.gear + d.gearDelta, D(d.shiftTimer));
    qvDebugPrintLine(text, "Cx %2.3f Stream %2.2f", D(v.dragCoefficient),
                     D(v.baseDragCoefficient > 0.0f ? v.dragCoefficient / v.baseDragCoefficient : 1.0f));
    qvDebugPrintLine(text, " Engine Accel REVS %2.2f TRMIN/sec", D((e ? e->angularAcceleration : 0.0f) * kRpmPerRadian));
    qvDebugPrintLine(text, "  Engine RPM    :%2.0f ", D(engineSpeed * kRpmPerRadian));
    qvDebugPrintLine(text, "  Linear Speed  :%2.0f ", D(v.speed * 3.6f));
    qvDebugPrintLine(text, "  GearBox RPM   :%2.0f ", D(d.drivelineSpeed * kRpmPerRadian));

    // One column per wheel.
    struct Row {
        const char* title;
        float (*value)(const qvPhysWheel&);
    };
    static const Row kRows[] = {
        {" Grip", [](const qvPhysWheel& w) { return w.surfaceGrip; }},
        {" Lat Grip", [](const qvPhysWheel& w) { return w.lateralGrip; }},
        {" Brake Grip", [](const qvPhysWheel& w) { return w.brakeLongGrip; }},
        {" Lat for Brake Grip", [](const qvPhysWheel& w) { return w.brakeLatGrip; }},
        {" speed", [](const qvPhysWheel& w) { return w.longitudinalSpeed; }},
        {" Load", [](const qvPhysWheel& w) { return w.load; }},
        {" Lng Slip", [](const qvPhysWheel& w) { return w.slipRatioNorm; }},
        {" Lat Slip", [](const qvPhysWheel& w) { return w.slipAngleNorm; }},
        {" Lat Speed", [](const qvPhysWheel& w) { return w.lateralSpeed; }},
    };
    const auto column = [](int32_t wheel) { return kStatisticsTableX + kTableTitleWidth + kTableColumnWidth * wheel; };
    int32_t y = kStatisticsTableY;
    qvDebugPrintAt(text, kStatisticsTableX, y, "Wheel Param");
    for (int32_t i = 0; d.wheels && i < d.wheelCount; ++i) {
        qvDebugPrintAt(text, column(i), y, "%d", i);
    }
    for (const Row& row : kRows) {
        y += text.lineHeight;
        qvDebugPrintAt(text, kStatisticsTableX, y, "%s", row.title);
        for (int32_t i = 0; d.wheels && i < d.wheelCount; ++i) {
            qvDebugPrintAt(text, column(i), y, "%2.2f", D(row.value(d.wheels[i])));
        }
    }
}
