// The weather service: periods of the day, the blend of two periods, listeners, descriptions, the
// built-in records and the debug page.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cmath>
#include <cstring>

#include "WeatherFixture.h"
#include "qvDebug/qvDebug.h"

namespace {

class WeatherService : public WeatherFixture {};

TEST_F(WeatherService, FourPeriodsDivideTheDayUpToItsLastInstant) {
    AddDesc("Four", {0, 0, 0, 0});
    weather.SetWeatherDesc("Four");
    ASSERT_EQ(weather.GetPeriodCount(), 4);
    // The day is divided up to 23:59:59.999, so one period is 86399.999 / 4 = 21599.99975 s and
    // each start is a multiple of that.
    const double starts[] = {0.0, 5 * 3600 + 59 * 60 + 59.99975, 11 * 3600 + 59 * 60 + 59.9995,
                             17 * 3600 + 59 * 60 + 59.99925};
    const char* texts[] = {"00:00:00", "05:59:59", "11:59:59", "17:59:59"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(weather.GetPeriodStart(i).ToSeconds(), starts[i], 1e-5) << i;
        // The starts fall just short of the full hour and the text is floored, hence 05:59:59 and
        // not 06:00:00.
        EXPECT_STREQ(weather.GetPeriodStart(i).Format(), texts[i]);
    }
    struct Case {
        CDayTime time;
        int32_t period;
        float progress;
    };
    // 6:00:00 is 0.00025 s past the start of period 1, so its progress is practically 0. The last
    // row is 86399.9995 s, beyond the 86399.999 s that the periods cover.
    const Case cases[] = {
        {{6, 0, 0}, 1, 0.0f},     {{0, 0, 0}, 0, 0.0f},      {{3, 0, 0}, 0, 0.5f},
        {{21, 0, 0}, 3, 0.5f},    {{23, 59, 59.9995f}, 0, 1.0f},  // after the last instant: period 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time.Format());
        // With false the clock is set without telling the listeners; the Update of zero seconds
        // then works out period and progress without moving the time.
        weather.SetDayTime(c.time, false);
        weather.Update(0.0f, 0.0f);
        EXPECT_EQ(weather.GetPeriod(), c.period);
        EXPECT_NEAR(weather.GetProgress(), c.progress, 1e-4f);
    }
}

TEST_F(WeatherService, TheBlendGoesFromThisPeriodToTheNextAndWraps) {
    // Descriptions refer to configurations by index. Taking the count before adding makes a the
    // index of "A", with "B" and "C" right after it.
    const int32_t a = weather.configCount;
    AddConfig("A", 1000.0f).windSpeed = 10.0f;
    AddConfig("B", 2000.0f).windSpeed = 20.0f;
    AddConfig("C", 4000.0f).windSpeed = 40.0f;
    AddDesc("Three", {a, a + 1, a + 2});
    weather.SetWeatherDesc("Three");
    // The periods are equally long and the first starts at 0, so the start of period 1 is also the
    // length of each.
    const double length = weather.GetPeriodStart(1).ToSeconds();
    struct Case {
        int32_t period;
        double fraction;
        float fogEnd;
    };
    // The value is this period's plus the fraction of the way to the next: 1000 + 0.25 x 1000 =
    // 1250, and for the wrap 4000 + 0.75 x (1000 - 4000) = 1750.
    const Case cases[] = {
        {0, 0.0, 1000.0f}, {0, 0.25, 1250.0f}, {1, 0.0, 2000.0f},
        {1, 0.5, 3000.0f}, {2, 0.0, 4000.0f},  {2, 0.75, 1750.0f},  // the last period blends into period 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period * 10 + c.fraction);
        weather.SetDayTime(CDayTime::OfSeconds((c.period + c.fraction) * length), false);
        weather.Update(0.0f, 0.0f);
        weather.UpdateLighting();
        ASSERT_EQ(weather.GetPeriod(), c.period);
        EXPECT_NEAR(weather.GetLightingBlend().fogEnd, c.fogEnd, 0.05f);
        // Numbers are mixed but the name is not: it stays that of the current period, even three
        // quarters of the way to the next.
        EXPECT_STREQ(weather.GetLightingBlend().name, weather.configs[a + c.period]->name);
    }
    // Progress 1 gives the next period's look: just before period 2 starts.
    weather.SetDayTime(CDayTime::OfSeconds(2 * length - 0.001), false);
    // One millisecond before the boundary the period is still 1, and its blend is already within
    // the tolerance of period 2's 4000, so there is no jump in the look.
    weather.Update(0.0f, 0.0f);
    EXPECT_NEAR(weather.GetLightingBlend().fogEnd, 4000.0f, 0.05f);
}

TEST_F(WeatherService, TheGlobalAmbientFollowsTheSunWithItsRatioClamped) {
    struct Case {
        qvMathVec ambient;
        qvMathVec diffuse;
        float expectRed;  // diffuse red / clamped ratio x 0.2
    };
    // The ratio is ambient over diffuse, held between 0.5 and 2. Third row: 1.0 / 0.8 = 1.25,
    // giving 0.8 / 1.25 x 0.2 = 0.128. Fourth row: 3.0 / 0.5 = 6 is cut to 2, giving 0.05.
    const Case cases[] = {
        {{0.4f, 0.4f, 0.4f, 1}, {0.8f, 0.8f, 0.8f, 1}, 0.8f / 0.5f * 0.2f},    // ratio 0.5
        {{0.1f, 0.1f, 0.1f, 1}, {0.8f, 0.8f, 0.8f, 1}, 0.8f / 0.5f * 0.2f},    // 0.125 clamps to 0.5
        {{1.0f, 1.0f, 1.0f, 1}, {0.8f, 0.8f, 0.8f, 1}, 0.8f / 1.25f * 0.2f},   // 1.25 stays
        {{3.0f, 3.0f, 3.0f, 1}, {0.5f, 0.5f, 0.5f, 1}, 0.5f / 2.0f * 0.2f},    // 6 clamps to 2
        {{1.0f, 1.0f, 1.0f, 1}, {0.0f, 0.0f, 0.0f, 1}, 0.0f},                  // black sun: no division by 0
    };
    // A reference, so the colours are changed in the configuration that the current description
    // uses. With a single period it is blended with itself and the colours arrive unmixed.
    WeatherConfig& lit = *weather.configs[0];
    for (const Case& c : cases) {
        lit.sunAmbientColor = c.ambient;
        lit.sunDiffuseColor = c.diffuse;
        // Changing a configuration does not touch the finished blend; this call rebuilds it at the
        // current time.
        weather.NotifyListeners(true, WEATHER_NOTIFY_LIGHTING);
        const qvMathVec& g = weather.GetLightingBlend().globalAmbientColor;
        EXPECT_NEAR(g.x, c.expectRed, 1e-5f);
        EXPECT_NEAR(g.y, c.expectRed, 1e-5f);
        // Alpha is fixed at 1 and does not go through the ratio, even for the black sun.
        EXPECT_EQ(g.w, 1.0f);
    }
}

TEST_F(WeatherService, WhileFrozenOnlySetDayTimeTellsTheListeners) {
    const int32_t a = weather.configCount;
    AddConfig("A", 1000.0f);
    AddConfig("B", 3000.0f);
    AddDesc("Two", {a, a + 1});
    weather.SetWeatherDesc("Two");
    RecordingListener first, second;
    weather.AddListener(&first);
    weather.AddListener(&second);
    weather.frozen = true;
    // At the normal scale 100 s would move the clock far on, so both the empty list and the
    // unchanged time come from the freeze.
    weather.Update(100.0f, 0.0f);
    EXPECT_TRUE(first.calls.empty());
    EXPECT_EQ(weather.GetDayTime().ToSeconds(), 0.0);  // the clock stands still too

    weather.SetDayTime(CDayTime(12, 0, 1), true);
    // The period is reported before the lighting. At 12:00:01 the second period is about one
    // second old, so the fog end is some 2999.95, which is noted as 3000.
    EXPECT_EQ(first.calls, (std::vector<std::string>{"period 1", "lighting 3000"}));
    EXPECT_EQ(second.calls, first.calls);

    weather.frozen = false;
    first.calls.clear();
    weather.RemoveListener(&second);
    weather.RemoveListener(&second);  // not in the list any more: ignored
    // The link to the next listener is stored in the listener itself, so removal has to clear it,
    // or the removed one would still point into the list.
    EXPECT_EQ(second.nextListener, nullptr);
    weather.Update(0.0f, 0.0f);
    // Unfrozen again, an Update reports the lighting even when no time passes, but a period only
    // when it changes.
    EXPECT_EQ(first.calls, (std::vector<std::string>{"lighting 3000"}));
    // Still the two entries from before the removal.
    EXPECT_EQ(second.calls.size(), 2u);
}

// AddDayTime moves the clock on across midnight and tells the listeners even while frozen; adding
// nothing tells them the time they already have.
TEST_F(WeatherService, AddDayTimeMovesTheClockOnAndTellsTheListeners) {
    // Two periods split the day near noon, so 23:30 lies in the second and 0:30 in the first.
    const int32_t a = weather.configCount;
    AddConfig("A", 1000.0f);
    AddConfig("B", 3000.0f);
    AddDesc("Two", {a, a + 1});
    weather.SetWeatherDesc("Two");
    weather.SetDayTime(CDayTime(23, 30, 0), false);
    RecordingListener listener;
    weather.AddListener(&listener);
    weather.frozen = true;
    weather.AddDayTime(CDayTime(1, 0, 0));
    // 23:30 plus one hour is 24:30, which wraps to 0:30, or 1800 s.
    EXPECT_DOUBLE_EQ(weather.GetDayTime().ToSeconds(), 30.0 * 60.0);
    // Has to be an ASSERT, because the lines below index into the list.
    ASSERT_EQ(listener.calls.size(), 2u);
    EXPECT_EQ(listener.calls[0], "period 0");  // from 23:30 in the second period back to the first
    // Kept as text, since the same time must produce the same lighting entry when nothing is
    // added.
    const std::string lighting = listener.calls[1];
    listener.calls.clear();
    weather.AddDayTime(kDayTimeMidnight);
    EXPECT_DOUBLE_EQ(weather.GetDayTime().ToSeconds(), 30.0 * 60.0);
    // The period did not change, so only the lighting is reported.
    EXPECT_EQ(listener.calls, (std::vector<std::string>{lighting}));
    weather.RemoveListener(&listener);
}

TEST_F(WeatherService, AtScaleFiftyADayLastsSeventeenHundredTwentyEightSeconds) {
    RecordingListener listener;
    weather.AddListener(&listener);
    ASSERT_EQ(weather.timeScale, 50.0f);
    // Each frame adds 0.5 x 50 = 25 s of game time, so 86400 s take 3456 frames, or 1728 real
    // seconds. Frame 1727 is the 1728th, where half the day is over.
    for (int frame = 0; frame < 1728 * 2; ++frame) {
        weather.Update(0.5f, 0.0f);
        if (frame == 1727) {
            EXPECT_NEAR(weather.GetDayTime().ToSeconds(), 43200.0, 0.01);
        }
    }
    // Rounding may leave the clock just before or just after midnight. Adding 1, wrapping and
    // taking 1 off again turns 86399.999 into -0.001, so both sides compare as close to 0.
    EXPECT_NEAR(std::fmod(weather.GetDayTime().ToSeconds() + 1.0, 86400.0) - 1.0, 0.0, 0.01);
    EXPECT_EQ(listener.calls.size(), 1728u * 2);  // one lighting a frame, a single period never changes
    weather.enabled = false;  // "WEATHERENABLED 0": the clock stops, the listeners still hear
    const double before = weather.GetDayTime().ToSeconds();
    weather.Update(10.0f, 0.0f);
    EXPECT_EQ(weather.GetDayTime().ToSeconds(), before);
    EXPECT_EQ(listener.calls.size(), 1728u * 2 + 1);
}

TEST_F(WeatherService, DescriptionsFallBackToTheDefaultAndTellInOrder) {
    const int32_t a = weather.configCount;
    AddConfig("A", 1000.0f);
    // Three periods of the same configuration make the period change while the lighting stays at
    // 1000.
    AddDesc("Day", {a, a, a});
    AddDesc("Home", {a});
    // The default's name has to be in place before Init, which looks it up.
    snprintf(weather.defaultDescName, sizeof weather.defaultDescName, "Home");
    ASSERT_TRUE(weather.Init(nullptr));
    EXPECT_STREQ(weather.GetDefaultDesc()->name, "Home");
    RecordingListener listener;
    weather.AddListener(&listener);
    weather.SetDayTime(CDayTime(9, 0, 0), false);
    weather.SetWeatherDesc("Day");
    // 9:00 is 32400 s and a third of the day about 28800 s, hence period 1. Listeners hear of the
    // description first, then the period, then the lighting made from them.
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"desc Day", "period 1", "lighting 1000"}));
    // Names must match in full and in case, so "day" does not find "Day". A name that is not found
    // selects the default and does not keep the previous description.
    for (const char* name : {"", "Nowhere", "day"}) {
        weather.SetWeatherDesc(name);
        EXPECT_STREQ(weather.GetCurrentDesc()->name, "Home") << name;
    }
    snprintf(weather.descNames[30], kWeatherDescNameSize, "Day");
    // Slot numbers index descNames directly from 0: the name written at 30 is reached by slot 30,
    // while 31 ends in the default.
    weather.SetWeatherDescBySlot(31);
    EXPECT_STREQ(weather.GetCurrentDesc()->name, "Home");
    weather.SetWeatherDescBySlot(30);
    EXPECT_STREQ(weather.GetCurrentDesc()->name, "Day");

    // An unknown default name takes the built-in "DEFAULT".
    snprintf(weather.defaultDescName, sizeof weather.defaultDescName, "Missing");
    ASSERT_TRUE(weather.Init(nullptr));
    EXPECT_STREQ(weather.GetDefaultDesc()->name, "DEFAULT");
    // Compares the address as well, since a description made by a script could carry the same
    // name.
    EXPECT_EQ(weather.GetDefaultDesc(), weather.descs[0]);
}

