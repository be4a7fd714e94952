// The camera service's player side: the blur that follows the current camera, the camera button's long
// press, the look actions and the mouse look, the view change and the look back, the seat of the cockpit
// view, and the camera editor's pad.

#include <algorithm>
#include <cmath>

#include "camera/GSCamera.h"
#include "frame/PostFXControls.h"
#include "frame/GApplication.h"
#include "physics/GServicePhysics.h"
#include "qvSys/qvSysMutex.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kMouseMoved = 0.01f;      // a mouse half-axis above it is a motion
constexpr float kMouseLookYaw = 0.2f;     // horizontal mouse look per unit of speed
constexpr float kMouseLookPitch = 1.0f;   // vertical mouse look per unit of speed
constexpr int32_t kModeFreeRide = 1;
constexpr int32_t kModeBlurToo = 5;       // the other mode in which cameras blur
constexpr int32_t kFreeCamOff = 1;
constexpr int32_t kFreeCamOn = 2;

// A stick's difference with the dead zone: kept from 0.3 away from rest, else 0.
float DeadZoned(float v) { return v <= -kStickDeadZone || v >= kStickDeadZone ? v : 0.0f; }

int32_t CurrentModeId() {
    const GApplication* app = GetApplication();
    return app ? app->currentModeId : 0;
}

}  // namespace

void GSCamera::Update(float, float) {
    // The physics thread steps the same cameras, under its lock.
    qvSysMutexLock hold(GetPhysicsService().lock);
    // Runs ahead of the Frozen test, so a streaming request is applied even while the cameras
    // stand still.
    ApplyStreamingRequest();
    if (Frozen) {
        return;
    }
    UpdateBlur();
    if (!EditorMode) {
        UpdateLongPress();
        UpdateLookActions();
        UpdateMouseLook();
        UpdateViewRequests();
        UpdateFreeCamRequest();
    } else if (CurrentCamera) {
        EditorPadInput();
    }
    UpdateHeading();
    ClampSeat();
}

// radialOn starts from the current setting and is written back only while post effects are
// allowed. In modes 1 and 5 ForceRadialBlur wins, then a car camera's own flag decides; a camera
// that is not per car turns the blur off, as do the other modes.
void GSCamera::UpdateBlur() {
    const int32_t mode = CurrentModeId();
    const bool effectsOff = input.postEffectsOff && input.postEffectsOff();
    bool radialOn = ReadPostFXRadialBlur().enabled;
    if (!effectsOff && (mode == kModeFreeRide || mode == kModeBlurToo)) {
        if (ForceRadialBlur) {
            radialOn = true;
        } else if (!CurrentCamera || !CurrentCamera->IsPerCar()) {
            radialOn = false;
        } else {
            const CCameraCar* car = CurrentCamera->AsCarCamera();
            radialOn = car && (car->modeFlags & kCarCamRadialBlur) != 0;
        }
    } else if (!effectsOff) {
        radialOn = false;
    }
    if (!effectsOff) {
        EditPostFXRadialBlur([&](PostFXRadialBlur& radial) { radial.enabled = radialOn; });
    }
    if (input.setNoBlur) {
        input.setNoBlur(!radialOn && !GetPostFXControls().secondBlur.enabled);
    }
}

void GSCamera::UpdateLongPress() {
    if (!input.cameraHeldTime || input.cameraHeldTime() <= kCameraLongPress) {
        return;
    }
    CCameraCar* car = CurrentCamera ? CurrentCamera->AsCarCamera() : nullptr;
    if (!car) {
        return;
    }
    // Toggled before the label is chosen, so the icon shows the new state. A fixed camera reports
    // the speed mode, another one the lock.
    car->ToggleGlobalMode();
    const CameraCarShared& shared = GetCameraCarShared();
    const char* label = (car->modeFlags & kCarCamFixed) ? (shared.speedMode ? "speed_up" : "speed_down")
                                                        : (shared.lockMode ? "locked" : "unlocked");
    if (input.showCameraIcon) {
        input.showCameraIcon(label);
    }
    // Once per press: the controller counts again only after the button is let go.
    if (input.setCameraHeldTime) {
        input.setCameraHeldTime(-1.0f);
    }
}

