// The main output: speaker layouts, the device channel order, conversion to 16 bits, the low-frequency
// filter, the pass length, the timing figures and the error names.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "qvAudio/qvAudioEngine.h"
#include "qvAudio/qvAudioHeap.h"
#include "qvAudio/qvAudioOutput.h"
#include "sound/Sound.h"

#include "AudioTestNodes.h"

namespace {

TEST(AudioOutputTest, SpeakerLayoutsGiveMaskChannelsAndChannelMask) {
    struct Case {
        int32_t layout;
        uint32_t mask;
        int32_t channels;
        uint32_t channelMask;
        const char* label;
    };
    const Case cases[] = {
        {kSoundSpeakersHeadphone, 3, 2, 0x3, "Stereophonic"},
        {kSoundSpeakersStereo, 3, 2, 0x3, "Stereophonic"},
        {kSoundSpeakersMono, 1, 1, 0x4, "Monophonic"},
        {kSoundSpeakersQuad, 15, 2, 0x33, "Quadriphonic"},  // two channels played
        {kSoundSpeakersSurround, 3, 2, 0x107, "Stereophonic"},
        {kSoundSpeakers5Point1, 63, 6, 0x3F, "5.1"},
        {kSoundSpeakers7Point1, 255, 8, 0x63F, "7.1"},
        {kSoundSpeakers7Point1Surround, 255, 8, 0x63F, "7.1"},
        {0x100 | kSoundSpeakersStereo, 3, 2, 0x3, "Stereophonic"},  // the low byte decides
        {0, 63, 1, 0, "5.1"},                                         // unknown: the mask stays
        {42, 63, 1, 0, "5.1"},
    };
    for (const Case& c : cases) {
        const qvAudioSpeakerRow row = qvAudioSpeakerRowFor(c.layout, 63);
        EXPECT_EQ(row.speakerMask, c.mask) << c.layout;
        EXPECT_EQ(row.channels, c.channels) << c.layout;
        EXPECT_EQ(row.channelMask, c.channelMask) << c.layout;
        EXPECT_STREQ(qvAudioSpeakerLabel(row.speakerMask), c.label) << c.layout;
    }
    EXPECT_STREQ(qvAudioSpeakerLabel(7), "Unkown");
    EXPECT_STREQ(qvAudioSpeakerLabel(0), "Unkown");
}

TEST(AudioOutputTest, InternalChannelsGoToTheirDevicePositions) {
    const int32_t expected[] = {0, 1, 4, 5, 2, 3, 6, 7};
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(qvAudioDevicePosition(i), expected[i]) << i;
    }
}

TEST(AudioOutputTest, SamplesTruncateTowardZeroThenClamp) {
    struct Case {
        float in;
        int16_t out;
    };
    const Case cases[] = {
        {40000.0f, 32767},  {-40000.0f, -32768}, {1.9f, 1},          {-1.9f, -1},         {0.0f, 0},
        {32767.9f, 32767},  {-32768.9f, -32768}, {-32767.5f, -32767}, {1e30f, 32767},      {-1e30f, -32768},
        {std::numeric_limits<float>::infinity(), 32767},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qvAudioFloatToS16(c.in), c.out) << c.in;
    }
}

// Each output sample is the sum of itself and the 255 before it, over blocks of any length, / 64.
TEST(AudioOutputTest, TheLowPassMatchesADirectSum) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-30000.0f, 30000.0f);
    std::vector<float> signal;
    qvAudioLowPass filter;
    filter.Reset();
    for (int32_t length : {1024, 300, 1, 1000, 777, 1024}) {
        std::vector<float> block(static_cast<size_t>(length));
        for (float& s : block) {
            s = value(random);
        }
        const size_t start = signal.size();
        signal.insert(signal.end(), block.begin(), block.end());
        filter.Apply(block.data(), length);
        for (int32_t k = 0; k < length; ++k) {
            double sum = 0.0;
            const size_t at = start + static_cast<size_t>(k);
            for (size_t j = 0; j < 256 && j <= at; ++j) {
                sum += signal[at - j];
            }
            ASSERT_NEAR(block[static_cast<size_t>(k)], sum * 0.015625, 1.0) << at;
        }
    }
}

TEST(AudioOutputTest, APassFillsTheRingsRoomUpTo1024Frames) {
    struct Case {
        int32_t ringFree;
        int32_t channels;
        int32_t frames;
    };
    const Case cases[] = {{8192, 2, 1024}, {2048, 2, 1024}, {2046, 2, 1023}, {1000, 2, 500},
                          {1, 2, 0},       {0, 2, 0},       {24576, 6, 1024}, {5, 1, 5}};
    for (const Case& c : cases) {
        EXPECT_EQ(qvAudioPassFrames(c.ringFree, c.channels), c.frames) << c.ringFree << " " << c.channels;
    }
}

TEST(AudioOutputTest, ALatePassSleepsNothingAndUsageKeepsItsValueForNoElapsedTime) {
    EXPECT_FLOAT_EQ(qvAudioEngine::SleepAfter(0.020f), 0.0f);
    EXPECT_FLOAT_EQ(qvAudioEngine::SleepAfter(kAudioPassPeriod), 0.0f);
    EXPECT_NEAR(qvAudioEngine::SleepAfter(0.004f), 0.006666667f, 1e-6f);
    EXPECT_FLOAT_EQ(qvAudioEngine::SmoothedUsage(7.5f, 0.003f, 0.0f), 7.5f);
    EXPECT_FLOAT_EQ(qvAudioEngine::SmoothedUsage(7.5f, 0.003f, -1.0f), 7.5f);
    EXPECT_NEAR(qvAudioEngine::SmoothedUsage(10.0f, 0.005f, 0.010f), 50.0f * 0.1f + 10.0f * 0.9f, 1e-4f);
}

