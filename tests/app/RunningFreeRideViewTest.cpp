// What a player sees of FREE RIDE on OpenGL (offscreen driver), on the sample island. Until the ground
// around the start has streamed in nothing of the world is drawn; the first picture with the car then
// shows the loop road ahead of it (asphalt grey, the white centre line), the terrain beside the road, the
// trees and, above the horizon, no ground at all (the world level's coarse terrain is hidden under the
// installed area). With the engine started and the throttle held for 10 s, the car keeps to the line it
// started on (within half a metre across), the head-up display's speed text names the speed in the
// player's unit and rises, and the GPS, sent to the car dealer across the
// loop, draws its green track into the minimap's window and nowhere else. The dashboard of the "GAUGES"
// movie follows the car: its three speed digits spell the speed text's number, "/:Rpm" is the engine
// speed the HUD also shows, the exterior needle stands where the gauge bank "Hud01" calibrates it
// (0 to 8000 rpm over -120 to 120 degrees), the gear letter leaves neutral, and the dial's face from
// the bank ("EXT_RPM", deep blue) fills the exterior dial's lure clip. The minimap is zoomed out to the
// world map as the drive starts (the cursor then turns with the car's heading, the map stays north up)
// and back in two readings later, four presses each heard as the front-end sound "gps_zoom"; after the
// drive the car's red trail shows in the minimap's window. At the drive's speed (the chase camera's
// blur tuned to be full there) the camera's radial blur smears the picture near its corners: with the
// world stopped and the view held, a high-contrast edge near each corner that has one loses at least
// half of its contrast against the same picture with PFX_RADIALBLUR off, while the centre stays as
// sharp. After that, with the throttle still held, a camera beside the front left wheel moves with the
// car: the rim's pixels change between two pictures while the car body's stay (the wheel turns with the
// wheel speed). The first picture, the one after the drive, the two of the blur and the wheel's are kept
// in the build folder as "freeride_start.ppm", "freeride_drive.ppm", "freeride_speedblur.ppm",
// "freeride_speedsharp.ppm" and "freeride_wheel.ppm" for a person to look at.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/GGameApplication.h"
#include "audio/FlashSounds.h"
#include "audio/GPSVoice.h"
#include "camera/CCameraCar.h"
#include "camera/GSCamera.h"
#include "cars/CarState.h"
#include "effects/GSPostFX.h"
#include "frame/GSTimer.h"
#include "frame/GService.h"
#include "frame/PostFXControls.h"
#include "frame/HudMinimapView.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "hud/Hud.h"
#include "hud/HudGauges.h"
#include "input/InputSynthetic.h"
#include "modes/GMWorld.h"
#include "physics/GServicePhysics.h"
#include "qvFlash/qvFlash.h"
#include "qvPhysVehicle/qvPhysEngine.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvRender/qvRenderScene.h"
#include "qvSys/qvSysMutex.h"
#include "render/GSRender.h"
#include "world/CWorldPosTracker.h"
#include "world/CSpot.h"
#include "world/GServiceWorld.h"
#include "world/GpsObjectiveTable.h"
#include "world/World.h"

#include "PresentedFrame.h"
#include "RunningGameFixture.h"

