// The run-time skeleton and clip blocks: what Validate refuses, what the writer's blocks read back as,
// and how tracks sample.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../support/TestLog.h"
#include "animwriter/AnimBlockWriter.h"
#include "qvAnim/qvAnimClip.h"
#include "qvAnim/qvAnimLibrary.h"
#include "qvAnim/qvAnimSkeleton.h"
#include "qvAnim/qvAnimSkeletonDesc.h"

namespace {

// The sine and cosine of 45 degrees, so the quaternion (0, 0, kHalfRoot, kHalfRoot) is a quarter
// turn about z.
const float kHalfRoot = std::sqrt(0.5f);

// The block is a member, so the bytes behind clip are still there when a test samples the view
// that OneTrack returned.
class AnimBlockTest : public ::testing::Test {
protected:
    AnimBlockTest() : log(qvAnimGetLibrary()) {}

    // The first channel of a one-channel clip holding `track` as its track of `kind`.
    qvAnimChannelView OneTrack(int kind, const AnimTrackSpec& track) {
        AnimClipSpec spec;
        AnimChannelSpec channel;
        channel.boneId = 1;
        channel.has[kind] = true;
        channel.tracks[kind] = track;
        spec.channels.push_back(channel);
        // Each call overwrites the shared block and attaches clip again, so use a view before the
        // next call. These are EXPECT checks because a fatal ASSERT needs a function that returns
        // void; a failure here is recorded and the code runs on.
        EXPECT_TRUE(WriteAnimClipBlock(spec, block));
        EXPECT_TRUE(clip.Validate(block.data(), block.size()));
        qvAnimChannelView view;
        clip.GetChannel(qvAnimClip::FirstChannel(), view);
        return view;
    }

