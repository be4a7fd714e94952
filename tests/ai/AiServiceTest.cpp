// The AI service's frame and operations: the police and bot switches, the network inhibition, the
// police factor, the categories EnableAI keeps, the control record, the step order and the replay block.

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "../frame/FrameFakes.h"
#include "../support/TestLog.h"
#include "ai/AiCopMng.h"
#include "ai/AiGameHooks.h"
#include "ai/AiPool.h"
#include "ai/GS_AI.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "cars/CarHooks.h"
#include "cars/GServiceCarState.h"
#include "data/GSBankFile.h"
#include "frame/GGameLibrary.h"
#include "roadwriter/RoadNetworkWriter.h"
#include "world/GServiceWorld.h"
#include "world/RoadNetworkSeam.h"
#include "world/World.h"

namespace {

// The pool's switches and counts back to their start (its road cache stays the service's).
void ResetPool() {
    // The pool belongs to the process, not to a test, so counts and switches left by one test
    // would otherwise reach the next. Tests compare its removal counts either with zero after this
    // call or with a value sampled just before the step they check.
    AiPool& pool = GetAiPool();
    pool.paused = true;
    pool.trafficSwitch = pool.policeSwitch = pool.policeSpecial = false;
    pool.policeDensity = 1.0f;
    pool.copsDisabled = pool.botsDisabled = pool.opponentsRemoved = pool.parkedRemoved = pool.trafficRemoved = 0;
    pool.removeAllCount = 0;
}

// These sit at namespace scope so that the step recorder and the hooks, which are lambdas without
// captures, can reach them. One entry is added to both lists for each step, so the same index in
// each belongs to the same step.
std::vector<int32_t> g_steps;
std::vector<float> g_stepTimes;
AiNetworkFacts g_facts;
int32_t g_modeId = -1;
uint32_t g_worldState = 0;

// The tests share the one service GetAIService returns, so the fixture resets it before and after
// each test. Start is not part of SetUp: a test calls it when it needs the level bank, and can
// leave out the second road block.
class AiService : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override {
        GS_AI& ai = GetAIService();
        // The order matters: the service ends first, Reset then unloads the road network, and the
        // bank it was read from is unloaded last.
        ai.Term();
        Reset();
        bank.Unload();
    }
    static void Reset() {
        GS_AI& ai = GetAIService();
        ai.UnloadRoadNetwork();
        RoadNetworkLevelUnload();
        RoadNetworkSetOwner(nullptr);
        // Without this the frames of a later test would still be recorded into g_steps.
        GS_AI::SetStepRecorder(nullptr);
        SetAiGameHooks(AiGameHooks{});
        ResetPool();
        GetAiCopMng() = AiCopMng{};
        // Police and bots start switched off, so a frame brings them in only after a test has
        // cleared these flags itself.
        ai.copsDisabled = ai.botsDisabled = true;
        ai.trafficStopped = false;
        ai.suspended = false;
        ai.bots = AiBotPopulation{};
        ai.timeScale = nullptr;
        ai.enabledMask = kAiAllCategories;
        ai.trafficHold = kAiTrafficNotHeld;
        g_steps.clear();
        g_stepTimes.clear();
        g_facts = AiNetworkFacts{};
        g_modeId = -1;
        g_worldState = 0;
    }
    // The service started on a level bank with the test network (or without its second road block).
    void Start(bool withJunctions = true) {
        // A failed ASSERT in here leaves only this helper, not the test that called it, so the
        // test goes on with whatever was set up by then.
        RoadNetworkBlocks blocks;
        std::string error;
        ASSERT_TRUE(WriteRoadNetwork(MakeTestNetwork(), blocks, &error)) << error;
        BankWriter writer;
        const char filler[] = "heightmap";
        // An entry that is not a road block goes in first, so the road blocks have to be found
        // among other entries. Its size is 10 bytes: nine letters and the closing zero.
        writer.Add("Isle\\Heightmap.bin", filler, sizeof(filler), 4, 26);
        writer.Add("Roads0", blocks.block0.data(), static_cast<uint32_t>(blocks.block0.size()), kRoadBankKind, 0);
        // Without this entry the bank still opens, but the network does not count as loaded, which
        // is how the gate test gets a service with no roads.
        if (withJunctions) {
            writer.Add("Roads1", blocks.block1.data(), static_cast<uint32_t>(blocks.block1.size()), kRoadBankKind, 1);
        }
        ASSERT_TRUE(writer.Build(image, &error)) << error;
        // The bank points straight into image and is marked as not owning it, so image must
        // neither be rebuilt nor resized while the bank is open.
        bank.data = image.data();
        bank.size = static_cast<uint32_t>(image.size());
        bank.notOwned = 1;
        ASSERT_EQ(bank.Open(), 0);
        // The service is initialised before the opened bank is announced, since that announcement
        // is what leads to the network being loaded into it.
        ASSERT_TRUE(GetAIService().Init(nullptr));
        RoadNetworkLevelBankOpened(&bank);
    }
    static void Record() {
        GS_AI::SetStepRecorder([](int32_t step, float dt) {
            g_steps.push_back(step);
            g_stepTimes.push_back(dt);
        });
    }
    // Installs a complete new set of hooks, dropping those set before. The hooks read the globals
    // when called, so the next Update sees these values. The session flag is true throughout, so
    // only the player count, the mode and the world state vary.
    static void Inhibiting(int32_t players, int32_t mode, uint32_t worldState) {
        g_facts.peerPlayers = players;
        g_facts.peerSession = true;
        g_modeId = mode;
        g_worldState = worldState;
        AiGameHooks hooks;
        hooks.networkFacts = [] { return g_facts; };
        hooks.currentModeId = [] { return g_modeId; };
        hooks.openWorldState = [] { return g_worldState; };
        SetAiGameHooks(hooks);
    }

