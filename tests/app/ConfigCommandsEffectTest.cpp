/*
 * Feeds text lines of the config script language to the command interpreter and checks which
 * weather, grass, sound, cinematic and effect-switch settings they change. The commands write to
 * global services and records, so the tests read those same globals afterwards, and the base
 * fixture puts them back to known values before and after a test. A derived fixture first
 * registers HDR and weather configurations, because the description commands refer to them by
 * name. The capacity test and the built-in script test also capture the log, since refused and
 * unknown commands are reported there.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ConfigCommandRunner.h"
#include "app/GSConfig.h"
#include "audio/GSVehicleSound.h"
#include "effects/GrassSettings.h"
#include "effects/WorldEffectSwitches.h"
#include "frame/CinViewerDefaults.h"
#include "world/GSWeather.h"

namespace {

// Resetting on both sides matters: SetUp guards against what an earlier test left in the globals,
// and TearDown keeps these values from reaching other suites in the same test program.
class EffectCommands : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // Being static, this cannot use the weather member, so it fetches the service itself. The
    // weather fields that the tests read are assigned here in addition to the service's own Reset,
    // so their starting values can be seen in one place.
    static void Reset() {
        GetWeatherService().Reset();
        GSWeather& weather = GetWeatherService();
        weather.enabled = false;
        weather.timeScale = kWeatherDefaultTimeScale;
        memset(weather.defaultDescName, 0, sizeof weather.defaultDescName);
        // Zeroed buffers make an untouched slot read as an empty string, which the weather name
        // test relies on for slots 2 to 29.
        memset(weather.descNames, 0, sizeof weather.descNames);
        g_grassSettings = GrassSettings{};
        g_worldEffectSwitches = WorldEffectSwitches{};
        g_cinViewerDefaults = CinViewerDefaults{};
        GetVehicleSoundService().wooshEnabled = true;
        // The derived fixture turns this on for part of its setup. It has to be off again before
        // weather configurations are registered under their plain names.
        GetConfig().settings.hdrWeatherVariant = false;
    }
    void Run(const std::vector<std::string>& lines) { RunConfigLines(GetConfig(), lines); }
    GSWeather& weather = GetWeatherService();
};

TEST_F(EffectCommands, SwitchesFollowTheIntegerValue) {
    struct Case {
        const char* name;
        bool* flag;
    };
    // Pointers to the flags let one table cover switches that live in three different objects.
    const Case cases[] = {
        {"WOOSHENABLED", &GetVehicleSoundService().wooshEnabled}, {"POSTFXENABLED", &g_worldEffectSwitches.postFxEnabled},
        {"SUNENABLED", &g_worldEffectSwitches.sunEnabled},         {"OCEANENABLED", &g_worldEffectSwitches.oceanEnabled},
        {"GRASSENABLED", &g_worldEffectSwitches.grassEnabled},     {"WEATHERENABLED", &weather.enabled},
    };
    // Writing 0 first means the second line has to change the flag from false to true, so an
    // ignored command would fail. The value 2 shows that a number other than 0 or 1 also switches
    // on.
    for (const Case& c : cases) {
        Run({std::string(c.name) + " = 0"});
        EXPECT_FALSE(*c.flag) << c.name;
        Run({std::string(c.name) + " = 2"});
        EXPECT_TRUE(*c.flag) << c.name;
    }
}

TEST_F(EffectCommands, GrassBandsAndSizesTakeArgumentTwo) {
    // The values encode where they belong: the tens digit is the band index and the ones digit the
    // field. ALPHASTARTNEAR = 11 is band 1, field 1, and SCALEFACTORFAR = 25 is band 2, field 5,
    // so a value stored in the wrong band or field shows up.
    Run({"NBELTULTRANEAR = 2000", "NBELTNEAR = 1500", "NBELTFAR = 1000", "ALPHASTARTULTRANEAR = 1",
         "ALPHALENGTHULTRANEAR = 2", "SCALESTARTULTRANEAR = 3", "SCALELENGTHULTRANEAR = 4", "SCALEFACTORULTRANEAR = 5",
         "ALPHASTARTNEAR = 11", "ALPHALENGTHNEAR = 12", "SCALESTARTNEAR = 13", "SCALELENGTHNEAR = 14",
         "SCALEFACTORNEAR = 15", "ALPHASTARTFAR = 21", "ALPHALENGTHFAR = 22", "SCALESTARTFAR = 23",
         "SCALELENGTHFAR = 24", "SCALEFACTORFAR = 25", "ALPHAREF = 127.9", "HEIGHTGRASS = 0.4",
         "WIDTHRATIOGRASS = 1.5", "SIZEDELTAGRASS = 0.3", "HEIGHTBUSHES = 1.2", "WIDTHRATIOBUSHES = 0.8",
         "SIZEDELTABUSHES = 0.25"});
    const int32_t counts[] = {2000, 1500, 1000};
    // Relies on the band order ultra near, near, far as indices 0, 1, 2. For b = 2 the base is 20,
    // so alphaStart must be 21 and scaleFactor 25.
    for (int b = 0; b < GRASS_BAND_COUNT; ++b) {
        const GrassBand& band = g_grassSettings.bands[b];
        const float base = 10.0f * static_cast<float>(b);
        EXPECT_EQ(band.elementCount, counts[b]) << b;
        EXPECT_FLOAT_EQ(band.alphaStart, base + 1.0f) << b;
        EXPECT_FLOAT_EQ(band.alphaLength, base + 2.0f) << b;
        EXPECT_FLOAT_EQ(band.scaleStart, base + 3.0f) << b;
        EXPECT_FLOAT_EQ(band.scaleLength, base + 4.0f) << b;
        EXPECT_FLOAT_EQ(band.scaleFactor, base + 5.0f) << b;
    }
    // The fraction is cut off, not rounded: 127.9 gives 127, not 128.
    EXPECT_EQ(g_grassSettings.alphaRef, 127);
    EXPECT_FLOAT_EQ(g_grassSettings.grass.height, 0.4f);
    EXPECT_FLOAT_EQ(g_grassSettings.grass.widthRatio, 1.5f);
    EXPECT_FLOAT_EQ(g_grassSettings.grass.sizeDelta, 0.3f);
    EXPECT_FLOAT_EQ(g_grassSettings.bushes.height, 1.2f);
    EXPECT_FLOAT_EQ(g_grassSettings.bushes.widthRatio, 0.8f);
    EXPECT_FLOAT_EQ(g_grassSettings.bushes.sizeDelta, 0.25f);
}

TEST_F(EffectCommands, WeatherServiceNamesAndTimeScale) {
    // Indices 0 and 30 are the accepted ends of the range; 31 and -1 lie just outside it and must
    // write nothing. The name for slot 1 has 36 characters, more than a slot can hold.
    Run({"SETDEFAULTWEATHERDESC = Default", "SETWEATHERDESC = 0 Sunny", "SETWEATHERDESC = 30 Storm",
         "SETWEATHERDESC = 31 Ignored", "SETWEATHERDESC = -1 Ignored", "TIMESCALE = 60",
         "SETWEATHERDESC = 1 ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"});
    EXPECT_STREQ(weather.defaultDescName, "Default");
    EXPECT_STREQ(weather.descNames[0], "Sunny");
    EXPECT_STREQ(weather.descNames[30], "Storm");
    EXPECT_STREQ(weather.descNames[1], "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234");  // 31 characters
    EXPECT_FLOAT_EQ(weather.timeScale, 60.0f);
    // Slots 0, 1 and 30 were written above. The ones between must still be empty, which also shows
    // that the two refused indices did not land there.
    for (int i = 2; i < 30; ++i) {
        EXPECT_STREQ(weather.descNames[i], "") << i;
    }
    // A name of 32 characters or more keeps 31 and its terminator.
    Run({"SETDEFAULTWEATHERDESC = ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"});
    EXPECT_STREQ(weather.defaultDescName, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234");
}

TEST_F(EffectCommands, DefaultCinematicNeedsExactlyTwoArguments) {
    // The equals sign counts as an argument, so the second line has three and the third has one.
    // Both come after the valid line, so if either were accepted it would overwrite the values
    // checked below.
    Run({"DEFAULTCINEMATIC Bank_Intro Cin_01", "DEFAULTCINEMATIC = Bank_Other Cin_02", "DEFAULTCINEMATIC Bank"});
    EXPECT_STREQ(g_cinViewerDefaults.bank, "Bank_Intro");
    EXPECT_STREQ(g_cinViewerDefaults.cinematic, "Cin_01");
}

// Weather configurations SUNNY, RAINY and their HDR variants, HDR configurations Default and Bright.
class WeatherDescCommands : public EffectCommands {
protected:
    // The base SetUp must run first because it clears the weather service; called later it would
    // wipe the configurations registered here.
    void SetUp() override {
        EffectCommands::SetUp();
        Run({"HDRCONF_NAME = Default", "HDRCONF_NAME = Bright", "WEATHERCONFIGNAME = SUNNY",
             "WEATHERCONFIGNAME = RAINY"});
        // The same two names are registered a second time with the variant flag on. That adds
        // separate entries, found later as HDR_SUNNY and HDR_RAINY, instead of repeating the plain
        // ones, which gives the four extra configurations asserted below.
        GetConfig().settings.hdrWeatherVariant = true;
        Run({"WEATHERCONFIGNAME = SUNNY", "WEATHERCONFIGNAME = RAINY"});
        GetConfig().settings.hdrWeatherVariant = false;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to look
        // up configurations that were not registered.
        ASSERT_EQ(weather.configCount, kWeatherBuiltInConfigs + 4);
    }
    // The result of FindConfig is used as an index without a check, so pass only names that SetUp
    // has registered.
    WeatherConfig& Config(const char* name) { return *weather.configs[weather.FindConfig(name)]; }
};

TEST_F(WeatherDescCommands, NameTwiceLeavesOneEmptiedDescription) {
    // The second NAME finds the existing description and makes it current again, but drops its
    // period. One description is added in total, and its first slots go back to -1, the mark for
    // no configuration.
    Run({"NAME = Day", "STATICCFG = sunny Bright", "NAME = Day"});
    ASSERT_EQ(weather.descCount, kWeatherBuiltInDescs + 1);
    WeatherDesc* desc = weather.FindDesc("Day");
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(weather.currentDesc, desc);
    EXPECT_EQ(desc->periodCount, 0);
    EXPECT_EQ(desc->configIndex[0], -1);
    EXPECT_EQ(desc->hdrIndex[0], -1);
}

TEST_F(WeatherDescCommands, StaticCfgBeforeAnyNameDoesNothing) {
    // Both names are known here, so the missing current description is the one reason for the line
    // to have no effect. It must not link the HDR variant either.
    Run({"STATICCFG = SUNNY Bright"});
    EXPECT_EQ(weather.descCount, kWeatherBuiltInDescs);
    EXPECT_EQ(Config("HDR_SUNNY").hdrConfig, nullptr);
}

TEST_F(WeatherDescCommands, PeriodsPointAtConfigurationsAndLinkTheirHdrVariants) {
    // Lower case "sunny" must match SUNNY. The first line links HDR_SUNNY to Bright, the second
    // gives no HDR name, the third tries to link HDR_SUNNY again, and the last names a
    // configuration that does not exist.
    Run({"NAME = Day", "STATICCFG = sunny Bright", "STATICCFG = Rainy", "STATICCFG = Sunny Default",
         "STATICCFG = Cloudy Bright"});
    WeatherDesc& desc = *weather.currentDesc;
    EXPECT_STREQ(desc.name, "Day");
    ASSERT_EQ(desc.periodCount, 3);
    const int32_t sunny = weather.FindConfig("SUNNY");
    const int32_t rainy = weather.FindConfig("RAINY");
    // Expected indices are looked up, not written as numbers, because the built-in configurations
    // come first and shift them.
    const int32_t expectedConfig[] = {sunny, rainy, sunny};
    const int32_t expectedHdr[] = {weather.FindConfig("HDR_SUNNY"), weather.FindConfig("HDR_RAINY"),
                                   weather.FindConfig("HDR_SUNNY")};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(desc.configIndex[i], expectedConfig[i]) << i;
        EXPECT_EQ(desc.hdrIndex[i], expectedHdr[i]) << i;
    }
    // An unknown configuration is stored as index 0 and its period does not count.
    EXPECT_EQ(desc.configIndex[3], 0);
    EXPECT_EQ(desc.hdrIndex[3], 0);
    // A variant keeps its first link; an empty HDR name links "Default".
    EXPECT_STREQ(Config("HDR_SUNNY").hdrConfig->name, "Bright");
    EXPECT_STREQ(Config("HDR_RAINY").hdrConfig->name, "Default");
}

TEST_F(WeatherDescCommands, ALongHdrNameLinksByTheCharactersItKept) {
    // The HDR name has 17 characters and is stored with 15. STATICCFG gives the full name again,
    // so the lookup has to compare just the kept part; comparing all 17 would find nothing and
    // leave HDR_RAINY without a link.
    Run({"HDRCONF_NAME = EveningGlowStrong", "NAME = Dusk", "STATICCFG = RAINY EveningGlowStrong",
         "STATICCFG = SUNNY Unknown"});
    ASSERT_NE(Config("HDR_RAINY").hdrConfig, nullptr);
    EXPECT_STREQ(Config("HDR_RAINY").hdrConfig->name, "EveningGlowStro");
    EXPECT_EQ(Config("HDR_SUNNY").hdrConfig, nullptr);  // no HDR configuration of that name
    // An unknown HDR name leaves the link empty, but the period still counts because its weather
    // configuration exists.
    EXPECT_EQ(weather.currentDesc->periodCount, 2);
}

TEST_F(WeatherDescCommands, PeriodAndDescriptionCapacitiesAreKept) {
    std::vector<std::string> lines = {"NAME = Long"};
    // The inclusive bound adds one line more than a description can hold, so the last one must be
    // refused and logged.
    for (int i = 0; i <= kWeatherPeriodMax; ++i) {
        lines.push_back("STATICCFG = SUNNY");
    }
    // Has to exist before the lines run, or their messages would be missed. It stays open for both
    // halves of the test, which look for different texts.
    ScopedLogCapture capture{*GetConfig().library};
    Run(lines);
    EXPECT_EQ(weather.currentDesc->periodCount, kWeatherPeriodMax);
    EXPECT_TRUE(capture.channel.Contains("kWeatherPeriodMax"));

    lines.clear();
    // Starts one past the built-in descriptions because "Long" already took a slot, so these names
    // fill the table exactly to kWeatherDescMax.
    for (int i = kWeatherBuiltInDescs + 1; i < kWeatherDescMax; ++i) {
        lines.push_back("NAME = D" + std::to_string(i));
    }
    Run(lines);
    ASSERT_EQ(weather.descCount, kWeatherDescMax);
    Run({"NAME = OneTooMany", "STATICCFG = SUNNY"});
    EXPECT_EQ(weather.descCount, kWeatherDescMax);
    // A refused NAME clears the current description. Otherwise the STATICCFG after it would add a
    // period to the last description that did fit.
    EXPECT_EQ(weather.currentDesc, nullptr);
    EXPECT_EQ(weather.FindDesc("OneTooMany"), nullptr);
    EXPECT_TRUE(capture.channel.Contains("kWeatherDescMax"));
}

TEST_F(EffectCommands, BuiltInGameScriptKnowsEveryEffectCommand) {
    ScopedLogCapture capture{*GetConfig().library};
    RunBuiltInScript(GetConfig(), "GamePC.ini", {"3D", "Weather", "Woosh", "PostFX", "Grass", "Ocean"});
    const std::vector<std::string> unknown = UnknownCommands(capture.channel);
    EXPECT_TRUE(unknown.empty()) << unknown.front();
    // Reset switched the weather off, so this can only be true if the script's own commands ran.
    EXPECT_TRUE(weather.enabled);
    EXPECT_STREQ(weather.defaultDescName, "Default");
    EXPECT_EQ(g_grassSettings.bands[GRASS_BAND_ULTRANEAR].elementCount, 2000);
}

}  // namespace
