/*
 * Steps a small world and checks what collision and break listeners are told, and that the answers
 * a collision listener writes into its events reach the solver. A test sets the answers on a
 * Recorder, attaches it to a crate and runs fixed steps, then compares the recorded events with
 * where the crate ended up. Points are first added, then processed while they last, and removed
 * when the bodies part. Break listeners hang on a constraint instead and are called when it gives
 * way.
 */
#include <gtest/gtest.h>

#include <vector>

#include "RbWorldTest.h"
#include "rigidbody/RigidBody.h"

namespace {

// Records what a body's listener hears and answers as the test asks.
struct Recorder : RbCollisionListener {
    void ContactAdded(RbContactEvent& e) override {
        // The copy is taken before the answers are written, so `added` shows the event as the
        // world passed it, without the stamp or the rejection.
        added.push_back(e);
        e.properties = stamp;
        e.rejected = reject;
    }
    void ContactRemoved(const RbContactEvent& e) override { removed.push_back(e); }
    void ContactProcess(RbProcessEvent& e) override {
        ++processCalls;
        for (int32_t i = 0; i < e.pointCount; ++i) {
            // Also copied before the answers, so a word found in `processed` was carried there by
            // the world since the point was added.
            processed.push_back(e.points[i]);
            if (friction >= 0.0f) {
                e.points[i].friction = friction;
            }
            e.points[i].disabled = disable;
        }
    }
    std::vector<RbContactEvent> added;
    std::vector<RbContactEvent> removed;
    std::vector<RbProcessPoint> processed;
    int processCalls = 0;
    uint32_t stamp = 0;
    bool reject = false;
    bool disable = false;
    // A negative value leaves the friction of the points alone; 0 is a real answer, which the
    // sliding test needs.
    float friction = -1.0f;
};

struct BreakRecorder : RbConstraintListener {
    void ConstraintBroken(RbConstraint& c) override { heard.push_back(&c); }
    std::vector<RbConstraint*> heard;
};

class CollisionListenerTest : public rb_test::WorldTest {
protected:
    // The half extent is 0.5 and the ground's top lies at 0, so a crate at 0.5 starts touching and
    // one at 0.6 falls 0.1 first.
    RbBody* Crate(float y) { return Add(RbShape::CreateBox(RbVec3{0.5f, 0.5f, 0.5f}, 0.0f), kRbMotionDynamic, RbVec3{0, y, 0}); }
};

TEST_F(CollisionListenerTest, AddedPointsKeepTheirWordAndAreRemovedWhenTheBodyLeaves) {
    Ground();
    RbBody* crate = Crate(0.6f);
    Recorder listener;
    listener.stamp = 0x0201;
    crate->AddCollisionListener(&listener);
    Run(30);
    ASSERT_FALSE(listener.added.empty());
    const size_t addedCount = listener.added.size();
    // The 0.1 drop takes about 14 of the 30 steps. Four corners added anew in each step after that
    // would pass 8 at once.
    EXPECT_LE(addedCount, 8u) << "lasting points are not added again";
    EXPECT_EQ(listener.added[0].objectA == crate || listener.added[0].objectB == crate, true);
    ASSERT_FALSE(listener.processed.empty());
    EXPECT_EQ(listener.processed.back().properties, 0x0201u);
    EXPECT_TRUE(listener.removed.empty());
    // Lifted far away: every point the listener heard of is removed, with its word.
    crate->SetPosition(RbVec3{0, 50, 0});
    Run(2);
    ASSERT_FALSE(listener.removed.empty());
    for (const RbContactEvent& e : listener.removed) {
        EXPECT_EQ(e.properties, 0x0201u);
        // A touching point on flat ground has a vertical normal, so the 0 here shows that a
        // removal does not carry the contact's direction.
        EXPECT_EQ(e.point.position[3], 1.0f);
        EXPECT_EQ(e.point.normal[1], 0.0f);
    }
    crate->RemoveCollisionListener(&listener);
    EXPECT_EQ(crate->GetCollisionListenerCount(), 0);
}

TEST_F(CollisionListenerTest, RejectedAndDisabledPointsDoNotHoldTheBody) {
    for (int mode = 0; mode < 2; ++mode) {
        SCOPED_TRACE(mode == 0 ? "rejected when added" : "disabled when processed");
        // Each mode gets a fresh world, so the crate of the first cannot disturb the second;
        // TearDown destroys whichever world is current.
        RbWorld::Destroy(world);
        world = RbWorld::Create(RbWorldDesc{});
        Ground();
        RbBody* crate = Crate(0.6f);
        Recorder listener;
        listener.reject = mode == 0;
        listener.disable = mode == 1;
        crate->AddCollisionListener(&listener);
        Run(60);
        // Free fall over 0.6 s is about 1.8, which takes the crate from 0.6 to near -1.2; a held
        // crate would stay at 0.5.
        EXPECT_LT(crate->GetPosition().y, -0.5f) << "the crate falls through the ground";
        EXPECT_FALSE(listener.added.empty());
    }
}

TEST_F(CollisionListenerTest, ProcessedFrictionIsWhatTheSolverUses) {
    // A crate slid along the ground stops soon with high friction and keeps going with none.
    float travelled[2] = {};
    const float frictions[2] = {0.0f, 2.0f * 256.0f};
    for (int i = 0; i < 2; ++i) {
        RbWorld::Destroy(world);
        world = RbWorld::Create(RbWorldDesc{});
        Ground();
        RbBody* crate = Crate(0.5f);
        Recorder listener;
        listener.friction = frictions[i];
        crate->AddCollisionListener(&listener);
        Run(10);
        crate->SetLinearVelocity(RbVec3{5, 0, 0});
        Run(50);
        travelled[i] = crate->GetPosition().x;
        EXPECT_GT(listener.processCalls, 0);
    }
    // A speed of 5 over 0.5 s covers 2.5 without friction, so 2.0 leaves room for small losses.
    EXPECT_GT(travelled[0], 2.0f);
    EXPECT_LT(travelled[1], 1.5f);
}

TEST_F(CollisionListenerTest, AListenerAddedLaterHearsLastingPointsOnce) {
    Ground();
    RbBody* quiet = Crate(0.6f);
    Recorder listener;
    Run(20);
    // The crate has landed by now, so the points the listener is told of as added were already
    // there before it joined.
    quiet->AddCollisionListener(&listener);
    Run(2);
    const size_t heard = listener.added.size();
    EXPECT_GE(heard, 1u);
    EXPECT_LE(heard, 4u);
    Run(10);
    EXPECT_EQ(listener.added.size(), heard);
    EXPECT_FALSE(listener.processed.empty());
}

TEST_F(CollisionListenerTest, ABreakIsToldOnceUntilReArmed) {
    // Holding 500 kg takes about 49 units of impulse in a step of 0.01 s, far over the threshold
    // of 1. Without the remove flag the broken link stays in the world, so clearing its broken
    // state is enough to arm it again.
    const Hung hung = HangWeight(500.0f, kRbConstraintBreakable, 1.0f);
    RbConstraint* constraint = hung.link;
    RbBody* weight = hung.weight;
    ASSERT_NE(constraint, nullptr);
    BreakRecorder listener;
    constraint->SetBreakListener(&listener);
    Run(20);
    ASSERT_EQ(listener.heard.size(), 1u);
    EXPECT_EQ(listener.heard[0], constraint);
    constraint->SetBroken(false);
    // Back at height 4 the two pivots meet again at 4.5, so the second break comes from the load
    // and not from a stretched link.
    weight->SetPosition(RbVec3{0, 4, 0});
    weight->Activate();
    Run(20);
    EXPECT_EQ(listener.heard.size(), 2u);
    constraint->RemoveReference();
}

}  // namespace
