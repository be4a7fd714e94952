/*
 * Computes tyre forces from slip, camber and load, converts between wheel spin and slip, and
 * decodes stored tyre records. The combined evaluation divides both slips by the peaks its tables
 * give for the load in newtons, runs the two force formulas with the load in kilonewtons, then
 * scales the lateral force once longitudinal slip passes its threshold. Decoding fills a local
 * record and hands it over only after the count and the floats have passed their checks.
 */
#include "qvPhysVehicle/qvPhysTyre.h"

#include <algorithm>
#include <cmath>

#include "qvPhysVehicle/qvPhysVehicleLibrary.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysStoredFloat.h"

namespace {

constexpr float kNewtonsPerKiloNewton = 1000.0f;
constexpr float kPercent = 100.0f;

float Clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }
// Takes its bounds in either order, because a peak table may fall from one entry to the next and
// the lateral loss factor may lie below 1.
float ClampBetween(float v, float a, float b) { return Clamp(v, std::min(a, b), std::max(a, b)); }

// sin(C atan(Bx - E(Bx - atan Bx))), the shape both directions share.
float MagicShape(float B, float C, float E, float x) {
    const float bx = B * x;
    return std::sin(C * std::atan(bx - E * (bx - std::atan(bx))));
}

// Every float of the record feeds the force model, the unused peak-table entries included (a later
// count could reach them): each must be a number.
bool TyreFloatsOk(const qvPhysTyre& t) {
    constexpr const char* kReader = "qvPhysTyreDecode";
    qvLibrary& lib = g_qvPhysVehicle;
    return qvSysStoredFloatOk(lib, kReader, "maxSlipRatio", t.maxSlipRatio) &&
           qvSysStoredFloatOk(lib, kReader, "maxSlipAngle", t.maxSlipAngle) &&
           qvSysStoredFloatOk(lib, kReader, "slipRatioStartLooseLateral", t.slipRatioStartLooseLateral) &&
           qvSysStoredFloatOk(lib, kReader, "maxLateralLoss", t.maxLateralLoss) &&
           qvSysStoredFloatOk(lib, kReader, "peakTableLoadRange", t.peakTableLoadRange) &&
           qvSysStoredFloatsOk(lib, kReader, "b", t.b, kTyreLongCoefs) &&
           qvSysStoredFloatsOk(lib, kReader, "a", t.a, kTyreLatCoefs) &&
           qvSysStoredFloatsOk(lib, kReader, "peakSlipAngle", t.peakSlipAngle, kTyrePeakTableSize) &&
           qvSysStoredFloatsOk(lib, kReader, "peakSlipRatio", t.peakSlipRatio, kTyrePeakTableSize);
}

// A slip over its peak; a table that holds no peak gives no normalised slip rather than infinity.
float Normalise(float slip, float peak) { return peak != 0.0f ? slip / peak : 0.0f; }

}  // namespace

float qvPhysTyre::GetLongitudinalForce(float loadKN, float slipRatio) const {
    const float Fz = loadKN;
    const float C = b[0];
    const float peakFactor = b[1] * Fz + b[2];
    const float D = peakFactor * Fz;
    // The slope at the origin, B x C x D, is (b3 Fz + b4) Fz exp(-b5 Fz). Dividing it by C x D
    // cancels one Fz, so a load of 0 does not by itself make this divisor 0.
    const float B = (b[3] * Fz + b[4]) * std::exp(-b[5] * Fz) / (C * peakFactor);
    const float E = b[6] * Fz * Fz + b[7] * Fz + b[8];
    const float Sh = b[9] * Fz + b[10];
    return D * MagicShape(B, C, E, kPercent * slipRatio + Sh);
}

float qvPhysTyre::GetLateralForce(float slipAngleDeg, float camberDeg, float loadKN) const {
    const float Fz = loadKN;
    const float gamma = camberDeg;
    const float C = a[0];
    const float D = Fz * (a[1] * Fz + a[2]);
    // For a positive a[4] the sine term climbs to 1 at Fz = a[4] and falls off beyond it, so
    // stiffness does not grow without end with load; camber of either sign scales it by the same
    // factor.
    const float BCD = a[3] * std::sin(2.0f * std::atan(Fz / a[4])) * (1.0f - a[5] * std::fabs(gamma));
    const float B = BCD / (C * D);
    const float E = a[6] * Fz + a[7];
    const float Sh = a[8] * gamma + a[9] * Fz + a[10];
    const float Sv = Fz * (gamma * (a[11] * Fz + a[12]) + a[13]) + a[14];
    // Sh shifts the slip angle before the curve is read, while Sv is added after the negation and
    // so keeps its own sign.
    return -D * MagicShape(B, C, E, slipAngleDeg + Sh) + Sv;
}

float qvPhysTyre::ReadPeakTable(const float* table, float load) const {
    // The count is a public field that can be set without the decoder, so it is clamped here to
    // keep table[i + 1] inside the array.
    const int32_t count = std::clamp(peakTableCount, kTyrePeakTableMin, kTyrePeakTableSize);
    const float step = peakTableLoadRange / static_cast<float>(count);
    // Written as a negation so that a NaN step takes the first entry too, like a zero or negative
    // one.
    if (!(step > 0.0f)) {
        return table[0];
    }
    // Held to the table in floats: a load far past a small step would not fit an integer.
    const float steps = load / step;
    const int32_t last = count - 2;
    // With a range of 8000 N and 16 entries the step is 500 N: a load of 1250 gives i = 2 and t =
    // 250, halfway between entries 2 and 3. The last entry stands at 7500 N, and the clamp on the
    // result holds heavier loads to it.
    const int32_t i = steps >= static_cast<float>(last) ? last : steps > 0.0f ? static_cast<int32_t>(steps) : 0;
    const float t = load - static_cast<float>(i) * step;
    const float v = table[i] + (table[i + 1] - table[i]) * t / step;
    return ClampBetween(v, table[i], table[i + 1]);
}

