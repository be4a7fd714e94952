// The Cinematics service: its sound clients, the manager's update and the playing query.

#include <gtest/gtest.h>

#include <cstring>

#include "audio/GSAudio.h"
#include "qvAudio/qvAudioHeap.h"
#include "qvAudio/qvAudioSpatialPipeline.h"
#include "qvAudio/qvAudioStereoPipeline.h"
#include "scenaric/GSCinematics.h"
#include "scenaric/MngCinematics.h"
#include "scenaric/MusicEmitter.h"
#include "scenaric/SCCinematic.h"
#include "scenaric/SCSoundEmitter.h"
#include "scenaric/SC_VoiceEmiter.h"

namespace {

// A listed cut-scene that counts the updates the manager gives it.
class CountingCinematic : public SCCinematic {
public:
    // Update is replaced without calling the base, so no cinematic file is needed and the counter
    // shows just what the manager passed on.
    CountingCinematic() : SCCinematic("counting") {}
    void Update(void*, float dt, float t) override {
        ++updates;
        lastT = t;
    }
    int updates = 0;
    float lastT = 0.0f;
};

void AddDescription(const char* name) {
    GSAudioClientDesc desc;
    strncpy(desc.name, name, sizeof desc.name - 1);
    strncpy(desc.output, "Output", sizeof desc.output - 1);
    ASSERT_TRUE(GetAudioService().AddClient(desc));
}

// Gives the audio service a heap and three client descriptions, and checks after each test that
// the pipelines built from them were released. The services are shared by the whole program, so
// the tables are reset on both sides of a test.
class CinematicsService : public ::testing::Test {
protected:
    void SetUp() override {
        // The heap has to exist before a pipeline is asked for. The same static block is set up
        // again for each test, so nothing from an earlier one may still point into it.
        qvAudioHeapInit(heapMemory, sizeof heapMemory);  // the pipelines are built in it
        GetAudioService().ResetTables();
        AddDescription("ClientVehicle");
        AddDescription("ClientCinematicMusic");
        AddDescription("ClientCinematicVoice");
    }
    void TearDown() override {
        GetAudioService().ResetTables();
        // Counted after the tables are reset but before the heap is detached, as its figures would
        // mean nothing afterwards.
        EXPECT_EQ(qvAudioHeapUsedBytes(), 0u) << "every pipeline was given back";
        qvAudioHeapInit(nullptr, 0);
    }
    alignas(128) static inline uint8_t heapMemory[256 * 1024];
    // Refers to the one shared service, so a value set on it in one test is still there in the
    // next unless Init or Term changes it.
    GSCinematics& service = GetCinematicsService();
};

TEST_F(CinematicsService, InitTakesTheMusicAndVoiceClientsAndTermGivesThemBack) {
    // The request and the load are put in a busy state and the music is switched off beforehand,
    // so the checks below prove that Init reset them and didn't just find them idle.
    SC_VoiceEmiter::requests[3].state = kVoiceReady;
    SCStreamedSoundEmitter::loads[15].state = 2;
    service.musicEnabled = false;
    ASSERT_TRUE(service.Init(nullptr));
    EXPECT_TRUE(service.musicEnabled);
    EXPECT_EQ(service.application, nullptr);
    ASSERT_NE(g_cinematicMusicClient, nullptr);
    ASSERT_NE(SC_VoiceEmiter::GetPipeline(), nullptr);
    EXPECT_STREQ(g_cinematicMusicClient->pipeline->GetOutputNode()->GetName(), "ClientCinematicMusic");
    EXPECT_STREQ(SC_VoiceEmiter::GetPipeline()->GetOutputNode()->GetName(), "ClientCinematicVoice");
    EXPECT_EQ(SC_VoiceEmiter::requests[3].state, kVoiceIdle);
    EXPECT_EQ(SCStreamedSoundEmitter::loads[15].state, 0);

    // Both pipelines are remembered here because Term sets the globals to null, and their use
    // counts still have to be looked up afterwards.
    const qvAudioPipeline* music = g_cinematicMusicClient->pipeline;
    const qvAudioPipeline* voice = SC_VoiceEmiter::GetPipeline();
    service.Term();
    EXPECT_EQ(g_cinematicMusicClient, nullptr);
    EXPECT_EQ(SC_VoiceEmiter::GetPipeline(), nullptr);
    EXPECT_EQ(GetAudioService().GetPipelineUseCount(music), 0);
    EXPECT_EQ(GetAudioService().GetPipelineUseCount(voice), 0);
    EXPECT_TRUE(service.musicEnabled);  // never cleared by the service
}

// Pipelines are counted by holder. The test takes the music one first (1), Init takes the same one
// again (2), Term gives back only its own share (1), and the last release ends it (0).
TEST_F(CinematicsService, AClientAnotherUserHoldsSurvivesTerm) {
    GSAudio& audio = GetAudioService();
    qvAudioStereoPipeline* held = audio.GetStereoPipeline("ClientCinematicMusic");
    ASSERT_NE(held, nullptr);
    ASSERT_TRUE(service.Init(nullptr));
    ASSERT_NE(g_cinematicMusicClient, nullptr);
    EXPECT_EQ(g_cinematicMusicClient->pipeline, held);  // the same pipeline, one more holder
    EXPECT_EQ(audio.GetPipelineUseCount(held), 2);
    service.Term();
    EXPECT_EQ(g_cinematicMusicClient, nullptr);
    EXPECT_EQ(audio.GetPipelineUseCount(held), 1);
    EXPECT_STREQ(held->GetOutputNode()->GetName(), "ClientCinematicMusic");  // still alive for its holder
    audio.ReleasePipeline(held);
    EXPECT_EQ(audio.GetPipelineUseCount(held), 0);
}

// Term must cope with clients that were never taken, leaving both globals null.
TEST_F(CinematicsService, TermBeforeInitLeavesBothGlobalsNull) {
    service.Term();
    EXPECT_EQ(g_cinematicMusicClient, nullptr);
    EXPECT_EQ(SC_VoiceEmiter::GetPipeline(), nullptr);
}

// The manager publishes itself in g_mngCinematics when it is built and clears it when destroyed,
// and the service looks there at each update. The calls before and after the inner scope must do
// nothing.
TEST_F(CinematicsService, UpdateRunsTheManagerOnlyWhileOneExists) {
    service.Update(0.1f, 1.0f);  // none: nothing to run
    // Declared outside the scope, so it outlives the manager that holds a pointer to it.
    CountingCinematic cinematic;
    {
        MngCinematics manager;
        EXPECT_EQ(g_mngCinematics, &manager);
        ASSERT_TRUE(manager.AddCinematic(&cinematic));
        service.Update(0.1f, 2.0f);
        EXPECT_EQ(cinematic.updates, 1);
        EXPECT_FLOAT_EQ(cinematic.lastT, 2.0f);
        manager.RemoveCinematic(&cinematic);
    }
    EXPECT_EQ(g_mngCinematics, nullptr);
    service.Update(0.1f, 3.0f);
}

// Goes through all twelve combinations of the query without a manager. The lock is checked at the
// end because the early answer must release it too.
TEST_F(CinematicsService, NothingPlaysWithoutAManager) {
    for (int32_t mode : {0, 1, 2}) {
        for (bool pending : {false, true}) {
            for (bool alternate : {false, true}) {
                EXPECT_FALSE(service.IsCinematicPlaying(mode, pending, alternate)) << mode << pending << alternate;
            }
        }
    }
    EXPECT_FALSE(service.lock.IsLocked());
}

// One query and the two slots it meets. All other slots stay at their defaults, and `first` sits
// at the lower index, so it is examined before `second`.
struct PlayingCase {
    const char* what;
    CCinematicSlot first;
    CCinematicSlot second;
    int32_t mode;
    bool pendingRequired;
    bool alternate;
    bool expected;
};

class CinematicsPlaying : public CinematicsService, public ::testing::WithParamInterface<PlayingCase> {};

// Writes the slots directly, without real cut-scenes, so the outcome depends on the slot values
// and the query alone. The gap between slots 2 and 9 makes the search pass over empty ones.
TEST_P(CinematicsPlaying, TheFirstMatchingCinematicDecides) {
    const PlayingCase& c = GetParam();
    MngCinematics manager;
    manager.slots[2] = c.first;
    manager.slots[9] = c.second;
    EXPECT_EQ(service.IsCinematicPlaying(c.mode, c.pendingRequired, c.alternate), c.expected) << c.what;
    EXPECT_FALSE(service.lock.IsLocked());
}

// Only its address is used: a slot with a pointer that isn't null counts as having music.
int g_music = 0;
// A slot's values are, in order: active, alternate, the flag that modes 1 and 2 test, the music
// pointer and the number of pending sounds.
const CCinematicSlot kIdle{};
const CCinematicSlot kActive{true, false, false, nullptr, 0};
const CCinematicSlot kActiveFlagged{true, false, true, nullptr, 0};
const CCinematicSlot kAlternateOnly{false, true, false, nullptr, 0};
const CCinematicSlot kWithMusic{true, false, false, &g_music, 0};
const CCinematicSlot kWithSounds{true, false, true, nullptr, 2};

// A slot that fails the mode or isn't active is passed over, but the first that fits settles the
// answer. So in "first found has no work" the plain slot at 2 gives false, although the one at 9
// has music. Mode 0 accepts either flag, 1 needs it set, 2 needs it clear, and 3 matches nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, CinematicsPlaying,
    ::testing::Values(PlayingCase{"none active", kIdle, kIdle, 0, false, false, false},
                      PlayingCase{"any mode", kActive, kIdle, 0, false, false, true},
                      PlayingCase{"mode 1 wants the flag", kActive, kIdle, 1, false, false, false},
                      PlayingCase{"mode 1 finds a flagged one later", kActive, kActiveFlagged, 1, false, false, true},
                      PlayingCase{"mode 2 wants it clear", kActiveFlagged, kIdle, 2, false, false, false},
                      PlayingCase{"mode 2", kActiveFlagged, kActive, 2, false, false, true},
                      PlayingCase{"alternate not asked", kAlternateOnly, kIdle, 0, false, false, false},
                      PlayingCase{"alternate asked", kAlternateOnly, kIdle, 0, false, true, true},
                      PlayingCase{"first found has no work", kActive, kWithMusic, 0, true, false, false},
                      PlayingCase{"music counts as work", kWithMusic, kIdle, 0, true, false, true},
                      PlayingCase{"pending sounds count", kWithSounds, kIdle, 1, true, false, true},
                      PlayingCase{"unknown mode", kActive, kActiveFlagged, 3, false, false, false}));

}  // namespace
