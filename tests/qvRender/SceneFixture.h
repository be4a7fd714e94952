#pragma once
// Small scenes for the scene tests: coloured quads and a height grid written by the object-bank writer,
// loaded into an object bank, and a camera whose projection the tests repeat to find the pixel a point
// of the world lands on.

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderResource.h"
#include "qvRender/qvRenderScene.h"
#include "resimagebuilder/ObjectBankWriter.h"

// Two triangles of each winding, so that no cull mode hides the quad: `half` units around the origin in
// the x-y plane, one colour.
inline MeshDesc QuadMesh(float half, uint32_t colour, uint16_t material = kPrimNoMaterial) {
    MeshDesc mesh;
    mesh.positions = {-half, -half, 0, half, -half, 0, half, half, 0, -half, half, 0};
    mesh.colours = {colour, colour, colour, colour};
    mesh.indices = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
    mesh.material = material;
    return mesh;
}

inline ObjectDesc QuadObject(uint64_t key, float half, uint32_t colour) {
    ObjectDesc object;
    object.key = key;
    object.radius = half * 1.5f;
    object.meshes.push_back(QuadMesh(half, colour));
    return object;
}

inline TemplateDesc PlacedTemplate(uint64_t key, uint64_t object, float x, float y, float z,
                                   std::vector<float> thresholds = {0.0f}) {
    TemplateDesc templ;
    templ.key = key;
    templ.matrix[12] = x;
    templ.matrix[13] = y;
    templ.matrix[14] = z;
    for (float threshold : thresholds) {
        LevelDesc level;
        level.object = object;
        level.threshold = threshold;
        templ.levels.push_back(level);
    }
    return templ;
}

// A height map of tiles x tiles tiles of `cells` cells of `size` units, flat at `level` (f32 samples).
inline HeightMapDesc FlatHeightMap(uint64_t key, uint32_t tiles, uint32_t cells, float size, float level,
                                   uint32_t colour) {
    HeightMapDesc map;
    map.key = key;
    map.cellsPerTile = cells;
    map.tilesX = tiles;
    map.tilesZ = tiles;
    map.cellSize = size;
    map.samples.assign((tiles * cells + 1) * (tiles * cells + 1), level);
    map.tiles.assign(static_cast<size_t>(tiles) * tiles, TileDesc{});
    map.colour = colour;
    return map;
}

// An object bank image loaded where the engine's loaders put it.
struct LoadedBank {
    explicit LoadedBank(const std::vector<uint8_t>& image) : buffer(image) {
        loaded = !image.empty() && qvRenderResource::LoadObjects(bank, buffer.Data(), buffer.Size());
    }
    ~LoadedBank() {
        if (loaded) {
            qvRenderResource::UnloadObjects(bank);
        }
    }
    ResImageBuffer buffer;
    qvRenderObjectBank bank;
    bool loaded = false;
};

// Where a world point lands on a width x height target seen through the camera, repeating the
// renderer's perspective projection (depth along -z of the view).
inline bool ProjectToPixel(const qvRenderCamera& camera, const qvMathVec& world, int32_t width, int32_t height,
                           int32_t* x, int32_t* y) {
    const qvMathVec p = qvMathMat44TransformPoint(world, camera.view);
    if (p.z >= 0.0f) {
        return false;
    }
    const float yScale = 1.0f / camera.tanHalf;
    const float ndcX = p.x * yScale * camera.inverseAspect / -p.z;
    const float ndcY = p.y * yScale / -p.z;
    *x = static_cast<int32_t>((ndcX + 1.0f) * 0.5f * static_cast<float>(width));
    *y = static_cast<int32_t>((1.0f - ndcY) * 0.5f * static_cast<float>(height));
    return *x >= 0 && *y >= 0 && *x < width && *y < height;
}
