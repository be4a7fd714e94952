// How the player's money changes: earnings and spendings counted by category, the animated counter
// of the HUD, and buying and selling cars and car options.

#include <cstring>

#include "audio/FlashSounds.h"
#include "data/GServiceDatabase.h"
#include "frame/GGameLibrary.h"
#include "player/CPlayerData.h"
#include "player/GServicePlayerData.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysMutex.h"

namespace {

// The key of a place that never takes a bought car.
constexpr uint64_t kGarageRefusingHouse = 0x00000000FFFFFFFFull;
constexpr const char* kNoPackName = "None";

// A vehicle the database does not find counts as no two-wheeler, so its trade is booked under the
// car categories.
bool IsTwoWheeler(int32_t vehicle) {
    const uint8_t* car = GetDatabaseService().FindVehicle(vehicle);
    return car && GetDatabaseService().IsCarOfClass(car);
}

// BuyCar and SellCar both price through here, so a purchase and a sale follow the same formula.
int32_t VehicleValue(int32_t vehicle, int32_t link0, int32_t link5, int32_t link6) {
    return static_cast<int32_t>(GetDatabaseService().GetCarValue(vehicle, link0, link5, link6));
}

}  // namespace

// Moves the pending amount into the money over counterTime seconds; their sum stays the same
// throughout. A negative counterTime means idle. With 1000 pending, 2.0 seconds left and dt 0.5,
// the rate is 500 and the step 250, leaving 750 pending and 1.5 seconds, which gives a rate of 500
// again.
void UpdateMoneyCounter(CPlayerRecord& record, float dt) {
    if (record.counterTime < 0.0f) {
        return;
    }
    const int32_t pending = record.GetPending();
    // The test avoids a division by zero. The rate is cut to a whole number, so 10 pending over 20
    // seconds gives 0 and nothing moves until the final settlement below.
    const int32_t rate = record.counterTime != 0.0f ? static_cast<int32_t>(static_cast<float>(pending) / record.counterTime) : 0;
    int32_t step = static_cast<int32_t>(static_cast<float>(rate) * dt);
    // The step keeps the sign of the pending amount and cannot pass it. With 100 pending, 0.5
    // seconds left and dt 1.0, the rate of 200 gives a step of 200, which is cut to 100.
    if (pending >= 0) {
        step = step < 0 ? 0 : step > pending ? pending : step;
    } else {
        step = step > 0 ? 0 : step < pending ? pending : step;
    }
    record.SetMoney(record.GetMoney() + step);
    record.SetPending(pending - step);
    record.counterTime -= dt;
    // When the time runs out, whatever rounding left pending is paid at once, so no unit is lost.
    // The -1 puts the counter back to idle.
    if (record.counterTime < 0.0f) {
        record.SetMoney(record.GetMoney() + record.GetPending());
        record.SetPending(0);
        record.counterTime = -1.0f;
        GetFlashSounds().StopFrontEndSound("money", 0.0f);
    }
}

// The statistics count the amount at once, even when the money itself waits in the pending amount.
// Nothing here sets counterTime, and UpdateMoneyCounter moves pending money only while that is not
// negative.
void CPlayerData::EarnMoney(int32_t amount, int32_t category, bool animated) {
    statistics.AddEarned(category, amount);
    if (animated) {
        playerRecord.SetPending(playerRecord.GetPending() + amount);
    } else {
        playerRecord.SetMoney(playerRecord.GetMoney() + amount);
    }
}

// Animated changes add up in one signed pending amount: earning 500 and then spending 200 leaves
// 300 to count. The balance is not compared with the amount, so whether the player can afford it
// is for the caller to settle.
void CPlayerData::SpendMoney(int32_t amount, int32_t category, bool animated) {
    statistics.AddSpent(category, amount);
    if (animated) {
        playerRecord.SetPending(playerRecord.GetPending() - amount);
    } else {
        playerRecord.SetMoney(playerRecord.GetMoney() - amount);
    }
}

// Coupons have no pending stage; the balance changes immediately.
void CPlayerData::AddCoupons(int32_t amount) {
    playerRecord.SetCoupons(playerRecord.GetCoupons() + amount);
    statistics.AddCouponsEarned(amount);
}

void CPlayerData::SubtractCoupons(int32_t amount) {
    playerRecord.SetCoupons(playerRecord.GetCoupons() - amount);
    statistics.AddCouponsSpent(amount);
}

// Runs last in a purchase, once slot, money and statistics are up to date. The save is only armed
// here, not written. SellCar does the arming and the notification itself, with argument 2 and
// without the achievement update.
void CPlayerData::CloseGarageTrade(int32_t notifyArgument) {
    achievements.Update(kAchvEventsAll);
    GServicePlayerData& service = GetPlayerDataService();
    if (service.IsSavingEnabled()) {
        service.autoSaveState = kAutoSaveArmed;
    }
    garage.Notify(notifyArgument);
}

