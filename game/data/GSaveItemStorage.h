#pragma once
// The player saves in the save items of the selected profile: each slot is the folder of that name
// ("playersave", "playersave2") under "savegame/<profile>/". A new copy of the slot is written beside
// it in a hidden folder, every file and the folder flushed to the disc, with the slot's record
// (GSaveSlotRecord) last; one exchange of the two folders then makes the copy the slot, and the
// previous contents are removed. A kill or a failure at any point before the exchange leaves the
// previous slot whole; the stale copy is removed by the next save of that slot.

#include <cstdint>

#include "data/GSaveStorage.h"
#include "qvFile/qvFile.h"

// The steps of a slot change that touch the storage, as the fault hook sees them.
enum GSaveStep : int32_t {
    SAVE_STEP_FOLDER = 0,  // a folder is made
    SAVE_STEP_OPEN = 1,
    SAVE_STEP_WRITE = 2,
    SAVE_STEP_SYNC = 3,    // a file or a folder is flushed
    SAVE_STEP_CLOSE = 4,
    SAVE_STEP_RENAME = 5,
};
// Called before each step with the name it concerns; false makes the step fail as the system would.
using GSaveFaultHook = bool (*)(GSaveStep step, const char* name);

class GSaveItemStorage : public GSaveStorage {
public:
    GSaveItemStorage() = default;
    ~GSaveItemStorage() override;
    GSaveItemStorage(const GSaveItemStorage&) = delete;
    GSaveItemStorage& operator=(const GSaveItemStorage&) = delete;

    uint64_t GetOwner() override;
    bool OpenContainer(const char* slotName, const wchar_t* description, uint32_t sequence) override;
    bool WriteFile(const char* fileName, const uint8_t* data, uint32_t size) override;
    bool CommitContainer() override;
    void ReleaseContainer() override;
    bool ReadSlotInfo(const char* slotName, GSaveSlotInfo& out) override;

    // Tests inject failures (or kills) at every step; null removes the hook.
    static void SetFaultHook(GSaveFaultHook hook);

private:
    bool WriteStaged(const char* name, const uint8_t* data, uint32_t size);
    bool CarryOver();
    void Fail(const char* what, const char* name);

    int profileFd = -1;  // the profile's folder, where the slot and its copy lie
    int stageFd = -1;    // the new copy
    char slot[kFileSystemNameSize] = {};
    char stage[kFileSystemNameSize] = {};
    GSaveSlotRecord record;
    bool failed = false;
    bool committed = false;
};

// The storage the game application writes its saves through.
GSaveItemStorage& GetSaveItemStorage();
