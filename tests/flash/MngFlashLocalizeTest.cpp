// The localiser's placeholders, labels, variables and kept texts, and the shared formatters, over a
// small table of texts in place of the database.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "flash/FlashFormatters.h"
#include "flash/GServiceFlash.h"
#include "flash/MngFlashLocalize.h"
#include "frame/GSConfigSettings.h"
#include "player/CPlayerNewsList.h"

namespace {

// Kept as its own literal because a hex escape takes in every hex digit after it: in one literal,
// the 1 of a placeholder or the D of DAY would join the \xA7. The two bytes are the UTF-8 section
// sign that opens and closes a placeholder.
#define SS "\xC2\xA7"

std::map<std::pair<int32_t, uint64_t>, std::string> g_texts;
int32_t g_level = -1;

class Localize : public ::testing::Test {
protected:
    void SetUp() override {
        // The six level texts stand in level order 0 to 5, not in the order of their ids: Pilot,
        // level 2, has a higher id than Expert, level 3.
        g_texts = {{{0, 58383731}, "Rookie"},   {{0, 59383731}, "Driver"}, {{0, 61383731}, "Pilot"},
                   {{0, 60383731}, "Expert"},   {{0, 62383731}, "Master"}, {{0, 60455810}, "Legend"},
                   {{0, kMoneyTextId}, "$" SS "1" SS}, {{0, kDateTextId}, SS "MONTH" SS "/" SS "DAY" SS "/" SS "YEAR" SS},
                   {{0, 5939587}, "s"}, {{0, 5839587}, "min"}, {{0, 5739587}, "h"}, {{0, 59746810}, "days"}};
        g_level = -1;
        LocalizeSources s;
        s.text = [](int32_t table, uint64_t id) -> const char* {
            const auto it = g_texts.find({table, id});
            return it == g_texts.end() ? nullptr : it->second.c_str();
        };
        s.playerLevel = [](int32_t* level) {
            *level = g_level;
            return g_level != -2;
        };
        s.playerName = [] { return "Ada"; };
        MngFlashLocalize::SetSources(s);
        settings.language[0] = 'u';
        settings.language[1] = 's';
        GetFlashService().configSettings = &settings;
        // The number language is copied once and then kept, so without this the "fr" of one test
        // would still group the numbers of the next.
        ResetNumberLanguage();
    }
    void TearDown() override {
        MngFlashLocalize::SetSources(LocalizeSources());
        GetFlashService().configSettings = nullptr;
        ResetNumberLanguage();
    }
    std::string Run(const char* text, const char* a1 = nullptr, const char* a2 = nullptr) {
        const char* args[kLocalizeArgumentCount] = {a1, a2};
        char out[kKeptTextSize];
        std::memset(out, 'x', sizeof out);
        loc.Format(out, sizeof out, text, args);
        return out;
    }
    MngFlashLocalize loc;
    GSConfigSettings settings;
};

TEST_F(Localize, FirstManagerIsTheGlobalOne) {
    ASSERT_EQ(MngFlashLocalize::Get(), &loc);
    {
        // A second manager does not take over while loc exists, and its destructor leaves the
        // global pointer alone.
        MngFlashLocalize second;
        EXPECT_EQ(MngFlashLocalize::Get(), &loc);
    }
    EXPECT_EQ(MngFlashLocalize::Get(), &loc);
}

TEST_F(Localize, PlaceholdersAndLabels) {
    loc.SetVariable("AUTHOR", "Zoe");
    // A null argument puts (ERR:2) in its own place and leaves the rest, but a text that uses 2
    // without 1 is replaced as a whole by (ERR:1). An unknown name gives (ERR:3), and so does 10:
    // numbers have a single digit, so 10 is looked up as a name.
    const struct {
        const char* text;
        const char* a1;
        const char* a2;
        const char* expected;
    } cases[] = {
        {SS "1" SS " of " SS "2" SS, "3", "5", "3 of 5"},
        {"only " SS "2" SS, "3", "5", "(ERR:1)"},
        {SS "1" SS " and " SS "2" SS, "3", nullptr, "3 and (ERR:2)"},
        {SS "1" SS "-" SS "1" SS, "7", nullptr, "7-7"},
        {"by " SS "AUTHOR" SS "!", nullptr, nullptr, "by Zoe!"},
        {"by " SS "NOBODY" SS "!", nullptr, nullptr, "by (ERR:3)!"},
        {SS "10" SS, nullptr, nullptr, "(ERR:3)"},
        {"hi " SS "PLNA" SS, nullptr, nullptr, "hi Ada"},
        {"caf\xC3\xA9 " SS "1" SS, "\xE2\x82\xAC", nullptr, "caf\xC3\xA9 \xE2\x82\xAC"},
        {"plain", nullptr, nullptr, "plain"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(c.text, c.a1, c.a2), c.expected) << c.text;
    }
}

TEST_F(Localize, CountPlaceholders) {
    // The result is the highest number, not the count of marks: 2, 1, 2 gives 2. A gap below the
    // highest gives -1, as with 2 alone or 1 and 3. Labels such as PLNA add nothing.
    EXPECT_EQ(MngFlashLocalize::CountPlaceholders(SS "2" SS SS "1" SS SS "2" SS), 2);
    EXPECT_EQ(MngFlashLocalize::CountPlaceholders(SS "2" SS), -1);
    EXPECT_EQ(MngFlashLocalize::CountPlaceholders(SS "1" SS SS "3" SS), -1);
    EXPECT_EQ(MngFlashLocalize::CountPlaceholders(SS "PLNA" SS), 0);
    EXPECT_EQ(MngFlashLocalize::CountPlaceholders(nullptr), 0);
    EXPECT_FALSE(MngFlashLocalize::HasPlaceholders("none"));
}

TEST_F(Localize, LevelTexts) {
    const char* expected[] = {"Rookie", "Driver", "Pilot", "Expert", "Master", "Legend"};
    for (int32_t level = 0; level < 6; ++level) {
        g_level = level;
        EXPECT_EQ(Run(SS "LEVEL" SS), expected[level]);
    }
    // 6 is just past the last level, -1 just below the first, and -2 makes the source itself fail;
    // they share one error text.
    for (int32_t level : {6, -1, -2}) {
        g_level = level;
        EXPECT_EQ(Run(SS "LEVEL" SS), "(ERR:LVL)") << level;
    }
    g_level = 2;
    g_texts.erase({0, 61383731});
    EXPECT_EQ(Run(SS "LEVEL" SS), "(ERR:LVL)");
    // Labels without their sources answer their error texts.
    EXPECT_EQ(Run(SS "MY_CLUB" SS SS "DRV_MODE" SS SS "RACE_LUX" SS), "ERR:NO_CLUB(ERR:NODRVMODE)(ERR:RACE_LX)");
}

TEST_F(Localize, VariablesHoldTenAndTheFirstOfANameWins) {
    for (int32_t i = 0; i < kLocalizeVariableCount; ++i) {
        loc.SetVariableInt(("V" + std::to_string(i)).c_str(), i * 11);
    }
    // V0 to V9 fill the table, so this one is dropped without pushing out another: V9 still reads
    // 9 * 11 = 99.
    loc.SetVariable("EXTRA", "x");
    EXPECT_EQ(Run(SS "V9" SS "," SS "EXTRA" SS), "99,(ERR:3)");
    loc.ClearVariables();
    loc.SetVariable("EXTRA", "x");
    // The second EXTRA goes to slot 1 with two decimals, but lookup stops at slot 0. The empty
    // name and the null value below take no slot, so slot 2 stays free.
    loc.SetVariableFloat("EXTRA", 1.5f);
    loc.SetVariable("", "ignored");
    loc.SetVariable("NULL", nullptr);
    EXPECT_EQ(Run(SS "EXTRA" SS), "x");
    EXPECT_STREQ(loc.variables[1].value, "1.50");
    EXPECT_EQ(loc.variables[2].name[0], '\0');
    EXPECT_EQ(Run(SS "V1" SS), "(ERR:3)");
}

TEST_F(Localize, LongResultsAreCut) {
    const std::string arg(600, 'a');
    loc.SetVariableFormat(nullptr, "/:long", SS "1" SS, {arg.c_str()});
    const MngFlashLocalize::KeptText* kept = loc.FindKept("/:long");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(std::strlen(kept->text), 511u);
    char small[6];
    const char* args[kLocalizeArgumentCount] = {"123456789"};
    // Six bytes hold five characters and the terminator. The return value does not report the cut:
    // this text is cut and answers true, while the next one, which has no placeholder, is cut and
    // answers false.
    EXPECT_TRUE(loc.Format(small, sizeof small, "ab" SS "1" SS, args));
    EXPECT_STREQ(small, "ab123");
    // Two euro signs need six bytes and five are free; the second would lose its last byte, so it
    // is dropped whole and three bytes remain.
    EXPECT_FALSE(loc.Format(small, sizeof small, "\xE2\x82\xAC\xE2\x82\xAC", args));
    EXPECT_STREQ(small, "\xE2\x82\xAC");  // no half character at the end
    EXPECT_FALSE(loc.Format(small, sizeof small, nullptr, args));
}

TEST_F(Localize, KeptTextsReuseTheirPathAndReplaceTheOldest) {
    for (int32_t i = 0; i < kKeptTextCount; ++i) {
        loc.SetKeptVariable(nullptr, ("/:v" + std::to_string(i)).c_str(), "text");
    }
    // Setting a path again reuses its entry and makes it the newest. If its age stayed unchanged,
    // /:new would replace v0 instead of v1.
    loc.SetKeptVariable(nullptr, "/:v0", "again");  // v1 is now the oldest
    loc.SetKeptVariable(nullptr, "/:new", "fresh");
    ASSERT_NE(loc.FindKept("/:new"), nullptr);
    EXPECT_STREQ(loc.FindKept("/:new")->text, "fresh");
    EXPECT_EQ(loc.FindKept("/:v1"), nullptr);
    ASSERT_NE(loc.FindKept("/:v0"), nullptr);
    EXPECT_STREQ(loc.FindKept("/:v0")->text, "again");
    EXPECT_NE(loc.FindKept("/:v2"), nullptr);
}

TEST_F(Localize, FormatNumberGroupsByLanguage) {
    const struct {
        const char* language;
        int32_t value;
        const char* expected;
    } cases[] = {
        {"us", 1234567, "$1,234,567"}, {"fr", 1234567, "$1 234 567"}, {"us", 999, "$999"},
        {"us", 1000, "$1,000"},        {"us", -1234, "$-1234"},       {"us", 0, "$0"},
    };
    for (const auto& c : cases) {
        std::memcpy(settings.language, c.language, 3);
        ResetNumberLanguage();
        char out[kFormatNumberSize];
        FormatNumber(out, c.value);
        EXPECT_STREQ(out, c.expected) << c.language << " " << c.value;
    }
    // The language is copied once.
    std::memcpy(settings.language, "us", 3);
    // The last case left "us" copied, and no reset follows. The change to "fr" between the two
    // calls therefore has no effect and the comma stays.
    char out[kFormatNumberSize];
    FormatNumber(out, 1000);
    std::memcpy(settings.language, "fr", 3);
    FormatNumber(out, 1000);
    EXPECT_STREQ(out, "$1,000");
}

TEST_F(Localize, DatesDurationsTimesPercentages) {
    // The rows fit y * 372 + m * 31 + d, with months of 31 days: 2702 = 7 * 372 + 3 * 31 + 5. The
    // edge is 3007 = 7 * 372 + 12 * 31 + 31, where plain division by 372 would already give year
    // 8. Day 0 gives zeros throughout.
    const struct {
        int32_t n, y, m, d;
    } days[] = {{2702, 7, 3, 5}, {3007, 7, 12, 31}, {0, 0, 0, 0}, {32, 0, 1, 1}};
    for (const auto& c : days) {
        int32_t y = -1, m = -1, d = -1;
        SplitDayNumber(c.n, &y, &m, &d);
        EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d) << c.n;
    }
    // The date text uses DAY as a variable too. The date must show its own 05, and the screen's
    // DAY must still be there afterwards.
    loc.SetVariable("DAY", "screen's");
    char date[32];
    FormatDayNumber(date, sizeof date, 2702);
    EXPECT_STREQ(date, "03/05/07");
    EXPECT_STREQ(loc.FindVariable("DAY" SS), "screen's");

