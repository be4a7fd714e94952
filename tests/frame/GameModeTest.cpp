/*
 * Runs game modes, their managers and the per-frame update against a fake host, and compares what
 * they did with exact expected sequences. The modes and managers of the tests append each call to
 * a shared log, while the host records volumes, overlays, presents and messages, so order and
 * counts can both be checked. Timing comes from the frame time a test puts in the app's timer,
 * which makes fades end after a known number of passes. The current mode and the quit request live
 * outside the fixture's objects, so each test has to leave them reset for the next.
 */
#include "frame/GameMode.h"

#include <gtest/gtest.h>

#include <cstring>

#include "FrameFakes.h"
#include "../support/TestLog.h"
#include "frame/GGameLibrary.h"
#include "frame/GameModeNames.h"

#if defined(MRV_SANITIZE_ADDRESS)
// The allocation-failure test asks for more than any heap has; the sanitizer should answer null.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif
#if defined(MRV_SANITIZE_THREAD)
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

class GameModeTest : public ::testing::Test {
protected:
    // The app keeps the host's address, which is why host is declared first: it is built before
    // app and destroyed after it.
    GameModeTest() : app(&host) {}
    void TearDown() override {
        GameModeSetQuitRequested(false);
        // A mode made and ended leaves no current mode behind, whatever a test left there.
        { LoggedMode last(&log); }
    }

    FakeHost host;
    TestApplication app;
    CallLog log;
};

TEST(GameModeNamesTest, NamesAndIdsBothWays) {
    struct Case {
        int32_t id;
        const char* name;
    };
    // A sample of fixed ids. The loop below only proves that the two directions agree, so a table
    // shifted by one would pass there but not here.
    const Case known[] = {{0, "BOOTMENU"}, {1, "FREERIDE"}, {3, "HOME"}, {8, "INSTANTCHALLENGE"},
                          {17, "AFTMARKT"}, {18, "VIDEOBUMPER"}, {24, "LOGIN"}, {30, "INTRO_DEMO"}};
    for (const Case& c : known) {
        EXPECT_EQ(GameModeNameToId(c.name), c.id) << c.name;
        EXPECT_STREQ(GameModeIdToName(c.id), c.name);
    }
    // The round trip also shows that names are unique: of two ids sharing a name, one would come
    // back as the other.
    for (int32_t id = 0; id < kGameModeCount; ++id) {
        EXPECT_EQ(GameModeNameToId(GameModeIdToName(id)), id);
    }
    // Matching is exact: case counts, a trailing space is not trimmed, and the text given for
    // unknown ids is not itself a name.
    for (const char* name : {"freeride", "FREERIDE ", "", "GAME_MODE_UNKNOWN"}) {
        EXPECT_EQ(GameModeNameToId(name), -1) << name;
    }
    EXPECT_EQ(GameModeNameToId(nullptr), -1);
    // Ids end at 30, so 31 is the first one past the table.
    for (int32_t id : {-1, 31, 1000}) {
        EXPECT_STREQ(GameModeIdToName(id), "GAME_MODE_UNKNOWN");
    }
}

TEST_F(GameModeTest, ConstructionPublishesTheCurrentModeAndItsId) {
    // The mode takes its id from the application while it is being constructed, so this must be
    // set first.
    app.currentModeId = 11;
    {
        LoggedMode mode(&log);
        EXPECT_EQ(GetCurrentGameMode(), &mode);
        EXPECT_EQ(mode.ownModeId, 11);
        EXPECT_EQ(mode.transitionFlags, 0x39u);
        EXPECT_EQ(mode.fadeDuration, 1000.0f);
        EXPECT_EQ(mode.warmUpFrames, 60);
        EXPECT_STREQ(mode.overlay.batchName, "Trans_rlist2d");
    }
    EXPECT_EQ(GetCurrentGameMode(), nullptr);
    {
        LoggedMode kept(&log);
        // With this set, the destructor leaves the current-mode pointer alone. The pointer then
        // refers to an ended mode, so below it is only compared with null and not followed.
        kept.keepAsCurrent = true;
    }
    EXPECT_NE(GetCurrentGameMode(), nullptr);  // left alone on purpose: the next mode replaces it
}

