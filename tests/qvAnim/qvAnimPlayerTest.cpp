// The player side: time wrapping, accumulation, channels with their transitions and blend modes, the
// pose pool and the matrices.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "animwriter/AnimBlockWriter.h"
#include "qvAnim/qvAnimLibrary.h"
#include "qvAnim/qvAnimPlayer.h"
#include "qvAnim/qvAnimSkeletonDesc.h"
#include "qvMath/qvMathMatrix.h"

namespace {

// Checks the player against small hand-made clips whose right answer is a short sum. HoldClip and
// RampClip describe a clip, ClipStore writes and validates it, and the fixture's State and Request
// turn it into something Play accepts; an evaluation then advances time and BoneX reads the
// outcome from the bone matrices. The tests of accumulation and of model matrices drive the
// context directly instead of going through Play. The context and the pose pool outlive a single
// test, so the fixture resets both before and after it.
const float kRoot2 = std::sqrt(0.5f);

// A clip that holds bone "Bone0" at translation x = `x` (one key), of the given lengths.
AnimClipSpec HoldClip(float x, float length, float loopedLength) {
    AnimClipSpec spec;
    spec.length = length;
    spec.loopedLength = loopedLength;
    AnimChannelSpec channel;
    channel.boneId = qvAnimNameId("Bone0");
    channel.has[kAnimTranslationTrack] = true;
    // With a single key at time 0 the sampled x does not depend on time, so a test that mixes such
    // clips sees the effect of the weights alone.
    channel.tracks[kAnimTranslationTrack] = {{0.0f}, {{x, 0.0f, 0.0f, 0.0f}}, loopedLength};
    spec.channels.push_back(channel);
    return spec;
}

// A clip moving bone "Bone0" from x = 0 to x = `x` over its length (the track's wrap segment lies
// beyond it, never reached).
AnimClipSpec RampClip(float x, float length) {
    AnimClipSpec spec;
    spec.length = spec.loopedLength = length;
    AnimChannelSpec channel;
    channel.boneId = qvAnimNameId("Bone0");
    channel.has[kAnimTranslationTrack] = true;
    // Between the two keys x grows in proportion to time: RampClip(4, 2) gives 4 * 1.1 / 2 = 2.2
    // at time 1.1.
    channel.tracks[kAnimTranslationTrack] = {{0.0f, length}, {{0, 0, 0, 0}, {x, 0, 0, 0}}, length + 1.0f};
    spec.channels.push_back(channel);
    return spec;
}

// Owns written blocks with their views.
struct ClipStore {
    std::vector<std::unique_ptr<std::vector<uint8_t>>> blocks;
    // Clips sit in heap objects of their own, so a pointer returned by Add stays valid when a
    // later Add makes this vector grow.
    std::vector<std::unique_ptr<qvAnimClip>> clips;
    const qvAnimClip* Add(const AnimClipSpec& spec) {
        blocks.push_back(std::make_unique<std::vector<uint8_t>>());
        EXPECT_TRUE(WriteAnimClipBlock(spec, *blocks.back()));
        clips.push_back(std::make_unique<qvAnimClip>());
        // A failed EXPECT does not stop the function, so the pointer is returned even when the
        // block did not validate; the test is then already marked as failed.
        EXPECT_TRUE(clips.back()->Validate(blocks.back()->data(), blocks.back()->size()));
        return clips.back().get();
    }
};

// Gives each test a player with room for 3 bones and 2 channels, built inside memory the fixture
// owns. The player and its requests hold pointers into the members below, so those members must
// not be resized or replaced while a test plays.
class AnimPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        qvAnimResetContext();
        qvAnimPosePool::ReleaseAll();
        ASSERT_TRUE(WriteAnimSkeletonBlock(AnimChainSkeleton(3), skeletonBlock));
        ASSERT_TRUE(skeleton.Validate(skeletonBlock.data(), skeletonBlock.size()));
        // The 16 spare bytes leave room to move the start up to a 16-byte boundary, which costs at
        // most 15. The size passed to Create leaves them out again, so it equals GetSize(3, 2).
        block.resize(qvAnimPlayer::GetSize(3, 2) + 16);
        player = qvAnimPlayer::Create(3, 2, Aligned(), block.size() - 16);
        ASSERT_NE(player, nullptr);
        player->SetSkeleton(&skeleton);
    }
    void TearDown() override {
        qvAnimResetContext();
        qvAnimPosePool::ReleaseAll();
    }
    void* Aligned() {
        const uintptr_t at = reinterpret_cast<uintptr_t>(block.data());
        // Rounds up to the next multiple of 16 and leaves a multiple as it is: 40 becomes 55 / 16
        // * 16 = 48, and 48 stays 48.
        return reinterpret_cast<void*>((at + 15) / 16 * 16);
    }

    // The clip as a state of its own, with a table of transitions.
    qvAnimState& State(const qvAnimClip* clip, bool looped, std::vector<qvAnimTransition> table = {}, int channel = 0) {
        // Tables and states are kept behind unique_ptr because the state points into its table and
        // callers hold references to the state. A later call may grow both vectors without moving
        // either object.
        tables.push_back(std::make_unique<std::vector<qvAnimTransition>>(std::move(table)));
        states.push_back(std::make_unique<qvAnimState>());
        qvAnimState& state = *states.back();
        state.channel = channel;
        // An empty table gives a count of 0, which sends the lookup to the context's default
        // transition.
        state.transitionCount = static_cast<int32_t>(tables.back()->size());
        state.transitions = tables.back()->data();
        state.macro.kind = kAnimKindClip;
        state.macro.clip = clip;
        state.macro.options = looped ? kAnimOptionLooped : 0;
        return state;
    }
    qvAnimPlayRequest Request(const qvAnimState& state, int32_t key) {
        qvAnimPlayRequest request;
        request.channel = state.channel;
        request.key = key;
        request.kind = state.macro.kind;
        // The request carries the address of the state's macro, not a copy, so the state has to
        // outlive the playing; the fixture keeps its states until the test ends.
        request.object = &state.macro;
        request.options = state.macro.options;
        request.transitionCount = state.transitionCount;
        request.transitions = state.transitions;
        return request;
    }
    // Bone 0's x after an evaluation (its skin matrix: the chain's bone 0 sits at the origin).
    float BoneX() const { return player->GetBoneMatrices()[0][3].x; }

    std::vector<uint8_t> skeletonBlock;
    qvAnimSkeleton skeleton;
    std::vector<uint8_t> block;
    qvAnimPlayer* player = nullptr;
    ClipStore store;
    std::vector<std::unique_ptr<std::vector<qvAnimTransition>>> tables;
    std::vector<std::unique_ptr<qvAnimState>> states;
};

