// The police's side of the player's offences: how many police cars a level calls, who chases, what a
// witnessed offence counts, the fine and its payment, and the fine popup through the game's hooks.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ai/AiCopMng.h"
#include "ai/AiGameHooks.h"
#include "ai/AiPool.h"
#include "ai/CAiPoliceBehavior.h"
#include "ai/CAiVehicle.h"
#include "ai/GS_AI.h"
#include "audio/GSAudio.h"
#include "cars/CarPoliceSettings.h"
#include "cars/CarState.h"
#include "cars/CarUpdateHooks.h"
#include "cars/GServiceCarState.h"
#include "frame/GSTimer.h"
#include "frame/GameModeNames.h"
#include "player/CPlayerData.h"
#include "player/GServicePlayerData.h"
#include "player/PlayerStatsLayout.h"

namespace {

struct PopupCall {
    int32_t kind;
    int32_t choice;
    uint64_t text;
    bool withListener;
    bool canPay;
    std::string fineVariable;  // "FINE" as the popup saw it
};

std::vector<PopupCall> g_popups;
std::vector<AiPursuitResult> g_fineRecords;
std::string g_fineVariable;
int32_t g_missionRule = -1;
int32_t g_mode = -1;
int32_t g_nextMode = -1;
bool g_networkChallenge = false;
bool g_runModePending = false;
int32_t g_chatClosed = 0;
std::vector<std::string> g_heldRun;
std::vector<std::string> g_heldCancelled;

class AiCopFineTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int32_t i = 0; i < kAchvLevels; ++i) {
            savedThresholds[i] = player.GetAchievements()->thresholds[i];
        }
        Clear();
    }
    void TearDown() override {
        Clear();
        cars.publishedPlayer = nullptr;  // no other test finds this player car
        SetAiGameHooks(AiGameHooks{});
        GetAiCopMng() = AiCopMng{};
        player.ResetAll();
        for (int32_t i = 0; i < kAchvLevels; ++i) {
            player.GetAchievements()->thresholds[i] = savedThresholds[i];
        }
    }

    void Clear() {
        GetAiCopMng() = AiCopMng{};
        GetCarPoliceSettings() = CarPoliceSettings{};
        GetAIService().config.PoliceMaxCount = 3;
        AiPool& pool = GetAiPool();
        pool.policeSwitch = true;
        pool.policeDensity = 1.0f;
        pool.activeCount = 0;
        for (CAiVehicle*& v : pool.active) {
            v = nullptr;
        }
        cars.publishedPlayer = &cars.cars[0];
        cars.cars[0].infringement.Init();
        cars.cars[0].local = 1;
        cars.cars[1].infringement.Init();
        player.ResetAll();
        SetPlayerLevel(0);
        CarSetGameClock(100.0f);
        CarLastFineTime() = kCarNeverFined;
        GetTimer().currentScale = 1.0f;
        g_popups.clear();
        g_fineRecords.clear();
        g_fineVariable.clear();
        g_missionRule = -1;
        g_mode = -1;
        g_nextMode = -1;
        g_networkChallenge = false;
        g_runModePending = false;
        g_chatClosed = 0;
        g_heldRun.clear();
        g_heldCancelled.clear();
        AiGameHooks hooks;
        hooks.runHeldAction = [](const char* tag, void* spot) {
            g_heldRun.push_back(std::string(tag) + (spot ? "+spot" : ""));
        };
        hooks.cancelHeldAction = [](const char* tag) { g_heldCancelled.push_back(tag); };
        hooks.currentModeId = [] { return g_mode; };
        hooks.nextModeRequest = [] { return g_nextMode; };
        hooks.missionPoliceRule = [] { return g_missionRule; };
        hooks.networkChallenge = [] { return g_networkChallenge; };
        hooks.runModePending = [] { return g_runModePending; };
        hooks.setLocalisationVariable = [](const char* name, const char* value) {
            g_fineVariable = name ? value : "";
        };
        hooks.closeChatPopup = [] { ++g_chatClosed; };
        hooks.showPopup = [](int32_t kind, int32_t choice, uint64_t text, bool withListener, bool canPay) {
            g_popups.push_back({kind, choice, text, withListener, canPay, g_fineVariable});
            return true;
        };
        SetAiGameHooks(hooks);
        police.resultPage = [](const AiPursuitResult& fine) { g_fineRecords.push_back(fine); };
    }
    // The player's level from the achievements' thresholds (no points are held).
    void SetPlayerLevel(int32_t level) {
        MngAchievements& achievements = *player.GetAchievements();
        for (int32_t i = 0; i < kAchvLevels; ++i) {
            achievements.thresholds[i] = i < level ? 0u : 1000000u;
        }
    }
    CarState& Player() { return cars.cars[0]; }
    int32_t Money() { return player.GetPlayerRecord()->GetMoney(); }
    int32_t StatWord(uint32_t offset) { return player.GetStatistics()->GetInt(offset); }

    GServiceCarState& cars = GetCarStateService();
    CPlayerData& player = *GetPlayerDataService().GetPlayer();
    AiCopMng& police = GetAiCopMng();
    CarPoliceSettings& p = GetCarPoliceSettings();
    uint32_t savedThresholds[kAchvLevels] = {};
};

