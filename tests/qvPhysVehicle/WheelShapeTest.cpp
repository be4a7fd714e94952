// The wheels' collision shapes: a car at rest stands on them at the height its suspension gives it,
// without creeping; once anything moves the car they collide with nothing and the suspension carries
// it. A reset or a placement makes the road contact start again.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "SampleCarFixture.h"
#include "qvPhys/qvPhysCollisionFilter.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysWheel.h"

namespace {

// Puts one throttle value into the car's packed controls whenever the physics asks for them.
// Install makes it the car's primary controller, so a test drives the car by writing the throttle
// field between steps.
class Throttle : public VehicleController {
public:
    void Control(VehicleControls& form, qvPhysVehicle&, float, int32_t) override {
        // Controls other than the throttle and ignition stay 0, so the car gets no steering or
        // braking that could move or hold it.
        uint8_t record[kVehicleControlSize] = {};
        std::memcpy(record + kControlThrottle, &throttle, 4);
        record[kControlIgnition] = throttle > 0.1f ? 1 : 0;
        qvPhysVehicle::PackControls(form.bytes, record);
    }
    float throttle = 0.0f;
};

class WheelShapes : public samplecar::SampleCarTest {
protected:
    // The road leaves the world before its reference is dropped, and both happen before the base
    // TearDown because they still need physics->world.
    void TearDown() override {
        if (road) {
            physics->world->RemoveBody(road);
            road->RemoveReference();
        }
        SampleCarTest::TearDown();
    }
    // A flat triangle-mesh road at height 0.
    void AddMeshRoad() {
        const RbVec3 vertices[4] = {{-20.0f, 0.0f, -20.0f}, {20.0f, 0.0f, -20.0f}, {20.0f, 0.0f, 60.0f}, {-20.0f, 0.0f, 60.0f}};
        // Both triangles are wound so that their normals point up. For 0, 2, 1 the edges (40, 0,
        // 80) and (40, 0, 0) have the cross product (0, 3200, 0).
        const RbMeshTriangle triangles[2] = {{0, 2, 1, 1}, {0, 3, 2, 1}};
        RbShape* mesh = RbShape::CreateMesh(vertices, 4, triangles, 2);
        ASSERT_NE(mesh, nullptr);
        RbBodyDesc desc;
        desc.shape = mesh;
        desc.motionType = kRbMotionFixed;
        desc.filterWord = kStaticGeometryWord;
        road = RbBody::Create(desc);
        // The body goes on using the mesh, so this relies on Create having taken a reference of
        // its own.
        mesh->RemoveReference();
        ASSERT_NE(road, nullptr);
        physics->world->AddBody(road, true);
    }
    // Installs the car at the origin, unturned and 1 above the road, so it first drops and
    // settles. That is why the tests run many steps before they measure anything. The result may
    // be null, which each caller checks.
    qvPhysVehicle* Install() {
        CarInstallDesc d = Desc(car, 3);
        d.hasMatrix = 1;
        d.matrix.row[0].x = d.matrix.row[1].y = d.matrix.row[2].z = d.matrix.row[3].w = 1.0f;
        d.matrix.row[3].y = 1.0f;
        qvPhysVehicle* v = physics->InstallCar(d, true);
        if (v) {
            v->primaryController = &throttle;
            v->drivetrain.SetAutomatic(true);
            physics->paused = 0;
        }
        return v;
    }
    void Run(int32_t steps) {
        for (int32_t i = 0; i < steps; ++i) {
            physics->Step(0.01f, 0.0f);
        }
    }
    // The wheel shapes are the chassis shape's first children, in wheel order, so a wheel index is
    // also a child index.
    static uint32_t WheelLayer(const qvPhysVehicle& v, int32_t wheel) {
        return qvPhysWordLayer(v.chassisShape->GetChildWord(wheel));
    }
    qvPhysCarRecord car;
    Throttle throttle;
    RbBody* road = nullptr;
};

TEST_F(WheelShapes, ACarAtRestStandsOnThemAndDrivingSwitchesThemOff) {
    for (const bool mesh : {false, true}) {
        SCOPED_TRACE(mesh ? "mesh road" : "flat ground");
        if (mesh) {
            AddMeshRoad();
        } else {
            ASSERT_NE(physics->CreateTestGround(0.0f), nullptr);
        }
        qvPhysVehicle* v = Install();
        ASSERT_NE(v, nullptr);
        Run(300);
        for (int32_t i = 0; i < v->drivetrain.wheelCount; ++i) {
            EXPECT_EQ(v->WheelState(i)->shapeFilterState, 0) << "wheel " << i;
            EXPECT_EQ(WheelLayer(*v, i), 5u) << "wheel " << i;  // the ground's layer pairs, not the cars'
        }
        // Standing still: no creeping.
        const qvMathVec rest = v->chassisMatrix.row[3];
        // The rest position was taken after the car had settled, so sideways or forward drift over
        // these 2 seconds is creep and not the tail of the drop.
        Run(200);
        EXPECT_LT(std::hypot(v->chassisMatrix.row[3].x - rest.x, v->chassisMatrix.row[3].z - rest.z), 0.001f);

        // Driving off: the shapes collide with nothing, the suspension takes the car at the same height.
        throttle.throttle = 0.5f;
        // Both limits start at the rest height, so a jump in the very first driven step counts
        // too.
        float low = rest.y;
        float high = rest.y;
        for (int32_t i = 0; i < 100; ++i) {
            Run(1);
            low = std::min(low, v->chassisMatrix.row[3].y);
            high = std::max(high, v->chassisMatrix.row[3].y);
        }
        for (int32_t i = 0; i < v->drivetrain.wheelCount; ++i) {
            EXPECT_EQ(v->WheelState(i)->shapeFilterState, 1) << "wheel " << i;
            EXPECT_EQ(WheelLayer(*v, i), kPhysLayerNever) << "wheel " << i;
        }
        // Proves that the car really drove off; a car that stood still would pass the height check
        // without testing anything.
        EXPECT_GT(v->chassisMatrix.row[3].z, rest.z + 0.2f);
        EXPECT_LT(high - low, 0.03f) << "the car jumps when its suspension takes over";
        throttle.throttle = 0.0f;
        physics->UninstallCar(&car);
        // The flat ground lies at the same height as the mesh road. Left in place, it could carry
        // the car in the second round and hide a mesh contact that does not work.
        if (!mesh) {
            physics->ReleaseGrounds();
        }
    }
}

TEST_F(WheelShapes, EachShapeFollowsItsWheelsBottom) {
    ASSERT_NE(physics->CreateTestGround(0.0f), nullptr);
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    Run(100);
    for (int32_t i = 0; i < v->drivetrain.wheelCount; ++i) {
        const qvPhysWheel& w = v->drivetrain.wheels[i];
        const RbShape* placed = v->chassisShape->GetChild(i);
        // The lines below read a placement and an inner sphere, which only a transform shape has.
        // Its row 3 is the sphere's centre: with the hub at 0.5 and a radius of 0.3, the sphere's
        // lowest point must be at 0.25.
        ASSERT_EQ(placed->GetKind(), kRbShapeTransform);
        const RbMatrix m = placed->GetChildTransform();
        const float sphere = placed->GetChild(0)->GetRadius();
        EXPECT_FLOAT_EQ(m.m[3][0], w.hubPosition.x);
        EXPECT_FLOAT_EQ(m.m[3][2], w.hubPosition.z);
        // On the flat ground the sphere gives back the ground's 0.05 skin.
        EXPECT_NEAR(m.m[3][1] - sphere, w.hubPosition.y - w.radius + 0.05f, 1e-5f) << "wheel " << i;
    }
}

TEST_F(WheelShapes, AResetStartsTheRoadContactAgain) {
    ASSERT_NE(physics->CreateTestGround(0.0f), nullptr);
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    Run(300);
    // The reset must change this state and take the query box out of the world, so both are first
    // shown to be in place.
    ASSERT_EQ(v->WheelState(0)->shapeFilterState, 0);
    ASSERT_NE(v->vehiclePhantom->GetWorld(), nullptr);

    qvMathMatrix there = v->chassisMatrix;
    there.row[3] = qvMathVec{10.0f, 1.0f, 10.0f, 1.0f};
    v->ResetAtTransform(there, 1, 0);
    EXPECT_EQ(v->resetFlag, 1);
    EXPECT_EQ(v->wheelTouch, 1);
    EXPECT_LT(v->queryCountdown, 0);  // casts at the next road contact
    for (int32_t i = 0; i < v->drivetrain.wheelCount; ++i) {
        EXPECT_EQ(v->WheelState(i)->shapeFilterState, -1) << "wheel " << i;
        EXPECT_EQ(v->WheelState(i)->heightAboveGroundPrevious, -9999.0f) << "wheel " << i;
    }
    EXPECT_EQ(v->vehiclePhantom->GetWorld(), nullptr);
    Run(1);
    EXPECT_NE(v->vehiclePhantom->GetWorld(), nullptr) << "the query box is back in the world";
    EXPECT_EQ(v->resetFlag, 0);

    // A plain placement only asks for new casts.
    Run(10);
    // A positive countdown makes sure that the negative value checked below comes from
    // ApplyTransform and not from the earlier reset.
    v->queryCountdown = 3;
    v->ApplyTransform(there, 0, 1, 0);
    EXPECT_LT(v->queryCountdown, 0);
}

}  // namespace
