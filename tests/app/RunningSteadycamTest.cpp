// The steadycam in FREE RIDE on the sample island: once the player's car stands on the road, the camera
// service's own steadycam takes the view a few metres behind the car, looking back along the road; the
// keypad's "PAD_DOT" puts it on foot and "PAD_8" walks it on. At every physics step its eye must stand
// above the terrain at eye height, and it must go on along the road.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/GGameApplication.h"
#include "modes/GMWorld.h"
#include "camera/CCameraSteady.h"
#include "camera/GSCamera.h"
#include "cars/CarState.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "input/InputSynthetic.h"
#include "physics/GServicePhysics.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvSys/qvSys.h"
#include "qvSys/qvSysMutex.h"
#include "window/Window.h"

#include "RunningGameFixture.h"

namespace {

constexpr int32_t kUpdatesAtMost = 3000;
constexpr int32_t kSettleUpdates = 60;     // the car lands on the road
constexpr int32_t kKeyPadDot = 0x53;       // "PAD_DOT": on foot
constexpr int32_t kOnFootTries = 3;
constexpr int32_t kKeyPad8 = 0x48;         // "PAD_8": forward
constexpr int32_t kWalkSteps = 300;        // physics steps watched walking
constexpr float kBehindCar = 6.0f;         // metres behind the car the camera starts
constexpr float kStartHeight = 2.0f;       // metres above the car's centre
constexpr float kEyeAboveTerrain = 1.0f;   // the eye never comes nearer the terrain than this

float Horizontal(const qvMathVec& a, const qvMathVec& b) {
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

// Written by the physics step's hook and by the main thread, always under the physics lock.
struct WalkWatch {
    qvPhysVehicle::AreaLoadedSource wrapped = nullptr;
    const qvPhysVehicle* car = nullptr;
    const CCameraSteady* steady = nullptr;  // set once the camera walks
    int32_t steps = 0;
    int32_t stepsWithBody = 0;
    float lowestAboveTerrain = 1e9f;
    float highestAboveTerrain = -1e9f;
    int32_t stepsWithoutTerrain = 0;
    qvMathVec firstEye{};
    qvMathVec lastEye{};
};

WalkWatch g_walk;

// Asked where each vehicle is before every step: at the player's car's, the steadycam is looked at.
bool AreaLoadedWatchingTheWalk(const qvMathVec& at) {
    WalkWatch& w = g_walk;
    if (w.car && w.steady && GetCameraService().GetCurrentCamera() == w.steady) {
        const qvMathVec origin = GetCurrentWorldOrigin();
        const qvMathVec& p = w.car->chassisMatrix.row[3];
        const qvMathVec world{p.x + origin.x, p.y + origin.y, p.z + origin.z, 1.0f};
        if (Horizontal(world, at) < 0.01f && w.steps < kWalkSteps) {
            const qvMathVec eye = w.steady->Eye;
            if (w.steps++ == 0) {
                w.firstEye = eye;
            }
            w.lastEye = eye;
            w.stepsWithBody += w.steady->WalkBody != nullptr ? 1 : 0;
            const float ground = GetPhysicsService().GetTerrainHeight(eye, nullptr);
            if (ground <= kTerrainNoGround) {
                ++w.stepsWithoutTerrain;
            } else {
                w.lowestAboveTerrain = std::min(w.lowestAboveTerrain, eye.y - ground);
                w.highestAboveTerrain = std::max(w.highestAboveTerrain, eye.y - ground);
            }
        }
    }
    return !w.wrapped || w.wrapped(at);
}

class SteadycamWalkService : public GService {
public:
    enum Phase { kSettle, kTakeView, kOnFoot, kWalk, kDone };

    const char* GetName() override { return "Test : Steadycam"; }

    void Update(float, float) override {
        ++updates;
        if (GetApplication()->currentModeId == GAME_MODE_FREERIDE) {
            Advance();
        }
        if (phase == kDone || updates >= kUpdatesAtMost) {
            Unhook();
            InputSyntheticKey(kKeyPad8, false);
            InputSyntheticKey(kKeyPadDot, false);
            GameModeSetQuitRequested(true);
        }
    }

    void Advance() {
        GServicePhysics& physics = GetPhysicsService();
        qvSysMutexLock hold(physics.lock);  // the physics thread steps the car and the cameras under it
        CarState* car = GMWorld::PlayerCar();
        qvPhysVehicle* v = car ? car->GetPhysVehicle() : nullptr;
        if (!v || !v->IsLive()) {
            return;
        }
        ++phaseUpdates;
        switch (phase) {
        case kSettle:
            if (phaseUpdates >= kSettleUpdates) {
                Hook(v);
                TakeView(*v);
                Next(kTakeView);
            }
            break;
        case kTakeView:
            tookView = GetCameraService().GetCurrentCamera() == steady;
            InputSyntheticKey(kKeyPadDot, true);
            Next(kOnFoot);
            break;
        case kOnFoot:
            // The camera reads the keys at the physics steps: "PAD_DOT" is held until the steadycam has
            // seen it, and let go at once, before the toggle repeats (every half second).
            if (steady->WalkToggle) {
                InputSyntheticKey(kKeyPadDot, false);
                walking = true;
                g_walk.steady = steady;
                InputSyntheticKey(kKeyPad8, true);
                Next(kWalk);
            } else if (phaseUpdates > 100) {
                InputSyntheticKey(kKeyPadDot, false);
                Next(kDone);
            }
            break;
        case kWalk:
            // A frame longer than the toggle's repeat (half a second of steps) while "PAD_DOT" was still
            // down took the steadycam off its feet again: it is put back on foot and its walk watched anew.
            if (!steady->WalkToggle && g_walk.steps < kWalkSteps && onFootTries < kOnFootTries) {
                ++onFootTries;
                InputSyntheticKey(kKeyPad8, false);
                InputSyntheticKey(kKeyPadDot, true);
                g_walk = WalkWatch{g_walk.wrapped, g_walk.car};
                Next(kOnFoot);
                break;
            }
            mouseHeld = mouseHeld || WindowMouseExclusive(g_qvSys.window);
            if (g_walk.steps >= kWalkSteps || phaseUpdates > 1500) {
                InputSyntheticKey(kKeyPad8, false);
                Next(kDone);
            }
            break;
        default: break;
        }
    }

    // The service's steadycam, a few metres behind the car and looking back along the road.
    void TakeView(const qvPhysVehicle& v) {
        GSCamera& camera = GetCameraService();
        for (int32_t i = 0; i < camera.CameraCount; ++i) {
            if (camera.Cameras[i] && camera.Cameras[i]->Type == kCameraSteadycam) {
                steady = dynamic_cast<CCameraSteady*>(camera.Cameras[i]);
            }
        }
        if (!steady) {
            return;
        }
        qvMathMatrix world;
        qvPhysVehicle::GetWorldMatrix(&v, world);
        const qvMathVec& f = world.row[2];
        const float length = std::sqrt(f.x * f.x + f.z * f.z);
        if (!(length > 0.0f)) {
            return;
        }
        back = qvMathVec{-f.x / length, 0.0f, -f.z / length, 0.0f};
        carAt = world.row[3];
        const qvMathVec eye{carAt.x + back.x * kBehindCar, carAt.y + kStartHeight, carAt.z + back.z * kBehindCar, 1.0f};
        steady->SetEye(eye);
        steady->SetTarget(qvMathVec{eye.x + back.x * 10.0f, eye.y, eye.z + back.z * 10.0f, 1.0f});
        camera.SetCamera(steady, 0, 1.0f);
    }

    void Hook(const qvPhysVehicle* v) {
        if (!hooked) {
            g_walk = WalkWatch{};
            g_walk.car = v;
            g_walk.wrapped = qvPhysVehicle::areaLoadedSource;
            qvPhysVehicle::areaLoadedSource = &AreaLoadedWatchingTheWalk;
            hooked = true;
        }
    }
    void Unhook() {
        qvSysMutexLock hold(GetPhysicsService().lock);
        if (hooked) {
            qvPhysVehicle::areaLoadedSource = g_walk.wrapped;
            seen = g_walk;
            g_walk = WalkWatch{};
            hooked = false;
        }
    }

    void Next(Phase p) {
        phase = p;
        phaseUpdates = 0;
    }

    int32_t updates = 0;
    Phase phase = kSettle;
    int32_t phaseUpdates = 0;
    CCameraSteady* steady = nullptr;
    bool tookView = false;
    bool walking = false;
    int32_t onFootTries = 0;  // times put back on foot after a long frame
    bool hooked = false;
    bool mouseHeld = false;
    qvMathVec carAt{};
    qvMathVec back{};
    WalkWatch seen;
};

class SteadycamWalkGame : public GGameApplication {
public:
    SteadycamWalkGame() : GGameApplication(GApplicationDesc{}) {}
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&script); }
    SteadycamWalkService script;
};

