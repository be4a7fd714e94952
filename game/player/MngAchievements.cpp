/*
 * Builds the achievement list from database rows, evaluates it against event masks, hands out
 * rewards and derives the player's level from the points earned. Update is the centre: it runs at
 * once, or leaves its mask for a worker job whose Run calls it again under the player-data mutex.
 * Until the object is both enabled and loaded, Update does nothing; the first Build or the first
 * restored save sets the loaded flag. Pending flags are the main state: evaluation clears them,
 * saves carry them by list position, and points, level and road groups follow from them.
 */
#include "player/MngAchievements.h"

#include <cstring>

#include "data/GServiceDatabase.h"
#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "player/CPlayerData.h"
#include "player/GServicePlayerData.h"
#include "qvRender/qvRenderHash.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysMutex.h"
#include "qvSys/qvSysTime.h"

namespace {
// The hooks are shared by all instances and may be unset, so the code here tests each one before
// calling it.
AchievementSources g_sources;
AchievementScreens g_screens;
// The instance built last by the default constructor; copies do not register themselves.
std::atomic<MngAchievements*> g_queues{nullptr};

constexpr int32_t kModeNone = 0;
constexpr int32_t kModeExcludedA = 18;
constexpr int32_t kModeExcludedB = 24;
// Metres to kilometres, then to miles: 10000 m gives about 6.215, which the road methods cut to 6.
constexpr float kMilesPerMetre = 0.001f * 0.62150407f;
constexpr uint64_t kKindIdsEnd = kAchvTemplateKey;

uint64_t RowTextId(const uint8_t* row, int32_t offset) {
    GServiceDatabase& database = GetDatabaseService();
    return database.GetIdOfStringPtr(database.GetTextList(DB_ACHIEVEMENTS), dbReadRef<const char>(row, offset));
}

// Fills an achievement's database fields from a row.
void FillFromRow(CAchievement& a, const uint8_t* row) {
    a.required = dbReadU32(row, kAchvRowRequired);
    a.points = dbReadI32(row, kAchvRowPoints);
    a.titleTextId = RowTextId(row, kAchvRowTitle);
    a.notifyTextId = RowTextId(row, kAchvRowNotify);
    const char* reward = dbReadRef<const char>(row, kAchvRowReward);
    a.rewardId = reward ? RowTextId(row, kAchvRowReward) : kAchvNoReward;
    a.displayIndex = dbReadI32(row, kAchvRowDisplayIndex);
}

// Gives a slot in the thresholds array, not a level number: slot 0 holds the points for level 1. A
// key that is no threshold gives -1.
int32_t ThresholdIndex(uint64_t key) {
    for (int32_t i = 0; i < kAchvLevels; ++i) {
        if (kAchvThresholdKeys[i] == key) {
            return i;
        }
    }
    return -1;
}

bool UpdateAllowedInMode(int32_t mode) { return mode > kModeNone && mode != kModeExcludedA && mode != kModeExcludedB; }
}  // namespace

bool MngAchievements::notifyEveryEvaluation = false;

void MngAchievements::SetSources(const AchievementSources& s) { g_sources = s; }
const AchievementSources& MngAchievements::Sources() { return g_sources; }
void MngAchievements::SetScreens(const AchievementScreens& s) { g_screens = s; }
const AchievementScreens& MngAchievements::Screens() { return g_screens; }
// Acquire pairs with the constructor's release store, so a thread that sees the pointer also sees
// the finished object.
MngAchievements* MngAchievements::GetQueues() { return g_queues.load(std::memory_order_acquire); }

MngAchievements::MngAchievements() {
    // Defaults hold until Build meets threshold rows in the database; Reset leaves them alone.
    memcpy(thresholds, kAchvDefaultThresholds, sizeof thresholds);
    Reset();
    g_queues.store(this, std::memory_order_release);
}

