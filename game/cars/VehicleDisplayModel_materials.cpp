// Materials, paint and colours of the display models: materials grouped by name, colours and finishes
// of the colours library written into them, and the model's arena of private material copies.

#include <cstdio>
#include <cstring>

#include "cars/CarDisplayTuning.h"
#include "cars/CarState.h"
#include "cars/DisplayVehicleResource.h"
#include "cars/GServiceCarColors.h"
#include "cars/VehicleDisplayModel.h"
#include "cars/VehicleMaterialTypes.h"
#include "data/GServiceDatabase.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderResource.h"
#include "frame/GGameLibrary.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"

namespace {

// Finds a model's materials by name prefix and writes library colours into them. ForGroupMaterials
// is the common path: a group number selects banks and names, and the setters write to what it
// yields, mostly filtered by family. SetMaterialTexture feeds those setters from a library
// material or, when the family itself has to change, clones that material and redirects the group
// to the clone. Clones live in one arena, and emptying it also drops the redirects into it.
// ListMaterials must have filled a bank before its groups yield anything; ApplyCarColour brings in
// colour rows of the database.
constexpr uint32_t kNamesTag = qvRenderTag("MNAM");
constexpr uint32_t kNamesHeader = 16;
constexpr uint32_t kNameEntry = 16;
constexpr float kByteToFloat = 0.003921569f;
constexpr int32_t kBodySlot = 0;
constexpr int32_t kInteriorSlot = 1;
constexpr int32_t kInstanceMaterialMax = 64;  // the materials of one instance's index looked at

constexpr uint64_t kFirstSet[] = {kMaterialPlain, kMaterialPaint, kMaterialTrim};
// No family is listed in both sets, so a pass for one set leaves the other's parameters alone.
constexpr uint64_t kSecondSet[] = {kMaterialPlainN, kMaterialMetalN, kMaterialPaintPrivate, kMaterialPaintN,
                                   kMaterialMetalN2};
constexpr uint64_t kFirstSatin[] = {kMaterialSatin};
constexpr uint64_t kSecondSatin[] = {kMaterialSatinN2, kMaterialSatinN1};
constexpr uint64_t kPaintTypes[] = {kMaterialPaint, kMaterialPaintN, kMaterialPaintPrivate};
constexpr uint64_t kSatinTypes[] = {kMaterialSatin, kMaterialSatinN1, kMaterialSatinN2};
// A group whose reference has one of these families takes its replacement from the _N material of
// the library.
constexpr uint64_t kSecondReferenceTypes[] = {kMaterialPaintN, kMaterialPaintPrivate, kMaterialSatinN1,
                                              kMaterialSatinN2};
constexpr uint64_t kSatinConstantTypes[] = {kMaterialSatin, kMaterialSatinN1, kMaterialPaintPrivate};

template <size_t N>
bool OneOf(uint64_t family, const uint64_t (&set)[N]) {
    for (uint64_t f : set) {
        if (f == family) {
            return true;
        }
    }
    return false;
}

// withSatin widens the chosen set by its own satin families; the colour pair and the trim texture
// use it, the finish and the body colour don't.
bool InTypeSet(uint64_t family, bool secondSet, bool withSatin) {
    if (secondSet) {
        return OneOf(family, kSecondSet) || (withSatin && OneOf(family, kSecondSatin));
    }
    return OneOf(family, kFirstSet) || (withSatin && OneOf(family, kFirstSatin));
}

// The family belongs to a material's first object; 0 stands for a material without one.
uint64_t FamilyOf(const qvRenderModel& m) {
    const qvRenderObject block = m.GetObject(0);
    return block.Valid() ? block.Family() : 0;
}

// A material lacking the parameter is passed over silently, which lets callers offer one value to
// mixed families. count must not exceed the floats the parameter holds.
void WriteFloats(const qvRenderModel& m, uint32_t id, const float* values, int32_t count) {
    const qvRenderObject block = m.GetObject(0);
    if (uint8_t* data = block.Valid() ? block.ParameterByIdentifier(id) : nullptr) {
        std::memcpy(data, values, sizeof(float) * static_cast<size_t>(count));
    }
}

// On false the caller's array is untouched, so values set beforehand act as defaults;
// CopyLibraryValues depends on that.
bool ReadFloats(const qvRenderModel& m, uint32_t id, float* values, int32_t count) {
    const qvRenderObject block = m.GetObject(0);
    const uint8_t* data = block.Valid() ? block.ParameterByIdentifier(id) : nullptr;
    if (data) {
        std::memcpy(values, data, sizeof(float) * static_cast<size_t>(count));
    }
    return data != nullptr;
}

void ToFloats(const uint8_t colour[4], float out[4]) {
    for (int i = 0; i < 4; ++i) {
        out[i] = colour[i] * kByteToFloat;
    }
}

void ToBytes(const float* f, uint8_t out[4]) {
    for (int i = 0; i < 4; ++i) {
        // Cuts the fraction, so 0.5 becomes 127, and keeps the low byte of a larger result: 1.2
        // gives 306, stored as 50. Inputs are expected between 0 and 1.
        out[i] = static_cast<uint8_t>(static_cast<int32_t>(f[i] * 255.0f));
    }
}

float* Row(const qvRenderModel& m, int32_t row) {
    return reinterpret_cast<float*>(m.body + kMaterialReflectance + 16u * static_cast<uint32_t>(row));
}

bool StartsWith(const char* name, const char* prefix) { return std::strncmp(name, prefix, std::strlen(prefix)) == 0; }

bool IsLightBody(const char* name) { return StartsWith(name, "LGT_L") || StartsWith(name, "LGT_R"); }

// "PAINT" but not "PAINT2".
bool IsPaint(const char* name) { return StartsWith(name, "PAINT") && !StartsWith(name, "PAINT2"); }

struct NameVisit {
    ModelBankSlot* slot;
};

}  // namespace

