/*
 * Finds or loads clothing banks by name in a small set of slots kept in order of use. GetItemBank
 * builds the folder from the item and passes it to GetBank, which tries a hit, then a free slot,
 * then eviction of the list's last slot. Callers protect a bank from eviction by adding a user to
 * it, since the cache adds none itself.
 */
#include "avatar/AvatarBankCache.h"

#include <cstdio>
#include <cstring>

#include "avatar/AvatarItems.h"
#include "data/GSFile.h"
#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"

void AvatarBankCache::Unlink(Slot* slot) {
    // Walking the links rather than the slots lets the head be removed like any other entry; a
    // slot that is not in the list is left alone.
    for (Slot** link = &used; *link; link = &(*link)->next) {
        if (*link == slot) {
            *link = slot->next;
            slot->next = nullptr;
            return;
        }
    }
}

int32_t AvatarBankCache::GetBank(const char* bankName, const char* folder, bool installAsJob, bool asynchronous,
                                 AvatarBnk** outBank) {
    *outBank = nullptr;
    QV_GUARD_RET(g_gameLibrary, bankName && folder, kAvatarBankFailed, "AvatarBankCache::GetBank: no name or folder");
    ++lookups;
    for (Slot* slot = used; slot; slot = slot->next) {
        if (strcmp(slot->bank.name, bankName) == 0) {
            ++hits;
            Unlink(slot);
            slot->next = used;
            used = slot;
            *outBank = &slot->bank;
            return kAvatarBankReady;
        }
    }
    Slot* chosen = nullptr;
    for (Slot& slot : slots) {
        // A slot is free when it has no users and bears the placeholder name that Unload restores.
        if (slot.bank.users < 1 && strcmp(slot.bank.name, kAvatarBnkNoName) == 0) {
            chosen = &slot;
            break;
        }
    }
    if (!chosen) {
        // The tail is the least recently used slot, and the only one considered for eviction.
        Slot* last = used;
        while (last && last->next) {
            last = last->next;
        }
        if (!last || last->bank.HasUsers()) {
            ++refusals;
            return kAvatarBankBusy;
        }
        Unlink(last);
        last->bank.Unload();
        ++evictions;
        chosen = last;
    }
    Unlink(chosen);  // a free slot may still sit in the list after a failed load
    // A failed load leaves the slot out of the list with its placeholder name back, so the next
    // request finds it free.
    if (!chosen->bank.LoadBank(folder, bankName, installAsJob, asynchronous, false)) {
        return kAvatarBankFailed;
    }
    chosen->next = used;
    used = chosen;
    *outBank = &chosen->bank;
    // After an asynchronous load this means only that the read was queued; the bank is usable once
    // IsInstalled says so.
    return kAvatarBankReady;
}

int32_t AvatarBankCache::GetItemBank(const AvatarClothingItem& item, bool installAsJob, bool asynchronous,
                                     AvatarBnk** outBank) {
    *outBank = nullptr;
    const char* bankName = item.GetBankName();
    const char* folder = item.GetFolder();
    const char* subFolder = item.GetSubFolder();
    if (!bankName || !folder || !subFolder) {
        return kAvatarBankFailed;
    }
    char path[kAvatarBnkPathSize];
    const int length = snprintf(path, sizeof path, "%sAvatar/%s/%s/", GetFileService().GetDataRoot(), folder, subFolder);
    QV_GUARD_RET(g_gameLibrary, length > 0 && length < static_cast<int>(sizeof path), kAvatarBankFailed,
                 "AvatarBankCache::GetItemBank: folder longer than kAvatarBnkPathSize=%d", kAvatarBnkPathSize);
    return GetBank(bankName, path, installAsJob, asynchronous, outBank);
}

void AvatarBankCache::AllocateBuffers() {
    for (Slot& slot : slots) {
        slot.bank.AllocateLoadBuffer();
    }
}

void AvatarBankCache::Release() {
    for (Slot& slot : slots) {
        slot.bank.Unload();
        slot.bank.users = 0;
        slot.bank.FreeLoadBuffer();
        slot.next = nullptr;
    }
    used = nullptr;
}