// All its periods refused, a description still lights the island with configuration 0.
TEST_F(WeatherService, ADescriptionWithoutPeriodsIsOnePeriodOfTheDefault) {
    AddConfig("A", 1000.0f);
    AddDesc("Empty", {});
    weather.SetWeatherDesc("Empty");
    EXPECT_EQ(weather.GetPeriodCount(), 1);
    // Hours from both ends and the middle of the day, to show that the single period covers them
    // all.
    for (int hour : {0, 7, 23}) {
        weather.SetDayTime(CDayTime(static_cast<float>(hour), 0, 0), false);
        weather.Update(0.0f, 0.0f);
        EXPECT_EQ(weather.GetPeriod(), 0);
        EXPECT_STREQ(weather.GetLightingBlend().name, "DEFAULT");
        // 12500 is the built-in value; the 1000 of "A" would show that the wrong configuration had
        // been taken.
        EXPECT_EQ(weather.GetLightingBlend().fogEnd, 12500.0f);
    }
    // The blend falls back to configuration 0, but the getter does not: it returns null when the
    // description has no periods, so callers have to check.
    EXPECT_EQ(weather.GetCurrentConfig(), nullptr);
    // With one period, next and previous both wrap round to 0.
    EXPECT_EQ(weather.GetNextPeriod(), 0);
    EXPECT_EQ(weather.GetPrevPeriod(), 0);
}