// Entries hold raw body pointers into the loaded resource, so the list has to be built again after
// the resource changes.
void ModelBankSlot::ListMaterials() {
    materialCount = 0;
    if (!resourceLoaded) {
        return;
    }
    NameVisit visit{this};
    resource.ForEachChunk(
        [](const uint8_t* chunk, int32_t depth, void* context) {
            ModelBankSlot& slot = *static_cast<NameVisit*>(context)->slot;
            if (depth != 0 || qvSysReadLE32(chunk + kRenderChunkTag) != kNamesTag) {
                return;
            }
            const uint32_t size = qvSysReadLE32(chunk + kRenderChunkSize);
            const uint8_t* body = chunk + kRenderChunkHeaderSize;
            // Without this test the unsigned subtraction below would wrap and yield an enormous
            // room.
            if (size < kRenderChunkHeaderSize + kNamesHeader) {
                return;
            }
            // Entries that fit in the chunk: 40 bytes behind the names header make room for 2, and
            // the remaining 8 are ignored.
            const uint32_t room = (size - kRenderChunkHeaderSize - kNamesHeader) / kNameEntry;
            const uint32_t count = qvSysReadLE32(body);
            for (uint32_t i = 0; i < count && i < room && slot.materialCount < kSlotMaterialMax; ++i) {
                const uint8_t* e = body + kNamesHeader + kNameEntry * i;
                SlotMaterial& m = slot.materials[slot.materialCount];
                m.key = qvSysReadLE64(e);
                std::memcpy(m.name, e + 8, kMaterialNameLength);
                // A stored name may fill its field without a terminator.
                m.name[kMaterialNameLength] = 0;
                m.body = qvRenderModel::Find(slot.resource, m.key).body;
                // An entry whose key finds no material doesn't advance the count, so the next
                // entry overwrites it.
                slot.materialCount += m.body ? 1 : 0;
            }
        },
        &visit);
}

qvRenderModel ModelBankSlot::Material(int32_t i) const { return qvRenderModel::FromBank(resource, materials[i].body); }

const SlotMaterial* ModelBankSlot::FindMaterial(const char* name) const {
    for (int32_t i = 0; i < materialCount; ++i) {
        if (std::strcmp(materials[i].name, name) == 0) {
            return &materials[i];
        }
    }
    return nullptr;
}

// Groups overlap: a PAINT_X material is in groups 0 and 3, PAINT2 in 4 and 6, and a traffic
// model's LGT_L in 0, 3 and 4. An unknown group matches nothing.
bool VehicleDisplayModel::MaterialInGroup(int32_t group, const char* name) const {
    const bool traffic = kind == kVehicleModelTraffic;
    switch (group) {
    case 0: return IsPaint(name) || StartsWith(name, "P_") || (traffic && IsLightBody(name));
    case 1: return StartsWith(name, "C1");
    case 2: return StartsWith(name, "C2");
    case 3: return IsPaint(name) || (traffic && IsLightBody(name));
    case 4: return StartsWith(name, "PAINT2") || (traffic && IsLightBody(name));
    case 5: return StartsWith(name, "MAT_");
    case 6: return StartsWith(name, "PAINT2");
    default: return false;
    }
}

