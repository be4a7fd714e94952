#pragma once
// The render images a streamed piece (a sector, an area) installs from its bank's kind-5 entries:
// textures (type 3) and texture animations (type 15) up to the piece's capacities, its material model
// (type 2), its geometry (type 1) and its object bank (type 0) with the object bank's two scene trees
// "NETWORK" and "BLOCK" moved to the piece's place. Installed only while the render library runs.

#include <cstdint>
#include <vector>

#include "qvRender/qvRender.h"

class GSBankFile;

constexpr int32_t kStreamedContentKind = 5;
constexpr int32_t kStreamedRoots = 2;  // "NETWORK", "BLOCK"

class StreamedImages {
public:
    StreamedImages(int32_t textureCapacity, int32_t animationCapacity);
    StreamedImages(const StreamedImages&) = delete;
    StreamedImages& operator=(const StreamedImages&) = delete;

    // The scene trees are moved by (dx, dz) from where their templates put them.
    void Install(GSBankFile& bank, float dx, float dz);
    // In the reverse order; every count back to 0.
    void Uninstall();
    // Every node of both scene trees along x and z.
    void Offset(float dx, float dz);
    bool HasModel() const { return modelLoaded; }
    bool HasGeometry() const { return geometryLoaded; }
    bool HasObjects() const { return objectsLoaded; }
    // The body of the object bank's instance template named `key`, which the instances made from it
    // point to; null when there is none. (An instance keeps only the low half of the key.)
    const uint8_t* FindTemplate(uint64_t key) const;

    std::vector<qvRenderTexture> textures;
    int32_t textureCount = 0;
    std::vector<qvRenderTexAnim> animations;
    int32_t animationCount = 0;
    qvRenderMaterialBank material;
    qvRenderGeometryBank geometry;
    qvRenderObjectBank objectBank;
    qvRenderInstanceSet instanceSet;
    qvRenderResourceSet resourceSet;
    qvRenderInstanceNode* roots[kStreamedRoots] = {};

private:
    bool modelLoaded = false;
    bool geometryLoaded = false;
    bool objectsLoaded = false;
};

// Moves every node of a scene tree along x and z (the nodes hold their own placements).
void OffsetHierarchy(qvRenderInstanceNode* root, float dx, float dz);
