/*
 * Collects a torque curve as one flat list of speed and torque pairs, converting rpm to rad/s on
 * entry; 1000 rpm is kept as about 104.72.
 */
#include "vehicledatawriter/TorqueCurveBuilder.h"

#include <cstring>

namespace {

constexpr float kRadPerSecondPerRpm = 0.10471976f;

}  // namespace

bool TorqueCurveBuilder::Add(float rpm, float torque, std::string* error) {
    const float speed = rpm * kRadPerSecondPerRpm;
    // The last pair's speed is second from the end; the negated test also refuses an equal or NaN
    // speed here.
    if (!points.empty() && !(speed > points[points.size() - 2])) {
        if (error) {
            *error = "torque points must rise in engine speed";
        }
        return false;
    }
    points.push_back(speed);
    points.push_back(torque);
    return true;
}

ByteBuffer TorqueCurveBuilder::Serialise() const {
    ByteBuffer out;
    for (float v : points) {
        uint32_t bits;
        memcpy(&bits, &v, sizeof bits);
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
        }
    }
    return out;
}
