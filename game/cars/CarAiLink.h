#pragma once
// What the car code reads of an AI vehicle: its kind, police fields, contact-statistics status and
// its driver. The vehicle itself (components, navigation, behaviour) comes with the AI vehicles.

#include <cstdint>

class CarState;
struct CarContact;

constexpr int32_t kAiKindNone = 9;
constexpr int32_t kAiKindNotHitByPolice = 8;
constexpr int32_t kAiOwnerNone = 0;
constexpr int32_t kAiOwnerParkedSpot = 2;  // a parked-vehicle spot of the scenaric banks

// The driver object of an AI vehicle; its contact operation hears the collisions of the car.
class CAiDriver {
public:
    virtual ~CAiDriver() = default;
    virtual void OnContact(CarState* car, CarState* other, const CarContact* contact) = 0;
};

struct CAiVehicle {
    int32_t kind = kAiKindNone;
    uint8_t policeCar = 0;
    uint32_t policeFlags = 0;
    int32_t contactStatus = 0;  // 0: the contact statistics count this vehicle
    CAiDriver* driver = nullptr;
    // Who asked for the vehicle; the owner forgets it when the vehicle goes.
    int32_t ownerKind = kAiOwnerNone;
    void* owner = nullptr;
    uint8_t removalFlagged = 0;    // to be removed
    uint8_t removalScheduled = 0;  // its removal is scheduled
    const char* removalReason = nullptr;

    // The first vehicle's driver, then the other's, hear the contact; missing ones are skipped.
    static void NotifyContact(CAiVehicle* first, CAiVehicle* second, CarState* car, CarState* other,
                              const CarContact* contact);
};

// The AI debug display's contact statistics: hits and their summed energy.
struct AiContactStats {
    int32_t hits = 0;
    float energy = 0.0f;
};
AiContactStats& GetAiContactStats();
