// What the lobby's challenge screen shows of a challenge: the rules and kind texts by kind (the kind
// beyond the table showing none), the reward and the solo switches; the player's record and the three
// references with the rewards of the three places (shared unless a race has one opponent, or laps asked
// without a number of laps; nothing for a reward of 0, nothing but the cup outside solo challenges); and
// the requirements (the car allowed, allowed only by a garage car, refused; the level; the lock).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../data/DataTestSupport.h"
#include "../qvFlash/FlashTestHost.h"
#include "challenge/CGameModeDesc.h"
#include "data/GServiceDatabase.h"
#include "dbwriter/DatabaseWriter.h"
#include "flash/TracRoad.h"
#include "cars/GServiceCarState.h"
#include "modes/GMLobby.h"
#include "modes/LobbyChallengeDisplay.h"

namespace {

// The fixture gives each test its own database on disk: it writes the sample sources into a
// folder, points the file hooks there, starts the file and database services on it, then loads a
// one-frame movie whose variables the display calls fill and Var reads back.
class LobbyChallengeDisplayTest : public FlashTest {
protected:
    // The hook's lambda captures nothing, so it reaches the path through this static. The pointer
    // it returns stays valid only until the string is next changed.
    static std::string& Root() {
        static std::string root;
        return root;
    }
    void SetUp() override {
        FlashTest::SetUp();
        // An unset or empty variable falls back to "testhome" under the working directory. The
        // running test's name ends the path, so tests do not share a folder.
        const char* home = getenv("XDG_DATA_HOME");
        base = std::string(home && home[0] ? home : "testhome") + "/lobbydisplay/" +
               testing::UnitTest::GetInstance()->current_test_info()->name();
        // An interrupted run never reaches TearDown, so its leftovers are cleared before the
        // folder is built.
        std::filesystem::remove_all(base);
        std::filesystem::create_directories(base + "/Data/DataBase");
        // The closing slash matters: file names are appended directly, as in Root() + "DataBase"
        // below.
        Root() = base + "/Data/";
        GSFileHooks hooks;
        hooks.dataRoot = [] { return Root().c_str(); };
        GSFile::SetHooks(hooks);
        // The hooks are in place before Init, so a path asked for during the start already leads
        // to the test's folder. If an ASSERT in SetUp fails, gtest skips the test body but still
        // runs TearDown.
        ASSERT_TRUE(GetFileService().Init(nullptr));
        DatabaseWriter writer;
        std::string error;
        ASSERT_TRUE(LoadDatabaseSources(std::string(MRV_SAMPLE_SOURCES) + "/database", writer, nullptr, &error))
            << error;
        ASSERT_TRUE(writer.WriteFolder(Root() + "DataBase", &error)) << error;
        // The database service starts after WriteFolder has succeeded, since the tables it serves
        // are the ones just written.
        ASSERT_TRUE(GetDatabaseService().Init(nullptr));
        movie = Load(std::string(kMovieHead) + "frame\n");
        ASSERT_NE(movie, nullptr);
    }
    void TearDown() override {
        // The services stop in the reverse of their starting order, and before the hooks are reset
        // and the folder is deleted, so neither is still running on a root that has gone.
        GetDatabaseService().Term();
        GetFileService().Term();
        GSFile::SetHooks(GSFileHooks{});
        std::filesystem::remove_all(base);
        FlashTest::TearDown();
    }
    // A fresh movie for each case: variables a case does not write read "<none>".
    qvFlashHandle Fresh() { return movie = Load(std::string(kMovieHead) + "frame\n"); }