// Fills the member groupBanks and returns how many of its entries count. A bike uses both banks
// for each valid group; otherwise 1, 2 and 5 take the interior, 3 and 4 the body, and 0 and 6
// both.
int32_t VehicleDisplayModel::SelectGroupBanks(int32_t group) {
    groupBanks[0] = groupBanks[1] = -1;
    if (group < 0 || group > kMaterialGroupMax) {
        return 0;
    }
    const bool bike = kind == kVehicleModelBike;
    int32_t count = 0;
    const bool interiorOnly = group == 1 || group == 2 || group == 5;
    const bool bodyOnly = group == 3 || group == 4;
    if (bike || !interiorOnly) {
        groupBanks[count++] = kBodySlot;
    }
    if (bike || !bodyOnly) {
        groupBanks[count++] = kInteriorSlot;
    }
    return count;
}

// groupBanks is read again after fn has run, so fn must not call another method that selects a
// group.
template <class Fn>
void VehicleDisplayModel::ForGroupMaterials(int32_t group, Fn&& fn) {
    const int32_t count = SelectGroupBanks(group);
    for (int32_t b = 0; b < count; ++b) {
        const ModelBankSlot& slot = banks[groupBanks[b]];
        for (int32_t i = 0; i < slot.materialCount; ++i) {
            if (MaterialInGroup(group, slot.materials[i].name)) {
                // A material of a changed family is drawn through its clone: the clone takes the values.
                const qvRenderModel* clone = slot.objectsLoaded ? slot.objects.RedirectOf(slot.materials[i].body) : nullptr;
                fn(clone ? *clone : slot.Material(i));
            }
        }
    }
}

void VehicleDisplayModel::SetGroupColour(const uint8_t colour[4], int32_t group, bool secondSet) {
    float f[4];
    ToFloats(colour, f);
    ForGroupMaterials(group, [&](const qvRenderModel& m) {
        if (InTypeSet(FamilyOf(m), secondSet, false)) {
            WriteFloats(m, kParamBodyColour, f, 4);
        }
    });
}

void VehicleDisplayModel::SetGroupFinish(float a, float b, float c, float d, int32_t group, bool secondSet) {
    const bool traffic = kind == kVehicleModelTraffic;
    const float f[4] = {a, b, traffic ? 1.0f : c, traffic ? 1.0f : d};
    ForGroupMaterials(group, [&](const qvRenderModel& m) {
        if (InTypeSet(FamilyOf(m), secondSet, false)) {
            WriteFloats(m, kParamFinish, f, 4);
        }
    });
}

void VehicleDisplayModel::SetGroupSatinScale(float v, int32_t group, bool secondSet) {
    ForGroupMaterials(group, [&](const qvRenderModel& m) {
        if (InTypeSet(FamilyOf(m), secondSet, false)) {
            WriteFloats(m, kParamSatinScale, &v, 1);
        }
    });
}

void VehicleDisplayModel::SetGroupColours(const uint8_t colourA[4], const uint8_t colourB[4], float rate, int32_t group,
                                          bool secondSet) {
    float a[4], b[4];
    ToFloats(colourA, a);
    ToFloats(colourB, b);
    ForGroupMaterials(group, [&](const qvRenderModel& m) {
        if (InTypeSet(FamilyOf(m), secondSet, true)) {
            WriteFloats(m, kParamRate, &rate, 1);
            WriteFloats(m, kParamColourA, a, 4);
            WriteFloats(m, kParamColourB, b, 4);
        }
    });
}

// No family test here or in SetGroupLightColours: having the parameter is enough.
void VehicleDisplayModel::SetGroupSatinRate(float v, int32_t group) {
    ForGroupMaterials(group, [&](const qvRenderModel& m) { WriteFloats(m, kParamRate, &v, 1); });
}

void VehicleDisplayModel::SetGroupLightColours(const uint8_t colourA[4], const uint8_t colourB[4], int32_t group) {
    float a[4], b[4];
    ToFloats(colourA, a);
    ToFloats(colourB, b);
    ForGroupMaterials(group, [&](const qvRenderModel& m) {
        WriteFloats(m, kParamColourA, a, 4);
        WriteFloats(m, kParamColourB, b, 4);
    });
}

// The rows lie in the material body, not in a parameter, so the whole group takes them whatever
// its families.
void VehicleDisplayModel::SetGroupBaseColour(const uint8_t colour[4], int32_t slot, int32_t group) {
    // Slot 1 the first colour row, 2 the second, 0 the third.
    const int32_t row = slot == 1 ? 0 : (slot == 2 ? 1 : 2);
    float f[4];
    ToFloats(colour, f);
    ForGroupMaterials(group, [&](const qvRenderModel& m) { std::memcpy(Row(m, row), f, sizeof f); });
}

