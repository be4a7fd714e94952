#pragma once
// The texts the avatar items are read from, the rows of the built-in tables and the small lookups
// around them. The avatar service owns the tables (GServiceAvatar).

#include <cstdint>

#include "avatar/AvatarItems.h"

// Exact, case-sensitive readings of the item texts; anything else gives the last value.
int32_t ParseGender(const char* text);        // "Male" 0, "Female" 1, else 2
int32_t ParseSize(const char* text);          // "Small" 0, "Large" 1, else 2
int32_t ParseVehicle(const char* text);       // "Car" 0, "Bike" 1, "Mixte" 2, else 3
int32_t ParseLength(const char* text);        // "LONG_CLOTHE" 0, "SHORT_CLOTHE" 1, "NO_LENGHT" 2, else 3
int32_t ParsePart(const char* text);          // "PART_HAIR" 0 .. "PART_HELMET" 8, "PART_BOTH" 3, else 9
int32_t ParseSeatBeltKind(const char* text);  // first character '2' 0, '3' 1, '4' 2, else 3
// The shop screens' key of a brand folder ("Brand00" ...), "none" for any other text.
const char* GetBrandKey(const char* brandFolder);
// An item whose bank or resource is one of these loads nothing and counts as ready.
bool IsNoItemName(const char* name);
// The motorbike clothes: 497, 911, 916 and 917.
bool IsSpecialClothingId(uint16_t id);

struct AvatarBodyEntry : AvatarEntry {
    int32_t gender = kAvatarNoGender;
    const char* name = "";
};

struct AvatarStyleEntry : AvatarEntry {
    uint64_t nameId = 0;  // a database string id
};

struct AvatarSkinEntry : AvatarEntry {
    int32_t gender = kAvatarNoGender;
    float value[4] = {};  // the second is the blend factor of the model
};

struct AvatarEyeEntry : AvatarEntry {
    uint64_t nameId = 0;  // a database string id
    float u = 0.0f;
    float v = 0.0f;
};

constexpr int32_t kAvatarCommonClothingCount = 26;
constexpr int32_t kAvatarSeatBeltCapacity = 40;
constexpr int32_t kAvatarSeatBeltCount = 24;
constexpr int32_t kAvatarStyleCount = 12;
constexpr int32_t kAvatarSkinCount = 40;
constexpr int32_t kAvatarEyeCount = 16;

// The built-in items, male first.
extern const AvatarFixedItemRecord kAvatarCommonClothing[kAvatarCommonClothingCount];
