#pragma once
// The in-game menu of the HUD movie ("HUD/menu_ig") and its message box ("/HUD/msg_ig") while driving:
// five pages opened from the driving controls (players, radio, driving help, windows, chronometer), each
// closed after 5 s without a change; the players page; the lock and isolate requests between players
// and their answers; the driving-help level and the car's windows. It keeps the base's name and
// publishes itself (Current). The owning mode forwards the movie's commands to OnCommand.
// The peer-to-peer free-ride manager is not built: the requests and answers are kept and shown here
// but nothing is sent to the other players, and offline the players page lists the player alone.

#include <cstdint>

#include "frame/MngBase.h"

#include "qvFlash/qvFlash.h"

constexpr int32_t kInGameMenuPages = 6;
constexpr float kInGameMenuOpenTime = 5.0f;
constexpr float kInGameMenuRequestTime = 10.0f;
constexpr float kInGameMenuAnswerTime = 3.0f;
constexpr int32_t kInGameMenuSlots = 16;
constexpr int32_t kInGameMenuPlayerEntries = 10;
constexpr uint64_t kChronoUnlockId = 5437472;  // the chronometer's reward
constexpr int32_t kDrivingHelpLevelCount = 4;

enum InGameMenuPage : int32_t {
    kMenuPageNone = 0,
    kMenuPagePlayers = 1,
    kMenuPageRadio = 2,
    kMenuPageDriving = 3,
    kMenuPageWindows = 4,
    kMenuPageChrono = 5,
};

enum InGameMenuState : int32_t { kMenuClosed = 0, kMenuOpening = 1, kMenuOpen = 2, kMenuClosing = 3 };
enum InGameMessageState : int32_t { kMessageIdle = 0, kMessageShown = 2, kMessageAnswered = 3 };

// A chronometer time as the page shows it: minutes (0 to 99), whole seconds modulo 60, hundredths.
struct ChronoReadout {
    int32_t minutes = 0;
    char seconds[4] = {};
    char hundredths[4] = {};
};

class MngInGameMenu : public MngBase {
public:
    MngInGameMenu();
    ~MngInGameMenu() override;
    MngInGameMenu(const MngInGameMenu&) = delete;
    MngInGameMenu& operator=(const MngInGameMenu&) = delete;

    static MngInGameMenu* Current();
    // The page's name ("/:WhatMenu") and its index; -1 for a name of none of them.
    static const char* PageName(int32_t page);
    static int32_t PageOfName(const char* name);
    static ChronoReadout FormatChrono(float seconds);
    // The driving-help level's text (0 for a level outside 0 to 3); "nedm" and "prdm" step the player's
    // level (the physics service's driving options) with a wrap.
    static uint64_t DrivingHelpText(int32_t level);
    static int32_t NextDrivingHelpLevel(int32_t level, int32_t step);

    // The HUD movie; "/:DVLevel" gets the current level's text.
    void SetPlayer(qvFlashHandle movie);
    // The car's windows: whether it has any, and which way they go first.
    void Enter() override;
    void Update(float dt, float t) override;
    bool OnCommand(uint32_t code);

    bool CanOpen() const;
    bool OpenPage(int32_t page);
    void Close();
    void ToggleWindows();

    // From the free-ride manager: another player asks, invites or answers.
    void OnLockRequest(int32_t slot);
    void OnIsolateInvite(int32_t slot);
    void OnLockAnswer(int32_t slot, bool accepted);
    void OnIsolateAnswer(int32_t slot, bool accepted);

    // The clock the close times and deadlines are counted on (seconds, advanced by Update).
    float clock = 0.0f;
    qvFlashHandle player = nullptr;
    bool menuInput = true;
    int32_t state = kMenuClosed;
    int32_t page = kMenuPageNone;
    float closeTime = 0.0f;
    int32_t selectedSlot = -1;
    int32_t messageState = kMessageIdle;
    bool asked[kInGameMenuSlots] = {};
    float askedDeadline[kInGameMenuSlots] = {};
    int32_t lockRequestSlot = -1;
    float lockRequestDeadline = 0.0f;
    bool isolateSelected[kInGameMenuSlots] = {};
    float isolateDeadline = 0.0f;
    int32_t isolateInviteSlot = -1;
    float isolateInviteDeadline = 0.0f;
    bool drivingHelpChanged = false;
    int32_t windowsDirection = 1;
    bool hasWindows = false;
    float bestTopSpeed = -1.0f;  // mph
    float chronoTime = 0.0f;
    bool hudInput = true;        // the HUD's own input runs (cleared while the menu has it)
    // The MAP action's way into the map, given by FREE RIDE (null elsewhere: the action does nothing).
    void (*enterMap)(void* mode) = nullptr;
    void* mapOwner = nullptr;

private:
    void RunDrivingControls();
    void RunMapAction();
    void RefreshPlayersPage();
    void RefreshChrono();
    void RefreshDrivingHelpText();
    void ApplyDrivingHelp();
    void ExpireRequests();
    void PushCloseTime() { closeTime = clock + kInGameMenuOpenTime; }
    bool HasClip(const char* path) const;
    // Sends the clip to the label: played from there, or held there.
    void GotoLabel(const char* path, const char* label, bool play) const;
    void SetString(const char* path, const char* text) const;
    void SetInt(const char* path, int32_t value) const;
};
