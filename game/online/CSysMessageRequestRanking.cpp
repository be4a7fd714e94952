/*
 * Turns ranking answers into handle state. Each Complete first settles whether the call itself
 * worked, then opens the answer by its expected id, and only then pops fields in the order they
 * were sent. A read fills its page row by row through ReadRankingRow and tells its listener last.
 */
#include "online/CSysMessageRequestRanking.h"

#include "online/RankingTexts.h"
#include "qvNet/CActionList.h"
#include "qvStore/qvStore.h"

bool ReadRankingRow(qvStore& answer, RankingRow& row) {
    row = RankingRow{};
    row.rank = answer.pop_uint();
    row.userId = answer.pop_uint();
    answer.pop_string_noalloc(row.name, kRankingNameBytes - 1);
    for (uint32_t& value : row.values) {
        value = answer.pop_uint();
    }
    // One test after all the pops covers the whole row; a row cut short is blanked, so no
    // half-read fields remain.
    if (answer.has_error()) {
        row = RankingRow{};
        return false;
    }
    return true;
}

// ---- writes ----

void CSysMessageRequestRankingWrite::Reset() {
    CSysMessageRequest::Reset();
    result = false;
}

bool CSysMessageRequestRankingWrite::Complete(bool ok, CActionItem* action) {
    done = true;
    success = ok;
    result = false;
    if (!ok) {
        return false;
    }
    qvStore& answer = action->answer;
    if (answer.begin_read_id(answerId) != 0) {
        success = false;
        return false;
    }
    // success says the answer was readable, result says what it held: a byte of 0 gives success
    // true and result false.
    result = answer.pop_byte() == 1;
    if (answer.has_error()) {
        result = false;
        success = false;
    }
    return success;
}

// ---- reads ----

bool CSysMessageRequestRankingRead::Complete(bool ok, CActionItem* action) {
    done = true;
    if (ok) {
        success = ReadAnswer(action->answer);
    } else {
        PageReset();
        resultCode = kRankingResultWrongAnswer;
        success = false;
    }
    // The page and flags are final by now. success is read again after the call, so a listener
    // that resets the handle changes the value returned.
    if (listener) {
        listener->OnRankingRead(*this);
    }
    return success;
}

bool CSysMessageRequestRankingRead::ReadAnswer(qvStore& answer) {
    PageReset();
    const uint16_t id = kind == RankingReadKind::kGlobal ? kRankingAReadStatsGlobal.id : kRankingAReadStatsSoloChall.id;
    if (answer.begin_read_id(id) != 0) {
        resultCode = kRankingResultWrongAnswer;
        return false;
    }
    // The kinds differ in their header: global has a one-byte result code, a solo challenge a
    // 64-bit value, for which resultCode stays 0.
    if (kind == RankingReadKind::kGlobal) {
        resultCode = answer.pop_byte();
    } else {
        headerValue = answer.pop_ulonglong();
    }
    rowCount = answer.pop_uint();
    if (answer.has_error()) {
        rowCount = 0;
        return false;
    }
    // Rows past the thirtieth are not kept: the handle holds 30.
    const uint32_t kept = rowCount < kRankingRows ? rowCount : kRankingRows;
    // rowsHeld grows only after a whole row. With 45 rows announced, 30 are read and rowCount
    // stays 45; if the answer ends inside the 13th row, rowsHeld is 12 and the read fails.
    while (rowsHeld < kept) {
        if (!ReadRankingRow(answer, rows[rowsHeld])) {
            return false;
        }
        ++rowsHeld;
    }
    return true;
}

uint32_t CSysMessageRequestRankingRead::PageRowCount() const { return rowsHeld; }

uint32_t CSysMessageRequestRankingRead::PageFirstRank() const { return rowsHeld > 0 ? rows[0].rank : 0; }

uint32_t CSysMessageRequestRankingRead::PageLastRank() const { return rowsHeld > 0 ? rows[rowsHeld - 1].rank : 0; }

void CSysMessageRequestRankingRead::PageReset() {
    resultCode = 0;
    rowCount = 0;
    rowsHeld = 0;
    headerValue = 0;
    for (RankingRow& row : rows) {
        row = RankingRow{};
    }
}
