/*
 * Turns the words of the item texts into small numbers and holds the built-in items as constant
 * records. Apart from the seat belt one, the parsers rest on one exact comparison that accepts
 * null, and unknown text gives a value of its own instead of an error.
 * AvatarCatalogueItem::ReadRow feeds them its row texts, while AvatarFixedItem copies the records,
 * whose numbers use the same codes.
 */
#include "avatar/AvatarTables.h"

#include <cstring>

#include "avatar/AvatarBrandNames.h"

namespace {

bool Same(const char* text, const char* word) { return text && std::strcmp(text, word) == 0; }

constexpr const char* kNoItemNames[] = {"M_NO_GLOVES",  "W_NO_GLOVES", "M_NO_HELMET",   "W_NO_HELMET",   "M_NO_GLASSES",
                                        "W_NO_GLASSES", "M_NO_HAIR",   "M_NO_PILOSITY", "W_NO_PILOSITY", "NO_MESH"};

// A text's position is its part number, also used by the part column of the records below, so the
// order must stay. ParsePart loops up to kAvatarNoPart, 9, which must equal the number of texts.
constexpr const char* kPartTexts[] = {"PART_HAIR",   "PART_PILOSITY", "PART_EYEBROWS", "PART_TOP",   "PART_BOTTOM",
                                      "PART_HANDS",  "PART_SHOES",    "PART_GLASSES",  "PART_HELMET"};

}  // namespace

int32_t ParseGender(const char* text) { return Same(text, "Male") ? 0 : Same(text, "Female") ? 1 : 2; }

int32_t ParseSize(const char* text) { return Same(text, "Small") ? 0 : Same(text, "Large") ? 1 : 2; }

int32_t ParseVehicle(const char* text) {
    return Same(text, "Car") ? 0 : Same(text, "Bike") ? 1 : Same(text, "Mixte") ? 2 : 3;
}

int32_t ParseLength(const char* text) {
    // The comparison uses this exact spelling: "NO_LENGTH" would give 3.
    return Same(text, "LONG_CLOTHE") ? 0 : Same(text, "SHORT_CLOTHE") ? 1 : Same(text, "NO_LENGHT") ? 2 : 3;
}

int32_t ParsePart(const char* text) {
    for (int32_t part = 0; part < kAvatarNoPart; ++part) {
        if (Same(text, kPartTexts[part])) {
            return part;
        }
    }
    return Same(text, "PART_BOTH") ? 3 : kAvatarNoPart;
}

int32_t ParseSeatBeltKind(const char* text) {
    // Null is read as '\0' and gives 3. Nothing after the first character is looked at, so "3" and
    // "3P" both give 1.
    const char c = text ? text[0] : '\0';
    return c == '2' ? 0 : c == '3' ? 1 : c == '4' ? 2 : 3;
}

const char* GetBrandKey(const char* brandFolder) {
    for (const AvatarBrandName& b : kAvatarBrands) {
        if (Same(brandFolder, b.folder)) {
            return b.key;
        }
    }
    return "none";
}

bool IsNoItemName(const char* name) {
    for (const char* n : kNoItemNames) {
        if (Same(name, n)) {
            return true;
        }
    }
    return false;
}

// None of these ids is in the built-in table below, so the fallback clothes never count as
// special.
bool IsSpecialClothingId(uint16_t id) { return id == 497 || id == 911 || id == 916 || id == 917; }

