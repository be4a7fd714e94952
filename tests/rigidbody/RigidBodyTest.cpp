#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "RbWorldTest.h"
#include "physpackwriter/PhysPackWriter.h"
#include "rigidbody/RigidBody.h"

namespace {

using rb_test::AddBody;
using rb_test::kStep;
using rb_test::MakeBody;

// Captures the layer's log lines for the life of a test.
std::vector<std::string>* g_lines = nullptr;
void CaptureLine(int, const char* text) {
    if (g_lines) {
        g_lines->push_back(text);
    }
}

// The layer's log lines are captured; a second world without gravity is made on demand.
class RigidBodyTest : public rb_test::WorldTest {
protected:
    void SetUp() override {
        g_lines = &lines;
        RbSetLogSink(CaptureLine);
        WorldTest::SetUp();
    }
    void TearDown() override {
        if (space) {
            RbWorld::Destroy(space);
        }
        WorldTest::TearDown();
        RbSetLogSink(nullptr);
        g_lines = nullptr;
    }
    RbWorld* StillWorld() {
        RbWorldDesc still;
        still.gravity = RbVec3{0, 0, 0};
        space = RbWorld::Create(still);
        return space;
    }

    std::vector<std::string> lines;
    RbWorld* space = nullptr;
};

TEST_F(RigidBodyTest, ReferencesAndProperties) {
    RbShape* shape = RbShape::CreateSphere(1.0f);
    EXPECT_EQ(shape->GetReferenceCount(), 1);
    RbBodyDesc desc;
    desc.shape = shape;
    RbBody* body = RbBody::Create(desc);
    EXPECT_EQ(shape->GetReferenceCount(), 2);
    world->AddBody(body, true);
    EXPECT_EQ(body->GetReferenceCount(), 2);
    EXPECT_FALSE(world->AddBody(body, true));  // already in a world
    EXPECT_EQ(body->GetReferenceCount(), 2);
    EXPECT_EQ(body->GetProperty(0x0FFFFFFF), 0u);
    EXPECT_FALSE(body->HasProperty(0x0FFFFFFF));
    body->SetProperty(0x0FFFFFFF, 0x123456789ull);
    body->SetProperty(0x0FFFFFFF, 0x987654321ull);
    EXPECT_EQ(body->GetPropertyCount(), 1);
    EXPECT_EQ(body->GetProperty(0x0FFFFFFF), 0x987654321ull);
    body->RemoveProperty(0x0FFFFFFF);
    EXPECT_FALSE(body->HasProperty(0x0FFFFFFF));
    EXPECT_TRUE(world->RemoveBody(body));
    EXPECT_FALSE(world->RemoveBody(body));
    EXPECT_EQ(body->GetReferenceCount(), 1);
    body->RemoveReference();
    EXPECT_EQ(shape->GetReferenceCount(), 1);
    shape->RemoveReference();
}

TEST_F(RigidBodyTest, BadShapesAndBodiesAreRefusedAndLogged) {
    EXPECT_EQ(RbShape::CreateSphere(0.0f), nullptr);
    EXPECT_EQ(RbShape::CreateSphere(NAN), nullptr);
    EXPECT_EQ(RbShape::CreateBox(RbVec3{-1, 1, 1}, 0.0f), nullptr);
    EXPECT_EQ(RbShape::CreateList(nullptr, nullptr, 2), nullptr);
    const RbVec3 v[3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    const RbMeshTriangle t = {0, 1, 3, 0};
    EXPECT_EQ(RbShape::CreateMesh(v, 3, &t, 1), nullptr);
    EXPECT_EQ(RbBody::Create(RbBodyDesc{}), nullptr);
    EXPECT_EQ(lines.size(), 6u);
}

TEST_F(RigidBodyTest, SpeedCapsHoldWhileFalling) {
    RbBodyDesc desc;
    desc.shape = RbShape::CreateSphere(0.5f);
    desc.maxLinearSpeed = 2.0f;
    desc.position = RbVec3{0, 100, 0};
    RbBody* body = AddBody(world, desc);
    Run(100);
    const RbVec3 v = body->GetLinearVelocity();
    // Capped before each step; one step of gravity may follow.
    EXPECT_LE(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 2.0f + 9.81f * kStep + 1e-4f);
    EXPECT_GT(body->GetPosition().y, 100.0f - 2.2f * 1.0f - 0.05f);
}

TEST_F(RigidBodyTest, CentreOfMassOffsetKeepsTheBodyFrame) {
    RbWorld* space = StillWorld();
    RbBodyDesc desc;
    desc.shape = RbShape::CreateSphere(0.5f);
    desc.centreOfMass = RbVec3{1, 0, 0};
    desc.angularDamping = 0.0f;
    RbBody* body = AddBody(space, desc);
    EXPECT_FLOAT_EQ(body->GetPosition().x, 0.0f);  // the frame, not the centre
    body->SetAngularVelocity(RbVec3{0, 1, 0});
    for (int i = 0; i < 50; ++i) {
        space->Step(kStep);
    }
    // The body turns about its centre of mass: its frame origin stays 1 away from (1, 0, 0).
    const RbVec3 p = body->GetPosition();
    EXPECT_NEAR(std::hypot(p.x - 1.0f, p.z), 1.0f, 1e-3f);
    EXPECT_GT(std::fabs(p.z), 0.1f);
}

// A tensor with off-diagonal terms: diag(1, 2, 4) turned 30 degrees about x. Spun about one of its
// principal axes the body keeps turning about it; a solver given only the diagonal would wobble.
TEST_F(RigidBodyTest, FullInertiaKeepsASpinAboutAPrincipalAxis) {
    RbWorld* space = StillWorld();
    const float c = std::cos(0.5235988f), s = std::sin(0.5235988f);
    RbBodyDesc desc;
    desc.shape = RbShape::CreateBox(RbVec3{0.5f, 0.5f, 0.5f}, 0.0f);
    desc.angularDamping = 0.0f;
    desc.maxAngularSpeed = 100.0f;
    const float iyy = 2 * c * c + 4 * s * s, izz = 2 * s * s + 4 * c * c, iyz = (2 - 4) * c * s;
    const float tensor[3][4] = {{1, 0, 0, 0}, {0, iyy, -iyz, 0}, {0, -iyz, izz, 0}};
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 4; ++k) {
            desc.inertia[r][k] = tensor[r][k];
        }
    }
    desc.position = RbVec3{3, 4, 5};
    RbBody* body = AddBody(space, desc);
    EXPECT_FLOAT_EQ(body->GetPosition().x, 3.0f);
    EXPECT_NEAR(body->GetTransform().m[1][1], 1.0f, 1e-6f);  // the shape's frame, not the principal one
    float back[3][4];
    body->GetInertia(back);
    EXPECT_FLOAT_EQ(back[1][2], -iyz);
    const RbVec3 axis{0.0f, c, -s};  // the principal axis of the moment 2 in the body frame
    body->SetAngularVelocity(RbVec3{0, 5 * axis.y, 5 * axis.z});
    for (int i = 0; i < 200; ++i) {
        space->Step(kStep);
    }
    const RbVec3 w = body->GetAngularVelocity();
    const float length = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
    EXPECT_NEAR(length, 5.0f, 0.05f);
    EXPECT_GT((w.y * axis.y + w.z * axis.z) / length, 0.999f);
    EXPECT_NEAR(body->GetPosition().x, 3.0f, 1e-4f);
}

