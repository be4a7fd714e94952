#pragma once
// The state of finding and loading a player's save: the save items that were found but refused,
// the load state, whether the storage can be used at all, and the save cycle's words that every
// write and load share.

#include <cstdint>

#include "data/GSaveStorage.h"
#include "qvFile/qvFileDirectAccess.h"

constexpr int32_t kSaveRejectedMax = 8;
constexpr int32_t kSaveItemNameSize = 12;
constexpr const char* kPlayerSaveItemFirst = "playersave";
constexpr const char* kPlayerSaveItemSecond = "playersave2";
constexpr const char* kPlayerImageFile = "playersave";
constexpr const char* kCommonImageFile = "commondt.sav";
constexpr uint32_t kPlayerImageCapacity = 512 * 1024;
constexpr uint32_t kCommonImageCapacity = 8 * 1024;

enum CSaveLoadState : int32_t {
    SAVE_LOAD_NONE = 0,
    SAVE_LOAD_DONE = 1,
    SAVE_LOAD_FAILED = 2,
};

class CSaveContext {
public:
    CSaveContext() { Init(); }
    // Count 0, items cleared, load state 0, storage available.
    void Init();
    const qvFileStorageItemRecord* GetRejected(int32_t i) const;  // null outside the count
    void AddRejected(const qvFileStorageItemRecord& item);        // ignored when 8 are held
    void ClearRejected();
    // Removes every item of that device; the later ones move down.
    void RemoveRejectedOfDevice(int32_t deviceNumber);
    int32_t GetRejectedCount() const { return rejectedCount; }

    int32_t currentCarWarning = 0;  // 1 when the loaded garage failed its check
    int32_t loadState = SAVE_LOAD_NONE;
    bool storageAvailable = true;
    uint8_t enumerationByte = 0;

private:
    int32_t rejectedCount = 0;
    qvFileStorageItemRecord rejected[kSaveRejectedMax];
};

// The words of the save cycle. The save counter stamps every player image and goes back when a write
// fails; the last known counter is the current user's newest accepted save; the save sequence counts
// the saves whose summary changed. The current save name is the item the game was loaded from or last
// written to. Whose items these are (the profile) is known once a load or a writer has read them.
struct CSaveCycle {
    uint32_t saveCounter = 0;
    uint32_t lastKnownCounter = 0;
    uint32_t saveSequence = 0;
    char currentSaveName[kSaveItemNameSize] = "playersave";
    bool slotsKnown = false;
    uint64_t slotsOwner = 0;
};

// The next value of the save counter or the save sequence: it goes back to 0 at kSaveSequenceWrap.
uint32_t NextSaveCycleValue(uint32_t value);
