// The engine's start and end on the sound layer's backends: its two threads, the drain path without a
// device, a device that stops notifying, a lost buffer, and the mix reaching the device.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "qvAudio/qvAudioAdapter.h"
#include "qvAudio/qvAudioBufferNode.h"
#include "qvAudio/qvAudioDirectSoundOutput.h"
#include "qvAudio/qvAudioEngine.h"
#include "qvAudio/qvAudioHeap.h"
#include "qvAudio/qvAudioSource.h"
#include "qvAudio/qvAudioSpatialPipeline.h"
#include "qvAudio/qvAudioStereoPipeline.h"
#include "soundwriter/SampleEntryWriter.h"
#include "soundwriter/SoundWriter.h"
#include "sound/Sound.h"

#include "AudioTestNodes.h"
#include "sound/SoundMemory.h"

namespace {


// Runs the real engine over a replaceable sound backend and checks what arrives at the far end.
// SetUp picks the in-memory backend, resets its settings and lends the engine a heap; a test then
// calls Init, acts from its own thread while the mixing and output threads work, and reads the
// ring, the write offset or the captured frames. Backend, clock and speaker layout are chosen
// before Init. The engine is one shared object, so TearDown ends it and puts heap and backend back
// before the next test.
class AudioEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        SoundSetBackend(kSoundBackendMemory);
        SoundMemoryResetSettings();
        memory.assign(3 << 20, 0);
        qvAudioHeapInit(memory.data(), memory.size());
    }
    // Also runs after tests that have already called Term, so the main output may be gone and a
    // second Term has to do no harm.
    void TearDown() override {
        if (qvAudioGetEngine().GetMainOutput()) {
            // Most tests never link this node, so RemoveInput has to accept one that is not an
            // input.
            qvAudioNode::RemoveInput(qvAudioGetEngine().GetMainOutput(), &level);
        }
        // Term precedes taking the heap away, because the output, the ring and the registry are
        // handed back to that heap.
        qvAudioGetEngine().Term();
        qvAudioHeapInit(nullptr, 0);
        SoundMemoryResetSettings();
        SoundSetBackend(kSoundBackendSDL);
    }

    // Waits (at most two seconds) for a condition the engine's threads bring about.
    template <typename Condition>
    static bool Eventually(Condition condition) {
        for (int i = 0; i < 400; ++i) {
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // One last look after the final sleep, so a condition that came true during it still
        // counts.
        return condition();
    }

    // Backs the audio heap, so it must neither be freed nor resized until TearDown has ended the
    // engine.
    std::vector<uint8_t> memory;
    // A fixture member rather than a local, so it is still alive when TearDown unlinks it.
    LevelNode level;
};

// A failed Init leaves the engine uninitialised with no mixing, and a second try with memory in
// place succeeds. The engine is still running at the end; TearDown stops it.
TEST_F(AudioEngineTest, InitNeedsHeapMemory) {
    qvAudioHeapInit(nullptr, 0);
    EXPECT_EQ(qvAudioGetEngine().Init(), kAudioInitNoHeap);
    EXPECT_FALSE(qvAudioGetEngine().IsInitialised());
    EXPECT_FALSE(qvAudioGetEngine().IsMixing());
    qvAudioHeapInit(memory.data(), memory.size());
    EXPECT_EQ(qvAudioGetEngine().Init(), kAudioInitOk);
    EXPECT_TRUE(qvAudioGetEngine().IsInitialised());
}

TEST_F(AudioEngineTest, BothThreadsRunUntilTerm) {
    qvAudioEngine& engine = qvAudioGetEngine();
    ASSERT_EQ(engine.Init(), kAudioInitOk);
    EXPECT_TRUE(engine.IsMixing());
    EXPECT_TRUE(engine.IsOutputRunning());
    EXPECT_TRUE(engine.GetDeviceOutput()->HasDevice());
    // Mask 3 is binary 11: two speakers, matching the two output channels of the default layout.
    EXPECT_EQ(engine.GetSpeakerMask(), 3u);
    EXPECT_EQ(engine.GetOutputChannels(), 2);
    EXPECT_STREQ(engine.GetMainOutput()->GetName(), "Output");
    EXPECT_TRUE(SoundMemoryIsPlaying());
    // At 48000 Hz, 2048 frames take about 43 ms, far inside the two seconds allowed.
    EXPECT_TRUE(Eventually([] { return SoundMemoryCapturedFrames() >= 2048; })) << "the sink plays in real time";
    // Checked to be above zero while running, so that the zero after Term shows memory being given
    // back.
    const uint32_t used = qvAudioHeapUsedBytes();
    EXPECT_GT(used, 0u);
    engine.Term();
    EXPECT_FALSE(engine.IsMixing());
    EXPECT_FALSE(engine.IsOutputRunning());
    EXPECT_FALSE(SoundMemoryIsOpen());
    EXPECT_EQ(qvAudioHeapUsedBytes(), 0u) << "output, ring and registry went back to the heap";
}

