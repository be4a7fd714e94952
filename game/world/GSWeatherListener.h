#pragma once
// Listeners of the weather service: objects told when the weather's lighting changes, linked in one
// list through their own next link (the render service puts itself at the head). The description a
// listener receives carries the lighting vectors, the fog and four frame-constant floats.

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

class GSWeatherListener {
public:
    virtual ~GSWeatherListener() = default;
    virtual void OnWeatherStart() {}
    virtual void OnWeatherStop() {}
    virtual void OnWeatherChanged(const WeatherLightingDesc& desc) = 0;

    GSWeatherListener* nextWeatherListener = nullptr;
};
