// The synchronisation object of a run: the shared solo object over a participant table, and the
// mechanics that take one, hear its session in a race between players and pass their session events.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameMechFixture.h"
#include "challenge/CGameMech.h"
#include "challenge/CGameModeSync.h"

namespace {

// The solo object is one shared instance that outlives each test, so the fixture detaches its
// table and listener on both sides of a test. Without that a later test would find a pointer into
// a fixture already destroyed.
class SoloSyncTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        GetSoloGameModeSync().SetTable(nullptr);
        GetSoloGameModeSync().SetListener(nullptr);
    }
    CSyncPlayerTable table;
};

// Each call is tried first with no table set and then over a table holding the local player alone
// at index 0. SynchronizeToState answers true both times, but only with a table is there a record
// whose state it can write.
TEST_F(SoloSyncTest, TheLocalPlayerAloneDecidesOverTheTable) {
    CSoloGameModeSync& solo = GetSoloGameModeSync();
    EXPECT_FALSE(solo.IsOnline());
    EXPECT_EQ(solo.GetPlayerCount(), 0) << "no table: no player";
    EXPECT_EQ(solo.GetLocalPlayer(), nullptr);
    EXPECT_TRUE(solo.SynchronizeToState(2)) << "nothing to wait for";

    table.ResetToLocalPlayer();
    solo.SetTable(&table);
    EXPECT_EQ(solo.GetPlayerCount(), 1);
    EXPECT_EQ(solo.CountActivePlayers(), 1);
    EXPECT_EQ(solo.GetLocalIndex(), 0);
    EXPECT_EQ(solo.GetLocalPlayer(), &table.players[0]);
    EXPECT_EQ(solo.CountInState(kSyncStateNone), 1);
    EXPECT_TRUE(solo.SynchronizeToState(2));
    EXPECT_EQ(table.players[0].state, 2);
    solo.SendToState(kSyncStateRacing);
    EXPECT_EQ(solo.CountInState(kSyncStateRacing), 1);
    EXPECT_EQ(solo.CountInState(2), 0);
    // The loop takes the session event codes to be consecutive from the keep-alive to the
    // map-loaded one. The solo object agrees to each, since no other side has to answer.
    for (int32_t code = kSessionEventKeepAlive; code <= kSessionEventMapLoaded; ++code) {
        EXPECT_TRUE(solo.GameSessionEvent(code)) << code;
    }

    // A table whose count lies outside its records is read within them.
    const struct {
        int32_t count, players;
    } counts[] = {{-3, 0}, {0, 0}, {3, 3}, {16, 16}, {40, 16}};
    // The count is held between 0 and the table's 16 records: -3 gives no player and 40 gives 16.
    // Asking for the record at the held count checks the first index past the end, which must give
    // null and not a record.
    for (const auto& c : counts) {
        table.count = c.count;
        EXPECT_EQ(solo.GetPlayerCount(), c.players) << c.count;
        EXPECT_EQ(solo.GetPlayer(c.players), nullptr) << c.count;
        EXPECT_EQ(solo.GetPlayer(-1), nullptr);
    }
}

// A synchronisation object whose session answers as it is told.
class ScriptedSync : public CSoloGameModeSync {
public:
    // Each code is kept in the order it arrives, refused or not, so a test can compare the whole
    // conversation. Only the resources-installed question can be refused, and only until installed
    // is set.
    bool GameSessionEvent(int32_t code) override {
        events.push_back(code);
        return code != kSessionEventResourcesInstalled || installed;
    }
    std::vector<int32_t> events;
    bool installed = false;
};

