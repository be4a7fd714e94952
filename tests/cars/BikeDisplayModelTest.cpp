// The motorbike display model over generated banks on the null device: its node table and rider view,
// the fork and swing-arm geometry, its levels of detail, and the wheels, fork and arm following the
// car state's wheel records.

#include <gtest/gtest.h>

#include <cmath>

#include "DisplayModelFixture.h"
#include "cars/BikeDisplayModel.h"
#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderResourceSet.h"

namespace {

using namespace cars_test;

TEST(BikeGeometry, ForkAndArmAgainstTheirNodes) {
    auto at = [](float x, float y, float z) {
        qvMathMatrix m;
        qvMathMat44Identity(m);
        m.row[3] = qvMathVec{x, y, z, 1.0f};
        return m;
    };
    const qvMathMatrix rear = at(0, 0.3f, -0.7f), arm = at(0, 0.3f, -0.1f), front = at(0, 0.33f, 0.7f);
    qvMathMatrix fork = at(0, 0.6f, 0.6f);
    qvMathMatrixSetRotationX(fork, 0.5f);  // leaning forward: its y axis (cos, sin) against the world's up
    fork.row[3] = qvMathVec{0, 0.6f, 0.6f, 1.0f};
    struct Case {
        const qvMathMatrix *rear, *front, *arm, *fork;
        float armLength, armRest, forkUp, forkLength;
    };
    const float up = fork.row[1].y;
    for (const Case& c : {Case{&rear, &front, &arm, &fork, 0.6f, 2.0f * std::asin(0.3f / 1.2f), up, 0.33f / up},
                          Case{&rear, &front, nullptr, nullptr, 0.6f, 0.0f, 1.0f, 0.0f},  // the defaults
                          Case{&rear, &front, &rear, nullptr, 0.6f, 0.0f, 1.0f, 0.0f}}) {  // a zero-length arm
        const BikeGeometry g = BikeGeometry::Measure(c.rear, c.front, c.arm, c.fork);
        EXPECT_NEAR(g.armLength, c.armLength, 1e-5f);
        EXPECT_NEAR(g.armRest, c.armRest, 1e-5f);
        EXPECT_NEAR(g.forkUp, c.forkUp, 1e-5f);
        EXPECT_NEAR(g.forkLength, c.forkLength, 1e-5f);
    }
    // A rear wheel at height 0 rests at 0; one whose height passes twice the arm's length gives no NaN.
    const qvMathMatrix ground = at(0, 0.0f, -0.7f), groundArm = at(0, 0.0f, -0.1f), high = at(0, 1.0f, -0.7f),
                       justBelow = at(0, 0.9f, -0.7f);
    EXPECT_FLOAT_EQ(BikeGeometry::Measure(&ground, nullptr, &groundArm, nullptr).armRest, 0.0f);
    const BikeGeometry steep = BikeGeometry::Measure(&high, nullptr, &justBelow, nullptr);
    EXPECT_FALSE(std::isnan(steep.armRest));
    EXPECT_NEAR(steep.armRest, 3.1415927f, 1e-5f) << "the sine clamped to 1";
    qvMathMatrix sideways;
    qvMathMatrixSetRotationZ(sideways, 1.5707964f);  // a fork lying flat: no up component to divide by
    const BikeGeometry lying = BikeGeometry::Measure(&rear, &front, &arm, &sideways);
    EXPECT_FLOAT_EQ(lying.forkUp, 1.0f);
    EXPECT_FLOAT_EQ(lying.forkLength, 0.0f);
}

class BikeModel : public DisplayModelTest {
protected:
    void SetUp() override {
        DisplayModelTest::SetUp();
        const GDatabaseCarSummary* row = GetDatabaseService().FindRecord(kSampleBike);
        ASSERT_NE(row, nullptr);
        ASSERT_NE(row->bankName, nullptr);
        // The car's interior is given back so that the bike can borrow the one interior slot.
        CarResources* set = car->bankSet;
        service->ReleaseCarStateEx(car, false, false);
        service->ReleaseResources(set);
        car = nullptr;
        VehicleBankSpec spec;
        spec.bike = true;
        WriteBody(row->bankName, spec);
        InteriorBankSpec interior;
        interior.bike = true;
        WriteInterior(std::string(row->bankName) + "_I", interior);
        bike = service->CreateCar(kSampleBike, -1, -1, 0, false, kCarLoadNoSound | kCarLoadNoPhysics, true, nullptr,
                                  kCarCreateAiOpponent, -1, true);
        ASSERT_NE(bike, nullptr);
        m = dynamic_cast<BikeDisplayModel*>(bike->displayModel);
        ASSERT_NE(m, nullptr);
    }
    bool IsNamed(const qvRenderInstanceNode* node, int32_t bank, const char* name) {
        const qvRenderObjectBank& objects = m->banks[bank].objects;
        return node && node->instance && node->instance->object == objects.FindEntry(objects.objects, qvRenderHashName(name));
    }
    static bool Hidden(const qvRenderInstanceNode* node) { return VehicleDisplayModel::IsNodeHidden(node); }

