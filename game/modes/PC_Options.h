#pragma once
// "PC_Options", the last service: it owns the options movie "CONFIGPC" on every screen. The pause key
// opens its root menu "/options_root" (resume, new game, profiles, options, simulation warning, quit);
// the choices ask their yes/no questions through the general movie's pop-up (an outstanding police fine
// is paid before leaving); a confirmed quit or profile change is carried out after a countdown through
// the login mode. While the root menu is open over a driving mode, the mode stays paused behind it.
// The options pages belong to the "Options" manager, which sees every command of the movie first. The
// key-map page and the profile screen are not built yet: their commands are refused, and the root shows
// again when the movie leaves them ("opou").

#include <cstdint>

#include "flash/FlashPopup.h"
#include "flash/GServiceFlash.h"
#include "frame/FrontEndOptions.h"
#include "hud/Options.h"
#include "qvFlash/qvFlash.h"

class CarInfringement;

constexpr int32_t kOptionsNoCountdown = -1;
constexpr int32_t kOptionsQuitFrames = 20;    // the login counts as many before it quits
constexpr int32_t kOptionsProfileFrames = 2;  // and before it leaves
constexpr uint64_t kOptionsSimuUnlockId = 5937472;
constexpr int32_t kOptionsSimuHideReason = 2;  // "CONFIGPC" hides behind the simulation warning

// The confirmations, each the context of its pop-up.
enum OptionsAction : int32_t {
    kOptionsActionNewGame = 0,
    kOptionsActionQuit = 1,
    kOptionsActionProfile = 2,
    kOptionsActionFine = 4,
    kOptionsActionSimu = 5,
};

// The confirmations' texts.
constexpr uint64_t kOptionsNewGameText = 61666810;
constexpr uint64_t kOptionsQuitText = 60666810;
constexpr uint64_t kOptionsProfileText = 55866810;
constexpr uint64_t kOptionsFineText = 54872468;
constexpr uint64_t kOptionsFineRecordText = 53872468;  // when the police hold records of the player

// Which items of the root menu are offered.
struct OptionsRootItems {
    int32_t resume = 0;      // "isReco"
    int32_t simulation = 0;  // "isSimu"
    int32_t newGame = 0;     // "isNgam"
    int32_t profiles = 0;    // "isProf"
    int32_t options = 0;     // "isOpti"
    int32_t quit = 1;        // "isQuit": always
};
// The items for a mode and the player's game state (1 while a game is loaded, else 0).
OptionsRootItems RootItemsFor(int32_t mode, int32_t gameState);

class PC_Options : public FrontEndOptions, public CFlashListener, public FlashPopupListener {
public:
    PC_Options();
    ~PC_Options() override;

    bool Init(GApplication* app) override;
    void Start() override;
    void Update(float dt, float t) override;
    void Stop() override;
    void Term() override;

    // ---- the "CONFIGPC" movie ----
    bool OnCommand(const char* command, qvFlashHandle player) override;
    bool OnDisplayTimeOut(const char* command) override { return optionsScreen.OnCommand(command, movie); }
    void OnPopupResult(int32_t answer, int32_t context, int32_t group) override { OnAnswer(answer, context); }
    // Kept for the next Update, which handles it first.
    void OnAnswer(int32_t answer, int32_t action);

    // ---- the root menu ----
    void ShowRoot();
    void HideRoot();
    // The general movie's overlays (achievements, rewards, news, subtitles, tutorial, jail) show or hide.
    void SetOverlaysVisible(bool visible);
    void SetRootItems() override;
    void OpenRootMenu() override;
    void CloseRootMenu() override;
    void CloseRootLabels();
    void MenuChoice(int32_t choice);
    void RequestAction(int32_t action);
    void HandleAnswer(int32_t answer, int32_t action);
    void OpenProfilePage();
    // The police fine the player owes, as shown: the police manager's fine, at most the player's money.
    int32_t PoliceFineShown();
    void PayPoliceFine();

    // ---- the countdown ----
    void RequestQuit(int32_t frames);
    void RequestProfileChange(int32_t frames);
    void RequestClose();
    void StepCountdown();

    // ---- the pause key ----
    // Whether the root menu may open now: enabled, the mode not busy, no quit pending or counting down,
    // no fade.
    bool CanOpenRoot() const;
    void OnPauseKey();

    bool enabled = true;
    bool rootOpen = false;
    bool subPageOpen = false;
    bool releaseHolds = false;
    bool closeRequested = false;
    bool closing = false;
    int32_t request = kFrontEndNone;
    int32_t countdown = kOptionsNoCountdown;
    int32_t countdownRequest = kFrontEndNone;
    qvFlashHandle movie = nullptr;
    bool profilePageShown = false;
    bool confirmProfileChange = false;
    bool answerPending = false;
    int32_t pendingAnswer = 0;
    int32_t pendingAction = 0;
    bool simulationChoice = false;  // the player chose the simulation warning's way
    char fineText[256] = {};  // the fine question with its amount
    Options optionsScreen;
    // Writes the player settings into the current profile's save (the application's common data).
    bool (*writeSettings)() = nullptr;

private:
    void BindMovie();
    bool Refuse();  // plays "wrong"; false
    // The seven offence values capped as the police count them, and the fine they cost.
    static int32_t ComputeFine(CarInfringement& record);
};

PC_Options& GetPCOptions();
