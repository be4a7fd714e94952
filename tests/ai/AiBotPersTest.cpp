// The personality table's file, the driver profile drawn from a record, and the bot population.

#include <gtest/gtest.h>

#include <string>

#include "ai/AiBotPers.h"
#include "ai/AiBotPopulation.h"
#include "frame/GGameLibrary.h"
#include "qvMath/CRandom.h"
#include "support/TestLog.h"

namespace {

// The seed `steps` steps before the given one: the multiplier is odd, so it has an inverse modulo
// 2^32 (its power 2^31 - 1).
uint32_t SeedBefore(uint32_t seed, int steps) {
    // Raises the multiplier to the power 2^31 - 1 by repeated squaring, with unsigned overflow
    // doing the modulo 2^32. An odd number to the power 2^31 is 1 there, so one power less is its
    // inverse.
    uint32_t inverse = 1, x = CRandom::kMultiplier;
    for (uint32_t e = 0x7FFFFFFFu; e; e >>= 1) {
        if (e & 1) {
            inverse *= x;
        }
        x *= x;
    }
    for (int i = 0; i < steps; ++i) {
        // A step multiplies and then adds, so undoing it subtracts first and multiplies by the
        // inverse second.
        seed = (seed - CRandom::kIncrement) * inverse;
    }
    return seed;
}

// A seed whose draw, `steps` draws later, is the unit value u.
uint32_t SeedDrawing(float u, int steps) {
    // A draw is the seed read as a fraction of 2^32, so 0.5 becomes 2147483648. u must stay below
    // 1, since 1.0 would give 2^32, which does not fit in the seed. The product is taken in double
    // to keep it exact.
    return SeedBefore(static_cast<uint32_t>(static_cast<double>(u) * 4294967296.0), steps);
}

// The element under the wrong root asks for a bet_level of 2, so record 0 staying at 1 shows that
// nothing below that root was read. Record 5 shows that a failed read does not reset the table
// either.
TEST(AiBotPersFile, AMissingRootKeepsTheDefaults) {
    AiBotPers table;
    table.records[5].bet_level = 3.0f;
    EXPECT_FALSE(table.Read("<?xml version=\"1.0\"?>\r\n<OTHER><BotPers_0_0_0 bet_level=\"2\"/></OTHER>\r\n"));
    EXPECT_FLOAT_EQ(table.records[5].bet_level, 3.0f);
    EXPECT_FLOAT_EQ(table.records[0].bet_level, 1.0f);
}

TEST(AiBotPersFile, AttributesReadByTheirKinds) {
    // The kinds treat odd text differently. An empty number keeps the default, so path_opt_level
    // stays 1, while text that is no number reads as 0. An empty flag reads as false, and an
    // attribute left out keeps what the record had.
    struct Case {
        const char* attributes;
        bool respectWay;
        int32_t pathOptLevel;
        float betLevel;
    } cases[] = {
        {"respect_way=\"yes\" path_opt_level=\"\" bet_level=\"0.5\"", true, 1, 0.5f},
        {"respect_way=\"false\" path_opt_level=\"3\"", false, 3, 1.0f},
        {"respect_way=\"\" path_opt_level=\"x\" bet_level=\"abc\"", false, 0, 0.0f},
        {"respect_way=\"true\"", true, 1, 1.0f},
    };
    for (const Case& c : cases) {
        AiBotPers table;
        // Set to true beforehand, so the false results must come from the text and not from the
        // record's earlier value.
        table.records[AiBotPers::Index(1, 2, 0)].respect_way = true;
        const std::string text =
            std::string("<?xml version=\"1.0\"?>\r\n<AIBOTPERS version=\"1\"><BotPers_1_2_0 ") + c.attributes + "/></AIBOTPERS>";
        ASSERT_TRUE(table.Read(text.c_str()));
        const AiBotPersRecord& r = table.records[AiBotPers::Index(1, 2, 0)];
        EXPECT_EQ(r.respect_way, c.respectWay) << c.attributes;
        EXPECT_EQ(r.path_opt_level, c.pathOptLevel) << c.attributes;
        EXPECT_FLOAT_EQ(r.bet_level, c.betLevel) << c.attributes;
        EXPECT_FLOAT_EQ(r.unnamed1, 10.0f) << "never read";
        EXPECT_FLOAT_EQ(table.records[0].bet_level, 1.0f) << "a missing element keeps its record";
    }
}

TEST(AiBotPersFile, ANumberThatIsNotFiniteRefusesTheFile) {
    const char* attributes[] = {"bet_level", "chase_distance_max", "max_accel"};
    // 1e999 is written as an ordinary number but overflows to infinity, so it is refused with the
    // others. Plain text such as "abc" is not refused; it reads as 0.
    const char* numbers[] = {"nan", "inf", "-inf", "1e999"};
    for (const char* attribute : attributes) {
        for (const char* number : numbers) {
            AiBotPers table;
            // A value other than the default 1.0, to tell a kept table from a reset one.
            table.records[AiBotPers::Index(1, 2, 0)].bet_level = 0.25f;
            const std::string text = std::string("<?xml version=\"1.0\"?>\r\n<AIBOTPERS version=\"1\"><BotPers_1_2_0 ") +
                                     attribute + "=\"" + number + "\"/></AIBOTPERS>";
            // The capture has to be in place before Read, whose message must name the offending
            // attribute.
            ScopedLogCapture log(g_gameLibrary);
            EXPECT_FALSE(table.Read(text.c_str())) << attribute << " " << number;
            EXPECT_TRUE(log.channel.Contains(attribute)) << attribute << " " << number;
            EXPECT_FLOAT_EQ(table.records[AiBotPers::Index(1, 2, 0)].bet_level, 0.25f) << "the table is kept";
        }
    }
}

TEST(AiBotPersFile, WrittenAndReadBackToThreeDecimals) {
    AiBotPers table;
    for (int32_t i = 0; i < kAiBotPersCount; ++i) {
        AiBotPersRecord& r = table.records[i];
        // Gives the records differing values with at most three decimals: record 1 gets 0.037,
        // record 2 gets 0.074.
        r.bet_level = 0.001f * static_cast<float>(i * 37 % 1000);
        r.chase_distance_max = 1000.0f + static_cast<float>(i) * 1.25f;
        r.taunt = i % 2 == 0;
        r.path_opt_level = i;
        r.rpm_to_change_gear_index = 36 - i;
        // Steps of 0.0125 have a fourth decimal, so this field really is rounded when written.
        r.steering_security_factor_deadzone = 0.0125f * static_cast<float>(i);
    }
    const std::string text = table.Write();
    // rfind from position 0 can match only at the very start, so this checks the text's beginning
    // without searching the rest.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<AIBOTPERS version=\"1\">", 0), 0u);
    const size_t first = text.find("<BotPers_0_0_0");
    const size_t second = text.find("<BotPers_0_0_1");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    // Cuts out the first record's element, up to the start of the second, so that the attribute
    // count covers one record.
    const std::string element = text.substr(first, second - first);
    size_t lines = 0;
    for (size_t at = element.find("\n\t\t"); at != std::string::npos; at = element.find("\n\t\t", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 37u) << "each attribute on its own line";
    EXPECT_EQ(element.find("\n\t\tavoid_collision=\"false\""), std::string("<BotPers_0_0_0").size());
    EXPECT_NE(element.find("\n\t\tmax_accel=\"1.000\"/>"), std::string::npos);
    AiBotPers back;
    // Spoils the field first, so a record that Read skipped could not pass by its default.
    for (AiBotPersRecord& r : back.records) {
        r.bet_level = 9.0f;
    }
    ASSERT_TRUE(back.Read(text.c_str()));
    for (int32_t i = 0; i < kAiBotPersCount; ++i) {
        const AiBotPersRecord& a = table.records[i];
        const AiBotPersRecord& b = back.records[i];
        // Three decimals are off by at most 0.0005; the little extra allows for float error.
        EXPECT_NEAR(a.bet_level, b.bet_level, 5.1e-4f) << i;
        EXPECT_NEAR(a.chase_distance_max, b.chase_distance_max, 5.1e-4f) << i;
        EXPECT_NEAR(a.steering_security_factor_deadzone, b.steering_security_factor_deadzone, 5.1e-4f) << i;
        EXPECT_EQ(a.taunt, b.taunt) << i;
        EXPECT_EQ(a.path_opt_level, b.path_opt_level) << i;
        EXPECT_EQ(a.rpm_to_change_gear_index, b.rpm_to_change_gear_index) << i;
    }
}

// A draw of u between min and max, kept away from 1.0 by the deadzone.
TEST(AiDriverProfile, DrawsKeepAwayFromOne) {
    // The deadzone is a band around 1.0, and a draw inside it moves to the band's edge on its own
    // side. With 0.1 the band is 0.9 to 1.1, so 0.95 becomes 0.9, 1.02 becomes 1.1 and 0.85 stays.
    // With 0.4 the lower edge is 0.6, so 0.65 becomes 0.6 and 0.55 stays.
    struct Case {
        float min, max, deadzone, draw, expected;
    } cases[] = {
        {0.8f, 1.2f, 0.1f, 0.95f, 0.9f}, {0.8f, 1.2f, 0.1f, 1.02f, 1.1f}, {0.8f, 1.2f, 0.1f, 0.85f, 0.85f},
        {0.5f, 0.7f, 0.4f, 0.65f, 0.6f}, {0.5f, 0.7f, 0.4f, 0.55f, 0.55f}, {1.0f, 1.0f, 0.0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        AiBotPers table;
        AiBotPersRecord& r = table.records[AiBotPers::Index(2, 0, 1)];
        r.curve_speed_factor_min = c.min;
        r.curve_speed_factor_max = c.max;
        r.curve_speed_factor_deadzone = c.deadzone;
        r.rpm_to_change_gear_index = 7;
        // Turns the wanted draw back into the generator's unit value: 0.95 between 0.8 and 1.2 is
        // 0.375. Equal limits would divide by zero, and there the unit value makes no difference.
        const float u = c.max > c.min ? (c.draw - c.min) / (c.max - c.min) : 0.5f;
        const uint32_t start = SeedDrawing(u, 3);  // the curve speed is the third draw
        CAiDriverProfile profile;
        uint32_t draw = start;
        // Apply returns a value taken from the gear index, 7 giving 0.7, and moves the seed on in
        // place.
        EXPECT_NEAR(profile.Apply(table, draw, 2, 0, 1), 0.7f, 1e-6f);
        EXPECT_NEAR(profile.factors[kFactorCurveSpeed], c.expected, 2e-5f) << c.min << " " << c.max << " " << c.draw;
        // Steps a second copy of the seed once per factor. The last case has equal limits and must
        // still use up its draw, so that the sequence does not depend on the table's contents.
        uint32_t counted = start;
        for (int i = 0; i < kDriverFactorCount; ++i) {
            CRandom::Next(counted);
        }
        EXPECT_EQ(draw, counted) << "eight steps of the shared generator";
    }
}

TEST(AiDriverProfile, IndicesOutsideTheTableGiveTheEmptyProfile) {
    struct Case {
        // Each index is tried one past its end and one before its start, with the other two valid.
        int32_t difficulty, personality, condition;
    } cases[] = {{3, 0, 0}, {-1, 0, 0}, {0, 4, 0}, {0, -1, 0}, {0, 0, 3}, {0, 0, -1}};
    AiBotPers table;
    table.records[0].bet_level = 5.0f;
    for (const Case& c : cases) {
        CAiDriverProfile profile;
        // The profile is filled with other values first, so the checks below show a real reset and
        // not a fresh object's defaults.
        profile.botIndex = 4;
        profile.factors[2] = 0.3f;
        profile.record.bet_level = 7.0f;
        uint32_t seed = 99;
        // A negative result marks the failure. The profile falls back to difficulty 1 and
        // personality 2, whatever was asked for.
        EXPECT_LT(profile.Apply(table, seed, c.difficulty, c.personality, c.condition), 0.0f);
        EXPECT_EQ(profile.botIndex, -1);
        EXPECT_EQ(profile.difficulty, 1);
        EXPECT_EQ(profile.personality, 2);
        EXPECT_FLOAT_EQ(profile.factors[2], 1.0f);
        EXPECT_FLOAT_EQ(profile.record.bet_level, 1.0f);
        EXPECT_EQ(seed, 99u) << "nothing drawn";
    }
}

TEST(AiDriverProfile, TheLimiterClampsSmallInputs) {
    struct Case {
        // With the limiter on, 0.5 is cut to 0.02 with its sign kept, and 0.01 passes since it is
        // already below that. Full input of 1 or -1 also passes untouched, and with the limiter
        // off nothing is changed.
        int32_t limiter;
        float in, out;
    } cases[] = {{1, 0.5f, 0.02f}, {1, -0.5f, -0.02f}, {1, 0.02f, 0.02f}, {1, 0.01f, 0.01f},
                 {1, 1.0f, 1.0f},  {1, -1.0f, -1.0f},  {0, 0.5f, 0.5f}};
    for (const Case& c : cases) {
        CAiDriverProfile profile;
        profile.inputLimiter = c.limiter;
        EXPECT_FLOAT_EQ(profile.LimitInput(c.in), c.out) << c.limiter << " " << c.in;
    }
}

TEST(AiBotPopulationWalk, NeverAboveTheMaximum) {
    for (uint32_t start : {1u, 12345u, 0xDEADBEEFu}) {
        AiBotPopulation population;
        uint32_t seed = start;
        int32_t lowest = population.wanted, highest = population.wanted;
        // The walk takes a step only once in many frames, so a long run is needed to see it move.
        for (int frame = 0; frame < 1000 * 400; ++frame) {
            population.Update(seed, 5, 1, false);
            lowest = population.wanted < lowest ? population.wanted : lowest;
            highest = population.wanted > highest ? population.wanted : highest;
            // ASSERT ends the test at the first bad frame, where EXPECT could report hundreds of
            // thousands.
            ASSERT_LE(population.wanted, 5) << start << " " << frame;
            ASSERT_GE(population.wanted, 0) << start << " " << frame;
        }
        EXPECT_LT(lowest, highest) << "it walks";
    }
    AiBotPopulation population;
    population.wanted = 5;
    // One frame short of a step, so the next Update takes one. From 5 with a maximum of 5 the only
    // way is down, whatever is drawn.
    population.frameCounter = kAiBotWalkFrames - 1;
    uint32_t seed = 1;
    population.Update(seed, 5, 1, false);
    EXPECT_EQ(population.wanted, 4) << "at the maximum it always steps down";
    // The cap works within this one call, taking the count from 4 straight to 1.
    population.Update(seed, 5, 1, true);
    EXPECT_EQ(population.wanted, 1) << "zone 5 caps it";
}

TEST(AiBotPopulationWalk, SpawningNeedsEveryCondition) {
    AiBotPopulation population;
    population.enabled = true;
    population.wanted = 2;
    // One bot is below the wanted two, so another may come; at two the place is taken.
    EXPECT_TRUE(population.CanSpawnBot(true, false, true, 1));
    EXPECT_FALSE(population.CanSpawnBot(true, false, true, 2));
    // Each of these three calls changes one flag of the passing call. The count is 0, so it cannot
    // be what refuses the bot.
    EXPECT_FALSE(population.CanSpawnBot(false, false, true, 0));
    EXPECT_FALSE(population.CanSpawnBot(true, true, true, 0));
    EXPECT_FALSE(population.CanSpawnBot(true, false, false, 0));
    // The switch alone must stop spawning, with the flags and the count otherwise allowing it.
    population.enabled = false;
    EXPECT_FALSE(population.CanSpawnBot(true, false, true, 0));
}

}  // namespace
