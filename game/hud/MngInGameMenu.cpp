/*
 * Drives the in-game menu, a clip of the HUD's Flash movie, from the player's controls and the
 * movie's own four-letter commands. Update advances a private clock, turns presses into pages,
 * refreshes the visible page and expires whatever is past its deadline. Opening and closing are
 * handshakes: OpenPage and Close start a movie label and set a transitional state, which OnCommand
 * settles when the movie answers. Requests from other players share one message clip and, while
 * pending, block the menu's controls but not the minimap zoom. Movie calls take the Flash lock and
 * driving options the physics lock.
 */
#include "hud/MngInGameMenu.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/AiCopMng.h"
#include "audio/FlashSounds.h"
#include "camera/CCameraGPS.h"
#include "camera/GSCamera.h"
#include "cars/CarState.h"
#include "cars/GServiceCarState.h"
#include "data/GServiceDatabase.h"
#include "effects/MngFade.h"
#include "flash/GServiceFlash.h"
#include "flash/MngFlashLocalize.h"
#include "frame/GSTimer.h"
#include "frame/GameMode.h"
#include "hud/Hud.h"
#include "physics/GServicePhysics.h"
#include "player/CPlayerData.h"
#include "player/GSDevice.h"
#include "player/GServicePlayerData.h"
#include "player/MngAchievements.h"
#include "qvDev/qvDev.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvSys/qvSysMutex.h"
#include "vehicle/PlayerControls.h"

namespace {

MngInGameMenu* g_inGameMenu = nullptr;

// Indexed by page number, and also the words exchanged with the movie through /:WhatMenu, so order
// and spelling must match both the page constants and the movie.
const char* const kPageNames[kInGameMenuPages] = {"", "players", "radio", "driving", "windows", "chrono"};
// Localized text ids indexed by driving help level. DrivingHelpText returns 0 for a level outside
// the table, which RefreshDrivingHelpText takes as nothing to show.
constexpr uint64_t kDrivingHelpTexts[kDrivingHelpLevelCount] = {53635810, 54635810, 55635810, 62385810};
constexpr const char* kMenuClip = "/HUD/menu_ig";
constexpr const char* kMessageClip = "/HUD/msg_ig";
constexpr const char* kMessageChoice = "/HUD/msg_ig/msg";
constexpr int32_t kMaxMinutes = 99;
// This is 3.6 times the 0.62150407 miles per kilometre that the GPS also uses, so both displays
// agree on the mile.
constexpr float kMetresPerSecondToMph = 2.2374146f;
constexpr const char* kChronoReadouts[] = {"/:cur_0_100_i", "/:cur_0_100_m", "/:cur_q_mile_i",    "/:cur_q_mile_m",
                                           "/:cur_100_0_i", "/:cur_100_0_m", "/:cur_max_speed_i", "/:cur_max_speed_m"};

// True for the activation of the control, where Held stays true for as long as it is active. A
// slot with no action bound counts as not pressed in both.
bool Pressed(int32_t slot) {
    const qvDevAction* action = GetPlayerAction(0, slot);
    return action && action->WasActivated();
}

bool Held(int32_t slot) {
    const qvDevAction* action = GetPlayerAction(0, slot);
    return action && action->IsActive();
}

// Null without a player car, so callers must test the result before touching the vehicle.
qvPhysVehicle* PlayerVehicle() {
    CarState* car = GetCarStateService().GetPlayerCarState();
    return car ? car->GetPhysVehicle() : nullptr;
}

// A reward still pending keeps the chronometer locked.
bool ChronoLocked() {
    // Without player data there is no reward to wait for, and the chronometer counts as unlocked.
    CPlayerData* player = GetPlayerDataService().GetPlayer();
    return player && player->GetAchievements()->IsRewardPending(kChronoUnlockId);
}

}  // namespace

MngInGameMenu::MngInGameMenu() { g_inGameMenu = this; }

MngInGameMenu::~MngInGameMenu() {
    // A newer menu may already have taken the pointer in its constructor. Clearing it
    // unconditionally would unpublish that one when the older is destroyed.
    if (g_inGameMenu == this) {
        g_inGameMenu = nullptr;
    }
}

MngInGameMenu* MngInGameMenu::Current() { return g_inGameMenu; }

const char* MngInGameMenu::PageName(int32_t index) {
    return index >= 0 && index < kInGameMenuPages ? kPageNames[index] : "";
}

