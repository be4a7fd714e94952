/*
 * Turns the player's statistics record into a page of text and hands it to the screen's movie.
 * DrawStatsPage is the way in: it checks the movie and the page number, builds a writer on the
 * record and calls WritePage, which empties the two column buffers and passes the page to one of
 * four group methods. These read counters from the record by offset and append entries through the
 * Add methods, which write a label and its value together so that both columns stay in step line
 * by line. The text lives in the record, so the record must outlast the movie's use of it.
 */
#include "flash/CStatsPageWriter.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "data/GServiceDatabase.h"
#include "flash/FlashFormatters.h"
#include "flash/GServiceFlash.h"
#include "flash/MngFlashLocalize.h"
#include "player/CPlayerStats.h"
#include "player/GServicePlayerData.h"
#include "qvFlash/qvFlash.h"

namespace {

constexpr uint32_t kTitleVehicles = 56085810;
constexpr uint32_t kTitlePlayTime = 54315810;
constexpr uint32_t kTitleRecords = 55015810;
constexpr uint32_t kTitleDistances = 56136810;
constexpr uint32_t kTitleChallenges = 62315810;
constexpr uint32_t kTitleMoney = 54236810;
// Indexed by page number, so the order must match the ranges in WritePage: 0 to 2 trade, 3 and 4
// time, 5 to 7 records, distances and challenges, 8 to 11 money. Pages of one group may share a
// title.
constexpr uint32_t kPageTitles[kStatsPages] = {kTitleVehicles,  kTitleVehicles,   kTitleVehicles, kTitlePlayTime,
                                               kTitlePlayTime,  kTitleRecords,    kTitleDistances, kTitleChallenges,
                                               kTitleMoney,     kTitleMoney,      kTitleMoney,     kTitleMoney};
// Indexed by brand, in the order of the bought counters that start at kStatsBrandBought.
// Reordering one without the other would put counts under the wrong names.
constexpr uint32_t kBrandLabels[kStatsBrands] = {62836810, 53936810, 54936810, 55936810, 56936810,
                                                 57936810, 57446810, 58936810, 59936810};
// Indexed by level, in the order of the play time doubles that start at kStatsPlayTimeLevel.
constexpr uint32_t kLevelTimeLabels[kStatsLevels] = {61936810, 62936810, 54036810, 55036810, 56036810, 57036810};
// Brands 0 to 6 go on page 1 and those from 7 on go on page 2.
constexpr int32_t kBrandsOnPage1 = 7;
constexpr int32_t kSecondsPerHour = 3600;
constexpr int32_t kSecondsPerMinute = 60;
constexpr int32_t kFullShare = 100;

// Shared by all writers and empty until SetStatsPageSources is called, so its function pointer
// must be tested before use.
StatsPageSources g_sources;

const char* MenuText(uint32_t id) {
    const char* text = GetDatabaseService().GetTableString(DB_MENUS, id);
    return text ? text : "";
}

// Appends a formatted text to a column, cut at its end.
void AppendV(char* column, const char* format, va_list args) {
    // Appending starts at the current terminator. The search stops at kStatsTextSize - 1, so at
    // least one byte is left for the new terminator; once a column is full, further entries add
    // nothing and the text stays terminated.
    const size_t used = strnlen(column, kStatsTextSize - 1);
    vsnprintf(column + used, kStatsTextSize - used, format, args);
}

// A text of the pages through the localiser (the database's own text without one); empty when missing.
void PageText(uint32_t id, char (&out)[kStatsLabelSize]) {
    // Terminated before the localiser is called, so the label is an empty string even if nothing
    // gets written into it.
    out[0] = '\0';
    if (MngFlashLocalize* localize = MngFlashLocalize::Get()) {
        const char* none[kLocalizeArgumentCount] = {};
        localize->FormatText(out, sizeof out, id, none);  // the text is in the buffer, replaced or not
    } else {
        // The text goes in as an argument and not as the format, so a percent sign in a database
        // text is printed as it stands.
        snprintf(out, sizeof out, "%s", MenuText(id));
    }
}

}  // namespace

// Copies the sources, so the caller's struct may go away afterwards; the function it points to
// must stay callable. A later call replaces the earlier sources.
void SetStatsPageSources(const StatsPageSources& sources) { g_sources = sources; }

