#pragma once
// Game mode 5: "MISSION", one challenge, race or passenger mission in the open world: the player's car
// is put on the road.
// Not built yet: the mission's mechanics and its managers.

#include "modes/GMWorld.h"

class GMMission : public GMWorld {
public:
    GMMission() : GMWorld(kWorldOptionsDriving) {}
};
