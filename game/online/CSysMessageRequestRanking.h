#pragma once
// The answer handles of the ranking service: a write's result flag, and a read's page of at most 30
// rows (the global rankings, or a solo challenge's leaderboard with its header value). A read handle
// calls its listener when its answer has been read, good or not; its page view gives the ranks it
// holds to RankingPagination.

#include <cstdint>

#include "online/CSysMessageRequest.h"

class qvStore;

constexpr int kRankingRows = 30;
constexpr int kRankingNameBytes = 16;
// The result code of a read whose answer is not the expected one.
constexpr uint32_t kRankingResultWrongAnswer = 8;

// One row of a ranking read, in the answer's order: the rank first.
struct RankingRow {
    uint32_t rank = 0;
    uint32_t userId = 0;
    char name[kRankingNameBytes] = {};
    uint32_t values[4] = {};
};
static_assert(sizeof(RankingRow) == 40, "a ranking row is 40 bytes");

// Reads one row (the name cut to 15 characters); false when the answer ends early.
bool ReadRankingRow(qvStore& answer, RankingRow& row);

// The write handles' answer: the result flag is set when the service answered 1.
class CSysMessageRequestRankingWrite : public CSysMessageRequest {
public:
    explicit CSysMessageRequestRankingWrite(uint16_t answerId) : answerId(answerId) {}
    void Reset() override;
    bool Complete(bool ok, CActionItem* action) override;

    const uint16_t answerId;
    bool result = false;
};

class CSysMessageRequestRankingRead;

class CRankingReadListener {
public:
    virtual ~CRankingReadListener() = default;
    virtual void OnRankingRead(CSysMessageRequestRankingRead& page) = 0;
};

enum class RankingReadKind { kGlobal, kSoloChallenge };

class CSysMessageRequestRankingRead : public CSysMessageRequest {
public:
    explicit CSysMessageRequestRankingRead(RankingReadKind kind = RankingReadKind::kGlobal) : kind(kind) {}
    bool Complete(bool ok, CActionItem* action) override;
    // The answer itself (opened by its id): the header, then the rows. A wrong id gives result code 8
    // and no rows. The count is kept as sent; at most 30 rows are kept, the others skipped. An answer
    // that ends early keeps the rows it held whole and fails.
    bool ReadAnswer(qvStore& answer);

    // ---- the page view ----
    uint32_t PageRowCount() const;  // the rows held
    uint32_t PageFirstRank() const;  // the first row's rank; 0 without rows
    uint32_t PageLastRank() const;   // the last held row's rank; 0 without rows
    void PageReset();

    const RankingReadKind kind;
    CRankingReadListener* listener = nullptr;
    uint32_t resultCode = 0;
    uint32_t rowCount = 0;     // as the answer announced it
    uint32_t rowsHeld = 0;     // rows read whole, at most 30
    uint64_t headerValue = 0;  // a solo challenge's header
    RankingRow rows[kRankingRows] = {};
};
