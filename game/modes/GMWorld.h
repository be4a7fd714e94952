#pragma once
// The base of the modes in which the player drives on the island (FREE RIDE, MISSION, TestCar, CIN
// VIEWER). Its options say whether the pause action opens the menu and whether the mode puts the
// player's current car on the road when it enters; it accounts the distance the player drives, pauses
// and resumes the world behind the in-game menu, and answers the world's screen commands.
// It owns the mode's game mechanics and answers them as their owner.

#include <cstdint>

#include "hud/Hud.h"
#include "cars/CarConfig.h"
#include "challenge/CGameMech.h"
#include "challenge/CGameMechOwner.h"
#include "modes/GMBase.h"

class CarState;
class CPlayerCarSlot;

// Mode options (the constructor's argument).
constexpr uint32_t kWorldOptionEditorMechanics = 0x1;  // the mechanics start in editor form
constexpr uint32_t kWorldOptionPauseMenu = 0x2;        // the pause action opens the menu
constexpr uint32_t kWorldOptionPlayerCar = 0x4;        // the mode puts the player's car on the road
constexpr uint32_t kWorldOptionsDriving = kWorldOptionPauseMenu | kWorldOptionPlayerCar;  // 6

// While the tutorial is at this step no mode puts the player's car on the road.
constexpr int32_t kWorldTutorialStepNoCar = 3;
constexpr float kWorldMetresToKm = 0.001f;
constexpr float kWorldStartLift = 1.0f;        // the car starts this far above the ground
constexpr float kWorldStartHeadingLeast = 1e-3f;  // a shorter flattened heading is none
constexpr float kWorldGroundProbeHeight = 10.0f;  // the ground is looked for from this far above the start
constexpr int32_t kWorldGroundWaitFrames = 600;   // then the car is made at the start's own height
constexpr int32_t kWorldFlagCameraFeeds = 2;      // the world manager's flag: the camera may lead the streaming
constexpr uint32_t kWorldSaveMessageTextId = 58435810;
constexpr float kWorldSaveMessageTime = 3.0f;
constexpr int32_t kWorldMechKindUnset = -1;         // the mechanics' kind until a mode chooses one
constexpr int32_t kWorldMovieLayer = 1;             // the layer of the mode's movies
constexpr int32_t kWorldMovieStateShown = 0;
constexpr int32_t kWorldStatTime = 200;             // the status of the "TIME" statistic
constexpr int32_t kWorldPlayerCarPlaces = 1;
constexpr int32_t kWorldLeaveGameReason = 0;        // the online game is left as the mode ends        // the show cars' places the player's car asks for

class GMWorld : public GMBase, public CGameMechOwner {
public:
    explicit GMWorld(uint32_t modeOptions);
    ~GMWorld() override;

    void Init() override;
    void Enter() override;
    void Update(float dt, float t) override;
    void Draw() override;
    void Leave() override;
    void Exit() override;

    // Replaces the mechanics by those of (kind, code): kind 4 free ride, kind 5 none, any other a
    // challenge's; they start in editor form with option bit 0. Answers true.
    bool SetGameMech(int32_t kind, int32_t code);
    // The mechanics' owner. The spot entry with its cut-scene and the missions are not built yet: both
    // log the request and leave the mode as it is.
    void EnterSpotWithCinematic() override;
    void StartMission() override;
    World* GetWorldRecord() override;

    // The mode's movies are ready: the HUD finds its movie.
    virtual void OnFlashReady();
    // Closes the pause menu back to the driving view (show true), or forgets a menu request (false).
    void ShowMenu(bool show) override;
    // Whether an online player's car is in the world: never while there is no network game.
    bool HasOnlinePlayer() const;