// The level calls one car at InfLimit, two at InfSecondCopLimit, three at InfThirdCopLimit, never more
// than the pool's police maximum; nothing while a network challenge runs or the pool's police are off.
TEST_F(AiCopFineTest, EscalationByLevel) {
    struct Case {
        float level;
        int32_t maxCount;
        float density;
        bool policeSwitch;
        bool networkChallenge;
        int32_t wanted;
    };
    const float limit = 6.0f, second = 18.0f, third = 30.0f;
    const Case cases[] = {
        {limit - 0.01f, 3, 1.0f, true, false, 0},
        {limit, 3, 1.0f, true, false, 1},
        {second - 0.01f, 3, 1.0f, true, false, 1},
        {second, 3, 1.0f, true, false, 2},
        {third, 3, 1.0f, true, false, 3},
        {40.0f, 3, 1.0f, true, false, 3},
        {third, 3, 0.5f, true, false, 2},   // 3 x 0.5 + 0.5 = 2 cars at most
        {third, 2, 1.0f, true, false, 2},
        {third, 3, 0.0f, true, false, 0},   // density 0: no police
        {third, 0, 1.0f, true, false, 0},   // PoliceMaxCount 0: no police
        {third, 3, 1.0f, false, false, 0},  // the pool's police off
        {third, 3, 1.0f, true, true, 0},    // a network challenge runs
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " max " << c.maxCount << " density " << c.density
                                        << " switch " << c.policeSwitch << " challenge " << c.networkChallenge);
        Player().infringement.Init();
        Player().infringement.values[kOffenceSpeedLimit] = c.level;
        GetAIService().config.PoliceMaxCount = c.maxCount;
        GetAiPool().policeDensity = c.density;
        GetAiPool().policeSwitch = c.policeSwitch;
        g_networkChallenge = c.networkChallenge;
        EXPECT_EQ(police.GetWantedPoliceCount(&Player()), c.wanted);
    }
    EXPECT_EQ(police.GetWantedPoliceCount(nullptr), 0);
}

