/*
 * Keeps the process-wide list of loaded banks and answers key lookups across them. Banks sit
 * without gaps in the places below count, and a search asks them from place 0 until one gives a
 * non-null result. The SCResolve functions ask the owning bank first and fall back on this list.
 * The list does not own its banks, so a bank has to be removed before it is destroyed.
 */
#include "scenaric/SCBankList.h"

#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/SCBank.h"

SCBankList& GetSCBankList() {
    // Built on the first call, so code that runs during static initialization can use it too.
    static SCBankList list;
    return list;
}

// The bank must not be null, because the searches call each listed pointer unchecked. Duplicates
// are not detected: a bank added twice takes two places, and Remove frees only the first.
int32_t SCBankList::Add(SCBank* bank) {
    QV_GUARD_RET(g_gameLibrary, count < kSCBankListCapacity, -1, "SCBankList: kSCBankListCapacity=%d banks listed",
                 kSCBankListCapacity);
    slots[count] = bank;
    return count++;
}

void SCBankList::Remove(SCBank* bank) {
    for (int32_t i = 0; i < count; ++i) {
        if (slots[i] == bank) {
            // Filling the gap from the end changes the search order and the moved bank's place.
            // With four banks, removing place 1 moves the bank of place 3 there and leaves count
            // at 3. Removing the last bank copies it onto itself before the slot is cleared.
            slots[i] = slots[--count];
            slots[count] = nullptr;
            return;
        }
    }
}

void SCBankList::Clear() {
    for (SCBank*& slot : slots) {
        slot = nullptr;
    }
    count = 0;
}

// Checked against count, not the capacity.
SCBank* SCBankList::GetSlot(int32_t slot) const { return slot >= 0 && slot < count ? slots[slot] : nullptr; }

bool SCBankList::Contains(const SCBank* bank) const {
    for (int32_t i = 0; i < count; ++i) {
        if (slots[i] == bank) {
            return true;
        }
    }
    return false;
}

// If two banks hold the key, the one in the lower place wins.
Entity* SCBankList::FindItem(uint64_t key) const {
    if (key == 0) {
        return nullptr;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (Entity* found = slots[i]->FindItem(key)) {
            return found;
        }
    }
    return nullptr;
}

const uint8_t* SCBankList::FindItem(int32_t table, uint64_t key) const {
    if (key == 0) {
        return nullptr;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (const uint8_t* found = slots[i]->FindItem(table, key)) {
            return found;
        }
    }
    return nullptr;
}

const void* SCBankList::FindResource(int32_t table, uint64_t key) const {
    if (key == 0) {
        return nullptr;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (const void* found = slots[i]->FindResource(table, key)) {
            return found;
        }
    }
    return nullptr;
}

Entity* SCBankList::FindExtraItem(uint64_t key) const {
    if (key == 0) {
        return nullptr;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (Entity* found = slots[i]->FindExtraItem(SCBank::kExtraA, key)) {
            return found;
        }
    }
    return nullptr;
}

Entity* FindObjectByHashcode(uint32_t low, uint32_t high) {
    // The cast comes before the shift, which would otherwise be done in 32 bits. Low 2 and high 1
    // give the key 0x0000000100000002.
    return GetSCBankList().FindItem(static_cast<uint64_t>(high) << 32 | low);
}

// Asking the owner first lets its own object win over one with the same key in a bank listed
// earlier. The owner need not be listed; if it is, a miss means it is asked a second time.
Entity* SCResolveObject(uint64_t key, const SCBank* owner) {
    if (key == 0) {
        return nullptr;
    }
    if (owner) {
        if (Entity* found = owner->FindItem(key)) {
            return found;
        }
    }
    return GetSCBankList().FindItem(key);
}

// A null answer from the owner counts as a miss, so another bank may supply the value.
const uint8_t* SCResolveValue(int32_t table, uint64_t key, const SCBank* owner) {
    if (key == 0) {
        return nullptr;
    }
    if (owner) {
        if (const uint8_t* found = owner->FindItem(table, key)) {
            return found;
        }
    }
    return GetSCBankList().FindItem(table, key);
}

// The result is untyped: the caller must cast it to the handle kind that belongs to the table.
const void* SCResolveResource(int32_t table, uint64_t key, const SCBank* owner) {
    if (key == 0) {
        return nullptr;
    }
    if (owner) {
        if (const void* found = owner->FindResource(table, key)) {
            return found;
        }
    }
    return GetSCBankList().FindResource(table, key);
}

SCBankPath* SCBankList::FindPath(uint64_t key) const {
    if (key == 0) {
        return nullptr;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (SCBankPath* found = slots[i]->FindPath(key)) {
            return found;
        }
    }
    return nullptr;
}

SCSoundDesc* SCBankList::FindSoundDesc(uint64_t key) const {
    if (key == 0) {
        return nullptr;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (SCSoundDesc* found = slots[i]->FindSoundDesc(key)) {
            return found;
        }
    }
    return nullptr;
}
