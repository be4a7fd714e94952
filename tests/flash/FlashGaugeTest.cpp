// The slider gauge and its global table, the "slid" commands, and the counter manager with its "gaug"
// commands, over a small movie holding a 16-frame slider and a counter clip.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../qvFlash/FlashTestHost.h"
#include "audio/FlashSounds.h"
#include "flash/Flash.h"
#include "flash/FlashGauge.h"
#include "flash/GServiceFlash.h"
#include "flash/MngFlashCounter.h"
#include "frame/GApplication.h"

namespace {

// The screen's shared commands answer only inside a running application.
class TestApplication : public GApplication {
public:
    // A default description is enough here: the tests only construct the application and never run
    // it, so its existence is all that the screen's OnCommand gets from it.
    TestApplication() : GApplication(GApplicationDesc{}) {}
    bool InitGame() override { return true; }
    void FrameHook() override {}
};

// Copied into the service's input each time it asks for keys, so a test changes what is held by
// writing here between updates. It outlives a test, hence the reset in SetUp.
FlashMenuInput g_keys;

// One frame for each slider position: position 0 is frame 1 and position 15 is frame 16.
std::string SixteenFrames() {
    std::string frames;
    for (int i = 0; i < 16; ++i) {
        frames += " frame\n";
    }
    return frames;
}

class GaugeTest : public FlashTest {
protected:
    // The base fixture goes first because Load and the movie depend on it. Sounds, keys and mouse
    // state are shared by the whole program, so each is reset before a gauge can read what an
    // earlier test left.
    void SetUp() override {
        FlashTest::SetUp();
        GetFlashSounds().Reset();
        g_keys = {};
        GetFlashService().menuInputSource = [](FlashMenuInput& input) { input = g_keys; };
        qvFlashResetMouseState();
        // Sprite 8, the slider, stops on its first frame, so only a goto moves it. Sprite 12 is
        // the track, a shape 100 wide. The last lines give the paths used below: "/gauge/slider",
        // "/gauge/gauge_length" and the empty clip "/ctr".
        movie = Load(std::string(kMovieHead) + "sprite 8\n actions\n stop\n end\n" + SixteenFrames() +
                     "end\nshape 11\n fill solid 255 255 255 255\n rect 1 0,0 100,10\nend\n"
                     "sprite 12\n place 1 11\n frame\nend\n"
                     "sprite 9\n place 1 8 name=slider\n place 2 12 name=gauge_length\n frame\nend\n"
                     "sprite 10\n frame\nend\n"
                     "place 1 9 name=gauge\nplace 2 10 name=ctr\nframe\n");
        ASSERT_NE(movie, nullptr);
        // Names the clip that holds the slider and its track; it is set before any test binds a
        // gauge.
        qvFlashSetVariableString(movie, "/:WhatGauge", "/gauge");
    }
    void TearDown() override {
        GetFlashService().menuInputSource = nullptr;
        GetFlashSounds().Reset();
        qvFlashResetMouseState();
        FlashTest::TearDown();
    }

    // Returned on the heap because the global table holds gauges by address, which must stay the
    // same while the caller owns one. Focus is given last, since "slid" commands and held keys
    // move only focused gauges.
    std::unique_ptr<FlashGauge> FocusedGauge(float minimum, float maximum) {
        auto gauge = std::make_unique<FlashGauge>();
        gauge->SetRange(minimum, maximum);
        gauge->Bind(movie, "/:pos", 0);
        gauge->SetFocus(true);
        return gauge;
    }