namespace {

constexpr int32_t kUpdatesAtMost = 3000;
constexpr uint32_t kPresentedBeforeLook = 2;
constexpr int32_t kKeyUp = 0xC8;       // "CAR_ACCEL" on the keyboard
constexpr int32_t kKeyI = 0x17;        // "CAR_IGNITION": the engine starts while it is held
constexpr int32_t kIgnitionUpdatesAtMost = 300;
constexpr float kLineSearch = 2.0f;    // the centre line is looked for this far on either side (the camera
                                       // moves on a little between the picture and the look), short of
                                       // the lane lines 3.5 away
constexpr float kSteadyEye = 0.01f;      // metres the camera's eye may move between two updates when steady
constexpr float kSteadyView = 0.0005f;   // and its view axis (a unit vector, so about radians)
constexpr int32_t kSteadyWaitAtMost = 600;  // updates; then the look is taken as the camera stands
constexpr float kDriveSeconds = 10.0f;
constexpr float kSpeedLookEvery = 2.0f;  // seconds between two readings of the speed text
// The island (sample/island/roads.txt, grid.txt): the loop's south side runs along z 8000 past the start,
// its lanes 3.5 wide on either side of a solid centre line, at road level 4.
constexpr float kRoadZ = 8000.0f;
constexpr float kRoadLevel = 4.0f;
constexpr float kLaneMiddle = 1.75f;
constexpr float kBesideTheRoad = 30.0f;  // the terrain's probe: off the road, clear of the trees
constexpr float kProbeDistances[] = {25.0f, 35.0f, 45.0f};
// The sample car (sample/island/car.txt): the front left hub in the car's frame (x to the car's left, z
// forwards). The wheel's camera stands this far out from the hub, a little above it.
constexpr float kFrontLeftHub[3] = {0.7875f, -0.245f, 1.3f};
constexpr float kRimProbeRadius = 0.15f;  // inside the 17-inch rim: spokes and gaps, no tyre
constexpr float kWheelEyeOut = 2.2f;
constexpr float kWheelEyeUp = 0.3f;
constexpr float kBodyProbeRise = 0.55f;  // the door above the sill between the wheels, from the hubs' line
constexpr int32_t kPixelChanged = 40;    // a channel that moved this far is a changed pixel
constexpr uint32_t kPresentedBetweenWheelLooks = 2;
// The speed blur's look. The chase camera's blur is full from this speed on (in its units of 5 km/h),
// below the drive's; the camera takes a few updates to follow.
constexpr uint8_t kBlurFullSpeed = 10;
constexpr int32_t kBlurTuneUpdates = 4;
constexpr float kStandingStill = 0.01f;  // metres the car may move between two updates while time stands
// The view is pitched down so that the horizon stands this far up from the centre (a fraction of the
// half height): the sky against the ground crosses the corners.
constexpr float kHorizonUp = 0.6f;
// Distances from the centre as fractions of the distance to a corner: the sample mask ("rblurmask")
// blurs from 0.45 on and fully from 0.9; beyond kBlurredFrom it blurs at least three quarters, within
// kSharpTo not at all.
constexpr float kBlurredFrom = 0.8f;
constexpr float kSharpTo = 0.4f;
constexpr int32_t kHighContrast = 60;  // luminance levels between two neighbouring pixels of an edge
constexpr int32_t kContrastWindow = 3;  // the local contrast: the largest step within this many pixels

// A world point on the presented picture through the world pass's camera; false behind the eye or off
// the picture.
bool Project(const qvMathVec& world, const PresentedFrame& frame, int32_t* x, int32_t* y) {
    const qvRenderCamera* camera = GetRenderService().Pass(kPassNear).camera;
    if (camera == nullptr || frame.pixels.empty()) {
        return false;
    }
    const qvMathVec o = CWorldPosTracker::GetOrigin();
    const qvMathVec& eye = camera->frame.row[3];
    const float d[3] = {world.x - o.x - eye.x, world.y - o.y - eye.y, world.z - o.z - eye.z};
    const auto dot = [&d](const qvMathVec& r) { return d[0] * r.x + d[1] * r.y + d[2] * r.z; };
    const float depth = -dot(camera->frame.row[2]);  // the camera looks along its -z
    if (depth <= 0.5f || camera->tanHalf <= 0.0f) {
        return false;
    }
    const float nx = dot(camera->frame.row[0]) / (depth * camera->tanHalf * camera->aspect);
    const float ny = dot(camera->frame.row[1]) / (depth * camera->tanHalf);
    *x = static_cast<int32_t>((nx + 1.0f) * 0.5f * static_cast<float>(frame.width));
    *y = static_cast<int32_t>((1.0f - ny) * 0.5f * static_cast<float>(frame.height));
    return *x >= 0 && *x < frame.width && *y >= 0 && *y < frame.height;
}

// A point of the car's frame (x left, y up, z forwards) on the car's matrix (origin-relative).
qvMathVec OnCar(const qvMathMatrix& car, float x, float y, float z) {
    const auto axis = [&](int32_t a) {
        return car.row[0][a] * x + car.row[1][a] * y + car.row[2][a] * z + car.row[3][a];
    };
    return qvMathVec{axis(0), axis(1), axis(2), 1.0f};
}

int32_t ChannelDistance(const uint8_t* a, const uint8_t* b) {
    return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

bool IsAsphalt(const uint8_t* bgra) {
    const int32_t hi = std::max({bgra[0], bgra[1], bgra[2]});
    const int32_t lo = std::min({bgra[0], bgra[1], bgra[2]});
    return hi - lo < 16 && hi >= 30 && hi <= 110;
}
bool IsMarking(const uint8_t* bgra) { return bgra[0] > 180 && bgra[1] > 180 && bgra[2] > 180; }
// The GPS's track: full green, far from the grass's and the crowns' greens, also where the map's
// multisampled line is half blended with what is under it.
bool IsTrackGreen(const uint8_t* bgra) { return bgra[1] > 150 && bgra[1] - std::max(bgra[0], bgra[2]) > 100; }
// The exterior dial's face of the sample gauge bank (sample/gauges/Hud01.txt: 20 70 160).
bool IsDialBlue(const uint8_t* bgra) {
    return std::abs(bgra[2] - 20) < 24 && std::abs(bgra[1] - 70) < 24 && std::abs(bgra[0] - 160) < 24;
}
constexpr float kExteriorRpmHigh = 8000.0f;
constexpr float kExteriorAngleLow = -120.0f, kExteriorAngleHigh = 120.0f;

// The minimap's trail: red, a one-pixel line on the multisampled map covering at least about half of a
// pixel's samples over the ground.
bool IsTrailRed(const uint8_t* bgra) { return bgra[2] > 140 && bgra[2] > 2 * bgra[1] && bgra[2] > 4 * bgra[0]; }

bool IsGreen(const uint8_t* bgra) { return bgra[1] > bgra[2] + 15 && bgra[1] > bgra[0] + 15; }
// The ground beside the road: lit grass, or the rock of steep ground and the sand of the shore (red
// above green above blue, well apart from the greys of asphalt, kerbs and markings).
bool IsTerrain(const uint8_t* bgra) {
    return IsGreen(bgra) || (bgra[2] >= bgra[1] && bgra[1] >= bgra[0] && bgra[2] - bgra[0] >= 12 && bgra[2] >= 60);
}
// The trees' crowns (46 96 40 in scenery.txt): far greener against red than the grass (82 126 50).
bool IsCrown(const uint8_t* bgra) { return IsGreen(bgra) && bgra[1] * 10 > bgra[2] * 17 && bgra[1] < 120; }

int32_t Luminance(const uint8_t* bgra) { return (bgra[2] * 54 + bgra[1] * 183 + bgra[0] * 19) / 256; }

// The largest luminance step between two neighbouring pixels (across or down) within the window around
// (x, y).
int32_t LocalContrast(const PresentedFrame& frame, int32_t x, int32_t y) {
    int32_t largest = 0;
    for (int32_t v = std::max(y - kContrastWindow, 0); v <= std::min(y + kContrastWindow, frame.height - 2); ++v) {
        for (int32_t u = std::max(x - kContrastWindow, 0); u <= std::min(x + kContrastWindow, frame.width - 2); ++u) {
            const int32_t l = Luminance(frame.At(u, v));
            largest = std::max({largest, std::abs(Luminance(frame.At(u + 1, v)) - l),
                                std::abs(Luminance(frame.At(u, v + 1)) - l)});
        }
    }
    return largest;
}

// A pixel's distance from the picture's centre as a fraction of the distance to a corner, in the
// picture's own fractions (as the blur's mask lies over it).
float FromTheCentre(const PresentedFrame& frame, int32_t x, int32_t y) {
    const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(frame.width) - 0.5f;
    const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(frame.height) - 0.5f;
    return std::sqrt(2.0f * (u * u + v * v));
}

class FreeRideViewService : public GService {
public:
    const char* GetName() override { return "Test : Free ride view"; }

    void Update(float dt, float) override {
        ++updates;
        const CarState* car = GMWorld::PlayerCar();
        if (car == nullptr && !firstLooked) {
            const World* world = GetWorldService().GetWorld();
            heldWhileWaiting = heldWhileWaiting && (world == nullptr || world->drawHeld != 0);
        }
        if (car != nullptr && !objectiveSet) {
            // The GPS routes to the car dealer across the loop: its track shows on the minimap.
            if (const CSpot* spot = CSpotTable::FindByName("SHOP_1")) {
                GetGpsObjectives().Set(2, spot->position, "finish");
            }
            objectiveSet = true;
        }
        const bool cameraSteady = car != nullptr && !firstLooked && CameraSteady();
        if (car != nullptr && !firstLooked && firstView.Reached(kPresentedBeforeLook) &&
            (cameraSteady || ++unsteadyUpdates > kSteadyWaitAtMost)) {
            firstLooked = true;
            startSide = SideOfTheCentreLine(*car);
            if (start.Read()) {
                LookAtTheStart();
                start.Save("freeride_start.ppm");
            }
            InputSyntheticKey(kKeyI, true);
        }
        if (firstLooked && !started) {
            started = EngineRunning(*car) || ++ignitionUpdates >= kIgnitionUpdatesAtMost;
            if (started) {
                InputSyntheticKey(kKeyI, false);
                InputSyntheticKey(kKeyUp, true);
                if (Hud* hud = GetHud()) {
                    hud->ZoomMinimap();  // 3 -> 0: the world map
                }
            }
            return;
        }
        if (firstLooked && !driven) {
            driving += dt;
            if (driving >= nextSpeedLook) {
                nextSpeedLook += kSpeedLookEvery;
                ReadSpeedText();
                ReadCursor(*car);
                if (cursorTurns.size() == 2) {
                    if (Hud* hud = GetHud()) {
                        hud->ZoomMinimap();  // 0 -> 1 -> 2 -> 3: back where it started
                        hud->ZoomMinimap();
                        hud->ZoomMinimap();
                    }
                }
            }
            if (driving >= kDriveSeconds && drive.Read()) {
                driven = true;
                endSide = SideOfTheCentreLine(*car);
                drive.Save("freeride_drive.ppm");
                LookAtTheMinimap();
                LookAtTheDial();
            }
        }
        if (driven && !blurLooked && updates < kUpdatesAtMost) {
            LookAtTheSpeedBlur();
            return;
        }
        if (driven && !wheelWatched && car != nullptr && updates < kUpdatesAtMost) {
            WatchTheWheel(*car);
            return;
        }
        if (driven || updates >= kUpdatesAtMost) {
            EndTheBlurLook();
            SetCamerasFrozen(false);
            InputSyntheticKey(kKeyUp, false);
            InputSyntheticKey(kKeyI, false);
            GameModeSetQuitRequested(true);
        }
    }

    // Whether the world pass's camera stands where it stood at the previous update. The probes project
    // with the camera of the look onto the picture presented before it: while the chase camera still
    // settles behind the car, the two differ by enough to miss the centre line.
    bool CameraSteady() {
        const qvRenderCamera* camera = GetRenderService().Pass(kPassNear).camera;
        if (camera == nullptr) {
            return false;
        }
        const qvMathVec o = CWorldPosTracker::GetOrigin();
        const qvMathVec eye{camera->frame.row[3].x + o.x, camera->frame.row[3].y + o.y, camera->frame.row[3].z + o.z,
                            1.0f};
        const qvMathVec& view = camera->frame.row[2];
        const auto apart = [](const qvMathVec& a, const qvMathVec& b) {
            return std::max({std::abs(a.x - b.x), std::abs(a.y - b.y), std::abs(a.z - b.z)});
        };
        const bool steady = cameraSeen && apart(eye, lastEye) < kSteadyEye && apart(view, lastView) < kSteadyView;
        lastEye = eye;
        lastView = view;
        cameraSeen = true;
        return steady;
    }

    // The road ahead of the car along the loop, beside it the terrain, and the band above the horizon.
    void LookAtTheStart() {
        const qvMathVec o = CWorldPosTracker::GetOrigin();
        const qvRenderCamera* camera = GetRenderService().Pass(kPassNear).camera;
        if (camera == nullptr) {
            return;
        }
        // Ahead of the chase camera, behind the car: along its view, flattened onto the road's line (the
        // loop runs along x here).
        const float along = camera->frame.row[2].x > 0.0f ? -1.0f : 1.0f;
        const float eyeX = camera->frame.row[3].x + o.x;
        for (const float distance : kProbeDistances) {
            const float x = eyeX + along * distance;
            int32_t px = 0, py = 0;
            int32_t ex = 0, ey = 0;
            if (Project(qvMathVec{x, kRoadLevel, kRoadZ - kLineSearch, 1.0f}, start, &px, &py) &&
                Project(qvMathVec{x, kRoadLevel, kRoadZ + kLineSearch, 1.0f}, start, &ex, &ey)) {
                ++markingProbes;
                bool line = false;
                const int32_t steps = std::max(std::abs(ex - px), std::abs(ey - py));
                for (int32_t k = 0; k <= steps && !line; ++k) {
                    line = IsMarking(start.At(px + (ex - px) * k / std::max(steps, 1),
                                              py + (ey - py) * k / std::max(steps, 1)));
                }
                markingSeen += line ? 1 : 0;
                char where[96];
                const uint8_t* c = start.At(px, py);
                snprintf(where, sizeof where, " (%d %d)-(%d %d) %d,%d,%d", px, py, ex, ey, c[2], c[1], c[0]);
                markingWhere += where;
            }
            for (const float side : {-kLaneMiddle, kLaneMiddle}) {
                if (Project(qvMathVec{x, kRoadLevel, kRoadZ + side, 1.0f}, start, &px, &py)) {
                    ++asphaltProbes;
                    asphaltSeen += IsAsphalt(start.At(px, py)) ? 1 : 0;
                }
            }
            for (const float side : {-kBesideTheRoad, kBesideTheRoad}) {
                if (Project(qvMathVec{x, kRoadLevel, kRoadZ + side, 1.0f}, start, &px, &py)) {
                    ++terrainProbes;
                    terrainSeen += IsTerrain(start.At(px, py)) ? 1 : 0;
                }
            }
        }
        // Above the horizon nothing of the ground shows, and the trees show somewhere on the picture.
        for (int32_t y = start.height * 8 / 100; y < start.height * 16 / 100; ++y) {
            for (int32_t x = 0; x < start.width; ++x) {
                ++skyPixels;
                groundInSky += IsGreen(start.At(x, y)) ? 1 : 0;
            }
        }
        for (int32_t y = 0; y < start.height; ++y) {
            for (int32_t x = 0; x < start.width; ++x) {
                crownPixels += IsCrown(start.At(x, y)) ? 1 : 0;
            }
        }
    }

    // The chase camera's speed blur: its tuning made full at the drive's speed; once the camera has
    // followed, the world stops (time scale 0), the cameras hold and the head-up display's pass is off;
    // once the car stands the view is pitched down; a picture with PFX_RADIALBLUR on, then the same
    // with it off.
    void LookAtTheSpeedBlur() {
        switch (blurStep) {
        case 0: {
            qvSysMutexLock hold(GetPhysicsService().lock);
            CCameraBase* camera = GetCameraService().GetCurrentCamera();
            chase = camera != nullptr ? camera->AsCarCamera() : nullptr;
            if (chase != nullptr) {
                blurSpeeds[0] = chase->blurSpeedSlow;
                blurSpeeds[1] = chase->blurSpeedFast;
                chase->blurSpeedSlow = 0;
                chase->blurSpeedFast = kBlurFullSpeed;
            }
            blurStepStart = updates;
            blurStep = 1;
            return;
        }
        case 1:
            if (updates - blurStepStart < kBlurTuneUpdates) {
                return;
            }
            blurAsked = ReadPostFXRadialBlur();
            blurOnAtSpeed = GetPostFXService().IsEffectEnabled(kPfxRadialBlur);
            SetCamerasFrozen(true);
            scaleBeforeBlurLook = GetTimer().currentScale;
            GetTimer().currentScale = 0.0f;
            SetHudPassShown(false);
            carAtLook = PlayerCarPosition();
            blurStep = 2;
            return;
        case 2: {
            // The physics runs on until it sees the time stand still.
            const qvMathVec now = PlayerCarPosition();
            const bool standing = Apart(now, carAtLook) < kStandingStill;
            carAtLook = now;
            if (!standing) {
                return;
            }
            PitchTheView();
            blurStep = 3;
            return;
        }
        case 3:
            if (!blurredView.Reached(kPresentedBeforeLook) || !blurred.Read()) {
                return;
            }
            lockedBeforeBlurLook = GetPostFXService().locked;
            GetPostFXService().locked = true;  // the cameras' blur is not switched back on meanwhile
            GetPostFXService().SetEffectEnabled(kPfxRadialBlur, false);
            blurStep = 4;
            return;
        default:
            if (!sharpView.Reached(kPresentedBeforeLook) || !sharp.Read()) {
                return;
            }
            carMovedDuringLook = Apart(PlayerCarPosition(), carAtLook);
            EndTheBlurLook();
            blurLooked = true;
            blurred.Save("freeride_speedblur.ppm");
            sharp.Save("freeride_speedsharp.ppm");
            CompareTheBlur();
        }
    }

    // Everything the blur's look changed goes back (once).
    void EndTheBlurLook() {
        if (blurStep < 2 || blurLookEnded) {
            return;
        }
        blurLookEnded = true;
        if (blurStep >= 4) {
            GetPostFXService().locked = lockedBeforeBlurLook;
        }
        SetHudPassShown(true);
        GetTimer().currentScale = scaleBeforeBlurLook;
        qvSysMutexLock hold(GetPhysicsService().lock);
        if (chase != nullptr && chase == GetCameraService().GetCurrentCamera()) {
            chase->blurSpeedSlow = blurSpeeds[0];
            chase->blurSpeedFast = blurSpeeds[1];
        }
        GetCameraService().Frozen = false;
    }

    // The movies switch the head-up display's pass on as they draw: it goes off again after them.
    void Draw() override {
        if (hudHidden) {
            if (qvRenderScene* pass = GetRenderService().Scene(kPass2D)) {
                pass->enabled = 0;
            }
        }
    }
    void SetHudPassShown(bool shown) { hudHidden = !shown; }

    static qvMathVec PlayerCarPosition() {
        const CarState* car = GMWorld::PlayerCar();
        if (car == nullptr) {
            return qvMathVec{};
        }
        qvSysMutexLock hold(GetPhysicsService().lock);
        const qvMathVec o = CWorldPosTracker::GetOrigin();
        const qvMathVec& p = car->GetWorldTransform()->row[3];
        return qvMathVec{p.x + o.x, p.y + o.y, p.z + o.z, 1.0f};
    }
    static float Apart(const qvMathVec& a, const qvMathVec& b) {
        return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
    }

    // The world pass's camera from where it stands, level with the ground and then pitched down.
    void PitchTheView() {
        const qvRenderCamera* camera = GetRenderService().Pass(kPassNear).camera;
        if (camera == nullptr) {
            return;
        }
        const qvMathVec& eye = camera->frame.row[3];
        const qvMathVec& back = camera->frame.row[2];
        const float flat = std::sqrt(back.x * back.x + back.z * back.z);
        if (flat <= 0.0f) {
            return;
        }
        const float down = kHorizonUp * camera->tanHalf;
        const qvMathVec target{eye.x - back.x / flat, eye.y - down, eye.z - back.z / flat, 1.0f};
        qvRenderCamera pitched = *camera;
        pitched.SetFromEyeTarget(eye, target);
        GetRenderService().SetCurrentCamera(pitched);
    }

    // Near each corner, the edge of highest contrast in the picture without the blur, and its contrast
    // in the picture with it; in the middle, the same.
    void CompareTheBlur() {
        if (blurred.pixels.empty() || sharp.pixels.empty() || blurred.width != sharp.width ||
            blurred.height != sharp.height) {
            return;
        }
        blurCompared = true;
        for (int32_t y = 0; y + 1 < sharp.height; ++y) {
            for (int32_t x = 0; x + 1 < sharp.width; ++x) {
                const float d = FromTheCentre(sharp, x, y);
                const int32_t l = Luminance(sharp.At(x, y));
                const int32_t step = std::max(std::abs(Luminance(sharp.At(x + 1, y)) - l),
                                              std::abs(Luminance(sharp.At(x, y + 1)) - l));
                EdgeSeen* edge = nullptr;
                if (d >= kBlurredFrom) {
                    edge = &corners[(y < sharp.height / 2 ? 0 : 2) + (x < sharp.width / 2 ? 0 : 1)];
                } else if (d <= kSharpTo) {
                    edge = &middle;
                }
                if (edge != nullptr && step > edge->sharp) {
                    *edge = EdgeSeen{x, y, step, -1};
                }
            }
        }
        for (EdgeSeen* edge : {&corners[0], &corners[1], &corners[2], &corners[3], &middle}) {
            if (edge->x >= 0) {
                edge->sharp = LocalContrast(sharp, edge->x, edge->y);
                edge->blurred = LocalContrast(blurred, edge->x, edge->y);
            }
        }
    }

    // The render camera and the game's beside the front left wheel, looking at its hub, placed again
    // every frame as the car moves on; two pictures a few frames apart.
    void WatchTheWheel(const CarState& car) {
        SetCamerasFrozen(true);
        const qvMathMatrix& m = *car.GetWorldTransform();
        hub = OnCar(m, kFrontLeftHub[0], kFrontLeftHub[1], kFrontLeftHub[2]);
        body = OnCar(m, kFrontLeftHub[0], kFrontLeftHub[1] + kBodyProbeRise, 0.0f);
        const qvMathVec eye =
            OnCar(m, kFrontLeftHub[0] + kWheelEyeOut, kFrontLeftHub[1] + kWheelEyeUp, kFrontLeftHub[2]);
        const qvMathVec o = CWorldPosTracker::GetOrigin();
        {
            qvSysMutexLock hold(GetPhysicsService().lock);
            if (CCameraBase* camera = GetCameraService().GetCurrentCamera()) {
                camera->SetEye(qvMathVec{eye.x + o.x, eye.y + o.y, eye.z + o.z, 1.0f});
                camera->SetTarget(qvMathVec{hub.x + o.x, hub.y + o.y, hub.z + o.z, 1.0f});
                camera->LookAtTarget();
            }
        }
        qvRenderCamera render = *GetRenderService().Pass(kPassNear).camera;
        render.SetFromEyeTarget(eye, hub);
        GetRenderService().SetCurrentCamera(render);
        if (wheelFirst.pixels.empty()) {
            if (wheelView.Reached(kPresentedBeforeLook) && wheelFirst.Read()) {
                firstHub = Seen(hub, wheelFirst);
                firstBody = Seen(body, wheelFirst);
            }
            return;
        }
        if (!wheelSecondView.Reached(kPresentedBetweenWheelLooks) || !wheelSecond.Read()) {
            return;
        }
        wheelWatched = true;
        wheelSecond.Save("freeride_wheel.ppm");
        CompareTheWheel();
    }

    struct SeenPoint {
        int32_t x = -1, y = -1;
        float pixelsPerMetre = 0.0f;
    };
    static SeenPoint Seen(const qvMathVec& local, const PresentedFrame& frame) {
        SeenPoint p;
        const qvMathVec o = CWorldPosTracker::GetOrigin();
        const qvRenderCamera* camera = GetRenderService().Pass(kPassNear).camera;
        const qvMathVec world{local.x + o.x, local.y + o.y, local.z + o.z, 1.0f};
        if (camera == nullptr || !Project(world, frame, &p.x, &p.y)) {
            return SeenPoint{};
        }
        const qvMathVec& e = camera->frame.row[3];
        const float d = std::sqrt((local.x - e.x) * (local.x - e.x) + (local.y - e.y) * (local.y - e.y) +
                                  (local.z - e.z) * (local.z - e.z));
        p.pixelsPerMetre = static_cast<float>(frame.height) * 0.5f / (std::max(d, 0.1f) * camera->tanHalf);
        return p;
    }

    // The rim's disc in the two pictures, and a patch of the body; each pixel judged where the first
    // picture put it (the camera moves with the car).
    void CompareTheWheel() {
        const int32_t r = static_cast<int32_t>(kRimProbeRadius * firstHub.pixelsPerMetre);
        for (int32_t dy = -r; firstHub.x >= 0 && dy <= r; ++dy) {
            for (int32_t dx = -r; dx <= r; ++dx) {
                const int32_t x = firstHub.x + dx, y = firstHub.y + dy;
                if (dx * dx + dy * dy > r * r || x < 0 || y < 0 || x >= wheelFirst.width || y >= wheelFirst.height) {
                    continue;
                }
                ++rimPixels;
                rimChanged += ChannelDistance(wheelFirst.At(x, y), wheelSecond.At(x, y)) > kPixelChanged ? 1 : 0;
            }
        }
        const int32_t b = std::max(2, r / 3);
        for (int32_t dy = -b; firstBody.x >= 0 && dy <= b; ++dy) {
            for (int32_t dx = -b; dx <= b; ++dx) {
                const int32_t x = firstBody.x + dx, y = firstBody.y + dy;
                if (x < 0 || y < 0 || x >= wheelFirst.width || y >= wheelFirst.height) {
                    continue;
                }
                ++bodyPixels;
                bodyChanged += ChannelDistance(wheelFirst.At(x, y), wheelSecond.At(x, y)) > kPixelChanged ? 1 : 0;
            }
        }
    }

    // On the world map (the second reading) the cursor clip turns to pi minus the heading, read back
    // without its sign; the map's level.
    void ReadCursor(const CarState& car) {
        const Hud* hud = GetHud();
        qvFlashClipHandle clip;
        if (hud == nullptr || hud->Movie() == nullptr || !qvFlashGetTarget(&clip, hud->Movie(), "/hud/minimap/cursor")) {
            return;
        }
        const qvMathVec& f = car.GetWorldTransform()->row[2];
        const float l = std::sqrt(f.x * f.x + f.z * f.z);
        float heading = std::acos(std::clamp(f.z / l, -1.0f, 1.0f));
        heading = f.x < 0.0f ? 6.2831853f - heading : heading;
        float degrees = std::fmod(180.0f - heading * 57.29578f + 720.0f, 360.0f);
        degrees = degrees > 180.0f ? 360.0f - degrees : degrees;
        cursorTurns.push_back({qvFlashClipGetProperty(clip, kFlashPropRotation), degrees, hud->minimap.Level()});
    }
    struct CursorReading {
        float shown, expected;
        int32_t level;
    };
    std::vector<CursorReading> cursorTurns;

    // The track's pixels inside the minimap's rectangle and outside it.
    void LookAtTheMinimap() {
        const Hud* hud = GetHud();
        HudScreenRect rect;
        if (hud == nullptr || !hud->ClipScreenRect("/HUD/minimap", &rect) || drive.pixels.empty()) {
            return;
        }
        minimapSeen = true;
        const HudMinimapView& view = GetHudMinimapView();
        onSharedTarget = hud->minimap.Target() != nullptr && hud->minimap.Target() == view.targets[0] && view.active;
        const float w = static_cast<float>(drive.width);
        const float h = static_cast<float>(drive.height);
        for (int32_t y = 0; y < drive.height; ++y) {
            for (int32_t x = 0; x < drive.width; ++x) {
                if (!IsTrackGreen(drive.At(x, y))) {
                    continue;
                }
                const float sx = (static_cast<float>(x) + 0.5f) / w;
                const float sy = (static_cast<float>(y) + 0.5f) / h;
                const bool inside = sx >= rect.x - 1.0f / w && sx <= rect.x + rect.width + 1.0f / w &&
                                    sy >= rect.y - 1.0f / h && sy <= rect.y + rect.height + 1.0f / h;
                ++(inside ? trackInside : trackOutside);
            }
        }
        trailPoints = hud->minimap.TrailCount();
        // Behind the cursor: the map turns with the car, whose cursor stands at its centre heading up.
        for (int32_t y = static_cast<int32_t>((rect.y + rect.height * 0.5f) * h); y < (rect.y + rect.height) * h; ++y) {
            for (int32_t x = static_cast<int32_t>(rect.x * w); x < (rect.x + rect.width) * w; ++x) {
                trailInside += x >= 0 && y >= 0 && x < drive.width && y < drive.height && IsTrailRed(drive.At(x, y));
            }
        }
    }
    int32_t trailInside = 0;
    int32_t trailPoints = 0;
    bool onSharedTarget = false;

    // How far the car stands to the right of the loop's centre line, seen in its direction of travel
    // (the right-hand vector of a heading d is (-d.z, 0, d.x)); traffic keeps to the right.
    static float SideOfTheCentreLine(const CarState& car) {
        const qvMathMatrix& m = *car.GetWorldTransform();
        const qvMathVec& d = m.row[2];
        const float z = m.row[3].z + CWorldPosTracker::GetOrigin().z;
        return d.x * (z - kRoadZ);  // (-d.z, 0, d.x) . (0, 0, z - kRoadZ)
    }

    static bool EngineRunning(const CarState& car) {
        qvSysMutexLock hold(GetPhysicsService().lock);
        const qvPhysVehicle* v = car.GetPhysVehicle();
        return v != nullptr && v->drivetrain.engine != nullptr && v->drivetrain.engine->state == kEngineRunning;
    }

    // The text the movie holds in "/:Speed", and its number; the dashboard's digits, gear, rpm and needle.
    void ReadSpeedText() {
        const Hud* hud = GetHud();
        if (hud == nullptr || hud->Movie() == nullptr) {
            speedTexts.push_back("(no movie)");
            return;
        }
        char text[kFlashTextSize] = {};
        qvFlashGetVariable(hud->Movie(), "/:Speed", text);
        speedTexts.push_back(text);
        DashboardReading r;
        r.hudRpm = qvFlashGetVariableInt(hud->Movie(), "/:Rpm");
        if (qvFlashHandle gauges = hud->gauges.Movie()) {
            const auto read = [gauges](const char* path) {
                char value[kFlashTextSize] = {};
                qvFlashGetVariable(gauges, path, value);
                return std::string(value);
            };
            r.digits = read("/:Speed_c") + read("/:Speed_d") + read("/:Speed_u");
            r.gear = read("/:Gear");
            r.rpm = qvFlashGetVariableInt(gauges, "/:Rpm");
            qvFlashClipHandle needle;
            if (qvFlashGetTarget(&needle, gauges, "/hud/compteur_ext/aiguille")) {
                r.needle = qvFlashClipGetProperty(needle, kFlashPropRotation);
            }
            r.state = hud->gauges.State();
        }
        dashboard.push_back(r);
    }

    // The exterior dial's lure on the picture after the drive: the bank's dial face shows there.
    void LookAtTheDial() {
        const Hud* hud = GetHud();
        qvFlashHandle gauges = hud ? hud->gauges.Movie() : nullptr;
        qvFlashClipHandle clip;
        if (gauges == nullptr || drive.pixels.empty() || !qvFlashGetTarget(&clip, gauges, "/hud/compteur_ext/c_ext")) {
            return;
        }
        qvFlashRect r{};
        qvFlashClipGetRect(clip, kFlashPropScreenRect, &r);
        dialState = hud->gauges.State();
        for (int32_t y = static_cast<int32_t>(r.y * drive.height); y < (r.y + r.height) * drive.height; ++y) {
            for (int32_t x = static_cast<int32_t>(r.x * drive.width); x < (r.x + r.width) * drive.width; ++x) {
                if (x < 0 || y < 0 || x >= drive.width || y >= drive.height) {
                    continue;
                }
                ++dialPixels;
                dialBlue += IsDialBlue(drive.At(x, y)) ? 1 : 0;
            }
        }
    }

    struct DashboardReading {
        std::string digits, gear;
        int32_t rpm = -1, hudRpm = -2, state = -1;
        float needle = -999.0f;
    };
    std::vector<DashboardReading> dashboard;
    int32_t dialPixels = 0, dialBlue = 0, dialState = -1;

    int32_t updates = 0;
    bool objectiveSet = false;
    bool minimapSeen = false;
    int32_t trackInside = 0, trackOutside = 0;
    bool heldWhileWaiting = true;
    PresentedFramesSince firstView;
    bool cameraSeen = false;
    qvMathVec lastEye{};
    qvMathVec lastView{};
    int32_t unsteadyUpdates = 0;
    bool firstLooked = false;
    bool started = false;
    int32_t ignitionUpdates = 0;
    PresentedFrame start;
    PresentedFrame drive;
    float driving = 0.0f;
    float nextSpeedLook = 0.0f;
    bool driven = false;
    std::vector<std::string> speedTexts;
    int32_t markingProbes = 0, markingSeen = 0;
    std::string markingWhere;
    int32_t asphaltProbes = 0, asphaltSeen = 0;
    int32_t terrainProbes = 0, terrainSeen = 0;
    int32_t skyPixels = 0, groundInSky = 0;
    int32_t crownPixels = 0;
    float startSide = 0.0f;
    float endSide = 0.0f;  // where the drive ended, from the same centre line
    PresentedFramesSince wheelView;
    PresentedFramesSince wheelSecondView;
    PresentedFrame wheelFirst;
    PresentedFrame wheelSecond;
    bool wheelWatched = false;
    qvMathVec hub{};
    qvMathVec body{};
    SeenPoint firstHub;
    SeenPoint firstBody;
    int32_t rimPixels = 0, rimChanged = 0;
    int32_t bodyPixels = 0, bodyChanged = 0;
    // The speed blur's look.
    int32_t blurStep = 0;
    bool hudHidden = false;
    qvMathVec carAtLook{};
    float carMovedDuringLook = -1.0f;
    int32_t blurStepStart = 0;
    CCameraCar* chase = nullptr;
    uint8_t blurSpeeds[2] = {};
    PostFXRadialBlur blurAsked;
    bool blurOnAtSpeed = false;
    float scaleBeforeBlurLook = 1.0f;
    bool lockedBeforeBlurLook = false;
    bool blurLookEnded = false;
    bool blurLooked = false;
    bool blurCompared = false;
    PresentedFramesSince blurredView;
    PresentedFramesSince sharpView;
    PresentedFrame blurred;
    PresentedFrame sharp;
    struct EdgeSeen {
        int32_t x = -1, y = -1;
        int32_t sharp = 0;     // its local contrast without the blur
        int32_t blurred = -1;  // and with it
    };
    EdgeSeen corners[4];  // top left, top right, bottom left, bottom right
    EdgeSeen middle;
};

class FreeRideViewGame : public GGameApplication {
public:
    FreeRideViewGame() : GGameApplication(GApplicationDesc{}) {}
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&watching); }
    FreeRideViewService watching;
};

