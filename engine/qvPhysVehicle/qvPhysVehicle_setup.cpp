// The vehicle set-up from the car's physics data: kind, name, tuning, drive and gearbox, dimensions,
// wheels and suspension, engine, final drive, assists and turbo, in that order.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "qvPhysVehicle/DrivingGlobals.h"
#include "qvPhysVehicle/qvPhysEngineCurve.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysVehicleLibrary.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysStoredFloat.h"

namespace {

constexpr float kMm = 0.001f;
// Turns a value in millimetres into metres and halves it in one step, as for a wheel diameter that
// becomes a radius or free body length that is split evenly between front and rear.
constexpr float kHalfMm = 0.0005f;
constexpr float kPercent = 0.01f;
constexpr float kRpm = 0.10471976f;           // rad/s per rpm
constexpr float kKmhToMs = 1.0f / 3.6f;
constexpr float kHpPerWatt = 0.0013596193f;   // metric horsepower per W
constexpr float kInchRadius = 0.0127f;        // rim diameter in inches to a radius in metres
constexpr float kBodyHeightMargin = 0.1f;
constexpr float kCarReverse = -4.0f;
constexpr float kBikeReverse = -2.0f;
constexpr float kAwdBrakeFactor = 1.5f;
constexpr int32_t kHeavyRowMass = 3250;       // kg: above it the heavy-vehicle assist levels
constexpr int32_t kHeavyAssistLevel = 5;
constexpr float kStiffRowMass = 3500.0f;      // kg: above it the springs are 2.5 times stiffer
constexpr float kHeavyStiffness = 2.5f;
constexpr float kBikeFrontStiffness = 2.0f;
constexpr float kCarSpringFrequency = 30.0f;
constexpr float kBikeSpringFrequency = 40.0f;
constexpr float kBumpShare = 0.0625f;
constexpr float kReboundShare = 0.1f;
constexpr float kCarLoadSpring = 1.2f;
constexpr float kBikeFrontBrakeShare = 0.7f;
constexpr float kDefaultEngineInertia = 0.4f;
constexpr float kEngineInertiaUnit = 0.004f;
constexpr float kDefaultGearboxInertia = 0.25f;
constexpr float kDefaultCgHeight = 0.4f;
constexpr float kBikeEngineBrake = 0.2f;
constexpr float kComputedSpeedDrop = 104.71976f;  // 1,000 rpm below the generated maximum
constexpr float kSimCentreSplitCap = 0.4f;
constexpr float kSimSteerAngle = 45.0f;
constexpr float kSimHandbrakeTorque = 1000.0f;
constexpr float kSimCarCgHeight = 0.75f;
constexpr float kSimBikeFrontFriction = 0.9375f;
constexpr float kSimBikeRearFriction = 1.71875f;
constexpr float kSimElectronicShare = 0.4f;
constexpr int kSimElectronicValues = 3;
constexpr float kSimAiCurveLateral = 1.0f;
constexpr float kSimAiCurveSpeed = 1.4f;
// The two factors are reciprocals, so a motorbike's second response entry is slowed by 0.7 and its
// third is raised by 1/0.7. The first entry is not scaled.
constexpr float kBikeResponse[2] = {0.7f, 1.4285715f};
constexpr float kFirstResponseRate = 0.2f;
constexpr float kAssistLimit = 1.2f;
constexpr float kAssistBlend = 0.5f;
constexpr float kCarPowerCoefMax = 0.25f;
constexpr float kCarPowerCoefMin = 0.1f;
constexpr float kCarPowerCoefSlope = 0.15f * 0.0028571428f;
constexpr float kCarPowerCoefPivot = 250.0f;  // hp
constexpr float kBikePowerCoef = 0.1f;
constexpr float kPowerToWeightBase = 0.7f;
constexpr float kPowerToWeightGain = 0.3f;

// The defaults are neutral: 1 for what is multiplied and 0 for the one value that is added. A car
// without modifiers can therefore run through the same formulas.
struct Factors {
    float topSpeed = 1.0f;
    float power = 1.0f;
    float accelAddend = 0.0f;
    float response = 1.0f;
    float mass = 1.0f;
    float suspension = 1.0f;
    float brake = 1.0f;
};

Factors FactorsOf(const qvPhysCarModifiers* m) {
    Factors f;
    if (m) {
        f.topSpeed = 1.0f + m->topSpeed * kPercent;
        f.power = 1.0f + m->power * kPercent;
        f.accelAddend = m->accelCapacity * kPercent;
        f.response = 1.0f + m->response * kPercent;
        f.mass = 1.0f + m->mass * kPercent;
        f.suspension = 1.0f + m->suspension * kPercent;
        f.brake = 1.0f + m->brakeCapacity * kPercent;
    }
    return f;
}

enum class Drive { All, Front, Rear };

// Every value of one install that several steps share.
struct SetupWork {
    const uint8_t* row = nullptr;
    const qvPhysCarTexts* texts = nullptr;
    Factors factors;
    bool bike = false;
    bool simulation = false;
    Drive drive = Drive::All;
    float awdFactor = 1.0f;
    int32_t forwardGears = 0;
    float radius[2] = {};
    float tyreWidth[2] = {};
    float travel[2] = {};
    float stiffness[2] = {};
    float bump[2] = {};
    float rebound[2] = {};
    float antiRoll[2] = {};
    float brakeCoef = 0.0f;
    float centreSplit = 0.0f;
    float steerAngle = 0.0f;
    float steerAngleFactor = 1.0f;
    float responseRate = 0.0f;
    float engineInertia = 0.0f;
    float maxPowerHp = 0.0f;