TEST(AnimWrapTime, TimesWrapOrClampIntoTheLength) {
    struct Case {
        float t;
        bool normalised;
        float length;
        int32_t mode;
        float time;
        float u;
        bool outside;
    };
    // Time 2.5 over a length of 2 loops to 0.5, a fraction of 0.25, and clamps to 2.0, a fraction
    // of 1. A normalised input is multiplied by the length first: 0.25 * 2 = 0.5. A length of zero
    // or less yields zeros and counts as outside, which avoids a division by zero.
    const Case cases[] = {
        {-0.5f, false, 2.0f, kAnimWrapLoop, -0.5f, -0.25f, true},  // fmod keeps the sign
        {2.5f, false, 2.0f, kAnimWrapLoop, 0.5f, 0.25f, true},
        {2.5f, false, 2.0f, kAnimWrapClamp, 2.0f, 1.0f, true},
        {1.5f, false, 2.0f, kAnimWrapClamp, 1.5f, 0.75f, false},
        {0.25f, true, 2.0f, kAnimWrapLoop, 0.5f, 0.25f, false},
        {1.0f, false, 0.0f, kAnimWrapLoop, 0.0f, 0.0f, true},
        {1.0f, false, -1.0f, kAnimWrapClamp, 0.0f, 0.0f, true},
    };
    for (const Case& c : cases) {
        const qvAnimWrapResult r = qvAnimWrapTime(c.t, c.normalised, c.length, c.mode);
        EXPECT_FLOAT_EQ(r.time, c.time) << c.t << " over " << c.length;
        EXPECT_FLOAT_EQ(r.normalised, c.u) << c.t << " over " << c.length;
        EXPECT_FLOAT_EQ(r.localTime, c.time);
        EXPECT_FLOAT_EQ(r.localNormalised, c.u);
        EXPECT_EQ(r.outside, c.outside) << c.t << " over " << c.length;
    }
}