    std::string base;
    // Fresh() replaces this handle and returns it, so a call that takes Fresh() as its argument
    // writes into the same movie that the next Var(movie, ...) reads.
    qvFlashHandle movie = nullptr;
};

// Kind 1 appears twice to show that the speed traps change the rules text but not the kind text.
// Kind 7 has no texts: its rules are a single space, its kind text is empty, and the solo switches
// are still written.
TEST_F(LobbyChallengeDisplayTest, RulesAndKindTextsFollowTheKind) {
    struct Case {
        int32_t kind;
        bool speedTraps;
        int32_t type;
        const char* rules;
        const char* kindText;
        const char* solo;
    };
    const Case cases[] = {
        {0, false, kChallengeTypeSolo, "Reach the finish through every checkpoint before the reference time.",
         "Time attack", "1"},
        {1, false, kChallengeTypeSolo, "Reach the highest speed you can before the finish.", "Speed", "1"},
        {1, true, kChallengeTypeSolo, "Pass the speed traps as fast as you can.", "Speed", "1"},
        {3, false, kChallengeTypeMulti, "Beat your rivals to the finish line.", "Race", "0"},
        {7, false, kChallengeTypeSolo, " ", "", "1"},
    };
    for (const Case& c : cases) {
        Fresh();
        CGameModeDesc desc;
        desc.kind.SetValue(c.kind, false);
        desc.type.SetValue(c.type, false);
        desc.speedTraps.SetValue(c.speedTraps ? 1 : 0, false);
        LobbyChallengeDisplay::ShowRules(movie, desc);
        // What reads back of a variable: its first characters.
        EXPECT_EQ(Var(movie, "/:GameRules"), std::string(c.rules).substr(0, kFlashTextSize - 1)) << c.kind;
        EXPECT_EQ(Var(movie, "/:GameMode"), c.kindText) << c.kind;
        EXPECT_EQ(Var(movie, "/:IsSolo"), c.solo) << c.kind;
        // The two switches are opposites, so the expected value is derived from the solo column
        // instead of having a column of its own.
        EXPECT_EQ(Var(movie, "/:IsOnline"), std::string(c.solo) == "1" ? "0" : "1") << c.kind;
        // No case sets a reward: 20000 is what a new CGameModeDesc holds, so changing that default
        // breaks this line.
        EXPECT_EQ(Var(movie, "/:GoldReward"), "20000") << c.kind;
    }
    // A reward of 0 is written as one space, not as "0" and not left unwritten.
    CGameModeDesc free;
    free.reward.SetValue(0, false);
    LobbyChallengeDisplay::ShowRules(Fresh(), free);
    EXPECT_EQ(Var(movie, "/:GoldReward"), " ");
}

TEST_F(LobbyChallengeDisplayTest, RecordsReferencesAndTheRewardsOfThePlaces) {
    struct Case {
        const char* what;
        int32_t kind, type, reward, opponents, lapsOn, laps;
        // The fields are the cup, the time in hundredths and the speed in metres per second. 7512
        // hundredths are 75.12 s, one minute and 15.12 s, shown as 1'15"12 with the minutes padded
        // to three places; 4500 stays under a minute and shows 45"00 without padding.
        LobbyPlayerRecord record;
        const char* refs[3];
        const char* playerRecord;
        // When the places share, 20000 gives 5000 and 2000, here a quarter and a tenth. When they
        // do not, the first keeps 20000 and the others show "0", which is distinct from the single
        // space of a challenge without a reward.
        const char* rewards[3];
    };
    // This marks a variable the call must leave alone. It differs from " ", which the races'
    // references expect and which means the variable was written as blank.
    const char* const none = "<none>";
    const Case cases[] = {
        {"time attack", 0, kChallengeTypeSolo, 20000, 3, 0, 1, {2, 7512, 0.0f},
         {"  5'00\"00", "  5'05\"00", "  5'10\"00"}, "  1'15\"12", {"20000", "5000", "2000"}},
        {"no record yet", 0, kChallengeTypeSolo, 20000, 3, 0, 1, {0, 0, 0.0f},
         {"  5'00\"00", "  5'05\"00", "  5'10\"00"}, "No record yet", {"20000", "5000", "2000"}},
        {"race of one opponent", 3, kChallengeTypeSolo, 20000, 1, 0, 1, {1, 4500, 0.0f}, {" ", " ", " "},
         "45\"00", {"20000", "0", "0"}},
        {"race with laps and none counted", 3, kChallengeTypeSolo, 20000, 3, 1, 0, {1, 4500, 0.0f}, {" ", " ", " "},
         "45\"00", {"20000", "0", "0"}},
        {"race shared", 3, kChallengeTypeSolo, 20000, 3, 1, 2, {1, 4500, 0.0f}, {" ", " ", " "}, "45\"00",
         {"20000", "5000", "2000"}},
        {"no reward", 0, kChallengeTypeSolo, 0, 3, 0, 1, {1, 4500, 0.0f}, {"  5'00\"00", "  5'05\"00", "  5'10\"00"},
         "45\"00", {" ", " ", " "}},
        {"record not available", 0, kChallengeTypeSolo, 20000, 3, 0, 1, {-1, 4500, 0.0f}, {none, none, none}, none,
         {none, none, none}},
        {"not solo", 0, kChallengeTypeMulti, 20000, 3, 0, 1, {2, 4500, 0.0f}, {none, none, none}, none,
         {none, none, none}},
    };
    for (const Case& c : cases) {
        Fresh();
        CGameModeDesc desc;
        desc.kind.SetValue(c.kind, false);
        desc.type.SetValue(c.type, false);
        // Passing true makes the other two references follow: 300000 thousandths are 5'00"00, and
        // the steps of 5000 and 10000 give 5'05"00 and 5'10"00.
        desc.timeGold.SetValue(300000, true);  // silver and bronze follow: 305000, 310000
        desc.reward.SetValue(c.reward, false);
        desc.opponents.SetValue(c.opponents, false);
        desc.lapsOn.SetValue(c.lapsOn, false);
        desc.laps.SetValue(c.laps, false);
        LobbyChallengeDisplay::ShowChallengeRecords(movie, desc, c.record, false);
        // The cup is written even where everything else stays untouched: the "not solo" row
        // expects its 2, and the unavailable record's -1 is shown as 0.
        EXPECT_EQ(Var(movie, "/:MyCup"), std::to_string(c.record.cup > 0 ? c.record.cup : 0)) << c.what;
        const char* const refPaths[] = {"/:TimeList_ref1", "/:TimeList_ref2", "/:TimeList_ref3"};
        const char* const rewardPaths[] = {"/:Reward1", "/:Reward2", "/:Reward3"};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(Var(movie, refPaths[i]), c.refs[i]) << c.what << " " << i;
            EXPECT_EQ(Var(movie, rewardPaths[i]), c.rewards[i]) << c.what << " " << i;
        }
        EXPECT_EQ(Var(movie, "/:Player_record"), c.playerRecord) << c.what;
    }
}

