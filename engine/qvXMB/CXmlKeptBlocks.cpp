/*
 * Recycles large memory blocks through one slot per kind, guarded by a single mutex. Taking a
 * block empties its slot, so the caller owns it alone until it is given back; requests the slot
 * cannot serve go to the heap.
 */
#include "qvXMB/CXmlKeptBlocks.h"

#include <mutex>
#include <utility>

#include "qvMemMaster/qvMemHeap.h"

namespace {

struct KeptBlocks {
    std::mutex mutex;
    CXmlBlock kept[2];
};

// Never destroyed: a document that outlives the other statics still gives its blocks back.
KeptBlocks& Kept() {
    static KeptBlocks* const blocks = new KeptBlocks;
    return *blocks;
}

CXmlBlock& Slot(KeptBlocks& blocks, CXmlBlockKind kind) { return blocks.kept[kind == CXmlBlockKind::Text ? 0 : 1]; }

bool WorthKeeping(size_t bytes) { return bytes >= kXmlKeptMinBytes && bytes <= kXmlKeptMaxBytes; }

}  // namespace

CXmlBlock CXmlTakeBlock(CXmlBlockKind kind, size_t bytes) {
    if (WorthKeeping(bytes)) {
        KeptBlocks& blocks = Kept();
        const std::lock_guard<std::mutex> lock(blocks.mutex);
        CXmlBlock& slot = Slot(blocks, kind);
        // The whole block is handed over with its full size: a request for 100 KB may receive a
        // kept 4 MB block.
        if (slot.memory && slot.bytes >= bytes) {
            const CXmlBlock taken = slot;
            slot = CXmlBlock{};
            return taken;
        }
    }
    CXmlBlock block;
    block.memory = qvMemAlloc(bytes);
    block.bytes = block.memory ? bytes : 0;
    return block;
}

void CXmlGiveBlock(CXmlBlockKind kind, CXmlBlock block) {
    if (!block.memory) {
        return;
    }
    if (WorthKeeping(block.bytes)) {
        KeptBlocks& blocks = Kept();
        const std::lock_guard<std::mutex> lock(blocks.mutex);
        CXmlBlock& slot = Slot(blocks, kind);
        // After the swap `block` holds the smaller one, which is freed below. An empty slot has 0
        // bytes, so it takes any block worth keeping.
        if (slot.bytes < block.bytes) {
            std::swap(slot, block);
        }
    }
    qvMemFree(block.memory);
}

void CXmlFreeKeptBlocks() {
    KeptBlocks& blocks = Kept();
    const std::lock_guard<std::mutex> lock(blocks.mutex);
    for (CXmlBlock& slot : blocks.kept) {
        qvMemFree(slot.memory);
        slot = CXmlBlock{};
    }
}
