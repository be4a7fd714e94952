#pragma once
// AvatarBankCache: the clothing items' own banks, loaded on request into a slot that reads its image
// into its own 512 KiB buffer. The slots in use form a list, most recently used first; a slot whose
// bank still has users is never evicted, so a request finding every slot busy is asked again later.
// There is one slot.

#include <cstdint>

#include "avatar/AvatarBnk.h"

class AvatarClothingItem;

constexpr int32_t kAvatarCacheSlots = 1;

enum AvatarBankCode : int32_t { kAvatarBankReady = 0, kAvatarBankFailed = 1, kAvatarBankBusy = 2 };

class AvatarBankCache {
public:
    AvatarBankCache() = default;
    ~AvatarBankCache() = default;

    // The bank of that name (case-sensitive), moved to the head of the list, or loaded into a free
    // slot, or into the least recently used one when it has no users. kAvatarBankBusy when every slot
    // is in use; kAvatarBankFailed when the load failed. *outBank is set only with kAvatarBankReady.
    int32_t GetBank(const char* bankName, const char* folder, bool installAsJob, bool asynchronous, AvatarBnk** outBank);
    // The item's bank in "<data>Avatar/<folder>/<sub-folder>/"; kAvatarBankFailed when the item names
    // no bank or folder.
    int32_t GetItemBank(const AvatarClothingItem& item, bool installAsJob, bool asynchronous, AvatarBnk** outBank);
    void AllocateBuffers();
    // Unloads every slot and frees its buffer.
    void Release();

    struct Slot {
        AvatarBnk bank;
        Slot* next = nullptr;
    };
    Slot slots[kAvatarCacheSlots];
    Slot* used = nullptr;  // most recently used first
    uint32_t hits = 0;
    uint32_t refusals = 0;
    uint32_t evictions = 0;
    uint32_t lookups = 0;

private:
    void Unlink(Slot* slot);
};