namespace {

// The reference slot of groups 1, 2 and 5; -1 for the others.
int32_t ReferenceOf(int32_t group) { return group == 1 ? 0 : (group == 2 ? 1 : (group == 5 ? 2 : -1)); }
constexpr int32_t kReferenceGroups[3] = {1, 2, 5};
constexpr uint32_t kColourRecordBytes = 48;  // the three colour rows

// A paint given up for another family, or a satin for another family.
bool IsFamilyChange(const qvRenderModel& reference, const qvRenderModel& library) {
    if (!reference.Valid()) {
        return false;
    }
    const uint64_t from = FamilyOf(reference);
    const uint64_t to = FamilyOf(library);
    return (OneOf(from, kPaintTypes) && !OneOf(to, kPaintTypes)) || (OneOf(from, kSatinTypes) && !OneOf(to, kSatinTypes));
}

uint8_t* FirstSlot(const qvRenderModel& m) {
    const qvRenderObject block = m.GetObject(0);
    uint8_t* layer = block.Valid() ? block.GetMesh(0) : nullptr;
    return layer ? layer + kLayerSlots : nullptr;
}

// One pass of a library material's values into a group.
void CopyLibraryValues(VehicleDisplayModel& model, const qvRenderModel& library, int32_t group, bool secondSet) {
    // Undoes the slot mapping of SetGroupBaseColour, so row r of the library lands in row r: 0
    // goes to slot 1, which is row 0 again.
    const int32_t slots[3] = {1, 2, 0};  // ambient, diffuse, specular
    for (int32_t r = 0; r < 3; ++r) {
        float row[4];
        std::memcpy(row, Row(library, r), sizeof row);
        row[3] = 1.0f;
        uint8_t bytes[4];
        // The trip through bytes costs precision: 0.5 becomes 127 and comes back as about 0.498.
        ToBytes(row, bytes);
        model.SetGroupBaseColour(bytes, slots[r], group);
    }
    float finish[4];
    if (ReadFloats(library, kParamFinish, finish, 4)) {
        model.SetGroupFinish(finish[0], finish[1], finish[2], finish[3], group, secondSet);
    }
    float scale = 0.0f;
    if (ReadFloats(library, kParamSatinScale, &scale, 1)) {
        model.SetGroupSatinScale(scale, group, secondSet);
    }
    float rate = 0.0f, a[4] = {0, 0, 0, 1}, b[4] = {0, 0, 0, 1};
    const bool hasRate = ReadFloats(library, kParamRate, &rate, 1);
    const bool hasA = ReadFloats(library, kParamColourA, a, 3);
    const bool hasB = ReadFloats(library, kParamColourB, b, 3);
    // One of the three is enough, and those missing are then written from the defaults: rate 0 or
    // opaque black.
    if (hasRate || hasA || hasB) {
        uint8_t ba[4], bb[4];
        ToBytes(a, ba);
        ToBytes(b, bb);
        model.SetGroupColours(ba, bb, rate, group, secondSet);
    }
    float body[4] = {0, 0, 0, 1};
    if ((group == 0 || group == 6) && ReadFloats(library, kParamBodyColour, body, 4)) {
        uint8_t bytes[4];
        ToBytes(body, bytes);
        // Body colour goes to group 3 in place of 0 and to group 4 in place of 6. For group 0 this
        // leaves out the P_ names and, outside bikes, the interior bank.
        model.SetGroupColour(bytes, group == 0 ? 3 : 4, secondSet);
    }
}

}  // namespace

// A null or unknown name changes nothing and returns an empty model. Otherwise the result is the
// library material, or its clone when the group changed family.
qvRenderModel VehicleDisplayModel::SetMaterialTexture(const char* name, int32_t group) {
    if (!name) {
        return qvRenderModel{};
    }
    const GServiceCarColors& colours = GetCarColorsService();
    const qvRenderModel library = colours.FindColor(qvRenderHashName(name));
    if (!library.Valid()) {
        return qvRenderModel{};
    }
    char second[kMaterialNameLength * 2 + 3];
    std::snprintf(second, sizeof second, "%s_N", name);
    qvRenderModel libraryN = colours.FindColor(qvRenderHashName(second));
    if (!libraryN.Valid()) {
        // Both passes then have a source, and the second-set materials take the first entry's
        // values.
        libraryN = library;
    }
    const int32_t reference = ReferenceOf(group);
    if (reference >= 0 && IsFamilyChange(groupReference[reference], library)) {
        const qvRenderModel& source = OneOf(FamilyOf(groupReference[reference]), kSecondReferenceTypes) ? libraryN : library;
        // When this fails for lack of room, control falls through to the copying below: the group
        // keeps its family but still takes the values.
        if (ChangeFamily(group, source)) {
            groupReference[reference] = source;
            familyChanged[reference] = 1;
            colourApplied = 1;
            return CloneMaterial(source);
        }
    }
    // The parameters of the two passes go to different families, but the base rows ignore the set,
    // so those of the second source are the ones that remain.
    for (const auto& [source, secondSet] : {std::pair{library, false}, std::pair{libraryN, true}}) {
        CopyLibraryValues(*this, source, group, secondSet);
        if (group == 3 || group == 4) {
            // For group 3 this copy is what carries the body colour, which CopyLibraryValues
            // writes for groups 0 and 6 and no others.
            CopyLibraryValues(*this, source, 0, secondSet);
        }
        if (group == 5) {
            CopyTrimTexture(source, secondSet);
        }
    }
    // After a family change the reference stays on the material the clone came from, because
    // RestoreFamilyChanges has to clone it again.
    if (reference >= 0 && !familyChanged[reference]) {
        groupReference[reference] = library;
    }
    colourApplied = 1;
    return library;
}

