#pragma once
// The file object every file component uses for one file at a time: open, read, write, seek, size,
// existence, delete, listing. Paths go through the device layer (the default) or are taken as native
// paths; a storage item binding puts a per-profile folder in front of every path.

#include <cstdint>

#include "qvFile/qvFileDevice.h"
#include "qvFile/qvFileSystem.h"

constexpr int kFileStorageRootSize = 512;  // the storage root: 511 characters and a zero
constexpr int kFileItemNameSize = 16;      // storage item names: 15 characters and a zero
constexpr int kFileItemFolderSize = 516;
constexpr int kFilePackNameSize = 48;      // a content pack's folder name: 47 characters and a zero
constexpr int kFileCreatePathMax = 509;    // the longest path qvFileCreatePath takes
constexpr int32_t kFileNoDevice = 255;     // device number of a storage-item record not filled yet

enum qvFileStorageKind : int32_t {
    QV_STORAGE_ROOT = 0,
    QV_STORAGE_PUBLISHER = 1,
    QV_STORAGE_MARKETPLACE = 2,
    QV_STORAGE_INVALID = 3,
    QV_STORAGE_SAVEGAME = 4,
};

// Where the inflated chunks of a ZC stream go, one chunk at a time.
class qvFileZCSink {
public:
    virtual ~qvFileZCSink() = default;
    virtual bool Begin(uint32_t total) { return true; }  // the stream's stated total; false refuses it
    // Where the chunk after `running` bytes may inflate in place (room for a whole chunk), or null.
    virtual uint8_t* Place(uint32_t running) { return nullptr; }
    virtual bool Take(const uint8_t* bytes, uint32_t count) = 0;  // false ends the load as failed
};

struct qvFileEntryRecord {
    char name[kFilePathSize] = {};
    char shortName[kFilePathSize] = {};  // empty: names here have no 8.3 form
    uint32_t size = 0;
    uint8_t folder = 0;
    qvFileDateTime created;
    qvFileDateTime written;
};

// One folder found by ListStorageItems (a content pack of the marketplace kind).
struct qvFileStorageItemRecord {
    uint8_t valid = 0;
    int32_t deviceNumber = kFileNoDevice;
    int32_t kind = 0;
    uint8_t reserved[256] = {};
    char folderName[kFilePackNameSize] = {};
};

class qvFileDirectAccess {
public:
    qvFileDirectAccess() = default;
    virtual ~qvFileDirectAccess();  // the file must be closed before
    qvFileDirectAccess(const qvFileDirectAccess&) = delete;
    qvFileDirectAccess& operator=(const qvFileDirectAccess&) = delete;

    // Read-only opens an existing file; with write the file is created or emptied.
    bool Open(const char* path, bool read, bool write);
    uint32_t Read(void* buffer, uint32_t count);         // bytes transferred, 0 on failure
    // The same from `offset` bytes into the file, leaving the file position where it was.
    uint32_t ReadAt(void* buffer, uint32_t count, uint32_t offset);
    uint32_t Write(const void* buffer, uint32_t count);
    bool Seek(uint32_t offset, bool fromEnd);            // from the start, or offset bytes before the end
    uint32_t Tell();
    uint32_t GetSize();
    bool Exists(const char* path);
    bool Delete(const char* path);
    bool Close();
    bool IsOpen() const { return handle >= 0; }

    const qvFileEntryRecord* FindFirst(const char* pattern);
    const qvFileEntryRecord* FindNext();
    void FindClose();

    bool SetStorageItem(uint64_t profileId, int32_t kind, const char* itemName, const char* deviceName = nullptr);
    bool ClearStorageItem();
    bool IsBound() const { return bound != 0; }

    // True when at least one byte was read.
    bool ReadFileAt(const char* path, void* buffer, uint32_t count, uint32_t offset, uint32_t* outSize);
    // Inflates a ZC stream at an offset of a file into the destination (at most capacity bytes).
    bool LoadzCompressFileInMem(const char* path, void* destination, uint32_t capacity, uint32_t offset,
                                uint32_t* outSize);
    // The same load with each inflated chunk handed to a sink, for readers that grow their output.
    bool InflatezCompressFile(const char* path, uint32_t offset, qvFileZCSink& sink, uint32_t* outSize);
    bool ListStorageItems(uint64_t profileId, int32_t deviceNumber, int32_t kind, const char* prefix,
                          const char* suffix, int32_t maximum, qvFileStorageItemRecord* records, int32_t* outCount);
    bool DeleteProfileStorage(uint64_t profileId, int32_t kind);

    void SetUseDevicePaths(bool on) { useDevicePaths = on ? 1 : 0; }
    bool UsesDevicePaths() const { return useDevicePaths != 0; }
    const char* GetItemFolder() const { return itemFolder; }

    char resolvedPath[kFilePathSize] = {};
    char nativePath[kFilePathSize] = {};
    char kindFolder[kFilePathSize] = {};
    char itemName[kFileItemNameSize] = {};
    char itemFolder[kFileItemFolderSize] = {};
    uint64_t profileId = 0;
    uint8_t bound = 0;
    int handle = -1;
    uint8_t useDevicePaths = 1;
    qvFileEntryRecord entry;
    qvFileSystemFinder listing;

private:
    // The real path of a name under the object's rules: device paths or native, then the item folder.
    bool SystemPathOf(const char* path, char (&out)[kFileSystemPathSize]);
    bool BuildItemFolder();
    const qvFileEntryRecord* FillEntry();
};

// Creates every missing folder of a path (at most 509 characters; a separator is added at its end).
bool qvFileCreatePath(const char* path);
// The storage root always ends with "/", ":" or "\" ("\" is added otherwise).
void qvFileSetStorageRoot(const char* folder);
const char* qvFileGetStorageRoot();
// The storage root followed by the kind's folder name; false for kind 3 and kinds above 4.
bool qvFileBuildKindFolder(int32_t kind, char (&out)[kFilePathSize]);
// Removes a folder with everything in it (native path).
bool qvFileRemoveTree(const char* path);
// A name that stays one entry of its folder wherever it is put into a path: not empty, not ".", no
// path separator, no "..", no drive or device prefix (no ":"), no byte below 0x20. Profile names and
// storage item names follow this one rule.
bool qvFileIsPlainName(const char* name);
// Whether a path built on the storage root stays under it: it begins with the root and none of the
// segments after it is "..", empty of meaning ("." is allowed) or a drive prefix. Logged when it does not.
bool qvFileStaysUnderStorageRoot(const char* path);
