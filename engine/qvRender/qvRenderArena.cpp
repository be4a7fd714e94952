/*
 * Hands out memory from one block by moving a cursor forward, and splits pieces of it into
 * fixed-size nodes that can be taken and given back. Set must come before Alloc; a pool takes its
 * piece in Carve and from there works without the arena. Free nodes keep the link to the next one
 * in their own first bytes, so a pool needs no table beside them.
 */
#include "qvRender/qvRenderArena.h"

#include <cstring>

#include "qvRender/qvRender.h"
#include "qvSys/qvSysLog.h"

void qvRenderArena::Set(uint8_t* first, uint32_t size) {
    start = first;
    cursor = first;
    end = first ? first + size : nullptr;
    total = 0;
}

void* qvRenderArena::Alloc(uint64_t bytes) {
    const uint64_t rounded = qvRenderArenaRound(bytes);
    // Comparing with the bytes left, not forming cursor + rounded first, keeps an oversized
    // request from overflowing the pointer.
    if (!cursor || rounded > static_cast<uint64_t>(end - cursor)) {
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderArena::Alloc %llu bytes: only %u left",
                   static_cast<unsigned long long>(rounded), cursor ? Remaining() : 0u);
        return nullptr;
    }
    void* block = cursor;
    cursor += rounded;
    total += rounded;
    return block;
}

bool qvRenderNodePool::Carve(qvRenderArena& arena, uint32_t size, uint32_t count) {
    // Comes first so that a failed Carve leaves a pool whose Take returns null.
    Reset();
    QV_GUARD_RET(qvRenderGetLibrary(), size >= sizeof(void*) && size % alignof(void*) == 0, false,
                 "qvRenderNodePool::Carve node of %u bytes cannot hold its free link", size);
    if (count == 0) {
        return true;
    }
    uint8_t* carved = static_cast<uint8_t*>(arena.Alloc(MemorySize(size, count)));
    if (!carved) {
        return false;
    }
    block = carved;
    nodeSize = size;
    capacity = count;
    for (uint32_t i = 0; i < count; ++i) {
        // Three nodes of 32 bytes link 0 to 32, 32 to 64 and 64 to null.
        void* next = i + 1 < count ? carved + static_cast<size_t>(i + 1) * size : nullptr;
        memcpy(carved + static_cast<size_t>(i) * size, &next, sizeof next);
    }
    freeHead = carved;
    return true;
}

void qvRenderNodePool::Reset() { *this = qvRenderNodePool{}; }

void* qvRenderNodePool::Take() {
    if (!freeHead) {
        return nullptr;
    }
    void* node = freeHead;
    memcpy(&freeHead, node, sizeof freeHead);
    ++used;
    return node;
}

bool qvRenderNodePool::Owns(const void* node) const {
    const uint8_t* p = static_cast<const uint8_t*>(node);
    // The remainder refuses pointers into the middle of a node.
    return block && p >= block && p < block + static_cast<size_t>(capacity) * nodeSize &&
           static_cast<size_t>(p - block) % nodeSize == 0;
}

void qvRenderNodePool::Give(void* node) {
    QV_GUARD_VOID(qvRenderGetLibrary(), node && Owns(node) && used > 0,
                  "qvRenderNodePool::Give %p is not a node in use of this pool", node);
    memcpy(node, &freeHead, sizeof freeHead);
    freeHead = node;
    --used;
}

void qvRenderNodePool::GiveChain(void* first, void* last, uint32_t count) {
    if (count == 0) {
        return;
    }
    QV_GUARD_VOID(qvRenderGetLibrary(), first && last && Owns(first) && Owns(last) && count <= used,
                  "qvRenderNodePool::GiveChain of %u nodes that are not in use in this pool", count);
    // The caller has already linked first through to last, so one write joins the chain to the old
    // free list, whatever count is.
    memcpy(last, &freeHead, sizeof freeHead);
    freeHead = first;
    used -= count;
}