bool VehicleDisplayModel::ChangeFamily(int32_t group, const qvRenderModel& source) {
    const qvRenderModel made = CloneMaterial(source);
    const qvRenderModel* clone = nullptr;
    for (int32_t c = 0; made.Valid() && c < cloneCount; ++c) {
        // CloneMaterial returns a model by value; the redirect gets the entry in clones instead,
        // whose address outlasts this call.
        clone = clones[c].body == made.body ? &clones[c] : clone;
    }
    if (!clone) {
        QV_LOG_ERR(g_gameLibrary, "SetMaterialTexture: the arena has no room for a clone of group %d's new material "
                   "(%u of kCloneArenaSize (%d) bytes used, %d of kCloneSourceMax (%d) sources): its materials "
                   "keep their family", group, cloneUsed, kCloneArenaSize, cloneCount, kCloneSourceMax);
        return false;
    }
    const int32_t count = SelectGroupBanks(group);
    for (int32_t b = 0; b < count; ++b) {
        ModelBankSlot& slot = banks[groupBanks[b]];
        for (int32_t i = 0; i < slot.materialCount; ++i) {
            if (!MaterialInGroup(group, slot.materials[i].name)) {
                continue;
            }
            // The replaced material takes the colour rows as well, even in a bank with no objects
            // to redirect.
            std::memcpy(slot.materials[i].body + kMaterialReflectance, clone->body + kMaterialReflectance,
                        kColourRecordBytes);
            if (slot.objectsLoaded) {
                slot.objects.RedirectMaterial(slot.materials[i].body, clone);
            }
        }
    }
    return true;
}

// Meant for an arena that has been emptied: the clones and redirects are gone, while
// groupReference still says what to clone.
void VehicleDisplayModel::RestoreFamilyChanges() {
    for (int32_t r = 0; r < 3; ++r) {
        if (familyChanged[r] && groupReference[r].Valid()) {
            ChangeFamily(kReferenceGroups[r], groupReference[r]);
        }
    }
}

void VehicleDisplayModel::CopyTrimTexture(const qvRenderModel& library, bool secondSet) {
    const uint8_t* from = FirstSlot(library);
    if (!from) {
        return;
    }
    const uint64_t key = qvRenderSortedEntryKey(from + kSlotHash);
    ForGroupMaterials(5, [&](const qvRenderModel& m) {
        uint8_t* to = InTypeSet(FamilyOf(m), secondSet, true) ? FirstSlot(m) : nullptr;
        // A clone draws its source's layer, which is the colours bank's: it keeps its texture.
        if (!to || (m.space.local.base && !m.space.local.Holds(to, kSlotSize))) {
            return;
        }
        // The name hash and the texture link move as a pair, so the slot doesn't name one texture
        // and point to another.
        std::memcpy(to + kSlotHash, from + kSlotHash, 8);
        std::memcpy(to + kSlotTexture, from + kSlotTexture, 4);
        uint8_t* layer = to - kLayerSlots;
        layer[kLayerSlotCount] = layer[kLayerSlotCount] ? layer[kLayerSlotCount] : 1;
        // A zero key gives nothing to search for, so the search below runs for a named but
        // unlinked texture.
        if (qvRenderLayerSlotTexture(layer, 0) || key == 0) {
            return;
        }
        // A texture the colours bank does not link: one of the model's banks may hold it.
        for (const ModelBankSlot& bank : banks) {
            for (int32_t t = 0; bank.handle && t < bank.handle->textureCount; ++t) {
                const qvRenderTexture& texture = bank.handle->textures[t];
                if (texture.bitmap && qvRenderBitmap::Key(texture.bitmap) == key) {
                    m.LinkTexture(texture);
                    return;
                }
            }
        }
    });
}

