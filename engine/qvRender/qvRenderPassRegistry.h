#pragma once
// The pool and the table of the effect passes. Pass storage is carved once from the render arena at
// renderer initialisation: `capacity` slots of kRenderPassSlotSize bytes with a 64-bit mask of the
// slots taken; creating an effect node takes a slot, destroying it gives the slot back. Every pass
// registers itself in a table of kRenderPassTableSize entries so that all passes can drop their
// shaders when the device is lost. (What an effect-graph evaluation saves of the device, the bound
// targets and the multisample state, the state cache keeps: qvRenderStateCache::PreparePostPasses.)

#include <cstdint>
#include <new>

class qvRenderArena;
class qvRenderEffect;
class qvRenderPass;

constexpr int32_t kRenderPassPoolLimit = 64;     // slots the 64-bit free mask can mark
constexpr int32_t kRenderPassTableSize = 64;     // passes told about device loss
constexpr uint32_t kRenderPassSlotSize = 128;    // every pass class fits one slot
constexpr uint32_t kRenderPassSlotAlign = 16;
constexpr uint32_t kRenderPassDefaultCapacity = 32;

class qvRenderPassRegistry {
public:
    // Arena bytes the pool of `capacity` slots takes.
    static uint64_t MemorySize(uint32_t capacity);
    // Carves the pool (capacity x slot size, rounded up to 16) and clears the mask. A capacity past
    // kRenderPassPoolLimit uses that many slots (logged); false (logged) when the arena is short.
    bool SetupPool(qvRenderArena& arena, uint32_t slots);
    // Forgets the pool (the arena memory is the arena's); passes still alive must be gone first.
    void Reset();

    // The lowest free slot, marked taken; null when every slot of the pool is taken or there is no pool.
    void* AllocatePass();
    // Destroys the pass in its slot and frees the slot; a pointer that is not a slot is ignored.
    void FreePass(qvRenderPass* pass);
    // A pass of class T for `owner` in a fresh slot; null when the pool is full.
    template <class T>
    T* CreatePass(qvRenderEffect* owner) {
        static_assert(sizeof(T) <= kRenderPassSlotSize, "a pass class must fit one pool slot");
        static_assert(alignof(T) <= kRenderPassSlotAlign, "pool slots are 16-byte aligned");
        void* slot = AllocatePass();
        return slot ? new (slot) T(owner) : nullptr;
    }
    int32_t SlotsInUse() const;

    // The first free entry's index, or -1 (the pass still works but is not told about device loss).
    int32_t Register(qvRenderPass* pass);
    void Unregister(qvRenderPass* pass);
    // Device loss: every registered pass releases its shaders, in entry order.
    void ReleaseAll();

    uint32_t capacity = kRenderPassDefaultCapacity;
    qvRenderPass* registered[kRenderPassTableSize] = {};
    uint64_t freeMask = 0;
    uint8_t* slots = nullptr;

private:
    int32_t SlotOf(const qvRenderPass* pass) const;
};

qvRenderPassRegistry& qvRenderGetPassRegistry();
