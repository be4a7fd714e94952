#pragma once
// The car information sheet of the dealer, garage, showroom and market screens: the car's data in
// metric and imperial units and four ratings, written into the owner's movie as "/:" variables. The
// upgrade sheet writes the "_upg" names with the planned upgrade applied.

#include <cstdint>

#include "qvFlash/qvFlash.h"

struct GDatabaseCarSheet;
class CPlayerCarSlot;

constexpr float kSheetKmToMiles = 0.62150407f;
constexpr float kSheetNmToLbFt = 0.7374632f;
constexpr double kSheetKgToLb = 2.2046226218487757;
constexpr int32_t kSheetUpgradeStages = 3;
constexpr uint64_t kSheetNoWindowsBody = 77678427;  // body type text id of the cars without windows
constexpr uint64_t kSheetSpeedText = 62245810;      // the top speed, with the "SPEED" variable

// A planned or fitted upgrade: percentages added to the car's figures and the figures of its stage.
struct CarSheetUpgrade {
    int32_t stage = 0;  // 1 to 3; other values keep the car's own acceleration and handling
    float massPercent = 0.0f;
    float powerPercent = 0.0f;
    float speedPercent = 0.0f;
    float stageZeroTo100[kSheetUpgradeStages] = {};
    float stageHandling[kSheetUpgradeStages] = {};
};

// Who shows the sheet: its movie, the car's garage entry (null for a car on sale) and its upgrade.
struct CarSheetOwner {
    qvFlashHandle player = nullptr;
    const CPlayerCarSlot* slot = nullptr;
    int32_t upgradeLevel = -1;  // -1: unset
    const CarSheetUpgrade* upgrade = nullptr;
};

// Ratings 0 to 100.
float CarAccelerationRating(float zeroTo100Seconds);
float CarSpeedRating(float topSpeedKmh);
float CarHandlingRating(float handling);
float CarBrakingRating(float brakingDistance);
bool IsSheetSpecialVehicle(int32_t vehicleId);  // the vehicles whose ratings are all 0

// "--" for a zero price; the tenfold rule of the database for large prices unless its price mode is 1.
void FormatSheetPrice(char* out, size_t size, float price, int32_t priceMode);

// Writes the sheet of a decoded car (null: the market place of motorbikes, which has no record).
void UpdateCarSheet(const CarSheetOwner& owner, const GDatabaseCarSheet* car, bool upgrade);
// The same for a row of the car table, through the database service.
void UpdateCarSheetOfRow(const CarSheetOwner& owner, const uint8_t* carRow, bool upgrade);

// The group label of "<clip>/group" and the four rating gauges read back from the movie.
void ShowRatingGauges(qvFlashHandle player, const char* clipPath, const char* groupLabel);