// The copy starts with a fresh GJob, so it is not queued even when the source is, and the source's
// waiting event mask stays behind. Achievements are cloned, not shared, and each clone's owner is
// turned to the copy.
MngAchievements::MngAchievements(const MngAchievements& other)
    : CNotifier(other),
      GJob(),
      enabled(other.enabled),
      loaded(other.loaded),
      levelUpPending(other.levelUpPending.load()),
      rememberedMode(other.rememberedMode),
      roadsDiscoveredMiles(other.roadsDiscoveredMiles),
      roadsTotalMiles(other.roadsTotalMiles),
      levelUpShownTime(other.levelUpShownTime),
      levelUpShown(other.levelUpShown),
      silent(other.silent),
      roadGroupAUnlocked(other.roadGroupAUnlocked),
      roadGroupBUnlocked(other.roadGroupBUnlocked),
      achievementRing(other.achievementRing),
      rewardRing(other.rewardRing),
      shownTime(other.shownTime),
      shownState(other.shownState) {
    for (const std::unique_ptr<CAchievement>& a : other.achievements) {
        // Null entries are copied as null to keep the positions, since saved states are matched by
        // index.
        achievements.push_back(a ? a->Clone() : nullptr);
        if (achievements.back()) {
            achievements.back()->owner = this;
        }
    }
    memcpy(counters, other.counters, sizeof counters);
    memcpy(botBeaten, other.botBeaten, sizeof botBeaten);
    memcpy(shopUnlocks, other.shopUnlocks, sizeof shopUnlocks);
    memcpy(levelUpText, other.levelUpText, sizeof levelUpText);
    memcpy(thresholds, other.thresholds, sizeof thresholds);
}

// A queued evaluation is withdrawn and a running one finishes before the object goes.
MngAchievements::~MngAchievements() {
    if (GApplication* app = GetApplication()) {
        // Withdrawing comes before waiting; in the other order the queued job could start after
        // the wait had ended.
        app->RemoveJob(this);
        while (app->GetRunningJob() == this) {
            qvSysSleep(0);
        }
    }
    MngAchievements* self = this;
    // Clears the global pointer only when it still names this object, so the end of a copy or an
    // older instance does not unregister a newer one.
    g_queues.compare_exchange_strong(self, nullptr);
}

// The list keeps ownership: the pointer dies with the next Release or Build. An index out of range
// gives null.
CAchievement* MngAchievements::GetAchievement(int32_t i) const {
    return i >= 0 && i < GetCount() ? achievements[static_cast<size_t>(i)].get() : nullptr;
}

void MngAchievements::Release() { achievements.clear(); }

// Sorts the rows by key: a threshold key changes the level table, a key below the template key may
// create an achievement, and the rest are skipped. Calling it again replaces the list and every
// pointer taken from it.
void MngAchievements::Build() {
    Release();
    GServiceDatabase& database = GetDatabaseService();
    const int32_t rows = database.GetItemCount(DB_ACHIEVEMENTS);
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* row = database.GetRow(DB_ACHIEVEMENTS, r);
        const uint64_t key = row ? RowTextId(row, kAchvRowKey) : 0;
        const int32_t level = ThresholdIndex(key);
        if (level >= 0) {
            thresholds[level] = dbReadU32(row, kAchvRowRequired);
            continue;
        }
        std::unique_ptr<CAchievement> a = key < kKindIdsEnd ? CreateAchievement(key) : nullptr;
        if (!a) {
            continue;  // the ignored row, the template row and unknown keys
        }
        a->owner = this;
        FillFromRow(*a, row);
        // Init runs after the owner and the database fields are set, so it can rely on both.
        a->Init();
        achievements.push_back(std::move(a));
    }
    // Needs the finished list, because it rewrites entries already in it.
    BindDatabase();
    // Whichever of Build and ApplyLoaded comes first makes the initial full evaluation; a later
    // Build only replaces the list.
    if (!loaded) {
        loaded = true;
        if (enabled) {
            rememberedMode = CurrentModeId();
        }
        Update(kAchvEventsAll);
    }
}