// Returns 0 for a page outside 0 to 11 instead of reading past the table.
uint32_t StatsPageTitleId(int32_t page) { return page >= 0 && page < kStatsPages ? kPageTitles[page] : 0; }

// Keeps a reference to the record, not a copy: the Add methods write straight into its buffers, so
// a writer must not outlive it.
CStatsPageWriter::CStatsPageWriter(CPlayerStats& owner, bool imperialUnits) : stats(owner), imperial(imperialUnits) {}

// Appends the label and the line feeds in end to the label column. It finds the end of the column
// in the same way as AppendV, so a full column is cut and not overrun.
void CStatsPageWriter::Label(uint32_t labelId, const char* end) {
    char label[kStatsLabelSize];
    PageText(labelId, label);
    const size_t used = strnlen(stats.labelText, kStatsTextSize - 1);
    snprintf(stats.labelText + used, kStatsTextSize - used, "%s%s", label, end);
}

void CStatsPageWriter::Value(const char* format, ...) {
    va_list args;
    va_start(args, format);
    AppendV(stats.valueText, format, args);
    va_end(args);
}

// The label gets two line feeds after it, the value one before and one after. Both columns thus
// grow by two lines and the value sits one line below its label; a new kind of entry must keep
// this balance or all entries after it shift.
void CStatsPageWriter::AddCount(uint32_t labelId, int32_t n) {
    Label(labelId, "\n\n");
    Value("\n%d\n", n);
}

void CStatsPageWriter::AddFourCounts(uint32_t labelId, int32_t a, int32_t b, int32_t c, int32_t d) {
    Label(labelId, "\n\n");
    Value("\n%d / %d / %d / %d\n", a, b, c, d);
}

void CStatsPageWriter::AddPercent(uint32_t labelId, int32_t a, int32_t b) {
    // Added in 64 bits, since the sum of two large counters may not fit in 32.
    const int64_t total = int64_t{a} + b;
    // Rounds down: 2 of 3 gives 66, and 100 appears only when b adds nothing. The test for 0
    // avoids a division by zero for a player without any results.
    const int32_t percent = total == 0 ? 0 : static_cast<int32_t>(std::floor(double(a) / double(total) * kFullShare));
    Label(labelId, "\n\n");
    Value("\n%d%%\n", percent);
}

void CStatsPageWriter::AddNumber(uint32_t labelId, int32_t n) {
    char number[kFormatNumberSize];
    FormatNumber(number, n);
    Label(labelId, "\n\n");
    Value("\n%s\n", number);
}

// The share is a fraction and is multiplied by 100 here: 0.25 is shown as "(25.00%)" after the
// number.
void CStatsPageWriter::AddNumberShare(uint32_t labelId, int32_t n, float share) {
    char number[kFormatNumberSize];
    FormatNumber(number, n);
    char percent[32];
    snprintf(percent, sizeof percent, "%.2f", static_cast<double>(share * kFullShare));
    Label(labelId, "\n\n");
    Value("\n%s (%s%%)\n", number, percent);
}

void CStatsPageWriter::AddFraction(uint32_t labelId, int32_t a, int32_t b, int32_t n) {
    char number[kFormatNumberSize];
    FormatNumber(number, n);
    Label(labelId, "\n\n");
    Value("\n%d/%d (%s)\n", a, b, number);
}

void CStatsPageWriter::AddTime(uint32_t labelId, double seconds) {
    // Fractions of a second are dropped, and a negative time or one that is not a number counts as
    // 0. For example 3725.9 becomes 3725 and prints as 1:02'05": 3725 / 3600 is 1, the remaining
    // 125 / 60 is 2, and 3725 % 60 is 5.
    const int64_t whole = seconds > 0.0 ? static_cast<int64_t>(seconds) : 0;
    Label(labelId, "\n\n");
    Value("\n%d:%02d'%02d\"\n", static_cast<int>(whole / kSecondsPerHour),
          static_cast<int>(whole % kSecondsPerHour / kSecondsPerMinute), static_cast<int>(whole % kSecondsPerMinute));
}

