// Steering, driving-assist, aerodynamics and lean commands of the physics script: the speed-dependent
// steering curves, ABS and traction control, the electronic parameters and the aerodynamics of the
// record being tuned, and the driving model's sensitivity and motorbike lean.

#include <cstdio>

#include "vehicle/HandlingConfigCommands.h"
#include "vehicle/HandlingConfigCommandsLocal.h"

namespace {

// The script cannot reach these constants; SteeringHelpStraight and Sensitivity write them around
// the values it does supply.
constexpr float kStraightHelpFixed[2] = {1.25f, -0.5f};  // the first two straight-help values never change
constexpr float kSensitivityFixed[4] = {0.0f, 0.5f, 1.0f, 1.0f};  // around the two the script sets

// Arguments 2 and 3 become the last two of the four values. The fixed pair is written again on
// each call, so the array is complete whatever the record held before.
void SteeringHelpStraight(void*, qvScriptArgs& args) {
    float* help = TuningTarget().straightHelp;
    help[0] = kStraightHelpFixed[0];
    help[1] = kStraightHelpFixed[1];
    ReadValues(args, 2, help + 2, 2);
}

// With arguments 0.3 and 0.8 the six values become 0, 0.5, 1, 0.3, 1, 0.8: the script moves just
// the fourth and the sixth.
void Sensitivity(void*, qvScriptArgs& args) {
    float* values = GetDrivingGlobals().sensitivity;
    values[0] = kSensitivityFixed[0];
    values[1] = kSensitivityFixed[1];
    values[2] = kSensitivityFixed[2];
    values[3] = ArgValue(args, 2);
    values[4] = kSensitivityFixed[3];
    values[5] = ArgValue(args, 3);
}

// The breakpoints are kept once per curve; one command moves them all.
void SteeringFilterSpeed(void*, qvScriptArgs& args) {
    // The curve is taken by reference; a copy would receive the speeds and lose them at the end of
    // the pass.
    for (SteeringCurve& curve : TuningTarget().steering) {
        ReadSpeeds(args, 2, curve.speed, kHandlingCurvePoints);
    }
}

// The curve is a template argument so that one body gives a separate handler for each curve's row
// in the command table. Only the values change here; the speeds they belong to come from
// SteeringFilterSpeed, so the two commands may run in either order.
template <SteeringCurveId Curve>
void SetSteeringCurve(void*, qvScriptArgs& args) {
    ReadValues(args, 2, TuningTarget().steering[Curve].value, kHandlingCurvePoints);
}

// The fourth and fifth speeds are taken as written.
void ActiveAbsSpeed(void*, qvScriptArgs& args) {
    VehicleTuning& record = TuningTarget();
    ReadSpeeds(args, 2, record.absSpeed, kHandlingCurvePoints);
    // The first read uses up kHandlingCurvePoints arguments from index 2, so with three points the
    // extra speeds start at argument 5.
    ReadValues(args, 2 + kHandlingCurvePoints, record.absExtraSpeed, kAbsExtraPoints);
}

// Splits its values exactly as ActiveAbsSpeed splits the speeds, so a value and its speed keep the
// same index in matching arrays. Change both together.
void ActiveAbsValue(void*, qvScriptArgs& args) {
    VehicleTuning& record = TuningTarget();
    ReadValues(args, 2, record.absValue, kHandlingCurvePoints);
    ReadValues(args, 2 + kHandlingCurvePoints, record.absExtraValue, kAbsExtraPoints);
}

void ElectronicParams(void*, qvScriptArgs& args) {
    // The precision stops the copy at kElectronicParamNameSize - 1 characters, which leaves room
    // for the terminating zero; a longer name is cut.
    snprintf(TuningTarget().electronicParams, kElectronicParamNameSize, "%.*s", kElectronicParamNameSize - 1,
             args[2].text);
}

// NAME = value; with all slots named the line changes nothing.
void ElectronicParamsValue(void*, qvScriptArgs& args) {
    // Here argument 1 is the parameter's name and argument 2 the equals sign, so the value is
    // argument 3.
    TuningTarget().AddElectronicParam(args[1].text, ArgValue(args, 3));
}

void ElectronicPowerCoef(void*, qvScriptArgs& args) {
    float (&pairs)[kElectronicPowerPairs][2] = TuningTarget().electronicPower;
    for (int i = 0; i < kElectronicPowerPairs; ++i) {
        // Pair i starts at argument 2 + 2i, so pair 1 takes arguments 4 and 5.
        ReadValues(args, 2 + 2 * i, pairs[i], 2);
    }
}

// The straight-line trigger speeds are kept in three copies, all written here.
void TcStraightTrigger(void*, qvScriptArgs& args) {
    for (float (&copy)[kHandlingCurvePoints] : TuningTarget().tcStraightTrigger) {
        ReadSpeeds(args, 2, copy, kHandlingCurvePoints);
    }
}

void AeroSpeeds(void*, qvScriptArgs& args) {
    for (int i = 0; i < 2; ++i) {
        const float speed = ArgValue(args, 2 + i);
        // The square is kept, so a speed of 50 is stored as 2500; whatever reads this field has to
        // compare it with a squared speed.
        TuningTarget().aeroSpeedSquared[i] = speed * speed;
    }
}

// The script's order is not the array's: arguments 5, 6, 7 are stored as 6, 7, 5.
void AeroWidth(void*, qvScriptArgs& args) {
    float* width = TuningTarget().aeroWidth;
    width[2] = ArgValue(args, 2);
    width[0] = ArgValue(args, 3);
    width[1] = ArgValue(args, 4);
}

void AeroDensity(void*, qvScriptArgs& args) {
    TuningTarget().aeroDensity = ArgValue(args, 2);
    TuningTarget().aeroDensity2 = ArgValue(args, 3);
}

void LeanSpeedRange(void*, qvScriptArgs& args) {
    ReadSpeeds(args, 2, GetDrivingGlobals().leanSpeed, kLeanSpeedPoints);
}

// One argument fills both entries, hence the count of 2 in the command table.
void LeanCurveRange(void*, qvScriptArgs& args) {
    GetDrivingGlobals().leanCurveRange[0] = ArgValue(args, 2);
    GetDrivingGlobals().leanCurveRange[1] = ArgValue(args, 2);
}

using R = VehicleTuning;
using G = DrivingGlobals;
constexpr int kPoints = kHandlingCurvePoints;


}  // namespace

