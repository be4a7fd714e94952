// FREE RIDE in the running game on OpenGL (offscreen driver), on the sample island: the mode puts the
// player's car on the road at the world's start position once the ground there has streamed in, and the
// player steers the view with the keyboard (synthetic key events through SDL): "C" tapped changes the
// view, "B" held shows the back view until it is released, "C" held past a second changes the head-up
// display's camera icon once. The presented pictures are probed below the frame's centre, where the
// chase views show the car's red body, at the centre, where the island shows, and at the icon. Before
// the keys, the world origin is moved 1500 units away from the standing car: the chase view stays as
// it was, watched at every physics step and in the presented picture.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "app/GGameApplication.h"
#include "modes/GMInterior.h"
#include "modes/GMWorld.h"
#include "effects/GSPostFX.h"
#include "frame/GApplication.h"
#include "camera/CCameraBase.h"
#include "camera/CCameraCar.h"
#include "camera/GSCamera.h"
#include "cars/CarState.h"
#include "cars/VehicleDisplayModel.h"
#include "frame/CWorldOriginListener.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "frame/MngBase.h"
#include "effects/MngResources.h"
#include "hud/MngDistrict.h"
#include "hud/MngFontPlayers.h"
#include "input/InputSynthetic.h"
#include "physics/GServicePhysics.h"
#include "player/CPlayerStats.h"
#include "player/GServicePlayerData.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderer.h"
#include "qvSys/qvSysMutex.h"
#include "render/GSRender.h"
#include "scenaric/GServiceScenaric.h"
#include "world/CWorldPosTracker.h"
#include "world/GServiceWorld.h"

#include "PresentedFrame.h"
#include "RunningGameFixture.h"