using RunningFreeRideViewTest = SamplePictureFixture;

TEST_F(RunningFreeRideViewTest, TheFirstViewShowsTheRoadTerrainAndTreesAndTheSpeedRisesWhileDriving) {
    GetGpsObjectives().ClearAll();
    MngGPS::ForgetAnnouncedObjective();
    GPSVoice::Reset();
    GetFlashSounds().Reset();
    FreeRideViewGame game;
    game.forcedModeId = GAME_MODE_FREERIDE;
    game.Run();
    GetGpsObjectives().ClearAll();
    MngGPS::ForgetAnnouncedObjective();
    int32_t newObjective = 0;
    for (int32_t i = 0; i < kGpsVoiceHistory; ++i) {
        newObjective += GPSVoice::Request(i) == kGpsSayNewObjective ? 1 : 0;
    }
    const int32_t voiceRequests = GPSVoice::RequestCount();
    GPSVoice::Reset();
    const FlashSounds zoomSounds = GetFlashSounds();
    GetFlashSounds().Reset();
    ASSERT_FALSE(game.StartFailed());
    const FreeRideViewService& seen = game.watching;
    ASSERT_TRUE(seen.firstLooked) << "the player's car never came";
    ASSERT_FALSE(seen.start.pixels.empty()) << "the first picture could not be read";
    EXPECT_TRUE(seen.heldWhileWaiting) << "the world was drawn while the mode waited for the ground";
    // In a lane of its direction of travel: right of the centre line, short of the kerb.
    EXPECT_GT(seen.startSide, kLaneMiddle) << "the car starts in a lane of the other direction";
    EXPECT_LT(seen.startSide, 4.0f * kLaneMiddle) << "the car starts beyond its two lanes";
    EXPECT_GE(seen.asphaltProbes, 4);
    // The car's body may hide one lane probe of the nearest row.
    EXPECT_GE(seen.asphaltSeen, seen.asphaltProbes - 1) << "asphalt in the lanes ahead of the car";
    EXPECT_GE(seen.markingProbes, 2);
    EXPECT_EQ(seen.markingSeen, seen.markingProbes) << "the white centre line ahead of the car:" << seen.markingWhere;
    EXPECT_GE(seen.terrainProbes, 2);
    EXPECT_EQ(seen.terrainSeen, seen.terrainProbes) << "the terrain beside the road";
    EXPECT_GT(seen.crownPixels, 200) << "the trees' crowns";
    EXPECT_LT(seen.groundInSky, seen.skyPixels / 100) << "ground colours above the horizon";
    ASSERT_TRUE(seen.driven) << "the drive never ended";
    // Full throttle with the steering left alone keeps the car in its lane (3.5 m wide). On flat ground the
    // car keeps its line to centimetres at any of the physics timer's step lengths (CarStraight); on the
    // island's road a loaded machine, whose timer steps long and late, has seen it end a metre off.
    EXPECT_NEAR(seen.endSide, seen.startSide, 1.25f) << "the car drifted across the lanes";
    // The wheel turns: a good part of the rim's disc changes between the two pictures, the body beside
    // it hardly (the camera kept with the car).
    ASSERT_TRUE(seen.wheelWatched) << "the wheel was never looked at";
    EXPECT_GT(seen.rimPixels, 100) << "the front left rim on the picture";
    EXPECT_GT(seen.rimChanged, seen.rimPixels / 10)
        << "rim pixels changed: " << seen.rimChanged << " of " << seen.rimPixels;
    EXPECT_GT(seen.bodyPixels, 0) << "the door on the picture";
    EXPECT_LT(seen.bodyChanged, seen.bodyPixels / 4)
        << "body pixels changed: " << seen.bodyChanged << " of " << seen.bodyPixels;
    // At speed the chase camera asks for its radial blur, and it is on; near the corners the blur smears
    // the edges of the picture to at most half their contrast, the middle keeps its own.
    ASSERT_TRUE(seen.blurLooked) << "the speed blur was never looked at";
    EXPECT_TRUE(seen.blurAsked.enabled) << "the chase camera did not ask for its radial blur";
    EXPECT_GT(seen.blurAsked.strength, 0.0f) << "no blur at the drive's speed";
    EXPECT_TRUE(seen.blurOnAtSpeed) << "PFX_RADIALBLUR was off at speed";
    ASSERT_TRUE(seen.blurCompared) << "the two pictures of the blur could not be read";
    // The two pictures show the world at one moment.
    EXPECT_GE(seen.carMovedDuringLook, 0.0f);
    EXPECT_LT(seen.carMovedDuringLook, kStandingStill) << "the car moved between the two pictures of the blur";
    int32_t cornerEdges = 0;
    for (int32_t i = 0; i < 4; ++i) {
        const FreeRideViewService::EdgeSeen& e = seen.corners[i];
        SCOPED_TRACE("corner " + std::to_string(i) + " at " + std::to_string(e.x) + "," + std::to_string(e.y));
        if (e.sharp < kHighContrast) {
            continue;
        }
        ++cornerEdges;
        EXPECT_LE(e.blurred * 2, e.sharp) << "contrast " << e.blurred << " with the blur, " << e.sharp << " without";
    }
    EXPECT_GE(cornerEdges, 2) << "no high-contrast edges near the corners to blur";
    EXPECT_GE(seen.middle.sharp, kHighContrast / 2) << "nothing in the middle to stay sharp";
    EXPECT_GE(seen.middle.blurred * 10, seen.middle.sharp * 9)
        << "the middle's contrast " << seen.middle.blurred << " with the blur, " << seen.middle.sharp << " without";
    // The GPS's green track from the car towards the dealer, drawn inside the minimap's window only.
    ASSERT_TRUE(seen.minimapSeen) << "no minimap clip on the HUD";
    EXPECT_GT(seen.trackInside, 20) << "the track's pixels in the minimap";
    EXPECT_EQ(seen.trackOutside, 0) << "the track's pixels outside the minimap";
    // It draws into the shared "HUDMAP" target, whose own surface is resolved into the texture shown.
    EXPECT_TRUE(seen.onSharedTarget) << "the minimap does not draw into the minimap view's \"HUDMAP\" target";
    ASSERT_LE(voiceRequests, kGpsVoiceHistory);
    EXPECT_EQ(newObjective, 1) << "the GPS voice announces the new objective once";
    // The dashboard: the dial's face from the gauge bank, and at each reading the digits spelling the
    // speed text's number, the rpm shown in both movies and the needle at its calibrated angle.
    EXPECT_EQ(seen.dialState, kHudGaugesReady) << "the gauges never got ready";
    EXPECT_GT(seen.dialPixels, 400) << "the exterior dial's lure on the picture";
    EXPECT_GT(seen.dialBlue, seen.dialPixels / 3) << "the dial face's pixels: " << seen.dialBlue << " of " << seen.dialPixels;
    ASSERT_EQ(seen.dashboard.size(), seen.speedTexts.size());
    bool leftNeutral = false;
    for (size_t i = 0; i < seen.dashboard.size(); ++i) {
        const FreeRideViewService::DashboardReading& r = seen.dashboard[i];
        SCOPED_TRACE("reading " + std::to_string(i) + ": " + r.digits + " gear " + r.gear + " rpm " + std::to_string(r.rpm));
        EXPECT_EQ(std::atoi(r.digits.c_str()), std::atoi(seen.speedTexts[i].c_str()));
        EXPECT_EQ(r.rpm, r.hudRpm);
        EXPECT_EQ(r.gear.size(), 1u);
        leftNeutral = leftNeutral || (r.gear >= "1" && r.gear <= "9");
        if (i >= 1) {
            const float g = std::clamp(static_cast<float>(r.rpm) / kExteriorRpmHigh, 0.0f, 1.0f);
            // The movie reads a rotation back without its sign.
            EXPECT_NEAR(r.needle, std::fabs(kExteriorAngleLow + g * (kExteriorAngleHigh - kExteriorAngleLow)), 0.5f);
        }
    }
    EXPECT_TRUE(leftNeutral) << "the gear letter stayed in neutral or reverse";
    // The minimap: the cursor turning with the heading on the world map, four zoom presses heard and
    // back at the first level, the red trail behind the car.
    ASSERT_GE(seen.cursorTurns.size(), 3u);
    // The first reading comes as the half-second blend to the world map begins; the second sees it done.
    EXPECT_EQ(seen.cursorTurns[1].level, 0);
    EXPECT_NEAR(seen.cursorTurns[1].shown, seen.cursorTurns[1].expected, 1.0f);
    EXPECT_EQ(seen.cursorTurns.back().level, 3);
    EXPECT_NEAR(seen.cursorTurns.back().shown, 0.0f, 1e-3f) << "zoomed in, the map turns and the cursor stays up";
    EXPECT_EQ(zoomSounds.playCount, 4);
    EXPECT_STREQ(zoomSounds.lastPlayed, "gps_zoom");
    // However far a loaded machine let the car go, the trail has points and shows behind the cursor (at
    // this level a 16-unit step is under 3 pixels, and the cursor hides the newest part).
    EXPECT_GE(seen.trailPoints, 4);
    EXPECT_GE(seen.trailInside, 3) << "the trail's red pixels in the minimap";
    // Every reading names the unit; from the second on the speed rises.
    ASSERT_GE(seen.speedTexts.size(), 4u);
    int32_t previous = -1;
    for (size_t i = 0; i < seen.speedTexts.size(); ++i) {
        const std::string& text = seen.speedTexts[i];
        SCOPED_TRACE(text);
        EXPECT_TRUE(text.find(" mph") != std::string::npos || text.find(" km/h") != std::string::npos);
        const int32_t speed = std::atoi(text.c_str());
        if (i >= 2) {
            EXPECT_GT(speed, previous) << "reading " << i;
        }
        previous = speed;
    }
}

}  // namespace
