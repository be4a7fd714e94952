#pragma once
// The player's identity and balances, the first part of the player object. Money, coupons, pending
// money, the house key, country, a float value and the total distance live in enciphered cells;
// the rest is plain. Every setter tells the record's listeners (argument 0, 1 for a house change).

#include <cstdint>

#include "frame/CNotifier.h"
#include "player/CCipherArea.h"
#include "qvStore/qvStore.h"

constexpr int32_t kPlayerNameSize = 32;
constexpr int32_t kPlayerText16Size = 16;
constexpr int32_t kPlayerCreatedWords = 3;

class CPlayerGarage;

class CPlayerRecord : public CNotifier {
public:
    // A record has a value once it has a player id.
    bool HasValue() override { return playerId != -1; }

    void Reset();
    void SetMoney(int32_t amount);  // a negative amount stores 0
    int32_t GetMoney() const { return moneyCell.GetInt(0); }
    void SetCoupons(int32_t count);
    int32_t GetCoupons() const { return couponsCell.GetInt(0); }
    int32_t GetPending() const { return pendingCell.GetInt(0); }
    void SetPending(int32_t amount);
    float GetFloatValue() const { return floatCell.GetFloat(0); }
    int32_t GetCountry() const { return countryCell.GetInt(0); }
    uint64_t GetHouse() const { return houseKey.Get64(); }
    // Takes the key only when the garage has a place of that house; tells listeners (1) in any case.
    void SetHouse(const CPlayerGarage& garage, uint64_t key);
    void AddDistance(float km);
    float GetDistance() const { return distanceCell.GetFloat(0); }
    // Only while the record has no player id; false otherwise, nothing changed.
    bool Create(int32_t id, int32_t money, int32_t coupons, uint16_t currentCar, const char* name,
                const int32_t (&createdWords)[kPlayerCreatedWords]);
    void SetIdentity(int32_t id, const char* name, const int32_t (&createdWords)[kPlayerCreatedWords]);
    void SetName(const char* name);
    void SetCurrentCar(uint16_t index);
    // The money sound of the menus, restarted; the money counter starts its animation.
    void PlayMoneySound();

    // The saved current place: the garage's selection stands in for the temporary place 640.
    void Write(qvStore& store, uint16_t selectedPlace) const;
    bool Read(qvStore& store);

    int32_t playerId = -1;
    int32_t created[kPlayerCreatedWords] = {};
    CCipherCell moneyCell;
    CCipherCell couponsCell;
    CCipherCell pendingCell;
    float counterTime = -1.0f;
    uint16_t currentCarIndex = 0;
    int32_t progressState = 0;
    int32_t progressState2 = 0;
    CCipherCell houseKey;
    char profileName[kPlayerNameSize] = {};
    int32_t extra = 0;
    CCipherCell countryCell;
    CCipherCell floatCell;
    char text16[kPlayerText16Size] = {};
    CCipherCell distanceCell;
    uint8_t flag = 0;
};
