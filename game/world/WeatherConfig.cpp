/*
 * Blends weather configurations and prints one as script text. A blend starts with ScaledCopy for
 * the first source, takes further sources, scaled beforehand, through Add, and ends with
 * Normalize, because a weighted sum of differing unit directions is shorter than 1. The field
 * tables at the top decide what Scale and Add touch, so both treat the same members; balance is an
 * array and has its own loop in each. WriteText sends its lines through a TextWriter, which either
 * counts them or fills the caller's buffer.
 */
#include "world/WeatherConfig.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kTextLineSize = 256;  // one line: a key and at most four numbers or a 64-character name
constexpr int32_t kHdrPrefixLength = 4;  // "HDR_"

using W = WeatherConfig;

// The blended fields, by kind.
constexpr qvMathVec W::*kBlendedColors[] = {
    &W::globalAmbientColor, &W::sunAmbientColor, &W::sunDiffuseColor, &W::sunSpecularColor, &W::cloudsPerlinColor,
    &W::fogColor,           &W::fogColorAdd,     &W::sunCoreColor,    &W::sunHaloColor,     &W::domeEmissive,
    &W::heightMapColor,
};
constexpr qvMathVec W::*kBlendedDirections[] = {&W::sunDirection, &W::windDirection};
// Scale and Add reach these members through this list alone; a float left out keeps the first
// source's value through a blend.
constexpr float W::*kBlendedFloats[] = {
    &W::windSpeed,          &W::perlinScaleU,       &W::perlinScaleV,          &W::perlinCover,
    &W::perlinSharpness,    &W::perlinOpacifier,    &W::perlinAlphaStart,      &W::perlinAlphaLength,
    &W::fogStart,           &W::fogEnd,             &W::fogMax,                &W::sunCoeff,
    &W::sunCoeffHalo,       &W::sunMarkerSize,      &W::sunDazzleDecreaseSpeed, &W::sunDazzleThreshold,
    &W::oceanAmplitude,     &W::cloudsEmissive,     &W::sunEmissive,           &W::heightMapContrast,
    &W::contrast,           &W::desaturation,       &W::carLumMin,             &W::carLumMax,
    &W::carGlobalFactor,    &W::carGlobalEnv,       &W::carAmbientFactor,      &W::carDiffuseFactor,
    &W::carSpecularFactor,  &W::carReflectionFactor, &W::carReflectionLum,     &W::carCloudsGroundFactor,
};

constexpr int kColorLanes = 4;
constexpr int kDirectionLanes = 3;

// A zero vector stays as it is, since dividing by its length would give NaN. For (0, -0.4, -1) the
// length is 1.0770 and the result (0, -0.3714, -0.9285); w is not touched.
void NormalizeDirection(qvMathVec& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length > 0.0f) {
        v.x /= length;
        v.y /= length;
        v.z /= length;
    }
}

// Appends whole lines: a line that does not fit with the terminator stops the writing, so the text
// written is always a prefix of lines of the full text. Without a buffer it only counts.
class TextWriter {
public:
    TextWriter(char* out, int32_t capacity) : buffer(out), size(capacity) {
        if (buffer && size > 0) {
            buffer[0] = '\0';
        }
    }

    void Line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char line[kTextLineSize];
        va_list args;
        va_start(args, format);
        const int length = vsnprintf(line, sizeof line, format, args);
        va_end(args);
        if (length < 0 || stopped) {
            return;
        }
        const int32_t kept = length < kTextLineSize ? length : kTextLineSize - 1;
        if (buffer) {
            // The comparison keeps one byte for the terminator: the 17 characters of the header
            // line need a size of 18. Once stopped, later lines are dropped even if they are short
            // enough, or the text would have a gap.
            if (written + kept >= size) {
                stopped = true;
                return;
            }
            memcpy(buffer + written, line, static_cast<size_t>(kept) + 1);
        }
        // Also reached without a buffer, which gives the total of a counting pass; a buffer for
        // the full text needs one byte more.
        written += kept;
    }

    void Name(const char* key, const char* value) { Line("%s = \"%s\"\r\n", key, value); }

    // The key and count numbers of "%.5f", one blank between them.
    void Numbers(const char* key, const float* values, int count) {
        char text[kTextLineSize];
        int used = snprintf(text, sizeof text, "%s = ", key);
        // snprintf answers the untruncated length, so the bound on used ends the loop before the
        // remaining size could wrap around. Four of the largest floats still fit: 18 key
        // characters, 3 for the equals sign and its blanks, 4 times 46 and 3 blanks make 208.
        for (int i = 0; i < count && used > 0 && used < kTextLineSize; ++i) {
            used += snprintf(text + used, sizeof text - static_cast<size_t>(used), i ? " %.5f" : "%.5f",
                             static_cast<double>(values[i]));
        }
        Line("%s\r\n", text);
    }
    void Number(const char* key, float value) { Numbers(key, &value, 1); }
    // Reads x, y, z and w as four consecutive floats.
    void Vector(const char* key, const qvMathVec& v) { Numbers(key, &v.x, kColorLanes); }

    int32_t Written() const { return written; }

