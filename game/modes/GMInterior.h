#pragma once
// The base of every game mode that runs managers, interior or not. It builds the fourteen managers
// all such modes share (cut-scenes, the mode's own Flash screen, shadows, zones, actors, music, the
// fade, the texts ...), plays the interior's intro and loop cut-scenes, sets the time of day, counts
// the program's updates for the warm-up, opens the map on request and fills the screens' settings once
// the Flash movies are loaded. It publishes itself as the current managed mode while it lives.

#include <cstddef>
#include <cstdint>

#include "audio/Music.h"
#include "effects/MngFade.h"
#include "effects/Shadow.h"
#include "flash/Flash.h"
#include "flash/MngFlashCounter.h"
#include "flash/MngFlashLocalize.h"
#include "frame/GameMode.h"
#include "hud/DebugOverlay.h"
#include "hud/MngPanel.h"
#include "hud/Rental.h"
#include "modes/ParkingController.h"
#include "scenes/ShowCaseCarControl.h"
#include "scenaric/DbgScnrc.h"
#include "scenaric/MngActor.h"
#include "scenaric/MngCinematics.h"
#include "scenaric/MngDollarItems.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCCinematic.h"
#include "scenaric/ZONE.h"
#include "world/CDayTime.h"
#include "world/GSWeather.h"

class GMInterior;

constexpr int32_t kInteriorNameSize = 32;
constexpr int32_t kInteriorCinematicSlots = 3;
constexpr int32_t kInteriorSlotDerived = 0;  // a cut-scene a derived mode places; played first
constexpr int32_t kInteriorSlotIntro = 1;
constexpr int32_t kInteriorSlotLoop = 2;
constexpr int32_t kInteriorWarmUpUpdates = 60;     // program-wide updates before the world counts as warm
constexpr uint32_t kInteriorDayMilliseconds = 86400000u;
constexpr float kInteriorSlotFadeTime = 500.0f;    // milliseconds around a derived mode's cut-scene
constexpr int32_t kInteriorMapModeId = 2;          // MAP
constexpr int32_t kInteriorMapTransitionKind = 3;
constexpr float kInteriorMapTransitionSeconds = 2.0f;
constexpr int32_t kInteriorTutorialIdle = 0;
constexpr int32_t kInteriorTutorialDone = 13;
constexpr int32_t kInteriorDriveInModeId = 15;
constexpr int32_t kInteriorWeatherModes = 31;      // mode ids with a weather configuration of their own

// Unlock ids whose menus the screens open once the reward is earned.
constexpr uint64_t kInteriorUnlockChrono = 5437472;
constexpr uint64_t kInteriorUnlockSnapshot = 5637472;
constexpr uint64_t kInteriorUnlockEditor = 5737472;

// The mode's own Flash screen (manager 3): its commands and its first update go to the mode, and while
// a map request is pending it ends the mode towards MAP once the camera's transition has finished.
class GMInteriorScreen : public Flash {
public:
    explicit GMInteriorScreen(GMInterior* owner) : mode(owner) {}
    void Update(float dt, float t) override;
    bool OnScreenCommand(const char* command, qvFlashHandle player) override;
    void OnFirstUpdate() override;

    GMInterior* mode;
    bool mapRequested = false;
};

