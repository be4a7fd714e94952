// The spot results: lists in the shared pool, the fill level kept in the settings, the unknown spot's
// answers, clearing lists, and the save section with its pool count checked.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "frame/GGameLibrary.h"
#include "player/CSpotResults.h"

namespace {

struct SpotTable {
    SpotTable() : results(std::make_unique<CSpotResults>(settings.get())) {}
    // Reads the fill level as text straight from the settings, so it shows what was really written
    // there and not the table's own copy. The length is bounded by the settings' text size in case
    // the text fills it without a terminator.
    std::string Fill() {
        const char* value = settings->GetValue(kSpotPoolFillKey);
        return value ? std::string(value, strnlen(value, kSettingsTextSize)) : "<none>";
    }
    // Declared before results because members are built in this order: the results are given a raw
    // pointer to these settings, which must exist first and are destroyed last.
    std::unique_ptr<CPlayerSettings> settings = std::make_unique<CPlayerSettings>();
    std::unique_ptr<CSpotResults> results;
};

std::vector<int32_t> Values(int32_t count, int32_t base) {
    std::vector<int32_t> v;
    for (int32_t i = 0; i < count; ++i) {
        v.push_back(base + i);
    }
    return v;
}

TEST(SpotResults, ListsGrowAtTheEndOfThePool) {
    SpotTable t;
    constexpr uint64_t kSpot = 0x1122334455667788ull;
    struct Step {
        int32_t count;
        int32_t start;
        const char* fill;
    };
    // Five values go to the start of the pool. Three fit in the spot's existing list and overwrite
    // it there, so the fill stays 5. Six no longer fit, so the list moves to the end of the pool:
    // it starts at 5 and the fill becomes 5 + 6 = 11.
    for (const Step& s : {Step{5, 0, "5"}, Step{3, 0, "5"}, Step{6, 5, "11"}}) {
        const std::vector<int32_t> values = Values(s.count, 100 * s.count);
        ASSERT_TRUE(t.results->StoreList(kSpot, values.data(), s.count));
        CSpotResult* r = t.results->Find(kSpot);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->GetListStart(), s.start) << s.count;
        EXPECT_EQ(r->GetListCount(), s.count);
        EXPECT_EQ(t.Fill(), s.fill);
        EXPECT_EQ(std::vector<int32_t>(t.results->pool + s.start, t.results->pool + s.start + s.count), values);
    }
    // The list now holds 600 to 605. Asking for four must copy 600 to 603 and leave the fifth slot
    // at its marker, -7.
    std::vector<int32_t> read(8, -7);
    ASSERT_TRUE(t.results->GetList(kSpot, read.data(), 4));
    EXPECT_EQ(std::vector<int32_t>(read.begin(), read.begin() + 4), Values(4, 600));
    EXPECT_EQ(read[4], -7);
}

TEST(SpotResults, ThePoolRefusesTheLastValue) {
    struct Case {
        int32_t count;
        bool stored;
    };
    // From a fill of 2995, five values would reach 3000 and are refused, while four reach 2999 and
    // are stored. A refusal leaves the fill as it was and the spot without a list.
    for (const Case& c : {Case{5, false}, Case{4, true}}) {
        SpotTable t;
        t.results->SetPoolFill(2995);
        const std::vector<int32_t> values = Values(c.count, 1);
        EXPECT_EQ(t.results->StoreList(42, values.data(), c.count), c.stored) << c.count;
        EXPECT_EQ(t.Fill(), c.stored ? std::to_string(2995 + c.count) : "2995");
        int32_t out[8] = {};
        // Asking for more values than the list holds is not a failure: eight are requested and the
        // stored list has four.
        EXPECT_EQ(t.results->GetList(42, out, 8), c.stored);
    }
}

TEST(SpotResults, AnUnknownSpotHasNoResult) {
    SpotTable t;
    EXPECT_EQ(t.results->GetBestFloat(99), 4294967296.0f);
    EXPECT_EQ(t.results->GetStatus(99), -1);
    EXPECT_EQ(t.results->GetValueInt(99), -1);
    // The float answer is a real 0.0 and not the integer answer's bits, since -1 read as a float
    // is not a number.
    EXPECT_EQ(t.results->GetValueFloat(99), 0.0f);
    int32_t out[4];
    EXPECT_FALSE(t.results->GetList(99, out, 4));
}

