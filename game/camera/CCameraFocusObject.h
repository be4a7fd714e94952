#pragma once
// The focus-object camera ("FOCUS_OBJECT"): orbits the followed car under the mouse. The player turns it
// around the car, zooms, rolls, changes the field of view and pans.

#include <cstdint>

#include "camera/CCameraBase.h"

constexpr float kFocusOrbitDistance = 10.0f;
constexpr float kFocusMinDistance = 0.1f;
constexpr float kFocusNearPerDistance = 0.07f;
constexpr float kFocusFarPlane = 40000.0f;

class CCameraFocusObject : public CCameraBase {
public:
    void Activate() override;
    bool Update(bool force, float dt, int32_t arg) override;

    int32_t Unused = -1;
    qvMathVec Pan;
    float OrbitPitch = 0.0f;
    float OrbitYaw = 0.0f;
    float OrbitRoll = 0.0f;
    float Spare = 0.0f;
    float OrbitDistance = kFocusOrbitDistance;
    // The followed car's position, read again each update; null while no car is followed.
    const qvMathVec* FocusPoint = &kOrigin;

private:
    static const qvMathVec kOrigin;
};
