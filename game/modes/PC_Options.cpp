/*
 * Drives the options movie from Update: rebind it after a reload, handle a stored pop-up answer,
 * poll the pause key, step the pages, then send the closing label or count down. Choices go
 * through RequestAction, which asks, and HandleAnswer, which notes the outcome in request and
 * raises closeRequested. A later Update plays the closing label, the movie answers "mcls", and
 * CloseRootMenu carries request out. For a quit it only starts the countdown, which StepCountdown
 * ends.
 */
#include "modes/PC_Options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ai/AiCopMng.h"
#include "audio/FlashSounds.h"
#include "cars/CarInfringement.h"
#include "cars/CarPoliceSettings.h"
#include "cars/CarState.h"
#include "cars/GServiceCarState.h"
#include "data/GServiceDatabase.h"
#include "effects/MngFade.h"
#include "flash/FlashGauge.h"
#include "flash/GMLoginPC.h"
#include "flash/MngFlashCounter.h"
#include "flash/MngFlashLocalize.h"
#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "frame/GSTimer.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "modes/GMWorld.h"
#include "physics/GServicePhysics.h"
#include "player/GSDevice.h"
#include "player/GServicePlayerData.h"
#include "player/MngAchievements.h"
#include "qvDebug/qvDebug.h"
#include "qvFile/qvFileProfileManager.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr const char* kRootClip = "/options_root";
constexpr const char* kMovieName = "CONFIGPC";
constexpr const char* kOverlayClips[] = {"/achievement", "/reward",   "/levelup",   "/pop_news",
                                         "/subtitle",    "/tutorial", "/jail_popup"};

// Gives -1 when there is no application, a value that GameState takes as neither login nor intro.
int32_t ModeId() {
    const GApplication* app = GetApplication();
    return app ? app->currentModeId : -1;
}

// Null when the current mode is not a GMWorld, or when there is none, so callers must test it.
GMWorld* WorldMode() { return dynamic_cast<GMWorld*>(GetCurrentGameMode()); }

// Does nothing for a null movie or a missing clip, so callers need not test either. The callers in
// these methods hold flashLock around it, as they do around GotoLabel.
void SetClipVisible(qvFlashHandle player, const char* path, bool visible) {
    qvFlashClipHandle clip;
    if (player && qvFlashGetTarget(&clip, player, path)) {
        qvFlashClipSetFlag(clip, kFlashPropVisible, visible);
    }
}

void GotoLabel(qvFlashHandle player, const char* label, const char* target, bool play) {
    if (player && qvFlashTargetExists(player, target)) {
        qvFlashGotoLabel(player, label, target, play);
    }
}

// The player's game as the root menu sees it: 1 while one is loaded (a save was read, or a game runs
// outside the login and the intro), else 0.
int32_t GameState() {
    // An unready profile counts as no game whatever the mode is; the save version and the mode are
    // looked at only after this test.
    const CPlayerData* player = GetPlayerDataService().GetPlayer();
    if (!player->profileReady) {
        return 0;
    }
    const int32_t mode = ModeId();
    const bool running = mode != GAME_MODE_LOGIN && mode != GAME_MODE_INTRO;
    return player->GetLoadedSaveVersion() >= 0 || running ? 1 : 0;
}

// "12,345": the amount with its thousands in groups.
void FormatGrouped(char* out, size_t size, int32_t amount) {
    // Sixteen characters hold the ten digits of the largest int32_t and the terminator. A negative
    // amount is written as "0", so no sign can upset the grouping.
    char digits[16];
    snprintf(digits, sizeof digits, "%d", amount < 0 ? 0 : amount);
    const size_t length = strlen(digits);
    size_t n = 0;
    for (size_t i = 0; i < length && n + 1 < size; ++i) {
        // A comma goes in wherever a multiple of three digits is left: "12345" has length 5, so at
        // i = 2 three remain and the result is "12,345". The test on n + 2 keeps room for the
        // comma, the digit after it and the terminator.
        if (i > 0 && (length - i) % 3 == 0 && n + 2 < size) {
            out[n++] = ',';
        }
        out[n++] = digits[i];
    }
    out[n] = '\0';
}

