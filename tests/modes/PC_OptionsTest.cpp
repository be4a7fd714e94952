// The options service's root menu without its movie: the menu choices, the confirmations each asks
// (through the general movie's pop-up, whose question is read back from the pop-up), the answers, the
// police fine shown and charged, the pause key's outcomes and the countdown that ends the program.

#include <gtest/gtest.h>

#include <cstring>

#include "ai/AiCopMng.h"
#include "cars/CarPoliceSettings.h"
#include "cars/CarState.h"
#include "cars/GServiceCarState.h"
#include "flash/Flash.h"
#include "flash/FlashPopup.h"
#include "flash/GServiceFlash.h"
#include "frame/GApplication.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "modes/PC_Options.h"
#include "player/CPlayerData.h"
#include "player/GServicePlayerData.h"
#include "qvFile/qvFileProfileManager.h"

namespace {

class OptionsApplication : public GApplication {
public:
    OptionsApplication() : GApplication(GApplicationDesc{}) {}
    bool InitGame() override { return true; }
    void FrameHook() override {}
};

class PCOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        options.Term();
        ResetPopup();
        app.currentModeId = GAME_MODE_FREERIDE;
        app.quit = false;
        player.ResetAll();
        player.profileReady = true;
        player.GetPlayerRecord()->SetMoney(1000);
        police.finesCharged = 0;
        police.jailPending = false;
    }
    void TearDown() override {
        options.Term();
        ResetPopup();
        police.fineRecord = AiFineRecord{};
        police.finesCharged = 0;
        police.jailPending = false;
        cars.publishedPlayer = nullptr;
        cars.cars[0].infringement.Init();
        player.ResetAll();
    }
    void ResetPopup() {
        FlashPopup& popup = GetFlashService().popup;
        popup.state = kPopupNone;
        popup.listener = nullptr;
        popup.context = -1;
        popup.textId = 0;
        popup.text = nullptr;
        popup.hasCancel = false;
    }
    // A player car the police caught above their limit.
    void CaughtCar() {
        CarState& car = cars.cars[0];
        car.infringement.Init();
        car.infringement.values[kOffenceSpeedLimit] = GetCarPoliceSettings().InfLimit + 1.0f;
        cars.publishedPlayer = &car;
    }
    // The question the last pop-up asked: its database text, or its own text; 0 and empty when none.
    uint64_t AskedText() const { return GetFlashService().popup.listener == &options ? popup.textId : 0; }
    int32_t AskedAction() const { return GetFlashService().popup.listener == &options ? popup.context : -1; }

    PC_Options& options = GetPCOptions();
    OptionsApplication app;
    CPlayerData& player = *GetPlayerDataService().GetPlayer();
    AiCopMng& police = GetAiCopMng();
    GServiceCarState& cars = GetCarStateService();
    const FlashPopup& popup = GetFlashService().popup;
};

TEST_F(PCOptionsTest, TheServiceTakesTheFrontEndsPlace) {
    EXPECT_EQ(&GetOptionsService(), static_cast<FrontEndOptions*>(&options));
    EXPECT_STREQ(options.GetName(), "PC_Options");
}

// The answers table: what each confirmation's first and other answers leave.
TEST_F(PCOptionsTest, AnswersOfTheConfirmations) {
    struct Case {
        int32_t action;
        int32_t requestBefore;
        int32_t answer;
        int32_t request;
        bool closing;
    };
    const Case cases[] = {
        {kOptionsActionNewGame, kFrontEndNone, 0, kFrontEndNewGame, true},
        {kOptionsActionNewGame, kFrontEndNone, 1, kFrontEndNone, false},
        {kOptionsActionQuit, kFrontEndQuit, 0, kFrontEndQuit, true},
        {kOptionsActionQuit, kFrontEndQuit, 1, kFrontEndNone, false},  // "No": no quit left pending
        {kOptionsActionFine, kFrontEndQuit, 1, kFrontEndNone, false},  // refusing the fine cancels the quit
        {kOptionsActionSimu, kFrontEndNone, 0, kFrontEndContinue, true},
        {kOptionsActionSimu, kFrontEndNone, 1, kFrontEndContinue, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "action " << c.action << " answer " << c.answer);
        options.Term();
        options.request = c.requestBefore;
        options.HandleAnswer(c.answer, c.action);
        EXPECT_EQ(options.request, c.request);
        EXPECT_EQ(options.closing, c.closing);
        EXPECT_EQ(options.closeRequested, c.closing);
    }
}

