// The player's car in the running game, driven by a scripted wheel on the flat test ground in the
// test-car mode (a driving mode; the tutorial's no-car step keeps the mode from making a car of its own, so
// the test's car is the player's): the step's force-feedback pass gives the wheel a constant force that
// follows the steering in a turn and none while the game is paused, and while a cut-scene plays (the
// player's controls are blocked) no vibration; the instant replay records the car,
// the replay movie's "rpin" plays the last seconds back along the recorded poses and "rpou" returns the
// car to live physics. The car is made the way the game's car service makes the player's car; the
// world area under it counts as loaded (the running game streams no island).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/GGameApplication.h"
#include "modes/GMWorld.h"
#include "cars/CarState.h"
#include "cars/GServiceCarState.h"
#include "frame/GSTimer.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "input/InputScripted.h"
#include "physics/ForceFeedbackPass.h"
#include "physics/GServicePhysics.h"
#include "player/GSDevice.h"
#include "qvDev/qvDev.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvSys/qvSysMutex.h"
#include "scenaric/GSCinematics.h"
#include "scenaric/GServiceScenaric.h"
#include "scenaric/MngCinematics.h"
#include "vehicle/PlayerControls.h"

#include "ReplayStepWatch.h"
#include "RunningGameFixture.h"

namespace {

using replay_test::AreaLoadedWatchingTheCar;
using replay_test::Distance;
using replay_test::DistanceToPath;
using replay_test::g_watch;
using replay_test::Sample;
using replay_test::StepWatch;

constexpr int32_t kUpdatesAtMost = 3000;
constexpr int32_t kFallbackCar = 999;
constexpr int32_t kAxisSteer = 0;     // X: STICK_0_LEFT is its negative half
constexpr int32_t kAxisPedals = 1;    // Y: STICK_0_UP, the accelerator, is its negative half
constexpr int32_t kAxisFull = 1000;
constexpr int32_t kAxisCruise = 300;  // a light throttle through the turns: the car holds its line
constexpr int32_t kAxisLightBrake = 300;
constexpr float kHoldSpeed = 9.0f;    // m/s: above it the turns brake lightly, below it they cruise
constexpr float kCalmSpeed = 12.0f;   // m/s: the wheel's vibration fades out by 14 m/s
constexpr float kDrivingSpeed = 6.0f;  // m/s before the turns
constexpr uint64_t kTurnSteps = 100;    // physics steps in each turn (1 s)
constexpr int32_t kPauseFrames = 15;
constexpr int32_t kStraightFrames = 60;
constexpr int32_t kPlaybackFrames = 40;
constexpr int32_t kLiveFrames = 60;

enum Phase {
    kSetUp,
    kSpeedUp,
    kTurnLeft,
    kTurnRight,
    kCutScene,
    kPaused,
    kStraight,
    kPlayback,
    kBackToLive,
    kFinished
};

// What the scripted wheel's effect of that kind last received (zeros before it exists).
InputEffectParams WheelEffect(InputEffectKind kind) {
    const InputScriptedWorld& world = InputGetScriptedWorld();
    for (int32_t i = 0; i < world.effectCount; ++i) {
        if (world.effects[i].kind == kind && !world.effects[i].released) {
            return world.effects[i].params;
        }
    }
    return InputEffectParams{};
}
int32_t WheelForce() { return WheelEffect(kInputEffectConstant).magnitude; }
int32_t WheelDamper() { return WheelEffect(kInputEffectDamper).positiveCoefficient; }

// A cut-scene plays while a cinematics manager holds an active cinematic.
void PlayCutScene(std::unique_ptr<MngCinematics>& cutScene, bool on) {
    GSCinematics& cinematics = GetCinematicsService();
    qvSysMutexLock hold(cinematics.lock);  // the cinematics' queries read the manager under it
    if (on) {
        cutScene = std::make_unique<MngCinematics>();
        cutScene->slots[0].active = true;
    } else {
        cutScene.reset();
    }
}

class DrivingScriptService : public GService {
public:
    const char* GetName() override { return "Test : Driving script"; }

    bool Init(GApplication* app) override {
        GetScenaricService().tutorialState = kWorldTutorialStepNoCar;
        return GService::Init(app);
    }

    void Update(float, float) override {
        ++updates;
        if (phase == kSetUp) {
            SetUp();
        } else if (phase != kFinished && !ended) {
            Drive();
        }
        if (phase == kFinished || updates >= kUpdatesAtMost) {
            End();
            GameModeSetQuitRequested(true);
        }
    }

