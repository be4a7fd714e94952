// The texts the physics pages show on the debug overlay each frame while they are open: the status of
// the vehicles, the selected car's engine, its physics statistics and its clutch controller.

#include <algorithm>
#include <cmath>

#include "physics/GServicePhysics.h"
#include "physics/PhysicsTuningPages.h"
#include "qvDebug/qvDebug.h"
#include "qvMath/qvMathMatrix.h"
#include "qvPhysVehicle/qvPhysVehicle.h"

namespace {

// 60 / (2 * pi): an engine speed of 100 rad/s shows as about 955 RPM.
constexpr float kRpmPerRadian = 9.549296f;          // rad/s to revolutions a minute
// The inverse of a metric horsepower of about 735.5 W, so 100000 W shows as about 136.
constexpr float kHorsePowerPerWatt = 0.0013596193f;
// Equal to 300 RPM gained or lost per second once converted by kRpmPerRadian.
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
constexpr int32_t kClutchTextX = 50;
constexpr int32_t kClutchTextY = 80;

// A peak that is not renewed falls to about half after 69 frames, as 0.99 to the power 69 is 0.50.
constexpr float kOversteerPeakDecay = 0.99f;       // of the shown peak, each frame
constexpr float kLatRatioMinSpeed = 0.2777778f;     // 1 km/h: slower wheels show no lateral ratio

// The printer's %f formats take a double, so the widening is written out at each argument.
double D(float value) { return static_cast<double>(value); }

// The replay pose modes: 1 live physics, 2 along the recorded curve, 3 placed on the recorded keys.
const char* ReplayModeName(int32_t mode) {
    static const char* const kNames[4] = {"NOREPLAY", "PHYSICS", "BEZIER", "KEYS"};
    // The range check comes before the table access; a mode of -1 or 4 gives "?".
    return mode >= 0 && mode < 4 ? kNames[mode] : "?";
}

// The name of the car's driving-help level in its tuning, "NONE" without a level.
const char* HelpModeName(const qvPhysVehicle& v) {
    const int32_t level = v.drivingHelpLevel;
    // The level is checked against the table's size before it is used as an index, and an empty
    // name counts as no level.
    if (level < 0 || level >= kElectronicParamCount || v.tuning.electronicParamNames[level][0] == '\0') {
        return "NONE";
    }
    return v.tuning.electronicParamNames[level];
}

// How deep another car's body reaches into this one's, along the shallowest of this car's axes with
// the other's box taken as lying along them; 0 when the boxes are apart.
float PenetrationDepth(const qvPhysVehicle& v, const qvPhysVehicle& other) {
    // Moves the other car's centre into this car's own space, where the box axes are the
    // coordinate axes and each overlap is a plain subtraction.
    const qvMathVec there = qvMathMat44TransformPoint(other.chassisMatrix.row[3], v.chassisMatrixInverse);
    const float offsets[3] = {there.x, there.y, there.z};
    // A negative depth means that no axis has been measured yet, so the first overlap replaces it
    // whatever its size.
    float depth = -1.0f;
    for (int32_t k = 0; k < 3; ++k) {
        // The two sizes are added without halving, so they act as half extents: sizes of 0.9 and
        // 1.0 with centres 1.5 apart overlap by 0.4. One axis without overlap is enough to
        // separate the boxes.
        const float overlap = v.drivetrain.bodySize[k] + other.drivetrain.bodySize[k] - std::fabs(offsets[k]);
        if (overlap <= 0.0f) {
            return 0.0f;
        }
        // Overlaps of 0.4, 1.2 and 3.0 give 0.4, the shortest way out of the contact.
        depth = depth < 0.0f ? overlap : std::min(depth, overlap);
    }
    return std::max(depth, 0.0f);
}

// Lists the installed cars whose boxes overlap the given one. The car itself is skipped by
// comparing addresses, so v has to be the element of service.vehicles and not a copy, which would
// be reported as touching itself.
void PrintPenetrations(qvDebug& text, const GServicePhysics& service, const qvPhysVehicle& v) {
    qvDebugPrintLine(text, "Penetrations : ");
    for (int32_t i = 0; service.vehicles && i < service.vehicleCount; ++i) {
        const qvPhysVehicle& other = service.vehicles[i];
        if (&other == &v || !other.isInstalled) {
            continue;
        }
        const float depth = PenetrationDepth(v, other);
        if (depth > 0.0f) {
            qvDebugPrintLine(text, "    - Car %20s Depth %2.2f", other.vehicleName, D(depth));
        }
    }
}

// Prints the drag coefficient, its share of the undisturbed one and the logged wake samples behind
// it. A car with a base coefficient of zero shows a share of 1 in place of a division by zero;
// 0.24 against a base of 0.30 shows 0.80.
void PrintSlipstream(qvDebug& text, const qvPhysVehicle& v) {
    qvDebugPrintLine(text, "Cx %2.3f Stream %2.2f", D(v.dragCoefficient),
                     D(v.baseDragCoefficient > 0.0f ? v.dragCoefficient / v.baseDragCoefficient : 1.0f));
    // The sample count is capped at the log's size, which keeps the loop inside wakeLog even when
    // more samples were counted.
    const int32_t count = std::min(v.slipstreamSampleCount, qvPhysVehicle::kWakeLogSize);
    for (int32_t i = 0; i < count; ++i) {
        const qvPhysVehicle::WakeSample& s = v.wakeLog[i];
        qvDebugPrintLine(text, "        x %2.2f , y %2.2f , d %2.2f, coef %2.2f", D(s.lateral), D(s.depth),
                         D(s.shape), D(s.factor));
    }
    if (count <= 0) {
        qvDebugPrintLine(text, "no atmo");
    }
}

// The network flag is tested first, so a car with both flags set is named "network".
const char* DriverKind(const qvPhysVehicle& v) {
    if (v.networkDriven) {
        return "network";
    }
    return v.aiDriven ? "ai" : "player";
}

// Front and rear shares of the torque reaching the wheels, by the driven axles and the centre split.
void SplitTorque(const qvPhysDrivetrain& d, float torque, float& front, float& rear) {
    // A single driven axle takes the whole torque. With both axles driven, or neither, the share
    // starts at one half.
    float share = d.frontDriven && !d.rearDriven ? 1.0f : (d.rearDriven && !d.frontDriven ? 0.0f : 0.5f);
    // The centre split replaces that share only when the axle array reaches as far as the centre
    // entry, since a shorter array has none to read.
    if (d.allWheelDrive && d.axles && d.axleCount > kAxleCentre) {
        share = d.axles[kAxleCentre].split;
    }
    // The rear gets the remainder, so both parts add up to the input: 400 with a split of 0.4
    // gives 160 in front and 240 at the rear.
    front = torque * share;
    rear = torque - front;
}

}  // namespace

