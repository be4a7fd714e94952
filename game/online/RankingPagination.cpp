#include "online/RankingPagination.h"

#include <cstdint>

#include "qvStore/NetLog.h"

RankingPagination::RankingPagination() { Reset(); }

void RankingPagination::Reset() {
    firstPageIndex = 0;
    pagesInUse = 1;
    firstRank = 0;
    lastRank = 0;
    rowCount = 0;
    pageBeingRead = 0;
    for (CSysMessageRequestRankingRead& page : pages) {
        page.Reset();
        page.PageReset();
        page.listener = this;
    }
    filterMode = 0;
    filterValue1 = 0;
    filterValue2 = 0;
}

void RankingPagination::SetFilter(bool a, bool b, uint32_t value1, uint32_t value2) {
    filterMode = (a ? 1u : 0u) | (b ? 2u : 0u);
    filterValue1 = value1;
    filterValue2 = value2;
}

void RankingPagination::SelectRank(uint32_t wanted) {
    const uint32_t span = rowCount < 0 ? pagesInUse * kRankingRows : static_cast<uint32_t>(rowCount);
    if (wanted < firstRank) {
        // Back one page: the ring's previous slot becomes the first; a full window drops its last page.
        firstPageIndex = (firstPageIndex + kRankingPages - 1) % kRankingPages;
        if (pagesInUse == kRankingPages) {
            lastRank = lastRank <= kRankingRows ? 0 : lastRank - kRankingRows;
        } else {
            ++pagesInUse;
        }
        pageBeingRead = firstPageIndex;
        return;
    }
    // Unsigned on purpose: an empty window (first rank 0, no rows) holds every rank, so a fresh
    // pagination always starts over with one page at slot 0.
    if (wanted <= firstRank + span - 1) {
        firstPageIndex = 0;
        firstRank = 0;
        lastRank = 0;
        rowCount = 0;
        pageBeingRead = 0;
        pagesInUse = 1;
        return;
    }
    NetLogPrintf("COUCOU\n");
    if (pagesInUse == kRankingPages) {
        // Forward one page: the oldest slot is read again as the window's last page.
        firstRank += kRankingRows;
        firstPageIndex = (firstPageIndex + 1) % kRankingPages;
        pageBeingRead = (firstPageIndex + kRankingPages - 1) % kRankingPages;
    } else {
        pageBeingRead = (firstPageIndex + pagesInUse) % kRankingPages;
        ++pagesInUse;
    }
}

void RankingPagination::OnPageRead() {
    uint32_t rows = 0;
    uint32_t first = UINT32_MAX;
    uint32_t last = 0;
    for (uint32_t i = 0; i < pagesInUse && i < kRankingPages; ++i) {
        const CSysMessageRequestRankingRead& page = pages[(firstPageIndex + i) % kRankingPages];
        if (page.PageRowCount() == 0) {
            continue;
        }
        rows += page.PageRowCount();
        if (page.PageFirstRank() < first) {
            first = page.PageFirstRank();
        }
        if (page.PageLastRank() > last) {
            last = page.PageLastRank();
        }
    }
    firstRank = rows > 0 ? first : 0;
    lastRank = last;
    rowCount = static_cast<int32_t>(rows);
    NetLogPrintf("RankingPagination::OnPageRead() ==> _first_rank=%u _last_rank=%u _row_count=%u _nb_pages=%u "
                 "_first_page_index=%u _current_page_being_read=%u\n",
                 firstRank, lastRank, rows, pagesInUse, firstPageIndex, pageBeingRead);
    if (listener) {
        listener->Refresh();
    }
}
