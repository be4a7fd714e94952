// The statistics record: its counters, the brand and vehicle-class rules on the sample database,
// play times by mode and level, the free-drive record, the reset and the save section.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "PlayerTestSupport.h"
#include "player/CPlayerStats.h"
#include "player/GServicePlayerData.h"
#include "qvSys/qvSysBytes.h"

namespace {

// Feeds events into a statistics record and reads the counters back by their byte offsets in its
// area. The play mode is not an argument of these calls: the fixture installs a hook that returns
// g_mode, so a test sets g_mode before adding distance or play time. Values in the area are stored
// ciphered, so tests read plain ones through the getters and compare raw stored words only when
// checking the save section. Vehicle trades need the sample database and have a fixture of their
// own.
int32_t g_mode = 0;

uint32_t ReadBE32(const uint8_t* p) {
    // Each byte is widened to uint32_t before shifting, since a byte of 0x80 or more shifted by 24
    // would overflow a promoted int.
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

class PlayerStats : public ::testing::Test {
protected:
    void SetUp() override {
        // g_mode outlives a single test, so a mode left by an earlier one is cleared here.
        g_mode = 0;
        GPlayerDataHooks hooks;
        // The lambda reads g_mode at each call, so a test can change the mode midway without
        // installing hooks again.
        hooks.currentMode = [] { return g_mode; };
        GServicePlayerData::SetHooks(hooks);
    }
    // Empty hooks go in afterwards so that later tests do not read the mode from here.
    void TearDown() override { GServicePlayerData::SetHooks({}); }
    CPlayerStats stats;
};

// Summing all categories shows that an amount landed once and nowhere else in the block; the last
// check then pins its place. Categories are 4-byte words, so category 8 lies 32 bytes past the
// start.
TEST_F(PlayerStats, MoneyCategoriesOutsideTheSeventeenAreIgnored) {
    struct Case {
        int32_t category;
        bool counted;
    };
    const Case cases[] = {{-1, false}, {0, true}, {8, true}, {16, true}, {17, false}, {1000, false}};
    for (const Case& c : cases) {
        CPlayerStats fresh;
        fresh.AddEarned(c.category, 250);
        fresh.AddSpent(c.category, 40);
        int32_t earned = 0;
        int32_t spent = 0;
        for (uint32_t i = 0; i < kStatsMoneyCategories; ++i) {
            earned += fresh.GetInt(kStatsEarned + i * 4);
            spent += fresh.GetInt(kStatsSpent + i * 4);
        }
        EXPECT_EQ(earned, c.counted ? 250 : 0) << c.category;
        EXPECT_EQ(spent, c.counted ? 40 : 0) << c.category;
        if (c.counted) {
            EXPECT_EQ(fresh.GetInt(kStatsEarned + static_cast<uint32_t>(c.category) * 4), 250);
        }
    }
}

TEST_F(PlayerStats, NamedCountersAddToTheirWords) {
    struct Case {
        void (*count)(CPlayerStats&);
        uint32_t offset;
    };
    // Challenge counters lie 8 bytes apart by kind. Code A uses the first, code B the one at 8
    // when its last argument is 0 and the one at 16 when it is 3, and code C the one at 24.
    const Case cases[] = {
        {[](CPlayerStats& s) { s.CountArrest(); }, kStatsArrests},
        {[](CPlayerStats& s) { s.CountOptionBought(true); }, kStatsOptionBoughtTwoWheeler},
        {[](CPlayerStats& s) { s.CountOptionBought(false); }, kStatsOptionBought},
        {[](CPlayerStats& s) { s.CountHouseTrade(false); }, kStatsHousesSold},
        {[](CPlayerStats& s) { s.AddClubCount(false); }, kStatsClubCountB},
        {[](CPlayerStats& s) { s.CountMission(true); }, kStatsMissionsSucceeded},
        {[](CPlayerStats& s) { s.CountChallenge(kStatsChallengeCodeA, false, 0); }, kStatsChallengeLost},
        {[](CPlayerStats& s) { s.CountChallenge(kStatsChallengeCodeB, true, 0); }, kStatsChallengeWon + 8},
        {[](CPlayerStats& s) { s.CountChallenge(kStatsChallengeCodeB, true, 3); }, kStatsChallengeWon + 16},
        {[](CPlayerStats& s) { s.CountChallenge(kStatsChallengeCodeC, false, 0); }, kStatsChallengeLost + 24},
    };
    for (const Case& c : cases) {
        CPlayerStats fresh;
        c.count(fresh);
        // Every integer word is scanned, so a call that also touches a second counter fails. The
        // play times are left out because they are doubles.
        for (uint32_t offset = 0; offset < kStatsPlayTimeAll; offset += 4) {
            EXPECT_EQ(fresh.GetInt(offset), offset == c.offset ? 1 : 0) << c.offset << " at " << offset;
        }
        // Starting here also passes over kStatsTopSpeedCar, which is -1 in a fresh record and
        // would fail the check for 0. The two distances are skipped as floats.
        for (uint32_t offset = kStatsPerfectMissions; offset < kStatsAreaSize; offset += 4) {
            const bool floatField = offset == kStatsDistanceCar || offset == kStatsDistanceTwoWheeler;
            if (!floatField) {
                EXPECT_EQ(fresh.GetInt(offset), offset == c.offset ? 1 : 0) << c.offset << " at " << offset;
            }
        }
    }
    CPlayerStats other;
    // A code that is none of the three known ones must add nothing to the challenge counters.
    other.CountChallenge(0xC0C3, true, 0);
    for (uint32_t offset = kStatsChallengeWon; offset < kStatsClubMatchValue; offset += 4) {
        EXPECT_EQ(other.GetInt(offset), 0);
    }
}

// Accepting always adds to the accepted count but lowers the pending count only when it is above
// 0. Trace: accept gives 0 pending and 1 accepted, two additions give 2 pending, and the next
// accept gives 1 and 2.
TEST_F(PlayerStats, AcceptingWithNothingPendingKeepsPendingAtZero) {
    stats.MoveOrAddPending(true);
    EXPECT_EQ(stats.GetInt(kStatsPendingCount), 0);
    EXPECT_EQ(stats.GetInt(kStatsAcceptedCount), 1);
    stats.MoveOrAddPending(false);
    stats.MoveOrAddPending(false);
    stats.MoveOrAddPending(true);
    EXPECT_EQ(stats.GetInt(kStatsPendingCount), 1);
    EXPECT_EQ(stats.GetInt(kStatsAcceptedCount), 2);
}

TEST_F(PlayerStats, AResetLeavesTopSpeedCarMinusOneAndEverythingElseZero) {
    stats.CountArrest();
    stats.AddPlayTime(3.0f);
    stats.AddClubMatch(7, 2);
    stats.freeDriveDistance = 4.0f;
    stats.vehicleClass = kStatsVehicleClassCar;
    stats.Reset(false);
    EXPECT_EQ(stats.freeDriveDistance, 0.0f);
    EXPECT_EQ(stats.vehicleClass, kStatsVehicleClassUnknown);
    // Floats and doubles are checked as integers too, which works because their zero is all zero
    // bits.
    for (uint32_t offset = 0; offset < kStatsAreaSize; offset += 4) {
        EXPECT_EQ(stats.GetInt(offset), offset == kStatsTopSpeedCar ? -1 : 0) << offset;
    }
}

TEST_F(PlayerStats, LeavingFreeRideKeepsTheLongestFreeDrive) {
    stats.vehicleClass = kStatsVehicleClassCar;
    g_mode = kStatsModeFreeRide;
    stats.AddDistance(2.0f);
    stats.AddDistance(1.5f);
    EXPECT_FLOAT_EQ(stats.GetFloat(kStatsLongestFreeDrive), 3.5f);
    g_mode = kStatsModeMission;
    stats.AddDistance(1.0f);
    EXPECT_EQ(stats.freeDriveDistance, 0.0f);
    EXPECT_FLOAT_EQ(stats.GetFloat(kStatsLongestFreeDrive), 3.5f);
    g_mode = kStatsModeFreeRide;
    stats.AddDistance(1.0f);
    EXPECT_FLOAT_EQ(stats.GetFloat(kStatsLongestFreeDrive), 3.5f);
    EXPECT_FLOAT_EQ(stats.GetFloat(kStatsDistanceCar), 5.5f);
    EXPECT_EQ(stats.GetFloat(kStatsDistanceTwoWheeler), 0.0f);
}

TEST_F(PlayerStats, PlayTimeOutsideFreeRideAndMissionsCountsOnlyTotalAndLevel) {
    struct Case {
        int32_t mode;
        int32_t level;
        double freeRide, mission, car, levelTime;
    };
    // Mode 3 is neither free ride nor mission, so it adds no time to the car either. Levels 6 and
    // -1 have no counter: their time is missing from the level times but still counts in the total
    // and the mode. The step of 0.5 is exact in binary, so the results can be compared with
    // EXPECT_EQ.
    const Case cases[] = {
        {3, 2, 0, 0, 0, 0.5},
        {kStatsModeFreeRide, 2, 0.5, 0, 0.5, 0.5},
        {kStatsModeMission, 5, 0, 0.5, 0.5, 0.5},
        {kStatsModeMission, 6, 0, 0.5, 0.5, 0},
        {kStatsModeFreeRide, -1, 0.5, 0, 0.5, 0},
    };
    for (const Case& c : cases) {
        CPlayerStats fresh;
        fresh.vehicleClass = kStatsVehicleClassCar;
        fresh.level = c.level;
        g_mode = c.mode;
        fresh.AddPlayTime(0.5f);
        EXPECT_EQ(fresh.GetDouble(kStatsPlayTimeAll), 0.5);
        double levels = 0.0;
        // Level times are doubles, hence the stride of 8.
        for (uint32_t i = 0; i < kStatsLevels; ++i) {
            levels += fresh.GetDouble(kStatsPlayTimeLevel + i * 8);
        }
        EXPECT_EQ(levels, c.levelTime) << c.mode << "/" << c.level;
        EXPECT_EQ(fresh.GetDouble(kStatsPlayTimeFreeRide), c.freeRide) << c.mode;
        EXPECT_EQ(fresh.GetDouble(kStatsPlayTimeMission), c.mission) << c.mode;
        EXPECT_EQ(fresh.GetDouble(kStatsPlayTimeModeCar), c.car) << c.mode;
        EXPECT_EQ(fresh.GetDouble(kStatsPlayTimeModeTwoWheeler), 0.0) << c.mode;
    }
}

TEST_F(PlayerStats, CountersOutsideThePlayerDataAddInPlaceAtThePublishedOffsets) {
    // dbAddCipheredValue gets the record's own cipher data and an address inside its area, so the
    // getters must decode what it wrote.
    qvXteaBufferRecord record = stats.CipherRecord();
    ASSERT_TRUE(dbAddCipheredValue(record, stats.area + kStatsArrests, 1));
    ASSERT_TRUE(dbAddCipheredValue(record, stats.area + kStatsSpent + kMoneyCategoryFine * 4, 300));
    ASSERT_TRUE(dbAddCipheredValue(record, stats.area + kStatsClubMatchCount, 2));
    EXPECT_EQ(stats.GetInt(kStatsArrests), 1);
    EXPECT_EQ(stats.GetInt(kStatsSpent + kMoneyCategoryFine * 4), 300);
    EXPECT_EQ(stats.GetInt(kStatsClubMatchCount), 2);
    // The top speed is checked to show that the additions left a word they were not given alone.
    EXPECT_EQ(stats.GetInt(kStatsTopSpeedCar), -1);
}

// Every field a distinct value, so that a field read into another place shows.
void FillDistinct(CPlayerStats& stats) {
    for (uint32_t offset = 0; offset < kStatsPlayTimeAll; offset += 4) {
        stats.header.SetInt(stats.area + offset, static_cast<int32_t>(1000 + offset));
    }
    for (uint32_t offset = kStatsPlayTimeAll; offset < kStatsTopSpeed; offset += 8) {
        // AddDouble adds to what is there, so the exact value 0.25 + offset needs a record whose
        // play times are still 0.
        stats.header.AddDouble(stats.area + offset, 0.25 + offset);
    }
    // Float fields get integer patterns as well; the round trip compares bits, so their meaning as
    // numbers does not matter.
    for (uint32_t offset = kStatsTopSpeed; offset < kStatsAreaSize; offset += 4) {
        stats.header.SetInt(stats.area + offset, static_cast<int32_t>(5000 + offset));
    }
}

TEST_F(PlayerStats, TheSectionRoundTripsBitForBitBetweenItsMarkers) {
    FillDistinct(stats);
    qvStore store;
    stats.Write(store);
    ASSERT_EQ(store.has_error(), 0);
    // The section is 432 bytes of fields between two 4-byte markers, which puts the closing marker
    // at 436.
    ASSERT_EQ(store.size, 440);
    EXPECT_EQ(ReadBE32(store.data), 0xC103u);
    EXPECT_EQ(ReadBE32(store.data + 436), 0xC103u);
    // The stored words, not the plain ones: word 0 is the first stored word of the area.
    EXPECT_EQ(ReadBE32(store.data + 4), qvSysReadLE32(stats.area));
    // The tenth double is the mode time of cars (offset 328), the eleventh that of two-wheelers.
    const uint32_t tenth = 4 + 17 * 4 + 9 * 8;
    // The high word of a double goes first. In the area it lies at +4, so the two stored words
    // change places on the way out.
    EXPECT_EQ(ReadBE32(store.data + tenth), qvSysReadLE32(stats.area + kStatsPlayTimeModeCar + 4));
    EXPECT_EQ(ReadBE32(store.data + tenth + 4), qvSysReadLE32(stats.area + kStatsPlayTimeModeCar));
    EXPECT_EQ(ReadBE32(store.data + tenth + 8 + 4), qvSysReadLE32(stats.area + kStatsPlayTimeModeTwoWheeler));

    CPlayerStats back;
    store.set_position(0);
    ASSERT_TRUE(back.Read(store));
    EXPECT_EQ(memcmp(back.area, stats.area, kStatsAreaSize), 0);
    EXPECT_EQ(back.GetDouble(kStatsPlayTimeLevel + 16), 0.25 + kStatsPlayTimeLevel + 16);

    qvStore plain;
    back.WritePlain(plain);
    EXPECT_EQ(ReadBE32(plain.data + 4), 1000u);
    // WritePlain puts out decoded values, 1000 for the first word, and must leave the area itself
    // ciphered as before.
    EXPECT_EQ(memcmp(back.area, stats.area, kStatsAreaSize), 0);
}

TEST_F(PlayerStats, ACutSectionFails) {
    FillDistinct(stats);
    qvStore store;
    stats.Write(store);
    CPlayerStats back;
    qvStore cut;
    // Only 200 of the 440 bytes are offered, so the fields break off and the closing marker is
    // absent.
    cut.set_external_buffer(store.data, 200);
    cut.set_position(0);
    EXPECT_FALSE(back.Read(cut));
}

// The sample database with the first brand's name text renamed to one of the counted brands.
class PlayerStatsOnSampleData : public player_test::SampleDatabaseTest {
protected:
    std::string SourceFolder() override {
        const std::filesystem::path copy = std::filesystem::path(DataRoot()) / "../dbsources";
        // A copy from an earlier run has to go first, as filesystem::copy reports an error for
        // files that already exist.
        std::filesystem::remove_all(copy);
        std::filesystem::copy(player_test::kSampleDatabase, copy, std::filesystem::copy_options::recursive);
        // The name is replaced in the brand table and in both language files, so that the table
        // still refers to a text that exists in each.
        for (const char* file : {"MRV_Brands.db", "us/MRV_Brands.us", "fr/MRV_Brands.fr"}) {
            const std::filesystem::path path = copy / file;
            std::ifstream in(path);
            std::stringstream text;
            text << in.rdbuf();
            // The whole text is in memory before the ofstream below truncates the same file.
            std::string s = text.str();
            const size_t at = s.find("3001");
            // Only the first occurrence is replaced; a file without it is written back unchanged.
            if (at != std::string::npos) {
                s.replace(at, 4, "76800264");
            }
            std::ofstream(path) << s;
        }
        return copy.string();
    }
    void SetUp() override {
        SampleDatabaseTest::SetUp();
        GServicePlayerData::SetHooks({});
    }
    void TearDown() override { SampleDatabaseTest::TearDown(); }
    CPlayerStats stats;
};

// The second argument chooses market over dealer, and two-wheelers have counters of their own. A
// vehicle missing from the database, or a trade kind of 2, counts nowhere, so the dealer and brand
// totals stay at 1.
TEST_F(PlayerStatsOnSampleData, PurchasesAndSalesCountByPlaceClassAndBrand) {
    stats.CountVehicleTrade(101, false, kStatsTradePurchase);  // brand renamed to 76800264
    EXPECT_EQ(stats.GetInt(kStatsDealerBought), 1);
    EXPECT_EQ(stats.GetInt(kStatsBrandBought + 7 * 4), 1);
    stats.CountVehicleTrade(201, true, kStatsTradePurchase);  // another brand: not counted by brand
    EXPECT_EQ(stats.GetInt(kStatsMarketBought), 1);
    stats.CountVehicleTrade(202, true, kStatsTradeSale);  // a two-wheeler
    EXPECT_EQ(stats.GetInt(kStatsMarketSoldTwoWheeler), 1);
    stats.CountVehicleTrade(998, false, kStatsTradePurchase);  // missing
    stats.CountVehicleTrade(101, false, 2);
    int32_t brands = 0;
    for (uint32_t i = 0; i < kStatsBrands; ++i) {
        brands += stats.GetInt(kStatsBrandBought + i * 4);
    }
    EXPECT_EQ(brands, 1);
    EXPECT_EQ(stats.GetInt(kStatsDealerBought), 1);
    // The market sale of 202 went to the two-wheeler counter, so kStatsMarketSold is still 0.
    EXPECT_EQ(stats.GetInt(kStatsDealerSold) + stats.GetInt(kStatsMarketSold) + stats.GetInt(kStatsDealerSoldTwoWheeler),
              0);
    // A brand outside the counted list gives -1; the renamed 76800264 sits at index 7, as the
    // first purchase showed.
    EXPECT_EQ(StatsBrandIndex(73900264), 0);
    EXPECT_EQ(StatsBrandIndex(77800264), 8);
    EXPECT_EQ(StatsBrandIndex(3011), -1);
}

}  // namespace