bool CPlayerData::BuyCar(int32_t placeIndex, int32_t vehicle, int32_t link0, int32_t link5, int32_t link6) {
    qvSysOptionalLock lock(GetPlayerDataService().GetMutex());
    // An index outside the garage falls back to place 0, so the checks below then apply to that
    // place.
    CPlayerGarage::Place& place = garage.places[placeIndex >= 0 && placeIndex < kGarageSlotCount ? placeIndex : 0];
    if (place.GetHouse() == kGarageRefusingHouse) {
        return false;
    }
    // Nothing is charged, and no serial taken, for a car the place refuses (already used).
    QV_GUARD_RET(g_gameLibrary, !place.slot.IsUsed(), false, "CPlayerData::BuyCar: place %d is taken", placeIndex);
    // SellCar later finds the car by this serial and prices it by these three links, so they have
    // to be stored with it.
    place.slot.SetCar(vehicle, TakeGarageSerial(), link0, link5, link6);
    const bool twoWheeler = IsTwoWheeler(vehicle);
    SpendMoney(VehicleValue(vehicle, link0, link5, link6), twoWheeler ? kMoneyCategoryTwoWheeler : kMoneyCategoryCar,
               true);
    playerRecord.PlayMoneySound();
    garage.RecountUsed();
    statistics.CountVehicleTrade(vehicle, false, kStatsTradePurchase);
    CloseGarageTrade(1);
    return true;
}

bool CPlayerData::SellCar(int32_t serial) {
    qvSysOptionalLock lock(GetPlayerDataService().GetMutex());
    CPlayerGarage::Place* place = nullptr;
    // Only the first kGarageOwnedPlaces places are searched; a car standing in a later place
    // cannot be sold by its serial.
    for (int32_t i = 0; i < kGarageOwnedPlaces && !place; ++i) {
        if (garage.places[i].slot.IsUsed() && garage.places[i].slot.serial == serial) {
            place = &garage.places[i];
        }
    }
    if (!place) {
        return false;
    }
    CPlayerCarSlot& slot = place->slot;
    // The slot is a reference into the garage, so the vehicle and its value must be read before
    // Reset clears them.
    const int32_t vehicle = slot.GetVehicle();
    const bool twoWheeler = IsTwoWheeler(vehicle);
    EarnMoney(VehicleValue(vehicle, slot.link0, slot.link5, slot.link6),
              twoWheeler ? kMoneyCategoryTwoWheeler : kMoneyCategoryCar, true);
    playerRecord.PlayMoneySound();
    statistics.CountVehicleTrade(vehicle, false, kStatsTradeSale);
    slot.Reset();
    garage.RecountUsed();
    GServicePlayerData& service = GetPlayerDataService();
    if (service.IsSavingEnabled()) {
        service.autoSaveState = kAutoSaveArmed;
    }
    garage.Notify(2);
    return true;
}

bool CPlayerData::BuyCarOption(const CCarOptionRecord* option, int32_t choice) {
    CPlayerCarSlot* slot = GetPlayerDataService().GetCurrentCarSlotIfUsed();
    QV_GUARD_RET(g_gameLibrary, option && choice >= 1 && choice <= 3 && slot, false,
                 "CPlayerData::BuyCarOption: no option %d for a current car", choice);
    const CCarOptionChoice& chosen = option->choices[choice - 1];
    GServiceDatabase& database = GetDatabaseService();
    const uint8_t* car = database.FindVehicle(chosen.vehicle);
    // The choice either replaces the car itself or fits a pack. A replaced car gets its pack id
    // overwritten, so the former car's pack does not carry over.
    if (car && database.IsCarOfBrand(car)) {
        slot->ChangeCar(chosen.vehicle);
        slot->packId = ~uint64_t{0};
    } else if (const uint8_t* pack = chosen.packTextId ? database.FindAfterMarketPack(chosen.packTextId) : nullptr) {
        const char* name = database.GetTableString(DB_AFTER_MARKET_PACKS, chosen.packTextId);
        if (name && strcmp(name, kNoPackName) != 0) {
            slot->SetPackFromRecord(pack);
        }
    }
    // Read after the change above, so the category follows the car now in the slot rather than the
    // one it replaced.
    const bool twoWheeler = IsTwoWheeler(slot->GetVehicle());
    SpendMoney(chosen.price, twoWheeler ? kMoneyCategoryTwoWheelerOption : kMoneyCategoryCarOption, true);
    playerRecord.PlayMoneySound();
    statistics.CountOptionBought(twoWheeler);
    CloseGarageTrade(6);
    return true;
}
