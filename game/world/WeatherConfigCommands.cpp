// Weather configuration commands: the "WEATHERCONFIG" sections of the weather scripts. One command
// opens a configuration of the weather service and makes it current; every other one writes one
// field of the current configuration, and does nothing while none is current.

#include <algorithm>
#include <cstdio>
#include <new>

#include "world/WeatherConfigCommands.h"

#include "frame/GConfigCommand.h"
#include "frame/GGameLibrary.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathVec.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLog.h"
#include "world/GSWeather.h"

namespace {

constexpr float kDegreesToRadians = 0.01745329f;
constexpr float kPerlinMinScale = 0.00001f;
constexpr float kPerlinMinAlphaLength = 0.001f;
constexpr float kPerlinMinPositive = 0.000001f;  // sharpness and opacifier never reach 0
constexpr float kPerlinMaxOpacifier = 10000.0f;
constexpr float kUnitLow = 0.0f;  // bounds passed by reference: not every compiler takes float template values
constexpr float kUnitHigh = 1.0f;

// Null while no configuration is open, so each handler tests it before writing. The pointer lives
// in the service, which is how one command finds what an earlier one opened.
WeatherConfig* Current() { return GetWeatherService().currentConfig; }

// Red, green and blue from arguments 2 to 4; alpha is always 1.
qvMathVec ArgColor(const qvScriptArgs& args) { return {args[2].floatValue, args[3].floatValue, args[4].floatValue, 1.0f}; }

// The field is a template argument, so each instance is a plain function that the command table
// can hold. The value is stored as it stands.
template <float WeatherConfig::*Field>
void SetFloat(void*, qvScriptArgs& args) {
    if (WeatherConfig* config = Current()) {
        config->*Field = args[2].floatValue;
    }
}

// Low must not exceed High, as std::clamp requires. A DESATURATION of 1.5 is stored as 1.
template <float WeatherConfig::*Field, const float& Low, const float& High>
void SetClamped(void*, qvScriptArgs& args) {
    if (WeatherConfig* config = Current()) {
        config->*Field = std::clamp(args[2].floatValue, Low, High);
    }
}

template <float WeatherConfig::*Field, const float& Low>
void SetAtLeast(void*, qvScriptArgs& args) {
    if (WeatherConfig* config = Current()) {
        config->*Field = std::max(args[2].floatValue, Low);
    }
}

// Alpha becomes 1 whatever the script says: the fourth number that WriteText prints for these
// colours is not read.
template <qvMathVec WeatherConfig::*Field>
void SetColor(void*, qvScriptArgs& args) {
    if (WeatherConfig* config = Current()) {
        config->*Field = ArgColor(args);
    }
}

// Four components from arguments 2 to 5, each kept within [0, 1].
template <qvMathVec WeatherConfig::*Field>
void SetUnitColor(void*, qvScriptArgs& args) {
    if (WeatherConfig* config = Current()) {
        // Reads as far as args[5], so a key bound to this handler needs 4 in the command table.
        // Components of -0.2 and 1.3 become 0 and 1.
        for (int lane = 0; lane < 4; ++lane) {
            (config->*Field)[lane] = std::clamp(args[2 + lane].floatValue, 0.0f, 1.0f);
        }
    }
}

// Four components from arguments 2 to 5 as they stand.
template <qvMathVec WeatherConfig::*Field>
void SetVector(void*, qvScriptArgs& args) {
    if (WeatherConfig* config = Current()) {
        // No limits here: an additive colour may hold components above 1 or below 0, and its alpha
        // comes from the script.
        for (int lane = 0; lane < 4; ++lane) {
            (config->*Field)[lane] = args[2 + lane].floatValue;
        }
    }
}

// The parameter type fixes the array size, so binding a field of another size, such as name with
// its 48 characters, does not compile.
template <char (WeatherConfig::*Field)[kWeatherImageNameSize]>
void SetImage(void*, qvScriptArgs& args) {
    if (WeatherConfig* config = Current()) {
        GConfigCopyText(config->*Field, args[2].text);
    }
}

// Argument 2 names the configuration; the HDR weather scripts open the "HDR_" variant. A name too
// long for the record leaves no configuration current. A configuration that the list has no room for
// is not kept either: nothing could find it again.
void WeatherConfigName(void* object, qvScriptArgs& args) {
    GSWeather& weather = GetWeatherService();
    // Cleared before anything can fail, so that after an early return the section's remaining keys
    // are dropped and do not alter the configuration opened before.
    weather.currentConfig = nullptr;
    // The object leads to the command table and on to the host, whose settings tell HDR scripts
    // from plain ones.
    const bool hdrVariant = GConfigCommandTable::Of(object).host->Settings().hdrWeatherVariant;
    char name[kWeatherConfigNameSize];
    const int length = snprintf(name, sizeof name, "%s%s", hdrVariant ? kWeatherHdrPrefix : "", args[2].text);
    // snprintf answers the untruncated length. A cut name is refused because two long names with
    // the same first 47 characters would become one configuration. The prefix takes 4 of the 47,
    // which leaves 43 for the name in an HDR script.
    if (length < 0 || length >= kWeatherConfigNameSize) {
        return;
    }
    const int32_t index = weather.FindConfig(name);
    // A known name is reopened without a reset: fields the section does not set keep their values,
    // and new cloud layers follow those already counted.
    if (index >= 0) {
        weather.currentConfig = weather.configs[index];
        return;
    }
    void* memory = qvMemAllocAligned(sizeof(WeatherConfig), alignof(WeatherConfig));
    QV_GUARD_RET(g_gameLibrary, memory != nullptr, , "WEATHERCONFIGNAME %s: no memory for the configuration", name);
    WeatherConfig* config = new (memory) WeatherConfig();
    GSWeather::InitConfig(*config, hdrVariant, name);
    // Until AddConfig succeeds the record belongs to this function alone, so a refusal frees it
    // here; currentConfig is still null then.
    if (!weather.AddConfig(config)) {
        qvMemFree(config);
        return;
    }
    weather.currentConfig = config;
}

// A zero vector is ignored and the former direction stays. With w = 0 the four-component length
// equals the 3D one, so 0 -0.4 -1 becomes (0, -0.3714, -0.9285).
void SunDir(void*, qvScriptArgs& args) {
    WeatherConfig* config = Current();
    const qvMathVec dir(args[2].floatValue, args[3].floatValue, args[4].floatValue, 0.0f);
    if (config && qvMathVec4Length(dir) > 0.0f) {
        config->sunDirection = qvMathVecNormalize(dir);
    }
}

// Rotations about X, Y then Z by the three angles in degrees, applied to the point (0, 0, -1). The
// point's w = 1 takes part in the normalisation, so the direction is 1/sqrt(2) long.
void SunDirT2Angle(void*, qvScriptArgs& args) {
    WeatherConfig* config = Current();
    if (!config) {
        return;
    }
    qvMathMatrix m;
    qvMathMatrix rotation;
    // Identity is the start value, as each rotation is multiplied onto m. Rotations do not
    // commute, so another order would give another direction for the same angles.
    qvMathMat44Identity(m);
    qvMathMatrixSetRotationX(rotation, args[2].floatValue * kDegreesToRadians);
    qvMathMatrixMultiply(m, m, rotation);
    qvMathMatrixSetRotationY(rotation, args[3].floatValue * kDegreesToRadians);
    qvMathMatrixMultiply(m, m, rotation);
    qvMathMatrixSetRotationZ(rotation, args[4].floatValue * kDegreesToRadians);
    qvMathMatrixMultiply(m, m, rotation);
    const qvMathVec p = qvMathVecNormalize(qvMathMat44TransformPoint(qvMathVec(0.0f, 0.0f, -1.0f, 1.0f), m));
    // Turns the result a quarter about X and drops w. With all angles 0, p is (0, 0, -0.7071,
    // 0.7071) and the sun direction (0, -0.7071, 0).
    config->sunDirection = {p.x, p.z, -p.y, 0.0f};
}

// Arguments 2 and 3 are x and z on the ground; no direction at all blows along x.
void WindDir(void*, qvScriptArgs& args) {
    WeatherConfig* config = Current();
    if (!config) {
        return;
    }
    // The second argument is negated, and WriteText negates z again when it writes the key.
    // Arguments 3 and 4 give (3, 0, -4), length 5 and the direction (0.6, 0, -0.8).
    const qvMathVec dir(args[2].floatValue, 0.0f, -args[3].floatValue, 0.0f);
    const float length = qvMathVec4Length(dir);
    config->windDirection = length == 0.0f ? qvMathVecAxisX : qvMathVec4Div(dir, length);
}

void WindSpeed(void*, qvScriptArgs& args) {
    WeatherConfig* config = Current();
    // A negative speed is ignored, not raised to 0, so the former speed stays.
    if (config && args[2].floatValue >= 0.0f) {
        config->windSpeed = args[2].floatValue;
    }
}

void PerlinAlphaLength(void*, qvScriptArgs& args) {
    if (WeatherConfig* config = Current()) {
        const float value = args[2].floatValue;
        config->perlinAlphaLength = value > kPerlinMinAlphaLength ? value : kPerlinMinAlphaLength;
    }
}

// A layer in the next slot; a configuration with every slot taken keeps its layers.
void CloudName(void*, qvScriptArgs& args) {
    WeatherConfig* config = Current();
    if (!config) {
        return;
    }
    // Tested before the count is raised, so cloudCount stays within 0 to 8 and the index below
    // within 0 to 7.
    QV_GUARD_RET(g_gameLibrary, config->cloudCount < kWeatherCloudLayerMax, ,
                 "CLOUDNAME %s ignored: %s has kWeatherCloudLayerMax = %d layers", args[2].text, config->name,
                 kWeatherCloudLayerMax);
    // The name goes into the slot at the old count: the first layer fills slot 0 and leaves
    // cloudCount at 1.
    GConfigCopyText(config->cloudNames[config->cloudCount++], args[2].text);
}

// The colour of the layer added last.
void CloudColor(void*, qvScriptArgs& args) {
    WeatherConfig* config = Current();
    // Without a layer the index would be -1, so a colour that comes before the first name is
    // dropped.
    if (config && config->cloudCount > 0) {
        config->cloudColors[config->cloudCount - 1] = ArgColor(args);
    }
}

void Balance(void*, qvScriptArgs& args) {
    if (WeatherConfig* config = Current()) {
        // Each channel is limited on its own to [-1, 1]: -1.5 is stored as -1.
        for (int i = 0; i < kWeatherBalanceCount; ++i) {
            config->balance[i] = std::clamp(args[2 + i].floatValue, -1.0f, 1.0f);
        }
    }
}

}  // namespace

