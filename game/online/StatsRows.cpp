/*
 * Sorts team rows in place with qsort and finds values by a front-to-back scan of a keyed table,
 * keeping no state between calls.
 */
#include "online/StatsRows.h"

#include <cstdlib>

int CompareTeamRowsByRank(const void* a, const void* b) {
    // The ranks are compared, not subtracted: as unsigned values 1 minus 2 would wrap.
    const uint32_t left = static_cast<const StatsTeamRow*>(a)->rank;
    const uint32_t right = static_cast<const StatsTeamRow*>(b)->rank;
    return left < right ? -1 : (left > right ? 1 : 0);
}

void SortTeamRowsByRank(StatsTeamRow* rows, uint32_t count) {
    if (rows && count > 1) {
        qsort(rows, count, sizeof *rows, CompareTeamRowsByRank);
    }
}

uint32_t FindKeyedValue(uint32_t count, const StatsKeyedEntry* entries, uint64_t key) {
    if (!entries) {
        return 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (entries[i].key == key) {
            return entries[i].value;
        }
    }
    return 0;
}
