#pragma once
// The list of the free ride's spot menu ("/menus/ss_menus/array/spots"): the places of the activity
// the menu's "/:WhatSpot" names (car dealers, bike dealers, goodies and tuning shops, car wash, paint,
// rental, realtors) or, for any other name, the houses the player owns. Each line shows a place's
// name. The spot pictures are not drawn yet.

#include <cstdint>

#include "flash/FlashList.h"

struct CSpot;

constexpr const char* kSpotListPath = "/menus/ss_menus/array/spots";
constexpr const char* kSpotListKey = "spot";
constexpr const char* kSpotListUnknownName = "UNKNOW NAME";
constexpr int32_t kSpotListHouses = 0;   // the list kind of the player's houses
constexpr int32_t kSpotListActivity = 8;  // the list kind of the activity spots, with their sub-kind

class SpotActivityList : public FlashList {
public:
    // The list kind and sub-kind of a "/:WhatSpot" name; the houses for an unknown name or null.
    static void KindOf(const char* whatSpot, int32_t& kind, int32_t& subKind);
    // The n-th place the list shows (null past the last).
    const CSpot* GetSpot(int32_t n) const;

    int32_t GetCount() override;
    void ReadLayout() override;
    void FillLine(int32_t item, int32_t line) override;
    void OnSelectionChanged() override;

    int32_t kind = kSpotListHouses;
    int32_t subKind = 0;
    const CSpot* selected = nullptr;

protected:
    // The menu's "/:WhatSpot"; false without a movie.
    virtual bool ReadWhatSpot(char* text, int32_t size);
};
