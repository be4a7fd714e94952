/*
 * Flies a camera from raw mouse and key state, with the pose held as an eye position, a yaw and a
 * pitch. Update reads the mouse through ReadMouse, adjusts the speed, then either pans or turns
 * and moves a local copy of the eye. Key moves are added to that copy before it is written back
 * with a target just ahead of it. Steps are per update and not scaled by elapsed time, so the
 * flying speed follows the update rate. ReadMouse keeps click state between calls and should run
 * once per update.
 */
#include "camera/CCameraFree.h"

#include <algorithm>
#include <cmath>

#include "camera/GSCamera.h"

bool g_freeCameraInvertPitch = false;

namespace {

constexpr float kTwoPi = 6.28318531f;
constexpr float kHalfPiInverse = 0.63661975f;  // 2 / pi
constexpr float kTurnRate = 0.003f;
constexpr float kButtonMove = 10.0f;
constexpr float kKeyMove = 2.0f;
constexpr uint32_t kButtonForward = 1;
constexpr uint32_t kButtonPan = 2;
constexpr uint32_t kButtonBackward = 4;
constexpr uint32_t kButtonsAll = 7;
constexpr uint32_t kHeldMask = 7;

float DeadZoned(float v, float zone) {
    if (std::fabs(v) < zone) {
        return 0.0f;
    }
    return v - zone;  // whatever the sign, as the mouse has always read
}

qvMathVec Along(const qvMathVec& p, const qvMathVec& d, float k) {
    return qvMathVec{p.x + d.x * k, p.y + d.y * k, p.z + d.z * k, 1.0f};
}

}  // namespace

// The option is read once here, so a later change to it leaves an existing camera's PitchSign as
// it was.
CCameraFree::CCameraFree() { PitchSign = g_freeCameraInvertPitch ? 1 : -1; }

void CCameraFree::Activate() {
    CCameraBase::Activate();
    MoveSpeed = kFreeCamMoveSpeed;
    FlyPitch = view.row[1].z * kHalfPiInverse;
    FlyYaw = std::atan2(view.row[2].x, view.row[2].z);
}

// Each button runs a small state machine. A press sets state 1, each further held call adds a
// frame, and a release before 30 counted frames sets state 2. The next call then reports the click
// bit, so a click arrives one call after its release and lasts one call. A longer hold returns to
// idle without a click.
FreeCamMouse CCameraFree::ReadMouse(const CameraMouseState& m) {
    FreeCamMouse out;
    out.x = DeadZoned(-kFreeCamMouseScale * m.x, kFreeCamDeadZone);
    out.y = DeadZoned(kFreeCamMouseScale * m.y, kFreeCamDeadZone);
    out.wheel = m.wheel;
    for (int32_t b = 0; b < 3; ++b) {
        const bool held = m.buttons[b];
        if (held) {
            out.buttons |= 1u << b;
        }
        switch (clickState[b]) {
            case 0:
                if (held) {
                    clickState[b] = 1;
                    clickFrames[b] = 0;
                }
                break;
            case 1:
                if (!held) {
                    clickState[b] = clickFrames[b] < kFreeCamClickFrames ? 2 : 0;
                } else {
                    ++clickFrames[b];
                }
                break;
            default:
                out.buttons |= 0x20u << b;
                clickState[b] = 0;
                break;
        }
    }
    return out;
}

