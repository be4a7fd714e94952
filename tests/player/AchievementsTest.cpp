// The achievements: the list built from the sample table, points and levels, event masks, rewards,
// the save section, the kinds, the deferred update and the notices in the "GENERAL" movie.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "PlayerTestSupport.h"
#include "player/GServicePlayerData.h"
#include "player/MngAchievements.h"
#include "qvRender/qvRenderHash.h"

namespace {

// Key the tests pass to CreateAchievement when they need an achievement outside the sample table:
// the level test's single row and the three-row list of the save test. It is one of the 44 known
// keys, so the result is not null and starts pending.
constexpr uint64_t kNever = 60036935;
// Built by hand in the roads test and kept out of the manager's list, so the test sets its owner
// itself and asks it for progress directly.
constexpr uint64_t kRoadsPercent = 55936935;

// What the movies and the localiser were told.
struct FakeScreens {
    // Keyed by Key(movie, name). Reading with operator[] adds a 0 for a name that was not set, so
    // a check that something was not written has to use count().
    std::map<std::string, int32_t> numbers;
    // Database texts are stored as their id in decimal, so a check compares ids and needs no
    // localised wording.
    std::map<std::string, std::string> texts;
    std::vector<std::string> labels;  // "movie:clip:label"
    // A std::map, so formatText lists the variables in name order whatever order they were set in;
    // Formatted relies on that.
    std::map<std::string, std::string> localiser;
    // "movie:clip:frame"
    std::vector<std::string> frames;
    // Answer of movieReady for the "GENERAL" movie. While it is false, pop-ups and the level panel
    // have to stay queued.
    bool generalReady = true;
    bool mainReady = true;
    // Seconds returned by the now hook. It moves only when a test adds to it, so the twelve-second
    // waits need no real time.
    float clock = 100.0f;
};
// The screen lambdas capture nothing and reach the running test's fake through this pointer
// without a null check. It therefore has to be set for as long as MakeScreens' hooks are
// installed.
FakeScreens* g_fake = nullptr;

// Joins number and name with no separator: Key(0, "/:RewardText") is "0/:RewardText". The names
// checked here start with "/", which keeps the movie number apart from the name.
std::string Key(int32_t movie, const char* name) { return std::to_string(movie) + name; }

// Hooks that record into g_fake instead of driving movies. modeIsFree is left unset; the level
// panel test adds it to a fresh copy to allow showing.
AchievementScreens MakeScreens() {
    AchievementScreens s;
    s.movieReady = [](int32_t movie) {
        // Only the general and main movies can be made unready; other numbers count as loaded.
        return movie == kAchvMovieGeneral ? g_fake->generalReady : movie == kAchvMovieMain ? g_fake->mainReady : true;
    };
    s.clipExists = [](int32_t, const char*) { return true; };
    s.gotoLabel = [](int32_t movie, const char* clip, const char* label) {
        g_fake->labels.push_back(std::to_string(movie) + ":" + clip + ":" + label);
    };
    s.gotoFrameAndStop = [](int32_t movie, const char* clip, int32_t frame) {
        g_fake->frames.push_back(std::to_string(movie) + ":" + clip + ":" + std::to_string(frame));
    };
    s.setNumber = [](int32_t movie, const char* name, int32_t value) { g_fake->numbers[Key(movie, name)] = value; };
    s.setText = [](int32_t movie, const char* name, const char* text) { g_fake->texts[Key(movie, name)] = text; };
    s.setDatabaseText = [](int32_t movie, const char* name, uint64_t id) {
        g_fake->texts[Key(movie, name)] = std::to_string(id);
    };
    s.hasLocaliser = [] { return true; };
    s.setLocaliserVariable = [](const char* name, const char* value) { g_fake->localiser[name] = value; };
    s.clearLocaliserVariables = [] { g_fake->localiser.clear(); };
    // The text id with the variables it would fill.
    s.formatText = [](char* out, size_t size, uint64_t id) {
        std::string text = std::to_string(id);
        // With an empty localiser the result is the bare id, such as "9422"; with variables each
        // one follows as " NAME=value", for example "9403 NB_DONE=3 NB_PTS=40".
        for (const auto& [name, value] : g_fake->localiser) {
            text += " " + name + "=" + value;
        }
        // snprintf cuts at size and ends the text with a zero, so a long list of variables cannot
        // run past the caller's buffer.
        snprintf(out, size, "%s", text.c_str());
        return true;
    };
    s.now = [] { return g_fake->clock; };
    return s;
}

// Fixture with a started player data service over the sample database, a house with free places
// and recorded screens. A test changes the player's data, calls Update with an event mask to
// evaluate the list, then UpdateScreens to turn waiting notices into entries of the fake. Hooks,
// screens and sources are static and outlive a test, so SetUp installs them and TearDown takes
// them away.
class Achievements : public player_test::SampleDatabaseTest {
protected:
    void SetUp() override {
        SampleDatabaseTest::SetUp();
        // Set before the screens are installed and the service starts, because a screen hook
        // dereferences g_fake as soon as it is called.
        g_fake = &fake;
        GPlayerDataHooks hooks;
        // Evaluation needs a mode that is not excluded; 0, 18, 24 and -1 would make Update do
        // nothing.
        hooks.currentMode = [] { return kModeFreeRide; };
        GServicePlayerData::SetHooks(hooks);
        MngAchievements::SetScreens(MakeScreens());
        MngAchievements::SetSources({});
        ASSERT_TRUE(service.Init(nullptr));
        // The player comes from the service, so this pointer and the one to its achievements are
        // taken after Init and are not used after Term.
        player = service.playerObject;
        achievements = &player->achievements;
        achievements->enabled = true;
        // BuyVehicle parks cars in this house, so it has to be owned before a test adds any.
        ASSERT_TRUE(player->garage.BuyHouse(HouseKey(player_test::kHillVilla)));
    }
    // The service stops first, while hooks and fake are still in place, so a call made during
    // shutdown still finds them. g_fake is cleared only once the screens that use it are gone.
    void TearDown() override {
        service.Term();
        GServicePlayerData::SetHooks({});
        MngAchievements::SetScreens({});
        MngAchievements::SetSources({});
        // Static as well, so it is put back here to keep one test's setting from reaching the
        // next.
        MngAchievements::notifyEveryEvaluation = false;
        g_fake = nullptr;
        SampleDatabaseTest::TearDown();
    }
    // Takes the position in the list, not the display index: At(0) has display index 1 and At(6)
    // has 8. The tests use 0 for the car collector, 2 for the level kind, 3 for the bots, 4 for
    // the never kind, 5 for the record flag, 6 for the bound counter and 7 for the house reward.
    CAchievement* At(int32_t i) { return achievements->GetAchievement(i); }
    // A notice's text as the fake localiser formats it: the text id, then the four placeholder
    // variables of an achievement in name order, each "%d".
    static std::string Formatted(const CAchievement& a, uint64_t textId) {
        int32_t total = 0;
        const int32_t done = static_cast<int32_t>(a.GetProgress(&total));
        // The names are written out in alphabetical order to match the map behind formatText; a
        // new variable has to be inserted at its sorted place or the comparisons fail.
        return std::to_string(textId) + " NB_DONE=" + std::to_string(done) + " NB_PTS=" + std::to_string(a.points) +
               " NB_REQ=" + std::to_string(static_cast<int32_t>(a.required)) + " NB_TOTAL=" + std::to_string(total);
    }
    // The pop-up labels, without the level panel's.
    std::vector<std::string> PopupLabels() const {
        std::vector<std::string> labels;
        // Drops labels such as "0:/levelup:open", since a test that reaches 40 points also
        // triggers the level panel and its labels would upset the counts. The rest keep the order
        // of the calls.
        for (const std::string& label : fake.labels) {
            if (label.find("/levelup") == std::string::npos) {
                labels.push_back(label);
            }
        }
        return labels;
    }
    // Writes the car straight into a free place of the villa and reports no event, so a test has
    // to call Update(kAchvEventGarage) afterwards. Returns false when the house is full.
    bool BuyVehicle(int32_t vehicle) {
        const int32_t place = player->garage.NextFreePlace(-1, HouseKey(player_test::kHillVilla));
        if (place < 0) {
            return false;
        }
        // Each car takes its own serial, so the same vehicle can be added twice, as the brands
        // test does.
        player->garage.places[place].slot.SetCar(vehicle, player->TakeGarageSerial(), -1, -1, -1);
        // The slot was filled directly, so the garage's count of used places has to be brought up
        // to date by hand.
        player->garage.RecountUsed();
        return true;
    }
    FakeScreens fake;
    GServicePlayerData& service = GetPlayerDataService();
    CPlayerData* player = nullptr;
    MngAchievements* achievements = nullptr;
};

// Checks how the rows of the sample table are sorted: thresholds go into their array, two rows are
// dropped and the remaining eight form the list. The other tests address that list by position, so
// a change to the sample's order shows up here first.
TEST_F(Achievements, TheSampleTableGivesThresholdsAchievementsAndTheBoundTemplate) {
    // Five threshold rows, the ignored row and the template row are no achievements.
    ASSERT_EQ(achievements->GetCount(), 8);
    EXPECT_EQ(achievements->thresholds[0], 40u);
    // The default second threshold is 130, so 120 proves that the value was read from the table.
    EXPECT_EQ(achievements->thresholds[1], 120u);  // the sample's own second level
    EXPECT_EQ(achievements->thresholds[4], 1000u);
    const CAchievement* cars = At(0);
    EXPECT_EQ(cars->required, 3u);
    EXPECT_EQ(cars->points, 40);
    EXPECT_EQ(cars->titleTextId, 9401u);
    EXPECT_EQ(cars->notifyTextId, 9403u);
    EXPECT_EQ(cars->rewardId, kAchvPlainReward);
    EXPECT_EQ(cars->displayIndex, 1);
    // The counter row names the bound notice text: it takes the template row's fields.
    const CAchievement* bound = At(6);
    EXPECT_EQ(bound->required, 2u);
    EXPECT_EQ(bound->points, 25);
    EXPECT_EQ(bound->titleTextId, 9411u);
    EXPECT_EQ(bound->notifyTextId, 9413u);
    EXPECT_EQ(bound->displayIndex, 8);
    EXPECT_EQ(At(2)->rewardId, kRewardChrono);
}

// Runs on a bare manager with one reached achievement whose points are varied. The level is the
// number of thresholds reached: 39 gives 0, 40 gives 1, 129 still 1 and 130 gives 2. Past the last
// threshold it stays at 5, even with 70000 points.
TEST(AchievementLevels, PointsGiveTheLevelOverTheDefaultThresholds) {
    MngAchievements manager;
    std::unique_ptr<CAchievement> a = CreateAchievement(kNever);
    a->owner = &manager;
    // Points count only for achievements that are no longer pending.
    a->pending = false;
    // Taken before the move. Moving the unique_ptr changes the owner but not the object's address,
    // so the pointer stays good while the manager keeps the row.
    CAchievement* counted = a.get();
    manager.achievements.push_back(std::move(a));
    struct Case {
        int32_t points;
        int32_t level;
    };
    for (const Case c : {Case{0, 0}, Case{39, 0}, Case{40, 1}, Case{129, 1}, Case{130, 2}, Case{299, 2}, Case{300, 3},
                         Case{500, 4}, Case{999, 4}, Case{1000, 5}, Case{70000, 5}}) {
        counted->points = c.points;
        EXPECT_EQ(manager.GetLevel(), c.level) << c.points;
    }
    // The row still holds 70000 points from the last case, yet the sum falls to 0 because it is
    // pending again.
    counted->pending = true;
    EXPECT_EQ(manager.GetPoints(), 0u);
}

TEST_F(Achievements, AnAchievementIsEvaluatedOnlyWhenEveryBitOfItsMaskIsReported) {
    CAchievement* never = At(4);
    never->required = 0;  // reached whenever it is evaluated
    // With two bits in the mask, a report of either one alone must not evaluate the row. Two
    // separate direct reports do not add up either; only a single call that carries both bits
    // does.
    never->eventMask = kAchvEventProgress | kAchvEventGarage;
    achievements->Update(kAchvEventGarage);
    EXPECT_TRUE(never->pending);
    achievements->Update(kAchvEventProgress);
    EXPECT_TRUE(never->pending);
    achievements->Update(kAchvEventsAll);
    EXPECT_FALSE(never->pending);
    EXPECT_EQ(achievements->GetPoints(), 50u);
}

TEST_F(Achievements, NoEvaluationWhileDisabledOrInTheExcludedModes) {
    CAchievement* never = At(4);
    never->required = 0;
    for (int32_t mode : {0, 18, 24, -1}) {
        GPlayerDataHooks hooks;
        // Static so that the lambda can read it without a capture. The loop changes it on each
        // pass to stand for another current mode.
        static int32_t current;
        current = mode;
        hooks.currentMode = [] { return current; };
        GServicePlayerData::SetHooks(hooks);
        EXPECT_FALSE(achievements->Update(kAchvEventsAll)) << mode;
        EXPECT_TRUE(never->pending) << mode;
    }
    GPlayerDataHooks hooks;
    hooks.currentMode = [] { return kModeFreeRide; };
    GServicePlayerData::SetHooks(hooks);
    // The mode is allowed again by now, so only the switch holds the evaluation back. Turning it
    // on and repeating the same call then reaches the row.
    achievements->enabled = false;
    achievements->Update(kAchvEventsAll);
    EXPECT_TRUE(never->pending);
    achievements->enabled = true;
    EXPECT_TRUE(achievements->Update(kAchvEventsAll));
    EXPECT_FALSE(never->pending);
}

// Follows one garage event through the whole chain: three cars meet the required 3 of At(0), its
// 40 points meet the first threshold of 40, and the new level turns the help off, goes into the
// statistics and marks a level-up. The level event raised on the way reaches At(2) within the same
// Update call.
TEST_F(Achievements, TheFirstLevelTurnsTheHelpOffAndReachesTheLevelKindWithItsReward) {
    // Switched on first, so the 0 checked below is a change made by the level-up and not a
    // starting value.
    service.SetHelpSystem(true);
    for (int32_t vehicle : {101, 102, 103}) {
        ASSERT_TRUE(BuyVehicle(vehicle));
    }
    achievements->Update(kAchvEventGarage);
    EXPECT_FALSE(At(0)->pending);  // three different cars: 40 points
    EXPECT_EQ(achievements->GetLevel(), 1);
    EXPECT_EQ(service.options.helpSystem, 0);
    EXPECT_EQ(player->statistics.level, 1);
    EXPECT_TRUE(achievements->levelUpPending);
    // The level kind is evaluated again with the level event and grants the chronometer.
    EXPECT_FALSE(At(2)->pending);
    EXPECT_EQ(fake.numbers[Key(kAchvMovieMain, "/:Unlock_Chrono")], 1);
    EXPECT_EQ(fake.texts[Key(kAchvMovieMain, "/:m_CurrentCption")], std::to_string(kCurrentCaptionTextId));
}

TEST_F(Achievements, RewardsUnlockScreensRoadsAndTheHouse) {
    struct Case {
        uint64_t reward;
        const char* variable;
    };
    for (const Case c : {Case{kRewardChrono, "/:Unlock_Chrono"}, Case{kRewardSnapshot, "/:Unlock_Snapshot"},
                         Case{kRewardEditor, "/:Unlock_GME"}}) {
        // Emptied on each pass, so the 1 found below was written for this reward.
        fake.numbers.clear();
        CAchievement* a = At(4);
        a->required = 0;
        // The same row is used for all three rewards. It was reached on the previous pass and
        // would be skipped unless it is made pending again.
        a->pending = true;
        a->rewardId = c.reward;
        achievements->Update(kAchvEventsAll);
        EXPECT_EQ(fake.numbers[Key(kAchvMovieMain, c.variable)], 1) << c.variable;
    }
    // The record flag's reward opens road group 2.
    CAchievement* famous = At(5);
    ASSERT_EQ(famous->rewardId, kRewardRoadGroupA);
    // The condition of At(5); the garage event below then evaluates it.
    player->playerRecord.flag = 1;
    achievements->Update(kAchvEventGarage);
    EXPECT_FALSE(famous->pending);
    EXPECT_TRUE(achievements->roadGroupAUnlocked);
    // The array counts from 0, so index 1 is road group 2.
    EXPECT_EQ(player->roadGroupUnlocked[1], 1);
    EXPECT_FALSE(achievements->IsRewardPending(kRewardRoadGroupA));
    // A reward is a reward notice, never an achievement notice, and its points still count.
    EXPECT_EQ(achievements->GetPoints(), 10u + 50u);
    // The house reward buys the house once.
    const uint64_t house = qvRenderHashName(kRewardHouseName);
    // Makes sure the house is not owned beforehand, otherwise the check after the reward would
    // prove nothing.
    ASSERT_FALSE(player->HasItem(house));
    CAchievement* dressed = At(7);
    ASSERT_EQ(dressed->rewardId, kRewardHouse);
    dressed->required = 0;
    achievements->Update(kAchvEventGarage);
    EXPECT_TRUE(player->HasItem(house));
    EXPECT_EQ(player->garage.CountHousePlaces(), 4 + 2);
    // Reaches everything at once, with the house already owned. The places stay at 4 + 2, so the
    // house is not added a second time.
    achievements->AchieveAll();
    EXPECT_EQ(player->garage.CountHousePlaces(), 4 + 2);
}

// Turns all eight rows into shop unlocks with display indices 20 to 27, as many as are to be kept.
// An index that belongs to no row, such as 99, is not recorded.
TEST_F(Achievements, ShopUnlocksKeepEightDisplayIndices) {
    for (int32_t i = 0; i < achievements->GetCount(); ++i) {
        At(i)->rewardId = kRewardShopUnlock;
        At(i)->displayIndex = 20 + i;
    }
    achievements->RecordShopUnlock(99);
    EXPECT_FALSE(achievements->IsShopUnlocked(99));  // no such row
    for (int32_t i = 0; i < 8; ++i) {
        achievements->RecordShopUnlock(20 + i);
    }
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_TRUE(achievements->IsShopUnlocked(20 + i));
    }
}

