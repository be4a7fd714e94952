#pragma once
// The statistics screen's twelve pages: each a title and two columns, the labels (database texts
// through the localiser) and the values formatted from the player's statistics record. Every entry
// takes two lines in both columns: the label and an empty line, an empty line and the value. The
// columns are the record's own buffers; the movie's two text variables refer to them.

#include <cstdint>

class CPlayerStats;

constexpr int32_t kStatsLabelSize = 256;  // one label, formatted by the localiser
constexpr uint32_t kStatsMetricSpeedTextId = 5519587;
constexpr uint32_t kStatsImperialSpeedTextId = 5929587;
constexpr uint32_t kStatsMetricDistanceTextId = 6139587;
constexpr uint32_t kStatsImperialDistanceTextId = 6039587;
constexpr float kStatsKmhPerMetrePerSecond = 3.6f;
constexpr float kStatsMphPerMetrePerSecond = 2.2374146f;
constexpr float kStatsMilesPerKilometre = 0.62150407f;

// What the pages read beyond the player data; optional (a score of 0).
struct StatsPageSources {
    int32_t (*achievementScore)() = nullptr;  // the first word of the achievements' score cell
};

class CStatsPageWriter {
public:
    // Imperial units: speeds in miles an hour and distances in miles.
    CStatsPageWriter(CPlayerStats& stats, bool imperial);

    void AddCount(uint32_t labelId, int32_t n);
    void AddFourCounts(uint32_t labelId, int32_t a, int32_t b, int32_t c, int32_t d);
    void AddPercent(uint32_t labelId, int32_t a, int32_t b);  // floor(a / (a + b) * 100), 0 when empty
    void AddNumber(uint32_t labelId, int32_t n);
    void AddNumberShare(uint32_t labelId, int32_t n, float share);
    void AddFraction(uint32_t labelId, int32_t a, int32_t b, int32_t n);
    void AddTime(uint32_t labelId, double seconds);
    void AddSpeed(uint32_t labelId, float metresPerSecond, int32_t carId);
    void AddDistance(uint32_t labelId, float km);
    // Page 4's free-ride share: "p% - (100 - p)%", its label followed by one line feed only.
    void AddFreeRideShare(uint32_t labelId, double freeRide, double mission);

    // Empties both columns and writes the page's entries into them.
    void WritePage(int32_t page);

private:
    void Label(uint32_t labelId, const char* end);
    void Value(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void WriteTradePages(int32_t page);
    void WriteTimePages(int32_t page);
    void WriteRecordPages(int32_t page);
    void WriteMoneyPages(int32_t page);
    float TotalEarned() const;
    float TotalSpent() const;
    int32_t Earned(int32_t category) const;
    int32_t Spent(int32_t category) const;

    CPlayerStats& stats;
    bool imperial;
};

void SetStatsPageSources(const StatsPageSources& sources);
// The title of a page (0 to 11) by text id.
uint32_t StatsPageTitleId(int32_t page);
// The record's page writer: fills the columns and sets "/:stats_title", "/:txt_field_01" and
// "/:txt_field_02" in the record's movie.
void DrawStatsPage(CPlayerStats& stats);