    // Declared before bank, so it is destroyed after it and the bytes the bank points at outlive
    // the bank.
    ByteBuffer image;
    GSBankFile bank;
};

TEST_F(AiService, TheFrameRunsItsFifteenStepsInOrderWithTheTimeCapped) {
    Start();
    ASSERT_TRUE(GetAIService().IsRoadNetworkLoaded());
    Record();
    GetAIService().Update(0.2f, 1.0f);
    std::vector<int32_t> order;
    for (int32_t step = 1; step <= kAiUpdateStepCount; ++step) {
        order.push_back(step);
    }
    EXPECT_EQ(g_steps, order);
    // This one is fatal because the indexing below needs the entries to exist. The index is the
    // step number less one: entry 0 is step 1, which still sees the full 0.2 s, and entry 7 is
    // step 8, which sees the capped time.
    ASSERT_EQ(g_stepTimes.size(), order.size());
    EXPECT_FLOAT_EQ(g_stepTimes[0], 0.2f) << "the time is capped at step 2";
    EXPECT_FLOAT_EQ(g_stepTimes[7], kAiMaxFrameTime) << "the pool steps 0.06 s";
}

TEST_F(AiService, NothingRunsPastTheGateWithoutTheNetworkOrWhileSuspended) {
    struct Case {
        bool network;
        bool suspended;
    } cases[] = {{false, false}, {true, true}};
    for (const Case& c : cases) {
        Start(c.network);
        GS_AI& ai = GetAIService();
        EXPECT_EQ(ai.IsRoadNetworkLoaded(), c.network);
        ai.suspended = c.suspended;
        // With the police allowed, a frame that went past the gate would make them active. That is
        // what gives the check for 0 below its meaning.
        ai.copsDisabled = false;
        Record();
        ai.Update(0.016f, 1.0f);
        EXPECT_EQ(g_steps, (std::vector<int32_t>{1, 2})) << c.network;
        EXPECT_EQ(GetAiCopMng().active, 0) << "not even the police switch";
        // Each case starts the service again on the same bank member, so the teardown is done by
        // hand here, in the order TearDown uses.
        ai.Term();
        Reset();
        bank.Unload();
    }
}

// A world of 11 x 9 one-sector areas: one area a world cell.
const int32_t kOneSectorPerArea[2] = {1, 1};
const WorldAreaGrid kCellGrid{9, 11, kOneSectorPerArea};
// Null stands for a player without a car. Otherwise it points at the fixture's own car, so it must
// be cleared before the fixture goes.
CarState* g_playerCar = nullptr;