    int32_t Int(size_t at) const { return CarRowInt(row, at); }
    float Mm(size_t at) const { return static_cast<float>(Int(at)) * kMm; }
    float Percent(size_t at) const { return static_cast<float>(Int(at)) * kPercent; }
    const char* Text(size_t at) const { return CarRowRef<char>(row, at); }
    // Gives 0 when the text table or the row's text is missing. Callers compare the result with
    // known codes and fall back to a default when none matches.
    uint64_t Code(size_t at) const {
        const char* text = Text(at);
        return texts && text ? texts->GetCarIdOfStringPtr(text) : 0;
    }
};

float Clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

// Maps hp per kg linearly onto 0.7 to 1, with the two points as the ends. With points 0.1 and 0.3,
// 300 hp on 1500 kg is a ratio of 0.2, so t is 0.5 and the result 0.85. Equal points give 0.7, and
// a mass of zero or less counts as ratio 0, so neither divides by zero.
float PowerToWeight(float powerHp, float mass, const float (&points)[2]) {
    const float ratio = mass > 0.0f ? powerHp / mass : 0.0f;
    const float span = points[1] - points[0];
    const float t = span != 0.0f ? (ratio - points[0]) / span : 0.0f;
    return Clamp(kPowerToWeightBase + kPowerToWeightGain * t, kPowerToWeightBase, 1.0f);
}

// Replaces the whole axle, so values taken from the class tuning are gone afterwards. Code that
// needs the axle's friction in simulation mode must read it after this call.
void ResetSimulationAxle(HandlingAxle& axle) {
    axle = HandlingAxle{};
    axle.latBrakeCoefSlow = 1.0f;
    axle.latBrakeValue13 = 1.0f;
    axle.latBrakeCoefFast = 1.0f;
}

// The final comparison succeeds only when both texts end together, so "G" matches "g" but not
// "GT". The casts are needed because tolower is undefined for negative char values other than EOF.
bool SameTextIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) {
            return false;
        }
    }
    return *a == *b;
}

// The row's floats the set-up computes with (the forward gears' ratios, both response values, the
// limiter) and the engine's torque points, each a finite number.
bool StoredFloatsOk(const uint8_t* row, int32_t forwardGears, const float* points, int32_t pointCount) {
    constexpr const char* kReader = "qvPhysVehicle::SetupFromPhysicsData";
    qvLibrary& lib = g_qvPhysVehicle;
    float ratios[kMaxForwardGears] = {};
    for (int32_t g = 0; g < forwardGears; ++g) {
        ratios[g] = CarRowFloat(row, CarRow::kGearRatios + 4 * static_cast<size_t>(g));
    }
    const float response[2] = {CarRowFloat(row, CarRow::kResponse), CarRowFloat(row, CarRow::kResponse + 4)};
    if (!qvSysStoredFloatsOk(lib, kReader, "gear ratio", ratios, static_cast<size_t>(forwardGears)) ||
        !qvSysStoredFloatsOk(lib, kReader, "response", response, 2) ||
        !qvSysStoredFloatOk(lib, kReader, "limiter rpm", CarRowFloat(row, CarRow::kLimiterRpm))) {
        return false;
    }
    // Each point is a pair of speed and torque, hence twice as many floats as points.
    return !points || pointCount < 1 ||
           qvSysStoredFloatsOk(lib, kReader, "torque point", points, 2 * static_cast<size_t>(pointCount));
}

}  // namespace

// The arena must have been started before this runs. The counts are always those of a car here;
// the caller lowers them for a motorbike afterwards, so the storage layout is the same for both
// kinds.
bool qvPhysVehicle::AllocateParts() {
    qvPhysDrivetrain& d = drivetrain;
    listener = arena.AllocZeroed(kVehicleListenerSize);
    wheelStates = static_cast<qvPhysWheelState*>(arena.AllocZeroed(kWheelStateSize * kCarWheelCount));
    // The counts are in place before the drivetrain carves its arrays from the arena.
    d.wheelCount = kCarWheelCount;
    d.axleCount = kCarAxleCount;
    d.antiRollBarCount = kCarAntiRollBarCount;
    d.driveRecordCount = kDriveRecordCount;
    if (!listener || !wheelStates || !d.Allocate(arena)) {
        QV_LOG_ERR(g_qvPhysVehicle, "qvPhysVehicle::SetupFromPhysicsData: the arena of %zu bytes is too small",
                   arena.capacity);
        return false;
    }
    scratch = static_cast<uint8_t*>(arena.AllocAligned16(kVehicleScratchSize));
    QV_GUARD_RET(g_qvPhysVehicle, scratch != nullptr, false,
                 "qvPhysVehicle::SetupFromPhysicsData: no room for the %zu-byte scratch", kVehicleScratchSize);
    return true;
}

