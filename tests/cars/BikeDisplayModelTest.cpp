// The motorbike display model over generated banks on the null device: its node table and rider view,
// the fork and swing-arm geometry, its levels of detail, and the wheels, fork and arm following the
// car state's wheel records.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "DisplayModelFixture.h"
#include "cars/BikeDisplayModel.h"
#include "cars/CarDisplayTuning.h"
#include "cars/CarHooks.h"
#include "cars/CarResources.h"
#include "cars/GSCarCommon.h"
#include "cars/GServiceCarDisplay.h"
#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderResourceSet.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvSys/qvSysBytes.h"
#include "vehiclebankwriter/CommonCarBankWriter.h"
#include "world/WorldRenderScene.h"

namespace {

using namespace cars_test;

TEST(BikeGeometry, ForkAndArmAgainstTheirNodes) {
    auto at = [](float x, float y, float z) {
        qvMathMatrix m;
        qvMathMat44Identity(m);
        m.row[3] = qvMathVec{x, y, z, 1.0f};
        return m;
    };
    // The arm pivot is 0.6 ahead of the rear axle at the same height, so the arm is 0.6 long. Its
    // rest angle is the one whose chord at that radius is the axle's height of 0.3: 2 x asin(0.3 /
    // 1.2) = 0.505.
    const qvMathMatrix rear = at(0, 0.3f, -0.7f), arm = at(0, 0.3f, -0.1f), front = at(0, 0.33f, 0.7f);
    qvMathMatrix fork = at(0, 0.6f, 0.6f);
    qvMathMatrixSetRotationX(fork, 0.5f);  // leaning forward: its y axis (cos, sin) against the world's up
    fork.row[3] = qvMathVec{0, 0.6f, 0.6f, 1.0f};
    struct Case {
        const qvMathMatrix *rear, *front, *arm, *fork;
        float armLength, armRest, forkUp, forkLength;
    };
    // The cosine of 0.5 is 0.878, so the leaning fork has to be 0.33 / 0.878 = 0.376 long to cover
    // the front axle's height of 0.33.
    const float up = fork.row[1].y;
    // Without an arm, or with one of no length, the arm falls back to 0.6 long and rest 0; without
    // a fork, to up 1 and length 0. These keep the later divisions by arm length and fork up away
    // from 0.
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
    // The arm is 0.1 long against an axle height of 1, so the sine would be 1 / 0.2 = 5. Clamped
    // to 1 it gives 2 x asin(1), which is pi.
    const BikeGeometry steep = BikeGeometry::Measure(&high, nullptr, &justBelow, nullptr);
    EXPECT_FALSE(std::isnan(steep.armRest));
    EXPECT_NEAR(steep.armRest, 3.1415927f, 1e-5f) << "the sine clamped to 1";
    qvMathMatrix sideways;
    // A quarter turn about z leaves the fork's y axis with an up part near 0, and 0.33 divided by
    // that would be huge; the defaults 1 and 0 take its place.
    qvMathMatrixSetRotationZ(sideways, 1.5707964f);  // a fork lying flat: no up component to divide by
    const BikeGeometry lying = BikeGeometry::Measure(&rear, &front, &arm, &sideways);
    EXPECT_FLOAT_EQ(lying.forkUp, 1.0f);
    EXPECT_FLOAT_EQ(lying.forkLength, 0.0f);
}

class BikeModel : public DisplayModelTest {
protected:
    void SetUp() override {
        DisplayModelTest::SetUp();
        // A fatal failure inside ReplaceByBike returns from that helper alone; the wrapper ends
        // SetUp as well. car and model are read after it, since they must be the bike's.
        ASSERT_NO_FATAL_FAILURE(ReplaceByBike());
        bike = car;
        m = dynamic_cast<BikeDisplayModel*>(model);
        ASSERT_NE(m, nullptr);
    }
    bool IsNamed(const qvRenderInstanceNode* node, int32_t bank, const char* name) {
        const qvRenderObjectBank& objects = m->banks[bank].objects;
        // Compares the object pointer with the bank's own entry for the name's hash, so the node
        // must come from that bank; a null node or instance gives false.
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
    // The rim dummy ends up showing the rim that was loaded, while rimSaved keeps the bank's own
    // instance that stood there; the checks tell the two apart.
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
    // lod is set by hand and ApplyLod turns it into hidden nodes: 4 shows the rider view, 3 the
    // body with its full wheels, 1 the low-detail body with the simple wheels. The steps run on
    // one model, so a level must also undo what the one before it showed.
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
    // s plays the part of the wheel's height against the body. The fork moves by s / up less its
    // length at rest, so it stays at its base position when s equals the height it was measured
    // at.
    const float s = bike->GetBoxSize()[1] * 0.5f;
    EXPECT_NEAR(m->nodes[kBikeFork].node->local.row[3].y,
                m->nodes[kBikeFork].base.row[3].y + s / m->classFloats[kBikeForkUp] - m->classFloats[kBikeForkLength], 1e-5f);
    // The rear adds its suspension value of 0.1 to s. The quotient is held at 1, as asin has no
    // value beyond it, and the rest angle is taken off to leave the swing from the modelled pose.
    const float swing = std::asin(std::fmin(1.0f, (s + 0.1f) / m->classFloats[kBikeArmLength])) - m->classFloats[kBikeArmRest];
    EXPECT_NEAR(std::fabs(m->nodes[kBikeArm].node->local.row[1].z), std::fabs(std::sin(swing)), 1e-4f);
    EXPECT_NEAR(m->nodes[kBikeArm].node->local.row[1].y, std::cos(swing), 1e-4f);
    EXPECT_FLOAT_EQ(m->nodes[kBikeArm].instance->animTime, rear[10]);
}

// The body and the rider view take the bike's lean and wheelie from the car state: each node's world
// matrix is its base times the lean pose times the chassis matrix; upright (the identity) it is the chassis.
TEST_F(BikeModel, TheBodyAndTheRiderViewLeanAndWheelieWithTheLeanPose) {
    bike->wheelCount = 2;
    qvMathMatrix world;
    qvMathMatrixSetRotationY(world, 0.7f);
    world.row[3] = qvMathVec{5.0f, 1.0f, -2.0f, 1.0f};
    bike->motion.matrices[1] = world;
    qvMathMatrix lean, wheelie, identity;
    qvMathMatrixSetRotationZ(lean, -0.4f);
    lean.row[3] = qvMathVec{0.1f, -0.05f, 0.0f, 1.0f};
    qvMathMatrixSetRotationX(wheelie, 0.3f);
    wheelie.row[3] = qvMathVec{0.0f, 0.2f, 0.4f, 1.0f};
    qvMathMat44Identity(identity);
    for (const qvMathMatrix* pose : {&lean, &wheelie, &identity}) {
        // The poses are set one after another on one bike with a time step of 0, so a pose must
        // replace the last one and not add to it.
        bike->phys.leanPose = *pose;
        m->UpdateWheels(*bike, 0.0f);
        qvMathMatrix placed;
        // Vectors are rows, so the left factor acts first: a node's base, then the lean pose, then
        // the chassis matrix. Swapping the last two would lean the bike about the world's axes
        // instead of its own.
        qvMathMatrixMultiply(placed, *pose, world);
        for (int32_t slot : {kNodeRoot, kBikeRiderView}) {
            ASSERT_NE(m->nodes[slot].instance, nullptr) << slot;
            qvMathMatrix expected;
            qvMathMatrixMultiply(expected, m->nodes[slot].base, placed);
            for (int32_t row = 0; row < 4; ++row) {
                for (int32_t col = 0; col < 3; ++col) {
                    EXPECT_NEAR((&m->nodes[slot].instance->matrix.row[row].x)[col], (&expected.row[row].x)[col], 1e-5f)
                        << "slot " << slot << " row " << row << " col " << col;
                }
            }
        }
    }
}

// A bike whose rim files are missing shows the default bike rims, each end its own, and its front handle
// remembers the fall-back.
TEST_F(BikeModel, AMissingRimFileShowsTheDefaultBikeRims) {
    const uint8_t* record = m->rimRecord;
    ASSERT_NE(record, nullptr);
    const CarRimNames names = GetRimNames(GetDatabaseService(), record);
    ASSERT_NE(names.folder, nullptr);
    ASSERT_STRNE(names.front, names.rear) << "a front and a rear bank of their own";
    // The record still names the removed files, so SetRims must fail on them and turn to the
    // default banks written below, front and rear from files of their own.
    std::filesystem::remove(DataRoot() + "Vehicules/rim/" + names.folder + "/" + names.front + ".bnk");
    std::filesystem::remove(DataRoot() + "Vehicules/rim/" + names.folder + "/" + names.rear + ".bnk");
    WritePart("rim/Vantor/Strale_F_01");
    WritePart("rim/Vantor/Strale_R_01");
    m->rimRecord = nullptr;  // the same record again would change nothing
    m->SetRims(record);
    ASSERT_NE(m->handles[2], nullptr);
    ASSERT_NE(m->handles[2]->handle, nullptr);
    ASSERT_NE(m->handles[3]->handle, nullptr);
    EXPECT_EQ(m->handles[2]->handle->defaulted, 1);
    EXPECT_STREQ(m->handles[2]->handle->GetResourceName(), "rim\\Vantor\\Strale_F_01");
    EXPECT_STREQ(m->handles[3]->handle->GetResourceName(), "rim\\Vantor\\Strale_R_01");
    ASSERT_NE(m->rims[0], nullptr);
    ASSERT_NE(m->rims[1], nullptr);
    EXPECT_EQ(m->rimDummies[0]->instance, m->rims[0]);
}

// The rider's helmet of the common car data, and the two views: the world's and the helmet's second
// one, each a scene of its own camera on the null device.
class BikeHelmet : public BikeModel {
protected:
    void SetUp() override {
        BikeModel::SetUp();
        CommonCarBankDesc desc;
        std::string error;
        ASSERT_TRUE(AddCommonCarHelmet(desc, 0xFF303038u, &error)) << error;
        ByteBuffer bank;
        ASSERT_TRUE(BuildCommonCarBank(desc, bank, &error)) << error;
        // The common bank must be on disk before Init reads it, and the helmet is made from that
        // data, so CreateHelmet comes after Init.
        Write(DataRoot() + "Vehicules/common_Car.bnk", bank);
        ASSERT_TRUE(GetCarCommonService().Init(nullptr));
        display->CreateHelmet();
        ASSERT_NE(display->helmet, nullptr);
        first.SetProjection(kRenderCameraFov, 4.0f / 3.0f);
        first.SetFromEyeTarget(qvMathVec{3.0f, 2.0f, 5.0f, 1.0f}, qvMathVec{0.0f, 1.0f, 0.0f, 1.0f});
        ASSERT_TRUE(world.Setup(&first, &viewport, nullptr, 0, "World", 0, true, nullptr));
        ASSERT_TRUE(helmet.Setup(&second, &viewport, nullptr, 0, "Helmet", 0, true, nullptr));
        SetWorldRenderScene(&world);
        SetHelmetRenderScene(&helmet);
        g_player = bike;
        CarHooks hooks;
        // The hook reads g_player at the moment of the call, so a test changes the player's car by
        // assigning it.
        hooks.playerCarState = [] { return g_player; };
        SetCarHooks(hooks);
        bike->local = 1;
        bike->driveMode = kCarDriveHuman;
    }
    void TearDown() override {
        g_player = nullptr;
        // The scenes are unregistered before they are destroyed, so the global pointers do not
        // dangle. The helmet goes before the common car data because its materials point into that
        // data.
        SetWorldRenderScene(nullptr);
        SetHelmetRenderScene(nullptr);
        world.Destroy();
        helmet.Destroy();
        display->FreeHelmet();
        GetCarCommonService().Term();
        BikeModel::TearDown();
    }
    bool HelmetPosted() {
        // Looks in the helmet scene alone: a helmet posted to the world scene would not count.
        for (const qvRenderListNode* n = helmet.listSet->lists[kRenderListFrameHierarchies].head; n; n = n->next) {
            if (n->item == display->helmet) {
                return true;
            }
        }
        return false;
    }
    void ClearPosted() {
        for (qvRenderScene* scene : {&world, &helmet}) {
            // Removing the item takes its node out of the list, so the head is fetched again in
            // each round instead of following a next pointer.
            while (qvRenderListNode* n = scene->listSet->lists[kRenderListFrameHierarchies].head) {
                scene->listSet->lists[kRenderListFrameHierarchies].Remove(n->item);
            }
        }
    }

