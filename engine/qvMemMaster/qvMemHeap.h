#pragma once
// Heaps with explicit alignment. Every block is at least 16-byte aligned and a multiple of 16 bytes.

#include <cstddef>
#include <cstdint>

constexpr size_t kMemDefaultAlignment = 16;

void* qvMemAlloc(size_t size);                    // through the global heap, default alignment
void* qvMemAllocAligned(size_t size, size_t alignment);
void qvMemFree(void* pointer);                    // accepts null
