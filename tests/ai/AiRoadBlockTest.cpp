// Police road blocks: the car standing across the road turned by at most its draw, what the pool needs
// to make one, and the police manager sizing the block from the road's width and giving it up when the
// player is far.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "TestRoadNetworkInstall.h"
#include "ai/AiCopMng.h"
#include "ai/AiPool.h"
#include "ai/CAiVehicle.h"
#include "cars/CarPoliceSettings.h"
#include "cars/CarResources.h"
#include "cars/CarState.h"
#include "cars/GServiceCarState.h"

namespace {

// Tests a police road block at three levels: the matrix that stands a car across the road, the
// pool call that makes the car, and the police manager that decides how many cars are needed and
// where the next one goes. The pool and the manager are shared objects reached through getters, so
// each fixture resets them before and after every test. The network is installed first and removed
// last, because positions refer to its roads. Directions are compared in the ground plane, with
// height checked apart.
float Dot2D(const qvMathVec& a, const qvMathVec& b) { return a.x * b.x + a.z * b.z; }

TEST(AiPoolRoadBlock, ARoadBlockCarStandsAcrossTheRoadTurnedByAtMostItsDraw) {
    // Keeps the diagonal rows at unit length (0.5 + 0.5 = 1), so the dot products below can be
    // read directly as cosines and sines.
    const float s = std::sqrt(0.5f);
    const struct {
        qvMathVec right;
        float turn;
    } cases[] = {
        {{1.0f, 0.0f, 0.0f, 0.0f}, 0.0f},   {{0.0f, 0.0f, 1.0f, 0.0f}, 0.4f},
        {{-s, 0.0f, s, 0.0f}, -0.4f},       {{0.0f, 0.0f, -1.0f, 0.0f}, 0.25f},
        {{s, 0.0f, -s, 0.0f}, -0.1f},
    };
    const qvMathVec point{12.0f, 3.0f, -7.0f, 1.0f};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "right " << c.right.x << "," << c.right.z << " turn " << c.turn);
        const qvMathMatrix m = AiRoadBlockMatrix(point, c.right, c.turn);
        // A quarter turn of the right vector: x*z - z*x = 0, so it is perpendicular to it in the
        // ground plane.
        const qvMathVec along{c.right.z, 0.0f, -c.right.x, 0.0f};  // the road's direction, either way
        // With both vectors of unit length the dot product is the cosine of the angle between
        // them; a turn of 0.4 must give about 0.921.
        EXPECT_NEAR(Dot2D(m.row[2], c.right), std::cos(c.turn), 1e-5f) << "across the road";
        // Only the size is compared (about 0.389 for 0.4), because the vector along the road may
        // point either way.
        EXPECT_NEAR(std::fabs(Dot2D(m.row[2], along)), std::fabs(std::sin(c.turn)), 1e-5f);
        EXPECT_NEAR(m.row[2].y, 0.0f, 1e-6f);
        EXPECT_NEAR(m.row[1].y, 1.0f, 1e-6f) << "upright";
        // Together with the next check this shows that the turn adds no shear or scale to the side
        // axis.
        EXPECT_NEAR(Dot2D(m.row[0], m.row[2]), 0.0f, 1e-5f);
        EXPECT_NEAR(Dot2D(m.row[0], m.row[0]), 1.0f, 1e-5f);
        EXPECT_FLOAT_EQ(m.row[3].x, point.x);
        EXPECT_FLOAT_EQ(m.row[3].y, point.y);
        EXPECT_FLOAT_EQ(m.row[3].z, point.z);
    }
}

// The pool with a road network and templates whose resources the test owns.
class AiRoadBlockPoolTest : public ::testing::Test, protected TestRoadNetworkInstall {
protected:
    // The stub loader goes in before Build, so a load requested from then on gets no resources; a
    // template becomes loaded only through Load.
    void SetUp() override {
        Install();
        GetCarStateService();
        AiPool& pool = GetAiPool();
        pool.Init();
        pool.templates.source.load = [](int32_t) -> CarResources* { return nullptr; };
        pool.templates.source.release = [](CarResources*) {};
        // The order matters: index 0 is the traffic car and index 1 the police model, and both
        // Load and the TemplateOf check rely on it.
        const int32_t ids[] = {901, kAiPoliceModel};
        AiTrafficZone zone;
        zone.vehicles[0] = {1.0f, 901};
        pool.templates.Build(ids, 2, zone);
        for (int32_t i = 0; i < 2; ++i) {
            sets[i].carId = ids[i];
            sets[i].ready = 1;
        }
    }
    // Vehicles are removed while the templates still stand. The resource pointers are then cleared
    // because they point into this fixture's sets, which end with the test while the pool lives
    // on.
    void TearDown() override {
        AiPool& pool = GetAiPool();
        pool.RemoveAll(false);
        pool.templates.loadedCount = 0;
        for (int32_t i = 0; i < pool.templates.count; ++i) {
            pool.templates.table[i].resources = nullptr;
        }
        pool.templates.source = AiTemplateResources{};
        pool.Init();
        Remove();
    }
    // Marks a template as loaded without the loader. It appends to the list, so the tests set
    // loadedCount back to 0 before each case; otherwise the same index would be listed again.
    void Load(int32_t index) {
        AiTrafficTemplates& t = GetAiPool().templates;
        t.table[index].resources = &sets[index];
        t.loaded[t.loadedCount++] = index;
    }
    CRoadPos OnRoad1(float t) const { return CRoadPos(graph->GetRoad(1), 0, 0, 1, t); }

