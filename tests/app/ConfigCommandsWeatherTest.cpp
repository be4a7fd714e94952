/*
 * Checks the commands that describe weather configurations. WEATHERCONFIGNAME opens an entry in
 * the weather service and makes it current, and the commands after it write to that entry, even
 * from a later Run. The tests therefore name a configuration first and then read its fields from
 * the service's list, where new entries follow the built-in ones. They cover name handling, value
 * limits, direction vectors, cloud layers and what happens when no configuration is current.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConfigCommandRunner.h"
#include "app/GSConfig.h"
#include "world/GSWeather.h"

namespace {

constexpr float kHalfRoot2 = 0.70710677f;

// Works on the process-wide configuration and weather service, not on a private GSConfig, so both
// are put back before and after each test.
class WeatherCommands : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        GetWeatherService().Reset();
        GetConfig().settings.hdrWeatherVariant = false;
    }
    void Run(const std::vector<std::string>& lines) { RunConfigLines(GetConfig(), lines); }
    // Opens a fresh configuration named T and runs the lines on it.
    WeatherConfig& RunOnFresh(const std::vector<std::string>& lines) {
        // After the reset only the built-in entries are left, so T takes the first index behind
        // them and is still current for the second Run. The next call resets the service again, so
        // don't keep the returned reference past it.
        Reset();
        Run({"WEATHERCONFIGNAME = T"});
        Run(lines);
        return *weather.configs[kWeatherBuiltInConfigs];
    }
    GSWeather& weather = GetWeatherService();
};

// Compares with a tolerance of 0.00001, since rotated and normalised vectors carry rounding
// errors.
void ExpectVec(const qvMathVec& v, float x, float y, float z, float w, const std::string& what) {
    EXPECT_NEAR(v.x, x, 1e-5f) << what;
    EXPECT_NEAR(v.y, y, 1e-5f) << what;
    EXPECT_NEAR(v.z, z, 1e-5f) << what;
    EXPECT_NEAR(v.w, w, 1e-5f) << what;
}

TEST_F(WeatherCommands, NameOpensThePlainOrTheHdrVariantCaseSensitively) {
    Run({"WEATHERCONFIGNAME = SUNNY", "FOGSTART = 10", "WEATHERCONFIGNAME = sunny", "FOGSTART = 20"});
    GetConfig().settings.hdrWeatherVariant = true;
    // The flag is read when the name command runs: the same word now opens HDR_SUNNY as a separate
    // entry and leaves the plain SUNNY with its fog start of 10.
    Run({"WEATHERCONFIGNAME = SUNNY", "FOGSTART = 30"});
    ASSERT_EQ(weather.configCount, kWeatherBuiltInConfigs + 3);
    const char* names[] = {"SUNNY", "sunny", "HDR_SUNNY"};
    const float fog[] = {10.0f, 20.0f, 30.0f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(weather.configs[kWeatherBuiltInConfigs + i]->name, names[i]);
        EXPECT_EQ(weather.configs[kWeatherBuiltInConfigs + i]->hdrVariant, i == 2 ? 1 : 0) << names[i];
        EXPECT_FLOAT_EQ(weather.configs[kWeatherBuiltInConfigs + i]->fogStart, fog[i]) << names[i];
    }
    EXPECT_EQ(weather.currentConfig, weather.configs[kWeatherBuiltInConfigs + 2]);
}

// Naming a listed configuration makes that entry current again without adding or clearing
// anything, so three name commands raise the count by two.
TEST_F(WeatherCommands, ReopeningKeepsTheFieldsNotNamedAgain) {
    Run({"WEATHERCONFIGNAME = SUNNY", "FOGSTART = 10", "FOGEND = 500", "WEATHERCONFIGNAME = OTHER",
         "WEATHERCONFIGNAME = SUNNY", "FOGEND = 800"});
    const WeatherConfig& sunny = *weather.configs[weather.FindConfig("SUNNY")];
    EXPECT_EQ(weather.configCount, kWeatherBuiltInConfigs + 2);
    EXPECT_FLOAT_EQ(sunny.fogStart, 10.0f);
    EXPECT_FLOAT_EQ(sunny.fogEnd, 800.0f);
}

TEST_F(WeatherCommands, WithoutCurrentConfigurationCommandsAreSkipped) {
    // 44 characters fit alone but not behind "HDR_".
    const std::string longName(44, 'L');
    Run({"WEATHERCONFIGNAME = SUNNY"});
    GetConfig().settings.hdrWeatherVariant = true;
    // With the prefix the name has 48 characters and is refused. The refusal also clears the
    // current configuration; otherwise FOGSTART = 5 and the rest would land in SUNNY, which was
    // open before.
    Run({"WEATHERCONFIGNAME = " + longName, "FOGSTART = 5", "CLOUDNAME = C", "SUNDIR = 1 0 0", "BALANCE = 1 1 1"});
    EXPECT_EQ(weather.currentConfig, nullptr);
    EXPECT_EQ(weather.configCount, kWeatherBuiltInConfigs + 1);
    EXPECT_FLOAT_EQ(weather.configs[kWeatherBuiltInConfigs]->fogStart, 0.0f);
    EXPECT_EQ(weather.configs[kWeatherBuiltInConfigs]->cloudCount, 0);
    GetConfig().settings.hdrWeatherVariant = false;
    Run({"WEATHERCONFIGNAME = " + longName});
    ASSERT_NE(weather.currentConfig, nullptr);
    EXPECT_EQ(weather.currentConfig->name, longName);
}

TEST_F(WeatherCommands, ColoursTakeThreeValuesAndAlphaOne) {
    using W = WeatherConfig;
    const std::pair<const char*, qvMathVec W::*> colours[] = {
        {"GLOBALAMBIENTCOLOR", &W::globalAmbientColor}, {"SUNAMBIENTCOLOR", &W::sunAmbientColor},
        {"SUNDIFFUSECOLOR", &W::sunDiffuseColor},       {"SUNSPECULARCOLOR", &W::sunSpecularColor},
        {"CLOUDSPERLINCOLOR", &W::cloudsPerlinColor},   {"FOGCOLOR", &W::fogColor},
        {"DOMEEMISSIVE", &W::domeEmissive},             {"HEIGHTMAPCOLOR", &W::heightMapColor},
    };
    // The fourth value is there to be ignored: 0.5 must not reach the alpha, which is 1 for these
    // colours.
    for (const auto& [name, field] : colours) {
        WeatherConfig& config = RunOnFresh({std::string(name) + " = 0.2 0.3 0.4 0.5"});
        ExpectVec(config.*field, 0.2f, 0.3f, 0.4f, 1.0f, name);
    }
}

TEST_F(WeatherCommands, SunAndWindDirections) {
    struct Case {
        const char* line;
        bool sun;
        qvMathVec expected;
    };
    // A WINDDIR pair becomes x and negated z, divided by its length: 3 4 has length 5 and gives
    // 0.6 and -0.8. SUNDIR is divided by its length too, while the angle rows expect vectors of
    // length 0.70710677.
    const Case cases[] = {
        {"SUNDIRT2ANGLE = 0 0 0", true, {0.0f, -kHalfRoot2, 0.0f, 0.0f}},
        {"SUNDIRT2ANGLE = 90 0 0", true, {0.0f, 0.0f, -kHalfRoot2, 0.0f}},
        {"SUNDIRT2ANGLE = 90 0 90", true, {-kHalfRoot2, 0.0f, 0.0f, 0.0f}},  // X turns first, then Z
        {"SUNDIR = 0 0 -1", true, {0.0f, 0.0f, -1.0f, 0.0f}},
        {"SUNDIR = 0 3 4", true, {0.0f, 0.6f, 0.8f, 0.0f}},
        {"SUNDIR = 0 0 0", true, {0.0f, -0.37139067f, -0.92847669f, 0.0f}},  // no direction: unchanged
        {"WINDDIR = 0 0", false, {1.0f, 0.0f, 0.0f, 0.0f}},
        {"WINDDIR = 3 4", false, {0.6f, 0.0f, -0.8f, 0.0f}},
    };
    for (const Case& c : cases) {
        // The leading WINDDIR turns the wind away from +X. The row with WINDDIR = 0 0 then shows
        // that a zero pair sets +X, unlike a zero SUNDIR, which keeps the old direction.
        WeatherConfig& config = RunOnFresh({"WINDDIR = 0 -1", c.line});
        const qvMathVec& v = c.sun ? config.sunDirection : config.windDirection;
        ExpectVec(v, c.expected.x, c.expected.y, c.expected.z, c.expected.w, c.line);
    }
}

TEST_F(WeatherCommands, ScalarFieldsAndTheirLimits) {
    using W = WeatherConfig;
    struct Case {
        const char* line;
        float W::*field;
        float expected;
    };
    // Rows beyond a limit expect the limit itself: cover stays in 0 to 1, sharpness in 0.000001 to
    // 1, the opacifier in 0.000001 to 10000. Sharpness, opacifier, scale U and alpha length stop
    // just above zero, while wind speed and desaturation may reach it. The command word
    // CARAMBIANTFACTOR is spelled just so and has to match.
    const Case cases[] = {
        {"WINDSPEED = 5", &W::windSpeed, 5.0f},
        {"WINDSPEED = -2", &W::windSpeed, 0.0f},
        {"OCEANAMPLITUDE = 1.5", &W::oceanAmplitude, 1.5f},
        {"CLOUDSPERLINCOVER = 2", &W::perlinCover, 1.0f},
        {"CLOUDSPERLINCOVER = -1", &W::perlinCover, 0.0f},
        {"CLOUDSPERLINSHARPNESS = 0", &W::perlinSharpness, 0.000001f},
        {"CLOUDSPERLINSHARPNESS = 3", &W::perlinSharpness, 1.0f},
        {"CLOUDSPERLINOPACIFIER = 20000", &W::perlinOpacifier, 10000.0f},
        {"CLOUDSPERLINOPACIFIER = 0", &W::perlinOpacifier, 0.000001f},
        {"CLOUDSPERLINSCALEU = 0", &W::perlinScaleU, 0.00001f},
        {"CLOUDSPERLINSCALEV = 7", &W::perlinScaleV, 7.0f},
        {"CLOUDSPERLINALPHASTART = -3", &W::perlinAlphaStart, -3.0f},
        {"CLOUDSPERLINALPHALENGTH = 0", &W::perlinAlphaLength, 0.001f},
        {"CLOUDSPERLINALPHALENGTH = 0.5", &W::perlinAlphaLength, 0.5f},
        {"FOGSTART = 10", &W::fogStart, 10.0f},
        {"FOGEND = 20", &W::fogEnd, 20.0f},
        {"FOGMAX = 0.8", &W::fogMax, 0.8f},
        {"SUNMARKERSIZE = 2", &W::sunMarkerSize, 2.0f},
        {"SUNCOEFF = 3", &W::sunCoeff, 3.0f},
        {"SUNCOEFFHALO = 4", &W::sunCoeffHalo, 4.0f},
        {"SUNDAZZLETHRESHOLD = 5", &W::sunDazzleThreshold, 5.0f},
        {"SUNDAZZLEDECREASESPEED = 6", &W::sunDazzleDecreaseSpeed, 6.0f},
        {"CLOUDSEMISSIVE = 7", &W::cloudsEmissive, 7.0f},
        {"SUNEMISSIVE = 8", &W::sunEmissive, 8.0f},
        {"HEIGHTMAPCONTRAST = 9", &W::heightMapContrast, 9.0f},
        {"CONTRAST = 1.25", &W::contrast, 1.25f},
        {"DESATURATION = -1", &W::desaturation, 0.0f},
        {"DESATURATION = 0.4", &W::desaturation, 0.4f},
        {"CARLUMMIN = 0.1", &W::carLumMin, 0.1f},
        {"CARLUMMAX = 0.9", &W::carLumMax, 0.9f},
        {"CARGLOBALFACTOR = 1.1", &W::carGlobalFactor, 1.1f},
        {"CARGLOBALENV = 1.2", &W::carGlobalEnv, 1.2f},
        {"CARAMBIANTFACTOR = 1.3", &W::carAmbientFactor, 1.3f},
        {"CARDIFFUSEFACTOR = 1.4", &W::carDiffuseFactor, 1.4f},
        {"CARSPECULARFACTOR = 1.5", &W::carSpecularFactor, 1.5f},
        {"CARREFLECTIONFACTOR = 1.6", &W::carReflectionFactor, 1.6f},
        {"CARREFLECTIONLUM = 1.7", &W::carReflectionLum, 1.7f},
        {"CARCLOUDSGROUNDFACTOR = 1.8", &W::carCloudsGroundFactor, 1.8f},
    };
    for (const Case& c : cases) {
        WeatherConfig& config = RunOnFresh({c.line});
        EXPECT_FLOAT_EQ(config.*c.field, c.expected) << c.line;
    }
    // Each component is held to the range -1 to 1 separately, so 2 and -3 are cut and 0.5 passes.
    WeatherConfig& config = RunOnFresh({"BALANCE = 2 -3 0.5"});
    EXPECT_FLOAT_EQ(config.balance[0], 1.0f);
    EXPECT_FLOAT_EQ(config.balance[1], -1.0f);
    EXPECT_FLOAT_EQ(config.balance[2], 0.5f);
}

TEST_F(WeatherCommands, SunColoursAreClampedToUnitRange) {
    // These colours do take a fourth value, and it is clamped like the others: 2 becomes 1 and
    // -0.5 becomes 0.
    WeatherConfig& config = RunOnFresh({"SUNCORECOLOR = 1.5 0.5 -1 2", "SUNHALOCOLOR = 0.25 2 0.75 -0.5"});
    ExpectVec(config.sunCoreColor, 1.0f, 0.5f, 0.0f, 1.0f, "core");
    ExpectVec(config.sunHaloColor, 0.25f, 1.0f, 0.75f, 0.0f, "halo");
    // This command writes to the core colour as well and replaces what SUNCORECOLOR set.
    Run({"SUNZSURFCOLOR = 0.1 0.2 0.3 0.4"});
    ExpectVec(config.sunCoreColor, 0.1f, 0.2f, 0.3f, 0.4f, "zsurf");
}

TEST_F(WeatherCommands, CloudLayersTakeNamesThenTheirColours) {
    // A colour goes to the layer named last, so the first CLOUDCOLOR finds no layer and is
    // dropped. The plain and the 3D commands share one list of layers.
    WeatherConfig& config = RunOnFresh({"CLOUDCOLOR = 1 0 0", "CLOUDNAME = Cumulus", "CLOUDCOLOR = 1 0 0",
                                        "CLOUD3DNAME = Stratus_Layer_Long_Name", "CLOUD3DCOLOR = 0 0 1"});
    ASSERT_EQ(config.cloudCount, 2);
    EXPECT_STREQ(config.cloudNames[0], "Cumulus");
    EXPECT_STREQ(config.cloudNames[1], "Stratus_Layer_L");  // 15 characters
    ExpectVec(config.cloudColors[0], 1.0f, 0.0f, 0.0f, 1.0f, "first");
    ExpectVec(config.cloudColors[1], 0.0f, 0.0f, 1.0f, 1.0f, "second");

    std::vector<std::string> lines;
    // Two layers exist already, so names go on at L2 and match their index. The loop runs one past
    // the last free place: L7 fills it and L8 is refused with a log line.
    for (int i = 2; i <= kWeatherCloudLayerMax; ++i) {
        lines.push_back("CLOUDNAME = L" + std::to_string(i));
    }
    ScopedLogCapture capture{*GetConfig().library};
    Run(lines);
    EXPECT_EQ(config.cloudCount, kWeatherCloudLayerMax);
    EXPECT_STREQ(config.cloudNames[kWeatherCloudLayerMax - 1], "L7");
    EXPECT_TRUE(capture.channel.Contains("kWeatherCloudLayerMax"));
}

TEST_F(WeatherCommands, ImageNamesFillTheirFields) {
    const std::string longName(65, 'x');
    // SUNCORE2DB comes after SUN2DB, and its name is the one left in sunImage, cut to leave room
    // for the end of the string.
    WeatherConfig& config = RunOnFresh({"DOME2DB = Sky_Dome", "FILTER2DB = Filter", "SUNHALO2DB = Halo",
                                        "SUN2DB = Sun", "SUNCORE2DB = " + longName});
    EXPECT_STREQ(config.domeImage, "Sky_Dome");
    EXPECT_STREQ(config.filterImage, "Filter");
    EXPECT_STREQ(config.sunHaloImage, "Halo");
    EXPECT_EQ(config.sunImage, longName.substr(0, kWeatherImageNameSize - 1));
}

TEST_F(WeatherCommands, AFullListKeepsNoNewConfiguration) {
    std::vector<std::string> lines;
    // Each name carries the index its entry will get, which the C7 check at the end relies on.
    for (int i = kWeatherBuiltInConfigs; i < kWeatherConfigMax; ++i) {
        lines.push_back("WEATHERCONFIGNAME = C" + std::to_string(i));
    }
    Run(lines);
    ASSERT_EQ(weather.configCount, kWeatherConfigMax);
    ScopedLogCapture capture{*GetConfig().library};
    // A new name for a full list is refused like one that is too long: nothing is current
    // afterwards, so FOGSTART has nowhere to go. Listed names can still be opened.
    Run({"WEATHERCONFIGNAME = OneTooMany", "FOGSTART = 3"});
    EXPECT_EQ(weather.configCount, kWeatherConfigMax);
    EXPECT_EQ(weather.currentConfig, nullptr);
    EXPECT_TRUE(capture.channel.Contains("kWeatherConfigMax"));
    Run({"WEATHERCONFIGNAME = C7"});
    EXPECT_EQ(weather.currentConfig, weather.configs[7]);  // C7 is entry 7
}

}  // namespace
