#pragma once
// The lighting the renderer takes from the weather: five lighting vectors, the fog and four
// frame-constant floats.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

constexpr int32_t kWeatherLightingVectors = 5;
constexpr int32_t kWeatherFogFloats = 6;        // colour (r, g, b), start, end, last word
constexpr int32_t kWeatherFrameConstants = 4;

struct WeatherLightingDesc {
    qvMathVec lighting[kWeatherLightingVectors];
    float fog[kWeatherFogFloats] = {};
    float frameConstants[kWeatherFrameConstants] = {};
};