    static inline CarState* g_player = nullptr;
    qvRenderCamera first;
    qvRenderCamera second;
    qvRenderViewportClear viewport;
    qvRenderScene world;
    qvRenderScene helmet;
};

TEST_F(BikeHelmet, TheHelmetLoadsWithItsMaterialsInItsOwnLayer) {
    for (const char* name : {"HELMET_G", "HELMET_M"}) {
        const qvRenderModel material =
            qvRenderModel::Find(GetCarCommonService().models[0], qvRenderHashName(name));
        ASSERT_TRUE(material.Valid()) << name;
        EXPECT_EQ(qvSysReadLE16(material.body), kHelmetRenderLayer) << name;
    }
    // The stored pointer is the material in the common bank itself, not a copy, which is why the
    // helmet is freed before Term below.
    EXPECT_EQ(display->helmetMaterials[0], qvRenderModel::Find(GetCarCommonService().models[0],
                                                               qvRenderHashName("HELMET_G")).body);
    display->FreeHelmet();
    EXPECT_EQ(display->helmet, nullptr);
    GetCarCommonService().Term();
    display->CreateHelmet();
    EXPECT_EQ(display->helmet, nullptr) << "without the common car data there is no helmet";
}

TEST_F(BikeHelmet, InTheHelmetViewTheSecondViewFollowsTheCameraAndTheHelmetSitsBeforeIt) {
    const qvMathMatrix rest = display->helmet->local;
    display->viewFlags = kViewFlagPlayerBody;
    m->Update(0.02f, 0.0f);
    EXPECT_EQ(std::memcmp(&rest, &display->helmet->local, sizeof rest), 0) << "outside the helmet view";

    display->viewFlags = kViewFlagPlayerBody | kViewFlagFirstPerson;
    m->Update(0.02f, 0.02f);
    // The second view has a lens of its own: 0.4974188 is the half angle, so the field of view is
    // 0.99484, and the aspect is 16:9 although the first camera has 4:3. Position and orientation
    // are taken over from the first byte for byte.
    EXPECT_NEAR(second.cosHalf, std::cos(0.4974188f), 1e-6f);
    EXPECT_NEAR(second.tanHalf, std::tan(0.4974188f), 1e-6f);
    EXPECT_NEAR(second.aspect, 1.7777778f, 1e-6f);
    EXPECT_NEAR(second.inverseAspect, 0.5625f, 1e-6f);
    EXPECT_NEAR(second.fov, 0.99484f, 1e-5f);
    EXPECT_EQ(std::memcmp(&second.view, &first.view, sizeof first.view), 0);
    EXPECT_EQ(std::memcmp(&second.frame, &first.frame, sizeof first.frame), 0);
    // The tuned offset in the camera's own axes: 0.07625 ahead of the eye, along its -z.
    const qvMathMatrix& placed = display->helmet->instance->matrix;
    const qvMathVec& eye = first.frame.row[3];
    const qvMathVec& back = first.frame.row[2];
    // Row 2 points backward, so ahead is minus 0.07625 times it. Row 0 must equal the camera's,
    // which shows that the helmet turns with the view.
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(placed.row[3][i], eye[i] - 0.07625f * back[i], 1e-5f) << i;
        EXPECT_NEAR(placed.row[0][i], first.frame.row[0][i], 1e-6f);
    }
    GetCarDisplayTuning().helmetOffset[1] = 0.1f;
    m->Update(0.02f, 0.04f);
    const qvMathVec& up = first.frame.row[1];
    EXPECT_NEAR(placed.row[3].y, eye.y + 0.1f * up.y - 0.07625f * back.y, 1e-5f) << "the debug page's Y Offset";
    // The tuning is shared by the whole program, so the offset is put back for later tests.
    GetCarDisplayTuning().helmetOffset[1] = 0.0f;
}

TEST_F(BikeHelmet, OnlyThePlayersOwnBikeInTheHelmetViewDrawsTheHelmet) {
    struct Case {
        uint32_t flags;
        bool player;
        bool drawn;
    };
    for (const Case& c : {Case{kViewFlagPlayerBody | kViewFlagFirstPerson, true, true},
                          Case{kViewFlagPlayerBody, true, false},
                          Case{kViewFlagPlayerBody | kViewFlagFirstPerson, false, false},
                          Case{kViewFlagFirstPerson, true, false}}) {  // the player's body not shown: nothing
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << " " << c.player);
        display->viewFlags = c.flags;
        g_player = c.player ? bike : nullptr;
        // A helmet left posted by the row before would pass for this one's, so both lists are
        // emptied before drawing.
        ClearPosted();
        m->Draw();
        EXPECT_EQ(HelmetPosted(), c.drawn);
    }
}

}  // namespace