// Prints the engine's peak figures and its state of the moment at a fixed screen position. A car
// without an engine returns before the cursor or colour is touched. PhysicsShowTorqueWriteBack
// calls it with the service lock held, after storing the edited values, so the text shows them.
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
    // Power is torque times angular speed, taken at the speed of peak power: 400 N.m at 600 rad/s
    // is 240000 W, shown as 326 bhp.
    const float peakPower = e->GetTorque(1.0f, false, e->peakPowerSpeed) * e->peakPowerSpeed;
    qvDebugPrintLine(text, "Max Torque %2.0f N.m @ %2.0f RPM, Max Power %2.0f bhp @ %2.0f RPM", D(e->maxTorque),
                     D(e->peakTorqueSpeed * kRpmPerRadian), D(peakPower * kHorsePowerPerWatt),
                     D(e->peakPowerSpeed * kRpmPerRadian));
    qvDebugPrintLine(text, "Engine Instant Power :%2.2f ", D(e->torque * e->speed * kHorsePowerPerWatt));
    qvDebugPrintLine(text, "Engine Instant Torque :%2.2f ", D(e->torque));
    const float accel = e->angularAcceleration;
    // Between -300 and +300 RPM per second the line stays cyan, so small changes at steady revs do
    // not make the colour flicker.
    qvDebugSetColourIndex(text, accel > kRevsWarning ? QV_DEBUG_GREEN : (accel < -kRevsWarning ? QV_DEBUG_RED : QV_DEBUG_CYAN));
    qvDebugPrintLine(text, "Engine Accel REVS %2.2f TRMIN/sec", D(accel * kRpmPerRadian));
    qvDebugSetColourIndex(text, QV_DEBUG_CYAN);
    qvDebugPrintLine(text, "Turbo Accel %2.2f Omega %2.2f Pressure %2.2f", D(e->boostRateNow), D(e->spool), D(e->boost));
    const float ratio = d.TotalRatio(d.gear);
    qvDebugPrintLine(text, "Gear %d , ratio %2.4f ", d.gear, D(ratio));
    // The engine torque is only multiplied by the total ratio, with no losses taken off: 300 N.m
    // through a ratio of 8 shows 2400.
    const float toWheels = e->torque * ratio;
    float front = 0.0f;
    float rear = 0.0f;
    SplitTorque(d, toWheels, front, rear);
    qvDebugPrintLine(text, "Torque to wheels : %2.4f , Front %2.4f, Rear %2.4f", D(toWheels), D(front), D(rear));
}

