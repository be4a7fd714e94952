#pragma once
// File devices. A path may begin with a device name in angle brackets ("<PC>") and is resolved into a
// canonical device path, e.g. <PC>C:\GAME\DATA\BOOT\Datas.bnk: device and drive upper case, folders
// upper case each followed by "\", the file name as given. The text after ">" is the native path.
// On top of the devices: a file-information stream and per-file queues of operations.

#include <cstdint>

#include "qvFile/qvFileSystem.h"

constexpr int kFilePathSize = 512;          // canonical and native paths: 511 characters and a zero
constexpr int kFileDeviceNameSize = 32;     // "<PC>" and the names of raw devices
constexpr int kFileDriveSize = 8;           // "C:" and its zero
constexpr int kFileOperationCapacity = 24;  // operations one open file may have queued
constexpr int kFileFolderCacheEntries = 8;  // current folders, one per device and drive

enum qvFileAccessFlags : uint32_t {
    QV_FILE_ACCESS_READ = 1,
    QV_FILE_ACCESS_WRITE = 2,
    QV_FILE_ACCESS_ASYNC = 8,
};

enum qvFileDeviceCaps : uint32_t {
    QV_FILE_DEVICE_CAN_WRITE = 0x02,
    QV_FILE_DEVICE_CAN_ASYNC = 0x20,
};

enum qvFileOperationType : int32_t {
    QV_FILE_OP_NONE = 0,
    QV_FILE_OP_SEEK = 1,  // relative to the file's current position
    QV_FILE_OP_READ = 2,
    QV_FILE_OP_WRITE = 3,
    QV_FILE_OP_CLOSE = 4,
    QV_FILE_OP_OPEN = 5,
};

enum qvFileFindMode : int { QV_FILE_FIND_FIRST = 0, QV_FILE_FIND_NEXT = 1, QV_FILE_FIND_CLOSE = 2 };

// Attribute bits of a file-information record.
enum qvFileAttributeBits : uint32_t {
    QV_FILE_ATTR_READONLY = 0x01,
    QV_FILE_ATTR_HIDDEN = 0x02,
    QV_FILE_ATTR_SYSTEM = 0x04,
    QV_FILE_ATTR_FOLDER = 0x10,
    QV_FILE_ATTR_ARCHIVE = 0x20,
};

class qvFileDevice;
class qvFileDeviceFile;
struct qvFileOperation;

using qvFileOperationCallback = void (*)(qvFileDeviceFile* file, qvFileOperation* operation, bool result);

struct qvFileOperation {
    int32_t type = QV_FILE_OP_NONE;
    qvFileDeviceFile* file = nullptr;
    void* buffer = nullptr;  // read and write
    uint32_t size = 0;       // read and write
    int64_t offset = 0;      // seek
    int32_t priority = 0;
    qvFileOperationCallback callback = nullptr;
};

struct qvFileDateTime {
    uint16_t year = 0;
    uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

inline qvFileDateTime qvFileToDateTime(const qvFileSystemTime& t) {
    qvFileDateTime out;
    out.year = t.year;
    out.month = t.month;
    out.day = t.day;
    out.hour = t.hour;
    out.minute = t.minute;
    out.second = t.second;
    return out;
}

// Filled by a device's Find.
struct qvFileInfo {
    char name[kFilePathSize] = {};  // upper-cased
    uint32_t size = 0;
    qvFileDateTime created;
    qvFileDateTime written;
    uint32_t attributes = 0;
};

// Existence and size of a file, through its device.
class qvFileStream {
public:
    ~qvFileStream() { Close(); }
    bool Open(const char* path);  // true when the file exists; its information is then in `info`
    void Close();
    uint32_t GetSize() const { return info.size; }

    qvFileDevice* device = nullptr;
    qvFileInfo info;
    qvFileSystemFinder finder;
    char path[kFilePathSize] = {};
};

// An open file with its queue of operations. Synchronous files run each call at once; asynchronous
// ones are advanced one step at a time by qvFileLibraryUpdate or qvFileProcessCompletions.
class qvFileDeviceFile {
public:
    qvFileDeviceFile() = default;
    ~qvFileDeviceFile();
    qvFileDeviceFile(const qvFileDeviceFile&) = delete;
    qvFileDeviceFile& operator=(const qvFileDeviceFile&) = delete;

    // Each answers true when queued (asynchronous) or done (synchronous).
    bool Open(const char* path, uint32_t access, int32_t priority, qvFileOperationCallback callback = nullptr);
    bool Seek(int64_t offset, int32_t priority, qvFileOperationCallback callback = nullptr);
    bool Read(void* buffer, uint32_t size, int32_t priority, qvFileOperationCallback callback = nullptr);
    bool Write(const void* buffer, uint32_t size, int32_t priority, qvFileOperationCallback callback = nullptr);
    bool Close(int32_t priority, qvFileOperationCallback callback = nullptr);

