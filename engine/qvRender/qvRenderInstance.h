#pragma once
// Instances: a model placed in the world. An instance names up to four levels of detail, each an object
// ("OBJ.": a run of meshes; "HMAP": a height map's ground) of an object-bank image, chooses one from
// its distance to the camera, and carries its transform, colour, material index, matrix palette and its
// own render objects. Instances come from the library's instance pool through an instance set, set up
// from an instance template ("INS." record of an object bank); hierarchies of them are runs of nodes.
//
// Stored records read here, offsets from the body (16 bytes after the chunk header); "offset" fields
// are 32-bit offsets from the image's start:
//   "OBJ." / "HMAP": 8 offset of the first mesh chunk (OBJ.) or of the ground chunk (HMAP),
//                    12 u32 mesh count (OBJ.), 16 3 x f32 bounding-sphere centre, 28 f32 radius.
//   Mesh: a "PRIM" chunk (qvRenderPrimitive.h); its u16 at body offset 26 is its material number.
//   "INS.": 0 16 x f32 matrix, 64 u32 0, 68 offset of a "HASH" material index (0: none; its entries name
//           materials by hashcode, their values filled by qvRenderObjectBank::LinkMaterials), 72 4 bytes colour,
//           76 u16 0, 78 u16 level count, 80 four 20-byte levels {offset of the object chunk, f32 threshold,
//           three u32 words}.

#include <cstdint>

#include "qvMath/qvMathTypes.h"
#include "qvRender/qvRenderObjectList.h"

class qvRenderCamera;
class qvRenderHeightGrid;
class qvRenderModel;
class qvRenderObjectBank;
class qvRenderResource;

constexpr int32_t kRenderInstanceLevels = 4;
constexpr uint16_t kRenderLevelNone = 4;            // the chosen level when nothing is drawn
constexpr uint32_t kRenderInstanceTestSphere = 0x1;
constexpr uint32_t kRenderInstanceChooseLevel = 0x2;
constexpr uint32_t kRenderInstanceHidden = 0x4;
constexpr uint32_t kRenderInstanceMirrored = 0x80;
constexpr uint16_t kRenderAnimTimeDraw = 1;         // animation time modes: the draw clock
constexpr uint16_t kRenderAnimTimeDrawPlus = 4;     // the draw clock plus the instance's time

// Object records.
constexpr uint32_t kObjectFirst = 8;
constexpr uint32_t kObjectMeshCount = 12;
constexpr uint32_t kObjectCentre = 16;
constexpr uint32_t kObjectRadius = 28;
constexpr uint32_t kObjectBodySize = 32;
// Instance template records.
constexpr uint32_t kTemplateMatrix = 0;
constexpr uint32_t kTemplateMaterials = 68;
constexpr uint32_t kTemplateColour = 72;
constexpr uint32_t kTemplateLevelCount = 78;
constexpr uint32_t kTemplateLevels = 80;
constexpr uint32_t kTemplateLevelSize = 20;
constexpr uint32_t kTemplateBodySize = kTemplateLevels + kRenderInstanceLevels * kTemplateLevelSize;

struct qvRenderLevel {
    const uint8_t* object = nullptr;  // the object chunk
    qvRenderHeightGrid* grid = nullptr;
    float threshold = 0.0f;
    uint32_t words[3] = {};
};

class qvRenderInstance {
public:
    // Initial values: flags 0, identity, no levels, level 0, colour 1, 1, 1, 1, animation time 0 mode 1.
    void Init();
    // From an "INS." body of `image`: object and key as given, flags 3, the template's matrix, colour,
    // material index (naming the linked material image's chunks, or the image's own before a link) and
    // levels (a level whose object does not resolve in the image gets none), scale,
    // determinant and the mirrored bit. False (logged) for a template that does not lie in the image.
    bool SetupFromTemplate(const qvRenderObjectBank& image, const uint8_t* templ, const uint8_t* object, uint32_t key);
    // Scale (largest length of the first three rows), determinant and the mirrored bit, from the matrix.
    void UpdateFromMatrix();
    void UpdateMirrorFlag();
    // The level to draw from the distance to the camera (kRenderLevelNone for none); MeasureLevel only
    // computes and stores the measure t^2 d^2 f^2 / s^2.
    uint16_t ChooseLevel(const qvRenderCamera& camera);
    float MeasureLevel(const qvRenderCamera& camera);
    // The material index chunk's size (its child offset, as for a chunk without children, kept inside the
    // chunk), 0 without one; CopyUserData copies that many bytes.
    uint32_t GetUserDataSize() const;
    uint32_t CopyUserData(uint8_t* buffer) const;
    // Material `number` of the material index ("MAT." body), null for none (the default is drawn); an
    // entry of the swapped hashcode gives the swapped material.
    const uint8_t* Material(uint16_t number) const;
    // The material the index's entry itself names, whatever is swapped: a private copy for an entry whose
    // value has kRenderLinkLocal set (element value & kRenderLinkOffsetMask of the copies), else the "MAT."
    // chunk at the value's offset of the material image, or the copy its object bank redirects that
    // material to. Null for none.
    const uint8_t* EntryMaterial(uint16_t number) const;
    uint16_t MaterialCount() const;  // the entries of the material index
    // Points the instance at its own copy of its material index (memory its owner keeps, with the chunk's
    // size) whose local entries name elements of `copies` (count of them, kept by the owner too). False
    // (logged) for a copy that is no material index; the instance is left as it was.
    bool SetLocalMaterials(const uint8_t* index, const qvRenderModel* copies, int32_t count);
    // The whole material of a body this instance draws: one of its private copies, a copy its object bank
    // redirects to, else its material image's; invalid for none.
    qvRenderModel ModelOf(uint8_t* body) const;
    // The index's entries of one hashcode draw another material from now on (a car's windows drawing
    // its interior's glass); a null material ends the swap.
    void SwapMaterial(uint64_t entryKey, const uint8_t* material);