void CStatsPageWriter::AddSpeed(uint32_t labelId, float metresPerSecond, int32_t carId) {
    char number[32];
    // The record is in metres per second: 10 is shown as 36.00 in metric units and as 22.37 in
    // imperial ones.
    snprintf(number, sizeof number, "%.2f",
             static_cast<double>(metresPerSecond * (imperial ? kStatsMphPerMetrePerSecond : kStatsKmhPerMetrePerSecond)));
    char unit[kStatsLabelSize];
    PageText(imperial ? kStatsImperialSpeedTextId : kStatsMetricSpeedTextId, unit);
    char speed[kStatsLabelSize + 32];
    snprintf(speed, sizeof speed, "%s %s", number, unit);
    char car[kDbSummaryNameSize + 2] = {};
    // A carId of -1 means no car. In that case, or when the database has no such record, the car
    // text stays empty and the speed stands alone.
    const GDatabaseCarSummary* summary = carId != -1 ? GetDatabaseService().FindRecord(carId) : nullptr;
    if (summary) {
        snprintf(car, sizeof car, "(%s)", summary->displayName);
    }
    Label(labelId, "\n\n");
    Value("\n%s %s\n", speed, car);
}

void CStatsPageWriter::AddDistance(uint32_t labelId, float km) {
    char number[32];
    snprintf(number, sizeof number, "%.2f", static_cast<double>(imperial ? km * kStatsMilesPerKilometre : km));
    char unit[kStatsLabelSize];
    PageText(imperial ? kStatsImperialDistanceTextId : kStatsMetricDistanceTextId, unit);
    char distance[kStatsLabelSize + 32];
    snprintf(distance, sizeof distance, "%s %s", number, unit);
    Label(labelId, "\n\n");
    Value("\n%s\n", distance);
}

// Writes one line feed after the label and none after the value, unlike the other entries. It
// therefore has to be the last entry of its page, as in WriteTimePages, or the columns no longer
// line up.
void CStatsPageWriter::AddFreeRideShare(uint32_t labelId, double freeRide, double mission) {
    const double total = freeRide + mission;
    // With no time played at all the share is 100, which also avoids dividing by zero. The second
    // figure is the rest up to 100, so the two always add up: 1 hour of free ride and 2 of
    // missions give "33% - 67%".
    const int32_t p = total == 0.0 ? kFullShare : static_cast<int32_t>(freeRide / total * kFullShare);
    Label(labelId, "\n");
    Value("\n%d%% - %d%%", p, kFullShare - p);
}

// The categories are consecutive 32-bit integers, hence the step of 4 bytes. The category is not
// checked and must be below kStatsMoneyCategories.
int32_t CStatsPageWriter::Earned(int32_t category) const { return stats.GetInt(kStatsEarned + category * 4u); }
int32_t CStatsPageWriter::Spent(int32_t category) const { return stats.GetInt(kStatsSpent + category * 4u); }

// Adds as float, so many large categories cannot wrap round as an integer sum would; past 16777216
// the last units are rounded.
float CStatsPageWriter::TotalEarned() const {
    float total = 0.0f;
    for (int32_t i = 0; i < kStatsMoneyCategories; ++i) {
        total += static_cast<float>(Earned(i));
    }
    return total;
}

float CStatsPageWriter::TotalSpent() const {
    float total = 0.0f;
    for (int32_t i = 0; i < kStatsMoneyCategories; ++i) {
        total += static_cast<float>(Spent(i));
    }
    return total;
}

void CStatsPageWriter::WriteTradePages(int32_t page) {
    const CPlayerStats& s = stats;
    if (page == 0) {
        AddCount(57836810, s.GetInt(kStatsDealerBought));
        AddCount(59836810, s.GetInt(kStatsDealerSold));
        AddCount(56836810, s.GetInt(kStatsMarketBought));
        AddCount(58836810, s.GetInt(kStatsMarketSold));
        // The counter of this entry is not stored as such: dealer and market purchases are added
        // here, and the next entry does the same for sales.
        AddCount(60836810, s.GetInt(kStatsDealerBoughtTwoWheeler) + s.GetInt(kStatsMarketBoughtTwoWheeler));
        AddCount(61836810, s.GetInt(kStatsDealerSoldTwoWheeler) + s.GetInt(kStatsMarketSoldTwoWheeler));
        return;
    }
    // Reached for pages 1 and 2. The second range starts where the first ends, so no brand is
    // shown twice or left out.
    const int32_t first = page == 1 ? 0 : kBrandsOnPage1;
    const int32_t end = page == 1 ? kBrandsOnPage1 : kStatsBrands;
    for (int32_t brand = first; brand < end; ++brand) {
        AddCount(kBrandLabels[brand], s.GetInt(kStatsBrandBought + brand * 4u));
    }
}

