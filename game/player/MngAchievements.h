#pragma once
// The player's achievements: one condition per row of the achievements table, its points summed
// into the player level (0 to 5), rewards granted once, and the achievement, reward and level-up
// notices shown in the "GENERAL" movie. Progress anywhere in the game ends by reporting an event
// mask to Update; a deferred update only stores the mask and lets the application's worker run the
// evaluation under the player-data mutex.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "frame/CNotifier.h"
#include "frame/GJob.h"
#include "player/CAchievement.h"
#include "player/CCipherArea.h"
#include "qvStore/qvStore.h"
#include "qvSys/qvSysMutex.h"

class CPlayerData;

constexpr int32_t kAchvCounters = 6;
constexpr int32_t kAchvBots = 150;
constexpr int32_t kAchvShopUnlocks = 8;
constexpr int32_t kAchvLevels = 5;
constexpr uint32_t kAchvDefaultThresholds[kAchvLevels] = {40, 130, 300, 500, 1000};
constexpr uint32_t kAchvNoDeferredEvents = 0x80000000u;
constexpr int32_t kAchvNoMode = -1;
constexpr int32_t kAchvMaximumPoints = 1000;
constexpr int32_t kAchvRoadsNotComputed = -1;

// Key ids of the achievements table that are no achievement.
constexpr uint64_t kAchvThresholdKeys[kAchvLevels] = {59136935, 60136935, 61136935, 62136935, 63136935};
constexpr uint64_t kAchvIgnoredKey = 53836935;
constexpr uint64_t kAchvTemplateKey = 721036935;
constexpr uint64_t kAchvBoundNotifyText = 558472;

// Rewards.
constexpr uint64_t kRewardChrono = 5437472;
constexpr uint64_t kRewardShopUnlock = 5537472;
constexpr uint64_t kRewardSnapshot = 5637472;
constexpr uint64_t kRewardEditor = 5737472;
constexpr uint64_t kRewardRoadGroupA = 5837472;
constexpr uint64_t kRewardRoadGroupB = 5937472;
constexpr uint64_t kRewardHouse = 6037472;
constexpr const char* kRewardHouseName = "EPH_L4A_0340";

// The notices.
constexpr int32_t kAchvRingEntries = 8;
constexpr int32_t kAchvNoticeSize = 400;  // 399 characters and a zero
constexpr int32_t kAchvTitleSize = 128;
constexpr int32_t kAchvMessageSize = 2048;
constexpr int32_t kAchvNewsTextSize = 1024;
constexpr float kAchvPopupSeconds = 12.0f;
constexpr int32_t kAchvNewsType = 4;
constexpr int32_t kAchvNewsLayout = 1;
constexpr uint64_t kLevelUpTextId = 59145810;
constexpr uint64_t kLevelUpNewsTitleId = 62945810;
constexpr uint64_t kCurrentLevelTextId = 61145810;
constexpr uint64_t kCurrentCaptionTextId = 58455810;
constexpr int32_t kModeFreeRide = 1;
constexpr int32_t kModeLiving = 11;

// Achievement table row: word offsets of the fields read.
constexpr int32_t kAchvRowKey = 0;
constexpr int32_t kAchvRowRequired = 8;
constexpr int32_t kAchvRowPoints = 12;
constexpr int32_t kAchvRowTitle = 16;
constexpr int32_t kAchvRowDescription = 24;
constexpr int32_t kAchvRowNotify = 32;
constexpr int32_t kAchvRowReward = 48;
constexpr int32_t kAchvRowDisplayIndex = 56;

// A challenge spot as the achievements count it.
struct CAchvChallengeSpot {
    uint64_t spotId = 0;
    int32_t code = 0;  // 0xC0C0 + the low nibble of the spot's sub-type
    int32_t mode = -1;
};

