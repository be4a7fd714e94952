// FREE RIDE in the running game on the sample island: the player starts the engine and drives the car
// along the loop road with the keyboard (synthetic key events through SDL) while the instant replay records it; the replay menu's
// "rpin", handed to the screen that owns the mode's movies as the Flash service hands a movie's command,
// plays the driving back along the recorded poses while the camera service's director cuts between the
// road camera's shots (the replay's camera button, "swca", steps them in a fixed order), and "rpou" returns
// the car to live driving and the camera to the player's view.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "app/GGameApplication.h"
#include "modes/GMWorld.h"
#include "camera/CCameraReplayRoad.h"
#include "camera/GSCamera.h"
#include "cars/CarState.h"
#include "flash/GServiceFlash.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "input/InputSynthetic.h"
#include "physics/GServicePhysics.h"
#include "player/CPlayerData.h"
#include "player/GServicePlayerData.h"
#include "qvPhysVehicle/qvPhysEngine.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvSys/qvSysMutex.h"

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
constexpr int32_t kSettleUpdates = 60;    // the car lands on the road
constexpr int32_t kKeyUp = 0xC8;          // "CAR_ACCEL" on the keyboard
constexpr int32_t kKeyI = 0x17;           // "CAR_IGNITION": the engine starts while it is held
constexpr int32_t kIgnitionUpdatesAtMost = 300;
constexpr float kDrivenDistance = 12.0f;  // metres driven before the replay is asked for
constexpr int32_t kDriveUpdatesAtMost = 900;
constexpr int32_t kCoastUpdates = 20;
constexpr int32_t kPlaybackSamples = 40;
constexpr int32_t kLiveUpdates = 60;
constexpr float kPathTolerance = 1.5f;  // metres
// The road shots the replay's camera button steps through from the director's first shot: approach,
// wide, pass-by and helicopter (kind 2 is skipped).
constexpr int32_t kSteppedRoadShots[] = {0, 1, 3, 4};
constexpr int32_t kSteppedShotCount = static_cast<int32_t>(std::size(kSteppedRoadShots));

// A command as a movie of FREE RIDE's layer sends it: the Flash service's own listener takes none of the
// replay menu's, so it goes to the screen that owns the movie.
bool SendToFreeRideScreen(const char* command) {
    for (FlashMovie& slot : GetFlashService().slots) {
        if (slot.IsReady() && slot.owner && slot.desc && slot.desc->key == GAME_MODE_FREERIDE) {
            return slot.owner->OnCommand(command, slot.Player());
        }
    }
    return false;
}

class ReplayDrivingService : public GService {
public:
    enum Phase { kSettle, kIgnition, kDrive, kCoast, kPlayback, kBackToLive, kDone };

    const char* GetName() override { return "Test : Free ride replay"; }

    void Update(float, float) override {
        ++updates;
        if (GetApplication()->currentModeId == GAME_MODE_FREERIDE) {
            if (CarState* car = GMWorld::PlayerCar()) {
                Advance(*car);
            }
        }
        // Sent outside the physics lock, as the Flash service sends a movie's commands.
        if (pending == kPlayback) {
            rpinTaken = SendToFreeRideScreen("rpin");
        } else if (pending == kBackToLive) {
            rpouTaken = SendToFreeRideScreen("rpou");
        }
        pending = kDone;
        if (switchCamera) {
            swcaTaken += SendToFreeRideScreen("swca") ? 1 : 0;
            switchCamera = false;
        }
        if (phase == kDone || updates >= kUpdatesAtMost) {
            Unwatch();
            InputSyntheticKey(kKeyUp, false);
            InputSyntheticKey(kKeyI, false);
            GameModeSetQuitRequested(true);
        }
    }

    // From the car's first frame to the end of the game's last: the world service's source is put back.
    void Watch(const qvPhysVehicle* v) {
        if (!watching && !watched) {
            watching = watched = true;
            g_watch = StepWatch{};
            g_watch.wrapped = qvPhysVehicle::areaLoadedSource;
            g_watch.car = v;
            g_watch.driving = true;
            qvPhysVehicle::areaLoadedSource = &AreaLoadedWatchingTheCar;
        }
    }
    void Unwatch() {
        GServicePhysics& physics = GetPhysicsService();
        qvSysMutexLock hold(physics.lock);
        if (watching) {
            watching = false;
            qvPhysVehicle::areaLoadedSource = g_watch.wrapped;
            driven = std::move(g_watch.driven);
            resumeSeen = g_watch.resumed;
            resumedAt = g_watch.resumedAt;
            g_watch = StepWatch{};
        }
    }