TEST_F(AnimPlayerTest, AccumulationAveragesByWeightAndSkipsTinyFactors) {
    const qvAnimClip* zero = store.Add(HoldClip(0.0f, 1.0f, 1.0f));
    const qvAnimClip* one = store.Add(HoldClip(1.0f, 1.0f, 1.0f));
    struct Case {
        float w1;
        float w2;
        float x;
        float sum;
    };
    // The result is the weighted mean: weights 1 and 3 give (0 * 1 + 1 * 3) / 4 = 0.75. A new
    // sample's factor is its weight over the new sum. At 1 / 50 = 0.02 it still counts, but at 1 /
    // 100 = 0.01 the sample is dropped, and its weight is not added either, so the sum stays 99.
    const Case cases[] = {{1.0f, 3.0f, 0.75f, 4.0f}, {1.0f, 1.0f, 0.5f, 2.0f}, {100.0f, 1.0f, 0.0f, 100.0f},
                          {99.0f, 1.0f, 0.0f, 99.0f}, {49.0f, 1.0f, 0.02f, 50.0f}, {1.0f, 0.00001f, 0.0f, 1.0f}};
    qvAnimContext& context = qvAnimGetContext();
    for (const Case& c : cases) {
        context.SetSkeleton(&skeleton);
        // The pose starts from context.reference, so the skeleton has to be set before this call.
        qvAnimPose* pose = qvAnimPosePool::Acquire(3, context.reference);
        context.pose = pose;
        context.BindClamped(zero);
        context.SetTime(0.0f);
        context.AccumulateClip(c.w1);
        context.BindClamped(one);
        context.SetTime(0.0f);
        context.AccumulateClip(c.w2);
        EXPECT_NEAR(pose->transforms[0].translation.x, c.x, 0.0001f) << c.w1 << " + " << c.w2;
        EXPECT_FLOAT_EQ(pose->weights[0], c.sum) << c.w1 << " + " << c.w2;
        EXPECT_EQ(pose->weights[1], kAnimUnwritten) << "bones no channel drives stay unwritten";
        // The pool holds four poses and there are six cases, so without this release the fifth
        // Acquire would return null.
        qvAnimPosePool::Release(pose);
    }
}

TEST_F(AnimPlayerTest, TheExactTransitionWinsWhereverItStandsAndTheLaterWildcardOtherwise) {
    const qvAnimClip* clip = store.Add(HoldClip(0.0f, 1.0f, 1.0f));
    // The three durations differ, so the duration found on the channel tells which entry was
    // chosen.
    const qvAnimTransition exact{7, -1, -1, 0.3f};
    const qvAnimTransition any1{kAnimTargetAny, -2, -2, 0.1f};
    const qvAnimTransition any2{kAnimTargetAny, -3, -3, 0.2f};
    struct Case {
        std::vector<qvAnimTransition> table;
        int32_t key;
        float duration;
    };
    // An entry naming the key beats wildcards before and after it; with no such entry the last
    // wildcard wins. In {any1, exact, any2} key 7 finds 0.3, while key 8 passes over exact and
    // ends at any2 with 0.2.
    const Case cases[] = {{{exact, any1}, 7, 0.3f},       {{any1, exact}, 7, 0.3f}, {{any1, exact, any2}, 7, 0.3f},
                          {{any1, any2}, 7, 0.2f},        {{any1, exact, any2}, 8, 0.2f},
                          {{}, 8, -1.0f}};  // the context's default: -5, -1, -1.0
    for (const Case& c : cases) {
        player->ResetAll();
        // The table belongs to the state being left, so it goes on the first one played; the
        // second has none.
        const qvAnimState& from = State(clip, true, c.table);
        const qvAnimState& to = State(clip, true);
        player->Play(Request(from, 1));
        player->Play(Request(to, c.key));
        const qvAnimChannel* channel = player->GetChannel(0);
        // Nothing has been updated yet, so the second key is still waiting in the queue, but its
        // transition has already been looked up.
        EXPECT_EQ(channel->queued.key, c.key);
        EXPECT_FLOAT_EQ(channel->transition.duration, c.duration) << c.table.size() << " entries, key " << c.key;
    }
}

