#pragma once
// A car the player owns, buys or meets online carries a configuration: its vehicle (stored enciphered
// like the player's other values), its colour, its rims, an after-market pack and four option ids. The
// record is applied to a display model, and re-applied when the model's interior arrives late.
// The player data, the shops, the show room and the online code hold such records; the record sits
// here, below the player data, because the display models read it.

#include <cstdint>

class VehicleDisplayModel;

constexpr int32_t kCarConfigOptionCount = 4;
constexpr int32_t kCarConfigOwnRims = -1;

class CarConfig {
public:
    virtual ~CarConfig() = default;
    virtual bool IsValid() const { return valid != 0; }

    // The vehicle id, enciphered into the record's block with the player-values key; read back.
    void SetVehicleId(int32_t vehicleId);
    int32_t GetVehicleId() const;
    // When the record is valid, its fields are applied to the model (ApplyStoredConfig).
    void ApplyToModel(VehicleDisplayModel* model) const;

    uint8_t vehicleBlock[8] = {};  // enciphered: the first 32-bit word of the plain block is the id
    int32_t afterMarketKind = 0;
    int32_t colourIndex = 0;
    int32_t options[kCarConfigOptionCount] = {};
    int32_t rimId = kCarConfigOwnRims;
    int32_t value = 0;
    uint8_t valid = 0;
};

// Deciphers the record's vehicle id and applies the given fields (nothing for an invalid record).
void ApplyStoredConfig(const CarConfig& config, VehicleDisplayModel* model, int32_t kind, int32_t colourIndex,
                       int32_t rimId, int32_t value, const int32_t options[kCarConfigOptionCount]);