// Entry 0 stands for no page and is skipped, so it is never returned. A null or unknown name gives
// -1, which the igme command turns into kMenuPageNone.
int32_t MngInGameMenu::PageOfName(const char* name) {
    for (int32_t i = 1; i < kInGameMenuPages; ++i) {
        if (name && strcmp(name, kPageNames[i]) == 0) {
            return i;
        }
    }
    return -1;
}

// Works on whole hundredths so that the three fields agree: 83.456 s becomes 8345, then 83 whole
// seconds, shown as 1, "23" and "45". Negative times read as zero.
ChronoReadout MngInGameMenu::FormatChrono(float seconds) {
    ChronoReadout out;
    if (seconds < 0.0f) {
        seconds = 0.0f;
    }
    const int32_t hundredths = static_cast<int32_t>(seconds * 100.0f);  // cut, not rounded
    const int32_t whole = hundredths / 100;
    const int32_t minutes = whole / 60;
    // Only the minutes stop at 99, while the seconds go on turning: 6005 s is 100 min 5 s and
    // reads 99, "05".
    out.minutes = minutes > kMaxMinutes ? kMaxMinutes : minutes;
    snprintf(out.seconds, sizeof out.seconds, "%02d", whole % 60);
    snprintf(out.hundredths, sizeof out.hundredths, "%02d", hundredths % 100);
    return out;
}

uint64_t MngInGameMenu::DrivingHelpText(int32_t level) {
    return level >= 0 && level < kDrivingHelpLevelCount ? kDrivingHelpTexts[level] : 0;
}

// Wraps at both ends for a step of one: -1 from level 0 gives the last level, and +1 from the last
// gives 0.
int32_t MngInGameMenu::NextDrivingHelpLevel(int32_t level, int32_t step) {
    const int32_t next = level + step;
    if (next < 0) {
        return kDrivingHelpLevelCount - 1;
    }
    return next >= kDrivingHelpLevelCount ? 0 : next;
}

// ---- the movie ----

bool MngInGameMenu::HasClip(const char* path) const {
    // Without a movie this answers false and the setters below do nothing, so callers need no
    // check of their own.
    if (!player) {
        return false;
    }
    GServiceFlash& flash = GetFlashService();
    // The lock covers a single call. A caller that sets a variable and then jumps to a label takes
    // it twice, and other threads may use the movie in between.
    qvSysMutexLock hold(flash.flashLock);
    return qvFlashTargetExists(player, path);
}

void MngInGameMenu::GotoLabel(const char* path, const char* label, bool play) const {
    if (!player) {
        return;
    }
    GServiceFlash& flash = GetFlashService();
    qvSysMutexLock hold(flash.flashLock);
    qvFlashGotoLabel(player, label, path, play);
}

void MngInGameMenu::SetString(const char* path, const char* text) const {
    if (!player) {
        return;
    }
    GServiceFlash& flash = GetFlashService();
    qvSysMutexLock hold(flash.flashLock);
    qvFlashSetVariableString(player, path, text);
}

void MngInGameMenu::SetInt(const char* path, int32_t value) const {
    if (!player) {
        return;
    }
    GServiceFlash& flash = GetFlashService();
    qvSysMutexLock hold(flash.flashLock);
    qvFlashSetVariableInt(player, path, value);
}

// The help text is written again because a newly attached movie has not been given the current
// level yet.
void MngInGameMenu::SetPlayer(qvFlashHandle movie) {
    player = movie;
    RefreshDrivingHelpText();
}

void MngInGameMenu::RefreshDrivingHelpText() {
    MngFlashLocalize* localize = MngFlashLocalize::Get();
    // The level is copied out under the physics lock, which the inner scope releases before the
    // Flash lock is taken. The two are thus never held together here, which avoids a lock-order
    // deadlock.
    int32_t level = 0;
    {
        GServicePhysics& physics = GetPhysicsService();
        qvSysMutexLock hold(physics.lock);
        level = physics.playerDrivingOptions.drivingHelpLevel;
    }
    const uint64_t text = DrivingHelpText(level);
    if (!player || !localize || text == 0) {
        return;
    }
    GServiceFlash& flash = GetFlashService();
    qvSysMutexLock hold(flash.flashLock);
    localize->SetVariableText(player, "/:DVLevel", text, kNoLocalizeArguments);
}

