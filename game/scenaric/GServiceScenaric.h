#pragma once
// "Service : Scenaric": actors, passengers, missions and the tutorial taking place in the world.
// The mode loop resets the pending scenario before free ride; the replay recorder reads the player's
// car state; the autosave reads the tutorial state (its reader is handed to the player data).
// Placeholder: there are no actors yet, so the player has no car state.
// The player data reads the tutorial state through a reader that the game hands to it at start
// (SetTutorialStatePublisher): the scenaric objects sit below the player's services.

#include <cstdint>

#include "frame/GService.h"
#include "qvMath/qvMathTypes.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCEventListener.h"
#include "scenaric/SCPickers.h"

class CarState;

constexpr int32_t kScenarioNameSize = 64;
constexpr int32_t kTutorialStateIdle = 0;
constexpr int32_t kTutorialStateDone = 13;

constexpr int32_t kPassengerMissionFirstKind = 16;  // ShopGirl, then HitchHiker, Transport, Convoy
constexpr int32_t kPassengerMissionKinds = 4;
constexpr int32_t kPassengerMissionAllKinds = -1;

// A tally by passenger mission kind: one kind's, or the four summed for -1; 0 for another kind.
int32_t SumPassengerMissions(const int32_t (&tally)[kPassengerMissionKinds], int32_t kind);

// The scenario free ride starts with.
struct GScenaricPendingScenario {
    char name[kScenarioNameSize] = {};
    bool pending = false;
    uint32_t id = 0;
};

// A position with a name; an empty name marks an unused record.
constexpr int32_t kScenaricPositionNameSize = 32;
struct GScenaricNamedPosition {
    qvMathVec position;
    char name[kScenaricPositionNameSize] = {};
};
constexpr int32_t kScenaricNamedPositions = 6;
// A table of named positions that the service's own are copied into (a challenge's, a mode's).
constexpr int32_t kScenaricPositionTableSize = 8;
struct GScenaricPositionTable {
    GScenaricNamedPosition entries[kScenaricPositionTableSize];
    int32_t count = 0;
};

// A scenario bank slot: free (kind -1), or holding a bank of a kind; a bank of kind 7 may be
// replaced by the next one.
constexpr int32_t kScenaricBankSlots = 3;
constexpr int32_t kScenaricBankSlotFree = -1;
constexpr int32_t kScenaricBankSlotReplaceable = 7;
struct GScenaricBankSlot {
    int32_t kind = kScenaricBankSlotFree;
    SCBank bank;
    uint8_t* image = nullptr;
};

using GScenaricTutorialStateReader = int32_t (*)();
using GScenaricTutorialStatePublisher = void (*)(GScenaricTutorialStateReader reader);
// The world's per-frame scenaric step (the world lies above; the game installs it).
using GScenaricWorldFrameHook = void (*)(float dt);

class GServiceScenaric : public GService {
public:
    // Who is told of the tutorial state reader at Init (and of none at Term); null: nobody.
    static void SetTutorialStatePublisher(GScenaricTutorialStatePublisher publisher);

    const char* GetName() override { return "Service : Scenaric"; }
    // Hands its tutorial state to the player data and loads the spots' pack.
    bool Init(GApplication* app) override;
    void Term() override;
    // Each frame: the world's scenaric step.
    void Update(float dt, float t) override;
    static void SetWorldFrameHook(GScenaricWorldFrameHook hook);

    // A bank of the data root's folder, listed among the loaded banks; its image (the caller's to keep
    // until UnloadBank) in `image`. A missing or bad file leaves the bank empty (logged). Always true.
    bool InstallBank(const char* folder, const char* name, SCBank& bank, uint8_t*& image);
    void UnloadBank(SCBank& bank, uint8_t*& image);

    // Name emptied, pending, id cleared.
    void ResetPendingScenario();
    // The tutorial is running: its state is neither 0 nor 13.
    bool IsStateActive() const { return tutorialState != kTutorialStateIdle && tutorialState != kTutorialStateDone; }

    // Passenger mission objects of a kind (16 ShopGirl, 17 HitchHiker, 18 Transport, 19 Convoy; -1 the
    // four together), and those whose completion bit is set; 0 for another kind. The mission objects
    // keep the tallies below as they are made and done (none are made yet).
    int32_t CountPassengerMissions(int32_t kind) const { return SumPassengerMissions(missionsMade, kind); }
    int32_t CountPassengerMissionsDone(int32_t kind) const { return SumPassengerMissions(missionsDone, kind); }
    int32_t missionsMade[kPassengerMissionKinds] = {};
    int32_t missionsDone[kPassengerMissionKinds] = {};

    // The named positions whose name is set, in order, become the target's table (at most its size).
    void CopyNamedPositions(GScenaricPositionTable& target) const;
    // The first scenario bank slot that is free or holds a replaceable bank; null when none is.
    GScenaricBankSlot* FindFreeBankSlot();
    GScenaricNamedPosition namedPositions[kScenaricNamedPositions];
    GScenaricBankSlot bankSlots[kScenaricBankSlots];

    // Who hears the scenaric events (the AI registers at its start), and the sending of one.
    SCEventListeners eventListeners;
    void SendEvent(const SCEvent& event) const { eventListeners.Send(event); }

    CarState* playerCarState = nullptr;
    int32_t tutorialState = kTutorialStateIdle;
    bool backToLogin = false;  // set when leaving for a trailer video that ends at the login mode
    bool worldHold = false;    // the scenaric world holds still (raised while the steadycam is the camera)
    GScenaricPendingScenario pendingScenario;
    // The ambient population: pedestrian models by kind, boats and aircraft of the loaded banks by kind.
    SCPedestrianPicker pedestrianPicker;
    SCVehiclePicker vehiclePicker;
    // "pack_spots" of "Scenarics\Packs": the spot markers' templates, among others.
    SCBank spotsBank;

    // The world packs, "worldactors" of "Scenarics\Missions\packs" and "worldlifeset" of
    // "Scenarics\Packs" (the templates the sectors' placed actors are made from). The world's streaming
    // asks for them when it starts; they load once, before any sector installs, and go at Term.
    void LoadMissionPacks();
    SCBank missionPackBankA;
    SCBank missionPackBankB;

private:
    uint8_t* spotsImage = nullptr;
    uint8_t* missionPackImageA = nullptr;
    uint8_t* missionPackImageB = nullptr;
    bool missionPacksLoaded = false;
};

GServiceScenaric& GetScenaricService();
