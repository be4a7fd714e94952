/*
 * Hands out fixed-size slots of one arena block to pass objects, and separately keeps a table of
 * passes to reach when the device is lost. SetupPool has to succeed before AllocatePass can give a
 * slot. Despite its name, a set bit in freeMask means the slot is taken.
 */
#include "qvRender/qvRenderPassRegistry.h"

#include "qvRender/qvRender.h"
#include "qvRender/qvRenderArena.h"
#include "qvRender/qvRenderPass.h"
#include "qvSys/qvSysLog.h"

qvRenderPassRegistry& qvRenderGetPassRegistry() {
    static qvRenderPassRegistry registry;
    return registry;
}

uint64_t qvRenderPassRegistry::MemorySize(uint32_t slotCount) {
    return qvRenderArenaRound(static_cast<uint64_t>(slotCount) * kRenderPassSlotSize);
}

// The storage of every configured slot is carved; only the slots the mask can mark are used.
bool qvRenderPassRegistry::SetupPool(qvRenderArena& arena, uint32_t slotCount) {
    capacity = slotCount;
    if (capacity > kRenderPassPoolLimit) {
        QV_LOG_WARN(qvRenderGetLibrary(), "qvRenderPassRegistry: %u pass slots cut to kRenderPassPoolLimit=%d",
                    slotCount, kRenderPassPoolLimit);
        capacity = kRenderPassPoolLimit;
    }
    freeMask = 0;
    slots = nullptr;
    if (slotCount == 0) {
        return true;
    }
    slots = static_cast<uint8_t*>(arena.Alloc(MemorySize(slotCount)));
    QV_GUARD_RET(qvRenderGetLibrary(), slots != nullptr, false,
                 "qvRenderPassRegistry::SetupPool: the arena cannot hold %u pass slots", capacity);
    return true;
}

// Runs no destructors and leaves the table of registered passes as it is.
void qvRenderPassRegistry::Reset() {
    slots = nullptr;
    freeMask = 0;
    capacity = kRenderPassDefaultCapacity;
}

void* qvRenderPassRegistry::AllocatePass() {
    // Also covers a failed SetupPool, which leaves a non-zero capacity but no storage.
    if (!slots) {
        return nullptr;
    }
    for (uint32_t i = 0; i < capacity; ++i) {
        const uint64_t bit = 1ull << i;
        if (!(freeMask & bit)) {
            freeMask |= bit;
            return slots + static_cast<uintptr_t>(i) * kRenderPassSlotSize;
        }
    }
    return nullptr;
}

// Matches slot starts only, so a pass class must keep qvRenderPass at the start of its object.
int32_t qvRenderPassRegistry::SlotOf(const qvRenderPass* pass) const {
    const uint8_t* address = reinterpret_cast<const uint8_t*>(pass);
    for (uint32_t i = 0; slots && i < capacity; ++i) {
        if (address == slots + static_cast<uintptr_t>(i) * kRenderPassSlotSize) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

void qvRenderPassRegistry::FreePass(qvRenderPass* pass) {
    const int32_t slot = pass ? SlotOf(pass) : -1;
    // The mask test keeps a second free of the same slot from destroying the pass twice.
    if (slot < 0 || !(freeMask & (1ull << slot))) {
        return;
    }
    // The destructor is virtual, so the derived pass is destroyed whole; the memory stays in the
    // pool, and the slot is offered again only once its bit is cleared.
    pass->~qvRenderPass();
    freeMask &= ~(1ull << slot);
}

int32_t qvRenderPassRegistry::SlotsInUse() const { return __builtin_popcountll(freeMask); }

int32_t qvRenderPassRegistry::Register(qvRenderPass* pass) {
    if (!pass) {
        return -1;
    }
    // Entries emptied by Unregister are reused, so entry order need not be creation order.
    for (int32_t i = 0; i < kRenderPassTableSize; ++i) {
        if (!registered[i]) {
            registered[i] = pass;
            return i;
        }
    }
    return -1;
}

void qvRenderPassRegistry::Unregister(qvRenderPass* pass) {
    for (qvRenderPass*& entry : registered) {
        if (pass && entry == pass) {
            entry = nullptr;
            return;
        }
    }
}

void qvRenderPassRegistry::ReleaseAll() {
    for (qvRenderPass* entry : registered) {
        if (entry) {
            // The entry stays in the table, so the pass is also told about the next loss.
            entry->Release();
        }
    }
}
