// The Flash service over the sample movies "GENERAL" and "login": layers and lookups, the reason masks,
// the input mapping, its own commands, draw hooks, the popup and the waiting box; and the screen base
// with its command dispatch.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../qvRender/DeviceLayerFixture.h"
#include "../support/TestLog.h"
#include "audio/FlashSounds.h"
#include "data/GSFile.h"
#include "flash/Flash.h"
#include "flash/FlashDebugPage.h"
#include "qvDebug/qvDebug.h"
#include "flash/GServiceFlash.h"
#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "frame/GameMode.h"
#include "frame/ModeFlags.h"
#include "online/FriendRequests.h"
#include "player/GServicePlayerData.h"
#include "scenaric/GSTutorial.h"

namespace {

// Checks the Flash service from its movie layers up to the commands that screens act on, and then
// the debug page on top of it. Movies are declared first, pushed as layers and stepped by Update,
// which maps the menu input to a key code and hands it to the movies. A command from a movie goes
// to the service's own codes, to the movie's owner or to a screen and its widgets. Many tests use
// the one shared service, which is why ResetFlash runs before and after them. Others build a local
// service, which has no movies, for rules that need none.
class TestApplication : public GApplication {
public:
    TestApplication() : GApplication(GApplicationDesc{}) {}
    bool InitGame() override { return true; }
    void FrameHook() override {}
};

// The owner of the test's movies. It accepts each command it gets and keeps it, so the list shows
// what reached the owner and in which order.
class RecordingListener : public CFlashListener {
public:
    bool OnCommand(const char* command, qvFlashHandle) override {
        commands.push_back(command);
        return true;
    }
    std::vector<std::string> commands;
};

// What the menu keys report. The service's input source copies it, so a test changes the input by
// writing here.
FlashMenuInput g_input;

// Returns a service to its unused state, together with the sounds, friend requests, mode flags and
// pointer source that its commands change. Term comes first, while depth and the bank folders
// still describe what is loaded.
void ResetFlash(GServiceFlash& flash) {
    flash.Term();
    flash.descCount = 0;
    flash.maxDescs = kFlashDefaultMaxMovies;
    flash.depth = 0;
    flash.fontIndex = 0;
    flash.loading = false;
    flash.layerLoadedCallback = nullptr;
    flash.popup = FlashPopup();
    // The fresh popup has lost its link to the service, which has to be set again before the popup
    // is used.
    flash.popup.service = &flash;
    flash.pointer = FlashPointer();
    flash.drawHookCount = 0;
    flash.pendingEnter = flash.pendingBack = flash.pendingX = flash.pendingY = false;
    flash.padButtonEnter = false;
    flash.menuInputSource = nullptr;
    flash.resourcePath[0] = flash.moviePath[0] = '\0';
    flash.commonBank.folder = flash.fontBank.folder = nullptr;
    FlashPointer::SetSource(FlashPointerSource());
    GetFlashSounds().Reset();
    GetFriendRequests() = FriendRequests();
    GetGameModeFlags() = GameModeFlags();
    g_input = FlashMenuInput();
}

// The fixture for tests with real movies. The render device and the file service must be up before
// the Flash service starts, and TearDown takes them down in the reverse order.
class FlashService : public DeviceLayerTest {
protected:
    void SetUp() override {
        DeviceLayerTest::SetUp();
        ASSERT_EQ(Start(), QV_RENDER_READY);
        qvRenderGetLibrary().config.nameHash = true;  // the sample banks name textures as the game does
        ASSERT_TRUE(GetFileService().Init(nullptr));
        ResetFlash(flash);
        ASSERT_TRUE(flash.Init(nullptr));
        flash.menuInputSource = [](FlashMenuInput& input) { input = g_input; };
        flash.SetCommonPath(MRV_SAMPLE_DATA_DIR, "Flash");
        flash.SetRootPath(MRV_SAMPLE_DATA_DIR, "Flash", 1024);
        // Lookups by name depend on the current mode, and 24 is the key that the login movie is
        // declared with.
        app.currentModeId = 24;
    }
    void TearDown() override {
        ResetFlash(flash);
        GetFileService().Term();
        DeviceLayerTest::TearDown();
    }
    // The first value says where the movie belongs: -1 puts it on the global layer, any other
    // number is the id of the mode whose layer it joins.
    void Declare(const char* name, int32_t key) {
        const int32_t values[kFlashMovieValueCount] = {key, 64, 4096, 2048};
        ASSERT_TRUE(flash.AddMovie(name, values));
    }
    // GENERAL on layer 0 and login on layer 1, loaded at once.
    void PushLogin() {
        Declare("GENERAL", -1);
        Declare("login", 24);
        // One push gives two layers, because the global one is put below the first mode layer when
        // it is not there yet.
        flash.PushLayer(24, &owner, false);
        ASSERT_NE(flash.GetPlayerByName("login"), nullptr);
        ASSERT_NE(flash.GetPlayerByName("GENERAL"), nullptr);
        flash.Update(0.0f, 0.0f);  // the first frames place the clips
    }