void GSCamera::UpdateLookActions() {
    float* amounts[4] = {&LookLeft, &LookRight, &LookUp, &LookDown};
    // Left and down read positive, right and up negative.
    constexpr float kSign[4] = {1.0f, -1.0f, -1.0f, 1.0f};
    for (int32_t i = 0; i < 4; ++i) {
        CameraActionState a;
        if (input.lookAction) {
            input.lookAction(i, a);
        }
        // Taking off the dead zone lets the amount start from zero at its edge: with a zone of
        // 0.2, a value of 0.7 on the right gives -0.5. An action past the zone clears LookActive
        // and so takes over from the mouse; while LookActive holds, idle actions leave the amounts
        // alone.
        if (a.exists && a.value > LookDeadZone) {
            *amounts[i] = kSign[i] * (a.value - LookDeadZone);
            LookActive = false;
        } else if (!LookActive) {
            *amounts[i] = 0.0f;
        }
    }
    CameraActionState reset;
    if (input.lookAction) {
        input.lookAction(kCameraLookReset, reset);
    }
    // Comes after the loop, so a reset overrides amounts written in this same call.
    if (reset.exists && reset.pressed) {
        LookReset = true;
        LookActive = true;
        LookLeft = LookRight = LookUp = LookDown = 0.0f;
    }
}

void GSCamera::UpdateMouseLook() {
    CameraMouseState m;
    if (!input.mouse || !input.mouse(m) || !m.present) {
        return;
    }
    const bool moved = m.left > kMouseMoved || m.right > kMouseMoved || m.up > kMouseMoved || m.down > kMouseMoved;
    const bool allowed = !input.mouseLookAllowed || input.mouseLookAllowed();
    if (moved && allowed && m.buttons[0]) {
        LookActive = true;
    }
    // Letting go of the button stops the motion but leaves LookActive set, so the look stays where
    // the mouse left it until an action takes over.
    if (!LookActive || !m.buttons[0]) {
        return;
    }
    const float h = (m.left - m.right) * LookSpeed * kMouseLookYaw;
    // A side moves only while the opposite one is at rest, and the clamp below removes the wrong
    // sign. From rest, h of 0.1 gives LookLeft 0.1 and leaves LookRight at 0; h of -0.1 makes both
    // -0.1, and the clamp returns LookLeft to 0.
    if (LookRight >= 0.0f) {
        LookLeft += h;
    }
    if (LookLeft <= 0.0f) {
        LookRight += h;
    }
    float v = (m.up - m.down) * LookSpeed * kMouseLookPitch;
    if (InvertLook) {
        v = -v;
    }
    // Without InvertLook, looking up gives a negative amount from either source, but in different
    // fields: the action writes it to LookUp, while the mouse, starting from rest, leaves it in
    // LookDown.
    if (LookDown >= 0.0f) {
        LookUp -= v;
    }
    if (LookUp <= 0.0f) {
        LookDown -= v;
    }
    // Only the mouse keeps the amounts in range: the actions write them with their own signs.
    const float top = 1.0f - LookDeadZone;
    LookLeft = std::clamp(LookLeft, 0.0f, top);
    LookRight = std::clamp(LookRight, -top, 0.0f);
    LookUp = std::clamp(LookUp, 0.0f, top);
    LookDown = std::clamp(LookDown, -top, 0.0f);
}

// Only raises flags; ServePlayerRequests, called from FrameUpdate, changes the camera and clears
// them. Look back comes from its own input or from holding look left and right together. A
// next-view request already waiting keeps back and return requests from being raised.
void GSCamera::UpdateViewRequests() {
    const bool changeView = input.changeView && input.changeView();
    if (changeView && CurrentCamera && CurrentCamera->Type != kCameraGme && !ViewChangeLocked && !InBackView) {
        NextViewRequest = true;
    }
    CameraActionState left;
    CameraActionState right;
    if (input.lookAction) {
        input.lookAction(kCameraLookLeft, left);
        input.lookAction(kCameraLookRight, right);
    }
    const bool back = (left.exists && left.held && right.exists && right.held) || (input.lookBack && input.lookBack());
    if (back) {
        if (!InBackView && !NextViewRequest) {
            BackViewRequest = true;
        }
    } else if (InBackView && !NextViewRequest) {
        ReturnRequest = true;
    }
}

