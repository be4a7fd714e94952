#pragma once
// The simplest navigator: straight at a target point at a given speed, roads ignored (cinematic cars).
// Its user fills the frame (origin, forward and x axes), the target, the speed and the mode.

#include "ai/CAiComponent.h"

class CAiNavPoint : public CAiNavigator {
public:
    void Start(CAiVehicle* vehicle) override;
    void Reset(bool full) override;
    void Update(float dt, float t) override;
    bool GetTarget(qvMathVec& direction, float& speed) override;

    // The car's physics vehicle placed on the frame, under the physics lock, with a velocity request
    // of the forward axis x speed.
    void PlaceVehicle();
    // The speed factor for a car at position: 1.0 up to 0.1 of the way from the origin to the target,
    // 1.5 from the whole way on.
    float SpeedFactor(const qvMathVec& position) const;

    qvMathVec origin{0.0f, 0.0f, 0.0f, 1.0f};  // all zero (within 1e-5): no target
    qvMathVec forward{0.0f, 0.0f, 1.0f, 1.0f};
    qvMathVec xAxis{1.0f, 0.0f, 0.0f, 1.0f};
    qvMathVec target{0.0f, 0.0f, 1.0f, 1.0f};
    float speed = 0.0f;
    float mode = -1.0f;  // negative: the car is held stopped
    float spare = 0.0f;
};
