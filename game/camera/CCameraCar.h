#pragma once
// The driving camera: the chase views behind the followed vehicle and the views fixed to it (bonnet,
// bumper, cockpit). Each camera of a vehicle's set in "Cameras.bin" is one of these; its parameters are
// the body of its stored record.

#include <cstdint>

#include "camera/CCameraBase.h"
#include "camera/CameraContext.h"

constexpr int32_t kCameraCarOldestVersion = 100010;  // older records are refused
constexpr int32_t kCameraCarBumpVersion = 100011;    // bump and slip block from here on
constexpr int32_t kCameraCarBrakeVersion = 100012;   // brake block
constexpr int32_t kCameraCarRecordSize = 632;        // stored bytes of the current version
constexpr float kCameraBrakeTargetHeightMax = 10.0f;

// Mode flags of a car camera.
constexpr uint32_t kCarCamFixed = 0x1;
constexpr uint32_t kCarCamAngleDelay = 0x2;
constexpr uint32_t kCarCamHeadMoveToAccel = 0x4;
constexpr uint32_t kCarCamTiltOfBike = 0x8;
constexpr uint32_t kCarCamFovInterpol = 0x10;
constexpr uint32_t kCarCamStickHeadMove = 0x20;
constexpr uint32_t kCarCamShakeToSpeed = 0x40;
constexpr uint32_t kCarCamFollowLerp = 0x80;
constexpr uint32_t kCarCamAccelVert = 0x100;
constexpr uint32_t kCarCamAccelForw = 0x200;
constexpr uint32_t kCarCamLeanUpDown = 0x400;
constexpr uint32_t kCarCamLeanLeftRight = 0x800;
constexpr uint32_t kCarCamStickHeadLR = 0x1000;
constexpr uint32_t kCarCamStickHeadUD = 0x2000;
constexpr uint32_t kCarCamStickInvertUD = 0x4000;
constexpr uint32_t kCarCamAngleOnLean = 0x8000;
constexpr uint32_t kCarCamRadialBlur = 0x10000;

// Editor debug word bits that act in the update.
constexpr uint32_t kCarCamEditBrakeMax = 0x200000;
constexpr uint32_t kCarCamEditFastValues = 0x80000000u;

// One spring channel of the mount block, stored as it is kept.
struct CameraSpring {
    int16_t position = 0;    // thousandths
    int16_t velocity = 0;    // thousandths per second
    int16_t forceScale = 0;  // hundredths
    uint8_t minimum = 0;     // 0.004 each, taken negative
    uint8_t maximum = 0;     // 0.004 each
    uint8_t spring = 0;      // tenths
    uint8_t damper = 0;      // tenths
    uint8_t forceClamp = 0;  // 0.04 each
    uint8_t timeScale = 0;   // 0.4 each
    // One step with input u; a stop is reached dead (velocity 0). Returns the position in units.
    float Step(float u, float dt);
};

struct CameraMount {
    qvMathVec eye;
    qvMathVec target;
    float tilt = 0.0f;
    CameraSpring channels[4];
};

// The spring shared by the car cameras for the random jolt: x and y, bouncing at their stops.
struct CameraJoltSpring {
    float spring[2] = {10.0f, 10.0f};
    float damper[2] = {5.0f, 5.0f};
    float position[2] = {};
    float velocity[2] = {};
    float stop[2] = {0.3f, 0.3f};
    void Step(float dt);
};

// Follow set: 0 unused, 1 eye forward, 2 eye height, 3 target forward, 4 target height, 5 lagging
// heading (runtime), 6 heading follow rate, 7 lean factor.
struct CameraFollowSet {
    float v[8] = {0.0f, -5.1f, 1.7f, 5.0f, 2.0f, 0.0f, 5.0f, 0.4f};
};

// The state all car cameras share for the program's life.
struct CameraCarShared {
    CameraFollowSet blended;
    CameraFollowSet previous;
    int32_t transitionState = 0;  // 0 none, 1 saved, 2 blending
    float transitionTime = 0.0f;
    float previousFov = 0.0f;
    float smoothedSpeed = 0.0f;
    qvMathVec groundNormal{0.0f, 1.0f, 0.0f, 0.0f};
    CameraJoltSpring jolt;
    float joltTrigger = 100.0f;
    float joltImpulse = 10.0f;
    float joltOffsetScale = 1.5f;
    float shakePhase[3] = {};
    uint32_t bumpSeed = 0;
    bool snap = true;
    bool speedMode = false;
    bool lockMode = true;
    float unlockedYaw = 0.0f;
    bool eyeLowered = false;
    bool lookInputSeen = false;
    float allowedDistance = 0.0f;
    float headLean = 0.0f;
    float domeWidth = 3.5f;
    float domeLength = 3.5f;
    float domeHeight = 3.0f;
    uint32_t debugWord = 0;  // the editor's
    qvMathVec drift;         // a detached rider's eye keeps drifting
    CameraShape shapes[kCameraShapeCapacity];  // gathered near the eye, kept for frames that skip it
    int32_t shapeCount = 0;
    bool inBackView = false;
    bool editorMode = false;
};
CameraCarShared& GetCameraCarShared();
void ResetCameraCarShared();

