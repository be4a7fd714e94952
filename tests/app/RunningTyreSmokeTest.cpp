// The tyres' smoke in the running game (the shared FREE RIDE pictures run, in its turn): the player's
// car, put on the start's asphalt at 100 km/h with its brakes and hand brake held, skids; its display
// model takes tyre smoke or tyre burn from the particles service, whose "PRT_SMOKE" or "PRT_BURN" family
// then has running slots with live particles, drawn into the family's batch as sprites a few metres
// from the car. The picture of the skid is kept as freeride_tyre_smoke.ppm.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "effects/GSParticles.h"
#include "frame/GApplication.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "physics/GServicePhysics.h"
#include "qvPhysVehicle/qvPhysVehicle.h"

#include "PlayerCarPlace.h"
#include "PresentedFrame.h"
#include "RunningGameFixture.h"
#include "SharedGameRun.h"

namespace {

constexpr int32_t kUpdatesAtMost = 2500;
constexpr int32_t kSettleUpdates = 60;
constexpr int32_t kSkidUpdates = 150;       // updates watched after the launch
constexpr uint32_t kFramesToPicture = 8;    // presented frames of smoke before the picture is kept
constexpr float kLaunchSpeed = 100.0f / 3.6f;
constexpr float kNearCar = 8.0f;            // metres: a sprite this close to the car is the car's

const char* const kRubberFamilies[] = {"PRT_SMOKE", "PRT_BURN"};

class TyreSmokeWatcher : public SharedRunWatcher {
public:
    const char* GetName() override { return "Test : Tyre smoke"; }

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
        switch (phase) {
        case kSettle:
            if (++settled >= kSettleUpdates && SampleFreeRidePicturesRun().TakeCar(this)) {
                Launch(*vehicle);
            }
            return;
        case kSkid:
            Watch(*car);
            if (++skidUpdates >= kSkidUpdates) {
                Finish();
            }
            return;
        case kDone:
            return;
        }
    }

    void Launch(qvPhysVehicle& vehicle) {
        qvMathMatrix at = StartPlace();
        // Along the car's heading (its z row) at 100 km/h.
        const qvMathVec heading = at.row[2];
        vehicle.TeleportLocked(at, qvMathVec{heading.x * kLaunchSpeed, 0.0f, heading.z * kLaunchSpeed, 0.0f}, nullptr,
                               1, 1, nullptr);
        GetPhysicsService().SetStartHold(1, 0);  // brakes and hand brake held
        braking = true;
        phase = kSkid;
    }

    void Watch(const CarState& car) {
        GSParticles& particles = GetParticlesService();
        const qvMathVec& carAt = *car.GetPosition();
        int32_t running = 0;
        int32_t live = 0;
        bool near = false;
        for (const char* name : kRubberFamilies) {
            PrtFamily* family = particles.FindFamily(qvRenderHashName(name));
            if (!family) {
                continue;
            }
            familiesFound = true;
            running += family->CountIn(kPrtSlotRunning);
            for (int32_t i = 0; i < family->SlotCount(); ++i) {
                auto* slot = static_cast<PrtFileSlot*>(family->Slot(i));
                if (slot->state != kPrtSlotIdle && slot->system.Installed()) {
                    for (int32_t g = 0; g < slot->system.Header()->groupCount; ++g) {
                        live += slot->system.Group(g)->liveCount;
                    }
                }
            }
            near = near || SpriteNear(family->Batch(), carAt);
        }
        mostRunning = std::max(mostRunning, running);
        mostLive = std::max(mostLive, live);
        drawnNearCar = drawnNearCar || (live > 0 && near);
        if (live > 0 && near && !pictureKept) {
            if (frames.Reached(kFramesToPicture) && picture.Read()) {
                picture.Save("freeride_tyre_smoke.ppm");
                pictureKept = true;
            }
        }
    }

    // Whether a sprite of the batch (the first vertex of a sub-batch: sprites in the world's frame less its
    // origin, as the car's position is) lies near the car.
    static bool SpriteNear(const qvRenderBatch& batch, const qvMathVec& carAt) {
        for (int32_t s = 0; s < batch.SubBatchesUsed(); ++s) {
            const uint8_t* positions = batch.StreamData(s, 0);
            if (!positions) {
                continue;
            }
            float p[3];
            std::memcpy(p, positions, sizeof p);
            const float dx = p[0] - carAt.x;
            const float dy = p[1] - carAt.y;
            const float dz = p[2] - carAt.z;
            if (dx * dx + dy * dy + dz * dz < kNearCar * kNearCar) {
                return true;
            }
        }
        return false;
    }

    void Finish() {
        if (braking) {
            GetPhysicsService().SetStartHold(0, 0);
            braking = false;
        }
        SampleFreeRidePicturesRun().GiveCar(this);
        phase = kDone;
        GameModeSetQuitRequested(true);
    }

    enum Phase { kSettle, kSkid, kDone };
    Phase phase = kSettle;
    int32_t updates = 0;
    int32_t settled = 0;
    int32_t skidUpdates = 0;
    bool braking = false;
    bool familiesFound = false;
    int32_t mostRunning = 0;
    int32_t mostLive = 0;
    bool drawnNearCar = false;
    bool pictureKept = false;
    PresentedFramesSince frames;
    PresentedFrame picture;
};

const int32_t kTyreSmoke = SampleFreeRidePicturesRun().Join<TyreSmokeWatcher>();

using RunningTyreSmokeTest = SamplePictureFixture;

TEST_F(RunningTyreSmokeTest, ASkiddingCarMakesTyreSmokeDrawnBesideIt) {
    const SharedGameRun& run = SampleFreeRidePicturesRun().Start();
    ASSERT_FALSE(run.StartFailed());
    const TyreSmokeWatcher& seen = run.Seen<TyreSmokeWatcher>(kTyreSmoke);
    ASSERT_GT(seen.skidUpdates, 0) << "the car was never launched";
    ASSERT_TRUE(seen.familiesFound) << "the particles bank has no PRT_SMOKE or PRT_BURN";
    EXPECT_GT(seen.mostRunning, 0) << "no tyre smoke or burn slot ran while the car skidded";
    EXPECT_GT(seen.mostLive, 0) << "the running slots made no particle";
    EXPECT_TRUE(seen.drawnNearCar) << "no sprite of them was drawn near the car";
    EXPECT_TRUE(seen.pictureKept);
}

}  // namespace
