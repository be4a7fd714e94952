#pragma once
// The gusts of the weather service: the wind speed of the wind blend varies randomly, with a rhythm
// and a strength that grow with the wind speed. A ring of 32 random values in [-1, 1] is walked one
// step per change; between changes the gust moves linearly toward the value at the ring index.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

struct WeatherConfig;

constexpr int32_t kWindGustValueCount = 32;
constexpr int32_t kWindGustRowCount = 6;

struct WindGustRow {
    float threshold;  // wind speed from which the row applies
    float amplitude;
    float duration;   // seconds between changes
};

extern const WindGustRow kWindGustRows[kWindGustRowCount];

class CWindGust {
public:
    virtual ~CWindGust() = default;
    // Draws 32 new values; gust, index and amplitude 0, the next change due now.
    virtual void Reset();
    virtual void Idle() {}
    // Applies the gust to the configuration's wind speed at the game's total time, unless the speed
    // would become negative.
    virtual void Update(WeatherConfig& config);

    // The row number for a wind speed: rows 5 down to 1 by threshold, row 0 below them all.
    static int32_t FindRowIndex(float windSpeed);
    static const WindGustRow& FindRow(float windSpeed) { return kWindGustRows[FindRowIndex(windSpeed)]; }

    float values[kWindGustValueCount] = {};
    int32_t index = 0;
    float amplitude = 0.0f;
    float lastUpdate = 0.0f;
    float nextChange = 0.0f;
    float gust = 0.0f;
};

// The game's total time the gusts and the sway run on.
float WeatherClock();

// Wind speed varying with the distance from the world origin and the time (k scales the waves).
float WeatherSwaySpeed(const WeatherConfig& config, const qvMathVec& position, float k);
// The wind direction turned about the vertical axis by a small varying angle.
qvMathVec WeatherSwayDirection(const WeatherConfig& config, const qvMathVec& position, float k);
// The vegetation's sway speed, scaled by the vegetation renderer's sway amplitude.
float WeatherVegetationSway(const WeatherConfig& config, const qvMathVec& position);
