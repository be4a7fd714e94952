// The world's spot streaming: the three nearest spots that are not challenges load into the three
// blocks, read in the background and installed on the worker with their logos.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "WorldTestSupport.h"
#include "frame/GGameLibrary.h"
#include "support/TestLog.h"
#include "world/CSpot.h"
#include "world/Sector.h"
#include "world/Spot.h"
#include "world/WorldRenderScene.h"
#include "worldbankwriter/SpotBankWriter.h"
#include "worldbankwriter/SpotTableWriter.h"

namespace {

// Fixture for the streaming tests. Install writes one bank file per spot and installs the matching
// table and records, Stream moves the viewpoint and lets the loads finish, and Loaded reads back
// which spots the slots hold. Tests that must see a load under way call Update directly, because
// Settle would already have completed it.
class SpotStreamingTest : public WorldStreamingTest {
protected:
    // The spot table is static, so it is emptied before and after each test. The level is written
    // before the world is made.
    void SetUp() override {
        WorldStreamingTest::SetUp();
        CSpotTable::Clear();
        render = std::make_unique<NullRenderLibrary>();
        WriteLevel(GeneratedLevelSpec{});
        MakeWorld();
        world->spots->Init();  // as the world's start does; the world mode then enables it
        world->spots->enabled = 1;
    }
    // The world goes first, then the table, while tableBytes and dataBytes still exist: an
    // installed set keeps a pointer into its bytes.
    void TearDown() override {
        world.reset();
        CSpotTable::Clear();
        render.reset();
        WorldStreamingTest::TearDown();
    }
    // Spots along x at the given positions; type 7 for the names starting with 'C'.
    void Install(const std::vector<std::pair<std::string, float>>& spots, int32_t logos = 1) {
        std::vector<SpotSpec> table;
        std::vector<SpotDataSpec> records;
        for (const auto& [name, x] : spots) {
            SpotSpec s;
            s.name = name;
            s.bankName = name;
            s.x = x;
            // "C3" becomes type 7, "HOUSE" type 0 and "S1" type 1, so a test picks the kind
            // through the first letter.
            s.type = name[0] == 'C' ? 7 : (name[0] == 'H' ? 0 : 1);
            table.push_back(s);
            SpotDataSpec r;
            r.name = name;
            r.marker[0] = x;
            records.push_back(r);
            ByteBuffer bank;
            SpotBankSpec spec;
            spec.logos = logos;
            std::string error;
            // An ASSERT in a helper leaves only the helper; the calling test runs on after the
            // failure is recorded.
            ASSERT_TRUE(BuildSpotContentBank(spec, bank, &error)) << error;
            Write(DataRoot() + "Level/Level_0/Spots/" + name + ".bnk", bank);
        }
        std::string error;
        ASSERT_TRUE(BuildSpotTable(table, tableBytes, &error)) << error;
        ASSERT_TRUE(BuildSpotData(records, dataBytes, &error)) << error;
        // The table goes in before the records, as a set's records are matched to spots by their
        // ids.
        ASSERT_TRUE(CSpotTable::Install(tableBytes.data(), static_cast<uint32_t>(tableBytes.size())));
        // A real sector of the world, so that tests can compare it with Spot::owner and unload by
        // it.
        owner = world->slots[0].unit;
        ASSERT_TRUE(CSpotSet::Install(dataBytes.data(), static_cast<uint32_t>(dataBytes.size()), owner));
    }
    // Names the spots assigned to slots, whatever their state: a key is still there after a bank
    // fails to open. The names are sorted because the slot a spot lands in is not part of what is
    // tested.
    std::vector<std::string> Loaded() {
        std::vector<std::string> names;
        for (const std::unique_ptr<Spot>& s : world->spots->slots) {
            if (s->key != nullptr) {
                // Eight characters and the terminator.
                char name[9];
                CSpot::IdToName(CSpotDataRecord(s->key).Id(), name);
                names.emplace_back(name);
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // A single Update both frees and refills slots; it returns with the loads still pending, and
    // Settle sees them through.
    void Stream(float x) {
        world->spots->Update(qvMathVec{x, 0.0f, 0.0f, 1.0f});
        Settle();
    }
    std::unique_ptr<NullRenderLibrary> render;
    ByteBuffer tableBytes;
    ByteBuffer dataBytes;
    Sector* owner = nullptr;
};

TEST_F(SpotStreamingTest, TheThreeNearestNonChallengeSpotsLoadIntoTheThreeBlocks) {
    // Seen from 120 the distances are S2 20, C3 30, S4 80, S1 120, S5 180 and S6 880. C3 would
    // come second if challenges counted, and S1 would then drop out.
    Install({{"S1", 0.0f}, {"S2", 100.0f}, {"C3", 150.0f}, {"S4", 200.0f}, {"S5", 300.0f}, {"S6", 1000.0f}});
    Stream(120.0f);
    EXPECT_EQ(Loaded(), (std::vector<std::string>{"S1", "S2", "S4"}));
    for (const std::unique_ptr<Spot>& s : world->spots->slots) {
        EXPECT_EQ(s->state.load(), kSpotReady);
        EXPECT_EQ(s->owner, owner);
        EXPECT_EQ(s->logoCount, 1);
        EXPECT_GE(s->data, s->buffer);  // read into the slot's own block
        EXPECT_LT(s->data, s->buffer + kSpotBlockSize);
    }
    // The slots' blocks lie back to back, so a read running past one block would land in the next.
    EXPECT_EQ(world->spots->slots[1]->buffer, world->spots->slots[0]->buffer + kSpotBlockSize);
    // Each frame the logos go into the world scene; without one nothing is drawn.
    EXPECT_EQ(world->spots->Step(), 0);
    qvRenderCamera camera;
    qvRenderViewportClear viewport;
    qvRenderScene scene;
    ASSERT_TRUE(scene.Setup(&camera, &viewport, nullptr, 0, "World", 0, true, nullptr));
    SetWorldRenderScene(&scene);
    // Three ready slots with one logo each make 3.
    EXPECT_EQ(world->spots->Step(), 3);
    // The scene is a local, so the global pointer to it is dropped before it is destroyed.
    SetWorldRenderScene(nullptr);
    scene.Destroy();
    EXPECT_EQ(world->spots->loadsRequested, 3);

    // Nothing changes while the nearest three stay the same.
    Stream(110.0f);
    // From 110 S2, S4 and S1 are still the nearest, at 10, 90 and 110.
    EXPECT_EQ(world->spots->loadsRequested, 3);
    // Moving on: S1 goes, S5 comes into the freed block.
    Stream(260.0f);
    EXPECT_EQ(Loaded(), (std::vector<std::string>{"S2", "S4", "S5"}));
    // From 260 the nearest are S5 at 40, S4 at 60 and S2 at 160. Two of them stay where they are,
    // so the count rises by one and not by three.
    EXPECT_EQ(world->spots->loadsRequested, 4);
}

TEST_F(SpotStreamingTest, AShrinkingListOnlyUnloadsAndChallengesNeverStream) {
    // Only two spots qualify, so the third slot has nothing to load.
    Install({{"S1", 0.0f}, {"C2", 10.0f}, {"S3", 20.0f}});
    Stream(0.0f);
    EXPECT_EQ(Loaded(), (std::vector<std::string>{"S1", "S3"}));
    // Kept so that the check below can show that unloading requests no load.
    const int32_t loads = world->spots->loadsRequested;
    // The sector's set goes: no candidates are left, and nothing is loaded in their place.
    CSpotSet::Remove(dataBytes.data(), true);
    Stream(0.0f);
    EXPECT_TRUE(Loaded().empty());
    EXPECT_EQ(world->spots->loadsRequested, loads);
    for (const std::unique_ptr<Spot>& s : world->spots->slots) {
        EXPECT_EQ(s->state.load(), kSpotEmpty);
        EXPECT_FALSE(s->IsOpen());
    }
}

TEST_F(SpotStreamingTest, AtMostTwelveLogosAndUnloadingWaitsForPendingLoads) {
    // Fourteen logos in the bank, two more than a slot takes.
    Install({{"S1", 0.0f}}, 14);
    // Update without Settle, so that the slot can be seen while its load is pending.
    world->spots->Update(qvMathVec{0.0f, 0.0f, 0.0f, 1.0f});
    Spot& slot = *world->spots->slots[0];
    EXPECT_EQ(slot.state.load(), kSpotLoading);
    EXPECT_TRUE(world->spots->IsAnySpotLoading());
    world->spots->Update(qvMathVec{5000.0f, 0.0f, 0.0f, 1.0f});  // nothing while a slot loads
    EXPECT_EQ(world->spots->loadsRequested, 1);
    Settle();
    EXPECT_EQ(slot.state.load(), kSpotReady);
    EXPECT_EQ(slot.logoCount, kSpotLogos);

    // The owner sector unloading takes its spots with it, waiting for a load under way.
    world->spots->UnloadAll();
    EXPECT_EQ(slot.state.load(), kSpotEmpty);
    world->spots->Init();
    // Init leaves the streaming disabled, so it has to be enabled again.
    world->spots->enabled = 1;
    world->spots->Update(qvMathVec{0.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_EQ(slot.state.load(), kSpotLoading);
    // Called with the load still pending. The slot is empty as soon as the call returns, so the
    // waiting happens inside it.
    world->spots->UnloadSpotsOf(owner);
    EXPECT_EQ(slot.state.load(), kSpotEmpty);
    EXPECT_EQ(slot.key, nullptr);
    // No install job may stay queued for a slot that has been emptied.
    EXPECT_EQ(app->jobCount, 0);
}

TEST_F(SpotStreamingTest, AMissingOrBrokenBankLeavesTheSlotEmpty) {
    Install({{"S1", 0.0f}, {"S2", 10.0f}});
    // Two different failures: S1 has no file and fails when the load is requested, while S2 can be
    // read but its content is no bank.
    std::remove((DataRoot() + "Level/Level_0/Spots/S1.bnk").c_str());
    Write(DataRoot() + "Level/Level_0/Spots/S2.bnk", ByteBuffer(512, 0x5A));
    ScopedLogCapture log(g_gameLibrary);
    Stream(0.0f);
    // A failed slot must leave the loading state, since Update does nothing while any slot loads.
    EXPECT_FALSE(world->spots->IsAnySpotLoading());
    EXPECT_EQ(Loaded(), (std::vector<std::string>{"S2"}));  // S1 could not be queued: no key
    EXPECT_EQ(world->spots->FindSpot(CSpotDataTable::Find(CSpot::MakeId("S2")))->state.load(), kSpotEmpty);
    EXPECT_TRUE(log.channel.Contains("does not open"));
}

// What the hooks below saw. They capture nothing, so they count into a global, which the test
// resets first.
struct ScenaricCalls {
    int32_t created = 0, placed = 0, installed = 0, started = 0, attached = 0, unloaded = 0;
    qvMathMatrix placement;
    const uint8_t* record = nullptr;
};
ScenaricCalls g_calls;
// Only its address matters, as a bank handle that is not null.
int g_bank = 0;

TEST_F(SpotStreamingTest, TheScenaricBankIsPlacedAtTheSpotAndAHouseIsStarted) {
    g_calls = ScenaricCalls{};
    SpotScenaricHooks hooks;
    hooks.createBank = [](GSBankFile&) -> void* {
        ++g_calls.created;
        return &g_bank;
    };
    hooks.placeBank = [](void*, const qvMathMatrix& m) {
        ++g_calls.placed;
        // Each call overwrites the last, so the checks further down accept either spot.
        g_calls.placement = m;
    };
    hooks.installContent = [](void*, Sector*, const uint8_t* record, Spot*) {
        ++g_calls.installed;
        g_calls.record = record;
    };
    hooks.startContent = [](void*) { ++g_calls.started; };
    hooks.attachContent = [](void*) {
        // Install and attach must alternate per spot: at the first attach 1 is installed and 0
        // attached. Installing both spots first would give 2 against 0 and fail.
        EXPECT_EQ(g_calls.installed, g_calls.attached + 1) << "attached once installed";
        ++g_calls.attached;
    };
    hooks.unloadBank = [](void*) { ++g_calls.unloaded; };
    SetSpotScenaricHooks(hooks);
    Install({{"S1", 40.0f}, {"HOUSE", 60.0f}});
    Stream(0.0f);
    EXPECT_EQ(g_calls.created, 2);
    EXPECT_EQ(g_calls.placed, 2);
    EXPECT_EQ(g_calls.installed, 2);
    EXPECT_EQ(g_calls.started, 1) << "only the house's content starts";
    EXPECT_EQ(g_calls.attached, 2);
    EXPECT_EQ(g_calls.placement.row[3].w, 1.0f);
    const float x = g_calls.placement.row[3].x;
    EXPECT_TRUE(x == 40.0f || x == 60.0f) << x;
    const uint64_t id = CSpotDataRecord(g_calls.record).Id();
    EXPECT_TRUE(id == CSpot::MakeId("S1") || id == CSpot::MakeId("HOUSE")) << "the content gets its spot's record";
    // Unloaded while the hooks are still set, otherwise unloadBank would not be counted.
    world->spots->UnloadAll();
    EXPECT_EQ(g_calls.unloaded, 2);
    SetSpotScenaricHooks(SpotScenaricHooks{});
}

// Does nothing when run; it only takes up a place in the job queue.
struct IdleJob : GJob {
    void Execute() override {}
};

TEST_F(SpotStreamingTest, ARefusedInstallJobEmptiesTheSlot) {
    Install({{"S1", 0.0f}});
    std::vector<std::unique_ptr<IdleJob>> jobs;
    // Fills the queue until a post is refused, so the test need not know its capacity.
    for (;;) {
        jobs.push_back(std::make_unique<IdleJob>());
        if (!app->PostJob(jobs.back().get())) {
            break;
        }
    }
    ScopedLogCapture log(g_gameLibrary);
    world->spots->Update(qvMathVec{0.0f, 0.0f, 0.0f, 1.0f});
    // Waits for the read alone. The queue has to stay full so that the install job, posted once
    // the bank is read, finds no place.
    files.WaitPendingLoads();
    EXPECT_FALSE(world->spots->IsAnySpotLoading()) << "a slot left loading would hold the streaming";
    EXPECT_TRUE(log.channel.Contains("refused"));
    // The jobs die with this scope, so the application must not keep pointers to them.
    for (const std::unique_ptr<IdleJob>& job : jobs) {
        app->RemoveJob(job.get());
    }
}

TEST_F(SpotStreamingTest, StreamingWaitsForTheWorldModeToEnableIt) {
    Install({{"S1", 0.0f}});
    // Undoes the enabling done in SetUp.
    world->spots->UnloadAll();
    world->spots->Init();
    EXPECT_EQ(world->spots->enabled, 0);
    Stream(0.0f);
    EXPECT_TRUE(Loaded().empty());
    world->spots->enabled = 1;
    // The same position as before: the switch alone makes the difference.
    Stream(0.0f);
    EXPECT_EQ(Loaded(), (std::vector<std::string>{"S1"}));
}

}  // namespace
