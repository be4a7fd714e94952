#pragma once
// The player profiles of this machine: at most 32 names, the selected one, and the current one that is
// remembered across runs in "ProfileList.dat" of the save-game storage folder.
//
// "ProfileList.dat" (little-endian): for each profile a 16-bit name length (1 to 31) and the name
// without terminator; the end marker 0xFFFF; the current profile id as two 32-bit words, low first.
// The list is replaced as a whole: written beside it, flushed, then renamed over it. A list that does
// not decode is completed with the profile folders found in the save-game folder.
//
// Ids never share a folder: a profile takes the id of its name, or the next free one when a profile
// before it in the list has that id. The list's order thus keeps the ids; the current id written is
// the one its profile gets when the list is read again.

#include <cstdint>

constexpr int kProfileCapacity = 32;      // profiles on one machine
constexpr int kProfileNameSize = 32;      // a name: 31 characters and a zero
constexpr uint16_t kProfileListEnd = 0xFFFF;
constexpr const char* kProfileListFileName = "ProfileList.dat";
constexpr const char* kProfileListNewSuffix = ".new";  // the next list, before it replaces the list
constexpr uint64_t kProfileIdMask = 0xFFFF;

// The steps of a list rewrite that touch the storage, as the write hook sees them.
enum qvFileListStep : int32_t {
    LIST_STEP_OPEN = 0,
    LIST_STEP_WRITE = 1,
    LIST_STEP_SYNC = 2,    // the new list is flushed to the disc
    LIST_STEP_CLOSE = 3,
    LIST_STEP_RENAME = 4,  // the new list replaces the old one
    LIST_STEP_SYNC_FOLDER = 5,
};
// Called before each step; false makes the step fail as the system would.
using qvFileListHook = bool (*)(qvFileListStep step);

// The id of a name: the low 16 bits of the CRC-32 of its name, high word 0. A listed profile has it
// unless a profile before it took it (GetIdOfName).
uint64_t qvFileProfileId(const char* name);

class qvFileProfileManager {
public:
    virtual ~qvFileProfileManager() = default;
    virtual void Select(uint64_t id);
    virtual uint64_t GetSelectedId() { return selectedId; }
    virtual const char* GetSelectedName() { return selectedName; }
    virtual bool SetCurrent(uint64_t id);
    virtual uint64_t GetCurrentId() { return currentId; }
    // Files named after their storage item of the selected profile (save-game kind).
    virtual bool WriteSaveFile(const char* name, const void* data, uint32_t size);
    virtual bool ReadSaveFile(const char* name, void* buffer, uint32_t capacity, uint32_t* outSize);
    virtual int GetCount() { return count; }
    virtual const char* GetName(int index);
    virtual const char* GetNameOfId(uint64_t id);
    virtual bool Add(const char* name);
    virtual bool Rename(const char* oldName, const char* newName);
    virtual bool Delete(const char* name);
    // A listed name's id (without regard to case); for another name, the id Add would give it.
    virtual uint64_t GetIdOfName(const char* name);
    virtual void GetSelectedFolder(char* buffer, int size);
    virtual void Update() {}
    virtual bool LoadList();
    virtual void Term() {}

    int GetSelectedIndex() const { return selectedIndex; }
    bool WriteList();
    void Clear();  // an empty list, nothing selected
    // Tests inject failures (or kills) at every step of a list rewrite; null removes the hook.
    static void SetWriteHook(qvFileListHook hook);

private:
    int IndexOfName(const char* name) const;  // without regard to case; -1 when absent
    int IndexOfId(uint64_t id) const;         // the first profile with that id; -1 when none
    // The id of the name, stepped past the ids of the listed profiles (but the one at `except`).
    uint64_t FreeId(const char* name, int except) const;
    // The id the profile at `index` gets when the list is read again.
    uint64_t IdOnReading(int index) const;
    // Add's checks, then the name is appended with its id; refusals are logged.
    bool Append(const char* name, const char* where);
    // The profile folders of the save-game folder, appended after the names a damaged list gave.
    void AppendFolders();
    static void ListPath(char* out, int size);

    char names[kProfileCapacity][kProfileNameSize] = {};
    uint64_t ids[kProfileCapacity] = {};
    int count = 0;
    uint64_t selectedId = 0;
    int selectedIndex = -1;
    char selectedName[kProfileNameSize] = {};
    uint64_t currentId = 0;
};

qvFileProfileManager* qvFileGetProfileManager();
