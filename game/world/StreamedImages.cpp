/*
 * Turns the streamed content of an open bank into drawable hierarchies and takes them apart again.
 * Install loads textures, animations, the material, the geometry and the objects in that order,
 * then creates the named root hierarchies and moves them into place. Uninstall goes the opposite
 * way, so that users go before what they use. Between the two, Offset moves the whole content and
 * FindTemplate looks up instance data by key.
 */
#include "world/StreamedImages.h"

#include "data/GSBankFile.h"

namespace {
// The order here fixes the index of each hierarchy in the roots array.
constexpr const char* kRootNames[kStreamedRoots] = {"NETWORK", "BLOCK"};
}  // namespace

void OffsetHierarchy(qvRenderInstanceNode* root, float dx, float dz) {
    qvRenderInstanceNode* node = root;
    // Follows the next links for the root plus its descendants: with 3 descendants, i runs from 0
    // to 3 and four nodes are visited. The count stops the walk before nodes outside this
    // hierarchy. Nodes without an instance are passed over but still counted.
    for (int32_t i = 0; node != nullptr && i <= root->descendants; ++i, node = node->next) {
        if (node->instance != nullptr) {
            node->instance->matrix[3].x += dx;
            node->instance->matrix[3].z += dz;
            node->instance->UpdateFromMatrix();
        }
    }
}

// The sizes are fixed here because the resource set is given pointers to the elements; resizing
// the vectors later would leave them dangling.
StreamedImages::StreamedImages(int32_t textureCapacity, int32_t animationCapacity)
    : textures(static_cast<size_t>(textureCapacity)), animations(static_cast<size_t>(animationCapacity)) {}

void StreamedImages::Install(GSBankFile& bank, float dx, float dz) {
    const int32_t textureCapacity = static_cast<int32_t>(textures.size());
    const int32_t animationCapacity = static_cast<int32_t>(animations.size());
    uint32_t size = 0;
    // Entries beyond the capacity are ignored.
    for (const uint8_t* d = bank.FindFirst(kStreamedContentKind, 3, &size); d != nullptr && textureCount < textureCapacity;
         d = bank.FindNext(kStreamedContentKind, 3, &size)) {
        qvRenderTexture& t = textures[static_cast<size_t>(textureCount++)];
        if (qvRenderResource::Load2DB(t, const_cast<uint8_t*>(d), size)) {
            resourceSet.AddTexture(&t);
        }
    }
    for (const uint8_t* d = bank.FindFirst(kStreamedContentKind, 15, &size);
         d != nullptr && animationCount < animationCapacity; d = bank.FindNext(kStreamedContentKind, 15, &size)) {
        qvRenderTexAnim& a = animations[static_cast<size_t>(animationCount++)];
        if (a.Load(const_cast<uint8_t*>(d), size)) {
            resourceSet.AddAnimation(&a);
        }
    }
    // Material, geometry and objects are single: only the first entry of each type is taken, and a
    // missing one is skipped.
    const uint8_t* d = bank.FindFirst(kStreamedContentKind, 2, &size);
    if (d != nullptr && qvRenderResource::Load2DM(material, const_cast<uint8_t*>(d), size)) {
        resourceSet.AddModel(&material);
        modelLoaded = true;
    }
    d = bank.FindFirst(kStreamedContentKind, 1, &size);
    if (d != nullptr && qvRenderResource::LoadGeometry(geometry, const_cast<uint8_t*>(d), size)) {
        geometryLoaded = true;
    }
    d = bank.FindFirst(kStreamedContentKind, 0, &size);
    if (d != nullptr && qvRenderResource::LoadObjects(objectBank, const_cast<uint8_t*>(d), size)) {
        instanceSet.AddModel(&objectBank);
        objectsLoaded = true;
        for (int32_t r = 0; r < kStreamedRoots; ++r) {
            // Roots exist only when the object bank loaded. A name the bank does not hold leaves a
            // null root, which the other methods test for.
            roots[r] = instanceSet.CreateHierarchy(qvRenderHashName(kRootNames[r]));
            if (roots[r] != nullptr) {
                OffsetHierarchy(roots[r], dx, dz);
            }
        }
    }
}

void StreamedImages::Uninstall() {
    for (qvRenderInstanceNode*& root : roots) {
        if (root != nullptr) {
            instanceSet.FreeHierarchy(root);
            root = nullptr;
        }
    }
    // Tests the bank's own root instead of the loaded flag. The hierarchies above are already
    // gone, so nothing still uses the model.
    if (objectBank.Root() != nullptr) {
        instanceSet.RemoveModel(&objectBank);
        qvRenderResource::UnloadObjects(objectBank);
    }
    if (geometry.Root() != nullptr) {
        qvRenderResource::UnloadAndMark(geometry);
    }
    if (material.Root() != nullptr) {
        resourceSet.RemoveModel(&material);
        material.Unload();
    }
    // Last to first, the reverse of the order in which Install registered them.
    for (int32_t i = animationCount - 1; i >= 0; --i) {
        resourceSet.RemoveAnimation(&animations[static_cast<size_t>(i)]);
        animations[static_cast<size_t>(i)] = qvRenderTexAnim{};
    }
    for (int32_t i = textureCount - 1; i >= 0; --i) {
        resourceSet.RemoveTexture(&textures[static_cast<size_t>(i)]);
        textures[static_cast<size_t>(i)].Unload();
    }
    // With the counts back at zero, a later Install fills the arrays from the start.
    textureCount = 0;
    animationCount = 0;
    modelLoaded = geometryLoaded = objectsLoaded = false;
}

const uint8_t* StreamedImages::FindTemplate(uint64_t key) const {
    if (!objectsLoaded || objectBank.instances == nullptr) {
        return nullptr;
    }
    const uint8_t* chunk = objectBank.FindEntry(objectBank.instances, key);
    // The entry found begins with its chunk header, so the pointer is moved past it to the data.
    return chunk != nullptr ? chunk + kRenderChunkHeaderSize : nullptr;
}

void StreamedImages::Offset(float dx, float dz) {
    // Each root is moved with its descendants; the offset adds to the one given at Install, and
    // height is not touched.
    for (qvRenderInstanceNode* root : roots) {
        if (root != nullptr) {
            OffsetHierarchy(root, dx, dz);
        }
    }
}
