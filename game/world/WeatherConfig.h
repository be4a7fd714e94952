#pragma once
// The records of the weather service: named weather configurations (light, sun, wind, clouds, fog,
// sky images, colour grading and car lighting of one kind of weather), the HDR configurations that
// HDR variants link to, and the weather descriptions that list, per day period, which configuration
// and which HDR variant apply. The configuration scripts fill them; the weather service owns them.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

constexpr int32_t kWeatherConfigNameSize = 48;   // 47 characters and the terminator
constexpr int32_t kWeatherCloudLayerMax = 8;     // cloud layer slots of one configuration
constexpr int32_t kWeatherCloudNameSize = 16;    // 15 characters and the terminator
constexpr int32_t kWeatherImageNameSize = 64;    // 63 characters and the terminator
constexpr int32_t kWeatherBalanceCount = 3;      // red, green, blue
constexpr int32_t kHdrConfigNameSize = 16;       // 15 characters and the terminator
constexpr int32_t kWeatherDescNameSize = 32;     // 31 characters and the terminator
constexpr int32_t kWeatherPeriodMax = 48;        // day periods of one description
constexpr int32_t kWeatherNoIndex = -1;          // an unset period

constexpr const char* kWeatherHdrPrefix = "HDR_";             // names of the HDR variants
constexpr const char* kWeatherUnknownName = "WEATHER_CFG_UNKNOWN";
constexpr const char* kHdrConfigDefaultName = "NoName";
constexpr const char* kHdrConfigDefaultLink = "Default";     // a period that names no HDR configuration

// Tone-mapping values of the glow and star passes for the HDR variants linked to it.
struct HdrConfig {
    char name[kHdrConfigNameSize] = "NoName";
    float brightThresholdGlow = 0.5f;
    float glowModulation = 3.0f;
    float brightThresholdStar = 0.5f;
    float starModulation = 3.0f;
};

// Colours are (r, g, b, a); directions have w = 0.
struct WeatherConfig {
    char name[kWeatherConfigNameSize] = {};
    uint8_t hdrVariant = 0;
    qvMathVec globalAmbientColor{0.0f, 0.0f, 0.0f, 1.0f};
    qvMathVec sunAmbientColor{0.0f, 0.0f, 0.0f, 1.0f};
    qvMathVec sunDiffuseColor{0.0f, 0.0f, 0.0f, 1.0f};
    qvMathVec sunSpecularColor{0.0f, 0.0f, 0.0f, 1.0f};
    qvMathVec sunDirection{0.0f, -1.0f, 0.0f, 0.0f};
    qvMathVec windDirection{1.0f, 0.0f, 0.0f, 0.0f};
    float windSpeed = 0.0f;
    qvMathVec cloudsPerlinColor{1.0f, 1.0f, 1.0f, 1.0f};
    float perlinScaleU = 1.0f;
    float perlinScaleV = 1.0f;
    float perlinCover = 0.0f;
    float perlinSharpness = 1.0f;
    float perlinOpacifier = 1.0f;
    float perlinAlphaStart = 0.0f;
    float perlinAlphaLength = 1.0f;
    char cloudNames[kWeatherCloudLayerMax][kWeatherCloudNameSize] = {};
    qvMathVec cloudColors[kWeatherCloudLayerMax] = {};
    int32_t cloudCount = 0;
    float fogStart = 0.0f;
    float fogEnd = 0.0f;
    float fogMax = 0.0f;
    qvMathVec fogColor{0.0f, 0.0f, 0.0f, 1.0f};
    qvMathVec sunCoreColor{1.0f, 1.0f, 1.0f, 1.0f};
    qvMathVec sunHaloColor{1.0f, 1.0f, 1.0f, 1.0f};
    float sunCoeff = 0.0f;
    float sunCoeffHalo = 0.0f;
    float sunMarkerSize = 0.0f;
    float sunDazzleDecreaseSpeed = 0.0f;
    float sunDazzleThreshold = 0.0f;
    float oceanAmplitude = 0.0f;
    char domeImage[kWeatherImageNameSize] = {};
    qvMathVec domeEmissive{0.0f, 0.0f, 0.0f, 1.0f};
    float cloudsEmissive = 0.0f;
    float sunEmissive = 0.0f;
    char filterImage[kWeatherImageNameSize] = {};
    char sunImage[kWeatherImageNameSize] = {};
    char sunHaloImage[kWeatherImageNameSize] = {};
    qvMathVec heightMapColor{1.0f, 1.0f, 1.0f, 1.0f};
    float heightMapContrast = 1.0f;
    float contrast = 1.0f;
    float desaturation = 0.0f;
    float balance[kWeatherBalanceCount] = {};
    float carLumMin = 0.0f;
    float carLumMax = 1.0f;
    float carGlobalFactor = 1.0f;
    float carGlobalEnv = 1.0f;
    float carAmbientFactor = 1.0f;
    float carDiffuseFactor = 1.0f;
    float carSpecularFactor = 1.0f;
    float carReflectionFactor = 1.0f;
    float carReflectionLum = 1.0f;
    float carCloudsGroundFactor = 1.0f;
    qvMathVec fogColorAdd{0.0f, 0.0f, 0.0f, 0.0f};  // additive fog colour, "FOGCOLOR_ADD" when written back
    HdrConfig* hdrConfig = nullptr;                  // the HDR configuration of an HDR variant
};

// Per day period: the index of its weather configuration and of its HDR variant, both -1 when unset.
struct WeatherDesc {
    char name[kWeatherDescNameSize] = {};
    int32_t configIndex[kWeatherPeriodMax] = {};
    int32_t hdrIndex[kWeatherPeriodMax] = {};
    int32_t periodCount = 0;
};