TEST_F(AnimPlayerTest, PlayingTheQueuedKeyDoesNothingAndTheCurrentKeyCancelsTheQueue) {
    const qvAnimClip* clip = store.Add(HoldClip(0.0f, 1.0f, 1.0f));
    const qvAnimState& a = State(clip, true, {{kAnimTargetAny, kAnimModeWaitEnd, -1, 0.5f}});
    const qvAnimState& b = State(clip, true, {{kAnimTargetAny, -1, -1, 0.5f}});
    player->Play(Request(a, 1));
    player->Play(Request(b, 2));
    qvAnimChannel* channel = player->GetChannel(0);
    EXPECT_EQ(channel->queued.key, 2);
    player->Play(Request(a, 1));
    EXPECT_EQ(channel->queued.key, kAnimNoKey) << "the current key cancels the queued one";
    EXPECT_EQ(channel->state, kAnimChannelPlaying);

    player->ResetAll();
    const qvAnimState& c = State(clip, true, {{kAnimTargetAny, -1, -1, 0.5f}});
    // Without the wait-for-end leave mode the queued key starts its transition at the next
    // evaluation, which the second half of this test needs.
    player->Play(Request(c, 1));
    player->Play(Request(b, 2));
    qvAnimEvaluatePose(player, 0.1f);
    ASSERT_EQ(channel->state, kAnimChannelTransition);
    const float elapsed = channel->transitionElapsed;
    player->Play(Request(b, 2));
    EXPECT_EQ(channel->state, kAnimChannelTransition);
    EXPECT_EQ(channel->queued.key, 2);
    // While a transition runs the key being left stays current and the one being entered stays
    // queued; they change over when it finishes.
    EXPECT_EQ(channel->current.key, 1);
    EXPECT_FLOAT_EQ(channel->transitionElapsed, elapsed) << "the same queued key leaves the transition running";
}

TEST_F(AnimPlayerTest, LeaveModeWaitEndBeginsAfterTheClampedAnimationReportsItsEnd) {
    const qvAnimClip* clip = store.Add(RampClip(1.0f, 1.0f));
    const qvAnimState& a = State(clip, false, {{kAnimTargetAny, kAnimModeWaitEnd, -1, 0.5f}});
    const qvAnimState& b = State(clip, true);
    player->Play(Request(a, 1));
    player->Play(Request(b, 2));
    qvAnimChannel* channel = player->GetChannel(0);
    // The clip is 1.0 long and not looped: after 0.6 it is still running, and the second step
    // would reach 1.2, so it is clamped to 1.0 and reports its end.
    qvAnimEvaluatePose(player, 0.6f);
    EXPECT_EQ(channel->state, kAnimChannelPlaying);
    EXPECT_EQ(channel->events & kAnimChannelEnded, 0u);
    qvAnimEvaluatePose(player, 0.6f);
    EXPECT_NE(channel->events & kAnimChannelEnded, 0u);
    EXPECT_NEAR(BoneX(), 1.0f, 0.01f) << "the ending frame shows the end of the clip";
    EXPECT_EQ(channel->state, kAnimChannelTransition) << "the transition begins once the end is reported";
    // The transition is entered in the same update that reports the end but has not advanced yet,
    // so this frame still shows the old clip alone.
    EXPECT_FLOAT_EQ(channel->transitionElapsed, 0.0f);
    EXPECT_FLOAT_EQ(channel->a.time, 1.0f) << "the animation left holds its end";
}

TEST_F(AnimPlayerTest, AZeroDurationTransitionFinishesInItsFirstUpdateFromBsTime) {
    const qvAnimClip* clip = store.Add(RampClip(4.0f, 2.0f));
    // The enter mode 500 puts B at phase 0.5 of its length 2, that is at time 1.0, whatever time A
    // had reached.
    const qvAnimState& a = State(clip, true, {{kAnimTargetAny, -1, 500, 0.0f}});
    const qvAnimState& b = State(clip, true);
    player->Play(Request(a, 1));
    qvAnimEvaluatePose(player, 0.2f);
    player->Play(Request(b, 2));
    qvAnimEvaluatePose(player, 0.1f);
    const qvAnimChannel* channel = player->GetChannel(0);
    EXPECT_EQ(channel->state, kAnimChannelPlaying);
    EXPECT_EQ(channel->current.key, 2);
    // With the transition over, B's animation has moved into slot a, which is why its time is read
    // there.
    EXPECT_NEAR(channel->a.time, 1.0f + 0.1f, 0.0001f) << "B entered at phase 0.5, then played on";
    EXPECT_NEAR(BoneX(), 4.0f * 1.1f / 2.0f, 0.001f);
}

