// The traffic around the player: how many cars the pool allows, the spawn circle, the direction and
// clearance of a new car, the culling beyond the outer radius, the slots and the removal queue.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "support/TestLog.h"
#include "ai/AiPool.h"
#include "ai/GS_AI.h"
#include "frame/GGameLibrary.h"
#include "ai/CAiVehicle.h"
#include "cars/CarState.h"
#include "cars/SCCarPosition.h"

namespace {

// The AiPoolTrafficRules tests pass plain values to free functions, so a row needs no pool. Here
// the density is kept between 0 and 1, multiplied by the maximum, and 0.5 is added before
// truncation: 8 x 0.06 gives 0.98 and so 0 cars, 8 x 0.07 gives 1.06 and so 1.
TEST(AiPoolTrafficRules, TheTrafficAllowedIsTheMaximumTimesTheDensityRounded) {
    const struct {
        bool on;
        int32_t maximum;
        float density;
        int32_t allowed;
    } cases[] = {
        {true, 8, 0.55f, 4},  // 4.4 + 0.5 truncated
        {true, 8, 2.0f, 8},   // never above the maximum
        {true, 8, 1.0f, 8},   {true, 12, 1.0f, 12}, {true, 8, 0.0f, 0}, {true, 8, -1.0f, 0},
        {true, 0, 1.0f, 0},   {false, 8, 1.0f, 0},  // the traffic switch off
        {true, 8, 0.06f, 0},  {true, 8, 0.07f, 1},  // 0.48 and 0.56 before rounding
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AiMaxTraffic(c.on, c.maximum, c.density), c.allowed)
            << c.on << " " << c.maximum << " x " << c.density;
    }
}

// The radius is the speed without its sign times the reaction time, held between the two
// distances. At 30 m/s, 60 m is raised to 120; at 100 m/s either way it is 200; at 300 m/s, 600 m
// is cut to 400.
TEST(AiPoolTrafficRules, TheSpawnRadiusGrowsWithTheSpeedWithinTheSpawnDistances) {
    AiPoolSpawnDistances distances;
    distances.reactionTime = 2.0f;
    distances.minDistance = 120.0f;
    distances.maxDistance = 400.0f;
    const struct {
        float speed;
        float radius;
    } cases[] = {{0.0f, 120.0f}, {30.0f, 120.0f}, {100.0f, 200.0f}, {-100.0f, 200.0f}, {300.0f, 400.0f}};
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(AiSpawnRadius(c.speed, distances), c.radius) << c.speed << " m/s";
    }
}

TEST(AiPoolTrafficRules, LocalRemovableTrafficBeyondTheOuterRadiusIsCulled) {
    // The rule compares squared distances, so both sides are squared. A car at exactly 250 m gives
    // 62500 on both sides and counts as beyond the radius.
    const float outer = 250.0f * 250.0f;
    const struct {
        int32_t kind;
        bool remote;
        bool removable;
        float distance;
        bool culled;
    } cases[] = {
        {VEH_TRAFFIC, false, true, 249.0f, false}, {VEH_TRAFFIC, false, true, 250.0f, true},
        {VEH_TRAFFIC, false, true, 251.0f, true},  {VEH_TRAFFIC, false, false, 251.0f, false},
        {VEH_TRAFFIC, true, true, 251.0f, false},  // another player's car
        {VEH_POLICE, false, true, 400.0f, false},  {VEH_OPPONENT, false, true, 400.0f, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AiCullsTraffic(c.kind, c.remote, c.removable, c.distance * c.distance, outer), c.culled)
            << "kind " << c.kind << " remote " << c.remote << " removable " << c.removable << " at " << c.distance;
    }
}

// A car whose removal was scheduled with a delay goes at once when it becomes barely visible, or when its
// removal time passes; a removal time of -1 (none) waits for the car to go out of sight.
TEST(AiPoolTrafficRules, AScheduledRemovalLeavesWhenBarelyVisibleOrAtItsTime) {
    // Both limits are inclusive: a visibility of 1.0 is low enough and 1.01 is not, and a removal
    // time of 50 is due at 50. A removal time of 0 means none, just as -1 does, so the last row is
    // not due even at 1000.
    struct Case {
        float visibility, removalTime, t;
        bool due;
    } cases[] = {
        {1.0f, 50.0f, 10.0f, true},   {0.0f, -1.0f, 10.0f, true},  {1.01f, 50.0f, 10.0f, false},
        {3.0f, 50.0f, 50.0f, true},   {3.0f, 50.0f, 49.9f, false}, {3.0f, -1.0f, 1000.0f, false},
        {3.0f, 0.0f, 1000.0f, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AiScheduledRemovalDue(c.visibility, c.removalTime, c.t), c.due)
            << "visibility " << c.visibility << ", removal at " << c.removalTime << ", now " << c.t;
    }
}

