#pragma once
// The window a ranking screen scrolls through a long ranking with: three pages of 30 rows in a ring,
// of which 1 to 3 are in use from the first page index. SelectRank says which page the screen reads
// next (the page being read); each page's answer comes back through OnPageRead, which sums the pages
// in use into the window's ranks and row count and tells the screen to refresh.

#include <cstdint>

#include "online/CSysMessageRequestRanking.h"

constexpr int kRankingPages = 3;

class CRankingPaginationListener {
public:
    virtual ~CRankingPaginationListener() = default;
    virtual void Refresh() = 0;
};

class RankingPagination : public CRankingReadListener {
public:
    RankingPagination();
    virtual ~RankingPagination() = default;
    RankingPagination(const RankingPagination&) = delete;
    RankingPagination& operator=(const RankingPagination&) = delete;

    virtual void OnPageRead();
    // The window cleared, the pages reset (the pagination their listener), the filter cleared.
    virtual void Reset();
    void SelectRank(uint32_t wanted);
    // Mode 0 without a flag, 1 with only a, 2 with only b, 3 with both.
    void SetFilter(bool a, bool b, uint32_t value1, uint32_t value2);
    void OnRankingRead(CSysMessageRequestRankingRead&) override { OnPageRead(); }

    CSysMessageRequestRankingRead pages[kRankingPages];
    uint32_t firstPageIndex = 0;
    uint32_t pagesInUse = 1;
    uint32_t firstRank = 0;
    uint32_t lastRank = 0;
    int32_t rowCount = 0;  // negative: unknown, the window spans its pages
    uint32_t pageBeingRead = 0;
    uint32_t filterMode = 0;
    uint32_t filterValue1 = 0;
    uint32_t filterValue2 = 0;
    CRankingPaginationListener* listener = nullptr;
};
