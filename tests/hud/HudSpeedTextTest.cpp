// The head-up display's speed text: the whole number of the speed in the player's unit (km/h at 3.6 per
// m/s, mph at 2.2374146), a blank and the unit's menu text; a car going backwards shows its speed too.

#include <gtest/gtest.h>

#include <string>

#include "hud/Hud.h"

namespace {

TEST(HudSpeedTextTest, TheSpeedIsWrittenInThePlayersUnit) {
    struct Case {
        float metresPerSecond;
        bool imperial;
        const char* text;
    };
    const Case cases[] = {
        {0.0f, false, "0 km/h"},       {0.0f, true, "0 mph"},
        {27.78f, false, "100 km/h"},   {26.83f, true, "60 mph"},
        {0.27f, false, "0 km/h"},      {0.28f, false, "1 km/h"},
        {-10.0f, false, "36 km/h"},    {-10.0f, true, "22 mph"},
        {1.0e6f, false, "9999 km/h"},
    };
    for (const Case& c : cases) {
        char text[kHudSpeedTextSize];
        Hud::FormatSpeed(c.metresPerSecond, c.imperial, text);
        EXPECT_EQ(std::string(text), c.text) << c.metresPerSecond << (c.imperial ? " imperial" : " metric");
    }
}

}  // namespace
