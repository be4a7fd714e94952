#pragma once
// The ranking service on the local server (UDP 9008 by default). It keeps the solo scores it is sent
// ("r_update_stats_solo": a player's best value on a challenge, a lower time or a higher speed) and
// answers the reads by rank: a challenge's leaderboard ("r_read_stats_solo_chall_rank", its rows'
// values the score, the car and the region) and the global ranking ("r_read_stats_global_rank", the
// players ordered by the number of challenges they lead, then by user id). A page holds at most the
// rows asked and at most 30; one line is printed per request.

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "localserver/LocalServer.h"

constexpr uint16_t kRankingServicePort = 9008;
constexpr uint32_t kRankingPageRows = 30;
constexpr uint8_t kRankingKindTime = 0;  // a time: the lower, the better; any other kind a speed

class RankingResponder : public LocalResponder {
public:
    explicit RankingResponder(uint16_t port = kRankingServicePort, FILE* output = stdout)
        : port(port), output(output) {}
    const char* GetName() const override { return "ranking"; }
    uint16_t GetPort() const override { return port; }
    bool OnCall(LocalCall& call) override;

    struct Score {
        uint32_t userId = 0;
        std::string name;
        uint8_t kind = kRankingKindTime;
        uint32_t value = 0;
        uint32_t carId = 0;
        uint32_t region = 0;
    };
    // Keeps the better of the player's scores on the challenge; true when this one is kept.
    bool Submit(uint64_t challengeId, const Score& score);
    // A challenge's scores, best first.
    std::vector<Score> Leaderboard(uint64_t challengeId) const;

private:
    bool WriteSolo(LocalCall& call);
    bool ReadSoloChallenge(LocalCall& call);
    bool ReadGlobal(LocalCall& call);
    uint16_t port;
    FILE* output;
    std::map<uint64_t, std::vector<Score>> challenges;
};
