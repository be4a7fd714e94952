#pragma once
// The steadycam ("STEADYCAM"): a free camera driven by the keyboard's numeric pad, the mouse or a pad.
// It flies through the world or walks on it as a physical body with gravity, jumping and crouching;
// it can keep a chosen car in view with an automatic zoom, and freeze that car or carry it along.

#include <cstdint>

#include "camera/CCameraBase.h"
#include "qvMath/qvMathTypes.h"
#include "rigidbody/RigidBody.h"

constexpr float kSteadyToggleRepeat = 0.5f;  // seconds between two toggles of a held key
constexpr float kSteadyDeadZone = 0.2f;
constexpr float kSteadyFovMin = 0.01f;
constexpr float kSteadyFovMax = 85.0f;
constexpr float kSteadyFov = 60.0f;
constexpr float kSteadyNoTime = 0.011111111f;  // the step of an update given no time
constexpr float kSteadyUprightNormal = 0.75f;  // contact normals lower than this are flattened
constexpr int32_t kSteadyPauseReason = 10;     // the Flash pause reason of the first movie of layer 0
constexpr int32_t kSteadyMouseExclusive = 1;
constexpr int32_t kSteadyMouseShared = 2;

constexpr int32_t kSteadyKeyboard = 0;
constexpr int32_t kSteadyMouse = 1;
constexpr int32_t kSteadyPad = 2;

// What the steadycam reads of the devices and tells the game; filled by the game's wiring, a missing
// link reads as nothing pressed and nothing to tell.
struct SteadyLinks {
    // A named control of the keyboard, the mouse or the pad: its level and the bits 7 and 4 of its state.
    bool (*control)(int32_t device, const char* name, float& level, bool& bit7, bool& bit4) = nullptr;
    bool (*padConnected)() = nullptr;
    // A game action of the action map: its combined value and its press bit.
    bool (*action)(int32_t id, float& value, bool& pressed) = nullptr;
    void (*physicsPadFlag)(bool on) = nullptr;
    void (*mouseLevel)(int32_t level) = nullptr;  // 1 exclusive (relative and grabbed), 2 shared
    void (*pauseFlash)(bool on) = nullptr;        // reason 10 of the first movie of layer 0
    void (*scenaricHold)(bool on) = nullptr;
    void (*cameraFlag)(bool on) = nullptr;         // the camera flag of the shared game state
    void (*streamingPosition)(const qvMathVec& worldPosition) = nullptr;
    // The car in a pool slot (false when the slot is not in use): its world position.
    bool (*carInSlot)(int32_t slot, qvMathVec& position) = nullptr;
    int32_t slotCount = 32;
    void (*carRunState)(int32_t slot, int32_t state) = nullptr;  // 1 running, 2 frozen; under "PhysicsLock"
    void (*placeCar)(int32_t slot, const qvMathMatrix& transform) = nullptr;  // placed by hand
    bool (*invertLook)() = nullptr;
};
SteadyLinks& GetSteadyLinks();

// The walk body's contact listener: a new contact whose normal is lower than 0.75 is flattened into the
// horizontal plane, so that walls push the walker sideways and never up.
class CSteadyContactFilter : public RbCollisionListener {
public:
    explicit CSteadyContactFilter(RbBody* body) : Body(body) {}
    void ContactAdded(RbContactEvent& event) override;
    void ContactRemoved(const RbContactEvent&) override {}
    void ContactProcess(RbProcessEvent&) override {}
    // The rule on one normal (x, y, z).
    static void FlattenNormal(float normal[3]);

    RbBody* Body = nullptr;
};

// The inputs of one frame after the source was chosen.
struct SteadyInputs {
    float forward = 0.0f;
    float pitch = 0.0f;
    float turn = 0.0f;
    float roll = 0.0f;
    float strafe = 0.0f;
    float climb = 0.0f;
    float speedChange = 0.0f;
    float zoom = 0.0f;
    bool jump = false;
    bool crouchToggle = false;
    bool runToggle = false;
};

// The state all steadycams share.
struct SteadyShared {
    float repeatTimer = -1.0f;
    float speedMultiplier = 1.0f;
    float zoomFollow = 75.0f;
    float forward = 0.0f;
    float strafe = 0.0f;
    float turn = 0.0f;
    float pitch = 0.0f;
    float zoom = 1.0f;
    float verticalSpeed = 0.0f;
    float walkPhase = 0.0f;
    float rollInput = 0.0f;
    float rollState = 0.0f;
    float roll = 0.0f;
};
SteadyShared& GetSteadyShared();

class CCameraSteady : public CCameraBase {
public:
    CCameraSteady();
    ~CCameraSteady() override;
    CCameraSteady(const CCameraSteady&) = delete;
    CCameraSteady& operator=(const CCameraSteady&) = delete;

    void Activate() override;
    bool Update(bool force, float dt, int32_t arg) override;
    void Deactivate() override;

    // The toggles of this frame and the movement inputs of the chosen source.
    void ReadToggles(float dt);
    SteadyInputs ReadInputs();
    // Walk mode's body: created or removed under "PhysicsLock" to follow the walk toggle.
    void SyncWalkBody();

    RbBody* WalkBody = nullptr;
    RbConstraint* WalkConstraint = nullptr;
    CSteadyContactFilter* ContactFilter = nullptr;
    qvMathMatrix ViewRotation;
    qvMathVec EyePosition{0.0f, 0.0f, 0.0f, 1.0f};
    qvMathVec TargetPosition{0.0f, 0.0f, 0.0f, 1.0f};
    qvMathVec MovedPosition{0.0f, 0.0f, 0.0f, 1.0f};
    float Pitch = 0.0f;
    float Heading = 0.0f;
    float PitchOffset = 0.0f;
    float HeadingOffset = 0.0f;
    float SpeedScale = 0.1f;
    float FieldOfView = kSteadyFov;
    int32_t BankToggle = 0;
    float BankGain = 90.0f;
    int32_t FreezeToggle = 0;
    int32_t WalkToggle = 0;
    int32_t FallToggle = 0;
    int32_t ZoomFollowToggle = 0;
    int32_t FollowedCar = 0;
    int32_t PadModeToggle = 0;
    int32_t CrouchToggle = 0;
    int32_t RunToggle = 0;
    bool InvertLook = false;
    bool Skip = false;

private:
    bool Toggle(bool down, int32_t& toggle);
    void ReadOffsetsFromView();
    void MoveWalking(const SteadyInputs& in, float dt, float forwardSpeed, float sideSpeed, float eyeHeight);
    void MoveFlying(float dt, float forwardSpeed, float sideSpeed, float clearance);
    void FollowCar();
    void ApplyRoll(const SteadyInputs& in);
    void ApplyFieldOfView();
    void CarryCar();
};
