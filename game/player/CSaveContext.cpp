/*
 * Keeps the refused save items packed at the front of a fixed array, in the order they came,
 * beside the load state, and steps the save cycle's counters through their wrap.
 */
#include "player/CSaveContext.h"

void CSaveContext::Init() {
    ClearRejected();
    loadState = SAVE_LOAD_NONE;
    storageAvailable = true;
    currentCarWarning = 0;
    enumerationByte = 0;
}

const qvFileStorageItemRecord* CSaveContext::GetRejected(int32_t i) const {
    return i >= 0 && i < rejectedCount ? &rejected[i] : nullptr;
}

void CSaveContext::AddRejected(const qvFileStorageItemRecord& item) {
    if (rejectedCount < kSaveRejectedMax) {
        rejected[rejectedCount++] = item;
    }
}

void CSaveContext::ClearRejected() {
    rejectedCount = 0;
    for (qvFileStorageItemRecord& item : rejected) {
        item = qvFileStorageItemRecord{};
    }
}

void CSaveContext::RemoveRejectedOfDevice(int32_t deviceNumber) {
    int32_t kept = 0;
    for (int32_t i = 0; i < rejectedCount; ++i) {
        if (rejected[i].deviceNumber != deviceNumber) {
            rejected[kept++] = rejected[i];
        }
    }
    // Slots freed by the compaction go back to default records: removing 1 of 3 items blanks slot
    // 2, so no stale copy lies past the count.
    for (int32_t i = kept; i < rejectedCount; ++i) {
        rejected[i] = qvFileStorageItemRecord{};
    }
    rejectedCount = kept;
}

uint32_t NextSaveCycleValue(uint32_t value) {
    const uint32_t next = value + 1;
    return next >= kSaveSequenceWrap ? 0 : next;
}
