// Sources: the play state machine and its listener events, the fixed-point resampler, loops and cues on
// block boundaries, the play position and sample entries. Sample files are made by the sound writer.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "AudioTestNodes.h"
#include "soundwriter/SampleEntryWriter.h"
#include "soundwriter/SoundWriter.h"
#include "qvAudio/qvAudioDecoder.h"
#include "qvAudio/qvAudioHeap.h"
#include "qvAudio/qvAudioSource.h"

namespace {

float g_now = 0.0f;
float TestClock() { return g_now; }

// Writes every event as a word, in order.
class EventLog : public qvAudioSourceListener {
public:
    void OnPlay(qvAudioSource*) override { Add("Play"); }
    void OnStop(qvAudioSource*) override { Add("Stop"); }
    void OnPause(qvAudioSource*) override { Add("Pause"); }
    void OnResume(qvAudioSource*) override { Add("Resume"); }
    void OnEnd(qvAudioSource*) override { Add("End"); }
    void OnLoop(qvAudioSource*) override { Add("Loop"); }
    void OnCue(qvAudioSource*, int32_t cue) override { Add("Cue" + std::to_string(cue)); }
    void Add(const std::string& word) { text += text.empty() ? word : " " + word; }
    std::string Take() {
        std::string out = text;
        text.clear();
        return out;
    }
    std::string text;
};

// A mono wave whose frame k holds value(k).
SoundWave Wave(int32_t frames, int32_t rate, int16_t (*value)(int32_t)) {
    SoundWave wave;
    wave.sampleRate = rate;
    for (int32_t k = 0; k < frames; ++k) {
        wave.samples.push_back(value(k));
    }
    return wave;
}
int16_t Ramp(int32_t k) { return static_cast<int16_t>(k * 10 + 10); }
int16_t Steps30(int32_t k) { return static_cast<int16_t>(k * 30); }
int16_t Constant(int32_t) { return 10000; }

class AudioSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        memory.assign(4 << 20, 0);
        qvAudioHeapInit(memory.data(), memory.size());
        registry.RegisterStandard();
        qvAudioGetSourceServices().registry = &registry;
        qvAudioGetSourceServices().clock = TestClock;
        g_now = 0.0f;
        qvAudioNode::AddInput(&root, &source);
        source.AddListener(&events);
    }
    void TearDown() override {
        qvAudioNode::RemoveAllInputs(&root);
        source.SetSample(nullptr, 0);
        source.~qvAudioSource();
        new (&source) qvAudioSource();
        registry.~qvAudioDecoderRegistry();
        new (&registry) qvAudioDecoderRegistry();
        qvAudioGetSourceServices() = qvAudioSourceServices{};
        EXPECT_EQ(qvAudioHeapUsedBytes(), 0u);
        qvAudioHeapInit(nullptr, 0);
    }
    bool Load(const SoundWave& wave) {
        std::string error;
        EXPECT_TRUE(SoundWriteSampleEntry(SoundWriteWavePCM(wave), true, &entry, &error)) << error;
        return source.SetSample(entry.data(), entry.size(), "sample");
    }
    // The mono wave of frames frames with a loop over [loopStart, loopEnd) and a "hit" marker.
    bool LoadLooped(int32_t frames, int32_t rate, int32_t loopStart, int32_t loopEnd, int32_t hit) {
        SoundWave wave = Wave(frames, rate, Ramp);
        wave.cues = {{1, loopStart, "loop"}, {2, loopEnd, "loop"}, {3, hit, "hit"}};
        return Load(wave);
    }
    void Pass(int32_t frames = 1024) {
        root.frames = frames;
        root.Pass();
    }

    // Brings the source into a state: 0 stopped, 1 playing, 2 paused, 3 stopping, 4 pausing.
    void Enter(int32_t state) {
        source.Play(0.0f);
        if (state == kAudioStopped || state == kAudioStopping) {
            source.Stop(0.0f);
        } else if (state == kAudioPaused || state == kAudioPausing) {
            source.Pause(0.0f);
        }
        if (state == kAudioStopped || state == kAudioPaused) {
            Pass();
        }
        ASSERT_EQ(source.GetPlayState(), state);
        events.Take();
    }

    std::vector<uint8_t> memory;
    qvAudioDecoderRegistry registry;
    RootNode root{1};
    qvAudioSource source;
    EventLog events;
    std::vector<uint8_t> entry;
};

}  // namespace