const char* FallbackText(int32_t action) {
    switch (action) {
    case kOptionsActionNewGame: return "_Clear current game ? Sure ?";
    case kOptionsActionQuit: return "_Return to desktop ?";
    case kOptionsActionProfile: return "_Change profile ?";
    default: return "_Confirm Police Fine ?";
    }
}

CarState* PlayerCar() {
    GServiceCarState* cars = GetCarStateServicePtr();
    return cars ? cars->GetPlayerCarState() : nullptr;
}

}  // namespace

PC_Options& GetPCOptions() {
    static PC_Options service;
    return service;
}

PC_Options::PC_Options() { InstallOptionsService(this); }

PC_Options::~PC_Options() {
    // Uninstalls only itself: if another service has been installed since, that one stays.
    if (&GetOptionsService() == this) {
        InstallOptionsService(nullptr);
    }
}

bool PC_Options::Init(GApplication* app) {
    application = app;
    // Hands over the address of the physics service's field, not a copy of its value, so the
    // options page and the physics share one driving help level.
    optionsScreen.drivingHelpLevel = &GetPhysicsService().playerDrivingOptions.drivingHelpLevel;
    return true;
}

// The options manager starts and stops with the service: a restart of the services builds its sliders
// again over the mixers there are then.
void PC_Options::Start() {
    closing = false;
    optionsScreen.Init();
}

void PC_Options::Stop() {
    optionsScreen.Exit();
    optionsScreen.movie = nullptr;
    countdown = kOptionsNoCountdown;
    if (movie) {
        // The movie's owner is cleared before the handle is dropped, so the movie no longer names
        // this service as its listener once it has stopped.
        GetFlashService().SetMovieOwnerByName(kMovieName, nullptr);
    }
    movie = nullptr;
}

void PC_Options::Term() {
    enabled = true;
    rootOpen = subPageOpen = releaseHolds = closeRequested = closing = false;
    request = countdownRequest = kFrontEndNone;
    countdown = kOptionsNoCountdown;
    movie = nullptr;
    profilePageShown = confirmProfileChange = answerPending = false;
    simulationChoice = false;
    optionsScreen.Exit();
    optionsScreen.movie = nullptr;
    FrontEndOptions::Term();
}

// The movie of the current screen: the listener goes on it whenever it is (re)loaded.
void PC_Options::BindMovie() {
    GServiceFlash& flash = GetFlashService();
    qvFlashHandle found = flash.GetPlayerByName(kMovieName);
    // An unchanged handle, including null for a movie still absent, costs nothing more than the
    // lookup. A different handle means a reload, and everything tied to the old one is bound
    // again.
    if (found == movie) {
        return;
    }
    movie = found;
    // Cleared first, so that the options page does not keep the old handle when the movie has gone
    // away and there is nothing to bind.
    optionsScreen.movie = nullptr;
    if (movie) {
        flash.SetMovieOwnerByName(kMovieName, this);
        qvSysMutexLock hold(flash.flashLock);
        optionsScreen.BindGauges(movie);
        optionsScreen.Refresh();
    }
}

void PC_Options::Update(float dt, float t) {
    BindMovie();
    if (!movie) {
        return;
    }
    // The flag is cleared before the call, because HandleAnswer may ask a further question whose
    // answer sets it again. The frame ends here, so the pause key, the pages and the countdown are
    // not stepped in the same Update as an answer.
    if (answerPending) {
        answerPending = false;
        HandleAnswer(pendingAnswer, pendingAction);
        return;
    }
    GServiceFlash& flash = GetFlashService();
    if (releaseHolds) {
        flash.SetMovieState(1, kFlashMaskHide, 0, true);
        releaseHolds = false;
    }
    const qvDevAction* pause = GetPlayerAction(0, kActionMenuPause);
    if (pause && pause->WasActivated()) {
        OnPauseKey();
    }
    optionsScreen.StepDisplay();
    {
        // The pages run while the world is paused: their gauges move in real time.
        qvSysMutexLock hold(flash.flashLock);
        optionsScreen.Update(GetTimer().frameTime, t);
    }
    // While a movie loads, both the closing label and the countdown wait; a quit in progress
    // therefore takes longer in time, though not in steps.
    if (!flash.loading) {
        if (closeRequested) {
            CloseRootLabels();
        }
        StepCountdown();
    }
}