    qvFlashHandle movie = nullptr;
};

TEST_F(GaugeTest, PositionIsOneOfSixteenFramesAndAnEmptyRangeIsZero) {
    // The expected positions agree with (value - min) / (max - min) * 15 cut to a whole number: 5
    // in 0..10 gives 7.5, so 7, and 9.9 gives 14.85, so 14. The range 5..5 has no width to divide
    // by and must give 0.
    struct Case {
        float min, max, value;
        int32_t position;
    } cases[] = {{0, 10, 10, 15}, {0, 10, 0, 0}, {0, 10, 5, 7}, {0, 10, 9.9f, 14}, {-1, 1, 0, 7}, {5, 5, 5, 0}};
    for (const Case& c : cases) {
        // Never bound to a movie: the position comes from the range and the value alone.
        FlashGauge gauge;
        gauge.SetRange(c.min, c.max);
        gauge.SetValue(c.value);
        EXPECT_EQ(gauge.Position(), c.position) << c.min << ".." << c.max << " at " << c.value;
    }
}

TEST_F(GaugeTest, AtTheMaximumItShowsTheLastFrameAndPlaysStopOnce) {
    auto gauge = FocusedGauge(0, 10);
    gauge->SetValue(10);
    EXPECT_EQ(Var(movie, "/:pos"), "16");
    Frame(movie);  // the player applies a clip's goto on its next step
    EXPECT_EQ(CurrentFrame(movie, "/gauge/slider"), 16);  // frame 15, counted from 1 by the player
    EXPECT_STREQ(GetFlashSounds().lastPlayed, "ig_move:grpShift");
    EXPECT_TRUE(gauge->moveSoundOn);

    // Counted after the move sound has started, so that the difference below is the "stop" sound
    // alone.
    const int32_t played = GetFlashSounds().playCount;
    gauge->SetValue(11);
    EXPECT_EQ(gauge->GetValue(), 10.0f);
    EXPECT_EQ(GetFlashSounds().playCount, played + 1);
    EXPECT_STREQ(GetFlashSounds().lastPlayed, "stop");
    EXPECT_STREQ(GetFlashSounds().lastStopped, "grpShift");
    EXPECT_FALSE(gauge->moveSoundOn);
    // Still past the maximum, but moveSoundOn is already false, so no second "stop" is played.
    gauge->SetValue(12);
    EXPECT_EQ(GetFlashSounds().playCount, played + 1);
}

TEST_F(GaugeTest, HeldKeysRequestsAndShouldersMoveOnlyAFocusedGauge) {
    auto gauge = FocusedGauge(0, 100);
    gauge->SetStep(10);
    gauge->SetValue(50);
    g_keys.keys[kMenuRight].isDown = true;
    // Half a second at a step of 10 adds 5 to the 50.
    gauge->Update(0.5f);
    EXPECT_FLOAT_EQ(gauge->GetValue(), 55.0f);
    EXPECT_TRUE(gauge->IsChanged());
    EXPECT_TRUE(gauge->IsMoving());

    g_keys = {};
    g_keys.keys[kMenuPlus].isDown = true;  // '+' lowers a horizontal gauge
    gauge->Update(0.5f);
    EXPECT_FLOAT_EQ(gauge->GetValue(), 55.0f - 10.0f * g_flashGaugeFastMoveFactor * 0.5f);

    g_keys = {};
    gauge->SetValue(50);
    gauge->proportional = true;
    qvFlashGetMouseState().buttons[0] = 1;  // a held button keeps the request
    ASSERT_TRUE(FlashGauge::OnSlideCommand("arwl"));
    // A quarter of a second takes 25 off the 50, a quarter of the 0..100 range; the step of 10 by
    // itself would take only 2.5.
    gauge->Update(0.25f);
    EXPECT_FLOAT_EQ(gauge->GetValue(), 25.0f);
    EXPECT_TRUE(gauge->decRequested);
    qvFlashGetMouseState().buttons[0] = 0;
    // No time passes, so this update can only notice the released button and drop the request.
    gauge->Update(0.0f);
    EXPECT_FALSE(gauge->decRequested);

    gauge->SetFocus(false);
    g_keys.keys[kMenuRight].isDown = true;
    gauge->Update(1.0f);
    EXPECT_FLOAT_EQ(gauge->GetValue(), 25.0f);
}

TEST_F(GaugeTest, DraggingFollowsThePointerAlongTheTrack) {
    auto gauge = FocusedGauge(0, 100);
    qvFlashRenderContext* context = qvFlashGetRenderContext(movie);
    ASSERT_NE(context, nullptr);
    // The viewport is the unit square, so the track's rectangle and the mouse position set below
    // are in the same units.
    context->x = context->y = 0.0f;
    context->width = context->height = 1.0f;
    FlashHost().now += 0.25f;
    qvFlashAdvance(movie, 0, false, true);  // a drawn frame places the stage on the screen
    qvFlashClipHandle clip;
    ASSERT_TRUE(qvFlashGetTarget(&clip, movie, "/gauge/gauge_length"));
    qvFlashRect track = {};
    qvFlashClipGetRect(clip, kFlashPropScreenRect, &track);
    ASSERT_GT(track.width, 0.0f);
    qvFlashMouseState& mouse = qvFlashGetMouseState();
    mouse.x = track.x + track.width * 0.5f;
    mouse.y = track.y;
    mouse.buttons[0] = 1;
    ASSERT_TRUE(FlashGauge::OnSlideCommand("prga"));
    gauge->Update(0.0f);
    // Halfway along the track is 0.5 * 1.0625 * 100 = 53.125. At the far end the same sum gives
    // 106.25, which is held to the maximum of 100.
    EXPECT_NEAR(gauge->GetValue(), 53.125f, 0.01f);  // the track overshoots by a sixteenth
    mouse.x = track.x + track.width;
    gauge->Update(0.0f);
    EXPECT_EQ(gauge->GetValue(), 100.0f);
    mouse.buttons[0] = 0;
    gauge->Update(0.0f);
    EXPECT_FALSE(gauge->dragging);
    mouse.buttons[0] = 1;
    // The start of the track would pull the value down to 0 if the drag were still alive.
    mouse.x = track.x;
    gauge->Update(0.0f);
    EXPECT_EQ(gauge->GetValue(), 100.0f);  // the drag ended with the release
}

TEST_F(GaugeTest, SlideCommandsReachTheFocusedGaugesOfTheTable) {
    auto focused = FocusedGauge(0, 1);
    FlashGauge idle;
    EXPECT_TRUE(FlashGauge::OnSlideCommand("arwu"));
    EXPECT_TRUE(focused->incRequested);
    EXPECT_FALSE(idle.incRequested);
    EXPECT_TRUE(FlashGauge::OnSlideCommand("arwd"));
    EXPECT_TRUE(focused->decRequested);
    EXPECT_FALSE(focused->incRequested);
    // Set by hand so that the check below shows "prga" clearing the flag on a gauge without focus,
    // not merely leaving it alone.
    idle.dragging = true;
    EXPECT_TRUE(FlashGauge::OnSlideCommand("prga"));
    EXPECT_TRUE(focused->dragging);
    EXPECT_FALSE(idle.dragging);
    EXPECT_FALSE(FlashGauge::OnSlideCommand("zzzz"));

    TestApplication app;
    Flash screen;
    EXPECT_TRUE(screen.OnCommand("slid arwr", movie));
    EXPECT_TRUE(focused->incRequested);
}

TEST_F(GaugeTest, TheTableHoldsEightyGaugesAndFreesTheEntryOfADestroyedOne) {
    FlashGauge** table = FlashGaugeTable();
    // The options service's gauges live as long as the program: they may hold entries already.
    const auto freeBefore = std::count(table, table + kFlashGaugeTableSize, nullptr);
    std::vector<std::unique_ptr<FlashGauge>> gauges;
    // One gauge more than the table has entries, so the last finds no room however many were taken
    // before.
    for (int i = 0; i < kFlashGaugeTableSize + 1; ++i) {
        gauges.push_back(std::make_unique<FlashGauge>());
    }
    EXPECT_EQ(std::count(table, table + kFlashGaugeTableSize, nullptr), 0);
    EXPECT_EQ(std::count(table, table + kFlashGaugeTableSize, gauges.back().get()), 0);
    gauges.back()->SetFocus(true);
    FlashGauge::OnSlideCommand("arwr");
    EXPECT_FALSE(gauges.back()->incRequested);  // unregistered: "slid" does not reach it

    // Kept only to be compared with the table's entries; the gauge it points to is destroyed on
    // the next line.
    FlashGauge* first = gauges.front().get();
    gauges.erase(gauges.begin());
    EXPECT_EQ(std::count(table, table + kFlashGaugeTableSize, first), 0);
    FlashGauge late;
    EXPECT_EQ(std::count(table, table + kFlashGaugeTableSize, &late), 1);
    gauges.clear();
    // All the gauges of the vector are gone, registered or not, and `late` still holds one entry:
    // with 80 free before, 79 are free now.
    EXPECT_EQ(std::count(table, table + kFlashGaugeTableSize, nullptr), freeBefore - 1);
}

class CounterTest : public GaugeTest {
protected:
    // These variables must be in place before a test attaches the counter, which reads them then.
    // "view_var" holds the name of another variable of the clip, so the number is shown in
    // "/ctr/:shown".
    void SetUp() override {
        GaugeTest::SetUp();
        qvFlashSetVariableString(movie, "/:gauge_clip_path", "/ctr");
        qvFlashSetVariableString(movie, "/ctr/:min_value", "0");
        qvFlashSetVariableString(movie, "/ctr/:max_value", "500");
        qvFlashSetVariableString(movie, "/ctr/:view_var", "shown");
        qvFlashSetVariableString(movie, "/ctr/:min_step", "2");
        qvFlashSetVariableString(movie, "/ctr/:shown", "$120");
    }
    MngFlashCounter counter;
};

TEST_F(CounterTest, AttachReadsTheClipSettingsAndTheShownNumber) {
    // Constructing the fixture's counter is enough to make it the instance; nothing has been
    // attached yet.
    EXPECT_EQ(FlashCounterInstance(), &counter);
    TestApplication app;
    Flash screen;
    ASSERT_TRUE(screen.OnCommand("gaug fcon", movie));
    EXPECT_TRUE(counter.focused);
    EXPECT_STREQ(counter.gaugePath, "/ctr");
    EXPECT_STREQ(counter.viewVariable, "/ctr/:shown");
    EXPECT_EQ(counter.min, 0.0f);
    EXPECT_EQ(counter.max, 500.0f);
    EXPECT_EQ(counter.minStep, 2.0f);
    EXPECT_FALSE(counter.upDown);
    EXPECT_EQ(counter.value, 120.0f);
    // The text is copied as it stands, with its "$", while the value read from it is 120.
    EXPECT_EQ(Var(movie, "/:NameTemp"), "$120");
    EXPECT_FALSE(screen.OnCommand("gaug what", movie));
}

TEST_F(CounterTest, HeldThreeSecondsItMovesThirteenAndAHalfStepsPerTick) {
    counter.Attach(movie);
    // Replaces the clip's step of 2, so that the changes below read directly as numbers of steps.
    counter.minStep = 1.0f;
    counter.value = 100.0f;
    counter.holdTime = 3.0f;
    counter.Tick(0.03f, true, false);
    EXPECT_EQ(counter.value, 100.0f);  // the repeat has not passed 0.05 s yet
    counter.Tick(0.03f, true, false);
    EXPECT_FLOAT_EQ(counter.value, 113.5f);
    EXPECT_EQ(counter.repeatTimer, 0.0f);
    // The value keeps its half; the shown text is cut to the whole number.
    EXPECT_EQ(Var(movie, "/ctr/:shown"), "113");
    EXPECT_STREQ(GetFlashSounds().lastPlayed, "ig_move:grpShift");

    counter.holdTime = 0.5f;
    counter.Tick(0.0f, false, true);  // a first press moves at once, by one step
    EXPECT_FLOAT_EQ(counter.value, 112.5f);
    // The step counts fit half the cube of the hold time: 3 s gives 27 / 2 = 13.5, and 9 s counts
    // as 4 s, 64 / 2 = 32. At 0.5 s that would be 0.0625, and one whole step is taken instead.
    counter.holdTime = 9.0f;
    counter.Tick(0.0f, true, true);
    EXPECT_FLOAT_EQ(counter.value, 144.5f);  // 4 s at most: 32 steps
}

TEST_F(CounterTest, HeldKeysGoThroughUpdateAndReleasingResetsTheHold) {
    counter.Attach(movie);
    g_keys.keys[kMenuRight].isDown = true;
    counter.Update(0.02f, 0.0f);
    EXPECT_EQ(counter.value, 122.0f);
    // The key is still down, but 0.02 s is short of the 0.05 s repeat, so the value waits.
    counter.Update(0.02f, 0.0f);
    EXPECT_EQ(counter.value, 122.0f);
    g_keys = {};
    counter.Update(0.02f, 0.0f);
    EXPECT_EQ(counter.holdTime, 0.0f);
    EXPECT_STREQ(GetFlashSounds().lastStopped, "grpShift");
    // The command stands in for a held key: the next update takes one step of 2 down, from 122 to
    // 120.
    ASSERT_TRUE(counter.OnCommand("arwl", movie));
    counter.Update(0.02f, 0.0f);
    EXPECT_EQ(counter.value, 120.0f);
}

TEST_F(CounterTest, SevaClampsRestShowsDashesAndTheLimitPlaysStopOnce) {
    counter.Attach(movie);
    // The digits are joined across the letters into 9999, which is then held to 500; stopping at
    // the first letter would give 9.
    qvFlashSetVariableString(movie, "/:KeyValue", "9a99x9");
    ASSERT_TRUE(counter.OnCommand("seva", movie));
    EXPECT_EQ(counter.value, 500.0f);
    EXPECT_EQ(Var(movie, "/ctr/:shown"), "500");
    EXPECT_EQ(Var(movie, "/:NameTemp"), "500");

    const int32_t played = GetFlashSounds().playCount;
    counter.Tick(0.0f, true, true);
    counter.Tick(0.0f, true, true);
    EXPECT_EQ(GetFlashSounds().playCount, played + 1);
    EXPECT_STREQ(GetFlashSounds().lastPlayed, "stop");

    ASSERT_TRUE(counter.OnCommand("rest", movie));
    // -1 lies below the range and marks a counter with no number, shown as dashes.
    EXPECT_EQ(counter.value, -1.0f);
    EXPECT_EQ(Var(movie, "/ctr/:shown"), "---");
    EXPECT_EQ(Var(movie, "/:NameTemp"), "---");
    counter.Tick(0.0f, false, true);
    EXPECT_EQ(counter.value, 0.0f);  // from -1, clamped to the minimum
}

}  // namespace
