// The audio hooks: every mono and spatial client pipeline is a client of "Service : Subtitles" from
// its construction to its destruction; stereo pipelines are not.

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "app/GServiceHooks.h"
#include "audio/GSAudio.h"
#include "audio/GSAudioClientPipeline.h"
#include "flash/GSSubtitles.h"
#include "qvAudio/qvAudioHeap.h"
#include "qvAudio/qvAudioMonoPipeline.h"
#include "qvAudio/qvAudioSpatialPipeline.h"
#include "qvAudio/qvAudioStereoPipeline.h"

namespace {

// The fixture owns the memory behind the audio heap, so pipelines a test creates must be gone
// before the fixture is. The services it fills are process-wide, which is why it empties them both
// before and after each test.
class AudioHooksTest : public ::testing::Test {
protected:
    void SetUp() override {
        memory.assign(1 << 20, 0);
        qvAudioHeapInit(memory.data(), memory.size());
        GSAudio& audio = GetAudioService();
        // The tables are emptied before the three clients are added, so a client left by an
        // earlier test cannot take a place or a name.
        audio.ResetTables();
        for (const char* name : {"ClientVoicePassenger", "ClientCinematicVoice", "ClientMenuMusic"}) {
            GSAudioClientDesc desc;
            snprintf(desc.name, sizeof desc.name, "%s", name);
            ASSERT_TRUE(audio.AddClient(desc));
        }
        // With the list empty before the hooks go in, the counts in the test come from its own
        // pipelines alone.
        ClearSubtitles();
        InstallAudioHooks();
    }
    // The order matters: the tables are reset while the heap is still attached, the used bytes are
    // then checked for a leak, and only after that is the heap taken off the fixture's memory.
    void TearDown() override {
        GSAudioClientPipeline::createdHook = nullptr;
        GSAudioClientPipeline::destroyedHook = nullptr;
        GetAudioService().hooks = GSAudioHooks{};
        GetAudioService().ResetTables();
        EXPECT_EQ(qvAudioHeapUsedBytes(), 0u);
        qvAudioHeapInit(nullptr, 0);
        ClearSubtitles();
    }
    static void ClearSubtitles() {
        GSSubtitles& subtitles = GetSubtitlesService();
        for (void*& client : subtitles.clients) {
            client = nullptr;
        }
        subtitles.clientCount = 0;
    }
    // Looks through the first clientCount slots and compares addresses without reading the object,
    // so it may also be asked about a client that has already been destroyed.
    static bool IsSubtitleClient(const void* object) {
        const GSSubtitles& subtitles = GetSubtitlesService();
        for (int32_t i = 0; i < subtitles.clientCount; ++i) {
            if (subtitles.clients[i] == object) {
                return true;
            }
        }
        return false;
    }
    std::vector<uint8_t> memory;
};

TEST_F(AudioHooksTest, MonoAndSpatialPipelinesAreSubtitleClientsWhileTheyLive) {
    GSAudio& audio = GetAudioService();
    GSSubtitles& subtitles = GetSubtitlesService();
    qvAudioMonoPipeline* mono = audio.GetMonoPipeline("ClientVoicePassenger");
    qvAudioSpatialPipeline* spatial = audio.GetSpatialPipeline("ClientCinematicVoice");
    qvAudioStereoPipeline* stereo = audio.GetStereoPipeline("ClientMenuMusic");
    ASSERT_NE(mono, nullptr);
    ASSERT_NE(spatial, nullptr);
    ASSERT_NE(stereo, nullptr);
    // The client objects are looked up while their pipelines live; after the releases these
    // pointers serve only as addresses to search for.
    const GSAudioClientPipeline* monoClient = audio.FindClientPipeline(mono);
    const GSAudioClientPipeline* spatialClient = audio.FindClientPipeline(spatial);
    const GSAudioClientPipeline* stereoClient = audio.FindClientPipeline(stereo);
    EXPECT_EQ(subtitles.clientCount, 2);
    EXPECT_TRUE(IsSubtitleClient(monoClient));
    EXPECT_TRUE(IsSubtitleClient(spatialClient));
    EXPECT_FALSE(IsSubtitleClient(stereoClient));

    EXPECT_EQ(audio.GetSpatialPipeline("ClientCinematicVoice"), spatial);  // shared: no second client
    EXPECT_EQ(subtitles.clientCount, 2);
    // Two gets of the same name made two uses, so the first release leaves the client registered
    // and the second one ends it.
    audio.ReleasePipeline(spatial);
    EXPECT_TRUE(IsSubtitleClient(spatialClient)) << "still used once";
    audio.ReleasePipeline(spatial);
    EXPECT_FALSE(IsSubtitleClient(spatialClient));
    EXPECT_TRUE(IsSubtitleClient(monoClient));
    audio.ReleasePipeline(mono);
    audio.ReleasePipeline(stereo);
    EXPECT_EQ(subtitles.clientCount, 0);
}

}  // namespace
