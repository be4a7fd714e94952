/*
 * Filters the shared spot table down to the rows of one menu list, without keeping a filtered
 * copy. Opening the list turns the menu's activity name into a kind and sub-kind; counting,
 * fetching and filling rows then rescan the table through the same test, so row numbers agree only
 * while the table and the player's houses stay unchanged.
 */
#include "hud/SpotActivityList.h"

#include <cstdio>
#include <cstring>

#include "flash/GServiceFlash.h"
#include "player/CPlayerData.h"
#include "player/GServicePlayerData.h"
#include "qvFlash/qvFlash.h"
#include "qvSys/qvSysMutex.h"
#include "world/CSpot.h"

namespace {

struct SpotListKind {
    const char* name;
    int32_t kind;
    int32_t subKind;
};

// The kind is compared with the spot's type; the sub-kind counts only in the kSpotListActivity
// rows.
constexpr SpotListKind kSpotListKinds[] = {
    {"bikeDealer", 2, 0}, {"carDealer", 1, 0}, {"carRental", kSpotListActivity, 2},
    {"carWash", kSpotListActivity, 0}, {"estates", kSpotListActivity, 4}, {"goodies", 3, 0},
    {"tuning", 4, 0}, {"carPaint", kSpotListActivity, 1},
};

constexpr int32_t kRentalSubKind = 2;
constexpr int32_t kRentalSecondSubKind = 3;  // the rentals list both
constexpr int32_t kWhatSpotSize = 64;

bool IsOwnedHouse(const CSpot& spot) {
    CPlayerData* player = GetPlayerDataService().GetPlayer();
    return spot.type == kSpotHouse && player && player->HasItem(spot.id);
}

// Houses are chosen by ownership, not by type alone. "carRental" gives (8, 2) and accepts
// sub-types 2 and 3, while "carWash" gives (8, 0) and accepts only 0.
bool Matches(const CSpot& spot, int32_t kind, int32_t subKind) {
    if (kind == kSpotListHouses) {
        return IsOwnedHouse(spot);
    }
    if (spot.type != kind) {
        return false;
    }
    if (kind != kSpotListActivity) {
        return true;
    }
    return spot.subType == subKind || (subKind == kRentalSubKind && spot.subType == kRentalSecondSubKind);
}

}  // namespace

void SpotActivityList::KindOf(const char* whatSpot, int32_t& outKind, int32_t& outSubKind) {
    outKind = kSpotListHouses;
    outSubKind = 0;
    for (const SpotListKind& entry : kSpotListKinds) {
        if (whatSpot && strcmp(whatSpot, entry.name) == 0) {
            outKind = entry.kind;
            outSubKind = entry.subKind;
            return;
        }
    }
}

// Here n counts matches, not table rows: with matches at rows 3, 7 and 9, n = 1 returns row 7. A
// negative n skips the loop and gives null.
const CSpot* SpotActivityList::GetSpot(int32_t n) const {
    int32_t seen = 0;
    for (int32_t i = 0; n >= 0 && i < CSpotTable::GetCount(); ++i) {
        const CSpot* spot = CSpotTable::GetRecord(i);
        if (spot && Matches(*spot, kind, subKind) && seen++ == n) {
            return spot;
        }
    }
    return nullptr;
}

int32_t SpotActivityList::GetCount() {
    int32_t count = 0;
    for (int32_t i = 0; i < CSpotTable::GetCount(); ++i) {
        const CSpot* spot = CSpotTable::GetRecord(i);
        count += spot && Matches(*spot, kind, subKind) ? 1 : 0;
    }
    return count;
}

// Opening reads the activity the menu asks for and starts with no selection.
void SpotActivityList::ReadLayout() {
    char whatSpot[kWhatSpotSize] = {};
    // The filter is set before the base reads its layout, so a count asked from there already uses
    // it.
    KindOf(ReadWhatSpot(whatSpot, sizeof whatSpot) ? whatSpot : nullptr, kind, subKind);
    selected = nullptr;
    FlashList::ReadLayout();
}

void SpotActivityList::FillLine(int32_t item, int32_t line) {
    // Written first, so a line past the last match shows the placeholder.
    SetLineText(line + 1, "name", kSpotListUnknownName);
    if (const CSpot* spot = GetSpot(item)) {
        char name[kSpotNameSize + 1] = {};
        CSpot::IdToName(spot->id, name);
        SetLineText(line + 1, "name", name);
    }
}

void SpotActivityList::OnSelectionChanged() { selected = GetSpot(start + curLine); }

bool SpotActivityList::ReadWhatSpot(char* text, int32_t size) {
    if (!player || size <= 0) {
        return false;
    }
    char value[kFlashTextSize] = {};
    qvSysMutexLock lock(GetFlashService().flashLock);
    if (!qvFlashGetVariable(player, "/:WhatSpot", value)) {
        return false;
    }
    // A longer name is cut to fit, and then matches no entry unless the cut text equals one.
    snprintf(text, static_cast<size_t>(size), "%s", value);
    return true;
}
