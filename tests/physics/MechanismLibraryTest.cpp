// The mechanism library: the barrier library of our writer comes through the step's queue, the
// sectors' placed entries named after it get a fixed instance once per entry, the definition can be
// moved to a frame of its own, and a car running into a placed barrier records the impact and breaks
// the boom off when it hits hard.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "PhysicsTestSupport.h"
#include "physpackwriter/WorldPackageWriter.h"
#include "qvMath/qvMathMatrix.h"
#include "qvPhys/qvPhysContactEvents.h"
#include "qvPhys/qvPhysFactory.h"
#include "qvPhys/qvPhysLibrary.h"
#include "qvPhysVehicle/qvPhysCarRecord.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysWheel.h"

using namespace physics_test;

namespace {

qvMathMatrix At(float x, float y, float z, float scale = 1.0f) {
    qvMathMatrix m;
    qvMathMat44Identity(m);
    m.row[0].x = m.row[1].y = m.row[2].z = scale;
    m.row[3] = qvMathVec{x, y, z, 1.0f};
    return m;
}

class MechanismLibraryTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(f.Init());
        s().paused = 0;
    }
    GServicePhysics& s() { return *f.service; }
    uintptr_t Key() const { return reinterpret_cast<uintptr_t>(library.data()); }
    // Posted, then taken by the next step.
    void LoadThroughTheQueue() {
        ASSERT_TRUE(s().RequestMechanismLibrary(Key(), static_cast<uint32_t>(library.size())));
        s().FlipRequestBuffers();
        s().Step(0.01f, 0.0f);
        ASSERT_EQ(s().mechanismLibraryKey, Key());
    }
    static RbBody* Part(PhysMecha* m, const char* name) {
        return m ? FindBodyByName(&m->instance, qvPhysNameKey(name)) : nullptr;
    }

    ServiceFixture f;
    const PhysBytes library = MechanismLibraryPackage();
    const uint64_t barrier = qvPhysNameKey(kBarrierName);
};

TEST_F(MechanismLibraryTest, TheBarrierComesThroughTheQueueAndOnlyEntriesNamedAfterItArePlaced) {
    EXPECT_FALSE(s().IsLibraryMechanism(barrier)) << "no library yet";
    LoadThroughTheQueue();
    EXPECT_TRUE(s().IsLibraryMechanism(barrier));
    EXPECT_FALSE(s().IsLibraryMechanism(qvPhysNameKey("TREE")));
    EXPECT_FALSE(s().IsLibraryMechanism(qvPhysNameKey(kBarrierPost))) << "a body is not a definition";

    // Two placement entries: the barrier, scaled by 2, and a tree with no collision of its own.
    int entryA = 0, entryB = 0;
    GServicePhysics::PlacedCollision placed[2];
    placed[0] = {barrier, reinterpret_cast<uintptr_t>(&entryA), At(10.0f, 2.0f, -4.0f, 2.0f)};
    placed[1] = {qvPhysNameKey("TREE"), reinterpret_cast<uintptr_t>(&entryB), At(0.0f, 0.0f, 0.0f)};
    EXPECT_EQ(s().AddPlacedCollisions(placed, 2), 1);
    EXPECT_EQ(s().AddPlacedCollisions(placed, 2), 0) << "an entry places its mechanism once";
    PhysMecha* m = s().FindMechanism(static_cast<uint32_t>(barrier), static_cast<uint32_t>(barrier >> 32),
                                     reinterpret_cast<uintptr_t>(&entryA));
    ASSERT_NE(m, nullptr);
    RbBody* post = Part(m, kBarrierPost);
    RbBody* boom = Part(m, kBarrierBoom);
    ASSERT_NE(post, nullptr);
    ASSERT_NE(boom, nullptr);
    for (RbBody* b : {post, boom}) {
        EXPECT_EQ(b->GetWorld(), s().world);
        EXPECT_EQ(b->GetMotionType(), kRbMotionFixed);
        EXPECT_EQ(b->GetProperty(kPhysPropertyOwnerKind), 7u);
    }
    // The entry's scale is taken from its axes: the boom is twice as long and sits twice as far out.
    EXPECT_NEAR(boom->GetShape()->GetHalfExtents().x, 2.0f * kBarrierBoomHalf[0], 1e-4f);
    EXPECT_NEAR(boom->GetPosition().x, 10.0f + 2.0f * (kBarrierPostHalf[0] + kBarrierBoomHalf[0]), 1e-3f);
    EXPECT_NEAR(boom->GetPosition().y, 2.0f + 2.0f * kBarrierHeight, 1e-3f);
    EXPECT_NEAR(post->GetPosition().z, -4.0f, 1e-4f);

    EXPECT_FALSE(s().RemovePlacedCollision(barrier, reinterpret_cast<uintptr_t>(&entryB)));
    EXPECT_TRUE(s().RemovePlacedCollision(barrier, reinterpret_cast<uintptr_t>(&entryA)));
    EXPECT_FALSE(s().RemovePlacedCollision(barrier, reinterpret_cast<uintptr_t>(&entryA)));
    EXPECT_EQ(m->ownerKey, 0u) << "the record is free again";
}

