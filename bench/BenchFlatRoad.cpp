/*
 * Builds a grid of vertices and triangles, wraps it in a mesh shape and puts that into the world
 * as one fixed body.
 */
#include "BenchFlatRoad.h"

#include <vector>

#include "physics/GServicePhysics.h"

RbBody* BenchBuildFlatRoad(RbWorld* world, int32_t cells, float cell) {
    std::vector<RbVec3> vertices;
    std::vector<RbMeshTriangle> triangles;
    const float half = static_cast<float>(cells) * 0.5f;
    for (int32_t z = 0; z <= cells; ++z) {
        for (int32_t x = 0; x <= cells; ++x) {
            vertices.push_back({(static_cast<float>(x) - half) * cell, 0.0f, (static_cast<float>(z) - half) * cell});
        }
    }
    for (int32_t z = 0; z < cells; ++z) {
        for (int32_t x = 0; x < cells; ++x) {
            // Corners of one square in the row-by-row vertex list, cells + 1 to a row: with cells
            // = 2, z = 1, x = 0 they are a = 3, b = 4, c = 6, d = 7.
            const uint32_t a = static_cast<uint32_t>(z * (cells + 1) + x);
            const uint32_t b = a + 1;
            const uint32_t c = a + static_cast<uint32_t>(cells) + 1;
            const uint32_t d = c + 1;
            // Both triangles wind the same way, +z edge before +x edge, so their normals point up.
            triangles.push_back({a, c, b, 1});
            triangles.push_back({b, c, d, 1});
        }
    }
    RbShape* mesh = RbShape::CreateMesh(vertices.data(), static_cast<int32_t>(vertices.size()), triangles.data(),
                                        static_cast<int32_t>(triangles.size()));
    if (!mesh) {
        return nullptr;
    }
    RbBodyDesc desc;
    desc.shape = mesh;
    desc.motionType = kRbMotionFixed;
    desc.filterWord = kStaticGeometryWord;
    RbBody* road = RbBody::Create(desc);
    mesh->RemoveReference();
    if (road) {
        world->AddBody(road, true);
    }
    return road;
}
