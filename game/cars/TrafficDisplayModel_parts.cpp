// The parts of the traffic model: colour copies of the part materials, contact damage (part materials,
// cracked windows, dark lights), the light bar's lamps, the logo texture and the trailer.
//
// A part is shown by the objects named after it ("HO") or with "P_" in front ("P_HO"); its material is
// the body's material of that name. Pointing a part at a material gives every instance of those objects
// in the body's hierarchy that material for all its meshes.

#include <cstdio>
#include <cstring>

#include "cars/CarState.h"
#include "cars/GSCarCommon.h"
#include "cars/GServiceCarDisplay.h"
#include "cars/TrafficDisplayModel.h"
#include "cars/VehicleMaterialTypes.h"
#include "qvMath/qvMathMatrix.h"
#include "frame/GGameLibrary.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"

// The damage rows pick parts by their index in this list, so its order is fixed: 1 is "HO", 7 is
// "FL" and 25 is "SP1". The same index also places a part's clone in the material buffer.
const char* const kTrafficPartNames[kTrafficPartCount] = {
    "TIRES", "HO",  "RO",  "CHASSIS", "BODY", "F",   "R",   "FL",  "FR",  "RL",  "RR",  "ML",  "MR",  "BF",  "BR",
    "BFL",   "BFR", "BRL", "BRR",     "DF",   "DR",  "DRL", "DRR", "DFL", "DFR", "SP1", "SP2", "SP3", "SP4"};
const char* const kTrafficGlassNames[kTrafficGlassCount] = {"GLASS_F", "GLASS_R", "GLASS_ML", "GLASS_MR"};

// With 912 bytes for each of 29 parts, the clones take 26448 bytes of the buffer.
static_assert(kTrafficCloneSize * kTrafficPartCount <= kMaterialBufferSize, "a material buffer holds one model's clones");
static_assert(kMaterialTrim == kRenderFamilyTinted && kTrafficCloneSlots == kRenderTintedSlots,
              "the clones draw with the tinted family's shaders");

