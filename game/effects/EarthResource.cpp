/*
 * Loads the globe's bank and turns it into a hierarchy whose globe node can be drawn. Load and
 * LoadImage differ only in where the bank comes from; both unload first and share Fill, which goes
 * from pictures to materials to meshes to the hierarchy. A failed Fill leaves its finished steps
 * in place until the next Unload.
 */
#include "effects/EarthResource.h"

#include "frame/GGameLibrary.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderInstance.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"

bool CEarthResource::Load() {
    Unload();
    const ResourceBankState state = LoadResourceBank(bank, kEarthBankPath, "globe bank", "the map has no globe");
    // A missing bank counts as success; an open one must also pass Fill.
    return state == ResourceBankState::kMissing || (state == ResourceBankState::kOpen && Fill());
}

bool CEarthResource::LoadImage(uint8_t* image, uint32_t size) {
    Unload();
    return AdoptResourceBank(bank, image, size) && Fill();
}

bool CEarthResource::Fill() {
    if (!textures.Load(bank, kEarthBankKind, kEarthTextureType, resources) || textures.Count() == 0) {
        QV_LOG_ERR(g_gameLibrary, "MngResources: the globe bank's pictures do not load (%d loaded)", textures.Count());
        return false;
    }
    if (!model.LoadMaterials(bank, kEarthBankKind, resources)) {
        QV_LOG_ERR(g_gameLibrary, "MngResources: the globe bank holds no material model");
        return false;
    }
    if (!model.LoadMeshes(bank, kEarthBankKind, instances)) {
        QV_LOG_ERR(g_gameLibrary, "MngResources: the globe bank lacks its geometry or its object bank");
        return false;
    }
    isles = instances.CreateHierarchy(qvRenderHashName(kEarthHierarchyName));
    const uint32_t earthKey = static_cast<uint32_t>(qvRenderHashName(kEarthNodeName));
    qvRenderInstanceNode* node = isles;
    // Visits the root and its descendants, so 3 descendants mean 4 nodes, and stops at the first
    // match. The search relies on Unload having set earth to null. Keys are compared by the low 32
    // bits of the name's hash.
    for (int32_t i = 0; isles && node && i <= isles->descendants && !earth; ++i, node = node->next) {
        if (node->instance && node->instance->key == earthKey) {
            earth = node;
        }
    }
    if (!earth) {
        QV_LOG_ERR(g_gameLibrary, "MngResources: the globe bank has no hierarchy \"%s\" with a node \"%s\"",
                   kEarthHierarchyName, kEarthNodeName);
        return false;
    }
    PrepareNode(earth, kEarthGlobeShaderClass);
    PrepareNode(isles, kEarthRootShaderClass);
    return true;
}

void CEarthResource::PrepareNode(qvRenderInstanceNode* node, uint16_t shaderClass) {
    qvRenderInstance& instance = *node->instance;
    instance.flags |= kEarthInstanceFlags;
    // The material lies in the bank's memory, which this resource keeps writable.
    uint8_t* material = const_cast<uint8_t*>(instance.MaterialCount() > 0 ? instance.Material(0) : nullptr);
    // Only the first material gets the class; an instance without materials just gets the flags.
    if (material) {
        qvSysWriteLE16(material, shaderClass);
    }
}

void CEarthResource::Unload() {
    // Taken down in reverse: the hierarchy before the model and pictures, and the bank last
    // because the materials lie in its memory.
    if (isles) {
        instances.FreeHierarchy(isles);
    }
    isles = nullptr;
    earth = nullptr;
    model.Unload(resources, instances);
    textures.Unload(resources);
    bank.Unload();
}