// The number in a row matches the highest argument index its handler reads: AeroWidth reads up to
// argument 4 and is listed with 4. Raise it together with the handler. Fields that take their
// arguments unchanged use the SetRecordValues and SetGlobalValues templates; the others have a
// handler above.
void RegisterSteeringCommands(GConfigCommandTable& table) {
    GAddConfigCommands(table, {
        {"STEERINGHELPSTRAIGHT", SteeringHelpStraight, 3},
        {"STEERINGHELPTURN", SetRecordValues<2, &R::turnHelp>, 3},
        {"SENSITIVTY", Sensitivity, 3},
        {"STEERINGFILTERSPEED", SteeringFilterSpeed, 4},
        {"STEERINGLIMIT", SetSteeringCurve<kSteeringLimit>, 4},
        {"STEERINGSPEED", SetSteeringCurve<kSteeringSpeed>, 4},
        {"STEERINGCENTERSPEED", SetSteeringCurve<kSteeringCenterSpeed>, 4},
        {"STEERINGSTRAIGHTSPEED", SetSteeringCurve<kSteeringStraightSpeed>, 4},
        {"STEERINGCOUNTERSPEED", SetSteeringCurve<kSteeringCounterSpeed>, 4},
        {"ACTIVEABSSPEED", ActiveAbsSpeed, 6},
        {"ACTIVEABSVALUE", ActiveAbsValue, 6},
        {"ELECTRONICPARAMS", ElectronicParams, 2},
        {"ELECTRONICPARAMSVALUE", ElectronicParamsValue, 3},
        {"ELECTRONICPOWERCOEF", ElectronicPowerCoef, 7},
        {"ACTIVETCTRIGGER", SetRecordValues<kPoints, &R::tcTrigger>, 4},
        {"ACTIVETCVALUE", SetRecordValues<kPoints, &R::tcValue>, 4},
        {"TCSTRAIGHTTRIGGER", TcStraightTrigger, 4},
        {"TCSTRAIGHTVALUE", SetRecordValues<kPoints, &R::tcStraightValue>, 4},
        {"AEROSPEEDS", AeroSpeeds, 3},
        {"AEROLENGTH", SetRecordValues<2, &R::aeroLength>, 3},
        {"AEROWIDTH", AeroWidth, 4},
        {"AERODENSITY", AeroDensity, 3},
        {"LEAN_SPEED_RANGE", LeanSpeedRange, 4},
        {"LEAN_SPEED_VAL", SetGlobalValues<kLeanValues, &G::leanValue>, 5},
        {"LEAN_CURVE_RANGE", LeanCurveRange, 2},
        {"LEAN_CURVE_VAL", SetGlobalValues<2, &G::leanCurveValue>, 3},
        {"LEAN_HEAD", SetGlobalValues<2, &G::leanHead>, 3},
    });
}
