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

// The mechanism library "Library.dhk": its first definition is what the sectors place. Here a
// breakable barrier: a post that stays where it is placed and a boom hinged to it by a breakable,
// counted link. Positions are in the placement's frame (the post's foot at the origin, the boom
// along +x).
constexpr const char* kBarrierName = "BARRIER";
constexpr const char* kBarrierPost = "POST";
constexpr const char* kBarrierBoom = "BOOM";
constexpr const char* kBarrierHinge = "HINGE";
constexpr float kBarrierBreakThreshold = 4000.0f;  // one step's impulse on the barrier that breaks it
constexpr float kBarrierBoomHalf[3] = {2.0f, 0.1f, 0.1f};
constexpr float kBarrierPostHalf[3] = {0.15f, 0.6f, 0.15f};
constexpr float kBarrierHeight = 1.0f;  // the boom's axis above the post's foot

PhysBytes MechanismLibraryPackage();