bool PC_Options::Refuse() {
    GetFlashSounds().PlayFrontEndSound("wrong", false);
    return false;
}

// The last tests guard against a menu opening over something already under way: a pop-up, a quit
// that is pending or counting down, a screen that captures the input, or a running fade.
bool PC_Options::CanOpenRoot() const {
    const GameMode* mode = GetCurrentGameMode();
    const MngFade* fade = MngFade::Current();
    return enabled && mode && mode->inputFlag && !mode->quitRequested && !g_flashPopupBusy &&
           request != kFrontEndQuit && countdown == kOptionsNoCountdown && !GetFlashService().screenCapturesInput &&
           !(fade && (fade->flags & kMngFadeRunning) != 0);
}

void PC_Options::OnPauseKey() {
    // The simulation warning takes this state away from the movie until it is answered, so the key
    // is refused while the menu is hidden behind the warning.
    if (!GetFlashService().IsMovieInStateByName(kMovieName, kFlashMaskHide)) {
        Refuse();
        return;
    }
    // A menu on its way out counts as closed, so the key can reopen it, and OpenRootMenu then
    // drops the pending close and its request. CanOpenRoot still refuses if that request is a
    // quit.
    if (!rootOpen || closeRequested || closing) {
        if (CanOpenRoot()) {
            OpenRootMenu();
        } else {
            Refuse();
        }
    } else if (!subPageOpen) {
        // On the open root menu the key means quit. The request must be set before the fine is
        // asked about, since that step reads it to choose between the quit question and the
        // profile question.
        request = kFrontEndQuit;
        RequestAction(kOptionsActionFine);
    } else {
        Refuse();
    }
}

// ---- commands ----------------------------------------------------------------------------------

bool PC_Options::OnCommand(const char* command, qvFlashHandle player) {
    if (!command) {
        return false;
    }
    // The options pages get each command first; only what they decline reaches the switch below.
    if (optionsScreen.OnCommand(command, player)) {
        return true;
    }
    // The argument starts after the four-letter code and one separator. With fewer than five
    // characters it is the empty string, so the pointer never passes the terminator; strnlen stops
    // looking after five.
    const char* argument = strnlen(command, 5) >= 5 ? command + 5 : "";
    switch (FlashCode(command)) {
    case FlashCode4("gaug"): {
        MngFlashCounter* counter = FlashCounterInstance();
        return counter && counter->OnCommand(argument, player);
    }
    case FlashCode4("mcls"):
        CloseRootMenu();
        return true;
    case FlashCode4("menu"): {
        char text[kFlashTextSize] = {};
        qvFlashGetVariable(movie, "/options_root/cursor:choice", text);
        MenuChoice(atoi(text));
        return true;
    }
    case FlashCode4("mopn"):
        SetRootItems();
        return true;
    case FlashCode4("ngam"):
        RequestAction(kOptionsActionNewGame);
        simulationChoice = false;
        return true;
    case FlashCode4("opou"):
        // With a game loaded the settings go out with an autosave. Without one there is only the
        // writeSettings hook, which may be unset, and then nothing is written.
        if (GameState() != 0) {
            GetPlayerDataService().RequestAutoSave(kAutoSaveEventNow);
        } else if (writeSettings) {
            writeSettings();
        }
        ShowRoot();
        return true;
    case FlashCode4("opti"):
        HideRoot();
        optionsScreen.Refresh();
        return true;
    case FlashCode4("pcls"):
        profilePageShown = false;  // the profile screen itself is not built
        // Once the menu is closing the root must stay hidden from this path, or it would show
        // again during its way out.
        if (!closing) {
            ShowRoot();
        }
        return true;
    case FlashCode4("quit"):
        rootOpen = true;
        request = kFrontEndQuit;
        RequestAction(kOptionsActionFine);
        return false;
    case FlashCode4("reco"):
        request = kFrontEndContinue;
        // The two flags do different work: closeRequested makes Update send the label once, while
        // closing stays set until CloseRootMenu clears it.
        closeRequested = closing = true;
        return true;
    case FlashCode4("simu"):
        request = kFrontEndContinue;
        RequestAction(kOptionsActionSimu);
        simulationChoice = true;
        return true;
    case FlashCode4("slid"): return FlashGauge::OnSlideCommand(argument);
    case FlashCode4("sndp"): return GetFlashSounds().PlayFrontEndSound(argument, false);
    case FlashCode4("snds"): return GetFlashSounds().StopFrontEndSound(argument, 0.0f);
    default: return false;  // the profile and key-map pages are not built: their commands are refused
    }
}

