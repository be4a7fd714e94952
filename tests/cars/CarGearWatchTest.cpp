// The car's gear watch, which the figure at the wheel reads: the change asked for in the frame the engaged
// gear changes (up or down, automatic or manual alike), nothing for the first gear seen or an unchanged
// gear, and the seconds since the last change, which never read as a recent shift before the first one.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cars/CarGearWatch.h"
#include "cars/CarState.h"

namespace {

TEST(CarGearWatch, EachFrameAsksForTheChangeOfItsEngagedGearAndCountsTheTimeSinceIt) {
    struct Frame {
        int32_t gear;
        float dt;
        int32_t request;
        float sinceShift;
    };
    const struct {
        const char* name;
        std::vector<Frame> frames;
    } cases[] = {
        {"the first gear seen asks nothing", {{2, 0.1f, kCarGearRequestNone, kCarGearNeverShifted}}},
        {"an upshift, then none",
         {{2, 0.1f, kCarGearRequestNone, kCarGearNeverShifted},
          {3, 0.1f, kCarGearRequestUp, 0.0f},
          {3, 0.25f, kCarGearRequestNone, 0.25f},
          {3, 0.5f, kCarGearRequestNone, 0.75f}}},
        {"a downshift of two gears",
         {{5, 0.1f, kCarGearRequestNone, kCarGearNeverShifted}, {3, 0.1f, kCarGearRequestDown, 0.0f}}},
        {"neutral into reverse is down, neutral into first up",
         {{1, 0.1f, kCarGearRequestNone, kCarGearNeverShifted},
          {0, 0.1f, kCarGearRequestDown, 0.0f},
          {1, 0.1f, kCarGearRequestUp, 0.0f},
          {2, 0.1f, kCarGearRequestUp, 0.0f}}},
        {"a frame without time or with a negative time adds none",
         {{2, 0.1f, kCarGearRequestNone, kCarGearNeverShifted},
          {3, 0.1f, kCarGearRequestUp, 0.0f},
          {3, 0.0f, kCarGearRequestNone, 0.0f},
          {3, -1.0f, kCarGearRequestNone, 0.0f}}},
        {"the time since the shift stops at the never-shifted value",
         {{2, 0.1f, kCarGearRequestNone, kCarGearNeverShifted},
          {3, 0.1f, kCarGearRequestUp, 0.0f},
          {3, 2.0f * kCarGearNeverShifted, kCarGearRequestNone, kCarGearNeverShifted}}},
    };
    for (const auto& c : cases) {
        CarGearWatch watch;
        int32_t n = 0;
        for (const Frame& f : c.frames) {
            SCOPED_TRACE(std::string(c.name) + ", frame " + std::to_string(n++));
            watch.Observe(f.gear, f.dt);
            EXPECT_EQ(watch.GetGear(), f.gear);
            EXPECT_EQ(watch.GetRequest(), f.request);
            EXPECT_FLOAT_EQ(watch.GetSecondsSinceShift(), f.sinceShift);
        }
    }
}

TEST(CarGearWatch, AResetCarForgetsItsGearAndLastShift) {
    CarState car;
    car.gears.Observe(2, 0.1f);
    car.gears.Observe(3, 0.1f);
    car.Reset();
    EXPECT_EQ(car.gears.GetRequest(), kCarGearRequestNone);
    EXPECT_FLOAT_EQ(car.gears.GetSecondsSinceShift(), kCarGearNeverShifted);
    // The next car of the slot starts in another gear: nothing is asked for it.
    car.gears.Observe(5, 0.1f);
    EXPECT_EQ(car.gears.GetRequest(), kCarGearRequestNone);
}

}  // namespace
