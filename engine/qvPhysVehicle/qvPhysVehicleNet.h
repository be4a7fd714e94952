#pragma once
// What the network layer sees of a vehicle: its chassis body's box, transform (world coordinates) and
// velocity. The game's networked object of a car holds one and answers its centre, bounds and matrix
// queries from it.

#include "qvMath/qvMathTypes.h"

class RbBody;

struct qvPhysVehicleNetState {
    qvMathVec size;       // extent of the body shape's box (w 0)
    qvMathMatrix transform;
    qvMathVec centre;
    qvMathVec offset;     // centre of the body shape's box (w 1)
    RbBody* body = nullptr;
    qvMathVec velocity;
};

namespace qvPhysVehicleNet {
// Links the body (or none); with a shape the size and offset come from the shape's box.
void AttachBody(qvPhysVehicleNetState& net, RbBody* body);
// The body's transform with the world origin added and its velocity; identity and zero without a body.
void UpdateFromBody(qvPhysVehicleNetState& net);
const qvMathVec& GetCentre(const qvPhysVehicleNetState& net);
// The centre and half the length of the size vector.
void GetBounds(const qvPhysVehicleNetState& net, qvMathVec& centre, float& radius);
// A scale by the size vector, moved by the offset, then the transform.
void GetMatrix(const qvPhysVehicleNetState& net, qvMathMatrix& out);
}  // namespace qvPhysVehicleNet