void VehicleDisplayModel::ApplyColorRecord(const ColorRecord& record) {
    SetMaterialTexture(record.names[0], 1);
    SetMaterialTexture(record.names[1], 2);
    SetMaterialTexture(record.names[2], 5);
    // The C1_LR and C2_LR materials sit in the body bank, which groups 1 and 2 visit on bikes
    // alone, so other models need this separate step.
    ApplyLowDetailColours(record.names[0], record.names[1]);
}

void VehicleDisplayModel::FindLowDetailColourMaterials() {
    lowDetail[0] = lowDetail[1] = qvRenderModel{};
    const ModelBankSlot& body = banks[kBodySlot];
    if (!body.resourceLoaded) {
        return;
    }
    lowDetail[0] = qvRenderModel::Find(body.resource, qvRenderHashName("C1_LR"));
    lowDetail[1] = qvRenderModel::Find(body.resource, qvRenderHashName("C2_LR"));
    if (!lowDetail[1].Valid()) {
        // Without C2_LR the first one is given up too. A body lacking C1_LR alone keeps the
        // second.
        lowDetail[0] = qvRenderModel{};
    }
}

void VehicleDisplayModel::ApplyLowDetailColours(const char* name1, const char* name2) {
    const GServiceCarColors& colours = GetCarColorsService();
    const char* names[2] = {name1, name2};
    for (int32_t n = 0; n < 2; ++n) {
        const uint64_t key = names[n] ? qvRenderHashName(names[n]) : 0;
        const qvRenderModel library = names[n] ? colours.FindColor(key) : qvRenderModel{};
        if (!library.Valid() || !lowDetail[n].Valid()) {
            continue;
        }
        float colour[4] = {1, 1, 1, 1};
        // A paint's rows are copied as they are; for other families the rows are tinted with the
        // colour looked up under the same key.
        if (!OneOf(FamilyOf(library), kPaintTypes)) {
            uint8_t rgb[4];
            colours.GetColorRGB(rgb, key);
            ToFloats(rgb, colour);
        }
        for (int32_t r = 0; r < 4; ++r) {
            float* to = Row(lowDetail[n], r);
            const float* from = Row(library, r);
            for (int32_t c = 0; c < 4; ++c) {
                // Computed from the library's row, not from the old value, so repeated calls don't
                // darken the material. A row value of 0.8 with a colour byte of 128 gives about
                // 0.40.
                to[c] = from[c] * colour[c];
            }
        }
    }
}

// Both flags are rebuilt from whole names in the body bank: PAINT counts as textured once it has a
// first layer.
void VehicleDisplayModel::DetectPaintMaterials() {
    paintTextured = paint2 = 0;
    const ModelBankSlot& body = banks[kBodySlot];
    for (int32_t i = 0; i < body.materialCount; ++i) {
        if (std::strcmp(body.materials[i].name, "PAINT") == 0 && body.Material(i).GetMeshLayer(0, 0)) {
            paintTextured = 1;
        }
        if (std::strcmp(body.materials[i].name, "PAINT2") == 0) {
            paint2 = 1;
        }
    }
}

void VehicleDisplayModel::ApplySatinConstants() {
    const ModelBankSlot& interior = banks[kInteriorSlot];
    if (!interior.resourceLoaded) {
        return;
    }
    const CarDisplayTuning& t = GetCarDisplayTuning();
    // The writes below copy four floats, so the three behind rate and scale become zero, and a
    // rate set earlier by a group colour is replaced.
    const float rate[4] = {t.satinNoiseRate, 0, 0, 0};
    const float scale[4] = {t.satinNoiseScale, 0, 0, 0};
    const float satin[4] = {t.satinNoiseRate2, t.satinSpecularExp, 0, 0};
    for (int32_t i = 0; i < interior.materialCount; ++i) {
        const qvRenderModel m = interior.Material(i);
        if (OneOf(FamilyOf(m), kSatinConstantTypes)) {
            WriteFloats(m, kParamRate, rate, 4);
            WriteFloats(m, kParamSatinScale, scale, 4);
            WriteFloats(m, kParamSatin, satin, 4);
        }
    }
}

void VehicleDisplayModel::ApplyFlareConstants() {
    const ModelBankSlot& body = banks[kBodySlot];
    const CarDisplayTuning& t = GetCarDisplayTuning();
    // Flare materials keep scale and bias values in the parameter that holds a colour elsewhere,
    // so a colour pair written there would undo this.
    const float flare[4] = {t.flareScaleStart, t.flareScaleLength, t.flareScaleRatio, t.flareZBiasRatio};
    for (int32_t i = 0; i < body.materialCount; ++i) {
        const qvRenderModel m = body.Material(i);
        if (FamilyOf(m) == kMaterialFlare) {
            WriteFloats(m, kParamColourA, flare, 4);
        }
    }
}

