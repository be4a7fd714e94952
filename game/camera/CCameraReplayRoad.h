#pragma once
// The replay road camera ("REPLAYROAD"): the television camera of replays. The replay director picks
// a shot kind and restarts it; each shot places the camera anew relative to the followed vehicle - by
// the roadside ahead of the car (approach, wide and pass-by shots), in a helicopter flying after it, or
// on a sprung mount on the car body - and tells the director when a roadside shot has run out. Its
// tuning is the replay camera settings the "RPL_" commands fill.

#include <cstdint>

#include "camera/CCameraBase.h"
#include "camera/CameraContext.h"

constexpr int32_t kReplayShotApproach = 0;
constexpr int32_t kReplayShotWide = 1;
constexpr int32_t kReplayShotPassBy = 3;
constexpr int32_t kReplayShotHelicopter = 4;
constexpr int32_t kReplayShotOnCar = 5;
constexpr int32_t kReplayOnCarWheel = 0;
constexpr int32_t kReplayOnCarBody = 1;
constexpr int32_t kReplayOnCarClose = 2;

struct ReplayCameraSettings;

class CCameraReplayRoad : public CCameraBase {
public:
    void Activate() override;
    bool Update(bool force, float dt, int32_t arg) override;
    void Deactivate() override { DofEnabled = false; }
    void SetReplayShot(int32_t kind, int32_t subKind) override {
        ShotKind = kind;
        ShotSubKind = subKind;
        Restart = true;
    }
    bool ReplayShotFinished() const override { return ShotOver; }

    // The placements of a new shot and the motion of each frame, for the followed vehicle at C.
    void PlaceRoadside(const CameraVehicle& v, const ReplayCameraSettings& s);
    void PlaceHelicopter(const CameraVehicle& v, const ReplayCameraSettings& s);
    void PlaceOnCar(const CameraVehicle& v, const ReplayCameraSettings& s);
    void FlyHelicopter(const CameraVehicle& v, const ReplayCameraSettings& s, float dt);
    void MoveSpring(const CameraVehicle& v, const ReplayCameraSettings& s, float dt);

    int32_t ShotKind = 0;
    int32_t ShotSubKind = 0;
    bool ShotOver = false;
    bool Restart = false;
    qvMathVec Position{0.0f, 0.0f, 0.0f, 1.0f};
    qvMathVec TargetPoint{0.0f, 0.0f, 0.0f, 1.0f};
    qvMathVec FlyVelocity;
    float Heading = 0.0f;
    float FovGoal = 0.0f;
    float FovNow = 0.0f;
    float FovTimer = 0.0f;
    float AimTimer = 0.0f;
    float AimAngleGoal = 0.0f;
    float AimAngle = 0.0f;
    float AimRadiusGoal = 0.0f;
    float AimRadius = 0.0f;
    bool DofEnabled = false;
    qvMathVec SpringPos;
    qvMathVec SpringVel;
};

// The focal distance the road cameras share (smoothed towards the distance of the target).
extern float g_roadCameraFocal;

// A value near `centre`, never further than `spread` from it, from the camera service's generator.
float ReplayRandomAround(float centre, float spread);
