#pragma once
// The vehicle set-up's view of the game database: the car and brand tables' texts. Register one with
// qvPhysVehicle::SetCarTexts once the database service exists.

#include "qvPhysVehicle/qvPhysCarRow.h"

class GServiceDatabase;

class VehicleDatabaseTexts : public qvPhysCarTexts {
public:
    explicit VehicleDatabaseTexts(const GServiceDatabase& database) : db(database) {}
    const char* GetCarString(uint64_t id) const override;
    const char* GetBrandString(uint64_t id) const override;
    uint64_t GetCarIdOfStringPtr(const char* text) const override;

private:
    const GServiceDatabase& db;
};
