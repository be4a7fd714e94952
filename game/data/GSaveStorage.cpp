#include "data/GSaveStorage.h"

#include "data/GSFile.h"

bool GSaveStorage::IsReady() { return GetFileService().IsProfileStorageReady(); }

bool GSaveSequenceAfter(uint32_t a, uint32_t b) {
    const uint64_t distance = (uint64_t{a} + kSaveSequenceWrap - b) % kSaveSequenceWrap;
    return distance != 0 && distance < kSaveSequenceWrap / 2;
}

GSaveNewestSlot GSaveFindNewestSlot(GSaveStorage& storage, const char* first, const char* second) {
    GSaveSlotInfo a;
    GSaveSlotInfo b;
    const bool firstWhole = storage.ReadSlotInfo(first, a);
    const bool secondWhole = storage.ReadSlotInfo(second, b);
    GSaveNewestSlot newest;
    if (firstWhole && (!secondWhole || !GSaveSequenceAfter(b.record.sequence, a.record.sequence))) {
        newest.slotName = first;
        newest.sequence = a.record.sequence;
    } else if (secondWhole) {
        newest.slotName = second;
        newest.sequence = b.record.sequence;
    }
    return newest;
}