// Above the cap (InfCollisionValue + InfAggressiveLimit) the excess comes off the witnessed value first,
// then off the collision value.
TEST_F(AiCopFineTest, LevelAboveTheCapLowersTheFirstThenTheFifthValue) {
    CarInfringement& r = Player().infringement;
    const float cap = p.InfCollisionValue + p.InfAggressiveLimit;
    r.values[kOffenceWitnessed] = 12.0f;
    r.values[kOffenceCollision] = 24.0f;
    r.values[kOffenceSpeedLimit] = 10.0f;  // 46: 4 above
    EXPECT_FLOAT_EQ(r.GetLevel(), cap);
    EXPECT_FLOAT_EQ(r.values[kOffenceWitnessed], 8.0f);
    EXPECT_FLOAT_EQ(r.values[kOffenceCollision], 24.0f);
    r.values[kOffenceSpeedLimit] = 30.0f;  // 62: 20 above, 8 from the first, 12 from the fifth
    EXPECT_FLOAT_EQ(r.GetLevel(), cap);
    EXPECT_FLOAT_EQ(r.values[kOffenceWitnessed], 0.0f);
    EXPECT_FLOAT_EQ(r.values[kOffenceCollision], 12.0f);
}

// Chasers: police cars whose police behaviour is the active one and targets the car, road-block cars
// held across the road aside. UpdateWanted refreshes the player's record and keeps what it was.
TEST_F(AiCopFineTest, ChasersAndTheWantedRefresh) {
    CAiVehicle vehicles[5];
    AiPool& pool = GetAiPool();
    for (CAiVehicle& v : vehicles) {
        v.kind = VEH_POLICE;
        v.behavior = &v.behaviorPolice;
        v.behaviorPolice.target = &Player();
        pool.active[pool.activeCount++] = &v;
    }
    vehicles[1].behaviorPolice.roadBlockLocked = 1;        // a road block: not a chaser
    vehicles[2].behavior = &vehicles[2].behaviorTraffic;  // drives as traffic
    vehicles[3].behaviorPolice.target = &cars.cars[1];    // chases another car
    vehicles[4].kind = VEH_POLICE_DAM;
    EXPECT_EQ(police.CountChasers(&Player()), 2);
    EXPECT_EQ(police.CountChasers(&cars.cars[1]), 1);
    EXPECT_EQ(police.CountRecords(), 2);

    CarInfringement& r = Player().infringement;
    r.values[kOffenceSpeedLimit] = p.InfSecondCopLimit;
    r.wantedChasers = 1;
    r.chasers = 1;
    r.searched = 1;
    police.UpdateWanted();
    EXPECT_EQ(police.previousRequested, 1);
    EXPECT_EQ(police.previousChasers, 1);
    EXPECT_FALSE(police.previousChased);
    EXPECT_TRUE(police.previousSearched);
    EXPECT_EQ(r.wantedChasers, 2);
    EXPECT_EQ(r.chasers, 2);
    EXPECT_EQ(r.chased, 1);
    EXPECT_EQ(r.searched, 1) << "still wanted: the search goes on";

    pool.activeCount = 0;
    r.values[kOffenceSpeedLimit] = p.InfLimit - 1.0f;
    police.UpdateWanted();
    EXPECT_TRUE(police.previousChased);
    EXPECT_EQ(r.wantedChasers, 0);
    EXPECT_EQ(r.chased, 0);
    EXPECT_EQ(r.searched, 0) << "no longer wanted: the search is given up";
    EXPECT_EQ(r.searchPosition.road, nullptr);
    EXPECT_EQ(r.searchTime, 0.0f);
}