namespace {

constexpr int32_t kBodyBank = 0;
constexpr int32_t kCrackSlot = 1;  // a window's second texture slot holds its cracks
constexpr int32_t kLogoSlot = 1;
constexpr int32_t kRefreshedSlots = 4;
// This order is shared by the parameter entries written into a clone and by the cloneParameters
// and sourceParameters tables, so index k means the same parameter in all three.
constexpr uint32_t kCloneParameterIds[kTrafficCloneParameters] = {kParamRate, kParamColourA, kParamColourB,
                                                                  kParamSatinScale, kParamFinish, kParamLight};
constexpr uint32_t kParameterBytes = 16;
constexpr float kLampOn = 1.0f;

struct PartKeys {
    uint64_t parts[kTrafficPartCount][2];  // "NAME", "P_NAME"
    uint64_t glasses[kTrafficGlassCount];
    bool made;
};

// One table serves all traffic models. Static storage starts zeroed, so `made` is false until
// HashPartNames fills the table.
PartKeys& Keys() {
    static PartKeys keys{};
    return keys;
}

// What a hard contact on one part does: the part, its windows (bits of TrafficGlass) and its lights.
struct DamageRow {
    uint32_t code;
    int32_t part;
    uint8_t glasses;
    int32_t lightCount;
    int32_t lights[6];
};

constexpr uint8_t kF = 1 << kGlassFront, kR = 1 << kGlassRear, kML = 1 << kGlassMiddleLeft,
                  kMR = 1 << kGlassMiddleRight;

// Code 21, for example, damages part 7 ("FL"), cracks the front and middle left windows and marks
// light functions 15, 1 and 5 as broken. A code without a row changes nothing.
constexpr DamageRow kDamageRows[] = {
    {15, 1, kF, 0, {}},
    {16, 2, kF | kML | kMR | kR, 0, {}},
    {20, 6, kR, 0, {}},
    {21, 7, kF | kML, 3, {15, 1, 5}},
    {22, 8, kF | kMR, 3, {16, 2, 6}},
    {23, 9, kML | kR, 3, {18, 4, 5}},
    {24, 10, kR | kMR, 3, {17, 3, 6}},
    {25, 11, kML, 0, {}},
    {26, 12, kMR, 6, {18, 4, 17, 3, 5, 6}},
    {27, 13, 0, 0, {}},
    {31, 17, 0, 0, {}},
    {32, 18, 0, 0, {}},
    {34, 20, kR, 0, {}},
    {39, 25, 0, 0, {}},
};

// Gives the first mesh of the material's first block, or null for an invalid material or block.
// Slot does no such check, so callers test this result before they index slots.
uint8_t* LayerOf(const qvRenderModel& m) {
    const qvRenderObject block = m.Valid() ? m.GetObject(0) : qvRenderObject{};
    return block.Valid() ? block.GetMesh(0) : nullptr;
}

uint8_t* Slot(uint8_t* layer, int32_t i) { return layer + kLayerSlots + static_cast<uint32_t>(i) * kSlotSize; }

uint64_t FamilyOf(const qvRenderModel& m) {
    const qvRenderObject block = m.Valid() ? m.GetObject(0) : qvRenderObject{};
    return block.Valid() ? block.Family() : 0;
}

uint8_t* Parameter(const qvRenderModel& m, uint32_t id) {
    const qvRenderObject block = m.Valid() ? m.GetObject(0) : qvRenderObject{};
    return block.Valid() ? block.ParameterByIdentifier(id) : nullptr;
}

// Does nothing when the material is invalid or lacks the parameter, which lets callers pass clones
// that were not built. `component` has to stay within 0 to 3, as a parameter value is handled as
// 16 bytes.
void SetFloat(const qvRenderModel& m, uint32_t id, int32_t component, float value) {
    if (uint8_t* data = Parameter(m, id)) {
        std::memcpy(data + sizeof(float) * static_cast<size_t>(component), &value, sizeof value);
    }
}

}  // namespace

void TrafficDisplayModel::HashPartNames() {
    PartKeys& keys = Keys();
    if (keys.made) {
        return;
    }
    for (int32_t i = 0; i < kTrafficPartCount; ++i) {
        char prefixed[16];
        // The longest result, "P_CHASSIS", needs 10 bytes with its terminator; a longer part name
        // has to be checked against the 16 here, since snprintf would cut it and the hash would
        // match nothing.
        std::snprintf(prefixed, sizeof prefixed, "P_%s", kTrafficPartNames[i]);
        keys.parts[i][0] = qvRenderHashName(kTrafficPartNames[i]);
        keys.parts[i][1] = qvRenderHashName(prefixed);
    }
    for (int32_t g = 0; g < kTrafficGlassCount; ++g) {
        keys.glasses[g] = qvRenderHashName(kTrafficGlassNames[g]);
    }
    keys.made = true;
}

// ---- part materials and their clones ----

void TrafficDisplayModel::FindPartMaterials() {
    HashPartNames();
    const PartKeys& keys = Keys();
    const ModelBankSlot& body = banks[kBodyBank];
    for (int32_t i = 0; i < kTrafficPartCount; ++i) {
        // No clone exists yet, so the part counts as showing its source material.
        partStates[i] = 1;
        partMaterials[i] = partClones[i] = qvRenderModel{};
        for (int32_t k = 0; k < 2; ++k) {
            partObjects[i][k] = body.objectsLoaded ? body.objects.FindEntry(body.objects.objects, keys.parts[i][k]) : nullptr;
        }
        // The material of the first object the bank has, when it is of the metal family.
        for (int32_t k = 1; k >= 0 && body.resourceLoaded && !partMaterials[i].Valid(); --k) {
            // The "P_" name is tried first. If its material is of another family it is dropped,
            // and the loop goes on to the plain name.
            if (!partObjects[i][k]) {
                continue;
            }
            const qvRenderModel m = qvRenderModel::Find(body.resource, keys.parts[i][k]);
            partMaterials[i] = FamilyOf(m) == kMaterialMetalN2 ? m : qvRenderModel{};
        }
    }
    for (int32_t g = 0; g < kTrafficGlassCount; ++g) {
        glasses[g] = TrafficGlassState{};
        const bool hasObject = body.objectsLoaded && body.objects.FindEntry(body.objects.objects, keys.glasses[g]);
        if (hasObject && body.resourceLoaded) {
            glasses[g].material = qvRenderModel::Find(body.resource, keys.glasses[g]);
        }
        glasses[g].cracked = 1;  // as the bank has it, until the build stores its crack layer
    }
}