namespace {

constexpr int32_t kUpdatesAtMost = 1500;
constexpr int32_t kSettleUpdates = 120;  // the car lands and the chase camera closes in
constexpr int32_t kKeyC = 0x2E;          // "CAR_CAMERA"
constexpr int32_t kKeyB = 0x30;          // "CAR_BACKVIEW"
constexpr int32_t kTapUpdatesAtMost = 600;  // a tap is let go once the input counts it as held
constexpr int32_t kViewSettleUpdates = 4;
constexpr int32_t kChangeUpdatesAtMost = 120;  // a view change not seen by then has failed
constexpr float kLongerHold = 0.7f;      // seconds held on after the long press was used
constexpr float kRoadZ = 8000.0f;        // the loop's south side runs along this line
constexpr float kRoadHalfWidth = 8.5f;
constexpr float kRoadLevel = 4.0f;
constexpr float kForcedShift = 1500.0f;    // along x: within the tracker's 2000, so the origin stays there
constexpr int32_t kShiftSteps = 30;        // physics steps watched on each side of the shift
constexpr int32_t kShiftUpdatesAtMost = 300;

float Length(const qvMathVec& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
qvMathVec Less(const qvMathVec& a, const qvMathVec& b) { return qvMathVec{a.x - b.x, a.y - b.y, a.z - b.z, 0.0f}; }

// The chase camera's eye from the player's car at every physics step, in world and in physics space,
// across a forced origin shift. Written by the physics step's hook and read by the main thread, always
// under the physics lock.
struct ShiftWatch {
    qvPhysVehicle::AreaLoadedSource wrapped = nullptr;
    const qvPhysVehicle* car = nullptr;
    qvMathVec origin{};            // the origin before the shift
    int32_t stepsBefore = 0;
    int32_t stepsAfter = 0;        // steps watched under the new origin
    qvMathVec eyeFromCar{};        // in world space, at the last step before the shift
    qvMathVec eyeFromCarLocal{};   // the same in physics space
    float farthestWorld = 0.0f;    // after the shift: how far the eye's place from the car strayed
    float farthestLocal = 0.0f;
    float originMoved = 0.0f;      // the origin at the last step from the one before the shift
};

ShiftWatch g_shift;

// Asked where each vehicle is before every step: the player's car is watched here.
bool AreaLoadedWatchingTheView(const qvMathVec& at) {
    ShiftWatch& w = g_shift;
    const CCameraBase* camera = GetCameraService().CurrentCamera;
    if (w.car != nullptr && camera != nullptr) {
        const qvMathVec origin = GetCurrentWorldOrigin();
        const qvMathVec& p = w.car->chassisMatrix.row[3];
        const qvMathVec car{p.x + origin.x, p.y + origin.y, p.z + origin.z, 1.0f};
        if (Length(Less(car, at)) < 0.01f) {
            const qvMathVec fromCar = Less(camera->Eye, car);
            const qvMathVec fromCarLocal = Less(camera->EyeLocal, p);
            w.originMoved = Length(Less(origin, w.origin));
            if (w.originMoved < 1.0f) {
                ++w.stepsBefore;
                w.eyeFromCar = fromCar;
                w.eyeFromCarLocal = fromCarLocal;
            } else if (w.stepsBefore > 0) {
                ++w.stepsAfter;
                w.farthestWorld = std::max(w.farthestWorld, Length(Less(fromCar, w.eyeFromCar)));
                w.farthestLocal = std::max(w.farthestLocal, Length(Less(fromCarLocal, w.eyeFromCarLocal)));
            }
        }
    }
    return !w.wrapped || w.wrapped(at);
}

// The body's painted panels in the probe area of a chase view; none shows in a view from the car.
constexpr double kBodyShown = 0.1;

// The car's paint: the white body drawn in its "PAINT" material, whose texture is the island's first
// colour (176 32 28): red well above green and blue. Without the material the body would be white.
// The pictures are taken ungraded (see the watching service).
bool IsBodyRed(const uint8_t* bgra) { return bgra[2] > 100 && bgra[2] > 3 * bgra[1] && bgra[2] > 3 * bgra[0]; }

struct Picture : PresentedFrame {
    int32_t viewId = -1;
    bool inBackView = false;
    std::string camera;

    // The probe area: a box below the frame's centre, where the chase views show the car's body (its
    // painted panels around the rear screen, lamps and plate).
    double RedShare() const {
        if (pixels.empty()) {
            return -1.0;
        }
        int32_t red = 0;
        int32_t all = 0;
        for (int32_t y = height * 58 / 100; y < height * 70 / 100; ++y) {
            for (int32_t x = width * 44 / 100; x < width * 56 / 100; ++x) {
                red += IsBodyRed(At(x, y)) ? 1 : 0;
                ++all;
            }
        }
        return static_cast<double>(red) / all;
    }
    // The frame's centre, above the car: the island ahead, its road (greys: asphalt, markings, kerbs) and
    // its lit grass (green above red and blue), where no screen movie draws while driving.
    double WorldShareAtCentre() const {
        if (pixels.empty()) {
            return -1.0;
        }
        int32_t world = 0;
        int32_t all = 0;
        for (int32_t y = height * 44 / 100; y < height * 54 / 100; ++y) {
            for (int32_t x = width * 45 / 100; x < width * 55 / 100; ++x) {
                const uint8_t* p = At(x, y);
                const int32_t hi = std::max({p[0], p[1], p[2]});
                const int32_t lo = std::min({p[0], p[1], p[2]});
                const bool grass = p[1] > 80 && p[1] > p[2] && p[1] > p[0];
                const bool road = hi - lo < 20 && hi > 30;
                world += grass || road ? 1 : 0;
                ++all;
            }
        }
        return static_cast<double>(world) / all;
    }
    // The probe pixel of the view change: on the frame's vertical axis, low in the frame.
    uint32_t ProbePixel() const { return pixels.empty() ? 0 : Colour(width / 2, height * 4 / 5); }
    // The head-up display's camera icon, a square at (20, 20) of the 640 x 480 stage.
    uint32_t IconPixel() const { return pixels.empty() ? 0 : Colour(width * 36 / 640, height * 36 / 480); }
    uint32_t Colour(int32_t x, int32_t y) const {
        const uint8_t* p = At(x, y);
        return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
    }
};

class FreeRideWatchingService : public GService {
public:
    enum Phase {
        kSettle, kChase, kBeforeShift, kAfterShift, kTap, kTapUp, kAfterTap, kBackHeld, kBackReleased, kLongHeld, kAfterLong, kBumperTapUp, kBumper,
        kDone
    };

    const char* GetName() override { return "Test : Free ride"; }
    void Term() override {
        GetPostFXService().locked = false;
        GService::Term();
    }

    void Update(float dt, float) override {
        ++updates;
        // As a debug page does: the pictures ungraded, so the body's red share reads the same whatever the
        // weather grades (the pause run checks the grading).
        GSPostFX& effects = GetPostFXService();
        effects.locked = true;
        effects.SetEffectEnabled(kPfxDesaturate, false);
        mode = GetApplication()->currentModeId;
        if (const GMInterior* managed = GetCurrentManagedMode()) {
            flashSettingsApplied = flashSettingsApplied || managed->flashSettingsApplied;
        }
        CarState* car = GMWorld::PlayerCar();
        if (car && !carSeen) {
            carSeen = true;
            carUpdate = updates;
            if (const GameMode* running = GetCurrentGameMode()) {
                for (MngBase* manager = running->firstManager; manager; manager = manager->next) {
                    managerNames.emplace_back(manager->GetName());
                }
            }
            boundToScenaric = GetScenaricService().playerCarState == car;
            hasPhysics = car->GetPhysVehicle() != nullptr;
            hasModel = car->displayModel != nullptr;
            if (hasModel) {
                const VehicleDisplayModel& model = *car->displayModel;
                const qvRenderInstanceNode* root = model.nodes[kNodeRoot].node;
                const qvRenderModel paint = qvRenderModel::Find(model.banks[0].resource, qvRenderHashName("PAINT"));
                for (uint16_t i = 0; root && root->instance && paint.Valid() && i < root->instance->MaterialCount(); ++i) {
                    drawsInPaint = drawsInPaint || root->instance->Material(i) == paint.body;
                }
                colourApplied = model.colourApplied != 0;
            }
            colourChoice = car->colourChoice;
            if (const GMWorld* world = GetCurrentWorldMode()) {
                colourKept = world->carColour;
            }
        }
        if (car) {
            Advance(*car, dt);
        }
        WatchDistrict();
        if (step == kDone || updates >= kUpdatesAtMost) {
            Unhook();
            InputSyntheticKey(kKeyB, false);
            InputSyntheticKey(kKeyC, false);
            GameModeSetQuitRequested(true);
        }
    }

    // The start sector's district name, once it is held at full strength: its text, the labels' batch
    // that holds it and the white pixels of a presented frame at the top right. The frame is read a few
    // presented frames after the hold began, while the name is still drawn at full strength: the hold
    // and the fade-out's first 2.5 s. (The hold alone lasts 1.5 s, which a loaded machine's slow frames
    // ran through before the frame was read.) The alpha the display holds after a draw is the one that
    // draw gave the name, so each presented frame watched showed it whole.
    void WatchDistrict() {
        const MngDistrict* district = MngDistrict::Current();
        if (!district || districtRead || (!districtHeld && district->state != kDistrictHolding)) {
            return;
        }
        if (districtHeld && district->Alpha() < 255) {
            districtRead = true;  // the name began to fade before the frame could be read
            return;
        }
        if (!districtHeld) {
            districtHeld = true;
            districtText = district->text;
            MngFontPlayers* labels = MngFontPlayers::Current();
            labelsSubBatches = labels && labels->Batch() ? labels->Batch()->SubBatchesUsed() : 0;
            if (labels) {  // the names' font: the game font bank's "MRV_BIG", drawn with its page material
                CFontResource& fonts = GetMngResourcesService().fonts;
                labels->SelectFont(kDistrictFont);
                districtFontFromBank = labels->Font().FromBank() && fonts.Current() &&
                                       std::string(fonts.Current()->name) == "MRV_BIG" &&
                                       labels->Font().Material() == fonts.Current()->material;
                labels->SelectFont(nullptr);
            }
        }
        if (!districtFrames.Reached(2)) {
            return;
        }
        districtRead = true;
        districtReadWhole = true;
        PresentedFrame frame;
        if (!frame.Read()) {
            return;
        }
        for (int32_t y = frame.height * 3 / 20; y < frame.height * 5 / 20; ++y) {
            for (int32_t x = frame.width * 14 / 20; x < frame.width * 19 / 20; ++x) {
                const uint8_t* p = frame.At(x, y);
                districtWhitePixels += p[0] > 200 && p[1] > 200 && p[2] > 200 ? 1 : 0;
            }
        }
    }

    // The camera button's hold time as the physics step counts it: above 0 while held, -1 once a long press
    // was used (read under the lock the step writes it under).
    static float HeldTime() {
        GServicePhysics& physics = GetPhysicsService();
        qvSysMutexLock hold(physics.lock);
        return physics.playerInputSource.shortPressTime;
    }
    // A few frames after a change was seen (the picture shows it), or when it never came.
    static bool Settled(int32_t changedAt, int32_t since) {
        return (changedAt >= 0 && since >= changedAt + kViewSettleUpdates) || since >= kChangeUpdatesAtMost;
    }
    static bool TapSeen(int32_t since) { return HeldTime() > 0.0f || since >= kTapUpdatesAtMost; }

    void Advance(CarState& car, float dt) {
        const int32_t since = updates - stepStart;
        switch (step) {
        case kSettle:
            if (updates - carUpdate >= kSettleUpdates) {
                const qvMathVec o = CWorldPosTracker::GetOrigin();
                const qvMathVec& p = car.phys.motionMatrix.row[3];
                landedAt = qvMathVec{p.x + o.x, p.y + o.y, p.z + o.z, 1.0f};
                wheelsDown = car.phys.wheelsInContact;
                Next(kChase);
            }
            break;
        case kChase:
            Read(chase);
            Hook(car);
            Next(kBeforeShift);
            break;
        case kBeforeShift:
            if (StepsWatched(false) >= kShiftSteps) {
                ForceOriginShift();
                Next(kAfterShift);
            } else if (since >= kShiftUpdatesAtMost) {
                Next(kTap);
            }
            break;
        case kAfterShift:
            if ((StepsWatched(true) >= kShiftSteps && since >= kViewSettleUpdates) || since >= kShiftUpdatesAtMost) {
                Read(shifted);
                Unhook();
                Next(kTap);
            }
            break;
        case kTap:
            InputSyntheticKey(kKeyC, true);
            Next(kTapUp);
            break;
        case kTapUp:
            if (TapSeen(since)) {
                InputSyntheticKey(kKeyC, false);
                Next(kAfterTap);
            }
            break;
        case kAfterTap:
            if (ViewId() != chase.viewId && tapServedAfter < 0) {
                tapServedAfter = since;
            }
            if (Settled(tapServedAfter, since)) {
                Read(afterTap);
                InputSyntheticKey(kKeyB, true);
                Next(kBackHeld);
            }
            break;
        case kBackHeld:
            if (GetCameraService().InBackView && backSeenAfter < 0) {
                backSeenAfter = since;
            }
            if (Settled(backSeenAfter, since)) {
                Read(back);
                InputSyntheticKey(kKeyB, false);
                Next(kBackReleased);
            }
            break;
        case kBackReleased:
            if (!GetCameraService().InBackView && backLeftAfter < 0) {
                backLeftAfter = since;
            }
            if (Settled(backLeftAfter, since)) {
                Read(released);
                InputSyntheticKey(kKeyC, true);
                held = 0.0f;
                usedFor = 0;
                Next(kLongHeld);
            }
            break;
        case kLongHeld:
            if (longHeld.pixels.empty()) {
                // The icon was sent to its label: the movie plays it and a frame presents it.
                if (HeldTime() < 0.0f && ++usedFor >= 2 * kViewSettleUpdates) {
                    Read(longHeld);
                }
            } else {
                held += dt;
            }
            if (held >= kLongerHold) {
                Read(longerHeld);
                InputSyntheticKey(kKeyC, false);
                Next(kAfterLong);
            }
            break;
        case kAfterLong:
            if (since >= kViewSettleUpdates) {
                Read(afterLong);
                InputSyntheticKey(kKeyC, true);
                Next(kBumperTapUp);
            }
            break;
        case kBumperTapUp:
            if (TapSeen(since)) {
                InputSyntheticKey(kKeyC, false);
                Next(kBumper);
            }
            break;
        case kBumper:
            if (ViewId() != afterLong.viewId && bumperAfter < 0) {
                bumperAfter = since;
            }
            if (Settled(bumperAfter, since)) {
                Read(bumper);
                Next(kDone);
            }
            break;
        default: break;
        }
    }

    void Next(Phase s) {
        step = s;
        stepStart = updates;
    }

    void Hook(CarState& car) {
        qvSysMutexLock hold(GetPhysicsService().lock);
        g_shift = ShiftWatch{};
        g_shift.car = car.GetPhysVehicle();
        g_shift.origin = GetCurrentWorldOrigin();
        g_shift.wrapped = qvPhysVehicle::areaLoadedSource;
        qvPhysVehicle::areaLoadedSource = &AreaLoadedWatchingTheView;
        hooked = true;
    }
    void Unhook() {
        if (!hooked) {
            return;
        }
        qvSysMutexLock hold(GetPhysicsService().lock);
        qvPhysVehicle::areaLoadedSource = g_shift.wrapped;
        g_shift.car = nullptr;
        watched = g_shift;
        hooked = false;
    }
    static int32_t StepsWatched(bool afterShift) {
        qvSysMutexLock hold(GetPhysicsService().lock);
        return afterShift ? g_shift.stepsAfter : g_shift.stepsBefore;
    }
    // The tracker moved onto a point 1500 units east of the origin, as when the followed point goes past
    // its threshold (lowered for this one update); then it follows what it followed before, within reach.
    static void ForceOriginShift() {
        CWorldPosTracker& tracker = GetWorldPosTracker();
        const qvMathVec* followed = tracker.followedPosition;
        const qvMathVec tracked = tracker.trackedPosition;
        const float threshold = tracker.threshold;
        const qvMathVec o = CWorldPosTracker::GetOrigin();
        tracker.followedPosition = nullptr;
        tracker.trackedPosition = qvMathVec{o.x + kForcedShift, 0.0f, o.z, 0.0f};
        tracker.threshold = kForcedShift / 2.0f;
        tracker.Update();
        tracker.threshold = threshold;
        tracker.followedPosition = followed;
        tracker.trackedPosition = tracked;
    }

    static int32_t ViewId() { return GetCameraService().GetCurrentViewId(); }

    // The last presented picture, with the view it shows.
    static void Read(Picture& picture) {
        picture.Read();
        const GSCamera& cameras = GetCameraService();
        picture.viewId = ViewId();
        picture.inBackView = cameras.InBackView;
        picture.camera = cameras.CurrentCamera ? cameras.CurrentCamera->Name : "";
    }

    int32_t updates = 0;
    bool districtHeld = false;
    bool districtRead = false;
    bool districtReadWhole = false;  // the frame was read while the name was still at full strength
    bool districtFontFromBank = false;
    std::string districtText;
    int32_t labelsSubBatches = 0;
    int32_t districtWhitePixels = 0;
    PresentedFramesSince districtFrames;
    int32_t mode = -1;
    std::vector<std::string> managerNames;  // the running mode's, in list order
    bool flashSettingsApplied = false;       // the mode's screens got their settings once loaded
    bool carSeen = false;
    int32_t carUpdate = 0;
    bool boundToScenaric = false;
    bool hasPhysics = false;
    bool hasModel = false;
    bool drawsInPaint = false;  // the body's instance draws with its bank's "PAINT" material
    int32_t colourKept = -2;
    int32_t colourChoice = -2;   // the colour row the car was made in
    bool colourApplied = false;  // the model's paint took a colour row
    qvMathVec landedAt{};
    int32_t wheelsDown = 0;
    Phase step = kSettle;
    int32_t stepStart = 0;
    int32_t tapServedAfter = -1;
    int32_t backSeenAfter = -1;
    int32_t backLeftAfter = -1;
    int32_t bumperAfter = -1;
    float held = 0.0f;
    int32_t usedFor = 0;
    bool hooked = false;
    ShiftWatch watched;  // the watch as it ended
    Picture chase;
    Picture shifted;
    Picture afterTap;
    Picture back;
    Picture released;
    Picture longHeld;
    Picture longerHeld;
    Picture afterLong;
    Picture bumper;
};

class FreeRideGame : public GGameApplication {
public:
    FreeRideGame() : GGameApplication(GApplicationDesc{}) {}
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&watching); }
    FreeRideWatchingService watching;
};