TEST_F(AudioSourceTest, EveryRowOfTheStateTableWithItsEvents) {
    struct Row {
        int32_t from;
        const char* call;  // "play", "stop", "pause"
        int32_t to;        // right after the call
        const char* eventsAtCall;
        int32_t afterPass;  // after one pass
        const char* eventsAfterPass;
    };
    const Row rows[] = {
        {kAudioStopped, "play", kAudioPlaying, "Play", kAudioPlaying, ""},
        {kAudioPlaying, "play", kAudioPlaying, "Play", kAudioPlaying, ""},
        {kAudioPaused, "play", kAudioPlaying, "Resume", kAudioPlaying, ""},
        {kAudioStopping, "play", kAudioPlaying, "Play", kAudioPlaying, ""},
        {kAudioPausing, "play", kAudioPlaying, "Resume", kAudioPlaying, ""},
        {kAudioPlaying, "stop", kAudioStopping, "", kAudioStopped, "Stop"},
        {kAudioPlaying, "pause", kAudioPausing, "", kAudioPaused, "Pause"},
        {kAudioPaused, "stop", kAudioStopped, "Stop", kAudioStopped, ""},
        {kAudioPausing, "stop", kAudioStopping, "", kAudioStopped, "Stop"},
    };
    ASSERT_TRUE(Load(Wave(48000, 48000, Ramp)));
    source.SetLooped(true);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.from) + " " + row.call);
        source.Stop(0.0f);
        Pass();
        Enter(row.from);
        const std::string call = row.call;
        if (call == "play") {
            source.Play(0.0f);
        } else if (call == "stop") {
            source.Stop(0.0f);
        } else {
            source.Pause(0.0f);
        }
        EXPECT_EQ(source.GetPlayState(), row.to);
        EXPECT_EQ(events.Take(), row.eventsAtCall);
        Pass();
        EXPECT_EQ(source.GetPlayState(), row.afterPass);
        EXPECT_EQ(events.Take(), row.eventsAfterPass);
    }
}

TEST_F(AudioSourceTest, TheEndOfTheSampleEndsThenStops) {
    ASSERT_TRUE(Load(Wave(300, 48000, Ramp)));
    source.Play(0.0f);
    events.Take();
    Pass();
    EXPECT_TRUE(source.IsStopped());
    EXPECT_EQ(events.Take(), "End Stop");
}

TEST_F(AudioSourceTest, FadesEndInTheirActionOnlyWhenTheyRunOut) {
    struct Case {
        bool stop;
        int32_t endState;
        const char* endEvent;
    };
    for (const Case& c : {Case{true, kAudioStopped, "Stop"}, Case{false, kAudioPaused, "Pause"}}) {
        SCOPED_TRACE(c.stop ? "Stop(0.5)" : "Pause(0.5)");
        ASSERT_TRUE(Load(Wave(48000, 48000, Constant)));
        source.SetLooped(true);
        g_now = 10.0f;
        source.Play(0.0f);
        events.Take();
        c.stop ? source.Stop(0.5f) : source.Pause(0.5f);
        for (float t : {10.1f, 10.25f, 10.45f}) {
            g_now = t;
            Pass();
            EXPECT_TRUE(source.IsPlaying()) << t;
        }
        EXPECT_GT(root.At(0, 1023), 0.0f);  // still heard, fading
        EXPECT_EQ(events.Take(), "");
        g_now = 10.51f;
        Pass();
        EXPECT_EQ(source.GetPlayState(), c.endState);
        EXPECT_EQ(events.Take(), c.endEvent);
        EXPECT_LT(root.At(0, 1023), 20.0f);  // the last pass ramps down to silence
        Pass();
        EXPECT_EQ(root.At(0, 512), 0.0f);
    }
}

