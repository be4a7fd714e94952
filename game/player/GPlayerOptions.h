#pragma once
// The player's options record, copied whole into the save and to the screens that show it.
// Placeholder: the driving options are kept as raw bytes here until the player data lays them out;
// the key map sits at the start of its region, the account texts and the option flags are at their
// places in the record.

#include <cstdint>

#include "player/CPlayerInput.h"

constexpr uint32_t kPlayerOptionsSize = 89412;
constexpr int32_t kNicknameSize = 32;
constexpr int32_t kEmailSize = 52;
constexpr int32_t kPasswordSize = 32;
constexpr int32_t kOptionFlagCount = 13;
constexpr uint32_t kDrivingOptionsSize = 64;
constexpr uint32_t kOptionsKeyMapSize =
    kPlayerOptionsSize - kDrivingOptionsSize - kNicknameSize - kEmailSize - kPasswordSize - kOptionFlagCount;

struct GPlayerOptions {
    uint8_t drivingOptions[kDrivingOptionsSize] = {};
    char nickname[kNicknameSize] = {};
    char email[kEmailSize] = {};
    char password[kPasswordSize] = {};
    CPlayerInput keyMap;
    uint8_t keyMapRest[kOptionsKeyMapSize - sizeof(CPlayerInput)] = {};
    uint8_t optionFlags[kOptionFlagCount] = {};
};
static_assert(sizeof(CPlayerInput) <= kOptionsKeyMapSize, "the key map fits its region of the options");
static_assert(sizeof(GPlayerOptions) == kPlayerOptionsSize, "the options record is 89412 bytes");