    GServiceFlash& flash = GetFlashService();
    TestApplication app;
    RecordingListener owner;
};

TEST_F(FlashService, LayersPushTheGlobalMoviesFirstAndPopFromTheTop) {
    PushLogin();
    EXPECT_EQ(flash.depth, 2);
    EXPECT_EQ(flash.CountMovies(0), 1);
    EXPECT_EQ(flash.CountMovies(1), 1);
    EXPECT_EQ(flash.GetPlayerByName("LOGIN"), flash.GetMoviePlayer(0, 1));  // names in any case
    EXPECT_EQ(flash.popup.player, flash.GetPlayerByName("GENERAL"));
    EXPECT_EQ(flash.pointer.player, flash.popup.player);
    // Only the current mode id changes here. The login movie is still loaded on its layer but can
    // no longer be found by name.
    app.currentModeId = 1;
    EXPECT_EQ(flash.GetPlayerByName("login"), nullptr);  // a mode movie of another mode
    app.currentModeId = 24;

    flash.PushLayer(7, nullptr, false);  // nothing declared for 7: an empty layer still counts
    EXPECT_EQ(flash.depth, 3);
    // The depth goes from 3 to 2 with the empty layer and to 1 with the login's. The global layer
    // stays until it is popped itself.
    flash.PopLayer();
    flash.PopModeLayer();
    EXPECT_EQ(flash.depth, 1);
    EXPECT_EQ(flash.CountMovies(1), 0);
    EXPECT_NE(flash.GetPlayerByName("GENERAL"), nullptr);
    // The last pop also takes the popup's player and unloads the common bank, so neither is left
    // pointing at a movie that is gone.
    flash.PopLayer();
    EXPECT_EQ(flash.depth, 0);
    EXPECT_EQ(flash.popup.player, nullptr);
    EXPECT_FALSE(flash.commonBank.loaded);
}

TEST_F(FlashService, GetMovieGivesTheLastOfFewerMoviesAndNoneOnAnEmptyLayer) {
    EXPECT_EQ(flash.GetMovie(5, 1), nullptr);
    // The same name may be declared several times; each declaration gives a movie of its own on
    // the layer.
    for (int i = 0; i < 3; ++i) {
        Declare("login", 24);
    }
    flash.PushLayer(24, &owner, false);
    EXPECT_EQ(flash.CountMovies(1), 3);
    // Index 5 is past the three movies and is brought back to the last, index 2. The lookup by
    // name below takes the first match instead, index 0.
    EXPECT_EQ(flash.GetMovie(5, 1), flash.GetMovie(2, 1));
    EXPECT_NE(flash.GetMovie(2, 1), flash.GetMovie(1, 1));
    int32_t isModeMovie = -1, index = -1;
    ASSERT_TRUE(flash.FindMovie("login", &isModeMovie, &index));
    EXPECT_EQ(isModeMovie, 1);
    EXPECT_EQ(index, 0);
}

TEST_F(FlashService, TheFourMasksAndTheirStates) {
    PushLogin();
    struct Case {
        int32_t kind;
        // A pointer to the mask's field, so that one loop can check all four masks in the same
        // way.
        uint32_t FlashMovie::*mask;
        // Tells which argument sets the reason's bit. Freezing is switched on with true, while the
        // other three take false, as they are asked for as shown, running and enabled.
        bool setWhenOn;
    };
    const Case cases[] = {
        {kFlashMaskHide, &FlashMovie::hideMask, false},
        {kFlashMaskFreeze, &FlashMovie::freezeMask, true},
        {kFlashMaskPause, &FlashMovie::pauseMask, false},
        {kFlashMaskDisable, &FlashMovie::disableMask, false},
    };
    FlashMovie& login = *flash.GetMovie(0, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const bool enter = c.setWhenOn;  // what moves the movie out of its normal state
        const bool before = flash.IsMovieInState(0, 1, c.kind);
        flash.SetMovieState(1, c.kind, 4, enter);
        flash.SetMovieState(1, c.kind, 7, enter);
        // Reasons 4 and 7 are bits 0x10 and 0x80, together 0x90. A movie is back in its normal
        // state only when the last reason is gone, so separate callers can hide or stop it without
        // undoing each other.
        EXPECT_EQ(login.*c.mask, 0x90u);
        EXPECT_NE(flash.IsMovieInState(0, 1, c.kind), before);
        flash.SetMovieState(1, c.kind, 4, !enter);  // one reason of two gone: still in that state
        EXPECT_EQ(login.*c.mask, 0x80u);
        EXPECT_NE(flash.IsMovieInStateByName("login", c.kind), before);
        flash.SetMovieState(1, c.kind, 7, !enter);
        EXPECT_EQ(flash.IsMovieInStateByName("login", c.kind), before);
    }
    // The kinds run from 0 to 3, so 4 names no mask and the answer is false.
    EXPECT_FALSE(flash.IsMovieInState(0, 1, 4));
    // A mask has 32 bits. Reason 40 does not fit and must leave the mask as it was.
    flash.SetMovieState(1, kFlashMaskHide, 40, false);  // no such reason
    EXPECT_EQ(login.hideMask, 0u);
}

// Enter reaches the login's button key condition, which sends "gofr" to the movie's owner; a hidden
// movie is still stepped but gets key code 0.
TEST_F(FlashService, AHiddenMovieGetsKeyCodeZero) {
    PushLogin();
    g_input.ready = true;
    flash.Update(0.0f, 0.0f);
    flash.pendingEnter = true;
    flash.SetMovieStateByName("login", kFlashMaskHide, 2, false);
    flash.Update(0.03f, 0.03f);
    // The pending key is used up although the hidden movie did not get it, so it does not fire
    // later when the movie is shown again.
    EXPECT_FALSE(flash.pendingEnter);
    EXPECT_EQ(owner.commands, std::vector<std::string>{"sbdd"});  // the first frame asks for its texts
    owner.commands.clear();
    flash.SetMovieStateByName("login", kFlashMaskHide, 2, true);
    flash.pendingEnter = true;
    flash.Update(0.03f, 0.06f);
    EXPECT_EQ(owner.commands, std::vector<std::string>{"gofr"});
}

TEST(FlashInput, TheRulesOfTheMenuKeys) {
    struct Case {
        const char* name;
        // Indices of the keys that went down in this frame; the next list holds those that are
        // being held.
        std::vector<int32_t> went;
        std::vector<int32_t> down;
        bool numeric;
        uint32_t code;
    };
    // Where a row gives two keys, its result fixes which is looked at first. With numeric
    // directions, for example, numeric 4 gives '4' although up went down as well. Plus and minus
    // answer to being held, so they repeat for as long as the key is down.
    const Case cases[] = {
        {"second set of directions", {kMenuUp2}, {}, false, kFlashKeyUp},
        {"numeric directions", {kMenuNum4, kMenuUp}, {}, true, '4'},
        {"numeric state without a numeric key skips the arrows", {kMenuUp}, {}, true, 0},
        {"up", {kMenuUp}, {}, false, kFlashKeyUp},
        {"down", {kMenuDown}, {}, false, kFlashKeyDown},
        {"left", {kMenuLeft}, {}, false, kFlashKeyLeft},
        {"right", {kMenuRight}, {}, false, kFlashKeyRight},
        {"up and left together give nothing", {kMenuUp, kMenuLeft}, {kMenuUp, kMenuLeft}, false, 0},
        {"validate", {kMenuValidate}, {}, false, kFlashKeyEnter},
        {"back", {kMenuBack}, {}, false, kFlashKeyBackspace},
        {"home before 7", {kMenuHome, kMenu7}, {}, false, kFlashKeyHome},
        {"9", {kMenu9}, {}, false, '9'},
        {"minus held", {}, {kMenuMinus, kMenuPlus}, false, '-'},
        {"plus held", {}, {kMenuPlus}, false, '+'},
        {"x before y", {kMenuX, kMenuY}, {}, false, 'x'},
        {"y", {kMenuY}, {}, false, 'y'},
        {"1", {kMenu1, kMenu3}, {}, false, '1'},
        {"5", {kMenu5}, {}, false, '5'},
        {"nothing", {}, {}, false, 0},
    };
    GServiceFlash flash;
    for (const Case& c : cases) {
        FlashMenuInput in;
        in.ready = true;
        in.numericDirections = c.numeric;
        // Each key is marked as present, so that a result of 0 comes from the rules and not from
        // an absent key.
        for (FlashMenuKey& k : in.keys) {
            k.exists = true;
        }
        for (int32_t k : c.went) in.keys[k].wentDown = true;
        for (int32_t k : c.down) in.keys[k].isDown = true;
        EXPECT_EQ(flash.MapInput(in), c.code) << c.name;
    }
    FlashMenuInput idle;
    idle.ready = true;
    flash.pendingBack = flash.pendingY = true;
    // One call returns one key and uses up one pending flag. Back comes before y, so the three
    // calls give backspace, 'y' and then nothing.
    EXPECT_EQ(flash.MapInput(idle), kFlashKeyBackspace);
    EXPECT_EQ(flash.MapInput(idle), 'y');
    EXPECT_EQ(flash.MapInput(idle), 0u);
    // A click on the pad counts as enter only while this flag is set.
    flash.padButtonEnter = true;
    idle.padClicked[3] = true;
    EXPECT_EQ(flash.MapInput(idle), kFlashKeyEnter);
    idle.ready = false;  // no menu actions: nothing, whatever is pending
    flash.pendingEnter = true;
    EXPECT_EQ(flash.MapInput(idle), 0u);
}

TEST(FlashCommands, TheServiceTakesItsOwnCodes) {
    GServiceFlash flash;
    ResetFlash(flash);
    GSTutorial& tutorial = GetTutorialService();
    // The tutorial service is shared and ResetFlash does not touch its counter, so it starts from
    // 0 here.
    tutorial.panelCalls = 0;
    struct Case {
        const char* command;
        bool handled;
    };
    // A command is known by its first four characters, in exact case. So "wend_now" is taken like
    // "wend", while "Wend" is not and "wen" is too short to match.
    const Case cases[] = {
        {"avno", true}, {"cams", true}, {"avye", true}, {"clms", true}, {"neav", true}, {"frca", true},
        {"frok", true}, {"gein", true}, {"geou", true}, {"mcin", true}, {"mcou", true}, {"tfoc", true},
        {"tuin", true}, {"tuou", true}, {"wend", true}, {"wend_now", true}, {"Wend", false}, {"wen", false},
        {"", false}, {"gofr", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(flash.OnCommand(c.command, nullptr), c.handled) << c.command;
    }
    EXPECT_EQ(GetFriendRequests().accepted, 1);
    EXPECT_EQ(GetFriendRequests().denied, 1);
    // Opening and closing the panel count as one call each; the closing one comes last and leaves
    // the panel shut.
    EXPECT_EQ(tutorial.panelCalls, 2);
    EXPECT_FALSE(flash.tutorialPanelOpen);

    // An answer is accepted only from an open popup, so the state is set by hand. "avno" gives
    // answer 1.
    flash.popup.state = kPopupOpen;
    flash.OnCommand("avno", nullptr);
    EXPECT_EQ(flash.popup.answer, 1);
    EXPECT_EQ(flash.popup.state, kPopupAnswered);
    // The camera cursor is forced until the matching "mcou" arrives.
    flash.OnCommand("mcin", nullptr);
    EXPECT_EQ(flash.pointer.cursorMode, kCursorCamera);
    EXPECT_TRUE(flash.pointer.cursorForced);
    flash.OnCommand("mcou", nullptr);
    EXPECT_FALSE(flash.pointer.cursorForced);
    // A short code is filled up with zero characters, so reading it does not depend on what
    // follows the string's end.
    EXPECT_EQ(FlashCode("wen"), FlashCode4("wen\0"));
}

// Draws nothing. It is a second function beside HookB, so that removal by function can be told
// from removal by name.
void HookA(qvFlashRenderContext*, float, qvFlashBatch*, void*, qvFlashHandle, const FlashDrawHook&) {}
// The context is the vector that was given at registration; each call adds the name under which
// the hook was reached.
void HookB(qvFlashRenderContext*, float, qvFlashBatch*, void* context, qvFlashHandle, const FlashDrawHook& hook) {
    static_cast<std::vector<std::string>*>(context)->push_back(hook.name);
}

TEST(FlashDrawHooks, ThirtyTwoAtMostAndOneUnregisterRemovesEveryName) {
    GServiceFlash flash;
    std::vector<std::string> calls;
    for (const char* name : {"root", "car", "map"}) {
        flash.RegisterDrawHook(name, &HookA, nullptr);
    }
    // Three hooks are there already, so 30 more make 33 for a table of 32. The last is dropped and
    // 29 of these remain.
    for (int i = 0; i < 30; ++i) {
        flash.RegisterDrawHook("car", &HookB, &calls);
    }
    EXPECT_EQ(flash.drawHookCount, kFlashDrawHookCount);
    flash.DispatchDrawHook("car", nullptr, 0.0f, nullptr, nullptr);
    EXPECT_EQ(calls.size(), 29u);  // the 33rd was dropped
    // Goes by function alone: all three names of HookA disappear, 32 - 3 = 29. The two calls after
    // it take away a single entry or none, which leaves 28.
    flash.UnregisterDrawHook(&HookA);
    EXPECT_EQ(flash.drawHookCount, 29);
    flash.UnregisterDrawHookOnce(&HookB);
    flash.UnregisterDrawHookByName("Car", &HookB);  // names are case-sensitive
    EXPECT_EQ(flash.drawHookCount, 28);
    // Removes one matching entry, not all the "car" entries that are left, so the count goes from
    // 28 to 27.
    flash.UnregisterDrawHookByName("car", &HookB);
    EXPECT_EQ(flash.drawHookCount, 27);
}

// Language 5 takes font bank 0 when the global layer is pushed, as SetLanguage gives it, also after
// ResetLanguage; 6 to 9 take 1, 2, 3 and 3.
TEST_F(FlashService, TheGlobalLayerTakesTheFontBankOfTheLanguage) {
    GServicePlayerData& player = GetPlayerDataService();
    // The language belongs to the shared player options. It is saved whole and copied back at the
    // end.
    char saved[sizeof player.options.language];
    memcpy(saved, player.options.language, sizeof saved);
    struct Case {
        const char* language;
        int32_t font;
    };
    for (const Case& c : {Case{"ja", 0}, Case{"ko", 1}, Case{"ch", 2}, Case{"ru", 3}, Case{"po", 3}}) {
        // Sets the bank to -1, so the value checked after the push cannot be the one from the
        // round before.
        flash.ResetLanguage();
        EXPECT_EQ(flash.fontIndex, -1);
        snprintf(player.options.language, sizeof player.options.language, "%s", c.language);
        flash.PushGlobalLayer();
        EXPECT_EQ(flash.fontIndex, c.font) << c.language;
        flash.PopLayer();
    }
    flash.ResetLanguage();
    // No bank is chosen for this language, so the -1 from the reset stays.
    snprintf(player.options.language, sizeof player.options.language, "%s", "fr");  // no font bank of its own
    flash.PushGlobalLayer();
    EXPECT_EQ(flash.fontIndex, -1);
    flash.PopLayer();
    // The Cyrillic flag is a global that follows each change of language; a later language without
    // it must lower it again.
    flash.SetLanguage(8);
    EXPECT_TRUE(g_flashCyrillicFont);
    flash.SetLanguage(5);
    EXPECT_FALSE(g_flashCyrillicFont);
    EXPECT_EQ(flash.fontIndex, 0);
    memcpy(player.options.language, saved, sizeof saved);
}

// ---- the popup and the waiting box --------------------------------------------------------------

std::vector<int32_t> g_answers;

// Takes a popup through its states: shown when asked for, open once "gein" arrives, answered by a
// command, and free after the next update has called back. An answer that comes before "gein" is
// ignored. A popup pushed out by another still gets its callback, with 2, so its caller is not
// left waiting.
TEST_F(FlashService, ASecondPopupAnswersTheFirstWithTwoAndAnOpenPopupTakesItsAnswer) {
    PushLogin();
    g_answers.clear();
    FlashPopup& popup = flash.popup;
    EXPECT_TRUE(popup.IsPopupFree());
    const FlashPopupCallback record = [](int32_t answer, int32_t, int32_t) { g_answers.push_back(answer); };
    popup.ShowPopup(kPopupAlert, false, 0, 0, record, nullptr, 5, 0, "first", false, false);
    EXPECT_EQ(popup.state, kPopupShown);
    EXPECT_STREQ(popup.shownLabel, "on");
    EXPECT_TRUE(popup.validButton);  // neither a valid button nor a cancel: the valid one shows
    EXPECT_FALSE(popup.IsPopupFree());
    popup.ShowPopup(kPopupAlert, true, 0, 0, record, nullptr, 6, 0, "second", false, true);
    EXPECT_EQ(g_answers, std::vector<int32_t>{2});
    EXPECT_STREQ(popup.shownLabel, "no_data");
    flash.OnCommand("avye", nullptr);  // not open yet: no answer taken
    EXPECT_EQ(popup.state, kPopupShown);
    flash.OnCommand("gein", nullptr);
    EXPECT_EQ(popup.state, kPopupOpen);
    flash.OnCommand("avye", nullptr);
    // The command only stores the answer. The callback runs in the update that follows, with 0 for
    // "avye".
    flash.Update(0.0f, 0.0f);
    EXPECT_EQ(g_answers, (std::vector<int32_t>{2, 0}));
    EXPECT_EQ(popup.state, kPopupNone);
    // For the hide mask, true means that nothing hides the movie. The login stays hidden after the
    // answer until "geou" reports that the box has gone and one more update has run.
    EXPECT_TRUE(flash.IsMovieInStateByName("login", kFlashMaskHide) == false);  // the box still hides it
    flash.OnCommand("geou", nullptr);
    flash.Update(0.0f, 0.0f);
    EXPECT_TRUE(flash.IsMovieInStateByName("login", kFlashMaskHide));
}

TEST_F(FlashService, TheWaitingBoxLabelsAndItsMinimumTime) {
    PushLogin();
    FlashPopup& popup = flash.popup;
    struct Case {
        float duration;
        int32_t state;
    };
    // The expected duration picks the label: 1 s is short, 2.5 s medium and anything just over 3 s
    // long. A second request is refused while a box is up.
    for (const Case& c : {Case{1.0f, kWaitShort}, Case{2.5f, kWaitMedium}, Case{3.01f, kWaitLong}}) {
        ASSERT_TRUE(popup.ShowWaitingMessage(1, 0, c.duration, false, nullptr, nullptr));
        EXPECT_EQ(popup.waitState, c.state) << c.duration;
        EXPECT_FALSE(popup.ShowWaitingMessage(2, 0, 1.0f, false, nullptr, nullptr));
        // Only the long box takes a delayed hide, because only it has a minimum time to keep.
        EXPECT_EQ(popup.DelayHideWaitingMessage(), c.state == kWaitLong);
        popup.EndWaiting();
    }
    // Asked to hide one second after it appeared, a long box stays until 3.3 s.
    int ended = 0;
    // Counts how often the end callback runs; it must be exactly once.
    ASSERT_TRUE(popup.ShowWaitingMessage(1, 0, 5.0f, true, [](void* n) { ++*static_cast<int*>(n); }, &ended));
    EXPECT_FALSE(flash.IsMovieInStateByName("login", kFlashMaskHide));  // blocked input hides the layer
    popup.Update(1.0f);
    ASSERT_TRUE(popup.DelayHideWaitingMessage());
    // The time is now 1.0 + 2.2 = 3.2 s, still under 3.3, so the request to hide keeps waiting.
    // The next 0.2 s takes it to 3.4 and the hiding starts.
    popup.Update(2.2f);
    EXPECT_EQ(popup.waitState, kWaitLongHideAsked);
    popup.Update(0.2f);
    EXPECT_EQ(popup.waitState, kWaitHiding);
    // Hiding ends only when the movie sends "wend". Then the callback runs and the layer below is
    // shown again.
    EXPECT_TRUE(flash.OnCommand("wend", nullptr));
    EXPECT_EQ(popup.waitState, kWaitNone);
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(flash.IsMovieInStateByName("login", kFlashMaskHide));
    // Five seconds after: at once on the next update.
    ASSERT_TRUE(popup.ShowWaitingMessage(1, 0, 5.0f, false, nullptr, nullptr));
    // The minimum time has passed before the hide is asked for. The request is still accepted as
    // delayed, and an update of zero length is enough to start it.
    popup.Update(5.0f);
    ASSERT_TRUE(popup.DelayHideWaitingMessage());
    popup.Update(0.0f);
    EXPECT_EQ(popup.waitState, kWaitHiding);
}

// The application's box of an expected duration hides itself; without "GENERAL" it ends at once.
TEST(FlashWaitingBox, AnExpectedDurationEndsTheBoxEvenWithoutMovies) {
    GServiceFlash flash;
    ASSERT_TRUE(flash.ShowWaitingMessage(58435810, 3.0f));
    EXPECT_FALSE(flash.ShowWaitingMessage(1, 3.0f));
    // After 2 s of the expected 3 the box still counts as showing. The next second completes the
    // time, and with no movie to send "wend" the box must end by itself.
    flash.popup.Update(2.0f);
    EXPECT_TRUE(flash.IsWaitingMessageShowing());
    flash.popup.Update(1.0f);
    EXPECT_FALSE(flash.IsWaitingMessageShowing());
}

TEST(FlashSystem, TheSystemCursorIsReadFromVersionFiveOne) {
    struct Case {
        int32_t major, minor;
        bool use;
    };
    // The major number decides before the minor: 6.0 passes although its minor is below 1, and 4.9
    // fails although its minor is above.
    for (const Case& c : {Case{5, 1, true}, Case{6, 0, true}, Case{5, 0, false}, Case{4, 9, false}}) {
        EXPECT_EQ(FlashUseSystemCursor(c.major, c.minor), c.use) << c.major << "." << c.minor;
    }
}

// ---- the screen base ----------------------------------------------------------------------------

class RecordingWidget : public CFlashWidget {
public:
    bool OnCommand(const char* argument, qvFlashHandle) override {
        // Keeps only what the screen hands on, the text behind the colon, without the widget's
        // code.
        arguments.push_back(argument);
        return true;
    }
    std::vector<std::string> arguments;
};

// A screen with a command of its own. It returns true for "fain" alone and leaves the rest to the
// base class.
class GaugesScreen : public Flash {
public:
    bool OnScreenCommand(const char* command, qvFlashHandle) override { return FlashCode(command) == FlashCode4("fain"); }
};

TEST(FlashScreen, WidgetsTakeTheirCommandsAndTheTableKeepsEight) {
    Flash screen;
    // One more than the table holds. The ninth registration must be dropped without writing past
    // the last slot.
    RecordingWidget widgets[9];
    for (RecordingWidget& w : widgets) {
        screen.RegisterWidget(FlashCode4("list"), &w);
    }
    EXPECT_EQ(screen.widgets[7].widget, &widgets[7]);
    TestApplication app;
    // The four characters after "widg " choose the widget and the rest after the colon is its
    // argument. With several widgets under one code the first slot is the one checked here.
    EXPECT_TRUE(screen.OnCommand("widg list:up 3", nullptr));
    EXPECT_EQ(widgets[0].arguments, std::vector<std::string>{"up 3"});
    // A code without a widget is reported as not handled, so the caller can tell.
    EXPECT_FALSE(screen.OnCommand("widg gaug:1", nullptr));
    // Removes each entry with this code, not just the first, which empties all eight slots.
    screen.UnregisterWidgetCode(FlashCode4("list"));
    for (const auto& slot : screen.widgets) {
        EXPECT_EQ(slot.widget, nullptr);
    }
    screen.RegisterWidget(FlashCode4("a   "), &widgets[0]);
    screen.RegisterWidget(FlashCode4("b   "), &widgets[0]);
    // The widget sits under two codes, and taking it out by its address must clear both. A slot
    // left behind would still point at it.
    screen.UnregisterWidget(&widgets[0]);
    EXPECT_FALSE(screen.DispatchWidgetCommand("b   x", nullptr));
    EXPECT_TRUE(Flash::IsBlueprintCommand("bpon"));
    EXPECT_FALSE(Flash::IsBlueprintCommand("bpo"));
}

TEST(FlashScreen, ParseDigitsKeepsTheDigits) {
    struct Case {
        const char* text;
        float value;
    };
    // Characters that are not digits are skipped, not taken as the end, so "1,250 $" gives 1250.
    // Text without digits gives 0. Only a limited number of digits is kept: in the long row the
    // zeros use them up before the 99 is reached.
    for (const Case& c : {Case{"12a3", 123.0f}, Case{"1,250 $", 1250.0f}, Case{"none", 0.0f}, Case{"", 0.0f},
                          Case{"0000000000000000000000000000000000000099", 0.0f}}) {
        EXPECT_EQ(Flash::ParseDigits(c.text), c.value) << c.text;
    }
}

TEST(FlashScreen, ModeCommandsLeaveForTheirModes) {
    GServiceFlash& flash = GetFlashService();
    ResetFlash(flash);
    TestApplication app;
    // The running mode. The commands ask it to quit, and the application's current mode id then
    // names the one that follows.
    GameMode mode;
    Flash screen;
    struct Case {
        const char* command;
        int32_t from;
        bool leaves;
        int32_t next;
    };
    // A command for the mode that is already running is taken but changes nothing, so "gofr" in
    // mode 1 does not start that mode again.
    const Case cases[] = {
        {"gofr", 24, true, 1}, {"gofr", 1, false, 1}, {"goav", 24, true, 14}, {"goav", 14, false, 14},
        {"goho", 24, false, 24}, {"goma", 24, true, 2}, {"goma", 2, false, 2},
    };
    for (const Case& c : cases) {
        app.currentModeId = c.from;
        // The same mode object serves all rows, so the request from the row before is cleared.
        mode.quitRequested = false;
        EXPECT_TRUE(screen.OnCommand(c.command, nullptr)) << c.command;
        EXPECT_EQ(mode.quitRequested, c.leaves) << c.command << " from " << c.from;
        EXPECT_EQ(app.currentModeId, c.next) << c.command << " from " << c.from;
    }
    // The screen's own handler is asked before the base class looks at the command.
    GaugesScreen gauges;
    EXPECT_TRUE(gauges.OnCommand("fain", nullptr));  // the screen's own wins
    EXPECT_TRUE(screen.OnCommand("star", nullptr));
    EXPECT_TRUE(GetGameModeFlags().freeRideDisplay[0]);
    EXPECT_TRUE(screen.OnCommand("stao", nullptr));
    EXPECT_FALSE(GetGameModeFlags().freeRideDisplay[0]);
    EXPECT_FALSE(screen.OnCommand("ento", nullptr));
    EXPECT_FALSE(screen.OnCommand("zzzz", nullptr));
    // From mode 1 the same command does not leave: it raises the map flag and plays a sound
    // instead of changing the mode.
    app.currentModeId = 1;
    EXPECT_TRUE(screen.OnCommand("goma", nullptr));  // free ride opens the map over itself
    EXPECT_TRUE(GetGameModeFlags().mapOpen);
    EXPECT_STREQ(GetFlashSounds().lastPlayed, "ent_map");
    ResetFlash(flash);
}

// The statistics pages lose their movie with the screen that showed them, and only with that one.
TEST(FlashScreen, StatisticsPagesCloseWithTheirScreen) {
    GServiceFlash& flash = GetFlashService();
    ResetFlash(flash);
    CPlayerStats& stats = *GetPlayerDataService().GetPlayer()->GetStatistics();
    // The addresses of two locals serve as two different handles that are not null. No loaded
    // movie stands behind them.
    int32_t movieA = 0;
    int32_t movieB = 0;
    const auto a = reinterpret_cast<qvFlashHandle>(&movieA);
    const auto b = reinterpret_cast<qvFlashHandle>(&movieB);
    Flash first;
    Flash second;
    ASSERT_TRUE(first.OnCommand("stin", a));
    // This changes the page but does not take over the movie, which is why closing the second
    // screen leaves the first one's in place.
    ASSERT_TRUE(second.OnCommand("nest", b));
    EXPECT_EQ(stats.page, 1);
    second.Exit();
    EXPECT_EQ(stats.screenMovie, static_cast<void*>(a));
    ASSERT_TRUE(second.OnCommand("stin", b));  // another screen takes the pages over
    // The first screen no longer owns the pages, so its exit must not clear the movie of the
    // screen that took over.
    first.Exit();
    EXPECT_EQ(stats.screenMovie, static_cast<void*>(b));
    second.Exit();
    EXPECT_EQ(stats.screenMovie, nullptr);
    ResetFlash(flash);
}

}  // namespace

namespace {

std::vector<std::string> g_printed;

// Takes the place of the debug text output and keeps each formatted line. Text longer than 255
// characters would be cut.
int RecordText(qvDebug&, int32_t*, int32_t*, uint32_t*, const char* format, va_list args) {
    char line[256];
    vsnprintf(line, sizeof line, format, args);
    g_printed.push_back(line);
    return 0;
}

// Marks three slots as used by hand, two on level 0 and one on level 1, without loading any movie.
// This gives the debug page something to select and freeze.
class FlashDebug : public ::testing::Test {
protected:
    void SetUp() override {
        ResetFlash(flash);
        GetFlashDebugState() = FlashDebugState();
        const int32_t layers[] = {0, 0, 1};
        for (int i = 0; i < 3; ++i) {
            flash.slots[i].used = true;
            flash.slots[i].layer = layers[i];
        }
        // The text callback belongs to the whole debug library, so the old one is kept and put
        // back in TearDown.
        saved = qvDebugGetLibrary().textCallback;
        qvDebugGetLibrary().textCallback = &RecordText;
        g_printed.clear();
    }
    void TearDown() override {
        qvDebugGetLibrary().textCallback = saved;
        GetFlashDebugState() = FlashDebugState();
        ResetFlash(flash);
        // The slots were filled by hand and not through a layer, so each is cleared here; marks or
        // freeze bits left in them would reach later tests.
        for (FlashMovie& slot : flash.slots) {
            slot.Clear();
        }
    }
    void Press(const char* key) { ASSERT_TRUE(qvDebugKeyPagePress(GetFlashDebugPage(), key)) << key; }

