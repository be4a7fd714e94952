// The runners of the data-folder scripts on the sample data folder that the build makes: every script
// is found where the game looks for it (the effect and weather scripts in the boot bank), every command
// it holds is known, and its values reach the services and settings that keep them.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "ConfigCommandRunner.h"
#include "app/GGameApplication.h"
#include "app/GSConfig.h"
#include "app/IniFile.h"
#include "audio/GSRadio.h"
#include "avatar/AvatarLightFactors.h"
#include "data/GSBootDatas.h"
#include "data/GSFile.h"
#include "effects/FxSettings.h"
#include "effects/GrassSettings.h"
#include "frame/PauseFxSettings.h"
#include "online/LeaderboardChallenges.h"
#include "world/GSWeather.h"

#ifndef MRV_SAMPLE_DATA_DIR
#error "MRV_SAMPLE_DATA_DIR names the sample data folder (set by tools/sampledata/SampleData.cmake)"
#endif

namespace {

const std::string kDataRoot = MRV_SAMPLE_DATA_DIR;

// Every record the scripts write starts from its start-of-run values.
void ResetScriptTargets() {
    GetWeatherService().Reset();
    GSRadio& radio = GetRadioService();
    radio.stationCount = 0;
    for (GSRadioStation& station : radio.stations) {
        station = GSRadioStation{};
    }
    g_leaderboardChallenges = LeaderboardChallenges{};
    g_oceanFxSettings = OceanFxSettings{};
    g_hdriSettings = HdriSettings{};
    g_reflectionBackgroundColor = kReflectionDefaultBackground;
    g_pauseFxSettings = PauseFxSettings{};
    g_avatarLightFactors = AvatarLightFactors{};
    g_grassSettings = GrassSettings{};
}

class SampleData : public ::testing::Test {
protected:
    void SetUp() override {
        ResetScriptTargets();
        ASSERT_LT(kDataRoot.size(), static_cast<size_t>(kConfigPathSize));
        snprintf(config.settings.resourcePath, kConfigPathSize, "%s", kDataRoot.c_str());
        GSFileHooks hooks;
        hooks.dataRoot = [] { return kDataRoot.c_str(); };
        GSFile::SetHooks(hooks);
        ASSERT_TRUE(files.Init(nullptr));
        boot.Init(nullptr);
        boot.LoadBootBank();
        files.WaitPendingLoads();
        ASSERT_TRUE(boot.bootBank.IsOpen()) << "no boot bank in " << kDataRoot;
    }
    void TearDown() override {
        files.WaitPendingLoads();
        boot.Term();
        files.Term();
        GSFile::SetHooks(GSFileHooks{});
        config.Term();
        ResetScriptTargets();
    }

    void ExpectNothingUnknownOrFailed() {
        EXPECT_EQ(UnknownCommands(capture.channel), std::vector<std::string>{});
        EXPECT_EQ(capture.channel.CountAtLevel(QV_LOG_ERROR), 0);
    }

