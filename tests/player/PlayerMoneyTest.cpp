// Money: the HUD counter, earnings and spendings by category, buying and selling cars and options on
// the sample database, the rare-car draw and the market adverts.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "PlayerTestSupport.h"
#include "audio/FlashSounds.h"
#include "player/CMarketAdList.h"
#include "player/GServicePlayerData.h"
#include "player/PlayerCreationDefaults.h"

namespace {

// Checks that a frame moves pending × frame time / time left, in whole units, so a change lands
// exactly when the time runs out. For 3 pending on 100, the first frame gives 3 × 0.25 / 1.0 =
// 0.75, which moves nothing. The next gives 3 × 0.25 / 0.75 = 1, and the last two move 1 each, up
// to 103. The fifth frame shows that a finished counter adds no more.
TEST(PlayerMoneyCounter, PendingMoneyFlowsInOverTheCounterTime) {
    struct Case {
        int32_t money;
        int32_t pending;
        std::vector<int32_t> moneyAfterFrames;  // frames of 0.25 s
    };
    const Case cases[] = {
        {0, 1000, {250, 500, 750, 1000, 1000}},
        {5000, -1000, {4750, 4500, 4250, 4000, 4000}},
        {100, 3, {100, 101, 102, 103, 103}},  // the rate follows what is left over the time left
    };
    for (const Case& c : cases) {
        CPlayerRecord record;
        record.SetMoney(c.money);
        record.SetPending(c.pending);
        record.counterTime = 1.0f;
        const int32_t final = c.money + c.pending;
        for (size_t f = 0; f < c.moneyAfterFrames.size(); ++f) {
            UpdateMoneyCounter(record, 0.25f);
            EXPECT_EQ(record.GetMoney(), c.moneyAfterFrames[f]) << c.pending << " frame " << f;
            // A gain may not pass the final sum even for one frame, and a loss may not drop below
            // it.
            EXPECT_TRUE(c.pending >= 0 ? record.GetMoney() <= final : record.GetMoney() >= final);
        }
        EXPECT_EQ(record.GetPending(), 0);
        // -1 marks a counter that has run out.
        EXPECT_EQ(record.counterTime, -1.0f);
    }
    // No counter time is set here, so the pending 50 must stay where it is and the shown money
    // must not move.
    CPlayerRecord idle;
    idle.SetMoney(10);
    idle.SetPending(50);
    UpdateMoneyCounter(idle, 0.5f);
    EXPECT_EQ(idle.GetMoney(), 10);
}

// Fixture with a new game on the sample database, a house to keep cars in and a fixed clock. The
// service is one shared object, so what SetUp changes in it has to be put back in TearDown.
class PlayerMoney : public player_test::SampleDatabaseTest {
protected:
    void SetUp() override {
        SampleDatabaseTest::SetUp();
        // The hooks go in before Init, so the service starts on the constant clock and the tests
        // do not depend on real time.
        GPlayerDataHooks hooks;
        hooks.milliseconds = [] { return 1000u; };
        GServicePlayerData::SetHooks(hooks);
        GetFlashSounds().Reset();
        ASSERT_TRUE(service.Init(nullptr));
        player = service.playerObject;
        player->NewGame(false);
        player->profileReady = true;
        // Cleared after the new game, so a test that finds kAutoSaveArmed knows its own action
        // armed it.
        service.autoSaveState = 0;
        // The house opens the garage places. The tests then put cars in places 0, 1 and 2, and
        // without it there would be nowhere to buy into.
        ASSERT_TRUE(player->garage.BuyHouse(HouseKey(player_test::kStartHouse)));
        probe = std::make_unique<player_test::AchievementProbe>(player->achievements, hooks);
    }
    std::unique_ptr<player_test::AchievementProbe> probe;
    void TearDown() override {
        player->profileReady = false;
        service.autoSaveState = 0;
        service.Term();
        // Hooks, sounds and creation defaults outlive the fixture, so they return to their
        // defaults here or the next test would inherit them.
        GServicePlayerData::SetHooks({});
        GetFlashSounds().Reset();
        GetPlayerCreationDefaults() = PlayerCreationDefaults{};
        SampleDatabaseTest::TearDown();
    }
    // The totals by category lie 4 apart from the base, so category 16 is read at kStatsEarned +
    // 64.
    int32_t Earned(int32_t category) { return player->statistics.GetInt(kStatsEarned + category * 4); }
    int32_t Spent(int32_t category) { return player->statistics.GetInt(kStatsSpent + category * 4); }
    // What the player owns once the counter has finished. Settling moves money from pending to
    // shown and leaves this sum unchanged.
    int32_t Total() { return player->playerRecord.GetMoney() + player->playerRecord.GetPending(); }
    // The animated change, as the counter ends it.
    void Settle() {
        // 2 seconds exceed the 1 second that a purchase puts on the counter, so a single step
        // brings in all of the pending money.
        UpdateMoneyCounter(player->playerRecord, 2.0f);
    }
    GServicePlayerData& service = GetPlayerDataService();
    CPlayerData* player = nullptr;
};

TEST_F(PlayerMoney, SpendingMoreThanOwnedLeavesNothing) {
    // With false as the last argument the change shows at once, without Settle. The sum is more
    // than the new game gives, so money stops at 0. No debt is kept either: the 70 earned next
    // leaves exactly 70.
    player->SpendMoney(300000, 17, false);
    EXPECT_EQ(player->playerRecord.GetMoney(), 0);
    player->EarnMoney(70, 16, false);
    EXPECT_EQ(player->playerRecord.GetMoney(), 70);
    EXPECT_EQ(Earned(16), 70);
    player->AddCoupons(5);
    player->SubtractCoupons(2);
    // The balance is 5 - 2 = 3, while the statistics keep both running totals, so spending does
    // not lower the earned count.
    EXPECT_EQ(player->playerRecord.GetCoupons(), 3);
    EXPECT_EQ(player->statistics.GetInt(kStatsCouponsEarned), 5);
    EXPECT_EQ(player->statistics.GetInt(kStatsCouponsSpent), 2);
}

TEST_F(PlayerMoney, BuyingAndSellingCarsUsesTheirCategoriesSoundsAndSaveRequest) {
    struct Case {
        int32_t vehicle;
        int32_t category;
    };
    const Case cases[] = {{101, kMoneyCategoryCar}, {202, kMoneyCategoryTwoWheeler}};
    for (const Case& c : cases) {
        const int32_t before = Total();
        const int32_t price = static_cast<int32_t>(GetDatabaseService().GetCarValue(c.vehicle, 0, -1, -1));
        ASSERT_GT(price, 0);
        // The car about to be bought takes this serial, and SellCar finds it by serial and not by
        // place. It must be read before BuyCar moves the number on.
        const int32_t serial = player->nextGarageSerial;
        probe->Reported();
        ASSERT_TRUE(player->BuyCar(0, c.vehicle, 0, -1, -1)) << c.vehicle;
        // The price leaves the total at once as negative pending money, while the shown money
        // still stands at its old value.
        EXPECT_EQ(Total(), before - price);
        EXPECT_EQ(player->playerRecord.GetMoney(), before);  // the counter shows it over time
        EXPECT_EQ(player->playerRecord.counterTime, 1.0f);
        EXPECT_EQ(Spent(c.category), price);
        EXPECT_STREQ(GetFlashSounds().lastPlayed, "money_up:money");
        EXPECT_TRUE(probe->Reported());
        EXPECT_EQ(service.autoSaveState, kAutoSaveArmed);
        EXPECT_EQ(player->garage.usedCount, 1);
        Settle();
        EXPECT_EQ(player->playerRecord.GetMoney(), before - price);

        // Cleared between purchase and sale, so the check below proves that the sale arms the save
        // by itself.
        service.autoSaveState = 0;
        ASSERT_TRUE(player->SellCar(serial));
        // The sale pays back the full price, so the player's total returns to its starting value
        // and the second vehicle begins with the same money.
        EXPECT_EQ(Earned(c.category), price);
        EXPECT_EQ(Total(), before);
        EXPECT_EQ(service.autoSaveState, kAutoSaveArmed);
        EXPECT_EQ(player->garage.usedCount, 0);
        EXPECT_NE(player->garage.places[0].GetHouse(), kGarageNoHouse);  // the house key stays
        // Needed before the next round: its check that the shown money still equals the total
        // before the purchase holds only with nothing pending.
        Settle();
        service.autoSaveState = 0;
    }
    // Two vehicles were bought and sold, yet these counts stand at 1. The two-wheeler's purchase
    // goes to its own count, and its sale does not add to kStatsDealerSold.
    EXPECT_EQ(player->statistics.GetInt(kStatsDealerBought), 1);
    EXPECT_EQ(player->statistics.GetInt(kStatsDealerBoughtTwoWheeler), 1);
    EXPECT_EQ(player->statistics.GetInt(kStatsDealerSold), 1);
}

TEST_F(PlayerMoney, ARefusedPlaceCostsNothing) {
    ASSERT_TRUE(player->BuyCar(0, 101, 0, -1, -1));
    Settle();
    const int32_t money = player->playerRecord.GetMoney();
    const int32_t serial = player->nextGarageSerial;
    EXPECT_FALSE(player->BuyCar(0, 102, 0, -1, -1));     // used
    EXPECT_FALSE(player->BuyCar(9999, 102, 0, -1, -1));  // a bad index means place 0
    EXPECT_FALSE(player->BuyCar(-3, 102, 0, -1, -1));
    Settle();
    EXPECT_EQ(player->playerRecord.GetMoney(), money);
    // Only the first car's price is in the category, so the refused purchases left no trace in the
    // statistics either.
    EXPECT_EQ(Spent(kMoneyCategoryCar), static_cast<int32_t>(GetDatabaseService().GetCarValue(101, 0, -1, -1)));
    EXPECT_EQ(player->garage.places[0].slot.GetVehicle(), 101);
    EXPECT_EQ(player->nextGarageSerial, serial);  // a refused place takes no serial
    // Place 1 holds no car, so the refusal below comes from the house key written here and not
    // from a used slot.
    player->garage.places[1].houseKey.Set64(0x00000000FFFFFFFFull);
    EXPECT_FALSE(player->BuyCar(1, 102, 0, -1, -1));
    EXPECT_FALSE(player->garage.places[1].slot.IsUsed());
}

TEST_F(PlayerMoney, SellingAnUnknownSerialChangesNothing) {
    // The car goes into place 2 so that free places come before it. A search for serial -1 would
    // meet one of those first, and the sale must still be refused.
    ASSERT_TRUE(player->BuyCar(2, 101, 0, -1, -1));
    Settle();
    service.autoSaveState = 0;
    const int32_t money = player->playerRecord.GetMoney();
    EXPECT_FALSE(player->SellCar(777));
    EXPECT_FALSE(player->SellCar(-1));  // the serial of every free place
    EXPECT_EQ(Total(), money);
    EXPECT_EQ(player->garage.usedCount, 1);
    EXPECT_EQ(service.autoSaveState, 0);
    EXPECT_EQ(Earned(kMoneyCategoryCar), 0);
}

// The market's price never waits: the listed price when the market answers, else the vehicle's own
// value, and 0 for a vehicle the database lacks.
TEST_F(PlayerMoney, TheMarketPriceIsTheListedOneElseTheVehiclesOwnValue) {
    const int32_t own = static_cast<int32_t>(GetDatabaseService().GetCarValue(101, -1, -1, -1));
    ASSERT_GT(own, 0);
    EXPECT_EQ(GetMarketPrice(101), own) << "no market: the vehicle's value";
    EXPECT_EQ(GetMarketPrice(987654), 0) << "a vehicle the database lacks";
    // Starts from a copy of the current hooks, because SetHooks replaces the whole set and the
    // fixed clock has to stay.
    GPlayerDataHooks hooks = GServicePlayerData::GetHooks();
    // The return value tells whether the market has a price, and *price is written only in that
    // case. On false, GetMarketPrice falls back to the vehicle's own value.
    hooks.marketPrice = [](int32_t vehicle, int32_t* price) {
        if (vehicle != 101) {
            return false;  // not listed yet
        }
        *price = 4321;
        return true;
    };
    GServicePlayerData::SetHooks(hooks);
    EXPECT_EQ(GetMarketPrice(101), 4321) << "the listed price";
    EXPECT_EQ(GetMarketPrice(202), static_cast<int32_t>(GetDatabaseService().GetCarValue(202, -1, -1, -1)))
        << "not listed yet: its own value meanwhile";
}

// The second argument of BuyCarOption counts from 1: 1 buys choices[0] for 1500, 3 buys choices[2]
// for 10, and 4 is refused. The purchase applies to the current car, so SetCurrentCar has to come
// first.
TEST_F(PlayerMoney, OptionsChargeTheirCategoryAndChangeTheCurrentCar) {
    ASSERT_TRUE(player->BuyCar(0, 101, 0, -1, -1));
    player->SetCurrentCar(0);
    CCarOptionRecord option;
    option.choices[0] = {901, 0, 1500};    // a vehicle of the model kind the car becomes
    option.choices[1] = {-1, 9102, 4000};  // a pack
    option.choices[2] = {-1, 0, 10};
    ASSERT_TRUE(player->BuyCarOption(&option, 1));
    EXPECT_EQ(player->garage.places[0].slot.GetVehicle(), 901);
    // The choice names pack 0, and the slot then holds all bits set as its pack id.
    EXPECT_EQ(player->garage.places[0].slot.packId, ~uint64_t{0});
    EXPECT_EQ(Spent(kMoneyCategoryCarOption), 1500);
    EXPECT_EQ(player->statistics.GetInt(kStatsOptionBought), 1);
    EXPECT_TRUE(probe->Reported());
    EXPECT_FALSE(player->BuyCarOption(&option, 4));
    EXPECT_FALSE(player->BuyCarOption(nullptr, 1));

    ASSERT_TRUE(player->BuyCar(1, 202, 0, -1, -1));
    player->SetCurrentCar(1);
    // The same option record now charges the two-wheeler category, because the category follows
    // the current car and not the option.
    ASSERT_TRUE(player->BuyCarOption(&option, 3));
    EXPECT_EQ(Spent(kMoneyCategoryTwoWheelerOption), 10);
    EXPECT_EQ(player->statistics.GetInt(kStatsOptionBoughtTwoWheeler), 1);
}

// Rarity by vehicle id for the draw tests: 101 and 202 rare, the rest common.
float TestRarity(const uint8_t* car) {
    const int32_t rare[] = {101, 202};
    for (int32_t id : rare) {
        // The hook receives only a pointer to the vehicle's data, so the id is found by comparing
        // addresses with what the database returns.
        if (GetDatabaseService().FindVehicle(id) == car) {
            return 0.5f;
        }
    }
    return 1.0f;
}

class RareCars : public PlayerMoney {
protected:
    void SetUp() override {
        PlayerMoney::SetUp();
        // A fresh set of hooks replaces the one from the base fixture, so the clock must be given
        // again beside the rarity. The inherited TearDown removes both.
        GPlayerDataHooks hooks;
        hooks.milliseconds = [] { return 1000u; };
        hooks.vehicleRarity = &TestRarity;
        GServicePlayerData::SetHooks(hooks);
        offers = &player->rareCarOffers;
        offers->ResetRareCars();
    }
    // One step of the generator, wrapping at 32 bits through unsigned overflow. It must match the
    // step used by the draw exactly, or every later value differs.
    static uint32_t Next(uint32_t& x) {
        x = x * 2147001325u + 715136305u;
        return x;
    }
    CRareCarOffers* offers = nullptr;
};

TEST_F(RareCars, TheDrawFromSeed12345IsReproduced) {
    offers->drawSeed = 12345;
    offers->DrawRareCars(true);
    // The same draw by hand: each rare car in table order takes one value against its rarity, and
    // an offered car then its colour (3 colours for 101), variant and rim choices.
    uint32_t x = 12345;
    std::vector<int32_t> expectedOffered;
    for (int32_t vehicle : {101, 202}) {
        // Dividing by 2^32 gives a value from 0 up to but not including 1, and exactly 0.5 is not
        // offered. Seed 12345 first gives 1203309814, about 0.28, so 101 is offered. The next
        // value, 4236361455, leaves 0 when divided by 3, which selects colour 0.
        const bool offered = !(0.5 <= Next(x) / 4294967296.0);
        if (offered) {
            expectedOffered.push_back(vehicle);
            const int32_t colours = GetDatabaseService().CountCarColors(vehicle);
            // A car with a single colour gets colour 0 and takes no value from the generator,
            // which shifts the values for all that follows.
            int32_t colour = colours > 1 ? static_cast<int32_t>(Next(x) % static_cast<uint32_t>(colours)) : 0;
            if (vehicle == 101) {
                EXPECT_EQ(offers->GetOfferColour(vehicle), colour);
            }
            const int32_t variants = GetDatabaseService().CountVariants(GetDatabaseService().GetCarColor(vehicle, colour));
            if (variants > 1) {
                // The value is not checked, but it has to be taken to keep the sequence in step
                // for the next car.
                Next(x);
            }
            if (GetDatabaseService().CountCarRims(vehicle) > 1) {
                Next(x);
            }
        }
    }
    // Equal end states show that the draw took exactly as many values as the steps above, even
    // where the offers alone would agree.
    EXPECT_EQ(offers->seed, x);
    for (int32_t vehicle : {101, 202}) {
        const bool expected = std::find(expectedOffered.begin(), expectedOffered.end(), vehicle) != expectedOffered.end();
        EXPECT_EQ(offers->FindOffer(vehicle) >= 0, expected) << vehicle;
        EXPECT_EQ(offers->IsCarAvailable(vehicle), expected) << vehicle;
    }
    EXPECT_TRUE(offers->IsCarAvailable(102));  // common
    EXPECT_FALSE(offers->IsCarAvailable(998));
    EXPECT_TRUE(offers->IsRareCar(101));
    EXPECT_FALSE(offers->IsRareCar(102));
}

TEST_F(RareCars, ADrawnCarTakesTheHighestFreeEntryAndTheWantedCarIsAnnounced) {
    // Fills the last entry by hand, so the highest free one is 62.
    offers->offers[63].present = true;
    offers->offers[63].vehicle = 5;
    ASSERT_TRUE(offers->SetWantedCar(101));
    const int32_t newsBefore = player->newsList.CountUsed();
    ASSERT_TRUE(offers->DrawRareCar(101, true));
    EXPECT_EQ(offers->FindOffer(101), 62);
    // Drawing the wanted car also ends the wish, and the news record added for it carries the
    // vehicle id in params[0].
    EXPECT_FALSE(offers->HasWantedCar());
    EXPECT_EQ(offers->lastDrawnCar, 101);
    ASSERT_EQ(player->newsList.CountUsed(), newsBefore + 1);
    EXPECT_EQ(player->newsList.records[0].params[0], 101);
    EXPECT_NE(player->newsList.records[0].title[0], '\0');
    // Drawn again: the same entry.
    ASSERT_TRUE(offers->DrawRareCar(101, true));
    EXPECT_EQ(offers->FindOffer(101), 62);
    EXPECT_TRUE(offers->RemoveOffer(101));
    // Removing clears the entry but leaves the vehicle id in it, so the id alone does not mean
    // that a car is on offer. The second removal therefore fails.
    EXPECT_EQ(offers->offers[62].vehicle, 101);
    EXPECT_FALSE(offers->RemoveOffer(101));
    EXPECT_EQ(offers->GetOfferRim(101), 0);
    EXPECT_FALSE(offers->DrawRareCar(998, true));
}

TEST_F(RareCars, ClearingTheWantedCarIgnoresItsArgument) {
    offers->SetWantedCar(101);
    EXPECT_TRUE(offers->IsWantedCar(101));
    // The wanted car is 101, yet passing 202 clears it and reports success.
    EXPECT_TRUE(offers->ClearWantedCar(202));
    EXPECT_FALSE(offers->HasWantedCar());
}

TEST_F(RareCars, ForcedOffersEveryRareCarAndRareCarsAreListedInTableOrder) {
    offers->OfferAllRareCars();
    EXPECT_GE(offers->FindOffer(101), 0);
    EXPECT_GE(offers->FindOffer(202), 0);
    // Once every rare car has been offered by force, 101 no longer counts as rare. After an
    // ordinary draw it still does, even when offered.
    EXPECT_FALSE(offers->IsRareCar(101));
    // The position is a cursor that NextRareCar moves on, starting from 0. At the end the call
    // returns 0 and sets the cursor to -1.
    int32_t position = 0;
    EXPECT_EQ(CRareCarOffers::NextRareCar(position), 101);
    EXPECT_EQ(CRareCarOffers::NextRareCar(position), 202);
    EXPECT_EQ(CRareCarOffers::NextRareCar(position), 0);
    EXPECT_EQ(position, -1);
}

TEST_F(RareCars, TheSavedWordsRestoreTheSameOffers) {
    offers->drawSeed = 777;
    offers->DrawRareCars(true);
    offers->SetWantedCar(3);
    qvStore store;
    offers->WriteRareCars(store);
    EXPECT_EQ(store.size, 16);
    CRareCarOffers back;
    // Writing leaves the position at the end of the data, so it goes back to 0 before reading.
    store.set_position(0);
    ASSERT_TRUE(back.RestoreRareCars(store));
    EXPECT_EQ(back.drawSeed, 777u);
    EXPECT_EQ(back.wantedCar, 3);
    for (int32_t vehicle : {101, 202}) {
        EXPECT_EQ(back.FindOffer(vehicle), offers->FindOffer(vehicle));
        EXPECT_EQ(back.GetOfferColour(vehicle), offers->GetOfferColour(vehicle));
    }
}

// Groups after the first keep their leading zeros: 12005007 gives 12, 005 and 007. A price below
// 1000 gets no separator.
TEST(MarketAdverts, PricesShowInGroupsOfThreeDigits) {
    struct Case {
        int32_t price;
        const char* text;
    };
    const Case cases[] = {{999, "999"}, {1000, "1 000"}, {65432, "65 432"}, {1000000, "1 000 000"}, {12005007, "12 005 007"}};
    for (const Case& c : cases) {
        char text[kMarketAdTextSize];
        FormatMarketPrice(c.price, text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
}

// Keeps the argument of every notification in order, so a test can look at the latest one.
class CountingListener : public CListener {
public:
    void OnNotify(int32_t argument) override { heard.push_back(argument); }
    std::vector<int32_t> heard;
};

TEST(MarketAdverts, AnAdvertReadFromTheNetworkWritesItsPriceTextAndNotifies) {
    auto list = std::make_unique<CMarketAdList>();
    CMarketAd& advert = list->GetAdvert(4);
    advert.fields.idA = 44;
    advert.fields.vehicle = 101;
    advert.fields.price = 1234567;
    strcpy(advert.fields.seller, "Seller");
    advert.fields.wordH = 8;
    advert.car.vehicleId.SetInt(0, 101);
    advert.car.state = kCarSlotOwned;
    advert.car.mileage = 12.5f;
    qvStore store;
    advert.Write(store);
    CMarketAd& back = list->GetAdvert(5);
    CountingListener listener;
    back.AddListener(&listener);
    store.set_position(0);
    ASSERT_TRUE(back.Read(store));
    // The test sets no text on the advert it writes, only the price, so this text is built from
    // the price during Read.
    EXPECT_STREQ(back.priceText, "1 234 567");
    EXPECT_EQ(back.fields.idA, 44);
    EXPECT_STREQ(back.fields.seller, "Seller");
    EXPECT_EQ(back.fields.wordH, 8);
    EXPECT_EQ(back.car.GetVehicle(), 101);
    EXPECT_EQ(back.car.mileage, 12.5f);
    // Stops the test here if nothing was heard, since back() on an empty vector is undefined.
    ASSERT_FALSE(listener.heard.empty());
    EXPECT_EQ(listener.heard.back(), 1);
    // The listener is a local destroyed before the list, so it is taken off while both still
    // exist.
    back.RemoveListener(&listener);

    // An index outside the list, on either side, gives entry 0.
    EXPECT_EQ(&list->GetAdvert(128), &list->GetAdvert(0));
    EXPECT_EQ(&list->GetAdvert(-1), &list->GetAdvert(0));
    CountingListener listListener;
    list->AddListener(&listListener);
    // The first argument becomes the selected advert and the last lands in counts[1]. This call
    // notifies with 2, while SetSelectedAdvert notifies with 1.
    list->SetMarketSelection(3, 20, 7);
    EXPECT_EQ(list->selected, 3);
    EXPECT_EQ(list->counts[1], 7);
    EXPECT_EQ(listListener.heard.back(), 2);
    list->SetSelectedAdvert(9);
    EXPECT_EQ(listListener.heard.back(), 1);
    list->ResetAdverts(true);
    EXPECT_EQ(list->selected, -1);
    // Advert 4 was filled at the start of the test, so this shows that the reset empties the
    // entries as well as the selection.
    EXPECT_FALSE(list->GetAdvert(4).IsValid());
    list->RemoveListener(&listListener);
}

}  // namespace