    CarState* bike = nullptr;
    BikeDisplayModel* m = nullptr;
};

TEST_F(BikeModel, TheNodeTableAndTheRiderView) {
    ASSERT_TRUE(m->active);
    for (int32_t slot : {0, 3, 4, 6, 8, 10, 12, 13, 14, 15, 16}) {
        EXPECT_TRUE(IsNamed(m->nodes[slot].node, 0, kBikeNodeNames[slot])) << kBikeNodeNames[slot];
    }
    for (int32_t slot : {5, 7, 9, 11}) {
        EXPECT_EQ(m->nodes[slot].node, nullptr) << "PAD";
    }
    const qvRenderObjectBank& body = m->banks[0].objects;
    ASSERT_NE(m->rimSaved[0], nullptr);
    EXPECT_EQ(m->rimSaved[0]->object, body.FindEntry(body.objects, qvRenderHashName("D_RIM_F"))) << "under WHR_F";
    ASSERT_NE(m->rimSaved[1], nullptr);
    EXPECT_EQ(m->rimSaved[1]->object, body.FindEntry(body.objects, qvRenderHashName("D_RIM_R")));
    ASSERT_NE(m->rims[0], nullptr);
    EXPECT_EQ(m->rimDummies[0]->instance, m->rims[0]);
    for (int32_t slot = kBikeRiderView; slot < kBikeNodeCount; ++slot) {
        EXPECT_TRUE(IsNamed(m->nodes[slot].node, 1, kBikeNodeNames[slot])) << kBikeNodeNames[slot];
    }
    EXPECT_EQ(m->GetCockpitNode(), m->cockpit);
    EXPECT_NE(m->needles[0].node, nullptr) << "the needles are on the bars";
    EXPECT_EQ(m->nodes[24].instance->animMode, 2);
    EXPECT_TRUE(IsNamed(m->shadowWheels[0], 0, "S_WH_F"));
    EXPECT_NEAR(m->classFloats[kBikeArmLength], 0.6f, 1e-5f);
    EXPECT_NEAR(m->classFloats[kBikeArmRest], 2.0f * std::asin(0.33f / 1.2f), 1e-5f);
    EXPECT_NEAR(m->classFloats[kBikeForkLength], 0.33f, 1e-5f);
}

TEST_F(BikeModel, LevelsOfDetailShowTheRiderViewNearest) {
    m->lod = 4;
    m->ApplyLod();
    EXPECT_TRUE(Hidden(m->nodes[0].node));
    EXPECT_FALSE(Hidden(m->cockpit));
    m->lod = 3;
    m->ApplyLod();
    EXPECT_FALSE(Hidden(m->nodes[0].node));
    EXPECT_TRUE(Hidden(m->cockpit));
    EXPECT_FALSE(Hidden(m->nodes[kBikeFrontWheel].node));
    EXPECT_TRUE(Hidden(m->nodes[kBikeSimpleFront].node));
    m->lod = 1;
    m->ApplyLod();
    EXPECT_FALSE(Hidden(m->nodes[kNodeLowDetail].node));
    EXPECT_TRUE(Hidden(m->nodes[kBikeFrontWheel].node));
    EXPECT_FALSE(Hidden(m->nodes[kBikeSimpleRear].node));
}

TEST_F(BikeModel, BarsSteerTheForkRisesAndTheArmSwings) {
    bike->wheelCount = 2;
    float* front = bike->wheels[0].values;
    float* rear = bike->wheels[1].values;
    front[1] = 0.3f;   // steering
    front[0] = 10.0f;  // angular speed
    rear[4] = 0.1f;    // the rear suspension
    m->UpdateWheels(*bike, 0.1f);
    EXPECT_FLOAT_EQ(front[10], 0.5f) << "half the angular speed times dt";
    qvMathMatrix steer;
    qvMathMatrixSetRotationY(steer, 0.3f);
    EXPECT_NEAR(m->nodes[kBikeBars].node->local.row[0].z, steer.row[0].z, 1e-5f);
    EXPECT_NEAR(m->nodes[kBikeBarsView].node->local.row[0].z, steer.row[0].z, 1e-5f);
    const float s = bike->GetBoxSize()[1] * 0.5f;
    EXPECT_NEAR(m->nodes[kBikeFork].node->local.row[3].y,
                m->nodes[kBikeFork].base.row[3].y + s / m->classFloats[kBikeForkUp] - m->classFloats[kBikeForkLength], 1e-5f);
    const float swing = std::asin(std::fmin(1.0f, (s + 0.1f) / m->classFloats[kBikeArmLength])) - m->classFloats[kBikeArmRest];
    EXPECT_NEAR(std::fabs(m->nodes[kBikeArm].node->local.row[1].z), std::fabs(std::sin(swing)), 1e-4f);
    EXPECT_NEAR(m->nodes[kBikeArm].node->local.row[1].y, std::cos(swing), 1e-4f);
    EXPECT_FLOAT_EQ(m->nodes[kBikeArm].instance->animTime, rear[10]);
}

}  // namespace
