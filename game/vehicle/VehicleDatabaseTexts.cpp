/*
 * Answers the vehicle set-up's text lookups from the database's car and brand tables, and turns a
 * car text pointer back into its id.
 */
#include "vehicle/VehicleDatabaseTexts.h"

#include "data/GServiceDatabase.h"

const char* VehicleDatabaseTexts::GetCarString(uint64_t id) const { return db.GetTableString(DB_CARS, id); }

const char* VehicleDatabaseTexts::GetBrandString(uint64_t id) const { return db.GetTableString(DB_BRANDS, id); }

uint64_t VehicleDatabaseTexts::GetCarIdOfStringPtr(const char* text) const {
    return db.GetIdOfStringPtr(db.GetTextList(DB_CARS), text);
}
