#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "physics/RoadPhantomManager.h"
#include "qvPhys/qvPhysFactory.h"
#include "qvSys/qvSysMutex.h"

namespace {

void PutFloat(uint8_t* p, float v) {
    uint32_t bits;
    memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(bits >> (8 * i));
    }
}

// The part of a road-section record the manager reads: bounds, id and the two event bytes.
std::vector<uint8_t> Section(uint16_t id, float x0, float x1) {
    std::vector<uint8_t> record(kRoadSectionReadSize, 0);
    const float lo[3] = {x0, -1.0f, -1.0f};
    const float hi[3] = {x1, 1.0f, 1.0f};
    for (int i = 0; i < 3; ++i) {
        PutFloat(&record[kRoadSectionBoundsMinOffset + 4 * i], lo[i]);
        PutFloat(&record[kRoadSectionBoundsMaxOffset + 4 * i], hi[i]);
    }
    record[kRoadSectionIdOffset] = static_cast<uint8_t>(id);
    record[kRoadSectionIdOffset + 1] = static_cast<uint8_t>(id >> 8);
    record[210] = 0x21;
    record[211] = 0x43;
    return record;
}

class Listener : public RoadPhantomListener {
public:
    void OnEnter(const RoadPhantomEvent& e) override { seen.push_back({1, e.owner}); }
    void OnLeave(const RoadPhantomEvent& e) override { seen.push_back({0, e.owner}); }
    std::vector<std::pair<int, uint64_t>> seen;
};

class RoadPhantomTest : public testing::Test {
protected:
    void SetUp() override {
        RbWorldDesc desc;
        desc.gravity = RbVec3{0, 0, 0};
        world = RbWorld::Create(desc);
        ASSERT_TRUE(manager.Init(kRoadPhantomCapacity, kRoadPhantomListenerCapacity, &lock, 0));
    }
    void TearDown() override {
        manager.Term();
        RbWorld::Destroy(world);
    }
    // As the physics step does it: the world moves, then the phantoms report.
    void StepAndCollect() {
        world->Step(0.001f);
        manager.CollectOverlapEvents();
    }
    RbBody* Body(float x, uint64_t owner) {
        RbBody* body = PhysicsCreateSphereBody(qvPhysWorldAccess{world, &lock}, kPhysMotionDynamic,
                                               qvMathVec{x, 0, 0, 1}, 0.2f, 1.0f, 0, 0.5f, 0, true);
        body->SetProperty(kPhysPropertyGameOwner, owner);
        return body;
    }

    qvSysMutex lock{"PhysicsLock"};
    RbWorld* world = nullptr;
    RoadPhantomManager manager;
};

}  // namespace

TEST_F(RoadPhantomTest, ABodyEnteringAndLeavingQueuesEnterThenLeave) {
    const std::vector<uint8_t> section = Section(0x1234, 0.0f, 10.0f);
    ASSERT_TRUE(manager.AddSection(section.data(), world));
    RbBody* body = Body(-20.0f, 77);
    StepAndCollect();
    EXPECT_EQ(manager.eventCount, 0);
    body->SetPosition(RbVec3{5, 0, 0});
    StepAndCollect();
    StepAndCollect();  // still inside: nothing new
    body->SetPosition(RbVec3{30, 0, 0});
    StepAndCollect();
    ASSERT_EQ(manager.eventCount, 2);
    EXPECT_EQ(manager.events[0].kind, 1);
    EXPECT_EQ(manager.events[1].kind, 0);
    EXPECT_EQ(manager.events[0].sectionId, 0x1234);
    EXPECT_EQ(manager.events[0].firstByte, 0x43);
    EXPECT_EQ(manager.events[0].secondByte, 0x21);
    EXPECT_EQ(manager.events[1].owner, 77u);

    Listener a, b;
    ASSERT_TRUE(manager.AddListener(&a));
    ASSERT_TRUE(manager.AddListener(&b));
    manager.Dispatch();
    manager.ClearEvents();
    const std::vector<std::pair<int, uint64_t>> expected = {{1, 77}, {0, 77}};
    EXPECT_EQ(a.seen, expected);
    EXPECT_EQ(b.seen, expected);
    EXPECT_EQ(manager.eventCount, 0);
}

