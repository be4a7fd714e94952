// Lights of the display models: the light materials of the body (and of a bike's interior) whose
// parameter 78 carries four intensities, and the flare dummies shown or hidden with them.

#include <cstdio>
#include <cstring>

#include "cars/CarState.h"
#include "cars/VehicleDisplayModel.h"
#include "cars/VehicleMaterialTypes.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderShaderRegistry.h"

// Turns a light function number into a table row, then applies the row twice: its intensity goes
// into the materials the row names, and the flare nodes of its letter and corners are shown or
// hidden. Traffic models use a table of their own. BindLightDummies resolves the flare nodes and
// has to run before SetLight can toggle them, since unbound entries are skipped. RefreshLights
// drives the car and bike path by comparing the owner's switches with the copy in shownLights and
// passing changes to UpdateLightSwitches.
static_assert(kMaterialPlain == kRenderFamilyPlain, "the light materials glow through their family's shaders");
static_assert(kMaterialFlare == kRenderFamilyFlare, "the flares grow through their family's shaders");

namespace {

constexpr char kLetters[] = "LBSWR";
// Positions in kLetters, used both for the letter in a dummy's name and for its column in
// lightDummies, so the two lines have to change together.
constexpr int32_t kLetterL = 0, kLetterB = 1, kLetterS = 2, kLetterW = 3, kLetterR = 4;
// Corner bits in table order.
constexpr uint8_t kRL = 1, kRR = 2, kFL = 4, kFR = 8, kAll = 15;
constexpr size_t kCarNameCompare = 6;
constexpr size_t kTrafficNameCompare = 5;  // with the terminator: a four-letter name matches only itself
constexpr int32_t kNoComponent = -1;

struct LightRow {
    const char* names[5];
    int32_t component;
    int32_t letter;
    uint8_t shown;   // corners shown when on
    // Separate from shown because switching off may reach further: traffic function 0 shows the
    // two rear corners but hides four.
    uint8_t hidden;  // corners hidden when off
};

// Cars and bikes share these rows. Function 5, for example, writes component 3 of the LGT_RL and
// LGT_FL materials and toggles the W flares of bits 1 and 4.
const LightRow* CarRow(int32_t function) {
    static const LightRow kRows[] = {
        {{"LGT_RL", "LGT_FL", "LGT_FR", "LGT_RR"}, 0, kLetterS, kAll, kAll},
        {{"LGT_RL", "LGT_FL"}, 3, kLetterW, kRL | kFL, kRL | kFL},
        {{"LGT_FR", "LGT_RR"}, 3, kLetterW, kRR | kFR, kRR | kFR},
        {{"LGT_RL", "LGT_FL", "LGT_FR", "LGT_RR"}, 1, kLetterR, kAll, kAll},
        {{"LGT_FR", "LGT_FL"}, 2, kLetterL, kAll, kAll},
        {{"LGT_RR", "LGT_RL"}, 2, kLetterW, kAll, kAll},
        {{"LGT_RL", "LGT_FL", "LGT_FR", "LGT_RR"}, kNoComponent, kLetterB, kAll, kAll},
    };
    switch (function) {
    case 0: return &kRows[0];
    case 5: return &kRows[1];
    case 6: return &kRows[2];
    case 7: return &kRows[3];
    case 12: return &kRows[4];
    case 13: return &kRows[5];
    case 14: return &kRows[6];
    default: return nullptr;  // no caller passes another
    }
}

const LightRow* TrafficRow(int32_t function) {
    // The function number is the index here, so the order of the rows carries meaning and a new
    // row can't be put in the middle.
    static const LightRow kRows[kLightFunctionMax + 1] = {
        {{"P_FL", "P_FR", "P_RR"}, 0, kLetterS, kRL | kRR, kAll},
        {{"P_FL"}, 0, kLetterS, 0, kFL},
        {{"P_FR"}, 0, kLetterS, kFR, kFR},
        {{"P_FL"}, 0, kLetterS, kRL, kRL},
        {{"P_RR"}, 0, kLetterS, kRR, kRR},
        {{"LGT_L", "P_FL"}, 1, kLetterW, kRL | kFL, kRL | kFL},
        {{"LGT_R", "P_FR", "P_RR"}, 1, kLetterW, kRR | kFR, kRR | kFR},
        {{"LGT_L", "LGT_R", "P_FL", "P_FR", "P_RR"}, kNoComponent, kLetterR, kAll, kAll},
        {{"P_FL"}, kNoComponent, kLetterR, 0, 0},
        {{"P_FR"}, kNoComponent, kLetterR, 0, 0},
        {{"P_FL"}, kNoComponent, kLetterR, 0, 0},
        {{"P_RR"}, kNoComponent, kLetterR, 0, 0},
        {{"LGT_L", "LGT_R", "P_FL", "P_FR"}, 2, kLetterL, kFL | kFR, kFL | kFR},
        {{"LGT_L", "LGT_R", "P_FL", "P_RR"}, 2, kLetterS, kRL | kRR, kRL | kRR},
        {{"P_FL", "P_FR", "P_RR"}, kNoComponent, kLetterB, kRL | kRR, kAll},
        {{"P_FL"}, 2, kLetterL, kFL, kFL},
        {{"P_FR"}, 2, kLetterL, kFR, kFR},
        {{"P_FL"}, 2, kLetterL, kRL, kRL},
        {{"P_RR"}, 2, kLetterL, kRR, kRR},
    };
    return function >= 0 && function <= kLightFunctionMax ? &kRows[function] : nullptr;
}

// The hashcodes of the 60 dummy names, in table order: corner, letter, variant.
const uint64_t* DummyKeys() {
    static uint64_t keys[kLightDummyCount];
    static bool made = false;
    if (!made) {
        const char* corners[kLightCorners] = {"RL", "RR", "FL", "FR"};
        for (int32_t c = 0; c < kLightCorners; ++c) {
            for (int32_t l = 0; l < kLightLetters; ++l) {
                for (int32_t v = 0; v < kLightVariants; ++v) {
                    char name[16];
                    if (v == 0) {
                        std::snprintf(name, sizeof name, "FA_%c_%s", kLetters[l], corners[c]);
                    } else {
                        std::snprintf(name, sizeof name, "FA_%c_%s%d", kLetters[l], corners[c], v);
                    }
                    // With 15 dummies per corner and 3 variants, FA_S_RR1 is corner 1, letter 2,
                    // variant 1 and lands at 1 * 15 + 2 * 3 + 1 = 22. BindLightDummies splits the
                    // same index again.
                    keys[c * kLightDummiesPerCorner + l * kLightVariants + v] = qvRenderHashName(name);
                }
            }
        }
        made = true;
    }
    return keys;
}

void SetAlphaByte(qvRenderInstance* instance, float value) {
    if (instance) {
        // Goes through int32_t because converting a float beyond 255 straight to a byte is
        // undefined. The fraction is cut, so 0.5 gives 127, and a value above 1 wraps: 1.5 gives
        // 382, stored as 126.
        instance->colour[3] = static_cast<uint8_t>(static_cast<int32_t>(value * 255.0f));
    }
}

}  // namespace


