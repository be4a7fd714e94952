// The node graph: links, buffers, mixers, the adapter's matrix and the reverb.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "qvAudio/qvAudioAdapter.h"
#include "qvAudio/qvAudioBufferNode.h"
#include "qvAudio/qvAudioHeap.h"
#include "qvAudio/qvAudioPipeline.h"
#include "qvAudio/qvAudioReverb.h"
#include "qvMath/qvCRand.h"

#include "AudioTestNodes.h"

namespace {

// Builds small node graphs by hand and pulls passes through them on the test's own thread, with no
// engine or device. A root node's Pass drives the nodes linked below it, sources add their levels
// into a buffer, and the checks read the root or the buffer directly. The heap must be set before
// nodes are made, and it is taken away again in TearDown. Nodes are mostly locals, so tests unlink
// them before they go out of scope.
class AudioGraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        memory.assign(1 << 20, 0);
        qvAudioHeapInit(memory.data(), memory.size());
        // A fixed seed, so that random reverb taps come out the same in every run.
        qvCRandSeed(1);
    }
    void TearDown() override { qvAudioHeapInit(nullptr, 0); }
    std::vector<uint8_t> memory;
};

// AddInput links at the head of the sibling list: after a and then b, the list reads b, a.
// Removing the head moves the parent on to a and clears both links of b.
TEST_F(AudioGraphTest, InputsGoToTheFrontAndLeaveWithTheirLinks) {
    qvAudioNode parent(2, 2);
    LevelNode a;
    LevelNode b;
    EXPECT_STREQ(parent.GetName(), "No description set");
    qvAudioNode::AddInput(&parent, &a);
    qvAudioNode::AddInput(&parent, &b);
    EXPECT_EQ(parent.GetFirstInput(), &b) << "newest first";
    EXPECT_EQ(b.GetNextSibling(), &a);
    EXPECT_EQ(a.GetParent(), &parent);
    EXPECT_EQ(parent.GetInputCount(), 2);
    qvAudioNode::RemoveInput(&parent, &b);
    EXPECT_EQ(parent.GetFirstInput(), &a);
    EXPECT_EQ(b.GetParent(), nullptr);
    EXPECT_EQ(b.GetNextSibling(), nullptr);
    qvAudioNode::RemoveAllInputs(&parent);
    EXPECT_EQ(parent.GetInputCount(), 0);
    EXPECT_EQ(a.GetParent(), nullptr);
    parent.SetName("a name longer than thirty-one characters");
    // The text kept is exactly 31 characters, ending in the first letter of the last word.
    EXPECT_STREQ(parent.GetName(), "a name longer than thirty-one c");
}