TEST_F(AudioSourceTest, PitchOneAtTheEngineRateStepsOneSamplePerFrame) {
    ASSERT_TRUE(Load(Wave(4096, 48000, Steps30)));
    source.Play(0.0f);
    Pass();
    // Each frame interpolates from the sample before: frame k holds sample k - 1 exactly.
    for (int32_t k = 1; k < 1024; ++k) {
        ASSERT_FLOAT_EQ(root.At(0, k), 30.0f * static_cast<float>(k - 1)) << k;
    }
    EXPECT_FLOAT_EQ(source.GetPlayPosition(false), 1024.0f / 48000.0f);
}

TEST_F(AudioSourceTest, HalfTheRateInterpolatesHalfWay) {
    ASSERT_TRUE(Load(Wave(4096, 24000, Steps30)));
    source.Play(0.0f);
    Pass();
    for (int32_t k = 2; k < 1024; ++k) {
        ASSERT_FLOAT_EQ(root.At(0, k), 15.0f * static_cast<float>(k - 2)) << k;
    }
    EXPECT_FLOAT_EQ(source.GetPlayPosition(false), 512.0f / 24000.0f);
}

TEST_F(AudioSourceTest, PitchIsTakenPositiveAndClampedAtSixteenTimesTheEngineRate) {
    struct Case {
        int32_t rate;
        float pitch;
        float framesPerOutputFrame;
    };
    const Case cases[] = {
        {48000, -1.0f, 1.0f},   // negative: as positive
        {48000, 100.0f, 16.0f}, // clamped to 16 x 48000 / 48000
        {24000, 100.0f, 16.0f}, // clamped to 16 x 48000 / 24000 = pitch 32
        {24000, -2.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " at pitch " + std::to_string(c.pitch));
        ASSERT_TRUE(Load(Wave(40000, c.rate, Ramp)));
        source.pitch = c.pitch;
        source.Play(0.0f);
        Pass();
        EXPECT_NEAR(source.GetPlayPosition(false) * static_cast<float>(c.rate), 1024.0f * c.framesPerOutputFrame, 1.0f);
        source.pitch = 1.0f;
    }
}

TEST_F(AudioSourceTest, LoopCountTwoPlaysTheLoopThreeTimesWithCuesOnTheirFrames) {
    // 150 frames, loop [50, 100), a marker at 120.
    ASSERT_TRUE(LoadLooped(150, 48000, 50, 100, 120));
    ASSERT_EQ(source.GetCueCount(), 1);
    source.SetLoopCount(2);
    source.Play(0.0f);
    Pass();
    EXPECT_EQ(events.Take(), "Play Loop Loop Cue0 End Stop");
    std::vector<int32_t> order;
    for (int32_t k = 0; k < 100; ++k) {
        order.push_back(k);
    }
    for (int32_t pass = 0; pass < 2; ++pass) {
        for (int32_t k = 50; k < 100; ++k) {
            order.push_back(k);
        }
    }
    for (int32_t k = 100; k < 150; ++k) {
        order.push_back(k);
    }
    for (size_t k = 1; k < order.size(); ++k) {
        ASSERT_FLOAT_EQ(root.At(0, static_cast<int32_t>(k)), static_cast<float>(Ramp(order[k - 1]))) << k;
    }
    // One frame more: the last sample through the interpolation, then silence.
    for (int32_t k = static_cast<int32_t>(order.size()) + 1; k < 1024; ++k) {
        ASSERT_EQ(root.At(0, k), 0.0f) << k;
    }
    EXPECT_TRUE(source.IsStopped());
}

