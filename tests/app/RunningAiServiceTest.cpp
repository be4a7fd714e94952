// "Service : AI" in the running game on the sample data: its start reads the shipped (enciphered)
// "AIConfig.xml" and "AIBotPers.xml" and takes the island's road network; in FREE RIDE its frame runs
// the fifteen steps in order, once a frame, and none past the gate before the network is loaded; the
// scenaric service's events reach it.

#include <gtest/gtest.h>

#include <vector>

#include "ai/GS_AI.h"
#include "app/GGameApplication.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"

#include "scenaric/GServiceScenaric.h"

#include "RunningGameFixture.h"
#include "SharedGameRun.h"

namespace {

constexpr int32_t kFramesWatched = 20;

struct StepLog {
    std::vector<int32_t> steps;
    bool loadedAtEveryGatePass = true;
};
StepLog g_log;

// An AI part that counts the scenaric events the AI's listener hands it.
struct CountingPart : SCEventListener {
    void OnScenaricEvent(const SCEvent& event) override { heard += event.type == 0 && event.value == 7 ? 1 : 0; }
    int32_t heard = 0;
};

class AiWatchingService : public SharedRunWatcher {
public:
    const char* GetName() override { return "Test : AI"; }
    bool Init(GApplication* app) override {
        GService::Init(app);
        g_log = StepLog{};
        GS_AI::SetStepRecorder([](int32_t step, float) {
            g_log.steps.push_back(step);
            if (step == 3 && !GetAIService().IsRoadNetworkLoaded()) {
                g_log.loadedAtEveryGatePass = false;
            }
        });
        return true;
    }
    void Term() override {
        GS_AI::SetStepRecorder(nullptr);
        GService::Term();
    }
    void Update(float, float) override {
        GS_AI& ai = GetAIService();
        if (frames == 0) {
            configLoaded = ai.configLoaded;
            botPersLoaded = ai.botPersLoaded;
            zone0_901 = ai.config.GetZoneFrequency(0, 901);
            zone0_902 = ai.config.GetZoneFrequency(0, 902);
            hardcodedZones = ai.config.hardcodedZoneCount;
            chaseMax = ai.botPers.records[AiBotPers::Index(2, 0, 1)].chase_distance_max;
            roadsLoaded = ai.IsRoadNetworkLoaded();
            roadEntries = ai.roadObjects.GetRoadEntryCount();
            // A scenaric event reaches the AI's parts through the game's scenaric service.
            CountingPart part;
            if (ai.eventListener.Add(&part)) {
                GetScenaricService().SendEvent(SCEvent{0, 7});
                ai.eventListener.Remove(&part);
            }
            scenaricEventsHeard = part.heard;
        }
        if (++frames >= kFramesWatched) {
            GameModeSetQuitRequested(true);
        }
    }

    int32_t frames = 0;
    bool configLoaded = false;
    bool botPersLoaded = false;
    float zone0_901 = 0.0f;
    float zone0_902 = 0.0f;
    int32_t hardcodedZones = 0;
    float chaseMax = 0.0f;
    bool roadsLoaded = false;
    int32_t roadEntries = 0;
    int32_t scenaricEventsHeard = 0;
};

const int32_t kAiWatching = SampleFreeRideRun().Join<AiWatchingService>();

using RunningAiServiceTest = SampleGameFixture;

TEST_F(RunningAiServiceTest, TheServiceReadsTheShippedFilesAndRunsItsFrameInOrder) {
    const SharedGameRun& run = SampleFreeRideRun().Start();
    ASSERT_FALSE(run.StartFailed());
    const AiWatchingService& seen = run.Seen<AiWatchingService>(kAiWatching);
    EXPECT_TRUE(seen.configLoaded) << "\"DataBase/AIConfig.xml\"";
    EXPECT_TRUE(seen.botPersLoaded) << "\"DataBase/AIBotPers.xml\"";
    EXPECT_FLOAT_EQ(seen.zone0_901, 1.0f);
    EXPECT_FLOAT_EQ(seen.zone0_902, 1.0f);
    EXPECT_EQ(seen.hardcodedZones, 16) << "the island's sectors";
    EXPECT_FLOAT_EQ(seen.chaseMax, 1000.0f);
    EXPECT_TRUE(seen.roadsLoaded);
    EXPECT_GT(seen.roadEntries, 0);
    EXPECT_EQ(seen.scenaricEventsHeard, 1) << "the AI listens to the scenaric service";
    EXPECT_GE(seen.frames, kFramesWatched);
    // Every frame that passed the gate ran steps 1 to 15 in order, once.
    ASSERT_FALSE(g_log.steps.empty());
    EXPECT_TRUE(g_log.loadedAtEveryGatePass);
    int32_t full = 0;
    for (size_t i = 0; i < g_log.steps.size();) {
        ASSERT_EQ(g_log.steps[i], 1) << "a frame starts at step 1 (entry " << i << ")";
        ASSERT_LT(i + 1, g_log.steps.size());
        ASSERT_EQ(g_log.steps[i + 1], 2);
        if (i + 2 == g_log.steps.size() || g_log.steps[i + 2] == 1) {
            i += 2;  // stopped at the gate
            continue;
        }
        for (int32_t step = 3; step <= kAiUpdateStepCount; ++step) {
            ASSERT_EQ(g_log.steps[i + static_cast<size_t>(step) - 1], step) << "frame at entry " << i;
        }
        ++full;
        i += kAiUpdateStepCount;
    }
    EXPECT_GE(full, kFramesWatched - 2);
}

}  // namespace