// Every pair of channel counts against the conversion table, gain by gain.
TEST_F(AudioGraphTest, TheAdapterTableHasEveryRow) {
    using Gains = std::map<std::pair<int, int>, float>;  // (out, in) → gain; the rest is 0
    // Gain 1 from each channel to the one of the same number, and nothing across.
    auto identity = [](int n) {
        Gains g;
        for (int c = 0; c < n; ++c) {
            g[{c, c}] = 1.0f;
        }
        return g;
    };
    // The fifth output takes half of both inputs, so equal inputs reach it at full level: 0.5 +
    // 0.5 = 1.
    const Gains twoToFive = {{{0, 0}, 1.0f}, {{2, 0}, 1.0f}, {{1, 1}, 1.0f}, {{3, 1}, 1.0f}, {{4, 0}, 0.5f}, {{4, 1}, 0.5f}};
    Gains twoToSix = twoToFive;
    twoToSix[{5, 0}] = 0.5f;
    twoToSix[{5, 1}] = 0.5f;
    const Gains fourToTwo = {{{0, 0}, 0.5f}, {{0, 2}, 0.5f}, {{1, 1}, 0.5f}, {{1, 3}, 0.5f}};
    // Four channels pass straight through; the fifth output is made from inputs 0 and 1 only.
    Gains fourToFive = identity(4);
    fourToFive[{4, 0}] = 0.5f;
    fourToFive[{4, 1}] = 0.5f;
    Gains fourToSix = fourToFive;
    for (int i = 0; i < 4; ++i) {
        // The sixth output averages the four inputs, 4 * 0.25 = 1 for equal levels.
        fourToSix[{5, i}] = 0.25f;
    }
    Gains fiveToFour = identity(4);
    // Going from five to four, input 4 is not lost but split in halves between outputs 0 and 1.
    fiveToFour[{0, 4}] = 0.5f;
    fiveToFour[{1, 4}] = 0.5f;
    Gains fiveToSix = identity(5);
    for (int i = 0; i < 4; ++i) {
        // Input 4 is left out here, so the sixth output hears only the first four channels.
        fiveToSix[{5, i}] = 0.25f;
    }
    Gains oneToSix;
    for (int o = 0; o < 6; ++o) {
        oneToSix[{o, 0}] = 1.0f;
    }
    // The outer key is (in, out), the inner one (out, in); swapping them would test the wrong
    // direction. Rows for 8 outputs reuse those for 6, so outputs 6 and 7 stay silent.
    std::map<std::pair<int, int>, Gains> table = {
        {{1, 2}, {{{0, 0}, 1.0f}, {{1, 0}, 1.0f}}},
        {{1, 4}, {{{0, 0}, 1.0f}, {{1, 0}, 1.0f}, {{2, 0}, 1.0f}, {{3, 0}, 1.0f}}},
        {{1, 5}, {{{0, 0}, 1.0f}, {{1, 0}, 1.0f}, {{2, 0}, 1.0f}, {{3, 0}, 1.0f}, {{4, 0}, 0.5f}}},
        {{1, 6}, oneToSix},
        {{1, 8}, oneToSix},
        {{2, 1}, {{{0, 0}, 0.707f}, {{0, 1}, 0.707f}}},
        {{2, 4}, {{{0, 0}, 0.5f}, {{2, 0}, 0.5f}, {{1, 1}, 0.5f}, {{3, 1}, 0.5f}}},
        {{2, 5}, twoToFive},
        {{2, 6}, twoToSix},
        {{2, 8}, twoToSix},
        {{4, 1}, {{{0, 0}, 0.5f}, {{0, 1}, 0.5f}, {{0, 2}, 0.5f}, {{0, 3}, 0.5f}}},
        {{4, 2}, fourToTwo},
        {{4, 5}, fourToFive},
        {{4, 6}, fourToSix},
        {{4, 8}, fourToSix},
        {{5, 1}, {{{0, 0}, 0.5f}, {{0, 1}, 0.5f}, {{0, 2}, 0.5f}, {{0, 3}, 0.5f}, {{0, 4}, 0.5f}}},
        {{5, 2}, fourToTwo},
        {{5, 4}, fiveToFour},
        {{5, 6}, fiveToSix},
        {{5, 8}, fiveToSix},
    };
    for (int n = 1; n <= 8; ++n) {
        // Equal counts are identities even for sizes the list above lacks, such as 3 and 7.
        table[{n, n}] = identity(n);
    }
    for (int in = 1; in <= 8; ++in) {
        for (int out = 1; out <= 8; ++out) {
            // Left unset on purpose of the check below: all 64 cells are compared, so the function
            // has to write the zeros as well as the gains.
            float gains[kAudioMaxChannels][kAudioMaxChannels];
            qvAudioStandardGains(in, out, gains);
            const auto row = table.find({in, out});
            // Of the 64 pairs, 20 are listed and 8 are identities. The other 36, such as 3 to 2,
            // must give no sound.
            const Gains expected = row == table.end() ? Gains{} : row->second;  // unlisted: silent
            for (int o = 0; o < 8; ++o) {
                for (int i = 0; i < 8; ++i) {
                    const auto gain = expected.find({o, i});
                    EXPECT_FLOAT_EQ(gains[o][i], gain == expected.end() ? 0.0f : gain->second)
                        << in << " -> " << out << " gain[" << o << "][" << i << "]";
                }
            }
        }
    }
}

TEST_F(AudioGraphTest, AdaptingFiveChannelsDropsTheCentreForStereoAndKeepsItForMono) {
    struct Case {
        int32_t out;
        std::vector<float> expected;
    };
    // Only input 4 carries 1000. Stereo has no gain for it, mono takes it at 0.5 for 500, and with
    // six outputs it stays on channel 4 at full level and adds nothing to channel 5.
    const Case cases[] = {{2, {0.0f, 0.0f}}, {1, {500.0f}}, {6, {0.0f, 0.0f, 0.0f, 0.0f, 1000.0f, 0.0f}}};
    for (const Case& c : cases) {
        RootNode root(c.out);
        qvAudioAdapter adapter(5, c.out);
        adapter.SetStandardGains();
        qvAudioBufferNode buffer(5);
        ChannelsNode centre({0.0f, 0.0f, 0.0f, 0.0f, 1000.0f});
        qvAudioNode::AddInput(&root, &adapter);
        qvAudioNode::AddInput(&adapter, &buffer);
        qvAudioNode::AddInput(&buffer, &centre);
        root.Pass();
        for (int32_t o = 0; o < c.out; ++o) {
            EXPECT_FLOAT_EQ(root.At(o, 10), c.expected[static_cast<size_t>(o)]) << "5 -> " << c.out << " out " << o;
        }
        // The nodes are rebuilt in each round, so the links are undone before these go out of
        // scope.
        qvAudioNode::RemoveAllInputs(&buffer);
        qvAudioNode::RemoveAllInputs(&adapter);
        qvAudioNode::RemoveAllInputs(&root);
    }
}