    // Seconds and minutes are kept up to 90, then the next unit takes over and the rest is
    // dropped: 91 s is 1 min, 5460 s is 91 min and so 1 h, 176400 s is 49 h and so 2 days. A
    // single digit is padded to two places.
    const struct {
        uint32_t s;
        const char* expected;
    } durations[] = {{90, "90 s"}, {91, " 1 min"}, {5401, "90 min"}, {5460, " 1 h"}, {176400, " 2 days"}};
    for (const auto& c : durations) {
        char out[32];
        FormatDuration(out, sizeof out, c.s);
        EXPECT_STREQ(out, c.expected) << c.s;
    }
    char time[16];
    FormatTime(time, sizeof time, 3725.9f);
    EXPECT_STREQ(time, "1:02'05\"");
    char cut[4];
    FormatTime(cut, sizeof cut, 3725.9f);
    EXPECT_STREQ(cut, "1:0");

    // The arguments are the low end, the value and the high end. Values outside are held to 0 or
    // 100, 15 between 10 and 20 gives 5 / 10 = 50, and equal ends give 0 instead of a division by
    // zero.
    EXPECT_EQ(Percent(10, 5, 20), 0);
    EXPECT_EQ(Percent(10, 25, 20), 100);
    EXPECT_EQ(Percent(10, 15, 20), 50);
    EXPECT_EQ(Percent(10, 15, 10), 0);  // an empty range
}

