/*
 * Keeps a snapshot of a chassis body for the network layer and answers position, bounds and box
 * queries from it. The box is measured once, when a body is linked; transform, velocity and centre
 * are copied at each update. The queries read the snapshot alone, so link first, then update, then
 * query.
 */
#include "qvPhysVehicle/qvPhysVehicleNet.h"

#include <cmath>

#include "qvMath/qvMathMatrix.h"
#include "qvPhys/qvPhysFactory.h"
#include "qvPhysVehicle/qvPhysVehicle.h"

namespace {

qvMathMatrix Identity() {
    qvMathMatrix m;
    m.row[0] = qvMathVec{1.0f, 0.0f, 0.0f, 0.0f};
    m.row[1] = qvMathVec{0.0f, 1.0f, 0.0f, 0.0f};
    m.row[2] = qvMathVec{0.0f, 0.0f, 1.0f, 0.0f};
    m.row[3] = qvMathVec{0.0f, 0.0f, 0.0f, 1.0f};
    return m;
}

}  // namespace

void qvPhysVehicleNet::AttachBody(qvPhysVehicleNetState& net, RbBody* body) {
    const RbShape* shape = body ? body->GetShape() : nullptr;
    if (!shape) {
        // Only the link is dropped; size and offset keep their last values.
        net.body = nullptr;
        return;
    }
    net.body = body;
    RbVec3 min, max;
    shape->GetAabb(RbMatrix{}, 0.0f, min, max);
    net.size = qvMathVec{max.x - min.x, max.y - min.y, max.z - min.z, 0.0f};
    net.offset = qvMathVec{0.5f * (max.x + min.x), 0.5f * (max.y + min.y), 0.5f * (max.z + min.z), 1.0f};
}

void qvPhysVehicleNet::UpdateFromBody(qvPhysVehicleNetState& net) {
    if (!net.body) {
        net.transform = Identity();
        net.velocity = qvMathVec{};
        return;
    }
    qvPhysTransformToMatrix(net.body, net.transform);
    const qvMathVec origin = qvPhysVehicle::WorldOrigin();
    // The body's position is relative to the world origin, so the origin is added back to get
    // world coordinates.
    net.transform.row[3].x += origin.x;
    net.transform.row[3].y += origin.y;
    net.transform.row[3].z += origin.z;
    const RbVec3 v = net.body->GetLinearVelocity();
    net.velocity = qvMathVec{v.x, v.y, v.z, 0.0f};
    net.centre = net.transform.row[3];
}

const qvMathVec& qvPhysVehicleNet::GetCentre(const qvPhysVehicleNetState& net) { return net.centre; }

void qvPhysVehicleNet::GetBounds(const qvPhysVehicleNetState& net, qvMathVec& centre, float& radius) {
    centre = net.centre;
    const qvMathVec& s = net.size;
    // The radius is half the box diagonal: a size of 2, 1, 2 has length 3 and gives 1.5.
    radius = 0.5f * std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z + s.w * s.w);
}

void qvPhysVehicleNet::GetMatrix(const qvPhysVehicleNetState& net, qvMathMatrix& out) {
    // (scale then offset) then the transform: each scaled axis of the box in the transform's axes.
    qvMathMatrix local = Identity();
    local.row[0].x = net.size.x;
    local.row[1].y = net.size.y;
    local.row[2].z = net.size.z;
    local.row[3] = qvMathVec{net.offset.x, net.offset.y, net.offset.z, 1.0f};
    // Maps a unit cube centred on zero onto the body's box: corner 0.5 lands on half the size plus
    // the offset, the box's maximum.
    qvMathMatrixMultiply(out, local, net.transform);
}