TEST_F(AudioSourceTest, CuesFireOnTheBlockBoundaryAcrossPasses) {
    ASSERT_TRUE(LoadLooped(3000, 48000, 0, 3000, 1500));
    source.Play(0.0f);
    events.Take();
    Pass();  // frames 0..1023
    EXPECT_EQ(events.Take(), "");
    Pass();  // 1024..2047: the marker at 1500 falls inside
    EXPECT_EQ(events.Take(), "Cue0");
    EXPECT_FLOAT_EQ(root.At(0, 1500 - 1024 + 1), static_cast<float>(Ramp(1500)));
}

TEST_F(AudioSourceTest, ARestartOfAFiniteLoopFromFrameZeroRampsFromSilence) {
    struct Case {
        int32_t loopCount;
        bool ramps;
    };
    for (const Case& c : {Case{1, true}, Case{0, false}, Case{-1, false}}) {
        SCOPED_TRACE(c.loopCount);
        ASSERT_TRUE(Load(Wave(48000, 48000, Constant)));
        source.SetLoopCount(c.loopCount);
        source.Play(0.0f);
        Pass();
        if (c.ramps) {
            EXPECT_LT(root.At(0, 10), 10000.0f * 0.05f);
            EXPECT_GT(root.At(0, 1000), 10000.0f * 0.9f);
        } else {
            EXPECT_FLOAT_EQ(root.At(0, 10), 10000.0f);
        }
        source.Stop(0.0f);
        Pass();
    }
}

TEST_F(AudioSourceTest, SetPlayPositionFoldsIntoTheLoop) {
    // 1024 frames a second so that the times are exact: 192 frames, loop [64, 128).
    struct Case {
        int32_t loopCount;
        bool countLoops;
        int32_t frames;
        int32_t expectedFrame;
        int32_t expectedLoops;
    };
    const Case cases[] = {
        {-1, true, 288, 96, 3},  // (288 - 64) / 64 = 3 loops done, 32 into the loop
        {2, true, 288, 160, 2},  // more than the loops: on past the loop end after the last
        {2, true, 200, 72, 2},   // within the loops
        {0, true, 288, 192, 0},  // no loop: limited to the length
        {-1, false, 288, 192, 0},
        {-1, true, 100, 100, 0}, // before the loop end: unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.loopCount) + " " + std::to_string(c.frames));
        ASSERT_TRUE(LoadLooped(192, 1024, 64, 128, 190));
        source.SetLoopCount(c.loopCount);
        source.SetPlayPosition(static_cast<float>(c.frames) / 1024.0f, c.countLoops);
        EXPECT_FLOAT_EQ(source.GetPlayPosition(false), static_cast<float>(c.expectedFrame) / 1024.0f);
        EXPECT_EQ(source.GetLoopsDone(), c.expectedLoops);
        EXPECT_FLOAT_EQ(source.GetPlayPosition(true), static_cast<float>(c.expectedFrame + 64 * c.expectedLoops) / 1024.0f);
    }
    // Playing starts there.
    ASSERT_TRUE(LoadLooped(192, 48000, 64, 128, 190));
    source.SetLooped(true);
    source.SetPlayPosition(80.0f / 48000.0f, true);
    source.Play(0.0f);
    Pass(8);
    EXPECT_FLOAT_EQ(root.At(0, 1), static_cast<float>(Ramp(80)));
}

TEST_F(AudioSourceTest, TheGettersReadTheSampleFormat) {
    ASSERT_TRUE(LoadLooped(2048, 1024, 256, 1024, 1536));
    EXPECT_FLOAT_EQ(source.GetDuration(), 2.0f);
    EXPECT_FLOAT_EQ(source.GetLoopStart(), 0.25f);
    EXPECT_FLOAT_EQ(source.GetLoopEnd(), 1.0f);
    EXPECT_FLOAT_EQ(source.GetCueTime(0), 1.5f);
    EXPECT_EQ(source.GetChannels(), 1);
    EXPECT_EQ(source.GetRate(), 1024);
    EXPECT_STREQ(source.GetSampleName(), "sample");
}