    ScopedLogCapture log;
    std::vector<uint8_t> block;
    qvAnimClip clip;
};

TEST_F(AnimBlockTest, EveryHostileVariantIsRefusedWithItsReason) {
    for (const AnimHostileVariant& variant : kAnimHostileVariants) {
        // Without this, a reason logged for an earlier variant could satisfy the check for the
        // current one.
        log.channel.Clear();
        const std::vector<uint8_t> bytes = BuildAnimHostile(variant.kind);
        bool accepted;
        if (variant.clip) {
            qvAnimClip c;
            accepted = c.Validate(bytes.data(), bytes.size());
            // A refusal must also leave the object unattached, so that a caller who ignores the
            // result does not read a rejected block.
            EXPECT_FALSE(c.IsAttached()) << variant.name;
        } else {
            qvAnimSkeleton s;
            accepted = s.Validate(bytes.data(), bytes.size());
            EXPECT_FALSE(s.IsAttached()) << variant.name;
        }
        EXPECT_FALSE(accepted) << variant.name;
        EXPECT_TRUE(log.channel.Contains(variant.reason)) << variant.name << " should log: " << variant.reason;
    }
}

// The writer is given two keys and produces a block that is sound, then the key count is zeroed in
// the bytes. That leaves the missing keys as the one thing Validate can object to.
TEST_F(AnimBlockTest, AKeylessTrackIsRefusedInEveryForm) {
    struct Case {
        int kind;
        bool packedTimes;
        uint8_t packing;
    };
    // Rotation is tried with float and packed times, translation with plain values, and scale with
    // two value packings, so the key check is exercised along each of these layouts.
    const Case cases[] = {{kAnimRotationTrack, false, 0},    {kAnimRotationTrack, true, 0},
                          {kAnimTranslationTrack, false, 0}, {kAnimScaleTrack, false, kAnimKeyPackedRange},
                          {kAnimScaleTrack, true, kAnimKeyPacked16}};
    for (const Case& c : cases) {
        log.channel.Clear();
        AnimClipSpec spec;
        AnimChannelSpec channel;
        channel.has[c.kind] = true;
        channel.tracks[c.kind] = {{0.0f, 0.5f}, {{0, 0, 0, 1}, {0, 0, 0, 1}}, 1.0f, c.packedTimes, c.packing};
        spec.channels.push_back(channel);
        ASSERT_TRUE(WriteAnimClipBlock(spec, block));
        // The channel holds a single track, so its data starts straight after the clip header and
        // the channel header, and begins with the key count. The count takes two bytes; clearing
        // both gives zero whatever the byte order.
        const size_t keyCount = kAnimClipHeaderBytes + kAnimChannelHeaderBytes;
        block[keyCount] = 0;
        block[keyCount + 1] = 0;
        EXPECT_FALSE(clip.Validate(block.data(), block.size())) << c.kind << " " << c.packedTimes;
        EXPECT_TRUE(log.channel.Contains("has no key")) << c.kind << " " << c.packedTimes;
    }
}

// Covers both skeleton forms, with and without bind vectors, and the sample clip. Acceptance also
// means silence: the log has to stay empty to the end.
TEST_F(AnimBlockTest, TheWritersBlocksAreAccepted) {
    for (bool vectors : {false, true}) {
        AnimSkeletonSpec spec = AnimChainSkeleton(4);
        spec.bindVectors = vectors;
        ASSERT_TRUE(WriteAnimSkeletonBlock(spec, block));
        qvAnimSkeleton skeleton;
        EXPECT_TRUE(skeleton.Validate(block.data(), block.size()));
        // The size the writer produced must equal the size the reader computes from the bone count
        // and flags, so the two sides cannot drift apart in layout unnoticed.
        EXPECT_EQ(block.size(), qvAnimSkeleton::BlockSize(4, vectors ? kAnimSkeletonBindVectors : 0));
    }
    ASSERT_TRUE(WriteAnimClipBlock(AnimSampleClip(), block));
    EXPECT_TRUE(clip.Validate(block.data(), block.size()));
    EXPECT_EQ(clip.GetChannelCount(), 2u);
    EXPECT_FLOAT_EQ(clip.GetLength(), 1.0f);
    EXPECT_FLOAT_EQ(clip.GetLoopedLength(), 1.25f);
    EXPECT_EQ(log.channel.lines.size(), 0u);
}

TEST_F(AnimBlockTest, AReadSkeletonGivesParentsIdsAndReferencePose) {
    AnimSkeletonSpec spec;
    const char* names[] = {"Pelvis", "Spine", "Head", "LeftArm"};
    // A parent of -1 marks the root, and each parent comes before its children. Head and LeftArm
    // both hang from Spine, so the skeleton branches and a reader that assumed parent = i - 1
    // would fail at bone 3.
    const int parents[] = {-1, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
        AnimBoneSpec bone;
        bone.name = names[i];
        bone.parent = parents[i];
        // The x value equals the bone index, so a pose read from the wrong slot shows up.
        bone.reference.translation = {static_cast<float>(i), 2.0f, 3.0f, 0.0f};
        bone.reference.rotation = qvMathQuat(0.0f, 0.0f, kHalfRoot, kHalfRoot);
        spec.bones.push_back(bone);
    }
    ASSERT_TRUE(WriteAnimSkeletonBlock(spec, block));
    qvAnimSkeleton skeleton;
    ASSERT_TRUE(skeleton.Validate(block.data(), block.size()));
    // Fatal on purpose, since the loops below index four bones.
    ASSERT_EQ(skeleton.GetBoneCount(), 4);
    // The reference pose starts at (12n + 19) rounded down to 16: 64 for four bones.
    EXPECT_EQ(qvAnimSkeleton::ReferenceOffset(4), 64u);
    // By the same rule one bone gives 12 + 19 = 31, rounded down to 16, and two give 24 + 19 = 43,
    // rounded down to 32.
    EXPECT_EQ(qvAnimSkeleton::ReferenceOffset(1), 16u);
    EXPECT_EQ(qvAnimSkeleton::ReferenceOffset(2), 32u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(skeleton.GetParent(i), parents[i]);
        EXPECT_EQ(skeleton.FindBone(qvAnimNameId(names[i])), i) << names[i];
        qvAnimTransform reference;
        skeleton.GetReference(i, reference);
        EXPECT_FLOAT_EQ(reference.translation.x, static_cast<float>(i));
        EXPECT_FLOAT_EQ(reference.rotation.z, kHalfRoot);
        // The spec never sets a scale, so this checks that the default of one survives writing and
        // reading.
        EXPECT_FLOAT_EQ(reference.scale.y, 1.0f);
    }
    for (int i = 1; i < 4; ++i) {
        // The ids are kept in strictly ascending order, apart from the bone order, and FindBone
        // still has to return the bone's index rather than its place in the sorted list.
        EXPECT_LT(skeleton.GetSortedId(i - 1), skeleton.GetSortedId(i));
    }
    EXPECT_EQ(skeleton.FindBone(qvAnimNameId("Tail")), -1);
}

TEST(AnimNameId, CharactersAddIntoTheByteOfTheirPositionModFour) {
    EXPECT_EQ(qvAnimNameId(""), 0u);
    EXPECT_EQ(qvAnimNameId("a"), 0x61u);
    // The first character lands in the lowest byte: 'a' is 0x61 at the bottom and 'd' is 0x64 at
    // the top.
    EXPECT_EQ(qvAnimNameId("abcd"), 0x64636261u);
    // 'a' + 'e' share byte 0: "abcde" equals a name whose first and fifth letters sum the same.
    EXPECT_EQ(qvAnimNameId("abcde"), qvAnimNameId("bbcdd"));
    // Byte 0 is 0x61 + 0x65 = 0xC6, and the other bytes hold b, c and d. Different names can
    // therefore share an id.
    EXPECT_EQ(qvAnimNameId("abcde"), 0x646362C6u);
}

TEST_F(AnimBlockTest, AOneKeyTrackGivesItsKeyAtAnyTime) {
    const qvAnimChannelView view = OneTrack(kAnimTranslationTrack, {{0.0f}, {{1.0f, 2.0f, 3.0f, 0.0f}}, 1.0f});
    // With one key there is no segment to interpolate, so times before the key, at the duration of
    // 1 and far beyond it all give the key itself.
    for (float t : {-1.0f, 0.0f, 0.4f, 1.0f, 7.5f}) {
        const qvMathVec v = qvAnimSampleTrack(view.tracks[kAnimTranslationTrack], t);
        EXPECT_FLOAT_EQ(v.x, 1.0f) << t;
        EXPECT_FLOAT_EQ(v.z, 3.0f) << t;
    }
}

TEST_F(AnimBlockTest, KeysInterpolateBetweenTheirTimesInEveryTimeForm) {
    struct Case {
        bool packedTimes;
        float t;
        float x;
    };
    // Keys at 0, 1, 2, 3 with x = 0, 10, 20, 40; duration 4 wraps back to 0.
    const Case cases[] = {{false, 0.5f, 5.0f},  {false, 1.0f, 10.0f}, {false, 2.5f, 30.0f},
                          {false, 3.5f, 20.0f}, {true, 0.5f, 5.0f},   {true, 2.5f, 30.0f},
                          {true, 3.5f, 20.0f},  {true, 1.25f, 12.5f}};
    for (const Case& c : cases) {
        // The steps are uneven on purpose: at 2.5 the value is halfway from 20 to 40, so 30, and
        // at 3.5 it is halfway from 40 back to the first key, so 20.
        AnimTrackSpec track{{0.0f, 1.0f, 2.0f, 3.0f}, {{0, 0, 0, 0}, {10, 0, 0, 0}, {20, 0, 0, 0}, {40, 0, 0, 0}}, 4.0f};
        track.packedTimes = c.packedTimes;
        const qvAnimChannelView view = OneTrack(kAnimTranslationTrack, track);
        EXPECT_NEAR(qvAnimSampleTrack(view.tracks[kAnimTranslationTrack], c.t).x, c.x, 0.01f)
            << (c.packedTimes ? "packed " : "float ") << c.t;
    }
}

TEST_F(AnimBlockTest, ATimeAtOrAfterTheDurationSamplesTheWrapSegmentTowardsTheFirstKey) {
    struct Case {
        bool negate;
        float t;
        float w;
    };
    // Key 0 identity, key 1 at 0.5 a quarter turn; the wrap segment runs from 0.5 to the duration 1.
    const Case cases[] = {{false, 1.0f, 1.0f}, {false, 9.0f, 1.0f}, {true, 1.0f, -1.0f}, {true, 2.0f, -1.0f}};
    for (const Case& c : cases) {
        AnimTrackSpec track{{0.0f, 0.5f}, {{0, 0, 0, 1}, {0, 0, kHalfRoot, kHalfRoot}}, 1.0f};
        // Negating the wrap ends the last segment at -key 0, which is the same rotation with the
        // opposite sign. It also tells two behaviours apart: at time 2 a restart at key 0 would
        // give w = 1, while holding the end of the wrap segment gives -1.
        track.negateWrap = c.negate;
        const qvAnimChannelView view = OneTrack(kAnimRotationTrack, track);
        const qvMathVec q = qvAnimSampleTrack(view.tracks[kAnimRotationTrack], c.t);
        EXPECT_NEAR(q.w, c.w, 0.0001f) << c.negate << " " << c.t;
        EXPECT_NEAR(q.z, 0.0f, 0.0001f);
    }
}

TEST_F(AnimBlockTest, PackedValuesDecodeByTheirForm) {
    // A packed rotation whose w is negative carries it in bit 0 of c.
    qvAnimChannelView view = OneTrack(kAnimRotationTrack, {{0.0f}, {{0.0f, 0.0f, 0.6f, -0.8f}}, 1.0f, false, kAnimKeyPacked16});
    // The input is a unit quaternion, as 0.36 + 0.64 = 1, so its sign is the part of w most easily
    // lost.
    qvMathVec q = qvAnimSampleTrack(view.tracks[kAnimRotationTrack], 0.0f);
    EXPECT_NEAR(q.z, 0.6f, 0.0001f);
    EXPECT_NEAR(q.w, -0.8f, 0.0001f);
    view = OneTrack(kAnimRotationTrack, {{0.0f}, {{0.0f, 0.0f, 0.6f, 0.8f}}, 1.0f, false, kAnimKeyPacked16});
    EXPECT_NEAR(qvAnimSampleTrack(view.tracks[kAnimRotationTrack], 0.0f).w, 0.8f, 0.0001f);

    // Components beyond 1 in size, such as -1.75, must survive this packing, with an error of at
    // most 1/16383, about 0.00006.
    view = OneTrack(kAnimTranslationTrack, {{0.0f}, {{1.5f, -1.75f, 0.25f, 0.0f}}, 1.0f, false, kAnimKeyPacked16});
    qvMathVec v = qvAnimSampleTrack(view.tracks[kAnimTranslationTrack], 0.0f);
    EXPECT_NEAR(v.x, 1.5f, 1.0f / 16383.0f);
    EXPECT_NEAR(v.y, -1.75f, 1.0f / 16383.0f);
    EXPECT_NEAR(v.z, 0.25f, 1.0f / 16383.0f);

    // From the first key to the second x rises from -10 to 4 while z falls from 30 to 6, so
    // decoding cannot pass by taking the first key as the lower end of each component.
    view = OneTrack(kAnimScaleTrack, {{0.0f, 0.5f}, {{-10.0f, 2.0f, 30.0f, 0}, {4.0f, 5.0f, 6.0f, 0}}, 1.0f, false, kAnimKeyPackedRange});
    v = qvAnimSampleTrack(view.tracks[kAnimScaleTrack], 0.5f);
    EXPECT_NEAR(v.x, 4.0f, 0.001f);
    EXPECT_NEAR(v.z, 6.0f, 0.001f);
    v = qvAnimSampleTrack(view.tracks[kAnimScaleTrack], 0.0f);
    EXPECT_NEAR(v.x, -10.0f, 0.001f);
    EXPECT_NEAR(v.z, 30.0f, 0.001f);
}

TEST_F(AnimBlockTest, RelativeTracksCombineWithTheBaseAndOthersReplaceIt) {
    qvAnimTransform base;
    base.translation = {0.0f, 1.0f, 0.0f, 0.0f};
    base.scale = {2.0f, 2.0f, 2.0f, 0.0f};
    // The base and the track both turn about z, so the expected result does not depend on the
    // order in which the two rotations are multiplied.
    base.rotation = qvMathQuat(0.0f, 0.0f, kHalfRoot, kHalfRoot);
    struct Case {
        bool relative;
        float y;      // translation y
        float sx;     // scale x
        float rz;     // rotation z
    };
    // Relative: 1 + 0.5 = 1.5 for translation, 2 * 1.5 = 3 for scale, and two quarter turns make a
    // half turn with z = 1. Otherwise the track's own values come out and the base is ignored.
    const Case cases[] = {{true, 1.5f, 3.0f, 1.0f}, {false, 0.5f, 1.5f, kHalfRoot}};
    for (const Case& c : cases) {
        AnimClipSpec spec;
        AnimChannelSpec channel;
        channel.has[0] = channel.has[1] = channel.has[2] = true;
        channel.tracks[kAnimRotationTrack] = {{0.0f}, {{0, 0, kHalfRoot, kHalfRoot}}, 1.0f};
        channel.tracks[kAnimTranslationTrack] = {{0.0f}, {{0, 0.5f, 0, 0}}, 1.0f};
        channel.tracks[kAnimScaleTrack] = {{0.0f}, {{1.5f, 1.5f, 1.5f, 0}}, 1.0f};
        for (AnimTrackSpec& track : channel.tracks) {
            track.relative = c.relative;
        }
        spec.channels.push_back(channel);
        ASSERT_TRUE(WriteAnimClipBlock(spec, block));
        ASSERT_TRUE(clip.Validate(block.data(), block.size()));
        qvAnimChannelView view;
        clip.GetChannel(qvAnimClip::FirstChannel(), view);
        qvAnimTransform out;
        // The tracks have one key each, so the time does not matter here, only the way the base is
        // combined.
        qvAnimSampleChannel(view, 0.25f, base, out);
        EXPECT_NEAR(out.translation.y, c.y, 0.0001f) << c.relative;
        EXPECT_NEAR(out.scale.x, c.sx, 0.0001f) << c.relative;
        EXPECT_NEAR(out.rotation.z, c.rz, 0.0001f) << c.relative;
    }
}

}  // namespace
