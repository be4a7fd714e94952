// Impact records of the chassis: one per new contact, mirrored between two cars, at most 128 a step.

#include <gtest/gtest.h>

#include <memory>

#include "qvPhysVehicle/qvPhysCarRecord.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysVehicleContacts.h"
#include "qvPhysVehicle/qvPhysWheel.h"

namespace {

struct Car {
    qvPhysWheel wheels[4];
    qvPhysCarRecord record;
    qvPhysVehicle* vehicle = nullptr;

    void Build(RbWorld* world, int32_t slot, float z) {
        qvPhysDrivetrain& d = vehicle->drivetrain;
        vehicle->slotIndex = slot;
        d.wheelCount = 4;
        d.wheels = wheels;
        d.mass = 1000.0f;
        d.bodySize[0] = 1.8f;
        d.bodySize[1] = 1.4f;
        d.bodySize[2] = 4.4f;
        for (int i = 0; i < 4; ++i) {
            wheels[i].radius = 0.3f;
            wheels[i].width = 0.2f;
            wheels[i].hubPosition = qvMathVec{i % 2 ? -0.8f : 0.8f, -0.4f, i < 2 ? 1.3f : -1.3f, 1.0f};
        }
        record.carInfo[0] = static_cast<uint8_t>(0x40 + slot);
        ASSERT_TRUE(vehicle->BuildBodies(nullptr, world, nullptr, &record, false));
        vehicle->isInstalled = 1;
        qvMathMatrix m;
        m.row[0].x = m.row[1].y = m.row[2].z = m.row[3].w = 1.0f;
        m.row[3].z = z;
        vehicle->ApplyTransform(m, 0);
    }
};

struct Contacts : testing::Test {
    RbWorld* world = nullptr;
    qvPhysVehicleContactListener listener;
    std::unique_ptr<qvPhysVehicle[]> vehicles{new qvPhysVehicle[2]};
    Car a, b;

    void SetUp() override {
        a.vehicle = &vehicles[0];
        b.vehicle = &vehicles[1];
        qvPhysVehicleContactListener::contactCounter = 0;
        RbWorldDesc desc;
        desc.gravity = RbVec3{};
        world = RbWorld::Create(desc);
        world->SetContactListener(&listener);
    }
    void TearDown() override {
        a.vehicle->ReleaseBodies(nullptr);
        b.vehicle->ReleaseBodies(nullptr);
        RbWorld::Destroy(world);
        qvPhysVehicleContactListener::contactCounter = 0;
    }
    void Step() {
        listener.BeginStep(vehicles.get(), 2);
        world->Step(0.01f);
    }
};

TEST_F(Contacts, ACarToCarContactGivesOneMirroredRecordInEachCar) {
    a.Build(world, 0, 0.0f);
    b.Build(world, 1, 5.0f);
    a.vehicle->bodyObject->SetLinearVelocity(RbVec3{0.0f, 0.0f, 10.0f});
    int32_t step = 0;
    for (; step < 100 && a.vehicle->GetImpactCount() == 0; ++step) {
        Step();
    }
    ASSERT_EQ(a.vehicle->GetImpactCount(), 1);
    ASSERT_EQ(b.vehicle->GetImpactCount(), 1);
    const qvPhysVehicle::Impact& ra = a.vehicle->impacts[0];
    const qvPhysVehicle::Impact& rb = b.vehicle->impacts[0];
    EXPECT_GT(ra.normalSpeed, 0.0f);  // closing
    EXPECT_FLOAT_EQ(rb.normalSpeed, -ra.normalSpeed);
    EXPECT_EQ(ra.otherKind, 1);
    EXPECT_EQ(ra.otherObject, b.vehicle);
    EXPECT_EQ(rb.otherObject, a.vehicle);
    EXPECT_EQ(ra.carInfo[0], 0x40);
    EXPECT_EQ(rb.carInfo[0], 0x41);
    EXPECT_GT(ra.contactPoint.z, 1.0f);   // the front of a
    EXPECT_LT(rb.contactPoint.z, -1.0f);  // the back of b
    EXPECT_NEAR(ra.localVelocity.z, 10.0f, 1.0f);
    EXPECT_FLOAT_EQ(ra.impactEnergy, 2000.0f * ra.normalSpeed * ra.normalSpeed * 0.5f);
    EXPECT_EQ(qvPhysVehicleContactListener::contactCounter, 1u);

    // Pushed together, the lasting contact makes no new record; the first stays until it is read back.
    for (int32_t i = 0; i < 3; ++i) {
        a.vehicle->bodyObject->SetLinearVelocity(RbVec3{0.0f, 0.0f, 1.0f});
        Step();
        EXPECT_EQ(a.vehicle->GetImpactCount(), 1) << i;
    }
}

TEST_F(Contacts, TheRecordsOfAStepStopAt128AndOnlyAStrongImpactRestartsTheClock) {
    qvPhysVehicle& v = *a.vehicle;
    v.drivetrain.mass = 1000.0f;
    struct Case {
        float energy;
        bool restarts;
    };
    for (const Case c : {Case{100000.0f, false}, Case{100000.5f, true}}) {
        v.ClearImpacts();
        v.timeSinceCollision = 3.0f;
        qvPhysVehicle::Impact r;
        r.impactEnergy = c.energy;
        v.AddImpact(r);
        EXPECT_EQ(v.timeSinceCollision == 0.0f, c.restarts) << c.energy;
    }
    v.ClearImpacts();
    qvPhysVehicle::Impact r;
    for (int32_t i = 0; i < qvPhysVehicle::kImpactCapacity + 1; ++i) {
        r.frameStamp = static_cast<uint32_t>(i);
        v.AddImpact(r);
    }
    EXPECT_EQ(v.GetImpactCount(), 128);
    EXPECT_EQ(v.impacts[127].frameStamp, 127u);
}

}  // namespace
