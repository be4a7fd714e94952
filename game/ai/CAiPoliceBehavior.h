#pragma once
// The behaviour of a police car: the car it chases and whether it is a road-block car held across the
// road, and what it does when it sees that car break the law.

#include "ai/CAiComponent.h"

class CarState;

class CAiPoliceBehavior : public CAiBehavior {
public:
    // A police car sees `car` at `now`: with the witnessed-offence switch on, an offence committed less
    // than `WitnessedOffenceTime` ago is counted once at `WitnessedOffenceValue` (radio event 6); a car it
    // makes wanted gets its minimum search time, each new wanted episode a longer one. True when
    // counted.
    static bool WitnessOffence(CarState* car, float now);

    CObjectRef state;
    CarState* target = nullptr;      // the car chased, searched or captured
    uint8_t roadBlockLocked = 0;     // a road-block car standing across the road
};
