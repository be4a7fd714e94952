#pragma once
// The free camera ("MOUSE"): flies through the world under the mouse and the keyboard. The mouse turns
// it and its buttons move it, the arrow and page keys move it too, the wheel changes its speed.

#include <cstdint>

#include "camera/CCameraBase.h"
#include "camera/CameraInputLink.h"

constexpr float kFreeCamMoveSpeed = 4.0f;
constexpr float kFreeCamSpeedFactor = 0.5f;
constexpr float kFreeCamSpeedMin = 0.001f;
constexpr float kFreeCamSpeedMax = 5.0f;
constexpr float kFreeCamWheelStep = 1.1f;
constexpr float kFreeCamFov = 60.0f;         // degrees
constexpr float kFreeCamMouseScale = 200.0f;
constexpr float kFreeCamDeadZone = 0.2f;
constexpr int32_t kFreeCamClickFrames = 30;  // a release within them is a click

// The mouse as the free camera reads it each frame.
struct FreeCamMouse {
    float x = 0.0f;
    float y = 0.0f;
    float wheel = 0.0f;
    uint32_t buttons = 0;  // bits 0..2 held; 0x20, 0x40, 0x80 clicked
};

class CCameraFree : public CCameraBase {
public:
    CCameraFree();
    void Activate() override;
    bool Update(bool force, float dt, int32_t arg) override;

    // The mouse of this frame with the dead zone applied and the clicks found.
    FreeCamMouse ReadMouse(const CameraMouseState& m);

    int32_t Unused = -1;
    float MoveSpeed = kFreeCamMoveSpeed;
    float FlyPitch = 0.0f;
    float FlyYaw = 0.0f;
    float SpeedFactor = kFreeCamSpeedFactor;
    int8_t PitchSign = -1;
    float FlyFov = kFreeCamFov;
    bool AttachToPlayer = true;

private:
    // Per button: 0 idle, 1 pressed (frames counted), 2 released and waiting.
    int32_t clickState[3] = {};
    int32_t clickFrames[3] = {};
};

// Whether the game's input option that turns the free camera's pitch is set (read at construction).
extern bool g_freeCameraInvertPitch;