TEST(AiPoolTrafficRules, ANewCarDrivesTowardALaneThatLeadsOn) {
    // Direction 1 drives toward the end of the road and 0 toward its start. Lanes are looked at
    // first, since a car cannot go where no lane leads; the dead ends decide only when both ways
    // have one. When neither end joins another road, the answer is 0.
    const struct {
        int32_t towardsStart, towardsEnd;
        bool startJoins, endJoins;
        int32_t direction;  // -1: the insertion point's own
    } cases[] = {
        {0, 2, true, true, 1},    // no lane toward the start
        {1, 1, true, true, -1},   // both ends lead on: either way
        {1, 1, false, true, 1},   // a dead end at the start: away from it
        {1, 1, true, false, 0},   // a dead end at the end
        {1, 0, true, true, 0},    // one way toward the start
        {1, 1, false, false, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AiSpawnDirection(c.towardsStart, c.towardsEnd, c.startJoins, c.endJoins), c.direction)
            << c.towardsStart << " " << c.towardsEnd << " " << c.startJoins << " " << c.endJoins;
    }
}

TEST(AiPoolTrafficRules, ANewCarKeepsFiftyMetresFromEveryOtherCar) {
    const qvMathVec point{1000.0f, 5.0f, 2000.0f, 1.0f};
    const struct {
        float dx, dz;
        bool clear;
    } cases[] = {{49.0f, 0.0f, false}, {51.0f, 0.0f, true}, {0.0f, -49.0f, false}, {30.0f, 40.5f, true},
                 {0.0f, 0.0f, false}};
    // The distance is measured on the ground: 30 and 40.5 make about 50.4 m, which is clear. The
    // 30 m of height guards this, because counting it would put the car at 49 m about 57 m away
    // and wrongly clear it.
    for (const auto& c : cases) {
        const qvMathVec other{point.x + c.dx, point.y + 30.0f, point.z + c.dz, 1.0f};  // height does not count
        EXPECT_EQ(AiIsClearForTraffic(point, &other, 1), c.clear) << c.dx << " " << c.dz;
    }
    // A null array is allowed as long as the count is 0.
    EXPECT_TRUE(AiIsClearForTraffic(point, nullptr, 0)) << "no other car";
}

TEST(AiPoolLists, AVehicleIsListedByKindBehaviourPlanNavigationLocomotionTemplateAndOwner) {
    using L = std::vector<int32_t>;
    // Each component has its own run of lists: the kind from 0, behaviour from 9, plan from 14,
    // navigation from 23 and locomotion from 27. The parked car's 4, 4, 8, 3, 2 therefore give 4,
    // 13, 22, 26 and 29. List 30 takes vehicles from a template and 31 the others; 32 and 33 split
    // traffic that has its car into owned and remote. A component outside its run adds no list.
    const struct {
        const char* what;
        AiVehicleClass c;
        L lists;
    } cases[] = {
        {"owned traffic from a template", {VEH_TRAFFIC, 2, 0, 0, 0, true, true, true}, L{0, 11, 14, 23, 27, 30, 32}},
        {"another player's traffic", {VEH_TRAFFIC, 2, 0, 0, 0, true, true, false}, L{0, 11, 14, 23, 27, 30, 33}},
        {"traffic without its car yet", {VEH_TRAFFIC, 2, 0, 0, 0, true, false, true}, L{0, 11, 14, 23, 27, 30}},
        {"an opponent on its own car", {VEH_OPPONENT, 1, 5, 1, 1, false, true, true}, L{3, 10, 19, 24, 28, 31}},
        {"a parked car", {VEH_PARKED, 4, 8, 3, 2, true, true, true}, L{4, 13, 22, 26, 29, 30}},
        {"components none", {VEH_CINEMATIC, 5, 9, 4, 3, false, true, true}, L{5, 31}},
        {"a kind out of range", {9, -1, -1, -1, -1, false, false, true}, L{31}},
    };
    for (const auto& c : cases) {
        // Seven is the longest result here: one list for each of the five components, one for the
        // template and one for the owner.
        int32_t out[7];
        const int32_t n = AiListsOf(c.c, out);
        EXPECT_EQ(L(out, out + n), c.lists) << c.what;
    }
}

