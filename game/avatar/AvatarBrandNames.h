#pragma once
// The clothing brands of the built-in items and of the brand folders, with the key each brand has on
// the shop screens. The tables, the sample banks and the tests all read the names from here.

#include <cstdint>

struct AvatarBrandName {
    const char* folder;  // the brand folder, also the brand text of an item and the end of its name
    const char* key;     // the shop screens' key
};

constexpr AvatarBrandName kAvatarBrands[] = {
    {"KESTREL", "Brand00"}, {"ORLANE", "Brand01"},  {"BLUE_HARE", "Brand02"}, {"TALLIS", "Brand03"},
    {"MIRREN", "Brand04"},  {"GREYLAG", "Brand05"}, {"VALLORE", "Brand06"},   {"L_BRESCO", "Brand07"},
};
constexpr int32_t kAvatarBrandCount = 8;
constexpr const char* kAvatarCommonBrand = "COMMON";  // items of the common clothes bank
