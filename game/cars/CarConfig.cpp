// Applying a stored car configuration: the record's enciphered vehicle id, and the model's colour, rims
// and after-market fields it sets.

#include "cars/CarConfig.h"

#include <cstring>

#include "cars/CarHooks.h"
#include "cars/CarResources.h"
#include "cars/CarState.h"
#include "cars/VehicleDisplayModel.h"
#include "data/GServiceDatabase.h"
#include "qvFile/qvXtea.h"
#include "qvSys/qvSysBytes.h"

// The id goes into the first four bytes, low byte first, and the other four stay zero: 0x01020304
// becomes 04 03 02 01 00 00 00 00 before enciphering. GetVehicleId relies on this byte order.
void CarConfig::SetVehicleId(int32_t vehicleId) {
    uint8_t plain[kXteaBlockSize] = {};
    const uint32_t id = static_cast<uint32_t>(vehicleId);
    for (int32_t i = 0; i < 4; ++i) {
        plain[i] = static_cast<uint8_t>(id >> (8 * i));
    }
    qvXteaEncipherBlock(plain, kXteaValueKey, vehicleBlock);
}

// Gives a meaningful id only when the block was enciphered with the same key, so ApplyStoredConfig
// checks IsValid first.
int32_t CarConfig::GetVehicleId() const {
    uint8_t plain[kXteaBlockSize];
    qvXteaDecipherBlock(vehicleBlock, kXteaValueKey, plain);
    return static_cast<int32_t>(qvSysReadLE32(plain));
}

void CarConfig::ApplyToModel(VehicleDisplayModel* model) const {
    if (IsValid()) {
        ApplyStoredConfig(*this, model, afterMarketKind, colourIndex, rimId, value, options);
    }
}

// Only the vehicle id and the validity come from the record; the other values are the caller's and
// may differ from the stored ones.
void ApplyStoredConfig(const CarConfig& config, VehicleDisplayModel* model, int32_t kind, int32_t colourIndex,
                       int32_t rimId, int32_t value, const int32_t options[kCarConfigOptionCount]) {
    if (!model || !config.IsValid()) {
        return;
    }
    model->ApplyConfig(config.GetVehicleId(), kind, colourIndex, rimId, value, options);
}

// ---- the model's side ----

namespace {

bool BankSetDefaulted(const CarState* owner) { return owner && owner->bankSet && owner->bankSet->defaulted; }

}  // namespace

void VehicleDisplayModel::ApplyConfig(int32_t vehicleId, int32_t kind, int32_t colourIndex, int32_t rimId,
                                      int32_t value, const int32_t options[kCarConfigOptionCount]) {
    if (BankSetDefaulted(owner)) {
        return;
    }
    // The fields are stored before the vehicle is looked up, so ReapplyConfig can use them later
    // even if this call stops early.
    configValue = value;
    configApplied = 1;
    configKind = kind;
    configColour = colourIndex;
    // Null options leave the ones stored earlier in place.
    if (options) {
        std::memcpy(configOptions, options, sizeof configOptions);
    }
    GServiceDatabase& db = GetDatabaseService();
    const uint8_t* row = db.FindVehicle(vehicleId);
    if (!row || !owner) {
        return;
    }
    ApplyConfigColour(vehicleId);
    if (db.IsCarOfBrand(row)) {
        return;  // a car of the traffic brand takes its colour only
    }
    // The bank set remembers the requested rim id, so asking again for the same one skips the
    // lookup and SetRims. The own-rims id, or an id the database does not find, selects the
    // vehicle's default rim.
    if (CarResources* set = owner->bankSet; set && rimId != set->rimChoice) {
        set->rimChoice = rimId;
        const uint8_t* rim = rimId != kCarConfigOwnRims ? db.GetCarRim(vehicleId, rimId) : nullptr;
        SetRims(rim ? rim : GetDefaultRim(row));
    }
    ApplyConfigAfterMarket();
}

void VehicleDisplayModel::ApplyConfigAfterMarket() {
    constexpr int32_t kFirstPackKind = 1;
    constexpr int32_t kLastPackKind = 4;
    const auto apply = GetCarHooks().applyAfterMarket;
    // Kinds outside 1 to 4, such as the record's default 0, install no pack.
    if (apply && configKind >= kFirstPackKind && configKind <= kLastPackKind) {
        apply(*this, configOptions[0], configKind, configOptions[1], configOptions[2], configOptions[3]);
    }
}

void VehicleDisplayModel::ApplyConfigColour(int32_t vehicleId) {
    // A negative colour index leaves the paint as it is.
    if (configColour >= 0) {
        ApplyCarColour(vehicleId, configColour);
    }
}

// Repeats the colour and the after-market pack from the stored fields, using the owner's car id;
// the rims are not set again.
void VehicleDisplayModel::ReapplyConfig() {
    if (!owner || BankSetDefaulted(owner) || !configApplied) {
        return;
    }
    ApplyConfigColour(owner->carId);
    ApplyConfigAfterMarket();
}
