// The ranking service's answers read into their handles (rows kept to 30, a wrong answer read as result
// 8 with the listener still told), the three-page window that scrolls through a long ranking, and the
// statistics rows' helpers.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/NetLogCapture.h"
#include "online/CSysMessageRequestRanking.h"
#include "online/RankingPagination.h"
#include "online/RankingTexts.h"
#include "online/StatsRows.h"
#include "qvNet/CActionList.h"

namespace ranking {

// `count` rows announced, `written` of them written, ranks from `firstRank` on.
void WriteReadAnswer(qvStore& answer, uint16_t id, bool global, uint32_t count, uint32_t written, uint32_t firstRank) {
    // The fields go in the order the read handle takes them: header, row count, then for each row
    // its rank, user id, name and four values. The count is pushed apart from the rows, so a case
    // can announce rows that never follow.
    answer.begin_write(id);
    // The header's width depends on the kind: one byte for a global answer, eight for a solo
    // challenge. Pushing the wrong width would shift the count and every row behind it.
    if (global) {
        answer.push_byte(0);
    } else {
        answer.push_ulonglong(0x1122334455667788ull);
    }
    answer.push_uint(count);
    for (uint32_t i = 0; i < written; ++i) {
        answer.push_uint(firstRank + i);
        answer.push_uint(1000 + i);
        answer.push_string(("driver" + std::to_string(i)).c_str());
        // Each row carries the values 0 to 3, so values[3] is 3 in whichever row a test looks at.
        for (uint32_t v = 0; v < 4; ++v) {
            answer.push_uint(v);
        }
    }
}

// A count rather than a flag, so that a listener told twice fails a test just as one never told
// does.
struct CountingListener : CRankingReadListener {
    void OnRankingRead(CSysMessageRequestRankingRead&) override { ++calls; }
    int calls = 0;
};

struct CountingScreen : CRankingPaginationListener {
    void Refresh() override { ++refreshes; }
    int refreshes = 0;
};

// The capture must be on before the code under test logs, because the scrolling test counts lines
// with NetLogged. The hook is taken off again after each test.
class RankingTest : public ::testing::Test {
protected:
    void SetUp() override { CaptureNetLog(); }
    void TearDown() override { SetLogHook(nullptr); }
};

// Two kinds of failure are kept apart. A failed call or a wrong id gives result 8 and no rows,
// while an answer that ends too early fails with result 0 and keeps the rows read so far.
TEST_F(RankingTest, AReadAnswerFillsItsPageAndAlwaysTellsTheListener) {
    const struct Case {
        const char* what;
        bool callOk;
        uint16_t id;
        RankingReadKind kind;
        uint32_t announced;
        uint32_t written;
        bool succeeded;
        uint32_t resultCode;
        // The count as announced, even when fewer rows are held: 31 announced rows give 31 here
        // and 30 in `held`, and 5 announced with 2 written give 5 and 2.
        uint32_t rowCount;
        uint32_t held;
    } cases[] = {
        {"three global rows", true, kRankingAReadStatsGlobal.id, RankingReadKind::kGlobal, 3, 3, true, 0, 3, 3},
        {"a wrong id", true, kRankingAReadStatsSoloChall.id, RankingReadKind::kGlobal, 3, 3, false, 8, 0, 0},
        {"a failed call", false, kRankingAReadStatsGlobal.id, RankingReadKind::kGlobal, 3, 3, false, 8, 0, 0},
        {"31 rows keep 30", true, kRankingAReadStatsGlobal.id, RankingReadKind::kGlobal, 31, 31, true, 0, 31, 30},
        {"a count past the rows", true, kRankingAReadStatsGlobal.id, RankingReadKind::kGlobal, 5, 2, false, 0, 5, 2},
        {"a huge count", true, kRankingAReadStatsGlobal.id, RankingReadKind::kGlobal, 0xFFFFFFFFu, 1, false, 0,
         0xFFFFFFFFu, 1},
        {"a solo challenge", true, kRankingAReadStatsSoloChall.id, RankingReadKind::kSoloChallenge, 2, 2, true, 0, 2,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CActionItem item;
        // The answer is well formed even for the failed call, so only callOk can make that case
        // fail. Ranks start at 7 so that a rank can't be mistaken for a row index.
        WriteReadAnswer(item.answer, c.id, c.kind == RankingReadKind::kGlobal, c.announced, c.written, 7);
        CSysMessageRequestRankingRead handle(c.kind);
        CountingListener listener;
        // Set before Complete, since the listener is told during that call.
        handle.listener = &listener;
        handle.Complete(c.callOk, &item);
        EXPECT_TRUE(handle.IsDone());
        EXPECT_EQ(handle.IsSucceeded(), c.succeeded);
        EXPECT_EQ(listener.calls, 1);
        EXPECT_EQ(handle.resultCode, c.resultCode);
        EXPECT_EQ(handle.rowCount, c.rowCount);
        EXPECT_EQ(handle.PageRowCount(), c.held);
        // An empty page has no last row, and c.held - 1 would wrap round to a huge index. Such a
        // page must report 0 for both ranks instead.
        if (c.held > 0) {
            EXPECT_EQ(handle.PageFirstRank(), 7u);
            // For the 31-row case this is 7 + 30 - 1 = 36; the row of rank 37 was sent but not
            // kept.
            EXPECT_EQ(handle.PageLastRank(), 7u + c.held - 1);
            EXPECT_EQ(handle.rows[0].userId, 1000u);
            EXPECT_STREQ(handle.rows[0].name, "driver0");
            EXPECT_EQ(handle.rows[c.held - 1].values[3], 3u);
        } else {
            EXPECT_EQ(handle.PageFirstRank(), 0u);
            EXPECT_EQ(handle.PageLastRank(), 0u);
        }
        // The challenge's 64-bit header must come back whole, which shows that it was read at its
        // full width.
        EXPECT_EQ(handle.headerValue, c.kind == RankingReadKind::kSoloChallenge ? 0x1122334455667788ull : 0u);
    }
}

// The name field is sixteen bytes, so fifteen characters and the closing zero remain. The cut
// applies to what is stored, not to what is read: the whole string must be consumed, or the four
// values behind it would be read from the middle of the name.
TEST_F(RankingTest, ARowNameIsCutToItsField) {
    CActionItem item;
    item.answer.begin_write(kRankingAReadStatsGlobal.id);
    item.answer.push_byte(0);
    item.answer.push_uint(1);
    item.answer.push_uint(1);
    item.answer.push_uint(2);
    item.answer.push_string("a name far longer than sixteen bytes");
    for (int v = 0; v < 4; ++v) {
        item.answer.push_uint(40 + v);
    }
    CSysMessageRequestRankingRead handle;
    EXPECT_TRUE(handle.Complete(true, &item));
    EXPECT_STREQ(handle.rows[0].name, "a name far long");
    EXPECT_EQ(handle.rows[0].values[0], 40u);  // the values after the name still read
}

// A readable answer succeeds whatever its byte says; the byte only decides `result`. Thus 0 and 2
// both give a success with a false result, while a missing byte, another id or a failed call is no
// success at all.
TEST_F(RankingTest, AWriteAnswerSetsItsFlagOnlyForOne) {
    const struct Case {
        const char* what;
        bool callOk;
        uint16_t id;
        std::vector<uint8_t> bytes;
        bool succeeded;
        bool result;
    } cases[] = {
        {"one", true, kRankingAUpdateStatsSolo.id, {1}, true, true},
        {"zero", true, kRankingAUpdateStatsSolo.id, {0}, true, false},
        {"two", true, kRankingAUpdateStatsSolo.id, {2}, true, false},
        {"the other write's answer", true, kRankingAUpdateStatsMulti.id, {1}, false, false},
        {"no byte", true, kRankingAUpdateStatsSolo.id, {}, false, false},
        {"a failed call", false, kRankingAUpdateStatsSolo.id, {1}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CActionItem item;
        item.answer.begin_write(c.id);
        for (uint8_t b : c.bytes) {
            item.answer.push_byte(b);
        }
        CSysMessageRequestRankingWrite handle(kRankingAUpdateStatsSolo.id);
        // Starts as true so that the false cases prove Complete clears it, rather than finding it
        // false already.
        handle.result = true;
        handle.Complete(c.callOk, &item);
        EXPECT_TRUE(handle.IsDone());
        EXPECT_EQ(handle.IsSucceeded(), c.succeeded);
        EXPECT_EQ(handle.result, c.result);
    }
}

// Plays the service for the pagination. SelectRank chooses the slot in pageBeingRead, AnswerPage
// completes that slot, and the page tells the pagination, which works out its ranks anew and
// refreshes the screen.
class PaginationTest : public RankingTest {
protected:
    // The page being read answers with 30 rows from `firstRank`.
    void AnswerPage(uint32_t firstRank, uint32_t rows = kRankingRows) {
        CActionItem item;
        WriteReadAnswer(item.answer, kRankingAReadStatsGlobal.id, true, rows, rows, firstRank);
        // A reused slot may still hold its earlier answer, so it is emptied before the new one is
        // read. The page must keep its listener through this, or the pagination would never hear
        // of the completion.
        pagination.pages[pagination.pageBeingRead].Reset();
        pagination.pages[pagination.pageBeingRead].Complete(true, &item);
    }
    RankingPagination pagination;
    CountingScreen screen;
};

TEST_F(PaginationTest, AFreshWindowReadsOnePageAtSlotZeroWhateverTheRank) {
    for (uint32_t wanted : {0u, 1u, 31u, 5000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(wanted);
        // Reset empties the window first; the stale index and slot are put in afterwards, so it
        // must be SelectRank that sets them back to zero.
        pagination.Reset();
        pagination.firstPageIndex = 2;  // left by an earlier use
        pagination.pageBeingRead = 1;
        pagination.SelectRank(wanted);
        EXPECT_EQ(pagination.pageBeingRead, 0u);
        EXPECT_EQ(pagination.firstPageIndex, 0u);
        EXPECT_EQ(pagination.pagesInUse, 1u);
    }
}

// Each step asks for the rank just past the window. While fewer than three pages are in use a page
// is added; after that firstPageIndex moves on and the oldest slot is read again.
TEST_F(PaginationTest, ScrollingForwardFillsThreePagesThenReusesTheOldest) {
    pagination.listener = &screen;
    pagination.SelectRank(1);
    AnswerPage(1);
    EXPECT_EQ(screen.refreshes, 1);
    EXPECT_EQ(pagination.firstRank, 1u);
    EXPECT_EQ(pagination.lastRank, 30u);
    EXPECT_EQ(pagination.rowCount, 30);

    const struct Step {
        uint32_t wanted;
        uint32_t pageRead;
        uint32_t pages;
        uint32_t firstIndex;
        uint32_t firstRank;
        uint32_t lastRank;
    } steps[] = {
        {31, 1, 2, 0, 1, 60},
        {61, 2, 3, 0, 1, 90},
        {91, 0, 3, 1, 31, 120},   // the oldest slot again; the first rank moves by 30
        {121, 1, 3, 2, 61, 150},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.wanted);
        pagination.SelectRank(s.wanted);
        // The slot read is the last of the window, (firstPageIndex + pagesInUse - 1) modulo 3. For
        // rank 91 that is (1 + 3 - 1) % 3 = 0, and for rank 121 it is (2 + 3 - 1) % 3 = 1.
        EXPECT_EQ(pagination.pageBeingRead, s.pageRead);
        EXPECT_EQ(pagination.pagesInUse, s.pages);
        EXPECT_EQ(pagination.firstPageIndex, s.firstIndex);
        AnswerPage(s.wanted);
        EXPECT_EQ(pagination.firstRank, s.firstRank);
        EXPECT_EQ(pagination.lastRank, s.lastRank);
        // Rows held, not the last rank: after rank 91 the window covers 31 to 120, which is still
        // 90 rows. The cast is there because rowCount is signed, with -1 for unknown.
        EXPECT_EQ(pagination.rowCount, static_cast<int32_t>(s.pages * kRankingRows));
    }
    EXPECT_EQ(NetLogged("COUCOU"), 4);
    EXPECT_EQ(NetLogged("RankingPagination::OnPageRead() ==> _first_rank=61 _last_rank=150 _row_count=90 _nb_pages=3 "
                        "_first_page_index=2 _current_page_being_read=1"),
              1);
    // One refresh for each page answered: the first page and the four steps.
    EXPECT_EQ(screen.refreshes, 5);
}

TEST_F(PaginationTest, ScrollingBackStepsTheRingBack) {
    pagination.SelectRank(1);
    AnswerPage(1);
    pagination.SelectRank(31);
    AnswerPage(31);
    // Two pages in use: going back before the first rank adds a page in front.
    pagination.firstRank = 31;
    pagination.SelectRank(1);
    // The ring steps back from slot 0 to slot 2, and the slot it lands on is the one read. No
    // answer follows, so these are the values SelectRank sets by itself.
    EXPECT_EQ(pagination.firstPageIndex, 2u);
    EXPECT_EQ(pagination.pageBeingRead, 2u);
    EXPECT_EQ(pagination.pagesInUse, 3u);
    // A full window drops its last page's ranks instead.
    pagination.firstRank = 100;
    pagination.lastRank = 150;
    pagination.SelectRank(50);
    EXPECT_EQ(pagination.firstPageIndex, 1u);
    EXPECT_EQ(pagination.pageBeingRead, 1u);
    EXPECT_EQ(pagination.pagesInUse, 3u);
    // Giving up the last page takes 30 ranks off the end, 150 - 30 = 120, before the new front
    // page has been answered.
    EXPECT_EQ(pagination.lastRank, 120u);
    pagination.lastRank = 30;
    pagination.SelectRank(50);
    // 30 - 30 gives 0, the lowest value an unsigned rank can reach here without wrapping.
    EXPECT_EQ(pagination.lastRank, 0u);
}

// Rank 45 lies within 1 to 60, so neither end of the window can be extended. It is dropped for a
// single page at slot 0, and its ranks and count stay 0 until that page is answered.
TEST_F(PaginationTest, ARankInsideTheWindowStartsItOver) {
    pagination.SelectRank(1);
    AnswerPage(1);
    pagination.SelectRank(31);
    AnswerPage(31);
    pagination.SelectRank(45);
    EXPECT_EQ(pagination.pagesInUse, 1u);
    EXPECT_EQ(pagination.pageBeingRead, 0u);
    EXPECT_EQ(pagination.firstRank, 0u);
    EXPECT_EQ(pagination.rowCount, 0);
}

TEST_F(PaginationTest, AnUnknownRowCountSpansThePagesInUse) {
    pagination.firstRank = 1;
    // With -1 the window's end comes from the pages: 2 pages of 30 rows from rank 1 end at rank
    // 60. Rank 61 is therefore the first that adds a page.
    pagination.rowCount = -1;
    pagination.pagesInUse = 2;
    pagination.SelectRank(60);  // inside 1 + 60 - 1
    EXPECT_EQ(pagination.pagesInUse, 1u);
    // Set up again because the selection above started the window over.
    pagination.firstRank = 1;
    pagination.rowCount = -1;
    pagination.pagesInUse = 2;
    pagination.SelectRank(61);
    EXPECT_EQ(pagination.pagesInUse, 3u);
    EXPECT_EQ(pagination.pageBeingRead, 2u);
}

TEST_F(PaginationTest, ResetClearsTheWindowAndTheFilterAndListensToThePages) {
    pagination.SelectRank(1);
    AnswerPage(1);
    pagination.SetFilter(true, true, 4, 5);
    pagination.Reset();
    EXPECT_EQ(pagination.rowCount, 0);
    EXPECT_EQ(pagination.firstRank, 0u);
    EXPECT_EQ(pagination.filterMode, 0u);
    EXPECT_EQ(pagination.filterValue1, 0u);
    // Reset must leave each page listening to the pagination, since that is how an answer reaches
    // the window.
    for (const CSysMessageRequestRankingRead& page : pagination.pages) {
        EXPECT_EQ(page.listener, &pagination);
        EXPECT_EQ(page.PageRowCount(), 0u);
        EXPECT_FALSE(page.IsDone());
    }
}

// The first flag counts 1 and the second 2, so both give 3. The two values are stored even when
// both flags are off.
TEST_F(PaginationTest, TheFilterModeFollowsItsFlags) {
    const struct Case {
        bool a;
        bool b;
        uint32_t mode;
    } cases[] = {{false, false, 0}, {true, false, 1}, {false, true, 2}, {true, true, 3}};
    for (const Case& c : cases) {
        pagination.SetFilter(c.a, c.b, 11, 12);
        EXPECT_EQ(pagination.filterMode, c.mode);
        EXPECT_EQ(pagination.filterValue1, 11u);
        EXPECT_EQ(pagination.filterValue2, 12u);
    }
}

TEST(StatsRows, TeamRowsSortByUnsignedRank) {
    StatsTeamRow rows[4];
    // 0x80000000 would be negative as a signed number and sort first; as an unsigned rank it comes
    // last.
    const uint32_t ranks[] = {3, 0x80000000u, 1, 2};
    for (int i = 0; i < 4; ++i) {
        rows[i].rank = ranks[i];
        rows[i].teamId = 100 + static_cast<uint32_t>(i);
    }
    SortTeamRowsByRank(rows, 4);
    EXPECT_EQ(rows[0].rank, 1u);
    EXPECT_EQ(rows[1].rank, 2u);
    EXPECT_EQ(rows[2].rank, 3u);
    EXPECT_EQ(rows[3].rank, 0x80000000u);
    EXPECT_EQ(rows[0].teamId, 102u);  // the row moves whole
}

// The first argument limits how many entries are searched. Key 7 appears twice and the earlier
// entry wins, giving 70 and not 71. A missing key and a null table both give 0, so a caller can't
// tell them from a stored 0.
TEST(StatsRows, AKeyedLookupGivesTheFirstMatchOrZero) {
    const StatsKeyedEntry entries[] = {{5, 50, 1}, {7, 70, 2}, {7, 71, 3}};
    EXPECT_EQ(FindKeyedValue(3, entries, 7), 70u);
    EXPECT_EQ(FindKeyedValue(3, entries, 5), 50u);
    EXPECT_EQ(FindKeyedValue(3, entries, 9), 0u);
    EXPECT_EQ(FindKeyedValue(1, entries, 7), 0u);  // past the count
    EXPECT_EQ(FindKeyedValue(3, nullptr, 7), 0u);
}

}  // namespace ranking
