// The statistics pages: each page's title and labels, the value formats, the units and the page
// turning, over the record of a player and a text table in place of the database.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "flash/CStatsPageWriter.h"
#include "flash/FlashFormatters.h"
#include "flash/GServiceFlash.h"
#include "flash/MngFlashLocalize.h"
#include "frame/GSConfigSettings.h"
#include "player/CPlayerStats.h"
#include "player/GServicePlayerData.h"

namespace {

// Fills the label and value columns of a CPlayerStats through CStatsPageWriter, splits the value
// column at its line feeds and compares single lines with the expected text. The fixture puts Text
// in place of the text source and points the flash service at its own settings before the test
// body runs. These, the units and the pageWriter callback are shared state that outlives a test,
// so TearDown resets them. A test changes the record first and calls Write after, since the
// returned lines are a copy.
#define SS "\xC2\xA7"

// Every text is "L" and its id, but the money text (a plain number) and the unit texts.
const char* Text(int32_t, uint64_t id) {
    // Static because the default case returns a pointer into it. The next such call overwrites the
    // text, so a result must be used or copied before then.
    static std::string text;
    switch (id) {
    case kMoneyTextId: return SS "1" SS;
    case kStatsMetricSpeedTextId: return "km/h";
    case kStatsImperialSpeedTextId: return "mph";
    case kStatsMetricDistanceTextId: return "km";
    case kStatsImperialDistanceTextId: return "mi";
    default: text = "L" + std::to_string(id); return text.c_str();
    }
}

// Gives one line more than there are line feeds: an empty column is one empty line, and "\n5\n\n7"
// is "", "5", "", "7", which puts the first value at index 1 and the second at 3.
std::vector<std::string> Lines(const char* column) {
    std::vector<std::string> lines(1);
    for (const char* p = column; *p; ++p) {
        if (*p == '\n') {
            lines.emplace_back();
        } else {
            lines.back() += *p;
        }
    }
    return lines;
}

class StatsPages : public ::testing::Test {
protected:
    void SetUp() override {
        LocalizeSources sources;
        sources.text = &Text;
        MngFlashLocalize::SetSources(sources);
        settings.language[0] = 'u';
        settings.language[1] = 's';
        GetFlashService().configSettings = &settings;
        // Comes after the settings pointer is in place, so that numbers follow this test's "us"
        // and not a language left from before.
        ResetNumberLanguage();
        GetPlayerDataService().options.units = kUnitsMetric;
    }
    void TearDown() override {
        MngFlashLocalize::SetSources(LocalizeSources());
        GetFlashService().configSettings = nullptr;
        ResetNumberLanguage();
        GetPlayerDataService().options.units = kUnitsMetric;
        CPlayerStats::pageWriter = nullptr;
    }
    // WritePage starts the columns afresh, so pages can be written one after another on the same
    // record. The labels stay behind in stats->labelText.
    std::vector<std::string> Write(int32_t page, bool imperial = false) {
        CStatsPageWriter(*stats, imperial).WritePage(page);
        return Lines(stats->valueText);
    }
    MngFlashLocalize localize;
    GSConfigSettings settings;
    std::unique_ptr<CPlayerStats> stats = std::make_unique<CPlayerStats>();
};

TEST_F(StatsPages, EachPageHasItsTitleAndLabelsEachFollowedByAnEmptyLine) {
    const std::vector<std::vector<uint32_t>> labels = {
        {57836810, 59836810, 56836810, 58836810, 60836810, 61836810},
        {62836810, 53936810, 54936810, 55936810, 56936810, 57936810, 57446810},
        {58936810, 59936810},
        {60936810, 61936810, 62936810, 54036810, 55036810, 56036810, 57036810},
        {58036810, 59036810, 60036810},
        {61036810, 62036810, 57646810, 54136810, 55136810},
        {57136810, 59136810, 58136810},
        {60136810, 61136810, 62136810, 63136810},
        {56236810, 62546810, 57236810, 58236810, 61546810, 56646810},
        {60236810, 61236810, 62236810, 55236810, 63236810, 53346810, 54346810, 55346810},
        {56346810, 57346810, 58346810, 59346810, 60346810, 61346810},
        {62346810, 53446810, 54446810, 55446810, 58446810, 56446810},
    };
    const uint32_t titles[kStatsPages] = {56085810, 56085810, 56085810, 54315810, 54315810, 55015810,
                                          56136810, 62315810, 54236810, 54236810, 54236810, 54236810};
    for (int32_t page = 0; page < kStatsPages; ++page) {
        EXPECT_EQ(StatsPageTitleId(page), titles[page]) << page;
        const std::vector<std::string> values = Write(page);
        std::string expected;
        for (uint32_t id : labels[page]) {
            // Page 4's last entry, the free-ride share, has a single line feed.
            expected += "L" + std::to_string(id) + (page == 4 && id == 60036810 ? "\n" : "\n\n");
        }
        EXPECT_EQ(stats->labelText, expected) << page;
        // Values stand on the odd lines, below their labels, with empty lines between.
        for (size_t line = 0; line < 2 * labels[page].size(); ++line) {
            EXPECT_EQ(values[line].empty(), line % 2 == 0) << page << " line " << line;
        }
    }
    EXPECT_EQ(StatsPageTitleId(12), 0u);
}

TEST_F(StatsPages, AnEmptyRecordShowsZeroPercentagesAndAFullFreeRideShare) {
    // Index 5 is the page's third value. With no time in either part the first gets the whole
    // share, where a plain division would be zero by zero.
    EXPECT_EQ(Write(4)[5], "100% - 0%");
    const std::vector<std::string> challenges = Write(7);
    EXPECT_EQ(challenges[1], "0%");
    EXPECT_EQ(challenges[3], "0%");
    EXPECT_EQ(challenges[5], "0%");
    EXPECT_EQ(challenges[7], "0 / 0 / 0 / 0");
    EXPECT_EQ(Write(3)[1], "0:00'00\"");
    EXPECT_EQ(Write(5)[1], "0.00 km");
}

TEST_F(StatsPages, SpeedsAndDistancesFollowTheUnits) {
    stats->header.SetFloat(stats->area + kStatsTopSpeed, 10.0f);
    stats->header.SetFloat(stats->area + kStatsLongestFreeDrive, 100.0f);
    CStatsPageWriter metric(*stats, false);
    metric.AddSpeed(1, 10.0f, -1);
    metric.AddDistance(2, 100.0f);
    EXPECT_EQ(Lines(stats->valueText)[1], "36.00 km/h ");
    EXPECT_EQ(Lines(stats->valueText)[3], "100.00 km");
    // The Add methods append to the column. Without clearing it the imperial lines would follow
    // the metric ones and index 1 would still read km/h.
    std::memset(stats->valueText, 0, sizeof stats->valueText);
    CStatsPageWriter imperial(*stats, true);
    imperial.AddSpeed(1, 10.0f, -1);
    imperial.AddDistance(2, 100.0f);
    // The factor is about 0.6215 miles to the kilometre: 36 x 0.6215 = 22.374, shown as 22.37, and
    // 100 x 0.6215 = 62.15.
    EXPECT_EQ(Lines(stats->valueText)[1], "22.37 mph ");
    EXPECT_EQ(Lines(stats->valueText)[3], "62.15 mi");
    EXPECT_EQ(Write(5, true)[1], "62.15 mi");
}

TEST_F(StatsPages, CountsTimesSharesAndFractionsAreFormatted) {
    CPlayerStats& s = *stats;
    // The three amounts make 2,000,000: 75% from category 0 and 25% from the two car option
    // categories, which are shown as one sum of 500,000.
    s.AddSpent(0, 1500000);
    s.AddSpent(kMoneyCategoryCarOption, 300000);
    s.AddSpent(kMoneyCategoryCarOption + 1, 200000);
    s.AddEarned(6, 2500);
    // False adds a pending entry and true moves one to accepted, so the pending count goes 1, 2, 1
    // and the page shows 1/2.
    s.MoveOrAddPending(false);
    s.MoveOrAddPending(false);
    s.MoveOrAddPending(true);  // 1 accepted, 1 pending
    s.AddCounterC(true);
    s.AddCounterC(true);
    s.AddCounterC(false);  // 2 of 3
    // One success in three under code A gives floor(1 / 3 * 100) = 33%. The single one under code
    // C brings the total of the four counts to 4.
    s.CountChallenge(kStatsChallengeCodeA, true, 0);
    s.CountChallenge(kStatsChallengeCodeA, false, 0);
    s.CountChallenge(kStatsChallengeCodeA, false, 0);
    s.CountChallenge(kStatsChallengeCodeC, true, 0);
    s.header.SetInt64(s.area + kStatsPlayTimeAll, 0);
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds; the .9 is dropped and does not round the
    // seconds up to 6.
    s.AddPlayTime(3725.9f);
    const std::vector<std::string> spent = Write(9);
    EXPECT_EQ(spent[1], "2,000,000");
    EXPECT_EQ(spent[3], "1,500,000 (75.00%)");
    EXPECT_EQ(spent[5], "500,000 (25.00%)");
    const std::vector<std::string> earned = Write(8);
    EXPECT_EQ(earned[1], "2,500");
    EXPECT_EQ(earned[5], "1/2 (2,500)");
    EXPECT_EQ(earned[7], "2/3 (0)");
    const std::vector<std::string> challenges = Write(7);
    EXPECT_EQ(challenges[1], "66%");  // floor(2 / 3 * 100)
    EXPECT_EQ(challenges[5], "33%");
    EXPECT_EQ(challenges[7], "4 / 3 / 0 / 1");
    EXPECT_EQ(Write(3)[1], "1:02'05\"");
    const std::vector<std::string> times = Write(4);
    EXPECT_EQ(times[5], "100% - 0%");  // no free-ride or mission time: the whole share
}

TEST_F(StatsPages, PagesTurnAroundBothEnds) {
    // Static so that the lambda can reach it without a capture, and cleared because it keeps its
    // entries if the test is repeated in one process.
    static std::vector<int32_t> drawn;
    drawn.clear();
    CPlayerStats::pageWriter = [](CPlayerStats& s) { drawn.push_back(s.page); };
    int32_t movie = 0;
    stats->page = 7;
    // Opening leaves page 7 for page 0 and draws it. The turns then draw 11, 0, 1 to 11 and 0
    // again.
    stats->OpenScreen(&movie);
    stats->PreviousPage();
    stats->NextPage();
    for (int32_t i = 0; i < 11; ++i) {
        stats->NextPage();
    }
    stats->NextPage();
    stats->page = 2;
    stats->UpdateRecords();  // not a play-time page
    stats->page = 3;
    stats->UpdateRecords();
    // Page 12 is one past the last and draws nothing. After CloseScreen the update and the turn
    // draw nothing either, so the list ends with the 3 from above.
    stats->page = 12;
    stats->DrawPage();
    stats->page = 4;
    stats->CloseScreen();
    stats->UpdateRecords();
    stats->NextPage();
    const std::vector<int32_t> expected = {0, 11, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 3};
    EXPECT_EQ(drawn, expected);
}

}  // namespace
