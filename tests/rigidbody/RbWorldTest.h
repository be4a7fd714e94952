#pragma once
// What the rigid-body tests share: a world of the test's own, bodies made from a description, and
// bodies added to a world, which then holds their only reference.

#include <gtest/gtest.h>

#include "rigidbody/RigidBody.h"

namespace rb_test {

constexpr float kStep = 0.01f;

// A body made from desc, out of any world; the desc's shape reference passes to the body (the shape
// is given back when the body is refused). The caller holds the body's reference.
inline RbBody* MakeBody(const RbBodyDesc& desc) {
    RbBody* body = RbBody::Create(desc);
    desc.shape->RemoveReference();
    return body;
}

inline RbBody* MakeBody(RbShape* shape, int32_t motion, RbVec3 at) {
    RbBodyDesc desc;
    desc.shape = shape;
    desc.motionType = motion;
    desc.position = at;
    return MakeBody(desc);
}

// A body made from desc and added to world, which holds its only reference.
inline RbBody* AddBody(RbWorld* world, const RbBodyDesc& desc) {
    RbBody* body = MakeBody(desc);
    world->AddBody(body, true);
    body->RemoveReference();
    return body;
}

class WorldTest : public testing::Test {
protected:
    void SetUp() override { world = RbWorld::Create(RbWorldDesc{}); }
    void TearDown() override { RbWorld::Destroy(world); }
    RbBody* Add(RbShape* shape, int32_t motion, RbVec3 at, uint32_t word = 0, float mass = 1.0f) {
        RbBodyDesc desc;
        desc.shape = shape;
        desc.motionType = motion;
        desc.position = at;
        desc.filterWord = word;
        desc.mass = mass;
        return AddBody(world, desc);
    }
    RbBody* Ground() { return Add(RbShape::CreateBox(RbVec3{20, 0.5f, 20}, 0.0f), kRbMotionFixed, RbVec3{0, -0.5f, 0}); }
    // A weight of the mass hung 1 below a fixed anchor at (0, 5, 0) by a ball-and-socket link with
    // the flags and break threshold; the link is in the world and the caller holds its reference.
    struct Hung {
        RbBody* anchor;
        RbBody* weight;
        RbConstraint* link;
    };
    Hung HangWeight(float mass, uint32_t flags, float breakThreshold) {
        Hung hung{};
        hung.anchor = Add(RbShape::CreateSphere(0.2f), kRbMotionFixed, RbVec3{0, 5, 0});
        hung.weight = Add(RbShape::CreateSphere(0.3f), kRbMotionDynamic, RbVec3{0, 4, 0}, 0, mass);
        RbConstraintDesc link;
        link.bodyA = hung.anchor;
        link.bodyB = hung.weight;
        link.pivotA = RbVec3{0, -0.5f, 0};
        link.pivotB = RbVec3{0, 0.5f, 0};
        link.flags = flags;
        link.breakThreshold = breakThreshold;
        hung.link = RbConstraint::Create(link);
        if (hung.link) {
            world->AddConstraint(hung.link);
        }
        return hung;
    }
    void Run(int steps) {
        for (int i = 0; i < steps; ++i) {
            world->Step(kStep);
        }
    }

    RbWorld* world = nullptr;
};

}  // namespace rb_test
