// The sample island's barrier in the running game: the physics service reads the mechanism library
// at its start; in free ride the player's car, started at the spur's dead end, finds the barrier
// placed by the sector beyond it and, pushed hard into it, breaks the boom off its post and goes on.
// The police hold each hit set against the player: the boom costs a quarter of InfCollisionValue; put
// back before the barrier and pushed into the post, a second set, the car becomes wanted and the
// police manager hears of it. The police's speeding and oncoming-lane watches are off meanwhile.

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <string>

#include "ai/AiCopMng.h"
#include "app/GGameApplication.h"
#include "modes/GMWorld.h"
#include "camera/CCameraBase.h"
#include "camera/GSCamera.h"
#include "cars/CarHooks.h"
#include "cars/CarPoliceSettings.h"
#include "cars/CarState.h"
#include "cars/GServiceCarState.h"
#include "frame/CWorldOriginListener.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "physics/GServicePhysics.h"
#include "physics/PhysicsStepPeers.h"
#include "qvPhys/qvPhysMechanism.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvSys/qvSysMutex.h"
#include "world/GServiceWorld.h"

#include "PlayerCarPlace.h"
#include "RunningGameFixture.h"

namespace {

constexpr int32_t kUpdatesAtMost = 3000;
constexpr int32_t kStepsAfterPush = 300;  // physics steps: the car covers the 10 units to past the boom and more
constexpr int32_t kStepsIntoThePost = 120;  // the 9 units to the post and the frames that read the hit
// The spur (sample/island/roads.txt) ends at (9400, 10600), road level 4; the library's barrier
// stands 3 units beyond, its boom across the spur from x 9398 to 9402 at 1 unit above the ground.
constexpr float kRoadLevel = 4.0f;
constexpr float kBarrierZ = 10603.0f;
const qvMathVec kCarAt{9400.0f, kRoadLevel + 0.8f, 10594.0f, 1.0f};  // facing the barrier (+z)
constexpr float kPushSpeed = 15.0f;  // far harder than the barrier holds

// What the police hold against the player's car at a moment.
struct PoliceView {
    const CarState* player = nullptr;
    float collisionValue = 0.0f;  // InfCollisionValue in force
    float collision = -1.0f;
    float speeding = -1.0f;
    float oncoming = -1.0f;
    int32_t sets = -1;
    bool wanted = false;
    int32_t reports = -1;
    int32_t lastEvent = -2;
    const CarState* lastCar = nullptr;
};

bool IsBarrier(const PhysMecha& m) {
    char name[9];
    qvPhysNameText(static_cast<uint64_t>(m.key2) << 32 | m.key1, name);
    return m.ownerKey != 0 && std::string(name) == "BARRIER";
}

// The area source is asked where the player's car is before every physics step: after the push the
// test's source counts the steps and notes how far the car got. Read and written under the physics lock.
struct StepWatch {
    qvPhysVehicle::AreaLoadedSource wrapped = nullptr;
    bool counting = false;
    int32_t steps = 0;
    float farthestZ = 0.0f;
};
StepWatch g_watch;

bool AreaLoadedWatchingTheCar(const qvMathVec& at) {
    if (g_watch.counting) {
        ++g_watch.steps;
        g_watch.farthestZ = std::max(g_watch.farthestZ, at.z);
    }
    return !g_watch.wrapped || g_watch.wrapped(at);
}

class IslandBarrierService : public GService {
public:
    const char* GetName() override { return "Test : Island barrier"; }
    // After the configuration scripts: free ride starts the player's car at the spur's end.
    bool Init(GApplication* app) override {
        GService::Init(app);
        start.Move(kCarAt);  // up the spur, towards the barrier
        return true;
    }
    void Term() override {
        Unwatch();
        SwitchTheDrivingWatchesBack();
        start.Restore();
        GService::Term();
    }

    void Update(float, float) override {
        ++updates;
        GServicePhysics& physics = GetPhysicsService();
        libraryLoaded = libraryLoaded || physics.mechanismLibraryKey != 0;
        car = GMWorld::PlayerCar();
        if (car && !watchesOff) {
            SwitchTheDrivingWatchesOff();
        }
        qvPhysVehicle* vehicle = car ? car->GetPhysVehicle() : nullptr;
        if (vehicle && vehicle->inPhysicsWorld) {
            Watch(physics, *vehicle);
        }
        if (pushed && !done) {
            qvSysMutexLock hold(physics.lock);
            done = g_watch.steps >= kStepsAfterPush;
        }
        if (done && !intoThePost && vehicle) {
            Unwatch();
            afterBoom = NoteThePolice();
            PushIntoThePost(*vehicle);
        } else if (intoThePost && !postDone) {
            qvSysMutexLock hold(physics.lock);
            postDone = g_watch.steps >= kStepsIntoThePost;
        }
        if (postDone) {
            afterPost = NoteThePolice();
        }
        if (postDone || updates >= kUpdatesAtMost) {
            Unwatch();
            SwitchTheDrivingWatchesBack();
            GameModeSetQuitRequested(true);
        }
    }

