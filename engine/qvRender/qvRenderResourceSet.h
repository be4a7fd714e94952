#pragma once
// Resource sets and instance sets: the registries in which the game puts the images of one context (a
// car, an area, an interior). Registering an image links it with those already registered, both ways:
// textures and texture animations into the slots of material banks that name them, the mesh-bank lists
// of object banks to the objects of the other banks. Instance sets also hand out instances and instance
// hierarchies from the library's pools, made from the templates of their object banks.
//
// Object-bank records read here (bodies; offsets from the image's start):
//   "MBNK" (inside "MBNA"): u32 count, 12 reserved bytes, then count entries {u64 hashcode of an object,
//          8-byte slot that receives the object chunk's address when another bank holds it}.
//   "HIE." (named in "HIEA"): u32 element count n, 12 reserved bytes, then n elements of 88 bytes {u32
//          first word, u32 0, u64 hashcode of the element's instance template, u16 descendant count,
//          u16 0, u32 0, 16 x f32 local matrix}.

#include <cstdint>

#include "qvRender/qvRenderSceneList.h"

class qvRenderInstance;
class qvRenderGeometryBank;
class qvRenderInstanceNode;
class qvRenderMaterialBank;
class qvRenderObjectBank;
class qvRenderTexAnim;
class qvRenderTexture;

constexpr uint32_t kRenderMeshBankHeader = 16;
constexpr uint32_t kRenderMeshBankEntry = 16;
constexpr uint32_t kRenderHierarchyHeader = 16;
constexpr uint32_t kRenderHierarchyElement = 88;

class qvRenderResourceSet {
public:
    qvRenderResourceSet();
    void AddModel(qvRenderMaterialBank* bank);
    void AddTexture(qvRenderTexture* texture);
    void AddAnimation(qvRenderTexAnim* animation);
    // The texture into the matching slots of every registered bank.
    void LinkTextures(qvRenderTexture* texture);
    // Absent items are ignored.
    void RemoveModel(qvRenderMaterialBank* bank);
    void RemoveTexture(qvRenderTexture* texture);
    void RemoveAnimation(qvRenderTexAnim* animation);

    qvRenderNodeList models;
    qvRenderNodeList textures;
    qvRenderNodeList animations;
};

// The global set: textures that materials and effects find by name, made by the game at run time.
qvRenderResourceSet& qvRenderGlobalResources();
// Empties it without touching its nodes (they go with the render arena at teardown).
void qvRenderForgetGlobalResources();

class qvRenderInstanceSet {
public:
    qvRenderInstanceSet();
    void AddModel(qvRenderObjectBank* bank);
    void AddTexture(qvRenderTexture* texture);
    // Geometry banks register through the texture entry points, under the same lock, in a list of their own.
    void AddTexture(qvRenderGeometryBank* geometry);
    // Absent items are ignored.
    void RemoveModel(qvRenderObjectBank* bank);
    void RemoveTexture(qvRenderTexture* texture);
    void RemoveTexture(qvRenderGeometryBank* geometry);

    // An instance of an object chunk of a registered bank (one level, that object); null when the pool
    // is empty or no registered bank holds the object.
    qvRenderInstance* CreateInstance(const uint8_t* object, uint32_t key);
    // From the template the first registered bank names `key` with; null when none does or the pool is empty.
    qvRenderInstance* CreateInstanceOf(uint64_t key);
    // One instance and one node per element of the hierarchy named `key`, in order; the root node, or
    // null (nothing kept) when a template is missing or a pool is empty.
    qvRenderInstanceNode* CreateHierarchy(uint64_t key);
    void FreeInstance(qvRenderInstance* instance);
    // The descendants first, then the node's instance and the node.
    void FreeHierarchy(qvRenderInstanceNode* node);

    qvRenderNodeList models;
    qvRenderNodeList textures;
    qvRenderNodeList geometries;
    uint32_t instancesMade = 0;
    uint32_t nodesMade = 0;

private:
    void ResolveMeshBanks(qvRenderObjectBank& lists, const qvRenderObjectBank& holder);
    void FreeNode(qvRenderInstanceNode* node);
};
