// A packed system's shapes and bodies live in its arena: a load again reuses the arena's memory,
// an object held past the system keeps its memory alive, and a refused load leaves the arena empty.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "physpackwriter/PhysPackWriter.h"
#include "rigidbody/RigidBody.h"

namespace {

constexpr float kStep = 0.01f;

// A car-like system: a list of two boxes (the second moved up), a sphere with its centre of mass
// off its origin, an off-axis capsule and a one-triangle mesh, each on a body.
PhysBytes CarLikeSystem() {
    PhysSystemWriter w;
    const float half[3] = {1.0f, 0.25f, 2.0f};
    const uint32_t low = w.AddBox(half, 0.0f);
    const float smallHalf[3] = {0.5f, 0.25f, 0.5f};
    const uint32_t cabin = w.AddBox(smallHalf, 0.0f);
    const float up[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0.5f, 0, 1};
    const uint32_t raised = w.AddTransform(cabin, up);
    const uint32_t list = w.AddList({{low, 0x11u}, {raised, 0x22u}});
    const uint32_t sphere = w.AddSphere(0.3f);
    const float a[3] = {-1, 0, 0}, b[3] = {1, 0, 0};
    const uint32_t capsule = w.AddCapsule(a, b, 0.2f);
    const uint32_t mesh = w.AddMesh({0, 0, 0, 1, 0, 0, 0, 0, 1}, {{0, 2, 1, 7}});
    PhysSystemWriter::Body body;
    body.shape = list;
    body.position[1] = 3.0f;
    body.properties = {{0x0FFFFFFF, 0}};
    w.AddBody(body);
    body.shape = sphere;
    body.centreOfMass[1] = 0.1f;
    body.position[0] = 5.0f;
    body.properties = {{0x0FFFFFFF, 1}};
    w.AddBody(body);
    body.shape = capsule;
    body.centreOfMass[1] = 0.0f;
    body.properties.clear();
    w.AddBody(body);
    body.shape = mesh;
    body.motionType = 7;
    w.AddBody(body);
    return w.Write();
}

void ExpectAllInArena(const RbSystem& system) {
    ASSERT_NE(system.GetArena(), nullptr);
    for (const RbBody* body : system.bodies) {
        EXPECT_EQ(body->arena, system.GetArena());
        EXPECT_EQ(body->GetShape()->arena, system.GetArena());
    }
}

std::vector<std::string> g_systemLines;
void KeepLine(int, const char* text) { g_systemLines.emplace_back(text); }

TEST(SystemArenaTest, ANumberThatIsNotFiniteRefusesTheSystemWithAnError) {
    const float bad[] = {std::nanf(""), INFINITY, -INFINITY};
    enum Field { kRadius, kMass, kPositionY, kFriction };
    for (Field field : {kRadius, kMass, kPositionY, kFriction}) {
        for (float value : bad) {
            PhysSystemWriter w;
            PhysSystemWriter::Body body;
            body.shape = w.AddSphere(field == kRadius ? value : 0.5f);
            body.mass = field == kMass ? value : 1.0f;
            body.position[1] = field == kPositionY ? value : 2.0f;
            body.friction = field == kFriction ? value : 0.5f;
            w.AddBody(body);
            const PhysBytes bytes = w.Write();
            g_systemLines.clear();
            RbSetLogSink(KeepLine);
            RbSystem system;
            EXPECT_FALSE(system.Load(bytes.data(), bytes.size())) << field << " " << value;
            RbSetLogSink(nullptr);
            EXPECT_TRUE(system.bodies.empty()) << field << " " << value;
            ASSERT_FALSE(g_systemLines.empty()) << field << " " << value;
            EXPECT_NE(g_systemLines[0].find("not finite"), std::string::npos) << g_systemLines[0];
        }
    }
}

TEST(SystemArenaTest, ALoadAgainReusesTheArenaAndItsPlaces) {
    const PhysBytes bytes = CarLikeSystem();
    RbSystem system;
    ASSERT_TRUE(system.Load(bytes.data(), bytes.size()));
    ASSERT_EQ(system.bodies.size(), 4u);
    ExpectAllInArena(system);
    const RbArena* arena = system.GetArena();
    const RbBody* firstPlaces[4] = {system.bodies[0], system.bodies[1], system.bodies[2], system.bodies[3]};
    system.Clear();
    EXPECT_TRUE(system.bodies.empty());
    EXPECT_EQ(system.GetArena(), arena);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(system.Load(bytes.data(), bytes.size()));
        EXPECT_EQ(system.GetArena(), arena);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(system.bodies[i], firstPlaces[i]) << i;
        }
    }
    // A refused load keeps nothing and leaves the arena to the next load.
    EXPECT_FALSE(system.Load(bytes.data(), bytes.size() - 4));
    EXPECT_TRUE(system.bodies.empty());
    ASSERT_TRUE(system.Load(bytes.data(), bytes.size()));
    EXPECT_EQ(system.GetArena(), arena);
    EXPECT_EQ(system.bodies[0], firstPlaces[0]);
}