    // The police's speeding and oncoming-lane watches add, each frame the car is caught, the frame's
    // duration times a rate: astride the spur's centre line, or on the road past its end, a frame or two
    // counts against the car, and on a loaded machine one frame can last long enough to make it wanted
    // before the boom's hit. The hits alone are this test's business: both watches are off while it
    // runs, as a mission switches them off, and the checks see their values stay at 0.
    void SwitchTheDrivingWatchesOff() {
        switchedIn = &GetCarPoliceSettings();
        CarPoliceModeSwitches& modes = switchedIn->modes;
        savedModes = modes;
        modes.speedLimitDetection = false;
        modes.oncomingLaneDetection = false;
        watchesOff = true;
    }
    void SwitchTheDrivingWatchesBack() {
        // Only in the record switched: the AI service's, while it is still the one in force.
        if (watchesOff && &GetCarPoliceSettings() == switchedIn) {
            CarPoliceModeSwitches& modes = switchedIn->modes;
            modes.speedLimitDetection = savedModes.speedLimitDetection;
            modes.oncomingLaneDetection = savedModes.oncomingLaneDetection;
        }
        watchesOff = false;
    }

    PoliceView NoteThePolice() {
        PoliceView view;
        view.player = car;
        view.collisionValue = GetCarPoliceSettings().InfCollisionValue;
        if (car) {
            view.collision = car->infringement.values[kOffenceCollision];
            view.speeding = car->infringement.values[kOffenceSpeedLimit];
            view.oncoming = car->infringement.values[kOffenceOncomingLane];
            view.sets = car->infringement.collidedSettings;
            view.wanted = car->IsWanted();
        }
        const AiCopMng& police = GetAiCopMng();
        view.reports = police.reports;
        view.lastEvent = police.lastReportedEvent;
        view.lastCar = police.lastReportedCar;
        return view;
    }

    // Back before the barrier, in line with its post, and pushed into it; the steps are counted again.
    void PushIntoThePost(qvPhysVehicle& vehicle) {
        intoThePost = true;
        qvMathMatrix at;
        at.row[0] = qvMathVec{1.0f, 0.0f, 0.0f, 0.0f};
        at.row[1] = qvMathVec{0.0f, 1.0f, 0.0f, 0.0f};
        at.row[2] = qvMathVec{0.0f, 0.0f, 1.0f, 0.0f};
        at.row[3] = qvMathVec{post.x, kCarAt.y, kCarAt.z, 1.0f};
        vehicle.TeleportLocked(at, qvMathVec{0.0f, 0.0f, kPushSpeed, 0.0f}, nullptr, 1, 1, nullptr);
        qvSysMutexLock hold(GetPhysicsService().lock);
        g_watch = StepWatch{};
        g_watch.wrapped = qvPhysVehicle::areaLoadedSource;
        g_watch.counting = true;
        qvPhysVehicle::areaLoadedSource = &AreaLoadedWatchingTheCar;
    }

    void Watch(GServicePhysics& physics, qvPhysVehicle& vehicle) {
        qvSysMutexLock hold(physics.lock);
        if (!placed) {
            FindTheBarrier(physics, vehicle);
            return;
        }
        NoteTheBarrier();
        if (!pushed) {
            pushed = true;
            g_watch = StepWatch{};
            g_watch.wrapped = qvPhysVehicle::areaLoadedSource;
            g_watch.counting = true;
            qvPhysVehicle::areaLoadedSource = &AreaLoadedWatchingTheCar;
            vehicle.bodyObject->SetLinearVelocity(RbVec3{0.0f, 0.0f, kPushSpeed});
        }
    }

    void FindTheBarrier(GServicePhysics& physics, const qvPhysVehicle& vehicle) {
        playerOfPhysics = physics.playerVehicle == &vehicle;
        const CCameraBase* camera = GetCameraService().GetCurrentCamera();
        cameraType = camera ? camera->Type : -1;
        peersOfGame = physics.peers != &GetDefaultPhysicsStepPeers();
        for (int32_t i = 0; i < physics.mechanismCount; ++i) {
            PhysMecha& m = physics.mechanisms[i];
            if (IsBarrier(m)) {
                placed = true;
                ++barriers;
                barrier = &m;
                barrierOwner = m.ownerKey;
                const qvMathVec origin = GetCurrentWorldOrigin();
                const RbVec3 p = m.instance.bodies->Body(0)->GetPosition();
                post = qvMathVec{p.x + origin.x, p.y + origin.y, p.z + origin.z, 1.0f};
            }
        }
    }