// The first answer to the fine goes on to the quit's question (a quit pending) or the profile change's.
TEST_F(PCOptionsTest, PayingTheFineGoesOnToTheQuestionOfTheRequest) {
    options.request = kFrontEndQuit;
    options.HandleAnswer(0, kOptionsActionFine);
    EXPECT_EQ(AskedAction(), kOptionsActionQuit);
    EXPECT_EQ(AskedText(), kOptionsQuitText);
    EXPECT_TRUE(popup.hasCancel);
    EXPECT_STREQ(popup.text, "_Return to desktop ?");
}

// A pop-up answer waits for the next Update; the menu's choices outside 0 to 5 do nothing.
TEST_F(PCOptionsTest, MenuChoices) {
    struct Case {
        int32_t choice;
        int32_t request;
        bool closing;
        int32_t asked;  // the pop-up's action, -1 for none
        bool subPage;
    };
    const Case cases[] = {
        {0, kFrontEndContinue, true, -1, false},
        {1, kFrontEndNone, false, kOptionsActionNewGame, false},  // a game runs: the question is asked
        {3, kFrontEndNone, false, -1, true},
        {4, kFrontEndQuit, false, kOptionsActionQuit, false},  // no fine: straight to the quit's question
        {-1, kFrontEndNone, false, -1, false},
        {6, kFrontEndNone, false, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "choice " << c.choice);
        options.Term();
        ResetPopup();
        options.MenuChoice(c.choice);
        EXPECT_EQ(options.request, c.request);
        EXPECT_EQ(options.closing, c.closing);
        EXPECT_EQ(AskedAction(), c.asked);
        EXPECT_EQ(options.subPageOpen, c.subPage);
    }
}

// A new game from the login with no game loaded asks nothing; from a running game it asks.
TEST_F(PCOptionsTest, NewGameFromTheLoginWithoutAGameAsksNothing) {
    app.currentModeId = GAME_MODE_LOGIN;
    player.profileReady = false;
    options.RequestAction(kOptionsActionNewGame);
    EXPECT_EQ(AskedAction(), -1);
    EXPECT_EQ(options.request, kFrontEndNewGame);
    EXPECT_TRUE(options.closing);

    options.Term();
    app.currentModeId = GAME_MODE_FREERIDE;
    player.profileReady = true;
    options.RequestAction(kOptionsActionNewGame);
    EXPECT_EQ(AskedAction(), kOptionsActionNewGame);
    EXPECT_EQ(AskedText(), kOptionsNewGameText);
    EXPECT_EQ(options.request, kFrontEndNone);
}

// A change to the profile in use asks nothing and opens the profile page at once.
TEST_F(PCOptionsTest, AChangeToTheProfileInUseOpensThePageAtOnce) {
    options.chosenProfileKey = qvFileGetProfileManager()->GetCurrentId();
    options.RequestAction(kOptionsActionProfile);
    EXPECT_EQ(AskedAction(), -1);
    EXPECT_TRUE(options.profilePageShown);
    EXPECT_TRUE(options.subPageOpen);
}