TEST_F(AudioGraphTest, ABufferZeroesExactlyTheFramesAsked) {
    RootNode root(2);
    qvAudioBufferNode buffer(2);
    qvAudioMixerNode mixer(2);
    LevelNode level(1);
    qvAudioNode::AddInput(&root, &mixer);
    qvAudioNode::AddInput(&mixer, &buffer);
    qvAudioNode::AddInput(&buffer, &level);
    root.Pass();
    // After a full pass channel 1 starts at index 1024, so this is its frame 5.
    ASSERT_FLOAT_EQ(buffer.GetBuffer()[1024 + 5], 1000.0f);
    qvAudioNode::RemoveInput(&buffer, &level);
    // A shorter pass of 300 frames clears 2 * 300 = 600 values from the start, and index 1024
    // keeps its 1000 from the pass before.
    root.frames = 300;
    root.Pass();
    for (int32_t i = 0; i < 2 * 300; ++i) {
        ASSERT_FLOAT_EQ(buffer.GetBuffer()[i], 0.0f) << i;
    }
    EXPECT_FLOAT_EQ(buffer.GetBuffer()[600], 0.0f) << "frames 300.. of channel 0 were silent before";
    EXPECT_FLOAT_EQ(buffer.GetBuffer()[1024], 1000.0f) << "beyond frames x channels nothing is touched";
    qvAudioNode::RemoveAllInputs(&mixer);
    qvAudioNode::RemoveAllInputs(&root);
}

// A mixer has to recognise a buffer pointer it has already taken in this pass. Mixed once per
// input, the root would read 2000 instead of 1000.
TEST_F(AudioGraphTest, TheSameBufferFromTwoInputsIsMixedOnce) {
    RootNode root(1);
    qvAudioMixerNode mixer(1);
    qvAudioBufferNode buffer(1);
    LevelNode level;
    qvAudioNode::AddInput(&root, &mixer);
    qvAudioNode::AddInput(&mixer, &buffer);
    qvAudioNode::AddInput(&buffer, &level);
    SharedBufferNode twin(buffer.GetBuffer());  // returns the buffer's own pointer, adds nothing more
    twin.target = 0;
    qvAudioNode::AddInput(&mixer, &twin);
    root.Pass();
    // The twin runs first (newest) and the buffer then zeroes and refills: one contribution, mixed once.
    EXPECT_FLOAT_EQ(root.At(0, 100), 1000.0f);
    qvAudioNode::RemoveAllInputs(&buffer);
    qvAudioNode::RemoveAllInputs(&mixer);
    qvAudioNode::RemoveAllInputs(&root);
}

TEST_F(AudioGraphTest, PausedSubtreesStandStillAndMutedOnesAdvanceUnheard) {
    struct Case {
        bool paused;
        bool muted;
        int32_t passes;
        float heard;
    };
    // The pass count tells paused from muted: a muted source still runs once, a paused one not at
    // all. With both set, pausing wins.
    const Case cases[] = {{false, false, 1, 1000.0f}, {true, false, 0, 0.0f}, {false, true, 1, 0.0f}, {true, true, 0, 0.0f}};
    for (const Case& c : cases) {
        RootNode root(1);
        qvAudioMixerNode mixer(1);
        qvAudioBufferNode buffer(1);
        LevelNode source;
        qvAudioNode::AddInput(&root, &mixer);
        qvAudioNode::AddInput(&mixer, &buffer);
        qvAudioNode::AddInput(&buffer, &source);
        // The flags go on the buffer, not the source, to show that they hold for what lies below a
        // node.
        buffer.paused = c.paused;
        buffer.muted = c.muted;
        root.Pass();
        EXPECT_EQ(source.passes, c.passes) << c.paused << c.muted;
        EXPECT_FLOAT_EQ(root.At(0, 7), c.heard) << c.paused << c.muted;
        qvAudioNode::RemoveAllInputs(&buffer);
        qvAudioNode::RemoveAllInputs(&mixer);
        qvAudioNode::RemoveAllInputs(&root);
    }
}