    void Advance(CarState& car) {
        GServicePhysics& physics = GetPhysicsService();
        const ReplayRecorder& replay = physics.replay;
        qvSysMutexLock hold(physics.lock);  // the physics thread steps the car and the recorder under it
        qvPhysVehicle* v = car.GetPhysVehicle();
        if (!v || !v->IsLive()) {
            return;
        }
        Watch(v);
        qvMathMatrix world;
        qvPhysVehicle::GetWorldMatrix(v, world);
        const qvMathVec at = world.row[3];
        ++phaseUpdates;
        switch (phase) {
        case kSettle:
            if (phaseUpdates >= kSettleUpdates) {
                InputSyntheticKey(kKeyI, true);
                Next(kIgnition);
            }
            break;
        case kIgnition:
            engineStarted = v->drivetrain.engine && v->drivetrain.engine->state == kEngineRunning;
            if (engineStarted || phaseUpdates >= kIgnitionUpdatesAtMost) {
                InputSyntheticKey(kKeyI, false);
                startAt = at;
                InputSyntheticKey(kKeyUp, true);
                Next(kDrive);
            }
            break;
        case kDrive:
            if (Distance(at, startAt) >= kDrivenDistance || phaseUpdates >= kDriveUpdatesAtMost) {
                drivenDistance = Distance(at, startAt);
                InputSyntheticKey(kKeyUp, false);
                Next(kCoast);
            }
            break;
        case kCoast:
            if (phaseUpdates >= kCoastUpdates) {
                recordedCars = replay.carCount;
                playerRecorded = v->replayRecorded != 0;
                recordedFrames = replay.framesRecorded;
                liveAt = at;
                viewBeforeReplay = GetCameraService().GetCurrentViewId();
                Next(kPlayback);
                pending = kPlayback;
            }
            break;
        case kPlayback:
            // Until the playback has played its first frame, the view fades to the replay while the car
            // goes on from where it was.
            if (replay.IsPlayingBack() && !replay.startPending) {
                played.push_back({replay.framesRecorded, at});
            }
            StepRoadShots();
            if ((static_cast<int32_t>(played.size()) >= kPlaybackSamples && shotsSeen == kSteppedShotCount) ||
                phaseUpdates > 10 * kPlaybackSamples) {
                Next(kBackToLive);
                pending = kBackToLive;
                g_watch.leaving = true;  // "rpou" goes out after this frame's step
            }
            break;
        case kBackToLive:
            if (!replay.IsWaitingOrPlaying() && !v->isPaused && !v->isKeyframed) {
                if (liveUpdates++ == 0) {
                    InputSyntheticKey(kKeyUp, true);
                    engineRunningWhenLive = v->drivetrain.engine && v->drivetrain.engine->state == kEngineRunning;
                }
                lastAt = at;
                directorOnWhenLive = GetCameraService().DirectorOn;
                viewWhenLive = GetCameraService().GetCurrentViewId();
            }
            if (liveUpdates >= kLiveUpdates) {
                Next(kDone);
            }
            break;
        default: break;
        }
    }

    // While the replay view is in, the camera button asks for the next of the stepped road shots once the
    // road camera shows the one asked before. Under the physics lock, where the director runs.
    void StepRoadShots() {
        const GSCamera& camera = GetCameraService();
        directorOnInReplay = directorOnInReplay || camera.DirectorOn;
        if (!camera.DirectorOn || shotsSeen >= kSteppedShotCount) {
            return;
        }
        const auto* road = dynamic_cast<const CCameraReplayRoad*>(camera.GetCurrentCamera());
        if (shotsAsked > shotsSeen && road && road->ShotKind == kSteppedRoadShots[shotsSeen]) {
            seenShots.push_back(road->ShotKind);
            ++shotsSeen;
        }
        if (shotsAsked == shotsSeen && shotsSeen < kSteppedShotCount) {
            switchCamera = true;
            ++shotsAsked;
        }
    }

    void Next(Phase p) {
        phase = p;
        phaseUpdates = 0;
    }

    int32_t updates = 0;
    Phase phase = kSettle;
    Phase pending = kDone;  // the phase whose command is to be sent
    int32_t phaseUpdates = 0;
    bool engineStarted = false;
    bool engineRunningWhenLive = false;  // as it ran when the recording ended
    qvMathVec startAt{};
    float drivenDistance = 0.0f;
    int32_t recordedCars = 0;
    bool playerRecorded = false;
    uint32_t recordedFrames = 0;
    qvMathVec liveAt{};
    bool rpinTaken = false;
    bool rpouTaken = false;
    bool watching = false;
    bool watched = false;  // once: not again after the source is put back
    std::vector<Sample> driven;  // at every physics step until the playback begins
    std::vector<Sample> played;
    int32_t liveUpdates = 0;
    bool resumeSeen = false;
    qvMathVec resumedAt{};  // at the first physics step live again
    qvMathVec lastAt{};
    int32_t viewBeforeReplay = -1;
    bool directorOnInReplay = false;
    bool switchCamera = false;  // "swca" is to be sent
    int32_t swcaTaken = 0;
    int32_t shotsAsked = 0;
    int32_t shotsSeen = 0;
    std::vector<int32_t> seenShots;
    bool directorOnWhenLive = true;
    int32_t viewWhenLive = -2;
};