// What the achievement kinds read of the world outside the player data. The application installs
// them; a missing source answers nothing (no spot, no mission, no road, no clothes).
struct AchievementSources {
    // Car-dealer spots (their count) and how many of them the player has visited.
    int32_t (*countDealers)(const CPlayerData& player, int32_t* visited) = nullptr;
    // The id of the spot of that name, 0 when the spot table has none.
    uint64_t (*findSpot)(const char* name) = nullptr;
    // The challenge spots, at most capacity; their count.
    int32_t (*challengeSpots)(CAchvChallengeSpot* out, int32_t capacity) = nullptr;
    // Passenger missions of a kind (16 to 19, -1 all four): all of them, or those done.
    int32_t (*passengerMissions)(int32_t kind, bool done) = nullptr;
    // Bought clothing items of the avatar's clothing set whose brand text is the given one.
    int32_t (*clothesOfBrand)(const char* brand) = nullptr;
    // The road network's length and the length of its discovered roads, in metres.
    bool (*roadLengths)(const CPlayerData& player, uint32_t* total, uint32_t* discovered) = nullptr;
    void (*discoverAllRoads)(CPlayerData& player) = nullptr;
};

// Movies the notices reach.
enum AchvMovie : int32_t { kAchvMovieGeneral = 0, kAchvMovieMain = 1, kAchvMovieConfig = 2 };

// What the notices and rewards ask of the movies, the localiser and the game modes. Each answers
// "not there" while it is not installed.
struct AchievementScreens {
    bool (*movieReady)(int32_t movie) = nullptr;
    bool (*clipExists)(int32_t movie, const char* clip) = nullptr;
    void (*gotoLabel)(int32_t movie, const char* clip, const char* label) = nullptr;  // and play
    void (*gotoFrameAndStop)(int32_t movie, const char* clip, int32_t frame) = nullptr;
    void (*setNumber)(int32_t movie, const char* variable, int32_t value) = nullptr;
    // The movie keeps the text by reference.
    void (*setText)(int32_t movie, const char* variable, const char* text) = nullptr;
    // A database text, formatted by the localiser.
    void (*setDatabaseText)(int32_t movie, const char* variable, uint64_t textId) = nullptr;
    // The localiser: whether it exists, its named variables and the formatting of a database text.
    bool (*hasLocaliser)() = nullptr;
    void (*setLocaliserVariable)(const char* name, const char* value) = nullptr;
    void (*clearLocaliserVariables)() = nullptr;
    bool (*formatText)(char* out, size_t size, uint64_t textId) = nullptr;
    // The current game mode reports itself free (its blocking byte and state bit 0 clear); the
    // interface is in its idle state (11) without an open dialog.
    bool (*modeIsFree)() = nullptr;
    bool (*interfaceIdle)() = nullptr;
    float (*now)() = nullptr;  // seconds (the system clock without it)
};

// One ring of notices. It holds at most seven unread entries: a push into a full ring drops the
// oldest unread entry instead of making the ring look empty.
struct CAchvNoticeRing {
    struct Entry {
        char title[kAchvNoticeSize];
        char text[kAchvNoticeSize];
    };
    Entry entries[kAchvRingEntries] = {};
    int32_t readIndex = 0;
    int32_t writeIndex = 0;
    bool IsEmpty() const { return readIndex == writeIndex; }
    void Push(const char* title, const char* text);
};

class MngAchievements : public CNotifier, public GJob {
public:
    MngAchievements();
    ~MngAchievements() override;
    MngAchievements(const MngAchievements& other);
    MngAchievements& operator=(const MngAchievements&) = delete;

    bool HasValue() override { return true; }
    static void SetSources(const AchievementSources& s);
    static const AchievementSources& Sources();
    static void SetScreens(const AchievementScreens& s);
    static const AchievementScreens& Screens();
    // The achievements' notice rings while an achievements object lives (the last one built).
    static MngAchievements* GetQueues();

