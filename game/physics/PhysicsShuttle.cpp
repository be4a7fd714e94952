/*
 * Decides from a car's position and speed whether it has just run into one of two recorded places.
 */
#include "physics/PhysicsShuttle.h"

namespace {

float Distance2(const qvMathVec& a, const qvMathVec& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace

int32_t PhysicsShuttle::Trigger(const qvMathVec& position, float speed) const {
    // Written as a negated comparison, so a speed that is NaN also returns -1.
    if (speedKmh <= 0 || !recorded[0] || !recorded[1] || !(speed * kShuttleKmh > static_cast<float>(speedKmh))) {
        return -1;
    }
    for (int32_t i = 0; i < 2; ++i) {
        if (Distance2(position, places[i].row[3]) < kShuttleReach * kShuttleReach) {
            return i;
        }
    }
    return -1;
}