// Writes one section and reads it into three players: one with the same list, one with a shorter
// list, and one that gets a cut section.
TEST_F(Achievements, TheSaveSectionCarriesTheStoredWordsAndTheStates) {
    achievements->AddToCounter(3, 17);
    achievements->SetBotBeaten(1, true);
    At(1)->pending = false;
    // Only the state is changed here and no reward is granted, so the open road group found in the
    // other player must come from reading the section.
    At(5)->pending = false;  // the road group reward is granted again when read
    qvStore store;
    store.begin_write(1);
    achievements->Serialize(store);
    // 12 + 16 words, 150 bytes, the count and one word per achievement.
    EXPECT_EQ(store.size, 2 + 12 * 4 + 150 + 16 * 4 + 4 + 8 * 4);
    // The word as it is stored, compared after loading in addition to the value that GetCounter
    // returns.
    const uint32_t firstStored = achievements->counters[0].StoredWord(0);

    CPlayerData other;
    // Built from the same table, so both lists have eight rows and the saved states can be
    // applied.
    other.achievements.Build();
    store.begin_read();
    ASSERT_EQ(store.id, 1);
    ASSERT_TRUE(other.achievements.Unserialize(store));
    EXPECT_EQ(other.achievements.counters[0].StoredWord(0), firstStored);
    EXPECT_EQ(other.achievements.GetCounter(3), 17);
    int32_t rows = 0;
    EXPECT_EQ(other.achievements.CountBotsBeaten(&rows), 1);
    EXPECT_FALSE(other.achievements.GetAchievement(1)->pending);
    EXPECT_TRUE(other.achievements.GetAchievement(0)->pending);
    EXPECT_TRUE(other.achievements.roadGroupAUnlocked);
    EXPECT_EQ(other.roadGroupUnlocked[1], 1);

    // A count that differs keeps no state; a cut section fails and changes nothing.
    CPlayerData shorter;
    shorter.achievements.Build();
    // Empties the built list so that three rows added by hand stand against the eight in the
    // section.
    shorter.achievements.Release();
    for (int32_t i = 0; i < 3; ++i) {
        std::unique_ptr<CAchievement> a = CreateAchievement(kNever);
        a->owner = &shorter.achievements;
        shorter.achievements.achievements.push_back(std::move(a));
    }
    // Starts reading from the beginning again; the first reader has already gone through the
    // store.
    store.begin_read();
    ASSERT_TRUE(shorter.achievements.Unserialize(store));
    for (int32_t i = 0; i < 3; ++i) {
        // Row 1 was saved as reached, so finding it pending shows that no state was taken over by
        // position when the counts differ. The read as a whole still succeeds.
        EXPECT_TRUE(shorter.achievements.GetAchievement(i)->pending);
    }
    qvStore cut;
    cut.begin_write(1);
    // 20 words are 80 bytes, far fewer than the 298 that follow the first 2 in a full section.
    // They would be enough for the first counters, so the 0 checked below shows that nothing is
    // kept from a section that ends early.
    for (int32_t i = 0; i < 20; ++i) {
        cut.push_uint(7);
    }
    cut.begin_read();
    CPlayerData third;
    third.achievements.Build();
    EXPECT_FALSE(third.achievements.Unserialize(cut));
    EXPECT_EQ(third.achievements.GetCounter(0), 0);
}

