#pragma once
// The bike-driver camera ("BIKEDRIVER"): stands above the road ahead of the followed vehicle and narrows
// its field of view as the vehicle comes near and drives past.

#include <cstdint>

#include "camera/CCameraBase.h"

constexpr float kBikeDriverLookAhead = 2.0f;          // seconds
constexpr float kBikeDriverEyeHeight = 5.0f;          // above the road
constexpr float kBikeDriverTargetHeight = 0.5f;       // above the vehicle's origin
constexpr float kBikeDriverZoomScale = 0.006666667f;  // one over 150
constexpr float kBikeDriverZoomFactor = 7.5f;
constexpr float kBikeDriverFovScale = 0.25f;
constexpr float kBikeDriverMinFov = 0.017453292f;     // one degree

class CCameraBikeDriver : public CCameraBase {
public:
    // Places itself anew on its next update; the base activation does not run.
    void Activate() override { NeedPlace = true; }
    bool Update(bool force, float dt, int32_t arg) override;

    // The field of view at distance d from the vehicle.
    static float FovAtDistance(float d);

    qvMathVec EyePoint{0.0f, 0.0f, 0.0f, 1.0f};
    qvMathVec UpVector{0.0f, 1.0f, 0.0f, 0.0f};
    bool NeedPlace = true;
};