// A witnessed offence counts only with the switch on and within WitnessedOffenceTime; a car it makes
// wanted gets the minimum search, each new wanted episode PoliceSearchMinTimeStep longer.
TEST_F(AiCopFineTest, WitnessedOffence) {
    CarInfringement& r = Player().infringement;
    const float now = 100.0f;
    r.offenceTime = now - 0.05f;
    EXPECT_FALSE(CAiPoliceBehavior::WitnessOffence(&Player(), now)) << "switch off";
    EXPECT_EQ(r.values[kOffenceWitnessed], 0.0f);

    p.witnessedOffence = true;
    p.PoliceSearchMinTimeStep = 4.0f;
    r.offenceTime = now - p.WitnessedOffenceTime - 0.01f;
    EXPECT_FALSE(CAiPoliceBehavior::WitnessOffence(&Player(), now)) << "too late";
    EXPECT_EQ(r.values[kOffenceWitnessed], 0.0f);

    police.active = 1;
    for (int32_t episode = 0; episode < 3; ++episode) {
        SCOPED_TRACE(episode);
        r.values[kOffenceWitnessed] = 0.0f;
        r.offenceTime = now - 0.05f;
        ASSERT_TRUE(CAiPoliceBehavior::WitnessOffence(&Player(), now));
        EXPECT_EQ(r.values[kOffenceWitnessed], p.WitnessedOffenceValue);
        EXPECT_EQ(r.offenceTime, 0.0f);
        EXPECT_FLOAT_EQ(r.frozenUntil, now + p.PoliceSearchMinTime + 4.0f * static_cast<float>(episode));
        EXPECT_FLOAT_EQ(r.frozenExtension, 4.0f * static_cast<float>(episode + 1));
        EXPECT_FALSE(CAiPoliceBehavior::WitnessOffence(&Player(), now)) << "counted once";
    }
    // Already wanted: the offence counts, the search time stays.
    r.values[kOffenceSpeedLimit] = p.InfLimit;
    r.frozenUntil = 1.0f;
    r.offenceTime = now;
    ASSERT_TRUE(CAiPoliceBehavior::WitnessOffence(&Player(), now));
    EXPECT_EQ(r.frozenUntil, 1.0f);
}

// The fine factor by the player's level, 0 in a MISSION whose police rule is not the paying one.
TEST_F(AiCopFineTest, FineFactor) {
    const int32_t factors[] = {1, 2, 5, 7, 15, 15};
    for (int32_t level = 0; level <= kAchvLevels; ++level) {
        SetPlayerLevel(level);
        EXPECT_EQ(police.GetFineFactor(), factors[level]) << "level " << level;
    }
    SetPlayerLevel(2);
    g_mode = GAME_MODE_MISSION;
    for (int32_t rule : {-1, 0, 5, 7}) {
        g_missionRule = rule;
        EXPECT_EQ(police.GetFineFactor(), 0) << "rule " << rule;
    }
    g_missionRule = kCopMissionPaysFineRule;
    EXPECT_EQ(police.GetFineFactor(), 5);
    g_mode = GAME_MODE_FREERIDE;
    g_missionRule = 0;
    EXPECT_EQ(police.GetFineFactor(), 5);
}

// 3 car hits and 2 set hits at level 2: (300 + 50) x 5. Below InfLimit there is no fine and no popup.
TEST_F(AiCopFineTest, FineOfTheHits) {
    SetPlayerLevel(2);
    CarInfringement& r = Player().infringement;
    r.collidedCars = 3;
    r.collidedSettings = 2;
    r.values[kOffenceSpeedLimit] = p.InfLimit - 0.5f;
    EXPECT_EQ(police.FineIfWanted(&Player(), true), 0);
    EXPECT_TRUE(g_popups.empty());

    r.values[kOffenceSpeedLimit] = p.InfLimit;
    EXPECT_EQ(police.FineIfWanted(&Player(), false), 1750);
    const AiFineRecord& f = police.fineRecord;
    EXPECT_EQ(f.carHits, 3);
    EXPECT_EQ(f.carHitsFine, 300);
    EXPECT_EQ(f.setHits, 2);
    EXPECT_EQ(f.setHitsFine, 50);
    EXPECT_EQ(f.factor, 5);
    EXPECT_EQ(f.total, 1750);
    EXPECT_TRUE(g_popups.empty());
}