using RunningFreeRideTest = SamplePictureFixture;

TEST_F(RunningFreeRideTest, ThePlayersCarIsOnTheRoadAndTheKeysSteerTheView) {
    // The camera service keeps the player's view and the car cameras' mode from game to game: this game
    // starts in the first view, and what its keys changed is put back.
    GetCameraService().ViewIndex = 0;
    ResetCameraCarShared();
    FreeRideGame game;
    game.forcedModeId = GAME_MODE_FREERIDE;
    game.Run();
    GetCameraService().ViewIndex = 0;
    ResetCameraCarShared();
    ASSERT_FALSE(game.StartFailed());
    ASSERT_FALSE(game.DeviceUnusable());
    const FreeRideWatchingService& seen = game.watching;
    ASSERT_TRUE(seen.carSeen) << "FREE RIDE put no car on the road (mode " << seen.mode << ")";
    EXPECT_TRUE(seen.boundToScenaric);
    EXPECT_TRUE(seen.hasPhysics);
    EXPECT_TRUE(seen.hasModel);
    EXPECT_TRUE(seen.drawsInPaint) << "the body's template names its bank's paint";
    EXPECT_EQ(seen.colourKept, 0) << "a profile's empty slot: no colour, and the island's car has colours";
    EXPECT_EQ(seen.colourChoice, 0) << "the car is made in the colour the mode keeps, its first row";
    EXPECT_TRUE(seen.colourApplied) << "the body's paint took the first colour row";
    ASSERT_EQ(seen.step, FreeRideWatchingService::kDone) << "the run ended in phase " << seen.step;
    // The start sector's district shows its name in the labels' batch, white at the top right.
    ASSERT_TRUE(seen.districtHeld) << "no district name was shown";
    EXPECT_EQ(seen.districtText.substr(0, 1), "<");
    EXPECT_GT(seen.districtText.size(), 1u);
    EXPECT_EQ(seen.labelsSubBatches, 1) << "the name is not in the labels' batch";
    EXPECT_TRUE(seen.districtFontFromBank) << "the name is not drawn in the game font bank's MRV_BIG";
    EXPECT_TRUE(seen.districtReadWhole) << "the name faded before a frame showing it at full strength was presented";
    EXPECT_GT(seen.districtWhitePixels, 100) << "no white text at the top right of the presented frame";
    // The managers of the managed modes, of the outdoor modes, the HUD, then FREE RIDE's own.
    const std::vector<std::string> managers = {
        "MngCinematics", "MngPanel", "Flash", "Shadow", "ZONE", "MngActor", "NoName", "Music", "MngFade",
        "MngFlashLocalize", "ShowCaseCarControl", "Rental", "MngFlashCounter", "NoName",
        "World", "Clouds", "BackGround", "MngOcean", "CarTireSkid", "SunFlare", "EnvMap", "Impostor",
        "ImpostorSimple", "TallGrass", "ElectricalNetworkMng", "MngCarAlpha", "NoName",
        "Hud",
        "Bookmark", "MeetIC", "MngPhotoMode", "MngFontPlayers", "MngLogoDisplay", "NoName", "MngCamGPS", "NoName"};
    EXPECT_EQ(seen.managerNames, managers);
    EXPECT_TRUE(seen.flashSettingsApplied) << "the Flash service never called the mode back once loaded";

    // The car stands on the loop's south side, where the world's start position is.
    const qvMathVec& at = seen.landedAt;
    const qvMathVec& start = GetWorldService().defaultStartPosition;
    EXPECT_NEAR(at.x, start.x, 1.0f);
    EXPECT_NEAR(at.z, kRoadZ, kRoadHalfWidth);
    EXPECT_NEAR(at.y, kRoadLevel, 1.0f);
    EXPECT_EQ(seen.wheelsDown, 4);

    // The chase view shows the car's body in the probe area; "C" tapped gives the next view on the next
    // frames and the probe pixel changes.
    ASSERT_FALSE(seen.chase.pixels.empty()) << "the presented frame could not be read";
    EXPECT_EQ(seen.chase.camera, "FAR CHASE");
    EXPECT_GT(seen.chase.RedShare(), kBodyShown) << "the body's colour does not show in the probe area";
    // No panel of the screens' movies (the loading popup, an unasked waiting box) covers the centre.
    EXPECT_GT(seen.chase.WorldShareAtCentre(), 0.9) << "something covers the island at the frame's centre";

    // An origin shift leaves the chase view unchanged: at every physics step the eye keeps its place from
    // the car in world and in physics space, and the picture still shows the body and the island.
    EXPECT_GE(seen.watched.stepsBefore, kShiftSteps);
    EXPECT_GE(seen.watched.stepsAfter, kShiftSteps) << "the origin moved by " << seen.watched.originMoved;
    EXPECT_NEAR(seen.watched.originMoved, kForcedShift, 1.0f);
    EXPECT_LT(seen.watched.farthestWorld, 0.1f) << "the eye moved away from the car in the world";
    EXPECT_LT(seen.watched.farthestLocal, 0.1f) << "the eye's physics-space place was not moved with the car";
    ASSERT_FALSE(seen.shifted.pixels.empty());
    EXPECT_EQ(seen.shifted.viewId, seen.chase.viewId);
    EXPECT_GT(seen.shifted.RedShare(), kBodyShown) << "after the shift the body left the probe area";
    EXPECT_GT(seen.shifted.WorldShareAtCentre(), 0.9) << "after the shift the island left the frame's centre";

    // The sample's views come in the order 20 (far chase), 1 (near chase), 2, 3, 24.
    const auto nextView = [](int32_t id) {
        const int32_t views[] = {20, 1, 2, 3, 24};
        for (int32_t i = 0; i < 5; ++i) {
            if (views[i] == id) {
                return views[(i + 1) % 5];
            }
        }
        return -1;
    };
    EXPECT_EQ(seen.afterTap.viewId, nextView(seen.chase.viewId));
    EXPECT_GE(seen.tapServedAfter, 0);
    // The release reaches the input on the next frame, the physics step (on its own thread) raises the
    // change-view flag and the camera's next frame serves it.
    EXPECT_LE(seen.tapServedAfter, kViewSettleUpdates) << "the view changes on the frames right after the release";
    EXPECT_NE(seen.afterTap.ProbePixel(), seen.chase.ProbePixel());

    // "B" held shows the rear view, and the view it came from comes back once released.
    EXPECT_TRUE(seen.back.inBackView);
    // The rear view looks back over the car's own boot: the body's share of the probe area differs.
    EXPECT_GT(std::fabs(seen.back.RedShare() - seen.chase.RedShare()), 0.05) << "the rear view shows the chase view";
    EXPECT_FALSE(seen.released.inBackView);
    EXPECT_GT(seen.released.RedShare(), kBodyShown);

    // Holding "C" past a second changes the icon's colour once and changes no view.
    ASSERT_FALSE(seen.longHeld.pixels.empty()) << "the long press was never used";
    EXPECT_NE(seen.longHeld.IconPixel(), seen.released.IconPixel()) << "the camera icon did not change";
    EXPECT_EQ(seen.longerHeld.IconPixel(), seen.longHeld.IconPixel()) << "the icon changed again in one hold";
    EXPECT_EQ(seen.afterLong.viewId, seen.released.viewId);

    // The next view is the bumper view: the body leaves the probe area.
    EXPECT_EQ(seen.bumper.viewId, nextView(seen.afterLong.viewId));
    EXPECT_LT(seen.bumper.RedShare(), kBodyShown / 5);

    EXPECT_EQ(GMWorld::PlayerCar(), nullptr) << "the car goes when the game quits";
    EXPECT_EQ(GetScenaricService().playerCarState, nullptr);
}

}  // namespace

