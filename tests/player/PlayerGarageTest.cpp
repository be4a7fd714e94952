// The garage against the sample houses: buying and selling houses, free places, the trial and
// mission car of place 640, validation after a load, and the 640-place save section.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "../support/TestLog.h"
#include "PlayerTestSupport.h"
#include "frame/GGameLibrary.h"
#include "player/CPlayerData.h"
#include "player/CPlayerGarage.h"
#include "player/CPlayerRecord.h"

namespace {

using player_test::kBeachHouse;
using player_test::kHillVilla;
using player_test::kStartHouse;

// Tests the garage as 640 owned places plus a special one, number 640, for a borrowed car. Owning
// a house means that its key is written into as many places as the house holds, and cars sit in
// the slots of those places. Tests fill slots directly and then call RecountUsed, which brings the
// count of used places up to date. The later tests build on this with counting, screen order,
// swapping, and the save section.
constexpr int32_t kSampleCar = 101;  // has colours in the sample database
// Stands for some other owner; it only has to be non-zero and differ from the keys of the sample
// houses.
constexpr uint64_t kOtherKey = 0x5555ull;

class Garage : public player_test::SampleDatabaseTest {
protected:
    void SetUp() override {
        SampleDatabaseTest::SetUp();
        garage = std::make_unique<CPlayerGarage>();
    }
    int32_t PlacesOf(uint64_t house) const {
        int32_t n = 0;
        // The scan ends before place 640, which carries a special house key and belongs to no
        // bought house.
        for (int32_t i = 0; i < kGarageOwnedPlaces; ++i) {
            n += garage->places[i].GetHouse() == house ? 1 : 0;
        }
        return n;
    }
    // Gives every place but the last `free` ones to another owner.
    void LeaveFree(int32_t free) {
        // Places are taken from the front, so the free ones lie at the end; with 640 free the loop
        // does nothing.
        for (int32_t i = 0; i < kGarageOwnedPlaces - free; ++i) {
            garage->places[i].houseKey.Set64(kOtherKey);
        }
    }
    std::unique_ptr<CPlayerGarage> garage;
};

TEST_F(Garage, AHouseTakesAsManyPlacesAsItsCapacity) {
    struct Case {
        const char* house;
        int32_t free;
        bool bought;
        int32_t places;
        int32_t capacity;
    };
    // The villa needs four places: with four free it just fits, with three it is refused and takes
    // none at all. An unknown house has capacity 0 and cannot be bought.
    for (const Case& c : {Case{kBeachHouse, kGarageOwnedPlaces, true, 2, 2}, Case{kHillVilla, 4, true, 4, 4},
                          Case{kHillVilla, 3, false, 0, 4}, Case{kStartHouse, 0, false, 0, 4},
                          Case{"Nowhere", kGarageOwnedPlaces, false, 0, 0}}) {
        // Each case needs its own garage, as places taken by the previous one would falsify the
        // number left free.
        garage = std::make_unique<CPlayerGarage>();
        LeaveFree(c.free);
        const uint64_t key = HouseKey(c.house);
        ScopedLogCapture capture(g_gameLibrary);
        EXPECT_EQ(garage->BuyHouse(key), c.bought) << c.house << " with " << c.free << " free";
        EXPECT_EQ(PlacesOf(key), c.places) << c.house;
        EXPECT_EQ(garage->OwnsHouse(key), c.bought);
        EXPECT_EQ(CPlayerGarage::HouseCapacity(key), c.capacity);
    }
}

TEST_F(Garage, BuyingAnOwnedHouseKeepsItsCars) {
    const uint64_t key = HouseKey(kHillVilla);
    ASSERT_TRUE(garage->BuyHouse(key));
    const int32_t place = garage->NextFreePlace(-1, key);
    ASSERT_GE(place, 0);
    ASSERT_TRUE(garage->places[place].slot.SetCar(kSampleCar, 1, 0, -1, -1));
    garage->RecountUsed();
    EXPECT_TRUE(garage->BuyHouse(key));
    EXPECT_EQ(garage->places[place].slot.GetVehicle(), kSampleCar);
    // Still 4 and not 8: the second purchase reports success but takes no further places.
    EXPECT_EQ(PlacesOf(key), 4);
    EXPECT_EQ(garage->CountCars(key), 1);
    garage->SellHouse(key);
    EXPECT_FALSE(garage->OwnsHouse(key));
    // Selling the house also empties its places, so the car is gone with it.
    EXPECT_EQ(garage->CountCars(0), 0);
}

TEST_F(Garage, OwnedHousesFollowTheHouseTable) {
    ASSERT_TRUE(garage->BuyHouse(HouseKey(kStartHouse)));
    ASSERT_TRUE(garage->BuyHouse(HouseKey(kBeachHouse)));
    EXPECT_EQ(garage->CountOwnedHouses(), 2);
    GServiceDatabase& database = GetDatabaseService();
    // The beach house was bought second but comes first, since the order is that of the house
    // table and not of the purchases.
    EXPECT_STREQ(database.GetHouseName(garage->GetNthOwnedHouse(0)), kBeachHouse);
    EXPECT_STREQ(database.GetHouseName(garage->GetNthOwnedHouse(1)), kStartHouse);
    EXPECT_EQ(garage->GetNthOwnedHouse(2), nullptr);
    // Two places of the beach house and four of the start house.
    EXPECT_EQ(garage->CountHousePlaces(), 6);
    // The beach house's places come after the start house's.
    EXPECT_EQ(garage->NextFreePlace(-1, HouseKey(kBeachHouse)), 4);
    // Key 0 accepts any house, but not places without one: places 0 to 5 are the owned ones, so
    // nothing is left after 5.
    EXPECT_EQ(garage->NextFreePlace(5, 0), -1);
}

TEST_F(Garage, LookupsMissFirstPlaceOrNull) {
    // A miss gives index 0, the same as a hit in the first place, so 0 alone does not prove that
    // the serial exists. The search by sale id gives null instead.
    EXPECT_EQ(garage->FindPlaceBySerial(12345), 0);
    EXPECT_EQ(garage->FindPlaceBySaleId(77), nullptr);
    EXPECT_EQ(garage->GetNthPlace(700, 0, true), &garage->places[0]);
    garage->places[9].saleId = 77;
    EXPECT_EQ(garage->FindPlaceBySaleId(77), &garage->places[9]);
}

TEST_F(Garage, APackIsKeptByItsNameId) {
    CPlayerCarSlot& slot = garage->places[0].slot;
    slot.SetCar(kSampleCar, 1, 0, -1, -1);
    const uint8_t* pack = GetDatabaseService().GetRow(DB_AFTER_MARKET_PACKS, 0);
    ASSERT_NE(pack, nullptr);
    slot.SetPackFromRecord(pack);
    EXPECT_NE(slot.packId, 0u);
    // All bits set is the mark for "no pack", which a null record stores below; a real pack must
    // have another id.
    EXPECT_NE(slot.packId, ~uint64_t{0});
    EXPECT_EQ(slot.GetPackRecord(), pack);
    slot.SetPackFromRecord(nullptr);
    EXPECT_EQ(slot.packId, ~uint64_t{0});
    EXPECT_EQ(slot.GetPackRecord(), nullptr);
}

TEST_F(Garage, ASlotInUseRefusesANewCar) {
    CPlayerCarSlot& slot = garage->places[0].slot;
    // The arguments after the vehicle are the serial, link0, link5 and link6.
    ASSERT_TRUE(slot.SetCar(kSampleCar, 4, 1, 2, 3));
    EXPECT_NE(slot.colourRecord, nullptr);
    // The refusal must come before any change, or vehicle and serial would no longer belong
    // together.
    EXPECT_FALSE(slot.SetCar(201, 5, 0, 0, 0));
    EXPECT_EQ(slot.GetVehicle(), kSampleCar);
    EXPECT_EQ(slot.serial, 4);
}

TEST_F(Garage, ATrialCarTakesPlace640UntilItReturns) {
    CPlayerRecord record;
    ASSERT_TRUE(garage->BuyHouse(HouseKey(kHillVilla)));
    garage->places[0].slot.SetCar(kSampleCar, 1, 0, -1, -1);
    garage->places[1].slot.SetCar(201, 2, 0, -1, -1);
    garage->RecountUsed();
    record.SetCurrentCar(1);

    // Place 640 becomes current, and the index 1 is kept aside for the return.
    garage->PutMissionCar(record, 102, 5, 90, 0, -1);
    EXPECT_EQ(record.currentCarIndex, kGarageSpecialPlace);
    EXPECT_EQ(garage->places[kGarageSpecialPlace].slot.state, kCarSlotMission);
    // A trial car while the mission car is out first returns from the mission car.
    garage->PutTrialCar(record, 201, 91, 0, -1);
    EXPECT_EQ(garage->places[kGarageSpecialPlace].slot.state, kCarSlotTrial);
    EXPECT_EQ(garage->places[kGarageSpecialPlace].slot.serial, 91);
    // Had the trial car not returned from the mission car first, the saved index would be 640 and
    // the way back to place 1 lost.
    EXPECT_EQ(garage->savedCurrentIndex, 1);
    EXPECT_EQ(garage->usedCount, 2);  // place 640 is not counted

    garage->ReturnFromSpecialCar(record);
    EXPECT_EQ(record.currentCarIndex, 1);
    EXPECT_FALSE(garage->places[kGarageSpecialPlace].slot.IsUsed());
    // The slot is emptied, but the place keeps its special house key and so never passes for a
    // free one.
    EXPECT_EQ(garage->places[kGarageSpecialPlace].GetHouse(), kGarageSpecialHouse);

    // The saved place was emptied meanwhile: the first usable car becomes current.
    garage->PutTrialCar(record, 201, 92, 0, -1);
    garage->places[1].slot.Reset();
    // Place 0 holds a car that may not be used, so the search passes over it and settles on place
    // 2.
    garage->places[0].slot.SetState(kCarSlotOwnedUnusable);
    garage->places[2].slot.SetCar(102, 3, 0, -1, -1);
    garage->RecountUsed();
    garage->ReturnFromSpecialCar(record);
    EXPECT_EQ(record.currentCarIndex, 2);
}

TEST_F(Garage, ValidationEmptiesUnserialisedPlacesAndStopsAtUnknownCars) {
    ScopedLogCapture capture(g_gameLibrary);
    garage->places[3].slot.SetCar(kSampleCar, -1, 0, -1, -1);  // no serial
    garage->RecountUsed();
    // A place without a serial is repaired by emptying it and does not fail the validation, unlike
    // an unknown car.
    EXPECT_TRUE(garage->ValidateGarage());
    EXPECT_FALSE(garage->places[3].slot.IsUsed());
    EXPECT_EQ(garage->usedCount, 0);

    garage->places[5].slot.SetCar(424242, 8, 0, -1, -1);  // not in the database
    EXPECT_FALSE(garage->ValidateGarage());
    // The unknown car has to go, or it would fail the next validation before the missing bank
    // could.
    garage->places[5].slot.Reset();
    garage->places[6].slot.SetCar(kSampleCar, 9, 0, -1, -1);  // its bank is not in this data folder
    EXPECT_FALSE(garage->ValidateGarage());
    // With the bank file present, the same garage passes: nothing else about place 6 has changed.
    Write(DataRoot() + "Vehicules/forge_falcon.bnk", std::string("bank"));
    EXPECT_TRUE(garage->ValidateGarage());
    EXPECT_EQ(garage->usedCount, 1);
}

TEST_F(Garage, CarsAndTwoWheelersAreCountedApart) {
    const uint64_t house = HouseKey(kHillVilla);
    ASSERT_TRUE(garage->BuyHouse(house));
    garage->places[0].slot.SetCar(kSampleCar, 1, 0, -1, -1);
    garage->places[1].slot.SetCar(202, 2, 0, -1, -1);     // the sample motorbike
    garage->places[2].slot.SetCar(777777, 3, 0, -1, -1);  // not in the database: a car
    garage->places[9].slot.SetCar(201, 4, 0, -1, -1);     // in no house
    garage->RecountUsed();
    // Places 0 and 2; the motorbike in place 1 is left out.
    EXPECT_EQ(garage->CountCarsOfKind(house), 2);
    EXPECT_EQ(garage->CountBikes(house), 1);
    // Key 0 counts across all places, so the car in place 9 joins the two in the villa.
    EXPECT_EQ(garage->CountCarsOfKind(0), 3);
    EXPECT_EQ(garage->GetNthCar(1, house), &garage->places[2]);
    EXPECT_EQ(garage->GetNthBike(0, house), &garage->places[1]);
    EXPECT_EQ(garage->GetNthBike(1, house), &garage->places[0]);  // not found
    // The argument is a serial, not a place: serial 3 sits in place 2, whose index within the
    // villa is 2.
    EXPECT_EQ(garage->IndexInHouse(3), 2);

    char names[256];
    garage->CarNames(house, names, sizeof names);
    EXPECT_EQ(std::count(names, names + strlen(names), '\n'), 2) << names;

    struct Case {
        int32_t place;
        int32_t kind;
        int32_t restriction;
        uint64_t values[2];
        bool allowed;
    };
    // Kind 0 admits both sorts, 1 cars and 2 motorbikes. With restriction 1 the first value
    // decides: 1 admits the sample car and 2 does not. The vehicle in place 2 is unknown to the
    // database and is refused even without a restriction.
    for (const Case& c : {Case{0, 0, 0, {0, 0}, true}, Case{0, 1, 0, {0, 0}, true}, Case{0, 2, 0, {0, 0}, false},
                          Case{1, 1, 0, {0, 0}, false}, Case{1, 2, 0, {0, 0}, true}, Case{0, 0, 1, {1, 0}, true},
                          Case{0, 0, 1, {2, 0}, false}, Case{0, 0, 3, {0, 0}, false}, Case{0, 0, 4, {0, 6}, false},
                          Case{2, 0, 0, {0, 0}, false}}) {
        EXPECT_EQ(garage->IsCarAllowed(garage->places[c.place], c.kind, c.restriction, c.values), c.allowed)
            << "place " << c.place << " kind " << c.kind << " restriction " << c.restriction;
    }
}

TEST_F(Garage, TheScreenListPutsTheCurrentCarFirst) {
    const uint64_t villa = HouseKey(kHillVilla);
    const uint64_t beach = HouseKey(kBeachHouse);
    ASSERT_TRUE(garage->BuyHouse(villa));
    ASSERT_TRUE(garage->BuyHouse(beach));
    garage->places[0].slot.SetCar(kSampleCar, 10, 0, -1, -1);
    garage->places[2].slot.SetCar(201, 12, 0, -1, -1);
    garage->places[4].slot.SetCar(102, 14, 0, -1, -1);  // the beach house
    garage->RecountUsed();
    CPlayerRecord record;
    record.SetHouse(*garage, villa);
    record.SetCurrentCar(2);
    // Just the two villa cars; the one in the beach house is not part of this list.
    EXPECT_EQ(garage->ScreenListCount(record), 2);
    EXPECT_EQ(garage->ScreenListEntry(record, 0), &garage->places[2]);
    // After the current car the others follow in place order.
    EXPECT_EQ(garage->ScreenListEntry(record, 1), &garage->places[0]);
    EXPECT_EQ(garage->ScreenListEntry(record, 2), nullptr);
    EXPECT_EQ(garage->ScreenListPosition(record, 10), 1);
    // Serial 14 exists, but it is neither in the villa nor current, so it has no position.
    EXPECT_EQ(garage->ScreenListPosition(record, 14), -1);
    record.SetCurrentCar(4);  // a car of another house comes first, one more entry
    EXPECT_EQ(garage->ScreenListCount(record), 3);
    EXPECT_EQ(garage->ScreenListPosition(record, 14), 0);
    // The order is now place 4, place 0, place 2, so serial 12 has moved from position 0 to 2.
    EXPECT_EQ(garage->ScreenListPosition(record, 12), 2);
}

TEST_F(Garage, SwappingExchangesTheCarsOfTwoPlaces) {
    CPlayerData* player = new CPlayerData();
    CPlayerGarage& g = player->garage;
    const uint64_t villa = HouseKey(kHillVilla);
    ASSERT_TRUE(g.BuyHouse(villa));
    g.places[0].slot.SetCar(kSampleCar, 10, 1, -1, -1);
    g.places[3].slot.SetCar(201, 13, 2, -1, -1);
    g.RecountUsed();
    struct Ear : CListener {
        void OnNotify(int32_t argument) override { heard.push_back(argument); }
        std::vector<int32_t> heard;
    } garageEar, slotEar;
    g.AddListener(&garageEar);
    g.places[0].slot.AddListener(&slotEar);
    // Discards whatever adding the listener itself may have reported, so that only the swap is
    // recorded.
    garageEar.heard.clear();
    // 0 and 1 count the cars of the villa, not the places: the second car stands in place 3.
    EXPECT_TRUE(player->SwapGarageCars(0, 1, villa));
    EXPECT_EQ(g.places[0].slot.serial, 13);
    EXPECT_EQ(g.places[0].slot.GetVehicle(), 201);
    EXPECT_EQ(g.places[3].slot.serial, 10);
    EXPECT_EQ(g.places[0].slot.listeners[0], &slotEar);  // listeners stay with their place
    EXPECT_EQ(garageEar.heard, std::vector<int32_t>{4});
    // The villa holds two cars, so there is no car with index 2, although the house has empty
    // places.
    EXPECT_FALSE(player->SwapGarageCars(0, 2, villa));
    g.RemoveListener(&garageEar);
    g.places[0].slot.RemoveListener(&slotEar);
    delete player;
}

TEST_F(Garage, The640PlaceSectionRoundTrips) {
    ASSERT_TRUE(garage->BuyHouse(HouseKey(kStartHouse)));
    CPlayerCarSlot& slot = garage->places[2].slot;
    slot.SetCar(kSampleCar, 33, 4, 5, -1);
    const uint8_t link1[4] = {1, 2, 3, 4};
    const uint8_t link2[4] = {5, 6, 7, 8};
    // The two null links are stored as bytes of 0xFF, which the check on links[2] confirms after
    // reading.
    slot.SetLinks(17, link1, link2, nullptr, nullptr);
    slot.value.SetFloat(0, 12345.5f);
    slot.counter = 3;
    slot.mileage = 88.25f;
    // A float cannot hold this number exactly, so a total squeezed through 32 bits would be
    // noticed.
    slot.total = 1.0e12;
    // Eight different bytes, so a swapped or shortened id cannot read back the same.
    slot.packId = 0x0102030405060708ull;
    garage->places[2].saleId = 901;
    garage->places[kGarageSpecialPlace].slot.SetCar(201, 50, 0, -1, -1);  // never saved
    garage->RecountUsed();

    qvStore store;
    store.begin_write(0);
    garage->Write(store);
    constexpr int32_t kPlaceBytes = 4 + 8 + 1 + 8 + 8 + 4 + 3 + 16 + 4 + 4 + 8 + 8 + 4;
    // The sum is 80 bytes a place, so the section takes 2 + 640 * 80 = 51202 bytes whether places
    // are used or not.
    EXPECT_EQ(store.size, 2 + kGarageOwnedPlaces * kPlaceBytes);

    auto back = std::make_unique<CPlayerGarage>();
    store.begin_read();
    ASSERT_TRUE(back->Read(store));
    const CPlayerCarSlot& read = back->places[2].slot;
    // The stored vehicle cell is compared byte by byte, so the cell itself has to survive and not
    // just the number it yields.
    EXPECT_EQ(memcmp(read.vehicleId.bytes, slot.vehicleId.bytes, kCipherCellSize), 0);
    EXPECT_EQ(read.GetVehicle(), kSampleCar);
    EXPECT_EQ(read.serial, 33);
    EXPECT_EQ(read.link0, 4);
    EXPECT_EQ(read.link5, 5);
    EXPECT_EQ(read.link6, -1);
    EXPECT_EQ(read.extra, 17);
    EXPECT_EQ(memcmp(read.links, slot.links, sizeof read.links), 0);
    EXPECT_EQ(read.links[2][0], 0xFF);
    EXPECT_FLOAT_EQ(read.GetValue(), 12345.5f);
    EXPECT_EQ(read.counter, 3);
    EXPECT_FLOAT_EQ(read.mileage, 88.25f);
    EXPECT_DOUBLE_EQ(read.total, 1.0e12);
    EXPECT_EQ(read.packId, 0x0102030405060708ull);
    // Both slots point to the same database row, so after reading the pointer is valid in this
    // session.
    EXPECT_EQ(read.colourRecord, slot.colourRecord);
    EXPECT_EQ(back->places[2].saleId, 901);
    EXPECT_EQ(back->places[2].GetHouse(), HouseKey(kStartHouse));
    EXPECT_EQ(back->usedCount, 1);
    EXPECT_FALSE(back->places[kGarageSpecialPlace].slot.IsUsed());

    // 100 bytes hold the 2 leading bytes, one whole place and 18 bytes of the second; Read must
    // report the cut.
    store.size = 100;
    store.begin_read();
    EXPECT_FALSE(back->Read(store));
}

}  // namespace