// Paying: money 1000 against 1750 takes it all (never below 0), 1000 to the fines paid, one arrest;
// jail follows only with the jail switch on. Enough money pays the total.
TEST_F(AiCopFineTest, PayingTheFine) {
    struct Case {
        int32_t money;
        bool jailSwitch;
        int32_t moneyAfter;
        int32_t paid;
        bool jail;
    };
    const Case cases[] = {
        {1000, false, 0, 1000, false},
        {1000, true, 0, 1000, true},
        {1750, true, 0, 1750, false},
        {5000, true, 3250, 1750, false},
        {0, true, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "money " << c.money << " jail switch " << c.jailSwitch);
        player.ResetAll();
        SetPlayerLevel(2);
        police.jailPending = false;
        p.jailEnabled = c.jailSwitch;
        player.GetPlayerRecord()->SetMoney(c.money);
        CarInfringement& r = Player().infringement;
        r.Init();
        r.collidedCars = 3;
        r.collidedSettings = 2;
        r.values[kOffenceSpeedLimit] = p.InfLimit;
        police.ApplyArrest(&Player(), false, true, false, false);
        EXPECT_EQ(Money(), c.moneyAfter);
        EXPECT_EQ(StatWord(kStatsSpent + kMoneyCategoryFine * 4), c.paid);
        EXPECT_EQ(StatWord(kStatsArrests), 1);
        EXPECT_EQ(police.jailPending, c.jail);
        EXPECT_GT(r.GetLevel(), 0.0f) << "not reset";
        EXPECT_TRUE(g_fineRecords.empty()) << "not stamped";
    }
}

// The arrest's stamp: the last capture time and the HUD's fine record (the pursuit's result page), left out when jail is pending
// while the application already asks for FREE RIDE; the notice popup; the offences forgiven.
TEST_F(AiCopFineTest, ApplyArrestStampsShowsAndResets) {
    SetPlayerLevel(1);
    player.GetPlayerRecord()->SetMoney(10000);
    CarInfringement& r = Player().infringement;
    r.collidedCars = 2;
    r.values[kOffenceSpeedLimit] = p.InfLimit;
    CarSetGameClock(321.0f);
    police.ApplyArrest(&Player(), true, false, true, true);
    EXPECT_EQ(Money(), 10000) << "not paid";
    EXPECT_EQ(CarLastFineTime(), 321.0f);
    ASSERT_EQ(g_fineRecords.size(), 1u);
    EXPECT_EQ(g_fineRecords[0].crashedCars, 2);
    EXPECT_EQ(g_fineRecords[0].carTotal, 200);
    EXPECT_EQ(g_fineRecords[0].levelFactor, 2);
    EXPECT_EQ(g_fineRecords[0].total, 400);
    ASSERT_EQ(g_popups.size(), 1u);
    EXPECT_EQ(g_popups[0].text, kCopFineNoticeText);
    EXPECT_EQ(r.GetLevel(), 0.0f);
    EXPECT_EQ(r.collidedCars, 0);

    // Jail pending and FREE RIDE already requested: no fine record.
    g_fineRecords.clear();
    police.jailPending = true;
    g_nextMode = GAME_MODE_FREERIDE;
    police.ApplyArrest(&Player(), false, false, false, true);
    EXPECT_TRUE(g_fineRecords.empty());
    g_nextMode = -1;
    police.ApplyArrest(&Player(), false, false, false, true);
    EXPECT_EQ(g_fineRecords.size(), 1u);
}

