#pragma once
// The player's options record, copied whole into the save and to the screens that show it.
// Placeholder: the driving options and the key map are kept as raw bytes here until the player
// data lays them out; the account texts and the option flags are at their places in the record.

#include <cstdint>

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
    uint8_t keyMap[kOptionsKeyMapSize] = {};
    uint8_t optionFlags[kOptionFlagCount] = {};
};
static_assert(sizeof(GPlayerOptions) == kPlayerOptionsSize, "the options record is 89412 bytes");
