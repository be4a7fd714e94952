/*
 * Produces repeatable random draws from a 32-bit seed: the same seed gives the same sequence. The
 * draws go through Next, which advances the seed once, and then map the new seed to a unit value,
 * a range or an index.
 */
#include "qvMath/CRandom.h"

#include <cmath>

#include "qvMath/qvMathLibrary.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr double kTwoPow32 = 4294967296.0;

// The exact unit value of a seed; a double holds every seed / 2^32 without rounding.
double UnitOf(uint32_t seed) { return static_cast<double>(seed) / kTwoPow32; }

// The same value as a float, kept below 1 where rounding to float would reach it.
float UnitFloatOf(uint32_t seed) {
    // A seed of 0xFFFFFFFF rounds to 1.0 as a float, hence the step down.
    const float u = static_cast<float>(UnitOf(seed));
    return u < 1.0f ? u : std::nextafter(1.0f, 0.0f);
}

int ClampIndex(double scaled, int n) {
    const int i = static_cast<int>(scaled);
    return i < 0 ? 0 : (i > n - 1 ? n - 1 : i);
}

}  // namespace

uint32_t CRandom::Next(uint32_t& seed) {
    seed = seed * kMultiplier + kIncrement;
    return seed;
}

bool CRandom::GetBool(uint32_t& seed) { return Next(seed) < kCoinLimit; }

float CRandom::GetUnit(uint32_t& seed) { return UnitFloatOf(Next(seed)); }

float CRandom::GetFloat(uint32_t& seed, float a, float b) { return a + GetUnit(seed) * (b - a); }

int CRandom::GetInt(uint32_t& seed, int lo, int hi) {
    // Both ends can be drawn: for 1 to 6 the span is 6, and u = 0.5 gives 1 + 3 = 4. Doubles keep
    // hi - lo from overflowing an int.
    const double u = UnitOf(Next(seed));
    const double span = static_cast<double>(hi) - static_cast<double>(lo) + 1.0;
    const double r = static_cast<double>(lo) + std::trunc(u * span);
    if (r < lo) {
        return lo;
    }
    return r > hi ? hi : static_cast<int>(r);
}

int CRandom::GetWeightedIndex(uint32_t& seed, const float* weights, int n) {
    const uint32_t drawn = Next(seed);
    QV_GUARD_RET(g_qvMath, n > 0 && weights != nullptr, -1, "CRandom::GetWeightedIndex: no weights (n=%d)", n);
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) {
        sum += weights[i];
    }
    if (!(sum > 0.0f)) {
        return ClampIndex(UnitOf(drawn) * n, n);
    }
    // With weights 1 and 3 and u = 0.5 the target is 2; the running sums 1 and 4 select index 1.
    const float target = UnitFloatOf(drawn) * sum;
    float running = 0.0f;
    for (int i = 0; i < n; ++i) {
        running += weights[i];
        if (running >= target) {
            return i;
        }
    }
    return n - 1;
}

CRandom& CRandom::Shared() {
    static CRandom generator;
    return generator;
}