TEST_F(WeatherService, TheHdrPathBlendsTheVariantsAndTheirGlow) {
    HdrConfig* dim = weather.NewHdrConfig();
    HdrConfig* bright = weather.NewHdrConfig();
    dim->glowModulation = 1.0f;
    bright->glowModulation = 5.0f;
    const int32_t a = weather.configCount;
    AddConfig("A", 1000.0f);
    AddConfig("HDR_A", 1100.0f, true).hdrConfig = dim;
    AddConfig("B", 2000.0f);
    AddConfig("HDR_B", 2200.0f, true).hdrConfig = bright;
    WeatherDesc& desc = AddDesc("Two", {a, a + 2});
    // The periods list the normal configurations; the HDR variant of each is named in a parallel
    // array under the same period number.
    desc.hdrIndex[0] = a + 1;
    desc.hdrIndex[1] = a + 3;
    weather.SetWeatherDesc("Two");
    HdrConfig seen;
    // The hook lambda captures nothing, so it reaches the local through a static pointer, which is
    // valid only while this test runs.
    static HdrConfig* seenByHook;
    seenByHook = &seen;
    weather.SetGlowHook([](HdrConfig& glow) { *seenByHook = glow; });
    weather.SetDayTime(CDayTime::OfSeconds(weather.GetPeriodStart(1).ToSeconds() * 0.25), false);
    weather.Update(0.0f, 0.0f);
    EXPECT_NEAR(weather.GetLightingBlend().fogEnd, 1250.0f, 0.05f);  // the normal path

    // Switching the mode leaves the existing blend as it is; the notification after it rebuilds
    // the blend from the variants.
    GSWeather::SetRendererHdrMode(1);
    weather.NotifyListeners(true, WEATHER_NOTIFY_LIGHTING);
    // A quarter of the way through period 0 this is 825 + 550 = 1375. The glow follows the same
    // weights: 0.75 x 1 + 0.25 x 5 = 2.
    EXPECT_NEAR(weather.GetLightingBlend().fogEnd, 1100.0f * 0.75f + 2200.0f * 0.25f, 0.05f);
    EXPECT_NEAR(weather.GetGlow().glowModulation, 2.0f, 1e-4f);
    // The hook is given the glow after blending, not that of one variant.
    EXPECT_NEAR(seen.glowModulation, 2.0f, 1e-4f);
    // In HDR mode the current configuration is the variant, not the normal one listed in the
    // period.
    EXPECT_EQ(weather.GetCurrentConfig(), weather.configs[a + 1]);
}

