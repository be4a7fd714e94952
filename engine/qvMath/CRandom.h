#pragma once
// The program's own random generator: a 32-bit linear congruential sequence. Every draw first
// advances the seed (seed x 2147001325 + 715136305 modulo 2^32); the unit value of a draw is the
// new seed / 2^32, so 0 <= u < 1. The static forms step a bare seed kept by the caller.

#include <cstdint>

class CRandom {
public:
    static constexpr uint32_t kMultiplier = 0x7FF8A3EDu;  // 2147001325
    static constexpr uint32_t kIncrement = 0x2AA01D31u;   // 715136305
    static constexpr uint32_t kResetSeed = 12345u;
    static constexpr uint32_t kCoinLimit = 0x7FFFFFFFu;   // GetBool is true below this seed

    void Reset() { seed = kResetSeed; }
    void SetSeed(uint32_t value) { seed = value; }
    void GetSeed(uint32_t& value) const { value = seed; }

    uint32_t Next() { return Next(seed); }
    bool GetBool() { return GetBool(seed); }
    float GetUnit() { return GetUnit(seed); }
    float GetFloat(float a, float b) { return GetFloat(seed, a, b); }
    int GetInt(int lo, int hi) { return GetInt(seed, lo, hi); }
    // Index drawn in proportion to n weights; uniform over 0..n-1 when they sum to 0 or less.
    // n below 1 is refused with -1 (the seed still advances).
    int GetWeightedIndex(const float* weights, int n) { return GetWeightedIndex(seed, weights, n); }

    static uint32_t Next(uint32_t& seed);
    static bool GetBool(uint32_t& seed);
    static float GetUnit(uint32_t& seed);
    static float GetFloat(uint32_t& seed, float a, float b);
    static int GetInt(uint32_t& seed, int lo, int hi);
    static int GetWeightedIndex(uint32_t& seed, const float* weights, int n);

    uint32_t seed = kResetSeed;

    // The game's shared generator.
    static CRandom& Shared();
};
