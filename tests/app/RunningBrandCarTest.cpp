// A brand car in the running game: a test service drives the player's car (the island's fall-back car)
// by the start of the island and places a parked-car position of a show car 30 units from it. The
// brand-car service loads the show car's banks, installs it on the worker thread and shows it; when the
// player's car has driven more than 250 units away, the spot hides it again and its car state goes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/GGameApplication.h"
#include "cars/CarState.h"
#include "cars/GServiceBrandCar.h"
#include "cars/GServiceCarState.h"
#include "cars/SCCarPosition.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCTypeCode.h"
#include "scenaricbankwriter/VehicleActorRecords.h"
#include "world/CWorldPosTracker.h"

#include "RunningGameFixture.h"

namespace {

constexpr int32_t kUpdatesAtMost = 1500;
constexpr int32_t kShowCar = 999;       // the island's fall-back car, of a show brand
constexpr float kDriveStep = 2.0f;      // units a frame along x
const qvMathVec kStart{8600.0f, 10.0f, 8005.0f, 1.0f};
constexpr float kSpotOffset = 30.0f;
constexpr int32_t kSettleUpdates = 10;  // frames before the car's first read-back is sure

class BrandCarWatchingService : public GService {
public:
    const char* GetName() override { return "Test : Brand car watching"; }

    void Update(float dt, float t) override {
        ++updates;
        if (updates == 1) {
            Begin();
        }
        if (player && spot) {
            Drive();
            spot->Update(nullptr, dt, t);
            Watch();
        }
        if (done || updates >= kUpdatesAtMost) {
            End();
            GameModeSetQuitRequested(true);
        }
    }

    void Begin() {
        // The world's origin moves onto the start first: every placement below is made in world
        // coordinates and must hold whatever the origin.
        GetWorldPosTracker().SetPosition(kStart);
        CarCreateRequest request;
        request.transform = CarIdentityMatrix();
        request.transform.row[3] = kStart;  // world coordinates: the install takes the origin off
        request.hasTransform = 1;
        player = GetCarStateService().CreateCar(kShowCar, -1, -1, 0, false, kCarLoadNoSound, true, &request,
                                                kCarCreatePlayer, -1, true);
        ScenaricBankWriter writer;
        ScenaricObjectSpec object;
        object.name = "ShowCar";
        object.typeCode = kSCTypeCarPosition;
        object.key = 0x5C0;
        object.position[0] = kStart.x;
        object.position[1] = kStart.y;
        object.position[2] = kStart.z + kSpotOffset;
        object.record = EncodeCarPosition(kShowCar, kCarPositionRecordKind, writer.version);
        writer.Add(object);
        if (writer.Build(image) && bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr)) {
            spot = dynamic_cast<SCCarPosition*>(bank.FindObject(kSCTypeCarPosition, "ShowCar"));
        }
        mode = spot ? spot->parkedMode : -1;
    }

    // Holds the car on its line: still until the show car is there, then away along x.
    void Drive() {
        if (shownAt > 0) {
            travelled += kDriveStep;
        }
        // World coordinates: SetTransformLocked takes the current origin off itself.
        qvMathMatrix m = CarIdentityMatrix();
        m.row[3] = qvMathVec{kStart.x + travelled, kStart.y, kStart.z, 1.0f};
        if (qvPhysVehicle* vehicle = player->phys.physVehicle) {
            vehicle->SetTransformLocked(m, 1);
        }
    }

    void Watch() {
        const uintptr_t key = reinterpret_cast<uintptr_t>(spot);
        const BrandCarEntry* entry = GetBrandCarService().FindEntry(key);
        const qvMathVec origin = CWorldPosTracker::GetOrigin();  // the spot stands in world coordinates
        qvMathVec at = *player->GetPosition();
        at.x += origin.x;
        at.z += origin.z;
        at.y += origin.y;
        // The car is held on its line in world coordinates whatever the origin (the read-back lags a
        // frame behind the last placement).
        const float alongLine = std::fabs(at.x - (kStart.x + travelled));
        const float offLine = std::max(std::fabs(at.z - kStart.z), std::fabs(at.y - kStart.y));
        if (updates > kSettleUpdates) {
            farthestFromLine = std::max(farthestFromLine, std::max(alongLine - 2.0f * kDriveStep, offLine));
        }
        farthestOrigin = std::max(farthestOrigin, std::sqrt(origin.x * origin.x + origin.z * origin.z));
        const float dx = at.x - spot->matrix.row[3].x;
        const float dz = at.z - spot->matrix.row[3].z;
        const float distance = std::sqrt(dx * dx + dz * dz);
        if (entry && entry->state == kBrandCarShown && shownAt == 0) {
            shownAt = updates;
            showCar = entry->carState;
            showCarHasModel = showCar && showCar->displayModel != nullptr;
            showCarSlot = showCar ? showCar->GetSlot() : -1;
        }
        if (shownAt > 0 && !entry && goneAt == 0) {
            goneAt = updates;
            goneDistance = distance;
            slotFreed = !GetCarStateService().IsInUse(showCarSlot);
        }
        if (shownAt > 0 && goneAt == 0) {
            lastShownDistance = distance;
        }
        done = goneAt > 0;
    }

    void End() {
        bank.Unload();
        if (player) {
            GetCarStateService().ReleaseCarStateEx(player, false, false);
            player = nullptr;
        }
        spot = nullptr;
    }

    CarState* player = nullptr;
    SCCarPosition* spot = nullptr;
    ByteBuffer image;
    SCBank bank;
    int32_t updates = 0;
    int32_t mode = -1;
    int32_t shownAt = 0;
    int32_t goneAt = 0;
    CarState* showCar = nullptr;
    bool showCarHasModel = false;
    int32_t showCarSlot = -1;
    bool slotFreed = false;
    float travelled = 0.0f;
    float lastShownDistance = 0.0f;
    float goneDistance = 0.0f;
    float farthestFromLine = 0.0f;
    float farthestOrigin = 0.0f;
    bool done = false;
};

class BrandCarWatchingGame : public GGameApplication {
public:
    BrandCarWatchingGame() : GGameApplication(GApplicationDesc{}) {}
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&watching); }
    BrandCarWatchingService watching;
};

using RunningBrandCarTest = SampleGameFixture;

TEST_F(RunningBrandCarTest, AShowCarAppearsByThePlayerAndGoesWhenThePlayerDrivesAway) {
    BrandCarWatchingGame game;
    game.forcedModeId = GAME_MODE_AITRAINER;
    game.Run();
    ASSERT_FALSE(game.StartFailed());
    const BrandCarWatchingService& seen = game.watching;
    ASSERT_NE(seen.updates, 0);
    ASSERT_EQ(seen.mode, kCarParkedBrand) << "the spot is not a brand car's";
    ASSERT_GT(seen.shownAt, 0) << "the show car never appeared";
    EXPECT_TRUE(seen.showCarHasModel) << "the show car has no display model";
    ASSERT_GT(seen.goneAt, 0) << "the show car never went";
    EXPECT_LE(seen.lastShownDistance, 250.0f + kDriveStep) << "it stayed beyond 250 units";
    EXPECT_GT(seen.goneDistance, 250.0f) << "it went before 250 units";
    EXPECT_TRUE(seen.slotFreed) << "the show car's state was not released";
    EXPECT_GT(seen.farthestOrigin, 1000.0f) << "the origin never moved";
    EXPECT_LT(seen.farthestFromLine, 2.0f) << "the car left its line; origin up to " << seen.farthestOrigin;
}

}  // namespace