using RunningSteadycamTest = SampleGameFixture;

TEST_F(RunningSteadycamTest, TheSteadycamWalksAlongTheRoadWithoutFallingThroughTheTerrain) {
    SteadycamWalkGame game;
    game.forcedModeId = GAME_MODE_FREERIDE;
    game.Run();
    ASSERT_FALSE(game.StartFailed());
    ASSERT_FALSE(game.DeviceUnusable());
    const SteadycamWalkService& s = game.script;
    ASSERT_NE(s.steady, nullptr) << "the camera service has no steadycam";
    EXPECT_TRUE(s.tookView) << "the steadycam did not take the view";
    ASSERT_TRUE(s.walking) << "\"PAD_DOT\" did not put the steadycam on foot";
    EXPECT_TRUE(s.mouseHeld) << "the steadycam did not take the mouse for itself";
    const WalkWatch& w = s.seen;
    ASSERT_EQ(w.steps, kWalkSteps) << "the physics steps did not see the steadycam walk";
    EXPECT_EQ(w.stepsWithBody, w.steps) << "on foot, the camera is a body of the physics world";
    EXPECT_EQ(w.stepsWithoutTerrain, 0) << "the terrain under the walk is loaded";
    EXPECT_GT(w.lowestAboveTerrain, kEyeAboveTerrain) << "the eye went down to the terrain";
    EXPECT_LT(w.highestAboveTerrain, 6.0f) << "the walker stands on the ground, it does not fly";
    // On along the road: away from the car, and no further aside than the road is wide.
    const float along = (w.lastEye.x - w.firstEye.x) * s.back.x + (w.lastEye.z - w.firstEye.z) * s.back.z;
    const float aside = std::fabs((w.lastEye.x - s.carAt.x) * s.back.z - (w.lastEye.z - s.carAt.z) * s.back.x);
    EXPECT_GT(along, 2.0f) << "the steadycam did not walk on";
    EXPECT_LT(aside, 3.0f) << "the steadycam left the road's line";
}

}  // namespace