    // The world's screen commands, the four characters read as a big-endian number; true when handled.
    bool OnScreenCommand(uint32_t code) override;
    // A command of the mode's screens as the movie sent it: the world's commands first, then the
    // mechanics' (the replay menu's "rpin", "rpou", "play", "slow", ... reach the instant replay).
    bool OnScreenCommandText(const char* command) override;
    // The mode's screen has run its first update: its movies are up.
    void OnScreenFirstUpdate() override { OnFlashReady(); }
    bool IsPaused() const override { return paused; }
    // The driving modes' part of the mode interface, after the managed modes' own: whether the mode
    // drives on the island (every world mode does), the world record (the mechanics' owner's), and
    // whether the mode is the free ride (FREE RIDE answers true).
    virtual bool IsWorldMode() const { return true; }
    virtual bool IsFreeRideMode() const { return false; }
    virtual void EnterPause(bool show);
    virtual void OnPauseShown();
    // The pause menu's "pain": nothing for the world.
    virtual void OnPauseAnswer() {}
    virtual void SaveOnMenu();
    virtual void LeavePause(bool show);

    // Adds the kilometres driven since the last call to the player's total, statistics and the current
    // garage slot's odometer.
    void AccountDistance();
    // Each new whole kilometre arms the automatic save and evaluates the achievements. Answers false.
    bool CheckDrivenUnits();

    // The spot handler: a spot mesh's notice (4 the player's car is inside, 7 it left, 9 the mesh went
    // while it was inside). The mode keeps the spot record of the mesh the player is in (null when none).
    void OnSpotNotice(const uint8_t* spotRecord, int32_t notice);
    const uint8_t* spotInside = nullptr;

    // The colour the mode keeps of a garage slot's: none (-1) becomes the first when the car has colours.
    static int32_t SlotColour(int32_t slotColour, bool carHasColours);
    // The colour of the slot's car as the mode keeps it (SlotColour over the database's rows).
    static int32_t SlotColourOf(const CPlayerCarSlot* slot, int32_t carId);
    // The player's car in the running game, null when the player has none.
    static CarState* PlayerCar();
    // A garage slot is the stored configuration of its car: its after-market kind (extra), colour (the
    // colour the mode keeps), four option ids (links 1 to 4), rims (link 5) and value (link 6); valid
    // while the slot is used.
    static CarConfig SlotConfig(const CPlayerCarSlot* slot, int32_t colour);

    Hud hud;  // manager 28, after those of the outdoor modes
    CGameMech* mech = nullptr;
    int32_t mechKind = kWorldMechKindUnset;
    int32_t mechCode = kGameMechTypeUnset;
    uint32_t options = 0;
    float initClock = 0.0f;  // the game clock at Init
    bool paused = false;
    bool menuShown = false;
    bool menuRequested = false;
    bool pausedByFocus = false;  // the pause came from the window losing the focus
    int32_t carColour = -1;
    int32_t carRim = -1;
    int32_t carThird = -1;
    float odometerBase = 0.0f;  // metres, the player car's counter at the last accounting
    int32_t unitBase = 0;       // the player car's whole kilometres at the last check
    // The player's car waits to be made until the world has streamed in the ground at its start.
    bool awaitingGround = false;
    int32_t groundWaitFrames = 0;
    uint8_t cameraFeedKept = 0;
    // A mode's own start for the player's car (a car park) instead of the world's default start; the
    // car is set at the ground's height there.
    bool hasPlayerStart = false;
    qvMathMatrix playerStart;
    // Where the player's car starts: the mode's own start matrix or the world's default start.
    qvMathVec StartPosition() const;
    qvMathMatrix StartMatrix(float height) const;

private:
    void DestroyGameMech();
    // "skip": the cut-scene that plays is stopped and finished.
    void StopRunningCinematic();
    void CheckPauseAction();
    void CheckResume();
    bool PausePageHasMenu() const;
    void SetDrivingControls(bool on);
    void PutPlayerCarOnRoad();
    bool StartGround(float& ground);
    void EndGroundWait();
    // Nothing of the world is drawn while the mode waits for the ground around its start.
    void HoldWorldDrawing(bool hold);
    void CreatePlayerCar(int32_t carId, float ground);
    void TakeSlotValues(int32_t carId);
    // The car's physics stops (parked) or runs again, under the physics lock.
    static void SetCarParked(CarState& car, bool parked);
    void ReleasePlayerCar(CarState* car);
};

// The current world mode (null when the running mode is none).
GMWorld* GetCurrentWorldMode();
// A world mode has started (its Init ran) in this program; it stays set.
bool WorldModeStarted();
void ResetWorldModeStarted();  // for tests
