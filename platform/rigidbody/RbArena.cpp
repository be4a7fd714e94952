// The arena a packed system makes its shapes and bodies in: chunks of memory handed out in order,
// kept from one load to the next, and a count of the objects alive in it.

#include <new>

#include "rigidbody/RigidBodyLocal.h"

namespace {

constexpr size_t kArenaChunkBytes = 16 * 1024;         // the least a chunk holds
constexpr size_t kArenaRetainedBytes = 256 * 1024;     // chunks beyond this are given back at a reset
constexpr size_t kArenaAlignment = 16;                 // what Bullet's objects need
thread_local RbArena* g_loadingArena = nullptr;

size_t AlignUp(size_t value, size_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

}  // namespace

RbArena::~RbArena() { FreeChunks(); }

void* RbArena::do_allocate(size_t bytes, size_t alignment) {
    if (alignment < kArenaAlignment) {
        alignment = kArenaAlignment;
    }
    for (; current < chunks.size(); ++current, used = 0) {
        Chunk& chunk = chunks[current];
        const size_t at = AlignUp(used, alignment);
        if (at <= chunk.size && bytes <= chunk.size - at) {
            used = at + bytes;
            return chunk.bytes + at;
        }
    }
    // A new chunk at least twice the last one, so that a package needs few of them.
    size_t size = chunks.empty() ? kArenaChunkBytes : 2 * chunks.back().size;
    if (size < bytes) {
        size = AlignUp(bytes, kArenaAlignment);
    }
    auto* memory = static_cast<uint8_t*>(::operator new(size, std::align_val_t{kArenaAlignment}));
    chunks.push_back(Chunk{memory, size});
    current = chunks.size() - 1;
    used = bytes;
    return memory;
}

bool RbArena::do_is_equal(const std::pmr::memory_resource& other) const noexcept { return this == &other; }

void RbArena::Unpin() {
    if (--live == 0 && orphaned) {
        delete this;
    }
}

bool RbArena::Reset() {
    if (live != 0) {
        return false;
    }
    current = 0;
    used = 0;
    if (Capacity() > kArenaRetainedBytes) {
        FreeChunks();
    }
    return true;
}

void RbArena::Orphan() {
    orphaned = true;
    if (live == 0) {
        delete this;
    }
}

void RbArena::Reserve(size_t bytes) {
    const size_t have = Capacity();
    if (have >= bytes) {
        return;
    }
    size_t size = AlignUp(bytes - have, kArenaAlignment);
    if (size < kArenaChunkBytes) {
        size = kArenaChunkBytes;
    }
    auto* memory = static_cast<uint8_t*>(::operator new(size, std::align_val_t{kArenaAlignment}));
    chunks.push_back(Chunk{memory, size});
}

size_t RbArena::Capacity() const {
    size_t total = 0;
    for (const Chunk& chunk : chunks) {
        total += chunk.size;
    }
    return total;
}

void RbArena::FreeChunks() {
    for (const Chunk& chunk : chunks) {
        ::operator delete(chunk.bytes, std::align_val_t{kArenaAlignment});
    }
    chunks.clear();
    current = 0;
    used = 0;
}

void RbPlaceObject(RbObject* object, RbArena* arena) {
    object->arena = arena;
    if (arena) {
        arena->Pin();
    }
}

RbArena* RbLoadingArena() { return g_loadingArena; }

RbArenaScope::RbArenaScope(RbArena* arena) : previous(g_loadingArena) { g_loadingArena = arena; }
RbArenaScope::~RbArenaScope() { g_loadingArena = previous; }