// Copies the template row's values into the achievements whose notify text is the bound one. The
// first template row found is used, and without one the entries keep the values of their own rows.
void MngAchievements::BindDatabase() {
    GServiceDatabase& database = GetDatabaseService();
    const uint8_t* bound = nullptr;
    for (int32_t r = 0; r < database.GetItemCount(DB_ACHIEVEMENTS) && !bound; ++r) {
        const uint8_t* row = database.GetRow(DB_ACHIEVEMENTS, r);
        bound = row && RowTextId(row, kAchvRowKey) == kAchvTemplateKey ? row : nullptr;
    }
    if (!bound) {
        return;
    }
    for (std::unique_ptr<CAchievement>& a : achievements) {
        if (a && a->notifyTextId == kAchvBoundNotifyText) {
            FillFromRow(*a, bound);
        }
    }
}

// Summed afresh on each call, so there is no stored total to keep in step with the pending flags.
uint32_t MngAchievements::GetPoints() const {
    uint32_t sum = 0;
    for (const std::unique_ptr<CAchievement>& a : achievements) {
        sum += a ? static_cast<uint32_t>(a->PointsIfAchieved()) : 0;
    }
    return sum;
}

// Searches from the highest level down and takes the first threshold reached, so thresholds must
// rise with the level. If the top three were 100, 250 and 500, then 300 points would fail 500,
// pass 250 and give the middle level. Meeting a threshold exactly is enough, and points below the
// first give 0.
int32_t MngAchievements::GetLevel() const {
    const uint32_t points = GetPoints();
    for (int32_t level = kAchvLevels; level > 0; --level) {
        if (points >= thresholds[level - 1]) {
            return level;
        }
    }
    return 0;
}

// Returns true only when this pass completed an achievement that has no reward; rewarded ones and
// deferred calls give false.
bool MngAchievements::Update(uint32_t events, bool deferred) {
    // Events that arrive while this gate is shut are dropped, not kept for later.
    if (!enabled || !loaded || !UpdateAllowedInMode(CurrentModeId())) {
        return false;
    }
    if (deferred) {
        // A later mask joins the waiting one; the job is posted again only when it is not queued.
        qvSysMutexLock lock(deferredLock);
        // The sentinel means that no mask waits, so the first mask replaces it; OR-ing would mix
        // the sentinel's bits into the events.
        deferredEvents = deferredEvents == kAchvNoDeferredEvents ? events : (deferredEvents | events);
        GApplication* app = GetApplication();
        // When the job is refused the mask stays, and the next deferred call tries to post again.
        if (!queued.load() && (!app || !app->PostJob(this))) {
            QV_LOG_WARN(g_gameLibrary, "MngAchievements: the deferred achievements update waits: the worker took no job");
        }
        return false;
    }
    // Taken before the loop, because the evaluations change the points that the level comes from.
    const int32_t oldLevel = GetLevel();
    if (events & kAchvEventRoads) {
        // Drops the cached distance so that the next question measures again; the total length
        // stays cached.
        roadsDiscoveredMiles = kAchvRoadsNotComputed;
    }
    bool any = false;
    for (std::unique_ptr<CAchievement>& a : achievements) {
        // Evaluate stands left of the ||, so it runs for every entry even after one has returned
        // true.
        any = (a && Evaluate(*a, events)) || any;
    }
    if (GetLevel() != oldLevel) {
        LevelChanged(oldLevel);
    }
    if (g_screens.movieReady && g_screens.movieReady(kAchvMovieMain) && g_screens.setDatabaseText) {
        g_screens.setDatabaseText(kAchvMovieMain, "/:m_CurrentCption", kCurrentCaptionTextId);
    }
    return any;
}

// Reaching the first level switches the help system off. The level is stored with the player
// before the achievements that wait for the level event are evaluated.
void MngAchievements::LevelChanged(int32_t oldLevel) {
    if (oldLevel == 0) {
        GetPlayerDataService().SetHelpSystem(false);
    }
    if (player) {
        player->statistics.level = GetLevel();
    }
    // A silent pass changes the level without asking for the level-up display.
    if (!silent) {
        levelUpPending = true;
    }
    for (std::unique_ptr<CAchievement>& a : achievements) {
        if (a) {
            Evaluate(*a, kAchvEventLevel);
        }
    }
}

