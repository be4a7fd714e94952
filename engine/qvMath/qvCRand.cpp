/*
 * Steps a per-thread linear congruential state, so seeding one thread leaves the sequences of the
 * others unchanged.
 */
#include "qvMath/qvCRand.h"

namespace {

constexpr uint32_t kCRandMultiplier = 214013u;
constexpr uint32_t kCRandIncrement = 2531011u;
constexpr uint32_t kCRandStartSeed = 1u;

thread_local uint32_t t_crandSeed = kCRandStartSeed;

}  // namespace

int qvCRand() {
    // Unsigned arithmetic wraps modulo 2^32. Seed 1 becomes 2745024, which answers 41.
    t_crandSeed = t_crandSeed * kCRandMultiplier + kCRandIncrement;
    return static_cast<int>((t_crandSeed >> 16) & 0x7FFFu);
}

void qvCRandSeed(uint32_t seed) { t_crandSeed = seed; }