    CarResources sets[2];
};

// From the second row on, exactly one need is unmet, so the refusal can be put down to that need
// alone.
TEST_F(AiRoadBlockPoolTest, ARoadBlockNeedsAFreeRequestThePoliceModelAndARoad) {
    AiPool& pool = GetAiPool();
    const struct {
        const char* what;
        bool traffic, police;  // the templates loaded
        bool busy;
        bool full;
        bool road;
    } cases[] = {
        {"no template loaded", false, false, false, false, true},
        {"no police model loaded", true, false, false, false, true},
        {"the request busy", true, true, true, false, true},
        {"no slot free", true, true, false, true, true},
        {"no road", true, true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pool.templates.loadedCount = 0;
        if (c.traffic) {
            Load(0);
        }
        if (c.police) {
            Load(1);
        }
        // Declared inside the loop body so that it outlives the Cancel at the end of the case, as
        // the request may point to it until then.
        CarState other;
        // Imitates a creation still under way: the request holds a slot and a car and has left the
        // free state.
        if (c.busy) {
            pool.request.state = kAiSpawnCreated;
            pool.request.slot = pool.TakeSlot();
            pool.request.car = &other;
        }
        // Takes as many slots as the pool has but leaves the request free, so only the lack of a
        // slot can cause the refusal.
        for (int32_t i = 0; c.full && i < kAiPoolSlotCount; ++i) {
            pool.TakeSlot();
        }
        // Counted after the case has taken its own slots, so a difference can only come from
        // CreateRoadBlock.
        const int32_t usedBefore = pool.CountTraffic();
        EXPECT_EQ(pool.CreateRoadBlock(c.road ? OnRoad1(0.5f) : CRoadPos{}, 0.0f), nullptr);
        EXPECT_EQ(pool.CountTraffic(), usedBefore) << "no slot kept";
        // A refusal must leave the request as it was: a busy one is not overwritten and a free one
        // is not started.
        EXPECT_EQ(pool.request.state, c.busy ? kAiSpawnCreated : kAiSpawnFree);
        EXPECT_EQ(pool.ListCount(VEH_POLICE_DAM), 0);
        // Every slot is given back whichever ones the case took, so the next row starts from an
        // empty pool.
        pool.request.Cancel();
        for (int32_t i = 0; i < kAiPoolSlotCount; ++i) {
            pool.GiveSlot(i);
        }
    }
}

// With the police model loaded the block's car is made in the slot's car-state slot from it, placed at
// the lateral value across the road, turned to either side by at most 0.4 rad; it waits for its physics.
TEST_F(AiRoadBlockPoolTest, TheBlocksCarIsThePoliceModelsAcrossTheRoadAtItsLateralValue) {
    AiPool& pool = GetAiPool();
    // Collects the side each car is turned to; it reaches size 2 only when both have occurred.
    std::set<bool> sides;
    for (const float lateral : {-0.66f, 0.0f, 0.66f, 0.5f}) {
        SCOPED_TRACE(lateral);
        pool.templates.loadedCount = 0;
        Load(0);
        Load(1);
        const CRoadPos position = OnRoad1(0.5f);
        CAiVehicle* vehicle = pool.CreateRoadBlock(position, lateral);
        ASSERT_NE(vehicle, nullptr);
        const AiSpawnRequest& request = pool.request;
        EXPECT_EQ(request.type, kAiSpawnRoadBlock);
        EXPECT_EQ(request.state, kAiSpawnCreated) << "waits for its physics";
        EXPECT_TRUE(request.police);
        ASSERT_NE(request.car, nullptr);
        // The car-state slot follows from the pool slot by a fixed shift, so request slot 2 means
        // kAiPoolFirstCarSlot + 2.
        EXPECT_EQ(request.car->GetSlot(), kAiPoolFirstCarSlot + request.slot);
        EXPECT_EQ(pool.TemplateOf(vehicle), 1) << "the police model";
        EXPECT_EQ(pool.ListCount(VEH_POLICE_DAM), 0) << "listed once its physics runs";
        EXPECT_EQ(pool.slots[request.slot].start.road, position.road);
        const qvMathMatrix& m = request.matrix;
        const qvMathVec want = position.GetLaneOffsetPoint(lateral);
        EXPECT_NEAR(m.row[3].x, want.x, 1e-3f);
        EXPECT_NEAR(m.row[3].z, want.z, 1e-3f);
        const qvMathVec right = position.GetRightVector();
        const float across = Dot2D(m.row[2], right);
        // The cosine falls as the angle grows either way from zero, so one lower bound (about
        // 0.921) limits both left and right turns.
        EXPECT_GE(across, std::cos(kAiRoadBlockMaxTurn) - 1e-5f) << "turned by at most 0.4 rad";
        sides.insert(Dot2D(m.row[2], position.GetDirection()) > 0.0f);
        // Frees the slot and then the request; a request still in the created state would make the
        // next CreateRoadBlock return null.
        pool.CancelCreation(request.slot);
        pool.request.Cancel();
    }
    EXPECT_EQ(sides.size(), 2u) << "the coin turns it either way";
}

// The police manager's block: sized by the road's width against the police car's (the first update no
// longer cancels it for a size never computed), its cars' offsets following, given up far from the player.
class AiCopRoadBlockTest : public ::testing::Test, protected TestRoadNetworkInstall {
protected:
    void SetUp() override {
        Install();
        police = AiCopMng{};
        police.Reset();
        police.active = 1;
        // Default settings give the delete distance a known value, whatever an earlier test left
        // there.
        GetCarPoliceSettings() = CarPoliceSettings{};
    }
    void TearDown() override {
        police.Reset();
        police.active = 0;
        Remove();
    }
    // A reference to the shared manager, so assigning to it in SetUp overwrites the real state.
    AiCopMng& police = GetAiCopMng();
};

TEST_F(AiCopRoadBlockTest, TheBlockTakesTheCarsTheRoadIsWideEnoughForAndGoesWhenThePlayerIsFar) {
    const CRoadPos position(graph->GetRoad(1), 0, 0, 1, 0.5f);
    ASSERT_NE(position.GetProfile(), nullptr);
    // Car widths are given as fractions of this, so the rows hold for any road width: W / (W /
    // 3.2) = 3.2 gives 3 cars, while W / (W * 1.1) is about 0.91 and gives none.
    const float W = position.GetProfile()->GetWidth();
    ASSERT_GT(W, 0.0f);
    const qvMathVec centre = position.GetLaneOffsetPoint(0.0f);
    const float limit = GetCarPoliceSettings().PoliceDeleteDistance;
    const struct {
        const char* what;
        float carWidth;
        float playerDistance;
        // Compared only for blocks that are kept; the rows given up leave the loop before that
        // check.
        int32_t size;
        std::vector<float> offsets;  // the next offset after each car placed, until the block ends
        bool kept;                   // the block still requested after the first update
    } cases[] = {
        {"three wide", W / 3.2f, 20.0f, 3, {0.0f, 0.66f, kCopNoOffset}, true},
        {"two wide", W / 2.5f, 20.0f, 2, {0.5f, kCopNoOffset}, true},
        {"one wide", W / 1.5f, 20.0f, 1, {kCopNoOffset}, true},
        {"narrower than a car", W * 1.1f, 20.0f, 0, {}, false},
        {"no police model known", 0.0f, 20.0f, 0, {}, false},
        {"the player beyond the delete distance", W / 3.2f, limit + 10.0f, 3, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        police.Reset();
        police.roadBlockRequested = police.roadBlockCleared = true;
        police.SetRoadBlockPosition(position);
        // Moved from the block's centre along z alone, so the distance between them is exactly
        // playerDistance.
        const qvMathVec player{centre.x, centre.y, centre.z + c.playerDistance, 1.0f};
        police.roadBlockCarCount = 0;
        // The size is worked out first, since the offset update that follows depends on it.
        police.UpdateRoadBlock(player, c.carWidth);
        police.UpdateRoadBlockOffset();
        EXPECT_EQ(police.roadBlockRequested, c.kept);
        EXPECT_EQ(police.roadBlockCleared, c.kept);
        if (!c.kept) {
            // A block given up offers no place, so no further car can be asked for.
            EXPECT_FLOAT_EQ(police.RoadBlockLateral(), kCopNoOffset);
            continue;
        }
        EXPECT_EQ(police.roadBlockSize, c.size);
        CRoadPos named;
        ASSERT_TRUE(police.GetRoadBlockRequest(&named));
        EXPECT_EQ(named.road, position.road);
        for (size_t placed = 0; placed < c.offsets.size(); ++placed) {
            // Stands in for the pool having made one more car. In the three-wide row, count 1
            // gives offset 0, count 2 gives 0.66 and count 3 gives kCopNoOffset, which ends the
            // request.
            police.roadBlockCarCount = static_cast<int32_t>(placed) + 1;
            police.UpdateRoadBlock(player, c.carWidth);
            police.UpdateRoadBlockOffset();
            EXPECT_FLOAT_EQ(police.RoadBlockLateral(), c.offsets[placed]) << placed + 1 << " placed";
        }
        EXPECT_FALSE(police.roadBlockRequested) << "full: the block is done";
    }
}

}  // namespace