TEST_F(WeatherService, TermGivesBackOnlyWhatTheScriptsMade) {
    AddConfig("A", 1000.0f);
    AddDesc("Day", {2});
    weather.NewHdrConfig();
    // A built-in record now points at a glow record that Term frees, so Term must also clear this
    // pointer, as checked below.
    weather.configs[1]->hdrConfig = weather.hdrConfigs[0];
    weather.SetWeatherDesc("Day");
    weather.Term();  // the sanitizer catches a built-in given to the heap
    EXPECT_EQ(weather.configCount, kWeatherBuiltInConfigs);
    EXPECT_EQ(weather.descCount, kWeatherBuiltInDescs);
    EXPECT_EQ(weather.hdrConfigCount, 0);
    EXPECT_STREQ(weather.configs[0]->name, "DEFAULT");
    EXPECT_STREQ(weather.configs[1]->name, "HDR_DEFAULT");
    EXPECT_EQ(weather.configs[1]->hdrVariant, 1);
    EXPECT_EQ(weather.configs[1]->hdrConfig, nullptr);
    EXPECT_STREQ(weather.descs[0]->name, "DEFAULT");
    EXPECT_EQ(weather.descs[0]->periodCount, 1);
    EXPECT_EQ(weather.descs[0]->hdrIndex[0], 1);
    // The current description was "Day", which Term freed, so the service has to be back on a
    // built-in one before the next Update reads it.
    EXPECT_EQ(weather.GetCurrentDesc(), weather.descs[0]);
    weather.Update(1.0f, 0.0f);  // nothing dangles
    EXPECT_STREQ(weather.GetLightingBlend().name, "DEFAULT");
}

