// The audio service's client pipelines: one spatial pipeline a client, shared by its requests and
// counted, destroyed with its sources by the last release; an unknown client name builds nothing.

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "audio/GSAudio.h"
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

}  // namespace
