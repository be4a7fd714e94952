#pragma once
// The proximity locomotion (LOCO 2) of parked cars and road blocks: holds the handbrake; becomes ACTIVE
// when the player's car comes within 100 m and INACTIVE again beyond 200 m; attached (road blocks) it
// keeps the car on its road entry.

#include "ai/CAiLoco.h"

enum AiProximityState : int32_t {
    kAiProximityInactive = 0,
    kAiProximityActive = 1,
    kAiProximityAttached = 2,
};

constexpr float kAiProximityNearSq = 10000.0f;  // 100 m
constexpr float kAiProximityFarSq = 40000.0f;   // 200 m
constexpr float kAiProximityHandbrake = 1.0f;

class CAiLocoProximity : public CAiLoco {
public:
    CAiLocoProximity();
    void Start(CAiVehicle* vehicle) override;
    void Reset(bool full) override;
    void Update(float dt, float t) override;
    void PrintDebugInfo() override;
    void ComputeInput(AiVehicleInput& input, qvPhysVehicle& vehicle, float dt) override;

    // The squared distance to the player's car; 1e10 without one. Tests may set the source.
    static void SetPlayerPositionSource(bool (*source)(qvMathVec& position));

    CObjectRef state;
    int32_t words[2] = {};

private:
    static bool Handle(void* context, int32_t event, int32_t current);
    float PlayerDistanceSq() const;
};
