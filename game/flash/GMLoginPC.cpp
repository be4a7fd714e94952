/*
 * Runs the login as a state machine that Update advances one state per frame: front end, choice,
 * profile, then a wait for the front end's request. A request leads to a restart with another
 * profile, to the program's end, or into the game, with an online login first where one can be
 * started. Requests arrive through the shared front-end options; results go out through the player
 * data and the application's next game mode. The paths into the game set Countdown beforehand,
 * because its reaching 0 ends the mode.
 */
#include "flash/GMLoginPC.h"

#include <cstring>

#include "flash/GMVideoBumper.h"
#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "frame/GameModeNames.h"
#include "frame/FrontEndOptions.h"
#include "online/CActionListDatabase.h"
#include "online/GServiceOnline.h"
#include "player/GServicePlayerData.h"
#include "player/MngAchievements.h"
#include "qvFile/qvFileProfileManager.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysTime.h"
#include "scenaric/GServiceScenaric.h"

namespace {

GMLoginPC* g_currentLogin = nullptr;

constexpr uint32_t kLoginTransitionFlags = 0x02;  // no warm-up frames

void EvaluateAchievements() {
    GetPlayerDataService().GetPlayer()->GetAchievements()->Update(kAchvEventsAll);
}

// The listed profile whose key is the last-used one, else the first of the list.
uint64_t LastUsedProfile(qvFileProfileManager& profiles) {
    const uint64_t lastUsed = profiles.GetCurrentId();
    if (profiles.GetNameOfId(lastUsed)) {
        return lastUsed;
    }
    // Needs a list with at least one entry; SelectProfile returns before this call when the count
    // is 0.
    return profiles.GetIdOfName(profiles.GetName(0));
}

// A forced login does not count: following it would lead from the login straight back to the
// login.
bool HasForcedMode(const GApplication& app) { return app.forcedMode && app.forcedModeId != GAME_MODE_LOGIN; }

// The mode after the login: a forced mode, else the one the front end named, else the player's house.
void NameFollowingMode() {
    GApplication* app = GetApplication();
    if (!app) {
        return;
    }
    if (HasForcedMode(*app)) {
        app->SetNextGameMode(app->forcedModeId);
    } else if (app->currentModeId == GAME_MODE_LOGIN) {
        app->SetNextGameMode(GAME_MODE_LIVING);
    }
}

}  // namespace

GMLoginPC::GMLoginPC() {
    transitionFlags = kLoginTransitionFlags;
    g_currentLogin = this;
}

GMLoginPC::~GMLoginPC() {
    GetOptionsService().frontEndShown = true;
    // If a restarted login is built before the old one is destroyed, the pointer already names the
    // new one and must stay.
    if (g_currentLogin == this) {
        g_currentLogin = nullptr;
    }
}

GMLoginPC* GMLoginPC::GetCurrent() { return g_currentLogin; }

void GMLoginPC::Enter() {
    if (GApplication* app = GetApplication()) {
        // Undoes the lock that RestartWithProfile sets when it sends the game back here.
        app->modeSwitchLocked = false;
    }
    GetScenaricService().backToLogin = false;  // back from a trailer video, if one played
    State = LOGIN_STATE_FRONT_END;
    EvaluateAchievements();
}

void GMLoginPC::Leave() {
    // The profile's achievements are evaluated as the game goes on.
    EvaluateAchievements();
}