    void SetUp() {
        GServicePhysics& physics = GetPhysicsService();
        {
            qvSysMutexLock hold(physics.lock);  // the step asks it on the physics thread
            savedAreaSource = qvPhysVehicle::areaLoadedSource;
            qvPhysVehicle::areaLoadedSource = &AreaLoadedWatchingTheCar;
            g_watch = StepWatch{};
            g_watch.driving = true;  // from the car's first step: the replay plays from its first record
        }
        ground = physics.CreateTestGround(0.0f) != nullptr;
        CarCreateRequest request;
        request.transform = CarIdentityMatrix();
        request.transform.row[3] = qvMathVec{0.0f, 1.0f, 0.0f, 1.0f};
        request.hasTransform = 1;
        car = GetCarStateService().CreateCar(kFallbackCar, -1, -1, 0, false, kCarLoadNoSound, true, &request,
                                             kCarCreatePlayer, -1, true);
        bound = BindWheel();
        InputGetScriptedWorld().SetAxis(wheel, kAxisPedals, -kAxisFull);
        phase = car && ground && bound ? kSpeedUp : kFinished;
    }

    // The driving actions on the wheel, as its device profile binds them.
    static bool BindWheel() {
        qvDevDevice* device = g_qvDev.FindDeviceOfSubKind(QV_DEV_GAME_CONTROLLER, QV_DEV_WHEEL, 0);
        const struct {
            int32_t slot;
            const char* control;
        } bindings[] = {{kActionCarAccel, "STICK_0_UP"},
                        {kActionCarBrake, "STICK_0_DOWN"},
                        {kActionCarLeft, "STICK_0_LEFT"},
                        {kActionCarRight, "STICK_0_RIGHT"}};
        for (const auto& b : bindings) {
            qvDevAction* action = GetPlayerAction(0, b.slot);
            qvDevControl* control = device ? device->FindControlByName(b.control) : nullptr;
            if (!action || !control) {
                return false;
            }
            action->ClearBindings();
            action->AddBinding(control, 0, 0);
        }
        return true;
    }

    void Drive() {
        GServicePhysics& physics = GetPhysicsService();
        qvSysMutexLock hold(physics.lock);
        qvPhysVehicle* v = car->phys.physVehicle;
        if (!v || !v->IsLive()) {
            return;
        }
        qvMathMatrix world;
        qvPhysVehicle::GetWorldMatrix(v, world);
        const ReplayRecorder& replay = physics.replay;
        ++phaseFrames;
        g_watch.car = v;
        switch (phase) {
            case kSpeedUp:
                topSpeed = std::fmax(topSpeed, v->GetSpeed());
                if (v->GetSpeed() > kDrivingSpeed) {
                    Next(kTurnLeft);
                    InputGetScriptedWorld().SetAxis(wheel, kAxisPedals, -kAxisCruise);
                    InputGetScriptedWorld().SetAxis(wheel, kAxisSteer, -kAxisFull);
                }
                break;
            case kTurnLeft:
                HoldSpeed(v);
                if (TurnDone(physics)) {
                    leftForce = WheelForce();
                    Next(kTurnRight);
                    InputGetScriptedWorld().SetAxis(wheel, kAxisSteer, kAxisFull);
                }
                break;
            case kTurnRight:
                HoldSpeed(v);
                if (TurnDone(physics) && v->GetSpeed() < kCalmSpeed) {
                    rightForce = WheelForce();
                    rightDamper = WheelDamper();
                    rightSpeed = v->GetSpeed();
                    rightVibration = GetForceFeedbackChannel().Read().vibration;
                    Next(kCutScene);
                    PlayCutScene(cutScene, true);
                }
                break;
            case kCutScene:
                HoldSpeed(v);
                if (TurnDone(physics)) {
                    cutSceneForce = WheelForce();
                    cutSceneDamper = WheelDamper();
                    PlayCutScene(cutScene, false);
                    Next(kPaused);
                    GetTimer().currentScale = 0.0f;
                }
                break;
            case kPaused:
                if (phaseFrames >= kPauseFrames) {
                    pausedForce = WheelForce();
                    pausedPublished = GetForceFeedbackChannel().Read().steerForce;
                    GetTimer().currentScale = GetTimer().normalScale;
                    InputGetScriptedWorld().SetAxis(wheel, kAxisSteer, 0);
                    InputGetScriptedWorld().SetAxis(wheel, kAxisPedals, -kAxisFull);
                    Next(kStraight);
                }
                break;
            case kStraight:
                if (phaseFrames >= kStraightFrames) {
                    recordedFrames = replay.framesRecorded;
                    recordedCars = replay.carCount;
                    playerRecorded = v->replayRecorded != 0;
                    liveAt = world.row[3];
                    rpinTaken = physics.HandleReplayCommand("rpin");
                    Next(kPlayback);
                }
                break;
            case kPlayback:
                // Until the playback has played its first frame, the view fades to the replay while the car
                // drives on from where it was.
                if (replay.IsPlayingBack() && !replay.startPending) {
                    played.push_back({replay.framesRecorded, world.row[3]});
                }
                if (played.size() >= kPlaybackFrames || phaseFrames > 10 * kPlaybackFrames) {
                    rpouTaken = physics.HandleReplayCommand("rpou");
                    g_watch.leaving = true;
                    Next(kBackToLive);
                }
                break;
            case kBackToLive:
                if (g_watch.resumed && !resumeSeen) {
                    resumeSeen = true;
                    resumedAt = g_watch.resumedAt;
                }
                if (!replay.IsWaitingOrPlaying() && !v->isPaused && !v->isKeyframed) {
                    ++liveFrames;
                    resumedSpeed = v->GetSpeed();
                    lastAt = world.row[3];
                }
                if (liveFrames >= kLiveFrames || phaseFrames > 20 * kLiveFrames) {
                    Next(kFinished);
                }
                break;
            default:
                break;
        }
    }

