// The reflections of the car and bike models: their reflective materials (those whose reflection key is
// on) show either the common bank's static cube maps or the environment-map manager's two targets
// rendered around the followed car, and their dynamic-map key tells their shaders which.

#include "cars/GSCarCommon.h"
#include "cars/VehicleDisplayModel.h"
#include "cars/VehicleMaterialTypes.h"
#include "frame/EnvMap.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderResource.h"

namespace {

constexpr int32_t kInteriorSlot = 1;
constexpr const char* kMapNames[kEnvMapTargets] = {"CUBEMAP", "CUBEMAPB"};

bool IsReflectiveBody(uint64_t family) {
    return family == kMaterialPlain || family == kMaterialPlainN || family == kMaterialMetalN;
}

bool IsPaint(uint64_t family) {
    return family == kMaterialPaint || family == kMaterialPaintN || family == kMaterialPaintPrivate;
}

// Only a material whose reflection key is on shows a cube map.
bool Reflects(const qvRenderObject& block) {
    return block.Kind() == kBlockKindParameters && block.bytes > kBlockDynamicMapKey &&
           block.body[kBlockReflectionKey] != 0;
}

// Points the layer's first slot naming one of the two maps at that map; false when none names one.
bool PointFirstMapSlot(uint8_t* layer, const uint64_t (&keys)[kEnvMapTargets], qvRenderTexture* const (&maps)[kEnvMapTargets]) {
    const int32_t slots = layer[kLayerSlotCount] < kLayerMaxSlots ? layer[kLayerSlotCount] : kLayerMaxSlots;
    for (int32_t s = 0; s < slots; ++s) {
        const uint8_t* slot = layer + kLayerSlots + static_cast<uint32_t>(s) * kSlotSize;
        const uint64_t key = qvRenderSortedEntryKey(slot + kSlotHash);
        for (int32_t m = 0; m < kEnvMapTargets; ++m) {
            if (key == keys[m]) {
                return qvRenderLayerBindTexture(layer, s, maps[m]->bitmap, slot[kSlotSampling + 2], slot[kSlotSampling + 3]);
            }
        }
    }
    return false;
}

}  // namespace

bool DetailedDisplayModel::SetDynamicReflection(bool dynamic) {
    EnvMap* manager = GetEnvMapManager();
    if (dynamic && !manager) {
        return false;
    }
    dynamicReflection = dynamic ? 1 : 0;
    if (dynamic) {
        manager->AddSink(this);
    }
    uint64_t keys[kEnvMapTargets];
    qvRenderTexture* maps[kEnvMapTargets];
    for (int32_t m = 0; m < kEnvMapTargets; ++m) {
        keys[m] = qvRenderHashName(kMapNames[m]);
        maps[m] = dynamic ? manager->Target(m) : GetCarCommonService().FindTexture(keys[m]);
        if (!maps[m] || !maps[m]->bitmap) {
            return false;
        }
    }
    for (int32_t b = 0; b < kModelBankSlotCount; ++b) {
        const ModelBankSlot& bank = banks[b];
        if (!bank.resourceLoaded) {
            continue;
        }
        for (int32_t i = 0;; ++i) {
            uint8_t* chunk = bank.resource.EntryAt(bank.resource.materials, i);
            if (!chunk) {
                break;
            }
            const qvRenderModel material = qvRenderModel::FromBank(bank.resource, chunk + kRenderChunkHeaderSize);
            const qvRenderObject block = material.GetObject(0);
            if (!block.Valid()) {
                continue;
            }
            const uint64_t family = block.Family();
            // A car's interior paint keeps the static maps.
            const bool paint = IsPaint(family) && !(b == kInteriorSlot && kind == kVehicleModelCar);
            uint8_t* layer = block.GetMesh(0);
            if ((IsReflectiveBody(family) || paint) && layer && Reflects(block) &&
                PointFirstMapSlot(layer, keys, maps)) {
                block.body[kBlockDynamicMapKey] = dynamic ? 1 : 0;
                qvRenderRefreshModelShaders(material);
            }
        }
    }
    return true;
}

bool DetailedDisplayModel::OnEnvMapEvent(int32_t code) {
    if (code == kEnvMapRebuilt && dynamicReflection) {
        SetDynamicReflection(true);
    }
    return true;
}
