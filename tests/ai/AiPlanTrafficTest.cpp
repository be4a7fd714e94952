// The traffic plan over the road writer's test network: road 2 runs into the T junction 3 (roads 2, 3
// and 4), road 3 ends at the dead end 4, road 4 runs on to the four-way junction 5 (roads 4 to 7), and
// road 1 starts at the dead end 1; and the weights of the exits.

#include <gtest/gtest.h>

#include "TestRoadNetworkInstall.h"
#include "ai/CAiPlanTraffic.h"
#include "ai/CAiVehicle.h"
#include "ai/GS_AI.h"
#include "qvStore/qvStore.h"
#include "world/RoadDataCache.h"
#include "world/RoadPlayerAccess.h"

namespace {

class AiPlanTrafficTest : public ::testing::Test, protected TestRoadNetworkInstall {
protected:
    void SetUp() override {
        GetAIService();  // made before the test network is installed: its graph is not the game's then
        Install();
    }
    void TearDown() override {
        plan.Stop();
        Remove();
    }
    // The vehicle starts on the road at U 0.5, driving in the direction.
    void StartOn(int32_t kind, int32_t road, int32_t direction) {
        vehicle.kind = kind;
        vehicle.behaviorValue = 2;
        CRoad::UToSegmentPos(graph->GetRoad(road)->GetData(), 0.5f, &vehicle.startRoad);
        vehicle.startRoad.SetDirection(direction, true);
        plan.Start(&vehicle);
    }
    static CJunction* EndJunction(const CRoadPos& to) { return to.road->GetJunction(to.direction == 1 ? 1 : 0); }
    static CJunction* StartJunction(const CRoadPos& from) { return from.road->GetJunction(from.direction == 1 ? 0 : 1); }

    CAiVehicle vehicle;
    CAiPlanTraffic plan;
};

// From road 2 toward junction 3 every exit starts there; from road 4 toward it, road 2 leaves it
// backwards (junction 3 is its end). Several seeds take both choices.
TEST_F(AiPlanTrafficTest, ATrafficCarKeepsTwoLegsFromJunctionToJunction) {
    struct Start {
        int32_t road, direction;
    };
    int32_t backwards = 0;
    for (const Start start : {Start{2, 1}, Start{4, 0}}) {
        for (uint32_t seed = 1; seed <= 8; ++seed) {
            vehicle.seed = seed;
            StartOn(VEH_TRAFFIC, start.road, start.direction);
            ASSERT_EQ(plan.GetCapacity(), kAiTrafficPlanLegs);
            ASSERT_EQ(plan.GetLegCount(), 2);
            CRoadPos from, to, nextFrom, nextTo;
            ASSERT_TRUE(plan.GetCurrentLeg(from, to));
            EXPECT_EQ(from.road->GetId(), start.road);
            EXPECT_FLOAT_EQ(from.t, vehicle.startRoad.t) << "from the start position";
            EXPECT_EQ(to.t, 1.0f);
            int32_t advanced = 0;
            for (int32_t step = 0; step < 12; ++step) {
                ASSERT_TRUE(plan.GetCurrentLeg(from, to)) << step;
                if (!plan.GetNextLeg(nextFrom, nextTo)) {
                    // Only a dead end leaves the ring short.
                    EXPECT_EQ(EndJunction(to)->GetSlotCount(), 1) << step;
                    EXPECT_EQ(plan.GetLegCount(), 1);
                    break;
                }
                EXPECT_NE(nextFrom.road, to.road) << "never back along the road it came by, step " << step;
                EXPECT_EQ(StartJunction(nextFrom), EndJunction(to)) << "the next leg leaves where this one ends, step " << step;
                EXPECT_EQ(nextFrom.t, 0.0f);
                EXPECT_EQ(nextTo.t, 1.0f);
                backwards += nextFrom.direction == 0 ? 1 : 0;
                plan.AdvanceLeg();
                ++advanced;
                CRoadPos f, t;
                ASSERT_TRUE(plan.GetCurrentLeg(f, t)) << step;
                EXPECT_TRUE(f.IsNear(nextFrom, 0.0f)) << "the next leg became the current one, step " << step;
                EXPECT_LE(plan.GetLegCount(), 2);
            }
            EXPECT_GE(advanced, 1);
        }
    }
    EXPECT_GT(backwards, 0) << "some legs leave by a road's end";
}

TEST_F(AiPlanTrafficTest, LegsBeyondTheCountAreEmpty) {
    StartOn(VEH_TRAFFIC, 2, 1);
    CRoadPos from, to;
    EXPECT_FALSE(plan.GetLeg(2, from, to));
    EXPECT_TRUE(from.IsEmpty());
    EXPECT_TRUE(to.IsEmpty());
    EXPECT_FALSE(plan.GetLeg(-1, from, to));
    CAiPlanTraffic idle;
    EXPECT_FALSE(idle.GetCurrentLeg(from, to)) << "never started";
    EXPECT_EQ(idle.GetLegCount(), 0);
    idle.AdvanceLeg();
    EXPECT_EQ(idle.GetLegCount(), 0);
}

TEST_F(AiPlanTrafficTest, ADeadEndEndsTheRingEarly) {
    StartOn(VEH_POLICE, 1, 0);  // toward the dead end 1
    EXPECT_EQ(plan.GetCapacity(), kAiOtherPlanLegs);
    EXPECT_EQ(plan.GetLegCount(), 1);
    CRoadPos from, to;
    ASSERT_TRUE(plan.GetCurrentLeg(from, to));
    EXPECT_EQ(to.road->GetId(), 1);
    EXPECT_FALSE(plan.GetNextLeg(from, to));
    plan.AdvanceLeg();
    EXPECT_EQ(plan.GetLegCount(), 0);
}

// Road 1 (200 m) ends at junction 2, whose only other road is road 2: locked for the player, the first
// leg stops the hold distance (the police's capture distance) before it.
TEST_F(AiPlanTrafficTest, TheFirstLegStopsShortOfALockedJunction) {
    const RoadPlayerAccess saved = RoadGetPlayerAccess();
    const float hold = GetAIService().config.police.PoliceCaptureDistance;
    for (bool locked : {false, true}) {
        RoadPlayerAccess access;
        if (locked) {
            access.isLockGroupUnlocked = [](int32_t) { return false; };
        }
        RoadSetPlayerAccess(access);
        StartOn(VEH_TRAFFIC, 1, 1);
        CRoadPos from, to;
        ASSERT_TRUE(plan.GetCurrentLeg(from, to)) << locked;
        const float u = CRoad::SegmentPosToU(graph->GetRoad(1)->GetData(), to);
        EXPECT_NEAR(u * 200.0f, locked ? 200.0f - hold : 200.0f, 0.05f) << locked;
    }
    RoadSetPlayerAccess(saved);
}

TEST_F(AiPlanTrafficTest, RedirectingTheNextLeg) {
    StartOn(VEH_TRAFFIC, 2, 1);  // toward the T junction 3
    for (int32_t road : {3, 4, 3}) {
        plan.RedirectNextLeg(road);
        CRoadPos from, to;
        ASSERT_TRUE(plan.GetNextLeg(from, to)) << road;
        EXPECT_EQ(from.road->GetId(), road);
        EXPECT_EQ(StartJunction(from)->GetId(), 3);
        ASSERT_TRUE(plan.GetCurrentLeg(from, to));
        EXPECT_EQ(from.road->GetId(), 2) << "the current leg stays";
    }
    plan.RedirectNextLeg(7);  // not an exit of junction 3
    CRoadPos from, to;
    ASSERT_TRUE(plan.GetNextLeg(from, to));
    EXPECT_EQ(from.road->GetId(), 3);
}

// The plan stream: four road positions; what does not name a place of the network reads as no leg.
TEST_F(AiPlanTrafficTest, ThePlanStream) {
    StartOn(VEH_TRAFFIC, 2, 1);
    qvStore out;
    out.begin_write(0);
    plan.Write(&out);
    ASSERT_FALSE(out.has_error());
    std::vector<uint8_t> bytes(out.data, out.data + out.size);
    auto readBack = [](std::vector<uint8_t> message, CAiPlanTraffic& into) {
        qvStore in;
        in.set_external_buffer(message.data(), static_cast<int>(message.size()) + 1);
        in.size = static_cast<int32_t>(message.size());
        in.begin_read();
        into.Read(&in);
    };
    CAiVehicle other;
    other.kind = VEH_TRAFFIC;
    CAiPlanTraffic copy;
    copy.Start(&other);
    readBack(bytes, copy);
    ASSERT_EQ(copy.GetLegCount(), 2);
    for (int32_t leg = 0; leg < 2; ++leg) {
        CRoadPos a0, a1, b0, b1;
        plan.GetLeg(leg, a0, a1);
        copy.GetLeg(leg, b0, b1);
        EXPECT_TRUE(a0.road == b0.road && a0.IsNear(b0, 0.0f) && a1.IsNear(b1, 0.0f)) << leg;
    }
    // A road unknown to the graph (the first position's id, big-endian after the message id) and a
    // truncated stream.
    std::vector<uint8_t> hostile = bytes;
    hostile[2] = 0x03;
    hostile[3] = 0xE7;
    readBack(hostile, copy);
    EXPECT_EQ(copy.GetLegCount(), 1) << "the first leg is left out";
    CRoadPos from, to;
    ASSERT_TRUE(copy.GetLeg(0, from, to));
    EXPECT_NE(from.road, nullptr);
    readBack(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 7), copy);
    EXPECT_EQ(copy.GetLegCount(), 0);
    copy.Stop();
}