// The arena's objects are the layer's objects: the list's children carry their words, the shapes
// collide (the list lands on the ground on its lower box), rays find the list's second child.
TEST(SystemArenaTest, TheArenasObjectsCollideAndAnswerRays) {
    const PhysBytes bytes = CarLikeSystem();
    RbSystem system;
    ASSERT_TRUE(system.Load(bytes.data(), bytes.size()));
    RbBody* car = system.bodies[0];
    const RbShape* list = car->GetShape();
    ASSERT_EQ(list->GetChildCount(), 2);
    EXPECT_EQ(list->GetChildWord(1), 0x22u);
    EXPECT_EQ(car->GetProperty(0x0FFFFFFF), 0u);
    EXPECT_EQ(system.bodies[1]->GetProperty(0x0FFFFFFF), 1u);
    EXPECT_EQ(system.bodies[3]->GetShape()->GetTriangleMaterial(0), 7u);

    RbRayHit hit;
    ASSERT_TRUE(car->CastRay(RbVec3{0, 10, 0}, RbVec3{0, -10, 0}, hit));
    EXPECT_EQ(hit.shapeKey, 1);
    EXPECT_NEAR(hit.position.y, 3.0f + 0.5f + 0.25f, 1e-3f);

    RbWorld* world = RbWorld::Create(RbWorldDesc{});
    RbBodyDesc ground;
    ground.shape = RbShape::CreateBox(RbVec3{20, 0.5f, 20}, 0.0f);
    ground.motionType = kRbMotionFixed;
    ground.position = RbVec3{0, -0.5f, 0};
    RbBody* floor = RbBody::Create(ground);
    ground.shape->RemoveReference();
    world->AddBody(floor, true);
    floor->RemoveReference();
    world->AddBody(car, true);
    for (int i = 0; i < 300; ++i) {
        world->Step(kStep);
    }
    EXPECT_NEAR(car->GetPosition().y, 0.25f, 0.05f);
    world->RemoveBody(car);
    RbWorld::Destroy(world);
}

// A body someone still holds outlives its system's clear and a new load, and a system's end: its
// memory goes when its last reference does (ASan's leak and use checks watch this).
TEST(SystemArenaTest, AHeldBodyKeepsItsMemoryPastItsSystem) {
    const PhysBytes bytes = CarLikeSystem();
    RbBody* held = nullptr;
    {
        RbSystem system;
        ASSERT_TRUE(system.Load(bytes.data(), bytes.size()));
        const RbArena* first = system.GetArena();
        held = system.bodies[1];
        held->AddReference();
        system.Clear();
        ASSERT_TRUE(system.Load(bytes.data(), bytes.size()));
        EXPECT_NE(system.GetArena(), first);
        EXPECT_NE(system.bodies[1], held);
        system.bodies[0]->AddReference();  // held across the system's end
        RbBody* second = system.bodies[0];
        system.Clear();
        EXPECT_EQ(second->GetShape()->GetChildCount(), 2);
        second->RemoveReference();
    }
    EXPECT_EQ(held->GetReferenceCount(), 1);
    EXPECT_FLOAT_EQ(held->GetPosition().x, 5.0f);
    EXPECT_FLOAT_EQ(held->GetShape()->GetRadius(), 0.3f);
    EXPECT_EQ(held->GetProperty(0x0FFFFFFF), 1u);
    held->RemoveReference();
}

// The first properties are held in the object and the rest beside it, in one order.
TEST(SystemArenaTest, PropertiesPastTheHeldOnesKeepTheirOrder) {
    RbShape* shape = RbShape::CreateSphere(1.0f);
    for (uint32_t key = 1; key <= 7; ++key) {
        shape->SetProperty(key, key * 10u);
    }
    shape->SetProperty(6, 66);
    shape->RemoveProperty(2);
    shape->RemoveProperty(5);
    shape->RemoveProperty(9);  // absent
    const uint32_t expected[5][2] = {{1, 10}, {3, 30}, {4, 40}, {6, 66}, {7, 70}};
    ASSERT_EQ(shape->GetPropertyCount(), 5);
    for (int32_t i = 0; i < 5; ++i) {
        uint32_t key;
        uint64_t value;
        shape->GetPropertyAt(i, key, value);
        EXPECT_EQ(key, expected[i][0]) << i;
        EXPECT_EQ(value, expected[i][1]) << i;
    }
    shape->SetProperty(8, 80);
    EXPECT_EQ(shape->GetPropertyCount(), 6);
    EXPECT_EQ(shape->GetProperty(8), 80u);
    EXPECT_FALSE(shape->HasProperty(2));
    shape->RemoveReference();
}

}  // namespace
