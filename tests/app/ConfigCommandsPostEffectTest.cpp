/*
 * Runs post effect, HDR, reflection and avatar light commands through the shared GetConfig() and
 * checks the global settings they write. Since those globals outlive a test, the fixture resets
 * them both before and after each one. Most commands are written with an equals sign, which is
 * argument one, so their values start at argument two. HDR configurations are the exception to
 * independent lines: a name line opens one, and the value lines after it apply to that one, so
 * their order matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConfigCommandRunner.h"
#include "app/GSConfig.h"
#include "avatar/AvatarLightFactors.h"
#include "effects/FxSettings.h"
#include "frame/PauseFxSettings.h"
#include "world/GSWeather.h"

namespace {

// A new global touched by these commands has to be added to Reset, or its value leaks into
// whatever test runs next in the same process.
class PostEffectCommands : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        g_oceanFxSettings = OceanFxSettings{};
        g_pauseFxSettings = PauseFxSettings{};
        g_hdriSettings = HdriSettings{};
        g_avatarLightFactors = AvatarLightFactors{};
        g_reflectionBackgroundColor = kReflectionDefaultBackground;
        GetWeatherService().Reset();
    }
    void Run(const std::vector<std::string>& lines) { RunConfigLines(GetConfig(), lines); }
};

// The table ties each command to the one field it must write; a new float command needs only
// another row.
TEST_F(PostEffectCommands, FloatSettingsTakeArgumentTwo) {
    OceanFxSettings& o = g_oceanFxSettings;
    PauseFxSettings& p = g_pauseFxSettings;
    HdriSettings& h = g_hdriSettings;
    struct Case {
        const char* name;
        float* field;
    };
    const Case cases[] = {
        {"FXO_REFLECTIONBLURINESS", &o.reflectionBlurriness}, {"FXO_SPECULARPOWER", &o.specularPower},
        {"FXO_BLURINESS_ATTENUATION", &o.blurrinessAttenuation}, {"FXO_FRESNEL_ATTENUATION", &o.fresnelAttenuation},
        {"FXO_NMAP_LR", &o.normalMapLowRes},                   {"FXO_NMAP_HR", &o.normalMapHighRes},
        {"FXO_NMAP_SCALER", &o.normalMapScaler},               {"FXP_FADEIN_DELAY", &p.fadeInDelay},
        {"FXP_FADEOUT_DELAY", &p.fadeOutDelay},                {"FXP_LUMTHRESHOLD", &p.lumThreshold},
        {"FXP_BLURSIZE", &p.blurSize},                         {"FXP_MODCOEFF0", &p.modCoeff0},
        {"FXP_MODCOEFF1", &p.modCoeff1},                       {"FXHDRI_MIN_AVG_LUM", &h.minAvgLum},
        {"FXHDRI_MAX_AVG_LUM", &h.maxAvgLum},                  {"FXHDRI_ADAPTATION_TIME", &h.adaptationTime},
        {"FXHDRI_MIDDLE_GRAY", &h.middleGray},                 {"FXHDRI_CONTRAST", &h.contrast},
        {"FXHDRI_SATURATION", &h.saturation},                  {"FXHDRI_GLOW_BLUR_KERNEL_SZ", &h.glowBlurKernelSize},
    };
    float value = 3.5f;
    for (const Case& c : cases) {
        // Each command gets a number of its own, from 4.5 up to 23.5, so a value left by an
        // earlier command cannot pass for the expected one. Halves are exact in binary and survive
        // the trip through text.
        value += 1.0f;
        Run({std::string(c.name) + " = " + std::to_string(value)});
        EXPECT_FLOAT_EQ(*c.field, value) << c.name;
    }
    // Kept out of the table because the pass count is compared as a whole number, not through a
    // float pointer.
    Run({"FXHDRI_GLOW_BLUR_NBPASS = 5"});
    EXPECT_EQ(h.glowBlurPassCount, 5);
}

// The colour line gives three numbers, and the fourth component must still be 1 afterwards.
TEST_F(PostEffectCommands, OceanPairAndColourKeepAlpha) {
    Run({"FXO_FRESNEL = 0.3 4", "FXO_REFLECTION_COLOR = 1 0 0"});
    EXPECT_FLOAT_EQ(g_oceanFxSettings.fresnel[0], 0.3f);
    EXPECT_FLOAT_EQ(g_oceanFxSettings.fresnel[1], 4.0f);
    const float expected[] = {1.0f, 0.0f, 0.0f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(g_oceanFxSettings.reflectionColor[i], expected[i]) << i;
    }
}

// These names must be recognised, so that scripts using them log no unknown command, yet they
// leave the settings checked here at their defaults.
TEST_F(PostEffectCommands, AcceptedCommandsWithoutEffectChangeNothing) {
    ScopedLogCapture capture{*GetConfig().library};
    Run({"FXB_LUMTHRESHOLD = 1", "FXB_BLURNBPASS = 2", "FXB_BLURSIZE = 3", "FXB_MODCOEFF0 = 4", "FXB_MODCOEFF1 = 5",
         "FXO_USE_REFLECTION_MAP = 1"});
    EXPECT_TRUE(UnknownCommands(capture.channel).empty());
    const OceanFxSettings defaults;
    EXPECT_FLOAT_EQ(g_oceanFxSettings.reflectionBlurriness, defaults.reflectionBlurriness);
    EXPECT_FLOAT_EQ(g_oceanFxSettings.reflectionColor[3], defaults.reflectionColor[3]);
    // The FXB names differ from the FXP ones by a single letter; had they reached the pause
    // settings, the threshold would read 1 and the blur size 3.
    EXPECT_FLOAT_EQ(g_pauseFxSettings.lumThreshold, 0.99f);
    EXPECT_FLOAT_EQ(g_pauseFxSettings.blurSize, 1.0f);
}

TEST_F(PostEffectCommands, HdrAdaptationAndGameModes) {
    Run({"FXHDRI_DO_ADAPTATION = 0"});
    EXPECT_EQ(g_hdriSettings.doAdaptation, 0);
    // Any switch value is reduced to 0 or 1: the 2 is stored as 1.
    Run({"FXHDRI_DO_ADAPTATION = 2"});
    EXPECT_EQ(g_hdriSettings.doAdaptation, 1);

    ScopedLogCapture capture{*GetConfig().library};
    // Flags add up over several lines, so modes 3 and 7 are both set. 31 and -1 lie outside the
    // table; each logs one error and sets no flag.
    Run({"FXHDRI_GAMEMODE = 3", "FXHDRI_GAMEMODE = 7", "FXHDRI_GAMEMODE = 31", "FXHDRI_GAMEMODE = -1"});
    for (int mode = 0; mode < kHdriGameModeCount; ++mode) {
        EXPECT_EQ(g_hdriSettings.gameMode[mode], mode == 3 || mode == 7 ? 1 : 0) << mode;
    }
    EXPECT_EQ(capture.channel.CountAtLevel(QV_LOG_ERROR), 2);
}

// The first line comes before any name, so there is no configuration to take its 9. The
// 20-character name is cut to its first 15.
TEST_F(PostEffectCommands, HdrConfigurationsStopAtSixteen) {
    GSWeather& weather = GetWeatherService();
    Run({"HDRCONF_BRIGHT_THRESHOLD_GLOW = 9", "HDRCONF_NAME = TwentyCharacterName1", "HDRCONF_BRIGHT_THRESHOLD_GLOW = 0.7",
         "HDRCONF_GLOW_MOD = 2", "HDRCONF_BRIGHT_THRESHOLD_STAR = 0.8", "HDRCONF_STAR_MOD = 4", "HDRCONF_NAME = Second"});
    // An assertion that ends the test here, because the lines below dereference both entries.
    ASSERT_EQ(weather.hdrConfigCount, 2);
    const HdrConfig& first = *weather.hdrConfigs[0];
    EXPECT_STREQ(first.name, "TwentyCharacter");
    EXPECT_FLOAT_EQ(first.brightThresholdGlow, 0.7f);
    EXPECT_FLOAT_EQ(first.glowModulation, 2.0f);
    EXPECT_FLOAT_EQ(first.brightThresholdStar, 0.8f);
    EXPECT_FLOAT_EQ(first.starModulation, 4.0f);
    const HdrConfig& second = *weather.hdrConfigs[1];
    EXPECT_STREQ(second.name, "Second");
    // The second configuration starts from the defaults 0.5 and 3 and does not inherit the 0.7 and
    // 2 set for the first.
    EXPECT_FLOAT_EQ(second.brightThresholdGlow, 0.5f);
    EXPECT_FLOAT_EQ(second.glowModulation, 3.0f);

    std::vector<std::string> lines;
    // Two entries exist already, so H2 to H15 fill slots 2 to 15 and H16 is one too many.
    for (int i = 2; i <= kHdrConfigMax; ++i) {
        lines.push_back("HDRCONF_NAME = H" + std::to_string(i));
    }
    lines.push_back("HDRCONF_GLOW_MOD = 99");
    Run(lines);
    EXPECT_EQ(weather.hdrConfigCount, kHdrConfigMax);
    // The refused name also clears the current configuration. The 99 that follows therefore goes
    // nowhere instead of overwriting H15.
    EXPECT_EQ(weather.currentHdr, nullptr);
    for (int i = 0; i < kHdrConfigMax; ++i) {
        EXPECT_NE(weather.hdrConfigs[i]->glowModulation, 99.0f) << i;
    }
    EXPECT_STREQ(weather.hdrConfigs[kHdrConfigMax - 1]->name, "H15");
}

// Red sits in the lowest byte, then green, then blue, with 0xFF always on top: 255 128 0 gives FF
// 00 80 FF. Only the low byte of a number counts, so 256 becomes 0, and a fourth number does not
// change the alpha.
TEST_F(PostEffectCommands, ReflectionBackgroundTakesLowBytesAndOpaqueAlpha) {
    struct Case {
        const char* line;
        uint32_t expected;
    };
    const Case cases[] = {
        {"FXREFL_BG_COLOR = 255 128 0", 0xFF0080FFu},
        {"FXREFL_BG_COLOR = 256 0 0", 0xFF000000u},
        {"FXREFL_BG_COLOR = 1 2 3 4", 0xFF030201u},
    };
    for (const Case& c : cases) {
        Run({c.line});
        EXPECT_EQ(g_reflectionBackgroundColor, c.expected) << c.line;
    }
}

TEST_F(PostEffectCommands, AvatarLightFactorSetsTakeSixValues) {
    Run({"AVATAROUTCARLIGHTFACTOR = 1 2 3 4 5 6", "AVATARCONVERTIBLELIGHTFACTOR = 11 12 13 14 15 16",
         "AVATARINCARLIGHTFACTOR = 21 22 23 24 25 26"});
    // Listed in the order of the commands above, since the expected number is worked out from the
    // index: set 2, value 3 gives 10 * 2 + 3 + 1 = 24.
    const AvatarLightFactorSet* sets[] = {&g_avatarLightFactors.outOfCar, &g_avatarLightFactors.convertible,
                                          &g_avatarLightFactors.inCar};
    for (int s = 0; s < 3; ++s) {
        for (int i = 0; i < kAvatarLightFactorCount; ++i) {
            EXPECT_FLOAT_EQ(sets[s]->factor[i], static_cast<float>(10 * s + i + 1)) << s << " " << i;
        }
    }
}

}  // namespace
