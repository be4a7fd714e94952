// Procedural bone controllers: faders, the bone cache, two-bone reach, look limits and failures.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "animwriter/AnimBlockWriter.h"
#include "qvAnim/qvAnimBoneController.h"
#include "qvAnim/qvAnimContext.h"
#include "qvAnim/qvAnimSkeletonDesc.h"
#include "qvMath/qvMathMatrix.h"

namespace {

// A skeleton in the context with a fresh pose from the pool; model matrices on demand.
class BoneControllerTest : public ::testing::Test {
protected:
    // The context and the pose pool are shared by the whole process, so both are emptied before a
    // test builds its default chain of three bones.
    void SetUp() override {
        qvAnimResetContext();
        qvAnimPosePool::ReleaseAll();
        Use(AnimChainSkeleton(3));
    }
    // The context still points at this fixture's skeleton and at a pooled pose, so it is reset
    // before the fixture goes away.
    void TearDown() override {
        qvAnimPosePool::ReleaseAll();
        qvAnimResetContext();
    }
    // Tests call this again to start from an unposed skeleton. Each call releases the old pose, so
    // a pose pointer copied earlier is stale afterwards. A failed ASSERT in here leaves only this
    // helper, not the test that called it.
    void Use(const AnimSkeletonSpec& spec) {
        qvAnimPosePool::ReleaseAll();
        ASSERT_TRUE(WriteAnimSkeletonBlock(spec, block));
        ASSERT_TRUE(skeleton.Validate(block.data(), block.size()));
        qvAnimContext& context = qvAnimGetContext();
        // The skeleton goes in first, because Acquire is then handed the context's reference pose.
        context.SetSkeleton(&skeleton);
        pose = qvAnimPosePool::Acquire(skeleton.GetBoneCount(), context.reference);
        context.pose = pose;
    }
    // Rebuilds the model matrices from the current pose on each call, so it shows what the
    // controllers wrote back. Row 3 of a matrix is its translation.
    qvMathVec Position(int bone) {
        std::vector<qvMathMatrix> model(static_cast<size_t>(skeleton.GetBoneCount()));
        qvAnimContext& context = qvAnimGetContext();
        context.matrices = model.data();
        context.BuildMatrices(false);
        // The vector dies on return, so the context must not keep a pointer into it.
        context.matrices = nullptr;
        return model[static_cast<size_t>(bone)][3];
    }
    // Same build as Position, but gives the whole matrix, by value since its storage is local.
    qvMathMatrix Model(int bone) {
        std::vector<qvMathMatrix> model(static_cast<size_t>(skeleton.GetBoneCount()));
        qvAnimContext& context = qvAnimGetContext();
        context.matrices = model.data();
        context.BuildMatrices(false);
        context.matrices = nullptr;
        return model[static_cast<size_t>(bone)];
    }
    std::vector<uint8_t> block;
    qvAnimSkeleton skeleton;
    // Belongs to the pool: ReleaseAll ends its life, and the fixture never deletes it.
    qvAnimPose* pose = nullptr;
};

TEST(AnimFader, MovesByTheShareOfItsRemainingTime) {
    struct Case {
        float dt;
        float weight;
        float remaining;
    };
    // The weight moves by dt / remaining of the distance to the target. A step of 0.1 out of 0.5
    // gives 0.2 and leaves 0.4; a step of 0.75 is longer than the fade and stops at the target.
    const Case cases[] = {{0.25f, 0.5f, 0.25f}, {0.5f, 1.0f, 0.0f}, {0.75f, 1.0f, 0.0f}, {0.1f, 0.2f, 0.4f}};
    for (const Case& c : cases) {
        qvAnimFader fader;
        fader.SetTarget(1.0f, 0.5f);
        fader.Update(c.dt);
        EXPECT_FLOAT_EQ(fader.weight, c.weight) << c.dt;
        EXPECT_FLOAT_EQ(fader.remaining, c.remaining) << c.dt;
    }
    qvAnimFader fader;
    fader.SetTarget(1.0f, 0.5f);
    fader.Update(0.25f);
    // Half the time is already gone, so this equal step covers all of the remaining distance
    // rather than another half of it.
    fader.Update(0.25f);
    EXPECT_EQ(fader.weight, 1.0f) << "exactly the target when the time runs out";
    fader.Clear();
    EXPECT_EQ(fader.weight + fader.target + fader.remaining, 0.0f);
}

TEST_F(BoneControllerTest, ChangingABoneInvalidatesTheWorldOfEveryLaterBone) {
    // Bones 0-3 one branch, 4-7 another: bone 7 does not descend from bone 3.
    AnimSkeletonSpec spec = AnimChainSkeleton(8);
    spec.bones[4].parent = 0;
    Use(spec);
    qvAnimBoneCache& cache = qvAnimGetBoneCache();
    cache.Bind(&skeleton, pose);
    // Every world matrix is computed first, so a flag found clear later was cleared by SetLocal.
    for (int bone = 0; bone < 8; ++bone) {
        cache.GetWorld(bone);
        EXPECT_NE(cache.GetFlags(bone) & kAnimCacheWorldValid, 0u) << bone;
    }
    qvMathMatrix inverse;
    ASSERT_TRUE(cache.GetInverseWorld(7, inverse));
    qvMathMatrix moved = cache.GetLocal(3);
    moved[3].x += 1.0f;
    cache.SetLocal(3, moved);
    for (int bone = 0; bone < 8; ++bone) {
        // Validity goes by index, not by descent. Bones 0 to 2 keep their matrices; bones 4 to 7
        // lose theirs although none of them hangs from bone 3.
        const bool valid = bone < 3;
        EXPECT_EQ((cache.GetFlags(bone) & kAnimCacheWorldValid) != 0, valid) << bone;
    }
    EXPECT_EQ(cache.GetFlags(7) & kAnimCacheInverseValid, 0u);
    EXPECT_NE(cache.GetFlags(3) & kAnimCacheModified, 0u);
    // Asking again recomputes: bone 3 has moved by 1 in x, while bone 7, which reaches the root
    // through bone 4, comes out where it was.
    EXPECT_FLOAT_EQ(cache.GetWorld(3)[3].x, 1.0f);
    EXPECT_FLOAT_EQ(cache.GetWorld(7)[3].x, 0.0f);
}

TEST_F(BoneControllerTest, AGoalOutOfReachStraightensTheChainTowardsIt) {
    struct Case {
        qvMathVec goal;
        qvMathVec end;
    };
    // The chain has two bones of length 1, so it reaches 2 from the root at the origin. A goal at
    // distance 5 leaves the end at 2 in its direction; (1, 1, 0) is about 1.41 away and is met
    // exactly.
    const Case cases[] = {{{5.0f, 0.0f, 0.0f, 1.0f}, {2.0f, 0.0f, 0.0f, 1.0f}},
                          {{0.0f, 0.0f, -9.0f, 1.0f}, {0.0f, 0.0f, -2.0f, 1.0f}},
                          {{1.0f, 1.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 0.0f, 1.0f}},   // within reach: reached
                          {{0.0f, 7.0f, 0.0f, 1.0f}, {0.0f, 2.0f, 0.0f, 1.0f}}};  // along the chain itself
    for (const Case& c : cases) {
        Use(AnimChainSkeleton(3));
        qvAnimIKController ik;
        ik.ids[0] = qvAnimNameId("Bone0");
        ik.ids[1] = qvAnimNameId("Bone1");
        ik.ids[2] = qvAnimNameId("Bone2");
        // Starting the tracker on its goal, together with a fade time of zero below, lets a single
        // update show the full effect.
        ik.tracker.goal = ik.tracker.current = c.goal;
        ik.fader.SetTarget(1.0f, 0.0f);
        qvAnimControllerSet set;
        set.Append(&ik);
        set.Update(0.1f);
        EXPECT_EQ(set.failed, 0u);
        const qvMathVec end = Position(2);
        EXPECT_NEAR(end.x, c.end.x, 0.01f) << c.goal.x << "," << c.goal.y << "," << c.goal.z;
        EXPECT_NEAR(end.y, c.end.y, 0.01f) << c.goal.x << "," << c.goal.y << "," << c.goal.z;
        EXPECT_NEAR(end.z, c.end.z, 0.01f) << c.goal.x << "," << c.goal.y << "," << c.goal.z;
        const qvMathVec middle = Position(1);
        EXPECT_NEAR(std::sqrt(middle.x * middle.x + middle.y * middle.y + middle.z * middle.z), 1.0f, 0.001f)
            << "the bones keep their lengths";
    }
}

TEST_F(BoneControllerTest, ALookJointStopsAtHalfItsRange) {
    struct Case {
        float range;
        bool limited;
        float angle;  // the joint's turn towards the goal
    };
    // The turn needed is pi / 2, about 1.571. Half of 0.5 is 0.25, so that joint stops early; half
    // of 4 is 2, and half of 3.2 is 1.6, only just enough to let the full turn through.
    const Case cases[] = {{0.5f, true, 0.25f}, {4.0f, false, 1.5707964f}, {3.2f, false, 1.5707964f}};
    for (const Case& c : cases) {
        Use(AnimChainSkeleton(3));
        qvAnimLookController look;
        look.jointCount = 1;
        look.joints[0] = qvAnimNameId("Bone1");
        look.contributions[0] = 1.0f;
        look.ranges[0] = c.range;
        look.reference = qvAnimNameId("Bone1");
        look.gazeOrigin = {0.0f, 0.0f, 0.0f, 1.0f};
        look.gazeDirection = {0.0f, 1.0f, 0.0f, 0.0f};
        // Bone1 sits at (0, 1, 0), so the goal lies along +x from it while the gaze points along
        // +y.
        look.tracker.goal = look.tracker.current = {1.0f, 1.0f, 0.0f, 1.0f};  // a quarter turn off the gaze
        look.fader.SetTarget(1.0f, 0.0f);
        qvAnimControllerSet set;
        set.Append(&look);
        set.Update(0.1f);
        EXPECT_EQ(set.failed, 0u);
        EXPECT_EQ(look.limited[0], c.limited) << c.range;
        const qvMathMatrix joint = Model(1);
        // Row 1 is the joint's y axis. Turned from +y towards +x by an angle it becomes (sin,
        // cos), about (0.247, 0.969) for 0.25.
        EXPECT_NEAR(joint[1].x, std::sin(c.angle), 0.001f) << "the gaze axis turns towards the goal, range " << c.range;
        EXPECT_NEAR(joint[1].y, std::cos(c.angle), 0.001f) << c.range;
        EXPECT_EQ(pose->weights[1], 0.0f) << "written back";
    }
}

TEST_F(BoneControllerTest, FailuresSetOnlyTheFlagsAndKeepThePose) {
    struct Case {
        const char* name;
        uint32_t root;
        qvMathVec goal;
    };
    // The first case fails at finding a bone, the second later, where the goal coincides with the
    // root and gives no direction to aim in.
    const Case cases[] = {{"missing bone", qvAnimNameId("Tail"), {5.0f, 0.0f, 0.0f, 1.0f}},
                          {"goal at the root", qvAnimNameId("Bone0"), {0.0f, 0.0f, 0.0f, 1.0f}}};
    for (const Case& c : cases) {
        Use(AnimChainSkeleton(3));
        // A rotation that differs from the reference, so that falling back to the reference pose
        // would be noticed too.
        pose->transforms[1].rotation = qvMathQuat(0.0f, 0.0f, 0.6f, 0.8f);
        pose->weights[1] = 1.0f;
        std::vector<qvAnimTransform> before(pose->transforms, pose->transforms + 3);
        qvAnimIKController ik;
        ik.ids[0] = c.root;
        ik.ids[1] = qvAnimNameId("Bone1");
        ik.ids[2] = qvAnimNameId("Bone2");
        ik.tracker.goal = ik.tracker.current = c.goal;
        ik.fader.SetTarget(1.0f, 0.0f);
        qvAnimLookController look;  // a sound controller after the failing one still runs
        look.fader.SetTarget(0.0f, 0.0f);
        qvAnimControllerSet set;
        set.Append(&ik);
        set.Append(&look);
        set.Update(0.1f);
        EXPECT_EQ(ik.failed, kAnimControllerFailed) << c.name;
        EXPECT_EQ(set.failed, kAnimControllerFailed) << c.name;
        EXPECT_EQ(look.failed, 0u) << c.name;
        for (int bone = 0; bone < 3; ++bone) {
            // Compared byte by byte: even a pose that was converted to matrices and back, with
            // only rounding differences, would count as changed.
            EXPECT_EQ(memcmp(&before[static_cast<size_t>(bone)], &pose->transforms[bone], sizeof(qvAnimTransform)), 0)
                << c.name << " bone " << bone;
        }
        EXPECT_EQ(pose->weights[0], kAnimUnwritten) << c.name;
    }
}

TEST(AnimRotationBetween, TurnsTheFirstDirectionOntoTheSecond) {
    const qvMathVec from{0.0f, 1.0f, 0.0f, 0.0f};
    // Its length is the square root of 2, so the expected components of about 0.707 also show that
    // the inputs need not be unit vectors.
    const qvMathVec to{1.0f, 0.0f, 1.0f, 0.0f};
    const qvMathVec turned = qvMathMat44TransformDir(from, qvAnimRotationBetween(from, to, 1.0f));
    EXPECT_NEAR(turned.x, std::sqrt(0.5f), 0.0001f);
    EXPECT_NEAR(turned.y, 0.0f, 0.0001f);
    EXPECT_NEAR(turned.z, std::sqrt(0.5f), 0.0001f);
    // Parallel vectors have a zero cross product and so no rotation axis; the differing lengths
    // must not matter.
    const qvMathMatrix none = qvAnimRotationBetween(from, {0.0f, 2.0f, 0.0f, 0.0f}, 1.0f);
    EXPECT_FLOAT_EQ(none[0].x, 1.0f) << "parallel directions give the identity";
}

}  // namespace