    const uint8_t* object = nullptr;    // the object chunk it was made for
    uint32_t key = 0;
    uint64_t name = 0;  // the whole key of the template it was made from (0 when made otherwise)
    uint32_t flags = 0;
    const qvRenderResource* materialImage = nullptr;  // where the material index's offsets point
    const uint8_t* materialIndex = nullptr;           // its "HASH" chunk
    uint8_t* materialOverride = nullptr;              // drawn for every mesh instead of the index's; null: the index
    uint64_t swapKey = 0;                             // the index's entries of this hashcode...
    const uint8_t* swapMaterial = nullptr;            // ...draw this material ("MAT." body); null: their own
    const qvRenderModel* localMaterials = nullptr;    // private copies local index entries name
    int32_t localMaterialCount = 0;
    qvMathMatrix matrix;
    float scale = 1.0f;
    float determinant = 1.0f;
    float measure = 0.0f;
    uint16_t levelCount = 0;
    uint16_t level = 0;
    const qvMathMatrix* palette = nullptr;  // the matrices its skinned meshes take, bone by bone
    int32_t paletteCount = 0;               // how many the palette holds
    uint8_t colour[4] = {1, 1, 1, 1};
    float animTime = 0.0f;
    uint16_t animMode = kRenderAnimTimeDraw;
    qvRenderObjectList objects;
    const uint8_t* templ = nullptr;
    qvRenderLevel levels[kRenderInstanceLevels];
    const qvRenderObjectBank* image = nullptr;  // the object bank its objects lie in
    // In the passes that mark the stencil, its draws write this value into the marking bits whatever
    // stencil states their materials carry (materials are shared: a bank's, the default one); 0: none.
    uint32_t stencilStamp = 0;
};

// A node of an instance hierarchy: nodes of one hierarchy follow one another through `next`, a node's
// descendants being the `descendants` nodes after it.
class qvRenderInstanceNode {
public:
    void Init();
    void Setup(uint32_t elementWord, qvRenderInstance* nodeInstance, uint16_t descendantCount);
    // The first node from `list` on (through next) whose instance was made for the object with the key;
    // or for which the callback answers true.
    static qvRenderInstanceNode* Find(qvRenderInstanceNode* list, const uint8_t* object, uint32_t key);
    static qvRenderInstanceNode* FindByObject(qvRenderInstanceNode* list, const uint8_t* object,
                                              bool (*match)(const qvRenderInstanceNode& node));
    // The node of root's hierarchy (root and its descendants) whose instance was made for the object.
    static qvRenderInstanceNode* FindInHierarchy(qvRenderInstanceNode* root, const uint8_t* object);
    // The bits on the node and on each of its descendants.
    static void SetFlags(qvRenderInstanceNode* node, uint32_t bits);
    static void ClearFlags(qvRenderInstanceNode* node, uint32_t bits);
    // Places a hierarchy: the root at its local matrix times `world`, each descendant at its local matrix
    // times its parent's.
    static void PlaceHierarchy(qvRenderInstanceNode* root, const qvMathMatrix& world);
    // Calls fn(node, parent) for each descendant of `node` in list order (a node's subtree being the
    // `descendants` nodes after it), down to kHierarchyDepthMax levels.
    template <class Fn>
    static void ForEachDescendant(qvRenderInstanceNode* node, Fn&& fn);
    static constexpr int32_t kHierarchyDepthMax = 32;

    uint32_t element = 0;
    qvRenderInstance* instance = nullptr;
    uint16_t descendants = 0;
    qvRenderInstanceNode* parent = nullptr;  // the node whose subtree holds this one (null for a root)
    qvRenderInstanceNode* next = nullptr;
    qvRenderInstanceNode* spare = nullptr;
    uint32_t flags = 0;
    qvMathMatrix local;
};

template <class Fn>
void qvRenderInstanceNode::ForEachDescendant(qvRenderInstanceNode* node, Fn&& fn) {
    if (!node) {
        return;
    }
    qvRenderInstanceNode* stack[kHierarchyDepthMax];
    int32_t ends[kHierarchyDepthMax];
    stack[0] = node;
    ends[0] = node->descendants;
    int32_t depth = 1;
    qvRenderInstanceNode* current = node->next;
    for (int32_t i = 1; current && i <= node->descendants; ++i, current = current->next) {
        while (depth > 1 && i > ends[depth - 1]) {
            --depth;
        }
        fn(current, stack[depth - 1]);
        if (current->descendants > 0 && depth < kHierarchyDepthMax) {
            stack[depth] = current;
            ends[depth++] = i + current->descendants;
        }
    }
}