float qvPhysTyre::GetPeakSlipAngle(float load) const { return ReadPeakTable(peakSlipAngle, load); }
float qvPhysTyre::PeakSlipRatioAt(float load) const { return ReadPeakTable(peakSlipRatio, load); }

float qvPhysTyre::GetPeakSlipRatio(float load, float slipAngleRad) const {
    const float used = Normalise(slipAngleRad * kDegreesPerRadian, GetPeakSlipAngle(load));
    // The two slips share a unit circle: with 0.6 of the peak angle used, 0.8 of the peak ratio is
    // left. The absolute value keeps the root real once the angle is past its peak.
    return PeakSlipRatioAt(load) * std::sqrt(std::fabs(1.0f - used * used));
}

qvPhysTyreForces qvPhysTyre::GetCombinedForces(float slipAngleDeg, float slipRatio, float camberDeg, float loadN) const {
    qvPhysTyreForces out;
    out.slipAngleNorm = Normalise(slipAngleDeg, GetPeakSlipAngle(loadN));
    out.slipRatioNorm = Normalise(slipRatio, PeakSlipRatioAt(loadN));
    out.slipAngleClamped = Clamp(out.slipAngleNorm, -maxSlipAngle, maxSlipAngle);
    out.slipRatioClamped = Clamp(out.slipRatioNorm, -maxSlipRatio, maxSlipRatio);
    const float loadKN = loadN / kNewtonsPerKiloNewton;
    // The formulas take the raw slips; the limits above are multiples of the peak slip and do not
    // cap what goes in here.
    out.longitudinal = GetLongitudinalForce(loadKN, slipRatio);
    out.lateral = GetLateralForce(slipAngleDeg, camberDeg, loadKN);
    // Longitudinal slip beyond its start costs lateral force; lateral slip never costs longitudinal.
    if (std::fabs(out.slipRatioClamped) > std::fabs(slipRatioStartLooseLateral)) {
        // The factor runs in a straight line from 1 at the start to maxLateralLoss at
        // maxSlipRatio: with start 1, maximum 3 and loss 0.4, a clamped slip of 2 gives 0.7.
        const float span = maxSlipRatio - slipRatioStartLooseLateral;
        float f = span != 0.0f ? (std::fabs(out.slipRatioClamped) - slipRatioStartLooseLateral) *
                                         (maxLateralLoss - 1.0f) / span + 1.0f
                               : maxLateralLoss;
        f = ClampBetween(f, 1.0f, maxLateralLoss);
        out.lateral *= f;
    }
    return out;
}

float qvPhysTyreSlipRatio(float radius, float vLong, float vLat, float spin) {
    const float speed = std::sqrt(vLong * vLong + vLat * vLat);
    if (speed == 0.0f) {
        return kTyreSlipRatioNoContactSpeed;
    }
    // The divisor is the whole ground speed, sideways part included. A radius of 0.3 m spinning at
    // 110 rad/s over 30 m/s straight ahead gives (33 - 30) / 30 = 0.1.
    return (spin * radius - vLong) / speed;
}

// Solves the slip ratio for spin, so 0.1 at 30 m/s and 0.3 m gives 110 rad/s again. The radius
// must not be 0, and at standstill the result is 0 for any finite slip.
float qvPhysTyreSpinForSlip(float slipRatio, float radius, float vLong, float vLat) {
    return (vLong + slipRatio * std::sqrt(vLong * vLong + vLat * vLat)) / radius;
}

float qvPhysSlipAngle(float vLong, float vLat) {
    if (vLong > 0.0f) {
        return std::atan(vLat / vLong);
    }
    if (vLong < 0.0f) {
        // The negation makes the sign follow vLat in reverse as it does forward: -10 along and 1
        // across gives about +0.1.
        return -std::atan(vLat / vLong);
    }
    return 0.0f;
}

bool qvPhysTyreDecode(const uint8_t* data, size_t size, qvPhysTyre& out) {
    QV_GUARD_RET(g_qvPhysVehicle, data != nullptr && size >= kTyreRecordSize, false,
                 "qvPhysTyreDecode: record of %zu bytes, %zu needed", data ? size : 0, kTyreRecordSize);
    const int32_t count = static_cast<int32_t>(qvSysReadLE32(data, 16));
    QV_GUARD_RET(g_qvPhysVehicle, count >= kTyrePeakTableMin && count <= kTyrePeakTableSize, false,
                 "qvPhysTyreDecode: peak table count %d outside %d..%d", count, kTyrePeakTableMin,
                 kTyrePeakTableSize);
    qvPhysTyre tyre;
    size_t at = 0;
    // Each call consumes four bytes, so the order of the assignments below is the record's layout;
    // moving one shifts every value after it.
    auto next = [&]() {
        const float v = qvSysReadLEFloat(data, at);
        at += 4;
        return v;
    };
    tyre.maxSlipRatio = next();
    tyre.maxSlipAngle = next();
    tyre.slipRatioStartLooseLateral = next();
    tyre.maxLateralLoss = next();
    tyre.peakTableCount = count;
    // Steps over the count, which was read and checked at offset 16 before the other fields.
    at += 4;
    tyre.peakTableLoadRange = next();
    for (float& v : tyre.b) v = next();
    for (float& v : tyre.a) v = next();
    for (float& v : tyre.peakSlipAngle) v = next();
    for (float& v : tyre.peakSlipRatio) v = next();
    if (!TyreFloatsOk(tyre)) {
        return false;
    }
    out = tyre;
    return true;
}