// ---- opening and closing ----

bool MngInGameMenu::CanOpen() const {
    if (!player || !menuInput) {
        return false;
    }
    const GameMode* mode = GetCurrentGameMode();
    if (GetTimer().currentScale <= 0.0f || (mode && mode->quitRequested)) {
        return false;  // paused, or the mode is on its way out
    }
    const MngFade* fade = MngFade::Current();
    if (fade && (fade->flags & kMngFadeRunning)) {
        return false;
    }
    const CarState* car = GetCarStateService().GetPlayerCarState();
    // Having no player car does not prevent opening; a car whose aiIdle is set does.
    return !car || !car->aiIdle;
}

// The result says whether opening was allowed, not whether the page is showing: it is also true
// when the clip is missing or another page is already open, and in both cases nothing changes.
bool MngInGameMenu::OpenPage(int32_t next) {
    if (!CanOpen()) {
        return false;
    }
    if (!HasClip(kMenuClip)) {
        return true;
    }
    if (page == kMenuPageNone) {
        // The page name has to be in the movie before the open label plays, since the movie is
        // told which page to show through this variable.
        SetString("/:WhatMenu", PageName(next));
        GotoLabel(kMenuClip, "open", true);
        page = next;
        state = kMenuOpening;
        PushCloseTime();
    } else if (page == next) {
        // Asking again for the page already open just keeps it open longer.
        PushCloseTime();
    }
    return true;
}

void MngInGameMenu::Close() {
    if (page == kMenuPageNone || !HasClip(kMenuClip)) {
        return;
    }
    GotoLabel(kMenuClip, "close", true);
    selectedSlot = -1;
    // The page is dropped at once, so Update stops refreshing it and does not time it out again,
    // while the state waits in kMenuClosing for the movie's igcl.
    page = kMenuPageNone;
    state = kMenuClosing;
}

void MngInGameMenu::Enter() {
    hasWindows = false;
    // ToggleWindows flips the direction before sending it, so starting from 1 makes the first use
    // after entering send "down".
    windowsDirection = 1;
    const CPlayerCarSlot* slot = GetPlayerDataService().GetCurrentCarSlotIfUsed();
    const uint8_t* row = slot ? GetDatabaseService().FindVehicle(slot->GetVehicle()) : nullptr;
    hasWindows = row != nullptr;  // the sample's car table knows no window kinds: every car has windows
}

// Bypasses OpenPage on purpose of its effect: each call flips the direction and replays the open
// label, even when the windows page is already showing, whereas OpenPage would merely extend its
// time.
void MngInGameMenu::ToggleWindows() {
    windowsDirection = -windowsDirection;
    page = kMenuPageWindows;
    SetString("/:WhatMenu", PageName(kMenuPageWindows));
    SetString("/:WindowsWay", windowsDirection == 1 ? "up" : "down");
    GotoLabel(kMenuClip, "open", true);
    state = kMenuOpening;
    PushCloseTime();
}

// ---- each frame ----

void MngInGameMenu::RunDrivingControls() {
    // A pending request keeps the controls busy through its slot number, even after its message is
    // no longer shown.
    const bool busy = state == kMenuOpening || state == kMenuOpen || messageState == kMessageShown ||
                      lockRequestSlot >= 0 || isolateInviteSlot >= 0;
    // The minimap's zoom steps whatever the menu does.
    if (Pressed(kActionMapZoom)) {
        if (qvDevAction* zoom = GetPlayerAction(0, kActionMapZoom)) {
            // Clearing the flag consumes the press, so a later test of the same action does not
            // zoom again.
            zoom->stateFlags &= static_cast<uint8_t>(~kDevActionActivated);  // one step a press
        }
        Hud* hud = GetHud();
        if (hud && hud->IsClipVisible("/HUD/minimap")) {
            hud->ZoomMinimap();
        }
    }
    if (busy || !CanOpen()) {
        return;
    }
    // The tests form one chain, so at most one action runs per frame and earlier ones win. Left is
    // ignored while up or down is held, which keeps a diagonal press from opening the radio.
    if (Pressed(kActionInGameMenuLeft) && !Held(kActionInGameMenuUp) && !Held(kActionInGameMenuDown)) {
        OpenPage(kMenuPageRadio);
    } else if (Pressed(kActionWindows) && hasWindows) {
        ToggleWindows();
    } else if (Pressed(kActionRadioOpenClose)) {
        OpenPage(kMenuPageRadio);
    } else if (Pressed(kActionDrivingHelp)) {
        OpenPage(kMenuPageDriving);
    } else if (Pressed(kActionFreeRidePlayers)) {
        OpenPage(kMenuPagePlayers);
    } else if (Pressed(kActionChronoPack)) {
        if (ChronoLocked()) {
            GetFlashSounds().PlayFrontEndSound("wrong", false);
        } else {
            OpenPage(kMenuPageChrono);
        }
    } else if (Pressed(kActionMap)) {
        RunMapAction();
    }
}

