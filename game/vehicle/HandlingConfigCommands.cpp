// Handling commands of the physics script: grip, friction, mass, suspension, gearbox and engine
// response. Most write the handling record being tuned (the car's, or the motorbike's while "Bike"
// runs); a few write the driving model's globals, the first player's gearbox or the player defaults.

#include "qvSys/qvSysLog.h"
#include "vehicle/HandlingConfigCommands.h"
#include "vehicle/HandlingConfigCommandsLocal.h"
#include "vehicle/PlayerControls.h"

namespace {

// Argument 2 into one value of the record being tuned.
template <float VehicleTuning::*Field>
void SetRecordValue(void*, qvScriptArgs& args) {
    TuningTarget().*Field = ArgValue(args, 2);
}

// Argument 2 into one value of the front or the rear axle.
template <HandlingAxle VehicleTuning::*Axle, float HandlingAxle::*Field>
void SetAxleValue(void*, qvScriptArgs& args) {
    (TuningTarget().*Axle).*Field = ArgValue(args, 2);
}

// Argument 2 for the front axle, argument 3 for the rear.
template <float HandlingAxle::*Field>
void SetAxlePair(void*, qvScriptArgs& args) {
    TuningTarget().front.*Field = ArgValue(args, 2);
    TuningTarget().rear.*Field = ArgValue(args, 3);
}

// One speed in km/h for both axles.
template <float HandlingAxle::*Field>
void SetAxleSpeed(void*, qvScriptArgs& args) {
    const float speed = ArgSpeed(args, 2);
    TuningTarget().front.*Field = speed;
    TuningTarget().rear.*Field = speed;
}

template <float DrivingGlobals::*Field>
void SetGlobalValue(void*, qvScriptArgs& args) {
    GetDrivingGlobals().*Field = ArgValue(args, 2);
}

void UseSteerControl(void*, qvScriptArgs& args) { TuningTarget().useSteerControl = args[2].intValue != 0; }

void SpringCoef(void*, qvScriptArgs& args) {
    TuningTarget().springCoef = ArgValue(args, 2);
    GetDrivingGlobals().springGlobal = ArgValue(args, 3);
}

// The first local player's gearbox; before the controls records exist there is no player to set.
void UseAutomatic(void* object, qvScriptArgs& args) {
    GConfigCommandTable& table = GConfigCommandTable::Of(object);
    GSConfigSettings& settings = table.host->Settings();
    if (!settings.controls || settings.localPlayerCount < 1) {
        QV_LOG_ERR(*table.library, "USEAUTOMATIC: no local player yet (NBMAXPLAYERS comes first)");
        return;
    }
    settings.controls[0].automaticGearbox = args[2].intValue != 0;
}

// The new player's steering sensitivity, a whole number.
void DefaultSensitivity(void* field, qvScriptArgs& args) {
    if (args.Count() == 2) {
        *static_cast<float*>(field) = static_cast<float>(args[2].intValue);
    }
}

// The new player's seat position: argument 3, then argument 2.
void DefaultSeatPosition(void* field, qvScriptArgs& args) {
    if (args.Count() == 3) {
        static_cast<float*>(field)[0] = ArgValue(args, 3);
        static_cast<float*>(field)[1] = ArgValue(args, 2);
    }
}

using R = VehicleTuning;
using A = HandlingAxle;
using G = DrivingGlobals;

}  // namespace

void RegisterHandlingCommands(GConfigCommandTable& table, const HandlingPlayerDefaults& playerDefaults) {
    GAddConfigCommands(table, {
        {"TORQUEPURCENTTOCONTACT", SetGlobalValue<&G::torquePercentToContact>, 2},
        {"USESTEERCONTROL", UseSteerControl, 2},
        {"USEAUTOMATIC", UseAutomatic, 2},
        {"DEFAULTSENSITIVITY", DefaultSensitivity, 2, playerDefaults.sensitivity},
        {"DEFAULTSEATPOSITION", DefaultSeatPosition, 3, playerDefaults.seatPosition},
        {"GRAVITYCOEF", SetRecordValue<&R::gravityCoef>, 2},
        {"FRONTFRICTIONCOEF", SetAxleValue<&R::front, &A::friction>, 2},
        {"REARFRICTIONCOEF", SetAxleValue<&R::rear, &A::friction>, 2},
        {"FRONTLATERALFRICTIONCOEF", SetAxleValue<&R::front, &A::lateralFriction>, 2},
        {"REARLATERALFRICTIONCOEF", SetAxleValue<&R::rear, &A::lateralFriction>, 2},
        {"FRONTLNGBRAKEFRICTIONCOEF", SetAxleValue<&R::front, &A::lngBrakeFriction>, 2},
        {"REARLNGBRAKEFRICTIONCOEF", SetAxleValue<&R::rear, &A::lngBrakeFriction>, 2},
        {"FRONTLATBRAKEFRICTIONCOEFSLOW", SetAxleValue<&R::front, &A::latBrakeCoefSlow>, 2},
        {"REARLATBRAKEFRICTIONCOEFSLOW", SetAxleValue<&R::rear, &A::latBrakeCoefSlow>, 2},
        {"FRONTLATBRAKEFRICTIONCOEFFAST", SetAxleValue<&R::front, &A::latBrakeCoefFast>, 2},
        {"REARLATBRAKEFRICTIONCOEFFAST", SetAxleValue<&R::rear, &A::latBrakeCoefFast>, 2},
        {"LATBRAKEFRICTIONSPEEDSLOW", SetAxleSpeed<&A::latBrakeSpeedSlow>, 2},
        {"LATBRAKEFRICTIONSPEEDFAST", SetAxleSpeed<&A::latBrakeSpeedFast>, 2},
        {"RESISTIVECOEF", SetAxlePair<&A::resistive>, 3},
        {"RESISTIVELATERALCOEF", SetAxlePair<&A::resistiveLateral>, 3},
        {"INERTIACOEF", SetRecordValue<&R::inertiaCoef>, 2},
        {"MASSCOEF", SetRecordValue<&R::massCoef>, 2},
        {"CGHEIGHTCOEF", SetRecordValue<&R::cgHeightCoef>, 2},
        {"REBOUNDCOEF", SetRecordValue<&R::reboundCoef>, 2},
        {"SPRINGCOEF", SpringCoef, 3},
        {"IGNITIONFADETIME", SetGlobalValue<&G::ignitionFadeTime>, 2},
        {"SHIFTTIMEMANUAL", SetGlobalValues<2, &G::shiftTimeManual>, 3},
        {"SHIFTTIMESEQUENTIAL", SetGlobalValues<2, &G::shiftTimeSequential>, 3},
        {"SHIFT2NDTO1ST", SetGlobalValue<&G::shift2ndTo1st>, 2},
        {"TORQUEINERTIAUP", SetRecordValue<&R::torqueInertiaUp>, 2},
        {"TORQUEINERTIADOWN", SetRecordValue<&R::torqueInertiaDown>, 2},
        {"ENGINEBRAKEPOWER", SetRecordValue<&R::engineBrakePower>, 2},
        {"REDLINEPURCENT", SetRecordValue<&R::redlinePercent>, 2},
        {"WHEELMAXSLIPRATIO", SetAxlePair<&A::maxSlipRatio>, 3},
        {"WHEELMAXSLIPANGLE", SetAxlePair<&A::maxSlipAngle>, 3},
        {"SLIPRATIOSTARTLOOSELATERAL", SetAxlePair<&A::slipRatioStartLooseLateral>, 3},
        {"MAXLATERALLOSS", SetAxlePair<&A::maxLateralLoss>, 3},
    });
}