// Only the answer 1 asks for another step. With {1, 1, 1, 0} the mode is called four times before
// the managers start; 7 finishes at once just as 0 does; -1 also ends loading, but no manager is
// loaded or initialised. LoadAll returns true in all three cases, so its result does not tell a -1
// from a success.
TEST_F(GameModeTest, LoadStepsRunUntilDoneThenManagersInOrder) {
    struct Case {
        std::vector<int32_t> answers;
        CallLog want;
    };
    const Case cases[] = {
        {{1, 1, 1, 0},
         {"LoadStep mode", "LoadStep mode", "LoadStep mode", "LoadStep mode", "LoadStep M1", "Init M1", "LoadStep M2",
          "Init M2"}},
        {{1, -1}, {"LoadStep mode", "LoadStep mode"}},
        {{7}, {"LoadStep mode", "LoadStep M1", "Init M1", "LoadStep M2", "Init M2"}},
    };
    for (const Case& c : cases) {
        log.clear();
        LoggedMode mode(&log);
        LoggedManager m1("M1", &log), m2("M2", &log);
        mode.AddManagerLast(&m1);
        mode.AddManagerLast(&m2);
        mode.loadAnswers = c.answers;
        EXPECT_TRUE(mode.LoadAll(false));
        EXPECT_EQ(log, c.want);
        EXPECT_TRUE(mode.LoadAll(false));  // loaded: nothing more
        EXPECT_EQ(log.size(), c.want.size());
    }
}

// The first two calls use up the answers 1 and 0 and return false even though the mode itself is
// done by then. The third loads and initialises the only manager and returns true.
TEST_F(GameModeTest, LoadAllOneStepMakesAtMostOneCall) {
    LoggedMode mode(&log);
    LoggedManager m1("M1", &log);
    mode.AddManagerLast(&m1);
    mode.loadAnswers = {1, 0};
    EXPECT_FALSE(mode.LoadAll(true));
    EXPECT_FALSE(mode.LoadAll(true));
    EXPECT_EQ(CountOf(log, "LoadStep M1"), 0);
    EXPECT_TRUE(mode.LoadAll(true));
    EXPECT_EQ(log, (CallLog{"LoadStep mode", "LoadStep mode", "LoadStep M1", "Init M1"}));
}

// Entering goes from the mode through the list front to back; leaving and exiting go back to front
// with the mode last, so a manager can rely on the mode and on earlier managers during its own
// calls.
TEST_F(GameModeTest, ManagerListOrder) {
    LoggedMode mode(&log);
    LoggedManager a("A", &log), b("B", &log), c("C", &log);
    // A value other than 0, to show that adding a manager resets its group.
    a.updateGroup = 5;
    mode.AddManagerLast(&b);
    mode.AddManagerFirst(&a);
    mode.AddManagerLast(&c);
    EXPECT_EQ(a.updateGroup, 0);
    mode.EnterAll();
    mode.LeaveAll();
    mode.ExitAll();
    EXPECT_EQ(log, (CallLog{"Enter mode", "Enter A", "Enter B", "Enter C", "Leave C", "Leave B", "Leave A",
                            "Leave mode", "Exit C", "Exit B", "Exit A", "Exit mode"}));
    // Removes from the middle, then the head, then the sole remaining entry, so each way of
    // relinking the list is covered.
    mode.RemoveManager(&b);
    mode.RemoveManager(&a);
    EXPECT_EQ(mode.firstManager, &c);
    EXPECT_EQ(mode.lastManager, &c);
    EXPECT_EQ(c.prev, nullptr);
    mode.RemoveManager(&c);
    EXPECT_EQ(mode.firstManager, nullptr);
    EXPECT_EQ(mode.lastManager, nullptr);
}

TEST_F(GameModeTest, ManagerGuardsWrapInit) {
    app.guardsOn = true;
    app.guardSize = 32;
    LoggedManager m("M", &log);
    EXPECT_EQ(m.LoadStep(), 0);
    ASSERT_NE(m.guardBefore, nullptr);
    ASSERT_NE(m.guardAfter, nullptr);
    // Index 31 is the last byte of the 32-byte guard before, and index 0 the first byte of the
    // guard after; the two guards have different fill bytes.
    EXPECT_EQ(m.guardBefore[31], 0xBD);
    EXPECT_EQ(m.guardAfter[0], 0xAD);
}

