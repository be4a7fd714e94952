// The police panel: the shields by the infringement level against T1..T3 and "/:IsUnderArrest", a label
// sent only when its shield changes, the gauge by the nearest police car's distance (no division when
// the near and far distances meet) and the arrow by its bearing.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../qvFlash/FlashTestHost.h"
#include "ai/AiCopMng.h"
#include "frame/GameModeNames.h"
#include "hud/HudCopState.h"
#include "player/GServicePlayerData.h"

namespace {

// The cases below are worked from these limits: 10, 20 and 30 are the shield thresholds, and the
// last two values are the gauge's far and near distances, 120 and 20. Their span of 100 lets the
// expected gauge frames be read as percentages.
const HudCopParameters kPolice{10.0f, 20.0f, 30.0f, 100.0f, 120.0f, 20.0f};

TEST(HudCopStateTest, TheShieldsLightWithTheLevel) {
    struct Case {
        float level;
        int32_t s1, s2, s3;
    };
    // Levels 5, 15 and 25 lie halfway to a threshold and make that shield twinkle, while 10, 20
    // and 30 lie on one and light it, so the threshold itself belongs to the lit side.
    const Case cases[] = {
        {4, kHudShieldOff, kHudShieldOff, kHudShieldOff},     {5, kHudShieldTwinkle, kHudShieldOff, kHudShieldOff},
        {10, kHudShieldOn, kHudShieldOff, kHudShieldOff},     {15, kHudShieldOn, kHudShieldTwinkle, kHudShieldOff},
        {20, kHudShieldOn, kHudShieldOn, kHudShieldOff},      {25, kHudShieldOn, kHudShieldOn, kHudShieldTwinkle},
        {30, kHudShieldOn, kHudShieldOn, kHudShieldOn},
    };
    for (const Case& c : cases) {
        // The array comes in unset, so Shields has to write the three entries itself, the off ones
        // included.
        int32_t s[3];
        HudCopState::Shields(c.level, kPolice, s);
        EXPECT_EQ(s[0], c.s1) << c.level;
        EXPECT_EQ(s[1], c.s2) << c.level;
        EXPECT_EQ(s[2], c.s3) << c.level;
    }
}

TEST(HudCopStateTest, TheGaugeAndTheArrowFollowTheNearestPoliceCar) {
    // At 70 the car has covered (120 - 70) / (120 - 20) = 0.5 of the span, hence frame 50. Far
    // beyond 120 the gauge stops at 1 and not at 0, because a movie's frames count from 1.
    EXPECT_EQ(HudCopState::GaugeFrame(70.0f, kPolice), 50);
    EXPECT_EQ(HudCopState::GaugeFrame(20.0f, kPolice), 100);
    EXPECT_EQ(HudCopState::GaugeFrame(500.0f, kPolice), 1);
    HudCopParameters same = kPolice;
    // With both distances at 20 the span is 0 and no ratio can be formed, so the result falls to
    // one of the ends: 10 lies inside the shared distance and gives 100, 21 lies outside and gives
    // 1.
    same.farDistance = same.nearDistance;
    EXPECT_EQ(HudCopState::GaugeFrame(10.0f, same), 100);
    EXPECT_EQ(HudCopState::GaugeFrame(21.0f, same), 1);
    struct Case {
        float bearing;
        HudCopArrow arrow;
    };
    // Bearings are radians from straight ahead, positive to the right. Both signs of pi must mean
    // rear, since atan2 can give either for a car directly behind.
    const Case cases[] = {{3.1415927f, kHudArrowRear}, {-3.1415927f, kHudArrowRear}, {1.0f, kHudArrowRight},
                          {-1.0f, kHudArrowLeft},      {0.5f, kHudArrowFront},        {0.0f, kHudArrowFront}};
    for (const Case& c : cases) {
        EXPECT_EQ(HudCopState::Arrow(c.bearing), c.arrow) << c.bearing;
    }
}

// The panel: three shields and four arrows of one look, a gauge of 100 frames.
std::string PanelMovie() {
    // Sprite 4 has its frames in the order off, twinkle, on, so the frame numbers checked later
    // are 1 for off and 3 for on. The stop on each of them holds the clip where a label sent it;
    // without it the readings would depend on how many frames were run.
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
    // Level 15 lies between 10 and 20, so shield 1 goes on and shield 2 twinkles. Shield 3 already
    // stands at off and needs no label, which makes two labels and not three.
    frame.level = 15.0f;
    frame.copCount = 2;
    frame.copRight[0] = 0.0f;    // 300 behind: beyond 2 R
    frame.copForward[0] = -300.0f;
    // The sine and cosine put this car at atan2(right, forward) = 1.0, the right arrow, and at
    // distance 70, gauge frame 50. Taking the first entry instead would give the rear arrow and
    // frame 1, so the nearest car must win whatever its place in the list.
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
    // Level 4 turns off the two shields that were on or twinkling, which adds two labels to the
    // two already counted on the same HudCopState.
    frame.level = 4.0f;
    cop.Update(movie, kPolice, frame);
    Frame(movie);
    EXPECT_EQ(cop.labelsSent, 4);
    EXPECT_EQ(Var(movie, "/:IsUnderArrest"), "0");
    qvFlashClipHandle panel;
    ASSERT_TRUE(qvFlashGetTarget(&panel, movie, "/HUD/cop"));
    EXPECT_FALSE(qvFlashClipGetFlag(panel, kFlashPropVisible)) << "no shield lit: the panel hides";
}

// The player car at (100, 0, 50) heading along z, its right along x.
TEST(HudCopStateTest, ThePoliceManagersCarsComeInThePlayerCarsFrame) {
    // The first three rows are unit axes, so the car's frame is reached by subtraction: right is x
    // - 100 and forward is z - 50. The case at (130, 52) becomes 30 right and 2 ahead, a bearing
    // of about 1.5 and so the right arrow.
    qvMathMatrix car{};
    car.row[0] = qvMathVec{1.0f, 0.0f, 0.0f, 0.0f};
    car.row[1] = qvMathVec{0.0f, 1.0f, 0.0f, 0.0f};
    car.row[2] = qvMathVec{0.0f, 0.0f, 1.0f, 0.0f};
    car.row[3] = qvMathVec{100.0f, 0.0f, 50.0f, 1.0f};
    struct Case {
        float x, z;
        HudCopArrow arrow;
    };
    const Case cases[] = {{100.0f, 20.0f, kHudArrowRear}, {130.0f, 52.0f, kHudArrowRight}, {70.0f, 52.0f, kHudArrowLeft},
                          {101.0f, 90.0f, kHudArrowFront}};
    AiCopMng cops;
    qvMathMatrix police[kAiCopVehicleSlots] = {};
    for (int32_t i = 0; i < kAiCopVehicleSlots; ++i) {
        const Case& c = cases[i % 4];
        police[i].row[3] = qvMathVec{c.x, 3.0f, c.z, 1.0f};
        cops.vehicles[i] = &police[i];
    }
    cops.vehicles[5] = nullptr;  // an empty slot is passed over
    cops.vehicleCount = kAiCopVehicleSlots + 2;  // more than the slots: the slots count
    HudCopFrame frame;
    HudCopState::TakePolice(car, cops, frame);
    ASSERT_EQ(frame.copCount, kAiCopVehicleSlots - 1);
    for (int32_t k = 0; k < frame.copCount; ++k) {
        // Passing over slot 5 closes the gap, so the later entries run one behind their slots:
        // entry 5 holds slot 6, which was filled from case 2.
        const int32_t slot = k < 5 ? k : k + 1;
        const Case& c = cases[slot % 4];
        EXPECT_FLOAT_EQ(frame.copRight[k], c.x - 100.0f) << slot;
        EXPECT_FLOAT_EQ(frame.copForward[k], c.z - 50.0f) << slot;
        EXPECT_EQ(HudCopState::Arrow(std::atan2(frame.copRight[k], frame.copForward[k])), c.arrow) << slot;
    }
    // The frame still holds the entries of the first call, so TakePolice has to reset the count
    // and not add to it.
    cops.vehicleCount = 0;
    HudCopState::TakePolice(car, cops, frame);
    EXPECT_EQ(frame.copCount, 0);
}

AiPursuitResult g_shown;
int32_t g_shownCount = 0;
int32_t g_mode = GAME_MODE_FREERIDE;

TEST(HudCopStateTest, ThePursuitResultPageIsKeptFromFreeRideOnlyWhileSuppressed) {
    // The hooks are shared by the whole program, so they are saved here and put back at the end.
    // The checks between are EXPECTs, which do not leave the function before the hooks are
    // restored.
    const GPlayerDataHooks saved = GServicePlayerData::GetHooks();
    GPlayerDataHooks hooks = saved;
    hooks.currentMode = [] { return g_mode; };
    GServicePlayerData::SetHooks(hooks);
    struct Case {
        int32_t mode;
        uint8_t suppressed;
        bool page;  // a page installed
        bool shown;
    };
    const Case cases[] = {{GAME_MODE_FREERIDE, 1, true, false}, {GAME_MODE_FREERIDE, 0, true, true},
                          {GAME_MODE_MISSION, 1, true, true},   {GAME_MODE_FREERIDE, 0, false, false}};
    for (const Case& c : cases) {
        AiCopMng cops;
        cops.suppressResultPage = c.suppressed;
        // The lambda captures nothing, so it converts to a function pointer and can share the
        // conditional with nullptr. What it receives goes to the globals above for the same
        // reason.
        cops.resultPage = c.page ? [](const AiPursuitResult& r) {
            g_shown = r;
            ++g_shownCount;
        } : nullptr;
        g_mode = c.mode;
        g_shownCount = 0;
        AiPursuitResult result;
        result.total = 77;
        EXPECT_EQ(cops.ShowPursuitResult(result), c.shown) << c.mode << " " << int{c.suppressed};
        EXPECT_EQ(g_shownCount, c.shown ? 1 : 0);
        EXPECT_EQ(g_shown.total, c.shown ? 77 : g_shown.total);
    }
    GServicePlayerData::SetHooks(saved);
}

TEST_F(HudCopPanelTest, ThePursuitResultPageWritesItsValuesAndPlaysFromCinematik) {
    qvFlashHandle movie = Load(std::string(kMovieHead) + R"(font 1 96 "DejaVu Sans" 12 " ,0123456789x"
edittext 2 1 12 0,0 90,16 var=/:car_crashed
edittext 3 1 12 0,0 90,16 var=/:car_total
edittext 4 1 12 0,0 90,16 var=/:sign_pulled_up
edittext 5 1 12 0,0 90,16 var=/:sign_total
edittext 6 1 12 0,0 90,16 var=/:level_factor
edittext 7 1 12 0,0 90,16 var=/:Total
edittext 8 1 12 0,0 90,16 var=/:IsPolice
place 1 2
place 2 3
place 3 4
place 4 5
place 5 6
place 6 7
place 7 8
actions
stop
end
frame
label cinematik
frame
frame
actions
stop
end
frame
)");
    ASSERT_NE(movie, nullptr);
    HudCopState::ShowPursuitResult(nullptr, AiPursuitResult{});  // no movie: nothing
    const AiPursuitResult result{3, 12345, 2, 1000, 4, 1234567};
    HudCopState::ShowPursuitResult(movie, result);
    EXPECT_EQ(Var(movie, "/:car_crashed"), "3");
    EXPECT_EQ(Var(movie, "/:sign_pulled_up"), "2");
    EXPECT_EQ(Var(movie, "/:level_factor"), "x 4");
    EXPECT_EQ(Var(movie, "/:IsPolice"), "1");
    struct Case {
        const char* path;
        std::vector<std::string> groups;
    };
    const Case cases[] = {{"/:car_total", {"12", "345"}}, {"/:sign_total", {"1", "000"}}, {"/:Total", {"1", "234", "567"}}};
    for (const Case& c : cases) {
        const std::string text = Var(movie, c.path);
        std::string digits;
        size_t at = 0;
        // The separator may be a comma or a space, so the text is walked group by group. For
        // "12,345" the position goes from 2 over the separator to 3 and ends at 6. The assertions
        // return before it can pass the end of the text, where compare would throw.
        for (size_t g = 0; g < c.groups.size(); ++g) {
            ASSERT_EQ(text.compare(at, c.groups[g].size(), c.groups[g]), 0) << c.path << ": " << text;
            at += c.groups[g].size();
            if (g + 1 < c.groups.size()) {
                ASSERT_LT(at, text.size()) << text;
                EXPECT_TRUE(text[at] == ',' || text[at] == ' ') << c.path << ": " << text;
                ++at;
            }
        }
        EXPECT_EQ(at, text.size()) << c.path << ": " << text;
    }
    // Frame 1 holds a stop, so without the jump the movie would still stand there. Three runs are
    // enough to get from frame 2 to frame 4, whose own stop keeps it from looping back to 1.
    Frame(movie, 3);
    qvFlashClipHandle root;
    ASSERT_TRUE(qvFlashGetTarget(&root, movie, "/"));
    EXPECT_EQ(qvFlashClipGetFrameProperty(root, kFlashPropCurrentFrame), 4) << "played from \"cinematik\" (frame 2) to the end";
}

}  // namespace