TEST_F(AnimPlayerTest, RestartingATransitionFadesFromTheLastShownPose) {
    // Holds one transform per bone of the skeleton, and has to stay alive while the player may
    // fade from it.
    std::vector<qvAnimTransform> snapshot(3);
    player->SetSnapshotBuffer(snapshot.data());
    const qvAnimState& s1 = State(store.Add(HoldClip(0.0f, 1.0f, 1.0f)), true);
    const qvAnimState& s2 = State(store.Add(HoldClip(10.0f, 1.0f, 1.0f)), true);
    const qvAnimState& s3 = State(store.Add(HoldClip(20.0f, 1.0f, 1.0f)), true);
    qvAnimBlendPose(player, &s1, 1, true, nullptr, true, 1.0f);
    qvAnimEvaluatePose(player, 0.1f);
    qvAnimBlendPose(player, &s2, 2, true, nullptr, true, 1.0f);
    qvAnimEvaluatePose(player, 0.5f);
    const float shown = BoneX();
    // Halfway through a fade of length 1 from x = 0 to x = 10.
    EXPECT_NEAR(shown, 5.0f, 0.01f);
    qvAnimBlendPose(player, &s3, 3, true, nullptr, true, 1.0f);
    EXPECT_EQ(player->GetChannel(0)->transition.leaveMode, kAnimModeSnapshot);
    qvAnimEvaluatePose(player, 0.0f);
    EXPECT_NEAR(BoneX(), shown, 0.01f) << "the first frame of the restarted transition shows the last pose";
    qvAnimEvaluatePose(player, 0.5f);
    // Half of the way from the held pose at 5 to the new clip at 20: 5 + 0.5 * 15 = 12.5. A fade
    // that started from the second clip's own 10 would show 15 here.
    EXPECT_NEAR(BoneX(), 12.5f, 0.01f);
}

TEST_F(AnimPlayerTest, BlendModesMixTheSecondChannelIntoTheFirst) {
    const qvAnimState& base = State(store.Add(HoldClip(2.0f, 1.0f, 1.0f)), true, {}, 0);
    const qvAnimState& layer = State(store.Add(HoldClip(6.0f, 1.0f, 1.0f)), true, {}, 1);
    struct Case {
        int32_t mode;
        float x;
    };
    // Base x is 2, layer x is 6 and the weight 0.25. Direct and replace show the layer, half gives
    // (2 + 6) / 2 = 4, weight gives 2 + 0.25 * (6 - 2) = 3 and add gives 2 + 0.25 * 6 = 3.5. The
    // first three results do not depend on the weight.
    const Case cases[] = {{kAnimBlendDirect, 6.0f}, {kAnimBlendReplace, 6.0f}, {kAnimBlendHalf, 4.0f},
                          {kAnimBlendWeight, 3.0f}, {kAnimBlendAdd, 3.5f}};
    for (const Case& c : cases) {
        player->ResetAll();
        player->Play(Request(base, 1));
        player->Play(Request(layer, 2));
        player->SetChannelBlend(1, c.mode, 0.25f);
        qvAnimEvaluatePose(player, 0.1f);
        EXPECT_NEAR(BoneX(), c.x, 0.0001f) << "mode " << c.mode;
        EXPECT_EQ(qvAnimPosePool::GetInUse(), 0);
    }
}

TEST_F(AnimPlayerTest, AChannelSpeedScalesItsTime) {
    const qvAnimState& state = State(store.Add(RampClip(1.0f, 4.0f)), true);
    player->Play(Request(state, 1));
    player->GetChannel(0)->speed = 0.5f;
    qvAnimEvaluatePose(player, 1.0f);
    // A step of 1.0 at speed 0.5 moves the clip by 0.5, which is 0.5 / 4 = 0.125 of its length.
    // The length itself is not scaled.
    EXPECT_FLOAT_EQ(player->GetTime(false), 0.5f);
    EXPECT_FLOAT_EQ(player->GetTime(true), 0.125f);
    EXPECT_FLOAT_EQ(player->GetLength(), 4.0f);
}

