// The floating world origin across two games in one process: a first free ride ends as soon as its
// car stands in the physics world; in a second one the player's car is taken back and forth between
// the loop's west and east sides, more than 2000 units apart, so that the origin tracker moves the
// origin at every hop. At every physics step the car's world position (its physics position plus the
// origin) must stay where it was put and the origin must stay within reach of it: a shift that moves
// the origin without the physics world sends both away.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/GGameApplication.h"
#include "modes/GMWorld.h"
#include "cars/CarUpdateHooks.h"
#include "cars/CarState.h"
#include "frame/CWorldOriginListener.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "physics/GServicePhysics.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvSys/qvSysMutex.h"

#include "RunningGameFixture.h"

namespace {

constexpr int32_t kUpdatesAtMost = 3000;
constexpr int32_t kFirstGameUpdatesAtMost = 900;
// The loop's west and east sides (sample/island/roads.txt) run along x 8300 and x 10500, road level 4:
// 2200 units apart, more than the tracker's 2000.
constexpr float kRoadLevel = 4.0f;
const qvMathVec kHops[] = {
    {10500.0f, kRoadLevel + 0.8f, 9200.0f, 1.0f},
    {8300.0f, kRoadLevel + 0.8f, 9200.0f, 1.0f},
    {10500.0f, kRoadLevel + 0.8f, 9200.0f, 1.0f},
    {8300.0f, kRoadLevel + 0.8f, 9200.0f, 1.0f},
};
constexpr int32_t kHopCount = static_cast<int32_t>(sizeof kHops / sizeof kHops[0]);
constexpr int32_t kStepsPerHop = 60;    // physics steps the car is watched at each place
constexpr int32_t kFramesPerHop = 10;   // frames at each place: the frames feed the streaming position
constexpr float kTrackerThreshold = 2000.0f;

float Horizontal(const qvMathVec& a, const qvMathVec& b) {
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

// Written by the physics step's hook and by the main thread, always under the physics lock.
struct HopWatch {
    qvPhysVehicle::AreaLoadedSource wrapped = nullptr;
    const qvPhysVehicle* car = nullptr;
    int32_t hop = -1;              // the place the car was last put at
    int32_t stepsSinceHop = 0;
    float farthestFromPlace = 0.0f;     // the car's world position from where it was put
    float fromOrigin = 0.0f;            // the origin from the car at the last step
    float farthestFromOriginLeaving = 0.0f;  // the same when the car was taken on
    float farthestFromOrigin = 0.0f;    // at any step
    qvMathVec lastOrigin{};
    int32_t originChanges = 0;
    int32_t steps = 0;
};

HopWatch g_hops;

// Asked where each vehicle is before every step: the player's car is watched here.
bool AreaLoadedWatchingHops(const qvMathVec& at) {
    HopWatch& w = g_hops;
    if (w.car != nullptr && w.hop >= 0) {
        const qvMathVec origin = GetCurrentWorldOrigin();
        const qvMathVec& p = w.car->chassisMatrix.row[3];
        const qvMathVec world{p.x + origin.x, p.y + origin.y, p.z + origin.z, 1.0f};
        if (Horizontal(world, at) < 0.01f) {
            ++w.steps;
            if (Horizontal(origin, w.lastOrigin) > 1.0f) {
                ++w.originChanges;
                w.lastOrigin = origin;
            }
            ++w.stepsSinceHop;
            w.farthestFromPlace = std::max(w.farthestFromPlace, Horizontal(world, kHops[w.hop]));
            w.fromOrigin = Horizontal(world, origin);
            w.farthestFromOrigin = std::max(w.farthestFromOrigin, w.fromOrigin);
        }
    }
    return !w.wrapped || w.wrapped(at);
}

class FirstRideService : public GService {
public:
    const char* GetName() override { return "Test : First ride"; }
    void Update(float, float) override {
        ++updates;
        CarState* car = GMWorld::PlayerCar();
        qvPhysVehicle* vehicle = car ? car->GetPhysVehicle() : nullptr;
        if (vehicle) {
            qvSysMutexLock hold(GetPhysicsService().lock);
            started = started || vehicle->inPhysicsWorld;
        }
        if (started || updates >= kFirstGameUpdatesAtMost) {
            GameModeSetQuitRequested(true);
        }
    }
    int32_t updates = 0;
    bool started = false;
};

class HoppingService : public GService {
public:
    const char* GetName() override { return "Test : Origin hops"; }

    void Update(float, float) override {
        ++updates;
        CarState* car = GMWorld::PlayerCar();
        qvPhysVehicle* vehicle = car ? car->GetPhysVehicle() : nullptr;
        if (vehicle && !done) {
            qvSysMutexLock hold(GetPhysicsService().lock);
            if (vehicle->inPhysicsWorld || g_hops.car) {
                Hop(*vehicle);
            }
        }
        if (done || updates >= kUpdatesAtMost) {
            Unhook();
            GameModeSetQuitRequested(true);
        }
    }

    void Term() override {
        Unhook();
        GService::Term();
    }

    // Under the physics lock.
    void Hop(qvPhysVehicle& vehicle) {
        if (g_hops.car == nullptr) {
            // What is watched is the origin following the car; an automatic recovery (a busy machine once
            // had one put the car on a road 1,639 units from its place) would move the car on its own.
            GetCarRecoverySwitches().automatic = false;
            g_hops = HopWatch{};
            g_hops.car = &vehicle;
            g_hops.lastOrigin = GetCurrentWorldOrigin();
            g_hops.wrapped = qvPhysVehicle::areaLoadedSource;
            qvPhysVehicle::areaLoadedSource = &AreaLoadedWatchingHops;
            hooked = true;
        }
        if (g_hops.hop >= 0 && (g_hops.stepsSinceHop < kStepsPerHop || ++framesSinceHop < kFramesPerHop)) {
            return;
        }
        g_hops.farthestFromOriginLeaving = std::max(g_hops.farthestFromOriginLeaving, g_hops.fromOrigin);
        if (g_hops.hop + 1 >= kHopCount) {
            done = true;
            return;
        }
        qvMathMatrix m = CarIdentityMatrix();
        m.row[3] = kHops[g_hops.hop + 1];  // a teleport takes world coordinates
        vehicle.SetTransformLocked(m, 1);
        ++g_hops.hop;
        g_hops.stepsSinceHop = 0;
        framesSinceHop = 0;
    }

    void Unhook() {
        if (!hooked) {
            return;
        }
        qvSysMutexLock hold(GetPhysicsService().lock);
        qvPhysVehicle::areaLoadedSource = g_hops.wrapped;
        g_hops.car = nullptr;
        hooked = false;
        GetCarRecoverySwitches().automatic = true;
    }

    int32_t updates = 0;
    int32_t framesSinceHop = 0;
    bool hooked = false;
    bool done = false;
};

template <class Watching>
class WatchedGame : public GGameApplication {
public:
    WatchedGame() : GGameApplication(GApplicationDesc{}) {}
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&watching); }
    Watching watching;
};