TEST(AiPoolLists, AStartedVehicleIsListedAtOnceAndTheFrameRebuildFollowsItsKind) {
    AiPool& pool = GetAiPool();
    // The counts below are absolute, so the lists are first rebuilt from the active vehicles, of
    // which there should be none.
    pool.RebuildLists();
    CAiVehicle a, b;
    a.kind = VEH_OPPONENT;
    b.kind = VEH_OPPONENT;
    pool.AddActive(&a);
    pool.AddActive(&b);
    CAiVehicle* listed[kAiListCapacity];
    ASSERT_EQ(pool.GetList(kAiListOpponents, listed), 2);
    EXPECT_EQ(listed[0], &a);
    EXPECT_EQ(pool.ListCount(kAiListOtherCars), 2);
    // Changing the kind of a listed vehicle moves it nowhere until the next rebuild, so code
    // reading the lists in between still finds it under the old kind.
    a.kind = VEH_CINEMATIC;
    EXPECT_EQ(pool.ListCount(kAiListOpponents), 2) << "the lists tell the last rebuild";
    pool.RebuildLists();
    EXPECT_EQ(pool.ListCount(kAiListOpponents), 1);
    EXPECT_EQ(pool.ListCount(VEH_CINEMATIC), 1);
    // The pool keeps pointers to these local vehicles, so they are taken off before the test
    // returns.
    pool.RemoveActive(&a);
    pool.RemoveActive(&b);
    const bool wasOn = pool.trafficSwitch;
    pool.trafficSwitch = true;
    CAiVehicle traffic[3];
    for (CAiVehicle& v : traffic) {
        v.kind = VEH_TRAFFIC;
        pool.AddActive(&v);
    }
    // The maximum depends on the current settings, so the expected budget is worked out from it: 8
    // allowed would leave 5, and 2 allowed would leave 0.
    const int32_t allowed = pool.MaxTraffic();
    EXPECT_EQ(pool.FreeTrafficBudget(), std::max(allowed - 3, 0));
    // With the switch off 0 cars are allowed and 3 are listed, and the budget stops at 0 instead
    // of reaching -3.
    pool.trafficSwitch = false;
    EXPECT_EQ(pool.FreeTrafficBudget(), 0) << "never below 0";
    pool.trafficSwitch = wasOn;
    for (CAiVehicle& v : traffic) {
        pool.RemoveActive(&v);
    }
    // No rebuild is made here: RemoveActive itself has to take a vehicle off every list it was in.
    for (int32_t l = 0; l < kAiListCount; ++l) {
        EXPECT_EQ(pool.ListCount(l), 0) << "list " << l;
    }
}

// The activation rule of a culling pass: the vehicles are visited nearest first; the budget puts at
// most its count of the budgeted kinds within sphere 1 on physics, the other kinds follow their own rule.
TEST(AiPoolTrafficRules, TheNearestBudgetedVehiclesRunOnPhysicsAndTheOtherKindsByTheirOwnRule) {
    const float sphere1 = 100.0f * 100.0f;
    {
        SCOPED_TRACE("five budgeted within 100 m");
        // The counter belongs to the caller and carries over from one call to the next. The rule
        // does no sorting, so the budget goes to the nearest cars only if the caller visits them
        // in that order.
        int32_t budgeted = 0;
        const float distances[] = {10.0f, 20.0f, 30.0f, 40.0f, 50.0f};
        const int32_t kinds[] = {VEH_TRAFFIC, VEH_PARKED, VEH_TRAFFIC, VEH_BOT, VEH_TRAFFIC};
        for (int32_t i = 0; i < 5; ++i) {
            AiActivationCase c;
            c.kind = kinds[i];
            c.squaredDistance = distances[i] * distances[i];
            // Parked cars and bots draw on the same budget as traffic, so the cars at 10 to 40 m
            // use up all 4 and the one at 50 m is refused without being counted.
            EXPECT_EQ(AiActivatesPhysics(c, sphere1, 4, &budgeted), i < 4) << distances[i] << " m";
        }
        EXPECT_EQ(budgeted, 4);
    }
    // After the kind and squared distance, a row's flags are: has a car, near enough to the world
    // origin, area loaded, keeps its physics, chasing, paused, and last its path. Flags left out
    // keep defaults that allow physics. The first three stop even a cinematic car or near traffic.
    // Traffic that keeps its physics at 500 m spends no budget, and neither do police or
    // opponents.
    const struct {
        const char* what;
        AiActivationCase c;
        bool physical;
        int32_t budgeted;  // after the call, from 0
    } cases[] = {
        {"traffic at 99 m", {VEH_TRAFFIC, 99.0f * 99.0f}, true, 1},
        {"traffic at 101 m", {VEH_TRAFFIC, 101.0f * 101.0f}, false, 0},
        {"traffic keeping its physics at 500 m", {VEH_TRAFFIC, 500.0f * 500.0f, true, true, true, true}, true, 0},
        {"a chasing police car at 350 m", {VEH_POLICE, 350.0f * 350.0f, true, true, true, false, true}, true, 0},
        {"a chasing police car at 400 m", {VEH_POLICE, 400.0f * 400.0f, true, true, true, false, true}, false, 0},
        {"a patrolling police car at 350 m", {VEH_POLICE, 350.0f * 350.0f}, false, 0},
        {"a patrolling police car at 300 m", {VEH_POLICE, 300.0f * 300.0f}, true, 0},
        {"an opponent without a path at 1 km", {VEH_OPPONENT, 1000.0f * 1000.0f}, true, 0},
        {"an opponent on a path at 350 m", {VEH_OPPONENT, 350.0f * 350.0f, true, true, true, false, false, false, 1}, false, 0},
        {"an opponent on a path at 250 m", {VEH_OPPONENT, 250.0f * 250.0f, true, true, true, false, false, false, 1}, true, 0},
        {"a paused opponent at 10 m", {VEH_OPPONENT, 100.0f, true, true, true, false, false, true}, false, 0},
        {"a cinematic car at 5 km", {VEH_CINEMATIC, 5000.0f * 5000.0f}, true, 0},
        {"no car", {VEH_CINEMATIC, 0.0f, false}, false, 0},
        {"8 km from the world origin", {VEH_CINEMATIC, 0.0f, true, false}, false, 0},
        {"its area not loaded", {VEH_TRAFFIC, 100.0f, true, true, false}, false, 0},
    };
    for (const auto& c : cases) {
        int32_t budgeted = 0;
        EXPECT_EQ(AiActivatesPhysics(c.c, sphere1, 4, &budgeted), c.physical) << c.what;
        EXPECT_EQ(budgeted, c.budgeted) << c.what;
    }
    // With all 4 already spent, even traffic 1 m away stays off physics.
    int32_t spent = 4;
    AiActivationCase nearTraffic{VEH_TRAFFIC, 1.0f};
    EXPECT_FALSE(AiActivatesPhysics(nearTraffic, sphere1, 4, &spent)) << "the budget spent";
}

