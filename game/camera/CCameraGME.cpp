/*
 * Drives a downward-looking camera by a ground target, a tilt, a heading and a distance.
 * OpenEditorCamera attaches the editor's record, makes the camera current and picks a mode. From
 * then on Update builds the view direction, runs the pan and zoom the mode permits, and sets the
 * eye back from the target along that direction. The editor's record is borrowed: it supplies the
 * inputs, receives the map scale and cursor position, and must stay alive until CloseEditorCamera
 * drops it. Opening and closing hold the physics lock because updates come from the physics step.
 */
#include "camera/CCameraGME.h"

#include <algorithm>
#include <cmath>

#include "camera/CameraProjection.h"
#include "camera/GSCamera.h"
#include "physics/GServicePhysics.h"
#include "qvMath/qvMathVec.h"
#include "qvSys/qvSysMutex.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;
constexpr float kPanAccel = 0.6f;
constexpr float kPanMaxSpeed = 0.55f;
constexpr float kBraking = 5.0f;
constexpr float kZoomAccel = 0.68f;
constexpr float kZoomMaxSpeed = 0.7f;
constexpr float kZoomRequestFactor = 1.5f;
constexpr float kTurnSpeed = kPi / 2.0f;
constexpr float kAutoTiltRate = 0.15f;
constexpr float kTiltRate = 0.5f;
constexpr float kNearFactor = 0.07f;
constexpr float kDefaultSectorSize = 768.0f * 8.0f;
// The overview of the whole island.
constexpr float kOverviewX = 7.5f;  // sectors
constexpr float kOverviewZ = 26000.0f;
constexpr float kOverviewTilt = kPi / 128.0f;
constexpr float kOverviewHeight = 105000.0f;
constexpr float kOverviewFar = 2200000.0f;
constexpr float kOverviewMapScale = 500.0f;
// The top view of one area and the editing view.
constexpr float kTopHeightFactor = 0.7f;
constexpr float kTopFar = 95000.0f;
constexpr float kTopMapScale = 35.0f;
constexpr float kEditHeight = 560.0f;
constexpr float kEditFar = 15000.0f;
constexpr float kModeNear = 100.0f;
constexpr float kMapScaleLow = 2.5f;
constexpr float kMapScaleHigh = 9.5f;

// One speed under a pair of opposite inputs: the first lowers it, the second raises it, each harder
// against the speed's sign; with neither the speed brakes to rest.
float Accelerate(float speed, float lower, float raise, float a, float limit) {
    const float b = a * kBraking;
    if (lower > 0.0f) {
        speed -= speed > 0.0f ? lower * b : lower * a;
    }
    if (raise > 0.0f) {
        speed += speed < 0.0f ? raise * b : raise * a;
    }
    if (!(lower > 0.0f) && !(raise > 0.0f)) {
        speed = speed > 0.0f ? std::max(speed - b, 0.0f) : std::min(speed + b, 0.0f);
    }
    // The limit scales with the height at both callers, so this also slows a camera that has come
    // down since its last update.
    return std::clamp(speed, -limit, limit);
}

void SetDisplay(int32_t which) {
    if (GetGmeCameraLinks().worldDisplay) {
        GetGmeCameraLinks().worldDisplay(which);
    }
}

float SectorSize() {
    const GmeCameraLinks& links = GetGmeCameraLinks();
    // A missing link or a size that is not positive gives 768 * 8 = 6144.
    const float s = links.sectorSize ? links.sectorSize() : 0.0f;
    return s > 0.0f ? s : kDefaultSectorSize;
}

qvMathVec TopViewDir() { return qvMathVecNormalize(qvMathVec{0.0f, -1.0f, -0.3f, 0.0f}); }

}  // namespace

GmeCameraLinks& GetGmeCameraLinks() {
    static GmeCameraLinks links;
    return links;
}

CCameraGME::CCameraGME() { Reset(); }

void CCameraGME::Reset() {
    ZoomSpeed = 0.0f;
    Height = MaxHeight = kGmeMinHeight;
    Tilt = kGmeMinTilt;
    ViewHeading = 0.0f;
    PanSpeedX = PanSpeedZ = 0.0f;
    AutoTilt = true;
    ZoomOutRequest = false;
    AutoTiltDelay = 1.0f;
    EditMode = kGmeModeOverview;
}

