/*
 * Draws random numbers from two sources: a state passed in by the caller, which repeats its
 * sequence from the same start, and the C runtime generator, which the spreads share with its
 * other users.
 */
#include "qvParticles/qvPrtRandom.h"

#include <cmath>
#include <cstring>

#include "qvMath/qvCRand.h"

uint32_t qvPrtRandomStep(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state;
}

float qvPrtRandomUniform(uint32_t& state) {
    const uint32_t bits = (qvPrtRandomStep(state) & 0x7FFFFFu) | 0x3F800000u;
    float value;
    memcpy(&value, &bits, 4);
    return value - 1.0f;
}

float qvPrtDistribution(uint32_t& state, uint8_t code, float a, float b) {
    switch (code) {
    case kPrtDistUniform:
        return a + b * (2.0f * qvPrtRandomUniform(state) - 1.0f);
    case kPrtDistExponential:
        // The logarithm's argument runs from 0.1 to about 1, so b is multiplied by a factor
        // between about 2.303 and 0.
        return a + b * -std::log(0.9f * qvPrtRandomUniform(state) + 0.1f);
    case kPrtDistGaussian: {
        const float u1 = qvPrtRandomUniform(state);
        const float u2 = qvPrtRandomUniform(state);
        // Using 1 - u1 keeps the argument above zero, since u1 can be 0 but not 1.
        float g = std::sqrt(-2.0f * std::log(1.0f - u1)) * std::cos(6.2831855f * u2) * 0.15f + 0.5f;
        g = g < 0.0f ? 0.0f : (g > 1.0f ? 1.0f : g);
        return a + b * (2.0f * g - 1.0f);
    }
    default:
        return 0.0f;
    }
}

float qvPrtSpread(float base, float spread) {
    const float r = static_cast<float>(qvCRand() & 0xFFFF) * (1.0f / 32768.0f);
    return base + spread * r - spread * 0.5f;
}

int32_t qvPrtTruncate(float value) {
    constexpr float kLimit = 1073741824.0f;
    // Only NaN differs from itself, and converting it to an integer would be undefined.
    if (!(value == value)) {
        return 0;
    }
    if (value > kLimit) {
        return 1 << 30;
    }
    if (value < -kLimit) {
        return -(1 << 30);
    }
    return static_cast<int32_t>(value);
}

uint8_t qvPrtSpreadByte(uint8_t base, uint8_t spread) {
    const int32_t value = qvPrtTruncate(qvPrtSpread(base, spread));
    return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}