// The player's car on that world (the service's world, the car hooks and the configuration put back after).
class AiServiceWithPlayerCar : public AiService {
protected:
    void SetUp() override {
        AiService::SetUp();
        GetCarStateService();  // the car service the AI asks for the player's car
        savedHooks = GetCarHooks();
        // Starts from a copy of the current hooks so that only the player's car is replaced and
        // the other hooks keep working.
        CarHooks hooks = savedHooks;
        hooks.playerCarState = [] { return g_playerCar; };
        SetCarHooks(hooks);
        savedZoneMaximum = GetAIService().config.botMaxInZone5;
        // The real world is moved out and kept, so that the test grid is set on a fresh World and
        // never on the game's own.
        savedWorld = std::move(GetWorldService().world);
        GetWorldService().world = std::make_unique<World>();
        GetWorldService().world->SetGrid(&kCellGrid);
    }
    // The world, the hooks and the configuration go back before the base class ends the service.
    // g_playerCar is cleared because car is a member and would leave it dangling.
    void TearDown() override {
        GetWorldService().world = std::move(savedWorld);
        SetCarHooks(savedHooks);
        g_playerCar = nullptr;
        GetAIService().config.botMaxInZone5 = savedZoneMaximum;
        AiService::TearDown();
    }
    // The player's car in the middle of the world cell (column, row).
    void PlaceCarInCell(int32_t column, int32_t row) {
        // A cell is 768 units wide and the half puts the car at its centre, clear of the borders.
        // Cell (6, 7) gives x = 6.5 * 768 = 4992 and z = 7.5 * 768 = 5760.
        car.motion.matrices[1].row[3] = qvMathVec{(static_cast<float>(column) + 0.5f) * 768.0f, 0.0f,
                                                  (static_cast<float>(row) + 0.5f) * 768.0f, 1.0f};
        g_playerCar = &car;
    }

    std::unique_ptr<World> savedWorld;
    CarState car;
    CarHooks savedHooks;
    int32_t savedZoneMaximum = 0;
};

// While the player's car is in zone 5 the wanted bots are held at that zone's maximum; in another
// zone, outside every zone, off the world or without a car they are left as they are.
TEST_F(AiServiceWithPlayerCar, ThePlayersCarInZoneFiveCapsTheWantedBots) {
    struct Case {
        const char* what;
        int32_t column;
        int32_t row;
        bool hasCar;
        int32_t zoneMaximum;
        int32_t wanted;
    };
    // A fresh population wants 3 bots, so 3 in the last column means untouched. A maximum of 4
    // also leaves 3: the zone's value is an upper limit and not a target. Column 20 lies beyond
    // the 11 columns of the grid.
    const Case cases[] = {
        {"zone 5", 6, 7, true, 1, 1},
        {"zone 5, its maximum 2", 5, 6, true, 2, 2},
        {"zone 5, its maximum above the wanted", 7, 8, true, 4, 3},
        {"zone 0", 3, 0, true, 1, 3},
        {"zone 6", 8, 6, true, 1, 3},
        {"in no zone", 0, 0, true, 1, 3},
        {"off the world", 20, 7, true, 1, 3},
        {"no player car", 6, 7, false, 1, 3},
    };
    Start();
    GS_AI& ai = GetAIService();
    ai.timeScale = [] { return 1.0f; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cap lowers wanted itself, so without a fresh population a case capped at 1 would
        // carry its 1 into the cases that expect 3.
        ai.bots = AiBotPopulation{};
        ai.config.botMaxInZone5 = c.zoneMaximum;
        PlaceCarInCell(c.column, c.row);
        if (!c.hasCar) {
            g_playerCar = nullptr;
        }
        ai.Update(0.016f, 1.0f);
        EXPECT_EQ(ai.bots.wanted, c.wanted);
        // Shows that an unchanged wanted comes from the zone rule and not from a step that was
        // skipped.
        EXPECT_EQ(ai.bots.frameCounter, 1) << "the population's step ran";
    }
}

