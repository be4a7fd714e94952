#pragma once
// Where the player saves go: a save slot per name ("playersave", "playersave2") holding the files
// "playersave" and "commondt.sav". A slot changes as one unit: the application opens a new copy of
// the slot, writes its files into it and commits it; until the commit the previous slot stays as it
// was, and a copy that is released without a commit leaves no trace. GSaveItemStorage is the game's
// own; tests stand in with their own.

#include <cstdint>

#include "data/GSaveSlotRecord.h"

constexpr uint32_t kSaveSequenceWrap = 0xFFFFFFEF;  // the save and change counters go back to 0 here

// What a slot holds, as its record tells and its files confirm.
struct GSaveSlotInfo {
    bool present = false;  // the slot has a record that reads
    bool whole = false;    // ... and every file it lists has its size and its check
    GSaveSlotRecord record;
};

class GSaveStorage {
public:
    virtual ~GSaveStorage() = default;
    // The player's profile storage can take a save (the file service's answer by default).
    virtual bool IsReady();
    virtual void BeginSave() {}  // a save is starting: the file devices hold other work back
    // Whose slots these are (the selected profile); the writer reads the slots again when it changes.
    virtual uint64_t GetOwner() { return 0; }
    // Starts a new copy of the slot with its description and sequence number; nothing is visible yet.
    virtual bool OpenContainer(const char* slotName, const wchar_t* description, uint32_t sequence) = 0;
    virtual bool WriteFile(const char* fileName, const uint8_t* data, uint32_t size) = 0;
    // Makes the new copy the slot in one step. Files of the previous slot that were not written again
    // are carried over. False leaves the previous slot whole.
    virtual bool CommitContainer() = 0;
    // Ends the container; a copy that was not committed is dropped.
    virtual void ReleaseContainer() = 0;
    // Reads a slot's record and checks its files; true when the slot is whole.
    virtual bool ReadSlotInfo(const char* slotName, GSaveSlotInfo& out) = 0;
};

// Whether sequence a comes after b, counting around the wrap: the one comparison of save counters
// and sequence numbers (the writer's newest slot, the loader's newest save).
bool GSaveSequenceAfter(uint32_t a, uint32_t b);

// The slot a writer continues from: the newest whole one of the two, or none.
struct GSaveNewestSlot {
    const char* slotName = nullptr;  // null when neither slot is whole
    uint32_t sequence = 0;
};
GSaveNewestSlot GSaveFindNewestSlot(GSaveStorage& storage, const char* first, const char* second);