private:
    char* buffer;
    int32_t size;
    int32_t written = 0;
    bool stopped = false;
};

// A 64-character image name may fill its field: it is printed up to the field's end.
struct BoundedName {
    char text[kWeatherImageNameSize + 1];
};
// The array size is deduced from the field, so the 16-byte cloud names and the 64-byte image names
// share this one. All N bytes are copied, and the terminator goes behind them at index N.
template <size_t N>
BoundedName Bounded(const char (&field)[N]) {
    static_assert(N <= kWeatherImageNameSize);
    BoundedName out{};
    memcpy(out.text, field, N);
    out.text[N] = '\0';
    return out;
}

}  // namespace

// The reset comes first and clears the name, so configName must not point into this record. A
// longer name is cut to 47 characters.
void WeatherConfig::Init(bool hdr, const char* configName) {
    *this = WeatherConfig{};
    hdrVariant = hdr ? 1 : 0;
    snprintf(name, sizeof name, "%s", configName ? configName : kWeatherUnknownName);
    Normalize();
}

// Directions shrink with the weight and need Normalize afterwards. A wind speed of 4 at 0.25 plus
// one of 8 at 0.75 gives 1 + 6 = 7.
void WeatherConfig::Scale(float w) {
    for (qvMathVec W::*field : kBlendedColors) {
        for (int lane = 0; lane < kColorLanes; ++lane) {
            (this->*field)[lane] *= w;
        }
    }
    for (qvMathVec W::*field : kBlendedDirections) {
        for (int lane = 0; lane < kDirectionLanes; ++lane) {
            (this->*field)[lane] *= w;
        }
    }
    for (float W::*field : kBlendedFloats) {
        this->*field *= w;
    }
    for (float& b : balance) {
        b *= w;
    }
}

// Takes no weight: the other record has to be scaled already. Names and cloud layers stay those of
// this record.
void WeatherConfig::Add(const WeatherConfig& other) {
    for (qvMathVec W::*field : kBlendedColors) {
        for (int lane = 0; lane < kColorLanes; ++lane) {
            (this->*field)[lane] += (other.*field)[lane];
        }
    }
    for (qvMathVec W::*field : kBlendedDirections) {
        for (int lane = 0; lane < kDirectionLanes; ++lane) {
            (this->*field)[lane] += (other.*field)[lane];
        }
    }
    for (float W::*field : kBlendedFloats) {
        this->*field += other.*field;
    }
    for (int i = 0; i < kWeatherBalanceCount; ++i) {
        balance[i] += other.balance[i];
    }
}

// The whole record is copied, so the names, cloud layers and hdrConfig pointer of a blend come
// from this source.
void WeatherConfig::ScaledCopy(const WeatherConfig& source, float w) {
    *this = source;
    Scale(w);
}

void WeatherConfig::Normalize() {
    NormalizeDirection(sunDirection);
    NormalizeDirection(windDirection);
}

