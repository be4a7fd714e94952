#pragma once
// The challenges that have online leaderboards, listed by the leaderboard script in three tables:
// time, speed and race challenges. A challenge code is the spot's name packed into 64 bits: its first
// eight characters from the lowest byte up, the rest zero.

#include <cstdint>

constexpr int32_t kLeaderboardTimeMax = 50;   // time challenges with a leaderboard
constexpr int32_t kLeaderboardSpeedMax = 30;  // speed challenges with a leaderboard
constexpr int32_t kLeaderboardRaceMax = 50;   // race challenges with a leaderboard
constexpr int32_t kChallengeCodeChars = 8;

struct LeaderboardChallenge {
    uint64_t code = 0;
    int32_t value = 0;
};

template <int32_t Capacity>
struct LeaderboardChallengeList {
    static constexpr int32_t kCapacity = Capacity;
    LeaderboardChallenge entries[Capacity];
    int32_t count = 0;

    // False once the list is full: the entry is ignored.
    bool Add(uint64_t code, int32_t value) {
        if (count >= Capacity) {
            return false;
        }
        entries[count++] = {code, value};
        return true;
    }
};

struct LeaderboardChallenges {
    LeaderboardChallengeList<kLeaderboardTimeMax> time;
    LeaderboardChallengeList<kLeaderboardSpeedMax> speed;
    LeaderboardChallengeList<kLeaderboardRaceMax> race;
};

// The first eight characters of the name, the first in the lowest byte.
inline uint64_t ChallengeCode(const char* name) {
    uint64_t code = 0;
    for (int32_t i = 0; name && i < kChallengeCodeChars && name[i]; ++i) {
        code |= static_cast<uint64_t>(static_cast<uint8_t>(name[i])) << (8 * i);
    }
    return code;
}

inline LeaderboardChallenges g_leaderboardChallenges;