bool CCameraFree::Update(bool force, float, int32_t) {
    const CameraInputLink& input = GetCameraService().input;
    CameraMouseState state;
    if (input.mouse) {
        input.mouse(state);
    }
    const FreeCamMouse mouse = ReadMouse(state);
    if (mouse.wheel > 0.0f) {
        SpeedFactor *= kFreeCamWheelStep;
    } else if (mouse.wheel < 0.0f) {
        SpeedFactor /= kFreeCamWheelStep;
    }
    // The factor changes by ratio, so a notch feels alike at any speed: 0.5 becomes 0.55, and a
    // notch back restores it.
    SpeedFactor = std::clamp(SpeedFactor, kFreeCamSpeedMin, kFreeCamSpeedMax);
    const float s = SpeedFactor;
    fov = FlyFov * 0.017453292f;
    RefreshProjection();

    qvMathVec eye = Eye;
    const GSCamera& service = GetCameraService();
    // Vehicle positions are relative to a movable world origin, so the origin is added back to get
    // the world position the eye uses.
    if (force && AttachToPlayer && service.hasVehicle) {
        const qvMathVec o = CameraWorldOrigin();
        const qvMathVec& p = service.vehicle.bodyFrame.row[3];
        eye = qvMathVec{p.x + o.x, p.y + o.y, p.z + o.z, 1.0f};
    }
    // Drops the click bits, so the comparisons below see held buttons alone.
    const uint32_t buttons = mouse.buttons & kHeldMask;
    // All three buttons together reset the pose and return early, which skips this update's keys
    // and movement.
    if (buttons == kButtonsAll) {
        MoveSpeed = kFreeCamMoveSpeed;
        FlyYaw = 0.0f;
        FlyPitch = 0.0f;
        SetEye(qvMathVec{2.0f, 1.0f, 2.0f, 1.0f});
        SetTarget(qvMathVec{0.0f, 0.0f, 0.0f, 1.0f});
        LookAtTarget();
        return true;
    }
    const qvMathVec side{std::cos(FlyYaw), 0.0f, std::sin(FlyYaw), 0.0f};
    if (buttons == kButtonPan) {
        eye.y += -s * mouse.y;
        eye = Along(eye, side, -s * mouse.x);
    } else {
        FlyYaw -= kTurnRate * mouse.x;
        if (FlyYaw > kTwoPi) {
            FlyYaw -= kTwoPi;
        } else if (FlyYaw < -kTwoPi) {
            FlyYaw += kTwoPi;
        }
        FlyPitch -= kTurnRate * mouse.y * static_cast<float>(PitchSign);
        FlyPitch = std::clamp(FlyPitch, -kTwoPi, kTwoPi);
        // Built after the turn, so a forward step already follows the new angles. At speed factor
        // 0.5 it is 10 * 0.5 = 5 units along the ground plus the pitch part.
        const qvMathVec turned{std::sin(FlyYaw), -std::sin(FlyPitch), -std::cos(FlyYaw), 0.0f};
        if (buttons == kButtonForward) {
            eye = Along(eye, turned, kButtonMove * s);
        } else if (buttons == kButtonBackward) {
            eye = Along(eye, turned, -kButtonMove * s);
        }
    }
    if (input.keyHeld) {
        const qvMathVec ahead{std::sin(FlyYaw), -std::sin(FlyPitch), -std::cos(FlyYaw), 0.0f};
        const qvMathVec across{std::cos(FlyYaw), 0.0f, std::sin(FlyYaw), 0.0f};
        const qvMathVec up{0.0f, 1.0f, 0.0f, 0.0f};
        const float k = kKeyMove * s;
        const struct {
            int32_t key;
            const qvMathVec* direction;
            float amount;
        } kMoves[] = {{kCameraKeyUp, &ahead, k},     {kCameraKeyDown, &ahead, -k},    {kCameraKeyRight, &across, k},
                      {kCameraKeyLeft, &across, -k}, {kCameraKeyPageUp, &up, k},      {kCameraKeyPageDown, &up, -k}};
        for (const auto& move : kMoves) {
            if (input.keyHeld(move.key)) {
                eye = Along(eye, *move.direction, move.amount);
            }
        }
    }
    SetEye(eye);
    // The target lies 0.5 ahead on the ground and FlyPitch lower, so the pitch acts as a slope
    // here: 0.5 looks 45 degrees down.
    SetTarget(qvMathVec{eye.x + 0.5f * std::sin(FlyYaw), eye.y - FlyPitch, eye.z - 0.5f * std::cos(FlyYaw), 1.0f});
    LookAtTarget();
    return true;
}
