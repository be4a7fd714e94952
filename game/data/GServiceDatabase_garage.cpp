// What the player's garage asks of the tables: the houses of "MRV_Houses" (a house is known by the
// hashcode of its name and gives the player as many garage places as its "Garage" field says), and a
// vehicle's brand key and class text.

#include <cstring>

#include "data/GServiceDatabase.h"
#include "data/GServiceDatabaseLocal.h"
#include "data/dbTable.h"
#include "qvRender/qvRenderHash.h"

namespace {
constexpr int32_t kHouseName = 8;
constexpr int32_t kHouseGarage = 48;
}  // namespace

const char* GServiceDatabase::GetHouseName(const uint8_t* house) const {
    return house ? dbReadRef<const char>(house, kHouseName) : nullptr;
}

uint64_t GServiceDatabase::GetHouseKey(const uint8_t* house) const {
    const char* name = GetHouseName(house);
    return name ? qvRenderHashName(name) : 0;
}

const uint8_t* GServiceDatabase::FindHouse(uint64_t key) const {
    const int32_t count = GetHouseCount();
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* house = GetHouse(i);
        if (GetHouseKey(house) == key) {
            return house;
        }
    }
    return nullptr;
}

int32_t GServiceDatabase::GetHouseCapacity(const uint8_t* house) const {
    if (!house) {
        return 0;
    }
    int32_t places = 0;
    memcpy(&places, house + kHouseGarage, sizeof places);
    return places < 0 ? 0 : places;
}

const uint8_t* GServiceDatabase::GetVehicleBrand(const uint8_t* car) const {
    return car ? dbRowRef(car, kCarBrand) : nullptr;
}

bool GServiceDatabase::IsBrandEnabled(const uint8_t* brand) const {
    return brand && (dbReadU32(brand, kBrandFlags) & kBrandFlagEnabled) != 0;
}

uint64_t GServiceDatabase::GetVehicleBrandKey(const uint8_t* car) const {
    const uint8_t* brand = GetVehicleBrand(car);
    return brand ? dbReadU64(brand, 0) : 0;
}

bool GServiceDatabase::IsVehicleOfClass(const uint8_t* car, uint64_t classTextId) const {
    const char* classText = GetTableString(DB_CARS, classTextId);
    return car && classText && dbText(car, kCarClass) == classText;
}

uint64_t GServiceDatabase::GetAfterMarketPackId(const uint8_t* pack) const {
    const char* name = pack ? dbText(pack, kAfterMarketName) : nullptr;
    return name ? GetIdOfStringPtr(GetTextList(DB_AFTER_MARKET_PACKS), name) : 0;
}