using RunningOriginShiftTest = SampleGameFixture;

TEST_F(RunningOriginShiftTest, AfterAnEarlierGameTheCarAndTheOriginStayPutAcrossShifts) {
    {
        WatchedGame<FirstRideService> first;
        first.forcedModeId = GAME_MODE_FREERIDE;
        first.Run();
        ASSERT_FALSE(first.StartFailed());
        ASSERT_TRUE(first.watching.started) << "the first game's car never stood in the physics world";
    }
    GameModeSetQuitRequested(false);
    g_qvSys.active = true;
    WatchedGame<HoppingService> game;
    game.forcedModeId = GAME_MODE_FREERIDE;
    game.Run();
    ASSERT_FALSE(game.StartFailed());
    ASSERT_TRUE(game.watching.done) << "the car was put at " << g_hops.hop + 1 << " of " << kHopCount << " places";
    // Each hop crosses the tracker's threshold: the origin moves each time.
    EXPECT_GE(g_hops.originChanges, kHopCount) << g_hops.steps << " steps watched";
    EXPECT_LT(g_hops.farthestFromPlace, 10.0f) << "the car left the place it was put at";
    // The origin follows the car at the frame after a hop, and only that far.
    EXPECT_LE(g_hops.farthestFromOriginLeaving, kTrackerThreshold) << "the origin did not follow the car";
    EXPECT_LE(g_hops.farthestFromOrigin, 2200.0f + kTrackerThreshold) << "the origin ran away from the car";
    const qvMathVec origin = g_hops.lastOrigin;
    EXPECT_LT(Horizontal(origin, kHops[kHopCount - 1]), kTrackerThreshold)
        << "the last origin (" << origin.x << ", " << origin.z << ")";
}

}  // namespace