void PC_Options::OnAnswer(int32_t answer, int32_t action) {
    pendingAnswer = answer;
    pendingAction = action;
    answerPending = true;
}

// ---- the root menu ------------------------------------------------------------------------------

void PC_Options::ShowRoot() {
    qvSysMutexLock hold(GetFlashService().flashLock);
    SetClipVisible(movie, kRootClip, true);
    subPageOpen = false;
}

// Also marks a sub-page as open, which makes the pause key refuse instead of asking to quit.
// ShowRoot undoes both.
void PC_Options::HideRoot() {
    qvSysMutexLock hold(GetFlashService().flashLock);
    SetClipVisible(movie, kRootClip, false);
    subPageOpen = true;
}

void PC_Options::SetOverlaysVisible(bool visible) {
    GServiceFlash& flash = GetFlashService();
    // The overlays live in the "GENERAL" movie, not in the options movie. If it is not loaded the
    // call has no effect and is not repeated later.
    qvFlashHandle general = flash.GetPlayerByName("GENERAL");
    if (!general) {
        return;
    }
    qvSysMutexLock hold(flash.flashLock);
    for (const char* clip : kOverlayClips) {
        SetClipVisible(general, clip, visible);
    }
}

// At the login with no game loaded this offers new game, profiles and quit. In the intro with no
// game it offers resume, simulation and quit, since any mode but the login can be resumed, while
// new game and profiles are withheld only there.
OptionsRootItems RootItemsFor(int32_t mode, int32_t gameState) {
    OptionsRootItems items;
    items.resume = items.simulation = gameState == 1 || mode != GAME_MODE_LOGIN ? 1 : 0;
    items.newGame = items.profiles = mode != GAME_MODE_INTRO ? 1 : 0;
    items.options = gameState != 0 ? 1 : 0;
    items.quit = 1;
    return items;
}

void PC_Options::SetRootItems() {
    if (!movie) {
        return;
    }
    const OptionsRootItems items = RootItemsFor(ModeId(), GameState());
    qvSysMutexLock hold(GetFlashService().flashLock);
    qvFlashSetVariableInt(movie, "/options_root:isReco", items.resume);
    qvFlashSetVariableInt(movie, "/options_root:isSimu", items.simulation);
    qvFlashSetVariableInt(movie, "/options_root:isNgam", items.newGame);
    qvFlashSetVariableInt(movie, "/options_root:isProf", items.profiles);
    qvFlashSetVariableInt(movie, "/options_root:isOpti", items.options);
    qvFlashSetVariableInt(movie, "/options_root:isQuit", items.quit);
}

void PC_Options::OpenRootMenu() {
    if (!movie) {
        return;
    }
    const MngAchievements* unlocks = GetPlayerDataService().GetUnlockFlags();
    // Without unlock flags the simulation counts as locked; with them it is locked for as long as
    // its reward is still pending.
    const bool locked = !unlocks || unlocks->IsRewardPending(kOptionsSimuUnlockId);
    rootOpen = true;
    subPageOpen = false;
    closeRequested = closing = false;
    request = kFrontEndNone;
    requestBlocked = true;  // the login reads no request while the player chooses
    {
        qvSysMutexLock hold(GetFlashService().flashLock);
        qvFlashSetVariableInt(movie, "/:IsSimuModeAvailable", locked ? 0 : 1);
        SetClipVisible(movie, kRootClip, true);
        GotoLabel(movie, "open", kRootClip, true);
    }
    SetOverlaysVisible(false);
    qvLogInfo(g_gameLibrary, "PC_Options: the root menu opens");
}