TEST_F(GameModeTest, FadeInOfOneSecondWithStillTimeTakesThirtyOnePasses) {
    LoggedMode mode(&log);
    mode.transitionFlags = kTransitionFadeInWorld;
    host.generalLoaded = true;
    mode.FadeIn();
    EXPECT_EQ(host.volumes.size(), 31u);
    EXPECT_EQ(host.volumes.back(), 1.0f);
    ASSERT_EQ(host.overlays.size(), 30u);
    EXPECT_EQ(host.presents, 30);
    EXPECT_EQ(host.overlays.front().quad.alpha, 246);  // 966.67 ms of 1000 left
    EXPECT_EQ(host.overlays[28].quad.alpha, 8);  // 33.3 ms left
    EXPECT_EQ(host.overlays.back().quad.alpha, 0);
    for (const FakeHost::Overlay& o : host.overlays) {
        EXPECT_EQ(o.scene, GOVERLAY_WORLD);
        EXPECT_EQ(o.quad.depth, -1.0f);
    }
    // Corner 3 is the far one, so the quad reaches across the whole 640 by 480 screen.
    EXPECT_EQ(host.overlays[0].quad.x[3], 640.0f);
    EXPECT_EQ(host.overlays[0].quad.y[3], 480.0f);
    EXPECT_EQ(mode.transitionFlags & 0xA, 0u);
    EXPECT_EQ(host.labels.front(), "default");
    EXPECT_EQ(mode.updates, 30);
}

// Four passes of 250 ms make up the 1000 ms fade. The alpha is taken from the time already gone
// before the pass (0, 0.25 * 255 = 63.75 cut to 63, then 127 and 191), while the volume already
// counts the pass, so it runs one step ahead. The overlay therefore never reaches 255, and the
// volume is set to 0 once more at the end.
TEST_F(GameModeTest, LeavingScreenAlphaSequence) {
    LoggedMode mode(&log);
    mode.transitionFlags = kTransitionFadeOutInterface;
    app.timer.scaledFrameTime = 0.25f;  // 250 ms a pass
    mode.LeavingScreen();
    std::vector<int> alphas;
    for (const FakeHost::Overlay& o : host.overlays) {
        alphas.push_back(o.quad.alpha);
        EXPECT_EQ(o.scene, GOVERLAY_INTERFACE);
        EXPECT_EQ(o.quad.depth, 0.0f);
    }
    EXPECT_EQ(alphas, (std::vector<int>{0, 63, 127, 191}));
    EXPECT_EQ(host.volumes, (std::vector<float>{0.75f, 0.5f, 0.25f, 0.0f, 0.0f}));
    EXPECT_EQ(host.presents, 4);
    EXPECT_EQ(mode.transitionFlags, 0u);
}

// At 100 ms a pass the fade would need ten passes. Disabling it in the second update stops it
// after that pass's overlay, yet the sound still ends at 0 and the flags are still cleared.
TEST_F(GameModeTest, LeavingScreenEndsWhenTransitionIsDisabledMidway) {
    LoggedMode mode(&log);
    mode.transitionFlags = kTransitionFadeOutWorld;
    app.timer.scaledFrameTime = 0.1f;
    mode.onUpdate = [](LoggedMode& m, int updates) {
        if (updates == 2) {
            m.transitionEnabled = false;
        }
    };
    mode.LeavingScreen();
    EXPECT_EQ(host.overlays.size(), 2u);
    EXPECT_EQ(host.presents, 2);
    EXPECT_EQ(host.volumes.back(), 0.0f);
    EXPECT_EQ(mode.transitionFlags, 0u);
}

TEST_F(GameModeTest, LoadingMessageWhileLeaving) {
    struct Case {
        bool database;
        bool autoSaveDue;
        bool waitingShowing;
        int32_t language;
        std::string wantText;
        std::string wantLabel;
    };
    // Without the database the text is built in and depends on the language: 7 falls back to
    // English and 11 gives a marker. With it, the text is looked up by id. The message is blanked
    // only when an auto-save is due and the waiting message is showing; the fifth case shows that
    // a due save alone is not enough.
    const Case cases[] = {
        {false, false, false, 2, "Chargement en cours, veuillez patienter...", "loading_start"},
        {false, false, false, 7, "Loading... Please wait...", "loading_start"},
        {false, false, false, 11, "_no trad", "loading_start"},
        {false, true, true, 1, " ", "loading_start"},
        {false, true, false, 1, "Loading... Please wait...", "loading_start"},
        {true, false, false, 1, "<db 57435810>", "loading"},
        {true, true, true, 1, "<blank>", "loading"},
    };
    for (const Case& c : cases) {
        FakeHost h;
        app.SetHost(&h);
        h.generalLoaded = true;
        h.databaseLoaded = c.database;
        h.autoSaveDue = c.autoSaveDue;
        h.waitingShowing = c.waitingShowing;
        h.language = c.language;
        LoggedMode mode(&log);
        mode.transitionFlags = kTransitionFadeOutWorld | kTransitionLoadingMessage;
        app.timer.scaledFrameTime = 0.5f;
        mode.LeavingScreen();
        ASSERT_FALSE(h.loadingTexts.empty()) << c.wantText;
        EXPECT_EQ(h.loadingTexts.front(), c.wantText);
        EXPECT_EQ(h.labels.front(), c.wantLabel);
        EXPECT_TRUE(h.loadingScreen);
    }
    // Each h dies with its pass of the loop, so app must be given the fixture's host again before
    // anything else uses it.
    app.SetHost(&host);
}

