// Dressing avatar models from configurations, and the lookups of the avatar tables by id.

#include "avatar/GServiceAvatar.h"

namespace {

// Linear search in which the first row wins if an id is repeated. The result points into the
// table, so it must not be used once the table is allocated again or emptied by Term.
template <typename T>
const T* FindById(const AvatarTable<T>& table, uint16_t id) {
    for (int32_t i = 0; i < table.count; ++i) {
        if (table.At(i)->id == id) {
            return table.At(i);
        }
    }
    return nullptr;
}

// Highest face parameter value passed on to an owner.
constexpr uint8_t kMaxFaceParameter = 15;

}  // namespace

const AvatarClothingItem* GServiceAvatar::FindClothingItem(uint16_t id) const { return FindById(clothing, id); }
const AvatarFixedItem* GServiceAvatar::FindCommonClothingItem(uint16_t id) const { return FindById(commonClothing, id); }
const AvatarBodyEntry* GServiceAvatar::FindBody(uint16_t id) const { return FindById(bodies, id); }
const AvatarStyleEntry* GServiceAvatar::FindStyleEntry(uint16_t id) const { return FindById(styles, id); }
const AvatarSkinEntry* GServiceAvatar::FindSkin(uint16_t id) const { return FindById(skins, id); }
const AvatarEyeEntry* GServiceAvatar::FindEye(uint16_t id) const { return FindById(eyes, id); }

// Searches by gender, not by id; the first row of that gender is taken.
const AvatarBodyEntry* GServiceAvatar::FindLodBody(int32_t gender) const {
    for (int32_t i = 0; i < lodBodies.count; ++i) {
        if (lodBodies.At(i)->gender == gender) {
            return lodBodies.At(i);
        }
    }
    return nullptr;
}

bool GServiceAvatar::ApplySeatBelt(CAvatarOwner& owner, const char* beltType, uint8_t variant) {
    CAvatarModel* model = owner.GetAvatarModel();
    if (!model || !beltType) {
        return false;
    }
    const int32_t kind = ParseSeatBeltKind(beltType);
    // A kind above 2 is refused before any table is searched.
    if (kind > 2) {
        return false;
    }
    // The size comes from the top of the car set, whichever set is being worn. Only the catalogue
    // is searched, so a top from the common table gives no belt.
    const AvatarClothingItem* top = FindClothingItem(model->GetClothingId(AVATAR_CLOTHE_SET_CAR, AVATAR_PART_TOP));
    if (!top) {
        return false;
    }
    const AvatarSeatBeltItem* belt = FindSeatBelt(variant, top->size, model->GetBodyGender(), kind);
    if (!belt) {
        return false;
    }
    model->SetSeatBelt(belt, false, false);
    return true;
}

void CAvatarModel::ApplyConfiguration(GServiceAvatar& service, CAvatarOwner& owner,
                                      const AvatarConfiguration& configuration, int32_t set, bool partFlag) {
    AvatarConfiguration current;
    owner.BuildConfiguration(current);
    // Work is skipped only if both the look and the set are unchanged; the same look in the other
    // set is built again in full.
    if (current.IsSameLook(configuration) && currentSet == set) {
        return;
    }
    ReleaseLook();
    style = service.FindStyleEntry(configuration.GetStyleID());
    const AvatarBodyEntry* bodyRow = service.FindBody(configuration.GetBodyID());
    // An unknown body id skips the body and the low-detail row, which is chosen by the body's
    // gender; skin, eyes and clothes are still tried.
    if (bodyRow) {
        SetBody(bodyRow);
        if (!owner.GetBodyResource() && body.state == kAvatarPartLoaded) {
            owner.InstallBody(&body);
        }
    }
    if (const AvatarSkinEntry* skinRow = service.FindSkin(configuration.GetSkinID())) {
        owner.SetSkin(skinRow);
        SetSkin(skinRow);
    }
    if (const AvatarEyeEntry* eyeRow = service.FindEye(configuration.GetEyeID())) {
        SetEye(eyeRow);
    }
    if (bodyRow) {
        if (const AvatarBodyEntry* lodRow = service.FindLodBody(bodyRow->gender)) {
            SetLod(lodRow);
        }
    }
    // Must follow SetBody, because the clothes are filtered by the model's body gender.
    ApplyClothesSet(service, owner, configuration, set, partFlag);
    for (int32_t i = 0; i < kAvatarFaceParamCount; ++i) {
        // Larger values are capped, not refused: 20 is passed on as 15.
        const uint8_t value = configuration.GetFaceParam(i);
        owner.SetFaceParameter(i, value > kMaxFaceParameter ? kMaxFaceParameter : value);
    }
    owner.SetFaceChanged();
    bikeClothes = configuration.WearsMotoClothesOnBike() ? 1 : 0;
}

void CAvatarModel::ApplyClothesSet(GServiceAvatar& service, CAvatarOwner&, const AvatarConfiguration& configuration,
                                   int32_t set, bool partFlag) {
    if (set < 0 || set >= kAvatarClotheSetCount) {
        return;
    }
    // The loop reads the model's own ids and colours, so they must be copied in first.
    CopyClothingIds(configuration);
    currentSet = set;
    const int32_t gender = GetBodyGender();
    const AvatarConfiguration& fallback = service.GetDefaultConfiguration(gender);
    for (int32_t p = 0; p < kAvatarPartCount; ++p) {
        const uint16_t id = clothingIds[set][p];
        const AvatarClothingItem* row = service.FindClothingItem(id);
        // The row must fit both the slot and the body. A male top on a female body fails here and
        // is replaced by the female default's top for the same set.
        if (row && row->part == p && row->gender == gender) {
            SetClothingItem(p, set, row, colourIds[set][p], partFlag, true);
            continue;
        }
        // Default ids are looked up in the common table, not the catalogue, and the default's
        // colour goes with them instead of the configured one.
        const AvatarFixedItem* common = service.FindCommonClothingItem(fallback.GetClotheID(set, p));
        if (common && common->part == p && common->gender == gender) {
            SetClothingItem(p, set, common, fallback.GetColorID(set, p), partFlag, true);
            continue;
        }
        // Neither source has a fitting item, so the slot is emptied and keeps nothing from before.
        parts[p].Release();
    }
}