TEST_F(WeatherService, TimeShiftAndHooks) {
    weather.SetDayTime(CDayTime(22, 0, 0), false);
    weather.SetTimeShift(true, CDayTime(3, 30, 0));
    EXPECT_TRUE(weather.timeShifted);
    // 22:00 plus 3:30 is 25:30, which wraps to 01:30.
    EXPECT_STREQ(weather.shiftedTime.Format(), "01:30:00");
    weather.SetTimeShift(false, CDayTime(1, 0, 0));
    EXPECT_FALSE(weather.timeShifted);
    // Switching the shift off clears only the flag; the time worked out earlier stays, and the new
    // offset is not applied.
    EXPECT_STREQ(weather.shiftedTime.Format(), "01:30:00");

    // The hook changes the lighting blend in place after mixing. The wind blend shows the same 42,
    // so it is derived from the lighting blend after the hook has run.
    weather.SetLightingHook([](WeatherConfig& blend) { blend.fogEnd = 42.0f; });
    weather.Update(0.0f, 0.0f);
    EXPECT_EQ(weather.GetLightingBlend().fogEnd, 42.0f);
    EXPECT_EQ(weather.GetWindBlend().fogEnd, 42.0f);
}

// The page's lines through the debug library's text callback.
std::vector<std::string> g_lines;
// Puts the y position in front of each text so that the spacing of the lines can be checked too.
// Text beyond 511 characters would be cut off.
int RecordText(qvDebug&, int32_t*, int32_t* y, uint32_t*, const char* format, va_list args) {
    char text[512];
    vsnprintf(text, sizeof text, format, args);
    g_lines.push_back(std::to_string(*y) + " " + text);
    return 0;
}

