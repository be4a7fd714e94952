#pragma once
// Internal to qvRender: other targets include qvRender/qvRender.h instead.
// The render arena: one block given by the Render service, from which the library carves every
// long-lived table at Init. Allocations are rounded up to 16 bytes and never given back one by one.
// Node pools hand out fixed-size nodes from a free list threaded through one arena block.

#include <cstdint>

constexpr uint32_t kRenderArenaGranule = 16;  // all render data is 16-byte aligned

// n rounded up to the granule; UINT64 so that a hostile count cannot wrap.
constexpr uint64_t qvRenderArenaRound(uint64_t n) {
    return (n + (kRenderArenaGranule - 1)) & ~static_cast<uint64_t>(kRenderArenaGranule - 1);
}

class qvRenderArena {
public:
    void Set(uint8_t* start, uint32_t size);
    void Clear() { Set(nullptr, 0); }
    // `bytes` rounded up to 16 at the cursor; null (logged) when the arena cannot hold them.
    void* Alloc(uint64_t bytes);
    uint32_t Remaining() const { return static_cast<uint32_t>(end - cursor); }

    uint8_t* start = nullptr;
    uint8_t* cursor = nullptr;
    uint8_t* end = nullptr;
    uint64_t total = 0;  // bytes handed out
};

class qvRenderNodePool {
public:
    // Arena bytes a pool of `count` nodes takes.
    static uint64_t MemorySize(uint32_t nodeSize, uint32_t count) {
        return qvRenderArenaRound(static_cast<uint64_t>(nodeSize) * count);
    }
    // Carves the block and threads every node onto the free list; false (logged) when the arena is short
    // or the node cannot hold the free link. A pool of 0 nodes is valid and always empty.
    bool Carve(qvRenderArena& arena, uint32_t nodeSize, uint32_t count);
    void Reset();
    void* Take();           // null when every node is in use
    void Give(void* node);  // back to the head of the free list; null and foreign nodes are refused
    // A chain of `count` nodes linked through their first word, from `first` to `last`, back at once.
    void GiveChain(void* first, void* last, uint32_t count);
    bool Owns(const void* node) const;

    uint32_t Capacity() const { return capacity; }
    uint32_t InUse() const { return used; }

private:
    uint8_t* block = nullptr;
    void* freeHead = nullptr;
    uint32_t nodeSize = 0;
    uint32_t capacity = 0;
    uint32_t used = 0;
};
