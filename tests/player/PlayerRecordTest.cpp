// The player record: money never below 0, creation only once, the house rule, and its save section
// with the pending money committed.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "audio/FlashSounds.h"
#include "player/CPlayerGarage.h"
#include "player/CPlayerRecord.h"
#include "player/PlayerCountry.h"

namespace {

// Drives a player record through its setters and its save section and compares what it then holds.
// Ear is attached as a listener and collects the arguments it is notified with, so a test sees
// both how often a setter notified and with what. The saving tests go through SavedAndLoaded,
// which writes one record into a store and reads it back into a fresh one, so any difference comes
// from the round trip. A last test, apart from the record, maps locale names to country numbers.
class Ear : public CListener {
public:
    void OnNotify(int32_t argument) override { heard.push_back(argument); }
    std::vector<int32_t> heard;
};

struct MoneyCase {
    int32_t amount;
    int32_t stored;
};

class RecordMoney : public ::testing::TestWithParam<MoneyCase> {};

TEST_P(RecordMoney, NegativeMoneyStoresZero) {
    CPlayerRecord record;
    Ear ear;
    record.AddListener(&ear);
    record.SetMoney(GetParam().amount);
    EXPECT_EQ(record.GetMoney(), GetParam().stored);
    // One notification with argument 0 is expected per call, also when the amount was negative and
    // a different value was stored.
    EXPECT_EQ(ear.heard, std::vector<int32_t>{0});
}

// The lowest int32_t is spelled -2147483647 - 1 because 2147483648 does not fit an int before the
// minus is applied.
INSTANTIATE_TEST_SUITE_P(Cases, RecordMoney,
                         ::testing::Values(MoneyCase{-5, 0}, MoneyCase{0, 0}, MoneyCase{1000, 1000},
                                           MoneyCase{-2147483647 - 1, 0}, MoneyCase{2147483647, 2147483647}));

TEST(Record, CreateOnlyWhileTheRecordHasNoId) {
    CPlayerRecord record;
    EXPECT_FALSE(record.HasValue());
    const int32_t created[kPlayerCreatedWords] = {7, 8, 9};
    ASSERT_TRUE(record.Create(1234567, 200000, 5, 3, "Ana", created));
    EXPECT_TRUE(record.HasValue());
    EXPECT_EQ(record.GetMoney(), 200000);
    EXPECT_EQ(record.GetCoupons(), 5);
    EXPECT_EQ(record.currentCarIndex, 3);
    EXPECT_STREQ(record.profileName, "Ana");
    EXPECT_EQ(record.created[2], 9);
    // A second Create must return false and leave the first player's id and money as they were.
    EXPECT_FALSE(record.Create(1, 1, 1, 1, "Bob", created));
    EXPECT_EQ(record.playerId, 1234567);
    EXPECT_EQ(record.GetMoney(), 200000);
}

// Only the house key of place 3 is set, to 0xABCD. Key 0x1234 matches no place, so the house stays
// 0, yet listeners hear argument 1 for the refused call as well as for the accepted one.
TEST(Record, TheHouseIsTakenOnlyWhenTheGarageHasItsPlaces) {
    CPlayerRecord record;
    auto garage = std::make_unique<CPlayerGarage>();
    garage->places[3].houseKey.Set64(0xABCDull);
    Ear ear;
    record.AddListener(&ear);
    record.SetHouse(*garage, 0x1234ull);
    EXPECT_EQ(record.GetHouse(), 0u);
    record.SetHouse(*garage, 0xABCDull);
    EXPECT_EQ(record.GetHouse(), 0xABCDull);
    EXPECT_EQ(ear.heard, (std::vector<int32_t>{1, 1}));
}

// Uses EXPECT rather than ASSERT because the function returns a value, and ASSERT works only in
// void functions. The section starts after two bytes at the front of the store, so bytes skips
// them and index 0 is the first byte of the player id. can_read must be false at the end: Read has
// to consume exactly what Write produced.
CPlayerRecord SavedAndLoaded(const CPlayerRecord& record, uint16_t selected, std::vector<uint8_t>* bytes = nullptr) {
    qvStore store;
    store.begin_write(0);
    record.Write(store, selected);
    if (bytes) {
        bytes->assign(store.data + 2, store.data + store.size);
    }
    store.begin_read();
    CPlayerRecord back;
    EXPECT_TRUE(back.Read(store));
    EXPECT_FALSE(store.can_read());
    return back;
}

TEST(Record, PendingMoneyIsCommittedBySaving) {
    struct Case {
        int32_t money;
        int32_t pending;
        int32_t loaded;
    };
    // The sum is held within 0 and the int32_t maximum: 1000 - 1500 loads as 0, and 2147483647 +
    // 10 stays 2147483647 instead of wrapping.
    for (const Case& c : {Case{1000, 250, 1250}, Case{1000, -1500, 0}, Case{0, 0, 0},
                          Case{2147483647, 10, 2147483647}}) {
        CPlayerRecord record;
        record.SetMoney(c.money);
        record.SetPending(c.pending);
        const CPlayerRecord back = SavedAndLoaded(record, 0);
        EXPECT_EQ(back.GetMoney(), c.loaded) << c.money << " + " << c.pending;
        EXPECT_EQ(back.GetPending(), 0);
    }
}

TEST(Record, TheSectionCarriesItsFieldsInOrder) {
    CPlayerRecord record;
    const int32_t created[kPlayerCreatedWords] = {0x11, 0x22, 0x33};
    record.Create(0x01020304, 50, 6, 640, "Zoe", created);
    record.AddDistance(12.5f);
    record.progressState = 3;
    record.progressState2 = 4;
    record.extra = 9;
    record.flag = 7;
    memcpy(record.text16, "abcdefghijklmnop", kPlayerText16Size);
    std::vector<uint8_t> bytes;
    const CPlayerRecord back = SavedAndLoaded(record, 17, &bytes);
    ASSERT_GE(bytes.size(), 4u + 2 + 32);
    EXPECT_EQ(bytes[0], 0x01);
    EXPECT_EQ(bytes[3], 0x04);  // player id, big-endian
    EXPECT_EQ(bytes[4], 0);
    EXPECT_EQ(bytes[5], 32);  // the name as a counted 32-byte buffer
    EXPECT_EQ(memcmp(&bytes[6], "Zoe", 3), 0);
    // Coupons and distance travel as their stored words.
    const size_t coupons = 4 + 2 + 32 + 8;
    // Index 46 is the top byte of the first stored coupon word, so the word is written big-endian
    // without being decoded first.
    EXPECT_EQ(bytes[coupons], static_cast<uint8_t>(record.couponsCell.StoredWord(0) >> 24));
    EXPECT_EQ(back.GetCoupons(), 6);
    EXPECT_FLOAT_EQ(back.GetDistance(), 12.5f);
    EXPECT_EQ(back.currentCarIndex, 17);  // place 640 is saved as the garage's selection
    EXPECT_EQ(back.created[0], 0);        // read and dropped
    EXPECT_EQ(back.progressState, 3);
    EXPECT_EQ(back.progressState2, 4);
    EXPECT_EQ(back.extra, 9);
    // Any nonzero flag comes back as 1, here from 7.
    EXPECT_EQ(back.flag, 1);
    EXPECT_EQ(memcmp(back.text16, "abcdefghijklmnop", kPlayerText16Size), 0);
    EXPECT_STREQ(back.profileName, "Zoe");
}

TEST(Record, TheMoneySoundRestartsAndStartsTheCounter) {
    // The sounds object is shared by the whole process, so it is reset before and after to keep
    // calls from other tests out of the last-call fields.
    GetFlashSounds().Reset();
    CPlayerRecord record;
    record.PlayMoneySound();
    EXPECT_STREQ(GetFlashSounds().lastStopped, "money");
    EXPECT_STREQ(GetFlashSounds().lastPlayed, "money_up:money");
    EXPECT_FALSE(GetFlashSounds().lastLoop);
    EXPECT_FLOAT_EQ(record.counterTime, 1.0f);
    GetFlashSounds().Reset();
}

TEST(Record, ACutSectionFails) {
    CPlayerRecord record;
    qvStore store;
    store.begin_write(0);
    record.Write(store, 0);
    // Two leading bytes, four of id and two of count put the name at 8 to 39, so 20 cuts inside
    // it.
    store.size = 20;
    store.begin_read();
    CPlayerRecord back;
    EXPECT_FALSE(back.Read(store));
}

}  // namespace

namespace {

TEST(PlayerCountry, TheLocaleTerritoryGivesTheCountryNumber) {
    struct Case {
        const char* locale;
        int32_t number;
    };
    // The territory is what follows the underscore, up to a dot or an at sign. No territory, an
    // empty one or an unknown one gives 0.
    for (const Case& c : {Case{"fr_FR.UTF-8", 33}, Case{"en_US", 1}, Case{"de_DE@euro", 49}, Case{"C", 0},
                          Case{"en_", 0}, Case{"xx_ZZ", 0}}) {
        EXPECT_EQ(CountryNumberOfLocale(c.locale), c.number) << c.locale;
    }
    EXPECT_EQ(CountryNumberOfLocale(nullptr), 0);
}

}  // namespace