TEST_F(RigidBodyTest, ShiftMovesBodiesAndBoundsPhantoms) {
    RbBody* body = Add(RbShape::CreateSphere(0.5f), kRbMotionKeyframed, RbVec3{100, 5, -20});
    RbPhantom* phantom = RbPhantom::CreateAabb(RbVec3{90, 0, -30}, RbVec3{110, 10, -10}, 0);
    world->AddPhantom(phantom);
    world->Shift(RbVec3{50, 0, -20});
    EXPECT_FLOAT_EQ(body->GetPosition().x, 50.0f);
    EXPECT_FLOAT_EQ(body->GetPosition().z, 0.0f);
    RbVec3 lo, hi;
    phantom->GetAabb(lo, hi);
    EXPECT_FLOAT_EQ(lo.x, 40.0f);
    EXPECT_FLOAT_EQ(hi.z, 10.0f);
    RbWorldObject* found[2];
    EXPECT_EQ(phantom->GetOverlaps(found, 2), 1);
    phantom->RemoveReference();
}

// Fixed bodies sleep from the moment they join, and a step refreshes only the bounds of what is awake:
// a fixed body that the world moves (a shift) or that is placed anew keeps catching what falls on it
// at its new place, however long it has lain still before.
TEST_F(RigidBodyTest, AFixedBodyCatchesWhatFallsOnItAfterAShiftOrAMove) {
    struct Case {
        const char* name;
        bool shift;  // else the ground is placed anew
    };
    for (const Case& c : {Case{"shift", true}, Case{"placed anew", false}}) {
        SCOPED_TRACE(c.name);
        RbWorld::Destroy(world);
        world = RbWorld::Create(RbWorldDesc{});
        RbBody* ground = Ground();
        Run(50);  // long enough for the ground to settle among the objects that never move
        if (c.shift) {
            world->Shift(RbVec3{-100, 0, 0});  // the ground now lies around x = 100
        } else {
            RbMatrix moved = ground->GetTransform();
            moved.m[3][0] += 100.0f;
            ground->SetTransform(moved);
        }
        EXPECT_NEAR(ground->GetPosition().x, 100.0f, 1e-4f);
        RbBody* ball = Add(RbShape::CreateSphere(0.5f), kRbMotionDynamic, RbVec3{100, 3, 0});
        Run(200);
        EXPECT_NEAR(ball->GetPosition().y, 0.5f, 0.05f) << "the ball rests on the ground at its new place";
    }
}