// Needs the results of FindPartMaterials and a built root hierarchy: without the root, PointPart
// finds no instances, yet the part states would still change to the clones.
void TrafficDisplayModel::ClonePartMaterials() {
    bool any = false;
    for (const qvRenderModel& source : partMaterials) {
        any = any || source.Valid();
    }
    if (!any) {
        return;  // nothing to clone: no buffer is taken
    }
    GServiceCarDisplay* display = GetCarDisplayServicePtr();
    size_t size = 0;
    materialArena = display && qvRenderGetLibrary().initialised ? display->AcquireMaterialBuffer(&size) : nullptr;
    if (!materialArena) {
        QV_LOG_WARN(g_gameLibrary, "TrafficDisplayModel: no free material buffer; the parts keep their bank's materials");
        return;
    }
    for (int32_t i = 0; i < kTrafficPartCount; ++i) {
        if (partMaterials[i].Valid()) {
            BuildClone(i);
        }
    }
    // Undamaged parts draw their clones from here on. A part whose clone failed has no valid
    // material to switch to, so it returns early and keeps both its source material and state 1.
    for (int32_t i = 0; i < kTrafficPartCount; ++i) {
        SetPartDamaged(i, false);
    }
}

// Builds one clone at its fixed place in the buffer, part 3 at byte 2736 for instance. partClones
// is set only at the very end, so a failed step leaves the clone invalid and the part on its
// source material.
void TrafficDisplayModel::BuildClone(int32_t part) {
    const qvRenderModel& source = partMaterials[part];
    uint8_t* at = materialArena + static_cast<size_t>(part) * kTrafficCloneSize;
    const qvRenderModel clone =
        qvRenderMaterialBuild(at, kTrafficCloneSize, static_cast<uint32_t>(kMaterialTrim), static_cast<uint32_t>(kMaterialTrim >> 32),
                              kTrafficCloneSlots, kTrafficCloneParameters, kTrafficCloneParameterBytes, 0);
    if (!clone.Valid()) {
        return;
    }
    // Its parameters, in their order.
    const qvRenderObject block = clone.GetObject(0);
    // The identifiers go in before the lookups further down, which find the clone's values by
    // them.
    for (uint32_t k = 0; k < kTrafficCloneParameters; ++k) {
        qvSysWriteLE32(block.body + kBlockEntries + k * kParameterEntrySize, kCloneParameterIds[k]);
    }
    // The source's flags, render states and colours; no cached list entry of the source.
    std::memcpy(clone.body + kMaterialFlags, source.body + kMaterialFlags, kMaterialVertexShaders - kMaterialFlags);
    // The vertex shader fields are left out of both copies, so the clone keeps what the build gave
    // it for its own family instead of taking the metal family's shaders.
    std::memcpy(clone.body + kMaterialColour, source.body + kMaterialColour, kMaterialSettingsSize - kMaterialColour);
    qvSysWriteLE32(clone.body + 12, 0);
    // The source's textures, slot by slot.
    uint8_t* to = LayerOf(clone);
    const uint8_t* from = LayerOf(source);
    if (to && from) {
        // A source with eight slots gives six, the clone's capacity; one with three gives three,
        // and the clone's slot count is lowered to match.
        const int32_t slots = from[kLayerSlotCount] < kTrafficCloneSlots ? from[kLayerSlotCount] : kTrafficCloneSlots;
        for (int32_t s = 0; s < slots; ++s) {
            // The copy ends where the animation link begins, so that link stays as the build left
            // it.
            std::memcpy(Slot(to, s), Slot(const_cast<uint8_t*>(from), s), kSlotAnimations);
        }
        to[kLayerSlotCount] = static_cast<uint8_t>(slots);
    }
    // Keeping the addresses spares CopyParameters a search on each refresh. An entry is null where
    // the material has no such parameter.
    for (uint32_t k = 0; k < kTrafficCloneParameters; ++k) {
        cloneParameters[part][k] = Parameter(clone, kCloneParameterIds[k]);
        sourceParameters[part][k] = Parameter(source, kCloneParameterIds[k]);
    }
    CopyParameters(part);
    qvRenderMaterialBank& bank = cloneBanks[part];
    if (!bank.Attach(clone.space.image.base, kTrafficCloneSize) || !bank.Install()) {
        bank.Detach();
        return;
    }
    partClones[part] = clone;
}