// The turn goes to the lowest listed slot above the cursor and wraps to the lowest of all when
// there is none. The list need not be sorted and the cursor need not be in it: with 25 and 18
// listed, 20 names 25 and 31 names 18. An empty list names -1.
TEST(AiPoolTrafficRules, TheSchedulerNamesTheNextCarStateSlotAfterItsCursor) {
    const int32_t two[] = {25, 18};
    const int32_t apart[] = {3, 30};
    const int32_t one[] = {7};
    const struct {
        const int32_t* slots;
        int32_t count;
        int32_t cursor;
        int32_t named;
    } cases[] = {
        {two, 2, -1, 18}, {two, 2, 18, 25}, {two, 2, 25, 18}, {two, 2, 20, 25}, {two, 2, 31, 18},
        {apart, 2, 29, 30}, {apart, 2, 30, 3}, {apart, 2, 3, 30},
        {one, 1, -1, 7},  {one, 1, 7, 7},   {one, 1, 9, 7},
        {nullptr, 0, -1, -1}, {nullptr, 0, 12, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AiNextInTurn(c.cursor, c.slots, c.count), c.named) << c.count << " listed, cursor " << c.cursor;
    }
}

// One pool serves all tests, so Init runs on both sides of each: a test starts with free slots and
// an empty queue, and hands none of its own on.
class AiPoolSlotsTest : public ::testing::Test {
protected:
    void SetUp() override { GetAiPool().Init(); }
    void TearDown() override { GetAiPool().Init(); }
};

TEST_F(AiPoolSlotsTest, SlotsAreTakenInOrderAndAGivenBackSlotIsTakenAgain) {
    AiPool& pool = GetAiPool();
    for (int32_t i = 0; i < kAiPoolSlotCount; ++i) {
        EXPECT_EQ(pool.TakeSlot(), i);
    }
    EXPECT_EQ(pool.TakeSlot(), -1) << "16 used";
    EXPECT_EQ(pool.CountTraffic(), kAiPoolSlotCount);
    // Slot 9 is given back before 3, yet 3 is taken first: the lowest free slot wins, not the
    // latest one returned.
    pool.GiveSlot(9);
    pool.GiveSlot(3);
    // Numbers just outside the range are ignored, as the count two lines down shows.
    pool.GiveSlot(-1);
    pool.GiveSlot(kAiPoolSlotCount);
    EXPECT_EQ(pool.CountTraffic(), kAiPoolSlotCount - 2);
    EXPECT_EQ(pool.TakeSlot(), 3);
    EXPECT_EQ(pool.TakeSlot(), 9);
    EXPECT_EQ(pool.TakeSlot(), -1);
}

