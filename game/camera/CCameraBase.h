#pragma once
// The base of every game camera: the render camera with an eye, a target and an up vector kept both in
// world coordinates and relative to the floating world origin, its set key, view id or type, name,
// show flags, two pairs of clip planes and the eye's velocity. A camera computes its view in Update;
// the camera service makes it current, steps it and hands a copy to the renderer.

#include <cstdint>

#include "qvMath/qvMathTypes.h"
#include "qvRender/qvRenderScene.h"

constexpr int32_t kCameraVersion = 100013;         // the stored form written today
constexpr int32_t kCameraNameSize = 16;
constexpr int32_t kCameraNameMax = 14;             // a longer name is refused
constexpr int32_t kCameraDefaultSetKey = 9997;

// What the car display and the renderer read of a camera (bits 0..5) and how the service classes it
// (bits 16..19).
constexpr uint32_t SHOW_CAR = 1u << 0;
constexpr uint32_t SHOW_MIRROR = 1u << 1;
constexpr uint32_t SHOW_DRIVER = 1u << 2;
constexpr uint32_t SHOW_ENVMAP = 1u << 3;
constexpr uint32_t SHOW_SHADOW = 1u << 4;
constexpr uint32_t LOOK_LR = 1u << 5;
constexpr uint32_t IS_INTERN = 1u << 16;
constexpr uint32_t IS_STATIC = 1u << 17;
constexpr uint32_t IS_COCKPIT = 1u << 18;
constexpr uint32_t IS_HOOD = 1u << 19;
constexpr uint32_t kCameraDefaultFlags = 0x2001D;
constexpr uint32_t kCameraInteriorMask = IS_INTERN | IS_COCKPIT | IS_HOOD;  // none set: an exterior view

// The pad's held buttons in the order the editor's pad record keeps them.
enum CameraPadButton : int32_t {
    kPadPovLeft, kPadPovRight, kPadPovUp, kPadPovDown, kPadButton0, kPadButton1, kPadButton2, kPadButton3,
    kPadButton4, kPadButton5, kPadButton8, kPadButton9, kPadButton6, kPadButton7, kPadButtonCount,
};

// The pad as the camera editor hands it to a camera: both sticks (with the dead zone), both triggers raw
// and pressed, the held buttons; and what the car camera's live adjustment reads of them: the step
// trigger, the shift button and the pairs of plus and minus buttons.
struct CameraPadState {
    float axes[4] = {};  // stick 0 x, stick 0 y, stick 1 x, stick 1 y
    float triggers[2] = {};
    bool triggerPressed[2] = {};
    bool buttons[kPadButtonCount] = {};
    float trigger = 0.0f;  // trigger 0
    bool shift = false;    // trigger 1 pressed
    int8_t pairs[3] = {};  // BUTTON_0 / BUTTON_1, BUTTON_2 / BUTTON_3, POV right / left: +1, -1 or 0
};

class CCameraCar;

class CCameraBase : public qvRenderCamera {
public:
    CCameraBase();
    CCameraBase(const CCameraBase&) = default;
    CCameraBase& operator=(const CCameraBase&) = default;
    virtual ~CCameraBase() = default;

    // Called when the camera becomes current: a fresh start and the renderer's default planes.
    virtual void Activate();
    // The view of this step; true when the camera cut rather than moved.
    virtual bool Update(bool force, float dt, int32_t arg);
    virtual void Deactivate() {}
    virtual void PadInput(const CameraPadState&) {}
    // The car camera behind this camera, null for any other kind.
    virtual CCameraCar* AsCarCamera() { return nullptr; }
    // The replay road camera's shot, set by the replay director; nothing for other cameras.
    virtual void SetReplayShot(int32_t kind, int32_t subKind) {
        (void)kind;
        (void)subKind;
    }
    virtual bool ReplayShotFinished() const { return false; }

    void SetEye(const qvMathVec& p);
    void SetTarget(const qvMathVec& p);
    void SetEyeLocal(const qvMathVec& p);
    void SetTargetLocal(const qvMathVec& p);
    // A field of view tuned at referenceAspect: a narrower screen gets a proportionally wider one.
    void SetFov(float referenceAspect, float fieldOfView);
    void SetFromTransform(const qvMathVec& position, const qvMathQuat& rotation, bool flip, float distance);
    // False, leaving the name, for a name of 15 characters or more.
    bool SetName(const char* name);
    void PublishPlanes() const;
    // The view and camera matrices from Eye, Target and Up.
    void LookAtTarget();
    // Recomputes the half-angle figures and 1/aspect from Fov and Aspect.
    void RefreshProjection();
    bool IsExterior() const { return (Flags & kCameraInteriorMask) == 0; }
    bool IsPerCar() const { return (Flags & IS_STATIC) == 0; }

    // The rest of the render camera's stored part.
    float Focale = 0.0f;
    float PreFocaleRamp = 0.0f;
    float PostFocaleRamp = 1000.0f;
    qvMathVec Extra;  // carried and stored, not read here

    int32_t Version = kCameraVersion;
    int32_t SetKey = kCameraDefaultSetKey;
    int32_t Type = -1;
    char Name[kCameraNameSize] = {};
    bool ResetPending = false;
    uint32_t Flags = kCameraDefaultFlags;
    qvMathVec Eye;
    qvMathVec Target;
    qvMathVec EyeLocal;
    qvMathVec TargetLocal;
    qvMathVec Up{0.0f, 1.0f, 0.0f, 0.0f};
    qvMathVec Velocity;
    float NearPlane = 0.8f;
    float FarPlane = 10.0f;
    float NearPlane2 = 1.0f;
    float FarPlane2 = 10.0f;
};

// The screen size the renderer reports; 640 by 480 when it has none yet.
void CameraScreenSize(uint32_t& width, uint32_t& height);

// The floating world's origin the Set operations use (zero while no origin service runs).
qvMathVec CameraWorldOrigin();