// Undoes the cloning in a fixed order: instances leave the clones, the clone banks unload, the
// windows get their crack layer back, and the buffer that holds the clones is returned last. The
// body's nodes and bank must still be there when this runs.
void TrafficDisplayModel::FreeClones() {
    for (int32_t i = 0; i < kTrafficPartCount; ++i) {
        // Instances go back to their own materials before they go back to the set.
        PointPart(i, nullptr);
        // A part without a built clone has no attached bank to unload.
        if (cloneBanks[i].Root()) {
            cloneBanks[i].Unload();
        }
        // PointPart finds instances by partObjects, so these may be cleared only after the call
        // above.
        partMaterials[i] = partClones[i] = qvRenderModel{};
        partObjects[i][0] = partObjects[i][1] = nullptr;
        partStates[i] = 1;
        for (uint32_t k = 0; k < kTrafficCloneParameters; ++k) {
            cloneParameters[i][k] = nullptr;
            sourceParameters[i][k] = nullptr;
        }
    }
    // A bank that other models read keeps its windows as it had them.
    for (int32_t g = 0; g < kTrafficGlassCount; ++g) {
        // The restore writes into the bank's material from savedLinks, so it has to come before
        // the state is cleared. A window already cracked is left as it is.
        SetGlassCracked(g, true);
        glasses[g] = TrafficGlassState{};
    }
    if (materialArena) {
        if (GServiceCarDisplay* display = GetCarDisplayServicePtr()) {
            display->ReleaseMaterialBuffer(materialArena);
        }
        materialArena = nullptr;
    }
}

// Sets components 2 and 3 of kParamFinish to 1 on the body's plain and trim materials and on the
// clones. CopyParameters overwrites the same parameter in the clones, so this value lasts there
// only until the next copy.
void TrafficDisplayModel::ApplyBodyFinish() {
    const ModelBankSlot& body = banks[kBodyBank];
    for (int32_t i = 0; i < body.materialCount; ++i) {
        const qvRenderModel m = body.Material(i);
        const uint64_t family = FamilyOf(m);
        if (family == kMaterialPlain || family == kMaterialTrim) {
            SetFloat(m, kParamFinish, 2, 1.0f);
            SetFloat(m, kParamFinish, 3, 1.0f);
        }
    }
    // The clones live in their own banks, so the loop over the body's materials does not reach
    // them.
    for (const qvRenderModel& clone : partClones) {
        SetFloat(clone, kParamFinish, 2, 1.0f);
        SetFloat(clone, kParamFinish, 3, 1.0f);
    }
}