// The car keeps its place relative to the physics origin, which follows the player across the island:
// the zone is that of the car's place in the world. The car stands 1.5 cells from the origin, in the
// world's cell (6, 7) of zone 5.
TEST_F(AiServiceWithPlayerCar, TheZoneIsThatOfTheCarsPlaceInTheWorldWhereverThePhysicsOriginLies) {
    // Puts the previous origin source back however the test is left. It has to be constructed
    // before SetOriginSource, because it copies the current source at that moment.
    struct OriginGuard {
        qvPhysVehicle::OriginSource saved = qvPhysVehicle::originSource;
        ~OriginGuard() { qvPhysVehicle::SetOriginSource(saved); }
    } guard;
    qvPhysVehicle::SetOriginSource([](qvMathVec& out) {
        out = qvMathVec{5.0f * 768.0f, 0.0f, 6.0f * 768.0f, 0.0f};
        return true;
    });
    Start();
    GS_AI& ai = GetAIService();
    ai.timeScale = [] { return 1.0f; };
    ai.bots = AiBotPopulation{};
    ai.config.botMaxInZone5 = 1;
    // The centre of cell (1, 1) is 1.5 cells along each axis. Adding the origin at 5 and 6 cells
    // gives 6.5 and 7.5, hence world cell (6, 7). Without the origin, the lookup would use cell
    // (1, 1).
    PlaceCarInCell(1, 1);  // in the physics world
    ai.Update(0.016f, 1.0f);
    EXPECT_EQ(ai.bots.wanted, 1) << "held at zone 5's maximum";
}

TEST_F(AiService, CopsDisabledSwitchesThePoliceOffInTheFrameAndBackOnWithoutSpawning) {
    Start();
    GS_AI& ai = GetAIService();
    ai.copsDisabled = false;
    ai.Update(0.016f, 1.0f);
    ASSERT_EQ(GetAiCopMng().active, 1);
    EXPECT_TRUE(ai.AreCopsActive());
    // Sampled after the frame that switched the police on, so the difference counts only the
    // removal caused by switching them off.
    const int32_t removals = GetAiPool().copsDisabled;
    ai.copsDisabled = true;
    // AreCopsActive follows the flag at once, while the manager's active stays set until the next
    // Update acts on it.
    EXPECT_FALSE(ai.AreCopsActive());
    ai.Update(0.016f, 1.1f);
    EXPECT_EQ(GetAiCopMng().active, 0);
    EXPECT_EQ(GetAiPool().copsDisabled, removals + 1) << "every police car and road block removed that frame";
    ai.copsDisabled = false;
    ai.Update(0.016f, 1.2f);
    EXPECT_EQ(GetAiCopMng().active, 1);
    EXPECT_EQ(GetAiPool().copsDisabled, removals + 1) << "switching on removes nothing";
}

TEST_F(AiService, TwoPeerPlayersInhibitPoliceAndBotsExceptAtTheMissionsStart) {
    struct Case {
        int32_t players;
        int32_t mode;
        uint32_t worldState;
        bool inhibited;
    } cases[] = {
        {1, 1, 0, false},
        {2, 1, 0, true},
        {2, kAiGameModeMission, 0, true},
        {2, kAiGameModeMission, kAiOpenWorldInitialState, false},
        {2, 1, kAiOpenWorldInitialState, true},
    };
    Start();
    GS_AI& ai = GetAIService();
    for (const Case& c : cases) {
        ai.copsDisabled = ai.botsDisabled = false;
        // Every case first runs a frame with a single player, which lifts the inhibition of the
        // previous case and makes police and bots active. The second frame then has something to
        // switch off, and its removals can be counted as exactly one.
        Inhibiting(1, 1, 0);
        ai.Update(0.016f, 1.0f);
        ASSERT_EQ(GetAiCopMng().active, 1);
        ASSERT_TRUE(ai.bots.enabled);
        const int32_t copRemovals = GetAiPool().copsDisabled;
        const int32_t botRemovals = GetAiPool().botsDisabled;
        Inhibiting(c.players, c.mode, c.worldState);
        ai.Update(0.016f, 1.1f);
        EXPECT_EQ(ai.networkInhibit, c.inhibited) << c.players << " " << c.mode << " " << c.worldState;
        EXPECT_EQ(GetAiCopMng().active, c.inhibited ? 0 : 1);
        EXPECT_EQ(ai.bots.enabled, !c.inhibited);
        EXPECT_EQ(GetAiPool().copsDisabled, copRemovals + (c.inhibited ? 1 : 0));
        EXPECT_EQ(GetAiPool().botsDisabled, botRemovals + (c.inhibited ? 1 : 0));
    }
}

