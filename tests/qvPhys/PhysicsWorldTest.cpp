/*
 * Checks the physics service's world through its own factory functions: which objects collide,
 * which pass through each other and what rays report. Each test gets a world from the fixture,
 * adds bodies with a filter word, then either steps the simulation and looks at heights or queries
 * a phantom or a ray directly. Filter words run through nearly all of it, on bodies, on children
 * of list shapes, on phantoms and on rays. Bodies go in before the stepping or query, and the
 * service's world pointer is what ties the helpers together.
 */
#include <gtest/gtest.h>

#include "physics/GServicePhysics.h"
#include "qvPhys/qvPhysCollisionFilter.h"
#include "qvPhys/qvPhysFactory.h"

namespace {

// Seconds per step, so Run(300) simulates 3 s and Run(150) 1.5 s.
constexpr float kStep = 0.01f;

// The physics service's world, made fresh for each test and torn down after it.
class PhysicsWorldTest : public testing::Test {
protected:
    void SetUp() override { service().CreateWorld(); }
    void TearDown() override { service().DestroyWorld(); }
    static GServicePhysics& service() { return GetPhysicsService(); }
    RbWorld* world() { return service().world; }

    // The half argument holds half extents, so a box centred at y 0 with half.y 0.5 has its top at
    // 0.5. Tests vary the motion kind, place, size and filter word; the other settings stay the
    // same so that they cannot explain a different outcome.
    RbBody* Box(int32_t kind, const qvMathVec& at, const qvMathVec& half, uint32_t word) {
        return PhysicsCreateBoxBody(service().WorldAccess(), kind, at, half, 10.0f, word, 0.8f, 0.0f, true, 0.05f);
    }
    void Run(int steps) {
        for (int i = 0; i < steps; ++i) {
            world()->Step(kStep);
        }
    }
};

TEST_F(PhysicsWorldTest, CreateWorldSetsGravityBoundsTableAndProbes) {
    GServicePhysics& s = service();
    ASSERT_NE(world(), nullptr);
    EXPECT_EQ(s.worldCreated, 1);
    const RbVec3 g = world()->GetGravity();
    EXPECT_FLOAT_EQ(g.x, 0.0f);
    EXPECT_FLOAT_EQ(g.y, -9.81f);
    EXPECT_FLOAT_EQ(g.z, 0.0f);
    RbVec3 lo, hi;
    world()->GetBounds(lo, hi);
    EXPECT_FLOAT_EQ(lo.x, -80000.0f);
    EXPECT_FLOAT_EQ(hi.z, 80000.0f);
    ASSERT_NE(s.collisionFilter, nullptr);
    EXPECT_EQ(world()->GetCollisionFilter(), s.collisionFilter);
    // The ray test below relies on this entry: a ray with word 4 passes through a child on layer
    // 4. The next one lets a word 2 ray hit the mesh on layer 7.
    EXPECT_EQ(s.collisionFilter->layerTable[4][4], 0);
    EXPECT_EQ(s.collisionFilter->layerTable[2][7], 1);
    for (float f : s.broadPhaseShift) {
        EXPECT_EQ(f, 0.0f);
    }
    ASSERT_NE(s.groundProbe, nullptr);
    ASSERT_NE(s.vehicleProbe, nullptr);
    EXPECT_EQ(s.groundProbe->GetWorld(), nullptr);
    EXPECT_EQ(s.vehicleProbe->GetWorld(), world());
    EXPECT_EQ(s.vehicleProbe->GetFilterWord(), 4u);
    RbVec3 pmin, pmax;
    s.groundProbe->GetAabb(pmin, pmax);
    EXPECT_FLOAT_EQ(pmin.y, -1.0f);
    EXPECT_FLOAT_EQ(pmax.y, 1.0f);
    ASSERT_NE(cameraProbeBody, nullptr);
    EXPECT_EQ(cameraProbeBody->GetWorld(), nullptr);
    EXPECT_EQ(cameraProbeBody->GetMotionType(), kRbMotionDynamic);
    EXPECT_FLOAT_EQ(cameraProbeBody->GetShape()->GetRadius(), 0.5f);
    EXPECT_FLOAT_EQ(cameraProbeBody->GetMass(), 1.0f);
}

TEST_F(PhysicsWorldTest, SecondCreateKeepsTheWorld) {
    RbWorld* first = world();
    // The fixture has already created a world, so this call must leave the existing one in place;
    // replacing it would invalidate pointers that callers hold.
    service().CreateWorld();
    EXPECT_EQ(world(), first);
}

TEST_F(PhysicsWorldTest, DynamicBoxComesToRestOnFixedBox) {
    Box(kPhysMotionFixed, qvMathVec(0, 0, 0, 1), qvMathVec(5, 0.5f, 5, 0), 0);
    RbBody* falling = Box(kPhysMotionDynamic, qvMathVec(0, 3, 0, 1), qvMathVec(0.5f, 0.5f, 0.5f, 0), 0);
    ASSERT_NE(falling, nullptr);
    // The centre drops 2 units, which takes about 0.64 s (the square root of 2 x 2 / 9.81),
    // leaving over 2 s to settle.
    Run(300);
    // Ground top at 0.5, half height 0.5: the centre rests at 1.0 within Bullet's contact slop.
    EXPECT_NEAR(falling->GetPosition().y, 1.0f, 0.03f);
    EXPECT_NEAR(falling->GetLinearVelocity().y, 0.0f, 0.05f);
}

TEST_F(PhysicsWorldTest, FilteredLayersFallThrough) {
    Box(kPhysMotionFixed, qvMathVec(0, 0, 0, 1), qvMathVec(5, 0.5f, 5, 0), 6);  // a road sector, layer 6
    RbBody* falling = Box(kPhysMotionDynamic, qvMathVec(0, 3, 0, 1), qvMathVec(0.5f, 0.5f, 0.5f, 0), 2);
    // In 1.5 s a free fall covers about 11 units, from 3 to roughly -8. The limit of -1 lies below
    // the fixed box's underside at -0.5, so a box resting on top at 1.0 cannot pass.
    Run(150);
    EXPECT_LT(falling->GetPosition().y, -1.0f);
}

TEST_F(PhysicsWorldTest, LayerFourPhantomOverlapsLayerZeroNotLayerTwo) {
    RbBody* staticBox = Box(kPhysMotionFixed, qvMathVec(0, 0, 0, 1), qvMathVec(1, 1, 1, 0), 0);
    RbBody* vehicleBox = Box(kPhysMotionFixed, qvMathVec(0.5f, 0, 0, 1), qvMathVec(1, 1, 1, 0), 2);
    RbPhantom* probe = service().vehicleProbe;
    // Room for more than the expected one, so a wrongly accepted layer 2 box would show in the
    // count.
    RbWorldObject* found[8] = {};
    const int32_t count = probe->GetOverlaps(found, 8);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(found[0], staticBox);
    (void)vehicleBox;
}

TEST_F(PhysicsWorldTest, UseParentChildFiltersWithItsParentWord) {
    // A list of two spheres: one child with the use-parent bit and layer 15 of its own, one on layer 15.
    RbShape* a = RbShape::CreateSphere(0.5f);
    RbShape* b = RbShape::CreateSphere(0.5f);
    RbShape* ta = RbShape::CreateTransform(a, RbMatrix{});
    RbMatrix right;
    right.m[3][0] = 10.0f;
    RbShape* tb = RbShape::CreateTransform(b, right);
    RbShape* children[2] = {ta, tb};
    // Both children carry layer 15, so the use-parent bit is the one difference between them. If
    // it were ignored, neither sphere would hold the body up.
    const uint32_t words[2] = {kPhysUseParent | 15u, 15u};
    RbShape* list = RbShape::CreateList(children, words, 2);
    // The list is still used after these calls, so it has to keep its children alive itself; this
    // gives up the references the test got from creating them.
    for (RbShape* s : {a, b, ta, tb}) {
        s->RemoveReference();
    }
    qvPhysMassProperties mass = qvPhysSphereMass(0.5f, 1.0f);
    RbBody* body = PhysicsCreateRigidBody(service().WorldAccess(), mass, list, kPhysMotionDynamic,
                                          qvMathVec(0, 2, 0, 1), nullptr, 3, 0.5f, 0.0f, true);
    ASSERT_NE(body, nullptr);
    // Wide enough to lie under both spheres, at x 0 and x 10. The first should rest with its
    // centre at 0.5 + 0.5 = 1.0, the middle of the range checked below.
    Box(kPhysMotionFixed, qvMathVec(0, 0, 0, 1), qvMathVec(20, 0.5f, 20, 0), 0);
    Run(200);
    // The use-parent child (layer 3 through its parent) lands on the ground; the body does not fall.
    EXPECT_GT(body->GetPosition().y, 0.5f);
    EXPECT_LT(body->GetPosition().y, 1.5f);
}

TEST_F(PhysicsWorldTest, ChildOnNeverLayerLetsTheBodyFall) {
    RbShape* a = RbShape::CreateSphere(0.5f);
    // No use-parent bit here, so the child's own layer 15 decides and the body's word 3 does not
    // help it land.
    const uint32_t words[1] = {15u};
    RbShape* list = RbShape::CreateList(&a, words, 1);
    a->RemoveReference();
    RbBody* body = PhysicsCreateRigidBody(service().WorldAccess(), qvPhysSphereMass(0.5f, 1.0f), list,
                                          kPhysMotionDynamic, qvMathVec(0, 2, 0, 1), nullptr, 3, 0.5f, 0.0f, true);
    Box(kPhysMotionFixed, qvMathVec(0, 0, 0, 1), qvMathVec(20, 0.5f, 20, 0), 0);
    Run(150);
    EXPECT_LT(body->GetPosition().y, -1.0f);
}

TEST_F(PhysicsWorldTest, RaysTestChildWords) {
    // Two children side by side: the first is on layer 4, the second on layer 1.
    RbShape* a = RbShape::CreateBox(RbVec3{0.5f, 0.5f, 0.5f}, 0.0f);
    RbShape* b = RbShape::CreateBox(RbVec3{0.5f, 0.5f, 0.5f}, 0.0f);
    RbMatrix left, right;
    left.m[3][0] = -2.0f;
    right.m[3][0] = 2.0f;
    RbShape* children[2] = {RbShape::CreateTransform(a, left), RbShape::CreateTransform(b, right)};
    const uint32_t words[2] = {4u, 1u};
    RbShape* list = RbShape::CreateList(children, words, 2);
    for (RbShape* s : {a, b, children[0], children[1]}) {
        s->RemoveReference();
    }
    PhysicsCreateRigidBody(service().WorldAccess(), qvPhysMassProperties{}, list, kPhysMotionFixed,
                           qvMathVec(0, 0, 0, 1), nullptr, 0, 0.5f, 0.0f, true);
    // The x picks the child: -2 is the one on layer 4, 2 the one on layer 1. Word 4 misses the
    // first but hits the second, so the answer has to come from the child's word, not from the
    // body's word 0.
    struct RayCase {
        float x;
        uint32_t rayWord;
        bool hit;
    } cases[] = {{-2.0f, 4u, false}, {-2.0f, 0u, true}, {2.0f, 4u, true}, {2.0f, 2u, true}, {2.0f, 6u, false}};
    for (const RayCase& c : cases) {
        RbRayHit hit;
        const bool got = world()->CastRay(RbVec3{c.x, 5, 0}, RbVec3{c.x, -5, 0}, c.rayWord, hit);
        EXPECT_EQ(got, c.hit) << "x " << c.x << " word " << c.rayWord;
        if (got) {
            EXPECT_NEAR(hit.position.y, 0.5f, 1e-3f);
            // For a list shape the key is the child's index.
            EXPECT_EQ(hit.shapeKey, c.x < 0 ? 0 : 1);
        }
    }
}

TEST_F(PhysicsWorldTest, RayReportsTheMeshTriangleAndItsMaterial) {
    const RbVec3 v[4] = {{-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5}};
    // The shared edge runs along x = z. The point (3, -2) has x above z and falls in triangle 0,
    // material 11; (-3, 2) falls in triangle 1, material 22. Both are wound so that their normals
    // point up, towards the ray's start.
    const RbMeshTriangle t[2] = {{0, 2, 1, 11}, {0, 3, 2, 22}};
    RbShape* mesh = RbShape::CreateMesh(v, 4, t, 2);
    ASSERT_NE(mesh, nullptr);
    PhysicsCreateRigidBody(service().WorldAccess(), qvPhysMassProperties{}, mesh, kPhysMotionFixed,
                           qvMathVec(0, 0, 0, 1), nullptr, 7, 0.5f, 0.0f, true);
    RbRayHit hit;
    ASSERT_TRUE(world()->CastRay(RbVec3{3, 5, -2}, RbVec3{3, -5, -2}, 2, hit));
    EXPECT_EQ(hit.shapeKey, 0);
    EXPECT_EQ(hit.material, 11u);
    ASSERT_TRUE(world()->CastRay(RbVec3{-3, 5, 2}, RbVec3{-3, -5, 2}, 2, hit));
    EXPECT_EQ(hit.shapeKey, 1);
    EXPECT_EQ(hit.material, 22u);
    EXPECT_FALSE(world()->CastRay(RbVec3{3, 5, -2}, RbVec3{3, -5, -2}, 0, hit));  // layer 0 ignores meshes
}

}  // namespace
