// The shop spot's props in the running game (the shared FREE RIDE run on the sample data): the shop's
// bank, streamed in by the spot streaming, places a kiosk (a model instance, drawn with the spot) and
// two crates on the verge of the loop road's west side. The player's car is put on the verge south of
// the crates, still: the crates stay out of the physics world. Pushed north, the car comes within one
// 10-unit cell of the first crate, which enters the world, is hit and moves. The car is then put 200
// units away: once the crate rests it leaves the world and stands again where the spot put it. Every
// add, remove, move and read-back of a crate's body holds "PhysicsLock" with its in-use flag raised.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "cars/CarState.h"
#include "cars/GServiceCarState.h"
#include "frame/GameMode.h"
#include "physics/GServicePhysics.h"
#include "qvMath/qvMathMatrix.h"
#include "qvPhys/qvPhysObject.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "scenaric/Entity.h"
#include "scenaric/SCPhysicsHolder.h"
#include "scenaric/SCSpotContent.h"
#include "scenaric/SectorActors.h"
#include "world/CWorldPosTracker.h"
#include "world/GServiceWorld.h"
#include "world/Spot.h"
#include "world/World.h"

#include "PlayerCarPlace.h"
#include "RunningGameFixture.h"
#include "SharedGameRun.h"

namespace runningspotcrates {

constexpr const char* kCrateName = "Crate_1";
constexpr float kApproach = 15.0f;      // the car's start south of the crate (two cells)
// m/s, northwards, held until the crate moves: slow enough for the crate to enter the world on a slow
// machine's frames before the car reaches it.
constexpr float kPushSpeed = 6.0f;
constexpr float kFarAway = 200.0f;      // where the car waits, north of the crate
constexpr float kMovedAtLeast = 0.3f;   // a crate that was hit
constexpr int32_t kWaitFramesAtMost = 1500;
constexpr float kPushSecondsAtMost = 10.0f;
constexpr int32_t kRestFramesAtMost = 1500;

struct Change {
    SCPhysicsChange change;
    uint8_t locked;
};
std::vector<Change> g_changes;

void RecordChange(const SCPhysicsHolder& holder, SCPhysicsChange change) {
    const Entity* owner = holder.owner;
    if (owner != nullptr && owner->name != nullptr && std::strncmp(owner->name, "Crate_", 6) == 0) {
        g_changes.push_back({change, GetPhysicsService().locked.load()});
    }
}

struct Found {
    const char* name;
    Entity* entity = nullptr;
};

void FindIn(SectorActors& actors, void* user) {
    auto& found = *static_cast<Found*>(user);
    const SCPlacedGroups& placed = actors.GetPlaced();
    for (int32_t i = 0; found.entity == nullptr && i < placed.freeCount; ++i) {
        Entity* e = placed.free[i];
        if (e != nullptr && e->name != nullptr && std::strcmp(e->name, found.name) == 0) {
            found.entity = e;
        }
    }
}

Entity* FindSpotActor(const char* name) {
    Found found{name};
    SectorActors::ForEach(&FindIn, &found);
    return found.entity;
}

// The shop spot's loaded content (the spot content holding the kiosk), null until it is there.
const SCSpotContent* ShopContent() {
    World* world = GetWorldService().GetWorld();
    for (int32_t s = 0; world != nullptr && world->spots && s < kSpotSlots; ++s) {
        const Spot& slot = *world->spots->slots[s];
        const auto* content = static_cast<const SCSpotContent*>(slot.scenaricBank);
        if (slot.state.load() == kSpotReady && content != nullptr && content->GetBank().GetModelInstanceCount() > 0) {
            return content;
        }
    }
    return nullptr;
}

// The body's centre (in world coordinates) from a point, across the ground; -1 without a body.
float BodyDistanceFrom(const SCPhysicsHolder& holder, const qvMathVec& point) {
    GServicePhysics& physics = GetPhysicsService();
    physics.Lock();  // the physics thread moves the body
    const RbBody* body = holder.physObject != nullptr ? holder.physObject->body : nullptr;
    const RbVec3 at = body != nullptr ? body->GetPosition() : RbVec3{};
    physics.Unlock();
    if (body == nullptr) {
        return -1.0f;
    }
    const qvMathVec origin = CWorldPosTracker::GetOrigin();
    const float dx = at.x + origin.x - point.x;
    const float dz = at.z + origin.z - point.z;
    return std::sqrt(dx * dx + dz * dz);
}

qvMathMatrix HeadingNorth(float x, float y, float z) {
    qvMathMatrix m;
    qvMathMat44Identity(m);
    m.row[3] = qvMathVec{x, y, z, 1.0f};
    return m;
}

float Distance2D(const qvMathVec& a, const qvMathVec& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
}

enum Phase : int32_t { kWaitCar, kWaitCrates, kPushing, kResting, kDone };

class CratesWatcher : public SharedRunWatcher {
public:
    const char* GetName() override { return "Test : Spot crates"; }