// Carries over changes made to the source materials since the clones were built. It takes only the
// texture links of the first four slots and the parameter values; flags, render states and colours
// stay as BuildClone copied them.
void TrafficDisplayModel::RefreshPartClones() {
    for (int32_t i = 0; i < kTrafficPartCount; ++i) {
        if (!partClones[i].Valid()) {
            continue;
        }
        uint8_t* to = LayerOf(partClones[i]);
        uint8_t* from = LayerOf(partMaterials[i]);
        for (int32_t s = 0; to && from && s < kRefreshedSlots; ++s) {
            qvSysWriteLE32(Slot(to, s) + kSlotTexture, qvSysReadLE32(Slot(from, s) + kSlotTexture));
        }
        CopyParameters(i);
    }
}

// Copies whole 16-byte values, four floats each. A parameter that either side lacks is skipped,
// and the clone keeps its own value.
void TrafficDisplayModel::CopyParameters(int32_t part) {
    for (uint32_t k = 0; k < kTrafficCloneParameters; ++k) {
        if (cloneParameters[part][k] && sourceParameters[part][k]) {
            std::memcpy(cloneParameters[part][k], sourceParameters[part][k], kParameterBytes);
        }
    }
}

// ---- damage ----

void TrafficDisplayModel::SetPartDamaged(int32_t part, bool damaged) {
    // Damage to a part already on its source material ends here, so repeated hits do not walk the
    // hierarchy again. Repair has no such shortcut and points the instances at the clone each
    // time.
    if (part < 0 || part >= kTrafficPartCount || (damaged && partStates[part] == 1)) {
        return;
    }
    const qvRenderModel& material = damaged ? partMaterials[part] : partClones[part];
    // Leaving before the state changes keeps partStates true to what the instances draw.
    if (!material.Valid()) {
        return;
    }
    partStates[part] = damaged ? 1 : 0;
    PointPart(part, material.body);
}

// Walks the root's hierarchy along its `next` links. Without a root the loop does not start, so
// `root->descendants` is not read through null.
void TrafficDisplayModel::PointPart(int32_t part, uint8_t* material) {
    qvRenderInstanceNode* root = nodes[kNodeRoot].node;
    qvRenderInstanceNode* node = root;
    // `descendants` does not count the root, hence `<=`: with 5 descendants the loop visits 6
    // nodes.
    for (int32_t i = 0; node && i <= root->descendants; ++i, node = node->next) {
        qvRenderInstance* instance = node->instance;
        // A part the bank lacks has null in partObjects, so an instance without an object would
        // match it if `instance->object` were not tested first.
        if (instance && instance->object &&
            (instance->object == partObjects[part][0] || instance->object == partObjects[part][1])) {
            instance->materialOverride = material;
        }
    }
}

void TrafficDisplayModel::SetPartDamageLevel(const qvRenderModel& material, float level) {
    partsChanged = 1;
    SetFloat(material, kParamFinish, 2, level);
}

void TrafficDisplayModel::SetGlassCracked(int32_t glass, bool cracked) {
    if (glass < 0 || glass >= kTrafficGlassCount) {
        return;
    }
    // Set before the checks below, so it is raised even when the window is already cracked or has
    // no material. Mending does not raise it.
    if (cracked) {
        partsChanged = 1;
    }
    TrafficGlassState& g = glasses[glass];
    uint8_t* layer = LayerOf(g.material);
    // The state test also protects the saved links: mending twice in a row would save the zeros
    // written the first time, and the crack texture could not be restored.
    if (!layer || (cracked != 0) == (g.cracked != 0)) {
        return;
    }
    uint8_t* slot = Slot(layer, kCrackSlot);
    if (cracked) {
        qvSysWriteLE32(slot + kSlotTexture, g.savedLinks[0]);
        qvSysWriteLE32(slot + kSlotAnimations, g.savedLinks[1]);
        layer[kLayerSlotCount] = g.savedCount;
    } else {
        g.savedLinks[0] = qvSysReadLE32(slot + kSlotTexture);
        g.savedLinks[1] = qvSysReadLE32(slot + kSlotAnimations);
        g.savedCount = layer[kLayerSlotCount];
        qvSysWriteLE32(slot + kSlotTexture, 0);
        qvSysWriteLE32(slot + kSlotAnimations, 0);
        // The crack slot's index is also the count of slots before it. A window with 2 slots drops
        // to 1 and goes back to 2 when cracked; one that had 1 slot keeps it.
        layer[kLayerSlotCount] = g.savedCount > kCrackSlot ? kCrackSlot : g.savedCount;
    }
    g.cracked = cracked ? 1 : 0;
}