class ReplayDrivingGame : public GGameApplication {
public:
    ReplayDrivingGame() : GGameApplication(GApplicationDesc{}) {}
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&script); }
    ReplayDrivingService script;
};

using RunningFreeRideReplayTest = SampleGameFixture;

TEST_F(RunningFreeRideReplayTest, TheReplayMenuPlaysTheDrivingBackAndReturnsToLiveDriving) {
    ReplayDrivingGame game;
    game.forcedModeId = GAME_MODE_FREERIDE;
    game.Run();
    // The driving went into the player's distance and statistics.
    GetPlayerDataService().GetPlayer()->ResetAll();
    ASSERT_FALSE(game.StartFailed());
    ASSERT_FALSE(game.DeviceUnusable());
    const ReplayDrivingService& s = game.script;
    ASSERT_TRUE(s.engineStarted) << "the ignition key did not start the engine";
    ASSERT_GE(s.phase, ReplayDrivingService::kCoast) << "the car never drove (phase " << s.phase << ")";
    ASSERT_GE(s.drivenDistance, kDrivenDistance) << "the accelerator did not move the car";

    // FREE RIDE's driving is recorded.
    EXPECT_GE(s.recordedCars, 1);
    EXPECT_TRUE(s.playerRecorded);
    EXPECT_GT(s.recordedFrames, 0u);

    // "rpin" reaches the replay through the mode's screen: the car goes back along the driven path.
    ASSERT_TRUE(s.rpinTaken) << "the screen did not take \"rpin\"";
    ASSERT_GE(s.played.size(), static_cast<size_t>(kPlaybackSamples)) << "the replay did not play";
    float farthestFromLive = 0.0f;
    float worstMatch = 0.0f;
    for (const Sample& p : s.played) {
        farthestFromLive = std::fmax(farthestFromLive, Distance(p.at, s.liveAt));
        worstMatch = std::fmax(worstMatch, DistanceToPath(p.at, s.driven));
    }
    EXPECT_GT(farthestFromLive, 3.0f) << "the played car stayed where the live car was";
    // The played poses are curves through the recorded keys, blended toward the live body: near the path.
    EXPECT_LT(worstMatch, kPathTolerance) << "a played pose lies off the driven path";
    EXPECT_EQ(s.played.front().frame, s.played.back().frame) << "recording goes on while playing back";

    // The replay view hands the camera to the director; the camera button steps the road camera through
    // its shots in order.
    EXPECT_TRUE(s.directorOnInReplay) << "the replay did not start the camera director";
    EXPECT_EQ(s.swcaTaken, s.shotsAsked) << "the screen did not take every \"swca\"";
    EXPECT_EQ(s.seenShots, std::vector<int32_t>(std::begin(kSteppedRoadShots), std::end(kSteppedRoadShots)))
        << "the road camera's shots, stepped by the camera button";

    // "rpou": live driving again from where the car was when the recording ended, and the accelerator
    // drives it on.
    EXPECT_TRUE(s.rpouTaken) << "the screen did not take \"rpou\"";
    ASSERT_EQ(s.phase, ReplayDrivingService::kDone) << "the car did not come back to live driving";
    ASSERT_TRUE(s.resumeSeen) << "no physics step found the car live again";
    ASSERT_FALSE(s.driven.empty());
    const qvMathVec& ended = s.driven.back().at;
    EXPECT_LT(Distance(s.resumedAt, ended), 3.0f) << "the recording ended at (" << ended.x << ", " << ended.z
                                                  << "), the car was live again at (" << s.resumedAt.x << ", "
                                                  << s.resumedAt.z << ")";
    EXPECT_TRUE(s.engineRunningWhenLive) << "the engine is not running again after the replay";
    EXPECT_FALSE(s.directorOnWhenLive) << "the director still runs after the replay";
    EXPECT_GE(s.viewBeforeReplay, 0);
    EXPECT_EQ(s.viewWhenLive, s.viewBeforeReplay) << "the player's view is back after the replay";
    EXPECT_GT(Distance(s.lastAt, s.resumedAt), 1.0f) << "the car does not drive on after the replay";
}

}  // namespace