// Prints the replay state of the selected car, then a two-column list of the installed cars. It
// takes no lock of its own: PhysicsBitosSync holds the service lock around the call because the
// step writes these values.
void PhysicsStatusDisplay(qvDebug& text, const GServicePhysics& service) {
    const qvPhysVehicle* selected = PhysicsDebugVehicle();
    text.cursorX = kStatusX;
    text.cursorY = kStatusY;
    const int32_t debugMode = GetPhysicsTuning().replayMode;
    // Without a car, without a recording of it or while no replay plays, the name is fixed to
    // "NOREPLAY", though the number still shows the mode chosen on the page.
    if (!selected || !selected->replayRecorded || !service.replay.IsPlaying()) {
        qvDebugPrintLine(text, "Replay mode %d [%s]", debugMode, ReplayModeName(0));
    } else {
        qvDebugPrintLine(text, "Replay mode Car %d [%s] Debug %d [%s] ", selected->replayPoseMode,
                         ReplayModeName(selected->replayPoseMode), debugMode, ReplayModeName(debugMode));
    }
    if (selected) {
        const float interval = selected->replayKeyInterval;
        // The position between two recorded keys as a fraction: a phase of 0.05 in an interval of
        // 0.2 gives 0.25. An interval of zero counts as finished, which also avoids the division.
        const float along = interval > 0.0f ? std::clamp(selected->replayKeyPhase / interval, 0.0f, 1.0f) : 1.0f;
        qvDebugPrintLine(text, "Cursors Count  %2.2f / %2.2f ", D(selected->replayKeyPhase), D(interval));
        qvDebugPrintLine(text, "Cursors Beziers %2.2f blend %2.2f ", D(along), D(selected->replayBlendStart));
        qvDebugPrintLine(text, "Yaw %2.2f Roll %2.2f", D(selected->bodyYawAngle), D(selected->bodyRollAngle));
    }
    // Counts printed cars and not slots, so empty slots leave no gaps in the columns.
    int32_t shown = 0;
    for (int32_t i = 0; service.vehicles && i < service.vehicleCount; ++i) {
        const qvPhysVehicle& v = service.vehicles[i];
        if (!v.isInstalled) {
            continue;
        }
        // Two columns of cars.
        const int32_t row = shown / 2;
        // Even counts go left and odd ones right: the sixth car has shown = 5, which puts it in
        // row 2 of the right column.
        text.cursorX = shown % 2 ? kStatusSecondColumnX : kStatusCarsX;
        text.cursorY = kStatusCarsY + row * text.lineHeight;
        ++shown;
        // "Ia" covers both AI and network cars; the DriverKind text after it tells the two apart.
        qvDebugPrintLine(text, "Car %d Cs %d  : %s %s %s %s %s %s %s %d %s", i, v.slotIndex, v.vehicleName,
                         v.isPaused ? "paused " : "physics", v.isKeyframed ? "keyframed" : "runing",
                         v.driveAtSpeedActive ? "virtual" : "havok", v.aiDriven || v.networkDriven ? "Ia" : "plyr",
                         DriverKind(v), v.primaryController ? "actif" : "", v.primaryControllerTag, "");
    }
}