    void Update(float, float t) override {
        now = t;
        if (phase == kDone || (phase == kWaitCar && SampleFreeRideRun().CarFarHeldByOther(this))) {
            return;
        }
        ++frames;
        switch (phase) {
            case kWaitCar:
                if (Ready() && SampleFreeRideRun().TakeCarFar(this)) {  // the shop lies beyond the start's streaming
                    Begin();
                } else if (frames >= kWaitFramesAtMost) {
                    Finish();
                }
                break;
            case kWaitCrates:
                WaitCrates();
                break;
            case kPushing:
                Push();
                break;
            case kResting:
                Rest();
                break;
            default:
                break;
        }
    }

    void Term() override {
        Finish();
        GService::Term();
    }

    // What the run saw.
    bool began = false;
    bool cratesFound = false;
    bool kioskDrawn = false;         // the kiosk's model instance has its render hierarchy
    qvMathVec kioskAt{};             // the kiosk's root, in world coordinates
    qvMathVec spotAt{};              // the shop spot's placement
    qvMathVec placedAt{};            // the crate where the spot put it
    bool outWhileFar = false;        // the crate out of the world with the car two cells away
    bool enteredNear = false;
    float enteredAtCells = 99.0f;    // the car's distance in cells when the crate entered
    float bodyOffAtEntry = -1.0f;   // the new body's distance from where the spot put the crate
    float movedBy = 0.0f;
    bool leftAtRest = false;
    qvMathVec backAt{};
    std::vector<Change> changes;

private:
    static bool Ready() {
        const CarState* car = PlayerCar();
        return car != nullptr && car->GetPhysVehicle() != nullptr;
    }
    void Teleport(const qvMathMatrix& m, float speed) {
        PlayerCar()->GetPhysVehicle()->TeleportLocked(m, qvMathVec{0.0f, 0.0f, speed, 0.0f}, nullptr, 1, 1, nullptr);
    }

    // The car to the verge south of the crates, still; the spot streaming brings the shop's bank in.
    void Begin() {
        began = true;
        g_changes.clear();
        SCPhysicsHolder::recorder = RecordChange;
        startMatrix = CarWorldMatrix();
        phase = kWaitCrates;
        phaseStart = frames;
        // Near the shop, on the loop road, until the crate is known.
        Teleport(HeadingNorth(kRoadX, startMatrix.row[3].y, kShopZ - kApproach), 0.0f);
    }

    void WaitCrates() {
        crate = FindSpotActor(kCrateName);
        const SCSpotContent* shop = ShopContent();
        if (crate == nullptr || crate->physics == nullptr || shop == nullptr) {
            if (frames - phaseStart >= kWaitFramesAtMost) {
                Finish();
            }
            return;
        }
        cratesFound = true;
        const SCModelInstance* kiosk = shop->GetBank().GetModelInstance(0);
        kioskDrawn = kiosk != nullptr && kiosk->hierarchy != nullptr;
        kioskAt = kiosk != nullptr ? kiosk->matrix.row[3] : qvMathVec{};
        spotAt = shop->GetPlacement().row[3];
        placedAt = crate->GetWorldMatrix().row[3];
        outWhileFar = crate->physics->inWorld == 0;
        // The car on the crate's line, two cells south of it, pushed north.
        Teleport(HeadingNorth(placedAt.x, placedAt.y, placedAt.z - kApproach), kPushSpeed);
        pushStart = now;
        phase = kPushing;
        phaseStart = frames;
    }

    void Push() {
        const qvMathVec car = CarWorldPosition();
        if (!enteredNear && crate->physics->inWorld != 0) {
            enteredNear = true;
            bodyOffAtEntry = BodyDistanceFrom(*crate->physics, placedAt);
            enteredAtCells = std::max(std::fabs(std::floor(car.x * 0.1f) - std::floor(placedAt.x * 0.1f)),
                                      std::fabs(std::floor(car.z * 0.1f) - std::floor(placedAt.z * 0.1f)));
        }
        movedBy = std::max(movedBy, Distance2D(crate->GetWorldMatrix().row[3], placedAt));
        if (movedBy < kMovedAtLeast && car.z < placedAt.z) {
            qvPhysVehicle* vehicle = PlayerCar()->GetPhysVehicle();
            PhysicsRead hold(vehicle);
            vehicle->RequestVelocity(qvMathVec{0.0f, 0.0f, kPushSpeed, 0.0f}, nullptr, 1, -1);
        }
        if (movedBy >= kMovedAtLeast || now - pushStart >= kPushSecondsAtMost) {
            // Far away, still: the crate is left to come to rest.
            Teleport(HeadingNorth(placedAt.x, placedAt.y, placedAt.z + kFarAway), 0.0f);
            phase = kResting;
            phaseStart = frames;
        }
    }