// Modes set only the values they need, and the rest carry over from the mode before. An unknown
// mode is stored but changes nothing else, and Update then neither pans nor zooms.
void CCameraGME::SetEditMode(int32_t mode) {
    EditMode = mode;
    const float tanHalfFov = std::tan(fov * 0.5f);
    switch (mode) {
        case kGmeModeOverview:
            SetTarget(qvMathVec{kOverviewX * SectorSize(), 0.0f, kOverviewZ, 1.0f});
            // This tilt lies below kGmeMinTilt. It holds because Update does not call PanMove,
            // which clamps the tilt, in this mode.
            Tilt = kOverviewTilt;
            ViewHeading = 0.0f;
            Height = kOverviewHeight;
            SetDisplay(kGmeDisplayFar);
            NearTuning = kModeNear;
            FarTuning = kOverviewFar;
            if (Editor) {
                Editor->mapScale = kOverviewMapScale;
            }
            break;
        case kGmeModeTop:
            // Dividing by the half-angle's tangent keeps the framed area alike for any field of
            // view. With 6144 units and 60 degrees this is 6144 / 0.577 * 0.7, about 7450.
            Height = SectorSize() / tanHalfFov * kTopHeightFactor;
            ViewDir = TopViewDir();
            NearTuning = kModeNear;
            FarTuning = kTopFar;
            SetDisplay(kGmeDisplayNear);
            if (Editor) {
                Editor->mapScale = kTopMapScale;
            }
            break;
        case kGmeModeEdit:
            PanSpeedX = PanSpeedZ = ZoomSpeed = 0.0f;
            // The editing view starts at its ceiling, so the player can only zoom in from here. At
            // 60 degrees that is about 970 units.
            Height = MaxHeight = kEditHeight / tanHalfFov;
            ViewDir = TopViewDir();
            FarTuning = kEditFar;
            SetDisplay(kGmeDisplayEdit);
            break;
        default:
            break;
    }
}

float CCameraGME::InputOf(int32_t which) const {
    // Without an editor, or with a scale that is not positive, every input reads as zero, which
    // also avoids a division by zero. Otherwise a byte of 51 over 255 gives 0.2.
    if (!Editor || !(Editor->inputScale > 0.0f)) {
        return 0.0f;
    }
    return std::clamp(static_cast<float>(Editor->input[which]) / Editor->inputScale, 0.0f, 1.0f);
}

void CCameraGME::PanMove(float dt) {
    if (!Editor || (Editor->gateRunning && !Editor->gateAllows)) {
        return;
    }
    // Acceleration and top speed grow with the height, so the ground crosses the screen at a
    // similar pace at any zoom. At height 100 the limit is 55 units a second.
    const float a = Height * kPanAccel * dt;
    const float limit = Height * kPanMaxSpeed;
    // Forward lowers the speed because the camera looks towards the negative side of the along
    // vector; right lowers it for the like reason.
    PanSpeedZ = Accelerate(PanSpeedZ, InputOf(kGmeForward), InputOf(kGmeBackward), a, limit);
    PanSpeedX = Accelerate(PanSpeedX, InputOf(kGmeRight), InputOf(kGmeLeft), a, limit);
    // Along the heading and across it, on the ground plane.
    const qvMathVec along{std::sin(ViewHeading), 0.0f, std::cos(ViewHeading), 0.0f};
    const qvMathVec across{-std::cos(ViewHeading), 0.0f, std::sin(ViewHeading), 0.0f};
    const qvMathVec before = Target;
    const qvMathVec moved{Target.x + (along.x * PanSpeedZ + across.x * PanSpeedX) * dt, Target.y,
                          Target.z + (along.z * PanSpeedZ + across.z * PanSpeedX) * dt, 1.0f};
    SetTarget(moved);
    if (Editor->instantChallenge) {
        const float dx = moved.x - Editor->zone.x;
        const float dz = moved.z - Editor->zone.z;
        // Compares squared ground distances. A step beyond the reach is undone whole, not
        // shortened to the edge.
        if (dx * dx + dz * dz > kGmeZoneReach * kGmeZoneReach) {
            SetTarget(before);
        }
    }
    // The automatic tilt waits out its delay, then sinks towards the steepest downward view at
    // 0.15 radians a second. The tilt inputs are ignored while it is on.
    if (AutoTilt) {
        if (AutoTiltDelay > 0.0f) {
            AutoTiltDelay -= dt;
        } else {
            Tilt -= kAutoTiltRate * dt;
        }
    } else {
        Tilt += dt * (InputOf(kGmeTiltUp) - InputOf(kGmeTiltDown)) * kTiltRate;
    }
    Tilt = std::clamp(Tilt, kGmeMinTilt, kGmeMaxTilt);
    ViewHeading += (InputOf(kGmeTurnRight) - InputOf(kGmeTurnLeft)) * kTurnSpeed * dt;
    ViewHeading = std::fmod(ViewHeading, kTwoPi);
}

void CCameraGME::Zoom(float dt) {
    const float a = kZoomAccel * Height * dt;
    const float limit = kZoomMaxSpeed * Height;
    // A pending request acts as an input of 1.5 with a limit 1.5 times higher, and lasts until the
    // ceiling is reached.
    const float out = ZoomOutRequest ? kZoomRequestFactor : InputOf(kGmeZoomOut);
    ZoomSpeed = Accelerate(ZoomSpeed, InputOf(kGmeZoomIn), out, a, ZoomOutRequest ? limit * kZoomRequestFactor : limit);
    Height += ZoomSpeed * dt;
    if (Height >= MaxHeight) {
        Height = MaxHeight;
        ZoomOutRequest = false;
    }
    // Applied after the ceiling, so the minimum wins if MaxHeight is ever lower.
    Height = std::max(Height, kGmeMinHeight);
}

