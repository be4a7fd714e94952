#pragma once
// What the game mechanics reach of the mode that runs them. The driving modes implement it; the
// mechanics never see a mode's class.

class World;

class CGameMechOwner {
public:
    virtual ~CGameMechOwner() = default;
    // Enters the mechanics' target spot through its entry cut-scene (the free-ride mechanics' target).
    virtual void EnterSpotWithCinematic() = 0;
    // Starts the mission that the mechanics' target names.
    virtual void StartMission() = 0;
    // The shared world record of the running game; null while no world is loaded.
    virtual World* GetWorldRecord() = 0;
};