// Each call handles one state, so a new State is acted on at the next call. NONE matches no case:
// a mode that was never entered idles.
void GMLoginPC::Update(float dt, float t) {
    static_cast<void>(dt);
    static_cast<void>(t);
    FrontEndOptions& frontEnd = GetOptionsService();
    switch (State) {
        case LOGIN_STATE_FRONT_END:
            State = LOGIN_STATE_CHOICE;
            break;
        case LOGIN_STATE_CHOICE:
            if (frontEnd.passThrough) {
                StartNewGame();
                GetPlayerDataService().GetPlayer()->profileReady = true;
                frontEnd.passThrough = false;
                State = LOGIN_STATE_LEAVING;
            } else {
                State = LOGIN_STATE_PROFILE;
            }
            break;
        case LOGIN_STATE_PROFILE:
            SelectProfile();
            break;
        case LOGIN_STATE_REQUEST:
            DispatchRequest();
            break;
        case LOGIN_STATE_ONLINE:
            WaitOnlineLogin();
            break;
        case LOGIN_STATE_LEAVING:
            CountDown();
            // A countdown of 2 gives 1 on the first frame here, then 0 and the quit. The test is
            // for exactly 0, so a Countdown still at its initial -1 requests nothing.
            if (Countdown == 0) {
                RequestQuit();
            }
            break;
        case LOGIN_STATE_QUITTING:
            CountDown();
            // Accepts a negative count too. Once the count has run out, the test repeats each
            // frame until the worker is idle.
            if (Countdown <= 0 && (!GetApplication() || GetApplication()->IsWorkerIdle())) {
                QuitProgram();
            }
            break;
        default:
            break;
    }
}

void GMLoginPC::CountDown() {
    if (Countdown > 0) {
        --Countdown;
    }
}

// The player data starts from its defaults; the last-used profile (or the first one, or a new
// "default" profile on a first start) is opened and its newest save loaded.
void GMLoginPC::SelectProfile() {
    GServicePlayerData& playerData = GetPlayerDataService();
    CPlayerData& player = *playerData.GetPlayer();
    qvFileProfileManager& profiles = *qvFileGetProfileManager();
    playerData.ResetDefaults(true);
    player.profileReady = true;
    profileCreated = false;
    if (profiles.GetCount() == 0) {
        // With no profile listed, the last logged name is tried first, and the marker read after
        // that load decides whether this is a first start.
        profiles.Select(profiles.GetIdOfName(playerData.lastLoggedName));
        playerData.LoadProfileData();
        if (playerData.GetFirstStartMarker() == kLoginFirstStartMarker && profiles.Add(kDefaultProfileName)) {
            const uint64_t created = profiles.GetIdOfName(kDefaultProfileName);
            profiles.Select(created);
            profiles.SetCurrent(created);
            profileCreated = true;
            qvLogInfo(g_gameLibrary, "GMLoginPC: first start, profile \"%s\" created", kDefaultProfileName);
            playerData.RequestAutoSave(kAutoSaveEventNow);
        }
    }
    if (profiles.GetCount() == 0) {
        // The profile screen makes the first profile; the player's request comes from it.
        GetOptionsService().frontEndShown = true;
        State = LOGIN_STATE_REQUEST;
        return;
    }
    const uint64_t chosen = LastUsedProfile(profiles);
    profiles.Select(chosen);
    if (!profileCreated) {
        const bool loaded = playerData.LoadProfileData();
        qvLogInfo(g_gameLibrary, "GMLoginPC: profile \"%s\" %s", profiles.GetSelectedName(),
                  loaded ? "loaded its save" : "has no save that loads");
        // A failed load alone is not enough: a profile that has a save keeps it, as no new one is
        // requested over it.
        if (!loaded && playerData.ProfileHasNoSave()) {
            // Made by a run that ended before its first save: it gets that save now, as a new profile does.
            qvLogInfo(g_gameLibrary, "GMLoginPC: profile \"%s\" has no save yet: its first save is written",
                      profiles.GetSelectedName());
            playerData.RequestAutoSave(kAutoSaveEventNow);
        }
    }
    EvaluateAchievements();
    // The order matters, as each name feeds the next: a new "default" profile with an empty
    // nickname and record ends up with "default" in the nickname, the record and the last logged
    // name.
    if (playerData.options.nickname[0] == '\0') {
        playerData.SetNickname(profiles.GetSelectedName());
    }
    // A profile whose save has no name yet (a new one, or one made before its first save) takes it.
    if (player.playerRecord.profileName[0] == '\0') {
        player.playerRecord.SetName(playerData.options.nickname);
    }
    // The last logged name keeps the nickname's first 15 characters.
    memcpy(playerData.lastLoggedName, playerData.options.nickname, sizeof playerData.lastLoggedName - 1);
    playerData.lastLoggedName[sizeof playerData.lastLoggedName - 1] = '\0';
    playerData.SetOnline(false);
    State = LOGIN_STATE_REQUEST;
}

