/*
 * Loads the skid mark textures and model from a bank and turns the model's first material into a
 * blended road overlay. Load opens the bank by path and LoadImage adopts one already in memory;
 * both start with Unload and end in Fill. Fill needs the textures but treats the model as
 * optional, and enters a loaded model in the resource set, from which Unload must take it again.
 */
#include "effects/SkidMarksResource.h"

#include <cstring>

#include "qvRender/qvRender.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "qvSys/qvSysBytes.h"

namespace {

// The first block's shader options (bytes 16 to 63) start cleared, then the marks' own.
constexpr uint32_t kSkidBlockOptions = 16;
constexpr uint32_t kSkidBlockOptionBytes = 48;
constexpr uint32_t kSkidBlockEnd = kSkidBlockOptions + kSkidBlockOptionBytes;
constexpr struct {
    uint32_t at;
    uint8_t value;
} kSkidBlockBytes[] = {{20, 2}, {36, 2}, {38, 1}, {39, 0}};
// The material's shader class and states: depth tested without writes, no culling, blended.
constexpr uint16_t kSkidShaderClass = 40;
constexpr struct {
    uint32_t at;
    uint8_t value;
} kSkidMaterialBytes[] = {{16, 1}, {17, 2}, {18, 0}, {19, 2}, {24, 5}, {25, 6}, {26, 1}};

}  // namespace

bool CSkidMarksResource::Load() {
    Unload();
    const ResourceBankState state =
        LoadResourceBank(bank, kSkidMarksBankPath, "skid marks bank", "the tyres leave no marks");
    // A missing bank is a success without Fill, an open one succeeds only if Fill does, and any
    // other state fails.
    return state == ResourceBankState::kMissing || (state == ResourceBankState::kOpen && Fill());
}

bool CSkidMarksResource::LoadImage(uint8_t* image, uint32_t size) {
    Unload();
    return AdoptResourceBank(bank, image, size) && Fill();
}

bool CSkidMarksResource::Fill() {
    if (!textures.Load(bank, kSkidMarksBankKind, kSkidMarksTextureType, resources)) {
        return false;
    }
    uint32_t size = 0;
    const uint8_t* image = bank.FindFirst(kSkidMarksBankKind, kSkidMarksModelType, &size);
    if (!image) {
        return true;
    }
    modelLoaded = qvRenderResource::Load2DM(model, const_cast<uint8_t*>(image), size);
    if (!modelLoaded) {
        model = qvRenderMaterialBank{};
        return true;
    }
    if (model.GetEntryCount() > 0) {
        uint8_t* first = model.GetEntryData(0);
        if (first) {
            const qvRenderModel material = qvRenderModel::FromBank(model, first);
            PrepareMaterial(material);
            // Resolved after PrepareMaterial, so the shaders are chosen for the class and options
            // just written.
            if (material.Valid() && qvRenderGetLibrary().initialised) {
                qvRenderGetShaderRegistry().ResolveShaders(material, 0);
            }
        }
    }
    resources.AddModel(&model);
    return true;
}

void CSkidMarksResource::PrepareMaterial(const qvRenderModel& material) {
    if (!material.Valid()) {
        return;  // nothing to set up
    }
    uint8_t* body = material.body;
    const qvRenderObject block = material.BlockCount() > 0 ? material.GetObject(0) : qvRenderObject{};
    // The clear reaches byte 16 + 48 = 64, so a shorter block is left alone.
    if (block.Valid() && block.bytes >= kSkidBlockEnd &&
        block.Family() == MakeKey(kSkidMarksFamilyLow, kSkidMarksFamilyHigh)) {
        // The clear comes first because bytes 20, 36, 38 and 39 all lie inside the cleared range.
        memset(block.body + kSkidBlockOptions, 0, kSkidBlockOptionBytes);
        for (const auto& b : kSkidBlockBytes) {
            block.body[b.at] = b.value;
        }
    }
    qvSysWriteLE16(body, kSkidShaderClass);
    for (const auto& b : kSkidMaterialBytes) {
        body[b.at] = b.value;
    }
}

void CSkidMarksResource::Unload() {
    // The model leaves the resource set before it is unloaded, and the bank goes last, after
    // everything read from it.
    if (modelLoaded) {
        resources.RemoveModel(&model);
        model.Unload();
        modelLoaded = false;
    }
    model = qvRenderMaterialBank{};
    textures.Unload(resources);
    bank.Unload();
}
