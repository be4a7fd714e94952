// What leaves a vehicle for the network and the replay: the chassis body's box, pose and velocity,
// and the size of the full-state record.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "qvPhys/qvPhysFactory.h"
#include "qvPhysVehicle/qvPhysAxle.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysVehicleNet.h"
#include "qvPhysVehicle/qvPhysWheel.h"
#include "rigidbody/RigidBody.h"

namespace {

// The body is null until a test calls Box, and TearDown then drops the reference that Box took.
// The origin source is static, so it is cleared on both sides of each test.
struct VehicleNet : testing::Test {
    void SetUp() override { qvPhysVehicle::SetOriginSource(nullptr); }
    void TearDown() override {
        qvPhysVehicle::SetOriginSource(nullptr);
        if (body) {
            body->RemoveReference();
        }
    }
    RbBody* Box() {
        // The box is given by half its size, so the full box measures 2 by 1 by 4.
        RbShape* shape = RbShape::CreateBox(RbVec3{1.0f, 0.5f, 2.0f}, 0.0f);
        RbBodyDesc desc;
        desc.shape = shape;
        desc.mass = 1000.0f;
        body = RbBody::Create(desc);
        shape->RemoveReference();
        return body;
    }
    RbBody* body = nullptr;
};

TEST_F(VehicleNet, WithoutABodyTheObjectStandsAtTheIdentity) {
    qvPhysVehicleNetState net;
    // A velocity that is not zero beforehand shows that the update really clears it when there is
    // no body.
    net.velocity = qvMathVec{1, 2, 3, 0};
    qvPhysVehicleNet::AttachBody(net, nullptr);
    qvPhysVehicleNet::UpdateFromBody(net);
    EXPECT_EQ(net.body, nullptr);
    EXPECT_EQ(net.transform.row[0].x, 1.0f);
    EXPECT_EQ(net.transform.row[3].w, 1.0f);
    EXPECT_EQ(net.velocity.x, 0.0f);
}

TEST_F(VehicleNet, BoundsAndMatrixComeFromTheBodysBox) {
    RbBody* box = Box();
    ASSERT_NE(box, nullptr);
    // Only the position is set; the rotation stays the identity the matrix starts with, which
    // keeps the expected numbers along the axes.
    RbMatrix at;
    at.m[3][0] = 10.0f;
    at.m[3][1] = 1.0f;
    at.m[3][2] = -4.0f;
    box->SetTransform(at);
    box->SetLinearVelocity(RbVec3{3.0f, 0.0f, 0.0f});
    qvPhysVehicle::SetOriginSource([](qvMathVec& o) {
        // The origin moves the position only: 10 + 100 = 110 and -4 + 200 = 196. The velocity of 3
        // passes through unchanged.
        o = qvMathVec{100.0f, 0.0f, 200.0f, 0.0f};
        return true;
    });
    qvPhysVehicleNetState net;
    qvPhysVehicleNet::AttachBody(net, box);
    qvPhysVehicleNet::UpdateFromBody(net);
    EXPECT_NEAR(net.size.x, 2.0f, 1e-4f);
    EXPECT_NEAR(net.size.y, 1.0f, 1e-4f);
    EXPECT_NEAR(net.size.z, 4.0f, 1e-4f);
    EXPECT_EQ(net.size.w, 0.0f);
    EXPECT_NEAR(net.offset.x, 0.0f, 1e-4f);
    EXPECT_EQ(net.offset.w, 1.0f);
    EXPECT_FLOAT_EQ(net.transform.row[3].x, 110.0f);  // the world origin added
    EXPECT_FLOAT_EQ(net.transform.row[3].z, 196.0f);
    EXPECT_FLOAT_EQ(net.velocity.x, 3.0f);

    qvMathVec centre;
    float radius = 0.0f;
    qvPhysVehicleNet::GetBounds(net, centre, radius);
    EXPECT_FLOAT_EQ(centre.x, 110.0f);
    // The radius is half the box's diagonal, sqrt(21) / 2 or about 2.29, so the sphere reaches the
    // corners.
    EXPECT_NEAR(radius, 0.5f * std::sqrt(4.0f + 1.0f + 16.0f), 1e-4f);

    qvMathMatrix m;
    qvPhysVehicleNet::GetMatrix(net, m);
    EXPECT_NEAR(m.row[0].x, 2.0f, 1e-4f);  // the unit box scaled to the body's box
    EXPECT_NEAR(m.row[2].z, 4.0f, 1e-4f);
    EXPECT_NEAR(m.row[3].x, 110.0f, 1e-4f);
    EXPECT_NEAR(m.row[3].y, 1.0f, 1e-4f);
}

}  // namespace

namespace {

TEST(ReplayStateSize, TheFullStateRecordGrowsWithWheelsAndAxles) {
    struct Case {
        int32_t wheels;
        int32_t axles;
        size_t size;
    };
    // The sizes differ by 53 bytes a wheel and 4 an axle on top of a fixed 476: 476 + 4 * 53 =
    // 688, and three axles add 12 to make 700. A change to what is saved has to change these
    // numbers too.
    const Case cases[] = {{4, 3, 700u}, {4, 0, 688u}, {2, 0, 582u}};
    for (const Case& c : cases) {
        auto vehicle = std::make_unique<qvPhysVehicle>();
        qvPhysWheel wheels[4];
        qvPhysAxle axles[3];
        vehicle->drivetrain.wheelCount = c.wheels;
        vehicle->drivetrain.wheels = wheels;
        vehicle->drivetrain.axleCount = c.axles;
        vehicle->drivetrain.axles = axles;
        EXPECT_EQ(vehicle->GetStateSize(), c.size) << c.wheels << " " << c.axles;
        // The filler past the record shows whether saving writes even one byte beyond the size it
        // announced.
        std::vector<uint8_t> record(800, 0xEE);
        EXPECT_EQ(vehicle->SaveReplayState(record.data(), record.size()), record.data() + c.size);
        EXPECT_EQ(record[c.size], 0xEE);
        // Loading gets exactly the announced size and has to end at the same place as saving, so
        // the two read and write the same number of bytes.
        EXPECT_EQ(vehicle->LoadReplayState(record.data(), c.size), record.data() + c.size);
    }
}

}  // namespace