void CCameraGME::Activate() {
    CCameraBase::Activate();
    ZoomOutRequest = false;
    if (GetGmeCameraLinks().hudEditorFlag) {
        GetGmeCameraLinks().hudEditorFlag(true);
    }
    if (Editor) {
        Editor->cursorFlag = false;
    }
    Height = kGmeMinHeight;
    AutoTilt = false;
}

void CCameraGME::Deactivate() {
    SetDisplay(kGmeDisplayRestore);
    if (GetGmeCameraLinks().hudEditorFlag) {
        GetGmeCameraLinks().hudEditorFlag(false);
    }
    if (Editor) {
        Editor->cursorFlag = false;
    }
}

bool CCameraGME::Update(bool force, float dt, int32_t arg) {
    // The direction is taken before PanMove, so a tilt or turn made in this update shows in the
    // next one.
    CCameraBase::Update(force, dt, arg);
    // (0, -1, 0) tilted about X, then turned about Y.
    const float ct = std::cos(Tilt);
    const float st = std::sin(Tilt);
    ViewDir = qvMathVec{-st * std::sin(ViewHeading), -ct, -st * std::cos(ViewHeading), 0.0f};
    if (EditMode == kGmeModeTop) {
        PanMove(dt);
    } else if (EditMode == kGmeModeEdit) {
        NearTuning = Height * kNearFactor;
        PanMove(dt);
        Zoom(dt);
        CameraQueries* queries = GetCameraService().queries;
        // With no terrain answer the target rests at height 0, and ground below 0 counts as 0 too.
        const float ground = queries ? queries->GetTerrainHeight(Target, nullptr) : kCameraNoHit;
        SetTarget(qvMathVec{Target.x, ground == kCameraNoHit ? 0.0f : std::max(ground, 0.0f), Target.z, 1.0f});
        // The test keeps the divisor above zero. The scale rises evenly from 2.5 at the lowest
        // height to 9.5 at the ceiling, so halfway gives 6.
        if (Editor && MaxHeight > kGmeMinHeight) {
            const float scale = kMapScaleLow + (Height - kGmeMinHeight) * (kMapScaleHigh - kMapScaleLow) /
                                                   (MaxHeight - kGmeMinHeight);
            Editor->mapScale = std::clamp(scale, kMapScaleLow, kMapScaleHigh);
        } else if (Editor) {
            Editor->mapScale = kMapScaleLow;
        }
    }
    // ViewDir has unit length, so Height is the distance to the target. The vertical rise is
    // Height * cos(Tilt), half of it at the greatest tilt.
    SetEye(qvMathVec{Target.x - ViewDir.x * Height, Target.y - ViewDir.y * Height, Target.z - ViewDir.z * Height,
                     1.0f});
    SetTarget(Target);
    LookAtTarget();
    NearPlane = NearTuning;
    FarPlane = FarTuning;
    PublishPlanes();
    // Answered after the eye, target and planes are set, so the cursor is projected with this
    // update's view. Clearing the flag makes each request run once.
    if (Editor && Editor->cursorProjectRequest) {
        qvMathVec screen;
        WorldToScreen(Editor->cursorWorld, &screen, nullptr);
        Editor->cursorScreen = qvMathVec{screen.x, 1.0f - screen.y, 0.0f, 0.0f};
        Editor->cursorProjectRequest = false;
    }
    return false;
}

CCameraGME* GetEditorCamera() { return dynamic_cast<CCameraGME*>(GetCameraService().FindCamera(nullptr, kCameraGme)); }

bool OpenEditorCamera(GmeEditorView* editor, int32_t mode) {
    CCameraGME* camera = GetEditorCamera();
    if (!camera) {
        return false;
    }
    GSCamera& service = GetCameraService();
    qvSysMutexLock hold(GetPhysicsService().lock);  // the physics step updates the current camera
    // Attached before the switch, so Activate already finds the record.
    camera->Editor = editor;
    if (service.GetCurrentCamera() != camera) {
        service.SetCamera(camera, 0, 1.0f);
    }
    // After the activation, which starts the camera at its lowest height.
    camera->SetEditMode(mode);
    return true;
}

void CloseEditorCamera() {
    CCameraGME* camera = GetEditorCamera();
    if (!camera) {
        return;
    }
    GSCamera& service = GetCameraService();
    qvSysMutexLock hold(GetPhysicsService().lock);
    // Cleared under the lock, so no update can be using the record once this returns.
    camera->Editor = nullptr;
    if (service.GetCurrentCamera() == camera) {
        service.RequestView(service.GetCurrentViewId());
    }
}
