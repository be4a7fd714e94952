#pragma once
// The tyre model of one wheel: magic-formula coefficients for the longitudinal and the lateral force,
// the slip of the peak force for each load step, and the limits of the combined-slip rule.
// Units: loads in N (the formulas take kN), slip ratio as a fraction (the longitudinal formula takes
// per cent), slip and camber angles in degrees, speeds in m/s, spin in rad/s.

#include <cstddef>
#include <cstdint>

constexpr int kTyreLongCoefs = 11;        // b0..b10
constexpr int kTyreLatCoefs = 15;         // a0..a14
constexpr int kTyrePeakTableSize = 32;    // load steps a peak table can hold
constexpr int kTyrePeakTableMin = 2;      // one segment at least
constexpr int kTyreDefaultPeakSteps = 16; // a new wheel's count
constexpr size_t kTyreRecordSize = 384;   // one stored record of the tyre bank
constexpr float kTyreSlipRatioNoContactSpeed = 20.0f;
constexpr float kDegreesPerRadian = 57.2957764f;

// Forces and slips of one combined evaluation.
struct qvPhysTyreForces {
    float longitudinal = 0.0f;
    float lateral = 0.0f;
    float slipAngleClamped = 0.0f;
    float slipRatioClamped = 0.0f;
    float slipAngleNorm = 0.0f;  // unclamped
    float slipRatioNorm = 0.0f;
};

struct qvPhysTyre {
    float maxSlipRatio = 0.0f;
    float maxSlipAngle = 0.0f;
    float slipRatioStartLooseLateral = 0.0f;
    float maxLateralLoss = 0.0f;
    int32_t peakTableCount = kTyreDefaultPeakSteps;
    float peakTableLoadRange = 0.0f;  // N covered by the peak tables
    float b[kTyreLongCoefs] = {};
    float a[kTyreLatCoefs] = {};
    float peakSlipAngle[kTyrePeakTableSize] = {};  // degrees
    float peakSlipRatio[kTyrePeakTableSize] = {};

    float GetLongitudinalForce(float loadKN, float slipRatio) const;
    float GetLateralForce(float slipAngleDeg, float camberDeg, float loadKN) const;
    qvPhysTyreForces GetCombinedForces(float slipAngleDeg, float slipRatio, float camberDeg, float loadN) const;
    // The peaks at a load (N), read between the two table entries around it.
    float GetPeakSlipAngle(float load) const;
    float PeakSlipRatioAt(float load) const;
    // The peak slip ratio reduced by the slip angle (radians) already used.
    float GetPeakSlipRatio(float load, float slipAngleRad) const;

private:
    float ReadPeakTable(const float* table, float load) const;
};

// Decodes one stored 384-byte record (little-endian, fields in the order above). A record shorter
// than 384 bytes, whose peak-table count lies outside 2..32 or that holds a float that is not a finite
// number is refused with a logged error, out left as it was.
bool qvPhysTyreDecode(const uint8_t* data, size_t size, qvPhysTyre& out);

float qvPhysTyreSlipRatio(float radius, float vLong, float vLat, float spin);
float qvPhysTyreSpinForSlip(float slipRatio, float radius, float vLong, float vLat);
// Radians: atan(vLat / vLong) forward, its negation backward, 0 without longitudinal speed.
float qvPhysSlipAngle(float vLong, float vLat);