class GMInterior : public GameMode,
                   public CWeatherListener,
                   public SCCinematicListener,
                   public CFlashLayerLoaded {
public:
    GMInterior();
    ~GMInterior() override;

    // ---- the mode interface ----
    virtual bool IsPaused() const { return false; }
    // A four-character command of the mode's screen, read as a big-endian number; true when used.
    virtual bool OnScreenCommand(uint32_t code) { return false; }
    // The command as the movie sent it: its code, then the mode's own handling.
    virtual bool OnScreenCommandText(const char* command);
    // Finds the interior's intro and loop in the bank and hands the loop to the intro. The loop's
    // camera control result, or 0 when there is no loop (or no bank or scene).
    virtual int32_t PlayIntroCinematic(void* scene, SCBank* bank);
    virtual void OnScreenFirstUpdate() {}
    virtual bool UseSecondActorTable() { return false; }

    // ---- the GameMode lifecycle ----
    void Init() override;
    void Enter() override;
    void Update(float dt, float t) override;
    void Leave() override;
    void Exit() override;

    // ---- the cut-scene listener and the Flash-ready callback ----
    void OnCinematicEvent(int32_t event, SCCinematic* cinematic) override;
    void OnLayerLoaded() override { ApplyFlashSettings(); }
    // The screens' settings on the first movie of layer 1 (and the GENERAL movie's demo state), once.
    void ApplyFlashSettings();

    // ---- other operations ----
    SCCinematic* GetCinematic(int32_t slot) const;
    // Clears the slot and the slots after it.
    void ClearCinematic(int32_t slot);
    void SetCinematic(int32_t slot, SCCinematic* cinematic);
    // Whether the current scene is lit and shadowed as an interior.
    bool IsIndoorScene() const;
    static bool IsIndoorSceneOf(int32_t modeId, int32_t shopViewState, bool derivedCinematicPlaying);
    // The SHOP mode's view object state (1 and 2 look outside); 0 in every other mode.
    virtual int32_t GetShopViewState() const { return 0; }
    // "<data root>Interior/<name>.bnk" of the current spot, its first letter G in GARAGE, L in LIVING
    // and I elsewhere (mode id -1: the current one). False without a current spot.
    static bool FindInteriorBankName(char* out, size_t size, int32_t modeId);
    static char InteriorBankLetter(int32_t modeId);
    // Asks the camera for the map transition; the screen ends the mode towards MAP when it is over.
    void RequestMap();
    // The player's car is held by the parking controller; its own controller is kept for the unhook.
    // Without a player vehicle nothing is kept.
    void HookPlayerVehicle();
    // The kept controller drives the player's car again; nothing kept (or no vehicle): forgotten.
    void UnhookPlayerVehicle();
    // The time of day of the real clock (milliseconds) scaled by the day-time scale.
    static CDayTime RealTimeOfDay(uint32_t clockMilliseconds, float dayTimeScale);
    // The updates counted by every managed mode since the program started.
    static uint32_t ProgramUpdateCount();
    static void ResetProgramUpdateCount();  // for tests

    // Chooses the weather configuration of the mode: its own name, else that of the current mode id.
    void SelectWeatherConfig();

    char weatherConfigName[kInteriorNameSize] = {};
    char musicName[kInteriorNameSize] = {};
    bool weatherApplied = false;

    // The fourteen managers in list order; the scenaric debug display is published but not listed.
    MngCinematics cinematics;
    MngPanel panel;
    GMInteriorScreen screen{this};
    Shadow shadow;
    ZONE zones;
    MngActor actors;
    MngDollarItems dollarItems;
    Music music;
    MngFade fade;
    MngFlashLocalize localize;
    ShowCaseCarControl showCaseCarControl;
    Rental rental;
    MngFlashCounter counter;
    DebugOverlay debugOverlay;
    DbgScnrc scenaricDebug;

    SCBank bank;
    bool warmedUp = false;
    bool flashSettingsApplied = false;
    bool keepAI = false;  // clear: Init removes every AI category
    SCCinematic* slots[kInteriorCinematicSlots] = {};
    void* scene = nullptr;
    int32_t startFrame = 0;
    bool frontEndMusicStarted = false;
    float effectFactor = 1.0f;
    bool weatherReapply = false;
    ParkingController parkingController;
    VehicleController* savedController = nullptr;  // the player vehicle's own, while hooked

private:
    void ReleaseParkingController();
    void StartCinematics();
    void SkipCinematics();
    void PlaySlot(SCCinematic* cinematic, int32_t frame, bool hideMovies);
    static void FinishIntroFade(void* mode, int32_t milliseconds);
};

// The managed mode that lives (null when none).
GMInterior* GetCurrentManagedMode();
// The real-time-of-day setting: when on, a managed mode takes its time of day from the real clock.
bool& InteriorRealTimeOfDay();
