/*
 * Runs contact and link-break events through real worlds and checks what reaches the observers,
 * the object's flags and counters, and the filter words. Bodies carry shared listeners, which find
 * the owning object and pass events on to its observers in the order they were added. The
 * mechanism tests use a car from the fixture to check hold states and the grouping of linked
 * bodies. Grouping runs through one shared builder, and the material table is installed globally,
 * so tests that touch either put it back to its idle or empty state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "LoadedCarFixture.h"
#include "qvPhys/qvPhysCollisionFilter.h"
#include "qvPhys/qvPhysContactEvents.h"
#include "qvPhys/qvPhysLibrary.h"
#include "qvPhys/qvPhysObject.h"
#include "qvPhys/qvPhysPackage.h"

namespace {

constexpr float kStep = 0.01f;
constexpr uint32_t kGroundMaterial = 5;

// Sees every point after the object's own listener, to read what was written into it.
struct Probe : RbCollisionListener {
    // Keeps a copy of the word as it stands at this moment, so the probe must be added after the
    // listener whose output it reads.
    void ContactAdded(RbContactEvent& e) override { added.push_back(e.properties); }
    void ContactRemoved(const RbContactEvent&) override {}
    void ContactProcess(RbProcessEvent&) override {}
    std::vector<uint32_t> added;
};

// Logs its calls by name into a shared list and answers as told.
struct Observer : qvPhysObserver {
    Observer(std::vector<std::string>& l, const char* n) : log(l), name(n) {}
    bool OnContactAdded(qvPhysContact&, RbContactEvent&) override {
        log.push_back(name + ".added");
        return accept;
    }
    void OnContactRemoved(qvPhysContact&, const RbContactEvent&) override { log.push_back(name + ".removed"); }
    void OnPointDefault(qvPhysContact&, RbProcessEvent&, int32_t) override { log.push_back(name + ".default"); }
    void OnPointFirst(qvPhysContact&, RbProcessEvent&, int32_t) override { log.push_back(name + ".first"); }
    void OnPointSecond(qvPhysContact&, RbProcessEvent&, int32_t) override { log.push_back(name + ".second"); }
    bool WantsPointFirst(qvPhysContact&) override { return first; }
    bool WantsPointSecond(qvPhysContact&) override { return second; }
    void OnConstraintBroken(RbConstraint&, uint32_t marks) override {
        log.push_back(name + ".broken");
        brokenMarks = marks;
    }
    std::vector<std::string>& log;
    std::string name;
    // The defaults accept points and decline both special routes, so an unconfigured observer gets
    // its processed points through OnPointDefault.
    bool accept = true;
    bool first = false;
    bool second = false;
    uint32_t brokenMarks = 0;
};

class ContactEventsTest : public testing::Test {
protected:
    void SetUp() override {
        world = RbWorld::Create(RbWorldDesc{});
        // The table must be in place before the first step, because material pairs are written
        // when a contact point is added.
        qvPhysInstallMaterialTable(&qvPhysDefaultMaterialTable());
        // A mesh ground of one material, two triangles.
        const RbVec3 v[4] = {{-20, 0, -20}, {20, 0, -20}, {20, 0, 20}, {-20, 0, 20}};
        // Both triangles are wound so that their normals point up: for the first, (v2 - v0) x (v1
        // - v0) = (0, 1600, 0).
        const RbMeshTriangle t[2] = {{0, 2, 1, kGroundMaterial}, {0, 3, 2, kGroundMaterial}};
        RbBodyDesc g;
        g.shape = RbShape::CreateMesh(v, 4, t, 2);
        g.motionType = kRbMotionFixed;
        ground = RbBody::Create(g);
        g.shape->RemoveReference();
        world->AddBody(ground, true);
        // The world now keeps the ground alive, so the stored pointer is borrowed and stays valid
        // until the world is destroyed.
        ground->RemoveReference();
    }
    void TearDown() override {
        RbWorld::Destroy(world);
        qvPhysInstallMaterialTable(nullptr);
    }
    // Makes a box with half extents of 0.5, so y = 0.52 leaves a gap of 0.02 above the ground and
    // y = 0.5 touches it. The caller gets a borrowed pointer and must not release it.
    RbBody* Crate(float y) {
        RbBodyDesc d;
        d.shape = RbShape::CreateBox(RbVec3{0.5f, 0.5f, 0.5f}, 0.0f);
        d.position = RbVec3{0, y, 0};
        RbBody* body = RbBody::Create(d);
        d.shape->RemoveReference();
        world->AddBody(body, true);
        body->RemoveReference();
        return body;
    }
    void Run(int steps) {
        for (int i = 0; i < steps; ++i) {
            world->Step(kStep);
        }
    }
    RbWorld* world = nullptr;
    RbBody* ground = nullptr;
};

TEST_F(ContactEventsTest, AddedPointsGetTheirMaterialPairWithOrWithoutAnOwner) {
    // The first pass leaves the crate without a qvPhysObject, which shows that the material pair
    // is written even when there is no observer to call.
    for (bool owned : {false, true}) {
        SCOPED_TRACE(owned ? "owned" : "no owner");
        RbBody* crate = Crate(0.52f);
        qvPhysObject object;
        std::vector<std::string> log;
        Observer observer(log, "o");
        if (owned) {
            ASSERT_TRUE(object.CreateFromBody(crate, nullptr));
            object.AddObserver(&observer);
        }
        Probe probe;
        crate->AddCollisionListener(&qvPhysPlainListener());
        crate->AddCollisionListener(&probe);
        Run(10);
        ASSERT_FALSE(probe.added.empty());
        // The low 16 bits hold two material bytes whose order depends on which body is the first
        // side. With materials 0 and 5 the result is 0x0005 or 0x0500.
        for (uint32_t word : probe.added) {
            // The crate is one side (box: material 0), the ground the other.
            EXPECT_TRUE((word & 0xFFFF) == kGroundMaterial || (word & 0xFFFF) == kGroundMaterial << 8) << word;
        }
        EXPECT_EQ(log.empty(), !owned);
        crate->RemoveCollisionListener(&qvPhysPlainListener());
        // The next pass places its crate at the same spot, so this one has to leave the world
        // first. The local probe is still alive at this point.
        world->RemoveBody(crate);
    }
}

TEST_F(ContactEventsTest, ObserversAreCalledInOrderAndOneRejectionDropsThePoint) {
    RbBody* crate = Crate(0.52f);
    qvPhysObject object;
    ASSERT_TRUE(object.CreateFromBody(crate, nullptr));
    std::vector<std::string> log;
    Observer first(log, "a"), second(log, "b");
    // Only the first observer rejects. The second one accepts and must still be called, so a
    // rejection doesn't cut the round short, and a later acceptance doesn't undo it.
    first.accept = false;
    object.AddObserver(&first);
    object.AddObserver(&second);
    qvPhysAttachListeners(object, true);
    Run(1);
    while (log.empty()) {
        Run(1);
    }
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "a.added");
    EXPECT_EQ(log[1], "b.added");
    Run(80);
    // With a half height of 0.5, a centre below -0.5 means that even the top face has passed the
    // ground plane.
    EXPECT_LT(crate->GetPosition().y, -0.5f) << "rejected points never hold the crate";
    qvPhysAttachListeners(object, false);
    EXPECT_EQ(crate->GetCollisionListenerCount(), 0);
}

TEST_F(ContactEventsTest, ProcessedPointsAreRoutedBySlotsSevenAndEight) {
    struct Case {
        bool first, second;
        const char* expected;
    } cases[] = {{true, true, "o.first"}, {true, false, "o.first"}, {false, true, "o.second"}, {false, false, "o.default"}};
    // The first question takes precedence: when both answers are yes, the point goes to the first
    // slot alone. The default slot is used when both are no.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        RbBody* crate = Crate(0.5f);
        qvPhysObject object;
        ASSERT_TRUE(object.CreateFromBody(crate, nullptr));
        std::vector<std::string> log;
        Observer observer(log, "o");
        observer.first = c.first;
        observer.second = c.second;
        object.AddObserver(&observer);
        qvPhysAttachListeners(object, true);
        Run(5);
        int routed = 0;
        for (const std::string& line : log) {
            // Added points are logged as well and say nothing about routing, so they are skipped.
            // Any other line has to be the expected slot, which also rules out a point being sent
            // to two slots.
            if (line != "o.added") {
                EXPECT_EQ(line, c.expected);
                ++routed;
            }
        }
        // Without this check the case would pass even if no point had been processed at all.
        EXPECT_GT(routed, 0);
        qvPhysAttachListeners(object, false);
        world->RemoveBody(crate);
    }
}

TEST_F(ContactEventsTest, CountingSetsBeganAndEndedFlags) {
    RbBody* crate = Crate(0.52f);
    qvPhysObject object;
    ASSERT_TRUE(object.CreateFromBody(crate, nullptr));
    object.flags = 0;
    crate->AddCollisionListener(&qvPhysCountingListener());
    Run(10);
    EXPECT_GT(object.contactCount, 0);
    // An exact comparison, so the ended flag must not be set while the crate is still settling.
    EXPECT_EQ(object.flags, kPhysFlagContactBegan);
    // Flags accumulate until someone clears them. Without this reset the began flag would still be
    // set and the exact comparison below would fail.
    object.flags = 0;
    // Moving the crate far away breaks the contact without removing the body, so the removal has
    // to come through the listener during the next steps.
    crate->SetPosition(RbVec3{0, 30, 0});
    Run(2);
    EXPECT_EQ(object.contactCount, 0);
    EXPECT_EQ(object.flags, kPhysFlagContactEnded);
    crate->RemoveCollisionListener(&qvPhysCountingListener());
}

TEST(PhysPointTests, TheTwoAnswersFollowTheirThresholds) {
    RbWorld* world = RbWorld::Create(RbWorldDesc{});
    RbBodyDesc d;
    d.shape = RbShape::CreateSphere(0.5f);
    RbBody* a = RbBody::Create(d);
    RbBody* b = RbBody::Create(d);
    d.shape->RemoveReference();
    // The other body is at rest, so this is also the relative velocity. Its total speed is the
    // root of 3 * 3 + 1 * 1, about 3.162, which is below the limit of 10 but above the limit of 1
    // in the last case.
    a->SetLinearVelocity(RbVec3{3, -1, 0});  // sliding at 3, closing at 1 along the up normal
    qvPhysContact c;
    c.objectA = a;
    c.objectB = b;
    c.position = qvMathVec(0, 0, 0, 1);
    c.normal = qvMathVec(0, 1, 0, 0);
    struct Case {
        float t[4];
        bool first, second;
    } cases[] = {
        {{0.0f, 2.0f, 10.0f, 2.0f}, true, true},    // closing (-1 < 0) and sliding 3 > 2
        {{-2.0f, 2.0f, 10.0f, 2.0f}, false, true},  // not closing fast enough
        {{0.0f, 4.0f, 10.0f, 4.0f}, false, false},  // too little sliding
        {{0.0f, 2.0f, 1.0f, 2.0f}, true, false},    // the second needs speed below t3
    };
    for (const Case& k : cases) {
        // The first test writes the speed into the contact, so each case works on a new copy and
        // can't pass on a value left by the case before.
        qvPhysContact probe = c;
        EXPECT_EQ(qvPhysPointTestFirst(probe, k.t), k.first);
        EXPECT_NEAR(probe.speed, std::sqrt(10.0f), 1e-5f);
        EXPECT_EQ(qvPhysPointTestSecond(probe, k.t), k.second);
    }
    a->RemoveReference();
    b->RemoveReference();
    RbWorld::Destroy(world);
}

// The largest float is about 3.4028235e38 and its root about 1.8446743e19. A threshold of this
// size can still be squared without overflowing to infinity.
TEST(PhysUnbreakable, IsTheRootOfTheLargestFloat) {
    EXPECT_FLOAT_EQ(qvPhysUnbreakableThreshold(), 1.8446743e19f);
}

// The fixture's car mechanism: body and rim by a fixed link, the door by a breakable hinge.
class MechanismEventsTest : public LoadedCarTest {
protected:
    void SetUp() override {
        // A fatal failure in the base SetUp returns only from that function. The wrapper stops
        // here too, before a car that was not loaded is used.
        ASSERT_NO_FATAL_FAILURE(LoadedCarTest::SetUp());
        ASSERT_TRUE(object.CreateFromMechanism(car, qvPhysNameKey("BODY"), nullptr));
    }
    qvPhysObject object;
};

TEST_F(MechanismEventsTest, ABreakSetsBitsOneToFourAndCountsDownOnlyLiveCounters) {
    std::vector<std::string> log;
    Observer observer(log, "o");
    object.AddObserver(&observer);
    qvPhysAttachListeners(object, true);
    EXPECT_EQ(hinge->GetBreakListener(), &qvPhysBreakListener());
    object.flags = 0;
    // The upper half holds the initial count and the lower half the current one. A lower half of 0
    // must stay 0, since a plain decrement would borrow from the upper half, while 0x00020002
    // becomes 0x00020001.
    door->SetProperty(kPhysPropertyLinkCounters, 0x00010000);  // initial 1, already down to 0
    body->SetProperty(kPhysPropertyLinkCounters, 0x00020002);
    // The listener is called directly, so the result doesn't depend on the solver ever reaching
    // the threshold, and the hinge itself is not broken.
    qvPhysBreakListener().ConstraintBroken(*hinge);
    // Bits 1 to 4 add up to 2 + 4 + 8 + 16 = 30, which is 0x1E.
    EXPECT_EQ(object.flags, 0x1Eu);
    EXPECT_EQ(door->GetProperty(kPhysPropertyLinkCounters), 0x00010000u);
    EXPECT_EQ(body->GetProperty(kPhysPropertyLinkCounters), 0x00020001u);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "o.broken");
    EXPECT_EQ(observer.brokenMarks & kPhysMarkCountedLink, kPhysMarkCountedLink);
    qvPhysAttachListeners(object, false);
    EXPECT_EQ(hinge->GetBreakListener(), nullptr);
}

TEST_F(MechanismEventsTest, HoldStateOneMakesEveryBreakableLinkUnbreakableUntilZero) {
    object.SetHoldState(1);
    EXPECT_EQ(hinge->GetBreakThreshold(), qvPhysUnbreakableThreshold());
    // Entering the state twice must not save the unbreakable value as the original, or leaving it
    // could no longer restore the door's threshold.
    object.SetHoldState(1);
    EXPECT_EQ(hinge->GetBreakThreshold(), qvPhysUnbreakableThreshold());
    object.SetHoldState(0);
    EXPECT_FLOAT_EQ(hinge->GetBreakThreshold(), fixture::kDoorThreshold);
}

TEST_F(MechanismEventsTest, HoldStateTwoCountsTheMainGroupUntilLeft) {
    // Hold state 2 works on the main group, so the groups have to exist before it is entered.
    ASSERT_TRUE(object.RebuildGroups(0));
    qvPhysAttachListeners(object, true);
    object.SetHoldState(2);
    // The counting listener takes the place of the plain one instead of joining it, and leaving
    // the state swaps them back.
    for (RbBody* b : {body, rim, door}) {
        EXPECT_TRUE(b->HasCollisionListener(&qvPhysCountingListener()));
        EXPECT_FALSE(b->HasCollisionListener(&qvPhysPlainListener()));
    }
    EXPECT_EQ(hinge->GetBreakThreshold(), qvPhysUnbreakableThreshold());
    object.SetHoldState(0);
    for (RbBody* b : {body, rim, door}) {
        EXPECT_TRUE(b->HasCollisionListener(&qvPhysPlainListener()));
    }
    EXPECT_FLOAT_EQ(hinge->GetBreakThreshold(), fixture::kDoorThreshold);
}

TEST_F(MechanismEventsTest, GroupsAtBothLevelsAndThePartBitsOfTheFilterWords) {
    // Level 0: everything hangs together until the hinge breaks.
    ASSERT_TRUE(object.RebuildGroups(0));
    // Byte 0 holds the level 0 group, byte 1 the level 1 group and byte 2 the role.
    EXPECT_EQ(qvPhysGroupByte(body, 0), qvPhysGroupByte(rim, 0));
    EXPECT_EQ(qvPhysGroupByte(body, 0), qvPhysGroupByte(door, 0));
    EXPECT_EQ(qvPhysGroupByte(body, 2), static_cast<uint32_t>(kPhysRoleMain));
    EXPECT_EQ(qvPhysGetGroupBuilder().GetLevel(), qvPhysGroupBuilder::kIdle);
    hinge->SetBroken(true);
    // Setting the flags by hand asks for the level 0 rebuild, which PostStep carries out. It also
    // clears them, as the check for 0 further down shows.
    object.flags = kPhysFlagRecomputeGroups | kPhysFlagRebuildLevel0;
    object.PostStep(1);
    EXPECT_EQ(qvPhysGroupByte(body, 0), qvPhysGroupByte(rim, 0));
    EXPECT_NE(qvPhysGroupByte(body, 0), qvPhysGroupByte(door, 0));
    for (RbBody* b : {body, rim, door}) {
        // The rebuild copies the group byte into the part bits. The second check makes sure that
        // the remaining bits keep the value from the fixture.
        EXPECT_EQ((b->GetFilterWord() & kPhysPartMask) >> kPhysPartShift, qvPhysGroupByte(b, 0));
        EXPECT_EQ(b->GetFilterWord() & ~kPhysPartMask, fixture::kBodyWord & ~kPhysPartMask);
    }
    EXPECT_EQ(object.flags, 0u);
    // Level 1: the hinge is the only counted link; broken, it groups nothing and the fixed link
    // gives its bodies role 1.
    ASSERT_TRUE(object.RebuildGroups(1));
    EXPECT_EQ(qvPhysGroupByte(body, 1), kPhysNoGroup);
    EXPECT_EQ(qvPhysGroupByte(rim, 2), static_cast<uint32_t>(kPhysRoleLinked));
    // With the hinge whole again, body and door share a level 1 group. The rim hangs on the fixed
    // link, which isn't counted, so it stays ungrouped at this level.
    hinge->SetBroken(false);
    ASSERT_TRUE(object.RebuildGroups(1));
    EXPECT_NE(qvPhysGroupByte(door, 1), kPhysNoGroup);
    EXPECT_EQ(qvPhysGroupByte(door, 1), qvPhysGroupByte(body, 1));
    EXPECT_EQ(qvPhysGroupByte(rim, 1), kPhysNoGroup);
}

TEST(PhysGroupBuilder, NewGroupsReuseFreedIndicesAndStopAtTheCapacity) {
    qvPhysGroupBuilder& b = qvPhysGetGroupBuilder();
    b.Reset(0);
    for (int32_t i = 0; i < kPhysGroupCapacity; ++i) {
        ASSERT_EQ(b.NewGroup(), i);
    }
    // A full builder answers -1 instead of reusing a live index, so callers have to check the
    // result.
    EXPECT_EQ(b.NewGroup(), -1);
    // Merging keeps index 3 and frees 7, so the live count drops by one and the next new group
    // gets 7 again.
    b.MergeGroups(3, 7);
    EXPECT_EQ(b.GetLiveGroups(), kPhysGroupCapacity - 1);
    EXPECT_EQ(b.NewGroup(), 7);
    // The builder is shared by the whole process, so it has to be left idle for whatever uses it
    // next.
    b.Reset(qvPhysGroupBuilder::kIdle);
}

TEST(PhysGroupBuilder, AMechanismAboveTheCapacityStaysUngroupedAndIsLogged) {
    ScopedLogCapture log(g_qvPhys);
    // There are no links between these bodies, so each needs a group of its own and the last one
    // finds no free index.
    constexpr uint32_t kBodies = kPhysGroupCapacity + 1;
    RbShape* shape = RbShape::CreateSphere(0.1f);
    std::vector<qvPhysNamedItem> items(kBodies);
    for (qvPhysNamedItem& item : items) {
        RbBodyDesc d;
        d.shape = shape;
        item.object = RbBody::Create(d);
    }
    qvPhysNamedList list;
    list.count = kBodies;
    // The list points into the vector's storage, so the vector must not grow while the list is in
    // use.
    list.items = items.data();
    qvPhysMechanism mechanism;
    mechanism.bodies = &list;
    qvPhysObject object;
    ASSERT_TRUE(object.CreateFromMechanism(&mechanism, 0, nullptr));
    EXPECT_FALSE(object.RebuildGroups(0));
    EXPECT_TRUE(log.channel.Contains("kPhysGroupCapacity"));
    EXPECT_EQ(qvPhysGroupByte(list.Body(0), 0), kPhysNoGroup);
    // These bodies were never added to a world, so the references from their creation are released
    // here.
    for (qvPhysNamedItem& item : items) {
        item.object->RemoveReference();
    }
    shape->RemoveReference();
}

}  // namespace
