// The player-data service and its player object: Init, new games, the server lists, the save
// request against the file devices, the mission car and the spot-result rules.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "PlayerTestSupport.h"
#include "frame/GSConfigSettings.h"
#include "player/GServicePlayerData.h"
#include "player/PlayerCreationDefaults.h"

namespace {

// Exercises the player-data service with the outside world replaced by hooks that record what they
// are asked to do. One fixture works without a database and covers options, server lists, saving,
// mission state and spot results; the other loads the sample database for new games and profiles.
// The service is a shared object that outlives each test, so hooks, options and creation defaults
// are put back in TearDown. Saving runs in two steps: RequestSave only marks the wish, and a later
// Update acts on it.
struct Seen {
    std::vector<uint32_t> popups;
    int32_t saves = 0;
    // State 1 lets a save through; 0 and 6 are the states that the lost-device test uses.
    int32_t deviceState = 1;
    bool storageDevice = true;
    std::vector<int32_t> deviceCalls;
};
// Global because the hook lambdas capture nothing and could not reach a member of the fixture.
Seen g_seen;

class PlayerDataService : public ::testing::Test {
protected:
    void SetUp() override {
        g_seen = Seen{};
        GPlayerDataHooks hooks;
        hooks.showPopup = [](uint32_t textId) { g_seen.popups.push_back(textId); };
        hooks.deviceState = [] { return g_seen.deviceState; };
        hooks.hasStorageDevice = [] { return g_seen.storageDevice; };
        // Modes are recorded with 100 added, so one list keeps the order of both kinds of call and
        // still tells them apart.
        hooks.deviceSetMode = [](int32_t mode) { g_seen.deviceCalls.push_back(100 + mode); };
        hooks.deviceSelect = [](int32_t argument) { g_seen.deviceCalls.push_back(argument); };
        GServicePlayerData::SetHooks(hooks);
        GServicePlayerData::SetSaveRequester([] { ++g_seen.saves; });
        service.options = GPlayerOptions();
        ASSERT_TRUE(service.Init(nullptr));
        player = service.playerObject;
        ASSERT_NE(player, nullptr);
    }
    void TearDown() override {
        service.Term();
        GServicePlayerData::SetHooks({});
        GServicePlayerData::SetSaveRequester(nullptr);
        GetPlayerCreationDefaults() = PlayerCreationDefaults{};
        service.options = GPlayerOptions();
        // This state belongs to the shared service; left armed, it would break the tests that
        // expect 0 at their start.
        service.autoSaveState = 0;
    }
    GServicePlayerData& service = GetPlayerDataService();
    CPlayerData* player = nullptr;
};

TEST_F(PlayerDataService, ASecondInitKeepsThePlayerObject) {
    EXPECT_TRUE(player->ready);
    // The expected value is rounded to four decimals, hence the tolerance.
    EXPECT_NEAR(service.options.padSensitivity, 0.4667f, 1e-4f);
    EXPECT_FLOAT_EQ(service.options.barSensitivity, 0.5f);
    player->playerRecord.SetMoney(77);
    // Money and sensitivity are moved off their starting values, so a second Init that reset
    // either would show.
    service.options.padSensitivity = 0.9f;
    ASSERT_TRUE(service.Init(nullptr));
    EXPECT_EQ(service.playerObject, player);
    EXPECT_EQ(player->playerRecord.GetMoney(), 77);
    EXPECT_FLOAT_EQ(service.options.padSensitivity, 0.9f);
}

TEST_F(PlayerDataService, AShortNewGameStartsWithMoneyAndNoCars) {
    player->garage.places[4].slot.SetCar(101, 9, 0, -1, -1);
    // Taking one serial moves the counter past 1; getting 1 again below proves that NewGame
    // restarts it.
    player->TakeGarageSerial();
    player->NewGame(false);
    CPlayerRecord& record = player->playerRecord;
    EXPECT_EQ(record.GetMoney(), 200000);
    EXPECT_EQ(record.GetCoupons(), 0);
    EXPECT_TRUE(record.HasValue());
    EXPECT_EQ(player->garage.CountCars(0), 0);
    EXPECT_EQ(player->TakeGarageSerial(), 1);
}

TEST_F(PlayerDataService, TheServerListsAnswerOnlyValidEntries) {
    // The bytes not listed are zero, so the whole record has defined content when it is copied
    // from.
    uint8_t record[kServerRecordSize] = {0x12, 0x34};
    player->SetServerRecordA(3, record);
    EXPECT_EQ(player->GetServerRecordA(10), nullptr);
    EXPECT_EQ(player->GetServerRecordA(2), nullptr);
    ASSERT_NE(player->GetServerRecordA(3), nullptr);
    EXPECT_EQ(player->GetServerRecordA(3)->bytes[1], 0x34);
    // The A and B lists are separate: filling entry 3 of one leaves entry 3 of the other empty.
    EXPECT_EQ(player->GetServerRecordB(3), nullptr);
    // A null record clears the entry.
    player->SetServerRecordA(3, nullptr);
    EXPECT_EQ(player->GetServerRecordA(3), nullptr);
    player->SetServerRecordB(12, record);  // outside the list: nothing
    EXPECT_EQ(player->GetServerRecordB(12), nullptr);
}

TEST_F(PlayerDataService, ASaveRequestIsServedByTheNextUpdate) {
    EXPECT_TRUE(player->IsIdle());
    player->RequestSave();
    EXPECT_FALSE(player->IsIdle());
    // The profile becomes ready only after the request, and the save still goes through: what
    // counts is the flag at the time of Update.
    player->profileReady = true;
    EXPECT_FALSE(service.HasValue());
    service.Update(0.016f, 1.0f);
    EXPECT_TRUE(player->IsIdle());
    EXPECT_TRUE(service.HasValue());
    EXPECT_EQ(g_seen.saves, 1);
    EXPECT_TRUE(g_seen.popups.empty());
}

TEST_F(PlayerDataService, ALostDeviceStopsSavingAndWarns) {
    for (int32_t state : {0, 6}) {
        // Recorded calls and popups of the previous state must go, or the exact comparisons below
        // would fail on the second pass.
        g_seen = Seen{};
        g_seen.deviceState = state;
        g_seen.storageDevice = false;
        player->profileReady = true;
        player->RequestSave();
        service.Update(0.016f, 1.0f);
        EXPECT_EQ(g_seen.saves, 0) << state;
        EXPECT_FALSE(player->profileReady);
        // In order: set mode 1, select 6, set mode 0; the modes carry the added 100.
        EXPECT_EQ(g_seen.deviceCalls, (std::vector<int32_t>{101, 6, 100}));
        EXPECT_TRUE(g_seen.popups.empty());  // the warning waits for the next frame
        service.Update(0.016f, 1.1f);
        EXPECT_EQ(g_seen.popups, std::vector<uint32_t>{kStorageWarningTextId}) << state;
        // The third frame shows that the warning is given once and not repeated.
        service.Update(0.016f, 1.2f);
        EXPECT_EQ(g_seen.popups.size(), 1u);
    }
}

TEST_F(PlayerDataService, OnlyAMissionCarInPlace640IsAMissionDrive) {
    struct Case {
        uint8_t state;
        bool mission;
    };
    for (const Case& c : {Case{kCarSlotMission, true}, Case{kCarSlotTrial, false}, Case{kCarSlotFree, false},
                          Case{kCarSlotOwned, false}}) {
        // Only the state of place 640 changes between the cases; the current car index is left
        // alone, so the state decides the answer.
        player->garage.places[kGarageSpecialPlace].slot.state = c.state;
        // The cast prints the state as a number; a uint8_t would be streamed as a character.
        EXPECT_EQ(service.IsDrivingMissionCar(), c.mission) << int(c.state);
    }
}

TEST_F(PlayerDataService, SpotRulesKeepTheBetterValue) {
    constexpr uint64_t kSpot = 0xC0FFEEull;
    ASSERT_TRUE(player->KeepSmallerSpotFloat(kSpot, 61.5f));  // never set: taken
    EXPECT_FLOAT_EQ(player->spotResults.GetBestFloat(kSpot), 61.5f);
    player->KeepSmallerSpotFloat(kSpot, 70.0f);
    EXPECT_FLOAT_EQ(player->spotResults.GetBestFloat(kSpot), 61.5f);
    player->KeepSmallerSpotFloat(kSpot, 59.0f);
    EXPECT_FLOAT_EQ(player->spotResults.GetBestFloat(kSpot), 59.0f);
    // Every ordered comparison with a not-a-number is false, so a plain "80 is less than the
    // stored value" would never replace it.
    player->SetSpotFloat(kSpot, std::nanf(""));
    player->KeepSmallerSpotFloat(kSpot, 80.0f);  // a stored not-a-number is unset
    EXPECT_FLOAT_EQ(player->spotResults.GetBestFloat(kSpot), 80.0f);

    // Each rule gets a key of its own, so it starts from a value that was never set.
    ASSERT_TRUE(player->KeepLargerSpotFloat(kSpot + 1, 10.0f));
    player->KeepLargerSpotFloat(kSpot + 1, 5.0f);
    EXPECT_FLOAT_EQ(player->spotResults.GetValueFloat(kSpot + 1), 10.0f);

    // Unset reads as 4294967295 when unsigned, so 500 is smaller and is stored; compared as signed
    // numbers, -1 would win.
    ASSERT_TRUE(player->KeepSmallerSpotInt(kSpot + 2, 500));  // -1 unsigned is the largest
    player->KeepSmallerSpotInt(kSpot + 2, 900);
    EXPECT_EQ(player->spotResults.GetValueInt(kSpot + 2), 500);
}

TEST_F(PlayerDataService, TheServiceStopResetsThePlayerParts) {
    player->playerRecord.SetMoney(5);
    // Moved off its reset value so that the effect of Stop on the service itself can be seen,
    // besides its effect on the player.
    service.timeStamp = 3.0f;
    service.Stop();
    EXPECT_EQ(player->playerRecord.GetMoney(), 0);
    EXPECT_FLOAT_EQ(service.timeStamp, -144000.125f);
    EXPECT_EQ(service.timeStampFlag, 1);
}

// Runs new games with real houses and cars. The base fixture comes first, as the lookups need its
// database; the defaults may be set after Init because NewGame reads them when it is called.
class NewGameOnSampleData : public player_test::SampleDatabaseTest {
protected:
    void SetUp() override {
        SampleDatabaseTest::SetUp();
        GPlayerDataHooks hooks;
        // A fixed clock makes the player id predictable, since the id is computed from it.
        hooks.milliseconds = [] { return 123456u; };
        GServicePlayerData::SetHooks(hooks);
        ASSERT_TRUE(service.Init(nullptr));
        PlayerCreationDefaults& defaults = GetPlayerCreationDefaults();
        defaults = PlayerCreationDefaults{};
        snprintf(defaults.defaultHouse, sizeof defaults.defaultHouse, "%s", player_test::kStartHouse);
        const int32_t cars[] = {101, 201, 102, kDefaultGarageEnd};
        memcpy(defaults.defaultGarage, cars, sizeof cars);
    }
    void TearDown() override {
        service.Term();
        GServicePlayerData::SetHooks({});
        GetPlayerCreationDefaults() = PlayerCreationDefaults{};
        SampleDatabaseTest::TearDown();
    }
    GServicePlayerData& service = GetPlayerDataService();
};

TEST_F(NewGameOnSampleData, AFullNewGameBuysTheStartHouseWithItsCars) {
    CPlayerData& player = *service.playerObject;
    player.NewGame(true);
    // The arithmetic wraps at 32 bits: for 123456 it gives 1299010161, the last six digits are
    // 10161, and the id becomes 1010161. Ids therefore lie between 1000000 and 1999999.
    const uint32_t x = 123456u * 2147001325u + 715136305u;
    EXPECT_EQ(player.playerRecord.playerId, 1000000 + static_cast<int32_t>(x % 1000000u));
    EXPECT_EQ(player.playerRecord.GetMoney(), 100000000);
    EXPECT_EQ(player.playerRecord.GetCoupons(), 200);
    const uint64_t house = HouseKey(player_test::kStartHouse);
    EXPECT_TRUE(player.garage.OwnsHouse(house));
    EXPECT_EQ(player.garage.CountOwnedHouses(), 1);
    EXPECT_EQ(player.garage.CountCars(house), 3);
    EXPECT_EQ(player.garage.usedCount, 3);
    const int32_t expected[] = {101, 201, 102};
    // The cars enter the house in list order and take serials 1, 2 and 3, which leaves 4 as the
    // next one.
    for (int32_t i = 0; i < 3; ++i) {
        const CPlayerCarSlot& slot = player.garage.GetNthPlace(i, house, false)->slot;
        EXPECT_EQ(slot.GetVehicle(), expected[i]);
        EXPECT_EQ(slot.serial, i + 1);
    }
    EXPECT_EQ(player.TakeGarageSerial(), 4);
}

TEST_F(NewGameOnSampleData, WithoutTheStartConfigurationOnlyTheHouse) {
    // This one flag switches off the large sum, the coupons and the cars together.
    GetPlayerCreationDefaults().allHousesWithDefaultCars = false;
    CPlayerData& player = *service.playerObject;
    player.NewGame(true);
    // The same 200000 as in a short new game, where no house is bought: the start house is not
    // charged.
    EXPECT_EQ(player.playerRecord.GetMoney(), 200000);
    EXPECT_EQ(player.playerRecord.GetCoupons(), 0);
    EXPECT_TRUE(player.garage.OwnsHouse(HouseKey(player_test::kStartHouse)));
    EXPECT_EQ(player.garage.usedCount, 0);
}

TEST_F(NewGameOnSampleData, AHouseMissingFromTheUnlockTableIsNotBought) {
    GPlayerDataHooks hooks;
    // SetHooks is given a complete set, so the clock has to be supplied again beside the new hook.
    hooks.milliseconds = [] { return 1u; };
    hooks.isUnlockListed = [](uint64_t) { return false; };
    GServicePlayerData::SetHooks(hooks);
    CPlayerData& player = *service.playerObject;
    player.NewGame(true);
    EXPECT_EQ(player.garage.CountOwnedHouses(), 0);
    // No house took the cars: the first one goes into the first place.
    EXPECT_EQ(player.garage.usedCount, 1);
    // Cars 201 and 102 of the list are not added, as the count of 1 shows.
    EXPECT_EQ(player.garage.places[0].slot.GetVehicle(), 101);
}

// Has to be global: the hook hands out its address, and a lambda without captures cannot reach a
// local.
GSConfigSettings g_settings;

TEST_F(NewGameOnSampleData, AProfileTakesTheConfiguredStartCar) {
    g_settings = GSConfigSettings{};
    snprintf(g_settings.defaultCar[0], sizeof g_settings.defaultCar[0], "%s", "forge");
    // The two name fields together select vehicle 101, as the checks below show.
    snprintf(g_settings.defaultCar[1], sizeof g_settings.defaultCar[1], "%s", "FALCON");
    g_settings.defaultCarGiven = true;
    GPlayerDataHooks hooks;
    // The cast gives the lambda a pointer-to-const return type; without it the deduced type would
    // be a plain pointer.
    hooks.configSettings = [] { return static_cast<const GSConfigSettings*>(&g_settings); };
    GServicePlayerData::SetHooks(hooks);
    CPlayerData& player = *service.playerObject;
    snprintf(service.options.nickname, sizeof service.options.nickname, "%s", "Ana");

    // An empty garage: place 0 becomes current and takes the car.
    player.garage.places[0].slot.SetCar(201, 3, 0, -1, -1);
    // The place has held a car and is empty again, so the profile must go by the present state of
    // the slot.
    player.garage.places[0].slot.Reset();
    service.CreateProfile();
    EXPECT_STREQ(player.playerRecord.profileName, "Ana");
    EXPECT_EQ(player.playerRecord.currentCarIndex, 0);
    EXPECT_EQ(player.garage.places[0].slot.GetVehicle(), 101);
    EXPECT_EQ(player.garage.places[0].slot.state, kCarSlotOwned);

    // A garage with a car: its first used place becomes current and its car is replaced.
    player.ResetAll();
    player.garage.places[5].slot.SetCar(201, 7, 2, -1, -1);
    player.garage.RecountUsed();
    // Place 9 is empty, so a current index of 5 afterwards can only come from the search for a
    // used place.
    player.playerRecord.SetCurrentCar(9);
    service.CreateProfile();
    EXPECT_EQ(player.playerRecord.currentCarIndex, 5);
    EXPECT_EQ(player.garage.places[5].slot.GetVehicle(), 101);
    // The place keeps its serial 7 while the vehicle changes from 201 to 101 and link0 from 2 to
    // -1.
    EXPECT_EQ(player.garage.places[5].slot.serial, 7);
    EXPECT_EQ(player.garage.places[5].slot.link0, -1);

    // A car the database does not know changes nothing.
    snprintf(g_settings.defaultCar[1], sizeof g_settings.defaultCar[1], "%s", "Nothing");
    // Place 5 still holds a car, so a profile that went ahead would move the index from 2 back to
    // 5.
    player.playerRecord.SetCurrentCar(2);
    service.CreateProfile();
    EXPECT_EQ(player.playerRecord.currentCarIndex, 2);
}

TEST_F(PlayerDataService, SelectingACarArmsTheAutosaveOnlyWhileSaving) {
    player->SelectCurrentCar(4);
    EXPECT_EQ(player->playerRecord.currentCarIndex, 4);
    EXPECT_EQ(service.autoSaveState, 0);
    player->profileReady = true;
    // SetCurrentCar changes the index without arming the autosave, even while saving is on;
    // SelectCurrentCar below does arm it.
    player->SetCurrentCar(5);
    EXPECT_EQ(service.autoSaveState, 0);
    player->SelectCurrentCar(6);
    EXPECT_EQ(service.autoSaveState, kAutoSaveArmed);
}

}  // namespace
