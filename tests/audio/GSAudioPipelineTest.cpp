// The audio service's client pipelines: one spatial pipeline a client, shared by its requests and
// counted, destroyed with its sources by the last release; an unknown client name builds nothing.

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "audio/GSAudio.h"
#include "audio/GSAudioClientPipeline.h"
#include "qvAudio/qvAudioHeap.h"
#include "qvAudio/qvAudioSpatialPipeline.h"

namespace {

class AudioPipelines : public ::testing::Test {
protected:
    void SetUp() override {
        memory.assign(1 << 20, 0);
        qvAudioHeapInit(memory.data(), memory.size());
        audio.ResetTables();
        GSAudioClientDesc desc;
        snprintf(desc.name, sizeof desc.name, "%s", "ClientVehicle");
        desc.volume = 0.8f;
        ASSERT_TRUE(audio.AddClient(desc));
    }
    void TearDown() override {
        audio.ResetTables();
        EXPECT_EQ(qvAudioHeapUsedBytes(), 0u) << "everything went back to the heap";
        qvAudioHeapInit(nullptr, 0);
    }
    int32_t PipelinesInUse() const {
        int32_t n = 0;
        for (const GSAudioPipelineUse& use : audio.pipelineUses) {
            n += use.pipeline ? 1 : 0;
        }
        return n;
    }
    std::vector<uint8_t> memory;
    GSAudio audio;
};

TEST_F(AudioPipelines, AClientsSpatialPipelineIsSharedAndCounted) {
    qvAudioSpatialPipeline* first = audio.GetSpatialPipeline("ClientVehicle");
    ASSERT_NE(first, nullptr);
    EXPECT_FLOAT_EQ(first->GetOutputNode()->volume, 0.8f) << "the client's volume";
    EXPECT_EQ(audio.GetSpatialPipeline("ClientVehicle"), first);
    EXPECT_EQ(audio.GetPipelineUseCount(first), 2);
    EXPECT_EQ(PipelinesInUse(), 1);
    ASSERT_NE(first->CreateEmitter(), nullptr);
    audio.ReleasePipeline(first);
    EXPECT_EQ(audio.GetPipelineUseCount(first), 1);
    audio.ReleasePipeline(first);
    EXPECT_EQ(PipelinesInUse(), 0);
    EXPECT_EQ(qvAudioHeapUsedBytes(), 0u) << "the pipeline and its emitter were destroyed";
}

TEST_F(AudioPipelines, AnUnknownClientNameBuildsNothing) {
    for (const char* name : {"ClientNobody", "", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(audio.GetSpatialPipeline(name), nullptr) << (name ? name : "null");
    }
    EXPECT_EQ(PipelinesInUse(), 0);
    EXPECT_EQ(qvAudioHeapUsedBytes(), 0u);
}

// A paused client's pipeline halves its way down to a hundredth of its target and then pauses its node
// (within 1 % of that lowered target: from above it never passes below 0.01); played again it climbs
// back from where it stopped.
TEST_F(AudioPipelines, APausedClientComesDownAndStops) {
    auto* pipeline = static_cast<GSAudioClientPipeline*>(audio.GetSpatialPipeline("ClientVehicle"));
    ASSERT_NE(pipeline, nullptr);
    pipeline->SetClientState(1.0f, true, false);
    float volume = pipeline->GetSmoothedVolume();
    int32_t passes = 0;
    while (!pipeline->GetOutputNode()->paused.load() && passes < 100) {
        qvAudioProcessContext context;
        pipeline->Pass(context);
        const float expected = GSAudioClientPipeline::ComputeClientVolume(volume, 0.01f);
        EXPECT_FLOAT_EQ(pipeline->GetSmoothedVolume(), expected) << "pass " << passes;
        EXPECT_FLOAT_EQ(pipeline->GetOutputNode()->volume.load(), expected);
        volume = expected;
        ++passes;
    }
    // 0.99 / 2^14 is the first gap within 1 % of 0.01: 14 passes, 0.15 s of mixing.
    EXPECT_EQ(passes, 14) << "the node pauses once the volume is within 1 % of 0.01";
    EXPECT_GE(volume, 0.01f) << "from above";
    pipeline->SetClientState(1.0f, false, false);
    EXPECT_FALSE(pipeline->GetOutputNode()->paused.load()) << "played again at once";
    qvAudioProcessContext context;
    pipeline->Pass(context);
    EXPECT_FLOAT_EQ(pipeline->GetSmoothedVolume(), (volume + 1.0f) * 0.5f) << "from where it stopped";
    audio.ReleasePipeline(pipeline);
}

TEST_F(AudioPipelines, AMutedClientMutesItsNodeOnceDown) {
    auto* pipeline = static_cast<GSAudioClientPipeline*>(audio.GetSpatialPipeline("ClientVehicle"));
    ASSERT_NE(pipeline, nullptr);
    pipeline->SetClientState(0.5f, false, true);
    for (int32_t pass = 0; pass < 12; ++pass) {
        qvAudioProcessContext context;
        pipeline->Pass(context);
    }
    EXPECT_TRUE(pipeline->GetOutputNode()->muted.load());
    EXPECT_FALSE(pipeline->GetOutputNode()->paused.load());
    EXPECT_NEAR(pipeline->GetSmoothedVolume(), 0.005f, 0.0005f);
    audio.ReleasePipeline(pipeline);
}

// The mixers' volumes multiply up the parent chain; a disabled mixer gives neither volume nor mute.
TEST_F(AudioPipelines, AMixerChainsVolumeAndMute) {
    GSAudioMixerDesc master{"MixerMaster", "Output", 0.5f, true, false};
    GSAudioMixerDesc vehicle{"MixerVehicle", "MixerMaster", 0.8f, true, false};
    GSAudioMixerDesc off{"MixerOff", "MixerVehicle", 0.1f, false, true};
    ASSERT_TRUE(audio.AddMixer(master) && audio.AddMixer(vehicle) && audio.AddMixer(off));
    EXPECT_FLOAT_EQ(audio.GetMixerVolume(audio.FindMixer("MixerVehicle")), 0.4f);
    EXPECT_FLOAT_EQ(audio.GetMixerVolume(audio.FindMixer("MixerOff")), 0.4f) << "disabled: no volume";
    EXPECT_FALSE(audio.IsMixerMuted(audio.FindMixer("MixerOff"))) << "disabled: no mute";
    audio.FindMixer("MixerMaster")->muted = true;
    EXPECT_TRUE(audio.IsMixerMuted(audio.FindMixer("MixerOff"))) << "a muted parent";
    EXPECT_FLOAT_EQ(audio.GetMixerVolume(nullptr), 1.0f) << "the main output";
}

}  // namespace