uint32_t MngAchievements::GetDeferredEvents() {
    qvSysMutexLock lock(deferredLock);
    return deferredEvents;
}

// The worker's run: the waiting mask is taken and cleared under its lock, then evaluated under the
// player-data mutex, since the cells the kinds read belong to the main thread.
void MngAchievements::Run() {
    // The mask is copied out so that deferredLock is free during the evaluation: callers of a
    // deferred Update need not wait, and their events gather for another run.
    uint32_t events = kAchvNoDeferredEvents;
    {
        qvSysMutexLock lock(deferredLock);
        events = deferredEvents;
        deferredEvents = kAchvNoDeferredEvents;
    }
    if (events == kAchvNoDeferredEvents) {
        return;
    }
    qvSysOptionalLock lock(GetPlayerDataService().GetMutex());
    // Not deferred, or the job would only queue itself again. The mode is tested anew here, so a
    // mask queued in an allowed mode is dropped if the mode has since become an excluded one.
    Update(events, false);
}

bool MngAchievements::Evaluate(CAchievement& a, uint32_t events) {
    // All of the achievement's mask bits must be among the events, not just one: mask 6 with
    // events 2 gives 2 and is skipped, while events 7 give 6 and go on.
    if (!a.pending || (a.eventMask & events) != a.eventMask) {
        return false;
    }
    // Once cleared, the flag keeps this achievement out of later passes until MarkAllPending or a
    // loaded save sets it again.
    a.pending = a.GetProgress(nullptr) < a.required;
    // With notifyEveryEvaluation on, an unmet achievement also goes on to the steps below and
    // stays pending.
    if (a.pending && !notifyEveryEvaluation) {
        return false;
    }
    // A reward has its own notice in place of the achievement's, and the false result keeps it out
    // of what Update reports.
    if (a.HasReward()) {
        GiveReward(a);
        if (!silent) {
            NotifyReward(a);
        }
        return false;
    }
    if (!silent) {
        NotifyAchieved(a);
    }
    return !a.pending;
}

// Applies the effect of the reward id and shows no notice itself. Loading a save calls it again
// for achievements already earned, so effects must bear repeating: the flags are simply set again,
// and a house the player has is not bought twice. An id without a case here changes nothing and
// still returns true.
bool MngAchievements::GiveReward(const CAchievement& a) {
    if (!a.HasReward()) {
        return false;
    }
    const auto unlockInMenus = [](const char* variable) {
        if (g_screens.movieReady && g_screens.movieReady(kAchvMovieMain) && g_screens.setNumber) {
            g_screens.setNumber(kAchvMovieMain, variable, 1);
        }
    };
    switch (a.rewardId) {
        case kRewardChrono: unlockInMenus("/:Unlock_Chrono"); break;
        case kRewardSnapshot: unlockInMenus("/:Unlock_Snapshot"); break;
        case kRewardEditor: unlockInMenus("/:Unlock_GME"); break;
        case kRewardRoadGroupA:
            roadGroupAUnlocked = true;
            PublishRoadGroups();
            break;
        case kRewardRoadGroupB:
            roadGroupBUnlocked = true;
            PublishRoadGroups();
            break;
        case kRewardHouse: {
            const uint64_t house = qvRenderHashName(kRewardHouseName);
            if (player && !player->HasItem(house)) {
                if (!player->garage.BuyHouse(house)) {
                    QV_LOG_WARN(g_gameLibrary, "MngAchievements: the reward house %s has no free garage places", kRewardHouseName);
                }
                player->garage.Notify(0);
                // A new house can complete other achievements, hence the nested full pass.
                // Evaluate and AchieveAll write the pending flag before they call in, so the
                // completed achievement that gave the house is not evaluated again.
                Update(kAchvEventsAll);
            }
            break;
        }
        default: break;
    }
    return true;
}