TEST_F(AiPoolSlotsTest, AVehicleQueuedTwiceKeepsItsFirstReason) {
    AiPool& pool = GetAiPool();
    CAiVehicle a, b;
    // The queue is keyed by the vehicle, so a second request adds no entry and leaves the reason
    // alone. A null vehicle is not queued, and the four requests make 2 entries.
    pool.RequestRemoval(&a, kAiCullingReason);
    pool.RequestRemoval(&a, "another reason");
    pool.RequestRemoval(nullptr, "nothing");
    char longReason[300];
    // The text is 299 characters plus its terminator, well over what an entry holds, so the stored
    // reason has to be both cut and terminated.
    std::memset(longReason, 'x', sizeof longReason - 1);
    longReason[sizeof longReason - 1] = '\0';
    pool.RequestRemoval(&b, longReason);
    ASSERT_EQ(pool.removalCount, 2);
    EXPECT_EQ(pool.removals[0].vehicle, &a);
    EXPECT_STREQ(pool.removals[0].reason, "culling: traffic outside bubble");
    EXPECT_EQ(pool.removals[1].vehicle, &b);
    EXPECT_EQ(std::strlen(pool.removals[1].reason), 127u) << "cut to 127 characters";
}

TEST_F(AiPoolSlotsTest, AVehicleRemovedWithoutACarStateGivesItsSlotBack) {
    AiPool& pool = GetAiPool();
    const int32_t index = pool.TakeSlot();
    ASSERT_GE(index, 0);
    ASSERT_EQ(pool.slots[index].car, nullptr) << "taken, its car not made";
    pool.RequestRemoval(&AiPool::SlotVehicle(index), "no car state");
    // Queued removals are carried out by the refresh. The slot must come back even though no car
    // was made for it, or each such removal would cost the pool one of its 16 places.
    pool.RefreshTraffic(1.0f);
    EXPECT_EQ(pool.slots[index].used, 0) << "the pool keeps its capacity";
    EXPECT_EQ(pool.CountTraffic(), 0);
    EXPECT_EQ(pool.removalCount, 0);
    EXPECT_EQ(pool.TakeSlot(), index);
}

