#pragma once
// What a new player's data starts with: the configuration scripts set these before any player exists,
// and the player-data creation reads them. The default car texts stay in the configuration's settings.

#include <cstdint>

constexpr int32_t kDefaultGarageSize = 32;       // a command line's 20 cars, the end marker and room to spare
constexpr int32_t kDefaultHouseNameSize = 32;    // 31 characters and the terminator
constexpr int32_t kDefaultMoney = 100000000;     // until a script sets it
constexpr int32_t kDefaultGarageEnd = -1;
constexpr int32_t kDefaultCoupons = 200;        // ends the default garage list

struct PlayerCreationDefaults {
    bool unlockAllRoads = false;
    bool allHousesWithDefaultCars = true;
    int32_t defaultMoney = kDefaultMoney;  // used while the scenario tutorial is off
    int32_t defaultCoupons = kDefaultCoupons;
    bool allHouses = false;                // debug: a new game buys every house of the database
    float defaultSensitivity = 0.0f;       // steering sensitivity
    float defaultSeatPosition[2] = {};
    int32_t defaultGarage[kDefaultGarageSize] = {kDefaultGarageEnd};  // car ids, ended by -1
    char defaultHouse[kDefaultHouseNameSize] = {};
};

PlayerCreationDefaults& GetPlayerCreationDefaults();