// Runs the full pass at once rather than deferred, so the silent flag covers all of it. Rewards
// are still given; only the notices and the level-up request are held back.
void MngAchievements::UpdateSilently() {
    if (enabled && loaded) {
        silent = true;
        Update(kAchvEventsAll);
        silent = false;
    }
}

void MngAchievements::RememberGameMode() {
    if (enabled && loaded) {
        rememberedMode = CurrentModeId();
    }
}

// Slots past the end of the bot table are marked beaten: with 5 rows, slots 0 to 4 become false
// and the rest true. CountBotsBeaten stops at the row count, so the filler is not counted.
void MngAchievements::ResetBots() {
    int32_t rows = 0;
    GetDatabaseService().GetBots(&rows);
    const int32_t n = rows < kAchvBots ? rows : kAchvBots;
    for (int32_t i = 0; i < kAchvBots; ++i) {
        botBeaten[i] = i >= n;
    }
}

// Clears progress but keeps the achievement list, the thresholds and the loaded flag. Since
// enabled goes off, Update refuses all events until it is set again, and a save applied later does
// not repeat the initial evaluation.
void MngAchievements::Reset() {
    enabled = false;
    levelUpPending = false;
    rememberedMode = kAchvNoMode;
    for (CCipherCell& cell : counters) {
        cell.SetInt(0, 0);
    }
    ResetBots();
    roadsDiscoveredMiles = kAchvRoadsNotComputed;
    roadsTotalMiles = kAchvRoadsNotComputed;
    for (CCipherCell& cell : shopUnlocks) {
        cell.SetInt(0, 0);
    }
    MarkAllPending();
    ClosePopups();
    roadGroupAUnlocked = false;
    roadGroupBUnlocked = false;
    PublishRoadGroups();
}

// The player's copies the road network reads: group 2 opens with reward A, group 1 with reward B.
void MngAchievements::PublishRoadGroups() {
    if (player) {
        player->roadGroupUnlocked[0] = roadGroupBUnlocked ? 1 : 0;
        player->roadGroupUnlocked[1] = roadGroupAUnlocked ? 1 : 0;
    }
}

void MngAchievements::MarkAllPending() {
    for (std::unique_ptr<CAchievement>& a : achievements) {
        if (a) {
            a->pending = true;
        }
    }
}

// Entries already achieved are passed over, so their rewards are not given a second time.
void MngAchievements::AchieveAll() {
    for (std::unique_ptr<CAchievement>& a : achievements) {
        if (a && a->pending) {
            a->pending = false;
            GiveReward(*a);
        }
    }
}

// Stores the index only when some achievement offers it as a shop unlock and it is not stored yet.
// Zero marks a free cell; with no free cell left the unlock is not recorded.
void MngAchievements::RecordShopUnlock(int32_t displayIndex) {
    bool listed = false;
    for (const std::unique_ptr<CAchievement>& a : achievements) {
        listed = listed || (a && a->rewardId == kRewardShopUnlock && a->displayIndex == displayIndex);
    }
    if (!listed || IsShopUnlocked(displayIndex)) {
        return;
    }
    for (CCipherCell& cell : shopUnlocks) {
        if (cell.GetInt(0) == 0) {
            cell.SetInt(0, displayIndex);
            return;
        }
    }
}

bool MngAchievements::IsShopUnlocked(int32_t displayIndex) const {
    for (const CCipherCell& cell : shopUnlocks) {
        if (cell.GetInt(0) == displayIndex) {
            return true;
        }
    }
    return false;
}

// The first match decides. A reward that no searched entry offers counts as pending, so a road
// group missing from the list stays closed.
bool MngAchievements::IsRewardPending(uint64_t rewardId) const {
    for (size_t i = 1; i < achievements.size(); ++i) {
        if (achievements[i] && achievements[i]->rewardId == rewardId) {
            return achievements[i]->pending;
        }
    }
    return true;
}