// Applies the one row with this code: the part goes to its source material, the row's windows
// crack and its lights are marked.
void TrafficDisplayModel::ApplyDamageCode(uint32_t code) {
    for (const DamageRow& row : kDamageRows) {
        if (row.code != code) {
            continue;
        }
        SetPartDamaged(row.part, true);
        for (int32_t g = 0; g < kTrafficGlassCount; ++g) {
            if (row.glasses & (1 << g)) {
                SetGlassCracked(g, true);
            }
        }
        for (int32_t l = 0; l < row.lightCount; ++l) {
            // Only marks the function as broken; no light is switched here. The row's numbers
            // index lightOff directly, so they must be below kTrafficLightFunctions.
            lightOff[row.lights[l]] = 1;
        }
        // The level goes on the source material, which is the one the part draws once it is
        // damaged.
        SetPartDamageLevel(partMaterials[row.part], 1.0f);
        return;
    }
}

void TrafficDisplayModel::ApplyContactDamage() {
    if (!owner) {
        return;
    }
    // The clamp keeps the loop inside `contacts` when the count is larger than the array. An
    // impulse of exactly 500 already does damage.
    const int32_t count = owner->contactCount < kCarContactCount ? owner->contactCount : kCarContactCount;
    for (int32_t i = 0; i < count; ++i) {
        const CarContact& contact = owner->contacts[i];
        if (contact.impulse >= kTrafficDamageImpulse) {
            ApplyDamageCode(contact.localisation.flags);
        }
    }
}

// ---- the light bar ----

void TrafficDisplayModel::ClearGyroNodes() {
    // Only forgets the pointers; the nodes themselves are not freed here.
    gyroLight = nullptr;
    for (auto& lamp : lampFlares) {
        for (qvRenderInstanceNode*& flare : lamp) {
            flare = nullptr;
        }
    }
}

// Runs the lamps through one cycle: lit, dark, lit with the other flare pair, dark. The phases
// advance even while the bar is off, so the lamps keep their offsets to each other.
void TrafficDisplayModel::AnimateGyro(float dt) {
    for (float& phase : lampPhases) {
        phase += dt;
        // With a cycle of 0.6, a phase of 0.55 and a dt of 0.1 give 0.65, which wraps to 0.05. One
        // subtraction is enough as long as dt is not longer than the cycle.
        if (phase > gyroCycle) {
            phase -= gyroCycle;
        }
    }
    float components[kTrafficLampCount] = {};
    // With the bar off the components stay 0, so the code below writes dark lamps to the material
    // and hides all flares.
    if (!gyroSwitch || !gyroLight || IsNodeHidden(gyroLight)) {
        ShowNode(lampFlares[0][0], false);
    } else {
        for (int32_t k = 0; k < kTrafficLampCount; ++k) {
            const float p = lampPhases[k];
            float& c = components[lampOrder[k]];
            // The switch times must ascend. With times 0.1, 0.2, 0.3 and 0.4, a phase of 0.25
            // falls in the third span: lit, with state 0. Past the last time the component keeps
            // its initial 0.
            if (p < switchTimes[0]) {
                c = kLampOn;
                lampStates[k] = 1;
            } else if (p < switchTimes[1]) {
                c = 0.0f;
            } else if (p < switchTimes[2]) {
                c = kLampOn;
                lampStates[k] = 0;
            } else if (p < switchTimes[3]) {
                c = 0.0f;
            }
        }
    }
    if (uint8_t* data = Parameter(gyroMaterial, kParamLight)) {
        std::memcpy(data, components, sizeof components);
    }
    for (int32_t k = 0; k < kTrafficLampCount; ++k) {
        // The exact comparison holds because a component is only ever assigned 0 or kLampOn. State
        // 1 shows flares 0 and 1, state 0 shows flares 2 and 3.
        const bool lit = components[lampOrder[k]] == kLampOn;
        ShowNode(lampFlares[k][0], lit && lampStates[k]);
        ShowNode(lampFlares[k][1], lit && lampStates[k]);
        ShowNode(lampFlares[k][2], lit && !lampStates[k]);
        ShowNode(lampFlares[k][3], lit && !lampStates[k]);
    }
}

