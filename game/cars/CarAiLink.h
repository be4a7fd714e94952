#pragma once
// What the car code sees of the AI vehicle that drives a car: its kind, its police flags, whether the
// contact statistics count it, who asked for it, and its driver's contact hook. The AI vehicle of the
// AI service implements it; `CarState::aiVehicle` points at it (null for a car no AI drives).

#include <cstdint>

class CarState;
struct CarContact;

constexpr int32_t kAiKindNone = 9;
constexpr int32_t kAiKindNotHitByPolice = 8;
constexpr int32_t kAiOwnerNone = 0;
constexpr int32_t kAiOwnerParkedSpot = 2;  // a parked-vehicle spot of the scenaric banks

class CarAiLink {
public:
    virtual ~CarAiLink() = default;
    // The vehicle's driver hears a collision of the car; a vehicle without a driver ignores it.
    virtual void OnDriverContact(CarState* car, CarState* other, const CarContact* contact) {}

    // The first vehicle's driver, then the other's, hear the contact; missing ones are skipped.
    static void NotifyContact(CarAiLink* first, CarAiLink* second, CarState* car, CarState* other,
                              const CarContact* contact);

    int32_t kind = kAiKindNone;
    uint8_t policeCar = 0;
    uint32_t policeFlags = 0;
    int32_t contactStatus = 0;  // 0: the contact statistics count this vehicle
    // Who asked for the vehicle; the owner forgets it when the vehicle goes.
    int32_t ownerKind = kAiOwnerNone;
    void* owner = nullptr;
};

// The AI debug display's contact statistics: hits and their summed energy.
struct AiContactStats {
    int32_t hits = 0;
    float energy = 0.0f;
};
AiContactStats& GetAiContactStats();
