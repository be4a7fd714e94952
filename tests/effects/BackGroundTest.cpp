// The background's choice of the day periods' skies: the configuration of a period and of the one after
// it on the active path (the first after the last, a lone period its own next, nothing out of range), and
// the dome's blend as the period goes by.

#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <utility>
#include <vector>

#include "effects/BackGround.h"
#include "frame/GSTimer.h"
#include "qvMemMaster/qvMemHeap.h"
#include "world/CDayTime.h"
#include "world/GSWeather.h"
#include "world/WeatherConfig.h"

namespace {

class BackGroundTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        GetWeatherService().Reset();
        GetTimer().scaledTotalTime = 0.0f;
        GSWeather::SetRendererHdrMode(0);
    }
    // A configuration of the table, told apart by its dome picture; its index.
    static int32_t AddConfig(const char* name, const char* dome, bool hdr = false) {
        void* memory = qvMemAllocAligned(sizeof(WeatherConfig), alignof(WeatherConfig));
        WeatherConfig* config = new (memory) WeatherConfig();
        config->Init(hdr, name);
        snprintf(config->domeImage, sizeof config->domeImage, "%s", dome);
        EXPECT_TRUE(GetWeatherService().AddConfig(config));
        return GetWeatherService().configCount - 1;
    }
    // A description of these (normal, HDR) table indices, made current.
    static void UseDesc(const char* name, const std::vector<std::pair<int32_t, int32_t>>& periods) {
        GSWeather& weather = GetWeatherService();
        WeatherDesc* desc = weather.InitDesc(name);
        ASSERT_TRUE(weather.AddDesc(desc));
        for (const auto& [normal, hdr] : periods) {
            desc->configIndex[desc->periodCount] = normal;
            desc->hdrIndex[desc->periodCount] = hdr;
            ++desc->periodCount;
        }
        weather.SetWeatherDesc(name);
    }
    static const char* Dome(const WeatherConfig* config) { return config ? config->domeImage : "-"; }
};

TEST_F(BackGroundTest, APeriodsNextSkyIsTheFollowingPeriodsTheFirstAfterTheLastAndALonePeriodsItsOwn) {
    const int32_t night = AddConfig("T_NIGHT", "Sky_Night");
    const int32_t day = AddConfig("T_DAY", "Sky_Clear");
    const int32_t dusk = AddConfig("T_DUSK", "Sky_Dusk");
    const int32_t dayHdr = AddConfig("HDR_T_DAY", "Sky_Clear_HDR", true);
    UseDesc("Three", {{night, night}, {day, dayHdr}, {dusk, dusk}});
    const struct {
        int32_t period;
        bool hdr;
        const char* now;
        const char* after;
    } cases[] = {
        {0, false, "Sky_Night", "Sky_Clear"}, {1, false, "Sky_Clear", "Sky_Dusk"}, {2, false, "Sky_Dusk", "Sky_Night"},
        {0, true, "Sky_Night", "Sky_Clear_HDR"}, {1, true, "Sky_Clear_HDR", "Sky_Dusk"}, {3, false, "-", "Sky_Night"},
    };
    for (const auto& c : cases) {
        GSWeather::SetRendererHdrMode(c.hdr ? 1 : 0);
        EXPECT_STREQ(Dome(BackGround::PeriodConfig(c.period)), c.now) << c.period << (c.hdr ? " HDR" : "");
        EXPECT_STREQ(Dome(BackGround::NextPeriodConfig(c.period)), c.after) << c.period << (c.hdr ? " HDR" : "");
    }
    GSWeather::SetRendererHdrMode(0);
    UseDesc("Lone", {{dusk, dusk}});
    EXPECT_STREQ(Dome(BackGround::PeriodConfig(0)), "Sky_Dusk");
    EXPECT_STREQ(Dome(BackGround::NextPeriodConfig(0)), "Sky_Dusk") << "a lone period cross-fades with itself";
}

TEST_F(BackGroundTest, TheDomesFirstPictureWeighsOneLessTheWayIntoThePeriod) {
    const int32_t day = AddConfig("T_DAY", "Sky_Clear");
    UseDesc("Two", {{day, day}, {day, day}});
    BackGround background;
    GSWeather& weather = GetWeatherService();
    for (float hour : {0.0f, 3.0f, 6.0f, 9.0f}) {
        weather.SetDayTime(CDayTime(hour, 0.0f, 0.0f), false);
        EXPECT_FLOAT_EQ(background.DomeBlend(), 1.0f - weather.GetProgress()) << hour;
    }
    EXPECT_EQ(BackGround::Current(), &background);
}

}  // namespace