// The map opens from a still map camera, outside the tutorial; the police may hold it back.
void MngInGameMenu::RunMapAction() {
    CCameraGPS* camera = GetMapCamera();
    if (!enterMap || !camera) {
        return;
    }
    // Only the current map camera moves: one that is not current keeps whatever view change it was
    // last given until it is shown again.
    if (GetCameraService().GetCurrentCamera() == camera) {
        // The camera is locked just for this test, and the scope ends before enterMap can run.
        qvSysMutexLock hold(*camera);
        if (camera->InTransition) {
            return;
        }
    }
    const int32_t step = GServicePlayerData::ReadTutorialState();
    // Steps 0 and 13 are the two tutorial states that let the map open; any other gives the
    // refusal sound.
    if (step != 0 && step != 13) {
        GetFlashSounds().PlayFrontEndSound("wrong", false);
        return;
    }
    // The lambda captures nothing and receives the menu as its owner pointer, so this object must
    // still exist whenever the action runs. It tests enterMap again because the callback may have
    // been cleared since.
    const AiHeldAction toMap{[](void* owner) {
                                 auto* menu = static_cast<MngInGameMenu*>(owner);
                                 if (menu->enterMap) {
                                     menu->enterMap(menu->mapOwner);
                                 }
                             },
                             this};
    // A false result means the action was not taken over, and the map is entered directly. Calling
    // enterMap after a true result could enter it twice.
    if (!GetAiCopMng().InterceptMenuAction("goma", toMap)) {
        enterMap(mapOwner);
    }
}

void MngInGameMenu::Update(float dt, float) {
    // Every deadline of the menu is measured on this clock, so it advances before anything
    // compares against it.
    clock += dt;
    // A page that is already open takes the control's press as a push of its close time.
    if ((state == kMenuOpening || state == kMenuOpen) && Pressed(kActionFreeRidePlayers) && page == kMenuPagePlayers) {
        PushCloseTime();
    }
    RunDrivingControls();
    // This runs before ExpireRequests, so an answered state set there lasts until the next Update.
    // OnLockRequest refuses new requests meanwhile, as it needs kMessageIdle.
    if (messageState == kMessageAnswered) {
        messageState = kMessageIdle;
    }
    if (page == kMenuPageChrono) {
        RefreshChrono();
    }
    if (page == kMenuPagePlayers && (state == kMenuOpen || state == kMenuOpening)) {
        RefreshPlayersPage();
    }
    ExpireRequests();
    // An opening page is left alone even past its time, because closing waits until the movie has
    // reported it open.
    if (page != kMenuPageNone && clock > closeTime && state != kMenuOpening && state != kMenuClosed) {
        Close();
    }
}

// Offline the page lists the player alone, in grey.
void MngInGameMenu::RefreshPlayersPage() {
    // The entries are looked up first, as the player clips may not exist in the movie at that
    // moment.
    if (!HasClip("/HUD/menu_ig/player_01")) {
        return;
    }
    char path[48];
    // Entry 1 is the local player, filled in below. Variables and clips number differently: entry
    // 2 is player_name2 but player_02.
    for (int32_t i = 2; i < kInGameMenuPlayerEntries; ++i) {
        snprintf(path, sizeof path, "/:player_name%01d", i);
        SetString(path, "");
        snprintf(path, sizeof path, "/HUD/menu_ig/player_%02d", i);
        GotoLabel(path, "empty", false);
    }
    SetInt("/:NbPlayers", 0);
    SetInt("/:IsDisabled", 1);
    SetInt("/:IsSessionLocked", 1);
    const CPlayerData* data = GetPlayerDataService().GetPlayer();
    SetString("/:player_name1", data ? data->playerRecord.profileName : "");
    GotoLabel("/HUD/menu_ig/player_01", "grey", false);
}

