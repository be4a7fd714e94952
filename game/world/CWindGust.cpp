/*
 * Varies the wind speed with random gusts and computes the wave-shaped sway of wind speed, wind
 * direction and vegetation. CWindGust carries its state from one Update to the next and adds the
 * gust to the configuration it is given; the sway functions keep no state and work from the
 * configuration passed to them. Both run on WeatherClock, so they follow the game's scaled time.
 * Until Reset has filled the ring, the gusts aim at zero.
 */
#include "world/CWindGust.h"

#include <cmath>

#include "world/WeatherTuningTargets.h"
#include "frame/GSTimer.h"
#include "qvMath/qvCRand.h"
#include "world/WeatherConfig.h"

const WindGustRow kWindGustRows[kWindGustRowCount] = {
    {1.0f, 1.0f, 2.5f},   {5.0f, 3.0f, 1.5f},    {11.0f, 6.0f, 1.0f},
    {19.0f, 10.0f, 0.75f}, {28.0f, 14.0f, 0.5f}, {38.0f, 19.0f, 0.5f},
};

namespace {

constexpr float kRandScale = 0.000030518509f;  // 1 / 32767
constexpr float kTwoPi = 6.2831855f;
constexpr float kSwayAngleScale = 0.0055555557f * 0.31830987f;
constexpr float kVegetationSwayScale = 0.1f;

float RandomUnit() { return static_cast<float>(qvCRand()) * kRandScale * 2.0f - 1.0f; }

float DistanceFromOrigin(const qvMathVec& p) { return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z); }

// The phase of the sway waves; a wave without length or period does not move.
float SwayWave(const qvMathVec& position, float spatial, float temporal) {
    // Points at the same distance from the origin sway in phase.
    return std::sin(DistanceFromOrigin(position) * spatial + temporal * WeatherClock());
}

float Rate(float k, float span) { return span != 0.0f ? k / span * kTwoPi : 0.0f; }

}  // namespace

float WeatherClock() { return GetTimer().scaledTotalTime; }

void CWindGust::Reset() {
    for (float& value : values) {
        value = RandomUnit();
    }
    gust = 0.0f;
    index = 0;
    amplitude = 0.0f;
    lastUpdate = WeatherClock();
    nextChange = lastUpdate;
}

int32_t CWindGust::FindRowIndex(float windSpeed) {
    // The search runs from the highest threshold down, so the first match is the strongest row:
    // speed 12 fails 38, 28 and 19 and stops at 11, row 2.
    for (int32_t row = kWindGustRowCount - 1; row > 0; --row) {
        if (kWindGustRows[row].threshold <= windSpeed) {
            return row;
        }
    }
    return 0;
}

// The game clock starts again at each mode: a time before the last update restarts the timing there
// rather than extrapolating the gust backwards.
void CWindGust::Update(WeatherConfig& config) {
    const float t = WeatherClock();
    if (t < lastUpdate) {
        lastUpdate = t;
        nextChange = t;
    }
    if (t >= nextChange) {
        // The slot just reached gets a fresh value for its next turn, 32 changes later.
        values[index] = RandomUnit();
        index = (index + 1) % kWindGustValueCount;
        const WindGustRow& row = FindRow(config.windSpeed);
        amplitude = row.amplitude;
        nextChange = t + row.duration;
    }
    // Covers the share of the remaining way that this step takes of the remaining time: from gust
    // 0 toward 2 with 1 s left, a 0.25 s step gives 0.5. The divisor stays above zero because
    // nextChange is now later than t.
    gust = (values[index] * amplitude - gust) / (nextChange - lastUpdate) * (t - lastUpdate) + gust;
    lastUpdate = t;
    // The gust is added in place, so the caller must supply a fresh wind speed each time or the
    // gusts pile up.
    if (config.windSpeed + gust >= 0.0f) {
        config.windSpeed += gust;
    }
}

float WeatherSwaySpeed(const WeatherConfig& config, const qvMathVec& position, float k) {
    const float wave = SwayWave(position, Rate(k, config.swayWaveLength), Rate(k, config.swayPeriod));
    return (wave * config.swayAmplitude + 1.0f) * config.windSpeed;
}

qvMathVec WeatherSwayDirection(const WeatherConfig& config, const qvMathVec& position, float k) {
    const float wave = SwayWave(position, Rate(k, config.swayWaveLength), Rate(k, config.swayPeriod));
    const float a = wave * config.swayAngle * kSwayAngleScale;
    const float dx = config.windDirection.x;
    const float dz = config.windDirection.z;
    const float s = std::sin(a);
    const float c = std::cos(a);
    // A rotation in the horizontal plane: direction (0, 0, 1) becomes (sin a, 0, cos a).
    return {s * dz + c * dx, 0.0f, c * dz - s * dx, 0.0f};
}

float WeatherVegetationSway(const WeatherConfig& config, const qvMathVec& position) {
    const float wave = SwayWave(position, Rate(1.0f, config.swayWaveLength), Rate(1.0f, config.swayPeriod));
    return (wave * g_weatherTuningTargets.vegetationSwayAmplitude + 1.0f) * config.windSpeed * config.swayFactor *
           kVegetationSwayScale;
}
