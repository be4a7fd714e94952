// The avatar service's built-in tables and its two default configurations.

#include <cmath>

#include "avatar/GServiceAvatar.h"

namespace {

// One over 19: twenty steps numbered 0 to 19 then spread evenly from 0 to 1.
constexpr float kOneNineteenth = 0.05263158f;

AvatarBodyEntry Body(uint16_t id, int32_t gender, const char* name) {
    AvatarBodyEntry e;
    e.id = id;
    e.kind = gender;
    e.gender = gender;
    e.name = name;
    return e;
}

// Derives four values from one level a: the mean of a and its square, a itself, and twice the mean
// of a and its root. For a = 0.25 that gives 0.15625, 0.25, 0.375 and 0.375. At 0 and at 1 all
// four are equal, so the curves part only between the ends.
AvatarSkinEntry Skin(uint16_t id, int32_t gender, float a) {
    AvatarSkinEntry e;
    e.id = id;
    e.kind = gender;
    e.gender = gender;
    const float root = (std::sqrt(a) + a) / 2.0f;
    e.value[0] = (a * a + a) / 2.0f;
    e.value[1] = a;
    e.value[2] = root;
    e.value[3] = root;
    return e;
}

AvatarEyeEntry Eye(uint16_t id, int32_t kind, int32_t name, float u, float v) {
    AvatarEyeEntry e;
    e.id = id;
    e.kind = kind;
    // Name ids lie 1000 apart: name 3 gives 58859.
    e.nameId = 55859u + 1000u * static_cast<uint32_t>(name);
    e.u = u;
    e.v = v;
    return e;
}

// One row of belts: a gender, size and variant flag with its three resource names (kinds 0, 1, 2).
struct BeltRow {
    int32_t gender, size;
    uint8_t variant;
    const char* names[3];
};
// Two rows of the same gender and size differ in the variant flag and in the middle name alone;
// the names for kinds 0 and 2 are shared by both variants.
constexpr BeltRow kBeltRows[] = {
    {1, 0, 1, {"W_BELT_2Sx_COMMON", "W_BELT_3SP_COMMON", "W_BELT_4Sx_COMMON"}},
    {1, 0, 0, {"W_BELT_2Sx_COMMON", "W_BELT_3SD_COMMON", "W_BELT_4Sx_COMMON"}},
    {1, 1, 1, {"W_BELT_2Lx_COMMON", "W_BELT_3LP_COMMON", "W_BELT_4Lx_COMMON"}},
    {1, 1, 0, {"W_BELT_2Lx_COMMON", "W_BELT_3LD_COMMON", "W_BELT_4Lx_COMMON"}},
    {0, 0, 1, {"M_BELT_2Sx_COMMON", "M_BELT_3SP_COMMON", "M_BELT_4Sx_COMMON"}},
    {0, 0, 0, {"M_BELT_2Sx_COMMON", "M_BELT_3SD_COMMON", "M_BELT_4Sx_COMMON"}},
    {0, 1, 1, {"M_BELT_2Lx_COMMON", "M_BELT_3LP_COMMON", "M_BELT_4Lx_COMMON"}},
    {0, 1, 0, {"M_BELT_2Lx_COMMON", "M_BELT_3LD_COMMON", "M_BELT_4Lx_COMMON"}},
};

}  // namespace

void GServiceAvatar::BuildCommonClothingTable() {
    commonClothing.Allocate(kAvatarCommonClothingCount);
    for (const AvatarFixedItemRecord& r : kAvatarCommonClothing) {
        commonClothing.Append(AvatarFixedItem(r));
    }
}

void GServiceAvatar::BuildBodyTable() {
    bodies.Allocate(2);
    bodies.Append(Body(0, kAvatarMale, "MAN_BODY"));
    bodies.Append(Body(1, kAvatarFemale, "WOMAN_BODY"));
}

// The low-detail ids run the other way from the body ids: a row is chosen by gender.
void GServiceAvatar::BuildLodBodyTable() {
    lodBodies.Allocate(2);
    lodBodies.Append(Body(0, kAvatarFemale, "WOMAN_LOD"));
    lodBodies.Append(Body(1, kAvatarMale, "MAN_LOD"));
}

void GServiceAvatar::BuildStyleTable() {
    styles.Allocate(kAvatarStyleCount);
    // Indexed by id - 9, so kAvatarStyleCount must not go above 12 unless names are added here.
    constexpr uint64_t kLastNames[] = {53675823u, 54675823u, 55675823u};  // ids 9 to 11
    for (uint16_t id = 0; id < kAvatarStyleCount; ++id) {
        AvatarStyleEntry e;
        e.id = id;
        // The kind changes at id 8 but the name rule changes after it: id 8 is of kind 1 and still
        // takes the computed name, 62575823.
        e.kind = id < 8 ? 0 : 1;
        e.nameId = id <= 8 ? 54575823u + 1000000u * id : kLastNames[id - 9];
        styles.Append(e);
    }
}

