/*
 * Answers what a clothing item is, whether the player has bought it and whether it passes a
 * filter. Bought state lives behind the callbacks given to SetAvatarBoughtFlags; until they are
 * set, AvatarIsBought is false and the markers do nothing. A catalogue item copies its numbers
 * once in ReadRow and keeps the row index, through which its texts are looked up again at each
 * call. The filter works on the copied fields and on the item's own bought and brand answers.
 */
#include "avatar/AvatarItems.h"

#include <cstring>

#include "avatar/AvatarBrandNames.h"
#include "avatar/AvatarConfiguration.h"
#include "avatar/AvatarTables.h"
#include "data/GServiceDatabase.h"

namespace {

AvatarBoughtFlags g_bought;

// The pointers are tested before the call, so a true result also means that get can be called; set
// is tested by the markers themselves.
bool HavePlayerData() { return g_bought.present && g_bought.get && g_bought.present(); }

}  // namespace

void SetAvatarBoughtFlags(const AvatarBoughtFlags& flags) { g_bought = flags; }

bool AvatarIsBought(uint16_t id) { return HavePlayerData() && g_bought.get(id) != 0; }

// Bits 0 to 15 are the colours, hence the range test before the shift. Flags 0x0005 mean colours 0
// and 2: for colour 2, 5 >> 2 & 1 is 1, for colour 1 it is 0.
bool AvatarIsColourBought(uint16_t id, int32_t colour) {
    return HavePlayerData() && colour >= 0 && colour < 16 && (g_bought.get(id) >> colour & 1) != 0;
}

void MarkBought(const AvatarClothingItem& item) {
    if (HavePlayerData() && g_bought.set) {
        g_bought.set(item.id, 0xFFFF);
    }
}

void MarkColourBought(const AvatarClothingItem& item, int32_t colour) {
    if (HavePlayerData() && g_bought.set && colour >= 0 && colour < 16) {
        // The old word is read back first so that earlier colours survive: 0x0005 with colour 3
        // becomes 0x000D.
        g_bought.set(item.id, static_cast<uint16_t>(g_bought.get(item.id) | 1u << colour));
    }
}

AvatarFixedItem::AvatarFixedItem(const AvatarFixedItemRecord& r) : name(r.name), label(r.label), brand(r.brand), colours(r.colours) {
    id = r.id;
    kind = r.gender;
    gender = r.gender;
    vehicle = r.vehicle;
    length = r.length;
    part = r.part;
    size = kAvatarSizeSmall;
    common = r.common;
    both = 0;
    value = r.value;
}

const uint8_t* AvatarCatalogueItem::Row() const {
    return catalogueIndex >= 0 ? GetDatabaseService().GetRow(DB_CLOTHES, catalogueIndex) : nullptr;
}

const char* AvatarCatalogueItem::RowText(RowField field) const {
    const uint8_t* row = Row();
    return row ? dbReadRef<const char>(row, field == kRowName ? kDbClotheName : kDbClotheLabel) : nullptr;
}

const char* AvatarCatalogueItem::BrandName() const {
    const uint8_t* row = Row();
    const uint8_t* brand = row ? dbReadRef<const uint8_t>(row, kDbClotheBrand) : nullptr;
    return brand ? dbReadRef<const char>(brand, kDbBrandName) : nullptr;
}

const char* AvatarCatalogueItem::GetBrand() const {
    if (part == AVATAR_PART_HAIR || part == AVATAR_PART_PILOSITY || part == AVATAR_PART_EYEBROWS) {
        return kAvatarCommonBrand;
    }
    return BrandName();
}

void AvatarCatalogueItem::GetGeometryKey(uint8_t key[kStringFoldKeySize]) const {
    const char* name = RowText(kRowName);
    qvStringFoldKey8(name ? name : "", key);
}

int32_t AvatarCatalogueItem::GetColourCount() const {
    const uint8_t* row = Row();
    return row ? dbReadI32(row, kDbClotheColours) : 0;
}

bool AvatarCatalogueItem::ReadRow(int32_t index) {
    const uint8_t* row = GetDatabaseService().GetRow(DB_CLOTHES, index);
    if (!row || (dbReadU32(row, kDbClotheFlags) & kDbClotheValid) == 0) {
        return false;
    }
    // Null becomes an empty text because the strcmp for PART_BOTH below needs a real string; the
    // parsers would accept null.
    auto text = [row](int32_t offset) {
        const char* t = dbReadRef<const char>(row, offset);
        return t ? t : "";
    };
    id = static_cast<uint16_t>(dbReadU32(row, kDbClotheId));
    catalogueIndex = index;
    const char* partText = text(kDbClothePart);
    part = ParsePart(partText);
    gender = ParseGender(text(kDbClotheGender));
    kind = gender;
    length = ParseLength(text(kDbClotheLength));
    size = ParseSize(text(kDbClotheSize));
    value = dbReadI32(row, kDbClotheValue);
    vehicle = ParseVehicle(text(kDbClotheVehicle));
    common = part == AVATAR_PART_HAIR || part == AVATAR_PART_PILOSITY || part == AVATAR_PART_EYEBROWS ||
                     part == AVATAR_PART_HANDS || part == AVATAR_PART_GLASSES || part == AVATAR_PART_HELMET
                 ? 1
                 : 0;
    // ParsePart gives 3 for PART_TOP and PART_BOTH alike, so the raw text is needed to tell them
    // apart.
    both = std::strcmp(partText, "PART_BOTH") == 0 ? 1 : 0;
    return true;
}

AvatarSeatBeltItem::AvatarSeatBeltItem(uint16_t beltId, int32_t beltGender, int32_t beltSize, int32_t type,
                                       uint8_t beltVariant, const char* word, const char* bank, const char* resource)
    : kindWord(word), bankName(bank), resourceName(resource), variant(beltVariant), beltType(type) {
    id = beltId;
    kind = beltGender;
    gender = beltGender;
    size = beltSize;
    common = 1;
    qvStringFoldKey8(resourceName, geometryKey);  // once, here
}

void AvatarSeatBeltItem::GetGeometryKey(uint8_t out[kStringFoldKeySize]) const {
    std::memcpy(out, geometryKey, kStringFoldKeySize);
}

bool AvatarFilterMatches(const AvatarFilterCriteria& c, const AvatarClothingItem& item) {
    if (c.kind == AvatarFilterKind::kPlain) {
        return true;
    }
    // An item whose vehicle text was not recognised holds 3, so it passes only when the wanted
    // vehicle is 2 or 3.
    const bool vehicleSuits = c.vehicle == kAvatarVehicleBoth || item.vehicle == c.vehicle || item.vehicle == kAvatarVehicleBoth;
    if (item.gender != c.gender || item.part != c.part || !vehicleSuits) {
        return false;
    }
    if (c.kind == AvatarFilterKind::kBought) {
        return item.IsBought();
    }
    if (c.kind == AvatarFilterKind::kBrand) {
        const char* brand = item.GetBrand();
        // A null brand on either side never matches, so an item whose GetBrand is null fails this
        // filter.
        return brand && c.brand && std::strcmp(brand, c.brand) == 0;
    }
    return true;
}