TEST_F(MechanismLibraryTest, TheDefinitionTakesThePlacementOfTheInverseMatrix) {
    s().PlaceLibraryDefinition(At(1.0f, 2.0f, 3.0f));  // no library: nothing to move
    LoadThroughTheQueue();
    qvPhysMechanism* definition = nullptr;
    for (qvPhysEntry& e : s().mechanismLibrary.entries) {
        if (e.kind == kPhysEntryMechanism) {
            definition = static_cast<qvPhysMechanism*>(e.object);
        }
    }
    ASSERT_NE(definition, nullptr);
    RbBody* boom = FindBodyByName(definition, qvPhysNameKey(kBarrierBoom));
    ASSERT_NE(boom, nullptr);
    const RbVec3 before = boom->GetPosition();
    s().PlaceLibraryDefinition(At(1.0f, 2.0f, 3.0f));
    EXPECT_NEAR(boom->GetPosition().x, before.x - 1.0f, 1e-4f);
    EXPECT_NEAR(boom->GetPosition().y, before.y - 2.0f, 1e-4f);
    EXPECT_NEAR(boom->GetPosition().z, before.z - 3.0f, 1e-4f);
}

// A car driven into a placed barrier at a steady speed until it strikes the boom, then for a few
// steps more: a hard hit breaks the boom off its post, a slow push leaves the barrier standing.
TEST_F(MechanismLibraryTest, ACarRunningIntoAPlacedBarrierRecordsTheImpactAndBreaksTheBoomOnlyWhenItHitsHard) {
    struct Case {
        const char* name;
        float speed;
        bool breaks;
    } cases[] = {
        {"a hard hit", 10.0f, true},
        {"a slow push", 1.0f, false},
    };
    LoadThroughTheQueue();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvPhysWheel wheels[4];
        qvPhysVehicle& v = s().vehicles[0];
        v.slotIndex = 0;
        physics_test::SetUpFourWheelCar(v, wheels);
        ASSERT_TRUE(v.BuildBodies(nullptr, s().world, nullptr, nullptr, false));
        v.isInstalled = 1;
        v.isPaused = 1;  // the world moves the chassis; the vehicle's own stages stay out
        v.ApplyTransform(At(0.0f, 5.0f, 0.0f), 0);

        // The boom across the car's way at the chassis' height, the post beside it.
        int entry = 0;
        GServicePhysics::PlacedCollision placed{barrier, reinterpret_cast<uintptr_t>(&entry),
                                                At(-1.5f, 5.0f - kBarrierHeight, 3.0f)};
        ASSERT_EQ(s().AddPlacedCollisions(&placed, 1), 1);
        PhysMecha* m = s().FindMechanism(static_cast<uint32_t>(barrier), static_cast<uint32_t>(barrier >> 32),
                                         reinterpret_cast<uintptr_t>(&entry));
        ASSERT_NE(m, nullptr);
        RbBody* post = Part(m, kBarrierPost);
        RbBody* boom = Part(m, kBarrierBoom);
        RbConstraint* hinge = m->instance.constraints->Constraint(0);
        const RbVec3 boomAt = boom->GetPosition();
        // Driven level at the speed until the first impact.
        int32_t step = 0;
        for (; step < 400 && v.GetImpactCount() == 0; ++step) {
            v.bodyObject->SetLinearVelocity(RbVec3{0.0f, 0.0f, c.speed});
            s().Step(0.01f, 0.01f * static_cast<float>(step));
        }
        ASSERT_GE(v.GetImpactCount(), 1);
        if (c.breaks) {
            EXPECT_GT(v.bodyObject->GetLinearVelocity().z, 0.8f * c.speed)
                << "the car kept its speed through the boom that gave way";
        }
        const qvPhysVehicle::Impact& hit = v.impacts[0];
        EXPECT_EQ(hit.otherKind, 2);
        EXPECT_EQ(hit.otherObject, boom);
        EXPECT_NEAR(std::fabs(hit.normalSpeed), c.speed, 0.05f * c.speed) << "closing at the car's speed";
        EXPECT_GT(hit.impactEnergy, 0.0f);
        // The frame's read-back hands the records to the car state and empties the vehicle's.
        const int32_t recorded = v.GetImpactCount();
        auto car = std::make_unique<qvPhysCarRecord>();
        s().Lock();
        v.ReadBack(*car, 0.01f);
        s().Unlock();
        ASSERT_EQ(car->impactCount, recorded);
        qvPhysVehicle::Impact copied;
        std::memcpy(&copied, car->impacts[0], sizeof copied);
        EXPECT_EQ(copied.otherKind, 2);
        EXPECT_EQ(copied.otherObject, boom);
        EXPECT_FLOAT_EQ(copied.normalSpeed, hit.normalSpeed);
        EXPECT_EQ(v.GetImpactCount(), 0);
        // Still driven into it for a while, then let go.
        for (int32_t k = 0; k < 50; ++k, ++step) {
            if (k < 10) {
                v.bodyObject->SetLinearVelocity(RbVec3{0.0f, 0.0f, c.speed});
            }
            s().Step(0.01f, 0.01f * static_cast<float>(step));
        }
        EXPECT_EQ(hinge->IsBroken(), c.breaks);
        EXPECT_EQ(post->GetMotionType(), kRbMotionFixed) << "the post stays where it was placed";
        EXPECT_FLOAT_EQ(post->GetPosition().z, 3.0f);
        if (c.breaks) {
            EXPECT_EQ(hinge->GetWorld(), nullptr) << "a broken link leaves the world";
            EXPECT_EQ(boom->GetMotionType(), kRbMotionDynamic) << "the boom broke free and moves";
            EXPECT_FLOAT_EQ(boom->GetMass(), 20.0f);
            EXPECT_GT(boom->GetPosition().z, boomAt.z + 0.5f) << "the boom was pushed away";
            EXPECT_GT(v.bodyObject->GetPosition().z, 3.0f) << "the car went on past the barrier's line";
        } else {
            EXPECT_EQ(hinge->GetWorld(), s().world);
            EXPECT_EQ(boom->GetMotionType(), kRbMotionFixed);
            EXPECT_FLOAT_EQ(boom->GetPosition().z, boomAt.z) << "the barrier holds";
            EXPECT_LT(v.bodyObject->GetPosition().z, boomAt.z) << "the barrier stops the car";
        }
        EXPECT_TRUE(s().RemovePlacedCollision(barrier, reinterpret_cast<uintptr_t>(&entry)));
        s().Lock();
        v.ReleaseBodies(nullptr);
        s().Unlock();
        v.ResetBodies();
    }
}

