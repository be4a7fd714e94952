// The weather configuration record: its defaults, the blend operations over the blended fields only,
// and its text form, byte for byte.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "world/WeatherConfig.h"

namespace {

// Puts a carriage return before each newline, because the written form ends its lines with CRLF
// while the raw string below has bare newlines. Text that already has CRLF must not be passed in.
std::string Crlf(const char* text) {
    std::string out;
    for (const char* c = text; *c; ++c) {
        if (*c == '\n') {
            out += '\r';
        }
        out += *c;
    }
    return out;
}

// Written by hand from the text rules and the defaults.
const std::string kDefaultText = Crlf(R"([WEATHERCONFIG]
WEATHERCONFIGNAME = "DEFAULT"
GLOBALAMBIENTCOLOR = 1.00000 1.00000 1.00000 1.00000
SUNAMBIENTCOLOR = 0.40000 0.40000 0.40000 1.00000
SUNDIFFUSECOLOR = 0.80000 0.80000 0.80000 1.00000
SUNSPECULARCOLOR = 1.00000 1.00000 1.00000 1.00000
SUNDIR = 0.00000 -0.37139 -0.92848 0.00000
OCEANAMPLITUDE = 6.00000
WINDSPEED = 0.00000
WINDDIR = 1.00000 0.00000
CLOUDSPERLINCOVER = 0.50000
CLOUDSPERLINSHARPNESS = 0.05000
CLOUDSPERLINOPACIFIER = 1.00000
CLOUDSPERLINCOLOR = 1.00000 1.00000 1.00000 1.00000
CLOUDSPERLINSCALEU = 2.50000
CLOUDSPERLINSCALEV = 2.50000
CLOUDSPERLINALPHASTART = 90000.00000
CLOUDSPERLINALPHALENGTH = 20000.00000
FOGSTART = 0.00000
FOGEND = 12500.00000
FOGMAX = 1.00000
FOGCOLOR = 0.39000 0.58000 0.79000 1.00000
FOGCOLOR_ADD = 1.00000 1.00000 1.00000 1.00000
SUNMARKERSIZE = 0.05000
SUNCORECOLOR = 1.00000 1.00000 1.00000 1.00000
SUNHALOCOLOR = 1.00000 1.00000 1.00000 1.00000
SUNCOEFF = 0.20000
SUNCOEFFHALO = 0.40000
SUNDAZZLETHRESHOLD = 0.60000
SUNDAZZLEDECREASESPEED = 0.50000
SUNCORE2DB = ""
SUNHALO2DB = ""
DOME2DB = "dome"
DOMEEMISSIVE = 1.00000 1.00000 1.00000 1.00000
CLOUDSEMISSIVE = 1.00000
SUNEMISSIVE = 1.00000
FILTER2DB = ""
HEIGHTMAPCOLOR = 1.00000 1.00000 1.00000 1.00000
HEIGHTMAPCONTRAST = 0.00000
CONTRAST = 1.00000
DESATURATION = 1.00000
BALANCE = 0.00000 0.00000 0.00000
CARGLOBALFACTOR = 100.00000
CARGLOBALENV = 0.70000
CARLUMMIN = 0.00000
CARLUMMAX = 1.00000
CARAMBIANTFACTOR = 0.50000
CARDIFFUSEFACTOR = 1.00000
CARSPECULARFACTOR = 0.70000
CARREFLECTIONFACTOR = 0.00000
CARREFLECTIONLUM = 1.20000
CARCLOUDSGROUNDFACTOR = 0.20000

)");

// The golden with one whole line replaced (the line that starts with the key and " = ").
std::string WithLine(std::string text, const std::string& key, const std::string& line) {
    // The line break in front and the " = " behind tie the match to a whole key, so CONTRAST
    // doesn't hit HEIGHTMAPCONTRAST and FOGCOLOR doesn't hit FOGCOLOR_ADD. The section header
    // comes first in the text, so even the first key has a line break before it.
    const size_t at = text.find("\r\n" + key + " = ");
    EXPECT_NE(at, std::string::npos) << key;
    const size_t end = text.find("\r\n", at + 2);
    // Skips the leading CRLF and stops before the trailing one, so both survive. The new text may
    // hold several lines, which is how the cloud layers are inserted.
    return text.replace(at + 2, end - at - 2, line);
}

// Asks for the length with a null buffer, then writes into one with room for the terminator. The
// fill byte isn't zero, so a byte the writer skipped would spoil the comparison instead of passing
// unseen.
std::string WrittenText(const WeatherConfig& config) {
    const int32_t length = config.WriteText(nullptr, 0);
    std::vector<char> buffer(static_cast<size_t>(length) + 1, '\x7f');
    const int32_t written = config.WriteText(buffer.data(), length + 1);
    EXPECT_EQ(written, length);  // the length-only form is the written length
    return std::string(buffer.data(), static_cast<size_t>(written));
}

// A null name is allowed and gives the placeholder name that the first test checks.
WeatherConfig Built(bool hdr, const char* name) {
    WeatherConfig config;
    config.Init(hdr, name);
    return config;
}

TEST(WeatherConfig, DefaultsOfAFreshRecord) {
    const WeatherConfig c = Built(false, nullptr);
    EXPECT_STREQ(c.name, "WEATHER_CFG_UNKNOWN");
    EXPECT_EQ(c.hdrVariant, 0);
    EXPECT_EQ(Built(true, "HDR_X").hdrVariant, 1);
    struct Vec {
        const qvMathVec& v;
        float x, y, z, w;
    };
    // Holds references into `c` next to the expected parts. Sway and other single floats are
    // compared further down.
    const Vec vectors[] = {
        {c.globalAmbientColor, 1, 1, 1, 1},   {c.sunAmbientColor, 0.4f, 0.4f, 0.4f, 1},
        {c.sunDiffuseColor, 0.8f, 0.8f, 0.8f, 1}, {c.sunSpecularColor, 1, 1, 1, 1},
        {c.sunDirection, 0, -0.37139067f, -0.92847669f, 0}, {c.windDirection, 1, 0, 0, 0},
        {c.cloudsPerlinColor, 1, 1, 1, 1},    {c.fogColor, 0.39f, 0.58f, 0.79f, 1},
        {c.fogColorAdd, 1, 1, 1, 1},          {c.sunCoreColor, 1, 1, 1, 1},
        {c.sunHaloColor, 1, 1, 1, 1},         {c.domeEmissive, 1, 1, 1, 1},
        {c.heightMapColor, 1, 1, 1, 1},       {c.cloudColors[7], 1, 1, 1, 1},
    };
    for (const Vec& v : vectors) {
        // x, y and z get a small tolerance because the sun direction is a unit vector with rounded
        // parts, equal to (0, -0.4, -1) divided by its length. w has to match exactly.
        EXPECT_NEAR(v.v.x, v.x, 1e-6f);
        EXPECT_NEAR(v.v.y, v.y, 1e-6f);
        EXPECT_NEAR(v.v.z, v.z, 1e-6f);
        EXPECT_EQ(v.v.w, v.w);
    }
    // Matched to `expected` by position alone. The static_assert catches a different count but not
    // a swapped pair, so a new field has to go into the same place in both lists. A failure prints
    // the index from 0; float 14, for instance, is `fogEnd` with 12500.
    const float floats[] = {c.windSpeed,         c.swayWaveLength,   c.swayPeriod,       c.swayAngle,
                            c.swayAmplitude,     c.swayFactor,       c.perlinScaleU,     c.perlinScaleV,
                            c.perlinCover,       c.perlinSharpness,  c.perlinOpacifier,  c.perlinAlphaStart,
                            c.perlinAlphaLength, c.fogStart,         c.fogEnd,           c.fogMax,
                            c.sunCoeff,          c.sunCoeffHalo,     c.sunMarkerSize,    c.sunDazzleDecreaseSpeed,
                            c.sunDazzleThreshold, c.oceanAmplitude,  c.cloudsEmissive,   c.sunEmissive,
                            c.heightMapContrast, c.contrast,         c.desaturation,     c.balance[0],
                            c.carLumMin,         c.carLumMax,        c.carGlobalFactor,  c.carGlobalEnv,
                            c.carAmbientFactor,  c.carDiffuseFactor, c.carSpecularFactor, c.carReflectionFactor,
                            c.carReflectionLum,  c.carCloudsGroundFactor};
    const float expected[] = {0,    5,    2.5f,  5,     0.8f, 1.5f, 2.5f, 2.5f, 0.5f,  0.05f, 1,   90000, 20000,
                              0,    12500, 1,    0.2f,  0.4f, 0.05f, 0.5f, 0.6f, 6,     1,     1,   0,     1,
                              1,    0,    0,     1,     100,  0.7f, 0.5f, 1,    0.7f,  0,     1.2f, 0.2f};
    static_assert(sizeof floats == sizeof expected);
    for (size_t i = 0; i < std::size(floats); ++i) {
        EXPECT_EQ(floats[i], expected[i]) << "float " << i;
    }
    EXPECT_STREQ(c.domeImage, "dome");
    EXPECT_STREQ(c.filterImage, "");
    // No layer is in use, yet `cloudColors[7]` above is already white, so layer colours are filled
    // in regardless of the count.
    EXPECT_EQ(c.cloudCount, 0);
    EXPECT_EQ(c.hdrConfig, nullptr);
}

TEST(WeatherConfig, ScaleAndAddTouchOnlyTheBlendedFields) {
    // The first record gets marked values in fields that don't blend (cloud layer, sway, name) as
    // well as in fields that do, so the result shows which group each one belongs to.
    WeatherConfig a = Built(false, "A");
    a.cloudCount = 1;
    strcpy(a.cloudNames[0], "LAYER");
    a.cloudColors[0] = {0.5f, 0.5f, 0.5f, 1};
    a.swayPeriod = 3.0f;
    a.windSpeed = 10.0f;
    a.balance[2] = 0.5f;
    a.sunDirection = {0, -1, 0, 0};
    WeatherConfig b = Built(false, "B");
    b.windSpeed = 20.0f;
    b.fogEnd = 1000.0f;
    b.swayPeriod = 7.0f;
    b.sunDirection = {1, 0, 0, 0};

    // The usual order for mixing two records: scale the first in place, make a scaled copy of the
    // second, then add it. Here the weights are 0.25 and 0.75.
    WeatherConfig blend = a;
    blend.Scale(0.25f);
    WeatherConfig part;
    part.ScaledCopy(b, 0.75f);
    blend.Add(part);
    // 10 * 0.25 + 20 * 0.75 = 17.5. A field that is equal in both records, such as `fogColorAdd`,
    // comes back unchanged because the weights add up to 1.
    EXPECT_FLOAT_EQ(blend.windSpeed, 17.5f);
    EXPECT_FLOAT_EQ(blend.fogEnd, 12500 * 0.25f + 1000 * 0.75f);
    EXPECT_FLOAT_EQ(blend.balance[2], 0.125f);
    EXPECT_FLOAT_EQ(blend.fogColorAdd.x, 1.0f);
    EXPECT_FLOAT_EQ(blend.sunDirection.x, 0.75f);
    EXPECT_FLOAT_EQ(blend.sunDirection.y, -0.25f);
    EXPECT_FLOAT_EQ(blend.sunDirection.w, 0.0f);
    // Left as the first record had them.
    EXPECT_STREQ(blend.name, "A");
    EXPECT_EQ(blend.cloudCount, 1);
    EXPECT_STREQ(blend.cloudNames[0], "LAYER");
    EXPECT_FLOAT_EQ(blend.cloudColors[0].x, 0.5f);
    // A blend would give 3 * 0.25 + 7 * 0.75 = 6; the value stays 3 because neither Scale nor Add
    // touches the sway fields.
    EXPECT_FLOAT_EQ(blend.swayPeriod, 3.0f);
    EXPECT_FLOAT_EQ(blend.swayWaveLength, 5.0f);
    EXPECT_STREQ(blend.domeImage, "dome");

    // Mixing two unit vectors gives a shorter one: (0.75, -0.25) has length 0.7906, and dividing
    // by it gives the values below. Directions therefore need Normalize after the last Add.
    blend.Normalize();
    EXPECT_NEAR(blend.sunDirection.x, 0.9486833f, 1e-6f);
    EXPECT_NEAR(blend.sunDirection.y, -0.3162278f, 1e-6f);
    WeatherConfig still = Built(false, "Z");
    // There is no length to divide by here, so Normalize must leave the vector alone instead of
    // producing NaN.
    still.windDirection = {0, 0, 0, 0};
    still.Normalize();  // a zero direction stays
    EXPECT_EQ(still.windDirection.x, 0.0f);
}

TEST(WeatherConfig, TextOfTheDefaultsMatchesTheGolden) { EXPECT_EQ(WrittenText(Built(false, "DEFAULT")), kDefaultText); }

TEST(WeatherConfig, HdrTextDropsThePrefixAndWindReadsBack) {
    WeatherConfig night = Built(true, "HDR_NIGHT");
    night.windDirection = {0.6f, 0.0f, 0.8f, 0.0f};
    night.windSpeed = 4.25f;
    night.balance[1] = -0.5f;
    // The record's name keeps its HDR_ prefix in memory; only the written name loses it.
    std::string golden = WithLine(kDefaultText, "WEATHERCONFIGNAME", "WEATHERCONFIGNAME = \"NIGHT\"");
    // The wind is written as two numbers, x and minus z, so a z of 0.8 becomes -0.80000. In the
    // default text a z of 0 has to appear as 0.00000 with no minus sign, which a plain negation of
    // zero would print.
    golden = WithLine(golden, "WINDDIR", "WINDDIR = 0.60000 -0.80000");
    golden = WithLine(golden, "WINDSPEED", "WINDSPEED = 4.25000");
    golden = WithLine(golden, "BALANCE", "BALANCE = 0.00000 -0.50000 0.00000");
    EXPECT_EQ(WrittenText(night), golden);
}

TEST(WeatherConfig, CloudLayersAreWrittenAfterThePerlinClouds) {
    WeatherConfig c = Built(false, "CLOUDY");
    // Only the first `cloudCount` layers are written. With the default count of 0 the text has no
    // CLOUD3D lines at all.
    c.cloudCount = 2;
    strcpy(c.cloudNames[0], "CUMULUS");
    c.cloudColors[0] = {0.5f, 0.25f, 1.0f, 1.0f};
    strcpy(c.cloudNames[1], "STRATUS");
    c.cloudColors[1] = {0.125f, 0.0f, 2.0f, 1.0f};
    strcpy(c.filterImage, "filter_grey");
    std::string golden = WithLine(kDefaultText, "WEATHERCONFIGNAME", "WEATHERCONFIGNAME = \"CLOUDY\"");
    // Repeats the line it replaces and adds the layers behind it, since their place is right after
    // the last Perlin entry. Each layer is a name line followed by its colour line.
    golden = WithLine(golden, "CLOUDSPERLINALPHALENGTH",
                      "CLOUDSPERLINALPHALENGTH = 20000.00000\r\n"
                      "CLOUD3DNAME = \"CUMULUS\"\r\n"
                      "CLOUD3DCOLOR = 0.50000 0.25000 1.00000 1.00000\r\n"
                      "CLOUD3DNAME = \"STRATUS\"\r\n"
                      "CLOUD3DCOLOR = 0.12500 0.00000 2.00000 1.00000");
    golden = WithLine(golden, "FILTER2DB", "FILTER2DB = \"filter_grey\"");
    EXPECT_EQ(WrittenText(c), golden);
}

// A short buffer gets whole lines while they fit with the terminator, and nothing past its end.
TEST(WeatherConfig, ShortBuffersAreNeverOverrun) {
    const WeatherConfig c = Built(false, "DEFAULT");
    // 0 and 1 leave no room for text, 17 to 19 lie around the end of the first line, and the last
    // size is one byte too small for the whole text with its terminator.
    const int32_t sizes[] = {0, 1, 17, 18, 19, 60, 500, static_cast<int32_t>(kDefaultText.size())};
    constexpr size_t kGuard = 32;
    for (int32_t size : sizes) {
        SCOPED_TRACE(size);
        // The bytes past `size` are a guard zone filled with '#', so a write beyond the stated
        // size shows up as a changed byte.
        std::vector<char> buffer(static_cast<size_t>(size) + kGuard, '#');
        const int32_t written = c.WriteText(buffer.data(), size);
        ASSERT_LE(written, std::max(size - 1, 0));
        // With size 0 this starts at the first byte, so not even a terminator may be written.
        for (size_t i = static_cast<size_t>(size); i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], '#') << "byte " << i;
        }
        if (size > 0) {
            // The return value excludes the terminator, which sits right behind the text. What was
            // written must be a prefix of the full text and end with a line break, so a line that
            // doesn't fit is left out whole.
            EXPECT_EQ(buffer[static_cast<size_t>(written)], '\0');
            const std::string text(buffer.data(), static_cast<size_t>(written));
            EXPECT_EQ(kDefaultText.compare(0, text.size(), text), 0);
            EXPECT_TRUE(text.empty() || text.substr(text.size() - 2) == "\r\n");
        }
    }
    // "[WEATHERCONFIG]\r\n" is 17 bytes: it needs 18 with the terminator.
    char exact[18];
    EXPECT_EQ(c.WriteText(exact, 18), 17);
    // One byte less and the first line is dropped entirely, giving 0. The full length is returned
    // only for a null buffer; a real buffer gets the count of bytes stored.
    EXPECT_EQ(c.WriteText(exact, 17), 0);
}

}  // namespace
