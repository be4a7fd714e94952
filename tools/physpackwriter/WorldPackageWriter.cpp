#include "physpackwriter/WorldPackageWriter.h"

#include <cmath>

namespace {

constexpr int32_t kFixedMotion = 7;  // the rigid-body layer's motion type of bodies that never move

}  // namespace

PhysBytes RoadMeshPackage(const std::vector<RoadMeshDesc>& meshes, const float* position) {
    PhysPackWriter w;
    for (const RoadMeshDesc& m : meshes) {
        const uint32_t vertexCount = static_cast<uint32_t>(m.vertices.size() / 3);
        if (m.triangles.empty() || m.vertices.size() % 3 != 0) {
            return {};
        }
        for (const PhysSystemWriter::Triangle& t : m.triangles) {
            if (t.a >= vertexCount || t.b >= vertexCount || t.c >= vertexCount) {
                return {};
            }
        }
        PhysSystemWriter::Body body;
        body.shape = w.System().AddMesh(m.vertices, m.triangles);
        body.motionType = kFixedMotion;
        body.friction = 1.0f;
        for (int i = 0; position && i < 3; ++i) {
            body.position[i] = position[i];
        }
        w.AddBody(m.name.c_str(), body);
    }
    return w.Write();
}

PhysBytes WorldObjectPackage(const std::vector<WorldObjectDesc>& objects) {
    PhysPackWriter w;
    for (const WorldObjectDesc& o : objects) {
        PhysSystemWriter::Body body;
        body.shape = w.System().AddBox(o.half, 0.0f);
        body.motionType = kFixedMotion;
        for (int i = 0; i < 3; ++i) {
            body.position[i] = o.position[i];
        }
        body.rotation[1] = std::sin(o.yaw * 0.5f);
        body.rotation[3] = std::cos(o.yaw * 0.5f);
        w.AddBody(o.name.c_str(), body);
    }
    return w.Write();
}
