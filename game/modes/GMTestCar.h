#pragma once
// Game mode 9: "TESTCAR", a dealer's car driven for a limited time: the player's car is put on the
// road and the distance driven is accounted each frame.
// Not built yet: the trial's timer, its messages and its return to the dealer.

#include "modes/GMWorld.h"

class GMTestCar : public GMWorld {
public:
    GMTestCar() : GMWorld(kWorldOptionsDriving) {}
    void Update(float dt, float t) override {
        GMWorld::Update(dt, t);
        CheckDrivenUnits();
        AccountDistance();
    }
};
