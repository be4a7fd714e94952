#pragma once
// Private to the physics script's command groups (handling, steering): the record being tuned and
// speed units.

#include "frame/GConfigCommand.h"
#include "qvScript/qvScript.h"
#include "qvPhysVehicle/DrivingGlobals.h"
#include "qvPhysVehicle/VehicleTuning.h"

constexpr float kKmhPerMetrePerSecond = 3.6f;  // scripts write km/h, the driving model keeps m/s

inline VehicleTuning& TuningTarget() { return GetHandlingTuning().Target(); }

inline float ArgValue(const qvScriptArgs& args, int n) { return args[n].floatValue; }
inline float ArgSpeed(const qvScriptArgs& args, int n) { return args[n].floatValue / kKmhPerMetrePerSecond; }

// Argument first + i into values[i] for count values.
inline void ReadValues(const qvScriptArgs& args, int first, float* values, int count) {
    for (int i = 0; i < count; ++i) {
        values[i] = ArgValue(args, first + i);
    }
}
inline void ReadSpeeds(const qvScriptArgs& args, int first, float* values, int count) {
    for (int i = 0; i < count; ++i) {
        values[i] = ArgSpeed(args, first + i);
    }
}

// Arguments 2 to N + 1 into an array of the record being tuned, or of the driving globals.
template <int N, float (VehicleTuning::*Field)[N]>
void SetRecordValues(void*, qvScriptArgs& args) {
    ReadValues(args, 2, TuningTarget().*Field, N);
}
template <int N, float (DrivingGlobals::*Field)[N]>
void SetGlobalValues(void*, qvScriptArgs& args) {
    ReadValues(args, 2, GetDrivingGlobals().*Field, N);
}
