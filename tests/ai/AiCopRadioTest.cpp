// The police manager's radio and road blocks: the voice table, the 30 s before a file plays again, the
// lines of the events and what follows them, the clock going back, and the road block's offsets.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ai/AiCopMng.h"
#include "ai/AiGameHooks.h"
#include "ai/AiPool.h"
#include "ai/GS_AI.h"
#include "cars/CarPoliceSettings.h"
#include "cars/CarState.h"
#include "cars/CarUpdateHooks.h"
#include "cars/GServiceCarState.h"
#include "frame/GApplication.h"
#include "frame/GameModeNames.h"
#include "player/CPlayerData.h"
#include "player/GServicePlayerData.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvPhysVehicle/qvPhysVehicle.h"

namespace {

class AiCopRadioTest : public ::testing::Test {
protected:
    void SetUp() override { Clear(); }
    void TearDown() override {
        Clear();
        police.active = 0;
        GetCarStateService().publishedPlayer = nullptr;  // no other test finds this player car
    }
    void Clear() {
        police = AiCopMng{};
        police.Reset();
        police.active = 1;
        GetCarPoliceSettings() = CarPoliceSettings{};
        SetAiGameHooks(AiGameHooks{});
        GetAIService().config.PoliceMaxCount = 3;
        AiPool& pool = GetAiPool();
        pool.policeSwitch = true;
        pool.policeDensity = 1.0f;
        pool.activeCount = 0;
        for (int32_t& n : pool.listCounts) {
            n = 0;
        }
        cars.publishedPlayer = &cars.cars[0];
        cars.cars[0].infringement.Init();
        CarSetGameClock(1000.0f);
    }
    // The normal channel's voice ends: it is given back and the next line starts.
    void EndNormalVoice() {
        police.normalVoice.holdsSample = true;
        police.normalVoice.playing = false;
        police.FinishVoices();
    }
    CarInfringement& Record() { return cars.cars[0].infringement; }