void PC_Options::CloseRootLabels() {
    // Stays true after the label is sent, so that the pause key and "pcls" still see a menu on its
    // way out until "mcls" arrives.
    closing = true;
    closeRequested = false;  // sent once: the movie's way out answers "mcls"
    qvSysMutexLock hold(GetFlashService().flashLock);
    GotoLabel(movie, "close", kRootClip, true);
    if (profilePageShown) {
        GotoLabel(movie, "close", "/profile", true);
        profilePageShown = false;
    }
}

void PC_Options::CloseRootMenu() {
    // Read before the flags are cleared: a "mcls" that comes with no menu open must not touch the
    // world's pause below.
    const bool wasOpen = rootOpen;
    rootOpen = subPageOpen = closeRequested = closing = false;
    requestBlocked = false;
    if (movie) {
        qvSysMutexLock hold(GetFlashService().flashLock);
        SetClipVisible(movie, kRootClip, false);
    }
    SetOverlaysVisible(true);
    if (GMWorld* world = WorldMode(); world && wasOpen) {
        world->ShowMenu(true);   // the world runs again behind the closed menu
        world->ShowMenu(false);  // and the pause key may stop it again
    }
    const bool login = ModeId() == GAME_MODE_LOGIN;
    // The request is acted on only here, after the menu has closed, and is cleared at the end so
    // that the next closing does not repeat it.
    switch (request) {
    case kFrontEndQuit:
        RequestQuit(kOptionsQuitFrames);
        break;
    case kFrontEndChangeProfile:
        RequestProfileChange(kOptionsProfileFrames);
        break;
    case kFrontEndNewGame:
        if (login) {
            SetFrontEndRequest(kFrontEndNewGame);  // the login starts it
        } else {
            // Outside the login a new game needs a change of mode: the flag is left for the login,
            // the next mode is named, and only then is the current mode asked to quit.
            passThrough = true;  // the next login starts the new game at once
            if (application) {
                application->SetNextGameMode(GAME_MODE_LOGIN);
            }
            if (GameMode* mode = GetCurrentGameMode()) {
                mode->RequestQuit();
            }
        }
        break;
    case kFrontEndContinue:
        if (login) {
            SetFrontEndRequest(kFrontEndContinue);  // the login goes on into the game
        }
        break;
    default:
        break;
    }
    request = kFrontEndNone;
    qvLogInfo(g_gameLibrary, "PC_Options: the root menu closes");
}

// The number comes from the movie's cursor. Choices 0 to 5 follow the order of the root menu:
// resume, new game, profiles, options, quit, simulation. Any other value is ignored.
void PC_Options::MenuChoice(int32_t choice) {
    switch (choice) {
    case 0:
        request = kFrontEndContinue;
        closeRequested = closing = true;
        break;
    case 1: RequestAction(kOptionsActionNewGame); break;
    case 2: HideRoot(); break;  // the profile screen is not built
    case 3:
        HideRoot();
        optionsScreen.Refresh();
        break;
    case 4:
        rootOpen = true;
        request = kFrontEndQuit;
        RequestAction(kOptionsActionFine);
        break;
    case 5:
        request = kFrontEndContinue;
        RequestAction(kOptionsActionSimu);
        break;
    default: break;
    }
}

// ---- confirmations ------------------------------------------------------------------------------

namespace {
// The action travels as the pop-up's context and comes back through OnPopupResult, which is how
// HandleAnswer knows the question that was answered.
void AskYesNo(FlashPopupListener* listener, int32_t action, uint64_t textId, const char* text) {
    GetFlashService().popup.ShowPopup(kPopupAlert, true, textId, DB_MENUS, nullptr, listener, action, 0, text, true,
                                      false);
}
}  // namespace

