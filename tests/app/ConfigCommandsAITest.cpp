/*
 * Runs AI commands as script lines through the configuration's command table and checks what they
 * leave in the game's records. A command may write to the AI service's configuration, to the
 * traffic pool, to the trajectory switches, or to more than one of them. The command table is new
 * for every run, but those records are process-wide and keep their values between runs, so the
 * fixture resets them before and after each test. Where a test runs scripts more than once, the
 * later run works on what the earlier one left.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "ConfigCommandRunner.h"
#include "ai/AiPool.h"
#include "ai/AiTrajectorySwitches.h"
#include "ai/GS_AI.h"
#include "app/GSConfig.h"

namespace {

class ConfigAI : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // Puts back the records that these commands write. The values are assigned in place, so the
    // references held by the fixture stay valid.
    void Reset() {
        GetAIService().config = AiConfig{};
        GetAiPool().culling = AiPoolCulling{};
        GetAiPool().spawnDistances = AiPoolSpawnDistances{};
        GetAiTrajectorySwitches() = AiTrajectorySwitches{};
    }
    void Run(const std::vector<std::string>& lines) { RunConfigLines(config, lines); }

    GSConfig config;
    // Declared after config because it is built from config's library; members are constructed in
    // the order of their declaration.
    ScopedLogCapture capture{*config.library};
    AiConfig& ai = GetAIService().config;
    AiPool& pool = GetAiPool();
};

TEST_F(ConfigAI, VehicleCountsAreClampedTo0To16) {
    struct Command {
        const char* word;
        // A pointer to member lets one loop check five commands that follow the same rule but
        // write different fields.
        int32_t AiConfig::*field;
    };
    const Command commands[] = {{"VEHICLEMAXCOUNT", &AiConfig::vehicleMaxCount},
                                {"TRAFFICMAXCOUNT", &AiConfig::trafficMaxCount},
                                {"PARKEDMAXCOUNT", &AiConfig::parkedMaxCount},
                                {"POLICEMAXCOUNT", &AiConfig::PoliceMaxCount},
                                {"PHYSICSMAXCOUNT", &AiConfig::physicsMaxCount}};
    // Each pair is the value given and the value expected: 40 and 17 come down to 16, -3 comes up
    // to 0, and the limits 0 and 16 pass unchanged.
    const int32_t values[][2] = {{40, 16}, {-3, 0}, {0, 0}, {7, 7}, {16, 16}, {17, 16}};
    for (const Command& command : commands) {
        for (const auto& value : values) {
            Run({std::string(command.word) + " = " + std::to_string(value[0])});
            EXPECT_EQ(ai.*command.field, value[1]) << command.word << " " << value[0];
        }
    }
}

TEST_F(ConfigAI, OnlyPoliceAndWantedCommandsMarkTheirValuesGiven) {
    Run({"VEHICLEMAXCOUNT = 4", "WANTEDDIFFICULTY = 3"});
    EXPECT_FALSE(ai.policeCountsLocked);
    EXPECT_TRUE(ai.wantedOverride);
    EXPECT_EQ(ai.wantedDifficulty, 3);
    // Cleared by hand, so that the second script has to set it again through WANTEDBEHAVIOR. The
    // value 0 given there still counts as an override.
    ai.wantedOverride = false;
    Run({"POLICEMAXCOUNT = 2", "WANTEDBEHAVIOR = 0"});
    EXPECT_TRUE(ai.policeCountsLocked);
    EXPECT_EQ(ai.PoliceMaxCount, 2);
    EXPECT_TRUE(ai.wantedOverride);
    EXPECT_EQ(ai.wantedBehavior, 0);
}

// The integer switches treat any value but 0 as on, as IAREPLACEPLAYER = 2 shows. The second
// script turns three of them off again, which proves that 0 is written and not skipped.
TEST_F(ConfigAI, OpponentPoliceAndOptimiserSwitches) {
    Run({"TRACEMODEENABLED = 1", "OPPONENTDIFFICULTY = 0.5", "IAREPLACEPLAYER = 2", "FORCENBOPPONENTS = 3",
         "SAMECARTHANPLAYER = 1", "OPPSHARPTURNLIMIT = 0.6", "OPPSHARPTURNMAXSPEED = 80.0",
         "OPPSHARPTURNCLAMPVALUE = 0.3", "DISABLEPATHOPT = 1", "DISABLEOBSTACLEPARSER = 1",
         "POLICEFORCECHASE = 1", "POLICEFORCEDENSITY = 0", "ENABLEJAIL = 1", "ENABLEBOTS = 1"});
    EXPECT_TRUE(ai.traceMode);
    EXPECT_FLOAT_EQ(ai.OpponentDifficulty, 0.5f);
    EXPECT_TRUE(ai.IAReplacePlayer);
    EXPECT_EQ(ai.ForceNbOpponent, 3);
    EXPECT_TRUE(ai.SameCarThanPlayer);
    EXPECT_FLOAT_EQ(ai.oppSharpTurnLimit, 0.6f);
    EXPECT_FLOAT_EQ(ai.oppSharpTurnMaxSpeed, 80.0f);
    EXPECT_FLOAT_EQ(ai.oppSharpTurnClampValue, 0.3f);
    EXPECT_TRUE(GetAiTrajectorySwitches().pathOptimizerOff);
    EXPECT_TRUE(GetAiTrajectorySwitches().obstacleParserOff);
    EXPECT_TRUE(ai.police.PoliceForceChase);
    EXPECT_FALSE(ai.police.PoliceForceDensity);
    EXPECT_TRUE(ai.police.jailEnabled);
    EXPECT_TRUE(ai.botsEnabled);
    Run({"TRACEMODEENABLED = 0", "DISABLEPATHOPT = 0", "ENABLEBOTS = 0"});
    EXPECT_FALSE(ai.traceMode);
    EXPECT_FALSE(GetAiTrajectorySwitches().pathOptimizerOff);
    EXPECT_FALSE(ai.botsEnabled);
}

// The AI keeps the four numbers as given. The pool takes the first three as distances together
// with their squares, 150 giving 22500, and the fourth as an angle turned from degrees into
// radians, 60 giving about 1.047.
TEST_F(ConfigAI, CullingGoesToTheAIAndTheTrafficPool) {
    Run({"CULLINGCONFIG 150 300 500 60"});
    const float expected[] = {150.0f, 300.0f, 500.0f, 60.0f};
    for (int i = 0; i < kAiCullingValueCount; ++i) {
        EXPECT_FLOAT_EQ(ai.culling[i], expected[i]) << i;
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(pool.culling.distances[i], expected[i]) << i;
        EXPECT_FLOAT_EQ(pool.culling.squaredDistances[i], expected[i] * expected[i]) << i;
    }
    EXPECT_FLOAT_EQ(pool.culling.angle, 60.0f * 0.01745329f);
}

// The first value is held within 0 to 1. The other two are limited to 1000 and then put in
// ascending order, so "-1 2000 5" ends as 0, 5 and 1000.
TEST_F(ConfigAI, SpawnValuesAreClampedAndOrdered) {
    struct Case {
        const char* line;
        float values[3];
    };
    const Case cases[] = {
        {"SPAWNCONFIG 2 800 200", {1.0f, 200.0f, 800.0f}},
        {"SPAWNCONFIG -1 2000 5", {0.0f, 5.0f, 1000.0f}},
        {"SPAWNCONFIG 0.5 80 300", {0.5f, 80.0f, 300.0f}},
    };
    for (const Case& c : cases) {
        Run({c.line});
        for (int i = 0; i < kAiSpawnValueCount; ++i) {
            EXPECT_FLOAT_EQ(ai.spawn[i], c.values[i]) << c.line << " " << i;
        }
    }
}

// The reaction time is at least 1, and the distances are held within 0 to 1500 before they are
// ordered: 2000 and 100 become 100 and 1500, and two negative distances both become 0.
TEST_F(ConfigAI, SpawnDistancesAreClampedAndOrdered) {
    struct Case {
        const char* line;
        float reaction;
        float low;
        float high;
    };
    const Case cases[] = {
        {"SPAWNDISTANCES 0.5 2000 100", 1.0f, 100.0f, 1500.0f},
        {"SPAWNDISTANCES 20 120 400", 20.0f, 120.0f, 400.0f},
        {"SPAWNDISTANCES 3 -10 -20", 3.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        Run({c.line});
        EXPECT_FLOAT_EQ(pool.spawnDistances.reactionTime, c.reaction) << c.line;
        EXPECT_FLOAT_EQ(pool.spawnDistances.minDistance, c.low) << c.line;
        EXPECT_FLOAT_EQ(pool.spawnDistances.maxDistance, c.high) << c.line;
    }
}

TEST_F(ConfigAI, ForcedCarModelsAreListedUpToTheirCapacity) {
    // The second name has 40 characters and is cut to one less than the field's size, which leaves
    // room for the terminating null.
    Run({"FORCECARMODEL Coupe_A", "FORCECARMODEL " + std::string(40, 'X')});
    ASSERT_EQ(ai.forcedCarModelCount, 2);
    EXPECT_STREQ(ai.forcedCarModels[0], "Coupe_A");
    EXPECT_EQ(std::string(ai.forcedCarModels[1]), std::string(kAiCarModelNameSize - 1, 'X'));

    std::vector<std::string> lines;
    for (int i = 0; i < kAiForcedCarModelCapacity; ++i) {
        lines.push_back("FORCECARMODEL Model" + std::to_string(i));
    }
    // Two names are listed already, so of the new ones only Model0 to Model31 fit into the 34
    // places. Model32 and Model33 are dropped, and the log names the capacity that was reached.
    Run(lines);
    EXPECT_EQ(ai.forcedCarModelCount, kAiForcedCarModelCapacity);
    EXPECT_STREQ(ai.forcedCarModels[kAiForcedCarModelCapacity - 1], "Model31");
    EXPECT_TRUE(capture.channel.Contains("kAiForcedCarModelCapacity = 34"));
}

}  // namespace
