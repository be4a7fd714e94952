/*
 * Tests the flat ground height field and the collectors that gather query results, first with
 * hand-made input and then in a real world. The ground is asked directly for sphere planes and
 * bounds before a ball is dropped on it. The collectors write into arrays owned by the caller and
 * stop storing when these are full. Their unit tests build collidables by hand, and the world test
 * then confirms that real queries deliver the two sides in the order the collectors rely on.
 */
#include <gtest/gtest.h>

#include "qvPhys/qvPhysCollectors.h"
#include "qvPhys/qvPhysFlatGround.h"

namespace {

TEST(FlatGround, SphereDistancesTable) {
    // The arguments are the half extent and the height. A hit gives centre - height - radius -
    // 0.05, so 3.04 - 2 - 1 - 0.05 = -0.01. A miss gives radius + 1, which is 1.5 for a radius of
    // 0.5. The band of accepted distances moves up with the tolerance: -0.05 is accepted at 0.44
    // but missed at 0.46.
    const qvPhysFlatGround ground(50.0f, 2.0f);
    struct Case {
        const char* what;
        float centreY, radius, tolerance, distance;
    } cases[] = {
        {"touching, no tolerance", 3.0f, 1.0f, 0.0f, -0.05f},
        {"touching, tolerance 0.3", 3.0f, 1.0f, 0.3f, -0.05f},
        {"touching, tolerance 0.44", 3.0f, 1.0f, 0.44f, -0.05f},
        {"touching, tolerance 0.46: past the band", 3.0f, 1.0f, 0.46f, 2.0f},
        {"far above", 40.0f, 0.5f, 0.1f, 1.5f},
        {"just inside the skin", 3.04f, 1.0f, 0.0f, -0.01f},
        {"above the skin", 3.06f, 1.0f, 0.0f, 2.0f},
        {"deep under", 1.0f, 1.0f, 0.0f, 2.0f},
    };
    for (const Case& c : cases) {
        const RbHeightField::Sphere sphere{RbVec3{7.0f, c.centreY, -3.0f}, c.radius};
        // Filled with 9 so that a component the call leaves unwritten shows up. The normal must be
        // written for misses too.
        float plane[4] = {9, 9, 9, 9};
        ground.CollideSpheres(&sphere, 1, c.tolerance, plane);
        EXPECT_EQ(plane[0], 0.0f) << c.what;
        EXPECT_EQ(plane[1], 1.0f) << c.what;
        EXPECT_EQ(plane[2], 0.0f) << c.what;
        EXPECT_NEAR(plane[3], c.distance, 1e-5f) << c.what;
    }
}

TEST(FlatGround, SeveralSpheresInOneCall) {
    const qvPhysFlatGround ground(10.0f, 0.0f);
    const RbHeightField::Sphere spheres[2] = {{RbVec3{0, 0.5f, 0}, 0.5f}, {RbVec3{0, 10, 0}, 0.25f}};
    // Each sphere gets four floats, so the distances sit at 3 and 7. The second sphere is far
    // above the ground and gets the miss value 0.25 + 1 = 1.25.
    float planes[8] = {};
    ground.CollideSpheres(spheres, 2, 0.1f, planes);
    EXPECT_NEAR(planes[3], -0.05f, 1e-6f);
    EXPECT_NEAR(planes[7], 1.25f, 1e-6f);
}

TEST(FlatGround, BoundsIgnoreTheTransform) {
    const qvPhysFlatGround ground(25.0f, 3.0f);
    // Holds a large shift and a changed first row, so any use of the matrix would move the bounds.
    // The tolerance of 0.5 and the height of 3 must not show in the result either.
    RbMatrix moved;
    moved.m[3][0] = 500.0f;
    moved.m[3][1] = -40.0f;
    moved.m[0][0] = 0.0f;
    moved.m[0][1] = 1.0f;
    for (const RbMatrix& t : {RbMatrix{}, moved}) {
        RbVec3 lo, hi;
        ground.GetAabb(t, 0.5f, lo, hi);
        EXPECT_EQ(lo.x, -25.0f);
        EXPECT_EQ(lo.y, -1000.0f);
        EXPECT_EQ(lo.z, -25.0f);
        EXPECT_EQ(hi.x, 25.0f);
        EXPECT_EQ(hi.y, 1000.0f);
        EXPECT_EQ(hi.z, 25.0f);
    }
}

// Two owners to stand for world objects in collidables; only their addresses are used.
class CollectorTest : public testing::Test {
protected:
    void SetUp() override {
        a = RbPhantom::CreateAabb(RbVec3{0, 0, 0}, RbVec3{1, 1, 1}, 0);
        b = RbPhantom::CreateAabb(RbVec3{0, 0, 0}, RbVec3{1, 1, 1}, 0);
    }
    void TearDown() override {
        a->RemoveReference();
        b->RemoveReference();
    }
    RbPhantom* a = nullptr;
    RbPhantom* b = nullptr;
};

TEST_F(CollectorTest, PenetrationCollectorStoresTheOtherSideOfTheExcludedObject) {
    RbWorldObject* found[2] = {};
    qvPhysPenetrationCollector collector(found, 2, a);
    RbCollidable rootA{a, nullptr, -1};
    // The child has the same owner as its root, and the index 3 marks its place in the list.
    // Exclusion has to work for such a child as it does for the root itself.
    RbCollidable childA{a, &rootA, 3};  // a list child walks up to its root
    RbCollidable rootB{b, nullptr, -1};
    collector.AddPair(childA, rootB);  // first root is the excluded object: the second is stored
    collector.AddPair(rootB, rootA);   // otherwise the first
    collector.AddPair(rootB, rootA);   // full: ignored
    // The same object is stored twice, so the collector doesn't filter duplicates and a caller has
    // to expect them.
    EXPECT_EQ(collector.count, 2);
    EXPECT_EQ(found[0], b);
    EXPECT_EQ(found[1], b);
}

TEST_F(CollectorTest, PointHitCollectorFillsThenEndsTheQuery) {
    qvPhysPointHit hits[1];
    qvPhysPointHitCollector collector(hits, 1);
    RbCollidable rootA{a, nullptr, -1};
    RbCollidable rootB{b, nullptr, -1};
    RbPointCollector::Hit hit;
    hit.first = &rootA;
    hit.second = &rootB;
    hit.point.position[1] = 4.0f;
    hit.point.normal[3] = -0.25f;
    collector.AddHit(hit);
    EXPECT_EQ(collector.count, 1);
    EXPECT_EQ(collector.lastOwner, a);
    EXPECT_EQ(hits[0].object, b);
    EXPECT_EQ(hits[0].point.position[1], 4.0f);
    EXPECT_EQ(hits[0].point.normal[3], -0.25f);
    // Filling the last slot doesn't end the query yet. The next hit is dropped and sets the
    // distance to 0, which tells the query that nothing further is wanted.
    EXPECT_GT(collector.earlyOutDistance, 0.0f);
    collector.AddHit(hit);
    EXPECT_EQ(collector.count, 1);
    EXPECT_EQ(collector.earlyOutDistance, 0.0f);
}

TEST_F(CollectorTest, PointHitWithoutFirstOwnerStoresNone) {
    qvPhysPointHit hits[2];
    qvPhysPointHitCollector collector(hits, 2);
    RbCollidable orphan{nullptr, nullptr, -1};
    RbCollidable rootB{b, nullptr, -1};
    RbPointCollector::Hit hit;
    hit.first = &orphan;
    hit.second = &rootB;
    // Set beforehand, so that the null below proves the collector wrote the slot and didn't just
    // leave it untouched.
    hits[0].object = a;
    collector.AddHit(hit);
    EXPECT_EQ(hits[0].object, nullptr);
}

// The collectors against Bullet: two overlapping boxes and a sphere near them.
TEST(CollectorsInWorld, QueriesFeedTheCollectors) {
    RbWorld* world = RbWorld::Create(RbWorldDesc{});
    auto makeBox = [&](float x) {
        RbShape* shape = RbShape::CreateBox(RbVec3{1, 1, 1}, 0.0f);
        RbBodyDesc desc;
        desc.shape = shape;
        desc.motionType = kRbMotionKeyframed;
        desc.position = RbVec3{x, 0, 0};
        RbBody* body = RbBody::Create(desc);
        shape->RemoveReference();
        world->AddBody(body, true);
        body->RemoveReference();
        return body;
    };
    // The half extents are 1, so the boxes at 0 and 1.5 overlap by 0.5 along x. The third box
    // spans 9 to 11 and must not be reported.
    RbBody* left = makeBox(0.0f);
    RbBody* right = makeBox(1.5f);
    makeBox(10.0f);
    RbWorldObject* found[4] = {};
    qvPhysPenetrationCollector penetrations(found, 4, left);
    world->GetPenetrations(left, penetrations);
    ASSERT_EQ(penetrations.count, 1);
    EXPECT_EQ(found[0], right);

    qvPhysPointHit hits[1];
    qvPhysPointHitCollector closest(hits, 1);
    world->GetClosestPoints(right, 0.5f, closest);
    ASSERT_EQ(closest.count, 1);
    // The queried body comes back as the first side, so the stored object is the other one. That
    // holds here without passing the body to the collector.
    EXPECT_EQ(closest.lastOwner, right);
    EXPECT_EQ(hits[0].object, left);
    EXPECT_LT(hits[0].point.normal[3], 0.0f);  // they penetrate
    RbWorld::Destroy(world);
}

}  // namespace

