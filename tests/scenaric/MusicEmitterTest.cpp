// The cinematic music emitter: its client, its two voices and its two scenaric sources.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "audio/GSAudio.h"
#include "frame/GGameLibrary.h"
#include "qvAudio/qvAudioDecoder.h"
#include "qvAudio/qvAudioHeap.h"
#include "scenaric/GSCinematics.h"
#include "scenaric/MusicEmitter.h"
#include "soundwriter/SampleEntryWriter.h"
#include "soundwriter/SoundWriter.h"

namespace {

// Answers the emitters' key lookups from a map filled by the test. An unknown key gives null.
class MapResolver : public SCReferenceResolver {
public:
    SCSoundEmitter* FindSoundEmitter(uint64_t key) override {
        auto found = objects.find(key);
        return found == objects.end() ? nullptr : found->second;
    }
    // The pointers are borrowed; here they lead to members of the fixture.
    std::map<uint64_t, SCSoundEmitter*> objects;
};

// A mono sample entry of frames frames of one value.
std::vector<uint8_t> Entry(int32_t frames, int16_t value) {
    SoundWave wave;
    wave.samples.assign(static_cast<size_t>(frames), value);
    std::vector<uint8_t> image;
    std::string error;
    // EXPECT is used because an ASSERT macro returns without a value and would not compile in a
    // function that returns one.
    EXPECT_TRUE(SoundWriteSampleEntry(SoundWriteWavePCM(wave), true, &image, &error)) << error;
    return image;
}

// Runs one pass of a voice that hangs in no graph (its pending pause or stop takes effect).
void PassOf(qvAudioSource& voice) {
    qvAudioProcessContext context;
    voice.Process(context);
}

class MusicEmitterTest : public ::testing::Test {
protected:
    // The order matters: the heap is set up before the registry is allocated from it, and the
    // audio client is registered under kMusicClientName before CreateClient is called.
    void SetUp() override {
        GetAudioService().ResetTables();
        qvAudioHeapInit(heapMemory, sizeof heapMemory);
        registry = qvAudioNew<qvAudioDecoderRegistry>();
        ASSERT_NE(registry, nullptr);
        registry->RegisterStandard();
        qvAudioGetSourceServices().registry = registry;
        // The entries differ in length so that a test can tell them apart by duration: 4800 frames
        // last 0.1 seconds and 9600 last 0.2, which is 48000 frames a second.
        entryA = Entry(4800, 100);
        entryB = Entry(9600, 200);
        // A sample holds only a pointer and a size, so the entry vectors must not be resized once
        // these are filled.
        sampleA = {entryA.data(), entryA.size()};
        sampleB = {entryB.data(), entryB.size()};
        GSAudioClientDesc desc;
        strncpy(desc.name, kMusicClientName, sizeof desc.name - 1);
        strncpy(desc.output, "Output", sizeof desc.output - 1);
        ASSERT_TRUE(GetAudioService().AddClient(desc));
        ASSERT_NE(MusicEmitter::CreateClient(), nullptr);
        first.description = &sampleA;
        second.description = &sampleB;
        refA.key = 11;
        refB.key = 22;
        resolver.objects = {{11, &first}, {22, &second}};
    }
    // Destroying the client deletes the emitters that joined it. The block and the registry are
    // then given back, and only after that can the heap be expected to be empty. One test destroys
    // the client itself, so DestroyClient may run here a second time.
    void TearDown() override {
        MusicEmitter::DestroyClient();
        qvAudioMemFree(exhaust);
        qvAudioDelete(registry);
        // The services are global and still point at the registry just deleted, so they are reset
        // to their defaults.
        qvAudioGetSourceServices() = qvAudioSourceServices{};
        EXPECT_EQ(qvAudioHeapUsedBytes(), 0u) << "the client deleted its emitters";
        qvAudioHeapInit(nullptr, 0);
        GetAudioService().ResetTables();
    }
    // Makes an emitter from the two references and looks up their keys. A test changes a key
    // before calling this, because the lookup happens here. The emitter belongs to the client, so
    // no test deletes it.
    MusicEmitter* Resolved() {
        MusicEmitter* emitter = MusicEmitter::Create(&refA, &refB);
        EXPECT_NE(emitter, nullptr);
        emitter->ResolveReferences(resolver);
        return emitter;
    }

