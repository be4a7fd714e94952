#pragma once
// The game-mechanics event the mechanics exchange: a kind (0 to 11), seven 32-bit values (integers or
// floats by kind) and, for kind 7 only, an eighth value of its own and a 4x4 matrix.

#include <cstdint>
#include <cstring>

#include "qvMath/qvMathTypes.h"

constexpr int32_t kGMxEventValueCount = 7;
constexpr int32_t kGMxEventKindCount = 12;

struct GMxEvent {
    int32_t kind = 0;
    uint32_t values[kGMxEventValueCount] = {};
    int32_t eighth = 0;  // kind 7
    qvMathMatrix matrix;  // kind 7

    int32_t Int(int32_t i) const { return static_cast<int32_t>(values[i]); }
    float Float(int32_t i) const {
        float f;
        std::memcpy(&f, &values[i], sizeof f);
        return f;
    }
    void SetInt(int32_t i, int32_t v) { values[i] = static_cast<uint32_t>(v); }
    void SetFloat(int32_t i, float v) { std::memcpy(&values[i], &v, sizeof v); }
};
