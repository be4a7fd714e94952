/*
 * Holds solo scores in memory by challenge and serves them as ranked pages. OnCall routes by
 * message id: writes go through Submit, which keeps one score per player and challenge, while both
 * reads sort through Leaderboard and cut the result with PageOf. Ranks are not stored but worked
 * out from the sorted order at each read, so a new score shows in the next one. A handler returns
 * false only when its payload cannot be read in full.
 */
#include "localserver/RankingResponder.h"

#include <algorithm>

#include "online/CSysMessageRequestRanking.h"
#include "online/DiscoveryTexts.h"
#include "online/RankingTexts.h"

namespace {

// For times 61000 beats 62000; for any other kind 62000 wins. Equal values fall back to the lower
// user id, which gives ties a fixed order. In Submit both sides belong to the same user, so an
// equal value is not better and the kept score stays.
bool Better(const RankingResponder::Score& a, const RankingResponder::Score& b) {
    if (a.value != b.value) {
        return a.kind == kRankingKindTime ? a.value < b.value : a.value > b.value;
    }
    return a.userId < b.userId;
}

// The rows from `startRank` (1 the first), at most `wanted` and 30.
struct Page {
    uint32_t first = 0;  // index of the first row
    uint32_t count = 0;
};

// Start rank 0 counts as 1. With 42 rows, start rank 31 and 50 wanted, first is 30, the limit is
// 30 and 12 rows remain, so the page covers ranks 31 to 42. The test of first against total must
// come before the subtraction, which would wrap for a start past the end; such a page is empty.
Page PageOf(uint32_t startRank, uint32_t wanted, size_t total) {
    Page page;
    page.first = startRank > 0 ? startRank - 1 : 0;
    const uint32_t limit = std::min(wanted, kRankingPageRows);
    page.count = page.first < total ? static_cast<uint32_t>(std::min<size_t>(limit, total - page.first)) : 0;
    return page;
}

void PushRow(qvStore& answer, uint32_t rank, uint32_t userId, const std::string& name, const uint32_t (&values)[4]) {
    answer.push_uint(rank);
    answer.push_uint(userId);
    // Cut so that the name and its final zero fit in kRankingNameBytes.
    answer.push_string(name.substr(0, kRankingNameBytes - 1).c_str());
    for (uint32_t value : values) {
        answer.push_uint(value);
    }
}

}  // namespace

bool RankingResponder::OnCall(LocalCall& call) {
    const uint16_t id = call.payload.id;
    if (id == kRankingRUpdateStatsSolo.id) {
        return WriteSolo(call);
    }
    if (id == kRankingRReadStatsSoloChallRank.id) {
        return ReadSoloChallenge(call);
    }
    if (id == kRankingRReadGlobalRank.id) {
        return ReadGlobal(call);
    }
    return false;
}

bool RankingResponder::Submit(uint64_t challengeId, const Score& score) {
    // operator[] creates the challenge's list on its first score.
    std::vector<Score>& scores = challenges[challengeId];
    for (Score& kept : scores) {
        if (kept.userId == score.userId) {
            if (!Better(score, kept)) {
                return false;
            }
            // Replaced in place, so the list holds a user at most once; Leaderboard and the score
            // counts in ReadGlobal rely on that.
            kept = score;
            return true;
        }
    }
    scores.push_back(score);
    return true;
}

std::vector<RankingResponder::Score> RankingResponder::Leaderboard(uint64_t challengeId) const {
    const auto found = challenges.find(challengeId);
    // An unknown challenge gives an empty board without adding an entry to the map. The sort works
    // on a copy, so the stored order does not change.
    std::vector<Score> board = found != challenges.end() ? found->second : std::vector<Score>{};
    std::sort(board.begin(), board.end(), Better);
    return board;
}