TEST_F(RigidBodyTest, BreakableConstraintBreaksLeavesAndReArms) {
    // A threshold far below what holding 500 kg takes.
    const Hung hung = HangWeight(500.0f, kRbConstraintBreakable | kRbConstraintRemoveWhenBroken, 1.0f);
    RbConstraint* constraint = hung.link;
    ASSERT_NE(constraint, nullptr);
    Run(20);
    EXPECT_TRUE(constraint->IsBroken());
    EXPECT_EQ(constraint->GetWorld(), nullptr);
    EXPECT_LT(hung.weight->GetPosition().y, 3.9f);
    constraint->SetBroken(false);
    EXPECT_FALSE(constraint->IsBroken());
    constraint->RemoveReference();
}

TEST_F(RigidBodyTest, StrongLinkHolds) {
    const Hung hung = HangWeight(1.0f, kRbConstraintBreakable, 1000.0f);
    ASSERT_NE(hung.link, nullptr);
    hung.link->RemoveReference();
    Run(100);
    EXPECT_FALSE(hung.link->IsBroken());
    EXPECT_NEAR(hung.weight->GetPosition().y, 4.0f, 0.05f);
}

// Frees the struck part when its link breaks, as the game does with a placed mechanism's.
class FreeOnBreak : public RbConstraintListener {
public:
    void ConstraintBroken(RbConstraint&) override {
        ++count;
        part->SetMotionType(kRbMotionDynamic, true);
    }
    RbBody* part = nullptr;
    int count = 0;
};