// Prints the timing, driveline and motion figures and a table with one column per wheel. It also
// updates oversteerPeak and previousAccel in the tuning state, so it has to run once per frame: a
// second call would decay the peak again and show acceleration differences against the same frame.
void PhysicsStatisticsDisplay(qvDebug& text, const GServicePhysics& service, const qvPhysVehicle& v) {
    const qvPhysDrivetrain& d = v.drivetrain;
    const PhysicsTimingStats& timing = service.timing;
    // A period of zero gives a frequency of zero, and the share of time printed below then becomes
    // zero as well.
    const float frequency = service.physicsPeriod > 0.0f ? 1.0f / service.physicsPeriod : 0.0f;
    text.cursorX = kStatisticsX;
    text.cursorY = kStatisticsY;
    qvDebugSetColourIndex(text, QV_DEBUG_CYAN);
    // Mean step duration times steps per second is the fraction of time spent stepping: 0.004 s at
    // 50 Hz shows 0.20.
    qvDebugPrintLine(text, "  PhysTread :%3.2f hz %2.2f of time", D(frequency), D(timing.stepDurationMean * frequency));
    qvDebugPrintLine(text, "  Locks %d ( %2.2f s )", service.lock.GetLockCount(), D(timing.stepDuration));
    qvDebugPrintLine(text, "  avg %3.2f ( %d )", D(timing.stepDurationMean), static_cast<int32_t>(timing.stepCount.load()));
    qvDebugPrintLine(text, "  accuracy %3.2f", D(timing.timerRegularity));
    // Counted here from the wheels' contact flags, to be compared with the car's own wheelsOnRoad
    // count printed beside it.
    int32_t onGround = 0;
    for (int32_t i = 0; d.wheels && i < d.wheelCount; ++i) {
        onGround += d.wheels[i].hasContact ? 1 : 0;
    }
    qvDebugPrintLine(text, "  Nb Wheels on road    :%d", v.wheelsOnRoad);
    qvDebugPrintLine(text, "  Nb Wheels on ground  :%d", onGround);
    PhysicsTuningState& t = GetPhysicsTuning();
    const float oversteer = std::fabs(v.yawSlip);
    // A larger value replaces the peak at once, a smaller one lets it sink: with a peak of 0.50
    // and an oversteer of 0.10 the next value is 0.495.
    t.oversteerPeak = std::max(oversteer, t.oversteerPeak * kOversteerPeakDecay);
    const bool tc = d.tractionControlEnabled != 0;
    // The traction control's state in its own colour, through the printer's colour tags.
    qvDebugPrintLine(text, " mode %s  Oversteer  :%2.4f ( %2.4f) TC %s(%2.4f)", HelpModeName(v), D(oversteer),
                     D(t.oversteerPeak), tc ? "[GREEN]ON[CYAN]" : "[RED]OFF[CYAN]", D(v.tcTarget));
    qvDebugPrintLine(text, " Mass %2.2f ABS Coef F : %2.2f , R : %2.2f", D(d.mass), D(d.axleAbsSlipScale[0]),
                     D(d.axleAbsSlipScale[1]));
    qvDebugPrintLine(text, "Mode %d Virtual speed %2.2f", v.driveAtSpeedActive, D(v.forwardSpeed));
    qvDebugPrintLine(text, "Phantom Mode  :%d\t Timer %2.2f", v.collisionMode, D(v.collisionModeElapsed));
    const qvPhysEngine* e = d.engine;
    // A car without an engine shows zeros in the engine lines, so the layout below keeps its
    // place.
    const float torque = e ? e->torque : 0.0f;
    const float engineSpeed = e ? e->speed : 0.0f;
    qvDebugPrintLine(text, "Instant Power :%2.2f ", D(torque * engineSpeed * kHorsePowerPerWatt));
    qvDebugPrintLine(text, "Instant Torque :%2.2f ", D(torque));
    qvDebugPrintLine(text, "Accel      :%2.2f %2.2f %2.2f", D(v.accelLocal.x), D(v.accelLocal.y), D(v.accelLocal.z));
    const float accel[3] = {v.accelLocal.x, v.accelLocal.y, v.accelLocal.z};
    qvDebugPrintLine(text, "Accel diff :%2.2f %2.2f %2.2f", D(accel[0] - t.previousAccel[0]),
                     D(accel[1] - t.previousAccel[1]), D(accel[2] - t.previousAccel[2]));
    // Stored only after the difference has been printed; stored earlier, the difference would read
    // zero.
    std::copy(accel, accel + 3, t.previousAccel);
    qvDebugPrintLine(text, "G's\t\t   :%2.2f %2.2f %2.2f", D(v.accelG[0]), D(v.accelG[1]), D(v.accelG[2]));
    qvDebugPrintLine(text, "Time until Shift %2.2f", D(v.shiftMargin));
    PrintPenetrations(text, service, v);
    // gearDelta is the pending change relative to the current gear: gear 3 with a delta of -1
    // shows NextGear 2.
    qvDebugPrintLine(text, "Gear  %d NextGear %d TimeGearing %2.2f", d.gear, d.gear + d.gearDelta, D(d.shiftTimer));
    qvDebugPrintLine(text, "Time until Shift %2.2f", D(d.shiftUrgency));
    PrintSlipstream(text, v);
    qvDebugPrintLine(text, " Engine Accel REVS %2.2f TRMIN/sec", D((e ? e->angularAcceleration : 0.0f) * kRpmPerRadian));
    qvDebugPrintLine(text, "  Engine RPM    :%2.0f ", D(engineSpeed * kRpmPerRadian));
    // 3.6 turns m/s into km/h, so 25 shows as 90.
    qvDebugPrintLine(text, "  Linear Speed  :%2.0f ", D(v.speed * 3.6f));
    qvDebugPrintLine(text, "  Trans Speed   :%2.0f ", D(d.drivelineSpeedAtClutch * kRpmPerRadian));
    qvDebugPrintLine(text, "  GearBox RPM   :%2.0f ", D(d.drivelineSpeed * kRpmPerRadian));
    qvDebugPrintLine(text, "  GearBox LOAD  :%2.0f ", D(d.drivelineReactionTorque));

    // One column per wheel.
    struct Row {
        // Each row pairs a title with a function that picks its value. Both records are passed to
        // each function, so wheel values and wheel-state values share one pointer type and one
        // printing loop.
        const char* title;
        float (*value)(const qvPhysWheel&, const qvPhysWheelStateRecord&);
    };
    // The order here is the order on the screen. A new row needs only a new entry, and its lambda
    // must capture nothing or it will not convert to the function pointer.
    static const Row kRows[] = {
        {" Grip", [](const qvPhysWheel& w, const qvPhysWheelStateRecord&) { return w.surfaceGrip; }},
        {" Lat Grip", [](const qvPhysWheel& w, const qvPhysWheelStateRecord&) { return w.lateralGrip; }},
        {" Brake Grip", [](const qvPhysWheel& w, const qvPhysWheelStateRecord&) { return w.brakeLongGrip; }},
        {" Lat for Brake Grip", [](const qvPhysWheel& w, const qvPhysWheelStateRecord&) { return w.brakeLatGrip; }},
        {" speed", [](const qvPhysWheel& w, const qvPhysWheelStateRecord&) { return w.longitudinalSpeed; }},
        {" Load", [](const qvPhysWheel& w, const qvPhysWheelStateRecord&) { return w.load; }},
        {" Lng Slip", [](const qvPhysWheel& w, const qvPhysWheelStateRecord&) { return w.slipRatioNorm; }},
        {" Lat Slip", [](const qvPhysWheel& w, const qvPhysWheelStateRecord&) { return w.slipAngleNorm; }},
        {" Lat Speed", [](const qvPhysWheel& w, const qvPhysWheelStateRecord&) { return w.lateralSpeed; }},
        {" Lat Ratio", [](const qvPhysWheel& w, const qvPhysWheelStateRecord&) {
             // The speeds are compared by size, so driving backwards gives the same ratio: 2 m/s
             // sideways at 20 m/s along shows 0.10. Below the minimum speed the quotient would
             // grow without meaning, and zero is shown.
             const float along = std::fabs(w.longitudinalSpeed);
             return along < kLatRatioMinSpeed ? 0.0f : std::fabs(w.lateralSpeed) / along;
         }},
        {" Smoke", [](const qvPhysWheel&, const qvPhysWheelStateRecord& s) { return s.wheelSlipLevel; }},
        {" Standing RH", [](const qvPhysWheel& w, const qvPhysWheelStateRecord&) { return w.restHubPosition.y; }},
        {" Real     RH", [](const qvPhysWheel& w, const qvPhysWheelStateRecord&) { return w.hubPosition.y; }},
        {" Speed  GRD", [](const qvPhysWheel&, const qvPhysWheelStateRecord& s) { return s.groundHeightRate; }},
        {" Height GRD", [](const qvPhysWheel&, const qvPhysWheelStateRecord& s) { return s.heightAboveGround; }},
        {" Height Max", [](const qvPhysWheel&, const qvPhysWheelStateRecord& s) { return s.groundDropPeak; }},
        {" Height [0-1]", [](const qvPhysWheel&, const qvPhysWheelStateRecord& s) { return s.groundDropRatio; }},
    };
    // Stands in for a wheel without a state record, so its cells show the record's defaults and no
    // null is dereferenced.
    static const qvPhysWheelStateRecord kNoState;
    // The title column comes first, then 64 pixels per wheel: wheel 0 starts at x 210 and wheel 3
    // at 402.
    const auto column = [](int32_t wheel) { return kStatisticsTableX + kTableTitleWidth + kTableColumnWidth * wheel; };
    int32_t y = kStatisticsTableY;
    qvDebugPrintAt(text, kStatisticsTableX, y, "Wheel Param");
    for (int32_t i = 0; d.wheels && i < d.wheelCount; ++i) {
        qvDebugPrintAt(text, column(i), y, "%d", i);
    }
    for (const Row& row : kRows) {
        // Moved down before printing, which keeps the first row clear of the header line.
        y += text.lineHeight;
        qvDebugPrintAt(text, kStatisticsTableX, y, "%s", row.title);
        for (int32_t i = 0; d.wheels && i < d.wheelCount; ++i) {
            const qvPhysWheelStateRecord* state = v.WheelState(i);
            qvDebugPrintAt(text, column(i), y, "%2.2f", D(row.value(d.wheels[i], state ? *state : kNoState)));
        }
    }
}

// Prints the six clutch values straight from the drivetrain, in the order of ClutchValue.
// PhysicsShowClutchFrame calls it after its exchange with the page, so the text shows what the
// clutch controller will read.
void PhysicsClutchDisplay(qvDebug& text, const qvPhysVehicle& v) {
    const qvPhysDrivetrain& d = v.drivetrain;
    text.cursorX = kClutchTextX;
    text.cursorY = kClutchTextY;
    qvDebugSetColourIndex(text, QV_DEBUG_CYAN);
    qvDebugPrintLine(text, "   Omega Idle    Coef : %f", D(d.launchLowFactor));
    qvDebugPrintLine(text, "   Omega Max     Coef : %f", D(d.launchHighFactor));
    qvDebugPrintLine(text, "   Val released  Coef : %f", D(d.engagedThreshold));
    qvDebugPrintLine(text, "   Min Omega Accel    : %f", D(d.launchAccelLimit));
    qvDebugPrintLine(text, "   Up Min Throttle    : %f", D(d.launchGainLow));
    qvDebugPrintLine(text, "   Up Max Throttle    : %f", D(d.launchGainHigh));
}
