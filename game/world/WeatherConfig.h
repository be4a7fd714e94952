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

// One complete look of the sky and the light. Colours are (r, g, b, a); directions have w = 0.
// The blended fields are every float from the global ambient colour on that a script key sets: the
// sway parameters, the cloud layers, the names and the HDR link are not blended.
struct alignas(16) WeatherConfig {
    char name[kWeatherConfigNameSize] = {};
    uint8_t hdrVariant = 0;
    qvMathVec globalAmbientColor{1.0f, 1.0f, 1.0f, 1.0f};
    qvMathVec sunAmbientColor{0.4f, 0.4f, 0.4f, 1.0f};
    qvMathVec sunDiffuseColor{0.8f, 0.8f, 0.8f, 1.0f};
    qvMathVec sunSpecularColor{1.0f, 1.0f, 1.0f, 1.0f};
    qvMathVec sunDirection{0.0f, -0.37139067f, -0.92847669f, 0.0f};  // (0, -0.4, -1) made unit
    qvMathVec windDirection{1.0f, 0.0f, 0.0f, 0.0f};
    float windSpeed = 0.0f;
    float swayWaveLength = 5.0f;  // the sway of trees, grass and wires; no key sets these
    float swayPeriod = 2.5f;
    float swayAngle = 5.0f;
    float swayAmplitude = 0.8f;
    float swayFactor = 1.5f;
    qvMathVec cloudsPerlinColor{1.0f, 1.0f, 1.0f, 1.0f};
    float perlinScaleU = 2.5f;
    float perlinScaleV = 2.5f;
    float perlinCover = 0.5f;
    float perlinSharpness = 0.05f;
    float perlinOpacifier = 1.0f;
    float perlinAlphaStart = 90000.0f;
    float perlinAlphaLength = 20000.0f;
    char cloudNames[kWeatherCloudLayerMax][kWeatherCloudNameSize] = {};
    qvMathVec cloudColors[kWeatherCloudLayerMax] = {{1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f},
                                                    {1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f},
                                                    {1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f},
                                                    {1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}};
    int32_t cloudCount = 0;
    float fogStart = 0.0f;
    float fogEnd = 12500.0f;
    float fogMax = 1.0f;
    qvMathVec fogColor{0.39f, 0.58f, 0.79f, 1.0f};
    qvMathVec fogColorAdd{1.0f, 1.0f, 1.0f, 1.0f};  // additive fog colour
    qvMathVec sunCoreColor{1.0f, 1.0f, 1.0f, 1.0f};
    qvMathVec sunHaloColor{1.0f, 1.0f, 1.0f, 1.0f};
    float sunCoeff = 0.2f;
    float sunCoeffHalo = 0.4f;
    float sunMarkerSize = 0.05f;
    float sunDazzleDecreaseSpeed = 0.5f;
    float sunDazzleThreshold = 0.6f;
    float oceanAmplitude = 6.0f;
    char domeImage[kWeatherImageNameSize] = "dome";
    qvMathVec domeEmissive{1.0f, 1.0f, 1.0f, 1.0f};
    float cloudsEmissive = 1.0f;
    float sunEmissive = 1.0f;
    char filterImage[kWeatherImageNameSize] = {};
    char sunImage[kWeatherImageNameSize] = {};
    char sunHaloImage[kWeatherImageNameSize] = {};
    qvMathVec heightMapColor{1.0f, 1.0f, 1.0f, 1.0f};
    float heightMapContrast = 0.0f;
    float contrast = 1.0f;
    float desaturation = 1.0f;
    float balance[kWeatherBalanceCount] = {};
    float carLumMin = 0.0f;
    float carLumMax = 1.0f;
    float carGlobalFactor = 100.0f;
    float carGlobalEnv = 0.7f;
    float carAmbientFactor = 0.5f;
    float carDiffuseFactor = 1.0f;
    float carSpecularFactor = 0.7f;
    float carReflectionFactor = 0.0f;
    float carReflectionLum = 1.2f;
    float carCloudsGroundFactor = 0.2f;
    HdrConfig* hdrConfig = nullptr;  // the glow configuration of an HDR variant

    // Every default, then the flag and the name (WEATHER_CFG_UNKNOWN for none), directions made unit.
    void Init(bool hdr, const char* configName);
    // Every blended field times w (directions as 3D vectors).
    void Scale(float w);
    // The other's blended fields added to this one's.
    void Add(const WeatherConfig& other);
    // A default record overwritten by the source, then scaled by w.
    void ScaledCopy(const WeatherConfig& source, float w);
    // The sun and wind directions divided by their 3D length when it is above 0.
    void Normalize();
    // The "[WEATHERCONFIG]" text of the record. With no buffer: the length it takes. With a buffer,
    // its lines are written one after the other while each still fits with the terminator, and the
    // bytes written are answered; the buffer always ends with a zero when size > 0.
    int32_t WriteText(char* buffer, int32_t size) const;
};

// Per day period: the index of its weather configuration and of its HDR variant, both -1 when unset.
struct WeatherDesc {
    char name[kWeatherDescNameSize] = {};
    int32_t configIndex[kWeatherPeriodMax] = {};
    int32_t hdrIndex[kWeatherPeriodMax] = {};
    int32_t periodCount = 0;
};
