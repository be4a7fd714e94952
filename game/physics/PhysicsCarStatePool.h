#pragma once
// What the physics service asks of the car-state pool: the player's car state, the car state of a
// physics vehicle, and the pool's two per-slot tables of vehicles. The car-state service sits above
// physics and registers its answer at its Init; the base has no car states.

#include <cstdint>

class qvPhysVehicle;
struct qvPhysCarRecord;

class PhysicsCarStatePool {
public:
    virtual ~PhysicsCarStatePool() = default;
    virtual qvPhysCarRecord* PlayerCarState() { return nullptr; }
    virtual qvPhysCarRecord* FindByPhysVehicle(const qvPhysVehicle*) { return nullptr; }
    // Sets the slot's entries of the two tables of 32 vehicles.
    virtual void SetSlotVehicles(int32_t, qvPhysVehicle*, qvPhysVehicle*) {}
    // The AI service's input filter lets go of a car leaving the network dictionary.
    virtual void FilterOutOfAi(qvPhysCarRecord*) {}
    // Three texts of the database car row of the vehicle's car state (brand, model, class); a text
    // the database lacks stays null. False without a car state.
    virtual bool CarRowTexts(const qvPhysVehicle*, const char* texts[3]) { return false; }
    // The physics trainer's next test car: the player's car replaced by a car of that database id.
    // False when it cannot be made.
    virtual bool CreateTestCar(int32_t) { return false; }
};