    void Rest() {
        crate = FindSpotActor(kCrateName);  // still there: the shop stays streamed in
        if (crate != nullptr && crate->physics != nullptr && crate->physics->inWorld == 0) {
            leftAtRest = true;
            backAt = crate->GetWorldMatrix().row[3];
            Finish();
        } else if (crate == nullptr || frames - phaseStart >= kRestFramesAtMost) {
            Finish();
        }
    }

    // The car back where it was, still; the recorder off; the car given back.
    void Finish() {
        if (phase == kDone) {
            return;
        }
        if (began) {
            changes = g_changes;
            SCPhysicsHolder::recorder = nullptr;
            g_changes.clear();
            if (Ready()) {
                Teleport(startMatrix, 0.0f);
            }
        }
        phase = kDone;
        SampleFreeRideRun().GiveCar(this);
        GameModeSetQuitRequested(true);
    }

    // The loop road's west side and the shop (the sample island).
    static constexpr float kRoadX = 8300.0f;
    static constexpr float kShopZ = 9000.0f;

    Phase phase = kWaitCar;
    int32_t frames = 0;
    int32_t phaseStart = 0;
    float now = 0.0f;        // the game's time at this update
    float pushStart = 0.0f;  // when the car was set rolling at the crate
    Entity* crate = nullptr;
    qvMathMatrix startMatrix{};
};

const int32_t kCrates = SampleFreeRideRun().Join<CratesWatcher>();

using RunningSpotCratesTest = SampleGameFixture;

TEST_F(RunningSpotCratesTest, ACrateEntersThePhysicsNearTheCarMovesWhenHitAndGoesBackOnceAtRestFarAway) {
    const SharedGameRun& run = SampleFreeRideRun().Start();
    ASSERT_FALSE(run.StartFailed());
    const CratesWatcher& s = run.Seen<CratesWatcher>(kCrates);
    ASSERT_TRUE(s.began) << "the player's car was not ready";
    ASSERT_TRUE(s.cratesFound) << "the shop spot's bank brought no crate";

    // The kiosk: the model instance of the shop's bank stands at the spot.
    EXPECT_TRUE(s.kioskDrawn) << "the kiosk's model has no render hierarchy";
    EXPECT_NEAR(s.kioskAt.x, s.spotAt.x, 0.01f);
    EXPECT_NEAR(s.kioskAt.z, s.spotAt.z, 0.01f);
    // The crate on the verge west of the road (its centre line 40 units west of the shop).
    EXPECT_NEAR(s.placedAt.x, s.spotAt.x - 30.0f, 0.01f);
    EXPECT_NEAR(s.placedAt.z, s.spotAt.z, 0.01f);

    EXPECT_TRUE(s.outWhileFar) << "the crate was in the physics world with the car two cells away";
    ASSERT_TRUE(s.enteredNear) << "the crate never entered the physics world";
    EXPECT_LE(s.enteredAtCells, 1.0f) << "it enters with the car one cell away";
    EXPECT_GE(s.bodyOffAtEntry, 0.0f) << "no body in the world";
    EXPECT_LT(s.bodyOffAtEntry, 0.05f) << "the body is made where the spot put the crate";
    EXPECT_GE(s.movedBy, kMovedAtLeast) << "the crate did not move when hit";
    ASSERT_TRUE(s.leftAtRest) << "the crate did not leave the world once at rest with the car far away";
    EXPECT_NEAR(s.backAt.x, s.placedAt.x, 0.01f) << "an instance goes back to its placement";
    EXPECT_NEAR(s.backAt.y, s.placedAt.y, 0.01f);
    EXPECT_NEAR(s.backAt.z, s.placedAt.z, 0.01f);

    int32_t adds = 0, removes = 0, reads = 0;
    for (const Change& c : s.changes) {
        EXPECT_EQ(c.locked, 1) << "a change of kind " << static_cast<int>(c.change) << " without the in-use flag";
        adds += c.change == SCPhysicsChange::Add;
        removes += c.change == SCPhysicsChange::Remove;
        reads += c.change == SCPhysicsChange::ReadBack;
    }
    EXPECT_GE(adds, 1);
    EXPECT_GE(removes, 1);
    EXPECT_GE(reads, 1) << "the moving crate is read back";
}

}  // namespace runningspotcrates