TEST(AchievementKinds, TheFortyFourKeysGiveTwentyOneKindsWithTheirMasks) {
    struct Row {
        uint64_t key;
        uint32_t mask;
        bool showCount;
    };
    // Each row holds a key, the event mask its achievement must start with, and whether its count
    // is shown. Several keys share a class, which is why 44 rows lead to only 21 kinds.
    const Row rows[] = {
        {53936935, 4, false}, {54036935, 1, false}, {54136935, 1, true},  {54736935, 1, false}, {54836935, 4, false},
        {54936935, 2, false}, {55036935, 1, false}, {55136935, 1, true},  {55736935, 1, false}, {55836935, 4, false},
        {55936935, 2, true},  {56036935, 1, false}, {56136935, 1, false}, {56736935, 1, false}, {56836935, 4, false},
        {56936935, 1, false}, {57036935, 4, false}, {57136935, 2, true},  {57736935, 1, false}, {57836935, 4, false},
        {57936935, 4, false}, {58036935, 4, false}, {58136935, 2, false}, {58736935, 1, true},  {58836935, 4, false},
        {58936935, 4, false}, {59036935, 4, false}, {59736935, 1, true},  {59836935, 4, false}, {59936935, 1, false},
        {60036935, 4, false}, {60736935, 1, true},  {60836935, 4, true},  {60936935, 1, false}, {61036935, 8, false},
        {61736935, 1, true},  {61836935, 4, false}, {61936935, 1, false}, {62036935, 1, true},  {62736935, 1, true},
        {62836935, 4, true},  {62936935, 1, false}, {63036935, 1, true},  {71366935, 4, false},
    };
    std::set<std::string> kinds;
    for (const Row& row : rows) {
        const std::unique_ptr<CAchievement> a = CreateAchievement(row.key);
        ASSERT_NE(a, nullptr) << row.key;
        EXPECT_EQ(a->eventMask, row.mask) << row.key;
        EXPECT_EQ(a->showCount, row.showCount) << row.key;
        EXPECT_TRUE(a->pending);
        EXPECT_EQ(a->rewardId, kAchvNoReward);
        // typeid on a reference to a polymorphic object names the class that was really created,
        // not the base, so the set counts the kinds.
        const auto& achievement = *a;
        kinds.insert(typeid(achievement).name());
    }
    EXPECT_EQ(std::size(rows), 44u);
    EXPECT_EQ(kinds.size(), 21u);
    // A key outside the table gives null, so code that creates achievements from table rows has to
    // check the result.
    for (uint64_t other : {uint64_t{53836935}, uint64_t{721036935}, uint64_t{59136935}, uint64_t{1}}) {
        EXPECT_EQ(CreateAchievement(other), nullptr) << other;
    }
}