// Overwrites the whole table, so a null root or an unloaded object bank leaves null entries
// instead of pointers into an earlier tree. It has to run again when the tree is rebuilt.
void VehicleDisplayModel::BindLightDummies(qvRenderInstanceNode* root) {
    const uint64_t* keys = DummyKeys();
    const ModelBankSlot& body = banks[0];
    for (int32_t i = 0; i < kLightDummyCount; ++i) {
        qvRenderInstanceNode* node = nullptr;
        if (root && body.objectsLoaded) {
            const uint8_t* object = body.objects.FindEntry(body.objects.objects, keys[i]);
            node = object ? qvRenderInstanceNode::FindByObject(root, object, nullptr) : nullptr;
        }
        lightDummies[i / kLightDummiesPerCorner][i % kLightDummiesPerCorner] = node;
        lightInstances[i] = node ? node->instance : nullptr;
    }
}

void VehicleDisplayModel::SetLight(int32_t function, float intensity) {
    const bool traffic = kind == kVehicleModelTraffic;
    const LightRow* row = traffic ? TrafficRow(function) : CarRow(function);
    if (!row) {
        return;
    }
    const size_t compare = traffic ? kTrafficNameCompare : kCarNameCompare;
    const int32_t bankCount = kind == kVehicleModelBike ? 2 : 1;
    // The component test also keeps -1 from becoming a huge byte offset in the copy below.
    for (int32_t b = 0; b < bankCount && row->component != kNoComponent; ++b) {
        const ModelBankSlot& slot = banks[b];
        for (int32_t i = 0; i < slot.materialCount; ++i) {
            bool match = false;
            for (const char* name : row->names) {
                match = match || (name && std::strncmp(slot.materials[i].name, name, compare) == 0);
            }
            const qvRenderModel m = match ? slot.Material(i) : qvRenderModel{};
            const qvRenderObject block = m.Valid() ? m.GetObject(0) : qvRenderObject{};
            if (uint8_t* data = block.Valid() ? block.ParameterByIdentifier(kParamLight) : nullptr) {
                // Component 3 starts at byte 12. The other three floats stay as they are, so
                // functions that share a material but not a component don't disturb one another.
                std::memcpy(data + sizeof(float) * static_cast<size_t>(row->component), &intensity, sizeof intensity);
            }
        }
    }
    // Flares have no partial state: 0.2 shows them as fully as 1.0, while zero and negative values
    // hide them.
    const bool on = intensity > 0.0f;
    const uint8_t corners = on ? row->shown : row->hidden;
    for (int32_t v = 0; v < kLightVariants; ++v) {
        for (int32_t c = 0; c < kLightCorners; ++c) {
            qvRenderInstanceNode* node = lightDummies[c][row->letter * kLightVariants + v];
            if (!node || !(corners & (1 << c))) {
                continue;
            }
            if (on) {
                qvRenderInstanceNode::ClearFlags(node, kNodeHidden);
            } else {
                qvRenderInstanceNode::SetFlags(node, kNodeHidden);
            }
        }
    }
}

