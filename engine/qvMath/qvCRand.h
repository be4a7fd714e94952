#pragma once
// The C runtime's rand() as the game draws from it: seed x 214013 + 2531011,
// answering bits 16..30 (0..32767). Each thread has its own seed, starting at 1, as that runtime did.

#include <cstdint>

constexpr int kCRandMax = 32767;

int qvCRand();
void qvCRandSeed(uint32_t seed);