TEST_F(Achievements, NeverIsReachedOnlyWithNothingRequired) {
    CAchievement* never = At(4);
    // Reports all events, so the mask is met and only the required count keeps the row pending.
    achievements->Update(kAchvEventsAll);
    EXPECT_TRUE(never->pending);
    never->required = 0;
    achievements->Update(kAchvEventsAll);
    EXPECT_FALSE(never->pending);
}

TEST_F(Achievements, BrandsCountAVehicleOnceAndBotsOnlyTheTablesRows) {
    ASSERT_TRUE(BuyVehicle(101));
    // The second 101 fills another garage place but adds nothing to the progress: three cars, two
    // different vehicles, progress 2.
    ASSERT_TRUE(BuyVehicle(101));
    ASSERT_TRUE(BuyVehicle(102));
    int32_t total = 0;
    EXPECT_EQ(At(0)->GetProgress(&total), 2u);
    EXPECT_GT(total, 0);
    // Three bot rows: flags past them never count, whatever they hold.
    for (int32_t row = 0; row < kAchvBots; ++row) {
        achievements->SetBotBeaten(row, true);
    }
    EXPECT_EQ(At(3)->GetProgress(&total), 3u);
    EXPECT_EQ(total, 3);
    // Clears the flags of the three table rows and leaves those behind them set, so index 2 is
    // clear and index 3 is not.
    achievements->Reset();
    // The total is optional; null is accepted when only the progress is wanted.
    EXPECT_EQ(At(3)->GetProgress(nullptr), 0u);
    EXPECT_TRUE(achievements->botBeaten[3]);  // rows past the table start set
    EXPECT_FALSE(achievements->botBeaten[2]);
}