// The popup: its text by what the player can pay and whether police still chase; "FINE" with thousands
// groups while it shows (cleared for the cannot-pay text), then cleared; the player's car, the clock
// and the player frozen, the scale kept to come back.
TEST_F(AiCopFineTest, FinePopup) {
    struct Case {
        bool askToPay;
        int32_t money;
        bool chased;
        uint64_t text;
        const char* fine;
        bool canPay;
    };
    const Case cases[] = {
        {true, 2000, false, kCopFinePayText, "1,750", true},
        {true, 2000, true, kCopFinePayChasedText, "1,750", true},
        {true, 1000, false, kCopFineCannotPayText, "", false},
        {false, 2000, false, kCopFineNoticeText, "1,750", true},
    };
    AiGameHooks hooks = GetAiGameHooks();
    hooks.formatNumber = [](int32_t value, char* out, int32_t size) {
        std::snprintf(out, static_cast<size_t>(size), "%d,%03d", value / 1000, value % 1000);
    };
    SetAiGameHooks(hooks);
    CAiVehicle chaser;
    chaser.kind = VEH_POLICE;
    chaser.behavior = &chaser.behaviorPolice;
    chaser.behaviorPolice.target = &Player();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ask " << c.askToPay << " money " << c.money << " chased " << c.chased);
        g_popups.clear();
        GetAiPool().activeCount = c.chased ? 1 : 0;
        GetAiPool().active[0] = &chaser;
        Player().infringement.frozen = 0;
        police.playerFrozen = false;
        GetTimer().currentScale = 0.5f;
        player.GetPlayerRecord()->SetMoney(c.money);
        AiFineRecord fine;
        fine.total = 1750;
        police.ShowFinePopup(fine, c.askToPay);
        ASSERT_EQ(g_popups.size(), 1u);
        EXPECT_EQ(g_popups[0].kind, 1);
        EXPECT_EQ(g_popups[0].choice, 11);
        EXPECT_EQ(g_popups[0].text, c.text);
        EXPECT_TRUE(g_popups[0].withListener);
        EXPECT_EQ(g_popups[0].canPay, c.canPay);
        EXPECT_EQ(g_popups[0].fineVariable, c.fine);
        EXPECT_EQ(g_fineVariable, "") << "cleared after";
        EXPECT_EQ(Player().infringement.frozen, 1);
        EXPECT_TRUE(police.playerFrozen);
        EXPECT_EQ(GetTimer().currentScale, 0.0f);
        EXPECT_EQ(police.savedTimeScale, 0.5f);
    }
    EXPECT_EQ(g_chatClosed, 4);
    // A clock already frozen keeps the scale saved before.
    police.ShowFinePopup(AiFineRecord{}, false);
    EXPECT_EQ(police.savedTimeScale, 0.5f);
    GetAiPool().activeCount = 0;
}

// The held-back actions: refused outright while jail is pending or the car is a peer's, let through
// below the police's limit, with another action pending or without a player car; otherwise the popup
// asks to pay and the action waits for the answer.
TEST_F(AiCopFineTest, HeldBackActions) {
    CarInfringement& r = Player().infringement;
    r.values[kOffenceSpeedLimit] = p.InfLimit - 0.5f;
    EXPECT_FALSE(police.InterceptModeAction("gosh")) << "not wanted";
    police.jailPending = true;
    EXPECT_TRUE(police.InterceptModeAction("gosh")) << "jail pending";
    EXPECT_TRUE(g_popups.empty());
    police.jailPending = false;

    r.values[kOffenceSpeedLimit] = p.InfLimit;
    Player().local = 0;
    EXPECT_TRUE(police.InterceptModeAction("gosh")) << "a peer drives the car";
    EXPECT_TRUE(g_popups.empty());
    EXPECT_EQ(police.pendingActionTag[0], '\0');
    Player().local = 1;
    g_runModePending = true;
    EXPECT_TRUE(police.InterceptModeAction("gosh")) << "the physics changes its run mode";
    EXPECT_TRUE(g_popups.empty());
    EXPECT_EQ(police.pendingActionTag[0], '\0');
    EXPECT_EQ(r.frozen, 0);
    g_runModePending = false;
    cars.publishedPlayer = nullptr;
    EXPECT_FALSE(police.InterceptModeAction("gosh")) << "no player car";
    cars.publishedPlayer = &Player();

    r.collidedCars = 2;
    player.GetPlayerRecord()->SetMoney(5000);
    ASSERT_TRUE(police.InterceptModeAction("gosh"));
    ASSERT_EQ(g_popups.size(), 1u);
    EXPECT_EQ(g_popups[0].text, kCopFinePayText);
    EXPECT_STREQ(police.pendingActionTag, "gosh");
    EXPECT_EQ(police.fineRecord.total, 200);
    EXPECT_FALSE(police.InterceptModeAction("home")) << "an action is already pending";
    EXPECT_EQ(g_popups.size(), 1u);
}