TEST_F(MechanismLibraryTest, APartThatBrokeFreeTakesTheMotionOfItsDataAndAHeldPartStaysFixed) {
    LoadThroughTheQueue();
    int entry = 0;
    GServicePhysics::PlacedCollision placed{barrier, reinterpret_cast<uintptr_t>(&entry), At(0.0f, 0.0f, 0.0f)};
    ASSERT_EQ(s().AddPlacedCollisions(&placed, 1), 1);
    PhysMecha* m = s().FindMechanism(static_cast<uint32_t>(barrier), static_cast<uint32_t>(barrier >> 32),
                                     reinterpret_cast<uintptr_t>(&entry));
    ASSERT_NE(m, nullptr);
    RbBody* post = Part(m, kBarrierPost);
    RbBody* boom = Part(m, kBarrierBoom);
    s().Lock();
    EXPECT_EQ(FreeBrokenParts(&m->instance), 0) << "the boom still hangs by its link";
    m->instance.constraints->Constraint(0)->SetBroken(true);
    EXPECT_EQ(FreeBrokenParts(&m->instance), 1);
    EXPECT_EQ(FreeBrokenParts(&m->instance), 0) << "a part is let go once";
    s().Unlock();
    EXPECT_EQ(post->GetMotionType(), kRbMotionFixed) << "the data keeps the post fixed";
    EXPECT_EQ(boom->GetMotionType(), kRbMotionDynamic);
    EXPECT_FLOAT_EQ(boom->GetMass(), 20.0f);
    EXPECT_TRUE(boom->IsActive());
    EXPECT_EQ(FreeBrokenParts(nullptr), 0);
}

}  // namespace