TEST_F(Achievements, RoadsCountAsAllPastNinetyNinePercentAndCompleteTheNetwork) {
    // Static because the source lambdas below use them without a capture. completed is reset by
    // hand, since a static keeps its value if the test is repeated in one process.
    static uint32_t discovered;
    static bool completed;
    completed = false;
    AchievementSources sources;
    // Gives lengths in metres, while the achievement counts in miles: 1,000,000 / 1609.344 is
    // about 621.4, shown as 621.
    sources.roadLengths = [](const CPlayerData&, uint32_t* total, uint32_t* found) {
        *total = 1000000;  // 621 miles
        *found = discovered;
        return true;
    };
    sources.discoverAllRoads = [](CPlayerData&) { completed = true; };
    MngAchievements::SetSources(sources);
    const std::unique_ptr<CAchievement> roads = CreateAchievement(kRoadsPercent);
    // The achievement is not in the manager's list, so its link to the manager and the mileage
    // kept there has to be set here.
    roads->owner = achievements;
    struct Case {
        uint32_t metres;
        uint32_t value;
        uint32_t shown;
    };
    // 50% shows 50 and 98.5% shows 99, both with value 0. 99.2% is past the limit: the value
    // becomes 1, 100 is shown and the rest of the roads are discovered. That case has to stay
    // last, because completed is not set back between cases.
    for (const Case c : {Case{500000, 0, 50}, Case{985000, 0, 99}, Case{992000, 1, 100}}) {
        discovered = c.metres;
        // The discovered miles are kept in the manager once computed. Marking them as not computed
        // makes the next call ask the source again instead of using the previous case's value.
        achievements->roadsDiscoveredMiles = kAchvRoadsNotComputed;
        int32_t total = 0;
        EXPECT_EQ(roads->GetProgress(&total), c.value) << c.metres;
        EXPECT_EQ(total, 621);
        EXPECT_EQ(roads->GetDisplayProgress(&total), c.shown) << c.metres;
        EXPECT_EQ(total, 100);
        EXPECT_EQ(completed, c.value == 1);
    }
}