// The answers: 0 pays and runs the action (the offences forgiven, the police leave, the clock back);
// another cancels. "goed" and "goto" leave the clock's freeze to their menu.
TEST_F(AiCopFineTest, PopupAnswers) {
    struct Case {
        const char* tag;
        bool withItem;
        bool withSpot;
        int32_t answer;
        const char* run;       // what ran, "" nothing
        const char* cancelled;  // the cancel told to the menu, "" none
        bool clockBack;
    };
    const Case cases[] = {
        {"gosh", false, false, 0, "gosh", "", true},
        {"gosh", false, false, 1, "", "", true},
        {"goma", true, false, 0, "item", "", true},
        {"goed", true, false, 0, "item", "", false},
        {"goed", true, false, 2, "", "goed", false},
        {"goto", false, true, 0, "goto+spot", "", false},
        {"goto", false, true, 1, "", "goto", false},
    };
    static int32_t itemRuns = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tag << " answer " << c.answer);
        Clear();
        itemRuns = 0;
        CarInfringement& r = Player().infringement;
        r.values[kOffenceSpeedLimit] = p.InfLimit;
        r.collidedCars = 3;
        player.GetPlayerRecord()->SetMoney(1000);
        police.active = 1;
        GetTimer().currentScale = 1.0f;
        int32_t spot = 0;
        const AiHeldAction item{[](void*) { ++itemRuns; }, nullptr};
        const bool held = c.withItem ? police.InterceptMenuAction(c.tag, item)
                          : c.withSpot ? police.InterceptSpotAction(c.tag, &spot)
                                       : police.InterceptModeAction(c.tag);
        ASSERT_TRUE(held);
        EXPECT_EQ(GetTimer().currentScale, 0.0f);
        EXPECT_EQ(r.frozen, 1);
        police.OnPopupAnswer(c.answer);
        const bool paid = c.answer == 0;
        EXPECT_EQ(Money(), paid ? 700 : 1000);
        EXPECT_EQ(r.GetLevel() > 0.0f, !paid) << "forgiven when paid";
        EXPECT_EQ(police.active, paid ? 0 : 1);
        EXPECT_EQ(police.finePaid, paid);
        const std::string run = itemRuns ? "item" : g_heldRun.empty() ? "" : g_heldRun[0];
        EXPECT_EQ(run, c.run);
        EXPECT_EQ(g_heldCancelled.empty() ? "" : g_heldCancelled[0], c.cancelled);
        EXPECT_EQ(GetTimer().currentScale, c.clockBack ? 1.0f : 0.0f);
        EXPECT_EQ(police.playerFrozen, !c.clockBack);
        EXPECT_EQ(police.pendingActionTag[0], '\0');
        EXPECT_EQ(police.fineRecord.total, 0);
        EXPECT_EQ(police.fineRecord.factor, 1);
        EXPECT_EQ(r.frozen, 0);
    }
}

// Paying in a MISSION whose police rule ends it on an arrest: nothing to pay (factor 0) and the
// offences are not forgiven.
TEST_F(AiCopFineTest, MissionForbiddingPay) {
    g_mode = GAME_MODE_MISSION;
    g_missionRule = 2;
    CarInfringement& r = Player().infringement;
    r.values[kOffenceSpeedLimit] = p.InfLimit;
    r.collidedCars = 3;
    player.GetPlayerRecord()->SetMoney(1000);
    ASSERT_TRUE(police.InterceptModeAction("gosh"));
    police.OnPopupAnswer(0);
    EXPECT_EQ(Money(), 1000);
    EXPECT_GT(r.GetLevel(), 0.0f);
}

}  // namespace
