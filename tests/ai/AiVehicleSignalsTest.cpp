// The AI vehicle's signals: the horn patterns, the flashes, the indicators and what reaches the car's
// light record.

#include <gtest/gtest.h>

#include "ai/AiVehicleSignals.h"
#include "cars/CarState.h"

namespace {

// The horn's state at each of the times, stepping every 10 ms from the start.
std::vector<bool> HornAt(AiVehicleSignals& s, std::initializer_list<float> times) {
    std::vector<bool> out;
    float t = 0.0f;
    for (float wanted : times) {
        while (t + 0.005f < wanted) {
            t += 0.01f;
            s.Update(0.01f, t);
        }
        out.push_back(s.hornOn);
    }
    return out;
}

TEST(AiVehicleSignals, AMiddleUrgencyHonksThreeTimesEndingAtOneAndAHalfSeconds) {
    AiVehicleSignals s;
    EXPECT_FLOAT_EQ(s.TimeSinceHorn(5.0f), 1000000.0f) << "before the first honk";
    s.Honk(0.5f, 0.0f);
    s.Honk(0.9f, 0.0f);  // ignored while the pattern runs
    const std::vector<bool> expected = {true, false, true, false, true, true, false};
    EXPECT_EQ(HornAt(s, {0.1f, 0.25f, 0.4f, 0.55f, 0.7f, 1.45f, 1.55f}), expected);
    EXPECT_FALSE(s.IsHornActive());
}

TEST(AiVehicleSignals, EachUrgencyBandHasItsLength) {
    struct Case {
        float urgency;
        float last;  // the horn's last toggle
    } cases[] = {{0.1f, 0.6f}, {0.3f, 1.0f}, {0.5f, 1.5f}, {0.7f, 2.0f}, {0.95f, 3.0f}};
    for (const Case& c : cases) {
        AiVehicleSignals s;
        s.Honk(c.urgency, 0.0f);
        EXPECT_EQ(HornAt(s, {c.last - 0.05f, c.last + 0.05f}), (std::vector<bool>{true, false})) << c.urgency;
    }
}

TEST(AiVehicleSignals, EnabledSignalsTakeTheHornFromTheSetterOnly) {
    AiVehicleSignals s;
    s.Attach(nullptr, true);
    s.Honk(0.5f, 0.0f);
    EXPECT_FALSE(s.IsHornActive());
    s.SetHorn(true);
    EXPECT_TRUE(s.GetHorn());
}

TEST(AiVehicleSignals, IndicatorsToggleEveryHalfSecondIntoTheLightRecord) {
    CarState car;
    AiVehicleSignals s;
    s.Attach(&car, false);
    s.SetIndicators(true, false, 0.0f);
    s.Update(0.01f, 0.01f);
    EXPECT_EQ(car.motion.lights[kCarLightLeft], 1);
    EXPECT_EQ(car.motion.lights[kCarLightRight], 0);
    s.SetIndicators(true, false, 0.3f);  // the same request: nothing changes
    s.Update(0.01f, 0.5f);
    EXPECT_EQ(car.motion.lights[kCarLightLeft], 0);
    s.Update(0.01f, 0.9f);
    EXPECT_EQ(car.motion.lights[kCarLightLeft], 0);
    s.Update(0.01f, 1.0f);
    EXPECT_EQ(car.motion.lights[kCarLightLeft], 1);
    s.SetIndicators(false, false, 1.1f);
    s.Update(0.01f, 2.0f);
    EXPECT_EQ(car.motion.lights[kCarLightLeft], 0);
}

TEST(AiVehicleSignals, AFlashSwitchesTheLightsOffOnOffThenBackToTheDefault) {
    CarState car;
    AiVehicleSignals s;
    s.Attach(&car, false);
    s.Flash(0.0f);
    struct Step {
        float t;
        uint8_t lit;
    } steps[] = {{0.1f, 0}, {0.3f, 1}, {0.6f, 0}, {0.9f, 0}, {1.1f, 1}};
    for (const Step& step : steps) {
        s.Update(0.01f, step.t);
        EXPECT_EQ(car.motion.lights[kCarLightHeadlight], step.lit) << step.t;
    }
}

TEST(AiVehicleSignals, ARapidFlashSwitchedOffFinishesItsCycle) {
    AiVehicleSignals s;
    s.Attach(nullptr, true);
    s.RapidFlash(true, 0.0f);
    float t = 0.0f;
    for (int32_t i = 0; i < 30; ++i) {
        s.Update(0.01f, t += 0.01f);
    }
    ASSERT_TRUE(s.flashActive);
    s.RapidFlash(false, t);
    for (int32_t i = 0; i < 100 && s.flashActive; ++i) {
        s.Update(0.01f, t += 0.01f);
    }
    EXPECT_FALSE(s.flashActive);
    EXPECT_EQ(s.lightsOn, s.GetLightsDefault());
}

TEST(AiVehicleSignals, TheExtraLampAndLevelsReachTheCarOnlyWhenEnabled) {
    CarState car;
    AiVehicleSignals s;
    s.Attach(&car, false);
    s.SetExtraLamp(true);
    s.SetLightLevels(0.5f, 0.6f);
    s.Apply();
    EXPECT_EQ(car.motion.lights[kCarLightGyro], 0);
    EXPECT_FLOAT_EQ(car.motion.lightLevels[0], 0.3f);
    s.Attach(&car, true);
    s.SetExtraLamp(true);
    s.SetLightLevels(0.5f, 0.6f);
    s.Apply();
    EXPECT_EQ(car.motion.lights[kCarLightGyro], 1);
    EXPECT_FLOAT_EQ(car.motion.lightLevels[1], 0.6f);
}

}  // namespace