    // ---- the list ----
    void Build();
    void BindDatabase();
    void Release();  // frees the list
    int32_t GetCount() const { return static_cast<int32_t>(achievements.size()); }
    CAchievement* GetAchievement(int32_t i) const;

    uint32_t GetPoints() const;
    int32_t GetLevel() const;
    bool Update(uint32_t events, bool deferred = false);
    void Run();
    void Execute() override { Run(); }
    void UpdateSilently();
    void RememberGameMode();
    void Reset();
    void AchieveAll();
    void MarkAllPending();
    void RecordShopUnlock(int32_t displayIndex);
    bool IsShopUnlocked(int32_t displayIndex) const;
    // The pending flag of the first achievement, from the second on, with that reward; true for none.
    bool IsRewardPending(uint64_t rewardId) const;
    uint32_t GetDeferredEvents();

    // ---- the save section ----
    void Serialize(qvStore& store) const;
    bool Unserialize(qvStore& store);
    // Reads a section saved by a list of `listed` achievements whole, applying nothing.
    static bool CheckSection(qvStore& store, int32_t listed);

    // ---- counters read by the kinds ----
    int32_t GetCounter(int32_t n) const;
    void AddToCounter(int32_t n, int32_t amount);
    void SetBotBeaten(int32_t row, bool beaten);
    int32_t CountBotsBeaten(int32_t* rows) const;
    // Road lengths in miles, cached until an update of the road events.
    int32_t RoadsTotalMiles();
    int32_t RoadsDiscoveredMiles();

    // ---- notices ----
    void NotifyAchieved(const CAchievement& achievement);
    void NotifyReward(const CAchievement& achievement);
    void PushAchievementPopup(const char* title, const char* text);
    void PushRewardPopup(const char* text);
    void UpdateScreens();
    bool ShowLevelUp();  // true when the panel opened
    void PumpPopups(bool mayShow);
    void ClosePopups();
    // The achievement page and the level display of the menus (the page's movie).
    void FillAchievementPage(int32_t movie, int32_t displayIndex);
    void FillAchievementFlags(int32_t movie);
    void FillLevelSteps(int32_t movie);

    CPlayerData* player = nullptr;
    bool enabled = false;
    bool loaded = false;
    std::vector<std::unique_ptr<CAchievement>> achievements;
    std::atomic<bool> levelUpPending{false};
    int32_t rememberedMode = kAchvNoMode;
    CCipherCell counters[kAchvCounters];
    bool botBeaten[kAchvBots] = {};
    int32_t roadsDiscoveredMiles = kAchvRoadsNotComputed;
    int32_t roadsTotalMiles = kAchvRoadsNotComputed;
    CCipherCell shopUnlocks[kAchvShopUnlocks];
    float levelUpShownTime = 0.0f;
    bool levelUpShown = false;
    char levelUpText[kAchvNoticeSize] = {};
    bool silent = false;
    uint32_t thresholds[kAchvLevels];
    bool roadGroupAUnlocked = false;
    bool roadGroupBUnlocked = false;
    // Notifies every evaluated achievement, reached or not (a debug aid).
    static bool notifyEveryEvaluation;

    // The notice rings and the pop-up state, shared by the worker's evaluation and the frame.
    CAchvNoticeRing achievementRing;
    CAchvNoticeRing rewardRing;
    float shownTime = 0.0f;
    int32_t shownState = 0;  // 0 none, 1 achievement pop-up, 2 reward pop-up

private:
    struct SavedSection;
    static bool ReadSection(qvStore& store, int32_t listed, SavedSection& out);
    bool Evaluate(CAchievement& achievement, uint32_t events);
    bool GiveReward(const CAchievement& achievement);
    void LevelChanged(int32_t oldLevel);
    void ApplyLoaded();
    void PublishRoadGroups();
    void ResetBots();
    float Now() const;

    qvSysMutex deferredLock;
    uint32_t deferredEvents = kAchvNoDeferredEvents;
    mutable std::mutex noticeLock;
};
