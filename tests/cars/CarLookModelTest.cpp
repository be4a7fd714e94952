// A car made from its look (the sample island's body) seen through its display model on the null
// device: the body carries its glass and lamps, each hub stands where the look puts the wheel with its
// wheel, rim and tyre under it, the wheels turn with their speed, both front wheels steer the same way
// as the physics turns them, and the hubs stand at the heights the physics read-back gives.

#include <gtest/gtest.h>

#include <cmath>

#include "DisplayModelFixture.h"
#include "cars/CarDisplayModel.h"
#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRenderInstance.h"
#include "vehiclebankwriter/CarLook.h"

namespace {

using namespace cars_test;

class CarLookModel : public DisplayModelTest {
protected:
    void SetUp() override {
        DisplayModelTest::SetUp();
        std::string error;
        const ByteBuffer rim = BuildLookRimBank(look, &error);
        ASSERT_FALSE(rim.empty()) << error;
        for (const char* name : {"rim/Sport/Star_F", "rim/Sport/Star_R", "rim/Sport/Mesh_FR"}) {
            WriteBank(name, rim);
        }
        VehicleBankSpec body;
        body.look = look;
        ASSERT_NO_FATAL_FAILURE(Remake(kSampleCar, body, InteriorBankSpec{}));
        car->wheelCount = 4;
    }
    CarDisplayModel* Car() { return static_cast<CarDisplayModel*>(model); }
    const qvMathMatrix& World(int32_t slot) { return model->nodes[slot].node->instance->matrix; }
    // Whether `node` lies in the subtree of `root`.
    static bool Under(const qvRenderInstanceNode* root, const qvRenderInstanceNode* node) {
        const qvRenderInstanceNode* n = root ? root->next : nullptr;
        for (int32_t i = 1; n && i <= root->descendants; ++i, n = n->next) {
            if (n == node) {
                return true;
            }
        }
        return false;
    }
    // Every wheel record at this speed and steering, its hub at the look's height plus `lift`.
    void Drive(float speed, float steer, float lift) {
        for (int32_t i = 0; i < 4; ++i) {
            car->SetWheelReading(i, speed, i < 2 ? steer : 0.0f, look.hubs[i][1] + lift);
        }
        Car()->UpdateWheels(*car, 0.02f);
    }

    CarLook look;
};

TEST_F(CarLookModel, TheBodyCarriesGlassAndLampsAndEachHubItsWheelRimAndTyre) {
    CarDisplayModel* m = Car();
    ASSERT_TRUE(m->installed);
    EXPECT_TRUE(m->glass.Valid()) << "the body's glass";
    for (const char* lamp : {"GLASS", "LGT_FL", "LGT_FR", "LGT_RL", "LGT_RR", "FLARE", "PAINT"}) {
        EXPECT_NE(m->banks[0].FindMaterial(lamp), nullptr) << lamp;
    }
    // The flares of the headlights (letter L) and stop lights (letter S), by corner RL, RR, FL, FR.
    EXPECT_NE(m->lightDummies[2][0], nullptr) << "FA_L_FL";
    EXPECT_NE(m->lightDummies[3][0], nullptr) << "FA_L_FR";
    EXPECT_NE(m->lightDummies[0][2 * 3], nullptr) << "FA_S_RL";
    EXPECT_NE(m->lightDummies[1][2 * 3], nullptr) << "FA_S_RR";
    Drive(0.0f, 0.0f, 0.0f);
    for (int32_t i = 0; i < kModelWheelMax; ++i) {
        const qvRenderInstanceNode* hub = m->nodes[kCarHubFirst + i].node;
        const qvRenderInstanceNode* wheel = m->nodes[kNodeFirstWheel + i].node;
        ASSERT_NE(hub, nullptr) << i;
        ASSERT_NE(wheel, nullptr) << i;
        EXPECT_TRUE(Under(hub, wheel)) << "the wheel turns with its hub " << i;
        EXPECT_TRUE(Under(hub, m->nodes[kCarSimpleWheelFirst + i].node)) << "and so does the simple wheel " << i;
        ASSERT_NE(m->rims[i], nullptr) << i;
        EXPECT_TRUE(Under(wheel, m->rimDummies[i])) << "the rim turns with its wheel " << i;
        ASSERT_NE(m->tyres[i], nullptr) << i;
        EXPECT_TRUE(Under(wheel, m->tyreDummies[i])) << "the tyre turns with its wheel " << i;
        // The car stands at the origin: the hub and its wheel where the look puts the wheel.
        const qvMathVec at = World(kNodeFirstWheel + i).row[3];
        const qvMathVec pose = car->GetWorldTransform()->row[3];
        EXPECT_NEAR(at.x - pose.x, look.hubs[i][0], 1e-4f) << i;
        EXPECT_NEAR(at.y - pose.y, look.hubs[i][1], 1e-4f) << i;
        EXPECT_NEAR(at.z - pose.z, look.hubs[i][2], 1e-4f) << i;
    }
}

TEST_F(CarLookModel, WheelsRollForwardAndBothFrontWheelsSteerAsThePhysicsTurnsThem) {
    const int32_t wheels[4] = {kNodeFirstWheel, kNodeFirstWheel + 1, kNodeFirstWheel + 2, kNodeFirstWheel + 3};
    // Rolling forward (+z) the top of each wheel leans forward, the same on both sides.
    Drive(1.0f, 0.0f, 0.0f);
    for (int32_t slot : wheels) {
        EXPECT_GT(World(slot).row[1].z, 0.01f) << slot;
        EXPECT_NEAR(World(slot).row[1].z, World(wheels[0]).row[1].z, 1e-4f) << slot;
    }
    // Steered by 0.3: the physics turns a wheel's axle (its x axis) by a rotation about y of 0.3.
    qvMathMatrix turn;
    qvMathMatrixSetRotationY(turn, 0.3f);
    Drive(0.0f, 0.3f, 0.0f);
    for (int32_t i = 0; i < 2; ++i) {
        const qvMathVec axle = World(wheels[i]).row[0];
        const float cross = axle.x * turn.row[0].z - axle.z * turn.row[0].x;
        EXPECT_NEAR(cross, 0.0f, 1e-3f) << "front wheel " << i << " steers along the physics' axle";
        EXPECT_NEAR(axle.y, 0.0f, 1e-3f) << i;
    }
    for (int32_t i = 2; i < 4; ++i) {
        EXPECT_NEAR(World(wheels[i]).row[0].z, 0.0f, 1e-4f) << "the rear wheels are not steered";
    }
}

TEST_F(CarLookModel, HubsStandAtTheHeightsOfTheReadBack) {
    for (float lift : {0.05f, -0.08f}) {
        Drive(0.0f, 0.0f, lift);
        for (int32_t i = 0; i < kModelWheelMax; ++i) {
            const float y = World(kCarHubFirst + i).row[3].y - car->GetWorldTransform()->row[3].y;
            EXPECT_NEAR(y, look.hubs[i][1] + lift, 1e-4f) << "wheel " << i << " lifted by " << lift;
        }
    }
}

}  // namespace