int32_t MngAchievements::GetCounter(int32_t n) const { return n >= 0 && n < kAchvCounters ? counters[n].GetInt(0) : 0; }

void MngAchievements::AddToCounter(int32_t n, int32_t amount) {
    if (n >= 0 && n < kAchvCounters) {
        counters[n].AddInt(0, amount);
    }
}

void MngAchievements::SetBotBeaten(int32_t row, bool beaten) {
    if (row >= 0 && row < kAchvBots) {
        botBeaten[row] = beaten;
    }
}

// The optional output receives the number of bots compared, capped at kAchvBots, so a caller can
// show beaten out of total.
int32_t MngAchievements::CountBotsBeaten(int32_t* rows) const {
    int32_t count = 0;
    GetDatabaseService().GetBots(&count);
    count = count < kAchvBots ? count : kAchvBots;
    if (rows) {
        *rows = count;
    }
    int32_t beaten = 0;
    for (int32_t i = 0; i < count; ++i) {
        beaten += botBeaten[i] ? 1 : 0;
    }
    return beaten;
}

// Measured once and then kept. A failed measurement returns 0 without storing it, so a later call
// tries again.
int32_t MngAchievements::RoadsTotalMiles() {
    if (roadsTotalMiles == kAchvRoadsNotComputed) {
        uint32_t total = 0;
        uint32_t discovered = 0;
        if (player && g_sources.roadLengths && g_sources.roadLengths(*player, &total, &discovered)) {
            roadsTotalMiles = static_cast<int32_t>(static_cast<float>(total) * kMilesPerMetre);
        } else {
            return 0;
        }
    }
    return roadsTotalMiles;
}

// Cached like the total, but Update discards the value on every road event it evaluates.
int32_t MngAchievements::RoadsDiscoveredMiles() {
    if (roadsDiscoveredMiles == kAchvRoadsNotComputed) {
        uint32_t total = 0;
        uint32_t discovered = 0;
        if (player && g_sources.roadLengths && g_sources.roadLengths(*player, &total, &discovered)) {
            roadsDiscoveredMiles = static_cast<int32_t>(static_cast<float>(discovered) * kMilesPerMetre);
        } else {
            return 0;
        }
    }
    return roadsDiscoveredMiles;
}

// The order is the save format and must match ReadSection: counters, bots, shop unlocks, then the
// count and the states. Cells are written as their two stored words and restored the same way,
// without a trip through GetInt.
void MngAchievements::Serialize(qvStore& store) const {
    for (const CCipherCell& cell : counters) {
        store.push_uint(cell.StoredWord(0));
        store.push_uint(cell.StoredWord(1));
    }
    for (bool beaten : botBeaten) {
        store.push_byte(beaten ? 1 : 0);
    }
    for (const CCipherCell& cell : shopUnlocks) {
        store.push_uint(cell.StoredWord(0));
        store.push_uint(cell.StoredWord(1));
    }
    // An empty list writes no count at all, which is why ReadSection has to be told whether
    // achievements are listed.
    if (achievements.empty()) {
        return;
    }
    store.push_uint(static_cast<uint32_t>(achievements.size()));
    for (const std::unique_ptr<CAchievement>& a : achievements) {
        // A null entry still writes a 0, so the states after it keep their positions.
        store.push_uint(a && a->pending ? 1 : 0);
    }
}

namespace {
// Cells before a failure are already overwritten when this returns false, so callers read into
// scratch storage, not into live cells.
bool ReadCells(qvStore& store, CCipherCell* cells, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t first = store.pop_uint();
        const uint32_t second = store.pop_uint();
        if (store.has_error()) {
            return false;
        }
        cells[i].SetStoredWord(0, first);
        cells[i].SetStoredWord(1, second);
    }
    return true;
}
}  // namespace

// The section as read, before anything of it is applied.
struct MngAchievements::SavedSection {
    CCipherCell counters[kAchvCounters];
    CCipherCell shopUnlocks[kAchvShopUnlocks];
    bool botBeaten[kAchvBots] = {};
    std::vector<uint32_t> states;
};

