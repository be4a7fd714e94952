#pragma once
// Physics packages of the streamed world: road meshes (fixed mesh bodies whose triangles carry their
// surface material: a sector's road collision, or the road surfaces of its road sector) and world
// objects (fixed bodies of boxes).

#include <cstdint>
#include <string>
#include <vector>

#include "physpackwriter/PhysPackWriter.h"

// The surface materials of road triangles.
constexpr uint32_t kRoadMaterialTarmac = 1;
constexpr uint32_t kRoadMaterialShoulder = 2;
constexpr uint32_t kRoadMaterialGravel = 3;
constexpr uint32_t kRoadMaterialKerb = 7;

struct RoadMeshDesc {
    std::string name;                  // the body's entry name
    std::vector<float> vertices;       // x, y, z each, in the package's frame
    std::vector<PhysSystemWriter::Triangle> triangles;
};

// One fixed mesh body a mesh, each at the position (null: the package's origin); empty when a mesh has
// no triangle or a triangle names a vertex it lacks.
PhysBytes RoadMeshPackage(const std::vector<RoadMeshDesc>& meshes, const float* position = nullptr);

struct WorldObjectDesc {
    std::string name;
    float half[3] = {0.5f, 0.5f, 0.5f};
    float position[3] = {};
    float yaw = 0.0f;  // radians about the vertical
};

// One fixed box body an object.
PhysBytes WorldObjectPackage(const std::vector<WorldObjectDesc>& objects);