// Another player's traffic that went silent longer than the configured time-out (10 s) is queued to go;
// this computer's own traffic is never judged by what it hears.
TEST_F(AiPoolSlotsTest, RemoteTrafficSilentBeyondTheTimeOutIsQueued) {
    // The limit is exclusive: exactly 10 s of silence is still accepted and 10.5 s is not.
    struct Case {
        float silent;  // seconds since its state was last heard
        bool queued;
    } cases[] = {{10.5f, true}, {9.5f, false}, {10.0f, false}, {0.0f, false}, {60.0f, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(AiRemoteTrafficSilent(100.0f - c.silent, 100.0f, 10.0f), c.queued) << c.silent << " s silent";
    }
    AiPool& pool = GetAiPool();
    ASSERT_FLOAT_EQ(GetAIService().config.remoteTrafficTimeout, 10.0f);
    CAiVehicle remote[std::size(cases)];
    CAiVehicle owned;
    owned.lastReceive = 0.0f;  // never heard of: it is not another player's
    for (size_t i = 0; i < std::size(cases); ++i) {
        remote[i].lastReceive = 100.0f - cases[i].silent;
        // The vehicles are written straight into the lists, because AddActive would file them by
        // their class and these have no car. The counts have to be set to match.
        pool.lists[kAiListRemoteTraffic][i] = &remote[i];
    }
    pool.listCounts[kAiListRemoteTraffic] = static_cast<int32_t>(std::size(cases));
    pool.lists[kAiListOwnedTraffic][0] = &owned;
    pool.listCounts[kAiListOwnedTraffic] = 1;
    ScopedLogCapture log(g_gameLibrary);
    pool.RefreshRemoteTraffic(100.0f);
    // The rebuild works from the active vehicles, which these are not, so it drops them. It runs
    // before the ASSERT, which could otherwise leave the lists pointing at locals.
    pool.RebuildLists();  // no list keeps the test's vehicles
    // Only the vehicles silent for 10.5 s and 60 s, indices 0 and 4, are queued. The owned one has
    // been silent for 100 s and is not.
    ASSERT_EQ(pool.removalCount, 2);
    EXPECT_EQ(pool.removals[0].vehicle, &remote[0]);
    EXPECT_EQ(pool.removals[1].vehicle, &remote[4]);
    EXPECT_STREQ(pool.removals[0].reason, "inactive networked traffic");
    EXPECT_TRUE(log.channel.Contains("AiPool::_RefreshTraffic()=> Removed car ID=-1  NetID=0x0000"));
    // The entries point at local vehicles, so the queue is emptied before a later refresh could
    // act on them.
    pool.removalCount = 0;
}

// A parked-car spot lets go of its car through the queue (it may go under the physics lock): the car
// forgets the spot at once and goes on the next refresh; a car that went otherwise before the queue ran
// leaves it, so the next car of its slot stays.
TEST_F(AiPoolSlotsTest, AnOwnerLetsGoOfItsVehicleThroughTheQueue) {
    AiPool& pool = GetAiPool();
    SCCarPosition spot;
    const int32_t index = pool.TakeSlot();
    ASSERT_GE(index, 0);
    CAiVehicle& parked = AiPool::SlotVehicle(index);
    pool.slots[index].parked = 1;
    parked.ownerKind = kAiOwnerParkedSpot;
    parked.owner = &spot;
    spot.vehicle = &parked;  // as the spot stands when it goes: the pool must not reach it any more
    pool.RequestRemovalByOwner(&parked, kAiRemoveParkedTerm);
    EXPECT_EQ(parked.owner, nullptr);
    EXPECT_EQ(parked.ownerKind, kAiOwnerNone);
    EXPECT_EQ(pool.slots[index].used, 1) << "not at once";
    ASSERT_EQ(pool.removalCount, 1);
    EXPECT_STREQ(pool.removals[0].reason, "parked vehicle ScCarPos Term");
    pool.RefreshTraffic(1.0f);
    EXPECT_EQ(pool.slots[index].used, 0) << "gone on the next refresh";
    EXPECT_EQ(pool.removalCount, 0);
    EXPECT_EQ(spot.vehicle, &parked) << "the spot let go: it is not reached";

    // The slot's vehicle is the same object for each car that uses the slot. An entry left in the
    // queue would therefore match the next car and remove it, which is why a direct removal also
    // clears the vehicle's entry.
    ASSERT_EQ(pool.TakeSlot(), index);
    pool.RequestRemovalByOwner(&parked, kAiRemoveParkedTooFar);
    pool.RemoveVehicle(&parked, "restart");
    EXPECT_EQ(pool.removalCount, 0) << "its removal left the queue";
    ASSERT_EQ(pool.TakeSlot(), index) << "the slot's next car";
    pool.RefreshTraffic(1.0f);
    EXPECT_EQ(pool.slots[index].used, 1) << "the next car stays";
    pool.RequestRemovalByOwner(nullptr, "nothing");
    EXPECT_EQ(pool.removalCount, 0);
}

TEST_F(AiPoolSlotsTest, RemovingTheTrafficKeepsTheOtherQueuedRemovals) {
    AiPool& pool = GetAiPool();
    const int32_t index = pool.TakeSlot();
    CAiVehicle& traffic = AiPool::SlotVehicle(index);
    traffic.kind = VEH_TRAFFIC;
    pool.AddActive(&traffic);  // listed as traffic
    // These two are only queued, never listed, so nothing but the queue can show whether their
    // removals survived.
    CAiVehicle opponent, parked;
    opponent.kind = VEH_OPPONENT;
    parked.kind = VEH_PARKED;
    pool.RequestRemoval(&opponent, "race over");
    pool.RequestRemoval(&traffic, kAiCullingReason);
    pool.RequestRemoval(&parked, "too far");
    // The traffic car's entry sits between the other two. Its removal closes the gap and keeps
    // their order and reasons.
    pool.RemoveTraffic();
    ASSERT_EQ(pool.removalCount, 2);
    EXPECT_EQ(pool.removals[0].vehicle, &opponent);
    EXPECT_STREQ(pool.removals[0].reason, "race over");
    EXPECT_EQ(pool.removals[1].vehicle, &parked);
    EXPECT_STREQ(pool.removals[1].reason, "too far");
    EXPECT_EQ(pool.slots[index].used, 0) << "the traffic car went at once";
    // RemoveAll empties the queue even of vehicles it never listed.
    pool.RemoveAll(false);
    EXPECT_EQ(pool.removalCount, 0) << "everything goes";
}

TEST_F(AiPoolSlotsTest, ASecondCreationWhileOneWaitsForItsPhysicsIsRefused) {
    AiPool& pool = GetAiPool();
    CarState waiting;
    AiSpawnRequest& request = pool.request;
    request.state = kAiSpawnCreated;
    request.slot = pool.TakeSlot();
    request.car = &waiting;
    const int32_t second = pool.TakeSlot();
    qvMathMatrix m{};
    // StartTraffic takes charge of the slot even when it refuses, and gives it back itself. A
    // caller that also gave it back could free a slot already taken by another car.
    EXPECT_FALSE(request.StartTraffic(second, m, CRoadPos{}, 0, false));
    EXPECT_EQ(pool.slots[second].used, 0) << "its slot is free again";
    EXPECT_EQ(request.state, kAiSpawnCreated) << "the first creation goes on";
    // The request points at the local car state, so it is cancelled before that goes out of scope.
    request.Cancel();
}

// The flush's clock runs a quarter second a call; the car's physics starts after `activeAfter` waits.
int32_t g_waits = 0;
// The request's hooks are plain function pointers and their lambdas can capture nothing, so the
// flush's waits and clock are kept in globals.
int32_t g_activeAfter = 0;
float g_clock = 0.0f;

TEST_F(AiPoolSlotsTest, AFlushCompletesACreationOrGivesItUpAtItsLimit) {
    // A flush model of -1 stands for any model. Given a model, the flush acts only on a creation
    // of that one, so 901 leaves the waiting 902 and its slot as they were, without waiting.
    const struct {
        const char* what;
        int32_t activeAfter;  // -1 never
        int32_t model;        // the flush's model, the car being 902
        int32_t state;        // after the flush
        bool slotUsed;
        int32_t cancels;
    } cases[] = {
        {"its physics comes: listed as it stands", 2, -1, kAiSpawnFree, true, 0},
        {"its physics never comes: given up after 1 s", -1, -1, kAiSpawnFree, false, 1},
        {"another model's flush leaves it", -1, 901, kAiSpawnCreated, true, 0},
        {"the same model's flush", 0, 902, kAiSpawnFree, true, 0},
    };
    for (const auto& c : cases) {
        AiPool& pool = GetAiPool();
        pool.Init();
        CarState car;
        car.carId = 902;
        AiSpawnRequest& request = pool.request;
        request.state = kAiSpawnCreated;
        request.slot = pool.TakeSlot();
        request.car = &car;
        pool.slots[request.slot].loading = 1;
        const int32_t slot = request.slot;
        g_waits = 0;
        g_activeAfter = c.activeAfter;
        g_clock = 0.0f;
        request.clock = [] { return g_clock += 0.25f; };
        request.wait = [] { ++g_waits; };
        // The comparison is strict: 2 means active from the third wait, 0 from the first, and -1
        // never.
        request.isActive = [](const CarState&) { return g_activeAfter >= 0 && g_waits > g_activeAfter; };
        request.Flush(c.model);
        EXPECT_EQ(request.state, c.state) << c.what;
        EXPECT_EQ(pool.slots[slot].used != 0, c.slotUsed) << c.what;
        EXPECT_EQ(request.flushCancels, c.cancels) << c.what;
        // At a quarter second per clock reading, no more than four waits fit into the 1 s limit.
        EXPECT_LE(g_waits, 4) << c.what << ": the wait ends at 1.0 s";
        if (c.slotUsed && c.state == kAiSpawnFree) {
            EXPECT_EQ(pool.slots[slot].loading, 0) << c.what;
        }
        // The row for another model leaves its creation waiting, with a pointer to this pass's
        // car, so the request is cancelled before the car goes.
        request.Cancel();
        request.clock = nullptr;
        request.wait = nullptr;
        request.isActive = nullptr;
        // Each row expects its own number of cancels, so the count goes back to 0 for the next
        // one.
        request.flushCancels = 0;
    }
}

TEST_F(AiPoolSlotsTest, NoTrafficIsCreatedBeyondTheAllowedCount) {
    AiPool& pool = GetAiPool();
    const bool wasOn = pool.trafficSwitch;
    // The switch brings the allowed count to 0, so an empty pool with all its slots free must
    // still refuse.
    pool.trafficSwitch = false;
    qvMathMatrix m{};
    EXPECT_FALSE(pool.CreateTraffic(m, CRoadPos{}, 0)) << "the traffic switch off allows no car";
    EXPECT_EQ(pool.CountTraffic(), 0) << "no slot kept";
    pool.trafficSwitch = wasOn;
}

// The disable operations: every vehicle of the category goes now, the first listed first, marked
// removable, with the operation's reason (the police cars before the road blocks); the others stay listed.
std::vector<std::pair<const CAiVehicle*, std::string>> g_removed;

TEST_F(AiPoolSlotsTest, EachDisableOperationRemovesItsCategoryWithItsReason) {
    AiPool& pool = GetAiPool();
    // The road block is listed before both police cars, so the expected order 2, 6, 1 shows that
    // the operation takes the kinds in turn and does not simply follow the list.
    constexpr int32_t kKinds[] = {VEH_TRAFFIC, VEH_POLICE_DAM, VEH_POLICE, VEH_BOT, VEH_PARKED, VEH_OPPONENT, VEH_POLICE};
    constexpr int32_t kVehicles = static_cast<int32_t>(std::size(kKinds));
    const struct {
        const char* what;
        void (AiPool::*op)();
        std::vector<std::pair<int32_t, std::string>> removed;  // vehicle, reason
    } cases[] = {
        {"cops", &AiPool::DisableCops, {{2, "cops disabled"}, {6, "cops disabled"}, {1, "cop dams disabled"}}},
        {"bots", &AiPool::DisableBots, {{3, "bots disabled"}}},
        {"parked", &AiPool::DisableParked, {{4, "parked disabled"}}},
        {"opponents", &AiPool::DisableOpponents, {{5, "opponent disabled"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pool.Init();
        // The hook stands in for the real removal, as these local vehicles hold no pool slot. It
        // only records the calls, so the pool itself has to take the vehicle off its lists.
        pool.source.removeNow = [](CAiVehicle* v, const char* reason) { g_removed.emplace_back(v, reason); };
        g_removed.clear();
        CAiVehicle vehicles[kVehicles];
        for (int32_t i = 0; i < kVehicles; ++i) {
            vehicles[i].kind = kKinds[i];
            vehicles[i].removable = 0;
            pool.AddActive(&vehicles[i]);
        }
        (pool.*c.op)();
        std::vector<std::pair<const CAiVehicle*, std::string>> wanted;
        std::vector<bool> gone(kVehicles, false);
        for (const auto& [i, reason] : c.removed) {
            wanted.emplace_back(&vehicles[i], reason);
            gone[static_cast<size_t>(i)] = true;
            EXPECT_EQ(vehicles[i].removable, 1) << i;
        }
        EXPECT_EQ(g_removed, wanted);
        int32_t listed[VEH_NONE] = {};
        for (int32_t i = 0; i < kVehicles; ++i) {
            // What should remain is counted per kind: after the cops case traffic, bots, parked
            // cars and opponents have 1 each, and both police kinds have 0.
            listed[kKinds[i]] += gone[static_cast<size_t>(i)] ? 0 : 1;
        }
        for (int32_t kind = 0; kind < VEH_NONE; ++kind) {
            EXPECT_EQ(pool.ListCount(kind), listed[kind]) << "kind " << kind;
        }
        // This goes over all the vehicles, including those the operation already took off, so
        // RemoveActive has to accept one that is not listed.
        for (CAiVehicle& v : vehicles) {
            pool.RemoveActive(&v);
        }
        pool.source.removeNow = nullptr;
    }
}

// Two driving-behaviour vehicles on car-state slots 18 and 25 take turns, none named on every eighth
// frame; the plan's turn goes on every frame.
TEST_F(AiPoolSlotsTest, TheSchedulersTakeTurnsAndTheDrivingOneRestsEveryEighthFrame) {
    AiPool& pool = GetAiPool();
    CarState cars[2];
    // A turn is named by the car-state slot, not by the vehicle's place in the list, so the cars
    // are given slots that differ from their indices.
    cars[0].phys.slot = 18;
    cars[1].phys.slot = 25;
    CAiVehicle vehicles[2];
    for (int32_t i = 0; i < 2; ++i) {
        vehicles[i].kind = VEH_BOT;
        vehicles[i].naviValue = kAiNaviPath;  // the driving behaviour
        vehicles[i].planValue = 1;
        vehicles[i].car = &cars[i];
        pool.AddActive(&vehicles[i]);
    }
    std::vector<int32_t> driving, plan;
    for (int32_t frame = 0; frame < 16; ++frame) {
        // The schedulers choose from the lists, so the rebuild comes first, as in a frame.
        pool.RebuildLists();
        pool.StepSchedulers();
        driving.push_back(pool.drivingTurn);
        plan.push_back(pool.planTurn);
    }
    // The rest does not use up a turn: the seventh frame names 18, the eighth names none, and the
    // ninth goes on with 25. Sixteen frames cover two rests, the second one after 25.
    EXPECT_EQ(driving, (std::vector<int32_t>{18, 25, 18, 25, 18, 25, 18, -1, 25, 18, 25, 18, 25, 18, 25, -1}));
    EXPECT_EQ(plan, (std::vector<int32_t>{18, 25, 18, 25, 18, 25, 18, 25, 18, 25, 18, 25, 18, 25, 18, 25}));
    for (CAiVehicle& v : vehicles) {
        pool.RemoveActive(&v);
        v.car = nullptr;
    }
}


}  // namespace