TEST_F(GameModeTest, AutoSaveWaitingMessageShownOnce) {
    LoggedMode mode(&log);
    host.autoSaveDue = true;
    host.storageReady = true;
    mode.transitionFlags = kTransitionFadeOutWorld;
    mode.LeavingScreen();
    // The fade runs several passes with the save due throughout, and the list must still hold a
    // single entry; the flag on the mode remembers that it was shown.
    EXPECT_EQ(host.waitingMessages, (std::vector<uint32_t>{58435810}));
    EXPECT_TRUE(mode.autoSaveMessageShown);
}

// The mode before hid the pointer as it left; the next mode shows it for its frames and hides it
// again as it leaves.
TEST_F(GameModeTest, TheEnteredModeShowsThePointerItsPredecessorHid) {
    LoggedMode mode(&log);
    mode.transitionFlags = 0;
    mode.quitAfter = 2;
    host.generalLoaded = true;
    host.cursorHidden = true;
    mode.Run();
    // The recorded value is the hidden state: false shows the pointer, true hides it.
    EXPECT_EQ(host.cursorCalls, (std::vector<bool>{false, true}));
}

TEST_F(GameModeTest, RunWithoutTransitionsSetsVolumesAndDrawsNoFade) {
    LoggedMode mode(&log);
    LoggedManager m("M", &log);
    mode.AddManagerLast(&m);
    mode.transitionFlags = 0;
    mode.quitAfter = 3;
    host.generalLoaded = true;
    mode.Run();
    // One volume for entering and one for leaving: without a fade the sound jumps straight to its
    // end value.
    EXPECT_EQ(host.volumes, (std::vector<float>{1.0f, 0.0f}));
    EXPECT_TRUE(host.overlays.empty());
    EXPECT_TRUE(host.loadingTexts.empty());
    EXPECT_EQ(mode.updates, 3);
    EXPECT_EQ(app.frameHooks, 3);
    EXPECT_EQ(host.presents, 3);
    EXPECT_EQ(host.saveSteps, 3);
    EXPECT_EQ(host.soundSwaps, 3);
    EXPECT_TRUE(host.cursorHidden);
    EXPECT_EQ(host.fileWaits, 1);
    EXPECT_EQ(host.particleIdles, 1);
    EXPECT_EQ(CountOf(log, "Leave M"), 1);
    EXPECT_EQ(CountOf(log, "Exit mode"), 1);
    EXPECT_FALSE(app.quit);  // the mode ended, not the game
}

// The quit comes one frame after the warm-up, so 5 gives six frame hooks. With 0 there is nothing
// to warm up, but the flag must be cleared all the same. The hook counter belongs to app, which
// outlives each case, so it is reset by hand.
TEST_F(GameModeTest, WarmUpFrames) {
    for (int32_t count : {0, 5}) {
        log.clear();
        app.frameHooks = 0;
        LoggedMode mode(&log);
        mode.transitionFlags = kTransitionWarmUp;
        mode.SetWarmUpFrames(count);
        mode.quitAfter = count + 1;
        mode.Run();
        EXPECT_EQ(app.frameHooks, count + 1) << count;
        EXPECT_EQ(mode.transitionFlags & kTransitionWarmUp, 0u) << count;
    }
}

TEST_F(GameModeTest, ClosingTheWindowEndsTheModeAndTheGame) {
    LoggedMode mode(&log);
    mode.transitionFlags = 0;
    // No quitAfter is set here, so the loop ends only through the close callback, called from
    // inside the fourth present. The frame is completed and no fifth update follows.
    host.onPresent = [this](int presents) {
        if (presents == 4 && host.closeCallback) {
            host.closeCallback();
        }
    };
    mode.Run();
    EXPECT_EQ(mode.updates, 4);
    EXPECT_TRUE(app.quit);
    EXPECT_TRUE(mode.quitRequested);
    EXPECT_EQ(CountOf(log, "Exit mode"), 1);
}

// The state turns bad during the second present and is noticed before a third update. Unlike a
// mode's own quit, this also sets the application's quit flag.
TEST_F(GameModeTest, UnusableRendererEndsTheGame) {
    LoggedMode mode(&log);
    mode.transitionFlags = 0;
    host.onPresent = [this](int presents) {
        if (presents == 2) {
            host.renderState = kRenderStateUnusable;
        }
    };
    mode.Run();
    EXPECT_EQ(mode.updates, 2);
    EXPECT_TRUE(app.quit);
}