// Two bodies the solver does not move, joined by a link: a ball rolled into one of them breaks a
// breakable link when the impulse that stops it reaches the threshold, and keeps its speed through
// the part that gives way; a slower ball, a held link or a link that does not break stop it.
TEST_F(RigidBodyTest, ALinkBetweenFixedBodiesBreaksOnlyWhenOneIsStruckHardEnough) {
    constexpr float kUnbreakable = 1.8446743e19f;
    struct Case {
        const char* name;
        float speed;
        float threshold;
        uint32_t flags;
        bool breaks;
    } cases[] = {
        {"a hard hit", 20.0f, 500.0f, kRbConstraintBreakable | kRbConstraintRemoveWhenBroken, true},
        {"a slow touch", 1.0f, 500.0f, kRbConstraintBreakable | kRbConstraintRemoveWhenBroken, false},
        {"a hard hit on a held link", 20.0f, kUnbreakable, kRbConstraintBreakable, false},
        {"a hard hit on a link that does not break", 20.0f, 500.0f, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RbWorld::Destroy(world);
        world = RbWorld::Create(RbWorldDesc{});
        Ground();
        RbBody* wall = Add(RbShape::CreateBox(RbVec3{1, 1, 0.2f}, 0.0f), kRbMotionFixed, RbVec3{0, 1, 2});
        RbBody* post = Add(RbShape::CreateBox(RbVec3{0.2f, 1, 0.2f}, 0.0f), kRbMotionFixed, RbVec3{3, 1, 2});
        RbConstraintDesc link;
        link.type = kRbConstraintHinge;
        link.bodyA = wall;
        link.bodyB = post;
        link.pivotA = RbVec3{1.5f, 0, 0};
        link.pivotB = RbVec3{-1.5f, 0, 0};
        link.axisA = link.axisB = RbVec3{0, 0, 1};
        link.flags = c.flags;
        link.breakThreshold = c.threshold;
        RbConstraint* constraint = RbConstraint::Create(link);
        ASSERT_NE(constraint, nullptr);
        FreeOnBreak breaks;
        breaks.part = wall;
        constraint->SetBreakListener(&breaks);
        world->AddConstraint(constraint);
        RbBodyDesc ball;
        ball.shape = RbShape::CreateSphere(0.5f);
        ball.mass = 100.0f;
        ball.position = RbVec3{0, 0.5f, 5};
        RbBody* body = AddBody(world, ball);
        body->SetLinearVelocity(RbVec3{0, 0, -c.speed});
        float nearest = 5.0f;
        float speedBefore = 0.0f, speedAfter = 0.0f;
        for (int step = 0; step < 500; ++step) {
            const float before = -body->GetLinearVelocity().z;
            const bool intact = breaks.count == 0;
            world->Step(kStep);
            nearest = std::min(nearest, body->GetPosition().z);
            if (intact && breaks.count > 0) {
                speedBefore = before;
                speedAfter = -body->GetLinearVelocity().z;
            }
        }
        EXPECT_EQ(constraint->IsBroken(), c.breaks);
        EXPECT_EQ(breaks.count, c.breaks ? 1 : 0) << "a break is told once";
        const bool leaves = c.breaks && (c.flags & kRbConstraintRemoveWhenBroken);
        EXPECT_EQ(constraint->GetWorld(), leaves ? nullptr : world);
        if (c.breaks) {
            EXPECT_GT(speedBefore, 5.0f);
            EXPECT_GT(speedAfter, 0.9f * speedBefore) << "the ball kept its speed through the breaking step";
            EXPECT_LT(nearest, 2.0f) << "the ball went on through where the wall stood";
        } else {
            EXPECT_LT(nearest, 2.75f) << "the ball never reached the wall";
            EXPECT_GT(nearest, 2.6f) << "the ball went into the wall";
        }
        if (constraint->GetWorld()) {
            world->RemoveConstraint(constraint);
        }
        constraint->RemoveReference();
    }
}

class RefuseSpheres : public RbOverlapFilter {
public:
    bool AcceptOverlap(const RbPhantom&, const RbWorldObject& other) override {
        return !other.IsBody() || static_cast<const RbBody&>(other).GetShape()->GetKind() != kRbShapeSphere;
    }
};

TEST_F(RigidBodyTest, PhantomsReportOverlapsThroughTheirFilter) {
    Add(RbShape::CreateSphere(0.5f), kRbMotionKeyframed, RbVec3{0, 0, 0});
    RbBody* box = Add(RbShape::CreateBox(RbVec3{0.5f, 0.5f, 0.5f}, 0.0f), kRbMotionKeyframed, RbVec3{2, 0, 0});
    Add(RbShape::CreateSphere(0.5f), kRbMotionKeyframed, RbVec3{30, 0, 0});
    RbPhantom* bounds = RbPhantom::CreateAabb(RbVec3{-1, -1, -1}, RbVec3{3, 0.4f, 1}, 0);
    world->AddPhantom(bounds);
    RbWorldObject* found[4] = {};
    EXPECT_EQ(bounds->GetOverlaps(found, 4), 2);
    RefuseSpheres filter;
    bounds->SetOverlapFilter(&filter);
    ASSERT_EQ(bounds->GetOverlaps(found, 4), 1);
    EXPECT_EQ(found[0], box);
    // A shape phantom counts shapes that touch, not bounds that meet.
    RbMatrix at;
    at.m[3][0] = 1.25f;  // bounds meet the box's, the sphere misses its corner
    at.m[3][1] = 0.75f;
    RbPhantom* ball = RbPhantom::CreateShape(RbShape::CreateSphere(0.3f), at, 0);
    ball->GetShape()->RemoveReference();
    world->AddPhantom(ball);
    EXPECT_EQ(ball->GetOverlaps(found, 4), 0);
    at.m[3][0] = 2.0f;
    at.m[3][1] = 0.75f;
    ball->SetTransform(at);
    ASSERT_EQ(ball->GetOverlaps(found, 4), 1);
    EXPECT_EQ(found[0], box);
    bounds->RemoveReference();
    ball->RemoveReference();
}

// The broadphase drops the pairs of bounds that parted only a few at a time: a phantom that many bodies
// leave in one step answers none of them after that step, and the ones still inside it, exactly.
TEST_F(RigidBodyTest, APhantomForgetsEveryBodyThatLeftItInTheLastStep) {
    constexpr int kBodies = 40;
    std::vector<RbBody*> bodies;
    for (int i = 0; i < kBodies; ++i) {
        bodies.push_back(Add(RbShape::CreateSphere(0.2f), kRbMotionKeyframed, RbVec3{static_cast<float>(i), 0, 0}));
    }
    RbPhantom* bounds = RbPhantom::CreateAabb(RbVec3{-1, -1, -1}, RbVec3{kBodies, 1, 1}, 0);
    world->AddPhantom(bounds);
    RbWorldObject* found[kBodies] = {};
    world->Step(kStep);
    EXPECT_EQ(bounds->GetOverlaps(found, kBodies), kBodies);
    for (int i = 1; i < kBodies; ++i) {  // all but the first leave, upwards
        bodies[i]->SetPosition(RbVec3{static_cast<float>(i), 50, 0});
    }
    world->Step(kStep);
    ASSERT_EQ(bounds->GetOverlaps(found, kBodies), 1);
    EXPECT_EQ(found[0], bodies[0]);
    bodies[1]->SetPosition(RbVec3{1, 0, 0});  // one comes back
    world->Step(kStep);
    EXPECT_EQ(bounds->GetOverlaps(found, kBodies), 2);
    bounds->RemoveReference();
}

// Words meet only their own and word 0; a phantom whose filter asks for it still sees word-2 bodies.
class SeparateWords : public RbCollisionFilter {
public:
    bool IsPairEnabled(uint32_t a, uint32_t b) const override { return a == b || a == 0 || b == 0; }
    bool IsChildEnabled(uint32_t, uint32_t, uint32_t) const override { return true; }
    bool IsRayChildEnabled(uint32_t, uint32_t, uint32_t) const override { return true; }
    bool IsRayEnabled(uint32_t, uint32_t) const override { return true; }
};

class SeeWordTwo : public RbOverlapFilter {
public:
    bool AcceptOverlap(const RbPhantom&, const RbWorldObject&) override { return true; }
    bool SeesPastWorldFilter(const RbPhantom&, const RbWorldObject& other) const override {
        return other.GetFilterWord() == 2;
    }
};

TEST_F(RigidBodyTest, APhantomsOverlapFilterSeesPastTheWorldsFilter) {
    auto* words = new SeparateWords();
    world->SetCollisionFilter(words);
    words->RemoveReference();
    RbBody* two = Add(RbShape::CreateBox(RbVec3{1, 1, 1}, 0.0f), kRbMotionFixed, RbVec3{0, 0, 0}, 2);
    Add(RbShape::CreateBox(RbVec3{1, 1, 1}, 0.0f), kRbMotionFixed, RbVec3{1, 0, 0}, 3);
    RbPhantom* plain = RbPhantom::CreateAabb(RbVec3{-2, -2, -2}, RbVec3{2, 2, 2}, 1);
    RbPhantom* seeing = RbPhantom::CreateAabb(RbVec3{-2, -2, -2}, RbVec3{2, 2, 2}, 4);
    SeeWordTwo filter;
    seeing->SetOverlapFilter(&filter);
    world->AddPhantom(plain);
    world->AddPhantom(seeing);
    RbWorldObject* found[4] = {};
    EXPECT_EQ(plain->GetOverlaps(found, 4), 0);
    ASSERT_EQ(seeing->GetOverlaps(found, 4), 1) << "word 3 stays apart";
    EXPECT_EQ(found[0], two);
    world->RemovePhantom(plain);
    world->RemovePhantom(seeing);
    plain->RemoveReference();
    seeing->RemoveReference();
}

TEST_F(RigidBodyTest, ARayOnOneBodyFindsItsTriangleAndMaterialInOrOutOfAWorld) {
    // Two triangles at height 1, materials 5 and 9, and a box above them that the ray ignores.
    const RbVec3 vertices[4] = {{-10, 0, -10}, {10, 0, -10}, {10, 0, 10}, {-10, 0, 10}};
    const RbMeshTriangle triangles[2] = {{0, 2, 1, 5}, {0, 3, 2, 9}};
    RbShape* mesh = RbShape::CreateMesh(vertices, 4, triangles, 2);
    ASSERT_NE(mesh, nullptr);
    RbBody* road = MakeBody(mesh, kRbMotionFixed, RbVec3{0, 1, 0});
    Add(RbShape::CreateBox(RbVec3{20, 0.5f, 20}, 0.0f), kRbMotionFixed, RbVec3{0, 3, 0});
    struct Case {
        RbVec3 from, to;
        bool hits;
        uint32_t material;
    };
    const Case cases[] = {
        {{5, 2, -2}, {5, -8, -2}, true, 5},   // x > z: the first triangle
        {{-5, 2, 2}, {-5, -8, 2}, true, 9},   // the second
        {{-5, 0, 2}, {-5, 2, 2}, true, 9},    // from below
        {{15, 2, 0}, {15, -8, 0}, false, 0},  // beside the mesh
        {{5, 0.5f, 0}, {5, -8, 0}, false, 0}, // starts below it
    };
    for (const bool inWorld : {false, true}) {
        if (inWorld) {
            world->AddBody(road, true);
        }
        for (const Case& c : cases) {
            RbRayHit hit;
            ASSERT_EQ(road->CastRay(c.from, c.to, hit), c.hits) << c.from.x << " " << c.from.z << " in world " << inWorld;
            if (!c.hits) {
                continue;
            }
            EXPECT_EQ(hit.object, road);
            EXPECT_EQ(hit.material, c.material);
            EXPECT_GE(hit.shapeKey, 0);
            EXPECT_NEAR(hit.position.y, 1.0f, 1e-4f);
            EXPECT_NEAR(c.from.y + (c.to.y - c.from.y) * hit.fraction, 1.0f, 1e-4f);
            EXPECT_NEAR(std::fabs(hit.normal.y), 1.0f, 1e-4f);
        }
    }
    world->RemoveBody(road);
    road->RemoveReference();
}

class CountContacts : public RbContactListener {
public:
    void OnContact(RbWorldObject&, RbWorldObject&, const RbContactPoint& p) override {
        ++count;
        deepest = std::min(deepest, p.normal[3]);
    }
    int count = 0;
    float deepest = 1.0f;
};

TEST_F(RigidBodyTest, ContactListenerHearsTheLanding) {
    Ground();
    Add(RbShape::CreateBox(RbVec3{0.5f, 0.5f, 0.5f}, 0.0f), kRbMotionDynamic, RbVec3{0, 2, 0});
    CountContacts listener;
    world->SetContactListener(&listener);
    Run(30);
    EXPECT_EQ(listener.count, 0);
    Run(100);
    EXPECT_GT(listener.count, 0);
    EXPECT_LT(listener.deepest, 0.02f);
    world->SetContactListener(nullptr);
}

TEST_F(RigidBodyTest, LinearCastFindsTheFirstObject) {
    RbBody* box = Add(RbShape::CreateBox(RbVec3{1, 1, 1}, 0.0f), kRbMotionFixed, RbVec3{10, 0, 0});
    RbShape* sphere = RbShape::CreateSphere(0.5f);
    RbRayHit hit;
    ASSERT_TRUE(world->CastLinear(sphere, RbMatrix{}, RbVec3{20, 0, 0}, 0, hit));
    EXPECT_EQ(hit.object, box);
    EXPECT_NEAR(hit.fraction * 20.0f, 8.5f, 0.05f);
    EXPECT_FALSE(world->CastLinear(sphere, RbMatrix{}, RbVec3{-20, 0, 0}, 0, hit));
    sphere->RemoveReference();
}

TEST_F(RigidBodyTest, FixedBodyMadeDynamicStartsFalling) {
    Ground();
    RbBody* box = Add(RbShape::CreateBox(RbVec3{0.5f, 0.5f, 0.5f}, 0.0f), kRbMotionFixed, RbVec3{0, 3, 0});
    Run(20);
    EXPECT_FLOAT_EQ(box->GetPosition().y, 3.0f);
    box->SetMotionType(kRbMotionDynamic, true);
    EXPECT_EQ(box->GetWorld(), world);
    Run(200);
    EXPECT_NEAR(box->GetPosition().y, 0.5f, 0.05f);
}

// A body that stops or starts being fixed changes how it sits in the world: one made fixed holds what
// falls on it where it stopped, one made keyframed is found by rays where it is moved to, and one
// made fixed again after moving holds a second fall.
TEST_F(RigidBodyTest, ABodyMadeFixedOrNoLongerFixedIsWhereItIsTold) {
    RbBody* box = Add(RbShape::CreateBox(RbVec3{0.5f, 0.5f, 0.5f}, 0.0f), kRbMotionDynamic, RbVec3{0, 3, 0});
    Run(5);  // falling: the box has an island of its own now
    box->SetMotionType(kRbMotionFixed, false);
    const float stoppedAt = box->GetPosition().y;
    RbBody* ball = Add(RbShape::CreateSphere(0.5f), kRbMotionDynamic, RbVec3{0, stoppedAt + 3, 0});
    Run(200);
    EXPECT_FLOAT_EQ(box->GetPosition().y, stoppedAt);
    EXPECT_NEAR(ball->GetPosition().y, stoppedAt + 1.0f, 0.05f) << "the ball rests on the box made fixed";

    box->SetMotionType(kRbMotionKeyframed, true);
    box->SetPosition(RbVec3{10, 3, 0});
    Run(1);
    RbRayHit hit;
    ASSERT_TRUE(world->CastRay(RbVec3{10, 10, 0}, RbVec3{10, -10, 0}, 0, hit)) << "the keyframed box at its new place";
    EXPECT_EQ(hit.object, box);
    EXPECT_NEAR(hit.position.y, 3.5f, 1e-3f);

    box->SetMotionType(kRbMotionFixed, false);
    RbBody* second = Add(RbShape::CreateSphere(0.5f), kRbMotionDynamic, RbVec3{10, 6, 0});
    Run(200);
    EXPECT_NEAR(second->GetPosition().y, 4.0f, 0.05f) << "the box fixed again holds a second ball";
    EXPECT_TRUE(world->RemoveBody(box));
    Run(100);
    EXPECT_LT(second->GetPosition().y, 3.0f) << "the box removed, the ball falls";
}

// The packed system block written by the writer reads back with every shape kind and value.
TEST_F(RigidBodyTest, SystemBlockReadsBackWhatTheWriterWrote) {
    PhysSystemWriter w;
    const float half[3] = {1, 2, 3};
    const uint32_t box = w.AddBox(half, 0.1f);
    const float a[3] = {0, -1, 0}, b[3] = {0, 1, 0};
    const uint32_t capsule = w.AddCapsule(a, b, 0.25f);
    const float shift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1};
    const uint32_t moved = w.AddTransform(capsule, shift);
    const uint32_t list = w.AddList({{box, 0x40000002u}, {moved, 15}});
    const uint32_t mesh = w.AddMesh({0, 0, 0, 1, 0, 0, 0, 0, 1}, {{0, 2, 1, 77}});
    PhysSystemWriter::Body body;
    body.shape = list;
    body.motionType = 6;
    body.mass = 12.5f;
    body.inertia[1] = 0.5f;  // an off-diagonal term is kept
    body.position[1] = 4.0f;
    body.friction = 0.9f;
    body.filterWord = 0x00020182;
    body.properties = {{0x0FFFFFFF, 3}, {0x0FFFFFEA, 7}};
    w.AddBody(body);
    body.shape = mesh;
    body.motionType = 7;
    body.properties.clear();
    w.AddBody(body);
    PhysSystemWriter::Constraint c;
    c.bodyA = 0;
    c.bodyB = 1;
    c.flags = 3;
    c.breakThreshold = 8.0f;
    w.AddConstraint(c);
    PhysSystemWriter::Phantom p;
    p.kind = 1;
    p.shape = box;
    p.filterWord = 4;
    w.AddPhantom(p);
    const PhysBytes bytes = w.Write();

    RbSystem system;
    ASSERT_TRUE(system.Load(bytes.data(), bytes.size()));
    ASSERT_EQ(system.bodies.size(), 2u);
    const RbBody* first = system.bodies[0];
    EXPECT_EQ(first->GetMotionType(), kRbMotionKeyframed);
    EXPECT_FLOAT_EQ(first->GetMass(), 12.5f);
    float inertia[3][4];
    first->GetInertia(inertia);
    EXPECT_FLOAT_EQ(inertia[0][1], 0.5f);
    EXPECT_FLOAT_EQ(first->GetPosition().y, 4.0f);
    EXPECT_FLOAT_EQ(first->GetFriction(), 0.9f);
    EXPECT_EQ(first->GetFilterWord(), 0x00020182u);
    EXPECT_EQ(first->GetProperty(0x0FFFFFEA), 7u);
    const RbShape* shape = first->GetShape();
    ASSERT_EQ(shape->GetKind(), kRbShapeList);
    ASSERT_EQ(shape->GetChildCount(), 2);
    EXPECT_EQ(shape->GetChildWord(0), 0x40000002u);
    EXPECT_EQ(shape->GetChildWord(1), 15u);
    EXPECT_FLOAT_EQ(shape->GetChild(0)->GetHalfExtents().z, 3.0f);
    EXPECT_FLOAT_EQ(shape->GetChild(0)->GetRadius(), 0.1f);
    ASSERT_EQ(shape->GetChild(1)->GetKind(), kRbShapeTransform);
    EXPECT_FLOAT_EQ(shape->GetChild(1)->GetChildTransform().m[3][0], 5.0f);
    EXPECT_FLOAT_EQ(shape->GetChild(1)->GetChild(0)->GetRadius(), 0.25f);
    EXPECT_EQ(system.bodies[1]->GetShape()->GetTriangleMaterial(0), 77u);
    ASSERT_EQ(system.constraints.size(), 1u);
    EXPECT_TRUE(system.constraints[0]->IsBreakable());
    EXPECT_FLOAT_EQ(system.constraints[0]->GetBreakThreshold(), 8.0f);
    ASSERT_EQ(system.phantoms.size(), 1u);
    EXPECT_TRUE(system.phantoms[0]->IsShapePhantom());
    EXPECT_EQ(system.phantoms[0]->GetFilterWord(), 4u);
}

