#pragma once
// Small pieces of the player data that serve other subsystems: the player summary the online
// services send with the player's profile (best cars, balances, current car, discovery counts), the
// top-four lists it is built from, and the text helpers of the result and offer screens.

#include <cstddef>
#include <cstdint>

#include "qvStore/qvStore.h"

class CPlayerData;
struct CDiscoveryWorld;

constexpr int32_t kTopFourEntries = 4;
constexpr double kTopFourLargestFloat = 3.4028234663852886e38;
constexpr uint64_t kCarModelTextId = 5485604;
constexpr int32_t kCarModelMessageMs = 10000;

class CTopFour {
public:
    void Init(bool keepLargestValues);
    // Takes the place of the weakest entry when the value is strictly better.
    void Offer(int32_t id, int32_t extra, double value);

    int32_t ids[kTopFourEntries] = {};
    double values[kTopFourEntries] = {};
    int32_t extras[kTopFourEntries] = {};
    uint8_t keepLargest = 1;
};

// The summary of the player's career; the discovery counts read the world's spots (none: 0).
void WritePlayerSummary(qvStore& store, const CPlayerData& player, const CDiscoveryWorld* world);

enum ResultKind : int32_t { kResultTime = 0, kResultNumber = 1, kResultPlacing = 3 };
// "1'02\"50" for a time, "%.2f" for a number, "1st" to "10th" for a placing; "-" for nothing.
void FormatResult(char* buffer, size_t size, int32_t kind, float value);

constexpr size_t kTimeLeftTextSize = 16;
// An offer's closing time and the split time left with its text.
struct COfferTimeLeft {
    uint32_t closingTime = 0;  // seconds; 0: no closing time
    int16_t days = 0;
    uint8_t hours = 0;
    uint8_t minutes = 0;
    uint8_t seconds = 0;
    char text[kTimeLeftTextSize] = {};
};
void FormatTimeLeft(COfferTimeLeft& offer, uint32_t now);

int32_t CombineResultKinds(int32_t a, int32_t b);

// The car's model name through the message display, while the localiser and the display exist.
struct CarModelMessage {
    void (*setVariable)(const char* name, const char* value) = nullptr;
    void (*clearVariables)() = nullptr;
    void (*show)(uint64_t textId, int32_t milliseconds) = nullptr;
};
void SetCarModelMessage(const CarModelMessage& message);
// False while the localiser or the message display is missing.
bool ShowCarModel(int32_t carId);
