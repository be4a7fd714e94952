#pragma once
// "GSIntroPool": one large memory block game modes borrow as scratch memory, cut into fixed regions:
// three slots at the start, the extra region after them and a split point inside it. What the modes
// keep there is theirs; the service only owns the block.

#include <cstddef>
#include <cstdint>

#include "frame/GService.h"

constexpr size_t kIntroPoolSlotSize = 3670016;       // 3.5 MiB per slot
constexpr size_t kIntroPoolSlotCount = 3;
constexpr size_t kIntroPoolExtraOffset = 11010048;   // the three slots
constexpr size_t kIntroPoolExtraSize = 53516396;
constexpr size_t kIntroPoolBlockSize = kIntroPoolExtraOffset + kIntroPoolExtraSize;
constexpr size_t kIntroPoolSplitSize = 29959363;
constexpr size_t kIntroPoolAlignment = 16;

class GSIntroPool : public GService {
public:
    const char* GetName() override { return "GSIntroPool"; }
    // Allocates the block; true even when it could not (the block is then null).
    bool Init(GApplication* app) override;
    void Term() override;

    uint8_t* GetBlock() const { return block; }
    uint8_t* GetExtraRegion() const;
    // Slot (i & 0xFF): only the argument's low byte selects the slot.
    uint8_t* GetSlot(uint32_t i) const;
    uint8_t* GetSplitPoint() const;

    // value itself when a multiple of alignment, else the nearest smaller multiple.
    static size_t AlignDown(size_t value, size_t alignment);
    static size_t SplitOffset();

    uint8_t* block = nullptr;
};

GSIntroPool& GetIntroPoolService();