TEST_F(RigidBodyTest, SystemBlockRefusesCutsAtEveryLength) {
    PhysSystemWriter w;
    PhysSystemWriter::Body body;
    body.shape = w.AddSphere(1.0f);
    body.properties = {{1, 2}};
    w.AddBody(body);
    const PhysBytes bytes = w.Write();
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        RbSystem system;
        EXPECT_FALSE(system.Load(bytes.data(), cut)) << cut;
        EXPECT_TRUE(system.bodies.empty());
    }
}

// A list child that is a transform shape moves; the body's bounds follow once asked, so rays and
// contacts find the child at its new place. Other children and other shapes refuse.
TEST_F(RigidBodyTest, AListChildMovesAndTheBodySeesItThere) {
    RbMatrix at;
    RbShape* sphere = RbShape::CreateSphere(0.5f);
    RbShape* placed = RbShape::CreateTransform(sphere, at);
    sphere->RemoveReference();
    RbShape* box = RbShape::CreateBox(RbVec3{0.5f, 0.5f, 0.5f}, 0.0f);
    RbShape* children[2] = {placed, box};
    const uint32_t words[2] = {0, 0};
    RbShape* list = RbShape::CreateList(children, words, 2);
    placed->RemoveReference();
    RbBodyDesc desc;
    desc.shape = list;
    desc.motionType = kRbMotionFixed;
    desc.centreOfMass = RbVec3{0.2f, 0.0f, 0.0f};  // the layer wraps the shape round its centre
    RbBody* body = RbBody::Create(desc);
    world->AddBody(body, true);
    Run(1);
    RbRayHit hit;
    EXPECT_FALSE(world->CastRay(RbVec3{3, 10, 0}, RbVec3{3, -10, 0}, 0, hit));

    at.m[3][0] = 3.0f;
    at.m[3][1] = 1.0f;
    EXPECT_TRUE(list->SetChildTransform(0, at));
    EXPECT_FLOAT_EQ(placed->GetChildTransform().m[3][0], 3.0f);
    body->UpdateShapeBounds();
    Run(1);
    ASSERT_TRUE(world->CastRay(RbVec3{3, 10, 0}, RbVec3{3, -10, 0}, 0, hit));
    EXPECT_NEAR(hit.position.y, 1.5f, 1e-3f);

    EXPECT_FALSE(list->SetChildTransform(1, at)) << "a box child";
    EXPECT_FALSE(list->SetChildTransform(2, at)) << "past the list";
    EXPECT_FALSE(list->SetChildTransform(-1, at));
    EXPECT_FALSE(box->SetChildTransform(0, at)) << "not a list";
    box->RemoveReference();
    list->RemoveReference();
    world->RemoveBody(body);
    body->RemoveReference();
}