// Passing true only stores the events and returns false. Two deferred reports are joined into one
// mask, so together they meet a two-bit mask that two direct calls would miss.
TEST_F(Achievements, ADeferredMaskJoinsTheWaitingOneAndTheWorkerEvaluatesIt) {
    CAchievement* never = At(4);
    never->required = 0;
    never->eventMask = kAchvEventProgress | kAchvEventGarage;
    EXPECT_FALSE(achievements->Update(kAchvEventProgress, true));
    EXPECT_FALSE(achievements->Update(kAchvEventGarage, true));
    EXPECT_TRUE(never->pending);  // nothing evaluated yet
    EXPECT_EQ(achievements->GetDeferredEvents(), kAchvEventProgress | kAchvEventGarage);
    // Execute runs on another thread as the worker would, and the join before the checks means the
    // test does not read the achievements while they are being evaluated.
    std::thread worker([this] { achievements->Execute(); });
    worker.join();
    EXPECT_EQ(achievements->GetDeferredEvents(), kAchvNoDeferredEvents);
    EXPECT_FALSE(never->pending);
    achievements->Run();  // nothing waits: nothing happens
    EXPECT_EQ(achievements->GetDeferredEvents(), kAchvNoDeferredEvents);
}

// One slot stays free to tell a full ring from an empty one, so it holds kAchvRingEntries - 1
// notices. Pushing kAchvRingEntries of them therefore loses exactly the first, and reading starts
// at "1".
TEST(AchievementRings, AFullRingDropsItsOldestUnreadEntryAndTextsAreCut) {
    CAchvNoticeRing ring;
    const std::string longText(600, 'x');
    ring.Push("first", longText.c_str());
    EXPECT_FALSE(ring.IsEmpty());
    // 600 characters are cut to 399, which leaves room for the closing zero in a 400-byte text.
    EXPECT_EQ(strlen(ring.entries[0].text), 399u);
    for (int32_t i = 1; i < kAchvRingEntries; ++i) {
        ring.Push(std::to_string(i).c_str(), "x");
    }
    ASSERT_FALSE(ring.IsEmpty());
    EXPECT_STREQ(ring.entries[ring.readIndex].title, "1");  // "first" was dropped
    int32_t unread = 0;
    while (!ring.IsEmpty()) {
        // Reads by hand: the index moves on one entry and wraps at the end of the array until it
        // meets the write position.
        ring.readIndex = (ring.readIndex + 1) % kAchvRingEntries;
        ++unread;
    }
    EXPECT_EQ(unread, kAchvRingEntries - 1);
}

