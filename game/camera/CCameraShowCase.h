#pragma once
// The showcase orbit camera ("SHOW_CASE") of the showrooms and garages: it circles a focus point at a
// distance with pitch, yaw and roll, lets the player rotate, zoom, pan and roll it, and keeps its eye
// out of the ground, other vehicles' roofs and the scene's shapes. Scenes set it up from the main
// thread while the service steps it, so its orbit is kept under its own lock.

#include <cstdint>

#include "camera/CCameraBase.h"
#include "camera/CameraContext.h"
#include "qvSys/qvSysMutex.h"

constexpr uint32_t kShowCaseGround = 0x1;     // ground clearance under the eye
constexpr uint32_t kShowCaseRoofs = 0x2;      // the eye stays over other vehicles' roofs
constexpr uint32_t kShowCaseShapes = 0x4;     // pulled in front of the scene's shapes near the subject
constexpr uint32_t kShowCaseFloor = 0x80;     // at least 0.3 above the floor height
constexpr uint32_t kShowCaseOwnRoof = 0x100;  // with kShowCaseRoofs the subject counts as well
constexpr uint32_t kShowCaseHighPitch = 0x400;  // the pitch may rise to 1.0

constexpr float kShowCaseMaxDistance = 5000.0f;
constexpr float kShowCaseMinDistance = 0.18f;
constexpr float kShowCaseMinPitch = -1.0f;
constexpr float kShowCaseMaxPitch = 0.1f;
constexpr float kShowCaseHighMaxPitch = 1.0f;
constexpr float kShowCaseNoFloor = -3.4028235e38f;
constexpr float kShowCaseRollLimit = 0.6f;

constexpr int32_t kShowCaseModeRotate = 0;
constexpr int32_t kShowCaseModePan = 1;
constexpr int32_t kShowCaseModeRoll = 2;
constexpr int32_t kShowCaseModeNone = 3;

// The player's controls as the showcase camera reads them each update.
struct ShowCaseControls {
    bool blocked = false;      // the current game mode blocks the input
    bool holdsCamera = false;  // the current game mode holds the camera
    bool mouseScheme = false;  // the mouse control scheme is the current one
    bool modeButtons[3] = {};  // buttons 1 (rotate), 2 (roll), 3 (pan) held
    float yawAxis = 0.0f;
    float pitchAxis = 0.0f;
    bool zoomIn = false;
    bool zoomOut = false;
};

// The subject entity on display: its flag that switches the ground clearance off, and the kind and
// radius by which the eye keeps away from its centre.
struct ShowCaseEntity {
    bool flag = false;
    int32_t kind = 0;
    float radius = 0.0f;
    qvMathVec centre{0.0f, 0.0f, 0.0f, 1.0f};
};

class CCameraShowCase : public CCameraBase {
public:
    CCameraShowCase();

    void Activate() override;
    bool Update(bool force, float dt, int32_t arg) override;
    void Deactivate() override;

    void Reset(const qvMathVec* subjectPosition);
    void SetDistanceLimits(float maxDistance, float minDistance);
    void SetDistance(float d);
    void SetOrbitFromPoint(const qvMathVec& point, bool intoSaved);
    void SaveOrbit();
    void RestoreOrbit();
    void PlaceAt(const qvMathVec& eye, bool keep);
    bool IsSubjectFlagSet();
    int32_t GetInputMode();
    float GetModeAxis(int32_t mode, float axisValue);

    // The input steps of one update, in their order.
    void ReadInputMode(const ShowCaseControls& c);
    void RotateAndZoom(const ShowCaseControls& c, float dt);
    void Pan(const ShowCaseControls& c, float dt);
    void Roll(const ShowCaseControls& c, float dt);
    // Moves the eye out of what it must not enter; n is the near value.
    qvMathVec CollideEye(const qvMathVec& eye, const qvMathVec& lookAt, float n);

    qvSysMutex Lock;
    qvMathVec SavedPan;
    float SavedDistance = 5.0f;
    float SavedAngles[2] = {-0.5f, -0.5f};
    qvMathVec Focus;
    qvMathVec PanOffset;
    float Pitch = -0.5f;
    float Yaw = -0.5f;
    float Distance = 5.0f;
    const qvMathVec* SubjectPosition = nullptr;
    float RollAngle = 0.0f;
    float MaxDistance = kShowCaseMaxDistance;
    float MinDistance = kShowCaseMinDistance;
    float MinPitch = kShowCaseMinPitch;
    float MaxPitch = kShowCaseMaxPitch;
    int32_t InputOn = 0;
    bool RollInputOn = false;
    bool PanInputOn = false;
    uint32_t CollisionFlags = 0;
    float FloorHeight = kShowCaseNoFloor;
    const CameraVehicle* SubjectVehicle = nullptr;
    const ShowCaseEntity* SubjectEntity = nullptr;
    int32_t InputMode = kShowCaseModeNone;
    float ZoomSpeed = 0.0f;
    qvMathVec ReferenceEye;

private:
    float PitchLimit() const;
    float DistanceRatio() const;
    void UpdateBlurCentre(const qvMathVec& lookAt);
};

// The player's controls for the showcase camera, filled by the game's wiring; without it there is no input.
extern bool (*g_showCaseControls)(ShowCaseControls& out);