void GServiceAvatar::BuildSkinTable() {
    skins.Allocate(kAvatarSkinCount);
    for (int32_t i = 0; i < 20; ++i) {
        skins.Append(Skin(static_cast<uint16_t>(i), kAvatarMale, static_cast<float>(i) * kOneNineteenth));
    }
    // Female skins follow the male ones as ids 20 to 39. Their level is scaled by 0.86, so the
    // last one reaches about 0.86 where the last male one reaches 1.
    for (int32_t j = 0; j < 20; ++j) {
        skins.Append(Skin(static_cast<uint16_t>(20 + j), kAvatarFemale, static_cast<float>(j) * kOneNineteenth * 0.86f));
    }
}

void GServiceAvatar::BuildSeatBeltTable() {
    seatBelts.Allocate(kAvatarSeatBeltCapacity);
    // Ids run on across rows, so id = 3 * row + kind: row 3 with kind 1 gets id 10,
    // "W_BELT_3LD_COMMON".
    uint16_t id = 0;
    for (const BeltRow& row : kBeltRows) {
        for (int32_t kind = 0; kind < 3; ++kind) {
            seatBelts.Append(AvatarSeatBeltItem(id++, row.gender, row.size, kind, row.variant, "BELT", "DEFAULT_BELTS",
                                                row.names[kind]));
        }
    }
}

// A 4 x 2 grid of cells of the eye texture: per column the two kinds of the cell above, then of the
// cell below.
void GServiceAvatar::BuildEyeTable() {
    // Kind 0 takes ids 0 to 7 and kind 1 takes 8 to 15, with both kinds of a cell sharing one
    // name. Rows are not appended in id order: column 1 adds ids 2, 10, 3 and 11, so a row's
    // position must not be taken for its id.
    eyes.Allocate(kAvatarEyeCount);
    for (int32_t c = 0; c < 4; ++c) {
        const float u = 0.25f * static_cast<float>(c);
        eyes.Append(Eye(static_cast<uint16_t>(2 * c), 0, 2 * c, u, 0.0f));
        eyes.Append(Eye(static_cast<uint16_t>(2 * c + 8), 1, 2 * c, u, 0.0f));
        eyes.Append(Eye(static_cast<uint16_t>(2 * c + 1), 0, 2 * c + 1, u, 0.5f));
        eyes.Append(Eye(static_cast<uint16_t>(2 * c + 9), 1, 2 * c + 1, u, 0.5f));
    }
}

// Picks clothes out of commonClothing, so BuildCommonClothingTable has to run first; with an empty
// table no clothes are set.
void GServiceAvatar::BuildDefaultConfigurations() {
    struct Start {
        // Indexed by gender. The second row names the first female skin (20), the female body (1)
        // and the first style and eye of kind 1 (8 and 8), so it must follow any renumbering in
        // the tables above.
        uint16_t style, body, skin, eye;
    } constexpr kStarts[2] = {{0, 0, 0, 0}, {8, 1, 20, 8}};
    for (int32_t gender = kAvatarMale; gender <= kAvatarFemale; ++gender) {
        AvatarConfiguration& c = defaultConfigurations[gender];
        c.Reset();
        c.SetStyleID(kStarts[gender].style);
        c.SetBodyID(kStarts[gender].body);
        c.SetSkinID(kStarts[gender].skin);
        c.SetEyeID(kStarts[gender].eye);
        for (int32_t set = 0; set < kAvatarClotheSetCount; ++set) {
            for (int32_t part = 0; part < kAvatarPartCount; ++part) {
                for (int32_t i = 0; i < commonClothing.count; ++i) {
                    const AvatarFixedItem& item = *commonClothing.At(i);
                    // The first matching item in table order wins, so reordering the common
                    // clothing can change the defaults. An item fits a set when its vehicle value
                    // equals the set index or is kAvatarVehicleBoth; a part with no match keeps
                    // what Reset gave it.
                    if (item.gender == gender && item.part == part &&
                        (item.vehicle == kAvatarVehicleBoth || item.vehicle == set)) {
                        c.SetClotheID(set, part, item.id);
                        break;
                    }
                }
            }
        }
        for (int32_t i = 0; i < kAvatarFaceParamCount; ++i) {
            c.SetFaceParam(i, 8);
        }
        // Runs last, once the clothes of every set have been chosen.
        c.ShareCommonParts();
    }
}

// All four values must match exactly, and there is no fallback to a near match. Variant 1, size 0,
// gender 1 and kind 1 find id 1, "W_BELT_3SP_COMMON". The result points into seatBelts, and is
// null when nothing matches.
const AvatarSeatBeltItem* GServiceAvatar::FindSeatBelt(uint8_t variant, int32_t size, int32_t gender, int32_t kind) const {
    for (int32_t i = 0; i < seatBelts.count; ++i) {
        const AvatarSeatBeltItem& belt = *seatBelts.At(i);
        if (belt.size == size && belt.gender == gender && belt.beltType == kind && belt.variant == variant) {
            return &belt;
        }
    }
    return nullptr;
}
