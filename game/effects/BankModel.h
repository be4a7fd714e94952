#pragma once
// The model a resource takes from one of its banks: the material model (entry (kind, 2)), the geometry
// bank (kind, 1) and the object bank (kind, 0). The material model joins the resource's set, the object
// bank its instance set, where the resource makes its hierarchies; Unload takes them out again in reverse.

#include <cstdint>

#include "qvRender/qvRenderResource.h"

class GSBankFile;
class qvRenderInstanceSet;
class qvRenderResourceSet;

class CBankModel {
public:
    CBankModel() = default;
    ~CBankModel() = default;
    CBankModel(const CBankModel&) = delete;
    CBankModel& operator=(const CBankModel&) = delete;

    // The bank's first material model, handed to `prepare` (when given) before it joins `set`. False
    // (nothing kept) when the bank holds none or it does not load.
    bool LoadMaterials(GSBankFile& bank, int32_t kind, qvRenderResourceSet& set,
                       void (*prepare)(qvRenderMaterialBank& model) = nullptr);
    // The bank's first geometry bank and first object bank, each kept when it loads; the object bank is
    // linked to the material model and joins `instances`. False unless both loaded.
    bool LoadMeshes(GSBankFile& bank, int32_t kind, qvRenderInstanceSet& instances);
    // What the loads kept out of the two sets and unloaded; nothing when nothing loaded.
    void Unload(qvRenderResourceSet& set, qvRenderInstanceSet& instances);

    bool MaterialsLoaded() const { return materialsLoaded; }
    bool GeometryLoaded() const { return geometryLoaded; }
    bool ObjectsLoaded() const { return objectsLoaded; }
    qvRenderMaterialBank& Materials() { return materials; }

private:
    qvRenderMaterialBank materials;
    qvRenderGeometryBank geometry;
    qvRenderObjectBank objects;
    bool materialsLoaded = false;
    bool geometryLoaded = false;
    bool objectsLoaded = false;
};

// The bank entry types of the model's parts.
constexpr int32_t kBankModelObjectsType = 0;
constexpr int32_t kBankModelGeometryType = 1;
constexpr int32_t kBankModelMaterialsType = 2;