TEST_F(LobbyChallengeDisplayTest, ASpeedRecordInTheUnitsOfThePlayer) {
    CGameModeDesc desc;
    desc.kind.SetValue(kChallengeKindSpeed, false);
    desc.type.SetValue(kChallengeTypeSolo, false);
    // 50 m/s times 3.6 is 180.00. The 111.87 expected in miles is 180 times 0.6215, so these two
    // decimals pin the conversion factor; 0.6214 would print 111.85.
    const LobbyPlayerRecord record{1, 0, 50.0f};  // 180 km/h
    const char* const kmh = GetDatabaseService().GetCachedText(kDbCachedTextKmh);
    const char* const mph = GetDatabaseService().GetCachedText(kDbCachedTextMph);
    // Adding a null pointer to a std::string is undefined, so the unit texts are checked before
    // they are joined below.
    ASSERT_TRUE(kmh && mph);
    LobbyChallengeDisplay::ShowChallengeRecords(Fresh(), desc, record, false);
    EXPECT_EQ(Var(movie, "/:Player_record"), std::string("180.00 ") + kmh);
    EXPECT_EQ(Var(movie, "/:TimeList_ref1"), desc.speedGold.GetText()) << "the references are the controls' texts";
    LobbyChallengeDisplay::ShowChallengeRecords(Fresh(), desc, record, true);
    EXPECT_EQ(Var(movie, "/:Player_record"), std::string("111.87 ") + mph);
    // With no record, the message replaces the number and the unit, instead of showing a speed of
    // 0.00.
    LobbyChallengeDisplay::ShowChallengeRecords(Fresh(), desc, LobbyPlayerRecord{0, 0, 0.0f}, true);
    EXPECT_EQ(Var(movie, "/:Player_record"), "No record yet");
}