// The contact filter sees new points of the bodies that ask for it, with the triangle touched, and
// its changes reach the solver: a ground contact turned sideways no longer holds the body up.
class SidewaysFilter : public RbContactFilter {
public:
    bool FilterContact(RbContactEdit& edit) override {
        edits.push_back(edit);
        if (!turn) {
            return false;
        }
        edit.normal = RbVec3{1.0f, 0.0f, 0.0f};
        edit.material = 179;
        edit.weight = 0.5f;
        return true;
    }
    std::vector<RbContactEdit> edits;
    bool turn = false;
};

// Hears the material and weight that added points carry.
class AddedPoints : public RbCollisionListener {
public:
    void ContactAdded(RbContactEvent& event) override {
        materials.push_back(event.material);
        weights.push_back(event.weight);
    }
    void ContactRemoved(const RbContactEvent&) override {}
    void ContactProcess(RbProcessEvent&) override {}
    std::vector<uint32_t> materials;
    std::vector<float> weights;
};

TEST_F(RigidBodyTest, TheContactFilterSeesAndChangesNewPoints) {
    const RbVec3 vertices[4] = {{-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5}};
    const RbMeshTriangle triangles[2] = {{0, 2, 1, 9}, {0, 3, 2, 9}};
    RbBody* ground = Add(RbShape::CreateMesh(vertices, 4, triangles, 2), kRbMotionFixed, RbVec3{});
    struct Case {
        bool filtered;
        bool turn;
        bool holds;
    };
    for (const Case c : {Case{false, false, true}, Case{true, false, true}, Case{true, true, false}}) {
        SidewaysFilter filter;
        filter.turn = c.turn;
        world->SetContactFilter(&filter);
        RbBodyDesc desc;
        desc.shape = RbShape::CreateSphere(0.5f);
        desc.position = RbVec3{0, 0.6f, 0};
        RbBody* ball = MakeBody(desc);
        ball->SetContactsFiltered(c.filtered);
        AddedPoints added;
        ball->AddCollisionListener(&added);
        world->AddBody(ball, true);
        Run(100);
        EXPECT_EQ(ball->GetPosition().y > 0.3f, c.holds) << c.filtered << c.turn;
        ASSERT_FALSE(added.materials.empty());
        for (size_t i = 0; i < added.materials.size(); ++i) {
            EXPECT_EQ(added.materials[i], c.turn ? 179u : 0u);
            EXPECT_FLOAT_EQ(added.weights[i], c.turn ? 0.5f : 1.0f);
        }
        ball->RemoveCollisionListener(&added);
        EXPECT_EQ(filter.edits.empty(), !c.filtered);
        for (const RbContactEdit& e : filter.edits) {
            const bool ballFirst = e.objectA == ball;
            EXPECT_EQ(ballFirst ? e.objectB : e.objectA, ground);
            const int32_t triangle = ballFirst ? e.childB : e.childA;
            EXPECT_TRUE(triangle == 0 || triangle == 1) << triangle;
        }
        world->SetContactFilter(nullptr);
        world->RemoveBody(ball);
        ball->RemoveReference();
    }
}