// Below the police's InfLimit nothing is owed and their fine record is left as it was. From the
// limit upwards the police manager works the fine out and its total is read back.
int32_t PC_Options::ComputeFine(CarInfringement& record) {
    const float total = record.GetLevel();  // capped at the free allowance, as the police count it
    AiCopMng& police = GetAiCopMng();
    if (total < GetCarPoliceSettings().InfLimit) {
        return 0;
    }
    police.ComputeFine(record);
    return police.fineRecord.total;
}

// The smaller of fine and money: a fine of 5000 with 3200 in hand shows 3200. With no money it is
// 0, and RequestAction then skips the fine question altogether.
int32_t PC_Options::PoliceFineShown() {
    CarState* car = PlayerCar();
    if (!car) {
        return 0;
    }
    const int32_t fine = ComputeFine(car->infringement);
    const int32_t money = GetPlayerDataService().GetPlayer()->GetPlayerRecord()->GetMoney();
    return fine < money ? fine : money;
}

void PC_Options::PayPoliceFine() {
    CarState* car = PlayerCar();
    // The amount is worked out afresh at payment, not remembered from the question. This also
    // renews the police's fine record just before ChargeFine when the level has reached the limit.
    if (car && PoliceFineShown() > 0) {  // the police take the fine shown: at most the money held
        GetAiCopMng().ChargeFine();
    }
}

// Either asks the question for an action or, where there is nothing to ask, answers it at once by
// calling HandleAnswer with 0, the value for yes.
void PC_Options::RequestAction(int32_t action) {
    const int32_t mode = ModeId();
    switch (action) {
    case kOptionsActionNewGame:
        // At the login with no game loaded there is nothing to lose, so the new game needs no
        // confirmation.
        if (GameState() != 1 && mode == GAME_MODE_LOGIN) {
            HandleAnswer(0, kOptionsActionNewGame);
        } else {
            AskYesNo(this, action, kOptionsNewGameText, FallbackText(action));
        }
        break;
    case kOptionsActionQuit: AskYesNo(this, action, kOptionsQuitText, FallbackText(action)); break;
    case kOptionsActionProfile:
        // Choosing the profile already in use, or choosing one at the login, interrupts no game
        // and goes straight on.
        if (mode != GAME_MODE_LOGIN && qvFileGetProfileManager()->GetCurrentId() != chosenProfileKey) {
            AskYesNo(this, action, kOptionsProfileText, FallbackText(action));
        } else {
            HandleAnswer(0, kOptionsActionProfile);
        }
        break;
    case kOptionsActionFine: {
        const int32_t fine = PoliceFineShown();
        if (fine <= 0) {
            // With nothing to pay the step passes directly to the question that would have
            // followed a yes. Any request other than a quit is taken as a change of profile.
            RequestAction(request == kFrontEndQuit ? kOptionsActionQuit : kOptionsActionProfile);
            break;
        }
        const uint64_t textId = GetAiCopMng().CountRecords() > 0 ? kOptionsFineRecordText : kOptionsFineText;
        char amount[32];
        FormatGrouped(amount, sizeof amount, fine);
        const char* text = GetDatabaseService().GetTableString(DB_MENUS, textId);
        MngFlashLocalize* localiser = MngFlashLocalize::Get();
        // The amount is placed in the text through the FINE variable, which is cleared afterwards
        // so that it does not linger in the shared localiser. Without a localiser or a text the
        // amount is appended, as in "_Confirm Police Fine ? 12,345".
        if (localiser && text) {
            static const char* const none[kLocalizeArgumentCount] = {};
            localiser->SetVariable("FINE", amount);
            localiser->Format(fineText, sizeof fineText, text, none);
            localiser->ClearVariables();
        } else {
            snprintf(fineText, sizeof fineText, "%s %s", text ? text : FallbackText(action), amount);
        }
        // Text id 0 goes with the finished sentence. It is built in the member fineText, so the
        // pointer stays valid after this method returns.
        AskYesNo(this, action, 0, fineText);
        break;
    }
    case kOptionsActionSimu: {
        GServiceFlash& flash = GetFlashService();
        qvFlashHandle general = flash.GetPlayerByName("GENERAL");
        qvSysMutexLock hold(flash.flashLock);
        if (!general || !qvFlashTargetExists(general, "/simu_avert")) {
            HandleAnswer(0, kOptionsActionSimu);  // no warning to show: taken as read
            break;
        }
        // The hide is made under its own reason number, and HandleAnswer must use the same number
        // to lift it.
        flash.SetMovieStateByName(kMovieName, kFlashMaskHide, kOptionsSimuHideReason, false);
        flash.popup.AwaitAnswer(this, kOptionsActionSimu);  // the warning's button answers as a pop-up's
        qvFlashGotoLabel(general, "open", "/simu_avert", true);
        break;
    }
    default: break;
    }
}