TEST_F(AudioEngineTest, SpeakerLayoutsOfTheDeviceShapeTheOutput) {
    struct Case {
        int32_t layout;
        uint32_t mask;
        int32_t channels;
        uint32_t channelMask;
    };
    // Mask and channel count need not agree: quad sets four bits in both masks (15 and 0x33) but
    // is mixed in 2 channels, while 5.1 has six bits and 6 channels.
    const Case cases[] = {{kSoundSpeakersMono, 1, 1, 0x4}, {kSoundSpeakersQuad, 15, 2, 0x33}, {kSoundSpeakers5Point1, 63, 6, 0x3F}};
    for (const Case& c : cases) {
        SoundMemorySetSpeakerLayout(c.layout);
        ASSERT_EQ(qvAudioGetEngine().Init(), kAudioInitOk);
        EXPECT_EQ(qvAudioGetEngine().GetSpeakerMask(), c.mask);
        EXPECT_EQ(qvAudioGetEngine().GetOutputChannels(), c.channels);
        EXPECT_EQ(qvAudioGetEngine().GetDeviceOutput()->GetChannelMask(), c.channelMask);
        EXPECT_EQ(SoundMemoryChannels(), c.channels);
        // Ending the engine in each round makes the next Init pick up the next layout.
        qvAudioGetEngine().Term();
    }
}

// Without a device the mix is made and drained as if it were played.
TEST_F(AudioEngineTest, WithoutADeviceTheOutputDrainsTheRing) {
    SoundSetBackend(kSoundBackendNone);
    qvAudioEngine& engine = qvAudioGetEngine();
    // A missing device is no failure of Init: it still returns kAudioInitOk, and only HasDevice
    // and the last error tell the difference.
    ASSERT_EQ(engine.Init(), kAudioInitOk);
    EXPECT_FALSE(engine.GetDeviceOutput()->HasDevice());
    EXPECT_EQ(engine.GetDeviceOutput()->GetLastError(), kSoundErrNoDriver);
    EXPECT_TRUE(engine.IsMixing());
    EXPECT_TRUE(engine.IsOutputRunning());
    qvAudioDirectSoundOutput* output = engine.GetDeviceOutput();
    // 3 * 2 * 4096 is 24576 values. The total can only keep growing if something empties the ring,
    // since a full one takes no more.
    EXPECT_TRUE(Eventually([output] { return output->ring.GetTotalWritten() > 3 * 2 * 4096; }))
        << "the mixing goes on past a full ring";
    engine.Term();
    EXPECT_FALSE(engine.IsOutputRunning());
}

// A device that never notifies (a driven sink nobody pumps) must not hold up the end.
TEST_F(AudioEngineTest, TermEndsWhenTheDeviceStopsNotifying) {
    SoundMemorySetClock(kSoundMemoryDriven);
    qvAudioEngine& engine = qvAudioGetEngine();
    ASSERT_EQ(engine.Init(), kAudioInitOk);
    // Gives both threads time to get going, so that Term meets an engine at work rather than one
    // just started.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto start = std::chrono::steady_clock::now();
    engine.Term();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(engine.IsMixing());
    EXPECT_FALSE(engine.IsOutputRunning());
}

