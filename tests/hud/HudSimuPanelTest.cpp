// The telemetry panel's scalings: the g-meter (100 at rest, 1 to 200), the pedals (1 to 100), a wheel's
// scale from its load (none without a reference load), its slides and its suspension travel (frame 1
// when the two limits meet), and a two-wheeled vehicle updating its two wheels only.

#include <gtest/gtest.h>

#include <string>

#include "../qvFlash/FlashTestHost.h"
#include "hud/HudSimuPanel.h"

namespace {

// Checks the static scalings as plain functions, with no movie loaded. Flash frames count from 1,
// so a gauge at its lowest gives frame 1, never 0.
TEST(HudSimuPanelTest, TheScalingsOfTheGaugesAndWheels) {
    EXPECT_EQ(HudSimuPanel::GMeterFrame(0.0f), 100);
    EXPECT_EQ(HudSimuPanel::GMeterFrame(1.5f), 200);
    EXPECT_EQ(HudSimuPanel::GMeterFrame(-1.5f), 1);
    EXPECT_EQ(HudSimuPanel::PedalFrame(0.0f), 1);
    EXPECT_EQ(HudSimuPanel::PedalFrame(1.0f), 100);
    // The load counts relative to the reference: 2500 / 1000 = 2.5 gives the scale 100. A negative
    // load stops at 0 and a huge one at 200.
    EXPECT_FLOAT_EQ(HudSimuPanel::WheelScale(2500.0f, 1000.0f), 100.0f);
    EXPECT_FLOAT_EQ(HudSimuPanel::WheelScale(-5.0f, 1000.0f), 0.0f);
    EXPECT_FLOAT_EQ(HudSimuPanel::WheelScale(1.0e9f, 1000.0f), 200.0f);
    EXPECT_FLOAT_EQ(HudSimuPanel::WheelScale(2500.0f, 0.0f), 0.0f) << "no reference load";
    // The slide's sign is dropped: -0.5 gives frame 50, as 0.5 of 100 frames.
    EXPECT_EQ(HudSimuPanel::SlideFrame(-0.5f), 50);
    EXPECT_EQ(HudSimuPanel::SlideFrame(0.0f), 1);
    HudSimuWheel w;
    // The limits may run downwards: (0.2 - 0.3) / (0.1 - 0.3) = 0.5, hence frame 50.
    w.limitA = 0.3f;
    w.limitB = 0.1f;
    w.suspension = 0.2f;
    EXPECT_EQ(HudSimuPanel::SuspensionFrame(w), 50);
    // With equal limits that quotient would divide by zero, so the frame falls back to 1.
    w.limitB = w.limitA;
    EXPECT_EQ(HudSimuPanel::SuspensionFrame(w), 1) << "equal limits";
}

class HudSimuMovieTest : public FlashTest {};

// "/hud/simu" with its wheel clips (two frames' slides enough for the test) and "/simu_icon".
std::string SimuMovie() {
    // Sprite 3 stops on its first frame, so it stays on whichever frame it is sent to.
    std::string s = std::string(kMovieHead) + R"(shape 2
fill solid 200 200 200 255
rect 1 0,0 10,10
end
sprite 3
place 1 2
actions
stop
end
)";
    for (int i = 0; i < 200; ++i) {
        s += "frame\n";
    }
    s += "end\nsprite 4\nplace 1 2\nplace 2 3 name=up\nplace 3 3 name=down\nframe\nend\nsprite 5\n";
    const char* wheels[] = {"f_left", "f_right", "r_left", "r_right"};
    // Each clip needs a depth of its own, so the counter runs on across both clips of a wheel.
    int depth = 1;
    for (const char* w : wheels) {
        s += "place " + std::to_string(depth++) + " 4 name=w_" + w + "\n";
        s += "place " + std::to_string(depth++) + " 3 name=s_" + w + "\n";
    }
    // The nesting yields the path "/hud/simu/w_f_left/up"; the icon sits on the root, outside
    // "hud", so hiding "/hud/simu" cannot hide it.
    s += "frame\nend\nsprite 6\nplace 1 5 name=simu\nframe\nend\nplace 1 6 name=hud\nplace 2 3 name=simu_icon\nframe\n";
    return s;
}

TEST_F(HudSimuMovieTest, ATwoWheelerUpdatesTwoWheelsAndTheIconStaysWhileTheRootHides) {
    qvFlashHandle movie = Load(SimuMovie());
    ASSERT_NE(movie, nullptr);
    HudSimuFrame frame;
    frame.simulation = true;
    frame.telemetry = true;
    frame.hasVehicle = true;
    frame.referenceLoad = 1000.0f;
    frame.wheelCount = 2;
    // Every wheel gets the same values, also those past wheelCount, so a rear clip still on frame
    // 1 shows that the count limits the update.
    for (HudSimuWheel& w : frame.wheels) {
        w.slide[0] = 0.4f;
        w.load = 2500.0f;
    }
    HudSimuPanel::Update(movie, frame);
    Frame(movie);
    EXPECT_EQ(CurrentFrame(movie, "/hud/simu/w_f_left/up"), 40);
    EXPECT_EQ(CurrentFrame(movie, "/hud/simu/w_f_right/up"), 40);
    EXPECT_EQ(CurrentFrame(movie, "/hud/simu/w_r_left/up"), 1) << "a motorbike has no rear left wheel";
    qvFlashClipHandle clip;
    ASSERT_TRUE(qvFlashGetTarget(&clip, movie, "/hud/simu/w_f_left"));
    EXPECT_NEAR(qvFlashClipGetProperty(clip, kFlashPropXScale), 100.0f, 0.01f);
    // Only the telemetry goes off; the simulation flag stays set, which keeps the icon showing.
    frame.telemetry = false;
    qvFlashClipHandle icon;
    ASSERT_TRUE(qvFlashGetTarget(&icon, movie, "/simu_icon"));
    // Hidden by hand first, so that the final check passes only if Update shows the icon itself.
    qvFlashClipSetFlag(icon, kFlashPropVisible, false);
    HudSimuPanel::Update(movie, frame);
    qvFlashClipHandle root;
    ASSERT_TRUE(qvFlashGetTarget(&root, movie, "/hud/simu"));
    EXPECT_FALSE(qvFlashClipGetFlag(root, kFlashPropVisible));
    EXPECT_TRUE(qvFlashClipGetFlag(icon, kFlashPropVisible));
}

}  // namespace
