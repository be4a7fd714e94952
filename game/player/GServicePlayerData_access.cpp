// The player-data service's accessors: the per-frame calls it hands to its player object, the block
// getters, the forwarded garage transactions, the options record, the online and hardcore switches and
// the current-car look-ups.

#include <cstring>

#include "frame/GGameLibrary.h"
#include "player/GServicePlayerData.h"
#include "qvSys/qvSysLog.h"

namespace {
// Gives the rest of the game one point of access to the player data. Most calls test playerObject
// and pass straight through to it, while the account texts and the online and hardcore switches
// are kept in the service itself. Without a player object a forwarded call gives null or false, or
// does nothing. The hooks are one shared table, set through SetHooks and read through GetHooks,
// and each hook used here is tested before it is called.
GPlayerDataHooks g_hooks;

// Copies at most size characters, then forces the last one to the terminator.
void CopyAccountText(char* field, size_t size, const char* text) {
    // strncpy fills the rest of the field with zeros, so a short text leaves nothing of a longer
    // one behind it, and a null text clears the field. With a size of 8 and a text of 10 letters,
    // 8 are copied and the eighth is then overwritten, which keeps 7.
    strncpy(field, text ? text : "", size);
    field[size - 1] = '\0';
}
}  // namespace

// The whole table is replaced: a hook left empty in the new one is off from then on, even if the
// old table had it.
void GServicePlayerData::SetHooks(const GPlayerDataHooks& hooks) { g_hooks = hooks; }
const GPlayerDataHooks& GServicePlayerData::GetHooks() { return g_hooks; }

void GServicePlayerData::Start() {
    if (playerToSave) {
        playerToSave->Start();
    }
}

void GServicePlayerData::Update(float dt, float t) {
    if (playerObject) {
        playerObject->Update(dt, t);
    }
}

void GServicePlayerData::Draw() {
    if (playerObject) {
        playerObject->Draw();
    }
}

bool GServicePlayerData::HasValue() { return playerObject && playerObject->profileReady && playerObject->IsIdle(); }

