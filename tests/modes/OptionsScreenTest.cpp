// The options pages on a small movie: the commands and what they show and store, the gamma that acts
// while its gauge moves and comes back on cancel, the speakers, gearbox and driving-help stepping, the
// volume sliders made only for the mixers there are, and the online option that joins the free ride.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "../qvFlash/FlashTestHost.h"
#include "audio/GSAudio.h"
#include "data/GServiceDatabase.h"
#include "flash/FlashPopup.h"
#include "flash/GServiceFlash.h"
#include "effects/MngFade.h"
#include "frame/GApplication.h"
#include "frame/GSTimer.h"
#include "frame/GameModeNames.h"
#include "hud/Options.h"
#include "modes/PC_Options.h"
#include "player/GServicePlayerData.h"

namespace {

// A bare application, so that a test can choose the mode through currentModeId. The options behave
// differently by mode: the cockpit view and the free-ride calls depend on it.
class ScreenApplication : public GApplication {
public:
    ScreenApplication() : GApplication(GApplicationDesc{}) {}
    bool InitGame() override { return true; }
    void FrameHook() override {}
};

// Filled by the setGamma hook that Open installs, in call order, so back() is the ramp level set
// last. Emptied in SetUp.
std::vector<int32_t> g_gammaLevels;
// The on/off arguments of the onlineFreeRide hook, in call order. An empty list proves that the
// hook was not called at all.
std::vector<bool> g_freeRide;

// The renderer the display page sees: the modes it was asked to set, the levels of detail, the waits.
struct FakeDisplay {
    std::vector<DisplayPageMode> modesSet;
    int32_t failures = 0;            // that many coming mode changes fail
    int32_t antiAliasUpTo = 2;       // the highest level the device offers
    int32_t hdrAntiAliasUpTo = 1;    // with HDR on
    std::vector<int32_t> lods;
    int32_t waits = 0;
    bool lost = false;
};
// The renderer hooks reach this object as a global and capture nothing. A test can therefore
// assign a fresh FakeDisplay or change a limit midway, and an Options that is already open sees
// the change on its next call.
FakeDisplay g_display;

DisplayPageRenderer FakeRenderer() {
    DisplayPageRenderer r;
    r.setMode = [](const DisplayPageMode& mode) {
        // The request is recorded before its outcome is decided, so a refused mode counts too.
        // With failures = 2, a change that also fails to set the old mode back leaves two entries.
        g_display.modesSet.push_back(mode);
        // Failures are used up one per call. With 1, the new mode is refused and the attempt to
        // set the old one succeeds; with 2, both are refused.
        if (g_display.failures > 0) {
            --g_display.failures;
            return false;
        }
        return true;
    };
    r.canAntiAlias = [](bool hdr, int32_t level) {
        // The limit depends on HDR. With the defaults, level 2 passes without HDR (2 <= 2) and is
        // refused with it (2 <= 1), which forces the page to step down when HDR is switched on.
        return level <= (hdr ? g_display.hdrAntiAliasUpTo : g_display.antiAliasUpTo);
    };
    r.waitReady = [] { ++g_display.waits; };
    r.setLod = [](int32_t level) { g_display.lods.push_back(level); };
    r.deviceLost = [] { g_display.lost = true; };
    return r;
}

// The camera the seat preview sees: the views it was sent to and the seats shown.
struct FakeSeatCamera {
    // A starting view that differs from kCockpitView, so a restore shows up in viewsSet as 7 and
    // cannot be mistaken for another switch to the cockpit.
    int32_t view = 7;
    std::vector<int32_t> viewsSet;  // kCockpitView for the cockpit
    std::vector<std::pair<float, float>> seats;
};
FakeSeatCamera g_seat;
// The fake's own marker for the cockpit. The toCockpit hook takes no view number, so the fake
// needs a value to record in viewsSet beside the numbers given to restore.
constexpr int32_t kCockpitView = 99;

SeatPreviewCamera FakeSeatView() {
    SeatPreviewCamera c;
    // Reports the view as the other two hooks left it. After toCockpit it answers 99, so a screen
    // that asked again at that point would keep the cockpit as the view to go back to.
    c.currentView = [] { return g_seat.view; };
    c.toCockpit = [] {
        g_seat.view = kCockpitView;
        g_seat.viewsSet.push_back(kCockpitView);
    };
    c.restore = [](int32_t view) {
        g_seat.view = view;
        g_seat.viewsSet.push_back(view);
    };
    c.setSeat = [](float forward, float up) { g_seat.seats.emplace_back(forward, up); };
    return c;
}

// The defaults describe a plain mode: no anti-aliasing, HDR off, level of detail 2. Mode(800, 600,
// 60) thus stands for a page opened with those settings, and a test names the rest only when it
// matters.
DisplayPageMode Mode(uint32_t width, uint32_t height, uint32_t rate, int32_t antiAlias = 0, bool hdr = false,
                     int32_t lod = 2) {
    DisplayPageMode mode;
    mode.width = width;
    mode.height = height;
    mode.rate = rate;
    mode.antiAlias = antiAlias;
    mode.hdr = hdr;
    mode.lod = lod;
    return mode;
}

// The display page's clip: its first frame stops, then its two ways out.
constexpr const char* kChoiceClips =
    "sprite 5\n label shut\n actions\n stop\n end\n frame\n label valid_apply\n actions\n stop\n end\n frame\n"
    " label open_system\n actions\n stop\n end\n frame\nend\n"
    "sprite 6\n place 1 5 name=choice\n frame\nend\n"
    "sprite 7\n place 1 6 name=ss_menus\n frame\nend\n"
    "place 1 7 name=menus\n";
// Frame numbers count from 1 and follow the order of the frames in sprite 5 above: "shut",
// "valid_apply", "open_system". All three stop, so the clip stays where the page sent it until
// something moves it again. Reordering the frames means changing these constants.
constexpr int32_t kChoiceOpen = 1;
constexpr int32_t kChoiceValidApply = 2;
constexpr int32_t kChoiceOpenSystem = 3;

// The audio, player, database and Flash services are reached through global getters and outlive a
// test. The fixture therefore puts what the tests change back to defaults both before and after
// the body, so neither a test here nor one elsewhere in the program inherits a mixer, a setting or
// a pending popup.
class OptionsScreenTest : public FlashTest {
protected:
    void SetUp() override {
        FlashTest::SetUp();
        GetAudioService().ResetTables();
        GetAudioService().output = GSAudioOutputSettings();
        GetPlayerDataService().options = GPlayerOptions();
        app.currentModeId = GAME_MODE_FREERIDE;
        g_gammaLevels.clear();
        g_freeRide.clear();
        g_display = FakeDisplay();
        g_seat = FakeSeatCamera();
        ResetPopup();
        movie = Load(std::string(kMovieHead) + kChoiceClips + "frame\n");
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests can
        // use the movie without checking it themselves.
        ASSERT_NE(movie, nullptr);
    }
    void TearDown() override {
        GetDatabaseService().SetLanguageIndex(0);
        GetPlayerDataService().languageChanged = false;
        GetAudioService().ResetTables();
        GetAudioService().output = GSAudioOutputSettings();
        GetPlayerDataService().options = GPlayerOptions();
        ResetPopup();
        // The pause-menu test marks slot 0 as used and gives it a layer. Clearing it here stops
        // later tests from finding a shown movie that has nothing behind it.
        GetFlashService().slots[0].Clear();
        FlashTest::TearDown();
    }
    // The display tests leave an Options from their own scope as the popup's listener. Clearing
    // it, together with the state and the text, keeps the next question from starting beside a
    // pointer to a screen that is gone.
    static void ResetPopup() {
        FlashPopup& popup = GetFlashService().popup;
        popup.state = kPopupNone;
        popup.listener = nullptr;
        popup.context = -1;
        popup.textId = 0;
        popup.text = nullptr;
        popup.hasCancel = false;
    }
    // The frame the display page's clip stands at once the movie has played a frame.
    int32_t ChoiceFrame() {
        // A frame is played first so that the clip has settled before it is read. This moves the
        // movie on as a side effect. A path that is not found gives -1, which equals none of the
        // kChoice constants, so the comparison fails visibly.
        Frame(movie, 1);
        qvFlashClipHandle clip;
        if (!qvFlashGetTarget(&clip, movie, "/menus/ss_menus/choice")) {
            return -1;
        }
        return qvFlashClipGetFrameProperty(clip, kFlashPropCurrentFrame);
    }
    // A manager bound to the movie as the options service binds it.
    void Open(Options& screen) {
        // The hooks are in place before Init, BindGauges and Refresh run, so whatever those call
        // already reaches the fakes. Settings, mixers and the mode must be prepared before Open,
        // because the screen takes its starting values from them; movie variables set by a test
        // come after it.
        screen.setGamma = [](int32_t level) { g_gammaLevels.push_back(level); };
        screen.onlineFreeRide = [](bool on) { g_freeRide.push_back(on); };
        // The screen writes the committed level through this pointer. The fixture owns the integer
        // and outlives the Options that a test body creates.
        screen.drivingHelpLevel = &helpLevel;
        screen.display = FakeRenderer();
        screen.seatView = FakeSeatView();
        screen.Init();
        screen.BindGauges(movie);
        screen.Refresh();
    }
    // The result tells whether the screen claims the command, not whether it did anything. "nefr"
    // steps the refresh rate and still returns false, which leaves the movie to its own
    // navigation; that is why many display steps below expect false.
    bool Command(Options& screen, const char* command) { return screen.OnCommand(command, movie); }
    std::string Text(const char* path) { return Var(movie, path); }

