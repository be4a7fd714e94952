/*
 * Runs the life cycle of the one player-data service and decides when an autosave is due. Init
 * rebuilds the player object, publishes it through two pointers and sets default options; Stop
 * resets that object, and Term withdraws the pointers so a later Init can start over. Saving
 * itself is delegated to callbacks held for the whole program, and questions about other services
 * go through the hook table, with a fallback where a hook is missing.
 */
#include "player/GServicePlayerData.h"

#include <cstring>

#include "frame/GApplication.h"
#include "frame/GFrameHost.h"
#include "frame/GameModeNames.h"
#include "player/GSDevice.h"

namespace {
GServicePlayerData::SaveRequester g_saveRequester = nullptr;
GServicePlayerData::SaveDiscarder g_saveDiscarder = nullptr;
GServicePlayerData::TutorialStateReader g_tutorialStateReader = nullptr;

constexpr int32_t kTutorialIdle = 0;
constexpr int32_t kTutorialDone = 13;

// Returns the shared table by reference, so a hook installed later is seen at the next call.
const GPlayerDataHooks& g_hooks() { return GServicePlayerData::GetHooks(); }
}  // namespace

int32_t CurrentModeId() {
    if (GServicePlayerData::GetHooks().currentMode) {
        return GServicePlayerData::GetHooks().currentMode();
    }
    const GApplication* app = GetApplication();
    return app ? app->currentModeId : -1;
}

GServicePlayerData& GetPlayerDataService() {
    static GServicePlayerData service;
    return service;
}

void GServicePlayerData::SetSaveRequester(SaveRequester requester) { g_saveRequester = requester; }
void GServicePlayerData::SetSaveDiscarder(SaveDiscarder discarder) { g_saveDiscarder = discarder; }
void GServicePlayerData::SetTutorialStateReader(TutorialStateReader reader) { g_tutorialStateReader = reader; }

int32_t GServicePlayerData::ReadTutorialState() { return g_tutorialStateReader ? g_tutorialStateReader() : 0; }

bool GServicePlayerData::Init(GApplication* app) {
    // A repeated call leaves player, options and autosave state untouched, and skips the base Init
    // too.
    if (initialised) {
        return true;
    }
    online = false;
    autoSaveState = 0;
    livingMarker = false;
    player = CPlayerData();
    playerToSave = &player;
    playerObject = &player;
    initialised = true;
    player.Init();
    // The device script has registered its actions by now: every one starts at its default binding,
    // and the actions take it at once, a one-letter key as the current keyboard layout types it.
    options.keyMap.ResetToDefaults();
    GetDeviceService().ApplyKeyMap();
    // Steps count from 1, so step 1 gives 0; the cast prevents an integer division that would drop
    // the fraction.
    options.padSensitivity = (kDefaultPadSensitivityStep - 1) / static_cast<float>(kPadSensitivitySteps);
    options.barSensitivity = 0.5f;
    options.mouseSensitivity = 0.5f;
    options.seatHeight = g_hooks().seatHeight ? g_hooks().seatHeight() : 0.0f;
    options.seatPosition = g_hooks().seatPosition ? g_hooks().seatPosition() : 0.0f;
    const bool named = options.nickname[0] != '\0';
    // Listeners are told only when the presence of a nickname flips, not when its text differs.
    if (named != hasProfileName) {
        hasProfileName = named;
        Notify(0);
    }
    CreateProfile();
    return GService::Init(app);
}

void GServicePlayerData::Stop() {
    if (playerObject) {
        playerObject->Reset();
    }
    qvSysMutexLock held(lock);
    timeStamp = kServiceTimeStampReset;
    timeStampFlag = 1;
}

void GServicePlayerData::Term() {
    if (!initialised) {
        return;
    }
    player.Term();
    // With the pointer cleared, a Stop after Term skips the player's Reset.
    playerObject = nullptr;
    playerToSave = nullptr;
    initialised = false;
}

bool GServicePlayerData::IsSavingEnabled() const {
    const GApplication* app = GetApplication();
    // Without an application or a host, storage counts as ready and the profile flag alone
    // decides.
    return player.profileReady && (!app || !app->GetHost() || app->GetHost()->IsProfileStorageReady());
}

bool GServicePlayerData::IsQuitting() const { return g_hooks().isQuitting && g_hooks().isQuitting(); }

void GServicePlayerData::ShowWaitingMessage(uint32_t textId, float seconds) const {
    if (g_hooks().showWaitingMessage) {
        g_hooks().showWaitingMessage(textId, seconds);
    }
}

bool GServicePlayerData::IsLivingModeException() const {
    const int32_t tutorial = g_tutorialStateReader ? g_tutorialStateReader() : kTutorialIdle;
    // States 0 and 13 both count as inactive: at 5 the tutorial is running, so the living mode
    // gets no exception and its autosave may go ahead.
    const bool tutorialActive = tutorial != kTutorialIdle && tutorial != kTutorialDone;
    return CurrentModeId() == GAME_MODE_LIVING && !livingMarker && !tutorialActive;
}

bool GServicePlayerData::IsAutoSaveDue() const {
    const int32_t mode = CurrentModeId();
    // State 2 alone passes, and merely asking does not disarm it.
    return autoSaveEnabled && mode != GAME_MODE_LOGIN && mode != GAME_MODE_VIDEOBUMPER &&
           !IsLivingModeException() && autoSaveState == kAutoSaveArmed;
}

// The file devices report no busy state until the save storage lands.
void GServicePlayerData::DiscardSave() {
    if (g_saveDiscarder) {
        g_saveDiscarder();
    }
}

bool GServicePlayerData::Save() {
    if (g_saveRequester) {
        g_saveRequester();
    }
    return true;
}