void MngInGameMenu::RefreshChrono() {
    const qvPhysVehicle* vehicle = PlayerVehicle();
    if (!vehicle || !player) {
        return;
    }
    const qvPhysChronometer& chrono = vehicle->chronometer;
    const bool timing = chrono.accelTestState == kChronoTiming;
    // Outside timing the last value is kept, so the time of a finished test stays on display until
    // the chro command zeroes it.
    chronoTime = timing ? chrono.testTime : chronoTime;
    const ChronoReadout readout = FormatChrono(chronoTime);
    if (chrono.accelTestState == kChronoIdle) {
        for (const char* path : kChronoReadouts) {
            SetString(path, "--");
        }
        SetString("/:sec_chrono", "--");
        SetString("/:cent_chrono", "--");
        return;
    }
    SetInt("/:min_chrono", readout.minutes);
    SetString("/:sec_chrono", readout.seconds);
    SetString("/:cent_chrono", readout.hundredths);
    const float topMph = vehicle->GetSpeed() * kMetresPerSecondToMph;
    // Keeps the highest speed seen. The chro command resets it to -1, so even a standing car's 0
    // replaces it.
    if (topMph > bestTopSpeed) {
        bestTopSpeed = topMph;
    }
}

void MngInGameMenu::ExpireRequests() {
    // An unanswered request lapses here: the slot is freed, the message clip returns to its
    // default label and the HUD gets its input back.
    if (lockRequestSlot >= 0 && clock > lockRequestDeadline) {
        lockRequestSlot = -1;
        GotoLabel(kMessageClip, "default", true);
        messageState = kMessageAnswered;
        hudInput = true;
    }
    for (int32_t i = 0; i < kInGameMenuSlots; ++i) {
        if (asked[i] && clock > askedDeadline[i]) {
            asked[i] = false;
        }
    }
    if (isolateInviteSlot >= 0 && clock > isolateInviteDeadline) {
        isolateInviteSlot = -1;
        GotoLabel(kMessageClip, "default", true);
        messageState = kMessageAnswered;
    }
    // Zero means that no deadline is running, hence the test for a positive value before the
    // comparison.
    if (isolateDeadline > 0.0f && clock > isolateDeadline) {
        isolateDeadline = 0.0f;  // no session: nobody accepted
        messageState = kMessageAnswered;
    }
}

// Copies the stored level to the car under the physics lock, so the option and the vehicle cannot
// change between the read and the call. Without a car the level simply stays stored.
void MngInGameMenu::ApplyDrivingHelp() {
    GServicePhysics& physics = GetPhysicsService();
    qvSysMutexLock hold(physics.lock);
    if (qvPhysVehicle* vehicle = PlayerVehicle()) {
        vehicle->SetDrivingHelpLevel(physics.playerDrivingOptions.drivingHelpLevel);
    }
}

// ---- the movie's commands ----

