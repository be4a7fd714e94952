// The police panel: the shields by the infringement level against T1..T3 and "/:IsUnderArrest", a label
// sent only when its shield changes, the gauge by the nearest police car's distance (no division when
// the near and far distances meet) and the arrow by its bearing.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../qvFlash/FlashTestHost.h"
#include "hud/HudCopState.h"

namespace {

const HudCopParameters kPolice{10.0f, 20.0f, 30.0f, 100.0f, 120.0f, 20.0f};

TEST(HudCopStateTest, TheShieldsLightWithTheLevel) {
    struct Case {
        float level;
        int32_t s1, s2, s3;
    };
    const Case cases[] = {
        {4, kHudShieldOff, kHudShieldOff, kHudShieldOff},     {5, kHudShieldTwinkle, kHudShieldOff, kHudShieldOff},
        {10, kHudShieldOn, kHudShieldOff, kHudShieldOff},     {15, kHudShieldOn, kHudShieldTwinkle, kHudShieldOff},
        {20, kHudShieldOn, kHudShieldOn, kHudShieldOff},      {25, kHudShieldOn, kHudShieldOn, kHudShieldTwinkle},
        {30, kHudShieldOn, kHudShieldOn, kHudShieldOn},
    };
    for (const Case& c : cases) {
        int32_t s[3];
        HudCopState::Shields(c.level, kPolice, s);
        EXPECT_EQ(s[0], c.s1) << c.level;
        EXPECT_EQ(s[1], c.s2) << c.level;
        EXPECT_EQ(s[2], c.s3) << c.level;
    }
}

TEST(HudCopStateTest, TheGaugeAndTheArrowFollowTheNearestPoliceCar) {
    EXPECT_EQ(HudCopState::GaugeFrame(70.0f, kPolice), 50);
    EXPECT_EQ(HudCopState::GaugeFrame(20.0f, kPolice), 100);
    EXPECT_EQ(HudCopState::GaugeFrame(500.0f, kPolice), 1);
    HudCopParameters same = kPolice;
    same.farDistance = same.nearDistance;
    EXPECT_EQ(HudCopState::GaugeFrame(10.0f, same), 100);
    EXPECT_EQ(HudCopState::GaugeFrame(21.0f, same), 1);
    struct Case {
        float bearing;
        HudCopArrow arrow;
    };
    const Case cases[] = {{3.1415927f, kHudArrowRear}, {-3.1415927f, kHudArrowRear}, {1.0f, kHudArrowRight},
                          {-1.0f, kHudArrowLeft},      {0.5f, kHudArrowFront},        {0.0f, kHudArrowFront}};
    for (const Case& c : cases) {
        EXPECT_EQ(HudCopState::Arrow(c.bearing), c.arrow) << c.bearing;
    }
}

// The panel: three shields and four arrows of one look, a gauge of 100 frames.
std::string PanelMovie() {
    std::string s = std::string(kMovieHead) + R"(font 1 96 "DejaVu Sans" 12 "01"
edittext 2 1 12 0,0 20,16 var=/:IsUnderArrest
shape 3
fill solid 200 0 0 255
rect 1 0,0 10,10
end
sprite 4
label off
actions
stop
end
frame
label twinkle
place 1 3
actions
stop
end
frame
label on
actions
stop
end
frame
end
sprite 5
actions
stop
end
)";
    for (int i = 0; i < 100; ++i) {
        s += "frame\n";
    }
    s += R"(end
sprite 6
place 1 5 name=gauge
place 2 4 name=d_front
place 3 4 name=d_right
place 4 4 name=d_left
place 5 4 name=d_rear
frame
end
sprite 7
label default
place 1 6 name=distance
place 2 4 name=shield_01
place 3 4 name=shield_02
place 4 4 name=shield_03
actions
stop
end
frame
label online
actions
stop
end
frame
end
sprite 8
place 1 7 name=cop
frame
end
place 1 8 name=HUD
place 2 2
frame
)";
    return s;
}

class HudCopPanelTest : public FlashTest {};

TEST_F(HudCopPanelTest, ALevelSendsEachChangedShieldOnceAndPointsAtThePolice) {
    qvFlashHandle movie = Load(PanelMovie());
    ASSERT_NE(movie, nullptr);
    HudCopState cop;
    HudCopFrame frame;
    frame.hasCar = true;
    frame.panelAllowed = true;
    frame.level = 15.0f;
    frame.copCount = 2;
    frame.copRight[0] = 0.0f;    // 300 behind: beyond 2 R
    frame.copForward[0] = -300.0f;
    frame.copRight[1] = 70.0f * std::sin(1.0f);  // 70 away at bearing 1.0
    frame.copForward[1] = 70.0f * std::cos(1.0f);
    cop.Update(movie, kPolice, frame);
    Frame(movie);
    EXPECT_EQ(cop.labelsSent, 2) << "shield 1 on, shield 2 twinkling";
    EXPECT_EQ(Var(movie, "/:IsUnderArrest"), "1");
    EXPECT_EQ(CurrentFrame(movie, "/HUD/cop/distance/gauge"), 50);
    EXPECT_EQ(CurrentFrame(movie, "/HUD/cop/distance/d_right"), 3) << "on";
    EXPECT_EQ(CurrentFrame(movie, "/HUD/cop/distance/d_left"), 1) << "off";
    cop.Update(movie, kPolice, frame);
    EXPECT_EQ(cop.labelsSent, 2) << "the same level sends no label again";
    frame.level = 4.0f;
    cop.Update(movie, kPolice, frame);
    Frame(movie);
    EXPECT_EQ(cop.labelsSent, 4);
    EXPECT_EQ(Var(movie, "/:IsUnderArrest"), "0");
    qvFlashClipHandle panel;
    ASSERT_TRUE(qvFlashGetTarget(&panel, movie, "/HUD/cop"));
    EXPECT_FALSE(qvFlashClipGetFlag(panel, kFlashPropVisible)) << "no shield lit: the panel hides";
}

}  // namespace