int32_t WeatherConfig::WriteText(char* buffer, int32_t size) const {
    TextWriter out(buffer, size);
    out.Line("[WEATHERCONFIG]\r\n");
    // The name command puts the prefix back for HDR scripts, so "HDR_RAIN" is written as "RAIN";
    // without the flag, a name that merely begins this way is kept whole.
    const bool stripPrefix = hdrVariant && strncmp(name, kWeatherHdrPrefix, kHdrPrefixLength) == 0;
    out.Name("WEATHERCONFIGNAME", stripPrefix ? name + kHdrPrefixLength : name);
    out.Vector("GLOBALAMBIENTCOLOR", globalAmbientColor);
    out.Vector("SUNAMBIENTCOLOR", sunAmbientColor);
    out.Vector("SUNDIFFUSECOLOR", sunDiffuseColor);
    out.Vector("SUNSPECULARCOLOR", sunSpecularColor);
    out.Vector("SUNDIR", sunDirection);
    out.Number("OCEANAMPLITUDE", oceanAmplitude);
    out.Number("WINDSPEED", windSpeed);
    // The reading rule takes (a, b) to the direction (a, 0, -b).
    const float wind[] = {windDirection.x, 0.0f - windDirection.z};  // never "-0.00000"
    out.Numbers("WINDDIR", wind, 2);
    out.Number("CLOUDSPERLINCOVER", perlinCover);
    out.Number("CLOUDSPERLINSHARPNESS", perlinSharpness);
    out.Number("CLOUDSPERLINOPACIFIER", perlinOpacifier);
    out.Vector("CLOUDSPERLINCOLOR", cloudsPerlinColor);
    out.Number("CLOUDSPERLINSCALEU", perlinScaleU);
    out.Number("CLOUDSPERLINSCALEV", perlinScaleV);
    out.Number("CLOUDSPERLINALPHASTART", perlinAlphaStart);
    out.Number("CLOUDSPERLINALPHALENGTH", perlinAlphaLength);
    // Each name goes before its colour, because the colour command applies to the layer added
    // last.
    for (int32_t i = 0; i < cloudCount && i < kWeatherCloudLayerMax; ++i) {
        out.Name("CLOUD3DNAME", Bounded(cloudNames[i]).text);
        out.Vector("CLOUD3DCOLOR", cloudColors[i]);
    }
    out.Number("FOGSTART", fogStart);
    out.Number("FOGEND", fogEnd);
    out.Number("FOGMAX", fogMax);
    out.Vector("FOGCOLOR", fogColor);
    out.Vector("FOGCOLOR_ADD", fogColorAdd);
    out.Number("SUNMARKERSIZE", sunMarkerSize);
    out.Vector("SUNCORECOLOR", sunCoreColor);
    out.Vector("SUNHALOCOLOR", sunHaloColor);
    out.Number("SUNCOEFF", sunCoeff);
    out.Number("SUNCOEFFHALO", sunCoeffHalo);
    out.Number("SUNDAZZLETHRESHOLD", sunDazzleThreshold);
    out.Number("SUNDAZZLEDECREASESPEED", sunDazzleDecreaseSpeed);
    out.Name("SUNCORE2DB", Bounded(sunImage).text);
    out.Name("SUNHALO2DB", Bounded(sunHaloImage).text);
    out.Name("DOME2DB", Bounded(domeImage).text);
    out.Vector("DOMEEMISSIVE", domeEmissive);
    out.Number("CLOUDSEMISSIVE", cloudsEmissive);
    out.Number("SUNEMISSIVE", sunEmissive);
    out.Name("FILTER2DB", Bounded(filterImage).text);
    out.Vector("HEIGHTMAPCOLOR", heightMapColor);
    out.Number("HEIGHTMAPCONTRAST", heightMapContrast);
    out.Number("CONTRAST", contrast);
    out.Number("DESATURATION", desaturation);
    out.Numbers("BALANCE", balance, kWeatherBalanceCount);
    out.Number("CARGLOBALFACTOR", carGlobalFactor);
    out.Number("CARGLOBALENV", carGlobalEnv);
    out.Number("CARLUMMIN", carLumMin);
    out.Number("CARLUMMAX", carLumMax);
    out.Number("CARAMBIANTFACTOR", carAmbientFactor);
    out.Number("CARDIFFUSEFACTOR", carDiffuseFactor);
    out.Number("CARSPECULARFACTOR", carSpecularFactor);
    out.Number("CARREFLECTIONFACTOR", carReflectionFactor);
    out.Number("CARREFLECTIONLUM", carReflectionLum);
    out.Number("CARCLOUDSGROUNDFACTOR", carCloudsGroundFactor);
    out.Line("\r\n");
    return out.Written();
}