TEST_F(AiService, ThePoliceFactorKeepsThePoliceAwayUntilItIsPositive) {
    Start();
    GS_AI& ai = GetAIService();
    ai.copsDisabled = false;
    ai.Update(0.016f, 1.0f);
    ASSERT_EQ(GetAiCopMng().active, 1);
    const int32_t removals = GetAiPool().copsDisabled;
    // Unlike the flag, which waits for a frame, this call takes the police away itself: the checks
    // that follow run with no Update in between. It also sets copsDisabled, which is what keeps
    // them away in the later frames.
    ai.SetPoliceFactor(0.0f, false, true);
    EXPECT_EQ(GetAiCopMng().active, 0);
    EXPECT_EQ(GetAiPool().copsDisabled, removals + 1) << "removed at once";
    EXPECT_TRUE(ai.copsDisabled);
    EXPECT_TRUE(GetAiPool().policeSpecial);
    EXPECT_EQ(GetAiCopMng().aggressiveLineEnabled, 0);
    EXPECT_EQ(GetAiCopMng().roadBlocksEnabled, 1);
    // Several frames, because a single removal would not show that the per-frame police switch
    // leaves them off.
    for (int frame = 0; frame < 3; ++frame) {
        ai.Update(0.016f, 1.1f + frame);
        EXPECT_EQ(GetAiCopMng().active, 0) << frame;
    }
    ai.SetPoliceFactorDefault(0.5f);
    EXPECT_FALSE(ai.copsDisabled);
    EXPECT_FLOAT_EQ(GetAiPool().policeDensity, 0.5f);
    EXPECT_FALSE(GetAiPool().policeSpecial);
    EXPECT_EQ(GetAiCopMng().aggressiveLineEnabled, 1);
    EXPECT_EQ(GetAiCopMng().roadBlocksEnabled, 1);
    ai.Update(0.016f, 5.0f);
    EXPECT_EQ(GetAiCopMng().active, 1);
    // SetPoliceFactor with 0 sets copsDisabled, but this call with 0 does not, so callers cannot
    // swap one for the other to bar the police.
    ai.SetPoliceFactorDefault(0.0f);
    EXPECT_FALSE(ai.copsDisabled) << "a factor of 0 leaves the flag";
}

// The callers' masks and modes, and what remains afterwards.
TEST_F(AiService, EnableAIRemovesTheClearedCategoriesAndHoldsTheTraffic) {
    struct Case {
        const char* caller;
        uint32_t mask;
        int32_t mode;
        bool opponentsRemoved, parkedRemoved, copsRemoved, botsRemoved;
        bool held, stopped;
    } cases[] = {
        {"lobby, garage, interior scenes", 0, kAiTrafficStopped, true, true, true, true, true, true},
        {"free ride, missions, estates", 0, kAiTrafficHeld, true, true, true, true, true, false},
        {"online races, police manager", 0, kAiTrafficNotHeld, true, true, true, true, false, false},
        {"AI trainer, Stop", kAiOpponents, kAiTrafficStopped, false, true, true, true, true, true},
        {"everything kept", kAiAllCategories, kAiTrafficNotHeld, false, false, false, false, false, false},
    };
    Start();
    GS_AI& ai = GetAIService();
    for (const Case& c : cases) {
        ResetPool();
        // ResetPool leaves the pool paused, which would make the held column true whatever
        // EnableAI did.
        GetAiPool().paused = false;
        ai.trafficStopped = false;
        ai.copsDisabled = ai.botsDisabled = false;
        // This frame makes police and bots active, so that the call below has something to remove.
        ai.Update(0.016f, 1.0f);
        ai.EnableAI(c.mask, c.mode);
        const AiPool& pool = GetAiPool();
        EXPECT_EQ(pool.opponentsRemoved > 0, c.opponentsRemoved) << c.caller;
        EXPECT_EQ(pool.parkedRemoved > 0, c.parkedRemoved) << c.caller;
        EXPECT_EQ(pool.copsDisabled > 0, c.copsRemoved) << c.caller;
        EXPECT_EQ(pool.botsDisabled > 0, c.botsRemoved) << c.caller;
        EXPECT_EQ(pool.paused, c.held) << c.caller;
        EXPECT_EQ(ai.trafficStopped, c.stopped) << c.caller;
        EXPECT_EQ(GetAiCopMng().active, c.copsRemoved ? 0 : 1) << c.caller;
        ai.Update(0.016f, 1.1f);
        // A cleared category is removed, not barred: the police come back in the next frame unless
        // the traffic was stopped.
        EXPECT_EQ(GetAiCopMng().active != 0, !c.stopped) << c.caller << ": the next frame";
        // Undoes either mode: it clears the service's stopped flag as well as the pool's pause,
        // also when neither was set.
        ai.ResumeTraffic();
        EXPECT_FALSE(ai.trafficStopped);
        EXPECT_FALSE(GetAiPool().paused);
    }
}