TEST_F(LobbyChallengeDisplayTest, RequirementsOfTheCarAndTheLevel) {
    struct Case {
        const char* what;
        int32_t type, level;
        // In the rows the first flag set means the level is too low, the second that the car is
        // allowed, the third that a garage car would be. The third gives "2" only when the second
        // is false.
        RequirementResult result;
        const char* carOk;
        const char* levelOk;
        // A solo challenge is locked unless the current car is allowed and the level is enough, so
        // a fitting garage car still leaves it locked. The last row fails both tests yet shows
        // "0", because a challenge that is not solo is not locked here.
        const char* locked;
    };
    const Case cases[] = {
        {"car allowed", kChallengeTypeSolo, 0, {false, true, false}, "1", "1", "0"},
        {"a garage car fits", kChallengeTypeSolo, 3, {false, false, true}, "2", "1", "1"},
        {"refused", kChallengeTypeSolo, 3, {false, false, false}, "0", "1", "1"},
        {"level too low", kChallengeTypeSolo, 3, {true, true, false}, "1", "0", "1"},
        {"refused, not solo", kChallengeTypeMulti, 3, {true, false, false}, "0", "0", "0"},
    };
    for (const Case& c : cases) {
        Fresh();
        CGameModeDesc desc;
        desc.type.SetValue(c.type, false);
        desc.playerLevel.SetValue(c.level, false);
        LobbyChallengeDisplay::ShowRequirements(movie, desc, c.result);
        EXPECT_EQ(Var(movie, "/:IsCarOK"), c.carOk) << c.what;
        EXPECT_EQ(Var(movie, "/:IsLevelOK"), c.levelOk) << c.what;
        EXPECT_EQ(Var(movie, "/:IsChaLocked"), c.locked) << c.what;
        if (c.type == kChallengeTypeSolo) {
            // A level of 0 is displayed as 7, while 3 is displayed as itself.
            EXPECT_EQ(Var(movie, "/:Level"), c.level == 0 ? "7" : std::to_string(c.level)) << c.what;
            EXPECT_EQ(Var(movie, "/:Level_min"), "<none>") << c.what;
        } else {
            EXPECT_EQ(Var(movie, "/:Level"), "<none>") << c.what;
            EXPECT_EQ(Var(movie, "/:Level_range"), "") << c.what;
            EXPECT_EQ(Var(movie, "/:Level_min"), "7") << c.what;
            EXPECT_EQ(Var(movie, "/:Level_max"), "7") << c.what;
        }
    }
}

// The vehicle the lobby shows for the player's car: the car's own row when it is usable; else the
// substitute, 666 for a motorbike's row and 999 for any other car or a missing row. Then the sample
// database's rows: a usable car, a car whose row is not available, an id without a row.
TEST_F(LobbyChallengeDisplayTest, TheVehicleShownForTheCarsRow) {
    struct Case {
        const char* what;
        // The row is considered first: without one, the motorbike flag has no effect, as the last
        // case shows with the car's substitute.
        bool hasRow, usable, motorbike;
        int32_t shown;
    };
    const Case cases[] = {
        {"usable car", true, true, false, 101},
        {"usable motorbike", true, true, true, 101},
        {"car not usable", true, false, false, kCarDefaultVehicle},
        {"motorbike not usable", true, false, true, kCarDefaultBike},
        {"no row", false, false, false, kCarDefaultVehicle},
        {"no row, a motorbike's id", false, false, true, kCarDefaultVehicle},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GMLobby::ShownVehicle(101, c.hasRow, c.usable, c.motorbike), c.shown) << c.what;
    }
    // ShownVehicleId takes only the id and finds the flags in the sample database, so these three
    // checks depend on which rows the sources hold.
    EXPECT_EQ(GMLobby::ShownVehicleId(101), 101);
    EXPECT_EQ(GMLobby::ShownVehicleId(103), kCarDefaultVehicle) << "its row is not available";
    EXPECT_EQ(GMLobby::ShownVehicleId(12345), kCarDefaultVehicle) << "no row";
}

// The drive-in's best score: a speed of 50000 (50 m/s) in kilometres and miles an hour with the unit's text; a
// time (thousandths) in the database's format of its hundredths.
TEST(LobbyBestScoreTest, ASpeedInTheUnitsAndATimeInTheDatabasesFormat) {
    const struct {
        // Speeds are thousandths of a metre per second: 50000 / 1000 * 3.6 = 180.00. Times lose
        // their last digit: 83450 becomes 8345 hundredths, or 1'23"45. A stored speed of 0 still
        // prints as a number, and the unit is ignored for times.
        uint32_t stored;
        bool speed;
        bool imperial;
        const char* unit;
        const char* text;
    } cases[] = {{50000, true, false, "km/h", "180.00 km/h"},
                 {50000, true, true, "mph", "111.87 mph"},
                 {0, true, false, "km/h", "0.00 km/h"},
                 {12340, false, false, "km/h", "12\"34"},
                 {83450, false, true, "mph", "  1'23\"45"}};
    for (const auto& c : cases) {
        char text[kLobbyBestScoreSize];
        LobbyChallengeDisplay::BestScoreText(text, c.stored, c.speed, c.imperial, c.unit);
        EXPECT_STREQ(text, c.text) << c.stored << " " << c.speed << " " << c.imperial;
    }
}

