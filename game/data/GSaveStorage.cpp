#include "data/GSaveStorage.h"

#include "data/GSFile.h"

bool GSaveStorage::IsReady() { return GetFileService().IsProfileStorageReady(); }

// Counted on the 32-bit circle: a counter the game wraps at kSaveSequenceWrap (17 short of it) steps
// from its last value to 0 as from any value to the next, and a counter past the wrap (a damaged or a
// foreign save) still orders one way only.
bool GSaveSequenceAfter(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }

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
