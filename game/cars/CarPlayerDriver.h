#pragma once
// The player's driver: the driver of the car the player drives, bound by the car-state service to the
// player's current car. As a driver it carries the police's collision function on that car, so that
// the player's collisions count against it, and each frame it runs the police's offence detection for
// the car.

#include "cars/GServiceCarState.h"

class CarPlayerDriver : public CarAIDriver {
public:
    void Drive(CarState& car, float dt) override { car.UpdateInfringements(dt); }
};
