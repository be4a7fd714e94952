#pragma once
// The particles' random numbers: each emitter steps a 32-bit linear congruential state of its own
// (x * 1664525 + 1013904223), whose low 23 bits make a uniform number in [0, 1); the per-particle
// spreads draw from the C runtime's generator (qvCRand).

#include <cstdint>

enum : uint8_t { kPrtDistUniform = 1, kPrtDistExponential = 2, kPrtDistGaussian = 3 };

// Steps the state and answers the new one.
uint32_t qvPrtRandomStep(uint32_t& state);
// Steps the state; its low 23 bits as the mantissa of a float in [1, 2), less 1.
float qvPrtRandomUniform(uint32_t& state);
// A draw about centre a with half-range b: 1 uniform, 2 exponential, 3 Gaussian; 0 for any other code.
float qvPrtDistribution(uint32_t& state, uint8_t code, float a, float b);
// base + spread * r - spread / 2 with r = (qvCRand() & 0xFFFF) / 32768.
float qvPrtSpread(float base, float spread);
// The same draw truncated to an integer and held within a byte.
uint8_t qvPrtSpreadByte(uint8_t base, uint8_t spread);
// A float truncated to an integer within +-2^30; 0 for NaN.
int32_t qvPrtTruncate(float value);