TEST(SpotResults, TheFillLevelIsReadFromTheSettingsOnce) {
    SpotTable t;
    t.settings->Set(kSpotPoolFillKey, "40");
    EXPECT_EQ(t.results->GetPoolFill(), 40);
    t.settings->Set(kSpotPoolFillKey, "90");
    EXPECT_EQ(t.results->GetPoolFill(), 40);  // mirrored until the table is reset or loaded
}

TEST(SpotResults, ClearingListsKeepsResultsOnlyWhileConverting) {
    SpotTable t;
    const std::vector<int32_t> values = Values(12, 1);
    ASSERT_TRUE(t.results->StoreList(7, values.data(), 12));
    CSpotResults::SetResult(*t.results->Find(7), 7, 1, 555);
    t.results->ClearAllLists(false);
    int32_t out[8];
    EXPECT_TRUE(t.results->GetList(7, out, 8));
    // With true the lists go and the fill returns to 0, but the status and value set above stay
    // readable. The call with false before it left the list in place.
    t.results->ClearAllLists(true);
    EXPECT_FALSE(t.results->GetList(7, out, 8));
    EXPECT_EQ(t.Fill(), "0");
    EXPECT_EQ(t.results->GetStatus(7), 1);
    EXPECT_EQ(t.results->GetValueInt(7), 555);
}

TEST(SpotResults, AFullTableStoresNothingMore) {
    SpotTable t;
    for (uint64_t id = 1; id <= kSpotResultCount; ++id) {
        ASSERT_NE(t.results->FindOrCreate(id), nullptr);
    }
    int32_t value = 3;
    // StoreList needs a record for a new spot and none is left, so it fails even though the pool
    // still has room.
    EXPECT_FALSE(t.results->StoreList(9999, &value, 1));
    EXPECT_EQ(t.results->Find(9999), nullptr);
}

TEST(SpotResults, TheSectionRoundTripsItsStoredWords) {
    SpotTable t;
    const std::vector<int32_t> values = Values(6, 70);
    ASSERT_TRUE(t.results->StoreList(0xFEDCBA9876543210ull, values.data(), 6));
    // The value is stored as a plain 32-bit word. These bits are pi as a float, which is what
    // GetValueFloat gives back after loading.
    CSpotResults::SetResult(*t.results->Find(0xFEDCBA9876543210ull), 0xFEDCBA9876543210ull, 1, 0x40490FDBu);
    qvStore store;
    store.begin_write(0);
    t.results->Write(store);
    // The section has a fixed size: 24 bytes for each record and 4 for each pool value are written
    // however few are in use, here six.
    EXPECT_EQ(store.size, 2 + kSpotResultCount * 24 + 4 + kSpotPoolSize * 4);

    SpotTable back;
    store.begin_read();
    ASSERT_TRUE(back.results->Read(store));
    EXPECT_EQ(memcmp(back.results->records, t.results->records, sizeof back.results->records), 0);
    EXPECT_EQ(back.results->GetStatus(0xFEDCBA9876543210ull), 1);
    EXPECT_FLOAT_EQ(back.results->GetValueFloat(0xFEDCBA9876543210ull), 3.14159274f);
    int32_t out[6];
    // The fill level lives in the settings, which this section does not carry, so the new table's
    // settings are given the six values by hand before the list is read.
    back.settings->SetNumber(kSpotPoolFillKey, 6);
    ASSERT_TRUE(back.results->GetList(0xFEDCBA9876543210ull, out, 6));
    EXPECT_EQ(std::vector<int32_t>(out, out + 6), values);
}

TEST(SpotResults, APoolCountAboveThePoolFailsTheSection) {
    SpotTable t;
    qvStore store;
    store.begin_write(0);
    t.results->savedPoolCount = 0;  // records only, then a hostile count
    t.results->Write(store);
    // Takes off the 4-byte pool count just written and moves the position back with the size, so
    // the count pushed next lands in its place, one above the limit.
    store.size -= 4;
    store.position = store.size;
    store.push_uint(kSpotPoolSize + 1);
    store.begin_read();
    ScopedLogCapture capture(g_gameLibrary);
    SpotTable back;
    EXPECT_FALSE(back.results->Read(store));
    EXPECT_TRUE(capture.channel.Contains("kSpotPoolSize"));
}

}  // namespace
