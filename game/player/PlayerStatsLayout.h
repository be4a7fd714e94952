#pragma once
// The layout of the statistics record's enciphered area: byte offsets from the area's first byte.
// Code outside the player data that counts into the record (police fines and arrests, club games)
// adds to these words in place through `dbAddCipheredValue` over the whole area
// (`CPlayerStats::CipherRecord`), so these offsets are the contract between them.

#include <cstdint>

constexpr uint32_t kStatsAreaSize = 432;
constexpr int32_t kStatsBrands = 9;
constexpr int32_t kStatsMoneyCategories = 17;
constexpr int32_t kStatsLevels = 6;
constexpr int32_t kStatsChallengePairs = 4;

constexpr uint32_t kStatsMarketBought = 0;
constexpr uint32_t kStatsMarketBoughtTwoWheeler = 4;
constexpr uint32_t kStatsDealerBought = 8;
constexpr uint32_t kStatsDealerBoughtTwoWheeler = 12;
constexpr uint32_t kStatsMarketSold = 16;
constexpr uint32_t kStatsMarketSoldTwoWheeler = 20;
constexpr uint32_t kStatsDealerSold = 24;
constexpr uint32_t kStatsDealerSoldTwoWheeler = 28;
constexpr uint32_t kStatsBrandBought = 32;  // 9 words
constexpr uint32_t kStatsEarned = 68;       // 17 words, by money category
constexpr uint32_t kStatsSpent = 136;       // 17 words, by money category
constexpr uint32_t kStatsCouponsEarned = 204;
constexpr uint32_t kStatsCouponsSpent = 208;
constexpr uint32_t kStatsArrests = 212;
constexpr uint32_t kStatsRentals = 216;
constexpr uint32_t kStatsOptionBought = 220;
constexpr uint32_t kStatsOptionBoughtTwoWheeler = 224;
constexpr uint32_t kStatsPaintJobs = 228;
constexpr uint32_t kStatsPaintJobsTwoWheeler = 232;
constexpr uint32_t kStatsHousesBought = 236;
constexpr uint32_t kStatsHousesSold = 240;
constexpr uint32_t kStatsCouponPurchases = 244;
constexpr uint32_t kStatsPlayTimeAll = 248;    // double
constexpr uint32_t kStatsPlayTimeLevel = 256;  // 6 doubles
constexpr uint32_t kStatsPlayTimeFreeRide = 304;
constexpr uint32_t kStatsPlayTimeMission = 312;
constexpr uint32_t kStatsPlayTimeModeTwoWheeler = 320;
constexpr uint32_t kStatsPlayTimeModeCar = 328;
constexpr uint32_t kStatsTopSpeed = 336;  // float, metres per second
constexpr uint32_t kStatsTopSpeedCar = 340;
constexpr uint32_t kStatsLongestFreeDrive = 344;  // float, kilometres
constexpr uint32_t kStatsPerfectMissions = 348;
constexpr uint32_t kStatsClubCountA = 352;
constexpr uint32_t kStatsClubCountB = 356;
constexpr uint32_t kStatsDistanceCar = 360;          // float, kilometres
constexpr uint32_t kStatsDistanceTwoWheeler = 364;   // float, kilometres
constexpr uint32_t kStatsCountC = 368;
constexpr uint32_t kStatsCountD = 372;
constexpr uint32_t kStatsChallengeWon = 376;  // pair p: won at 376 + 8p, lost 4 bytes after
constexpr uint32_t kStatsChallengeLost = 380;
constexpr uint32_t kStatsClubMatchValue = 408;
constexpr uint32_t kStatsClubMatchCount = 412;
constexpr uint32_t kStatsAcceptedCount = 416;
constexpr uint32_t kStatsPendingCount = 420;
constexpr uint32_t kStatsMissionsSucceeded = 424;
constexpr uint32_t kStatsMissionsFailed = 428;

// Money categories the game counts under.
constexpr int32_t kMoneyCategoryNone = -1;
constexpr int32_t kMoneyCategoryCar = 0;
constexpr int32_t kMoneyCategoryTwoWheeler = 1;
constexpr int32_t kMoneyCategoryCarOption = 8;
constexpr int32_t kMoneyCategoryTwoWheelerOption = 9;
constexpr int32_t kMoneyCategoryRental = 10;
constexpr int32_t kMoneyCategoryPaint = 11;
constexpr int32_t kMoneyCategoryPaintTwoWheeler = 12;
constexpr int32_t kMoneyCategoryFine = 13;
constexpr int32_t kMoneyCategoryHouse = 14;