    GServiceCarState& cars = GetCarStateService();
    AiCopMng& police = GetAiCopMng();
};

TEST_F(AiCopRadioTest, VoiceTable) {
    EXPECT_STREQ(AiCopVoiceFile(0), "V_F_Police_Dispatcher_001.wav");
    EXPECT_STREQ(AiCopVoiceFile(45), "V_F_Police_Dispatcher_046.wav");
    EXPECT_STREQ(AiCopVoiceFile(46), "V_M_Police_Car1_001.wav");
    EXPECT_STREQ(AiCopVoiceFile(58), "V_M_Police_Car3_002.wav");
    EXPECT_STREQ(AiCopVoiceFile(59), "V_F_Police_Dispatcher_050.wav");
    EXPECT_STREQ(AiCopVoiceFile(75), "V_F_Police_Dispatcher_056.wav");
    EXPECT_STREQ(AiCopVoiceFile(93), "V_M_Police_Car3_011.wav");
    EXPECT_EQ(AiCopVoiceFile(-1), nullptr);
    EXPECT_EQ(AiCopVoiceFile(94), nullptr);
    EXPECT_EQ(AiCopMng::SuspectVoice("ZZZ", false), kCopVoiceUnknownCar);
    EXPECT_EQ(AiCopMng::SuspectVoice("ZZZ", true), kCopVoiceUnknownBike);
}

// The normal channel refuses a file heard less than 30 s ago, the file just played and any file while
// it holds one; a refused road-block line still lets the block appear. The priority channel refuses
// only while it holds a file.
TEST_F(AiCopRadioTest, CooldownAndRefusals) {
    ASSERT_TRUE(police.PlayVoice(60, false));
    EXPECT_EQ(police.voiceLastPlayed[60], 1000.0f);
    EXPECT_EQ(police.normalVoice.last, 60);
    EXPECT_FALSE(police.normalVoice.loading) << "no such file here: the channel stays idle";
    EXPECT_FALSE(police.PlayVoice(60, false)) << "the file just played";
    CarSetGameClock(1029.9f);
    EXPECT_FALSE(police.PlayVoice(60, false));
    ASSERT_TRUE(police.PlayVoice(61, false));
    CarSetGameClock(1031.0f);
    EXPECT_TRUE(police.PlayVoice(60, false)) << "30 s later, another file in between";

    police.normalVoice.holdsSample = true;
    EXPECT_FALSE(police.PlayVoice(1, false)) << "the channel holds a file";
    EXPECT_TRUE(police.PlayVoice(2, true)) << "the priority channel is free";
    police.priorityVoice.holdsSample = true;
    EXPECT_FALSE(police.PlayVoice(3, true));
    police.normalVoice.holdsSample = police.priorityVoice.holdsSample = false;

    for (int32_t line : {kCopVoiceRoadBlock, kCopVoiceRoadBlockAnswer}) {
        SCOPED_TRACE(line);
        police.roadBlockCleared = false;
        police.voiceLastPlayed[line] = CarGameClock() - 1.0f;
        EXPECT_FALSE(police.PlayVoice(line, false));
        EXPECT_TRUE(police.roadBlockCleared);
    }
}

// A file asked for while another still loads on the channel supersedes it: the earlier load's
// completion is dropped with its own buffer, the later file plays under its own name and its line
// follows (a road block's request then its answer).
TEST_F(AiCopRadioTest, ALaterFileSupersedesALoadingOne) {
    struct Case {
        bool priority;
        int32_t first, second;
        int32_t next;  // the line after the second on the normal channel (-1: none)
    };
    const Case cases[] = {{false, 60, kCopVoiceRoadBlock, kCopVoiceRoadBlockAnswer}, {false, 46, 61, -1}, {true, 2, 3, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "priority " << c.priority << ", " << c.first << " then " << c.second);
        Clear();
        AiCopVoiceChannel& channel = c.priority ? police.priorityVoice : police.normalVoice;
        ASSERT_TRUE(police.PlayVoice(c.first, c.priority));
        const uint32_t firstLoad = channel.load;
        // As a file that exists: its load is pending, its buffer the request's.
        auto* firstBuffer = static_cast<uint8_t*>(qvMemAlloc(16));
        channel.loading = channel.wanted = true;
        channel.buffer = firstBuffer;
        ASSERT_TRUE(police.PlayVoice(c.second, c.priority)) << "the channel holds no file yet";
        EXPECT_NE(channel.load, firstLoad);
        EXPECT_EQ(channel.buffer, nullptr) << "the first file's buffer stays its request's";
        EXPECT_EQ(channel.last, c.second);
        channel.loading = channel.wanted = true;
        channel.buffer = static_cast<uint8_t*>(qvMemAlloc(16));

        police.OnVoiceLoaded(c.priority, true, firstLoad, firstBuffer);  // freed there (LeakSanitizer)
        EXPECT_EQ(channel.superseded, 1);
        EXPECT_TRUE(channel.loading) << "the later load still pending";
        EXPECT_FALSE(channel.holdsSample);
        EXPECT_FALSE(channel.playing);

        police.OnVoiceLoaded(c.priority, true);
        EXPECT_TRUE(channel.playing);
        const std::string file = AiCopVoiceFile(c.second);
        EXPECT_EQ(channel.label, file.substr(0, file.find('.')));
        if (!c.priority) {
            police.roadBlockCleared = false;
            police.FinishVoices();  // no audio client here: the voice has ended
            EXPECT_EQ(police.normalVoice.last, c.next < 0 ? c.second : c.next);
        }
        police.CancelVoices();
    }
    Clear();
}

// A road block's line that will not play, or after which nothing follows, lets the block stand at once:
// superseded while it loads (the next unit's line), dropped by its load, its file missing. A line
// cancelled (the mode leaving, an arrest) does not; nor does another line superseded.
TEST_F(AiCopRadioTest, TheRoadBlockNeverWaitsForALineThatWillNotPlay) {
    enum What { kSuperseded, kLoadFailed, kCancelled, kMissingFile };
    struct Case {
        int32_t line;
        What what;
        bool cleared;
    };
    const Case cases[] = {
        {kCopVoiceRoadBlock, kSuperseded, true},        {kCopVoiceRoadBlockAnswer, kSuperseded, true},
        {kCopVoiceRoadBlock, kLoadFailed, true},        {kCopVoiceRoadBlock, kCancelled, false},
        {kCopVoiceRoadBlock, kMissingFile, true},       {60, kSuperseded, false},
        {60, kLoadFailed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "line " << c.line << ", case " << c.what);
        Clear();
        AiCopVoiceChannel& channel = police.normalVoice;
        ASSERT_TRUE(police.PlayVoice(c.line, false));
        if (c.what != kMissingFile) {
            police.roadBlockCleared = false;
            channel.loading = channel.wanted = true;  // as a file that exists: its load is pending
        }
        switch (c.what) {
            case kSuperseded: ASSERT_TRUE(police.PlayVoice(51, false)); break;
            case kLoadFailed: police.OnVoiceLoaded(false, false); break;
            case kCancelled:
                police.CancelVoices();
                police.OnVoiceLoaded(false, true);
                break;
            case kMissingFile: break;  // no file here: its load failed at once
        }
        EXPECT_EQ(police.roadBlockCleared, c.cleared);
    }
    Clear();
}

// A stamp later than the clock starts the file's cooldown over; the clock going back moves every stamp
// and the unit-report time with it.
TEST_F(AiCopRadioTest, ClockGoingBack) {
    police.voiceLastPlayed[5] = 2000.0f;
    EXPECT_TRUE(police.PlayVoice(5, false)) << "elapsed is then the clock";
    police.normalVoice.last = -1;

    police.lastClock = 1000.0f;
    police.voiceLastPlayed[7] = 990.0f;
    police.lastUnitReportTime = 995.0f;
    CarSetGameClock(400.0f);
    police.Update();
    EXPECT_FLOAT_EQ(police.voiceLastPlayed[7], 390.0f);
    EXPECT_FLOAT_EQ(police.voiceLastPlayed[5], 400.0f);
    EXPECT_FLOAT_EQ(police.lastUnitReportTime, 395.0f);
    EXPECT_EQ(police.lastClock, 400.0f);
    CarSetGameClock(415.0f);
    EXPECT_FALSE(police.PlayVoice(7, false)) << "25 s after, by the moved stamp";
}

// The events' lines: speech off clears a road-block request at once and loads nothing; the suspect lost
// with 0 or more than 3 cars requested says nothing; unit reports only while chased.
TEST_F(AiCopRadioTest, EventLines) {
    struct Case {
        int32_t event;
        int32_t requested;
        int32_t chasers;
        int32_t lowest;  // the voice started, within [lowest, highest]; -1 none
        int32_t highest;
    };
    const Case cases[] = {
        {kCopRadioSuspect, 1, 0, kCopVoiceUnknownCar, kCopVoiceUnknownCar},
        {kCopRadioFirstUnit, 1, 1, 46, 47},
        {kCopRadioFirstUnit, 2, 2, -1, -1},  // only the first unit
        {kCopRadioSecondUnit, 2, 1, 50, 51},
        {kCopRadioThirdUnit, 3, 2, 54, 54},
        {kCopRadioRoadBlock, 3, 3, 58, 58},
        {kCopRadioAggressive, 1, 1, 60, 60},
        {kCopRadioWitnessed, 1, 1, 61, 61},
        {kCopRadioLost, 0, 0, -1, -1},
        {kCopRadioLost, 1, 0, 65, 65},
        {kCopRadioLost, 3, 0, 65, 67},
        {kCopRadioLost, 4, 0, -1, -1},
        {kCopRadioSearchOver, 0, 0, 73, 73},
        {kCopRadioSearchOver, 1, 0, 71, 71},
        {kCopRadioSearchOver, 2, 0, 69, 69},
        {kCopRadioUnitReport, 1, 0, -1, -1},
        {kCopRadioUnitReport, 1, 1, 76, 76},  // one chaser: the first car's files 76, 79, 82
        {7, 1, 1, -1, -1},
        {11, 1, 1, -1, -1},
    };
    for (const Case& c : cases) {
        for (int32_t draw = 0; draw < 8; ++draw) {
            SCOPED_TRACE(testing::Message() << "event " << c.event << " requested " << c.requested << " chasers "
                                            << c.chasers << " draw " << draw);
            Clear();
            police.random.SetSeed(static_cast<uint32_t>(draw * 7919));
            Record().wantedChasers = c.requested;
            Record().chasers = c.chasers;
            police.Say(c.event);
            const int32_t voice = police.normalVoice.last;
            if (c.lowest < 0) {
                EXPECT_EQ(voice, -1);
                continue;
            }
            EXPECT_GE(voice, c.lowest);
            EXPECT_LE(voice, c.event == kCopRadioUnitReport ? 82 : c.highest);
            if (c.event == kCopRadioUnitReport) {
                EXPECT_TRUE(voice == 76 || voice == 79 || voice == 82) << voice;
                EXPECT_EQ(police.lastUnitReportTime, 1000.0f);
            }
        }
    }
    Clear();
    qvPhysVehicle bike;
    bike.drivetrain.isBike = 1;
    cars.cars[0].phys.physVehicle = &bike;
    police.Say(kCopRadioSuspect);
    cars.cars[0].phys.physVehicle = nullptr;
    EXPECT_EQ(police.normalVoice.last, kCopVoiceUnknownBike) << "a motorbike of a make the table lacks";
    Clear();
    GetCarPoliceSettings().policeSpeech = false;
    police.Say(kCopRadioRoadBlock);
    EXPECT_TRUE(police.roadBlockCleared);
    EXPECT_EQ(police.normalVoice.last, -1);
    Clear();
    police.active = 0;
    police.Say(kCopRadioAggressive);
    EXPECT_EQ(police.normalVoice.last, -1) << "the manager is off";
}

// What follows a line when it ends.
TEST_F(AiCopRadioTest, ChainVoice) {
    struct Case {
        int32_t finished;
        bool wanted;
        int32_t lowest;  // -1 none
        int32_t highest;
    };
    const Case cases[] = {
        {46, true, 48, 49}, {47, true, 48, 49}, {50, true, 52, 53}, {51, true, 52, 53}, {54, true, 55, 55},
        {55, true, 56, 56}, {56, true, 57, 57}, {58, true, 59, 59}, {65, true, 68, 68}, {66, true, 68, 68},
        {67, true, 68, 68}, {69, true, 70, 70}, {71, true, 72, 72}, {73, true, 74, 74}, {74, false, 75, 75},
        {74, true, -1, -1}, {60, true, -1, -1}, {76, true, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "finished " << c.finished << " wanted " << c.wanted);
        Clear();
        Record().values[kOffenceSpeedLimit] = c.wanted ? GetCarPoliceSettings().InfLimit : 0.0f;
        police.normalVoice.last = c.finished;
        EndNormalVoice();
        EXPECT_FALSE(police.normalVoice.holdsSample) << "given back";
        if (c.lowest < 0) {
            EXPECT_EQ(police.normalVoice.last, c.finished);
        } else {
            EXPECT_GE(police.normalVoice.last, c.lowest);
            EXPECT_LE(police.normalVoice.last, c.highest);
        }
    }
    // 59 ends the road block's exchange; 73 without a wanted car says 74 on the coin's heads only.
    Clear();
    police.normalVoice.last = 59;
    EndNormalVoice();
    EXPECT_TRUE(police.roadBlockCleared);
    int32_t said = 0;
    for (uint32_t seed = 1; seed < 40; ++seed) {
        Clear();
        CRandom::Shared().SetSeed(seed * 104729u);
        uint32_t x = CRandom::Shared().seed;
        const bool heads = CRandom::GetBool(x);
        police.normalVoice.last = 73;
        EndNormalVoice();
        EXPECT_EQ(police.normalVoice.last, heads ? 74 : 73) << seed;
        said += heads ? 1 : 0;
    }
    EXPECT_GT(said, 0);
}

// A load that completes plays under the channel's instance name, labelled with the file's name; one
// that completes after its channel was cancelled, or while the priority channel is busy, is dropped.
TEST_F(AiCopRadioTest, LoadCompletions) {
    police.normalVoice.last = 60;
    police.normalVoice.loading = police.normalVoice.wanted = true;
    police.OnVoiceLoaded(false, true);
    EXPECT_TRUE(police.normalVoice.playing);
    EXPECT_TRUE(police.normalVoice.holdsSample);
    EXPECT_STREQ(police.normalVoice.sourceName, "Police Voice Instance");
    EXPECT_STREQ(police.normalVoice.label, "V_F_Police_Dispatcher_051");
    // Without the radio's audio client nothing plays it: the voice ends at the next update, which gives
    // the sample back and lets the next line come.
    EXPECT_EQ(police.normalVoice.source, nullptr);
    police.FinishVoices();
    EXPECT_FALSE(police.normalVoice.playing);
    EXPECT_EQ(police.normalVoice.stops, 1);
    EXPECT_FALSE(police.normalVoice.holdsSample);

    police.normalVoice.last = 60;
    police.normalVoice.loading = police.normalVoice.wanted = true;
    police.OnVoiceLoaded(false, true);
    police.priorityVoice.last = 2;
    police.priorityVoice.loading = police.priorityVoice.wanted = true;
    police.OnVoiceLoaded(true, true);
    EXPECT_STREQ(police.priorityVoice.sourceName, "Police Voice Instance HP");
    EXPECT_TRUE(police.priorityVoice.playing);
    EXPECT_FALSE(police.normalVoice.playing) << "the priority voice interrupts";

    Clear();
    police.normalVoice.loading = police.normalVoice.wanted = true;
    police.CancelVoices();
    EXPECT_TRUE(police.normalVoice.loading) << "a pending load is only marked";
    police.OnVoiceLoaded(false, true);
    EXPECT_FALSE(police.normalVoice.holdsSample);
    EXPECT_FALSE(police.normalVoice.loading);

    Clear();
    police.priorityVoice.loading = true;
    police.normalVoice.loading = police.normalVoice.wanted = true;
    police.OnVoiceLoaded(false, true);
    EXPECT_FALSE(police.normalVoice.holdsSample) << "the priority channel is loading";
}

// Unit reports: only while chased and the normal channel is free, after the drawn 3 to 10 s.
TEST_F(AiCopRadioTest, UnitReports) {
    EXPECT_FALSE(police.ShouldReportUnits()) << "not chased";
    Record().chasers = 1;
    police.lastUnitReportTime = 1000.0f - 2.9f;
    EXPECT_FALSE(police.ShouldReportUnits()) << "less than 3 s";
    police.lastUnitReportTime = 1000.0f - 10.1f;
    police.normalVoice.holdsSample = true;
    EXPECT_FALSE(police.ShouldReportUnits()) << "the channel is busy";
    police.normalVoice.holdsSample = false;
    EXPECT_TRUE(police.ShouldReportUnits());
}

// The road block: its size from the road's width against the police car's, the first car's offset, the
// next ones', and the block cancelled once full or too narrow.
TEST_F(AiCopRadioTest, RoadBlockOffsets) {
    EXPECT_EQ(AiCopMng::RoadBlockSize(1.9f, 2.0f), 0);
    EXPECT_EQ(AiCopMng::RoadBlockSize(2.1f, 2.0f), 1);
    EXPECT_EQ(AiCopMng::RoadBlockSize(4.1f, 2.0f), 2);
    EXPECT_EQ(AiCopMng::RoadBlockSize(6.0f, 2.0f), 2) << "exactly three cars wide does not take three";
    EXPECT_EQ(AiCopMng::RoadBlockSize(6.1f, 2.0f), 3);
    EXPECT_FLOAT_EQ(AiCopMng::FirstRoadBlockOffset(3), -0.66f);
    EXPECT_FLOAT_EQ(AiCopMng::FirstRoadBlockOffset(2), -0.5f);
    EXPECT_FLOAT_EQ(AiCopMng::FirstRoadBlockOffset(1), 0.0f);

    struct Case {
        int32_t size;
        int32_t cars;
        float next;  // kCopNoOffset: cancelled
    };
    const Case cases[] = {
        {3, 1, 0.0f}, {3, 2, 0.66f}, {3, 3, kCopNoOffset}, {2, 1, 0.5f}, {2, 2, kCopNoOffset},
        {1, 1, kCopNoOffset}, {0, 0, kCopNoOffset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " cars " << c.cars);
        police.roadBlockRequested = police.roadBlockCleared = true;
        police.roadBlockSize = c.size;
        police.roadBlockCarCount = c.cars;
        police.roadBlockNextOffset = 123.0f;
        police.UpdateRoadBlockOffset();
        EXPECT_FLOAT_EQ(police.roadBlockNextOffset, c.next);
        const bool cancelled = c.next == kCopNoOffset;
        EXPECT_EQ(police.roadBlockRequested, !cancelled);
        EXPECT_EQ(police.roadBlockCleared, !cancelled);
        EXPECT_EQ(police.roadBlockSize, cancelled ? 0 : c.size);
    }
}

// Who may ask for police and road blocks.
TEST_F(AiCopRadioTest, SpawnPermissions) {
    EXPECT_FALSE(police.CanSpawnPolice()) << "no chased player";
    Record().values[kOffenceSpeedLimit] = GetCarPoliceSettings().InfSecondCopLimit;
    police.Update();
    ASSERT_EQ(police.chasedPlayer, &cars.cars[0]);
    EXPECT_EQ(Record().wantedChasers, 2);
    EXPECT_TRUE(police.CanSpawnPolice());
    GetAiPool().listCounts[VEH_POLICE] = 2;
    EXPECT_FALSE(police.CanSpawnPolice()) << "as many as requested";
    GetAiPool().listCounts[VEH_POLICE] = 1;
    police.active = 0;
    EXPECT_FALSE(police.CanSpawnPolice());
    police.active = 1;

    EXPECT_FALSE(police.IsRoadBlockRequested());
    police.RequestRoadBlock(&cars.cars[0]);
    EXPECT_TRUE(police.IsRoadBlockRequested());
    EXPECT_EQ(police.roadBlockTarget, &cars.cars[0]);
    EXPECT_EQ(police.normalVoice.last, kCopVoiceRoadBlock);
    EXPECT_TRUE(police.roadBlockCleared) << "no voice files here: the line cannot play, the block need not wait";
    police.roadBlockCleared = false;  // as while the line plays
    EXPECT_FALSE(police.CanSpawnRoadBlock()) << "the radio has not cleared it";
    police.roadBlockCleared = true;
    EXPECT_TRUE(police.CanSpawnRoadBlock());
    GetAiPool().policeDensity = 0.0f;
    EXPECT_FALSE(police.CanSpawnRoadBlock());
    EXPECT_FALSE(police.IsRoadBlockRequested());
}

// The chase's changes on the radio: a second and a third unit requested, the suspect lost (the search
// starts), the search over.
TEST_F(AiCopRadioTest, ChaseAnnouncements) {
    const CarPoliceSettings& p = GetCarPoliceSettings();
    Record().values[kOffenceSpeedLimit] = p.InfSecondCopLimit;
    police.previousRequested = 0;
    Record().wantedChasers = 1;
    Record().chasers = 1;
    police.Update();  // 1 requested, 1 chasing (none in the pool: 0 now, the chase lost)
    EXPECT_TRUE(police.normalVoice.last == 50 || police.normalVoice.last == 51) << police.normalVoice.last;
    EXPECT_EQ(Record().searched, 0) << "was not chased";

    Clear();
    Record().values[kOffenceSpeedLimit] = p.InfLimit;
    Record().chased = 1;
    Record().wantedChasers = 1;
    police.Update();
    EXPECT_EQ(Record().searched, 1) << "lost: the search starts";
    EXPECT_EQ(police.normalVoice.last, 65);

    Clear();
    Record().searched = 1;
    police.Update();  // no longer wanted: the search is given up
    EXPECT_EQ(Record().searched, 0);
    EXPECT_EQ(police.normalVoice.last, 73);
}

// A fine that could not be paid leads to JAIL from FREE RIDE at the next update, once.
TEST_F(AiCopRadioTest, JailAfterAnUnpaidFine) {
    struct App : GApplication {
        App() : GApplication(GApplicationDesc{}) {}
        bool InitGame() override { return true; }
        void FrameHook() override {}
    } app;
    app.currentModeId = GAME_MODE_FREERIDE;
    AiGameHooks hooks;
    hooks.currentModeId = [] { return static_cast<int32_t>(GAME_MODE_FREERIDE); };
    SetAiGameHooks(hooks);
    police.jailPending = true;
    police.Update();
    EXPECT_FALSE(police.jailPending);
    EXPECT_EQ(app.currentModeId, GAME_MODE_JAIL);
    EXPECT_EQ(app.previousModeId, GAME_MODE_FREERIDE);
    app.modeSwitchLocked = true;
    app.currentModeId = GAME_MODE_FREERIDE;
    police.jailPending = true;
    police.Update();
    EXPECT_FALSE(police.jailPending);
    EXPECT_EQ(app.currentModeId, GAME_MODE_FREERIDE) << "the switch is locked";
    SetAiGameHooks(AiGameHooks{});
}

}  // namespace