TEST_F(AnimPlayerTest, AFifthPoseIsRefusedAndATransitionWithABlendModeHoldsThree) {
    qvAnimPose* poses[4];  // the pool holds four
    for (qvAnimPose*& pose : poses) {
        pose = qvAnimPosePool::Acquire(3, nullptr);
        ASSERT_NE(pose, nullptr);
    }
    // A full pool answers with null rather than growing, so a caller has to be ready for it.
    EXPECT_EQ(qvAnimPosePool::Acquire(3, nullptr), nullptr);
    qvAnimPosePool::ReleaseAll();

    // A kind handler that records how many pool poses are held while it steps.
    struct Probe : qvAnimKindHandler {
        // Step is const in the handler interface, so the record has to be mutable.
        mutable int deepest = 0;
        void Init(qvAnimInstance& instance) const override {
            instance.length = 1.0f;
            instance.options |= kAnimOptionMeasured;
        }
        void Step(qvAnimInstance&) const override { deepest = std::max(deepest, qvAnimPosePool::GetInUse()); }
    };
    Probe probe;
    // The target pose comes from the heap and not from the pool, so the count the probe sees comes
    // from the player's own work.
    auto outer = std::make_unique<qvAnimPose>();
    qvAnimContext& context = qvAnimGetContext();
    context.SetSkeleton(&skeleton);
    context.pose = outer.get();
    const qvAnimTransition fade{kAnimTargetAny, -1, -1, 1.0f};
    qvAnimPlayRequest request;
    request.kind = kAnimKindHandler;
    request.object = &probe;
    request.key = 1;
    request.transitionCount = 1;
    request.transitions = &fade;
    player->SetChannelBlend(0, kAnimBlendWeight, 0.5f);
    player->Play(request);
    request.key = 2;
    player->Play(request);
    // A step of 0.1 into a fade of length 1.0 leaves the transition running, so both animations
    // are stepped while the poses are held.
    player->Update(0.1f);
    EXPECT_EQ(player->GetChannel(0)->state, kAnimChannelTransition);
    EXPECT_EQ(probe.deepest, 3);
    EXPECT_EQ(qvAnimPosePool::GetInUse(), 0);
}

// Bones: 0 at (1, 0, 0) stretched by 2 along x; 1 a quarter turn about z, one unit up; 2 one unit up.
AnimSkeletonSpec ScaledChain(bool compensate) {
    AnimSkeletonSpec spec = AnimChainSkeleton(3);
    spec.scaleCompensation = compensate;
    spec.bones[0].reference.translation = {1.0f, 0.0f, 0.0f, 0.0f};
    spec.bones[0].reference.scale = {2.0f, 1.0f, 1.0f, 0.0f};
    // A quarter turn has a half angle of 45 degrees, whose sine and cosine are both sqrt(0.5),
    // about 0.7071; they fill z and w.
    spec.bones[1].reference.rotation = qvMathQuat(0.0f, 0.0f, kRoot2, kRoot2);
    return spec;
}