// A request from the front end wins over a forced mode, which fills in when there is none.
void GMLoginPC::DispatchRequest() {
    FrontEndOptions& frontEnd = GetOptionsService();
    GApplication* app = GetApplication();
    int32_t request = frontEnd.GetFrontEndRequest();
    if (request == kFrontEndNone && app && HasForcedMode(*app)) {
        request = kFrontEndContinue;  // a forced mode follows the login at once
    }
    if (request == kFrontEndNone) {
        return;
    }
    // Cleared before it is carried out, so one request acts once. LEAVING is the default outcome;
    // the cases that need another state overwrite it.
    frontEnd.ClearFrontEndRequest();
    State = LOGIN_STATE_LEAVING;
    switch (request) {
        case kFrontEndContinue:
            ContinueGame();
            break;
        case kFrontEndNewGame:
            StartNewGame();
            if (StartOnlineLogin()) {
                State = LOGIN_STATE_ONLINE;
            }
            break;
        case kFrontEndQuit:
            Countdown = kLoginQuitFrames;
            if (GetPlayerDataService().GetPlayer()->saveRequest != 0) {
                GetPlayerDataService().RequestAutoSave(kAutoSaveEventNow);
            }
            State = LOGIN_STATE_QUITTING;
            break;
        case kFrontEndChangeProfile:
            // Countdown is not touched: RestartWithProfile asks the current mode to quit itself.
            RestartWithProfile(frontEnd.chosenProfileKey);
            break;
        default:
            QV_LOG_WARN(g_gameLibrary, "GMLoginPC: front-end request %d is unknown", request);
            // The unknown request is already cleared, so the warning comes once and the wait goes
            // on.
            State = LOGIN_STATE_REQUEST;
            break;
    }
}

// The countdown is set even when an online login follows: it stands still during that state, and
// WaitOnlineLogin does not set it.
void GMLoginPC::ContinueGame() {
    NameFollowingMode();
    Countdown = kLoginLeaveFrames;
    if (StartOnlineLogin()) {
        State = LOGIN_STATE_ONLINE;
    }
}

// If the mode is already on its way out, the mode named before stands. The login is started before
// anything else changes, so on false State, Countdown and the next mode are as they were.
bool GMLoginPC::LeaveThroughOnlineLogin(int32_t next) {
    if (State == LOGIN_STATE_ONLINE || State == LOGIN_STATE_LEAVING) {
        return true;  // already on its way out
    }
    if (!StartOnlineLogin()) {
        return false;
    }
    if (GApplication* app = GetApplication()) {
        app->SetNextGameMode(next);
    }
    Countdown = kLoginLeaveFrames;
    State = LOGIN_STATE_ONLINE;
    return true;
}

// The login state is cleared before the connect so that the clearing cannot wipe the new login's
// answer. The clock starts before it as well, so time spent connecting counts towards the wait.
bool GMLoginPC::StartOnlineLogin() {
    GServiceOnline& online = GetOnlineService();
    if (!online.NamesUserDatabase()) {
        return false;
    }
    online.ClearLoginState();
    onlineStartTick = qvSysTickCount();
    onlineLoggedIn = false;
    if (!online.ConnectToGameServer(0)) {
        qvLogInfo(g_gameLibrary, "GMLoginPC: the login to %s could not be sent: offline", online.serverHost);
        return false;
    }
    return true;
}

