// A career on the sample database: a full new game, a purchase and a sale leave money, garage,
// statistics and news consistent, and every section of the player object reads back as written.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "PlayerTestSupport.h"
#include "player/GServicePlayerData.h"
#include "player/PlayerCreationDefaults.h"

namespace {

// Plays one career on the sample database and checks that its books still agree after each step.
// NewGame fills the player object from the creation defaults, BuyCar and SellCar move cars and
// money, and the result is written to a store, read into a second player object and written again.
// The hooks and the creation defaults are global, so TearDown resets them after the service has
// stopped and before the base fixture finishes.
class PlayerCareer : public player_test::SampleDatabaseTest {
protected:
    void SetUp() override {
        SampleDatabaseTest::SetUp();
        GPlayerDataHooks hooks;
        hooks.milliseconds = [] { return 4242u; };
        // The hook is handed a database record and no id, so it compares the address with the one
        // FindVehicle returns for 102.
        hooks.vehicleRarity = [](const uint8_t* car) {
            return car == GetDatabaseService().FindVehicle(102) ? 0.25f : 1.0f;
        };
        GServicePlayerData::SetHooks(hooks);
        GetPlayerCreationDefaults() = PlayerCreationDefaults{};
        snprintf(GetPlayerCreationDefaults().defaultHouse, kDefaultHouseNameSize, "%s", player_test::kStartHouse);
        // The list ends at kDefaultGarageEnd, so copying three entries is enough: two cars and the
        // end mark.
        const int32_t cars[] = {101, 202, kDefaultGarageEnd};
        memcpy(GetPlayerCreationDefaults().defaultGarage, cars, sizeof cars);
        ASSERT_TRUE(service.Init(nullptr));
        player = service.playerObject;
    }
    void TearDown() override {
        service.Term();
        GServicePlayerData::SetHooks({});
        GetPlayerCreationDefaults() = PlayerCreationDefaults{};
        SampleDatabaseTest::TearDown();
    }
    // Every section of the player object in one image, in a fixed order.
    static void WriteSections(CPlayerData& p, qvStore& store) {
        // The reader has to follow this same order, because each section starts where the one
        // before it ended.
        p.playerRecord.Write(store, 0);
        p.garage.Write(store);
        p.statistics.Write(store);
        p.newsList.Write(store);
        p.eventLists.Write(store);
        p.stateTable.Write(store);
        p.discoveredSpots.Write(store);
        p.rareCarOffers.WriteRareCars(store);
    }
    static bool ReadSections(CPlayerData& p, qvStore& store) {
        // The && chain stops at the first section that fails; later ones would start at a wrong
        // position.
        return p.playerRecord.Read(store) && p.garage.Read(store) && p.statistics.Read(store) &&
               p.newsList.Read(store) && p.eventLists.Read(store) && p.stateTable.Read(store) &&
               p.discoveredSpots.Read(store) && p.rareCarOffers.RestoreRareCars(store);
    }
    GServicePlayerData& service = GetPlayerDataService();
    CPlayerData* player = nullptr;
};

TEST_F(PlayerCareer, APurchaseAndASaleKeepTheCareerConsistentAndEverySectionRoundTrips) {
    player->NewGame(true);
    const int32_t start = player->playerRecord.GetMoney();
    ASSERT_EQ(player->garage.usedCount, 2);
    const uint64_t house = HouseKey(player_test::kStartHouse);
    // The search starts after the given place, so -1 lets it begin at place 0.
    const int32_t place = player->garage.NextFreePlace(-1, house);
    ASSERT_GE(place, 0);
    // Read before the purchase, since the new car takes this serial; it finds the car again after
    // the sale.
    const int32_t serial = player->nextGarageSerial;
    // The value is taken for the same vehicle and links that BuyCar gets below, then cut to a
    // whole amount as the money is.
    const int32_t price = static_cast<int32_t>(GetDatabaseService().GetCarValue(102, 1, -1, -1));

    ASSERT_TRUE(player->BuyCar(place, 102, 1, -1, -1));
    player->Update(2.0f, 0.0f);  // the counter shows the whole change
    EXPECT_EQ(player->playerRecord.GetMoney(), start - price);
    EXPECT_EQ(player->garage.usedCount, 3);
    EXPECT_EQ(player->garage.CountCars(house), 3);
    EXPECT_EQ(player->statistics.GetInt(kStatsSpent), price);
    EXPECT_EQ(player->statistics.GetInt(kStatsDealerBought), 1);

    // The serial, vehicle and value must be read before the sale, which empties the slot they come
    // from.
    const int32_t soldSerial = player->garage.GetNthPlace(0, house, false)->slot.serial;
    const int32_t soldVehicle = player->garage.GetNthPlace(0, house, false)->slot.GetVehicle();
    const int32_t value = static_cast<int32_t>(GetDatabaseService().GetCarValue(
        soldVehicle, player->garage.GetNthPlace(0, house, false)->slot.link0, -1, -1));
    ASSERT_TRUE(player->SellCar(soldSerial));
    player->Update(2.0f, 0.0f);
    // The sale pays the full database value of the sold car, with no deduction.
    EXPECT_EQ(player->playerRecord.GetMoney(), start - price + value);
    EXPECT_EQ(player->garage.usedCount, 2);
    EXPECT_EQ(player->garage.GetPlaceBySerial(serial)->slot.GetVehicle(), 102);
    EXPECT_EQ(player->statistics.GetInt(kStatsDealerSold), 1);

    // The wanted rare car is drawn and announced.
    player->rareCarOffers.SetWantedCar(102);
    ASSERT_TRUE(player->rareCarOffers.DrawRareCar(102, true));
    // One entry in total also shows that the purchase and the sale left no news of their own.
    EXPECT_EQ(player->newsList.CountUsed(), 1);
    player->discoveredSpots.MarkSpotVisited(CDiscoverySpot{4, 9, 0, 1, qvMathVec(0, 0, 0, 1)});
    player->stateTable.SetFlag1000(7, true, 30);
    CPlayerEvent event;
    event.id = 5;
    event.used = 1;
    // 40000 is above 32767, so a date read back as a signed 16-bit number would turn negative.
    event.date = 40000;
    player->eventLists.PushEvent(event);
    player->statistics.AddPlayTime(1.5f);

    qvStore store;
    WriteSections(*player, store);
    ASSERT_EQ(store.has_error(), 0);
    auto back = std::make_unique<CPlayerData>();
    // Writing leaves the position at the end, so it goes back to 0 before the first read.
    store.set_position(0);
    ASSERT_TRUE(ReadSections(*back, store));
    qvStore again;
    WriteSections(*back, again);
    // The sizes must agree before the comparison, which reads store.size bytes from both images.
    ASSERT_EQ(again.size, store.size);
    // The play time written with the rare cars runs on the clock; the hook holds it still.
    EXPECT_EQ(memcmp(again.data, store.data, static_cast<size_t>(store.size)), 0);
    // Equal images would not reveal a value that Write leaves out, so some values are also
    // compared through the objects themselves.
    EXPECT_EQ(back->playerRecord.GetMoney(), player->playerRecord.GetMoney());
    EXPECT_EQ(back->statistics.GetDouble(kStatsPlayTimeAll), player->statistics.GetDouble(kStatsPlayTimeAll));
    EXPECT_STREQ(back->newsList.records[0].title, player->newsList.records[0].title);
    EXPECT_TRUE(back->discoveredSpots.IsSpotVisited(CDiscoverySpot{4, 9, 0, 1, qvMathVec(0, 0, 0, 1)}));
}

}  // namespace