    void Next(Phase p) {
        phase = p;
        phaseFrames = 0;
        turnFrom = 0;
        turnDone = false;
    }

    // Through the turns and the cut-scene the pedals hold the car near kHoldSpeed, whatever the frame
    // timing: a slow frame keeps the last pedal for many physics steps, and a car run up past 14 m/s
    // would feel no vibration at all.
    void HoldSpeed(const qvPhysVehicle* v) {
        InputGetScriptedWorld().SetAxis(wheel, kAxisPedals, v->GetSpeed() > kHoldSpeed ? kAxisLightBrake : -kAxisCruise);
    }

    // A turn lasts kTurnSteps physics steps, counted from the frame after its steering was set (the input
    // reaches the car by then, however late the frame), and its force is read a frame after they are over
    // (the wheel has received the force of the turn's end).
    bool TurnDone(const GServicePhysics& physics) {
        const uint64_t steps = physics.timing.stepCount.load();
        if (phaseFrames == 1) {
            turnFrom = steps;
            return false;
        }
        if (turnDone) {
            return true;
        }
        turnDone = steps >= turnFrom + kTurnSteps;
        return false;
    }

    void End() {
        if (ended) {
            return;
        }
        ended = true;
        PlayCutScene(cutScene, false);
        GetTimer().currentScale = GetTimer().normalScale;
        GServicePhysics& physics = GetPhysicsService();
        if (car) {
            GetCarStateService().ReleaseCarStateEx(car, false, false);
            car = nullptr;
        }
        physics.ReleaseTestGround();
        GetScenaricService().tutorialState = kTutorialStateIdle;
        qvSysMutexLock hold(physics.lock);
        qvPhysVehicle::areaLoadedSource = savedAreaSource;
        driven = std::move(g_watch.driven);
        g_watch = StepWatch{};
    }

    int32_t wheel = -1;
    CarState* car = nullptr;
    bool ground = false;
    bool bound = false;
    bool ended = false;
    qvPhysVehicle::AreaLoadedSource savedAreaSource = nullptr;
    int32_t updates = 0;
    Phase phase = kSetUp;
    int32_t phaseFrames = 0;
    uint64_t turnFrom = 0;
    bool turnDone = false;
    float topSpeed = 0.0f;
    int32_t leftForce = 0;
    int32_t rightForce = 0;
    int32_t rightDamper = 0;
    float rightSpeed = 0.0f;
    float rightVibration = -1.0f;
    std::unique_ptr<MngCinematics> cutScene;
    int32_t cutSceneForce = 0;
    int32_t cutSceneDamper = -1;
    int32_t pausedForce = -1;
    float pausedPublished = -1.0f;
    uint32_t recordedFrames = 0;
    int32_t recordedCars = 0;
    bool playerRecorded = false;
    bool rpinTaken = false;
    bool rpouTaken = false;
    qvMathVec liveAt;
    std::vector<Sample> driven;  // at every physics step until the playback begins
    std::vector<Sample> played;
    int32_t liveFrames = 0;
    bool resumeSeen = false;
    qvMathVec resumedAt;  // at the first physics step live again
    qvMathVec lastAt;
    float resumedSpeed = 0.0f;
};

class DrivingGame : public GGameApplication {
public:
    DrivingGame() : GGameApplication(GApplicationDesc{}) {}
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&script); }
    DrivingScriptService script;
};

