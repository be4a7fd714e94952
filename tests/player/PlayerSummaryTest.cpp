// The player summary's bytes, the top-four lists and the result, time-left and car-model texts.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "PlayerTestSupport.h"
#include "player/GServicePlayerData.h"
#include "player/PlayerSummary.h"

namespace {

// Big-endian fields, written independently of the store helpers.
struct Bytes {
    std::vector<uint8_t> data;
    void U32(uint32_t v) {
        // The shift runs 24, 16, 8, 0, so the highest byte is appended first; s is signed so that
        // the loop ends at -8.
        for (int s = 24; s >= 0; s -= 8) {
            data.push_back(static_cast<uint8_t>(v >> s));
        }
    }
    void U64(uint64_t v) {
        U32(static_cast<uint32_t>(v >> 32));
        U32(static_cast<uint32_t>(v));
    }
    void F32(float f) {
        uint32_t bits;
        // memcpy takes the bit pattern without breaking the aliasing rules, as a pointer cast
        // would.
        memcpy(&bits, &f, 4);
        U32(bits);
    }
    void F64(double d) {
        uint64_t bits;
        memcpy(&bits, &d, 8);
        U64(bits);
    }
};

class PlayerSummary : public player_test::SampleDatabaseTest {};

TEST_F(PlayerSummary, AGarageOfTwoCarsWritesBothInEachListAndTwoEmptyEntries) {
    auto player = std::make_unique<CPlayerData>();
    // The 3 makes place 3 the current car, which is why car 202 is expected in the single-car part
    // below.
    player->playerRecord.Create(1000001, 5000, 12, 3, "Ana", {});
    ASSERT_TRUE(player->garage.BuyHouse(HouseKey(player_test::kStartHouse)));
    CPlayerCarSlot& a = player->garage.places[0].slot;
    CPlayerCarSlot& b = player->garage.places[3].slot;
    ASSERT_TRUE(a.SetCar(101, 1, 0, -1, -1));
    ASSERT_TRUE(b.SetCar(202, 2, 0, -1, -1));
    a.total = 500.5;
    a.mileage = 12.25f;
    b.total = 80.0;
    b.mileage = 99.5f;
    // The cars were put straight into their slots, so the garage's count is brought up to date
    // before it is written.
    player->garage.RecountUsed();
    // The key is set directly, because SetHouse would refuse one that no garage place carries.
    player->playerRecord.houseKey.Set64(0x1122334455667788ull);
    // The variants are taken from the slots rather than written as numbers, so the expected bytes
    // follow the sample data.
    const int32_t va = a.GetPackVariant(nullptr);
    const int32_t vb = b.GetPackVariant(nullptr);

    Bytes expected;
    // This is the lowest float value, widened to a double; it marks an empty entry along with id
    // -1.
    const double empty = -3.4028234663852886e38;
    // Entries stay in the order the cars were offered and are not sorted: in the mileage list 101
    // with 12.25 stands before 202 with 99.5.
    const struct {
        int32_t id;
        double value;
        int32_t extra;
    } totals[] = {{101, 500.5, va}, {202, 80.0, vb}, {-1, empty, 0}, {-1, empty, 0}},
      mileages[] = {{101, 12.25, va}, {202, 99.5, vb}, {-1, empty, 0}, {-1, empty, 0}};
    // Inside the braces the arrays decay to pointers and lose their length, so the inner loop has
    // to name the 4.
    for (const auto& list : {totals, mileages}) {
        for (int i = 0; i < 4; ++i) {
            expected.U32(static_cast<uint32_t>(list[i].id));
            expected.F64(list[i].value);
            expected.U32(static_cast<uint32_t>(list[i].extra));
        }
    }
    expected.U64(0x1122334455667788ull);
    expected.U32(5000);
    expected.U32(12);
    expected.U32(202);  // the current car, place 3
    expected.F64(80.0);
    expected.F32(99.5f);
    expected.U32(static_cast<uint32_t>(vb));
    expected.F32(0.0f);
    expected.U32(0);
    expected.U32(1);  // one house
    expected.U32(2);  // two cars

    qvStore store;
    WritePlayerSummary(store, *player, nullptr);
    ASSERT_EQ(store.has_error(), 0);
    ASSERT_EQ(static_cast<size_t>(store.size), expected.data.size());
    EXPECT_EQ(memcmp(store.data, expected.data.data(), expected.data.size()), 0);

    // Without a current car: -1 and empty values.
    player->playerRecord.currentCarIndex = 5;
    qvStore noCar;
    WritePlayerSummary(noCar, *player, nullptr);
    Bytes tail;
    tail.U32(0xFFFFFFFFu);
    tail.F64(0.0);
    tail.F32(0.0f);
    tail.U32(0);
    // Two lists of four 16-byte entries make 128 bytes; house key, money and coupons add 16, so
    // the current car starts at 144.
    const size_t at = 2 * 4 * 16 + 16;
    EXPECT_EQ(memcmp(noCar.data + at, tail.data.data(), tail.data.size()), 0);
}

TEST(TopFour, AValueEqualToTheSmallestKeptOneDoesNotReplaceIt) {
    CTopFour list;
    list.Init(true);
    // The kept values are 6, 7, 8 and 9. Offering 6.0 changes nothing, while 6.5 beats the
    // smallest and takes over its place 0.
    for (int32_t id = 1; id <= 4; ++id) {
        list.Offer(id, id * 10, 5.0 + id);
    }
    list.Offer(9, 90, 6.0);  // equal to the smallest
    EXPECT_EQ(list.ids[0], 1);
    list.Offer(9, 90, 6.5);
    EXPECT_EQ(list.ids[0], 9);
    EXPECT_EQ(list.extras[0], 90);
    CTopFour smallest;
    // Init(false) keeps the smallest values, so its empty places start at the largest float. They
    // count as the worst entries, and 1.0 therefore fills place 1 instead of pushing out 2.0.
    smallest.Init(false);
    EXPECT_EQ(smallest.values[2], 3.4028234663852886e38);
    smallest.Offer(1, 0, 2.0);
    smallest.Offer(2, 0, 1.0);
    EXPECT_EQ(smallest.ids[0], 1);
    EXPECT_EQ(smallest.ids[1], 2);
}

TEST(ResultTexts, ResultsTimesLeftAndKinds) {
    struct Result {
        int32_t kind;
        float value;
        const char* text;
    };
    // Placings outside 1 to 10, a time that is practically zero and the number 0 all show a dash,
    // while an unknown kind gives an empty text.
    const Result results[] = {{kResultPlacing, 1, "1st"}, {kResultPlacing, 2, "2nd"}, {kResultPlacing, 3, "3rd"},
                              {kResultPlacing, 4, "4th"}, {kResultPlacing, 10, "10th"}, {kResultPlacing, 11, "-"},
                              {kResultPlacing, 0, "-"},   {kResultTime, 0.0004f, "-"},  {kResultTime, 62.5f, "1'02\"50"},
                              {kResultNumber, 0.0f, "-"}, {kResultNumber, 3.14159f, "3.14"}, {2, 5.0f, ""}};
    for (const Result& r : results) {
        char text[16];
        // Filling the buffer with z makes a missing terminator or an untouched buffer visible,
        // above all where the text should be empty.
        memset(text, 'z', sizeof text);
        FormatResult(text, sizeof text, r.kind, r.value);
        EXPECT_STREQ(text, r.text) << r.kind << " " << r.value;
    }
    char tiny[3];
    FormatResult(tiny, sizeof tiny, kResultTime, 62.5f);
    // Three bytes leave room for two characters and the terminator, so the text is cut, not
    // overrun.
    EXPECT_EQ(strlen(tiny), 2u);

    struct Left {
        uint32_t closing;
        uint32_t now;
        const char* text;
    };
    const uint32_t now = 1000000;
    // Only the largest unit that is not zero is shown: a day, an hour and 61 seconds read "1 day".
    // A closing time of 0 means "direct". A past time must be caught before subtracting, since now
    // - 5 minus now would wrap to a huge unsigned number.
    const Left lefts[] = {{0, now, "direct"},
                          {now + 86400 + 3600 + 61, now, "1 day"},
                          {now + 3 * 86400, now, "3 days"},
                          {now + 2 * 3600, now, "2 hours"},
                          {now + 3600, now, "1 hour"},
                          {now + 61, now, "1 min."},
                          {now + 1, now, "1 sec."},
                          {now + 45, now, "45 sec."},
                          {now, now, "closed"},
                          {now - 5, now, "closed"}};
    for (const Left& l : lefts) {
        COfferTimeLeft offer;
        offer.closingTime = l.closing;
        FormatTimeLeft(offer, l.now);
        EXPECT_STREQ(offer.text, l.text) << l.closing;
    }
    COfferTimeLeft split;
    split.closingTime = now + 86400 + 2 * 3600 + 3 * 60 + 4;
    FormatTimeLeft(split, now);
    EXPECT_EQ(split.days, 1);
    EXPECT_EQ(split.hours, 2);
    EXPECT_EQ(split.minutes, 3);
    EXPECT_EQ(split.seconds, 4);

    // Each row holds two kinds and the expected result. Kind 3 gives way to 1 and 2 but wins over
    // 0, and the unknown pair 5 and 7 gives -1.
    const int32_t kinds[][3] = {{1, 3, 1}, {3, 1, 1}, {2, 3, 2}, {0, 3, 3}, {5, 7, -1}, {0, 7, 0}, {0, 0, 0}, {2, 2, 2}};
    for (const auto& k : kinds) {
        EXPECT_EQ(CombineResultKinds(k[0], k[1]), k[2]) << k[0] << "," << k[1];
    }
}

struct ShownMessage {
    std::vector<std::string> variables;
    uint64_t textId = 0;
    int32_t ms = 0;
    int32_t clears = 0;
};
// Kept at namespace scope so that the lambdas below can reach it without a capture.
ShownMessage g_shown;

TEST_F(PlayerSummary, TheCarModelWaitsForTheLocaliserAndTheMessageDisplay) {
    SetCarModelMessage({});
    EXPECT_FALSE(ShowCarModel(101));
    g_shown = ShownMessage{};
    CarModelMessage message;
    message.setVariable = [](const char* name, const char* value) {
        g_shown.variables.push_back(std::string(name) + "=" + value);
    };
    message.clearVariables = [] { ++g_shown.clears; };
    message.show = [](uint64_t textId, int32_t ms) {
        g_shown.textId = textId;
        g_shown.ms = ms;
    };
    SetCarModelMessage(message);
    EXPECT_TRUE(ShowCarModel(101));
    // The handlers are removed before the first ASSERT, so a failure there cannot leave them
    // installed for later tests.
    SetCarModelMessage({});
    ASSERT_EQ(g_shown.variables.size(), 2u);
    EXPECT_EQ(g_shown.variables[0], "BRAND=");
    // rfind from position 0 can match only at the start, so this is a prefix test; the size check
    // then requires text after the six characters.
    EXPECT_EQ(g_shown.variables[1].rfind("MODEL=", 0), 0u);
    EXPECT_GT(g_shown.variables[1].size(), 6u);
    EXPECT_EQ(g_shown.textId, 5485604u);
    EXPECT_EQ(g_shown.ms, 10000);
    EXPECT_EQ(g_shown.clears, 1);
}

}  // namespace
