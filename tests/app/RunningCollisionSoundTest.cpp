// The sound of collisions in the running game (the shared FREE RIDE run): the service loads the sample
// configuration and samples at the start; the player's car, dropped from three metres onto the start's
// asphalt, lands hard, and the landing reaches the service as an impact of the car body (class 16) on
// the ground (class 0), which plays the thump through an emitter and starts the dust effect at the car.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "audio/GSPhysicsFX.h"
#include "frame/EffectManager.h"
#include "frame/GApplication.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "physics/GServicePhysics.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "world/GServiceWorld.h"

#include "PlayerCarPlace.h"
#include "RunningGameFixture.h"
#include "SharedGameRun.h"

namespace {

constexpr int32_t kUpdatesAtMost = 3000;
constexpr int32_t kSettleUpdates = 60;
constexpr int32_t kGroundUpdates = 30;  // updates held above the loaded start before the drop
constexpr int32_t kFallUpdates = 240;   // updates watched after the drop
constexpr float kDropHeight = 3.0f;
constexpr int32_t kBodyClass = 16;
constexpr int32_t kGroundClass = 0;
constexpr float kNearCar = 4.0f;

class LandingWatcher : public SharedRunWatcher {
public:
    const char* GetName() override { return "Test : Collision sounds"; }

    void Update(float, float) override {
        if (phase == kDone) {
            return;
        }
        if (++updates > kUpdatesAtMost) {
            Finish();
            return;
        }
        GApplication* app = GetApplication();
        CarState* car = PlayerCar();
        qvPhysVehicle* vehicle = car ? car->GetPhysVehicle() : nullptr;
        if (!app || app->currentModeId != GAME_MODE_FREERIDE || !vehicle) {
            return;
        }
        loaded = loaded || GetPhysicsFXService().IsLoaded();
        switch (phase) {
        case kSettle:
            // The watcher before may have left the car far from the start, beyond its streaming: the car
            // is held in the air above the start until the ground there has loaded, then let fall.
            if (++settled >= kSettleUpdates && SampleFreeRideRun().TakeCar(this)) {
                HoldAboveTheStart(*vehicle);
                phase = kGround;
            }
            return;
        case kGround:
            HoldAboveTheStart(*vehicle);
            if (!GetWorldService().IsAreaLoaded(StartPlace().row[3], false, false)) {
                groundUpdates = 0;
            } else if (++groundUpdates >= kGroundUpdates) {
                phase = kFall;
            }
            return;
        case kFall:
            Watch();
            if (++fallUpdates >= kFallUpdates) {
                Finish();
            }
            return;
        case kDone:
            return;
        }
    }

    static void HoldAboveTheStart(qvPhysVehicle& vehicle) {
        qvMathMatrix at = StartPlace();
        at.row[3].y += kDropHeight;
        vehicle.TeleportLocked(at, qvMathVec{0.0f, 0.0f, 0.0f, 0.0f}, nullptr, 0, 1, nullptr);
    }

    void Watch() {
        const GSPhysicsFX& fx = GetPhysicsFXService();
        const qvMathVec carAt = CarWorldPosition();
        for (int32_t i = 0; i < kPhysicsSoundSlots; ++i) {
            const PhysicsSoundSlot& slot = fx.Slot(i);
            const PhysicsContactRecord& r = slot.record;
            const bool landing = r.kind == kContactKindImpact &&
                                 ((r.firstClass == kBodyClass && r.secondClass == kGroundClass) ||
                                  (r.firstClass == kGroundClass && r.secondClass == kBodyClass));
            if (slot.state == kPhysicsSoundFree || !landing) {
                continue;
            }
            heard = true;
            const PhysicsSoundLayer& layer = slot.layers[0];
            emitterPlayed = emitterPlayed || (layer.active && layer.emitter != nullptr);
            if (const EffectInstance* dust = layer.effects[0]) {
                const qvMathVec& p = dust->matrix.row[3];
                const float d = std::sqrt((p.x - carAt.x) * (p.x - carAt.x) + (p.z - carAt.z) * (p.z - carAt.z));
                dustNearCar = dustNearCar || d < kNearCar;
            }
        }
    }

    void Finish() {
        SampleFreeRideRun().GiveCar(this);
        phase = kDone;
        GameModeSetQuitRequested(true);
    }

    enum Phase { kSettle, kGround, kFall, kDone };
    Phase phase = kSettle;
    int32_t updates = 0;
    int32_t settled = 0;
    int32_t groundUpdates = 0;
    int32_t fallUpdates = 0;
    bool loaded = false;
    bool heard = false;
    bool emitterPlayed = false;
    bool dustNearCar = false;
};

const int32_t kLanding = SampleFreeRideRun().Join<LandingWatcher>();

using RunningCollisionSoundTest = SampleGameFixture;

TEST_F(RunningCollisionSoundTest, AHardLandingPlaysTheThumpWithDustAtTheCar) {
    const SharedGameRun& run = SampleFreeRideRun().Start();
    ASSERT_FALSE(run.StartFailed());
    const LandingWatcher& seen = run.Seen<LandingWatcher>(kLanding);
    ASSERT_TRUE(seen.loaded) << "the collision sounds did not load the sample configuration";
    ASSERT_GT(seen.fallUpdates, 0) << "the car was never dropped (the start's ground loaded for " << seen.groundUpdates
                                   << " updates)";
    EXPECT_TRUE(seen.heard) << "no slot of the body's impact on the ground played";
    EXPECT_TRUE(seen.emitterPlayed) << "the thump's layer made no emitter";
    EXPECT_TRUE(seen.dustNearCar) << "the dust effect was not placed at the car";
}

}  // namespace