// The node adds 1000 to channel 0 only, so at master volume 0.5 the device should get 1000 * 0.5 =
// 500 on the left and 0 on the right.
TEST_F(AudioEngineTest, TheMixReachesTheDeviceAtTheMasterVolume) {
    SoundMemorySetClock(kSoundMemoryDriven);
    qvAudioEngine& engine = qvAudioGetEngine();
    ASSERT_EQ(engine.Init(), kAudioInitOk);
    qvAudioNode::AddInput(engine.GetMainOutput(), &level);
    engine.SetMasterVolume(0.5f);
    EXPECT_FLOAT_EQ(engine.GetMasterVolume(), 0.5f);
    // Each period played lets the output thread write one more chunk ahead of the cursor; the test
    // plays the next one once the mix is ready and the thread has written.
    qvAudioDirectSoundOutput* output = engine.GetDeviceOutput();
    for (int i = 0; i < 24; ++i) {
        // Waits for 1024 stereo frames in the ring, so that the output thread has a mix to write
        // once the period is played.
        ASSERT_TRUE(Eventually([output] { return output->ring.GetFill() >= 2 * 1024; }));
        // Read before the pump; read afterwards, it could already include the move the loop waits
        // for.
        const uint32_t before = output->GetWriteOffset();
        ASSERT_EQ(SoundMemoryPump(1), 1);
        // Tested for a change and not for growth, so a step back to the start of the device buffer
        // counts too.
        ASSERT_TRUE(Eventually([output, before] { return output->GetWriteOffset() != before; }));
    }
    const int64_t end = SoundMemoryCapturedFrames();
    // Only the last 4096 frames are judged, because the first ones may have been mixed before the
    // node was linked and the volume set. Nothing pumps the driven clock here, so the end stays
    // put.
    const std::vector<int16_t> frames = SoundMemoryFrames(end - 4096, 4096);
    ASSERT_EQ(frames.size(), 2u * 4096);
    for (size_t k = 0; k < 4096; ++k) {
        // Frames are interleaved, left at 2k and right at 2k + 1.
        ASSERT_EQ(frames[2 * k], 500) << k;
        ASSERT_EQ(frames[2 * k + 1], 0) << k;
    }
}

TEST_F(AudioEngineTest, ALostBufferIsRestoredAndWritingGoesOn) {
    SoundMemorySetClock(kSoundMemoryDriven);
    ASSERT_EQ(qvAudioGetEngine().Init(), kAudioInitOk);
    SoundMemoryLoseBuffer();
    // The loss is noticed by the output thread as the device plays, so a few periods are pumped
    // with pauses in which it can run.
    for (int i = 0; i < 4; ++i) {
        SoundMemoryPump(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(8));
    }
    EXPECT_TRUE(Eventually([] { return SoundMemoryRestoreCount() > 0; }));
    // Taken once the restore has been counted, so the move that follows shows writing into the
    // restored buffer.
    const uint32_t before = qvAudioGetEngine().GetDeviceOutput()->GetWriteOffset();
    SoundMemoryPump(1);
    EXPECT_TRUE(Eventually([before] { return qvAudioGetEngine().GetDeviceOutput()->GetWriteOffset() != before; }));
}

