/*
 * Runs config script lines for the start position, tutorials, intro, challenge tools, advertising,
 * hidden map spots and leaderboard challenges, then compares the global settings they write. Much
 * of it concerns argument rules: how many a command needs, whether the equals sign is part of the
 * line, and what happens to a value that does not fit. Lists with a fixed capacity are filled one
 * step too far to check that they stop. The fixture restores the shared globals around a test, and
 * some table tests set them again before a row so that rows do not affect one another.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ConfigCommandRunner.h"
#include "app/GSConfig.h"
#include "challenge/ChallengeToolSettings.h"
#include "effects/GServicePub.h"
#include "frame/MapSettings.h"
#include "frame/IntroStartSettings.h"
#include "online/LeaderboardChallenges.h"
#include "qvRender/qvRender.h"
#include "scenaric/GSTutorial.h"
#include "world/GServiceWorld.h"

namespace {

// The commands change process-wide objects, so this fixture clears them before and after a test in
// the same way. Fields of the tutorial, world and advertising services are set one by one; the
// plain settings records are replaced as a whole.
class GameFlowCommands : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        g_mapSettings = MapSettings{};
        g_introStart = IntroStartSettings{};
        g_challengeTools = ChallengeToolSettings{};
        g_leaderboardChallenges = LeaderboardChallenges{};
        // Starts as off so that the built-in script test can tell that TUTORIAL really switched
        // the tutorial on.
        GetTutorialService().tutorialOff = true;
        GetWorldService().defaultStartPosition = {0.0f, 0.0f, 0.0f, 1.0f};
        GetWorldService().logChallengesInfo = false;
        GetPubService().bandwidth = 0;
        GetPubService().maxVisibility = 0;
        GetPubService().maxVisibilitySquared = 0.0f;
    }
    void Run(const std::vector<std::string>& lines) { RunConfigLines(GetConfig(), lines); }
};

TEST_F(GameFlowCommands, DefaultStartPositionNeedsExactlyThreeValues) {
    struct Case {
        const char* line;
        float x, y, z;
    };
    // The equals sign counts as an argument, so "= 1 2 3" has four and is refused like "1 2 3 4".
    // A refused line must leave the reset position 0, 0, 0, not a partly written one.
    const Case cases[] = {
        {"DEFAULTSTARTPOSITION 10.5 -2 300", 10.5f, -2.0f, 300.0f},
        {"DEFAULTSTARTPOSITION 1 2", 0.0f, 0.0f, 0.0f},
        {"DEFAULTSTARTPOSITION 1 2 3 4", 0.0f, 0.0f, 0.0f},
        {"DEFAULTSTARTPOSITION = 1 2 3", 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        // Without this, a refused row would still show the 10.5, -2, 300 of the first row.
        Reset();
        Run({c.line});
        const qvMathVec& p = GetWorldService().defaultStartPosition;
        EXPECT_FLOAT_EQ(p.x, c.x) << c.line;
        EXPECT_FLOAT_EQ(p.y, c.y) << c.line;
        EXPECT_FLOAT_EQ(p.z, c.z) << c.line;
        // The command gives three coordinates; w has to stay 1.
        EXPECT_FLOAT_EQ(p.w, 1.0f) << c.line;
    }
}

// The two tutorial flags store the opposite of the command: ON clears them, and other text,
// including "on" and "On", sets them. The screenshot flag is stored directly, so there "on" means
// off.
TEST_F(GameFlowCommands, OnOffSwitchesCompareWithUpperCaseOn) {
    bool& tutorialOff = GetTutorialService().tutorialOff;
    bool& scenarioOff = g_introStart.scenarioTutorialOff;
    bool& screenshots = g_mapSettings.screenshotsMngEnabled;
    struct Case {
        const char* line;
        bool* flag;
        bool before, after;
    };
    // In each row the value before is the opposite of the value after, so a line that did nothing
    // would fail.
    const Case cases[] = {
        {"TUTORIAL = ON", &tutorialOff, true, false},     {"TUTORIAL = on", &tutorialOff, false, true},
        {"TUTORIAL = OFF", &tutorialOff, false, true},    {"SCENARIOTUTORIAL = ON", &scenarioOff, true, false},
        {"SCENARIOTUTORIAL = On", &scenarioOff, false, true},
        {"MAPSCREENSHOTSMNGENABLED = ON", &screenshots, false, true},
        {"MAPSCREENSHOTSMNGENABLED = on", &screenshots, true, false},
    };
    for (const Case& c : cases) {
        *c.flag = c.before;
        Run({c.line});
        EXPECT_EQ(*c.flag, c.after) << c.line;
    }
}

// The rows show three separate rules. A state of 0 keeps the old state. The second value is taken
// when the state is 5, and text that is not a number then reads as 0. The third is taken when it
// is above 0, so -1, "abc" and a missing argument keep 30.
TEST_F(GameFlowCommands, IntroStateTakesItsValuesByRule) {
    struct Case {
        const char* line;
        int32_t state, second, third;
    };
    // Before each line: state 2, second 20, third 30.
    const Case cases[] = {
        {"INTROSTATE 5 7 3", 5, 7, 3},
        {"INTROSTATE 4 7 3", 4, 20, 3},
        {"INTROSTATE 0 7 9", 2, 20, 9},
        {"INTROSTATE 5 x -1", 5, 0, 30},
        {"INTROSTATE 3 7 abc", 3, 20, 30},
        {"INTROSTATE 6", 6, 20, 30},
    };
    for (const Case& c : cases) {
        // Start values that differ from the inputs make a kept value easy to tell from a written
        // one. For "INTROSTATE 4 7 3" the result 4, 20, 3 shows that the 7 was dropped.
        g_introStart = IntroStartSettings{2, 20, 30, true};
        Run({c.line});
        EXPECT_EQ(g_introStart.state, c.state) << c.line;
        EXPECT_EQ(g_introStart.second, c.second) << c.line;
        EXPECT_EQ(g_introStart.third, c.third) << c.line;
    }
}

TEST_F(GameFlowCommands, FlagsChallengeToolsAndAdvertising) {
    // The first four commands are switches that need no value. The second LOADIGE lacks the equals
    // sign and comes after the valid one, so accepting it would replace the file name checked
    // below.
    Run({"LOGCHALLENGESINFO", "GMEDESIGNER", "ICESOLO", "ALLCHALLENGESSOLO", "PUB_BANDWIDTH 64",
         "PUB_VISIBILITY_MAX 300", "LOADIGE = Challenges/First.ige", "LOADIGE Other.ige", "NB_TIMES 3",
         "NB_SPEEDS 2", "NB_RACES 1"});
    EXPECT_TRUE(GetWorldService().logChallengesInfo);
    EXPECT_TRUE(g_challengeTools.designer);
    EXPECT_TRUE(g_challengeTools.instantEditorSolo);
    EXPECT_TRUE(g_challengeTools.allChallengesSolo);
    EXPECT_EQ(GetPubService().bandwidth, 64);
    EXPECT_EQ(GetPubService().maxVisibility, 300);
    // The squared distance is kept beside the plain one and must follow it: 300 * 300 = 90000.
    EXPECT_FLOAT_EQ(GetPubService().maxVisibilitySquared, 90000.0f);
    EXPECT_STREQ(g_challengeTools.fileToLoad, "Challenges/First.ige");  // one argument: ignored
}

TEST_F(GameFlowCommands, HiddenSpotsTakeTheNameHashUpToTheirCapacity) {
    // The form with an equals sign has one argument too many and adds nothing, hence a count of 1.
    Run({"REMOVESPOTFROMMAP Spot_Harbour", "REMOVESPOTFROMMAP = Spot_Two"});
    ASSERT_EQ(g_mapSettings.hiddenSpotCount, 1);
    EXPECT_EQ(g_mapSettings.hiddenSpots[0], qvRenderHashName("Spot_Harbour"));

    std::vector<std::string> lines;
    // Starts at 1 because Spot_Harbour already holds slot 0, so the list ends up exactly full.
    for (int32_t i = 1; i < kMapHiddenSpotMax; ++i) {
        lines.push_back("REMOVESPOTFROMMAP S" + std::to_string(i));
    }
    Run(lines);
    ASSERT_EQ(g_mapSettings.hiddenSpotCount, kMapHiddenSpotMax);
    // Opened only now, so the capacity message can come from no line but the one that is too many.
    ScopedLogCapture capture{*GetConfig().library};
    Run({"REMOVESPOTFROMMAP OneTooMany"});
    EXPECT_EQ(g_mapSettings.hiddenSpotCount, kMapHiddenSpotMax);
    EXPECT_TRUE(capture.channel.Contains("kMapHiddenSpotMax"));
}

TEST_F(GameFlowCommands, ChallengeListsPackTheNameAndStopAtTheirCapacity) {
    Run({"CHALL_RACE ABC 7", "CHALL_RACE ABCDEFGHIJ 9"});
    ASSERT_EQ(g_leaderboardChallenges.race.count, 2);
    EXPECT_EQ(g_leaderboardChallenges.race.entries[0].code, 0x434241ull);
    EXPECT_EQ(g_leaderboardChallenges.race.entries[0].value, 7);
    EXPECT_EQ(g_leaderboardChallenges.race.entries[1].code, 0x4847464544434241ull);

    std::vector<std::string> lines;
    // Both loops produce one entry more than their list holds. The number in the name and the
    // value is the index, so the last slot shows whether the extra entry was dropped or overwrote
    // an earlier one.
    for (int i = 0; i <= kLeaderboardTimeMax; ++i) {
        lines.push_back("CHALL_TIME T" + std::to_string(i) + " " + std::to_string(i));
    }
    for (int i = 0; i <= kLeaderboardSpeedMax; ++i) {
        lines.push_back("CHALL_SPEED S" + std::to_string(i) + " " + std::to_string(i));
    }
    Run(lines);
    EXPECT_EQ(g_leaderboardChallenges.time.count, kLeaderboardTimeMax);
    EXPECT_EQ(g_leaderboardChallenges.time.entries[kLeaderboardTimeMax - 1].value, kLeaderboardTimeMax - 1);
    EXPECT_EQ(g_leaderboardChallenges.speed.count, kLeaderboardSpeedMax);
    // The last kept entry is S29, which ties this check to a capacity of 30; changing
    // kLeaderboardSpeedMax means changing this name too.
    EXPECT_EQ(g_leaderboardChallenges.speed.entries[kLeaderboardSpeedMax - 1].code, ChallengeCode("S29"));
    // Overfilling the other two lists must not touch this one.
    EXPECT_EQ(g_leaderboardChallenges.race.count, 2);
}

TEST_F(GameFlowCommands, BuiltInGameScriptKnowsTheGameFlowCommands) {
    ScopedLogCapture capture{*GetConfig().library};
    RunBuiltInScript(GetConfig(), "GamePC.ini", {"System"});
    const std::vector<std::string> unknown = UnknownCommands(capture.channel);
    // Looks for these three words alone, so the test does not claim that the rest of the section
    // is known.
    for (const char* word : {"TUTORIAL", "SCENARIOTUTORIAL", "MAPSCREENSHOTSMNGENABLED"}) {
        EXPECT_EQ(std::count(unknown.begin(), unknown.end(), word), 0) << word;
    }
    EXPECT_FALSE(GetTutorialService().tutorialOff);
    EXPECT_FALSE(g_introStart.scenarioTutorialOff);
}

}  // namespace