// Redirects lead to clones in this memory, so they go in the same step; otherwise a material would
// be drawn from bytes the next clone overwrites. cloneSources needs no clearing because cloneCount
// bounds its use.
void VehicleDisplayModel::ResetCloneArena() {
    cloneUsed = 0;
    cloneCount = 0;
    for (qvRenderModel& c : clones) {
        c = qvRenderModel{};
    }
    for (ModelBankSlot& bank : banks) {
        bank.objects.ClearMaterialRedirects();
    }
}

// Goes further than ResetCloneArena: with the references forgotten, RestoreFamilyChanges has
// nothing to bring back.
void VehicleDisplayModel::ResetMaterialState() {
    ResetCloneArena();
    for (int32_t r = 0; r < 3; ++r) {
        groupReference[r] = qvRenderModel{};
        familyChanged[r] = 0;
    }
    colourApplied = 0;
}

// A source is cloned once and later calls get that same clone, so a value written to it shows
// wherever it is used.
qvRenderModel VehicleDisplayModel::CloneMaterial(const qvRenderModel& material) {
    for (int32_t i = 0; i < cloneCount; ++i) {
        if (cloneSources[i] == material.body) {
            return clones[i];
        }
    }
    if (cloneCount >= kCloneSourceMax) {
        QV_LOG_ERR(g_gameLibrary, "CloneMaterial: kCloneSourceMax (%d) sources already", kCloneSourceMax);
        return qvRenderModel{};
    }
    // The source is entered before the size is known. A failed clone therefore stays listed as
    // empty, and asking again returns the empty model without another attempt.
    const int32_t index = cloneCount++;
    cloneSources[index] = material.body;
    const uint32_t size = qvRenderModel::GetCloneSize(material, 1);
    if (size == 0 || cloneUsed + size > kCloneArenaSize) {
        return qvRenderModel{};
    }
    clones[index] = qvRenderModel::Clone(cloneArena + cloneUsed, size, material, 1);
    if (clones[index].Valid()) {
        // Keeps the next block on a 16-byte step: a size of 100 takes 112.
        cloneUsed += (size + 15u) & ~15u;
        qvRenderRefreshModelShaders(clones[index]);
    }
    return clones[index];
}

// Starts by throwing away earlier clones, so one call has to cover all instances that should own
// private materials. A null entry or one without a material index is skipped.
void VehicleDisplayModel::CloneInstanceMaterials(qvRenderInstance* const* instances, int32_t count) {
    ResetCloneArena();
    for (int32_t i = 0; instances && i < count; ++i) {
        qvRenderInstance* instance = instances[i];
        const uint32_t size = instance ? instance->GetUserDataSize() : 0;
        if (size == 0) {
            continue;
        }
        if (size > kCloneArenaSize - cloneUsed) {
            QV_LOG_ERR(g_gameLibrary, "CloneInstanceMaterials: a material index of %u bytes does not fit at %u of "
                       "kCloneArenaSize (%d); instances from %d keep the shared materials", size, cloneUsed,
                       kCloneArenaSize, i);
            break;
        }
        uint8_t* copy = cloneArena + cloneUsed;
        instance->CopyUserData(copy);
        // The copy holds no more than what was copied.
        qvSysWriteLE32(copy + kRenderChunkSize, size);
        qvSysWriteLE32(copy + kRenderChunkChild, size);
        cloneUsed += (size + 15u) & ~15u;
        // Each entry names the clone of the material it names in the shared index.
        const uint16_t entries = instance->MaterialCount();
        for (uint16_t n = 0; n < entries; ++n) {
            const uint8_t* shared = instance->EntryMaterial(n);
            const qvRenderModel source = shared ? instance->ModelOf(const_cast<uint8_t*>(shared)) : qvRenderModel{};
            const qvRenderModel clone = source.Valid() ? CloneMaterial(source) : qvRenderModel{};
            // The entry stores a position in clones, not a pointer, so the clone has to be looked
            // up by its body.
            for (int32_t c = 0; clone.Valid() && c < cloneCount; ++c) {
                if (clones[c].body == clone.body) {
                    uint8_t* entry = copy + kRenderChunkHeaderSize + n * kRenderIndexEntrySize;
                    qvSysWriteLE32(entry + kRenderIndexValue, kRenderLinkLocal | static_cast<uint32_t>(c));
                    break;
                }
            }
        }
        // The full table length is passed because the index values reach into one table that later
        // instances still extend.
        instance->SetLocalMaterials(copy, clones, kCloneSourceMax);
    }
    // Comes last because the reset at the top dropped the family clones and their redirects.
    RestoreFamilyChanges();
}

