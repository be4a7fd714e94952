/*
 * Keeps the bank of resources that all cars share and makes its textures, models, geometry and
 * objects available to the renderer. Init loads the bank and, if it opens, Install walks its
 * entries, loads them into fixed arrays and adds them to the render sets when the render library
 * is running. The arrays hold pointers into the bank's image, so the bank stays loaded until Term
 * has withdrawn and unloaded everything. Between the two calls, other code looks up a texture by
 * key or links the whole set to a material bank.
 */
#include "cars/GSCarCommon.h"

#include <cstdio>

#include "data/GSFile.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderMaterial.h"

GSCarCommon& GetCarCommonService() {
    static GSCarCommon service;
    return service;
}

// Fills the two arrays in parallel and returns the number filled. Entries beyond max are ignored,
// and the pointers lead into the bank's image rather than to copies.
int32_t GSCarCommon::Collect(int32_t kind, int32_t type, uint8_t** entries, uint32_t* sizes, int32_t max) {
    int32_t count = 0;
    uint32_t size = 0;
    for (const uint8_t* e = bank.FindFirst(kind, type, &size); e && count < max; e = bank.FindNext(kind, type, &size)) {
        entries[count] = const_cast<uint8_t*>(e);
        sizes[count++] = size;
    }
    return count;
}

void GSCarCommon::Install() {
    // Textures install at once; a failed one's slot goes to the next entry.
    uint32_t size = 0;
    for (const uint8_t* e = bank.FindFirst(kCarCommonTextureKind, kCarCommonTextureType, &size);
         e && textureCount < kCarCommonTextureMax; e = bank.FindNext(kCarCommonTextureKind, kCarCommonTextureType, &size)) {
        uint8_t* entry = const_cast<uint8_t*>(e);
        if (qvRenderResource::Load2DB(textures[textureCount], entry, size)) {
            textureEntries[textureCount++] = entry;
        } else {
            // A failed load may leave the slot partly filled, so it is reset before the next entry
            // uses it.
            textures[textureCount] = qvRenderTexture{};
        }
    }
    uint32_t modelSizes[kCarCommonModelMax] = {};
    uint32_t geometrySizes[kCarCommonBankMax] = {};
    uint32_t objectSizes[kCarCommonBankMax] = {};
    modelCount = Collect(kCarCommonImageKind, kCarCommonModelType, modelEntries, modelSizes, kCarCommonModelMax);
    geometryBankCount =
        Collect(kCarCommonImageKind, kCarCommonGeometryType, geometryEntries, geometrySizes, kCarCommonBankMax);
    objectBankCount = Collect(kCarCommonImageKind, kCarCommonObjectType, objectEntries, objectSizes, kCarCommonBankMax);

    const bool running = qvRenderGetLibrary().initialised;
    // Remembered for Term, which must withdraw exactly what was added here, whatever state the
    // library is in by then.
    registered = running ? 1 : 0;
    if (running) {
        for (int32_t i = 0; i < textureCount; ++i) {
            resources.AddTexture(&textures[i]);
        }
    }
    for (int32_t i = 0; i < modelCount; ++i) {
        // Unlike a texture, a refused model keeps its slot, so models and modelEntries stay
        // matched by index. Without the library the model is loaded but not added.
        if (qvRenderResource::Load2DM(models[i], modelEntries[i], modelSizes[i]) && running) {
            resources.AddModel(&models[i]);
        }
    }
    for (int32_t i = 0; i < geometryBankCount; ++i) {
        qvRenderResource::LoadGeometry(geometryBanks[i], geometryEntries[i], geometrySizes[i]);
    }
    // Object banks resolve their mesh-bank references against each other as they join the set.
    for (int32_t i = 0; i < objectBankCount; ++i) {
        if (qvRenderResource::LoadObjects(objectBanks[i], objectEntries[i], objectSizes[i]) && running) {
            instances.AddModel(&objectBanks[i]);
        }
    }
}

// Succeeds even when the bank is missing: the counts stay at 0 and FindTexture then answers null.
bool GSCarCommon::Init(GApplication* app) {
    application = app;
    char path[512];
    std::snprintf(path, sizeof path, "%sVehicules\\common_Car.bnk", GetFileService().GetDataRoot());
    bank.Load(path);
    if (bank.IsOpen()) {
        Install();
    }
    return true;
}

// Each resource leaves its render set before it is unloaded, so the set never holds a dead
// pointer. The bank goes last because the entries lie in its image.
void GSCarCommon::Term() {
    for (int32_t i = 0; i < textureCount; ++i) {
        if (registered) {
            resources.RemoveTexture(&textures[i]);
        }
        textures[i].Unload();
        textures[i] = qvRenderTexture{};
        textureEntries[i] = nullptr;
    }
    for (int32_t i = 0; i < modelCount; ++i) {
        if (registered) {
            resources.RemoveModel(&models[i]);
        }
        models[i].Unload();
        models[i] = qvRenderMaterialBank{};
        modelEntries[i] = nullptr;
    }
    for (int32_t i = 0; i < objectBankCount; ++i) {
        if (registered) {
            instances.RemoveModel(&objectBanks[i]);
        }
        qvRenderResource::UnloadObjects(objectBanks[i]);
        objectBanks[i] = qvRenderObjectBank{};
        objectEntries[i] = nullptr;
    }
    for (int32_t i = 0; i < geometryBankCount; ++i) {
        qvRenderResource::UnloadAndMark(geometryBanks[i]);
        geometryBanks[i] = qvRenderGeometryBank{};
        geometryEntries[i] = nullptr;
    }
    // With the counts at 0, a second Term has nothing left to withdraw.
    textureCount = modelCount = objectBankCount = geometryBankCount = 0;
    registered = 0;
    bank.Unload();
}

// The first texture with the key wins; callers must handle null, as SetDynamicReflection does by
// giving up.
qvRenderTexture* GSCarCommon::FindTexture(uint64_t hashcode) {
    for (int32_t i = 0; i < textureCount; ++i) {
        if (textures[i].bitmap && qvRenderBitmap::Key(textures[i].bitmap) == hashcode) {
            return &textures[i];
        }
    }
    return nullptr;
}

void GSCarCommon::LinkTextures(qvRenderMaterialBank* resource) {
    if (!resource) {
        return;
    }
    // Each installed texture is offered to the bank in turn, so this has an effect only after
    // Install.
    for (int32_t i = 0; i < textureCount; ++i) {
        qvRenderMaterialLinkTexture(*resource, textures[i]);
    }
}
