#pragma once
// The rare cars dealers offer on a rotating basis. Every vehicle rarer than 1.0 is drawn from the
// player's own generator: a draw seed, saved with the player, reproduces the same offers after a
// load. A drawn car gets its colour, colour variant and rim choices from the same generator. The
// player may ask to be told about one car (the wanted car): when it is drawn a news record says so.

#include <cstdint>

#include "frame/CNotifier.h"
#include "frame/GameModeNames.h"
#include "qvStore/qvStore.h"

constexpr int32_t kRareCarOfferCount = 64;
constexpr uint32_t kRareCarStartSeed = 12345;
constexpr int32_t kRareCarChoices = 3;
constexpr int32_t kGameModeShop = GAME_MODE_SHOP;
constexpr uint32_t kDefaultRareCarRotationMs = 60u * 60u * 1000u;  // one hour of play

struct CRareCarOffer {
    int32_t vehicle = 0;
    bool present = false;
    int32_t choices[kRareCarChoices] = {};  // colour, colour variant, rim
};

class CPlayerNewsList;

class CRareCarOffers : public CNotifier {
public:
    bool HasValue() override { return true; }
    void Reset() { ResetRareCars(); }

    // The rarity of a vehicle row (1.0: a common car, never drawn).
    static float Rarity(const uint8_t* car);
    uint32_t NextRandom();

    bool DrawRareCar(int32_t vehicle, bool forced);
    void DrawRareCars(bool keepSeed);
    void OfferAllRareCars();
    bool IsRareCar(int32_t vehicle) const;
    void CheckRareCarRotation();
    void ResetRareCars();
    // Three choices from the generator, each (next value) mod its count; a count too small leaves
    // its choice as it was.
    void RandomVariant(int32_t vehicle, int32_t (&choices)[kRareCarChoices]);

    bool SetWantedCar(int32_t vehicle);
    bool ClearWantedCar(int32_t vehicle);
    bool HasWantedCar() const { return wantedCar != 0; }
    bool IsWantedCar(int32_t vehicle) const { return wantedCar == vehicle; }
    int32_t FindOffer(int32_t vehicle) const;
    bool RemoveOffer(int32_t vehicle);
    int32_t GetOfferColour(int32_t vehicle) const { return OfferChoice(vehicle, 0); }
    int32_t GetOfferColourVariant(int32_t vehicle) const { return OfferChoice(vehicle, 1); }
    int32_t GetOfferRim(int32_t vehicle) const { return OfferChoice(vehicle, 2); }
    bool IsCarAvailable(int32_t vehicle) const;
    // The next vehicle of the table from position on whose rarity is not 1.0 (position after it);
    // none: position -1 and 0.
    static int32_t NextRareCar(int32_t& position);

    // The words the player image carries: draw seed, play time so far, last drawn car, wanted car.
    void WriteRareCars(qvStore& store) const;
    bool RestoreRareCars(qvStore& store);

    int32_t wantedCar = 0;
    CRareCarOffer offers[kRareCarOfferCount];
    uint32_t playTime = 0;
    int32_t lastDrawnCar = 0;
    uint32_t rotationStart = 0;
    bool forced = false;
    uint32_t seed = kRareCarStartSeed;
    uint32_t drawSeed = 0;
    CPlayerNewsList* news = nullptr;  // where the wanted car is announced

    // The rotation interval of the offers in milliseconds of play, from the configuration.
    static uint32_t rotationMs;

private:
    int32_t OfferChoice(int32_t vehicle, int32_t choice) const;
    void AnnounceWantedCar(int32_t vehicle);
};

// The milliseconds clock of the rotation (the player data's clock hook, else the system time).
uint32_t RareCarClockMs();