// The number in a row matches the arguments its handler reads from index 2 on: 4 for SetUnitColor,
// which reads 2 to 5. Change both together.
void RegisterWeatherCommands(GConfigCommandTable& table) {
    using W = WeatherConfig;
    // Some fields have two keys, such as SUN2DB and SUNCORE2DB. Each key that WriteText prints
    // needs a row here, or the written text could not be read back whole. SUNDIRT2ANGLE is not
    // printed, as its outcome is stored in sunDirection and written as SUNDIR.
    GAddConfigCommands(
        table,
        {
            {"WEATHERCONFIGNAME", WeatherConfigName, 1},
            {"GLOBALAMBIENTCOLOR", SetColor<&W::globalAmbientColor>, 3},
            {"SUNAMBIENTCOLOR", SetColor<&W::sunAmbientColor>, 3},
            {"SUNDIFFUSECOLOR", SetColor<&W::sunDiffuseColor>, 3},
            {"SUNSPECULARCOLOR", SetColor<&W::sunSpecularColor>, 3},
            {"CLOUDSPERLINCOLOR", SetColor<&W::cloudsPerlinColor>, 3},
            {"FOGCOLOR", SetColor<&W::fogColor>, 3},
            {"FOGCOLOR_ADD", SetVector<&W::fogColorAdd>, 4},
            {"DOMEEMISSIVE", SetColor<&W::domeEmissive>, 3},
            {"HEIGHTMAPCOLOR", SetColor<&W::heightMapColor>, 3},
            {"SUNDIR", SunDir, 3},
            {"SUNDIRT2ANGLE", SunDirT2Angle, 3},
            {"WINDDIR", WindDir, 2},
            {"WINDSPEED", WindSpeed, 1},
            {"OCEANAMPLITUDE", SetFloat<&W::oceanAmplitude>, 1},
            {"CLOUDSPERLINCOVER", SetClamped<&W::perlinCover, kUnitLow, kUnitHigh>, 1},
            {"CLOUDSPERLINSHARPNESS", SetClamped<&W::perlinSharpness, kPerlinMinPositive, kUnitHigh>, 1},
            {"CLOUDSPERLINOPACIFIER", SetClamped<&W::perlinOpacifier, kPerlinMinPositive, kPerlinMaxOpacifier>, 1},
            {"CLOUDSPERLINSCALEU", SetAtLeast<&W::perlinScaleU, kPerlinMinScale>, 1},
            {"CLOUDSPERLINSCALEV", SetAtLeast<&W::perlinScaleV, kPerlinMinScale>, 1},
            {"CLOUDSPERLINALPHASTART", SetFloat<&W::perlinAlphaStart>, 1},
            {"CLOUDSPERLINALPHALENGTH", PerlinAlphaLength, 1},
            {"CLOUDNAME", CloudName, 1},
            {"CLOUD3DNAME", CloudName, 1},
            {"CLOUDCOLOR", CloudColor, 3},
            {"CLOUD3DCOLOR", CloudColor, 3},
            {"FOGSTART", SetFloat<&W::fogStart>, 1},
            {"FOGEND", SetFloat<&W::fogEnd>, 1},
            {"FOGMAX", SetFloat<&W::fogMax>, 1},
            {"SUNMARKERSIZE", SetFloat<&W::sunMarkerSize>, 1},
            {"SUNCOEFF", SetFloat<&W::sunCoeff>, 1},
            {"SUNCOEFFHALO", SetFloat<&W::sunCoeffHalo>, 1},
            {"SUNDAZZLETHRESHOLD", SetFloat<&W::sunDazzleThreshold>, 1},
            {"SUNDAZZLEDECREASESPEED", SetFloat<&W::sunDazzleDecreaseSpeed>, 1},
            {"SUNCORECOLOR", SetUnitColor<&W::sunCoreColor>, 4},
            {"SUNZSURFCOLOR", SetUnitColor<&W::sunCoreColor>, 4},
            {"SUNHALOCOLOR", SetUnitColor<&W::sunHaloColor>, 4},
            {"DOME2DB", SetImage<&W::domeImage>, 1},
            {"FILTER2DB", SetImage<&W::filterImage>, 1},
            {"SUNHALO2DB", SetImage<&W::sunHaloImage>, 1},
            {"SUN2DB", SetImage<&W::sunImage>, 1},
            {"SUNCORE2DB", SetImage<&W::sunImage>, 1},
            {"CLOUDSEMISSIVE", SetFloat<&W::cloudsEmissive>, 1},
            {"SUNEMISSIVE", SetFloat<&W::sunEmissive>, 1},
            {"HEIGHTMAPCONTRAST", SetFloat<&W::heightMapContrast>, 1},
            {"CONTRAST", SetFloat<&W::contrast>, 1},
            {"DESATURATION", SetClamped<&W::desaturation, kUnitLow, kUnitHigh>, 1},
            {"BALANCE", Balance, 3},
            {"CARLUMMIN", SetFloat<&W::carLumMin>, 1},
            {"CARLUMMAX", SetFloat<&W::carLumMax>, 1},
            {"CARGLOBALFACTOR", SetFloat<&W::carGlobalFactor>, 1},
            {"CARGLOBALENV", SetFloat<&W::carGlobalEnv>, 1},
            {"CARAMBIANTFACTOR", SetFloat<&W::carAmbientFactor>, 1},
            {"CARDIFFUSEFACTOR", SetFloat<&W::carDiffuseFactor>, 1},
            {"CARSPECULARFACTOR", SetFloat<&W::carSpecularFactor>, 1},
            {"CARREFLECTIONFACTOR", SetFloat<&W::carReflectionFactor>, 1},
            {"CARREFLECTIONLUM", SetFloat<&W::carReflectionLum>, 1},
            {"CARCLOUDSGROUNDFACTOR", SetFloat<&W::carCloudsGroundFactor>, 1},
        });
}
