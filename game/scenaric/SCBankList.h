#pragma once
// The loaded scenaric banks, at most 32, in the order they were listed. A reference that a bank cannot
// resolve itself is searched in every listed bank, in list order, so banks share objects by key.

#include <cstdint>

class Entity;
class SCBank;
class SCBankPath;
class SCSoundDesc;

constexpr int32_t kSCBankListCapacity = 32;

class SCBankList {
public:
    // Appends a bank and answers its place; -1 (logged) when every place is taken.
    int32_t Add(SCBank* bank);
    // Takes a bank out: the last listed bank moves into its place. Nothing for a bank not listed.
    void Remove(SCBank* bank);
    void Clear();
    SCBank* GetSlot(int32_t slot) const;
    int32_t GetCount() const { return count; }
    bool Contains(const SCBank* bank) const;

    // The object of a key in the first loaded bank that has it; null for the key 0 or when none has.
    Entity* FindItem(uint64_t key) const;
    // The same among the extra objects A.
    Entity* FindExtraItem(uint64_t key) const;
    // The value of a key in a data key table (SCBankKeyValues) of the first listed bank that has it;
    // null for the key 0 or when none has.
    const uint8_t* FindItem(int32_t table, uint64_t key) const;
    // The render handle of a key in a resource key table (SCBank::FindResource) of the first listed bank
    // that has it; null for the key 0 or when none has.
    const void* FindResource(int32_t table, uint64_t key) const;
    // A path or a sound description of a key in the first listed bank that has it; null for the key 0
    // or when none has.
    SCBankPath* FindPath(uint64_t key) const;
    SCSoundDesc* FindSoundDesc(uint64_t key) const;

private:
    SCBank* slots[kSCBankListCapacity] = {};
    int32_t count = 0;
};

SCBankList& GetSCBankList();

// The object of a 64-bit key (two 32-bit words) in the loaded banks; none for 0.
Entity* FindObjectByHashcode(uint32_t low, uint32_t high);
// A key held in place in bank data: the owning bank's objects first, then every loaded bank.
Entity* SCResolveObject(uint64_t key, const SCBank* owner);
// A key of a data key table held in place in bank data: the owning bank's table first (when given),
// then the listed banks in list order; null for the key 0 or when none has it.
const uint8_t* SCResolveValue(int32_t table, uint64_t key, const SCBank* owner);
// A key of a resource key table held in place in bank data: the owning bank's handle first (when given),
// then the listed banks' in list order; null for the key 0 or when none has it.
const void* SCResolveResource(int32_t table, uint64_t key, const SCBank* owner);