void VehicleDisplayModel::UpdateLightSwitches(const CarState& car) {
    auto value = [&](int32_t s) { return car.motion.lights[s] ? 1.0f : 0.0f; };
    SetLight(7, value(kCarLightReverse));
    SetLight(0, value(kCarLightBrake));
    SetLight(5, value(kCarLightLeft));
    SetLight(6, value(kCarLightRight));
    // With another headlightState, function 12 is left alone and keeps the intensity and flares it
    // last had.
    if (headlightState == 0) {
        SetLight(12, value(kCarLightHeadlight));
    }
    SetLight(13, 0.0f);
    SetLight(14, value(kCarLightHazard));
}

void VehicleDisplayModel::SetLightsAlpha(float value) {
    for (qvRenderInstance* instance : lightInstances) {
        SetAlphaByte(instance, value);
    }
}

void VehicleDisplayModel::SetShadowAlpha(float value) { SetAlphaByte(shadowPlane, value); }

void VehicleDisplayModel::RefreshLights() {
    if (!owner || kind == kVehicleModelTraffic) {
        return;
    }
    // lightsDirty forces the update even when the switches are unchanged. The early return above
    // leaves it set.
    if (lightsDirty || std::memcmp(shownLights, owner->motion.lights, sizeof shownLights) != 0) {
        UpdateLightSwitches(*owner);
        std::memcpy(shownLights, owner->motion.lights, sizeof shownLights);
        lightsDirty = 0;
    }
}