    GSConfig config;
    ScopedLogCapture capture{*config.library};
    GSFile& files = GetFileService();
    GSBootDatas& boot = GetBootDatas();
    GSWeather& weather = GetWeatherService();
};

TEST_F(SampleData, ScriptsAreFoundWhereTheGameLooksAndHoldCrlfLines) {
    struct Case {
        const char* path;  // under the data root
        IniTextSource source;
    };
    const Case cases[] = {
        {"FX/HDRIConf.ini", IniTextSource::kBootData},        {"FX/Weather.ini", IniTextSource::kBootData},
        {"FX/Weather_HDRI.ini", IniTextSource::kBootData},    {"FX/WeatherDesc.ini", IniTextSource::kBootData},
        {"FX/FX.ini", IniTextSource::kBootData},              {"Sound/Radio/Radio.ini", IniTextSource::kFile},
        {"Database/Leaderboards.ini", IniTextSource::kFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        IniText text;
        ASSERT_TRUE(IniFile::LoadData((kDataRoot + c.path).c_str(), &text));
        EXPECT_EQ(text.source, c.source);
        const std::string plain(text.data, text.length);
        IniFile::Release(text);
        // A bare line feed would make the whole script one line.
        ASSERT_GT(plain.size(), 2u);
        EXPECT_EQ(plain.substr(plain.size() - 2), "\r\n");
        for (size_t i = 0; i < plain.size(); ++i) {
            if (plain[i] == '\n') {
                ASSERT_TRUE(i > 0 && plain[i - 1] == '\r') << "bare line feed at byte " << i;
            }
        }
    }
}

TEST_F(SampleData, EffectScriptsFillTheWeatherAndTheEffectSettings) {
    config.RunEffectScripts();
    ExpectNothingUnknownOrFailed();

    // Each configuration of Weather.ini has its HDR variant from Weather_HDRI.ini.
    const char* const names[] = {"CLEAR_DAY", "OVERCAST", "DUSK", "NIGHT"};
    EXPECT_EQ(weather.configCount, kWeatherBuiltInConfigs + 8);
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const int32_t plain = weather.FindConfig(name);
        const int32_t hdr = weather.FindConfig((std::string("HDR_") + name).c_str());
        ASSERT_GE(plain, 0);
        ASSERT_GE(hdr, 0);
        EXPECT_EQ(weather.configs[plain]->hdrVariant, 0);
        EXPECT_EQ(weather.configs[hdr]->hdrVariant, 1);
        // Every HDR variant that a period uses is linked to a named HDR configuration.
        ASSERT_NE(weather.configs[hdr]->hdrConfig, nullptr);
    }
    EXPECT_STREQ(weather.configs[weather.FindConfig("HDR_CLEAR_DAY")]->hdrConfig->name, "Noon");
    EXPECT_STREQ(weather.configs[weather.FindConfig("HDR_NIGHT")]->hdrConfig->name, "Night");
    EXPECT_FLOAT_EQ(weather.configs[weather.FindConfig("OVERCAST")]->fogEnd, 1200.0f);

    // A period counts only when both of its configurations were found.
    struct DescCase {
        const char* name;
        int32_t periods;
    };
    const DescCase descs[] = {{"Default", 6}, {"Rainy", 5}};
    EXPECT_EQ(weather.descCount, kWeatherBuiltInDescs + 2);
    for (const DescCase& d : descs) {
        SCOPED_TRACE(d.name);
        const WeatherDesc* desc = weather.FindDesc(d.name);
        ASSERT_NE(desc, nullptr);
        EXPECT_EQ(desc->periodCount, d.periods);
    }
    const WeatherDesc& byDefault = *weather.FindDesc("Default");
    EXPECT_EQ(byDefault.configIndex[1], weather.FindConfig("CLEAR_DAY"));
    EXPECT_EQ(byDefault.hdrIndex[1], weather.FindConfig("HDR_CLEAR_DAY"));

    // HDRIConf.ini names four HDR configurations, FX.ini one more.
    ASSERT_EQ(weather.hdrConfigCount, 5);
    EXPECT_STREQ(weather.hdrConfigs[0]->name, "Default");
    EXPECT_STREQ(weather.hdrConfigs[4]->name, "Interior");
    EXPECT_FLOAT_EQ(weather.hdrConfigs[3]->starModulation, 1.0f);  // the night's

    // One value of each section of FX.ini.
    EXPECT_FLOAT_EQ(g_oceanFxSettings.specularPower, 80.0f);
    EXPECT_FLOAT_EQ(g_pauseFxSettings.blurSize, 1.5f);
    EXPECT_FLOAT_EQ(g_grassSettings.grass.height, 0.45f);
    EXPECT_EQ(g_hdriSettings.glowBlurPassCount, 3);
    for (int32_t mode = 0; mode < kHdriGameModeCount; ++mode) {
        EXPECT_EQ(g_hdriSettings.gameMode[mode], (mode == 1 || mode == 5 || mode == 8) ? 1 : 0) << mode;
    }
    EXPECT_FLOAT_EQ(g_avatarLightFactors.inCar.factor[0], 0.6f);
    EXPECT_EQ(g_reflectionBackgroundColor, 0xFFBE9678u);
}

// The game script's default description is one that WeatherDesc.ini defines.
TEST_F(SampleData, TheDefaultWeatherDescriptionExists) {
    config.RunEffectScripts();
    RunBuiltInScript(config, "GamePC.ini", {"Weather"});
    ExpectNothingUnknownOrFailed();
    ASSERT_NE(weather.defaultDescName[0], '\0');
    EXPECT_NE(weather.FindDesc(weather.defaultDescName), nullptr) << weather.defaultDescName;
}

// The application's own weather row on the sample scripts: the game script's clock speed and default
// description drive the day for a fixed number of fixed-length frames.
class TableProbe : public GGameApplication {
public:
    TableProbe() : GGameApplication(GApplicationDesc{}) {}
    GService* Row(int32_t row) { return GetTableService(row); }
};

TEST_F(SampleData, TheWeatherRowRunsTheSampleDayFrameByFrame) {
    config.RunEffectScripts();
    RunBuiltInScript(config, "GamePC.ini", {"Weather"});
    ExpectNothingUnknownOrFailed();
    TableProbe app;
    GService* service = app.Row(21);
    ASSERT_STREQ(service->GetName(), "GSWeather");
    ASSERT_TRUE(service->Init(&app));
    ASSERT_STREQ(weather.GetCurrentDesc()->name, "Default");
    ASSERT_EQ(weather.GetPeriodCount(), 6);

    // 13:00 of the day at 60 game seconds a second: 6240 frames of 0.125 s.
    constexpr float kFrame = 0.125f;
    constexpr int kFrames = 6240;
    for (int frame = 0; frame < kFrames; ++frame) {
        service->Update(kFrame, frame * kFrame);
    }
    EXPECT_NEAR(weather.GetDayTime().ToSeconds(), 13 * 3600.0, 1e-3);
    // Six equal periods: the fourth (CLEAR_DAY, then DUSK) started at 12:00, a quarter ago.
    EXPECT_EQ(weather.GetPeriod(), 3);
    EXPECT_NEAR(weather.GetProgress(), 0.25f, 1e-5f);
    const WeatherConfig& clear = *weather.GetConfigByName("CLEAR_DAY");
    const WeatherConfig& dusk = *weather.GetConfigByName("DUSK");
    const WeatherConfig& blend = weather.GetLightingBlend();
    EXPECT_STREQ(blend.name, "CLEAR_DAY");
    EXPECT_NEAR(blend.fogEnd, clear.fogEnd * 0.75f + dusk.fogEnd * 0.25f, 0.01f);
    EXPECT_NEAR(blend.sunDiffuseColor.x, clear.sunDiffuseColor.x * 0.75f + dusk.sunDiffuseColor.x * 0.25f, 1e-5f);
    EXPECT_NE(clear.fogEnd, dusk.fogEnd);  // the sample tells the two apart
    service->Term();
}

TEST_F(SampleData, RadioAndLeaderboardScriptsFillTheRadioAndTheChallengeLists) {
    config.RunRadioScript();
    config.RunLeaderboardScript();
    ExpectNothingUnknownOrFailed();

    const GSRadio& radio = GetRadioService();
    ASSERT_EQ(radio.stationCount, 2);
    EXPECT_EQ(std::string(radio.stations[0].descriptionPath), kDataRoot + "Sound/Radio/Coastline.station");
    EXPECT_EQ(std::string(radio.stations[1].descriptionPath), kDataRoot + "Sound/Radio/NightDrive.station");
    EXPECT_EQ(std::string(radio.stations[0].musicFolder), std::string(config.GetInstallFolder()) + "Radio/");

    const LeaderboardChallenges& boards = g_leaderboardChallenges;
    EXPECT_EQ(boards.time.count, 3);
    EXPECT_EQ(boards.speed.count, 2);
    ASSERT_EQ(boards.race.count, 4);
    EXPECT_EQ(boards.race.entries[0].code, ChallengeCode("RC_COAST"));
    EXPECT_EQ(boards.race.entries[0].value, 301);
}

}  // namespace