    ScreenApplication app;
    qvFlashHandle movie = nullptr;
    int32_t helpLevel = 0;
    // A reference into the player data service, not a copy. Assigning GPlayerOptions() to it
    // resets the stored options that the screen reads and commits.
    GPlayerOptions& settings = GetPlayerDataService().options;
};

TEST(OptionsValues, GammaLevelsAndSpeakerTexts) {
    struct GammaCase {
        float gamma;
        int32_t level;
    };
    // The gamma range 0 to 1 maps to levels 0 to 10 and is held at both ends: 0.73 gives 7, 1.7
    // would be 17 and becomes 10, -0.3 becomes 0. Half a step, 0.05, still gives 0.
    for (const GammaCase& c : {GammaCase{0.73f, 7}, GammaCase{1.0f, 10}, GammaCase{1.7f, 10}, GammaCase{-0.3f, 0},
                               GammaCase{0.05f, 0}}) {
        EXPECT_EQ(GammaLevelOf(c.gamma), c.level) << c.gamma;
    }
    struct SpeakerCase {
        const char* text;
        int32_t mode;
    };
    // Upper and lower case count alike and a comma serves as well as a point. Text that names no
    // known layout, the empty one included, gives 0.
    for (const SpeakerCase& c : {SpeakerCase{"stereo", 2}, SpeakerCase{"STEREO", 2}, SpeakerCase{"5.1", 5},
                                 SpeakerCase{"5,1", 5}, SpeakerCase{"mono", 0}, SpeakerCase{"", 0}}) {
        EXPECT_EQ(SpeakerModeOfText(c.text), c.mode) << c.text;
    }
}

TEST_F(OptionsScreenTest, WithoutAMovieNothingIsHandled) {
    Options screen;
    // BindGauges is left out on purpose. The commands below still receive a valid movie handle, so
    // the refusal comes from the screen having no movie of its own and not from the argument.
    screen.Init();
    for (const char* command : {"chop", "bkop", "gams", "nege", "auin", "olin"}) {
        EXPECT_FALSE(screen.OnCommand(command, movie)) << command;
    }
}

TEST_F(OptionsScreenTest, TheCommandsThatAreHandled) {
    Options screen;
    Open(screen);
    struct Case {
        const char* command;
        bool handled;
    };
    const Case cases[] = {
        {"auin", true},  {"bars", true},  {"gams", true},  {"mous", true},  {"pads", true},  {"quiv", true},
        {"rabl", true},  {"shca", true},  {"whli", true},  {"votr", true},  {"vpvi", true},  {"vpvo", true},
        {"sehe", true},  {"sepo", true},  {"noga", true},  {"cose", true},  {"evcl", true},  {"lbcl", true},
        {"chdh", true},  {"voin", true},  {"diin", true},  {"mute", false}, {"neau", true},  {"prau", true},
        {"nedh", true},  {"prdh", true},  {"nege", true},  {"prge", true},  {"nelg", true},  {"prlg", true},
        {"olin", true},  {"usim", true},  {"usme", true},  {"voci", true},  {"voma", true},  {"vovo", true},
        {"stdv", false}, {"stde", false}, {"syin", false}, {"syap", false}, {"ento", false}, {"menu", false},
        {"neaa", false}, {"praa", false}, {"hdcl", false}, {"nelo", false}, {"prlo", false}, {"ners", false},
        {"prrs", false}, {"nefr", false}, {"prfr", false}, {"bkop", true},  {"chau", true},  {"chop", true},
    };
    // One screen takes the whole table, so each command meets the state left by those before it.
    // The test looks at the return value alone; the effects are checked in the tests that follow.
    for (const Case& c : cases) {
        EXPECT_EQ(Command(screen, c.command), c.handled) << c.command;
    }
}

TEST_F(OptionsScreenTest, AGaugeCommandFocusesOnlyItsGauge) {
    Options screen;
    Open(screen);
    // Focusing the mouse gauge first gives the next command something to take away. Without it the
    // loop could not tell moving the focus from merely adding it.
    ASSERT_TRUE(Command(screen, "mous"));
    ASSERT_TRUE(Command(screen, "gams"));
    for (int32_t i = 0; i < kOptionsGaugeCount; ++i) {
        EXPECT_EQ(screen.gauges[i].focused, i == kGaugeGamma) << i;
    }
    ASSERT_TRUE(Command(screen, "noga"));
    for (const FlashGauge& gauge : screen.gauges) {
        EXPECT_FALSE(gauge.focused);
    }
}

// The gamma gauge sets the ramp at once; cancel sets the stored gamma back, commit stores the new one.
TEST_F(OptionsScreenTest, GammaActsAtOnceCancelRestoresCommitStores) {
    settings.gamma = 0.31f;
    Options screen;
    Open(screen);
    ASSERT_TRUE(Command(screen, "gams"));
    // The slide command is static and names no gauge: the request goes to whichever gauge has the
    // focus, here gamma, and takes effect in the next Update.
    ASSERT_TRUE(FlashGauge::OnSlideCommand("arwr"));
    // The gauge moves by the elapsed time, one unit a second: 0.31 + 0.5 = 0.81, which is level 8.
    screen.Update(0.5f, 0.0f);
    ASSERT_FALSE(g_gammaLevels.empty()) << "moving the gauge sets the ramp";
    EXPECT_EQ(g_gammaLevels.back(), 8);  // 0.31 + 0.5
    EXPECT_FLOAT_EQ(settings.gamma, 0.31f) << "nothing stored while moving";

    // Cancel has to undo three things: the ramp goes back to level 3 (from the stored 0.31), the
    // gauge goes back to 0.31, and the focus is dropped. The ramp needs its own step because it
    // already changed while the gauge moved.
    ASSERT_TRUE(Command(screen, "bkop"));
    EXPECT_EQ(g_gammaLevels.back(), 3);
    EXPECT_FLOAT_EQ(screen.gauges[kGaugeGamma].GetValue(), 0.31f);
    EXPECT_FALSE(screen.gauges[kGaugeGamma].focused);

    ASSERT_TRUE(Command(screen, "gams"));
    ASSERT_TRUE(FlashGauge::OnSlideCommand("arwl"));
    screen.Update(0.25f, 0.0f);
    ASSERT_TRUE(Command(screen, "chop"));
    // 0.31 - 0.25 = 0.06. The subtraction is done in floats, hence the tolerance instead of an
    // exact comparison.
    EXPECT_NEAR(settings.gamma, 0.06f, 1e-5f);
    FlashGauge::OnSlideCommand("arwr");  // no gauge holds a request once the test ends
}

// The seat gauges look from the cockpit in FREE RIDE and MISSION: the view in use is kept once and comes
// back when the gauges are left; the seat moves with its gauges and cancel puts the stored one back.
TEST_F(OptionsScreenTest, TheSeatGaugesLookFromTheCockpit) {
    struct Case {
        int32_t mode;
        bool cockpit;
    };
    for (const Case c : {Case{GAME_MODE_FREERIDE, true}, Case{GAME_MODE_MISSION, true},
                         Case{GAME_MODE_LOGIN, false}}) {
        SCOPED_TRACE(c.mode);
        app.currentModeId = c.mode;
        g_seat = FakeSeatCamera();
        settings.seatPosition = 0.2f;
        settings.seatHeight = -0.4f;
        Options screen;
        Open(screen);
        // Two seat gauges are entered in a row. If the second one also noted the current view, it
        // would note 99 and leaving would restore the cockpit; the {99, 7} expected further down
        // shows that the first view, 7, was kept.
        ASSERT_TRUE(Command(screen, "sepo"));
        ASSERT_TRUE(Command(screen, "sehe"));
        EXPECT_EQ(g_seat.viewsSet, c.cockpit ? std::vector<int32_t>{kCockpitView} : std::vector<int32_t>{})
            << "the cockpit once, the first view kept";
        ASSERT_TRUE(FlashGauge::OnSlideCommand("arwr"));
        screen.Update(0.5f, 0.0f);
        FlashGauge::OnSlideCommand("arwr");  // no gauge holds a request after this
        ASSERT_FALSE(g_seat.seats.empty()) << "moving the seat gauge moves the seat";
        // The seat hook receives both values at each move. The height gauge has the focus, so the
        // forward value stays at the stored 0.2 while the height rises from -0.4.
        EXPECT_FLOAT_EQ(g_seat.seats.back().first, 0.2f);
        EXPECT_FLOAT_EQ(g_seat.seats.back().second, screen.gauges[kGaugeSeatHeight].GetValue());
        EXPECT_GT(g_seat.seats.back().second, -0.4f);
        EXPECT_FLOAT_EQ(settings.seatHeight, -0.4f) << "nothing stored while moving";
        ASSERT_TRUE(Command(screen, "noga"));
        EXPECT_EQ(g_seat.viewsSet, c.cockpit ? (std::vector<int32_t>{kCockpitView, 7}) : std::vector<int32_t>{})
            << "the view before comes back";
        // -1 means that no view is being kept. In LOGIN, where the cockpit was not entered, the
        // value is the same and nothing was restored.
        EXPECT_EQ(screen.seatCamera, -1);
        // The gauges have already lost the focus, but the seat still stands where the slide left
        // it. Cancel sends the stored pair, 0.2 and -0.4, to the camera, and does so in LOGIN too.
        ASSERT_TRUE(Command(screen, "bkop"));
        EXPECT_FLOAT_EQ(g_seat.seats.back().first, 0.2f) << "cancel shows the stored seat";
        EXPECT_FLOAT_EQ(g_seat.seats.back().second, -0.4f);
    }
}

TEST_F(OptionsScreenTest, GearboxStepsWrapAndAreStored) {
    struct Case {
        uint8_t stored;  // 1: automatic
        const char* command;
        int32_t shown;
        uint8_t committed;
    };
    // The shown index and the stored flag run opposite ways: index 0 is automatic and stored as 1,
    // index 1 is manual and stored as 0. With two entries, next and previous lead to the same
    // place, so both directions are tried from both ends.
    const Case cases[] = {
        {1, "prge", 1, 0},  // automatic, previous: -1 shows and stores manual
        {0, "nege", 0, 1},  // manual, next: 2 shows and stores automatic
        {1, "nege", 1, 0},
        {0, "prge", 0, 1},
    };
    for (const Case& c : cases) {
        settings.gearbox = c.stored;
        Options screen;
        Open(screen);
        ASSERT_TRUE(Command(screen, c.command));
        EXPECT_EQ(screen.gearboxIndex, c.shown) << c.command;
        // The page offers the automatic clutch with the manual gearbox alone, and the movie's flag
        // follows the step at once, before anything is committed.
        EXPECT_EQ(Text("/:IsAutoClutchAvailable"), c.shown == 1 ? "1" : "0");
        ASSERT_TRUE(Command(screen, "chop"));
        EXPECT_EQ(settings.gearbox, c.committed) << c.command;
    }
}

TEST_F(OptionsScreenTest, DrivingHelpWrapsBothWays) {
    struct Case {
        int32_t level;
        const char* command;
        int32_t next;
    };
    // The levels run from 0 to 3. The first two rows cross the ends (3 + 1 gives 0, 0 - 1 gives
    // 3), the other two step in the middle, where no wrap may happen.
    for (const Case& c : {Case{3, "nedh", 0}, Case{0, "prdh", 3}, Case{1, "nedh", 2}, Case{2, "prdh", 1}}) {
        helpLevel = c.level;
        Options screen;
        Open(screen);
        ASSERT_TRUE(Command(screen, c.command));
        EXPECT_EQ(screen.drivingHelpIndex, c.next);
        EXPECT_EQ(helpLevel, c.level) << "stored only on commit";
        ASSERT_TRUE(Command(screen, "chop"));
        EXPECT_EQ(helpLevel, c.next);
    }
}

TEST_F(OptionsScreenTest, SpeakersStepBothWaysAndApplyReadsTheText) {
    // Set before Open, because the text that the page shows at first is derived from the service's
    // current speaker count.
    GetAudioService().SetOutputSpeakerCount(kSpeakerModeStereo);
    Options screen;
    Open(screen);
    EXPECT_EQ(Text("/:Speakers"), "stereo");
    ASSERT_TRUE(Command(screen, "neau"));
    EXPECT_EQ(Text("/:Speakers"), "5.1");
    ASSERT_TRUE(Command(screen, "neau"));
    EXPECT_EQ(Text("/:Speakers"), "stereo");
    ASSERT_TRUE(Command(screen, "prau"));
    EXPECT_EQ(Text("/:Speakers"), "5.1");
    struct Case {
        const char* typed;
        int32_t mode;
    };
    // Applying parses the movie's text and ignores which entry was stepped to. The order of the
    // rows matters: "quad" is not recognised and leaves the count alone, so the 5 expected there
    // is the one that "5.1" stored just before.
    for (const Case& c : {Case{"5,1", 5}, Case{"STEREO", 2}, Case{"5.1", 5}, Case{"quad", 5}}) {
        qvFlashSetVariableString(movie, "/:Speakers", c.typed);
        ASSERT_TRUE(Command(screen, "chau"));
        EXPECT_EQ(GetAudioService().output.speakerCount, c.mode) << c.typed;
    }
}

// A slider exists only for a mixer the audio service has; applying writes the volume and the mute.
TEST_F(OptionsScreenTest, VolumeSlidersFollowTheMixersThereAre) {
    GSAudio& audio = GetAudioService();
    GSAudioMixerDesc music;
    strcpy(music.name, "MixerMusic");
    music.volume = 0.25f;
    // The mixer must exist before Open, since the sliders are made there for the mixers found at
    // that time. One mixer gives one slider.
    ASSERT_TRUE(audio.AddMixer(music));
    Options screen;
    Open(screen);
    ASSERT_NE(screen.volumeSliders, nullptr);
    EXPECT_EQ(screen.volumeSliders->used, 1u);
    EXPECT_EQ(screen.volumeSliders->FindByVariable("/:vol_Engine"), nullptr) << "no MixerVehicle, no slider";
    VolumeSlider* slider = screen.volumeSliders->FindByVariable("/:vol_Music");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(GetVolumeSliderSet(), screen.volumeSliders);

    // Entering the audio page loads the sliders from their mixers, which is where the 0.25 comes
    // from.
    ASSERT_TRUE(Command(screen, "auin"));
    EXPECT_FLOAT_EQ(slider->GetValue(), 0.25f);
    EXPECT_TRUE(Command(screen, "voen")) << "a missing mixer's command finds nothing and does nothing";
    ASSERT_TRUE(Command(screen, "vomu"));
    EXPECT_TRUE(slider->focused);
    // The mute command carries no name: the movie tells which gauge was clicked through WhatGauge.
    // gauge_5 is the music slider here. The command is not claimed, yet the slider's flag flips.
    qvFlashSetVariableString(movie, "/:WhatGauge", "/gauge_5/slider/mute");
    EXPECT_FALSE(Command(screen, "mute"));
    EXPECT_TRUE(slider->muted);
    // gauge_1 has no slider in this set, so the second mute must change nothing. Had it reached
    // the music slider, the flag would flip back and the mixer would not be muted after the apply.
    qvFlashSetVariableString(movie, "/:WhatGauge", "/gauge_1/slider/mute");
    EXPECT_FALSE(Command(screen, "mute"));
    // This changes the slider alone. The mixer takes the value and the mute flag when "chau"
    // applies them.
    slider->SetValue(0.75f);
    ASSERT_TRUE(Command(screen, "chau"));
    GSAudioMixer* mixer = audio.FindMixer("MixerMusic");
    EXPECT_FLOAT_EQ(mixer->volume, 0.75f);
    EXPECT_TRUE(mixer->muted);
    EXPECT_FALSE(screen.volumeSliders->active);
    // Exit also withdraws the globally registered set, so nobody can reach the sliders through
    // GetVolumeSliderSet() after the screen is closed.
    screen.Exit();
    EXPECT_EQ(GetVolumeSliderSet(), nullptr);
}

// Online option 1 joins or leaves the free ride when it changes in FREE RIDE, and only then.
TEST_F(OptionsScreenTest, OnlineOptionOneDrivesTheFreeRide) {
    struct Case {
        int32_t mode;
        uint8_t stored;
        int32_t shown;
        std::vector<bool> calls;
    };
    // A call needs both a changed value and FREE RIDE. The first row changes nothing, the next two
    // leave and join, and the LOGIN row changes the option but makes no call; the new value is
    // stored all the same.
    const Case cases[] = {
        {GAME_MODE_FREERIDE, 1, 1, {}},
        {GAME_MODE_FREERIDE, 1, 0, {false}},
        {GAME_MODE_FREERIDE, 0, 1, {true}},
        {GAME_MODE_LOGIN, 0, 1, {}},
    };
    for (const Case& c : cases) {
        app.currentModeId = c.mode;
        // The stored array counts from 0 and the movie's variables from 1, so onlineOptions[0]
        // belongs to OnlineOp_f_1.
        settings.onlineOptions[0] = c.stored;
        g_freeRide.clear();
        Options screen;
        Open(screen);
        ASSERT_TRUE(Command(screen, "olin"));
        EXPECT_EQ(Text("/:OnlineOp_f_1"), c.stored ? "1" : "0");
        // Plays the part of the player's click, after "olin" has written the stored value to the
        // movie. In the other order "olin" would overwrite the click.
        qvFlashSetVariableInt(movie, "/:OnlineOp_f_1", c.shown);
        ASSERT_TRUE(Command(screen, "chop"));
        EXPECT_EQ(g_freeRide, c.calls);
        EXPECT_EQ(settings.onlineOptions[0], c.shown);
    }
}

TEST_F(OptionsScreenTest, CommitReadsTheFlagsAndTheStake) {
    strcpy(settings.language, "fr");
    settings.units = kUnitsMetric;
    Options screen;
    Open(screen);
    // The comma in the stake groups thousands and is dropped, so "12,500" commits as 12500 and not
    // as 12.
    qvFlashSetVariableString(movie, "/:StakeValue", "12,500");
    qvFlashSetVariableInt(movie, "/:IsStake", 1);
    qvFlashSetVariableInt(movie, "/:IsWheel", 1);
    qvFlashSetVariableInt(movie, "/:DispOp_f_2", 0);
    ASSERT_TRUE(Command(screen, "usim"));
    ASSERT_TRUE(Command(screen, "chop"));
    EXPECT_EQ(settings.stakeValue, 12500);
    EXPECT_EQ(settings.stakeOn, 1);
    EXPECT_EQ(settings.wheel, 1);
    EXPECT_EQ(settings.displayOption2, 0);
    EXPECT_EQ(settings.units, kUnitsImperial);
}

// A change to the current language still runs the sequence; "chla" takes the page's language and
// steps through Update, the subtitles flag with it.
TEST_F(OptionsScreenTest, TheLanguageSequenceRunsEvenForTheCurrentLanguage) {
    GServicePlayerData& data = GetPlayerDataService();
    strcpy(settings.language, "fr");
    data.languageChanged = false;
    Options screen;
    Open(screen);
    EXPECT_EQ(screen.languageIndex, 1);
    // Asked for directly like this, the change is complete when the call returns, with the state
    // back at 0. The flag and the language are set although "fr" was already current.
    screen.SetLanguage("fr", true);
    EXPECT_EQ(screen.languageState, 0);
    EXPECT_TRUE(data.languageChanged);
    EXPECT_STREQ(data.GetLanguage(), "fr");

    // Cleared so that the true expected further down can come from the "chla" sequence alone and
    // not from the direct call above.
    data.languageChanged = false;
    ASSERT_TRUE(Command(screen, "nelg"));
    EXPECT_EQ(screen.languageIndex, 2);
    qvFlashSetVariableInt(movie, "/:IsSubtitles", 1);
    ASSERT_TRUE(Command(screen, "chla"));
    EXPECT_EQ(settings.subtitles, 1);
    EXPECT_NE(screen.languageState, 0);
    // The sequence ends when the state returns to 0. The limit of eight updates turns a sequence
    // that hangs into a failed check instead of an endless loop.
    for (int32_t frame = 0; frame < 8 && screen.languageState != 0; ++frame) {
        screen.Update(0.1f, 0.0f);
    }
    EXPECT_EQ(screen.languageState, 0);
    EXPECT_TRUE(data.languageChanged);
    EXPECT_STREQ(data.GetLanguage(), "it");
    // From index 2 the three steps give 1, 0 and then 4, the last of the five.
    ASSERT_TRUE(Command(screen, "prlg"));
    ASSERT_TRUE(Command(screen, "prlg"));
    ASSERT_TRUE(Command(screen, "prlg"));
    EXPECT_EQ(screen.languageIndex, 4) << "the five languages wrap";
}

// The 1 is the layer that the test below gives to slot 0, so the answer follows the hiding and
// showing of that slot's movie.
bool ModeMovieShown() { return GetFlashService().AnyMovieInState(1, kFlashMaskHide); }

// Behind the pause menu the world's time stands still and the fade manager gets none: the language
// change's fades run on the options' real frame time then, and only then.
TEST_F(OptionsScreenTest, ALanguageChangeBehindThePauseMenuEnds) {
    GSTimer& timer = GetTimer();
    const float scaleBefore = timer.currentScale;
    // Creating the manager makes it the current one, which is how the options find it without
    // being handed it. The check below proves this before the rest relies on it.
    MngFade fade;
    ASSERT_EQ(MngFade::Current(), &fade);
    // A movie of the mode's layer, shown.
    FlashMovie& slot = GetFlashService().slots[0];
    slot.Clear();
    slot.used = true;
    slot.layer = 1;
    Options screen;
    Open(screen);
    struct Case {
        float scale;
        float elapsedByOptions;  // what one update of the options advances the fade by
    };
    // At scale 0 the mode gives the fade no time, so the options must advance it by their own 0.1.
    // At scale 1 the mode does that, and the options must add nothing or the fade would run at
    // double speed.
    for (const Case c : {Case{0.0f, 0.1f}, Case{1.0f, 0.0f}}) {
        SCOPED_TRACE(c.scale);
        // Both rounds share the one fade manager, so each starts with no fade running or held.
        fade.flags = 0;
        timer.currentScale = c.scale;
        ASSERT_TRUE(Command(screen, "nelg"));
        ASSERT_TRUE(Command(screen, "chla"));
        ASSERT_EQ(screen.languageState, 1);
        ASSERT_NE(fade.flags & kMngFadeRunning, 0u) << "the change fades out first";
        ASSERT_EQ(fade.elapsed, 0.0f);
        // This first update is checked before fade.Update has run, so whatever time the fade has
        // gained here came from the options alone.
        screen.Update(0.1f, 0.0f);
        EXPECT_FLOAT_EQ(fade.elapsed, c.elapsedByOptions);
        std::vector<int32_t> states{screen.languageState};
        bool shownMeanwhile = ModeMovieShown();
        for (int32_t frame = 0; frame < 40 && screen.languageState != 0; ++frame) {
            // At scale 0 this passes 0 seconds and at scale 1 it passes 0.1, so in both rounds the
            // fade gains 0.1 a frame in total and the same sequence of states is expected.
            fade.Update(timer.currentScale * 0.1f, 0.0f);  // as the mode gives its managers time
            screen.Update(0.1f, 0.0f);
            // A state is noted when it changes, not once a frame, so the expected list does not
            // depend on how many frames a fade takes.
            if (states.back() != screen.languageState) {
                states.push_back(screen.languageState);
            }
            // The frame in which the state returns to 0 is left out, because the movies are shown
            // again in that same update.
            shownMeanwhile = shownMeanwhile || (screen.languageState != 0 && ModeMovieShown());
        }
        EXPECT_EQ(states, (std::vector<int32_t>{1, 5, 6, 7, 0}));
        EXPECT_EQ(fade.flags & (kMngFadeRunning | kMngFadeHold), 0u) << "the fade ended and holds nothing";
        EXPECT_FALSE(shownMeanwhile) << "the mode's movies hide while the language changes";
        EXPECT_TRUE(ModeMovieShown()) << "and show again after";
    }
    // The timer is global and SetUp does not reset it, so the scale is put back here.
    timer.currentScale = scaleBefore;
}

// A restart of the services (Stop, then Start) builds the options' sliders again.
TEST_F(OptionsScreenTest, TheServicesRestartKeepsTheVolumeSliders) {
    GSAudioMixerDesc music;
    strcpy(music.name, "MixerMusic");
    ASSERT_TRUE(GetAudioService().AddMixer(music));
    PC_Options& service = GetPCOptions();
    // The service uses a screen of its own, not a local one, so the set is checked through the
    // global getter. The mixer was added first because Start builds the sliders from the mixers
    // present.
    service.Start();
    ASSERT_NE(GetVolumeSliderSet(), nullptr);
    EXPECT_EQ(GetVolumeSliderSet()->used, 1u);
    service.Stop();
    EXPECT_EQ(GetVolumeSliderSet(), nullptr);
    service.Start();
    ASSERT_NE(GetVolumeSliderSet(), nullptr);
    EXPECT_NE(GetVolumeSliderSet()->FindByVariable("/:vol_Music"), nullptr);
    service.Term();
    EXPECT_EQ(GetVolumeSliderSet(), nullptr);
}

// The mode list: sorted resolutions with their sorted rates, whatever the order of the adapter.
TEST(DisplayModes, TheListIsSortedInAnyOrder) {
    struct Mode {
        uint32_t width, height, rate;
    };
    // The first two orders hold the same modes differently arranged. The third adds 640x400 and
    // 320x240, which must be missing from the result: both fall short of 640 x 480, the first by
    // its height alone.
    const std::vector<std::vector<Mode>> orders = {
        {{800, 600, 60}, {800, 600, 75}, {1024, 768, 60}},
        {{1024, 768, 60}, {800, 600, 75}, {800, 600, 60}},
        {{800, 600, 75}, {1024, 768, 60}, {640, 400, 60}, {800, 600, 60}, {320, 240, 60}},
    };
    for (const std::vector<Mode>& order : orders) {
        DisplayModeList list;
        for (const Mode& m : order) {
            list.Insert(m.width, m.height, m.rate);
        }
        std::vector<std::string> seen;
        // Both lists are rings whose head is a marker and holds no mode. A walk starts at
        // head.next and ends when it is back at the head's own address, not at a null pointer; the
        // rates inside a resolution work the same way.
        for (const DisplayResolution* r = list.head.next; r != &list.head; r = r->next) {
            for (const DisplayRate* f = r->rates.next; f != &r->rates; f = f->next) {
                seen.push_back(std::to_string(r->width) + "x" + std::to_string(r->height) + "@" +
                               std::to_string(f->rate));
            }
        }
        EXPECT_EQ(seen, (std::vector<std::string>{"800x600@60", "800x600@75", "1024x768@60"}));
    }
}

TEST_F(OptionsScreenTest, TheDisplayPageSelectsStepsAndAppliesUnchanged) {
    const int32_t format = kRenderFormatX8R8G8B8;
    // Unsorted on purpose. The 1280x720 entry has another format than the one in use and must be
    // filtered out, so opening the page on that mode falls back to the first resolution with its
    // first rate, like a rate that does not exist.
    const qvRenderDisplayMode modes[] = {{1024, 768, 60, format}, {800, 600, 75, format}, {800, 600, 60, format},
                                         {1280, 720, 60, kRenderFormatNone}};
    Options screen;
    Open(screen);
    struct Case {
        uint32_t width, height, rate;
        const char* resolution;
        const char* frequency;
    };
    for (const Case& c : {Case{800, 600, 75, "800x600", "75 Hz"}, Case{1024, 768, 60, "1024x768", "60 Hz"},
                          Case{800, 600, 85, "800x600", "60 Hz"},  // absent: the first resolution, its first rate
                          Case{1280, 720, 60, "800x600", "60 Hz"}}) {
        EXPECT_FALSE(screen.OnCommand("syin", movie)) << "the movie keeps its own navigation";
        screen.OpenDisplayPage(modes, 4, format, Mode(c.width, c.height, c.rate), false);
        EXPECT_EQ(Text("/:resolution"), c.resolution) << c.width << "x" << c.height << "@" << c.rate;
        EXPECT_EQ(Text("/:frequency"), c.frequency);
    }
    // Each resolution keeps its own rate while the resolution steps.
    screen.OpenDisplayPage(modes, 4, format, Mode(800, 600, 60), false);
    ASSERT_FALSE(Command(screen, "nefr"));
    EXPECT_EQ(Text("/:frequency"), "75 Hz");
    ASSERT_FALSE(Command(screen, "ners"));
    EXPECT_EQ(Text("/:resolution"), "1024x768");
    EXPECT_EQ(Text("/:frequency"), "60 Hz");
    ASSERT_FALSE(Command(screen, "ners"));
    EXPECT_EQ(Text("/:resolution"), "800x600") << "the list wraps past its head";
    EXPECT_EQ(Text("/:frequency"), "75 Hz");
    ASSERT_FALSE(Command(screen, "nefr"));
    ASSERT_FALSE(Command(screen, "nefr"));
    EXPECT_EQ(Text("/:frequency"), "75 Hz") << "the rates wrap past their head";
    // This last step matters for what follows: 800x600 at 60 Hz is the mode the page was opened
    // with, so the apply finds nothing changed.
    ASSERT_FALSE(Command(screen, "prfr"));
    EXPECT_EQ(Text("/:frequency"), "60 Hz");
    ASSERT_FALSE(Command(screen, "syap"));
    // "syap" merely requests the change; StepDisplay carries it out. Without this call the list
    // would still be held and the clip would not have moved.
    screen.StepDisplay();
    EXPECT_TRUE(screen.displayModes.IsEmpty()) << "applying releases the list";
    EXPECT_EQ(ChoiceFrame(), kChoiceValidApply);
    EXPECT_TRUE(g_display.modesSet.empty()) << "an unchanged mode resets nothing";
    EXPECT_EQ(g_display.waits, 0);
    EXPECT_EQ(GetFlashService().popup.listener, nullptr) << "and asks nothing";
}

// Anti-aliasing steps over the levels the device offers for the format in use; HDR and a new resolution
// lower it when needed. The level of detail acts at once and the screen's cancel sets it back.
TEST_F(OptionsScreenTest, AntiAliasingHdrAndLevelOfDetail) {
    const int32_t format = kRenderFormatX8R8G8B8;
    const qvRenderDisplayMode modes[] = {{800, 600, 60, format}, {1024, 768, 60, format}};
    Options screen;
    Open(screen);
    // The final true says that HDR is offered. The mode itself starts with HDR off, no
    // anti-aliasing and level of detail 2, the level that cancel must bring back at the end.
    screen.OpenDisplayPage(modes, 2, format, Mode(800, 600, 60, 0, false, 2), true);
    EXPECT_EQ(Text("/:IsAAAvailable"), "1");
    EXPECT_EQ(Text("/:IsHDRAvailable"), "1");
    EXPECT_EQ(Text("/:IsHDR"), "0");
    struct Step {
        const char* command;
        int32_t level;
        const char* shown;  // nullptr: the database's text for none
    };
    // Three levels form a ring: next goes 0, 1, 2 and back to 0, previous goes from 0 to 2 and
    // then 1. The loop ends on level 1, and the next check starts from there.
    for (const Step& step : {Step{"neaa", 1, "2X"}, Step{"neaa", 2, "4X"}, Step{"neaa", 0, nullptr},
                             Step{"praa", 2, "4X"}, Step{"praa", 1, "2X"}}) {
        EXPECT_FALSE(Command(screen, step.command));
        EXPECT_EQ(screen.antiAlias, step.level) << step.command;
        if (step.shown) {
            EXPECT_EQ(Text("/:anti_alias"), step.shown);
            EXPECT_EQ(Text("/:NameTemp"), step.shown);
        } else {
            EXPECT_NE(Text("/:anti_alias"), "2X");
        }
    }
    // The limit is lowered while level 1 is selected. The next step would be 2, which is no longer
    // offered, so the selection returns to 0.
    g_display.antiAliasUpTo = 0;
    EXPECT_FALSE(Command(screen, "neaa"));
    EXPECT_EQ(screen.antiAlias, 0) << "none offered past level 1: back to none";
    g_display.antiAliasUpTo = 2;
    ASSERT_FALSE(Command(screen, "praa"));
    ASSERT_EQ(screen.antiAlias, 2);
    EXPECT_FALSE(Command(screen, "hdcl"));
    EXPECT_TRUE(screen.hdr);
    EXPECT_EQ(screen.antiAlias, 1) << "HDR offers 2X at most";
    EXPECT_FALSE(Command(screen, "hdcl"));
    EXPECT_EQ(screen.antiAlias, 1) << "turning HDR off raises nothing";
    // The level is tested again when the resolution changes. With the limit at 0, the selected
    // level 1 does not survive the step.
    g_display.antiAliasUpTo = 0;
    EXPECT_FALSE(Command(screen, "ners"));
    EXPECT_EQ(screen.antiAlias, 0) << "a new resolution lowers the level";

    // Level of detail 2 -> next gives 0 at once, previous wraps back to 2; cancel restores the level of
    // the page's opening.
    struct LodStep {
        const char* command;
        int32_t level;
    };
    for (const LodStep& step : {LodStep{"nelo", 0}, LodStep{"nelo", 1}, LodStep{"prlo", 0}, LodStep{"prlo", 2},
                                LodStep{"nelo", 0}}) {
        EXPECT_FALSE(Command(screen, step.command));
        EXPECT_EQ(screen.lod, step.level) << step.command;
        ASSERT_FALSE(g_display.lods.empty());
        EXPECT_EQ(g_display.lods.back(), step.level) << "applied at once";
    }
    EXPECT_TRUE(Command(screen, "bkop"));
    EXPECT_EQ(g_display.lods.back(), 2) << "cancel restores the level of detail";
    EXPECT_TRUE(g_display.modesSet.empty()) << "nothing of this needs the device reset";
}

// A changed mode is set, and asked about: the first answer keeps it and stores it in the player settings;
// any other answer, or the ten seconds running out, sets the old mode back.
TEST_F(OptionsScreenTest, ANewModeIsKeptOnlyWhenConfirmed) {
    const int32_t format = kRenderFormatX8R8G8B8;
    const qvRenderDisplayMode modes[] = {{800, 600, 60, format}, {1024, 768, 60, format}};
    const FlashPopup& popup = GetFlashService().popup;
    enum Ending { kYes, kNo, kTimeOut };
    // The movie, the settings and the fakes are shared by the three rounds, so the lines below set
    // them back each time. Otherwise the mode stored by kYes would break the check that kNo stores
    // nothing.
    for (const Ending ending : {kYes, kNo, kTimeOut}) {
        SCOPED_TRACE(ending);
        g_display = FakeDisplay();
        ResetPopup();
        settings = GPlayerOptions();
        Options screen;
        Open(screen);
        // Sends the clip back to its first frame, because the round before left it on one of the
        // two ways out.
        qvFlashGotoLabel(movie, "shut", "/menus/ss_menus/choice", true);
        screen.OpenDisplayPage(modes, 2, format, Mode(800, 600, 60), false);
        EXPECT_EQ(ChoiceFrame(), kChoiceOpen);
        ASSERT_FALSE(Command(screen, "ners"));
        ASSERT_FALSE(Command(screen, "syap"));
        EXPECT_TRUE(g_display.modesSet.empty()) << "the reset waits for the service's next update";
        screen.StepDisplay();
        ASSERT_EQ(g_display.modesSet.size(), 1u);
        EXPECT_EQ(g_display.modesSet[0].width, 1024u);
        EXPECT_EQ(g_display.modesSet[0].height, 768u);
        EXPECT_EQ(g_display.modesSet[0].rate, 60u);
        EXPECT_EQ(g_display.waits, 1) << "the renderer is ready before its reset";
        EXPECT_EQ(popup.listener, &screen);
        EXPECT_EQ(popup.context, kDisplayPopupKeep);
        EXPECT_EQ(popup.textId, kDisplayKeepText);
        EXPECT_TRUE(popup.hasCancel) << "a yes/no question";
        // "ento" is how the movie reports that the time is up. Like the other display commands it
        // is not claimed, yet it counts as a refusal. The popup's answers are numbered from 0, and
        // 0 is the one that keeps the mode.
        if (ending == kTimeOut) {
            EXPECT_FALSE(Command(screen, "ento"));
        } else {
            screen.OnPopupResult(ending == kYes ? 0 : 1, kDisplayPopupKeep, 0);
        }
        // The answer is only noted when it arrives. This step acts on it: it keeps and stores the
        // mode, or waits for the renderer again and sets 800x600 back.
        screen.StepDisplay();
        EXPECT_TRUE(screen.displayModes.IsEmpty()) << "the list is released";
        if (ending == kYes) {
            EXPECT_EQ(g_display.modesSet.size(), 1u) << "nothing reverted";
            EXPECT_EQ(ChoiceFrame(), kChoiceValidApply);
            EXPECT_EQ(settings.displayWords[0], 1024u);
            EXPECT_EQ(settings.displayWords[1], 768u);
            EXPECT_EQ(settings.displayWords[2], 60u);
        } else {
            ASSERT_EQ(g_display.modesSet.size(), 2u) << "the old mode is set back";
            EXPECT_EQ(g_display.modesSet[1].width, 800u);
            EXPECT_EQ(g_display.modesSet[1].height, 600u);
            EXPECT_EQ(g_display.waits, 2);
            EXPECT_EQ(ChoiceFrame(), kChoiceOpenSystem);
            EXPECT_EQ(settings.displayWords[0], 0u) << "nothing stored";
        }
        // A late answer or time-out after the question is over changes nothing more.
        EXPECT_FALSE(Command(screen, "ento"));
        screen.StepDisplay();
        EXPECT_EQ(g_display.modesSet.size(), ending == kYes ? 1u : 2u);
    }
}

// A mode the device refuses: the old one comes back and a notice says so; when not even the old one can
// be set, the game ends.
TEST_F(OptionsScreenTest, ARefusedModeBringsTheOldOneBackOrEndsTheGame) {
    const int32_t format = kRenderFormatX8R8G8B8;
    const qvRenderDisplayMode modes[] = {{800, 600, 60, format}, {1024, 768, 60, format}};
    const FlashPopup& popup = GetFlashService().popup;
    for (const int32_t failures : {1, 2}) {
        SCOPED_TRACE(failures);
        g_display = FakeDisplay();
        g_display.failures = failures;
        ResetPopup();
        Options screen;
        Open(screen);
        screen.OpenDisplayPage(modes, 2, format, Mode(800, 600, 60), false);
        ASSERT_FALSE(Command(screen, "ners"));
        // Called directly, without "syap" and StepDisplay, to see the result: false when the new
        // mode was refused, even if the old one could be set again.
        EXPECT_FALSE(screen.ApplyDisplay());
        ASSERT_EQ(g_display.modesSet.size(), 2u);
        EXPECT_EQ(g_display.modesSet[1].width, 800u) << "the old mode is tried again";
        if (failures == 1) {
            EXPECT_FALSE(g_display.lost);
            EXPECT_EQ(popup.listener, &screen);
            EXPECT_EQ(popup.context, kDisplayPopupFailed);
            EXPECT_EQ(popup.textId, kDisplayFailedText);
            EXPECT_FALSE(popup.hasCancel) << "a notice";
            // The notice has one way out. After it is dismissed, the next step releases the list
            // and sends the clip to the same frame as a rejected mode does.
            screen.OnPopupResult(0, kDisplayPopupFailed, 0);
            screen.StepDisplay();
            EXPECT_EQ(ChoiceFrame(), kChoiceOpenSystem);
            EXPECT_TRUE(screen.displayModes.IsEmpty());
        } else {
            EXPECT_TRUE(g_display.lost) << "not even the old mode: the game ends";
            EXPECT_NE(popup.listener, &screen);
        }
    }
}

// No mode at or above 640 x 480: the page shows the mode in use and nothing steps or applies.
TEST_F(OptionsScreenTest, AnEmptyModeListShowsTheModeInUse) {
    // The one mode offered is below the minimum size, so the list stays empty even though the
    // adapter reported something.
    const qvRenderDisplayMode modes[] = {{320, 240, 60, kRenderFormatX8R8G8B8}};
    Options screen;
    Open(screen);
    screen.OpenDisplayPage(modes, 1, kRenderFormatX8R8G8B8, Mode(1280, 720, 60), false);
    EXPECT_TRUE(screen.displayModes.IsEmpty());
    for (const char* command : {"ners", "prrs", "nefr", "prfr"}) {
        EXPECT_FALSE(Command(screen, command));
        EXPECT_EQ(Text("/:resolution"), "1280x720") << command;
        EXPECT_EQ(Text("/:frequency"), "60 Hz") << command;
    }
    // With nothing to choose from, applying counts as a success without a change: it returns true,
    // sets no mode and takes the same way out as a confirmed one.
    EXPECT_TRUE(screen.ApplyDisplay());
    EXPECT_TRUE(g_display.modesSet.empty()) << "the mode in use is not set again";
    EXPECT_EQ(ChoiceFrame(), kChoiceValidApply);
}

}  // namespace
