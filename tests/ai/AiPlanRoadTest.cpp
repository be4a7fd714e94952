// The road plan over the road writer's test network (road 1 runs straight from (0, 0, 100) to
// (200, 0, 100); road 2 runs into the T junction 3): the car's localisation gives the road it keeps to,
// from end to end in its way; in a junction the road it had is kept.

#include <gtest/gtest.h>

#include "TestRoadNetworkInstall.h"
#include "ai/CAiPlanRoad.h"
#include "ai/CAiVehicle.h"
#include "ai/GS_AI.h"
#include "cars/CarState.h"
#include "world/RoadDataCache.h"

namespace {

// Each test writes a localisation straight into the car, lets the plan read it through the
// vehicle, and checks the leg that comes back as a pair of road positions. No driving is
// simulated, so Localise has to come before the update that should see it. The last test goes
// through the vehicle's own plan instead of the fixture's.
class AiPlanRoadTest : public ::testing::Test, protected TestRoadNetworkInstall {
protected:
    void SetUp() override {
        GetAIService();
        Install();
        vehicle.car = &car;
    }
    void TearDown() override {
        // Stopped while the car and the test graph are still there, since the plan's positions
        // point to roads of that graph.
        plan.Stop();
        vehicle.car = nullptr;
        Remove();
    }
    // Starts from a blank localisation so that no flag of an earlier call survives. The id names a
    // junction when the kind is in-junction.
    void Localise(uint32_t kind, int32_t id, float u0, float u1, bool forward) {
        car.localisation = CarLocalisation{};
        car.localisation.flags = kind | (forward ? kCarLocalisationDirectionBit : 0u);
        car.localisation.road = id;
        car.localisation.along[0] = u0;
        car.localisation.along[1] = u1;
    }
    float U(const CRoadPos& p) const { return CRoad::SegmentPosToU(p.road->GetData(), p); }

    CarState car;
    CAiVehicle vehicle;
    CAiPlanRoad plan;
};

TEST_F(AiPlanRoadTest, TheLegRunsOverTheWholeRoadInTheCarsWay) {
    const struct {
        int32_t road;
        bool forward;
    } cases[] = {{1, true}, {1, false}, {2, true}};
    for (const auto& c : cases) {
        Localise(kCarLocalisationOnRoad, c.road, 0.4f, 0.5f, c.forward);
        plan.Start(&vehicle);
        plan.Update(0.0f, 0.0f);
        CRoadPos from, to;
        ASSERT_TRUE(plan.GetCurrentLeg(from, to)) << c.road;
        EXPECT_EQ(from.road, graph->GetRoad(c.road));
        EXPECT_EQ(to.road, from.road);
        // Direction 1 runs toward U 1, so the backward case starts at U 1 and ends at U 0.
        EXPECT_EQ(from.direction, c.forward ? 1 : 0);
        EXPECT_EQ(to.direction, from.direction);
        EXPECT_NEAR(U(from), c.forward ? 0.0f : 1.0f, 1e-4f) << c.road;
        EXPECT_NEAR(U(to), c.forward ? 1.0f : 0.0f, 1e-4f) << c.road;
        EXPECT_NEAR(U(plan.GetCarPosition()), 0.45f, 1e-3f) << "the middle of the car's U interval";
        EXPECT_EQ(plan.GetLegCount(), 1);
        // The failed calls overwrite both positions, so the checks on the current leg have to come
        // first.
        EXPECT_FALSE(plan.GetNextLeg(from, to));
        EXPECT_FALSE(plan.GetLeg(2, from, to));
        EXPECT_TRUE(from.IsEmpty() && to.IsEmpty());
        plan.AdvanceLeg();
        EXPECT_EQ(plan.GetLegCount(), 1) << "the road plan does not advance";
        plan.Stop();
    }
}

TEST_F(AiPlanRoadTest, InAJunctionTheRoadItHadIsKeptAndWithoutOneNothingIsPlanned) {
    plan.Start(&vehicle);
    EXPECT_EQ(plan.GetLegCount(), 0);
    Localise(kCarLocalisationOnRoad, 2, 0.9f, 0.95f, true);
    plan.Update(0.0f, 0.0f);
    // The 3 is a junction here, not road 3. The direction bit is now clear, yet the leg below
    // keeps direction 1 from road 2.
    Localise(kCarLocalisationInJunction, 3, 0.0f, 0.0f, false);
    plan.Update(0.0f, 0.0f);
    CRoadPos from, to;
    ASSERT_TRUE(plan.GetCurrentLeg(from, to));
    EXPECT_EQ(from.road, graph->GetRoad(2));
    EXPECT_EQ(from.direction, 1);
    plan.Reset(true);
    EXPECT_EQ(plan.GetLegCount(), 0);
    EXPECT_FALSE(plan.GetCurrentLeg(from, to));
}

TEST_F(AiPlanRoadTest, AVehicleWithPlanSixDrivesTheRoadPlan) {
    Localise(kCarLocalisationOnRoad, 1, 0.2f, 0.3f, true);
    vehicle.SetPlan(6);
    EXPECT_EQ(vehicle.GetPlan(), &vehicle.planRoad);
    CRoadPos from, to;
    EXPECT_TRUE(vehicle.GetPlan()->GetCurrentLeg(from, to)) << "the plan's first update already gives its leg";
    // TearDown stops only the fixture's plan, so the vehicle's own is dropped here, before the
    // network goes.
    vehicle.SetPlan(kAiPlanNone);
}

}  // namespace