// The game thread changes the graph, volumes and the listener while passes run, then ends the engine
// in the middle of them (the thread tests run this under ThreadSanitizer too).
TEST_F(AudioEngineTest, ASourcePlaysItsSampleOnTheDeviceWhileTheGameThreadDrivesIt) {
    SoundMemorySetClock(kSoundMemoryDriven);
    qvAudioEngine& engine = qvAudioGetEngine();
    ASSERT_EQ(engine.Init(), kAudioInitOk);
    SoundWave wave;
    // A constant wave makes the expected output independent of where in the loop the capture
    // falls.
    wave.samples.assign(4800, 10000);
    std::vector<uint8_t> entry;
    std::string error;
    ASSERT_TRUE(SoundWriteSampleEntry(SoundWriteWavePCM(wave), true, &entry, &error)) << error;
    {
        // The block ends the source's life while the engine is still mixing, so it must be
        // unlinked before the closing brace. The entry is declared outside and outlives it.
        qvAudioSource source;
        qvAudioNode::AddInput(engine.GetMainOutput(), &source);
        ASSERT_TRUE(source.SetSample(entry.data(), entry.size(), "level"));
        source.SetLooped(true);
        source.Play(0.0f);
        engine.SetMasterVolume(0.5f);
        qvAudioDirectSoundOutput* output = engine.GetDeviceOutput();
        for (int i = 0; i < 24; ++i) {
            ASSERT_TRUE(Eventually([output] { return output->ring.GetFill() >= 2 * 1024; }));
            const uint32_t before = output->GetWriteOffset();
            ASSERT_EQ(SoundMemoryPump(1), 1);
            ASSERT_TRUE(Eventually([output, before] { return output->GetWriteOffset() != before; }));
        }
        const std::vector<int16_t> frames = SoundMemoryFrames(SoundMemoryCapturedFrames() - 2048, 2048);
        ASSERT_EQ(frames.size(), 2u * 2048);
        for (size_t k = 0; k < 2048; ++k) {
            // 10000 * 0.5 = 5000, and the same on both sides.
            ASSERT_EQ(frames[2 * k], 5000) << k;
            ASSERT_EQ(frames[2 * k + 1], 5000) << k;
        }
        // The game thread drives the source and polls its state while passes run.
        int32_t polled = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
            // Mixes starts, seeks, pauses, loop changes and stops in a fixed cycle. Loop counts
            // come at i = 3, 8, 13 and so run 0, 2, 1.
            switch (i % 5) {
            case 0: source.Play(0.01f); break;
            case 1: source.SetPlayPosition(0.05f, true); break;
            case 2: source.Pause(0.0f); break;
            case 3: source.SetLoopCount(i % 3); break;
            default: source.Stop(0.0f); break;
            }
            source.pitch = 0.5f + static_cast<float>(i % 4);
            polled += source.IsStopped() || source.IsPaused() ? 1 : 0;
            // The driven device stands still unless pumped; without this the ring would stay full
            // and the passes would stop. The result is ignored, as only the activity matters.
            SoundMemoryPump(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_GT(polled, 0);
        // Unlinked first, so no later pass reaches the source while its sample is dropped and it
        // is destroyed.
        qvAudioNode::RemoveInput(engine.GetMainOutput(), &source);
        source.SetSample(nullptr, 0);
    }
    engine.Term();
    EXPECT_FALSE(engine.IsMixing());
}

// The game thread creates, moves and releases emitters of a spatial pipeline and requests and cancels
// plays of stereo sounds while passes group, pan and delete them; the engine ends in the middle of it.
TEST_F(AudioEngineTest, PipelinesChangeFromTheGameThreadWhilePassesRun) {
    qvAudioEngine& engine = qvAudioGetEngine();
    ASSERT_EQ(engine.Init(), kAudioInitOk);
    SoundWave wave;
    wave.samples.assign(2400, 3000);
    std::vector<uint8_t> entry;
    std::string error;
    ASSERT_TRUE(SoundWriteSampleEntry(SoundWriteWavePCM(wave), true, &entry, &error)) << error;
    // The spatial sound is gathered in five channels and then brought by the adapter to the
    // channel count of the output, which is known only after Init.
    qvAudioBufferNode spatialBuffer(5);
    qvAudioAdapter adapter(5, engine.GetMainOutput()->inputChannels);
    adapter.SetStandardGains();
    qvAudioSpatialPipeline spatial;
    qvAudioStereoPipeline stereo(engine.GetMainOutput());
    qvAudioNode::AddInput(&spatialBuffer, spatial.GetOutputNode());
    qvAudioNode::AddInput(&adapter, &spatialBuffer);
    qvAudioNode::AddInput(engine.GetMainOutput(), &adapter);
    qvAudioNode::AddInput(engine.GetMainOutput(), stereo.GetOutputNode());
    qvAudioEmitter* emitters[8] = {};
    qvAudioStereoSource* sounds[2] = {stereo.CreateSource(), stereo.CreateSource()};
    for (qvAudioStereoSource* sound : sounds) {
        ASSERT_NE(sound, nullptr);
        ASSERT_TRUE(sound->SetSamples(entry.data(), entry.size(), entry.data(), entry.size()));
        sound->SetLooped(true);
    }
    int32_t created = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        // A reference to the slot, so that filling or clearing it below changes the array itself.
        qvAudioEmitter*& emitter = emitters[i % 8];
        // An empty slot is filled before the release rule is looked at. Slots 0 to 7 fill at i = 0
        // to 7; i = 14 releases slot 6, and i = 22 refills it as the ninth emitter.
        if (!emitter) {
            emitter = spatial.CreateEmitter();
            ASSERT_NE(emitter, nullptr);
            ASSERT_TRUE(emitter->SetSample(entry.data(), entry.size()));
            emitter->SetLooped(i % 2 == 0);
            emitter->Play(0.0f);
            ++created;
        } else if (i % 7 == 0) {
            emitter->ReleaseSample();  // the next pass deletes it
            // The pointer is dropped at once, because a pass may delete the emitter at any moment
            // from now on.
            emitter = nullptr;
        } else {
            emitter->SetPosition({static_cast<float>(i % 30) - 15.0f, 0.0f, static_cast<float>(i % 11), 0.0f}, i % 3 == 0);
            emitter->SetVelocity({static_cast<float>(i % 5) * 20.0f, 0.0f, 0.0f, 0.0f});
            emitter->SetVolume(static_cast<float>(i % 4) * 0.3f);
            (void)emitter->IsPlaying();
        }
        // Even steps drive the first sound and odd ones the second; each is stopped on every fifth
        // of its turns, at i = 0, 10 or i = 5, 15.
        qvAudioStereoSource* sound = sounds[i % 2];
        if (i % 5 == 0) {
            sound->Stop(0.0f);
        } else {
            sound->RequestPlay(0.01f);
        }
        (void)sound->IsPlaying();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // With the threads stopped, the list below can be walked without a pass deleting from it.
    engine.Term();
    EXPECT_FALSE(engine.IsMixing());
    EXPECT_GT(created, 8) << "released emitters were replaced";
    int32_t live = 0;
    for (qvAudioEmitter* e = spatial.GetFirstSource(); e; e = qvAudioSpatialPipeline::NextSource(e)) {
        // Emitters released after the last pass may still be linked, so they are left out of the
        // count.
        live += e->IsSampleReleased() ? 0 : 1;
    }
    int32_t held = 0;
    for (qvAudioEmitter* e : emitters) {
        held += e ? 1 : 0;
    }
    EXPECT_EQ(live, held) << "every emitter the game holds is still in the pipeline";
    EXPECT_EQ(adapter.GetParent(), nullptr) << "the main output let its inputs go";
}

TEST_F(AudioEngineTest, TheGraphChangesWhilePassesRunAndTermStopsThem) {
    qvAudioEngine& engine = qvAudioGetEngine();
    ASSERT_EQ(engine.Init(), kAudioInitOk);
    LevelNode others[4];
    qvAudioListener listener;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        LevelNode& node = others[i % 4];
        // The parent link tells which way to toggle: node 0 is added at i = 0, removed at i = 4
        // and added again at i = 8.
        if (node.GetParent()) {
            qvAudioNode::RemoveInput(engine.GetMainOutput(), &node);
        } else {
            qvAudioNode::AddInput(engine.GetMainOutput(), &node);
        }
        node.volume = static_cast<float>(i % 10) * 0.1f;
        node.muted = i % 3 == 0;
        engine.SetMasterVolume(static_cast<float>(i % 5) * 0.25f);
        listener.position = qvMathVec{static_cast<float>(i), 0.0f, 0.0f, 0.0f};
        engine.SetEngineListener(listener);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    engine.Term();
    EXPECT_FALSE(engine.IsMixing());
    // Read after Term, when no pass can still be counting. The sum is used because timing decides
    // which nodes were linked during a pass.
    EXPECT_GT(others[0].passes + others[1].passes + others[2].passes + others[3].passes, 0);
    for (LevelNode& node : others) {
        EXPECT_EQ(node.GetParent(), nullptr) << "the output let its inputs go";
    }
}

}  // namespace

