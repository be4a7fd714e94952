#pragma once
// Counts every heap allocation made through operator new in a benchmark program, so a benchmark can
// show that its hot path allocates nothing. Link AllocationCounter.cpp into the program to use it.

#include <cstdint>

uint64_t BenchAllocationCount();
