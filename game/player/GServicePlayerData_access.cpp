// The player-data service's accessors: the per-frame calls it hands to its player object, the block
// getters, the forwarded garage transactions, the options record, the online and hardcore switches and
// the current-car look-ups.

#include <cstring>

#include "frame/GGameLibrary.h"
#include "player/GServicePlayerData.h"
#include "qvSys/qvSysLog.h"

namespace {
GPlayerDataHooks g_hooks;

// Copies at most size characters, then forces the last one to the terminator.
void CopyAccountText(char* field, size_t size, const char* text) {
    strncpy(field, text ? text : "", size);
    field[size - 1] = '\0';
}
}  // namespace

void GServicePlayerData::SetHooks(const GPlayerDataHooks& hooks) { g_hooks = hooks; }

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

bool GServicePlayerData::HasValue() { return playerObject && playerObject->IsReady(); }

// Callers expect a player object; before Init they get null and a logged error instead of a fault.
#define PLAYER_BLOCK_GETTER(Type, Name)                                                             \
    Type* GServicePlayerData::Name() {                                                              \
        QV_GUARD_RET(g_gameLibrary, playerObject != nullptr, nullptr,                               \
                     "GServicePlayerData::" #Name ": no player object before Init");                 \
        return playerObject->Name();                                                                \
    }
PLAYER_BLOCK_GETTER(CPlayerRecord, GetPlayerRecord)
PLAYER_BLOCK_GETTER(CShopStock, GetShopStock)
PLAYER_BLOCK_GETTER(CPlayerGarage, GetGarage)
PLAYER_BLOCK_GETTER(CTradeListings, GetTradeListings)
PLAYER_BLOCK_GETTER(CChallengeRecords, GetChallengeRecords)
PLAYER_BLOCK_GETTER(CNewsAndMail, GetNewsAndMail)
PLAYER_BLOCK_GETTER(CClubData, GetClubData)
PLAYER_BLOCK_GETTER(CMissionRecords, GetMissionRecords)
PLAYER_BLOCK_GETTER(CSpotRecord, GetSpotRecord)
PLAYER_BLOCK_GETTER(CUnlockFlags, GetUnlockFlags)
PLAYER_BLOCK_GETTER(CPlayerValues, GetValues)
#undef PLAYER_BLOCK_GETTER

CAvatarData* GServicePlayerData::GetAvatarData() { return playerObject ? playerObject->GetAvatarData() : nullptr; }

bool GServicePlayerData::BuyCar(int32_t slotIndex, const CCarPurchase& purchase) {
    QV_GUARD_RET(g_gameLibrary, playerObject != nullptr, false, "GServicePlayerData::BuyCar: no player object");
    return playerObject->BuyCar(slotIndex, purchase);
}

bool GServicePlayerData::SellCar(uint32_t slotId) {
    QV_GUARD_RET(g_gameLibrary, playerObject != nullptr, false, "GServicePlayerData::SellCar: no player object");
    return playerObject->SellCar(slotId);
}

bool GServicePlayerData::SwapGarageCars(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) {
    QV_GUARD_RET(g_gameLibrary, playerObject != nullptr, false,
                 "GServicePlayerData::SwapGarageCars: no player object");
    return playerObject->SwapGarageCars(a, b, c, d, e, f);
}

bool GServicePlayerData::BuyUpgrade(const CUpgradeRecord* upgrade, int32_t offer) {
    QV_GUARD_RET(g_gameLibrary, playerObject != nullptr, false, "GServicePlayerData::BuyUpgrade: no player object");
    return playerObject->BuyUpgrade(upgrade, offer);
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
    online = value;
    Notify(0);
}

void GServicePlayerData::SetHardcoreMode(bool value) {
    hardcoreMode = value;
    if (value && g_hooks.bindAchievements && playerObject) {
        g_hooks.bindAchievements(playerObject->GetUnlockFlags());
    }
}

bool GServicePlayerData::CanAutoConnectFreeRide() const {
    constexpr int32_t kAutoConnectFlag = 0;
    return online && g_hooks.autoConnectFreeRide && g_hooks.autoConnectFreeRide() &&
           !(g_hooks.backToLogin && g_hooks.backToLogin()) && g_hooks.onlineConnection &&
           g_hooks.onlineConnection() != 0 && options.optionFlags[kAutoConnectFlag] != 0;
}

CPlayerCarSlot* GServicePlayerData::GetCurrentCarSlotIfUsed() {
    QV_GUARD_RET(g_gameLibrary, playerObject != nullptr, nullptr,
                 "GServicePlayerData::GetCurrentCarSlotIfUsed: no player object");
    const uint16_t index = playerObject->GetPlayerRecord()->currentCarIndex;
    QV_GUARD_RET(g_gameLibrary, index < kGarageSlotCount, nullptr,
                 "GServicePlayerData::GetCurrentCarSlotIfUsed: car index %u beyond kGarageSlotCount = %d", index,
                 kGarageSlotCount);
    CPlayerCarSlot& slot = playerObject->GetGarage()->slots[index];
    return slot.IsUsed() ? &slot : nullptr;
}

void GServicePlayerData::SelectCarSlot(const CPlayerCarSlot* slot) {
    QV_GUARD_VOID(g_gameLibrary, playerObject != nullptr && slot != nullptr,
                  "GServicePlayerData::SelectCarSlot: no player object or no slot");
    const CPlayerGarage& garage = *playerObject->GetGarage();
    uint16_t index = 0;
    for (int32_t i = 0; i < kGarageSlotCount; ++i) {
        if (garage.slots[i].slotId == slot->slotId) {
            index = static_cast<uint16_t>(i);
            break;
        }
    }
    playerObject->SetCurrentCarIndex(index);
}

bool GServicePlayerData::IsRoadUnlocked(const CPlayerData* data, int32_t lockGroup) {
    if (lockGroup == 0) {
        return true;
    }
    if (!data || lockGroup < 1 || lockGroup > 2) {
        return false;
    }
    return data->roadGroupUnlocked[lockGroup - 1] != 0;
}