TEST_F(GameMechTest, SetSyncHandsTheListenerOverOnlyInARaceBetweenPlayers) {
    ScriptedSync first;
    ScriptedSync second;
    const struct {
        int32_t type;
        bool listens;
    } cases[] = {{kGameMechTypeSolo, false}, {kGameMechTypeMulti, true}, {kGameMechTypeClub, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        CGameModeSyncListener other;
        // A listener set beforehand tells two results apart: in a solo race SetSync leaves it in
        // place, in the other two types the machine replaces it.
        first.SetListener(&other);
        auto* machine = new CGameMech(kGameMechKindRace, c.type);
        EXPECT_EQ(machine->GetSync(), nullptr) << "a new machine has none";
        machine->SetSync(&first);
        EXPECT_EQ(machine->GetSync(), &first);
        EXPECT_EQ(first.GetListener(), c.listens ? machine : &other);
        machine->SetSync(&second);
        // Letting go of an object clears its listener in the solo case too, where the listener was
        // not the machine but the one set above.
        EXPECT_EQ(first.GetListener(), nullptr) << "the previous object hears nobody";
        EXPECT_EQ(second.GetListener(), c.listens ? machine : nullptr);
        machine->SetSync(nullptr);
        EXPECT_EQ(machine->GetSync(), nullptr);
        EXPECT_EQ(second.GetListener(), nullptr);
        // The machine is deleted while still attached, so it is its destruction that must take it
        // off the object. Otherwise the object would keep a pointer to freed memory.
        machine->SetSync(&second);
        delete machine;
        EXPECT_EQ(second.GetListener(), nullptr) << "a machine that is gone is heard no more";
    }
}

TEST_F(GameMechTest, TheRunWaitsForTheSessionToInstallTheCars) {
    ScriptedSync session;
    CSyncPlayerTable table;
    table.ResetToLocalPlayer();
    session.SetTable(&table);
    MakeMech();
    mech->SetSync(&session);
    mech->Start();
    Step(0.02f);
    ASSERT_EQ(mech->state, kGameMechStateInstalling);
    for (int i = 0; i < 3; ++i) {
        Step(0.02f);
        EXPECT_EQ(mech->state, kGameMechStateInstalling) << "the cars are not installed yet";
    }
    // The machine asks again on each step, so the answer takes effect on the very next one. The
    // expected list therefore holds the question four times: three refused in the loop and one
    // granted here.
    session.installed = true;
    Step(0.02f);
    EXPECT_EQ(mech->state, kGameMechStateLoadingMap);
    Step(0.02f);
    EXPECT_EQ(mech->state, kGameMechStateWaitingStart);
    const std::vector<int32_t> expected{kSessionEventPrepare, kSessionEventInstallResources,
                                        kSessionEventResourcesInstalled, kSessionEventResourcesInstalled,
                                        kSessionEventResourcesInstalled, kSessionEventResourcesInstalled,
                                        kSessionEventMapLoaded};
    EXPECT_EQ(session.events, expected);
    mech->goReceived = true;
    Step(0.02f);
    ASSERT_EQ(mech->state, kGameMechStateRunning);
    EXPECT_EQ(table.players[0].state, kSyncStateRacing) << "the player races";
    // The session and the table are locals of this body, while the machine belongs to the fixture
    // and outlasts them. It has to be detached before they go.
    mech->SetSync(nullptr);
}

// The source is cut to 54 characters whatever the length of the counts: sixty letters give 54 plus
// " (3/8)", 60 in all, or 54 plus " (16/16)", 62 in all. A null source counts as an empty text,
// which leaves the counts alone with their leading space.
TEST(GameMechWaitingTextTest, TheSourceIsCutBeforeTheCounts) {
    const std::string sixty(60, 'w');
    const struct {
        const char* source;
        int32_t ready, total;
        std::string shown;
    } cases[] = {
        {"Waiting for the other players", 1, 2, "Waiting for the other players (1/2)"},
        {sixty.c_str(), 3, 8, std::string(54, 'w') + " (3/8)"},
        {sixty.c_str(), 16, 16, std::string(54, 'w') + " (16/16)"},
        {nullptr, 0, 1, " (0/1)"},
    };
    for (const auto& c : cases) {
        char text[kGameMechWaitingTextSize];
        CGameMech::FormatWaitingText(text, c.source, c.ready, c.total);
        EXPECT_EQ(std::string(text), c.shown);
    }
}

// A race between players waits in Waiting_Online_Players, showing who is there, until the session has
// them all; then the 3-2-1-go.
TEST_F(GameMechTest, ARaceWaitsForItsPlayersWithTheWaitingText) {
    // The answers are fixed so that the text can be foretold: one player in the state out of three
    // active gives "(1/3)". The wait lasts until the test sets all.
    class WaitingSync : public CSoloGameModeSync {
    public:
        bool SynchronizeToState(int32_t state) override { return all; }
        int32_t CountInState(int32_t state) const override { return 1; }
        int32_t CountActivePlayers() const override { return 3; }
        bool all = false;
    } session;
    mech = new CGameMech(kGameMechKindRace, kGameMechTypeMulti);
    mech->owner = &owner;
    mech->Setup();
    mech->SetSync(&session);
    mech->Start();
    // Up to three steps are allowed for reaching the waiting state, so the test does not depend on
    // how many states come before it. The assertion after the loop catches a machine that never
    // gets there.
    for (int i = 0; i < 3 && mech->state != kGameMechStateWaitingOnline; ++i) {
        Step(0.02f);
    }
    ASSERT_EQ(mech->state, kGameMechStateWaitingOnline);
    Step(0.02f);
    EXPECT_EQ(mech->state, kGameMechStateWaitingOnline);
    EXPECT_EQ(owner.hud.Var("/:m_WaitingForPlayers"), "... (1/3)") << "no database: the stand-in text";
    session.all = true;
    Step(0.02f);
    EXPECT_EQ(mech->state, kGameMechStateWaitingStart);
    mech->SetSync(nullptr);
}

}  // namespace
