#pragma once
// What the game mechanics reach of the mode that runs them. The driving modes implement it; the
// mechanics never see a mode's class.

#include <cstddef>
#include <cstdint>

#include "qvMath/qvMathTypes.h"

class World;
class CGameModeDesc;
class CChallengeHud;
class CheckPT;
class CarState;

class CGameMechOwner {
public:
    virtual ~CGameMechOwner() = default;
    // Enters the mechanics' target spot through its entry cut-scene (the free-ride mechanics' target).
    virtual void EnterSpotWithCinematic() = 0;
    // Starts the mission that the mechanics' target names.
    virtual void StartMission() = 0;
    // The shared world record of the running game; null while no world is loaded.
    virtual World* GetWorldRecord() = 0;
    // The challenge description the mode runs; null when none.
    virtual CGameModeDesc* GetCurrentDescription() { return nullptr; }
    // The mode's head-up display; null without one.
    virtual CChallengeHud* GetChallengeHud() { return nullptr; }
    // The transform of a grid slot among `count` cars; false when the mode has no grid.
    virtual bool ComputeGridSlot(qvMathMatrix& out, int32_t slot, int32_t count) { return false; }
    // Puts the player's car at a grid transform: held there (its run request and controls locked) or let go.
    virtual void PlacePlayerCar(const qvMathMatrix& transform, bool hold) {}
    // The player's car's speed (m/s) and odometer (m); false (both 0) without a car.
    virtual bool ReadPlayerCar(float& speed, float& odometer) {
        speed = 0.0f;
        odometer = 0.0f;
        return false;
    }
    // The player's car state; null without a car.
    virtual CarState* GetPlayerCarState() { return nullptr; }
    // The money of the current passenger when it is a convoy; false when there is none.
    virtual bool GetConvoyValue(int32_t& value) { return false; }
    // A message record of the run for the other players (its first 32-bit word is its type); nothing
    // in a run without other players.
    virtual void SendRaceMessage(const void* record, size_t size) {}
    // Plays the 3-2-1-go cut-scene of that name from the scenaric bank at the start; false when the bank
    // has none (the HUD's own 3-2-1-go plays then).
    virtual bool PlayStartCinematic(const char* name) { return false; }
    // Whether the world around the start has streamed in.
    virtual bool IsStartLoaded() { return true; }
    // Closes the pause menu back to the driving view.
    virtual void ShowMenu(bool show) {}
    // The results page shows (set at Ranking, cleared when it ends).
    virtual void SetResultsShown(bool shown) {}
    // A course gate's entity (of checkpoint index `index`) replaced by one of another kind at its place;
    // answers the new entity, or the old one when the mode cannot make it.
    virtual CheckPT* ReplaceGateEntity(CheckPT* entity, int32_t index, int32_t kind) { return entity; }
};
