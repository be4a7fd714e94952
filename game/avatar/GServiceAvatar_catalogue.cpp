// The avatar service's catalogue: the database's clothes rows, the named looks of "MRV_PNJ" and the
// queries the shop and the achievements make of them.

#include <cstring>

#include "avatar/GServiceAvatar.h"
#include "data/GServiceDatabase.h"

namespace {

// Entry n is the part dressed by clothes slot n of a style row, so the order must match the row's
// slots: slot 2 is the shoes.
constexpr int32_t kStyleParts[kDbPnjClotheCount] = {AVATAR_PART_TOP,   AVATAR_PART_BOTTOM,  AVATAR_PART_SHOES,
                                                    AVATAR_PART_HANDS, AVATAR_PART_GLASSES, AVATAR_PART_HELMET};

// The match is exact, case included. A null on either side matches nothing, so the counts below
// are 0 for a null brand.
bool SameBrand(const AvatarClothingItem& item, const char* brand) {
    const char* own = item.GetBrand();
    return own && brand && std::strcmp(own, brand) == 0;
}

}  // namespace

void GServiceAvatar::BuildClothingTable() {
    int32_t rows = 0;
    GetDatabaseService().GetClothes(&rows);
    // A negative count becomes 0, which keeps the capacity at 1 or more.
    rows = rows > 0 ? rows : 0;
    clothing.Allocate(rows + 1);
    largestClothingId = 0;
    for (int32_t i = 0; i < rows; ++i) {
        AvatarCatalogueItem item;
        // Refused rows leave no gap: with 5 rows of which 2 are refused, the capacity is 6 and 3
        // items are appended. The largest id also ignores refused rows.
        if (item.ReadRow(i)) {
            largestClothingId = item.id > largestClothingId ? item.id : largestClothingId;
            clothing.Append(item);
        }
    }
}

int32_t GServiceAvatar::CountBoughtClothesOfBrand(int32_t set, const char* brand) const {
    int32_t count = 0;
    for (int32_t i = 0; i < clothing.count; ++i) {
        const AvatarCatalogueItem& item = *clothing.At(i);
        // An item's vehicle uses the same numbers as the clothing sets, and an item for both
        // vehicles counts for either set.
        const bool ofSet = set == kNoAvatarClothingSet || item.vehicle == set || item.vehicle == kAvatarVehicleBoth;
        // Adds one per item, however many colours it has; colours are counted by the two functions
        // below.
        count += ofSet && SameBrand(item, brand) && item.IsBought() ? 1 : 0;
    }
    return count;
}

int32_t GServiceAvatar::CountClothingColours(int32_t gender, const char* brand) const {
    int32_t count = 0;
    for (int32_t i = 0; i < clothing.count; ++i) {
        const AvatarCatalogueItem& item = *clothing.At(i);
        // Two matching items with 3 and 4 colours add up to 7.
        count += item.gender == gender && SameBrand(item, brand) ? item.GetColourCount() : 0;
    }
    return count;
}

int32_t GServiceAvatar::CountBoughtClothingColours(int32_t gender, const char* brand) const {
    int32_t count = 0;
    for (int32_t i = 0; i < clothing.count; ++i) {
        const AvatarCatalogueItem& item = *clothing.At(i);
        // The same filter as in CountClothingColours, so the two results can be set against each
        // other as bought out of total.
        if (item.gender != gender || !SameBrand(item, brand)) {
            continue;
        }
        for (int32_t c = 0; c < item.GetColourCount(); ++c) {
            count += item.IsColourBought(c) ? 1 : 0;
        }
    }
    return count;
}

bool GServiceAvatar::HasLargeShoes(CAvatarOwner& owner) const {
    const CAvatarModel* model = owner.GetAvatarModel();
    // The set is checked before it is used to look up the shoes' id.
    if (!model || model->currentSet < 0 || model->currentSet >= kAvatarClotheSetCount) {
        return false;
    }
    // Searches the catalogue only, so shoes found just in the common clothing table give false.
    const AvatarClothingItem* shoes = FindClothingItem(model->GetClothingId(model->currentSet, AVATAR_PART_SHOES));
    return shoes && shoes->size == kAvatarSizeLarge;
}

void GServiceAvatar::MarkClothesBought() {
    const AvatarConfiguration* player =
        GetAvatarHooks().playerConfiguration ? GetAvatarHooks().playerConfiguration() : nullptr;
    if (!player) {
        return;
    }
    for (int32_t set = 0; set < kAvatarClotheSetCount; ++set) {
        for (int32_t part = 0; part < kAvatarPartCount; ++part) {
            // Slots whose id has no catalogue row are skipped.
            if (const AvatarClothingItem* item = FindClothingItem(player->GetClotheID(set, part))) {
                MarkColourBought(*item, player->GetColorID(set, part));
            }
        }
    }
}

bool GServiceAvatar::FindStyle(const char* name, AvatarConfiguration& configuration) {
    int32_t rows = 0;
    const GServiceDatabase& db = GetDatabaseService();
    db.GetPNJs(&rows);
    // A null name ends the loop before its first pass, so it never reaches strcmp.
    for (int32_t i = 0; name && i < rows; ++i) {
        const uint8_t* row = db.GetRow(DB_PNJ, i);
        const char* rowName = row ? dbReadRef<const char>(row, kDbPnjName) : nullptr;
        if (rowName && std::strcmp(rowName, name) == 0) {
            // The first row of that name decides: if its preset does not load the answer is false,
            // and later rows are not tried.
            return FillConfigurationFromStyle(row, configuration);
        }
    }
    return false;
}

bool GServiceAvatar::FillConfigurationFromStyle(const uint8_t* row, AvatarConfiguration& configuration) {
    const char* preset = row ? dbReadRef<const char>(row, kDbPnjPreset) : nullptr;
    // The preset comes first because it fills the same configuration; the row's clothes then go
    // over it.
    if (!preset || !LoadPnjConfigurationFile(preset, configuration)) {
        return false;
    }
    for (int32_t n = 0; n < kDbPnjClotheCount; ++n) {
        // Clothes slots are 8 bytes apart and colours 4: for n = 2 the offsets are 16 and 8 past
        // their starts. A null reference gives kAvatarNoItem, but its colour is still stored.
        const uint8_t* clothe = dbReadRef<const uint8_t>(row, kDbPnjClothes + 8 * n);
        const uint16_t id = clothe ? static_cast<uint16_t>(dbReadU32(clothe, kDbClotheId)) : kAvatarNoItem;
        const uint8_t colour = static_cast<uint8_t>(dbReadU32(row, kDbPnjColours + 4 * n));
        for (int32_t set = 0; set < kAvatarClotheSetCount; ++set) {
            configuration.SetClotheID(set, kStyleParts[n], id);
            configuration.SetColorID(set, kStyleParts[n], colour);
        }
    }
    return true;
}