TEST_F(WeatherService, TheDebugPagePrintsTheBlendEveryFifteenUnits) {
    qvDebug& debug = qvDebugGetLibrary();
    // The callback belongs to the global debug library. It is put back before the first ASSERT,
    // because a failing ASSERT leaves the function and would skip a later restore.
    const qvDebugTextFn saved = debug.textCallback;
    debug.textCallback = &RecordText;
    g_lines.clear();
    weather.showDebugPage = true;
    weather.SetDayTime(CDayTime(7, 5, 9.5f), false);
    weather.Update(0.0f, 0.0f);
    debug.textCallback = saved;
    // From 250 in steps of 15, the last of the 33 lines stands at 250 + 32 x 15 = 730.
    ASSERT_EQ(g_lines.size(), 33u);
    EXPECT_EQ(g_lines[0], "250 07:05:09");
    EXPECT_EQ(g_lines[1], "265 ============ WEATHER SERVICE ============");
    EXPECT_EQ(g_lines[2], "280 Current weather desc      : DEFAULT");
    // Periods are printed counting from 1, so period 0 of one reads 1/1. The progress is 25509.5 s
    // / 86399.999 s = 0.295249.
    EXPECT_EQ(g_lines[3], "295 Current day period          : 1/1 (0.295249)");
    EXPECT_EQ(g_lines[4], "310 Current weather config      : DEFAULT");
    EXPECT_EQ(g_lines[16], "490 [Start][End][Max] : [0.000000][12500.000000][1.000000] ");
    EXPECT_EQ(g_lines[32], "730 [Reflection][ReflectionLum][CloudsGround] Factor : [0.000000][1.200000]");
}

}  // namespace