TEST(AudioOutputTest, ErrorNamesFollowTheTable) {
    struct Case {
        int32_t code;
        const char* name;
    };
    const Case cases[] = {
        {0, "No error"},
        {kSoundNoVirtualization, "DS_NO_VIRTUALIZATION"},
        {kSoundErrNoDriver, "DSERR_NODRIVER"},
        {kSoundErrBadFormat, "DSERR_BADFORMAT"},
        {kSoundErrBufferLost, "DSERR_BUFFERLOST"},
        {kSoundErrAllocated, "DSERR_ALLOCATED"},
        {kSoundErrInvalidParam, "DSERR_INVALIDPARAM"},
        {kSoundErrGeneric, "DSERR_GENERIC"},
        {kSoundErrOutOfMemory, "DSERR_OUTOFMEMORY"},
        {kSoundErrUninitialized, "DSERR_UNINITIALIZED"},
        {kSoundErrObjectNotFound, "DSERR_OBJECTNOTFOUND"},
        {kSoundErrFxUnavailable, "DSERR_FXUNAVAILABLE"},
        {1, "Unknown error"},
        {-1, "Unknown error"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(qvAudioEngine::GetDirectSoundErrorName(c.code), c.name) << c.code;
    }
}


class AudioOutputNodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        memory.assign(1 << 20, 0);
        qvAudioHeapInit(memory.data(), memory.size());
    }
    void TearDown() override { qvAudioHeapInit(nullptr, 0); }

    int32_t Pass(qvAudioOutput& output) {
        float block[kAudioMaxChannels * kAudioMaxFrames];
        qvAudioProcessContext context;
        context.output = block;
        qvAudioNode::ProcessNode(&output, context);
        return output.lastPassFrames;
    }
    std::vector<uint8_t> memory;
};

TEST_F(AudioOutputNodeTest, PassesFillTheRingAndStopWhenItIsFull) {
    qvAudioOutput output;
    ASSERT_TRUE(output.CreateRing(2, 3));
    EXPECT_EQ(Pass(output), 1024);
    EXPECT_EQ(Pass(output), 1024);
    EXPECT_EQ(Pass(output), 1024);
    EXPECT_EQ(Pass(output), 1024);
    EXPECT_EQ(Pass(output), 0) << "the ring holds 4096 frames";
    std::vector<float> drained(2 * 600);
    EXPECT_EQ(output.ring.Read(drained.data(), 2 * 600), 1200);
    EXPECT_EQ(Pass(output), 600);
    EXPECT_EQ(output.ring.GetFree(), 0);
}

TEST_F(AudioOutputNodeTest, TheMasterVolumeScalesTheMixAndChannelsAreReordered) {
    struct Case {
        float volume;
        int32_t channels;
        int32_t internal;
        float level;
    };
    const Case cases[] = {
        {1.0f, 2, 0, 1000.0f},
        {0.5f, 2, 1, 500.0f},
        {0.0f, 2, 0, 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), 2, 0, 0.0f},  // a NaN volume is silence
        {1.0f, 6, 2, 1000.0f},
        {1.0f, 6, 4, 1000.0f},
    };
    for (const Case& c : cases) {
        qvAudioOutput output;
        ASSERT_TRUE(output.CreateRing(c.channels, c.channels == 6 ? 63u : 3u));
        LevelNode level(c.internal);
        qvAudioNode::AddInput(&output, &level);
        output.volume = c.volume;
        ASSERT_EQ(Pass(output), 1024);
        std::vector<float> frames(static_cast<size_t>(1024 * c.channels));
        ASSERT_EQ(output.ring.Read(frames.data(), 1024 * c.channels), 1024 * c.channels);
        const int32_t position = qvAudioDevicePosition(c.internal);
        for (int32_t ch = 0; ch < c.channels; ++ch) {
            EXPECT_FLOAT_EQ(frames[static_cast<size_t>(512 * c.channels + ch)], ch == position ? c.level : 0.0f)
                << c.volume << " channel " << ch;
        }
        qvAudioNode::RemoveInput(&output, &level);
    }
}

TEST_F(AudioOutputNodeTest, TheLowFrequencyChannelIsFilteredOnlyWithItsSpeaker) {
    for (uint32_t mask : {63u, 15u}) {
        qvAudioOutput output;
        ASSERT_TRUE(output.CreateRing(6, mask));
        LevelNode level(kAudioLowFrequencyChannel);
        qvAudioNode::AddInput(&output, &level);
        ASSERT_EQ(Pass(output), 1024);
        std::vector<float> frames(6 * 1024);
        output.ring.Read(frames.data(), 6 * 1024);
        const int32_t position = qvAudioDevicePosition(kAudioLowFrequencyChannel);
        // Filtered, a steady 1000 rises over 256 samples to 4000 (a gain of 4).
        EXPECT_FLOAT_EQ(frames[static_cast<size_t>(0 * 6 + position)], mask == 63u ? 1000.0f / 64.0f : 1000.0f);
        EXPECT_FLOAT_EQ(frames[static_cast<size_t>(600 * 6 + position)], mask == 63u ? 4000.0f : 1000.0f);
        qvAudioNode::RemoveInput(&output, &level);
    }
}

}  // namespace