// One garage event queues two achievement notices and a reward. With the clock at 100 the first
// opens; at 111 nothing changes; at 112.5 it closes and the second opens; at 125 that one closes
// and the reward follows. The label counts 1, 1, 3 and 5 come from these steps.
TEST_F(Achievements, PopupsShowOneAfterTheOtherForTwelveSecondsAndRewardsWait) {
    achievements->ClosePopups();
    achievements->rememberedMode = kAchvNoMode;
    At(4)->required = 0;  // the never kind, 50 points
    At(4)->eventMask = kAchvEventGarage;
    At(6)->required = 0;  // the bound counter, 25 points
    player->playerRecord.flag = 1;  // the road reward
    achievements->Update(kAchvEventGarage);
    // At(4) and At(6) each leave a news entry; the reward reached by the same event leaves none.
    EXPECT_EQ(player->newsList.CountUsed(), 2);
    fake.labels.clear();
    achievements->UpdateScreens();
    ASSERT_EQ(PopupLabels().size(), 1u);
    EXPECT_EQ(PopupLabels()[0], "0:/achievement:open");
    EXPECT_EQ(fake.texts[Key(0, "/:AchievementsTitle")], Formatted(*At(4), At(4)->titleTextId));
    EXPECT_EQ(fake.texts[Key(0, "/:AchievementsText")], Formatted(*At(4), At(4)->notifyTextId));
    // Checks the points as a literal, because Formatted reads them from the same object and would
    // agree even with a wrong value.
    EXPECT_NE(fake.texts[Key(0, "/:AchievementsText")].find(" NB_PTS=50 "), std::string::npos);
    fake.clock += 11.0f;
    achievements->UpdateScreens();
    EXPECT_EQ(PopupLabels().size(), 1u);
    fake.clock += 1.5f;
    achievements->UpdateScreens();  // the first closes and the second opens
    ASSERT_EQ(PopupLabels().size(), 3u);
    EXPECT_EQ(PopupLabels()[1], "0:/achievement:close");
    EXPECT_EQ(PopupLabels()[2], "0:/achievement:open");
    EXPECT_EQ(fake.texts[Key(0, "/:AchievementsTitle")], Formatted(*At(6), At(6)->titleTextId));
    EXPECT_EQ(fake.texts[Key(0, "/:AchievementsText")], Formatted(*At(6), At(6)->notifyTextId));
    fake.clock += 12.5f;
    achievements->UpdateScreens();
    ASSERT_EQ(PopupLabels().size(), 5u);
    // Entry 3 is the closing of the second pop-up, so the reward's opening is entry 4.
    EXPECT_EQ(PopupLabels()[4], "0:/reward:open");
    // The hill roads' reward text (the sample's 9422), formatted with no variable left set.
    EXPECT_EQ(fake.texts[Key(0, "/:RewardText")], "9422");
}

TEST_F(Achievements, TheLevelPanelOpensWhenShowingIsAllowedAndClosesAfterTwelveSeconds) {
    achievements->rememberedMode = 7;  // entered in another mode that is not free
    for (int32_t vehicle : {101, 102, 103}) {
        ASSERT_TRUE(BuyVehicle(vehicle));
    }
    achievements->Update(kAchvEventGarage);
    ASSERT_TRUE(achievements->levelUpPending);
    fake.labels.clear();
    achievements->UpdateScreens();
    EXPECT_TRUE(achievements->levelUpPending);  // the mode is not free yet
    // A full new set that records into the same fake and differs only in modeIsFree. Swapping it
    // in lets the waiting panel open on the next update.
    AchievementScreens screens = MakeScreens();
    screens.modeIsFree = [] { return true; };
    MngAchievements::SetScreens(screens);
    achievements->UpdateScreens();
    EXPECT_FALSE(achievements->levelUpPending);
    EXPECT_EQ(fake.numbers[Key(0, "/:IsLevelUp")], 1);
    // The movie gets the level plus one: the player is at level 1 and the variable is 2.
    EXPECT_EQ(fake.numbers[Key(1, "/:player_level")], 2);
    ASSERT_FALSE(fake.frames.empty());
    EXPECT_EQ(fake.frames.back(), "1:player_datas/level:1");
    EXPECT_NE(std::find(fake.labels.begin(), fake.labels.end(), "0:/levelup:open"), fake.labels.end());
    fake.clock += 12.5f;
    achievements->UpdateScreens();
    EXPECT_NE(std::find(fake.labels.begin(), fake.labels.end(), "0:/levelup:close"), fake.labels.end());
    EXPECT_FALSE(achievements->levelUpShown);
}

