/*
 * Grows an array by filling a new block before the old one is released, so a failed request leaves
 * the array usable.
 */
#include "qvMemMaster/qvDynArray.h"

#include <cstdlib>
#include <cstring>

#include "qvMemMaster/qvMemMaster.h"
#include "qvSys/qvSysLog.h"

void* qvDynArrayAllocator::Alloc(size_t size) { return malloc(size); }
void qvDynArrayAllocator::Free(void* block) { free(block); }

qvDynArrayAllocator& qvDynArrayDefaultAllocator() {
    // Built on first call, so arrays may be used while other statics are still being constructed.
    static qvDynArrayAllocator allocator;
    return allocator;
}

bool qvDynArrayReserve(size_t elementSize, qvDynArray& array, int32_t count, qvDynArrayAllocator& allocator) {
    QV_GUARD_RET(qvMemLogLibrary(), count >= 0 && count <= kDynArrayMaxCount, false,
                 "qvDynArrayReserve: count %d outside 0..kDynArrayMaxCount=%d", count, kDynArrayMaxCount);
    if (count <= array.capacity) {
        return true;
    }
    // 17 gives 32 / 16 * 16 = 32, while 16 stays 16. The count limit plus 15 is exactly the
    // largest int32, so the sum cannot overflow.
    const int32_t capacity = (count + kDynArrayGranule - 1) / kDynArrayGranule * kDynArrayGranule;
    // Tested by division, since the product itself could wrap.
    QV_GUARD_RET(qvMemLogLibrary(), elementSize == 0 || static_cast<size_t>(capacity) <= SIZE_MAX / elementSize,
                 false, "qvDynArrayReserve: %d elements of %zu bytes overflow", capacity, elementSize);
    void* block = allocator.Alloc(elementSize * static_cast<size_t>(capacity));
    QV_GUARD_RET(qvMemLogLibrary(), block != nullptr, false,
                 "qvDynArrayReserve: no block for %d elements of %zu bytes", capacity, elementSize);
    if (array.data && array.count > 0) {
        memcpy(block, array.data, elementSize * static_cast<size_t>(array.count));
    }
    // This must be the allocator that supplied the old block.
    allocator.Free(array.data);
    array.data = block;
    array.capacity = capacity;
    return true;
}

void qvDynArrayClear(qvDynArray& array, qvDynArrayAllocator& allocator) {
    allocator.Free(array.data);
    array.data = nullptr;
    array.count = 0;
    array.capacity = 0;
}