    // While its sector keeps it placed, the barrier's link and boom as the last step left them.
    void NoteTheBarrier() {
        if (!barrier || barrier->ownerKey != barrierOwner || !IsBarrier(*barrier)) {
            return;
        }
        const RbConstraint* hinge = barrier->instance.constraints->Constraint(0);
        const RbBody* boom = barrier->instance.bodies->Body(1);
        hingeBroken = hinge && hinge->IsBroken();
        boomFree = boom && boom->GetMotionType() != kRbMotionFixed;
    }

    void Unwatch() {
        qvSysMutexLock hold(GetPhysicsService().lock);
        if (g_watch.counting) {
            qvPhysVehicle::areaLoadedSource = g_watch.wrapped;
            (intoThePost ? stepsIntoThePost : stepsAfterPush) = g_watch.steps;
            if (!intoThePost) {
                farthestZ = g_watch.farthestZ;
            }
            g_watch = StepWatch{};
        }
    }

    CarState* car = nullptr;
    bool watchesOff = false;
    CarPoliceSettings* switchedIn = nullptr;
    CarPoliceModeSwitches savedModes;
    MovedStart start;
    int32_t updates = 0;
    int32_t barriers = 0;
    bool playerOfPhysics = false;
    bool peersOfGame = false;
    int32_t cameraType = -2;
    bool libraryLoaded = false;
    bool placed = false;
    bool pushed = false;
    bool done = false;
    const PhysMecha* barrier = nullptr;
    uintptr_t barrierOwner = 0;
    bool hingeBroken = false;
    bool boomFree = false;
    qvMathVec post{};
    int32_t stepsAfterPush = 0;
    float farthestZ = 0.0f;
    bool intoThePost = false;
    bool postDone = false;
    int32_t stepsIntoThePost = 0;
    PoliceView afterBoom;
    PoliceView afterPost;
};

class IslandBarrierGame : public GGameApplication {
public:
    IslandBarrierGame() : GGameApplication(GApplicationDesc{}) {}
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&watching); }
    IslandBarrierService watching;
};

class RunningIslandBarrierTest : public SampleGameFixture {
protected:
    void SetUp() override {
        SampleGameFixture::SetUp();
        game.forcedModeId = GAME_MODE_FREERIDE;
        game.Run();
    }
    IslandBarrierGame game;
};

TEST_F(RunningIslandBarrierTest, TheCarNearTheSpursEndFindsTheBarrierPlacedAndBreaksItsBoomOffWhenItHitsHard) {
    ASSERT_FALSE(game.StartFailed());
    const IslandBarrierService& seen = game.watching;
    EXPECT_TRUE(seen.libraryLoaded) << "\"Library.dhk\" was not loaded";
    ASSERT_TRUE(seen.placed) << "the barrier was never placed; the physics' player car " << seen.playerOfPhysics
                             << ", camera type " << seen.cameraType << ", game peers " << seen.peersOfGame;
    EXPECT_EQ(seen.barriers, 1);
    EXPECT_NEAR(seen.post.z, kBarrierZ, 0.1f);
    EXPECT_NEAR(seen.post.x, 9400.0f - 2.15f, 0.1f) << "the post at the spur's west edge";
    ASSERT_TRUE(seen.done) << "only " << seen.stepsAfterPush << " physics steps after the push";
    EXPECT_TRUE(seen.hingeBroken) << "the boom's link held";
    EXPECT_TRUE(seen.boomFree) << "the boom stayed fixed";
    EXPECT_GT(seen.farthestZ, kBarrierZ + 1.0f) << "the car did not go on past the barrier's line";

    // The police: the boom is one set hit, a quarter of InfCollisionValue, below InfLimit.
    EXPECT_FLOAT_EQ(seen.afterBoom.collisionValue, 12.0f) << "the sample's AIConfig.xml keeps the default";
    EXPECT_FLOAT_EQ(seen.afterBoom.collision, seen.afterBoom.collisionValue * 0.25f);
    EXPECT_EQ(seen.afterBoom.sets, 1);
    EXPECT_EQ(seen.afterBoom.speeding, 0.0f);
    EXPECT_EQ(seen.afterBoom.oncoming, 0.0f);
    EXPECT_FALSE(seen.afterBoom.wanted);
    EXPECT_EQ(seen.afterBoom.reports, 0);
    // The post is a second set: the car is wanted and the police manager was told (event 0).
    ASSERT_TRUE(seen.postDone) << "only " << seen.stepsIntoThePost << " physics steps after the second push";
    EXPECT_EQ(seen.afterPost.sets, 2);
    EXPECT_FLOAT_EQ(seen.afterPost.collision, seen.afterPost.collisionValue * 0.5f);
    EXPECT_TRUE(seen.afterPost.wanted);
    EXPECT_EQ(seen.afterPost.reports, 1);
    EXPECT_EQ(seen.afterPost.lastEvent, kCopEventWanted);
    EXPECT_EQ(seen.afterPost.lastCar, seen.afterPost.player);
    EXPECT_NE(seen.afterPost.player, nullptr);
}

}  // namespace
