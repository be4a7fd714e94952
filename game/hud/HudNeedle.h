#pragma once
// A needle clip of a dial movie: a value mapped onto the clip's rotation through a calibration of two
// ends and an optional knee; a calibration whose ends share the value or the angle never moves it.

#include <cstdint>

#include "qvFlash/qvFlash.h"

constexpr int32_t kHudClipPathSize = 64;

struct HudNeedleCalibration {
    float lowValue = 0.0f;
    float highValue = 0.0f;
    float lowAngle = 0.0f;   // degrees at the low value
    float highAngle = 0.0f;  // degrees at the high value
    float kneeValue = -1.0f;  // negative: no knee
    float kneeAngle = -1.0f;
};

class HudNeedle {
public:
    // The clip is "<base>/<clip>" of the movie; a null movie keeps the needle off the screen.
    void Bind(qvFlashHandle movie, const char* base, const char* clip);
    void Unbind() { movie = nullptr; }
    void Calibrate(const HudNeedleCalibration& c) { calibration = c; }
    const HudNeedleCalibration& Calibration() const { return calibration; }
    // Maps the value (clamped into its segment) to an angle and turns the clip; an uncalibrated needle
    // keeps its last value and angle.
    void Set(float value);

    float Value() const { return value; }
    float Angle() const { return angle; }
    const char* Path() const { return path; }

private:
    qvFlashHandle movie = nullptr;
    char path[kHudClipPathSize] = {};
    HudNeedleCalibration calibration;
    float value = 0.0f;
    float angle = 0.0f;
};