// A news record's body is the database text formatted by the localiser with the poster's numbers:
// placeholders, labels and their error texts, and the body's own size.
TEST_F(Localize, NewsBodiesAreFormattedThroughTheLocaliser) {
    const NewsTextFormatter installed = CPlayerNewsList::formatter;
    CPlayerNewsList::formatter = &FormatNewsBody;
    g_texts[{0, 700001}] = SS "1" SS " cars wait for " SS "PLNA" SS " in " SS "2" SS " days";
    g_texts[{0, 700002}] = "only " SS "2" SS;
    g_texts[{0, 700003}] = SS "1" SS SS "2" SS SS "3" SS SS "4" SS SS "5" SS SS "6" SS SS "7" SS SS "8" SS SS "9" SS;
    g_texts[{0, 700004}] = std::string(3000, 'a') + SS "1" SS;
    const int32_t many[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const struct {
        uint64_t textId;
        std::vector<int32_t> args;
        int32_t count;
        std::string body;
    } cases[] = {
        {700001, {3, 12}, 2, "3 cars wait for Ada in 12 days"},
        {700001, {-5}, 1, "-5 cars wait for Ada in (ERR:2) days"},
        {700002, {1, 2}, 2, "(ERR:1)"},
        {700003, std::vector<int32_t>(many, many + 12), 12, "123456789"},  // nine of many numbers
        {799999, {1}, 1, ""},                                              // no such text
        {700004, {1}, 1, std::string(kNewsBodySize - 1, 'a')},
    };
    for (const auto& c : cases) {
        CPlayerNews record;
        // The old body tells the outcomes apart: a missing text id empties the body, it does not
        // leave "before" there.
        CPlayerNewsList::SetBody(record, "before");
        CPlayerNewsList::FormatBody(record, c.textId, c.args.data(), c.count);
        EXPECT_EQ(record.body, c.body) << c.textId;
    }
    CPlayerNewsList::formatter = installed;
}

// Runs outside the fixture because no manager may be alive; the fixture's loc would become the
// global one.
TEST(LocalizeWithoutManager, FormattersFallBack) {
    ASSERT_EQ(MngFlashLocalize::Get(), nullptr);
    char out[8];
    FormatDate(out, sizeof out, 1, 2, 3);
    EXPECT_STREQ(out, "(ERROR-");
    FormatDuration(out, sizeof out, 10);
    EXPECT_STREQ(out, "");
    ResetNumberLanguage();
    char number[kFormatNumberSize];
    FormatNumber(number, 5000);
    // With no manager there is no money text, so the $ is gone, and the grouping falls back to
    // commas.
    EXPECT_STREQ(number, "5,000");
    ResetNumberLanguage();
    // A news body posted while no localiser exists keeps what the record holds.
    const NewsTextFormatter installed = CPlayerNewsList::formatter;
    CPlayerNewsList::formatter = &FormatNewsBody;
    CPlayerNews record;
    CPlayerNewsList::SetBody(record, "kept");
    const int32_t args[1] = {4};
    CPlayerNewsList::FormatBody(record, 700001, args, 1);
    EXPECT_STREQ(record.body, "kept");
    CPlayerNewsList::formatter = installed;
}

}  // namespace
