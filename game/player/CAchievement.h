#pragma once
// One achievement: a condition over the player's progress with its points, the value it must reach
// and an optional reward. Its kind (AchievementKinds.h) answers how far the player has come; the
// achievements manager compares that with the required value when the events of its mask are
// reported.

#include <cstdint>
#include <memory>

class MngAchievements;

// Event bits reported to the achievements.
constexpr uint32_t kAchvEventProgress = 1;  // challenges, missions, bots, counters
constexpr uint32_t kAchvEventRoads = 2;     // distance driven, roads and spots discovered
constexpr uint32_t kAchvEventGarage = 4;    // cars, packs, clothes, houses
constexpr uint32_t kAchvEventLevel = 8;     // the player level changed
constexpr uint32_t kAchvEventsAll = 7;
constexpr uint64_t kAchvNoReward = ~0ull;
constexpr uint64_t kAchvPlainReward = 5337472;

class CAchievement {
public:
    CAchievement(uint32_t mask, bool count) : eventMask(mask), showCount(count) {}
    virtual ~CAchievement() = default;
    CAchievement(const CAchievement&) = default;
    CAchievement& operator=(const CAchievement&) = delete;

    virtual void Init() {}
    // The current value; total (when given) receives what the achievement page shows as its total.
    virtual uint32_t GetProgress(int32_t* total) const = 0;
    virtual uint32_t GetDisplayProgress(int32_t* total) const { return GetProgress(total); }
    virtual std::unique_ptr<CAchievement> Clone() const = 0;

    bool HasReward() const { return rewardId != kAchvNoReward && rewardId != kAchvPlainReward; }
    int32_t PointsIfAchieved() const { return pending ? 0 : points; }
    bool IsReached() const { return GetProgress(nullptr) >= required; }

    MngAchievements* owner = nullptr;
    bool pending = true;
    uint32_t eventMask;
    bool showCount;
    int32_t points = 0;
    uint32_t required = 0;
    uint64_t titleTextId = 0;
    uint64_t notifyTextId = 0;
    uint64_t rewardId = kAchvNoReward;
    int32_t displayIndex = 0;
};

// The achievement of a key id of the achievements table; null for an id that names no kind.
std::unique_ptr<CAchievement> CreateAchievement(uint64_t keyId);