// Values other than 0, 1 and 2 flip the free camera. A request of 1 is replaced by 2, so the
// camera goes off in this call and on in the next, which clears the request.
void GSCamera::UpdateFreeCamRequest() {
    if (FreeCamRequest == 0) {
        return;
    }
    const bool on = FreeCamRequest == kFreeCamOn ? true : (FreeCamRequest == kFreeCamOff ? false : !EditorFreeCamera);
    // Without this test a second request for on would park the zero written by the first and lose
    // the value to restore.
    if (on != EditorFreeCamera) {
        float* value = input.parkedValue;
        if (on && value) {
            ParkedValue = *value;
            *value = 0.0f;
        } else if (!on && value) {
            *value = ParkedValue;
        }
        EditorFreeCamera = on;
    }
    // The switch is applied over two frames: off, then on.
    FreeCamRequest = FreeCamRequest == kFreeCamOff ? kFreeCamOn : 0;
}

CameraPadState GSCamera::ReadPad(const CameraInputLink& input) {
    CameraPadState pad;
    auto value = [&input](const char* name) {
        float v = 0.0f;
        bool held = false;
        return input.padControl && input.padControl(name, v, held) ? v : 0.0f;
    };
    auto held = [&input](const char* name) {
        float v = 0.0f;
        bool h = false;
        return input.padControl && input.padControl(name, v, h) && h;
    };
    // Opposite half-axes cancel before the dead zone is applied. What passes is not rescaled: 0.25
    // gives 0, 0.35 stays 0.35.
    pad.axes[0] = DeadZoned(value("STICK_0_RIGHT") - value("STICK_0_LEFT"));
    pad.axes[1] = DeadZoned(value("STICK_0_UP") - value("STICK_0_DOWN"));
    pad.axes[2] = DeadZoned(value("STICK_1_RIGHT") - value("STICK_1_LEFT"));
    pad.axes[3] = DeadZoned(value("STICK_1_UP") - value("STICK_1_DOWN"));
    pad.triggers[0] = value("STICK_0_FORWARD");
    pad.triggers[1] = value("STICK_1_FORWARD");
    pad.triggerPressed[0] = pad.triggers[0] > kTriggerPressed;
    pad.triggerPressed[1] = pad.triggers[1] > kTriggerPressed;
    // The position in this list is the index in pad.buttons; note that BUTTON_8 and BUTTON_9 come
    // before BUTTON_6 and BUTTON_7.
    static const char* const kButtonNames[kPadButtonCount] = {
        "POV_0_LEFT", "POV_0_RIGHT", "POV_0_UP", "POV_0_DOWN", "BUTTON_0", "BUTTON_1", "BUTTON_2",
        "BUTTON_3",   "BUTTON_4",    "BUTTON_5", "BUTTON_8",   "BUTTON_9", "BUTTON_6", "BUTTON_7",
    };
    for (int32_t i = 0; i < kPadButtonCount; ++i) {
        pad.buttons[i] = held(kButtonNames[i]);
    }
    pad.trigger = pad.triggers[0];
    pad.shift = pad.triggerPressed[1];
    // Gives 1 for plus, -1 for minus, and 0 when neither or both are held.
    auto pair = [&pad](int32_t plus, int32_t minus) {
        return static_cast<int8_t>((pad.buttons[plus] ? 1 : 0) - (pad.buttons[minus] ? 1 : 0));
    };
    pad.pairs[0] = pair(kPadButton0, kPadButton1);
    pad.pairs[1] = pair(kPadButton2, kPadButton3);
    pad.pairs[2] = pair(kPadPovRight, kPadPovLeft);
    return pad;
}

void GSCamera::EditorPadInput() {
    if (!input.padPresent || !input.padPresent()) {
        return;
    }
    const CameraPadState pad = ReadPad(input);
    // The physics step updates the same camera.
    GServicePhysics& physics = GetPhysicsService();
    physics.Lock();
    CurrentCamera->PadInput(pad);
    physics.Unlock();
}