// An update without the movie must leave the notice unread in its ring. Once the movie is ready,
// the next update opens it with no new event.
TEST_F(Achievements, WithoutTheGeneralMovieTheNoticesWait) {
    fake.generalReady = false;
    achievements->ClosePopups();
    At(4)->required = 0;
    achievements->Update(kAchvEventsAll);
    fake.labels.clear();
    achievements->UpdateScreens();
    EXPECT_TRUE(PopupLabels().empty());
    EXPECT_FALSE(achievements->achievementRing.IsEmpty());
    fake.generalReady = true;
    achievements->UpdateScreens();
    EXPECT_EQ(PopupLabels().size(), 1u);
}

TEST_F(Achievements, ThePageShowsProgressFlagsAndSteps) {
    ASSERT_TRUE(BuyVehicle(101));
    // The 1 is the display index, which belongs to At(0): its 40 points, the required 3 as the
    // total, and the one car bought so far as done.
    achievements->FillAchievementPage(kAchvMovieMain, 1);
    EXPECT_EQ(fake.texts[Key(1, "/:AchvTitle")], "Collector");
    EXPECT_EQ(fake.numbers[Key(1, "/:achvPoints")], 40);
    EXPECT_EQ(fake.numbers[Key(1, "/:achvTotal")], 3);
    EXPECT_EQ(fake.numbers[Key(1, "/:achvDone")], 1);
    achievements->FillAchievementFlags(kAchvMovieMain);
    EXPECT_EQ(fake.numbers[Key(1, "/:achv_1")], 0);
    // Asked with count(), since operator[] would create the entry and return 0 as if the flag had
    // been written.
    EXPECT_EQ(fake.numbers.count(Key(1, "/:achv_3")), 0u);  // a reward achievement is never listed
    achievements->FillLevelSteps(kAchvMovieMain);
    EXPECT_EQ(fake.numbers[Key(1, "/:stepNovice")], 40);
    EXPECT_EQ(fake.numbers[Key(1, "/:stepMaster")], 500);
}

}  // namespace

namespace {

// The sample database with a bots table of 160 rows.
class AchievementsWithManyBots : public player_test::SampleDatabaseTest {
protected:
    // Supplies a copy of the sample database whose bots table is replaced, so the shared sample
    // folder is not changed.
    std::string SourceFolder() override {
        const std::string folder = base + "/sources";
        std::filesystem::copy(player_test::kSampleDatabase, folder, std::filesystem::copy_options::recursive);
        // The header announces 9 fields and 160 items. Each row written below has nine values and
        // the loop runs 160 times, so these numbers have to be changed together.
        std::string table =
            "// MRV_Bots.db\n// Version: 1,0\n// Categories: 1\n// Fields: 9\n{MRV_Bots} 9015\n{Name} h\n{DriverType} h\n"
            "{Car} r 9002\n{Number} d\n{Zone} d\n{SpawnNumber} d\n{Spare} d\n{Reserved} d\n{Weight} f\n// items: 160\n";
        for (int32_t row = 1; row <= 160; ++row) {
            table += "9301;9317;1;" + std::to_string(row) + ";1;0;0;0;1;\n";
        }
        // trunc replaces the copied table, and binary keeps the line ends as written. The
        // temporary stream closes at the end of this statement, so the file is complete before the
        // folder is returned.
        std::ofstream(folder + "/MRV_Bots.db", std::ios::binary | std::ios::trunc) << table;
        return folder;
    }
};

// The table has 160 rows, ten more than the flags that are kept, so both the row count and the
// beaten count must stop at kAchvBots.
TEST_F(AchievementsWithManyBots, NoMoreThanOneHundredAndFiftyBotsCount) {
    MngAchievements manager;
    int32_t rows = 0;
    EXPECT_EQ(manager.CountBotsBeaten(&rows), 0);  // a reset clears the flags of the table's rows
    EXPECT_EQ(rows, kAchvBots);
    // Goes past the flags and past the table as well; the rows from kAchvBots on must not add to
    // the count.
    for (int32_t row = 0; row < 200; ++row) {
        manager.SetBotBeaten(row, true);
    }
    EXPECT_EQ(manager.CountBotsBeaten(&rows), kAchvBots);
}

}  // namespace

namespace {

// The level-up counterpart of the waiting notices: pending stays set and the panel stays closed
// while the movie is missing, then one update with the movie ready clears pending and marks the
// panel as shown.
TEST_F(Achievements, TheLevelUpWaitsForTheGeneralMovie) {
    fake.generalReady = false;
    for (int32_t vehicle : {101, 102, 103}) {
        ASSERT_TRUE(BuyVehicle(vehicle));
    }
    achievements->Update(kAchvEventGarage);
    achievements->UpdateScreens();
    EXPECT_TRUE(achievements->levelUpPending);
    EXPECT_FALSE(achievements->levelUpShown);
    fake.generalReady = true;
    achievements->UpdateScreens();
    EXPECT_FALSE(achievements->levelUpPending);
    EXPECT_TRUE(achievements->levelUpShown);
}

}  // namespace