bool MngAchievements::ReadSection(qvStore& store, int32_t listed, SavedSection& out) {
    if (!ReadCells(store, out.counters, kAchvCounters)) {
        QV_LOG_ERR(g_gameLibrary, "MngAchievements: the achievements section is cut in its counters");
        return false;
    }
    for (bool& beaten : out.botBeaten) {
        beaten = store.pop_byte() != 0;
    }
    // One test after the loop covers all the bot bytes, which relies on the store's error staying
    // set.
    if (store.has_error() || !ReadCells(store, out.shopUnlocks, kAchvShopUnlocks)) {
        QV_LOG_ERR(g_gameLibrary, "MngAchievements: the achievements section is cut in its bots or shop unlocks");
        return false;
    }
    if (listed > 0) {
        const uint32_t count = store.pop_uint();
        // The count is held against the bytes left before the resize, so a damaged value cannot
        // ask for a huge buffer: 40 bytes left allow at most 10 states.
        if (store.has_error() || count > static_cast<uint32_t>((store.size - store.position) / 4)) {
            QV_LOG_ERR(g_gameLibrary, "MngAchievements: the achievements section's count %u does not fit the section", count);
            return false;
        }
        out.states.resize(count);
        for (uint32_t& state : out.states) {
            state = store.pop_uint();
        }
        if (store.has_error()) {
            QV_LOG_ERR(g_gameLibrary, "MngAchievements: the achievements section is cut in its states");
            return false;
        }
    }
    return true;
}

// Reads the whole section into a temporary and drops it, which tests it without touching the
// achievements. The store's read position still moves on.
bool MngAchievements::CheckSection(qvStore& store, int32_t listed) {
    auto section = std::make_unique<SavedSection>();
    return ReadSection(store, listed, *section);
}

// A cut section leaves the achievements as they were and fails; a count that differs from the
// list's keeps no achievement's state.
bool MngAchievements::Unserialize(qvStore& store) {
    auto section = std::make_unique<SavedSection>();
    if (!ReadSection(store, GetCount(), *section)) {
        return false;
    }
    const std::vector<uint32_t>& states = section->states;
    // Nothing below can fail, so the live data is replaced only after the whole section has been
    // read.
    memcpy(counters, section->counters, sizeof counters);
    memcpy(shopUnlocks, section->shopUnlocks, sizeof shopUnlocks);
    memcpy(botBeaten, section->botBeaten, sizeof botBeaten);
    if (!achievements.empty() && states.size() == achievements.size()) {
        for (size_t i = 0; i < states.size(); ++i) {
            if (!achievements[i]) {
                continue;
            }
            achievements[i]->pending = states[i] != 0;
            if (!achievements[i]->pending) {
                // Menu unlocks are not part of this section, so they are brought back by giving
                // the reward again.
                GiveReward(*achievements[i]);
            }
        }
    } else if (!achievements.empty()) {
        QV_LOG_WARN(g_gameLibrary, "MngAchievements: the saved achievements count %zu differs from the list's %zu: states dropped",
                        states.size(), achievements.size());
    }
    ApplyLoaded();
    return true;
}

// Must follow the restored states, because the level and the road groups are worked out from the
// pending flags.
void MngAchievements::ApplyLoaded() {
    if (!loaded) {
        loaded = true;
        if (enabled) {
            rememberedMode = CurrentModeId();
        }
        Update(kAchvEventsAll);
    }
    if (player) {
        player->statistics.level = GetLevel();
    }
    // Set from the pending flags in both directions, so a group left open by earlier play closes
    // when the loaded save has not earned it.
    roadGroupAUnlocked = !IsRewardPending(kRewardRoadGroupA);
    roadGroupBUnlocked = !IsRewardPending(kRewardRoadGroupB);
    PublishRoadGroups();
    if (g_screens.setNumber) {
        g_screens.setNumber(kAchvMovieConfig, "/:IsSimuModeAvailable", roadGroupBUnlocked ? 1 : 0);
    }
}
