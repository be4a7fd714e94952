#pragma once
// The AI vehicle: what the car sees of it (its car link) and its removal state. Its components,
// navigation and behaviour come with the AI vehicles.

#include <cstdint>

#include "cars/CarAiLink.h"

// The driver object of an AI vehicle; its contact operation hears the collisions of the car.
class CAiDriver {
public:
    virtual ~CAiDriver() = default;
    virtual void OnContact(CarState* car, CarState* other, const CarContact* contact) = 0;
};

struct CAiVehicle : public CarAiLink {
    void OnDriverContact(CarState* car, CarState* other, const CarContact* contact) override {
        if (driver) {
            driver->OnContact(car, other, contact);
        }
    }

    CAiDriver* driver = nullptr;
    uint8_t removalFlagged = 0;    // to be removed
    uint8_t removalScheduled = 0;  // its removal is scheduled
    const char* removalReason = nullptr;
};
