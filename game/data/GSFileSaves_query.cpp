// The save query: buffers queued under one save name, written into that item by the file service's
// update, with the popups raised when writing fails.

#include <cstring>
#include <cwchar>

#include "data/GSFileSaves.h"
#include "frame/GGameLibrary.h"
#include "qvFile/qvFile.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLog.h"

namespace {

// Saves under these two names skip the device presence check in StepSaveQuery.
constexpr const char* kPlayerSaveFirst = "playersave";
constexpr const char* kPlayerSaveSecond = "playersave2";

GSaveQueryHooks& HookTable() {
    static GSaveQueryHooks hooks;
    return hooks;
}

}  // namespace

// Replaces the whole table, so a member left null in `hooks` switches that hook off. Callers test
// each pointer before using it.
void GSFileSaves::SetHooks(const GSaveQueryHooks& hooks) { HookTable() = hooks; }

// An empty saveName means that no save is queued, which lets AddSaveBuffer accept any name.
// wcsncpy adds no terminator when the text fills the space, hence the explicit one.
void GSFileSaves::ClearSave() {
    saveName[0] = '\0';
    wcsncpy(description, kSaveNoDescription, kSaveDescriptionSize - 1);
    description[kSaveDescriptionSize - 1] = L'\0';
}

// A buffer that is not owned is only forgotten here, so whoever queued it must keep it valid until
// it is written or dropped. Resetting the record makes its buffer null, the mark of a free slot.
void GSFileSaves::DropRecord(Record& record) {
    if (record.owned) {
        qvMemFree(record.buffer);
    }
    record = Record{};
}

bool GSFileSaves::AddSaveBuffer(const char* name, const char* fileName, const wchar_t* text, uint8_t* buffer,
                                uint32_t size, bool owned) {
    qvSysMutexLock hold(mutex);
    if (!name || !name[0] || !fileName || !fileName[0] || !buffer) {
        QV_LOG_ERR(g_gameLibrary, "GSFileSaves::AddSaveBuffer: no save name, file name or buffer");
        return false;
    }
    // The save already queued keeps its name and its buffers: it is written first.
    if (saveName[0] && strcmp(saveName, name) != 0) {
        QV_LOG_ERR(g_gameLibrary, "GSFileSaves::AddSaveBuffer: \"%s\" refused while \"%s\" is queued", name, saveName);
        if (owned) {
            qvMemFree(buffer);
        }
        return false;
    }
    // Each call takes a slot of its own: a second buffer for the same file does not replace the
    // first.
    Record* free = nullptr;
    for (Record& record : records) {
        if (!record.buffer) {
            free = &record;
            break;
        }
    }
    if (!free) {
        QV_LOG_ERR(g_gameLibrary, "GSFileSaves::AddSaveBuffer: kSaveQueryRecords=%d buffers already queued",
                   kSaveQueryRecords);
        return false;
    }
    snprintf(saveName, sizeof saveName, "%s", name);
    wcsncpy(description, text ? text : kSaveNoDescription, kSaveDescriptionSize - 1);
    description[kSaveDescriptionSize - 1] = L'\0';
    // Queuing also lifts SAVE_STATE_UNUSABLE, so buffers kept after a failed write are tried again
    // along with the new one.
    state = SAVE_STATE_READY;
    failedSaveName[0] = '\0';
    snprintf(free->fileName, sizeof free->fileName, "%s", fileName);
    free->buffer = buffer;
    free->size = size;
    free->owned = owned;
    return true;
}

void GSFileSaves::DropSaveBuffers() {
    // StepSaveQuery and OnPopupAnswer call this while already holding the mutex, so it has to be
    // one that the same thread can lock again.
    qvSysMutexLock hold(mutex);
    for (Record& record : records) {
        DropRecord(record);
    }
}

bool GSFileSaves::HasSaveBuffers() {
    qvSysMutexLock hold(mutex);
    for (const Record& record : records) {
        if (record.buffer) {
            return true;
        }
    }
    return false;
}

void GSFileSaves::ShowPopup(int32_t kind, uint32_t textId, int32_t choices) {
    const GSaveQueryHooks& hooks = HookTable();
    if (hooks.showPopup) {
        hooks.showPopup(kind, textId, choices);
    }
    // Set even when no showPopup hook exists. It stays set until OnPopupAnswer or StopSaveQuery
    // clears it.
    popupRaised = true;
}

// Bytes of the queued files that can be written over copies at least as large.
uint64_t GSFileSaves::ReusableBytes() {
    uint64_t reusable = 0;
    // When the item cannot be bound nothing counts as reusable, and the queue needs room for its
    // full size.
    if (!BindSaveItem(saveName)) {
        return 0;
    }
    for (const Record& record : records) {
        if (record.buffer) {
            const uint32_t existing = GetProfileFileSize(kSaveItemCurrent, record.fileName);
            // A 3000-byte buffer over a 4000-byte copy adds 3000; over a 2000-byte copy it adds 0.
            // With a further 500-byte buffer for a new file the total is 3500, so StepSaveQuery
            // asks for 500.
            reusable += existing > 0 && existing >= record.size ? record.size : 0;
        }
    }
    // WriteRecords binds the item itself, and that would be refused if this binding stayed.
    UnbindSaveItem();
    return reusable;
}