// An angular limit against the world keeps a body's turn about the limited axis of its frame while
// it turns freely about the others; rebuilt frames move what it keeps.
TEST_F(RigidBodyTest, AnAngularLimitKeepsOnlyItsTurn) {
    struct Case {
        bool limited;
        float frameRoll;  // of the world frame, about z
        float heldRoll;   // sine of the roll the body ends with; -1: not held
    };
    for (const Case c : {Case{false, 0.0f, -1.0f}, Case{true, 0.0f, 0.0f}, Case{true, 0.3f, std::sin(0.3f)}}) {
        RbBody* box = Add(RbShape::CreateBox(RbVec3{0.3f, 0.5f, 1.0f}, 0.0f), kRbMotionDynamic, RbVec3{0, 50, 0}, 0, 200.0f);
        RbConstraint* limit = nullptr;
        if (c.limited) {
            RbConstraintDesc desc;
            desc.type = kRbConstraintAngularLimit;
            desc.bodyA = box;
            desc.angularLower = RbVec3{1.0f, 1.0f, 0.0f};  // x and y free, z held at 0
            desc.angularUpper = RbVec3{0.0f, 0.0f, 0.0f};
            limit = RbConstraint::Create(desc);
            ASSERT_NE(limit, nullptr);
            RbMatrix rolled;  // the world frame turned about z
            rolled.m[0][0] = rolled.m[1][1] = std::cos(c.frameRoll);
            rolled.m[0][1] = std::sin(c.frameRoll);
            rolled.m[1][0] = -std::sin(c.frameRoll);
            limit->SetFrames(RbMatrix{}, rolled);
            ASSERT_TRUE(world->AddConstraint(limit));
        }
        box->SetAngularVelocity(RbVec3{1.0f, 0.0f, 2.0f});  // pitching and rolling
        Run(30);
        const RbMatrix m = box->GetTransform();
        EXPECT_GT(std::fabs(m.m[2][1]), 0.2f) << "it pitches freely " << c.limited;
        if (c.heldRoll < 0.0f) {
            EXPECT_GT(std::fabs(m.m[0][1]), 0.3f) << "it rolls";
        } else {
            EXPECT_NEAR(std::fabs(m.m[0][1]), c.heldRoll, 0.02f) << c.frameRoll;
        }
        if (limit) {
            EXPECT_TRUE(world->RemoveConstraint(limit));
            limit->RemoveReference();
        }
        world->RemoveBody(box);
    }
    RbConstraintDesc twoBodies;
    twoBodies.type = kRbConstraintAngularLimit;
    EXPECT_EQ(RbConstraint::Create(twoBodies), nullptr) << "no body";
}

}  // namespace
