#include "scenaric/SCBankList.h"

#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/SCBank.h"

SCBankList& GetSCBankList() {
    static SCBankList list;
    return list;
}

int32_t SCBankList::Add(SCBank* bank) {
    for (int32_t i = 0; i < kSCBankListCapacity; ++i) {
        if (slots[i] == nullptr) {
            slots[i] = bank;
            return i;
        }
    }
    QV_LOG_ERR(g_gameLibrary, "SCBankList: kSCBankListCapacity=%d banks loaded", kSCBankListCapacity);
    return -1;
}

void SCBankList::Remove(SCBank* bank) {
    for (SCBank*& slot : slots) {
        if (slot == bank) {
            slot = nullptr;
        }
    }
}

void SCBankList::Clear() {
    for (SCBank*& slot : slots) {
        slot = nullptr;
    }
}

SCBank* SCBankList::GetSlot(int32_t slot) const {
    return slot >= 0 && slot < kSCBankListCapacity ? slots[slot] : nullptr;
}

Entity* SCBankList::FindItem(uint64_t key) const {
    if (key == 0) {
        return nullptr;
    }
    for (const SCBank* bank : slots) {
        if (Entity* found = bank ? bank->FindItem(key) : nullptr) {
            return found;
        }
    }
    return nullptr;
}

Entity* FindObjectByHashcode(uint32_t low, uint32_t high) {
    return GetSCBankList().FindItem(static_cast<uint64_t>(high) << 32 | low);
}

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