// Item names end with their brand folder: the names are made of the brand names' header.
#define MRV_BRAND(i) kAvatarBrands[i].folder
// Fields are positional, in the order of AvatarFixedItemRecord, with brand before label. M_NO_HAIR
// is thus id 1125, male (0), either vehicle (2), no length (2), part 0, 0 colours, common, value
// 99. The array size is fixed, so removing a row without lowering the count leaves a zeroed record
// with null texts at the end. MRV_BRAND takes an index into kAvatarBrands, so reordering that list
// changes the brand of these rows.
const AvatarFixedItemRecord kAvatarCommonClothing[kAvatarCommonClothingCount] = {
    {"M_NO_HAIR", 1125, "COMMON", "SHAVED HAIR", 0, 2, 2, 0, 0, 1, 99},
    {"M_NO_PILOSITY", 1132, "COMMON", "NO PILOSITY", 0, 2, 2, 1, 0, 1, 99},
    {"M_EYEBROWS01_COMMON", 1145, "COMMON", "EYEBROWS 4", 0, 2, 2, 2, 4, 1, 99},
    {"M_SUN_GLASSES_ORLANE", 200, MRV_BRAND(1), "LUNETTES DE SOLEIL", 0, 0, 2, 7, 1, 1, 1},
    {"M_BLOUSON_KESTREL", 0, MRV_BRAND(0), "BLOUSON", 0, 0, 0, 3, 3, 0, 1},
    {"M_BAGGY_KESTREL", 20, MRV_BRAND(0), "BAGGY", 0, 0, 0, 4, 2, 0, 1},
    {"M_LEATHER_MITT_VALLORE", 850, MRV_BRAND(6), "MITTAINES DE CUIR", 0, 0, 1, 5, 2, 1, 1},
    {"M_BASKET_KESTREL", 35, MRV_BRAND(0), "BASKETS", 0, 0, 0, 6, 1, 0, 1},
    {"M_HELMET_BLUE_HARE", 273, MRV_BRAND(2), "HELMET", 0, 1, 0, 8, 8, 1, 1},
    {"M_MOTO_TOP_BLUE_HARE", 277, MRV_BRAND(2), "BLOUSON DE MOTO", 0, 1, 0, 3, 5, 0, 1},
    {"M_MOTO_BOTTOM_BLUE_HARE", 275, MRV_BRAND(2), "MOTO TROUSERS", 0, 1, 0, 4, 5, 0, 1},
    {"M_MOTO_GLOVES_BLUE_HARE", 276, MRV_BRAND(2), "GANTS DE MOTO", 0, 1, 0, 5, 5, 1, 1},
    {"M_MOTO_BOOT_BLUE_HARE", 274, MRV_BRAND(2), "MOTO SHOES", 0, 1, 0, 6, 5, 0, 1},
    {"W_LONG_HAIR01_COMMON", 1127, "COMMON", "LONG HAIR 2", 1, 2, 2, 0, 7, 1, 99},
    {"W_NO_PILOSITY", 1131, "COMMON", "NO PILOSITY", 1, 2, 2, 1, 0, 1, 99},
    {"W_EYEBROWS01_COMMON", 1154, "COMMON", "EYEBROWS 3", 1, 2, 2, 2, 4, 1, 99},
    {"W_SUN_GLASSES01_TALLIS", 520, MRV_BRAND(3), "LUNETTES DE SOLEIL", 1, 0, 2, 7, 7, 1, 1},
    {"W_TANK_KESTREL", 84, MRV_BRAND(0), "TANK", 1, 0, 1, 3, 3, 0, 1},
    {"W_JEANS_LOW_KESTREL", 103, MRV_BRAND(0), "JEANS TAILLE BASSE", 1, 0, 0, 4, 1, 0, 1},
    {"W_LEATHER_MITT_VALLORE", 919, MRV_BRAND(6), "MITTAINES DE CUIR", 1, 0, 1, 5, 2, 1, 1},
    {"W_BASKET_KESTREL", 112, MRV_BRAND(0), "BASKETS", 1, 0, 0, 6, 1, 0, 1},
    {"W_HELMET_BLUE_HARE", 350, MRV_BRAND(2), "HELMET", 1, 1, 0, 8, 8, 1, 1},
    {"W_MOTO_TOP_BLUE_HARE", 354, MRV_BRAND(2), "BLOUSON DE MOTO", 1, 1, 0, 3, 5, 0, 1},
    {"W_MOTO_BOTTOM_BLUE_HARE", 352, MRV_BRAND(2), "MOTO TROUSERS", 1, 1, 0, 4, 5, 0, 1},
    {"W_MOTO_GLOVES_BLUE_HARE", 353, MRV_BRAND(2), "GANTS DE MOTO", 1, 1, 0, 5, 5, 1, 1},
    {"W_MOTO_BOOT_BLUE_HARE", 351, MRV_BRAND(2), "MOTO SHOES", 1, 1, 0, 6, 5, 0, 1},
};
#undef MRV_BRAND
