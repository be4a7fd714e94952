/*
 * Loads a model's three parts from a bank and registers them with the sets that use them.
 * LoadMaterials has to run before LoadMeshes, which links the objects to the materials. A flag per
 * part records what loaded, so Unload can undo a partial load.
 */
#include "effects/BankModel.h"

#include "data/GSBankFile.h"
#include "qvRender/qvRenderResourceSet.h"

bool CBankModel::LoadMaterials(GSBankFile& bank, int32_t kind, qvRenderResourceSet& set,
                               void (*prepare)(qvRenderMaterialBank& model)) {
    uint32_t size = 0;
    const uint8_t* image = bank.FindFirst(kind, kBankModelMaterialsType, &size);
    materialsLoaded = image != nullptr && qvRenderResource::Load2DM(materials, const_cast<uint8_t*>(image), size);
    if (!materialsLoaded) {
        materials = qvRenderMaterialBank{};
        return false;
    }
    if (prepare) {
        prepare(materials);
    }
    // The set receives the member's address, so this object must stay in place until Unload.
    set.AddModel(&materials);
    return true;
}

bool CBankModel::LoadMeshes(GSBankFile& bank, int32_t kind, qvRenderInstanceSet& instances) {
    uint32_t size = 0;
    const uint8_t* image = bank.FindFirst(kind, kBankModelGeometryType, &size);
    geometryLoaded = image != nullptr && qvRenderResource::LoadGeometry(geometry, const_cast<uint8_t*>(image), size);
    // Objects are tried even when the geometry failed; a false result can therefore leave one part
    // loaded for Unload to release.
    image = bank.FindFirst(kind, kBankModelObjectsType, &size);
    objectsLoaded = image != nullptr && qvRenderResource::LoadObjects(objects, const_cast<uint8_t*>(image), size);
    if (objectsLoaded) {
        objects.LinkMaterials(materials);
        instances.AddModel(&objects);
    }
    return geometryLoaded && objectsLoaded;
}

void CBankModel::Unload(qvRenderResourceSet& set, qvRenderInstanceSet& instances) {
    if (objectsLoaded) {
        // Objects go first because they are linked to the materials released last.
        instances.RemoveModel(&objects);
        qvRenderResource::UnloadObjects(objects);
        objectsLoaded = false;
    }
    objects = qvRenderObjectBank{};
    if (geometryLoaded) {
        qvRenderResource::UnloadAndMark(geometry);
        geometryLoaded = false;
    }
    geometry = qvRenderGeometryBank{};
    if (materialsLoaded) {
        set.RemoveModel(&materials);
        materials.Unload();
        materialsLoaded = false;
    }
    materials = qvRenderMaterialBank{};
}