class CCameraCar : public CCameraBase {
public:
    CCameraCar();

    void Activate() override;
    bool Update(bool force, float dt, int32_t arg) override;
    void Deactivate() override;
    void PadInput(const CameraPadState& pad) override;
    CCameraCar* AsCarCamera() override { return this; }

    // The stored record at `data` (at most `size` bytes): the bytes read, 0 (logged) when it is short or
    // of an unknown version. The camera is version 100013 afterwards.
    uint32_t Read(const uint8_t* data, uint32_t size);
    // The record in the 100013 layout, or an older layout for tests; `swap` writes every 16- and 32-bit
    // value big-endian. The bytes written, 0 when it does not fit.
    uint32_t Write(uint8_t* out, uint32_t capacity, bool swap, int32_t version = kCameraVersion) const;
    static uint32_t RecordSize(int32_t version);

    void ResetLook();
    bool ToggleGlobalMode();
    void SaveForTransition();
    void StartTransition();
    static void CopyGroups(CCameraCar& destination, uint32_t groups, const CCameraCar& source);

    // The motion pieces, public for the camera editor and the tests.
    float FovForSpeed(float speed) const;
    void PlaceChase(const CameraVehicle& vehicle, const CameraFollowSet& set, const qvMathMatrix& frame, float dt,
                    CameraQueries* queries, qvMathVec* eye, qvMathVec* target);
    void PlaceFixed(const CameraVehicle& vehicle, float dt, qvMathVec* eye, qvMathVec* target);
    void PlaceAtRiderHead(const CameraVehicle& vehicle, qvMathVec* eye, qvMathVec* target);
    void ApplyJolt(const CameraVehicle& vehicle, float dt, qvMathVec* eye, qvMathVec* target);
    void ApplyLook(const CameraVehicle& vehicle, float dt);
    void ApplyShake(const CameraVehicle& vehicle, float dt);
    void AvoidObstacles(const CameraVehicle& vehicle, CameraQueries& queries, int32_t arg);
    void UpdateSpeedBlur(const CameraVehicle& vehicle);
    static float FollowYaw(float heading, CameraFollowSet& set, float dt);

    uint32_t modeFlags = kCarCamAngleDelay;
    uint8_t reserved0 = 0;
    uint8_t lookYawRange = 0;
    uint8_t lookDownRange = 0;
    uint8_t lookUpRange = 0;
    uint8_t lookFollow = 0;
    uint8_t fovByte = 68;
    uint8_t backViewType = 0;
    uint8_t wheelOffset = 0;
    float lookYaw = 0.0f;
    float lookPitch = 0.0f;
    CameraFollowSet slow;
    CameraFollowSet fast;
    CameraMount mount;
    uint8_t blendSpeedLow = 50;
    uint8_t blendSpeedHigh = 150;
    uint8_t fovLow = 63;
    uint8_t fovHigh = 75;
    uint8_t shakeSpeedSlow = 0;
    uint8_t shakeSpeedFast = 0;
    uint8_t shakeEnginePercent = 0;
    uint8_t shakeSpeedFloor = 0;
    float shakeX[2] = {};
    float shakeY[2] = {};
    float shakeRate[2] = {};
    float reserved1[2] = {};
    float bumps[6] = {};  // rate, magnitude of each of three bumps
    float bumpTimers[3] = {};
    float minSlipAngle = 0.0f;
    float slipAngleCoef = 0.0f;
    float slipAngleRate = 1.0f;
    uint8_t leanMin = 0;
    uint8_t leanMax = 0;
    uint8_t rollMax = 0;
    uint8_t shakeSpeedCeiling = 0;
    uint8_t attenuationType = 0;
    uint8_t reserved2[2] = {};
    uint8_t lookInstantRange = 0;
    uint8_t blurSpeedSlow = 0;
    uint8_t blurSpeedFast = 0;
    uint8_t blurIntensitySlow = 0;
    uint8_t blurIntensityFast = 0;
    float hAngleMaxPos = 0.0f;
    float hAngleMaxMove = 0.0f;
    float hAngleFade = 0.0f;
    float vAngleMaxPos = 0.0f;
    float vAngleMaxMove = 0.0f;
    float vAngleFade = 0.0f;
    float brakeEyeHeight = 0.0f;
    float brakeEyeForward = 0.0f;
    float brakeTargetHeight = 0.0f;
    float brakeTargetForward = 0.0f;
    float brakeMax = 2.0f;
    float brakeMin = 0.5f;
    float brakeValue = 0.0f;
    float brakeInertia = 0.975f;

    // The last radial blur handed to the post effects.
    float blurCentre[2] = {0.5f, 0.5f};
    float blurStrength = 0.0f;
};

// A fraction (value - low) / (high - low) clamped to 0..1; a zero span gives 0 below or at low and 1
// above it, never NaN.
float CameraSpanFraction(float value, float low, float high);
