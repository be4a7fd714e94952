#pragma once
// Torque-curve points for vehicle banks and tests: pairs (engine speed in rad/s, torque in N.m),
// ascending in speed, built from a dyno table in rpm, and stored little-endian as two f32 a point.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bankwriter/BankWriter.h"

class TorqueCurveBuilder {
public:
    // One point of the table: engine speed in rpm, torque in N.m. False (nothing added) when the
    // speed does not rise above the previous point's.
    bool Add(float rpm, float torque, std::string* error = nullptr);
    // The points as the set-up takes them: speed, torque, speed, torque...
    const std::vector<float>& Points() const { return points; }
    int32_t Count() const { return static_cast<int32_t>(points.size() / 2); }
    ByteBuffer Serialise() const;

private:
    std::vector<float> points;
};
