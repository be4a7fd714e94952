// The sample island's barrier in the running game: the physics service reads the mechanism library
// at its start; in free ride the player's car, started at the spur's dead end, finds the barrier
// placed by the sector beyond it and, pushed into it, is stopped there.

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <string>

#include "app/GGameApplication.h"
#include "app/GMWorld.h"
#include "camera/CCameraBase.h"
#include "camera/GSCamera.h"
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
#include "world/GServiceWorld.h"

#include "RunningGameFixture.h"

namespace {

constexpr int32_t kUpdatesAtMost = 900;
constexpr int32_t kUpdatesAfterPush = 60;
// The spur (sample/island/roads.txt) ends at (9400, 10600), road level 4; the library's barrier
// stands 3 units beyond, its boom across the spur from x 9398 to 9402 at 1 unit above the ground.
constexpr float kRoadLevel = 4.0f;
constexpr float kBarrierZ = 10603.0f;
const qvMathVec kCarAt{9400.0f, kRoadLevel + 0.8f, 10594.0f, 1.0f};  // facing the barrier (+z)
constexpr float kPushSpeed = 15.0f;  // without the barrier the car would run well past its line

bool IsBarrier(const PhysMecha& m) {
    char name[9];
    qvPhysNameText(static_cast<uint64_t>(m.key2) << 32 | m.key1, name);
    return m.ownerKey != 0 && std::string(name) == "BARRIER";
}

class IslandBarrierService : public GService {
public:
    const char* GetName() override { return "Test : Island barrier"; }
    // After the configuration scripts: free ride starts the player's car at the spur's end.
    bool Init(GApplication* app) override {
        GService::Init(app);
        savedStart = GetWorldService().defaultStartPosition;
        GetWorldService().defaultStartPosition = kCarAt;
        return true;
    }
    void Term() override {
        GetWorldService().defaultStartPosition = savedStart;
        GService::Term();
    }

    void Update(float, float) override {
        ++updates;
        GServicePhysics& physics = GetPhysicsService();
        libraryLoaded = libraryLoaded || physics.mechanismLibraryKey != 0;
        car = GMWorld::PlayerCar();
        qvPhysVehicle* vehicle = car ? car->GetPhysVehicle() : nullptr;
        if (vehicle && vehicle->inPhysicsWorld) {
            Watch(physics, *vehicle);
        }
        if (done || updates >= kUpdatesAtMost) {
            GameModeSetQuitRequested(true);
        }
    }

    void Watch(GServicePhysics& physics, qvPhysVehicle& vehicle) {
        qvSysMutexLock hold(physics.lock);
        if (!placed) {
            playerOfPhysics = physics.playerVehicle == &vehicle;
            const CCameraBase* camera = GetCameraService().GetCurrentCamera();
            cameraType = camera ? camera->Type : -1;
            peersOfGame = physics.peers != &GetDefaultPhysicsStepPeers();
            for (int32_t i = 0; i < physics.mechanismCount; ++i) {
                PhysMecha& m = physics.mechanisms[i];
                if (IsBarrier(m)) {
                    placed = true;
                    ++barriers;
                    const qvMathVec origin = GetCurrentWorldOrigin();
                    const RbVec3 p = m.instance.bodies->Body(0)->GetPosition();
                    post = qvMathVec{p.x + origin.x, p.y + origin.y, p.z + origin.z, 1.0f};
                }
            }
            return;
        }
        qvMathMatrix m;
        qvPhysVehicle::GetWorldMatrix(&vehicle, m);
        if (!pushed) {
            pushed = true;
            vehicle.bodyObject->SetLinearVelocity(RbVec3{0.0f, 0.0f, kPushSpeed});
            return;
        }
        farthestZ = std::max(farthestZ, m.row[3].z);
        done = ++afterPush >= kUpdatesAfterPush;
    }

    CarState* car = nullptr;
    qvMathVec savedStart{};
    int32_t updates = 0;
    int32_t afterPush = 0;
    int32_t barriers = 0;
    bool playerOfPhysics = false;
    bool peersOfGame = false;
    int32_t cameraType = -2;
    bool libraryLoaded = false;
    bool placed = false;
    bool pushed = false;
    bool done = false;
    qvMathVec post{};
    float farthestZ = 0.0f;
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

TEST_F(RunningIslandBarrierTest, TheCarNearTheSpursEndFindsTheBarrierPlacedAndIsStoppedByIt) {
    ASSERT_FALSE(game.StartFailed());
    const IslandBarrierService& seen = game.watching;
    EXPECT_TRUE(seen.libraryLoaded) << "\"Library.dhk\" was not loaded";
    ASSERT_TRUE(seen.placed) << "the barrier was never placed; the physics' player car " << seen.playerOfPhysics
                             << ", camera type " << seen.cameraType << ", game peers " << seen.peersOfGame;
    EXPECT_EQ(seen.barriers, 1);
    EXPECT_NEAR(seen.post.z, kBarrierZ, 0.1f);
    EXPECT_NEAR(seen.post.x, 9400.0f - 2.15f, 0.1f) << "the post at the spur's west edge";
    ASSERT_TRUE(seen.done);
    // The car reaches the boom and its centre stays behind it.
    EXPECT_LT(seen.farthestZ, kBarrierZ - 0.5f) << "the car went through the barrier";
    EXPECT_GT(seen.farthestZ, kBarrierZ - 3.0f) << "the car never reached the barrier";
}

}  // namespace