// "/:Distance": the route through the checkpoints, as the track preview plans it (here straight from one to the
// next), in kilometres with one decimal, or in miles; a challenge of game type 1 leaves it and the length as they
// were.
TEST_F(LobbyChallengeDisplayTest, TheRouteLengthInTheUnitsOfThePlayer) {
    TracRoad track;
    // This planner joins each pair of checkpoints by its two ends, so no road data is needed and
    // the length is plain geometry: sides of 3000 and 4000 make 5000, the next leg adds 1000, and
    // 6000 units are 6.0 km.
    track.planner = [](const qvMathVec& from, const qvMathVec& to, std::vector<qvMathVec>& points) {
        points = {from, to};
        return true;
    };
    // 5000, then 1000 units: 6 km; 3.729 miles.
    const std::vector<qvMathVec> route = {
        {0.0f, 0.0f, 0.0f, 1.0f}, {3000.0f, 0.0f, 4000.0f, 1.0f}, {3000.0f, 0.0f, 5000.0f, 1.0f}};
    const std::string km = GetDatabaseService().GetTableString(DB_MENUS, kLobbyTextDistanceKilometres);
    const std::string mi = GetDatabaseService().GetTableString(DB_MENUS, kLobbyTextDistanceMiles);
    ASSERT_FALSE(km.empty());
    // If both units had the same text, a mix-up between them would go unnoticed in the cases
    // below.
    ASSERT_NE(km, mi);
    const struct {
        int32_t kind;
        bool imperial;
        bool shown;
        std::string text;
    } cases[] = {
        {kChallengeKindTimeAttack, false, true, "6.0 " + km},
        {kChallengeKindTimeAttack, true, true, "3.7 " + mi},
        {kChallengeKindRace, false, true, "6.0 " + km},
        {kChallengeKindSpeed, false, false, "as it was"},
    };
    for (const auto& c : cases) {
        Fresh();
        // The variable is filled beforehand so that the speed case can tell "left as it was" from
        // "blanked".
        qvFlashSetVariableString(movie, "/:Distance", "as it was");
        // No route has a negative length, so a -1 that survives the call proves the output was not
        // written.
        float kilometres = -1.0f;
        EXPECT_EQ(LobbyChallengeDisplay::ShowDistance(movie, c.kind, track, route, c.imperial, kilometres), c.shown);
        EXPECT_EQ(Var(movie, "/:Distance"), c.text) << c.kind;
        // The output is in kilometres even when the player reads miles: the imperial case shows
        // 3.7 but still returns 6.
        EXPECT_NEAR(kilometres, c.shown ? 6.0f : -1.0f, 1e-4f) << c.kind;
    }
}

// "/:WhatSpotType" by the challenge's type ("solo" for a player-made one, which shows nothing more); "/:WhatSpot"
// and "/:player_car" for the others; "/:WhatCup" 4 without a cup.
TEST_F(LobbyChallengeDisplayTest, TheSpotsLabelsTheCarAndTheCup) {
    const struct {
        int32_t type;
        // Being player-made outranks the type: the last row is a multi challenge yet reads "solo",
        // and its spot and car stay unwritten. An unset type, by contrast, blanks only the spot
        // type.
        bool playerMade;
        const char* spotType;
        const char* spot;
        const char* car;
    } cases[] = {
        {kChallengeTypeSolo, false, "solo", "timeAttack", "Roadster"},
        {kChallengeTypeMulti, false, "multi", "timeAttack", "Roadster"},
        {kChallengeTypeClub, false, "club", "timeAttack", "Roadster"},
        {kChallengeTypeUnset, false, "", "timeAttack", "Roadster"},
        {kChallengeTypeMulti, true, "solo", "<none>", "<none>"},
    };
    for (const auto& c : cases) {
        Fresh();
        CGameModeDesc desc;
        desc.type.SetValue(c.type, false);
        LobbyChallengeDisplay::ShowSpotLabels(movie, desc, c.playerMade, "timeAttack", "Roadster");
        EXPECT_EQ(Var(movie, "/:WhatSpotType"), c.spotType) << c.type << " " << c.playerMade;
        EXPECT_EQ(Var(movie, "/:WhatSpot"), c.spot) << c.type << " " << c.playerMade;
        EXPECT_EQ(Var(movie, "/:player_car"), c.car) << c.type << " " << c.playerMade;
    }
    // Only the first pair names its type, and the bare braces after it convert to that type. Cups
    // of -1 and 0 both give "4" here, whereas "/:MyCup" shows them as "0".
    for (const auto& [cup, shown] : {std::pair{-1, "4"}, {0, "4"}, {1, "1"}, {3, "3"}}) {
        Fresh();
        LobbyChallengeDisplay::ShowCup(movie, cup);
        EXPECT_EQ(Var(movie, "/:WhatCup"), shown) << cup;
    }
}

}  // namespace