TEST_F(AudioSourceTest, AFifthListenerIsRefused) {
    EventLog more[4];
    EXPECT_TRUE(source.AddListener(&more[0]));
    EXPECT_TRUE(source.AddListener(&more[1]));
    EXPECT_TRUE(source.AddListener(&more[2]));
    EXPECT_FALSE(source.AddListener(&more[3]));
    ASSERT_TRUE(Load(Wave(4800, 48000, Ramp)));
    source.Play(0.0f);
    EXPECT_EQ(more[2].Take(), "Play");
    EXPECT_EQ(more[3].Take(), "");
    source.RemoveListener(&more[0]);
    EXPECT_TRUE(source.AddListener(&more[3]));
    for (EventLog& listener : more) {
        source.RemoveListener(&listener);
    }
}

TEST_F(AudioSourceTest, AStreamNoDecoderAcceptsLeavesTheSourceStoppedNamelessAt48000) {
    ASSERT_TRUE(Load(Wave(4800, 22050, Ramp)));
    ASSERT_EQ(source.GetRate(), 22050);
    SoundWave eightBit = Wave(100, 22050, Ramp);
    std::vector<uint8_t> file = SoundWriteWavePCM(eightBit);
    file[34] = 8;  // bits per sample: no decoder takes 8-bit
    std::string error;
    ASSERT_TRUE(SoundWriteSampleEntry(file, false, &entry, &error)) << error;
    EXPECT_FALSE(source.SetSample(entry.data(), entry.size(), "bad"));
    EXPECT_FALSE(source.HasSample());
    EXPECT_TRUE(source.IsStopped());
    EXPECT_STREQ(source.GetSampleName(), "");
    EXPECT_EQ(source.GetRate(), 48000);
    source.Play(0.0f);
    EXPECT_TRUE(source.IsStopped());
    Pass();
    EXPECT_EQ(root.At(0, 100), 0.0f);

    std::vector<uint8_t> notAnEntry(64, 0x5A);
    EXPECT_FALSE(source.SetSample(notAnEntry.data(), notAnEntry.size(), "junk"));
    EXPECT_FALSE(source.HasSample());
}

TEST_F(AudioSourceTest, OutputChannelsTakeTheSampleChannelsInTurn) {
    struct Case {
        int32_t sampleChannels;
        int32_t outputChannels;
        std::vector<float> expected;  // per output channel, once the interpolation has caught up
    };
    const Case cases[] = {
        {1, 2, {1000.0f, 1000.0f}},          // mono to stereo: the one channel on both
        {2, 2, {1000.0f, 3000.0f}},          // stereo to stereo: as it is
        {2, 1, {2000.0f}},                   // stereo to mono: the mean
        {2, 5, {1000.0f, 3000.0f, 1000.0f, 3000.0f, 1000.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sampleChannels) + " to " + std::to_string(c.outputChannels));
        RootNode parent(c.outputChannels);
        qvAudioNode::RemoveAllInputs(&root);
        qvAudioNode::AddInput(&parent, &source);
        SoundWave wave;
        wave.channels = c.sampleChannels;
        for (int32_t k = 0; k < 2048; ++k) {
            wave.samples.push_back(1000);
            if (c.sampleChannels == 2) {
                wave.samples.push_back(3000);
            }
        }
        ASSERT_TRUE(Load(wave));
        source.Play(0.0f);
        parent.Pass();
        for (int32_t channel = 0; channel < c.outputChannels; ++channel) {
            EXPECT_FLOAT_EQ(parent.At(channel, 100), c.expected[static_cast<size_t>(channel)]) << channel;
        }
        source.Stop(0.0f);
        parent.Pass();
        qvAudioNode::RemoveAllInputs(&parent);
        qvAudioNode::AddInput(&root, &source);
    }
}