bool RankingResponder::WriteSolo(LocalCall& call) {
    qvStore& in = call.payload;
    Score score;
    score.userId = in.pop_uint();
    score.kind = in.pop_byte();
    const uint64_t challengeId = in.pop_ulonglong();
    score.region = in.pop_uint();
    in.pop_uint();  // level
    score.value = in.pop_uint();
    score.carId = in.pop_uint();
    char name[kRankingNameBytes * 2] = {};
    in.pop_string_noalloc(name, static_cast<int>(sizeof name) - 1);
    if (in.has_error()) {
        return false;
    }
    score.name = name;
    const bool kept = Submit(challengeId, score);
    call.item.answer.begin_write(kRankingAUpdateStatsSolo.id);
    // The byte is 1 whether or not the score was kept; only the printed line tells the two apart.
    call.item.answer.push_byte(1);
    if (output) {
        fprintf(output, "r_update_stats_solo\t%u\t%llu\t%u\t%s\n", score.userId,
                static_cast<unsigned long long>(challengeId), score.value, kept ? "kept" : "not better");
        fflush(output);
    }
    return true;
}

bool RankingResponder::ReadSoloChallenge(LocalCall& call) {
    qvStore& in = call.payload;
    in.pop_byte();  // type
    const uint64_t challengeId = in.pop_ulonglong();
    const uint32_t startRank = in.pop_uint();
    const uint32_t wanted = in.pop_uint();
    if (in.has_error()) {
        return false;
    }
    const std::vector<Score> board = Leaderboard(challengeId);
    const Page page = PageOf(startRank, wanted, board.size());
    qvStore& answer = call.item.answer;
    answer.begin_write(kRankingAReadStatsSoloChall.id);
    answer.push_ulonglong(challengeId);
    answer.push_uint(page.count);
    for (uint32_t i = 0; i < page.count; ++i) {
        // PageOf has bounded count, so first + i stays inside the board; the rank is that index
        // plus one.
        const Score& score = board[page.first + i];
        const uint32_t values[4] = {score.value, score.carId, score.region, score.kind};
        PushRow(answer, page.first + i + 1, score.userId, score.name, values);
    }
    if (output) {
        fprintf(output, "r_read_stats_solo_chall_rank\t%llu\t%u\t%u\n", static_cast<unsigned long long>(challengeId),
                startRank, page.count);
        fflush(output);
    }
    return true;
}

bool RankingResponder::ReadGlobal(LocalCall& call) {
    qvStore& in = call.payload;
    in.pop_byte();  // type
    const uint32_t startRank = in.pop_uint();
    const uint32_t wanted = in.pop_uint();
    in.pop_byte();  // filter
    in.pop_uint();
    in.pop_uint();
    if (in.has_error()) {
        return false;
    }
    // Each player: the challenges it leads and the scores it holds.
    struct Standing {
        uint32_t userId = 0;
        std::string name;
        uint32_t leads = 0;
        uint32_t scores = 0;
    };
    std::map<uint32_t, Standing> standings;
    // Challenges come in ascending id, so a player's name ends up as the one stored with the
    // highest challenge id it has a score on. A player first on two boards and third on another
    // gets 2 leads and 3 scores.
    for (const auto& [challengeId, scores] : challenges) {
        const std::vector<Score> board = Leaderboard(challengeId);
        for (size_t i = 0; i < board.size(); ++i) {
            Standing& standing = standings[board[i].userId];
            standing.userId = board[i].userId;
            standing.name = board[i].name;
            standing.leads += i == 0 ? 1 : 0;
            ++standing.scores;
        }
    }
    std::vector<Standing> table;
    for (const auto& [userId, standing] : standings) {
        table.push_back(standing);
    }
    // User ids are the keys of standings and so unique here, which means the tie-break leaves no
    // two rows equal.
    std::sort(table.begin(), table.end(), [](const Standing& a, const Standing& b) {
        return a.leads != b.leads ? a.leads > b.leads : a.userId < b.userId;
    });
    const Page page = PageOf(startRank, wanted, table.size());
    qvStore& answer = call.item.answer;
    answer.begin_write(kRankingAReadStatsGlobal.id);
    answer.push_byte(0);  // result
    answer.push_uint(page.count);
    for (uint32_t i = 0; i < page.count; ++i) {
        const Standing& standing = table[page.first + i];
        // A row has four values; this ranking fills two and sends zeros for the rest.
        const uint32_t values[4] = {standing.leads, standing.scores, 0, 0};
        PushRow(answer, page.first + i + 1, standing.userId, standing.name, values);
    }
    if (output) {
        fprintf(output, "r_read_stats_global_rank\t%u\t%u\n", startRank, page.count);
        fflush(output);
    }
    return true;
}