// Callers expect a player object; before Init they get null and a logged error instead of a fault.
#define PLAYER_BLOCK_GETTER(Type, Name, Part)                                                       \
    Type* GServicePlayerData::Name() {                                                              \
        QV_GUARD_RET(g_gameLibrary, playerObject != nullptr, nullptr,                               \
                     "GServicePlayerData::" #Name ": no player object before Init");                 \
        return playerObject->Part();                                                                \
    }
// The second argument is the getter's name on the service, the third the player object's method
// behind it. The two often differ: GetShopStock hands out the rare car offers and GetClubData the
// event lists.
PLAYER_BLOCK_GETTER(CPlayerRecord, GetPlayerRecord, GetPlayerRecord)
PLAYER_BLOCK_GETTER(CRareCarOffers, GetShopStock, GetRareCarOffers)
PLAYER_BLOCK_GETTER(CPlayerGarage, GetGarage, GetGarage)
PLAYER_BLOCK_GETTER(CMarketAdList, GetTradeListings, GetMarketAdverts)
PLAYER_BLOCK_GETTER(CSpotResults, GetChallengeRecords, GetSpotResults)
PLAYER_BLOCK_GETTER(CPlayerNewsList, GetNewsAndMail, GetNewsList)
PLAYER_BLOCK_GETTER(CPlayerEventQueue, GetClubData, GetEventLists)
PLAYER_BLOCK_GETTER(CPlayerMissionStates, GetMissionRecords, GetStateTable)
PLAYER_BLOCK_GETTER(CDiscoveredSpots, GetSpotRecord, GetDiscoveredSpots)
PLAYER_BLOCK_GETTER(MngAchievements, GetUnlockFlags, GetAchievements)
PLAYER_BLOCK_GETTER(CPlayerStats, GetValues, GetStatistics)
#undef PLAYER_BLOCK_GETTER

CBoughtClothes* GServicePlayerData::GetAvatarData() { return playerObject ? playerObject->GetBoughtClothes() : nullptr; }

bool GServicePlayerData::BuyCar(int32_t placeIndex, int32_t vehicle, int32_t link0, int32_t link5, int32_t link6) {
    QV_GUARD_RET(g_gameLibrary, playerObject != nullptr, false, "GServicePlayerData::BuyCar: no player object");
    return playerObject->BuyCar(placeIndex, vehicle, link0, link5, link6);
}

bool GServicePlayerData::SellCar(int32_t serial) {
    QV_GUARD_RET(g_gameLibrary, playerObject != nullptr, false, "GServicePlayerData::SellCar: no player object");
    return playerObject->SellCar(serial);
}

bool GServicePlayerData::SwapGarageCars(int32_t a, int32_t b, uint64_t house) {
    QV_GUARD_RET(g_gameLibrary, playerObject != nullptr, false,
                 "GServicePlayerData::SwapGarageCars: no player object");
    return playerObject->SwapGarageCars(a, b, house);
}

bool GServicePlayerData::BuyCarOption(const CCarOptionRecord* option, int32_t choice) {
    QV_GUARD_RET(g_gameLibrary, playerObject != nullptr, false, "GServicePlayerData::BuyCarOption: no player object");
    return playerObject->BuyCarOption(option, choice);
}

void GServicePlayerData::SetNickname(const char* text) {
    CopyAccountText(options.nickname, sizeof options.nickname, text);
}

void GServicePlayerData::SetEmail(const char* text) { CopyAccountText(options.email, sizeof options.email, text); }

void GServicePlayerData::SetPassword(const char* text) {
    CopyAccountText(options.password, sizeof options.password, text);
}

void GServicePlayerData::GetOptions(GPlayerOptions* destination) const {
    if (destination) {
        memcpy(destination, &options, sizeof options);
    }
}

void GServicePlayerData::SetOnline(bool value) {
    if (value == online) {
        return;
    }
    // Stored before Notify, so code that Notify reaches finds the new value. Setting the same
    // value again returns above and notifies nobody.
    online = value;
    Notify(0);
}

void GServicePlayerData::SetHardcoreMode(bool value) {
    hardcoreMode = value;
    // Runs at each call with true, even when the mode was already on. Switching the mode off does
    // not call the hook.
    if (value && g_hooks.bindAchievements && playerObject) {
        g_hooks.bindAchievements(playerObject->GetAchievements());
    }
}

bool GServicePlayerData::CanAutoConnectFreeRide() const {
    constexpr int32_t kAutoConnectFlag = 0;
    // A missing autoConnectFreeRide or onlineConnection hook means no, but a missing backToLogin
    // hook counts as not going back to the login.
    return online && g_hooks.autoConnectFreeRide && g_hooks.autoConnectFreeRide() &&
           !(g_hooks.backToLogin && g_hooks.backToLogin()) && g_hooks.onlineConnection &&
           g_hooks.onlineConnection() != 0 && options.onlineOptions[kAutoConnectFlag] != 0;
}

CPlayerCarSlot* GServicePlayerData::GetCurrentCarSlotIfUsed() {
    QV_GUARD_RET(g_gameLibrary, playerObject != nullptr, nullptr,
                 "GServicePlayerData::GetCurrentCarSlotIfUsed: no player object");
    const uint16_t index = playerObject->GetPlayerRecord()->currentCarIndex;
    // The index comes from the player record, so it is checked before it is used on the places.
    QV_GUARD_RET(g_gameLibrary, index < kGarageSlotCount, nullptr,
                 "GServicePlayerData::GetCurrentCarSlotIfUsed: car index %u beyond kGarageSlotCount = %d", index,
                 kGarageSlotCount);
    CPlayerCarSlot& slot = playerObject->GetGarage()->places[index].slot;
    return slot.IsUsed() ? &slot : nullptr;
}

void GServicePlayerData::SelectCarSlot(const CPlayerCarSlot* slot) {
    QV_GUARD_VOID(g_gameLibrary, playerObject != nullptr && slot != nullptr,
                  "GServicePlayerData::SelectCarSlot: no player object or no slot");
    // The car is looked up by its serial, not by its address, so slot may be a copy held outside
    // the garage.
    playerObject->SetCurrentCar(static_cast<uint16_t>(playerObject->GetGarage()->FindPlaceBySerial(slot->serial)));
}

bool GServicePlayerData::IsRoadUnlocked(const CPlayerData* data, int32_t lockGroup) {
    if (lockGroup == 0) {
        return true;
    }
    if (!data || lockGroup < 1 || lockGroup > 2) {
        return false;
    }
    // Group 0 is open to everyone, even without player data. Groups 1 and 2 use entries 0 and 1 of
    // the table.
    return data->roadGroupUnlocked[lockGroup - 1] != 0;
}