namespace {

// The debug page's two text views of a running engine.
TEST_F(AudioEngineTest, TheDebugViewsShowTheSpeakersTheRateAndTheHeap) {
    SoundMemorySetSpeakerLayout(kSoundSpeakersQuad);
    ASSERT_EQ(qvAudioGetEngine().Init(), kAudioInitOk);
    char lines[12][kAudioDebugLineSize];
    // The return value is the number of lines written, here out of room for 12.
    ASSERT_EQ(qvAudioGetEngine().FormatDebugView(kAudioDebugOutputView, lines, 12), 2);
    EXPECT_STREQ(lines[0], "Speakers : Quadriphonic");
    EXPECT_STREQ(lines[1], "Frequency : 48000 Hz");
    ASSERT_EQ(qvAudioGetEngine().FormatDebugView(kAudioDebugProcessingView, lines, 12), 9);
    EXPECT_STREQ(lines[0], "Processing");
    // rfind from position 0 is a prefix test; the load figure itself changes from run to run.
    EXPECT_EQ(std::string(lines[2]).rfind("Processor usage : ", 0), 0u) << lines[2];
    EXPECT_EQ(std::string(lines[5]), "Memory");
    EXPECT_EQ(std::string(lines[6]), "Used : " + std::to_string(qvAudioHeapUsedBytes()) + " bytes");
    EXPECT_EQ(std::string(lines[7]), "Free : " + std::to_string(qvAudioHeapFreeBytes()) + " bytes");
    EXPECT_EQ(std::string(lines[8]), "Fragments : " + std::to_string(qvAudioHeapBlockCount()));
    // The full view has nine lines, so a limit of 3 must cut it short.
    EXPECT_EQ(qvAudioGetEngine().FormatDebugView(kAudioDebugProcessingView, lines, 3), 3) << "no more than asked";
}

}  // namespace