    GServiceFlash& flash = GetFlashService();
    qvDebugTextFn saved = nullptr;
};

TEST_F(FlashDebug, ATogglesThroughTheMoviesOfBothLevels) {
    const FlashDebugState& s = GetFlashDebugState();
    struct Step {
        int32_t level, index;
    };
    // The selection starts at level 0, index 0. It moves through the level's two movies, then to
    // the single one on level 1, and wraps round to the start.
    for (const Step& expected : {Step{0, 1}, Step{1, 0}, Step{0, 0}, Step{0, 1}}) {
        Press("A");
        EXPECT_EQ(s.selectedLevel, expected.level);
        EXPECT_EQ(s.selectedIndex, expected.index);
    }
    // A key without an entry on the page is reported as not handled.
    EXPECT_FALSE(qvDebugKeyPagePress(GetFlashDebugPage(), "PAD_9"));
}

TEST_F(FlashDebug, AStepLetsTwoFramesRunBeforeTheMoviesStopAgain) {
    Press("K");
    EXPECT_TRUE(GetFlashDebugState().paused);
    // Pausing uses a freeze reason of its own, so it does not disturb reasons set by the game, and
    // it reaches only the selected level.
    EXPECT_EQ(flash.slots[0].freezeMask, 1u << kFlashDebugReason);
    EXPECT_EQ(flash.slots[2].freezeMask, 0u);  // the other level
    // Lifts the freeze while paused stays set, which is how the page knows to stop the movies
    // again.
    Press("S");
    EXPECT_EQ(flash.slots[0].freezeMask, 0u);
    Press("S");  // a step runs: ignored
    // The first update after the step leaves the movies running and the second freezes them again
    // and returns the counter to 0. The second press did not make the step longer.
    UpdateFlashDebugPage();
    EXPECT_EQ(flash.slots[0].freezeMask, 0u);
    UpdateFlashDebugPage();
    EXPECT_EQ(flash.slots[0].freezeMask, 1u << kFlashDebugReason);
    EXPECT_TRUE(GetFlashDebugState().paused);
    EXPECT_EQ(GetFlashDebugState().stepCounter, 0);
}

TEST_F(FlashDebug, TheReportPrintsOnlyTheTotalBeyondTheLevelsMovies) {
    // Level 0 has two movies, so index 5 selects none and the lines about a single movie are left
    // out.
    GetFlashDebugState().selectedIndex = 5;
    UpdateFlashDebugPage();
    EXPECT_EQ(g_printed, std::vector<std::string>{"  Total memory used          :0"});
    g_printed.clear();
    GetFlashDebugState().selectedIndex = 1;
    UpdateFlashDebugPage();
    ASSERT_EQ(g_printed.size(), 8u);
    EXPECT_EQ(g_printed[1], "  ==Movie at level 0, index 1==");
    EXPECT_EQ(g_printed[4], "  Movie enable            :1");
    // Toggles the selected movie's enabled state, which the next report shows as 0 in the same
    // line.
    Press("G");
    g_printed.clear();
    UpdateFlashDebugPage();
    EXPECT_EQ(g_printed[4], "  Movie enable            :0");
    for (int i = 0; i < 8; ++i) {
        Press("C");
    }
    EXPECT_EQ(GetFlashDebugState().reportColor, 7);
}

}  // namespace