// The login's answer, then (logged in) the discovery's, each waited for while the frames go on, at most
// 15 s in all; then the net configuration's download starts and the mode leaves.
void GMLoginPC::WaitOnlineLogin() {
    GServiceOnline& online = GetOnlineService();
    // One start tick serves both waits: a login answered after 14 s leaves the discovery 1 s.
    const bool late = qvSysTickCount() - onlineStartTick >= kLoginOnlineWaitMs;
    if (!onlineLoggedIn) {
        const bool finished = CActionListDatabase::loginFinished;
        if (!finished && !late) {
            return;
        }
        // An answer present on the frame the time runs out still counts, since lateness matters
        // only for an unfinished login.
        const bool loggedIn = finished && CActionListDatabase::loginDataReceived;
        GetPlayerDataService().SetOnline(loggedIn);
        qvLogInfo(g_gameLibrary, "GMLoginPC: %s",
                  loggedIn ? "logged in online" : (finished ? "login failed: offline" : "no answer to the login: offline"));
        if (!loggedIn) {
            State = LOGIN_STATE_LEAVING;
            return;
        }
        onlineLoggedIn = true;
    }
    const CSysMessageRequestRPCHandlersEx& discovery = online.requests.discovery;
    if (!discovery.IsDone() && !late) {
        return;
    }
    online.requests.DownloadNetConfig(kNetConfigName);
    online.SendUserStatistics();
    State = LOGIN_STATE_LEAVING;
}

// Serves the pass-through and the new-game request alike. It sets Countdown but leaves State
// alone, so the move to a leaving state is the caller's.
void GMLoginPC::StartNewGame() {
    GServicePlayerData& playerData = GetPlayerDataService();
    playerData.StartNewGame(true);
    playerData.CreateProfile();
    playerData.DeleteProfileSaves();
    EvaluateAchievements();
    NameFollowingMode();
    Countdown = kLoginLeaveFrames;
}

// Setting the current key makes the next login's LastUsedProfile choose this profile, provided the
// key is listed. The lock holds until that login's Enter lifts it.
void GMLoginPC::RestartWithProfile(uint64_t profileKey) {
    qvFileProfileManager& profiles = *qvFileGetProfileManager();
    profiles.Select(profileKey);
    profiles.SetCurrent(profileKey);
    if (GameMode* mode = GetCurrentGameMode()) {
        mode->RequestQuit();
    }
    if (GApplication* app = GetApplication()) {
        app->SetNextGameMode(GAME_MODE_LOGIN);
        app->modeSwitchLocked = true;
    }
}

namespace {
constexpr const char* kIntroVideos[] = {"Trailer.bik", "IntroMRV.bik"};
constexpr int32_t kIntroVideoCount = 2;
constexpr int32_t kModeAfterIntroVideo = 24;
}  // namespace

int32_t GMLoginPC::nextVideo = 0;

void GMLoginPC::PlayNextVideo() {
    // nextVideo is public, so a value outside 0..1 starts again at 0. After index 1 comes (1 + 1)
    // % 2 = 0.
    const int32_t index = nextVideo >= 0 && nextVideo < kIntroVideoCount ? nextVideo : 0;
    nextVideo = (index + 1) % kIntroVideoCount;
    SetVideoRequest(kIntroVideos[index], kModeAfterIntroVideo);
    GetVideoRequest().skippable = true;
    GetScenaricService().backToLogin = true;  // the video ends at the login
    if (GameMode* mode = GetCurrentGameMode()) {
        mode->RequestQuit();
    }
    if (GApplication* app = GetApplication()) {
        app->SetNextGameMode(GAME_MODE_VIDEOBUMPER);
    }
}

void GMLoginPC::QuitProgram() {
    if (GameMode* mode = GetCurrentGameMode()) {
        mode->RequestQuit();
    }
    if (GApplication* app = GetApplication()) {
        app->quit = true;
    }
}