namespace {

// Leaves FREE RIDE for the map once the player's car is on the road, then ends the game there. Until
// the car is made, the statistics hold a two-wheeler as the class of the vehicle driven; the class they
// hold once the car is there is kept.
class MapAfterFreeRideService : public GService {
public:
    const char* GetName() override { return "Test : Map after free ride"; }
    void Update(float, float) override {
        ++updates;
        GApplication* app = GetApplication();
        GServicePlayerData& data = GetPlayerDataService();
        {
            qvSysMutexLock hold(*data.GetMutex());
            CPlayerStats* stats = data.GetValues();
            if (stats && !GMWorld::PlayerCar()) {
                stats->vehicleClass = kStatsVehicleClassTwoWheeler;
            } else if (stats && classWithTheCar == -2) {
                classWithTheCar = stats->vehicleClass;
            }
        }
        if (app->currentModeId == GAME_MODE_FREERIDE && GMWorld::PlayerCar() && !leaving) {
            leaving = true;
            app->SetNextGameMode(GAME_MODE_MAP);
            GetCurrentGameMode()->RequestQuit();
        }
        if (app->currentModeId == GAME_MODE_MAP) {
            ++mapUpdates;
        }
        if (mapUpdates >= 3 || updates >= kUpdatesAtMost) {
            GameModeSetQuitRequested(true);
        }
    }
    int32_t updates = 0;
    int32_t mapUpdates = 0;
    bool leaving = false;
    int32_t classWithTheCar = -2;  // -2 until the car is seen
};

class MapAfterFreeRideGame : public GGameApplication {
public:
    MapAfterFreeRideGame() : GGameApplication(GApplicationDesc{}) {}
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&watching); }
    MapAfterFreeRideService watching;
};

// Between modes the services let every car go: the game goes on into the map and ends there with no car
// and none of its banks left behind. The car made for the mode makes the statistics forget the class
// of the vehicle driven before (a car's distance and time never count as a two-wheeler's).
TEST_F(RunningFreeRideTest, TheGameGoesOnIntoTheMapAndEndsThereWithNoCarLeft) {
    MapAfterFreeRideGame game;
    game.forcedModeId = GAME_MODE_FREERIDE;
    game.Run();
    ASSERT_FALSE(game.StartFailed());
    EXPECT_TRUE(game.watching.leaving);
    EXPECT_GT(game.watching.mapUpdates, 0);
    EXPECT_EQ(GMWorld::PlayerCar(), nullptr);
    EXPECT_NE(game.watching.classWithTheCar, -2) << "the car was seen";
    EXPECT_NE(game.watching.classWithTheCar, kStatsVehicleClassTwoWheeler);
}

}  // namespace