void CStatsPageWriter::WriteTimePages(int32_t page) {
    const CPlayerStats& s = stats;
    if (page == 3) {
        AddTime(60936810, s.GetDouble(kStatsPlayTimeAll));
        for (int32_t level = 0; level < kStatsLevels; ++level) {
            // The level times are doubles in a row, hence the step of 8 bytes, where the integer
            // counters use 4.
            AddTime(kLevelTimeLabels[level], s.GetDouble(kStatsPlayTimeLevel + level * 8u));
        }
        return;
    }
    AddTime(58036810, s.GetDouble(kStatsPlayTimeModeCar));
    AddTime(59036810, s.GetDouble(kStatsPlayTimeModeTwoWheeler));
    AddFreeRideShare(60036810, s.GetDouble(kStatsPlayTimeFreeRide), s.GetDouble(kStatsPlayTimeMission));
}

void CStatsPageWriter::WriteRecordPages(int32_t page) {
    const CPlayerStats& s = stats;
    // Won and lost counters are both stepped by 8 bytes, so the same pair index picks matching
    // figures from the two.
    auto won = [&s](int32_t pair) { return s.GetInt(kStatsChallengeWon + pair * 8u); };
    auto lost = [&s](int32_t pair) { return s.GetInt(kStatsChallengeLost + pair * 8u); };
    if (page == 5) {
        AddDistance(61036810, s.GetFloat(kStatsLongestFreeDrive));
        AddCount(62036810, s.GetInt(kStatsPerfectMissions));
        // The score comes from outside the record; without a source it is shown as 0.
        AddCount(57646810, g_sources.achievementScore ? g_sources.achievementScore() : 0);
        AddCount(54136810, s.GetInt(kStatsClubCountA));
        AddCount(55136810, s.GetInt(kStatsClubCountB));
    } else if (page == 6) {
        // The total distance is read from the player's record, the two below it from the
        // statistics, so the total is not computed from them.
        AddDistance(57136810, GetPlayerDataService().GetPlayer()->GetPlayerRecord()->GetDistance());
        AddDistance(59136810, s.GetFloat(kStatsDistanceCar));
        AddDistance(58136810, s.GetFloat(kStatsDistanceTwoWheeler));
    } else {
        AddPercent(60136810, s.GetInt(kStatsCountC), s.GetInt(kStatsCountD));
        // Pairs 1 and 2 are shown as one kind of challenge, here and in the four counts below.
        // With 3 won and 1 lost over both, the entry reads 75%.
        AddPercent(61136810, won(1) + won(2), lost(1) + lost(2));
        AddPercent(62136810, won(0), lost(0));
        int32_t all = 0;
        for (int32_t pair = 0; pair < kStatsChallengePairs; ++pair) {
            all += won(pair) + lost(pair);
        }
        // The first figure covers all pairs; the next three are pair 0, pairs 1 and 2 together,
        // and pair 3.
        AddFourCounts(63136810, all, won(0) + lost(0), won(1) + lost(1) + won(2) + lost(2), won(3) + lost(3));
    }
}

