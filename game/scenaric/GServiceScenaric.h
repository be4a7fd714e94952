#pragma once
// "Service : Scenaric": actors, passengers, missions and the tutorial taking place in the world.
// The mode loop resets the pending scenario before free ride; the replay recorder reads the player's
// car state; the autosave reads the tutorial state (its reader is handed to the player data).
// Placeholder: there are no actors yet, so the player has no car state.
// The player data reads the tutorial state through a reader that the game hands to it at start
// (SetTutorialStatePublisher): the scenaric objects sit below the player's services.

#include <cstdint>

#include "frame/GService.h"
#include "scenaric/SCPickers.h"

class CarState;

constexpr int32_t kScenarioNameSize = 64;
constexpr int32_t kTutorialStateIdle = 0;
constexpr int32_t kTutorialStateDone = 13;

// The scenario free ride starts with.
struct GScenaricPendingScenario {
    char name[kScenarioNameSize] = {};
    bool pending = false;
    uint32_t id = 0;
};

using GScenaricTutorialStateReader = int32_t (*)();
using GScenaricTutorialStatePublisher = void (*)(GScenaricTutorialStateReader reader);

class GServiceScenaric : public GService {
public:
    // Who is told of the tutorial state reader at Init (and of none at Term); null: nobody.
    static void SetTutorialStatePublisher(GScenaricTutorialStatePublisher publisher);

    const char* GetName() override { return "Service : Scenaric"; }
    bool Init(GApplication* app) override;  // hands its tutorial state to the player data
    void Term() override;

    // Name emptied, pending, id cleared.
    void ResetPendingScenario();
    // The tutorial is running: its state is neither 0 nor 13.
    bool IsStateActive() const { return tutorialState != kTutorialStateIdle && tutorialState != kTutorialStateDone; }

    CarState* playerCarState = nullptr;
    int32_t tutorialState = kTutorialStateIdle;
    bool backToLogin = false;  // set when leaving for a trailer video that ends at the login mode
    bool worldHold = false;    // the scenaric world holds still (raised while the steadycam is the camera)
    GScenaricPendingScenario pendingScenario;
    // The ambient population: pedestrian models by kind, boats and aircraft of the loaded banks by kind.
    SCPedestrianPicker pedestrianPicker;
    SCVehiclePicker vehiclePicker;
};

GServiceScenaric& GetScenaricService();