// ---- logo and trailer ----

void TrafficDisplayModel::BindLogo() {
    const ModelBankSlot& body = banks[kBodyBank];
    logoMaterial = body.resourceLoaded ? qvRenderModel::Find(body.resource, qvRenderHashName("LOGO")) : qvRenderModel{};
}

void TrafficDisplayModel::SetLogoTexture(int32_t index) {
    uint8_t* layer = LayerOf(logoMaterial);
    // The logo needs a second texture slot. A material without one, or a body without "LOGO", is
    // left alone.
    if (index < 0 || index >= kTrafficLogoTextures || !layer || layer[kLayerSlotCount] <= kLogoSlot) {
        return;
    }
    char name[16];
    std::snprintf(name, sizeof name, "SWITCH%d", index + 1);
    qvRenderTexture* texture = GetCarCommonService().FindTexture(qvRenderHashName(name));
    // Checked before the slot is touched, so a missing texture leaves the current logo in place.
    if (!texture || !texture->bitmap) {
        return;
    }
    const uint64_t key = qvRenderHashName(name);
    // The link call gets only the bank and the texture, not the slot, so the slot must carry the
    // texture's hash before it.
    qvSysWriteLE32(Slot(layer, kLogoSlot) + kSlotHash, static_cast<uint32_t>(key));
    qvSysWriteLE32(Slot(layer, kLogoSlot) + kSlotHash + 4, static_cast<uint32_t>(key >> 32));
    qvRenderMaterialLinkTexture(banks[kBodyBank].resource, *texture);
}

void TrafficDisplayModel::BindTrailer() {
    qvRenderInstanceNode* root = nodes[kNodeRoot].node;
    trailerNode = FindNode(kBodyBank, root, "REMORK");
    trailerBody = FindNode(kBodyBank, root, "BENE_LR");
    // The plane of an earlier bind is given back before a new one is made, so binding again does
    // not leave the old hierarchy behind.
    FreeHierarchy(kBodyBank, trailerPlane);
    trailerPlane = CreateHierarchy(kBodyBank, "D_SPLANB");
    ModelNodeSlot& slot = nodes[kTrafficTrailerPlane];
    slot = ModelNodeSlot{};
    qvMathMat44Identity(slot.base);
    if (trailerPlane) {
        slot.node = trailerPlane;
        slot.instance = trailerPlane->instance;
        trailerPlane->flags |= 1;  // it keeps its local matrix
        slot.base = trailerPlane->local;
        // Only the height of the plane's own offset is kept in the base matrix.
        slot.base.row[3].x = 0.0f;
        slot.base.row[3].z = 0.0f;
    }
}

// Gives "BENE_LR" the local matrix of "REMORK" and places it under its own parent. It reads the
// parent's world matrix, so the parent must have been placed first.
void TrafficDisplayModel::FollowTrailer() {
    if (!trailerNode || !trailerBody) {
        return;
    }
    trailerBody->local = trailerNode->local;
    PlaceNode(trailerBody, trailerBody->parent && trailerBody->parent->instance ? &trailerBody->parent->instance->matrix
                                                                                  : nullptr);
}