void CStatsPageWriter::WriteMoneyPages(int32_t page) {
    const CPlayerStats& s = stats;
    if (page == 8) {
        AddNumber(56236810, static_cast<int32_t>(TotalEarned()));
        AddNumber(62546810, Earned(4));
        const int32_t accepted = s.GetInt(kStatsAcceptedCount);
        // The second figure is the whole and not the remainder: 3 accepted and 2 pending are shown
        // as "3/5", followed by the money of category 6.
        AddFraction(57236810, accepted, accepted + s.GetInt(kStatsPendingCount), Earned(6));
        const int32_t countC = s.GetInt(kStatsCountC);
        AddFraction(58236810, countC, countC + s.GetInt(kStatsCountD), Earned(5));
        AddNumber(61546810, Earned(2) + Earned(3));
        AddNumber(56646810, Earned(7));
        return;
    }
    // Pages 9 to 11 all measure their shares against the total spent over all categories, not
    // against the sum of the page.
    const float total = TotalSpent();
    // A player who has spent nothing gets shares of 0 instead of a division by zero.
    auto share = [total](int32_t amount) { return total > 0.0f ? static_cast<float>(amount) / total : 0.0f; };
    auto spentShare = [this, &share](uint32_t labelId, int32_t amount) { AddNumberShare(labelId, amount, share(amount)); };
    if (page == 9) {
        AddNumber(60236810, static_cast<int32_t>(total));
        spentShare(61236810, Spent(0) + Spent(1) + Spent(2) + Spent(3));
        spentShare(62236810, Spent(kMoneyCategoryCarOption) + Spent(kMoneyCategoryTwoWheelerOption));
        AddCount(55236810, s.GetInt(kStatsCouponsSpent));
        AddCount(63236810, s.GetInt(kStatsPaintJobs));
        spentShare(53346810, Spent(kMoneyCategoryPaint));
        AddCount(54346810, s.GetInt(kStatsPaintJobsTwoWheeler));
        spentShare(55346810, Spent(kMoneyCategoryPaintTwoWheeler));
    } else if (page == 10) {
        AddCount(56346810, s.GetInt(kStatsOptionBought));
        spentShare(57346810, Spent(kMoneyCategoryCarOption));
        AddCount(58346810, s.GetInt(kStatsOptionBoughtTwoWheeler));
        spentShare(59346810, Spent(kMoneyCategoryTwoWheelerOption));
        AddCount(60346810, s.GetInt(kStatsRentals));
        spentShare(61346810, Spent(kMoneyCategoryRental));
    } else {
        AddCount(62346810, s.GetInt(kStatsArrests));
        spentShare(53446810, Spent(kMoneyCategoryFine));
        AddCount(54446810, s.GetInt(kStatsHousesBought));
        AddCount(55446810, s.GetInt(kStatsHousesSold));
        spentShare(58446810, Spent(kMoneyCategoryHouse));
        AddCount(56446810, s.GetInt(kStatsCouponPurchases));
    }
}

// Does not check the page: a negative one would be taken for a trade page and one above 11 for the
// last money page. DrawStatsPage checks the range first. The buffers must be emptied here because
// the Add methods only append.
void CStatsPageWriter::WritePage(int32_t page) {
    memset(stats.labelText, 0, sizeof stats.labelText);
    memset(stats.valueText, 0, sizeof stats.valueText);
    if (page <= 2) {
        WriteTradePages(page);
    } else if (page <= 4) {
        WriteTimePages(page);
    } else if (page <= 7) {
        WriteRecordPages(page);
    } else {
        WriteMoneyPages(page);
    }
}

void DrawStatsPage(CPlayerStats& stats) {
    const auto movie = static_cast<qvFlashHandle>(stats.screenMovie);
    // Without a movie or with a page out of range the columns keep what they held.
    if (!movie || stats.page < 0 || stats.page >= kStatsPages) {
        return;
    }
    CStatsPageWriter writer(stats, GetPlayerDataService().options.units == kUnitsImperial);
    writer.WritePage(stats.page);
    const uint32_t title = StatsPageTitleId(stats.page);
    if (MngFlashLocalize* localize = MngFlashLocalize::Get()) {
        const char* none[kLocalizeArgumentCount] = {};
        localize->SetVariableText(movie, "/:stats_title", title, none);
    } else {
        // This lock ends with its block, before the one below is taken for the columns.
        qvSysMutexLock lock(GetFlashService().flashLock);
        qvFlashSetVariableString(movie, "/:stats_title", MenuText(title));
    }
    qvSysMutexLock lock(GetFlashService().flashLock);
    // Both variables are set by reference to the record's buffers, so these must stay in place as
    // long as the movie shows them.
    qvFlashSetVariableStringRef(movie, "/:txt_field_01", stats.labelText);
    qvFlashSetVariableStringRef(movie, "/:txt_field_02", stats.valueText);
}
