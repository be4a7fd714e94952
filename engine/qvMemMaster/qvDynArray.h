#pragma once
// Growable arrays of plain records: a block, the number of elements in use and the number the block
// holds. Growing rounds the capacity up to whole groups of kDynArrayGranule elements, copies the old
// elements and frees the old block; shrinking only lowers the count. The blocks come from an allocator
// the owner names (an engine library's own, or the C library's by default).

#include <cstddef>
#include <cstdint>

constexpr int32_t kDynArrayGranule = 16;  // capacities are multiples of this: few regrowths for key tracks
constexpr int32_t kDynArrayMaxCount = 0x7FFFFFF0;  // a capacity rounded up must stay a positive int32

// Where the blocks of growable arrays come from; the default is malloc and free.
class qvDynArrayAllocator {
public:
    virtual ~qvDynArrayAllocator() = default;
    virtual void* Alloc(size_t size);
    virtual void Free(void* block);  // accepts null
};

qvDynArrayAllocator& qvDynArrayDefaultAllocator();

struct qvDynArray {
    void* data = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};

// Makes room for `count` elements of `elementSize` bytes; the count itself is left to the caller.
// False (the array unchanged) when the count is negative or too large, or the allocation fails.
bool qvDynArrayReserve(size_t elementSize, qvDynArray& array, int32_t count,
                       qvDynArrayAllocator& allocator = qvDynArrayDefaultAllocator());
// Frees the block and zeroes count and capacity.
void qvDynArrayClear(qvDynArray& array, qvDynArrayAllocator& allocator = qvDynArrayDefaultAllocator());
