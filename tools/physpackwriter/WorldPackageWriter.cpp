/*
 * Builds packages of world geometry and of one breakable barrier on top of PhysPackWriter. The
 * road and object builders turn each description into a shape and a fixed body that uses it. The
 * barrier builder also adds a hinge, a data record and a mechanism, which refer to each other by
 * name and by list position, so their orders must agree.
 */
#include "physpackwriter/WorldPackageWriter.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t kFixedMotion = 7;  // the rigid-body layer's motion type of bodies that never move

}  // namespace

PhysBytes RoadMeshPackage(const std::vector<RoadMeshDesc>& meshes, const float* position) {
    PhysPackWriter w;
    for (const RoadMeshDesc& m : meshes) {
        const uint32_t vertexCount = static_cast<uint32_t>(m.vertices.size() / 3);
        if (m.triangles.empty() || m.vertices.size() % 3 != 0) {
            // One bad mesh drops the whole package, including meshes already added. An empty list
            // of meshes still gives a package, with no entries.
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
        // A quaternion about y, with w last, takes half the angle: a yaw of pi/2 gives about (0,
        // 0.707, 0, 0.707), and 0 gives no rotation.
        body.rotation[1] = std::sin(o.yaw * 0.5f);
        body.rotation[3] = std::cos(o.yaw * 0.5f);
        w.AddBody(o.name.c_str(), body);
    }
    return w.Write();
}

namespace {

constexpr int32_t kDynamicMotion = 3;
constexpr uint32_t kHingeConstraint = 1;
constexpr uint32_t kBreakable = 1;
constexpr uint32_t kCountedLink = 1;  // the constraint list's mark of a link that holds a part on
constexpr uint32_t kMechanismProperty = 0x0FFFFFEF;
constexpr float kBoomMass = 20.0f;

void Translated(float m[16], float x, float y, float z) {
    const float t[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    std::copy(t, t + 16, m);
}

// Inertia of a solid box from its half extents, on the diagonal of three rows of four floats. The
// boom, with mass 20 and half extents 2, 0.1, 0.1, gets about 0.133 about x and 26.7 about y and
// z.
void BoxInertia(float out[12], const float half[3], float mass) {
    const float k = mass / 3.0f;
    std::fill(out, out + 12, 0.0f);
    out[0] = k * (half[1] * half[1] + half[2] * half[2]);
    out[5] = k * (half[0] * half[0] + half[2] * half[2]);
    out[10] = k * (half[0] * half[0] + half[1] * half[1]);
}

}  // namespace

PhysBytes MechanismLibraryPackage() {
    PhysPackWriter w;
    PhysSystemWriter& s = w.System();
    // 0.15 + 2.0 = 2.15, which puts the boom's near end on the post's side face.
    const float boomX = kBarrierPostHalf[0] + kBarrierBoomHalf[0];

    PhysSystemWriter::Body post;
    post.shape = s.AddBox(kBarrierPostHalf, 0.0f);
    post.motionType = kFixedMotion;
    // The position is the box's centre, so half the height puts the foot at 0.
    post.position[1] = kBarrierPostHalf[1];
    post.properties.emplace_back(kMechanismProperty, 0);
    const uint32_t postEntry = w.AddBody(kBarrierPost, post);

    PhysSystemWriter::Body boom;
    boom.shape = s.AddBox(kBarrierBoomHalf, 0.0f);
    boom.mass = kBoomMass;
    BoxInertia(boom.inertia, kBarrierBoomHalf, kBoomMass);
    boom.position[0] = boomX;
    boom.position[1] = kBarrierHeight;
    const uint32_t boomEntry = w.AddBody(kBarrierBoom, boom);

    PhysSystemWriter::Constraint hinge;
    hinge.type = kHingeConstraint;
    hinge.bodyA = w.SystemBodyOf(boomEntry);
    hinge.bodyB = w.SystemBodyOf(postEntry);
    // Pivots are in each body's own frame and must meet at one point: the boom's gives x = 2.15 -
    // 2.0 = 0.15, the post's x = 0.15 and y = 0.6 + 0.4 = 1.0, the boom's height.
    hinge.pivotA[0] = -kBarrierBoomHalf[0];
    hinge.pivotB[1] = kBarrierHeight - kBarrierPostHalf[1];
    hinge.pivotB[0] = kBarrierPostHalf[0];
    // The default axis is y, so it has to be cleared before z is set.
    hinge.axisA[1] = 0.0f;
    hinge.axisA[2] = 1.0f;  // the boom swings up about the road's direction
    hinge.axisB[1] = 0.0f;
    hinge.axisB[2] = 1.0f;
    hinge.flags = kBreakable;
    hinge.breakThreshold = kBarrierBreakThreshold;
    w.AddConstraint(kBarrierHinge, hinge);

    // Same order as the items of the body list below, post then boom, and the same poses as the
    // bodies above.
    std::vector<PhysPackWriter::BodyInit> inits(2);
    Translated(inits[0].matrix, 0.0f, kBarrierPostHalf[1], 0.0f);
    inits[0].motionType = kFixedMotion;
    inits[0].mass = 0.0f;
    Translated(inits[1].matrix, boomX, kBarrierHeight, 0.0f);
    BoxInertia(inits[1].inertia, kBarrierBoomHalf, kBoomMass);
    inits[1].mass = kBoomMass;
    inits[1].motionType = kDynamicMotion;
    const std::vector<float> thresholds = {kBarrierBreakThreshold};
    w.AddData("BARDATA", inits, &thresholds);

    PhysPackWriter::NamedList bodies;
    bodies.items = {{kBarrierPost, 0}, {kBarrierBoom, 0}};
    // The barrier's own name and the post's both lead to item 0, the boom's to item 1.
    bodies.aliases = {{kBarrierName, 0}, {kBarrierPost, 0}, {kBarrierBoom, 1}};
    PhysPackWriter::NamedList links;
    links.items = {{kBarrierHinge, kCountedLink}};
    links.aliases = {{kBarrierHinge, 0}};
    w.AddMechanism(kBarrierName, bodies, &links, "BARDATA");
    return w.Write();
}