// The fine shown is the police's fine, at most the player's money; the amount charged is the one
// shown, and refusing it charges nothing.
TEST_F(PCOptionsTest, ThePoliceFineShownIsTheOneCharged) {
    struct Case {
        int32_t fine;
        int32_t money;
        int32_t shown;
        const char* amount;
    };
    const Case cases[] = {
        {300, 1000, 300, "300"},
        {5000, 1200, 1200, "1,200"},  // more than the player has: the money
        {0, 1000, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fine " << c.fine << " money " << c.money);
        options.Term();
        ResetPopup();
        CaughtCar();
        cars.cars[0].infringement.collidedCars = c.fine / GetCarPoliceSettings().FineCarValue;  // at factor 1
        police.finesCharged = 0;
        player.GetPlayerRecord()->SetMoney(c.money);
        EXPECT_EQ(options.PoliceFineShown(), c.shown);

        options.MenuChoice(4);
        if (c.shown > 0) {
            EXPECT_EQ(AskedAction(), kOptionsActionFine);
            EXPECT_NE(strstr(options.fineText, c.amount), nullptr) << options.fineText;
            options.HandleAnswer(1, kOptionsActionFine);  // refused: nothing charged, no quit
            EXPECT_EQ(options.request, kFrontEndNone);
            EXPECT_EQ(player.GetPlayerRecord()->GetMoney(), c.money);
            options.MenuChoice(4);
            options.HandleAnswer(0, kOptionsActionFine);
        }
        EXPECT_EQ(AskedAction(), kOptionsActionQuit);
        options.HandleAnswer(0, kOptionsActionQuit);
        EXPECT_EQ(police.finesCharged, c.shown);
        EXPECT_EQ(player.GetPlayerRecord()->GetMoney(), c.money - c.shown);
        EXPECT_EQ(options.request, kFrontEndQuit);
    }
}

// Below the police's limit there is no fine, whatever the police's scale would say.
TEST_F(PCOptionsTest, NoFineBelowThePoliceLimit) {
    CarState& car = cars.cars[0];
    car.infringement.Init();
    car.infringement.values[kOffenceSpeedLimit] = GetCarPoliceSettings().InfLimit - 1.0f;
    cars.publishedPlayer = &car;
    car.infringement.collidedCars = 5;
    EXPECT_EQ(options.PoliceFineShown(), 0);
}

// The pause key: a hidden movie or an open sub-page refuse it; over the open root menu it asks the
// quit's question.
TEST_F(PCOptionsTest, ThePauseKeyOverTheOpenRootAsksToQuit) {
    GServiceFlash& flash = GetFlashService();
    const int32_t descsBefore = flash.descCount;
    const int32_t values[kFlashMovieValueCount] = {-2, 64, 4096, 2048};
    ASSERT_TRUE(flash.AddMovie("CONFIGPC", values));
    FlashMovie& slot = flash.slots[0];
    ASSERT_FALSE(slot.used);
    slot.used = true;  // declared and in its slot (not loaded: its state is all the key reads)
    slot.desc = &flash.descs[flash.descCount - 1];
    slot.layer = 0;
    options.rootOpen = true;

    slot.hideMask = 1u << kFlashPopupHideReason;  // a pop-up shows
    options.OnPauseKey();
    EXPECT_EQ(options.request, kFrontEndNone);
    slot.hideMask = 0;
    options.subPageOpen = true;
    options.OnPauseKey();
    EXPECT_EQ(options.request, kFrontEndNone);
    EXPECT_EQ(AskedAction(), -1);

    options.subPageOpen = false;
    options.OnPauseKey();
    EXPECT_EQ(options.request, kFrontEndQuit);
    EXPECT_EQ(AskedAction(), kOptionsActionQuit);

    slot.Clear();
    flash.descCount = descsBefore;
}

// Closing the menu with a quit pending counts down 20 frames, then the program ends; a profile change
// counts 2.
TEST_F(PCOptionsTest, ClosingWithAQuitCountsDownToTheEnd) {
    GameMode running;  // the mode the quit ends
    EXPECT_TRUE(options.CanOpenRoot());
    options.rootOpen = true;
    options.request = kFrontEndQuit;
    options.CloseRootMenu();
    EXPECT_FALSE(options.rootOpen);
    EXPECT_EQ(options.countdown, kOptionsQuitFrames);
    EXPECT_FALSE(options.CanOpenRoot()) << "the menu may open again while the quit counts down";
    for (int32_t frame = 0; frame < kOptionsQuitFrames; ++frame) {
        options.StepCountdown();
        EXPECT_FALSE(app.quit) << "frame " << frame;
    }
    options.StepCountdown();
    EXPECT_TRUE(app.quit);
    EXPECT_EQ(options.countdown, kOptionsNoCountdown);

    options.Term();
    options.rootOpen = true;
    options.request = kFrontEndChangeProfile;
    options.CloseRootMenu();
    EXPECT_EQ(options.countdown, kOptionsProfileFrames);
    EXPECT_EQ(options.countdownRequest, kFrontEndChangeProfile);
}

// A resume over the login hands the login its request; over a driving mode it leaves none behind.
TEST_F(PCOptionsTest, AResumeIsTheLoginsRequestOnlyInTheLogin) {
    for (const int32_t mode : {GAME_MODE_LOGIN, GAME_MODE_FREERIDE}) {
        SCOPED_TRACE(mode);
        options.Term();
        app.currentModeId = mode;
        options.OpenRootMenu();  // no movie: nothing opens
        EXPECT_FALSE(options.rootOpen);
        options.rootOpen = true;
        options.requestBlocked = true;
        options.MenuChoice(0);
        options.CloseRootMenu();
        EXPECT_FALSE(options.requestBlocked);
        EXPECT_EQ(options.GetFrontEndRequest(), mode == GAME_MODE_LOGIN ? kFrontEndContinue : kFrontEndNone);
    }
}

// The root menu's items: the login without a game hides resume, simulation and options; the intro
// hides new game and profiles; quit is always there.
TEST_F(PCOptionsTest, RootItemsByModeAndGame) {
    struct Case {
        int32_t mode;
        int32_t gameState;
        int32_t resume, simulation, newGame, profiles, options;
    };
    const Case cases[] = {
        {GAME_MODE_LOGIN, 0, 0, 0, 1, 1, 0},
        {GAME_MODE_LOGIN, 1, 1, 1, 1, 1, 1},
        {GAME_MODE_INTRO, 0, 1, 1, 0, 0, 0},
        {GAME_MODE_INTRO, 1, 1, 1, 0, 0, 1},
        {GAME_MODE_FREERIDE, 1, 1, 1, 1, 1, 1},
        {GAME_MODE_FREERIDE, 0, 1, 1, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " game " << c.gameState);
        const OptionsRootItems items = RootItemsFor(c.mode, c.gameState);
        EXPECT_EQ(items.resume, c.resume);
        EXPECT_EQ(items.simulation, c.simulation);
        EXPECT_EQ(items.newGame, c.newGame);
        EXPECT_EQ(items.profiles, c.profiles);
        EXPECT_EQ(items.options, c.options);
        EXPECT_EQ(items.quit, 1);
    }
}

// Commands of the table; a command the service does not know, and the key-map's, are not handled.
// The general movie's count running out ("ento") reaches the display page through the mode's screen,
// which leaves the command unhandled so that the movie goes on with its own navigation.
TEST_F(PCOptionsTest, TheGeneralMoviesTimeOutReachesTheDisplayPage) {
    Flash screen;
    qvFlashPlayer* unloaded = nullptr;  // the options screen takes commands once bound to its movie
    options.optionsScreen.movie = &unloaded;
    options.optionsScreen.displayStep = Options::kDisplayStepNone;
    EXPECT_FALSE(screen.OnCommand("ento", nullptr));
    EXPECT_EQ(options.optionsScreen.displayStep, Options::kDisplayStepTimeOut);
    options.optionsScreen.displayStep = Options::kDisplayStepNone;
    options.optionsScreen.movie = nullptr;
}

TEST_F(PCOptionsTest, Commands) {
    struct Case {
        const char* command;
        bool handled;
    };
    const Case cases[] = {
        {"reco", true}, {"opti", true}, {"mcls", true}, {"mopn", true}, {"quit", false},
        {"widg_kmap:getk", false}, {"widg_other", false}, {"zzzz", false}, {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        options.Term();
        EXPECT_EQ(options.OnCommand(c.command, nullptr), c.handled);
    }
    options.Term();
    options.OnCommand("reco", nullptr);
    EXPECT_EQ(options.request, kFrontEndContinue);
    EXPECT_TRUE(options.closeRequested);
}

}  // namespace
