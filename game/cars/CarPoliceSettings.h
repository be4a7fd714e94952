#pragma once
// The police's settings as the car's infringement accounting and the police read them: the
// "PoliceParams" and "Infringement" keys of "AIConfig.xml" with their defaults, the switches no key
// sets, and the switches that missions and modes set. The AI configuration holds the record and fills
// it from its file; the AI service registers it at its start. Until then the car code reads a record
// of defaults of its own.

#include <cstdint>

// Set by missions and modes.
struct CarPoliceModeSwitches {
    bool detectionSuspended = false;
    bool speedLimitDetection = true;
    bool oncomingLaneDetection = true;
    bool controlOffencesCounted = true;
    bool reportsOff = false;
};

struct CarPoliceSettings {
    // "PoliceParams", in the file's order.
    float PoliceDeleteDistance = 1000.0f;
    float PoliceSearchDistance = 500.0f;
    float PoliceCaptureDistance = 50.0f;
    float PoliceCaptureSpeed = 10.0f;
    float PoliceCaptureTime = 5.0f;
    bool PoliceForceChase = false;
    float PoliceSpawnProba = 0.5f;
    float PoliceSearchSpawnProba = 1.0f;
    bool PoliceForceDensity = true;
    float PoliceSearchMinTime = 20.0f;
    float PoliceSearchMinTimeStep = 0.0f;
    bool PoliceCanBackOnTrack = false;
    bool OutsideAllowed = true;
    bool CaptureByTime = false;
    bool CaptureBySpeed = true;
    bool NeedSpeedANDTime = true;
    bool CanCollide = true;
    bool CanCollideFromBehind = true;
    bool CanCollideFromAhead = false;
    bool CanChaseFromAhead = true;
    // No key sets these.
    bool policeSpeech = true;
    bool jailEnabled = false;
    bool witnessedOffence = false;

    // "Infringement", in the file's order.
    float InfLimit = 6.0f;
    float InfACGraceDelay = 5.0f;
    float InfGracePeriod = 2.0f;
    float InfLoweringFactor = 1.0f;
    float InfCollisionValue = 12.0f;
    float InfSpeedLimitTolerance = 1.1f;
    float InfSpeedLimitFactor = 1.0f;
    float InfOncomingLaneFactor = 1.0f;
    float InfOncomingLaneValue = 3.0f;
    float InfRedLightValue = 3.0f;
    float InfStopValue = 3.0f;
    float InfYieldValue = 3.0f;
    float InfAllowedDistToStop = 10.0f;
    float InfAllowedSpeedToStop = 1.0f;
    float InfAllowedDurationOnControl = 7.0f;
    float InfYieldObsTimeToJunc = 1.0f;
    float InfCopMalusFactor = 1.0f;
    float InfPoliceDamLimit = 30.0f;
    float InfSecondCopLimit = 18.0f;
    float InfThirdCopLimit = 30.0f;
    float InfAggressiveLimit = 30.0f;
    float WitnessedOffenceTime = 0.1f;
    float WitnessedOffenceValue = 12.0f;
    bool InfAllButCollision = true;
    bool infSwitches[3] = {false, false, false};  // no key sets them
    float infFactor = 1.0f;                        // no key sets it
    float GInfMaxValue = 100.0f;
    float GInfLoweringFactor = 0.1f;
    float GInfDestroyCar = 20.0f;
    int32_t FineCarValue = 100;
    int32_t FineSetValue = 25;
    float RecidiveTime = 180.0f;

    // Seconds within which a second hit of the same partner counts once; no key sets it.
    float partnerRepeatWindow = 0.0f;
    CarPoliceModeSwitches modes;
};

// The registered record, or the car code's own record of defaults when none is registered (null puts
// the defaults back).
CarPoliceSettings& GetCarPoliceSettings();
void SetCarPoliceSettings(CarPoliceSettings* settings);