void GSFileSaves::WriteRecords() {
    const bool bound = BindSaveItem(saveName);
    for (Record& record : records) {
        if (!record.buffer) {
            continue;
        }
        // The write is evaluated before popupRaised, so later records are still attempted after a
        // first failure, but only one popup is raised.
        if ((!bound || !WriteProfileFile(kSaveItemCurrent, record.fileName, record.buffer, record.size)) && !popupRaised) {
            state = SAVE_STATE_FAILED;
            popupRaised = true;
            // Probed while the item is still bound: an existing item cannot be bound a second time,
            // so its buffers stay queued for the player's choice (try again or drop them).
            if (ProbeSaveItem(saveName) == 2) {
                snprintf(failedSaveName, sizeof failedSaveName, "%s", saveName);
                state = SAVE_STATE_UNUSABLE;
                ShowPopup(SAVE_POPUP_UNUSABLE, kSaveTextUnusable, kSaveUnusableChoices);
            } else {
                ShowPopup(SAVE_POPUP_NOT_WRITTEN, kSaveTextNotWritten, 0);
            }
        }
        // In the unusable state the failed record and those after it are kept. Records written
        // before the failure are already gone.
        if (state != SAVE_STATE_UNUSABLE) {
            DropRecord(record);
        }
        if (!popupRaised) {
            state = SAVE_STATE_WRITTEN;
        }
    }
    UnbindSaveItem();
    // Kept buffers still belong to this save, so its name has to stay with them.
    if (state != SAVE_STATE_UNUSABLE) {
        ClearSave();
    }
}

void GSFileSaves::StepSaveQuery() {
    qvSysMutexLock hold(mutex);
    const GSaveQueryHooks& hooks = HookTable();
    // A lost device is reported before anything is written. The flag is cleared only once the
    // popup is shown, so the report waits while another popup is up.
    if (otherDeviceLost) {
        if (!popupRaised && hooks.isPopupFree && hooks.isPopupFree()) {
            ShowPopup(SAVE_POPUP_DEVICE_REMOVED, kSaveTextDeviceRemoved, 0);
            otherDeviceLost = false;
        }
        return;
    }
    bool queued = false;
    for (const Record& record : records) {
        queued = queued || record.buffer;
    }
    // An unusable save is not retried on every update; it waits for OnPopupAnswer or a new
    // AddSaveBuffer to change the state.
    if (!queued || suspended || device->IsBusy() || state == SAVE_STATE_UNUSABLE || state == SAVE_STATE_HELD) {
        return;
    }
    if (device->GetCurrentQuery() == this && strcmp(saveName, kPlayerSaveFirst) != 0 &&
        strcmp(saveName, kPlayerSaveSecond) != 0) {
        const bool present = device->IsPresent();
        if (hooks.noteDevicePresence) {
            hooks.noteDevicePresence(present);
        }
        if (!present && state == SAVE_STATE_WAIT_ROOM && !popupRaised) {
            ShowPopup(SAVE_POPUP_DEVICE_MISSING, kSaveTextDeviceMissing, 0);
            state = SAVE_STATE_DEVICE_GONE;
            DropSaveBuffers();
            ClearSave();
            return;
        }
    }
    uint64_t total = 0;
    for (const Record& record : records) {
        total += record.buffer ? record.size : 0;
    }
    const uint64_t reusable = ReusableBytes();
    // The comparison keeps the unsigned subtraction from wrapping round to a huge value.
    const uint64_t needed = total > reusable ? total - reusable : 0;
    if (GetFreeSpace(saveName) >= needed) {
        WriteRecords();
        return;
    }
    // While a popup is up the buffers stay queued, and the room check runs again on the next
    // update.
    if (popupRaised) {
        return;
    }
    if (!qvFileGetProfileManager()->GetNameOfId(qvFileGetProfileManager()->GetSelectedId())) {
        state = SAVE_STATE_NO_PROFILE;
        ShowPopup(SAVE_POPUP_NO_PROFILE, kSaveTextNoProfile, 0);
    } else {
        state = SAVE_STATE_WAIT_ROOM;
        if (!device->AskForRoom(needed)) {
            ShowPopup(SAVE_POPUP_NO_ROOM, kSaveTextNoRoom, 0);
        }
    }
    // Also set when AskForRoom succeeds and no popup is shown. The buffers are dropped either way,
    // so the save has to be queued again.
    popupRaised = true;
    DropSaveBuffers();
    ClearSave();
}

void GSFileSaves::OnPopupAnswer(int32_t choice, int32_t kind) {
    qvSysMutexLock hold(mutex);
    popupRaised = false;
    if (kind == SAVE_POPUP_UNUSABLE) {
        // Choice 0 makes the kept buffers eligible again, and the next StepSaveQuery writes them.
        // Choice 1 discards them.
        if (choice == 0) {
            state = SAVE_STATE_READY;
        } else if (choice == 1) {
            DropSaveBuffers();
        }
        failedSaveName[0] = '\0';
    } else if (kind == SAVE_POPUP_DEVICE_REMOVED) {
        state = SAVE_STATE_READY;
    }
}

// Discards the queue unwritten and clears popupRaised without waiting for an answer.
void GSFileSaves::StopSaveQuery() {
    qvSysMutexLock hold(mutex);
    popupRaised = false;
    DropSaveBuffers();
}