namespace {

// The trainer's ground in a world: a falling sphere lands on it, rays pass through it.
TEST(FlatGroundInWorld, SphereLandsOnTheGroundRaysPassThrough) {
    RbWorld* world = RbWorld::Create(RbWorldDesc{});
    // The shape is given the address of this object, which therefore stays in scope until the
    // world has been destroyed.
    const qvPhysFlatGround field(50.0f, 2.0f);
    RbBodyDesc groundDesc;
    groundDesc.shape = RbShape::CreateHeightField(&field);
    groundDesc.motionType = kRbMotionFixed;
    RbBody* ground = RbBody::Create(groundDesc);
    groundDesc.shape->RemoveReference();
    world->AddBody(ground, true);
    ground->RemoveReference();
    RbBodyDesc ballDesc;
    ballDesc.shape = RbShape::CreateSphere(0.5f);
    ballDesc.position = RbVec3{3, 5, -4};
    // Without bounce the ball can settle within the 300 steps, which cover 3 seconds.
    ballDesc.restitution = 0.0f;
    RbBody* ball = RbBody::Create(ballDesc);
    ballDesc.shape->RemoveReference();
    world->AddBody(ball, true);
    ball->RemoveReference();
    for (int i = 0; i < 300; ++i) {
        world->Step(0.01f);
    }
    // Ground at 2, the 0.05 skin, the radius 0.5.
    EXPECT_NEAR(ball->GetPosition().y, 2.55f, 0.03f);
    RbRayHit hit;
    // The ray crosses height 2 well inside the ground's extent and away from the ball at (3, -4),
    // so a hit could only come from the ground.
    EXPECT_FALSE(world->CastRay(RbVec3{10, 10, 10}, RbVec3{10, -10, 10}, 0, hit));
    RbWorld::Destroy(world);
}

}  // namespace