void GSCamera::UpdateHeading() {
    if (!CurrentCamera) {
        return;
    }
    const qvMathMatrix& v = CurrentCamera->view;
    float heading = std::atan2(v.row[2].x, v.row[2].z);
    if (heading > kPi * 0.5f) {
        heading -= kPi;
    } else if (heading < -kPi * 0.5f) {
        heading += kPi;
    }
    Heading = heading;
    AbsHeading = std::fabs(heading);
}

void GSCamera::ClampSeat() {
    SeatPosForward = std::clamp(SeatPosForward, MaxPosBackward, MaxPosForward);
    SeatPosUp = std::clamp(SeatPosUp, MaxPosDown, MaxPosUp);
}

void GSCamera::ResetSeat() {
    MaxPosBackward = kSeatMaxBackward;
    MaxPosDown = kSeatMaxDown;
    MaxPosForward = kSeatMaxForward;
    MaxPosUp = kSeatMaxUp;
    SeatPosForward = 0.0f;
    SeatPosUp = 0.0f;
}

// Takes shares of the limits: a forward of -1 gives -(MaxPosBackward * -1), which is the backward
// limit with its own sign, and 0 gives no offset. Shares beyond 1 or -1 are stopped at the limit
// by ClampSeat.
void GSCamera::SetSeatPosition(float forward, float up) {
    SeatPosForward = forward > 0.0f ? MaxPosForward * forward : -(MaxPosBackward * forward);
    SeatPosUp = up > 0.0f ? MaxPosUp * up : -(MaxPosDown * up);
    ClampSeat();
}

void GSCamera::ServePlayerRequests(float dt) {
    // Served even when PlayerViewChange is off, and cleared whether or not a cockpit was found,
    // together with a waiting view change.
    if (CockpitRequest) {
        if (CurrentCamera && CurrentCamera->IsPerCar() && !(CurrentCamera->Flags & IS_COCKPIT) && Car) {
            if (CCameraBase* cockpit = FindCockpitCamera(Car)) {
                SetCamera(cockpit, 0, 1.0f);
            }
        }
        CockpitRequest = false;
        NextViewRequest = false;
    }
    if (!PlayerViewChange || !CurrentCamera) {
        return;
    }
    const int32_t type = CurrentCamera->Type;
    if (!CurrentCamera->IsPerCar() && type != kCameraMouse && type != kCameraFocusObject && type != kCameraSteadycam) {
        return;
    }
    // Updates the new camera at once on a fresh vehicle reading, rather than leaving it where it
    // last stood until the next physics step.
    auto takeOnce = [this, dt](CCameraBase* camera) {
        RefreshVehicle();
        camera->Update(true, dt, 1);
        CameraChanged = true;
    };
    if (NextViewRequest && !InBackView) {
        if (input.refreshCarDisplay) {
            input.refreshCarDisplay();
        }
        NextView(0, 1.0f);
        if (CCameraCar* car = CurrentCamera->AsCarCamera()) {
            car->ResetLook();
        }
        takeOnce(CurrentCamera);
        InBackView = false;
        ShotKind = -1;
        ShotSubKind = -1;
        NextViewRequest = false;
        return;
    }
    if (NextViewRequest) {
        return;
    }
    CCameraCar* car = CurrentCamera->AsCarCamera();
    if (BackViewRequest) {
        CCameraBase* back = car ? FindCamera(Car, car->backViewType) : nullptr;
        if (back) {
            SetCamera(back, 0, 1.0f);
            takeOnce(back);
            InBackView = true;
        }
        BackViewRequest = false;
    } else if (ReturnRequest) {
        // Here the current camera is the back view, so its own backViewType has to name the view
        // to return to.
        CCameraBase* view = car ? FindCamera(Car, car->backViewType) : nullptr;
        if (view) {
            SetCamera(view, 0, 1.0f);
            takeOnce(view);
        }
        // Cleared even if no view was found, or the return would be requested again on the
        // following updates.
        InBackView = false;
        ReturnRequest = false;
    }
}