TEST_F(AnimPlayerTest, ModelMatricesOfAChainMatchHandComputedOnes) {
    struct Case {
        bool compensate;
        qvMathMatrix bone1;
        qvMathVec bone2Translation;
    };
    // Rows are the bone's axes and row 3 its position. Bone 1's turned y axis points along x,
    // where bone 0's stretch makes it 2 long, so bone 2, one unit up, lands at (1 + 2, 1, 0) = (3,
    // 1, 0). With scale compensation the axis keeps length 1 and bone 2 lands at (2, 1, 0). Bone
    // 1's own offset lies along y, so the stretch does not show in it.
    const Case cases[] = {
        {false, {{{0, -1, 0, 0}, {2, 0, 0, 0}, {0, 0, 1, 0}, {1, 1, 0, 1}}}, {3, 1, 0, 1}},
        {true, {{{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {1, 1, 0, 1}}}, {2, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(WriteAnimSkeletonBlock(ScaledChain(c.compensate), bytes));
        qvAnimSkeleton chain;
        ASSERT_TRUE(chain.Validate(bytes.data(), bytes.size()));
        qvAnimContext& context = qvAnimGetContext();
        context.SetSkeleton(&chain);
        qvAnimPose* pose = qvAnimPosePool::Acquire(3, context.reference);
        context.pose = pose;
        qvMathMatrix matrices[3];
        context.matrices = matrices;
        // Works on the context's current pose, skeleton and matrix array, so those three are set
        // beforehand, and the pose goes back to the pool only afterwards.
        context.BuildMatrices(false);
        qvAnimPosePool::Release(pose);
        for (int r = 0; r < 4; ++r) {
            for (int k = 0; k < 4; ++k) {
                EXPECT_NEAR(matrices[1][r][k], c.bone1[r][k], 0.0001f) << c.compensate << " row " << r << " col " << k;
            }
            EXPECT_NEAR(matrices[2][3][r], c.bone2Translation[r], 0.0001f) << c.compensate;
        }
    }
}

TEST_F(AnimPlayerTest, SkinMatricesAgreeBetweenBothInverseBindForms) {
    AnimClipSpec bend;
    bend.length = bend.loopedLength = 1.0f;
    AnimChannelSpec channel;
    channel.boneId = qvAnimNameId("Bone1");
    channel.has[kAnimRotationTrack] = true;
    channel.tracks[kAnimRotationTrack] = {{0.0f}, {{0.0f, 0.0f, kRoot2, kRoot2}}, 1.0f};
    bend.channels.push_back(channel);
    const qvAnimState& state = State(store.Add(bend), true);
    qvMathMatrix skins[2][3];
    qvMathMatrix viaBuild[2][3];
    for (int form = 0; form < 2; ++form) {
        AnimSkeletonSpec spec = AnimChainSkeleton(3);
        // Form 1 writes the inverse bind data as vectors and form 0 uses the writer's default;
        // both describe the same chain and must give the same skins.
        spec.bindVectors = form == 1;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(WriteAnimSkeletonBlock(spec, bytes));
        qvAnimSkeleton chain;
        ASSERT_TRUE(chain.Validate(bytes.data(), bytes.size()));
        player->ResetAll();
        player->SetSkeleton(&chain);
        player->Play(Request(state, 1));
        qvAnimEvaluatePose(player, 0.0f);
        for (int i = 0; i < 3; ++i) {
            // Copied out because the next round evaluates the same player again with the other
            // form.
            skins[form][i] = player->GetBoneMatrices()[i];
        }
        // The model matrices again, skinned by BuildSkinMatrices over bones 1 and 2.
        qvAnimContext& context = qvAnimGetContext();
        context.SetSkeleton(&chain);
        qvAnimPose* pose = qvAnimPosePool::Acquire(3, context.reference);
        context.pose = pose;
        context.BindLooped(state.macro.clip);
        context.SetTime(0.0f);
        context.SampleClip();
        qvMathMatrix model[3];
        context.matrices = model;
        context.BuildMatrices(false);
        qvAnimPosePool::Release(pose);
        // The output starts at index 0 with bone 1, so entry i - 1 belongs to bone i in the
        // comparison below.
        chain.BuildSkinMatrices(viaBuild[form], model, 1, 2);
        // The chain is destroyed at the end of this round, so the player is pointed back at the
        // fixture's skeleton first.
        player->SetSkeleton(&skeleton);
    }
    // Bone 2's rest position (0, 2, 0) turns a quarter about bone 1 at (0, 1, 0), to (1, 1, 0).
    const qvMathVec moved = qvMathMat44TransformPoint({0.0f, 2.0f, 0.0f, 1.0f}, skins[0][2]);
    EXPECT_NEAR(moved.x, 1.0f, 0.0001f);
    EXPECT_NEAR(moved.y, 1.0f, 0.0001f);
    for (int i = 0; i < 3; ++i) {
        for (int r = 0; r < 4; ++r) {
            for (int k = 0; k < 4; ++k) {
                EXPECT_NEAR(skins[0][i][r][k], skins[1][i][r][k], 0.0001f) << "bone " << i << " row " << r;
                if (i > 0) {
                    // Both forms built directly are held against the player's form 0 skins, so
                    // four ways to reach a matrix have to agree for bones 1 and 2.
                    EXPECT_NEAR(viaBuild[0][i - 1][r][k], skins[0][i][r][k], 0.0001f) << "bone " << i << " row " << r;
                    EXPECT_NEAR(viaBuild[1][i - 1][r][k], skins[0][i][r][k], 0.0001f) << "bone " << i << " row " << r;
                }
            }
        }
    }
}

}  // namespace