// The step looks only at the phantoms that something may overlap: of a hundred sections, none while
// the body is away from them all, the one it drives into, and none again once it left and its leave
// was queued.
TEST_F(RoadPhantomTest, OnlyAPhantomSomethingOverlapsIsLookedAt) {
    std::vector<std::vector<uint8_t>> sections;
    for (int i = 0; i < 100; ++i) {
        sections.push_back(Section(static_cast<uint16_t>(i), 20.0f * static_cast<float>(i), 20.0f * static_cast<float>(i) + 10.0f));
    }
    sections.push_back(Section(100, 22.0f, 28.0f));  // overlaps section 1
    for (const std::vector<uint8_t>& section : sections) {
        ASSERT_TRUE(manager.AddSection(section.data(), world));
    }
    // Fixed things inside a section (the road it covers) and the sections themselves enter nothing.
    RbBody* road = PhysicsCreateSphereBody(qvPhysWorldAccess{world, &lock}, kPhysMotionFixed, qvMathVec{505, 0, 0, 1},
                                           0.5f, 1.0f, 0, 0.5f, 0, true);
    ASSERT_NE(road, nullptr);
    road->SetProperty(kPhysPropertyGameOwner, 9);
    RbBody* body = Body(-50.0f, 5);
    StepAndCollect();
    StepAndCollect();
    EXPECT_EQ(manager.ActiveCount(), 0);
    EXPECT_EQ(manager.eventCount, 0);
    body->SetPosition(RbVec3{405, 0, 0});  // inside section 20
    StepAndCollect();
    EXPECT_EQ(manager.ActiveCount(), 1);
    ASSERT_EQ(manager.eventCount, 1);
    EXPECT_EQ(manager.events[0].kind, 1);
    EXPECT_EQ(manager.events[0].sectionId, 20);
    manager.ClearEvents();
    body->SetPosition(RbVec3{-50, 0, 0});
    StepAndCollect();
    ASSERT_EQ(manager.eventCount, 1);
    EXPECT_EQ(manager.events[0].kind, 0);
    EXPECT_EQ(manager.events[0].sectionId, 20);
    EXPECT_EQ(manager.events[0].owner, 5u);
    manager.ClearEvents();
    for (int step = 0; step < 50 && manager.ActiveCount() > 0; ++step) {
        StepAndCollect();  // the broadphase drops the parted pair within a few passes
    }
    EXPECT_EQ(manager.ActiveCount(), 0);
    EXPECT_EQ(manager.eventCount, 0);
    // Removing a section the body is in leaves nothing behind to look at.
    body->SetPosition(RbVec3{45, 0, 0});  // section 2
    StepAndCollect();
    EXPECT_EQ(manager.ActiveCount(), 1);
    manager.RemoveSection(2, world);
    EXPECT_EQ(manager.ActiveCount(), 0);
    StepAndCollect();
}

// A section is met by the bodies that stand in it, whatever came first: a body resting there before
// the section is added, and one made inside it afterwards, both enter at the next step; a fixed body
// inside enters nothing.
TEST_F(RoadPhantomTest, BodiesAlreadyInsideASectionOrMadeInsideItEnter) {
    RbBody* before = Body(3.0f, 21);
    StepAndCollect();
    StepAndCollect();
    const std::vector<uint8_t> section = Section(9, 0.0f, 10.0f);
    ASSERT_TRUE(manager.AddSection(section.data(), world));
    RbBody* after = Body(7.0f, 22);
    RbBody* fixed = PhysicsCreateSphereBody(qvPhysWorldAccess{world, &lock}, kPhysMotionFixed, qvMathVec{5, 0, 0, 1},
                                            0.2f, 1.0f, 0, 0.5f, 0, true);
    ASSERT_NE(fixed, nullptr);
    fixed->SetProperty(kPhysPropertyGameOwner, 23);
    ASSERT_NE(before, nullptr);
    ASSERT_NE(after, nullptr);
    StepAndCollect();
    ASSERT_EQ(manager.eventCount, 2);
    std::vector<uint64_t> owners;
    for (int32_t i = 0; i < manager.eventCount; ++i) {
        EXPECT_EQ(manager.events[i].kind, 1);
        EXPECT_EQ(manager.events[i].sectionId, 9);
        owners.push_back(manager.events[i].owner);
    }
    std::sort(owners.begin(), owners.end());
    EXPECT_EQ(owners, (std::vector<uint64_t>{21, 22}));
}

