// The cinematic music emitter: its client, its two voices and its two scenaric sources.

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "../support/TestLog.h"
#include "audio/CSoundClient.h"
#include "audio/GSAudio.h"
#include "frame/GGameLibrary.h"
#include "qvAudio/qvAudioHeap.h"
#include "scenaric/GSCinematics.h"
#include "scenaric/MusicEmitter.h"

namespace {

class MapResolver : public SCReferenceResolver {
public:
    SCSoundEmitter* FindSoundEmitter(uint64_t key) override {
        auto found = objects.find(key);
        return found == objects.end() ? nullptr : found->second;
    }
    std::map<uint64_t, SCSoundEmitter*> objects;
};

class MusicEmitterTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetAudioService().ResetTables();
        qvAudioHeapInit(heapMemory, sizeof heapMemory);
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
    void TearDown() override {
        MusicEmitter::DestroyClient();
        qvAudioMemFree(exhaust);
        EXPECT_EQ(qvAudioHeapUsedBytes(), 0u) << "the client deleted its emitters";
        qvAudioHeapInit(nullptr, 0);
        GetAudioService().ResetTables();
    }
    MusicEmitter* Resolved() {
        MusicEmitter* emitter = MusicEmitter::Create(&refA, &refB);
        EXPECT_NE(emitter, nullptr);
        emitter->ResolveReferences(resolver);
        return emitter;
    }

    alignas(128) static inline uint8_t heapMemory[256 * 1024];
    void* exhaust = nullptr;  // the heap's last free block, taken to exhaust it
    qvAudioSample sampleA{1};
    qvAudioSample sampleB{2};
    SCSoundEmitter first;
    SCSoundEmitter second;
    SCSoundEmitterRef refA;
    SCSoundEmitterRef refB;
    MapResolver resolver;
};

TEST_F(MusicEmitterTest, EmittersJoinTheClientAndGoWithIt) {
    MusicEmitter* a = MusicEmitter::Create(&refA, &refB);
    MusicEmitter* b = MusicEmitter::CreateNamed(&first, &second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    CSoundClient* client = MusicEmitter::GetClient();
    EXPECT_EQ(client->emitters, b);
    EXPECT_EQ(b->next, a);
    EXPECT_EQ(a->prev, b);
    EXPECT_STREQ(b->voices[0].GetName(), "MusicEmitter");
    EXPECT_EQ(b->voices[1].GetSample(), &sampleB);
    EXPECT_EQ(qvAudioHeapUsedBytes() % kAudioHeapUnit, 0u);
    EXPECT_GT(qvAudioHeapUsedBytes(), 0u);
    EXPECT_EQ(MusicEmitter::CreateClient(), client) << "found again, not taken twice";
}

TEST_F(MusicEmitterTest, AnExhaustedAudioHeapRegistersNothing) {
    ScopedLogCapture log(g_gameLibrary);
    exhaust = qvAudioMemAlloc(qvAudioHeapFreeBytes());
    ASSERT_NE(exhaust, nullptr);
    ASSERT_EQ(qvAudioHeapFreeBytes(), 0u);
    EXPECT_EQ(MusicEmitter::Create(&refA, &refB), nullptr);
    EXPECT_EQ(MusicEmitter::CreateNamed(&first, &second), nullptr);
    EXPECT_EQ(MusicEmitter::GetClient()->emitters, nullptr);
    EXPECT_TRUE(log.channel.Contains("exhausted"));
}

TEST_F(MusicEmitterTest, StartFillsTheVoicesOnlyWithBothSources) {
    refB.key = 0;
    MusicEmitter* half = Resolved();
    EXPECT_EQ(refB.object, nullptr) << "a zero key resolves to nothing";
    half->Start(true, 1.5f);
    EXPECT_EQ(half->voices[0].GetSample(), nullptr);
    EXPECT_EQ(half->voices[0].GetLoopCount(), kAudioLoopForever);
    EXPECT_EQ(half->startPending, 1);
    EXPECT_FLOAT_EQ(half->fadeTime, 1.5f);

    refB.key = 22;
    MusicEmitter* both = Resolved();
    both->Start(false, 0.5f);
    EXPECT_EQ(both->voices[0].GetSample(), &sampleA);
    EXPECT_EQ(both->voices[1].GetSample(), &sampleB);
    EXPECT_EQ(both->voices[1].GetLoopCount(), 0);
}

TEST_F(MusicEmitterTest, ResumingNeedsBothVoicesPausedAndKeepsTheFirstFade) {
    MusicEmitter* emitter = Resolved();
    emitter->Start(false, 0.0f);
    emitter->startPending = 0;  // the client started it
    emitter->voices[0].Play(0.0f);
    emitter->voices[1].Play(0.0f);
    emitter->voices[0].Pause(0.2f);
    emitter->SetPaused(false, 3.0f);
    EXPECT_EQ(emitter->startPending, 0) << "one voice still plays";
    EXPECT_FLOAT_EQ(emitter->fadeTime, 0.0f);

    emitter->SetPaused(true, 0.7f);
    EXPECT_TRUE(emitter->voices[1].IsPaused());
    EXPECT_FLOAT_EQ(emitter->voices[1].GetLastFade(), 0.7f);
    emitter->SetPaused(false, 2.0f);
    EXPECT_EQ(emitter->startPending, 1);
    EXPECT_FLOAT_EQ(emitter->fadeTime, 2.0f);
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
    const Case cases[] = {{0, 0, false, false}, {1, 0, false, false}, {1, 1, true, true},
                          {2, 1, true, false},  {1, 2, true, false},  {2, 2, true, false}};
    MusicEmitter* emitter = Resolved();
    for (const Case& c : cases) {
        first.playState = c.a;
        second.playState = c.b;
        EXPECT_EQ(emitter->SourcesStarted(), c.started) << c.a << "," << c.b;
        EXPECT_EQ(emitter->SourcesAccepted(), c.accepted) << c.a << "," << c.b;
    }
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
    emitter->Stop();
    EXPECT_EQ(emitter->voices[0].GetSample(), nullptr);
    EXPECT_EQ(emitter->voices[1].GetSample(), nullptr);
    EXPECT_EQ(first.playState, kSoundNothingRequested);
}

TEST_F(MusicEmitterTest, ClientStateIsPausedAndResetTogether) {
    EXPECT_TRUE(MusicEmitter::IsClientRunning());
    MusicEmitter::PauseClient();
    EXPECT_FALSE(MusicEmitter::IsClientRunning());
    MusicEmitter::GetClient()->state.second = 1;
    MusicEmitter::ResetClient();
    EXPECT_TRUE(MusicEmitter::IsClientRunning());
    EXPECT_EQ(MusicEmitter::GetClient()->state.second, 0);
    MusicEmitter::DestroyClient();
    EXPECT_EQ(MusicEmitter::GetClient(), nullptr);
    EXPECT_FALSE(MusicEmitter::IsClientRunning());
}

}  // namespace
