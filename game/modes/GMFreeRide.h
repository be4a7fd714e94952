#pragma once
// Game mode 1: "FREERIDE", the player drives freely on the island: the player's car is put on the
// road and the pause action opens the menu; the free-ride mechanics run. Each frame the distance driven
// is accounted.
// Not built yet: the spots, the map return, the instant challenges and the passenger missions.

#include "modes/GMWorld.h"

constexpr int32_t kFreeRideMechCode = kGameMechTypeMulti;

class GMFreeRide : public GMWorld {
public:
    GMFreeRide() : GMWorld(kWorldOptionsDriving) {
        mechKind = kGameMechKindFreeRide;
        mechCode = kFreeRideMechCode;
    }
    void Enter() override {
        GMWorld::Enter();
        if (mech) {
            mech->SetState(kFreeRideMechStatePlacing);  // the mechanics start placing the car
        }
    }
    void Update(float dt, float t) override {
        GMWorld::Update(dt, t);
        CheckDrivenUnits();
        AccountDistance();
    }
};
