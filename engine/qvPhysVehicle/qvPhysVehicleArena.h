#pragma once
// The vehicle arena: every variable-size part of one vehicle, handed out by bumping a cursor through
// one block the owner sized for the largest vehicle. Nothing goes back; a new install starts again.

#include <cstddef>
#include <cstdint>

constexpr size_t kVehicleScratchAlignment = 16;

struct qvPhysVehicleArena {
    uint8_t* base = nullptr;  // null: no arena, every request fails
    uint8_t* cursor = nullptr;
    size_t capacity = 0;
    size_t used = 0;

    void Start(uint8_t* block, size_t size);
    // n bytes at the cursor, or null when there is no base or they do not fit.
    void* Alloc(size_t n);
    // The same after rounding the cursor up to 16 bytes; the skipped bytes count as used.
    void* AllocAligned16(size_t n);
    // Zeroed requests.
    void* AllocZeroed(size_t n);
};