TEST_F(AudioGraphTest, NodeVolumesMultiplyAndANonFiniteOneIsSilence) {
    // Columns are buffer volume, source volume and result: 1000 * 0.5 * 0.5 = 250, and 1000 * 2 =
    // 2000 shows that volumes above 1 are not cut.
    const float cases[][3] = {{0.5f, 0.5f, 250.0f},
                              {2.0f, 1.0f, 2000.0f},
                              {std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0f},
                              {std::numeric_limits<float>::infinity(), 1.0f, 0.0f}};
    for (const auto& c : cases) {
        RootNode root(1);
        qvAudioBufferNode buffer(1);
        LevelNode source;
        qvAudioNode::AddInput(&root, &buffer);
        qvAudioNode::AddInput(&buffer, &source);
        buffer.volume = c[0];
        source.volume = c[1];
        root.Pass();
        // Read straight from the buffer, whose own volume is therefore already applied when the
        // source adds to it.
        EXPECT_FLOAT_EQ(buffer.GetBuffer()[3], c[2]) << c[0];
        qvAudioNode::RemoveAllInputs(&buffer);
        qvAudioNode::RemoveAllInputs(&root);
    }
}

TEST_F(AudioGraphTest, TheThirtyThirdPipelineWorksUnlisted) {
    // Starts from an empty registry, since pipelines listed earlier would shift the counts and
    // indices.
    qvAudioResetPipelineRegistry();
    std::vector<std::unique_ptr<qvAudioPipeline>> pipelines;
    for (int i = 0; i < 33; ++i) {
        // Held by pointer, so growth of the vector never moves a pipeline whose address is listed.
        pipelines.push_back(std::make_unique<qvAudioPipeline>());
    }
    EXPECT_EQ(qvAudioGetPipelineCount(), 32);
    EXPECT_EQ(qvAudioGetPipeline(31), pipelines[31].get());
    EXPECT_EQ(qvAudioGetPipeline(32), nullptr);
    EXPECT_FALSE(pipelines[32]->IsRegistered());
    pipelines[32]->lock.Lock();  // it has its lock and counts like any other
    pipelines[32]->lock.Unlock();
    pipelines[3].reset();
    // 32 - 1 = 31: the unlisted pipeline is not moved into the freed place.
    EXPECT_EQ(qvAudioGetPipelineCount(), 31);
    EXPECT_EQ(qvAudioGetPipeline(3), pipelines[4].get()) << "the rest move up";
    // Destroys the unlisted one too, which must not take the count below zero.
    pipelines.clear();
    EXPECT_EQ(qvAudioGetPipelineCount(), 0);
}

// Keeps root, reverb and feed as members so that they can be taken apart in a set order: unlinked
// first, then destroyed, and only then the heap removed by the base class.
class AudioReverbTest : public AudioGraphTest {
protected:
    // A reverb under a root, fed a steady level on every channel.
    void Build(float level) {
        root = std::make_unique<RootNode>(5);
        reverb = std::make_unique<qvAudioReverb>();
        feed = std::make_unique<ChannelsNode>(std::vector<float>(5, level));
        qvAudioNode::AddInput(root.get(), reverb.get());
        // The feed is linked to the reverb's input buffer, not to the reverb itself.
        qvAudioNode::AddInput(reverb->GetInputBuffer(), feed.get());
    }
    void TearDown() override {
        // Nothing needs unlinking if Build was never reached.
        if (reverb) {
            qvAudioNode::RemoveAllInputs(reverb->GetInputBuffer());
            qvAudioNode::RemoveAllInputs(root.get());
        }
        feed.reset();
        reverb.reset();
        root.reset();
        AudioGraphTest::TearDown();
    }
    std::unique_ptr<RootNode> root;
    std::unique_ptr<qvAudioReverb> reverb;
    std::unique_ptr<ChannelsNode> feed;
};

