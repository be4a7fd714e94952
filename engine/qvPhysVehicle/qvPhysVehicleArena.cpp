/*
 * Hands out pieces of one caller-owned block by advancing a cursor; Start must come first, the
 * used count keeps pace with the cursor, and a request that fails changes nothing.
 */
#include "qvPhysVehicle/qvPhysVehicleArena.h"

#include <cstring>

void qvPhysVehicleArena::Start(uint8_t* block, size_t size) {
    base = block;
    cursor = block;
    capacity = block ? size : 0;
    used = 0;
}

void* qvPhysVehicleArena::Alloc(size_t n) {
    // Comparing with the remaining space, not used + n, keeps a huge n from wrapping past the
    // check.
    if (!base || n > capacity - used) {
        return nullptr;
    }
    void* block = cursor;
    cursor += n;
    used += n;
    return block;
}

void* qvPhysVehicleArena::AllocAligned16(size_t n) {
    if (!base) {
        return nullptr;
    }
    const uintptr_t at = reinterpret_cast<uintptr_t>(cursor);
    // The outer modulo turns 16 into 0 for an aligned cursor; an address ending in 9 (hex) skips
    // 7.
    const size_t skip = (kVehicleScratchAlignment - at % kVehicleScratchAlignment) % kVehicleScratchAlignment;
    if (skip > capacity - used || n > capacity - used - skip) {
        return nullptr;  // nothing moves when the block does not fit
    }
    cursor += skip;
    used += skip;
    return Alloc(n);
}

void* qvPhysVehicleArena::AllocZeroed(size_t n) {
    void* block = Alloc(n);
    if (block) {
        memset(block, 0, n);
    }
    return block;
}