    // One static block serves all the tests of the class, and SetUp initialises the heap over it
    // anew each time.
    alignas(128) static inline uint8_t heapMemory[256 * 1024];
    void* exhaust = nullptr;  // the heap's last free block, taken to exhaust it
    qvAudioDecoderRegistry* registry = nullptr;
    std::vector<uint8_t> entryA;
    std::vector<uint8_t> entryB;
    qvAudioSample sampleA;
    qvAudioSample sampleB;
    SCSoundEmitter first;
    SCSoundEmitter second;
    SCSoundEmitterRef refA;
    SCSoundEmitterRef refB;
    MapResolver resolver;
};

TEST_F(MusicEmitterTest, EmittersJoinTheClientAndGoWithIt) {
    MusicEmitter* a = MusicEmitter::Create(&refA, &refB);
    // CreateNamed takes the sources themselves, so this emitter's voices have their samples
    // without any references being resolved.
    MusicEmitter* b = MusicEmitter::CreateNamed(&first, &second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    MusicEmitterClient* client = MusicEmitter::GetClient();
    // A new emitter goes to the head of the client's list, so the one made last comes first and
    // the older one follows it.
    EXPECT_EQ(client->emitters, b);
    EXPECT_EQ(b->next, a);
    EXPECT_EQ(a->prev, b);
    EXPECT_STREQ(b->voices[0].GetName(), "MusicEmitter");
    EXPECT_TRUE(b->voices[1].HasSample());
    EXPECT_FLOAT_EQ(b->voices[1].GetDuration(), 0.2f) << "the second description's sample";
    EXPECT_EQ(qvAudioHeapUsedBytes() % kAudioHeapUnit, 0u);
    EXPECT_GT(qvAudioHeapUsedBytes(), 0u);
    EXPECT_EQ(MusicEmitter::CreateClient(), client) << "found again, not taken twice";
}

TEST_F(MusicEmitterTest, AnExhaustedAudioHeapRegistersNothing) {
    ScopedLogCapture log(g_gameLibrary);
    // Takes all the free bytes in one allocation. The check for 0 free bytes makes sure that the
    // creations below fail for want of memory.
    exhaust = qvAudioMemAlloc(qvAudioHeapFreeBytes());
    ASSERT_NE(exhaust, nullptr);
    ASSERT_EQ(qvAudioHeapFreeBytes(), 0u);
    EXPECT_EQ(MusicEmitter::Create(&refA, &refB), nullptr);
    EXPECT_EQ(MusicEmitter::CreateNamed(&first, &second), nullptr);
    // A creation that failed must not leave a half-made emitter in the list.
    EXPECT_EQ(MusicEmitter::GetClient()->emitters, nullptr);
    EXPECT_TRUE(log.channel.Contains("exhausted"));
}

TEST_F(MusicEmitterTest, StartFillsTheVoicesOnlyWithBothSources) {
    refB.key = 0;
    MusicEmitter* half = Resolved();
    EXPECT_EQ(refB.object, nullptr) << "a zero key resolves to nothing";
    half->Start(true, 1.5f);
    // Voice 0's own source did resolve, yet the voice stays empty because the other is absent. The
    // loop count, the pending start and the fade time are set all the same.
    EXPECT_FALSE(half->voices[0].HasSample());
    EXPECT_EQ(half->voices[0].GetLoopCount(), kAudioLoopForever);
    EXPECT_EQ(half->startPending, 1);
    EXPECT_FLOAT_EQ(half->fadeTime, 1.5f);

    refB.key = 22;
    MusicEmitter* both = Resolved();
    both->Start(false, 0.5f);
    EXPECT_FLOAT_EQ(both->voices[0].GetDuration(), 0.1f);
    EXPECT_FLOAT_EQ(both->voices[1].GetDuration(), 0.2f);
    EXPECT_EQ(both->voices[1].GetLoopCount(), 0);
}

TEST_F(MusicEmitterTest, ResumingNeedsBothVoicesPausedAndKeepsTheFirstFade) {
    MusicEmitter* emitter = Resolved();
    emitter->Start(false, 0.0f);
    // No client pass runs in this test, so the flag is cleared and both voices are played by hand.
    emitter->startPending = 0;  // the client started it
    emitter->voices[0].Play(0.0f);
    emitter->voices[1].Play(0.0f);
    // A pause is only requested here, even with a zero fade. The voice becomes paused in its next
    // pass.
    emitter->voices[0].Pause(0.0f);
    PassOf(emitter->voices[0]);
    ASSERT_TRUE(emitter->voices[0].IsPaused());
    emitter->SetPaused(false, 3.0f);
    EXPECT_EQ(emitter->startPending, 0) << "one voice still plays";
    EXPECT_FLOAT_EQ(emitter->fadeTime, 0.0f);

    emitter->SetPaused(true, 0.7f);
    EXPECT_EQ(emitter->voices[1].GetPendingAction(), kAudioFadeActionPause) << "fading out toward the pause";
    // A zero fade replaces the one of 0.7 seconds, so that a single pass is enough to complete the
    // pause.
    emitter->SetPaused(true, 0.0f);
    PassOf(emitter->voices[1]);
    EXPECT_TRUE(emitter->voices[1].IsPaused());
    emitter->SetPaused(false, 2.0f);
    EXPECT_EQ(emitter->startPending, 1);
    EXPECT_FLOAT_EQ(emitter->fadeTime, 2.0f);
    // The start is already pending from the resume before, so the 9 seconds are ignored and the
    // fade stays at 2.
    emitter->SetPaused(false, 9.0f);
    EXPECT_FLOAT_EQ(emitter->fadeTime, 2.0f) << "a second resume keeps the first fade";
}

TEST_F(MusicEmitterTest, SourceStatesDecideStartedAndAccepted) {
    struct Case {
        int32_t a;
        int32_t b;
        bool started;
        bool accepted;
    };
    // Started needs both states to be non-zero, and accepted needs both to be exactly 1. So {2, 1}
    // is started but not accepted, and {1, 0} is neither.
    const Case cases[] = {{0, 0, false, false}, {1, 0, false, false}, {1, 1, true, true},
                          {2, 1, true, false},  {1, 2, true, false},  {2, 2, true, false}};
    MusicEmitter* emitter = Resolved();
    for (const Case& c : cases) {
        first.playState = c.a;
        second.playState = c.b;
        EXPECT_EQ(emitter->SourcesStarted(), c.started) << c.a << "," << c.b;
        EXPECT_EQ(emitter->SourcesAccepted(), c.accepted) << c.a << "," << c.b;
    }
    // Clearing the object in the test's own reference changes the answer, so the emitter reads
    // through the references it was given and keeps no copy of what they resolved to.
    refB.object = nullptr;
    first.playState = second.playState = 1;
    EXPECT_FALSE(emitter->SourcesStarted()) << "a missing source answers false";
}

TEST_F(MusicEmitterTest, PlayAndStopReachTheSources) {
    strcpy(first.soundName, "missing_theme.wav");
    MusicEmitter* emitter = Resolved();
    emitter->Start(false, 0.0f);
    emitter->PlaySources();
    EXPECT_EQ(first.playState, kSoundRefused) << "no such file";
    EXPECT_EQ(second.playState, kSoundNothingRequested) << "no sound name";
    emitter->voices[0].Play(0.0f);
    EXPECT_TRUE(emitter->voices[0].IsPlaying());
    emitter->Stop();
    EXPECT_FALSE(emitter->voices[0].HasSample());
    EXPECT_FALSE(emitter->voices[1].HasSample());
    EXPECT_TRUE(emitter->voices[0].IsStopped()) << "detaching the sample stops the voice";
    // Stop reaches the sources as well as the voices: the refusal recorded by PlaySources is
    // cleared.
    EXPECT_EQ(first.playState, kSoundNothingRequested);
}

TEST_F(MusicEmitterTest, ClientStateIsPausedAndResetTogether) {
    EXPECT_TRUE(MusicEmitter::IsClientRunning());
    MusicEmitter::PauseClient();
    EXPECT_FALSE(MusicEmitter::IsClientRunning());
    // Sets a second piece of client state by hand, to show that ResetClient clears it along with
    // the pause.
    MusicEmitter::GetClient()->second = 1;
    MusicEmitter::ResetClient();
    EXPECT_TRUE(MusicEmitter::IsClientRunning());
    EXPECT_EQ(MusicEmitter::GetClient()->second, 0);
    // With the client gone both queries still answer, with null and false.
    MusicEmitter::DestroyClient();
    EXPECT_EQ(MusicEmitter::GetClient(), nullptr);
    EXPECT_FALSE(MusicEmitter::IsClientRunning());
}

}  // namespace