// Returns the engine, which lives in this vehicle's arena, or null on failure. A null row leaves
// the vehicle untouched, but a later failure leaves it partly overwritten with its old arena
// contents given up. The torque points are pairs of rad/s and torque; they are copied, so the
// caller's array need not outlive the call.
qvPhysEngine* qvPhysVehicle::SetupFromPhysicsData(const float* points, int32_t pointCount, const uint8_t* row,
                                                  const qvPhysCarModifiers* modifiers, uint8_t flagA, uint8_t flagB) {
    QV_GUARD_NULL(g_qvPhysVehicle, row, nullptr);
    DrivingGlobals& globals = GetDrivingGlobals();
    SetupWork w;
    w.row = row;
    w.texts = GetCarTexts();
    const qvPhysCarTexts* texts = w.texts;
    qvPhysDrivetrain& d = drivetrain;

    // 1. Kind and parts: four wheels and three axles are carved in every case.
    const char* bikeClass = texts ? texts->GetCarString(CarText::kMotorbikeClass) : nullptr;
    // Compares pointers, not characters: the row's class text must be the very string the text
    // table hands out. Without a text table the vehicle is set up as a car.
    w.bike = bikeClass && w.Text(CarRow::kClass) == bikeClass;
    d.Init();
    d.isBike = w.bike ? 1 : 0;
    // Starting again at the base gives up everything the last set-up carved. The pointers are
    // cleared with it, so a failed allocation does not leave them aimed at storage that is about
    // to be reused.
    arena.Start(arena.base, arena.capacity);
    scratch = nullptr;
    listener = nullptr;
    wheelStates = nullptr;
    if (!AllocateParts()) {
        return nullptr;
    }
    // Must follow the allocation, which is sized for a car. The wheel count of 2 also steers the
    // axle and side arithmetic of the wheel loop, and the zero counts leave a motorbike without
    // axle or anti-roll bar records.
    if (w.bike) {
        d.wheelCount = 2;
        d.axleCount = d.antiRollBarCount = d.driveRecordCount = 0;
    }

    // 2, 3. Modifiers and name.
    w.factors = FactorsOf(modifiers);
    const char* brand = w.Text(CarRow::kBrandText);
    const char* model = w.Text(CarRow::kModelText);
    // The precision caps the brand at 15 characters, so the returned length is at most 15 and can
    // serve as the offset for the model text. No separator is put between them, and a model that
    // is too long is cut off.
    const int brandLength = snprintf(vehicleName, sizeof vehicleName, "%.15s", brand ? brand : "");
    snprintf(vehicleName + brandLength, sizeof vehicleName - static_cast<size_t>(brandLength), "%s", model ? model : "");

    // 4, 5. Tuning.
    tuning = w.bike ? GetHandlingTuning().bike : GetHandlingTuning().car;
    tuning.ClearVehicleTail();
    // Either flag alone keeps this vehicle out of the simulation mode, even while the global
    // switch is on.
    w.simulation = globals.simulationMode && !flagA && !flagB;
    tuning.simulationTuning = w.simulation ? 1 : 0;
    // The simulation mode drives without the pedal shaping, steering limits and grip help.
    noDrivingAids = tuning.simulationTuning;
    // The boost depends on a modifiers object being passed, not on its contents: one with all
    // percentages at zero still gets it.
    if (modifiers) {
        const float boost = w.simulation ? globals.simulationLateralFrictionBoost : globals.lateralFrictionBoost;
        tuning.front.lateralFriction *= boost;
        tuning.rear.lateralFriction *= boost;
    }

    // 6. Drive and gearbox.
    const uint64_t driveCode = w.Code(CarRow::kDriveCode);
    // Four-wheel drive is the fallback for any code that is neither rear nor front.
    w.drive = driveCode == CarText::kRearDrive ? Drive::Rear : driveCode == CarText::kFrontDrive ? Drive::Front : Drive::All;
    const uint64_t gearboxCode = w.Code(CarRow::kGearboxCode);
    d.manualGearbox = gearboxCode == CarText::kManualGearbox || gearboxCode == CarText::kManualGearbox2 ? 1 : 0;
    w.forwardGears = row[CarRow::kForwardGears];
    // The count is a single byte from the row and may be as high as 255. It has to be checked
    // before the ratios are read, because it bounds the writes into fixed arrays.
    QV_GUARD_RET(g_qvPhysVehicle, w.forwardGears >= 1 && w.forwardGears <= kMaxForwardGears, nullptr,
                 "qvPhysVehicle::SetupFromPhysicsData: %d forward gears (1..%d)", w.forwardGears, kMaxForwardGears);
    if (!StoredFloatsOk(row, w.forwardGears, points, pointCount)) {
        return nullptr;
    }
    // Reverse is fixed per kind of vehicle, not read from the row, and its negative sign turns the
    // wheels backwards.
    d.gearRatios[kGearReverse] = w.bike ? kBikeReverse : kCarReverse;
    d.gearRatios[kGearNeutral] = 0.0f;
    for (int32_t g = 0; g < w.forwardGears; ++g) {
        d.gearRatios[kGearFirst + g] = CarRowFloat(row, CarRow::kGearRatios + 4 * static_cast<size_t>(g));
    }
    // Counts reverse and neutral as well as the forward gears, so the highest gear sits at
    // gearCount - 1. The final drive relies on that.
    d.gearCount = w.forwardGears + kGearFirst;
    w.awdFactor = w.drive == Drive::All ? kAwdBrakeFactor : 1.0f;

    // 7. Dimensions.
    const int32_t length = w.Int(CarRow::kLength);
    const int32_t wheelbase = w.Int(CarRow::kWheelbase);
    // The front overhang is taken from the row, else from what the rear leaves, else as half of
    // the rest. For a length of 4500 mm and a wheelbase of 2700 mm, a rear overhang of 1000 mm
    // leaves 0.8 m in front; with neither given, both ends get 0.9 m.
    float frontOverhang = 0.0f;
    if (w.Int(CarRow::kFrontOverhang) != 0) {
        frontOverhang = w.Mm(CarRow::kFrontOverhang);
    } else if (w.Int(CarRow::kRearOverhang) != 0) {
        frontOverhang = static_cast<float>(length - wheelbase - w.Int(CarRow::kRearOverhang)) * kMm;
    } else {
        frontOverhang = static_cast<float>(length - wheelbase) * kHalfMm;
    }
    w.travel[0] = w.Mm(CarRow::kTravel);
    w.travel[1] = w.Mm(CarRow::kTravel + 4);
    d.bodySize[0] = w.Mm(CarRow::kWidth);
    // The body box is lower than the car by the front suspension travel and a fixed margin. A
    // height of 1400 mm with 150 mm of travel gives 1.15 m.
    d.bodySize[1] = w.Mm(CarRow::kHeight) - w.travel[0] - kBodyHeightMargin;
    d.bodySize[2] = static_cast<float>(length) * kMm;
    // Distance from the middle of the body to the front axle. A car 4.5 m long with 0.8 m of front
    // overhang gives 2.25 - 0.8 = 1.45 m.
    d.bodySize[3] = d.bodySize[2] * 0.5f - frontOverhang;
    d.wheelbase = static_cast<float>(wheelbase) * kMm;
    d.centreToFrontAxle = d.bodySize[3];
    d.groundClearance[0] = w.bike ? 0.0f : w.Mm(CarRow::kGroundClearance);
    d.groundClearance[1] = w.bike ? 0.0f : w.Mm(CarRow::kGroundClearance + 4);

    // 8. Wheels.
    const uint8_t* brandRow = CarRowRef<uint8_t>(row, CarRow::kBrandRow);
    const char* traffic = texts ? texts->GetBrandString(CarText::kTrafficBrand) : nullptr;
    // Another pointer comparison: the brand name must be the text table's own string. The flag
    // also selects the extra damping factor for these vehicles in the suspension step.
    wheelSizeFromRow = brandRow && traffic && CarRowRef<char>(brandRow, CarRow::kBrandName) == traffic ? 1 : 0;
    const uint8_t* tyreRow = CarRowRef<uint8_t>(row, CarRow::kTyreRow);
    // A traffic row gives its wheel diameters in millimetres; an axle it leaves without one takes the
    // tyre row's size, like every other car. A wheel without a radius would roll at 0/0 rad/s.
    const float tyreRadius =
        tyreRow ? static_cast<float>(CarRowInt(tyreRow, CarRow::kRimDiameter)) * kInchRadius +
                      static_cast<float>(CarRowInt(tyreRow, CarRow::kTyreWidth)) *
                          static_cast<float>(CarRowInt(tyreRow, CarRow::kTyreAspect)) * kPercent * kMm
                : 0.0f;
    const size_t diameterFields[2] = {CarRow::kFrontWheelDiameter, CarRow::kRearWheelDiameter};
    for (int32_t axle = 0; axle < 2; ++axle) {
        const int32_t diameter = wheelSizeFromRow ? w.Int(diameterFields[axle]) : 0;
        w.radius[axle] = diameter > 0 ? static_cast<float>(diameter) * kHalfMm : tyreRadius;
        QV_GUARD_RET(g_qvPhysVehicle, w.radius[axle] > 0.0f, nullptr,
                     "qvPhysVehicle::SetupFromPhysicsData: %s has no tyre sizes", vehicleName);
    }
    // Without a tyre row the widths stay zero. Only a traffic vehicle with both diameters in its
    // own row gets this far in that case.
    if (tyreRow) {
        w.tyreWidth[0] = static_cast<float>(CarRowInt(tyreRow, CarRow::kTyreWidth)) * kMm;
        w.tyreWidth[1] = static_cast<float>(CarRowInt(tyreRow, CarRow::kRearTyreWidth)) * kMm;
    }
    suspensionOffset[0] = w.Mm(CarRow::kOffset);
    suspensionOffset[1] = w.Mm(CarRow::kOffset + 4);

    // 9. Mass distribution.
    if (w.Int(CarRow::kFrontShare) != 0) {
        frontWeightShare = w.Percent(CarRow::kFrontShare);
    } else {
        const uint64_t code = w.Code(CarRow::kWeightCode);
        frontWeightShare = code == CarText::kFrontHeavy ? 0.55f : code == CarText::kRearHeavy ? 0.45f : 0.5f;
    }
    cgHeightRatio = w.Int(CarRow::kCgHeight) != 0 ? w.Percent(CarRow::kCgHeight) : kDefaultCgHeight;

    // 10. Mass, heavy-vehicle assists, brake share.
    const int32_t rowMass = w.Int(CarRow::kMass);
    d.mass = static_cast<float>(rowMass) * w.factors.mass;
    // Judged by the row's mass, without the modifier, while the stiffer springs in the wheel step
    // go by the modified mass. A row of 3200 kg with 10 percent added is 3520 kg: it gets the
    // stiffer springs but keeps assist level 1.
    const int32_t heavyLevel = rowMass > kHeavyRowMass ? kHeavyAssistLevel : 1;
    d.frontBrakeShare = w.bike ? kBikeFrontBrakeShare : w.Percent(CarRow::kFrontBrake);

    // 11. Suspension.
    const float freq = w.bike ? kBikeSpringFrequency : kCarSpringFrequency;
    const float rearFactor = w.bike ? 2.0f : 1.0f;
    // These globals are shared, so each set-up overwrites them with the values for its own kind.
    // The formulas below use the local copies.
    globals.springFrequency = freq;
    globals.springRearFactor = rearFactor;
    const float SC = globals.suspensionRateCoef;
    const float k = w.Percent(CarRow::kStiffness);
    const float s = w.factors.suspension;
    // Stiffness grows with the mass resting on the axle: the front takes its weight share and the
    // rear the remainder. A motorbike's rear spring is doubled here, its front spring only in the
    // wheel step.
    w.stiffness[0] = w.Percent(CarRow::kSpring) * 2.0f * freq * d.mass * frontWeightShare * SC * k * s;
    w.stiffness[1] = s * w.Percent(CarRow::kSpring + 4) * 2.0f * freq * d.mass * (1.0f - frontWeightShare) * SC * rearFactor * k;
    for (int a = 0; a < 2; ++a) {
        const float damper = w.Percent(CarRow::kDamper + 4 * static_cast<size_t>(a));
        // The stiffness already contains s and k, so damping follows the square of both: a
        // suspension factor of 1.1 raises it by 1.21. It is computed before the wheel step
        // stiffens the springs of heavy cars and motorbike fronts, so those factors do not reach
        // the dampers.
        w.bump[a] = s * damper * k * w.stiffness[a] * kBumpShare;
        w.rebound[a] = s * damper * k * w.stiffness[a] * kReboundShare;
        // Anti-roll stiffness depends on the axle's travel and not on its spring, so mass and the
        // suspension modifier have no effect on it.
        w.antiRoll[a] = globals.springGlobal * w.travel[a] * w.Percent(CarRow::kAntiRoll + 4 * static_cast<size_t>(a)) * 2.0f;
        if (wheelSizeFromRow) {
            w.bump[a] *= globals.dampingFactor;
        }
    }

    // 12. Simulation tuning.
    w.brakeCoef = globals.brakeTorqueCoef;
    w.centreSplit = w.Percent(CarRow::kCentreSplit);
    w.steerAngle = static_cast<float>(w.Int(CarRow::kSteerAngle));
    w.steerAngleFactor = globals.steeringAngleFactor;
    w.responseRate = CarRowFloat(row, CarRow::kResponse + 4);
    d.rearHandbrakeTorque = 0.0f;
    // These are the values for normal driving. The simulation branch sets them again after it has
    // reset the axles.
    d.axleFriction[0] = tuning.front.friction;
    d.axleFriction[1] = tuning.rear.friction;
    if (w.simulation) {
        w.brakeCoef = globals.simulationBrakeTorqueCoef[w.bike ? 1 : 0];
        const SimulationBrakeShares& shares = globals.simulationFrontBrakeShare;
        // In simulation the drive layout alone decides the brake share, replacing both the row's
        // percentage and the fixed share of a motorbike.
        d.frontBrakeShare = w.drive == Drive::All ? shares.allWheel : w.drive == Drive::Front ? shares.front : shares.rear;
        if (w.drive == Drive::All) {
            // The cap only lowers the split: 0.5 becomes 0.4, while 0.3 stays as it is.
            w.centreSplit = std::min(w.centreSplit, kSimCentreSplitCap);
        }
        tuning.gravityCoef = tuning.massCoef = tuning.inertiaCoef = 1.0f;
        tuning.pullDownGravity = tuning.pullDownHeightSpan = 0.0f;
        ResetSimulationAxle(tuning.front);
        ResetSimulationAxle(tuning.rear);
        w.responseRate *= 2.0f;
        tuning.aeroDensity = 1.7f;
        tuning.aeroSpeedSquared[0] = 400.0f;
        tuning.aeroSpeedSquared[1] = 10000.0f;
        tuning.aeroLength[0] = 5.0f;
        tuning.aeroLength[1] = 50.0f;
        tuning.aeroWidth[0] = 7.5f;
        tuning.aeroWidth[1] = 35.0f;
        tuning.aeroWidth[2] = 2.0f;
        tuning.aeroDensity2 = 0.7f;
        w.steerAngle = kSimSteerAngle;
        w.steerAngleFactor = 1.0f;
        d.rearHandbrakeTorque = kSimHandbrakeTorque;
        tuning.cgHeightCoef = w.bike ? 0.0f : kSimCarCgHeight;
        // Has to happen before the engine step, which reads this value to build the
        // closed-throttle torque.
        tuning.engineBrakePower *= 0.5f;
        // Read again here because the reset has replaced the axle tuning; the friction is now the
        // default of a fresh HandlingAxle.
        d.axleFriction[0] = tuning.front.friction * (w.bike ? kSimBikeFrontFriction : 1.0f);
        d.axleFriction[1] = tuning.rear.friction * (w.bike ? kSimBikeRearFriction : 1.0f);
        for (int i = 0; i < kSimElectronicValues; ++i) {
            tuning.electronicParamValues[i] *= kSimElectronicShare;
        }
        // Unlike the tuning values above, which belong to this vehicle, these two are shared
        // globals.
        globals.aiCurveLateralFactor = kSimAiCurveLateral;
        globals.aiCurveSpeedFactor = kSimAiCurveSpeed;
    }

    // 13. Brake torque.
    const float brakeAwd = w.simulation ? 1.0f : w.awdFactor;
    // Divides the total evenly among the wheels. With a coefficient of 10, a 1600 kg car gets 4000
    // per wheel, or 6000 with the four-wheel-drive factor.
    d.maxBrakeTorque = brakeAwd * d.mass * w.brakeCoef / (w.bike ? 2.0f : 4.0f);

    // 14. Inertias, grip and capacities.
    w.engineInertia = w.Int(CarRow::kEngineInertia) != 0 ? static_cast<float>(w.Int(CarRow::kEngineInertia)) * kEngineInertiaUnit
                                                         : kDefaultEngineInertia;
    gearboxInertiaBase = w.Int(CarRow::kGearboxInertia) != 0 ? w.Percent(CarRow::kGearboxInertia) : kDefaultGearboxInertia;
    if (w.simulation) {
        w.engineInertia *= 0.5f;
        gearboxInertiaBase *= 0.5f;
    }
    d.gearboxInertia = gearboxInertiaBase;
    d.drivelineInertia = gearboxInertiaBase;
    gripCoef = static_cast<float>(w.Int(CarRow::kGrip));
    // The acceleration modifier is added while the brake modifier multiplies. With 80 in the row
    // and a modifier of 5, acceleration becomes 0.85 and braking 0.84.
    accelCapacity = w.factors.accelAddend + w.Percent(CarRow::kAccelCapacity);
    brakeCapacity = w.Percent(CarRow::kBrakeCapacity) * w.factors.brake;
    overturnCapacity = w.Percent(CarRow::kOverturn);
    d.steeringSharpness = w.Percent(CarRow::kSharpness);

    // 15, 16. Engine.
    const float rowPowerHp = static_cast<float>(w.Int(CarRow::kPower)) * w.factors.power;
    const float brakePower = tuning.engineBrakePower * (w.bike ? kBikeEngineBrake : 1.0f);
    // Both curves get the same number of points: the caller's own count, or the fixed size of the
    // computed curve.
    const int32_t curvePoints = points && pointCount >= 1 ? pointCount : kComputedCurvePoints;
    auto* engine = static_cast<qvPhysEngine*>(arena.AllocAligned16(sizeof(qvPhysEngine)));
    auto* full = static_cast<float*>(arena.Alloc(sizeof(float) * 2 * static_cast<size_t>(curvePoints)));
    auto* closed = static_cast<float*>(arena.Alloc(sizeof(float) * 2 * static_cast<size_t>(curvePoints)));
    QV_GUARD_RET(g_qvPhysVehicle, engine && full && closed, nullptr,
                 "qvPhysVehicle::SetupFromPhysicsData: the arena cannot hold the engine and two curves of %d points",
                 curvePoints);
    // The arena only supplies raw storage, so the object has to be constructed here before any
    // field is set.
    new (engine) qvPhysEngine;
    engine->fullCurve = full;
    engine->closedCurve = closed;
    engine->fullCurveCount = engine->closedCurveCount = curvePoints;
    d.engine = engine;
    if (points && pointCount >= 1) {
        // Finds the torque peak and the power peak in one pass; they usually lie at different
        // speeds. For (100, 200), (300, 250) and (500, 200), torque peaks at 300 rad/s, but power
        // peaks at 500 with 100,000 W, about 136 hp. The strict comparisons keep the first of
        // equal peaks.
        float peakTorque = points[1];
        float peakTorqueSpeed = points[0];
        float peakPower = points[0] * points[1];
        float peakPowerSpeed = points[0];
        float torqueAtPeakPower = points[1];
        int32_t peakTorqueIndex = 0;
        for (int32_t i = 1; i < pointCount; ++i) {
            const float speed = points[2 * i];
            const float torque = points[2 * i + 1];
            if (torque > peakTorque) {
                peakTorque = torque;
                peakTorqueSpeed = speed;
                peakTorqueIndex = i;
            }
            if (speed * torque > peakPower) {
                peakPower = speed * torque;
                peakPowerSpeed = speed;
                torqueAtPeakPower = torque;
            }
        }
        const float pointsHp = peakPower * kHpPerWatt;
        // Both values are divisors further down, so points without positive power or torque cannot
        // be used.
        QV_GUARD_RET(g_qvPhysVehicle, pointsHp > 0.0f && peakTorque > 0.0f, nullptr,
                     "qvPhysVehicle::SetupFromPhysicsData: the torque points of %s give no power", vehicleName);
        // The points give the shape and the row gives the height. If they yield 136 hp and the row
        // asks for 272, L is 2 and every torque doubles at unchanged speed.
        const float L = rowPowerHp / pointsHp;
        powerToWeightFactor = PowerToWeight(rowPowerHp, d.mass, globals.powerToWeightPoints);
        for (int i = 0; i < pointCount; ++i) {
            full[2 * i] = points[2 * i];
            full[2 * i + 1] = points[2 * i + 1] * L;
        }
        engine->peakTorqueSpeed = peakTorqueSpeed;
        engine->maxSpeed = static_cast<float>(w.Int(CarRow::kMaxRpm)) * kRpm;
        engine->peakPowerSpeed = peakPowerSpeed;
        engine->maxTorque = peakTorque * L;
        engine->inertia = w.engineInertia;
        engine->engineBrakeTorque = -torqueAtPeakPower * brakePower;
        const float B = brakePower;
        for (int32_t i = 0; i < pointCount; ++i) {
            closed[2 * i] = points[2 * i];
            // Below the torque peak the braking fraction grows by point index from B/4 to B. With
            // B at 0.4 and the peak at index 4, point 0 gives -0.1 and point 2 gives -0.25. The
            // condition also keeps the divisor above zero: a peak at index 0 never enters this
            // branch.
            if (i < peakTorqueIndex) {
                const float v = Clamp(-B / 4.0f + (-B + B / 4.0f) * static_cast<float>(i) / static_cast<float>(peakTorqueIndex),
                                      -B, -B / 4.0f);
                closed[2 * i + 1] = v * (torqueAtPeakPower / peakTorque) * full[2 * i + 1];
            } else {
                closed[2 * i + 1] = engine->engineBrakeTorque;
            }
        }
        engine->fromTorquePoints = true;
    } else {
        powerToWeightFactor = PowerToWeight(rowPowerHp, d.mass, globals.computedPowerToWeightPoints);
        const float torque = static_cast<float>(w.Int(CarRow::kTorque));
        const float powerRpm = static_cast<float>(w.Int(CarRow::kPowerRpm));
        const float* margins = globals.engineSpeedMarginsRpm;
        const float* tp = globals.torquePoints;
        qvPhysEngineDescription desc;
        desc.maxTorque = torque;
        // Keeps the speeds in order for the curve fit: peak torque at least one margin below peak
        // power, and the maximum at least the other margin above it. With a margin of 500, peak
        // power at 6000 rpm pulls a torque peak at 5800 down to 5500.
        desc.maxTorqueRpm = std::min(static_cast<float>(w.Int(CarRow::kTorqueRpm)), powerRpm - margins[0]);
        desc.maxPowerHp = rowPowerHp;
        desc.maxPowerRpm = powerRpm;
        desc.maxSpeedRpm = std::max(static_cast<float>(w.Int(CarRow::kMaxRpm)), powerRpm + margins[1]);
        desc.endValue = torque * 0.5f;
        // The share of peak torque at the start of the curve falls from 0.8 to 0.5 as torque goes
        // from the first point to the second, with 0.65 halfway. Equal points give 0.8 instead of
        // a division by zero.
        const float e = tp[1] != tp[0] ? Clamp(0.8f - 0.3f * (torque - tp[0]) / (tp[1] - tp[0]), 0.5f, 0.8f) : 0.8f;
        desc.startValue = e * torque;
        desc.engineBrakeFactor = brakePower;
        static constexpr float kCarHandles[kEngineCurveHandles] = {0.25f, 0.5f, 0.25f, 0.25f, 0.0f, 0.0f, 0.0f};
        static constexpr float kBikeHandles[kEngineCurveHandles] = {0.023438f, 0.5f, 0.25f, 0.25f, 1.052735f, 0.25f, 0.0f};
        std::copy_n(w.bike ? kBikeHandles : kCarHandles, kEngineCurveHandles, desc.handle);
        desc.inertia = w.engineInertia;
        qvPhysEngineCurve::Fit(desc, d.gearboxSpeeds, 2);
        engine->FillCurves(desc);
        // FillCurves comes first, since this lowers the value it leaves. The default rev limit and
        // the final drive below both work from the lowered speed.
        engine->maxSpeed -= kComputedSpeedDrop;
        engine->fromTorquePoints = false;
    }
    engine->torqueScale = 1.0f;
    // Can only be applied now, because the factor is worked out in either engine branch. It lies
    // between 0.7 and 1, so a car weak for its mass gets less tyre friction.
    d.axleFriction[0] *= powerToWeightFactor;
    d.axleFriction[1] *= powerToWeightFactor;
    engine->Reset();
    for (int i = 0; i < 3; ++i) {
        engine->rowWords[i] = static_cast<uint32_t>(w.Int(CarRow::kEngineWords + 4 * static_cast<size_t>(i)));
    }

    // 17. Rev limiter.
    const float limiterRpm = CarRowFloat(row, CarRow::kLimiterRpm);
    // A limiter of zero means none is given and the engine's maximum serves instead, so both
    // engine branches must have set maxSpeed by now.
    engine->revLimiterSpeed = limiterRpm != 0.0f ? limiterRpm * kRpm : engine->maxSpeed;

    // 18. Final drive.
    const float topSpeed = static_cast<float>(w.Int(CarRow::kTopSpeed)) * kKmhToMs * w.factors.topSpeed;
    const float topRatio = d.gearRatios[d.gearCount - 1];
    // The final drive divides by both values, so a missing top speed or top gear ratio ends the
    // set-up.
    QV_GUARD_RET(g_qvPhysVehicle, topSpeed > 0.0f && topRatio != 0.0f, nullptr,
                 "qvPhysVehicle::SetupFromPhysicsData: %s has a top speed of %d km/h and a top ratio of %g", vehicleName,
                 w.Int(CarRow::kTopSpeed), static_cast<double>(topRatio));
    // Chosen so that the engine reaches maxSpeed in top gear at the top speed, on the rear wheel
    // radius. With 700 rad/s, a coefficient of 1, a radius of 0.35 m, 70 m/s and a top ratio of 1,
    // the result is 3.5; the wheel then turns at 200 rad/s, which is 70 m/s.
    d.finalDrive = engine->maxSpeed * globals.finalDriveCoef * w.radius[1] / (topSpeed * topRatio);

    // 19. Per wheel.
    if (!w.bike && d.mass > kStiffRowMass) {
        w.stiffness[0] *= kHeavyStiffness;
        w.stiffness[1] *= kHeavyStiffness;
    } else if (w.bike) {
        w.stiffness[0] *= kBikeFrontStiffness;
    }
    // Kept after the extra stiffness factors but before the tuning and load coefficients that go
    // into each wheel's spring rate.
    axleSpringStiffness[0] = w.stiffness[0];
    axleSpringStiffness[1] = w.stiffness[1];
    // The shift is 1 for four wheels and 0 for two, and it doubles as the side mask. Car wheel 2
    // is on axle 1, side 0; motorbike wheel 1 is on axle 1, and both motorbike wheels have side 0.
    const int32_t shift = d.wheelCount / 2 - 1;
    for (int32_t i = 0; i < d.wheelCount; ++i) {
        qvPhysWheel& wheel = d.wheels[i];
        const int32_t axle = i >> shift;
        wheel.index = i;
        wheel.side = i & shift;
        wheel.axle = axle;
        wheel.isRearWheel = axle == kAxleRear ? 1 : 0;
        wheel.radius = w.radius[axle];
        wheel.width = w.tyreWidth[axle];
        wheel.suspensionTravel = w.travel[axle];
        wheel.antiRollStiffness = w.antiRoll[axle];
        // The load coefficient stiffens car springs only. It is left out of the damping below,
        // which takes just the tuning coefficients.
        wheel.springRate = w.stiffness[axle] * tuning.springCoef * (w.bike ? 1.0f : globals.loadCoef * kCarLoadSpring);
        wheel.bumpDamping = wheel.fastBumpDamping = w.bump[axle] * tuning.springCoef;
        wheel.reboundDamping = wheel.fastReboundDamping = w.rebound[axle] * tuning.springCoef * tuning.reboundCoef;
        wheel.isSteered = axle == kAxleFront ? 1 : 0;
        wheel.hasHandbrake = axle == kAxleRear ? 1 : 0;
        if (w.bike) {
            // A motorbike drives its rear wheel whatever the drive code in the row says.
            wheel.isDriven = axle == kAxleRear ? 1 : 0;
        } else {
            // With one driven axle the two comparisons must agree: front drive matches the front
            // axle, and rear drive matches the axle that is not the front.
            wheel.isDriven = w.drive == Drive::All || (w.drive == Drive::Front) == (axle == kAxleFront) ? 1 : 0;
        }
    }
    if (w.bike) {
        d.rearDriven = 1;
    } else {
        d.frontDriven = w.drive != Drive::Rear ? 1 : 0;
        d.rearDriven = w.drive != Drive::Front ? 1 : 0;
        d.allWheelDrive = w.drive == Drive::All ? 1 : 0;
        for (int32_t a = 0; a < kCarAxleCount; ++a) {
            d.axles[a].type = kAxleOpen;
            d.axles[a].torqueScale = 1.0f;
            // Only the centre differential uses the split from the row, already capped in
            // simulation mode; the axle differentials share torque equally.
            d.axles[a].split = a == kAxleCentre ? w.centreSplit : 0.5f;
        }
        // The bar count must not exceed two, since the stiffness is stored per axle for front and
        // rear only.
        for (int32_t a = 0; a < kCarAntiRollBarCount; ++a) {
            d.antiRollBars[a].stiffness = w.antiRoll[a];
        }
    }

    // 20. Assists and response.
    for (int32_t& s : d.assistSwitch) s = 1;
    d.assistFlag = 1;
    for (float& f : d.assistFactor) f = 1.0f;
    d.assistExtra[0] = d.assistExtra[1] = 1.0f;
    d.assistLimit = kAssistLimit;
    d.assistBlend = kAssistBlend;
    d.heavyAssistLevel[0] = d.heavyAssistLevel[1] = heavyLevel;
    d.steeringAngle = w.steerAngle * w.steerAngleFactor;
    // The response modifier applies to this product only. The drag coefficient below takes the
    // row's number unscaled, so a response modifier leaves air drag as it was.
    const float responseValue = CarRowFloat(row, CarRow::kResponse) * w.factors.response;
    // The same row value is the body's drag coefficient (the physics trainer tunes it there); the air
    // density of the class tuning gives the drag force.
    baseDragCoefficient = dragCoefficient = d.dragCoefficient = CarRowFloat(row, CarRow::kResponse);
    d.dragFactor = tuning.aeroDensity;
    d.liftFactor = 0.0f;
    // The first entry has the same value as the other two but only a fifth of their rate.
    d.response[0] = {responseValue, w.responseRate * kFirstResponseRate};
    d.response[1] = {responseValue, w.responseRate};
    d.response[2] = {responseValue, w.responseRate};
    if (w.bike) {
        for (int r = 1; r < 3; ++r) {
            d.response[r].value *= kBikeResponse[r - 1];
            d.response[r].rate *= kBikeResponse[r - 1];
        }
    }

    // 21. Engine power coefficient.
    if (w.bike) {
        engine->powerCoef = kBikePowerCoef;
    } else {
        // Needs the finished curves and the torque scale set above, as it asks the engine itself
        // for its full-throttle torque at the power peak.
        const float peakWatts = engine->peakPowerSpeed * engine->GetTorque(1.0f, false, engine->peakPowerSpeed);
        const float hp = peakWatts * kHpPerWatt;
        const char* kind = w.Text(CarRow::kEngineKind);
        // An engine of kind "G" in either case gets no power coefficient. A missing kind is
        // treated like any other engine and follows the power slope.
        engine->powerCoef = kind && SameTextIgnoringCase(kind, "G")
                                ? 0.0f
                                : Clamp(kCarPowerCoefMax - kCarPowerCoefSlope * (hp - kCarPowerCoefPivot), kCarPowerCoefMin,
                                        kCarPowerCoefMax);
    }

    // 22. Turbo and temperature.
    const float maxWatts = engine->peakPowerSpeed * engine->GetTorque(1.0f, false, engine->peakPowerSpeed);
    // Both branches set the same ten fields, so a field added to one belongs in the other too. The
    // two turbo powers are shares of the engine's peak: 300,000 W gives 99,000 and 255,000.
    if (w.Int(CarRow::kTurbos) > 0) {
        engine->turboPowerLow = 0.33f * maxWatts;
        engine->turboPowerHigh = 0.85f * maxWatts;
        engine->maxBoost = 15707.96f;
        engine->boostDecay = 254.65f;
        engine->boostRate = 4000000.0f;
        engine->boostLimit2 = 15707.96f;
        engine->maxSpool = 3.0f;
        engine->boostInertia = 50.0f;
        engine->boostThreshold = 7853.98f;
        engine->spoolRate = 20.0f;
    } else {
        engine->turboPowerLow = engine->turboPowerHigh = 0.0f;
        engine->maxBoost = engine->boostLimit2 = engine->boostInertia = 99999.0f;
        engine->boostDecay = engine->boostRate = engine->maxSpool = engine->boostThreshold = engine->spoolRate = 0.0f;
    }
    engine->maxTemperature = 90.0f;
    engine->heatRate = 0.01f;
    engine->coolFraction = 0.75f;
    engine->temperature = kEngineResetTemperature;
    return engine;
}