// The game reads a scripted wheel (and nothing else) as its only device.
class RunningReplayAndFeedbackTest : public SampleGameFixture {
protected:
    void SetUp() override {
        SampleGameFixture::SetUp();
        InputScriptedWorld& world = InputGetScriptedWorld();
        world.Reset();
        wheel = world.AddController(kInputClassWheel, "Wheel", 3, 8, 0, 1);
        previousBackend = g_qvDev.backend;
        g_qvDev.backend = kInputBackendScripted;
    }
    void TearDown() override {
        InputGetScriptedWorld().Reset();
        g_qvDev.backend = previousBackend;
        GetForceFeedbackChannel().Reset();
        SampleGameFixture::TearDown();
    }
    int32_t wheel = -1;
    InputBackend previousBackend = kInputBackendSDL;
};

TEST_F(RunningReplayAndFeedbackTest, TheWheelFeelsTheTurnsAndTheReplayPlaysTheDrivingBack) {
    DrivingGame game;
    game.script.wheel = wheel;
    game.forcedModeId = GAME_MODE_TESTCAR;
    game.Run();
    ASSERT_FALSE(game.StartFailed());
    const DrivingScriptService& s = game.script;
    ASSERT_TRUE(s.ground);
    ASSERT_TRUE(s.bound) << "the player has no driving actions or there is no wheel";
    ASSERT_NE(s.phase, kSetUp);
    ASSERT_GE(s.phase, kTurnLeft) << "the car never reached " << kDrivingSpeed << " m/s (top speed " << s.topSpeed
                                  << ")";

    // Force feedback: the force changes sides with the steering; paused, nothing.
    EXPECT_NE(s.leftForce, 0);
    EXPECT_NE(s.rightForce, 0);
    EXPECT_LT(static_cast<int64_t>(s.leftForce) * s.rightForce, 0)
        << "left " << s.leftForce << ", right " << s.rightForce;
    EXPECT_EQ(s.pausedForce, 0);
    EXPECT_EQ(s.pausedPublished, 0.0f);
    // A cut-scene blocks the controls: the wheel keeps its steering force but loses its vibration.
    ASSERT_GE(s.phase, kPaused);
    EXPECT_GT(s.rightDamper, 0) << "speed " << s.rightSpeed << " m/s, published vibration " << s.rightVibration;
    EXPECT_EQ(s.cutSceneDamper, 0);
    EXPECT_GT(static_cast<int64_t>(s.cutSceneForce) * s.rightForce, 0)
        << "cut-scene " << s.cutSceneForce << ", right " << s.rightForce;

    // The instant replay recorded the player's car.
    ASSERT_GE(s.phase, kPlayback);
    EXPECT_TRUE(s.playerRecorded);
    EXPECT_GE(s.recordedCars, 1);
    EXPECT_GT(s.recordedFrames, 0u);
    EXPECT_TRUE(s.rpinTaken);
    EXPECT_TRUE(s.rpouTaken);

    // "rpin": the car goes back along the poses it drove through.
    ASSERT_GE(s.played.size(), static_cast<size_t>(kPlaybackFrames)) << "the replay did not play";
    float farthestFromLive = 0.0f;
    float worstMatch = 0.0f;
    for (const Sample& p : s.played) {
        farthestFromLive = std::fmax(farthestFromLive, Distance(p.at, s.liveAt));
        worstMatch = std::fmax(worstMatch, DistanceToPath(p.at, s.driven));
    }
    EXPECT_GT(farthestFromLive, 3.0f) << "the played car stayed where the live car was";
    EXPECT_LT(worstMatch, 1.0f) << "a played pose lies off the driven path";
    // Recording stops while playing back.
    EXPECT_EQ(s.played.front().frame, s.played.back().frame);

    // "rpou": live physics again, the car drives on from where it was when the recording ended.
    ASSERT_EQ(s.phase, kFinished);
    ASSERT_GE(s.liveFrames, kLiveFrames) << "the car did not come back to live physics";
    ASSERT_TRUE(s.resumeSeen) << "no physics step found the car live again";
    ASSERT_FALSE(s.driven.empty());
    const qvMathVec& ended = s.driven.back().at;
    EXPECT_LT(Distance(s.resumedAt, ended), 3.0f) << "the recording ended at (" << ended.x << ", " << ended.z
                                                  << "), the car was live again at (" << s.resumedAt.x << ", "
                                                  << s.resumedAt.z << ")";
    EXPECT_GT(Distance(s.lastAt, s.resumedAt), 1.0f) << "the car does not move after the replay";
    EXPECT_GT(s.resumedSpeed, 1.0f);
}

}  // namespace