TEST_F(AiService, StopKeepsOnlyTheOpponentsAndHoldsTheTraffic) {
    Start();
    GS_AI& ai = GetAIService();
    // The pool is paused after a reset, so it is released first. Otherwise the pause checked below
    // would not show that Stop caused it.
    ai.ResumeTraffic();
    ai.Stop();
    EXPECT_EQ(ai.enabledMask, kAiOpponents);
    EXPECT_TRUE(GetAiPool().paused);
    EXPECT_EQ(GetAiPool().opponentsRemoved, 0);
    EXPECT_EQ(GetAiPool().parkedRemoved, 1);
}

TEST_F(AiService, TheControlRecordTakesItsThirteenDrivingValues) {
    AiCarControlRecord record;
    // Two fields get values that differ from the expected 0 and 2, which shows that the reset
    // writes them.
    record.flag0 = 7;
    record.int12 = 99;
    GS_AI::ResetCarControlRecord(&record);
    EXPECT_EQ(record.flag0, 0);
    EXPECT_EQ(record.int1, 0);
    EXPECT_EQ(record.int2, 0);
    EXPECT_EQ(record.int3, 4);
    EXPECT_FLOAT_EQ(record.float4, 0.0f);
    EXPECT_EQ(record.int5, 1);
    EXPECT_EQ(record.int6, 1);
    EXPECT_FLOAT_EQ(record.float7, 1.0f);
    EXPECT_EQ(record.int8, 0);
    EXPECT_FLOAT_EQ(record.float9, 1.0f);
    EXPECT_EQ(record.flag10, 1);
    EXPECT_EQ(record.flag11, 0);
    EXPECT_EQ(record.int12, 2);
    GS_AI::ResetCarControlRecord(nullptr);  // nothing to write
}

TEST_F(AiService, TheMissionIsTheRegisteredOneOrTheModesHook) {
    GS_AI& ai = GetAIService();
    ai.SetMission(nullptr);
    EXPECT_FALSE(ai.HasMission());
    // Static so that the lambda can give out its address without a capture. Only the address is
    // compared; the value is never read.
    static int mode;
    AiGameHooks hooks;
    hooks.runningMission = []() -> void* { return &mode; };
    SetAiGameHooks(hooks);
    EXPECT_EQ(ai.GetMission(), &mode);
    int own = 0;
    // The hook is still installed here, so this shows that a registered mission takes precedence
    // over it.
    ai.SetMission(&own);
    EXPECT_EQ(ai.GetMission(), &own);
    // own is a local variable and Reset does not clear the mission, so the service would keep a
    // pointer to a dead object.
    ai.SetMission(nullptr);
}

// A replay frame's AI block: written empty, read back at most 2240 bytes with the rest skipped, so the
// next frame's data follow.
TEST_F(AiService, TheReplayBlockKeepsAtMostItsSizeAndSkipsTheRest) {
    GS_AI& ai = GetAIService();
    FakeHost host;
    ai.WriteReplayBlock(host);
    // The block begins with a 32-bit length, so an empty one is four zero bytes.
    EXPECT_EQ(host.replay, (std::vector<uint8_t>{0, 0, 0, 0}));
    struct Case {
        uint32_t length;
        uint32_t present;  // bytes that follow in the stream
        uint32_t kept;
        bool nextReadable;
    } cases[] = {
        {0, 0, 0, true},
        {2240, 2240, 2240, true},
        {2241, 2241, 2240, true},
        {0xFFFFFFFFu, 3000, 2240, false},
    };
    for (const Case& c : cases) {
        host.replay.clear();
        host.replayCursor = 0;
        for (int i = 0; i < 4; ++i) {
            // The length goes in with its lowest byte first: 2241 becomes C1 08 00 00 in
            // hexadecimal.
            host.replay.push_back(static_cast<uint8_t>(c.length >> (8 * i)));
        }
        for (uint32_t i = 0; i < c.present; ++i) {
            // The payload repeats 0 to 255. The last byte kept of a full block, at index 2239, is
            // therefore BF in hexadecimal.
            host.replay.push_back(static_cast<uint8_t>(i));
        }
        host.replay.push_back(0xAB);  // the next frame's first byte
        // Created anew for each case, so a message logged for an earlier length cannot satisfy the
        // check of this one.
        ScopedLogCapture log(g_gameLibrary);
        ai.ReadReplayBlock(host);
        EXPECT_EQ(ai.replayLength, c.kept) << c.length;
        if (c.kept > 0) {
            EXPECT_EQ(ai.replayBlock[c.kept - 1], static_cast<uint8_t>(c.kept - 1)) << c.length;
        }
        uint8_t next = 0;
        if (c.nextReadable) {
            ASSERT_TRUE(host.ReplayRead(&next, 1)) << c.length;
            // With 2241 bytes, one left unskipped would be read here as C0 and not AB, so the
            // value shows that the cursor stands exactly at the next frame.
            EXPECT_EQ(next, 0xAB) << c.length;
        }
        EXPECT_EQ(log.channel.Contains("kAiReplayBlockSize"), c.length > 2240u) << c.length;
    }
}