    void Step();  // one step of the queue
    bool HasWork() const { return queued > 0; }
    bool IsAsync() const { return (access & QV_FILE_ACCESS_ASYNC) != 0; }

    bool isOpen = false;
    uint32_t access = 0;
    int32_t queued = 0;
    bool lastResult = false;
    int64_t position = 0;
    int32_t handleSlot = -1;
    int32_t failures = 0;   // operations dropped because one before them failed
    bool inProgress = false;
    qvFileDevice* device = nullptr;
    qvFileOperation operations[kFileOperationCapacity];
    char path[kFilePathSize] = {};
    qvFileDeviceFile* pendingPrev = nullptr;
    qvFileDeviceFile* pendingNext = nullptr;
    bool onPendingList = false;

private:
    bool Queue(const qvFileOperation& operation);
    bool Finish();  // a synchronous call: run the queue, answer the last result
    void DropAll();
    void PopFront();
    void ReleaseHandle();  // closes a handle still open and frees its slot
};

// The base of every device; operations it does not support answer false.
class qvFileDevice {
public:
    virtual ~qvFileDevice() = default;
    virtual bool Init() { return false; }
    virtual bool Term() { return true; }
    virtual void SetCurrentDrive(const char* path);
    virtual int GetCurrentDrive(char* destination, int size);
    virtual bool OpenHandle(qvFileDeviceFile& file, const char* nativePath) { return false; }
    virtual bool CloseHandle(qvFileDeviceFile& file) { return false; }
    virtual bool Read(qvFileDeviceFile& file, void* buffer, uint32_t size) { return false; }
    virtual bool Write(qvFileDeviceFile& file, const void* buffer, uint32_t size) { return false; }
    virtual bool Seek(qvFileDeviceFile& file) { return false; }
    qvFileDeviceFile* GetPendingList() const { return pendingHead; }
    void AddPending(qvFileDeviceFile& file);
    void RemovePending(qvFileDeviceFile& file);
    virtual bool SetFileSize(const char* nativePath, uint32_t size) { return false; }
    virtual bool DeleteFile(const char* nativePath) { return false; }
    virtual bool Find(qvFileStream& stream, int mode) { return false; }
    // Answers whether the started operation has completed, and its result.
    virtual bool PollCompletion(qvFileDeviceFile& file, qvFileOperation& operation, bool& result);
    virtual bool MakeFolder(const char* nativePath, bool acceptExisting) { return false; }
    virtual bool SetAttributes(const char* nativePath, uint32_t attributes) { return false; }
    virtual bool FreeSpace(const char* nativePath, uint64_t* bytes, uint64_t* kib) { return false; }
    virtual bool EmptyFolder(const char* nativePath) { return false; }
    virtual bool CheckAccess(uint32_t access) const;

    qvFileDeviceFile* FirstFileWithWork() const;

    char name[kFileDeviceNameSize] = {};
    uint32_t capabilities = 0;
    char currentDrive[kFileDriveSize] = {};
    qvFileDeviceFile* pendingHead = nullptr;
    qvFileDevice* listPrev = nullptr;
    qvFileDevice* listNext = nullptr;
};

// The device list, searched by name without regard to case.
bool qvFileRegisterDevice(qvFileDevice& device);  // false when a device of that name is registered
void qvFileUnregisterDevice(qvFileDevice& device);
qvFileDevice* qvFileFindDevice(const char* name);
qvFileDevice* qvFileFirstDevice();

// Resolves a path into its canonical device path; null (and an empty destination) on failure.
qvFileDevice* qvFileResolvePath(char (&destination)[kFilePathSize], const char* path, bool asFolder);
// The native part of a canonical path: the text after the device name's ">".
const char* qvFileNativePart(const char* canonical);

// Makes a folder current: recorded in the current-folder cache, its device current, its drive the
// device's current drive. The file service calls it with "<pc>".
bool qvFileSetCurrentPath(const char* path);
// The canonical folder path of a path, or an empty text.
void qvFileResolveFolder(char (&destination)[kFilePathSize], const char* path);
bool qvFileDeleteFile(const char* path);
bool qvFileSetFileSize(const char* path, uint32_t size);
bool qvFileMakeFolder(const char* path, bool acceptExisting);

// Records a canonical folder as its drive's current folder (a root clears the drive's entry).
void qvFileRecordCurrentFolder(const char* canonicalFolder);
// Forgets every current folder and makes "<PC>" the current device (library Init and tests).
void qvFileResetCurrentFolders();

// Steps every device's queues until none has work; with a device, until that one has none.
void qvFileProcessCompletions(qvFileDevice* device);
