/*
 * Turns a bank into registered textures and one model whose materials are rewritten as it loads.
 * Both load paths unload first, note in `opened` whether the bank was had, and leave the rest to
 * Fill, which registers only what loaded. Unload relies on modelLoaded and loadedCount to take
 * back exactly that. FindMaterial also wants the base's `loaded` flag, which Load itself does not
 * set.
 */
#include "effects/TexturePageResource.h"

#include "effects/BankTextureArray.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvSys/qvSysBytes.h"

namespace {
constexpr uint8_t kPageDepthMode = 1;
constexpr uint8_t kPageDepthWrite = 2;
constexpr uint8_t kPageAlphaTest = 0;
}  // namespace

bool CTexturePageResource::Load() {
    Unload();
    const ResourceBankState state = LoadResourceBank(bank, path, "texture page", "the page is empty");
    // A missing bank succeeds before Fill is reached, so even a page with alwaysLoads false passes
    // here.
    if (state == ResourceBankState::kMissing) {
        return true;
    }
    opened = state == ResourceBankState::kOpen;
    return Fill();
}

bool CTexturePageResource::LoadImage(uint8_t* image, uint32_t size) {
    Unload();
    opened = AdoptResourceBank(bank, image, size);
    return Fill();
}

// The model and the textures in bank order; an entry that cannot be read ends the walk there.
bool CTexturePageResource::Fill() {
    if (!opened) {
        return alwaysLoads;
    }
    uint32_t size = 0;
    // Counted first so that the array is allocated once: the resource set is given the address of
    // each element, which must not move.
    for (const uint8_t* d = bank.FindFirst(kPageBankKind, kPageTextureType, &size); d;
         d = bank.FindNext(kPageBankKind, kPageTextureType, &size)) {
        ++textureCount;
    }
    textures = std::make_unique<qvRenderTexture[]>(static_cast<size_t>(textureCount));
    if (const uint8_t* image = bank.FindFirst(kPageBankKind, kPageModelType, &size)) {
        modelLoaded = qvRenderResource::Load2DM(model, const_cast<uint8_t*>(image), size);
        if (!modelLoaded) {
            // A model that fails is emptied and the load goes on with the textures alone.
            model = qvRenderMaterialBank{};
        }
    }
    for (const uint8_t* d = bank.FindFirst(kPageBankKind, kPageTextureType, &size); d && loadedCount < textureCount;
         d = bank.FindNext(kPageBankKind, kPageTextureType, &size)) {
        qvRenderTexture& texture = textures[static_cast<size_t>(loadedCount)];
        if (!qvRenderResource::Load2DB(texture, const_cast<uint8_t*>(d), size)) {
            texture = qvRenderTexture{};
            // With five textures and the third unreadable, textureCount stays 5, loadedCount stops
            // at 2 and the load still succeeds.
            break;
        }
        resources.AddTexture(&texture);
        ++loadedCount;
    }
    if (modelLoaded) {
        resources.AddModel(&model);
        for (int32_t i = 0; i < model.GetEntryCount(); ++i) {
            uint8_t* body = model.GetEntryData(i);
            if (!body) {
                continue;  // a record that cannot be read keeps its bytes
            }
            // Rewrites the model's own bytes, so the class and the depth and alpha settings stored
            // in the bank no longer count.
            qvSysWriteLE16(body + kMaterialShaderVariant, kPageMaterialClass);
            body[kMaterialDepthMode] = kPageDepthMode;
            body[kMaterialDepthWrite] = kPageDepthWrite;
            body[kMaterialAlphaTest] = kPageAlphaTest;
        }
    }
    return true;
}

void CTexturePageResource::Unload() {
    if (modelLoaded) {
        // Taken out of the set while the address is still valid; the bank goes last, after
        // everything loaded from its bytes.
        resources.RemoveModel(&model);
        model.Unload();
        modelLoaded = false;
    }
    model = qvRenderMaterialBank{};
    for (int32_t i = 0; i < loadedCount; ++i) {
        resources.RemoveTexture(&textures[static_cast<size_t>(i)]);
        textures[static_cast<size_t>(i)].Unload();
    }
    textures.reset();
    textureCount = loadedCount = 0;
    bank.Unload();
    opened = false;
}

uint8_t* CTexturePageResource::FindMaterial(const char* name) const {
    if (!loaded || !modelLoaded || !name) {
        return nullptr;
    }
    const qvRenderModel material = qvRenderModel::Find(model, qvRenderHashName(name));
    return material.Valid() ? material.body : nullptr;
}
