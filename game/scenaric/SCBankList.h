#pragma once
// The loaded scenaric banks, in 32 slots. A reference that a bank cannot resolve itself is searched in
// every loaded bank, in slot order, so banks share objects by key.

#include <cstdint>

class Entity;
class SCBank;

constexpr int32_t kSCBankListCapacity = 32;

class SCBankList {
public:
    // Takes the first free slot; -1 (logged) when every slot is taken.
    int32_t Add(SCBank* bank);
    void Remove(SCBank* bank);
    void Clear();
    SCBank* GetSlot(int32_t slot) const;

    // The object of a key in the first loaded bank that has it; null for the key 0 or when none has.
    Entity* FindItem(uint64_t key) const;

private:
    SCBank* slots[kSCBankListCapacity] = {};
};

SCBankList& GetSCBankList();

// The object of a 64-bit key (two 32-bit words) in the loaded banks; none for 0.
Entity* FindObjectByHashcode(uint32_t low, uint32_t high);
// A key held in place in bank data: the owning bank's objects first, then every loaded bank.
Entity* SCResolveObject(uint64_t key, const SCBank* owner);
