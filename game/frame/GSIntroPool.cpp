/*
 * Lends out addresses inside one heap block that Init allocates and Term frees. The getters only
 * add fixed offsets and keep no record of who uses a region, so borrowers must settle that among
 * themselves and drop their pointers before Term.
 */
#include "frame/GSIntroPool.h"

#include "frame/GGameLibrary.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLog.h"

GSIntroPool& GetIntroPoolService() {
    static GSIntroPool service;
    return service;
}

size_t GSIntroPool::AlignDown(size_t value, size_t alignment) {
    if (alignment == 0) {
        return value;
    }
    return value - value % alignment;
}

size_t GSIntroPool::SplitOffset() {
    // (29959363 + 11010048) / 2 gives 20484705, rounded down to 20484704, which lies past the
    // three slots.
    return AlignDown((kIntroPoolSplitSize + kIntroPoolExtraOffset) / 2, kIntroPoolAlignment);
}

bool GSIntroPool::Init(GApplication* app) {
    block = static_cast<uint8_t*>(qvMemAllocAligned(kIntroPoolBlockSize, kIntroPoolAlignment));
    if (!block) {
        QV_LOG_ERR(g_gameLibrary, "GSIntroPool::Init: no memory for the block of %zu bytes", kIntroPoolBlockSize);
    }
    GService::Init(app);
    return true;
}

void GSIntroPool::Term() {
    qvMemFree(block);
    block = nullptr;
    GService::Term();
}

// Without a block every region is null rather than an address near zero.
uint8_t* GSIntroPool::GetExtraRegion() const { return block ? block + kIntroPoolExtraOffset : nullptr; }

// A slot that would reach past the block is refused rather than handed out.
uint8_t* GSIntroPool::GetSlot(uint32_t i) const {
    const size_t slot = i & 0xFFu;
    // Slots 0 to 16 fit in the block, but those from 3 up share memory with the extra region.
    QV_GUARD_RET(g_gameLibrary, (slot + 1) * kIntroPoolSlotSize <= kIntroPoolBlockSize, nullptr,
                 "GSIntroPool::GetSlot: slot %zu lies past the block of kIntroPoolBlockSize = %zu bytes", slot,
                 kIntroPoolBlockSize);
    return block ? block + slot * kIntroPoolSlotSize : nullptr;
}

uint8_t* GSIntroPool::GetSplitPoint() const { return block ? block + SplitOffset() : nullptr; }