void VehicleDisplayModel::SwapMaterial(bool useA) {
    qvRenderInstanceNode* root = nodes[kNodeRoot].node;
    // Both materials are required, though a call uses one, so that a swap can be made back.
    if (!glass.Valid() || !interiorGlass.Valid() || !root) {
        return;
    }
    const uint8_t* to = useA ? glass.body : interiorGlass.body;
    qvRenderInstanceNode* node = root;
    for (int32_t i = 0; node && i <= root->descendants; ++i, node = node->next) {
        if (node->instance) {
            node->instance->SwapMaterial(glassKey, to);
        }
    }
}

// The materials an instance draws with: its override, else those of its material index.
template <class Fn>
void VehicleDisplayModel::ForInstanceMaterials(const qvRenderInstance& instance, Fn&& fn) {
    if (instance.materialOverride) {
        for (const ModelBankSlot& bank : banks) {
            // An override is a bare body pointer, so the bank it belongs to is found by trying
            // them in turn.
            const qvRenderModel m = qvRenderModel::FromBank(bank.resource, instance.materialOverride);
            if (bank.resourceLoaded && m.Valid()) {
                fn(m);
                return;
            }
        }
        // An override may also be a clone, which lies in the arena and in no bank.
        for (int32_t i = 0; i < cloneCount; ++i) {
            if (clones[i].body == instance.materialOverride) {
                fn(clones[i]);
                return;
            }
        }
        // An override found nowhere yields no material; falling back to the index would change
        // materials the instance doesn't draw with.
        return;
    }
    const uint16_t entries = instance.MaterialCount();
    for (uint16_t n = 0; n < entries && n < kInstanceMaterialMax; ++n) {
        const uint8_t* body = instance.Material(n);
        if (!body) {
            continue;
        }
        const qvRenderModel m = instance.ModelOf(const_cast<uint8_t*>(body));
        if (m.Valid()) {
            fn(m);
        }
    }
}

void VehicleDisplayModel::ApplyRimColour(const char* name) {
    if (name) {
        ApplyRimColour(qvRenderHashName(name));
    }
}

void VehicleDisplayModel::ApplyRimColour(uint64_t key) {
    const qvRenderModel library = GetCarColorsService().FindColor(key);
    float colourA[4] = {};
    float colourB[4] = {};
    if (!library.Valid() || !ReadFloats(library, kParamColourA, colourA, 4) ||
        !ReadFloats(library, kParamBodyColour, colourB, 4)) {
        return;
    }
    qvRenderInstanceNode* root = nodes[kNodeRoot].node;
    const qvRenderInstanceNode* front = FindNode(kBodySlot, root, "STIR_FL");
    // The rear node is required as well, although the materials walked are those of the front
    // instance; the rear follows where it shares them.
    if (!front || !FindNode(kBodySlot, root, "STIR_RL") || !front->instance) {
        return;
    }
    // The rims' second-set plain materials take the first colour, every other the body colour.
    ForInstanceMaterials(*front->instance, [&](const qvRenderModel& m) {
        const float* colour = FamilyOf(m) == kMaterialPlainN ? colourA : colourB;
        for (int32_t row = 0; row < 2; ++row) {
            std::memcpy(Row(m, row), colour, sizeof colourA);
        }
    });
}

namespace {

// The database's colour application, onto a model's groups.
class ModelColourTarget : public GDatabaseCarModel {
public:
    // Keeps a reference, so the target must not outlive the model. ApplyCarColour makes one on the
    // stack for a single call.
    explicit ModelColourTarget(VehicleDisplayModel& target) : model(target) {}
    void SetMaterialTexture(int32_t slot, const char* texture) override { model.SetMaterialTexture(texture, slot); }
    // The row's third value names the rim colour.
    void SetColourValue(uint64_t value) override { model.ApplyRimColour(value); }

private:
    VehicleDisplayModel& model;
};

}  // namespace

void VehicleDisplayModel::ApplyCarColour() {
    if (owner) {
        ApplyCarColour(owner->carId, owner->colourChoice);
    }
}

void VehicleDisplayModel::ApplyCarColour(int32_t vehicleId, int32_t row) {
    // A negative row applies nothing and leaves the current colours.
    if (row < 0) {
        return;
    }
    ModelColourTarget target(*this);
    GetDatabaseService().ApplyCarColor(vehicleId, row, &target);
}
