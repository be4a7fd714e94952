#pragma once
// The player profiles of this machine: at most 32 names, the selected one, and the current one that is
// remembered across runs in "ProfileList.dat" of the save-game storage folder.
//
// "ProfileList.dat" (little-endian): for each profile a 16-bit name length (1 to 31) and the name
// without terminator; the end marker 0xFFFF; the current profile id as two 32-bit words, low first.

#include <cstdint>

constexpr int kProfileCapacity = 32;      // profiles on one machine
constexpr int kProfileNameSize = 32;      // a name: 31 characters and a zero
constexpr uint16_t kProfileListEnd = 0xFFFF;
constexpr const char* kProfileListFileName = "ProfileList.dat";

// A profile's id: the low 16 bits of the CRC-32 of its name, high word 0.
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
    virtual uint64_t GetIdOfName(const char* name) { return qvFileProfileId(name); }
    virtual void GetSelectedFolder(char* buffer, int size);
    virtual void Update() {}
    virtual bool LoadList();
    virtual void Term() {}

    int GetSelectedIndex() const { return selectedIndex; }
    bool WriteList();
    void Clear();  // an empty list, nothing selected

private:
    int IndexOfName(const char* name) const;  // without regard to case; -1 when absent
    static void ListPath(char* out, int size);

    char names[kProfileCapacity][kProfileNameSize] = {};
    int count = 0;
    uint64_t selectedId = 0;
    int selectedIndex = -1;
    char selectedName[kProfileNameSize] = {};
    uint64_t currentId = 0;
};

qvFileProfileManager* qvFileGetProfileManager();
