#pragma once
// The behaviour of an ordinary traffic car: it only decides when the car gives up for good, blocked
// behind something for too long or hit too hard.

#include "ai/CAiComponent.h"

constexpr float kAiTrafficBlockedLimit = 6.0f;  // seconds blocked before a traffic car gives up

class CAiTrafficBehavior : public CAiBehavior {
public:
    // The car halts once its navigator has been blocked for more than 6 s (never while paused).
    void Update(float dt, float t) override;
    // The car halts on a contact whose impulse exceeds the configuration's traffic limit.
    void OnCollision(CarState* a, CarState* b, const CarContact* contact) override;
    // Seconds the traffic navigator has been at a standstill behind another car; 0 otherwise.
    float GetBlockedTime(float now) const;
};
