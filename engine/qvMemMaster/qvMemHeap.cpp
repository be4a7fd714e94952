#include "qvMemMaster/qvMemHeap.h"

#include <cstdlib>

void* qvMemAllocAligned(size_t size, size_t alignment) {
    if (alignment == 0) {
        alignment = kMemDefaultAlignment;
    }
    const size_t rounded = (size + 15) & ~static_cast<size_t>(15);
    const size_t roundedToAlignment = (rounded + alignment - 1) / alignment * alignment;
    return aligned_alloc(alignment, roundedToAlignment == 0 ? alignment : roundedToAlignment);
}

void* qvMemAlloc(size_t size) { return qvMemAllocAligned(size, kMemDefaultAlignment); }

void qvMemFree(void* pointer) { free(pointer); }