TEST_F(AudioReverbTest, WithoutTapsItIsDryAndItsLineHoldsTheLowPassedMix) {
    Build(1000.0f);
    qvAudioReverbChannel* channel = reverb->GetChannel(2);
    ASSERT_NE(channel, nullptr);
    channel->SetDry(0.75f);
    channel->SetCutoff(4800.0f);
    // The cutoff is kept as a fraction of the sample rate, 4800 / 48000 = 0.1.
    EXPECT_FLOAT_EQ(channel->GetCutoff(), 0.1f);
    root->frames = 64;
    root->Pass();
    // Repeats the line's one-pole low-pass in double precision. h is about 0.5335, so the line
    // starts at 500 * 0.4665 = 233.3, goes on to 357.7 and nears 500, half the input.
    const double h = std::exp(-2.0 * M_PI * 0.1);
    double s = 0.0;
    for (int32_t k = 0; k < 64; ++k) {
        // The dry path skips the filter: 1000 * 0.75 = 750 from the first frame on.
        EXPECT_FLOAT_EQ(root->At(2, k), 750.0f);
        s = 0.5 * 1000.0 * (1.0 - h) + h * s;
        EXPECT_NEAR(channel->GetLine(k), s, 1e-2) << k;
    }
    EXPECT_EQ(channel->GetWriteIndex(), 64);
}

TEST_F(AudioReverbTest, SpreadZeroMakesIdenticalTaps) {
    Build(0.0f);
    qvAudioReverbChannel* channel = reverb->GetChannel(0);
    ASSERT_NE(channel, nullptr);
    channel->SetRandomTaps(12.0f, 10, 0.0f);
    ASSERT_EQ(channel->GetTapCount(), 10);
    for (int32_t j = 0; j < 10; ++j) {
        // For distance 12 the gain is 10 to the power -0.06, about 0.871, and the delay about
        // 0.4136. The normalised gain is one over the tap count, 1 / 10.
        EXPECT_FLOAT_EQ(channel->GetTap(j).gain, std::pow(10.0f, -0.005f * 12.0f)) << j;
        EXPECT_FLOAT_EQ(channel->GetTap(j).delay, 12.0f * 96000.0f / (8192.0f * 340.0f)) << j;
        EXPECT_FLOAT_EQ(channel->GetTap(j).normalisedGain, 0.1f) << j;
    }
    // Index 10 is the first past the count and must read as cleared.
    EXPECT_FLOAT_EQ(channel->GetTap(10).gain, 0.0f);
    channel->SetRandomTaps(40.0f, 3, 1.0f);  // distance clamped to 25; the later taps nearer
    EXPECT_EQ(channel->GetTapCount(), 3);
    // Tap 0 keeps the full, clamped distance: 10 to the power -0.125 is about 0.75, where an
    // unclamped 40 would give about 0.63.
    EXPECT_FLOAT_EQ(channel->GetTap(0).gain, std::pow(10.0f, -0.005f * 25.0f));
    EXPECT_GE(channel->GetTap(1).gain, channel->GetTap(0).gain);
    EXPECT_FLOAT_EQ(channel->GetTap(3).gain, 0.0f) << "taps from the count on are cleared";
    channel->SetRandomTaps(10.0f, 0, 0.0f);
    EXPECT_EQ(channel->GetTapCount(), 0);
}

// The first taps of a fresh line reach back before index 0: they read its end, never outside it.
TEST_F(AudioReverbTest, TapsReadTheLineAroundItsStart) {
    Build(1000.0f);
    qvAudioReverbChannel* channel = reverb->GetChannel(1);
    ASSERT_NE(channel, nullptr);
    channel->SetRandomTaps(25.0f, 4, 0.5f);
    channel->SetWet(1.0f);
    // With the dry path at zero, whatever reaches the root has come through the taps.
    channel->SetDry(0.0f);
    root->frames = 1024;
    // Ten passes of 1024 frames write 10240, enough for the echo to have come back by the last.
    for (int pass = 0; pass < 10; ++pass) {
        root->Pass();
    }
    EXPECT_GT(root->At(1, 1000), 0.0f) << "the echo of the steady input comes back";
    EXPECT_TRUE(std::isfinite(root->At(1, 1000)));
}

TEST_F(AudioReverbTest, ANaNFeedbackClearsTheLine) {
    Build(1000.0f);
    qvAudioReverbChannel* channel = reverb->GetChannel(3);
    ASSERT_NE(channel, nullptr);
    root->frames = 128;
    root->Pass();
    ASSERT_GT(channel->GetLine(100), 0.0f);
    feed->levels.assign(5, 0.0f);
    // With the feed silent, the NaN is the only disturbance in the second pass.
    channel->SetFeedbackForTest(std::numeric_limits<float>::quiet_NaN());
    root->Pass();
    // Index 100 was filled by the first 128 frames, so a zero there shows that the old contents
    // were wiped. The feedback is reset as well, or the NaN would return with the next pass.
    EXPECT_FLOAT_EQ(channel->GetLine(100), 0.0f);
    EXPECT_FLOAT_EQ(channel->GetFeedback(), 0.0f);
    reverb->ClearAll();
}

}  // namespace