TEST_F(GameModeTest, RemoteDebuggerAddsAMainThreadPhysicsStep) {
    LoggedMode mode(&log);
    mode.transitionFlags = 0;
    mode.quitAfter = 2;
    host.remoteDebugger = true;
    mode.Run();
    EXPECT_EQ(host.physicsSteps, 2);
}

TEST_F(GameModeTest, RenderingOffSkipsTheDrawPhase) {
    LoggedMode mode(&log);
    mode.transitionFlags = 0;
    // Only drawing and presenting stop. Updates go on, which is what lets quitAfter still end the
    // run.
    mode.renderingOn = false;
    mode.quitAfter = 2;
    mode.Run();
    EXPECT_EQ(CountOf(log, "Draw mode"), 0);
    EXPECT_EQ(host.presents, 0);
}

// Bytes are produced by shifting rather than copied, so the expected stream is the same on a
// machine of either byte order: 0.5f has the bits 0x3F000000 and becomes 00 00 00 3F.
std::vector<uint8_t> LittleEndian(const float* values, int count) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < count; ++i) {
        uint32_t bits;
        memcpy(&bits, &values[i], 4);
        for (int b = 0; b < 4; ++b) {
            bytes.push_back(static_cast<uint8_t>(bits >> (8 * b)));
        }
    }
    return bytes;
}

TEST_F(GameModeTest, ReplayRecordsFrameTimeAndPlayerMatrix) {
    host.replayMode = GREPLAY_RECORD;
    FrameUpdate(0.5f, 1.0f);
    // One frame is a 4-byte time followed by sixteen 4-byte matrix values: 4 + 64 = 68.
    ASSERT_EQ(host.replay.size(), 68u);
    EXPECT_EQ((std::vector<uint8_t>(host.replay.begin(), host.replay.begin() + 4)),
              (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x3F}));
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(std::vector<uint8_t>(host.replay.begin() + 4, host.replay.end()), LittleEndian(identity, 16));
    EXPECT_EQ(host.aiRecords, 1);
}

// The stream holds exactly one frame, so the first update consumes it all and the second finds
// nothing to read. Each matrix element equals its index, so a 15 in the last place shows that all
// 64 bytes were read from the right offset.
TEST_F(GameModeTest, ReplayPlaybackReplacesTheFrameTime) {
    LoggedService s("S", &log);
    app.AddService(&s);
    host.replayMode = GREPLAY_PLAYBACK;
    const float dt = 0.125f;
    float matrix[16];
    for (int i = 0; i < 16; ++i) {
        matrix[i] = static_cast<float>(i);
    }
    host.replay = LittleEndian(&dt, 1);
    const std::vector<uint8_t> m = LittleEndian(matrix, 16);
    host.replay.insert(host.replay.end(), m.begin(), m.end());

    FrameUpdate(0.9f, 3.0f);
    EXPECT_EQ(s.lastDt, 0.125f);
    EXPECT_EQ(app.timer.scaledFrameTime, 0.125f);
    EXPECT_EQ(host.pendingTransforms, 1);
    EXPECT_EQ(host.pendingTransform.m[15], 15.0f);

    FrameUpdate(0.9f, 3.0f);  // the stream has ended: the frame keeps its own time
    EXPECT_EQ(s.lastDt, 0.9f);
    // s is a local and app outlives it, so the application is terminated while the service still
    // exists.
    app.Terminate();
}

TEST_F(GameModeTest, ModesLiveOnTheGlobalHeap) {
    LoggedMode* mode = NewGameMode<LoggedMode>(&log);
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(GetCurrentGameMode(), mode);
    DeleteGameMode(mode);
    EXPECT_EQ(GetCurrentGameMode(), nullptr);
}

// 2^46 bytes is 64 TiB, so allocation fails and the constructor never runs. Such a type can only
// be named or requested from the heap, never declared as a local.
struct HugeMode : GameMode {
    char payload[1ull << 46];
};

TEST_F(GameModeTest, AModeThatCannotBeAllocatedIsLoggedAndSkipped) {
    // The capture has to be in place before the request, since the message is logged during it.
    ScopedLogCapture capture(g_gameLibrary);
    EXPECT_EQ(NewGameMode<HugeMode>(), nullptr);
    EXPECT_TRUE(capture.channel.Contains("no memory"));
    EXPECT_EQ(GetCurrentGameMode(), nullptr);
}

}  // namespace
