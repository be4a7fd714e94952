/*
 * Writes and reads the driver data image, and connects the user database's answers to the player
 * data service. The market status travels beside the garage and, on reading, decides whether an
 * owned car is usable. InstallDriverDataHooks must run before an answer can reach the player
 * through these hooks.
 */
#include "online/PlayerDriverData.h"

#include <cstdio>

#include "online/CActionListDatabase.h"
#include "player/GServicePlayerData.h"


void WriteDriverData(qvStore& store, const DriverIdentity& identity, const CPlayerGarage& garage) {
    WriteDriverIdentity(store, identity);
    garage.Write(store);
    // One status byte and one sale id per place, in garage order; ReadDriverGarage must pop them
    // in the same order and widths.
    for (const CPlayerGarage::Place& place : garage.places) {
        store.push_byte(place.slot.state == kCarSlotOwnedUnusable ? kDriverMarketOnSale : 0);
        store.push_uint(static_cast<uint32_t>(place.saleId));
    }
    store.end();
}

bool ReadDriverGarage(qvStore& store, CPlayerGarage& garage) {
    if (!garage.Read(store)) {
        return false;
    }
    for (CPlayerGarage::Place& place : garage.places) {
        const uint8_t status = store.pop_byte();
        const uint32_t saleId = store.pop_uint();
        // Checked before the place is touched, so a cut-off entry changes nothing, though earlier
        // places keep their new values.
        if (store.has_error()) {
            return false;
        }
        place.saleId = static_cast<int32_t>(saleId);
        // The status overrides the saved state: an owned car with status 1 becomes unusable, an
        // unusable one with status 0 becomes owned again. Other slot states are left alone.
        if (place.slot.state == kCarSlotOwned && status == kDriverMarketOnSale) {
            place.slot.state = kCarSlotOwnedUnusable;
        } else if (place.slot.state == kCarSlotOwnedUnusable && status != kDriverMarketOnSale) {
            place.slot.state = kCarSlotOwned;
        }
    }
    return true;
}

namespace {

bool TakeDriverData(qvStore& store, uint32_t userId, const char* name, uint32_t, int64_t, int32_t kind) {
    GServicePlayerData& data = GetPlayerDataService();
    CPlayerData* player = data.GetPlayer();
    if (!player) {
        return false;
    }
    CPlayerGarage& garage = *player->GetGarage();
    if (!ReadDriverGarage(store, garage)) {
        return false;
    }
    CPlayerRecord& record = *player->GetPlayerRecord();
    // A record without a value gets no identity; otherwise the creation value is passed back
    // unchanged.
    if (record.HasValue()) {
        record.SetIdentity(static_cast<int32_t>(userId), name, record.created);
    }
    // Reached only after a complete read, so listeners are not notified of a partial garage.
    garage.Notify(kind);
    return true;
}

}  // namespace

void InstallDriverDataHooks() {
    CDatabasePlayerHooks hooks;
    hooks.isOnline = [] { return GetPlayerDataService().online; };
    hooks.setOnline = [](bool value) { GetPlayerDataService().SetOnline(value); };
    hooks.takeDriverData = TakeDriverData;
    hooks.createProfile = [] { GetPlayerDataService().CreateProfile(); };
    // The player is looked up at each call, and without one the notification is dropped.
    hooks.notifyGarage = [](int32_t value) {
        if (CPlayerData* player = GetPlayerDataService().GetPlayer()) {
            player->GetGarage()->Notify(value);
        }
    };
    CActionListDatabase::hooks = hooks;
}