bool MngInGameMenu::OnCommand(uint32_t code) {
    switch (code) {
    case FlashCode4("igop"):
        PushCloseTime();
        state = kMenuOpen;
        hudInput = false;
        RefreshDrivingHelpText();
        return true;
    case FlashCode4("igcl"):
        hudInput = true;
        page = kMenuPageNone;
        state = kMenuClosed;
        // Saving waits for the menu to close, so stepping through several help levels asks for one
        // save instead of one per step.
        if (drivingHelpChanged) {
            drivingHelpChanged = false;
            GetPlayerDataService().RequestAutoSave(1);
        }
        return true;
    case FlashCode4("igme"): {
        state = kMenuOpen;
        // The movie may have changed page by itself, so its own variable decides. If there is no
        // movie the buffer stays blank, no page matches and the page becomes none.
        char name[kFlashTextSize] = {};
        if (player) {
            GServiceFlash& flash = GetFlashService();
            qvSysMutexLock hold(flash.flashLock);
            qvFlashGetVariable(player, "/:WhatMenu", name);
        }
        const int32_t chosen = PageOfName(name);
        page = chosen < 0 ? kMenuPageNone : chosen;
        PushCloseTime();
        selectedSlot = -1;
        return true;
    }
    case FlashCode4("move"):
    case FlashCode4("nepl"):
    case FlashCode4("prpl"): PushCloseTime(); return true;
    case FlashCode4("prdm"):
    case FlashCode4("nedm"): {
        {
            GServicePhysics& physics = GetPhysicsService();
            qvSysMutexLock hold(physics.lock);
            int32_t& level = physics.playerDrivingOptions.drivingHelpLevel;
            // Changed in place under the lock, whose scope ends before the two refresh calls
            // below, since each takes the physics lock itself.
            level = NextDrivingHelpLevel(level, code == FlashCode4("nedm") ? 1 : -1);
        }
        PushCloseTime();
        RefreshDrivingHelpText();
        ApplyDrivingHelp();
        drivingHelpChanged = true;
        return true;
    }
    case FlashCode4("chro"):
        if (qvPhysVehicle* vehicle = PlayerVehicle()) {
            GServicePhysics& physics = GetPhysicsService();
            qvSysMutexLock hold(physics.lock);
            // Earlier results are cleared before the new run starts; in the other order the reset
            // would hit the test just begun.
            vehicle->ResetTests();
            vehicle->StartAccelerationTest();
        }
        bestTopSpeed = -1.0f;
        chronoTime = 0.0f;
        return true;
    case FlashCode4("poan"):
    case FlashCode4("nean"): {
        const bool yes = code == FlashCode4("poan");
        // When both kinds are pending, the answer goes to the lock request. A yes keeps the slot
        // and gives it a fresh deadline, after which ExpireRequests frees it; a no frees it at
        // once.
        if (lockRequestSlot >= 0) {
            if (yes) {
                lockRequestDeadline = clock + kInGameMenuAnswerTime;
            } else {
                lockRequestSlot = -1;
            }
        } else if (isolateInviteSlot >= 0) {
            if (yes) {
                isolateInviteDeadline = clock + kInGameMenuAnswerTime;
            } else {
                isolateInviteSlot = -1;
            }
        }
        messageState = kMessageAnswered;
        return true;
    }
    case FlashCode4("wind"): ToggleWindows(); return true;
    case FlashCode4("frre"):
    case FlashCode4("lopl"):
    case FlashCode4("igpl"):
    case FlashCode4("isse"):
    case FlashCode4("ques"):
    case FlashCode4("mupl"):
    case FlashCode4("vgcd"): return true;  // no session: nobody to ask, ignore or leave
    default: return false;
    }
}

// ---- other players ----

void MngInGameMenu::OnLockRequest(int32_t slot) {
    // The slot is range-checked because it comes from outside and -1 is the value for no request.
    if (lockRequestSlot >= 0 || messageState != kMessageIdle || slot < 0 || slot >= kInGameMenuSlots) {
        return;  // one request at a time
    }
    lockRequestSlot = slot;
    lockRequestDeadline = clock + kInGameMenuRequestTime;
    GotoLabel(kMessageClip, "invite", true);
    GotoLabel(kMessageChoice, "menu", false);
    messageState = kMessageShown;
    hudInput = false;
}

// Shows the same message as a lock request with the same time to answer, but keeps its own slot
// and deadline. A second invite is dropped while one is pending.
void MngInGameMenu::OnIsolateInvite(int32_t slot) {
    if (isolateInviteSlot >= 0 || slot < 0 || slot >= kInGameMenuSlots) {
        return;
    }
    isolateInviteSlot = slot;
    isolateInviteDeadline = clock + kInGameMenuRequestTime;
    GotoLabel(kMessageClip, "invite", true);
    GotoLabel(kMessageChoice, "menu", false);
    messageState = kMessageShown;
    hudInput = false;
}

void MngInGameMenu::OnLockAnswer(int32_t slot, bool accepted) {
    if (slot < 0 || slot >= kInGameMenuSlots) {
        return;
    }
    // The answer has arrived, so the slot's deadline in ExpireRequests no longer applies.
    asked[slot] = false;
    GotoLabel(kMessageClip, "open", true);
    GotoLabel(kMessageChoice, accepted ? "on" : "disabled", false);
}

void MngInGameMenu::OnIsolateAnswer(int32_t slot, bool accepted) {
    if (slot < 0 || slot >= kInGameMenuSlots) {
        return;
    }
    // Stores the latest answer for the slot, so a refusal also undoes an earlier acceptance.
    isolateSelected[slot] = accepted;
    GotoLabel(kMessageClip, "open", true);
    GotoLabel(kMessageChoice, accepted ? "on" : "disabled", false);
}