// An answer of 0 is yes. Yes leaves a request and asks for the close; nothing is carried out here
// except the payment of the fine.
void PC_Options::HandleAnswer(int32_t answer, int32_t action) {
    switch (action) {
    case kOptionsActionNewGame:
        if (answer == 0) {
            closeRequested = closing = true;
            request = kFrontEndNewGame;
        }
        break;
    case kOptionsActionQuit:
        if (answer == 0) {
            // Paid only on this last yes: a player who accepts the fine and then declines to quit
            // keeps the money.
            PayPoliceFine();
            closeRequested = closing = true;
            request = kFrontEndQuit;
        } else {
            request = kFrontEndNone;  // no quit left pending behind the open menu
        }
        break;
    case kOptionsActionProfile:
        if (answer == 0) {
            PayPoliceFine();
            OpenProfilePage();
        }
        break;
    case kOptionsActionFine:
        if (answer == 0) {
            // Accepting the fine charges nothing yet; it leads to the real question, for which
            // request still says whether a quit was meant.
            RequestAction(request == kFrontEndQuit ? kOptionsActionQuit : kOptionsActionProfile);
        } else {
            request = kFrontEndNone;
        }
        break;
    case kOptionsActionSimu:
        // Whatever the answer, the options movie is shown again and the game goes on, because the
        // warning is only a notice.
        GetFlashService().SetMovieStateByName(kMovieName, kFlashMaskHide, kOptionsSimuHideReason, true);
        request = kFrontEndContinue;
        closeRequested = closing = true;
        break;
    default: break;
    }
}

// Setting profilePageShown makes CloseRootLabels send the closing label to "/profile" as well as
// to the root menu.
void PC_Options::OpenProfilePage() {
    {
        qvSysMutexLock hold(GetFlashService().flashLock);
        for (const char* clip : {"/help", "/profile", "/menus", "/menus/ss_menus/ssm", "/menus/ss_menus/ssm2"}) {
            SetClipVisible(movie, clip, false);
        }
        GotoLabel(movie, "default", "/profile", false);
    }
    HideRoot();
    profilePageShown = true;
    closeRequested = closing = true;
}

// ---- the countdown ------------------------------------------------------------------------------

void PC_Options::RequestQuit(int32_t frames) {
    // Twenty steps take a countdown of 20 down to 0, and the next one acts, provided no pop-up is
    // up. Until then CanOpenRoot keeps the menu shut.
    countdown = frames;
    countdownRequest = kFrontEndQuit;
}

void PC_Options::RequestProfileChange(int32_t frames) {
    countdown = frames;
    countdownRequest = kFrontEndChangeProfile;
}

// Leaves request alone, so whatever is already pending there is carried out when the menu has
// closed.
void PC_Options::RequestClose() { closeRequested = closing = true; }

// Above 0 it only counts; at 0 it acts once and returns to kOptionsNoCountdown, which is -1 and
// means idle.
void PC_Options::StepCountdown() {
    if (countdown > 0) {
        --countdown;
        return;
    }
    // At 0 the step is retried on later updates until no pop-up is busy or showing, so the program
    // does not quit or restart under an open question.
    if (countdown != 0 || g_flashPopupBusy || GetFlashService().popup.state != kPopupNone) {
        return;
    }
    countdown = kOptionsNoCountdown;
    if (countdownRequest == kFrontEndQuit) {
        qvLogInfo(g_gameLibrary, "PC_Options: the player quits");
        GMLoginPC::QuitProgram();
    } else {
        GMLoginPC::RestartWithProfile(chosenProfileKey);
    }
    countdownRequest = kFrontEndNone;
}
