// The island's collision with the world beside its terrain: each land sector's road mesh (the vertical
// faces of the kerbs along the road's edges) and its road sector (a road-section record for each curve
// segment of a road whose middle lies in the sector, and the road surface as a road-surface body).

#include <cmath>

#include "islandbuilder/IslandBuilder.h"
#include "physics/RoadSectorData.h"
#include "physpackwriter/WorldPackageWriter.h"
#include "resimagebuilder/ObjectBankWriter.h"
#include "roadsectionwriter/RoadSectionWriter.h"
#include "worldbankwriter/WorldBankWriter.h"

namespace {

constexpr float kSectorSize = 768.0f;
constexpr float kKerbHeight = 0.15f;  // the kerbs' top above the road level
constexpr float kKerbDepth = 0.5f;    // and how far their faces reach below it

qvMathVec CurvePoint(const IslandVec2* p, float t, float y) {
    const float u = 1.0f - t;
    const float a = u * u * u, b = 3.0f * u * u * t, c = 3.0f * u * t * t, d = t * t * t;
    return qvMathVec{a * p[0].x + b * p[1].x + c * p[2].x + d * p[3].x, y,
                     a * p[0].z + b * p[1].z + c * p[2].z + d * p[3].z, 1.0f};
}

RoadSectionCrossSection CrossSectionOf(const IslandSources& s, int32_t profile) {
    RoadSectionCrossSection cross;
    for (const IslandSources::Profile& p : s.profiles) {
        if (p.id != profile) {
            continue;
        }
        for (size_t i = 0; i + 2 < p.items.size(); i += 3) {
            cross.lateral.push_back(p.items[i]);
            cross.profile.push_back(p.items[i + 1]);
        }
    }
    return cross;
}

}  // namespace

bool IslandRoadSections(const IslandSources& s, float x0, float z0, float surfaceHeight, ByteBuffer& out,
                        std::string* error) {
    // A section's id is its road's id, as the AI's road reports read it (the report's road); its bytes
    // 210 and 211, the reports' keys, are the road's id again and the segment's index along the road.
    RoadSectionWriter writer;
    for (const IslandRoadSource& road : s.roads) {
        if (road.corners.size() < 2) {
            continue;
        }
        const std::vector<IslandVec2> curve = IslandRoadCurve(road, s.segmentLength);
        const RoadSectionCrossSection cross = CrossSectionOf(s, road.profile);
        const uint16_t id = static_cast<uint16_t>(road.id);
        for (size_t k = 0; k + 3 < curve.size(); k += 3) {
            const qvMathVec middle = CurvePoint(&curve[k], 0.5f, surfaceHeight);
            if (middle.x < x0 || middle.x >= x0 + kSectorSize || middle.z < z0 || middle.z >= z0 + kSectorSize) {
                continue;
            }
            qvMathVec control[4];
            for (size_t i = 0; i < 4; ++i) {
                control[i] = qvMathVec{curve[k + i].x, surfaceHeight, curve[k + i].z, 1.0f};
            }
            const uint8_t data[6] = {static_cast<uint8_t>(road.id), static_cast<uint8_t>(k / 3),
                                     static_cast<uint8_t>(road.speedClass), static_cast<uint8_t>(road.profile), 0, 0};
            if (!writer.Add(id, control, cross, data)) {
                if (error) {
                    *error = "road " + std::to_string(road.id) + ": its profile " + std::to_string(road.profile) +
                             " gives no cross-section for its road sections";
                }
                return false;
            }
        }
    }
    out = writer.Bytes();
    return true;
}

// The vertical faces along both outer edges of the road surface (its quads' corners come as a-left,
// a-right, b-left, b-right), from below the ground to the kerb's top.
RoadMeshDesc KerbFaces(const MeshDesc& road, float bottom, float top) {
    RoadMeshDesc kerbs;
    kerbs.name = "KERBS";
    const std::vector<float>& p = road.positions;
    for (size_t q = 0; q + 12 <= p.size(); q += 12) {
        for (size_t side = 0; side < 2; ++side) {
            const float* a = &p[q + 3 * side];
            const float* b = &p[q + 6 + 3 * side];
            const uint32_t first = static_cast<uint32_t>(kerbs.vertices.size() / 3);
            kerbs.vertices.insert(kerbs.vertices.end(), {a[0], bottom, a[2], b[0], bottom, b[2], b[0], top, b[2], a[0], top, a[2]});
            kerbs.triangles.push_back({first, first + 1, first + 2, kRoadMaterialKerb});
            kerbs.triangles.push_back({first, first + 2, first + 3, kRoadMaterialKerb});
        }
    }
    return kerbs;
}

bool IslandSectorCollision(const IslandSources& s, float x0, float z0, const MeshDesc& roadSurface,
                           std::vector<WorldBankEntry>& entries, std::string* error) {
    if (roadSurface.positions.empty()) {
        return true;
    }
    const auto fail = [error](const std::string& why) {
        if (error) {
            *error = why;
        }
        return false;
    };
    // The road surface: one mesh body at the sector origin, tarmac throughout.
    RoadMeshDesc surface;
    surface.name = "ROADS";
    surface.vertices = roadSurface.positions;
    for (size_t i = 0; i + 2 < roadSurface.indices.size(); i += 3) {
        surface.triangles.push_back(
            {roadSurface.indices[i], roadSurface.indices[i + 1], roadSurface.indices[i + 2], kRoadMaterialTarmac});
    }
    const float origin[3] = {x0, 0.0f, z0};
    const PhysBytes surfaces = RoadMeshPackage({surface}, origin);
    const PhysBytes kerbs = RoadMeshPackage({KerbFaces(roadSurface, s.roadLevel - kKerbDepth, s.roadLevel + kKerbHeight)});
    if (surfaces.empty() || kerbs.empty()) {
        return fail("the road collision meshes are not consistent");
    }
    entries.push_back({5, 27, "ROADMOPP.pkg", ByteBuffer(kerbs.begin(), kerbs.end())});
    ByteBuffer sections;
    if (!IslandRoadSections(s, x0, z0, roadSurface.positions[1], sections, error)) {
        return false;
    }
    const std::vector<uint8_t> road = RoadSectorData::Write(sections, std::vector<uint8_t>(surfaces.begin(), surfaces.end()));
    entries.push_back({5, 4, "ROADSECT.rsec", ByteBuffer(road.begin(), road.end())});
    return true;
}

bool IslandTreeCollision(const IslandSources& s, const PlacementGroupSpec& trees, std::vector<WorldBankEntry>& entries,
                         std::string* error) {
    if (trees.instances.empty()) {
        return true;
    }
    std::vector<WorldObjectDesc> trunks;
    for (const PlacementInstanceSpec& tree : trees.instances) {
        WorldObjectDesc trunk;
        trunk.name = "TRUNK" + std::to_string(trunks.size());
        const float radius = s.tree[0] * tree.scaleX;
        const float height = s.tree[1] * tree.scaleY;
        trunk.half[0] = radius;
        trunk.half[1] = height * 0.5f;
        trunk.half[2] = radius;
        trunk.position[0] = tree.x;
        trunk.position[1] = tree.y + height * 0.5f;
        trunk.position[2] = tree.z;
        trunk.yaw = tree.angleY;
        trunks.push_back(trunk);
    }
    const PhysBytes package = WorldObjectPackage(trunks);
    if (package.empty()) {
        if (error) {
            *error = "the trees' trunks make no package";
        }
        return false;
    }
    entries.push_back({5, 5, "OBJECTS.pkg", ByteBuffer(package.begin(), package.end())});
    return true;
}

