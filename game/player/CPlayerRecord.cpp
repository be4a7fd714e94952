/*
 * Changes a player's identity and balances, and carries them to and from the first section of the
 * player image. The Set methods and Create store into a cell or plain field first and notify
 * afterwards, so a listener that reads back sees the new value. Reset, AddDistance and
 * PlayMoneySound change the record without a notification. A playerId of -1 marks an empty record:
 * Reset sets it and Create insists on it, while SetIdentity overwrites a record in either state.
 * Write and Read move the same fields in the same order and must stay in step, because the stream
 * carries no field names.
 */
#include "player/CPlayerRecord.h"

#include <cstring>

#include "audio/FlashSounds.h"
#include "player/PlayerCountry.h"
#include "player/CPlayerGarage.h"
#include "player/PlayerStore.h"

namespace {
// Clearing the field first leaves zeros behind a shorter name, so no bytes of the former one reach
// the save; a null name gives an empty field. A 40-character name is cut to its first 32.
void CopyName(char (&field)[kPlayerNameSize], const char* name) {
    memset(field, 0, sizeof field);
    if (name) {
        memcpy(field, name, strnlen(name, sizeof field));  // a full field keeps no terminator
    }
}
}  // namespace

void CPlayerRecord::Reset() {
    playerId = -1;
    memset(created, 0, sizeof created);
    moneyCell.Clear();
    couponsCell.Clear();
    pendingCell.Clear();
    counterTime = -1.0f;
    currentCarIndex = 0;
    progressState = 0;
    progressState2 = 0;
    houseKey.Clear();
    memset(profileName, 0, sizeof profileName);
    extra = 0;
    countryCell.Clear();
    floatCell.Clear();
    memset(text16, 0, sizeof text16);
    distanceCell.Clear();
    flag = 0;
}

void CPlayerRecord::SetMoney(int32_t amount) {
    moneyCell.SetInt(0, amount < 0 ? 0 : amount);
    Notify(0);
}

void CPlayerRecord::SetCoupons(int32_t count) {
    couponsCell.SetInt(0, count);
    Notify(0);
}

void CPlayerRecord::SetPending(int32_t amount) {
    pendingCell.SetInt(0, amount);
    Notify(0);
}

void CPlayerRecord::SetHouse(const CPlayerGarage& garage, uint64_t key) {
    // A key the garage does not own leaves the former house in place.
    if (garage.OwnsHouse(key)) {
        houseKey.Set64(key);
    }
    Notify(1);
}

void CPlayerRecord::AddDistance(float km) { distanceCell.AddFloat(0, km); }

bool CPlayerRecord::Create(int32_t id, int32_t money, int32_t coupons, uint16_t currentCar, const char* name,
                           const int32_t (&createdWords)[kPlayerCreatedWords]) {
    if (playerId != -1) {
        return false;
    }
    playerId = id;
    moneyCell.SetInt(0, money);
    couponsCell.SetInt(0, coupons);
    currentCarIndex = currentCar;
    CopyName(profileName, name);
    extra = 0;
    memcpy(created, createdWords, sizeof created);
    countryCell.SetInt(0, GetCountryNumber());
    floatCell.SetFloat(0, 0.0f);
    Notify(0);
    return true;
}

void CPlayerRecord::SetIdentity(int32_t id, const char* name, const int32_t (&createdWords)[kPlayerCreatedWords]) {
    playerId = id;
    CopyName(profileName, name);
    memcpy(created, createdWords, sizeof created);
    countryCell.SetInt(0, GetCountryNumber());
    floatCell.SetFloat(0, 0.0f);
    Notify(0);
}

void CPlayerRecord::SetName(const char* name) {
    CopyName(profileName, name);
    Notify(0);
}

void CPlayerRecord::SetCurrentCar(uint16_t index) {
    currentCarIndex = index;
    Notify(0);
}

void CPlayerRecord::PlayMoneySound() {
    FlashSounds& sounds = GetFlashSounds();
    sounds.StopFrontEndSound("money", 0.0f);
    sounds.PlayFrontEndSound("money_up:money", false);
    counterTime = 1.0f;
}

void CPlayerRecord::Write(qvStore& store, uint16_t selectedPlace) const {
    store.push_uint(static_cast<uint32_t>(playerId));
    PlayerStorePushBuffer(store, profileName, kPlayerNameSize);
    // The pending part of a money change is committed with the money; neither goes below 0.
    const int64_t total = int64_t{GetMoney()} + GetPending();
    // The sum goes into a cell of its own, so saving changes neither the live money nor the
    // pending amount. Money 500 with pending -700 totals -200 and is stored as 0; the 64-bit sum
    // lets INT32_MAX plus 10 be capped at INT32_MAX instead of overflowing.
    CCipherCell committed;
    committed.SetInt(0, total < 0 ? 0 : total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total));
    PlayerStorePushCellWords(store, committed);
    PlayerStorePushCellWords(store, couponsCell);
    PlayerStorePushCellWords(store, distanceCell);
    store.push_ushort(currentCarIndex == kGarageSpecialPlace ? selectedPlace : currentCarIndex);
    store.push_uint(static_cast<uint32_t>(created[0]));
    PlayerStorePushCellWords(store, houseKey);
    store.push_uint(static_cast<uint32_t>(extra));
    store.push_uint(static_cast<uint32_t>(progressState));
    store.push_uint(static_cast<uint32_t>(progressState2));
    store.push_int(flag);
    PlayerStorePushText(store, text16, kPlayerText16Size);
}

bool CPlayerRecord::Read(qvStore& store) {
    playerId = static_cast<int32_t>(store.pop_uint());
    PlayerStorePopBuffer(store, profileName, kPlayerNameSize);
    PlayerStorePopCellWords(store, moneyCell);
    PlayerStorePopCellWords(store, couponsCell);
    PlayerStorePopCellWords(store, distanceCell);
    currentCarIndex = store.pop_ushort();
    store.pop_uint();  // created[0] is kept in memory only
    PlayerStorePopCellWords(store, houseKey);
    extra = static_cast<int32_t>(store.pop_uint());
    progressState = static_cast<int32_t>(store.pop_uint());
    progressState2 = static_cast<int32_t>(store.pop_uint());
    // A stored value other than 0 becomes 1.
    flag = store.pop_int() != 0 ? 1 : 0;
    PlayerStorePopBuffer(store, text16, kPlayerText16Size);
    // Listeners are told even when the store ran short, so the return value alone says whether the
    // fields were all there.
    Notify(0);
    return !store.has_error();
}
