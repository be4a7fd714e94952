#pragma once
// Rows of the statistics service's answers and the helpers other requests share over them: the team
// rows ordered by rank, and the lookup of a value by its 64-bit key in a table of 16-byte entries.

#include <cstdint>

constexpr int kStatsTeamNameBytes = 16;

// A team row, in the answer's order.
struct StatsTeamRow {
    char name[kStatsTeamNameBytes + 1] = {};
    uint32_t teamId = 0;
    uint32_t second = 0;
    uint32_t third = 0;
    uint32_t rating = 0;
    uint32_t rank = 0;
    uint32_t last = 0;
};

// Orders two team rows by rank, ascending (unsigned): negative, 0 or positive, as qsort takes it.
int CompareTeamRowsByRank(const void* a, const void* b);
void SortTeamRowsByRank(StatsTeamRow* rows, uint32_t count);

// A 16-byte entry: the key, the value, and a second value the lookup does not read.
struct StatsKeyedEntry {
    uint64_t key = 0;
    uint32_t value = 0;
    uint32_t other = 0;
};
static_assert(sizeof(StatsKeyedEntry) == 16, "a keyed entry is 16 bytes");

// The value of the first entry holding the key; 0 when none does (or without entries).
uint32_t FindKeyedValue(uint32_t count, const StatsKeyedEntry* entries, uint64_t key);