// The exits' weights at a junction: an exit of two lanes into a zone where the car's model does not drive,
// and two of one lane into zones where it does (one of them twice as dense).
TEST(AiPlanExitWeightsTest, ByLanesZoneDensitiesAndTheModelsFrequency) {
    const AiPlanExitChoice driven[3] = {{2.0f, 10.0f, 0.0f}, {1.0f, 20.0f, 0.5f}, {1.0f, 10.0f, 0.5f}};
    const AiPlanExitChoice unknownModel[3] = {{2.0f, 10.0f, 0.0f}, {1.0f, 20.0f, 0.0f}, {1.0f, 10.0f, 0.0f}};
    const AiPlanExitChoice emptyZones[3] = {{2.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.5f}, {1.0f, 0.0f, 0.5f}};
    struct Case {
        const char* what;
        const AiPlanExitChoice* exits;
        bool police, dense;
        float weights[3];
    };
    const Case cases[] = {
        {"the model's frequency shares the lanes, times the densities", driven, false, false, {0.0f, 10.0f, 5.0f}},
        {"the police: lanes times densities", driven, true, false, {20.0f, 20.0f, 10.0f}},
        {"a model with no frequency in the exits' zones: lanes times densities", unknownModel, false, false,
         {20.0f, 20.0f, 10.0f}},
        {"dense traffic serves every zone: no densities", driven, true, true, {2.0f, 1.0f, 1.0f}},
        {"zones that want no traffic: no densities", emptyZones, false, false, {0.0f, 0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        float weights[3] = {-1.0f, -1.0f, -1.0f};
        AiPlanExitWeights(c.exits, 3, c.police, c.dense, weights);
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(weights[i], c.weights[i]) << c.what << ", exit " << i;
        }
    }
}

}  // namespace