// A shift of the world's origin moves the sections with everything else: a body where a section now
// lies enters it, one where it lay before does not.
TEST_F(RoadPhantomTest, TheSectionsFollowAShiftOfTheOrigin) {
    const std::vector<uint8_t> section = Section(7, 0.0f, 10.0f);
    ASSERT_TRUE(manager.AddSection(section.data(), world));
    StepAndCollect();
    world->Shift(RbVec3{100.0f, 0.0f, 0.0f});  // the section now spans -100 .. -90
    RbBody* before = Body(5.0f, 11);
    StepAndCollect();
    EXPECT_EQ(manager.eventCount, 0);
    before->SetPosition(RbVec3{-95, 0, 0});
    StepAndCollect();
    ASSERT_EQ(manager.eventCount, 1);
    EXPECT_EQ(manager.events[0].kind, 1);
    EXPECT_EQ(manager.events[0].owner, 11u);
}

TEST_F(RoadPhantomTest, SeventeenthEventOfAFrameIsDropped) {
    const std::vector<uint8_t> section = Section(1, 0.0f, 10.0f);
    ASSERT_TRUE(manager.AddSection(section.data(), world));
    for (int i = 0; i < 17; ++i) {
        Body(0.5f * static_cast<float>(i), 100u + static_cast<uint64_t>(i));
    }
    StepAndCollect();
    EXPECT_EQ(manager.eventCount, kRoadPhantomEventCapacity);
}

TEST_F(RoadPhantomTest, ASectionAddedWithoutAWorldJoinsAtAddAllToWorld) {
    const std::vector<uint8_t> section = Section(2, 0.0f, 10.0f);
    ASSERT_TRUE(manager.AddSection(section.data(), nullptr));
    const int32_t slot = manager.FindPhantomByKey(2);
    ASSERT_GE(slot, 0);
    RoadPhantom& phantom = *manager.phantoms[static_cast<size_t>(slot)];
    EXPECT_EQ(phantom.inWorld, 0);
    EXPECT_EQ(phantom.phantom->GetWorld(), nullptr);
    EXPECT_EQ(phantom.phantom->GetProperty(kPhysPropertyOwnerKind), 16u);
    manager.AddAllToWorld(world);
    EXPECT_EQ(phantom.inWorld, 1);
    EXPECT_EQ(phantom.phantom->GetWorld(), world);
    manager.RemoveAllFromWorld();
    EXPECT_EQ(phantom.phantom->GetWorld(), nullptr);
}

TEST_F(RoadPhantomTest, RemovingAnAbsentIdChangesNothing) {
    const std::vector<uint8_t> s1 = Section(3, 0.0f, 1.0f);
    const std::vector<uint8_t> s2 = Section(4, 2.0f, 3.0f);
    ASSERT_TRUE(manager.AddSection(s1.data(), world));
    ASSERT_TRUE(manager.AddSection(s2.data(), world));
    manager.RemoveSection(99, world);
    EXPECT_GE(manager.FindPhantomByKey(3), 0);
    EXPECT_GE(manager.FindPhantomByKey(4), 0);
    EXPECT_EQ(manager.FindFreePhantomSlot(), 2);
    manager.RemoveSection(3, world);
    EXPECT_EQ(manager.FindPhantomByKey(3), -1);
    EXPECT_EQ(manager.FindFreePhantomSlot(), 0);
}

TEST_F(RoadPhantomTest, ListenerSlotsAreBounded) {
    Listener l[5];
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(manager.AddListener(&l[i]));
    }
    EXPECT_FALSE(manager.AddListener(&l[4]));
    EXPECT_EQ(manager.FindListener(&l[2]), 2);
    manager.RemoveListener(&l[2]);
    EXPECT_EQ(manager.FindFreeListenerSlot(), 2);
}

TEST(RoadPhantomManager, FullPhantomTableRefusesTheSection) {
    RoadPhantomManager manager;
    ASSERT_TRUE(manager.Init(2, 1, nullptr, 0));
    const std::vector<uint8_t> section = Section(5, 0.0f, 1.0f);
    EXPECT_TRUE(manager.AddSection(section.data(), nullptr));
    EXPECT_TRUE(manager.AddSection(section.data(), nullptr));
    EXPECT_FALSE(manager.AddSection(section.data(), nullptr));
    EXPECT_FALSE(manager.AddSection(nullptr, nullptr));
}
