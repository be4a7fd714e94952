/*
 * Hands out pieces of one aligned block by moving a fill mark, so pieces are dropped only
 * together, by Free or Use.
 */
#include "effects/PrtArena.h"

#include "qvMemMaster/qvMemHeap.h"

bool PrtArena::Allocate() {
    if (base) {
        return true;
    }
    base = static_cast<uint8_t*>(qvMemAllocAligned(kSize, kAlignment));
    size = base ? kSize : 0;
    fill = 0;
    owned = base != nullptr;
    return base != nullptr;
}

void PrtArena::Free() {
    if (owned) {
        qvMemFree(base);
    }
    base = nullptr;
    size = fill = 0;
    owned = false;
}

void PrtArena::Use(uint8_t* memory, uint32_t bytes) {
    Free();
    base = memory;
    size = memory ? bytes : 0;
}

uint8_t* PrtArena::Take(uint32_t bytes) {
    // Rounds the mark up to the grain: a fill of 20 starts the next piece at 32.
    const uint32_t start = (fill + kGrain - 1) / kGrain * kGrain;
    // The order matters: start is checked first, so size - start cannot wrap below zero.
    if (!base || start > size || bytes > size - start) {
        return nullptr;
    }
    fill = start + bytes;
    return base + start;
}