// A service that goes with its network loaded unloads it (its vehicles go) and takes back the route
// pool and search it published.
TEST_F(AiService, TheServiceGoneUnloadsItsNetworkAndItsPublishedPointers) {
    Start();
    GS_AI& ai = GetAIService();
    const int32_t removalsBefore = GetAiPool().removeAllCount;
    {
        // The block's closing brace destroys this second service, and its destructor is what the
        // test is about. It loads the same bank that Start opened.
        auto local = std::make_unique<GS_AI>();
        ASSERT_TRUE(local->LoadRoadNetwork(bank));
        // These replace the published pointers, so the service being destroyed is the one that
        // owns them and has to take them back.
        CRoutePool::SetGlobal(&local->routePool);
        CRouteSearch::SetGlobal(&local->routeSearch);
    }
    EXPECT_EQ(GetAiPool().removeAllCount, removalsBefore + 1) << "the network was unloaded";
    EXPECT_EQ(CRoutePool::GetGlobal(), nullptr);
    EXPECT_EQ(CRouteSearch::GetGlobal(), nullptr);
    EXPECT_EQ(CRoadGraph::GetGlobal(), nullptr);
    // The game's service takes its place again.
    GetAiPool().roadCache.Attach(&ai.listNodePool);
    // The three globals are null by now. Later tests use the same process-wide service, so its own
    // graph, pool and search are published again.
    CRoadGraph::SetGlobal(&ai.roadGraph);
    CRoutePool::SetGlobal(&ai.routePool);
    CRouteSearch::SetGlobal(&ai.routeSearch);
}

TEST_F(AiService, InitSeedsTheGeneratorAndStartsTheParts) {
    GS_AI& ai = GetAIService();
    ai.seed = kAiSeedAtConstruction;
    ai.bots.wanted = 0;
    // The fields are given values Init must change, so that the checks below cannot pass on what
    // an earlier test left behind.
    ai.bots.enabled = true;
    ai.bots.frameCounter = 12;
    ai.suspended = true;
    ASSERT_TRUE(ai.Init(nullptr));
    EXPECT_NE(ai.culling.sortedList, nullptr) << "from the AI heap";
    EXPECT_FLOAT_EQ(ai.culling.lastCullingTime, -1.0f);
    EXPECT_FALSE(ai.bots.enabled);
    EXPECT_EQ(ai.bots.frameCounter, 0);
    EXPECT_EQ(ai.bots.wanted, 3);
    EXPECT_FALSE(ai.suspended);
    EXPECT_TRUE(ai.netShare.initialised);
    EXPECT_TRUE(ai.spawner.initialised);
    EXPECT_EQ(ai.distanceSearch.GetDistance(), static_cast<int32_t>(ai.spawner.spawnRadius));
    // This is the service's own Start, not the fixture's helper of the same name. No level bank is
    // opened in this test.
    ai.Start();
    EXPECT_TRUE(GetAiPool().paused) << "the traffic waits for a mode";
    ai.Term();
    EXPECT_EQ(ai.culling.sortedList, nullptr);
    EXPECT_FALSE(ai.netShare.initialised);
}

}  // namespace
