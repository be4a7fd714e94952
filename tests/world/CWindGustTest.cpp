// Gusts on the wind blend and the sway functions.

#include <gtest/gtest.h>

#include <cmath>

#include "WeatherFixture.h"
#include "world/WeatherTuningTargets.h"
#include "world/CWindGust.h"

namespace {

class WindGust : public WeatherFixture {
protected:
    void TearDown() override {
        g_weatherTuningTargets = WeatherTuningTargets{};
        WeatherFixture::TearDown();
    }
    static void At(float t) { GetTimer().scaledTotalTime = t; }
    static WeatherConfig Wind(float speed) {
        WeatherConfig c;
        c.Init(false, "WIND");
        c.windSpeed = speed;
        return c;
    }
};

// Row 0's own threshold is never tested: every speed below row 1's takes it.
TEST_F(WindGust, RowsAreChosenFromTheTopThreshold) {
    struct Case {
        float speed;
        int32_t row;
        float amplitude, duration;
    };
    const Case cases[] = {
        {0.5f, 0, 1, 2.5f},   {-3.0f, 0, 1, 2.5f},  {4.99f, 0, 1, 2.5f},   {5.0f, 1, 3, 1.5f},   {20.0f, 3, 10, 0.75f},
        {27.9f, 3, 10, 0.75f}, {28.0f, 4, 14, 0.5f}, {100.0f, 5, 19, 0.5f}, {11.0f, 2, 6, 1.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CWindGust::FindRowIndex(c.speed), c.row) << c.speed;
        EXPECT_EQ(CWindGust::FindRow(c.speed).amplitude, c.amplitude) << c.speed;
        EXPECT_EQ(CWindGust::FindRow(c.speed).duration, c.duration) << c.speed;
    }
}

// The C runtime's generator, written out here: seed x 214013 + 2531011, bits 16 to 30.
TEST_F(WindGust, ResetDrawsThirtyTwoValuesAndTheFirstUpdateDrawsAtOnce) {
    At(7.0f);
    weather.gust.Reset();
    uint32_t seed = 1;
    auto next = [&seed] {
        seed = seed * 214013u + 2531011u;
        return static_cast<float>((seed >> 16) & 0x7FFF) * 0.000030518509f * 2.0f - 1.0f;
    };
    for (float value : weather.gust.values) {
        EXPECT_FLOAT_EQ(value, next());
    }
    EXPECT_EQ(weather.gust.nextChange, 7.0f);
    EXPECT_EQ(weather.gust.lastUpdate, 7.0f);

    WeatherConfig c = Wind(20.0f);
    weather.gust.Update(c);
    EXPECT_FLOAT_EQ(weather.gust.values[0], next());
    EXPECT_EQ(weather.gust.index, 1);
    EXPECT_EQ(weather.gust.amplitude, 10.0f);
    EXPECT_FLOAT_EQ(weather.gust.nextChange, 7.75f);
    EXPECT_EQ(c.windSpeed, 20.0f);  // no time has passed yet

    // Half way to the next change the gust is half way to value x amplitude.
    At(7.375f);
    WeatherConfig later = Wind(20.0f);
    weather.gust.Update(later);
    const float target = weather.gust.values[1] * 10.0f;
    EXPECT_NEAR(weather.gust.gust, target * 0.5f, 1e-4f);
    EXPECT_NEAR(later.windSpeed, 20.0f + target * 0.5f, 1e-4f);
}

TEST_F(WindGust, AGustThatWouldMakeTheSpeedNegativeIsNotApplied) {
    weather.gust.Reset();
    for (float& value : weather.gust.values) {
        value = -1.0f;
    }
    WeatherConfig first = Wind(0.4f);
    weather.gust.Update(first);  // draws at t = 0, next change at 2.5
    At(2.5f);
    WeatherConfig calm = Wind(0.4f);
    weather.gust.Update(calm);
    EXPECT_NEAR(weather.gust.gust, -0.5f, 1e-6f);
    EXPECT_EQ(calm.windSpeed, 0.4f);

    // Through the service: the wind blend keeps the lighting blend's speed.
    weather.configs[0]->windSpeed = 0.4f;
    weather.gust.gust = -0.5f;
    weather.gust.values[weather.gust.index] = -1.0f;
    weather.NotifyListeners(true, WEATHER_NOTIFY_LIGHTING);
    EXPECT_EQ(weather.GetLightingBlend().windSpeed, 0.4f);
    EXPECT_EQ(weather.GetWindBlend().windSpeed, 0.4f);
}

// Each mode starts the game clock again: the gust restarts its timing instead of running backwards.
TEST_F(WindGust, AClockThatStartsAgainRestartsTheTiming) {
    At(1000.0f);
    weather.gust.Reset();
    WeatherConfig c = Wind(50.0f);
    weather.gust.Update(c);
    At(0.1f);
    for (int frame = 0; frame < 100; ++frame) {
        WeatherConfig w = Wind(50.0f);
        weather.gust.Update(w);
        EXPECT_LE(std::fabs(weather.gust.gust), 19.0f);
        At(GetTimer().scaledTotalTime + 0.016f);
    }
}

TEST_F(WindGust, SwayFollowsDistanceAndTime) {
    WeatherConfig c = Wind(10.0f);
    c.windDirection = {1.0f, 0.0f, 0.0f, 0.0f};
    const qvMathVec quarterWave(0.75f, 0.0f, 1.0f, 0.0f);  // 1.25 from the origin: a quarter of 5
    const qvMathVec origin(0.0f, 0.0f, 0.0f, 0.0f);
    // k = 0: the plain wind.
    EXPECT_FLOAT_EQ(WeatherSwaySpeed(c, quarterWave, 0.0f), 10.0f);
    const qvMathVec still = WeatherSwayDirection(c, quarterWave, 0.0f);
    EXPECT_FLOAT_EQ(still.x, 1.0f);
    EXPECT_FLOAT_EQ(still.z, 0.0f);
    // A quarter wave: sin = 1.
    EXPECT_NEAR(WeatherSwaySpeed(c, quarterWave, 1.0f), (0.8f + 1.0f) * 10.0f, 1e-4f);
    const float a = 5.0f * 0.0055555557f * 0.31830987f;
    const qvMathVec turned = WeatherSwayDirection(c, quarterWave, 1.0f);
    EXPECT_NEAR(turned.x, std::cos(a), 1e-5f);
    EXPECT_NEAR(turned.z, -std::sin(a), 1e-5f);
    EXPECT_EQ(turned.y, 0.0f);
    // A quarter period later at the origin: the same wave through time.
    At(0.625f);
    EXPECT_NEAR(WeatherSwaySpeed(c, origin, 1.0f), 18.0f, 1e-4f);
    g_weatherTuningTargets.vegetationSwayAmplitude = 0.5f;
    EXPECT_NEAR(WeatherVegetationSway(c, origin), (0.5f + 1.0f) * 10.0f * 1.5f * 0.1f, 1e-4f);
}

}  // namespace
