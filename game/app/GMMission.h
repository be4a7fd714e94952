#pragma once
// Game mode 5: "MISSION", one challenge, race or passenger mission in the open world: the player's car
// is put on the road.
// Not built yet: the mission's mechanics and its managers.

#include "challenge/ChallengePack.h"
#include "modes/GMWorld.h"

class GMMission : public GMWorld {
public:
    GMMission() : GMWorld(kWorldOptionsDriving) {}
    // The challenges' pack the lobby handed over goes with the mission.
    void Exit() override {
        GMWorld::Exit();
        GetChallengePack().Unload();
    }
};
