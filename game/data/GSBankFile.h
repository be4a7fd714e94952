#pragma once
// The holder of one bank loaded through the file service: the image, its reader and an iterator.

#include <cstdint>

#include "qvFile/qvFile.h"

class qvMemHeap;
struct GSFileRequest;
struct GSFileStatus;

class GSBankFile {
public:
    GSBankFile() = default;
    virtual ~GSBankFile();
    GSBankFile(const GSBankFile&) = delete;
    GSBankFile& operator=(const GSBankFile&) = delete;

    virtual void OnOpen() {}  // once, after a successful open

    // True when the holder is open or the image was loaded (the open itself may fail: see openFailed).
    // The boot bank and the file system are asked in the order of the boot-data-first switch.
    bool Load(const char* name, uint8_t* callerBuffer = nullptr, uint32_t callerCapacity = 0);
    // With async the image comes through the file service's loader and is opened by the completion.
    bool LoadAsync(const char* name, qvMemHeap* allocator, bool async);
    // The same into the caller's buffer (which the holder never frees); the load fails when the file
    // does not fit its capacity.
    bool LoadAsyncInto(const char* name, bool async, uint8_t* callerBuffer, uint32_t callerCapacity);
    int Open();  // the bank result code
    void Unload();

    const uint8_t* FindFirst(int32_t kind, int32_t type, uint32_t* outSize);
    const uint8_t* FindNext(int32_t kind, int32_t type, uint32_t* outSize);
    const uint8_t* GetEntryData(int32_t kind, int32_t type, int32_t n, uint32_t* outSize);
    uint32_t GetEntrySize(int32_t kind, int32_t type, int32_t n);
    bool HasEntry(int32_t kind, int32_t type, int32_t n);
    // Into the destination, or into a buffer of the global heap when it is null (the caller frees it).
    uint8_t* CopyEntryData(int32_t kind, int32_t type, int32_t n, uint8_t* destination, uint32_t* outSize);
    // When this holder is not open: copies the other's image into the destination and takes it, not owned.
    bool CopyFrom(const GSBankFile& other, uint8_t* destination);
    const char* GetCurrentName() const { return iterator.GetName(); }
    void SetNamesWanted(bool wanted) { namesWanted = wanted ? 1 : 0; }
    bool IsOpen() const { return opened != 0; }

    static void OnLoaded(GSFileRequest* request, const GSFileStatus* status, int32_t flag);

    uint8_t* data = nullptr;
    qvBank bank;
    uint8_t opened = 0;
    uint32_t size = 0;
    uint8_t notOwned = 0;
    qvMemHeap* allocator = nullptr;
    uint8_t openFailed = 0;
    qvBankEntry iterator;
    uint8_t namesWanted = 1;
    uint8_t loading = 0;  // an asynchronous load of this holder is in the file service's hands

private:
    bool Matches(const qvBankEntry& e, int32_t kind, int32_t type) const { return e.kind == kind && e.type == type; }
    const qvBankEntry* FindNth(int32_t kind, int32_t type, int32_t n, qvBankEntry& record) const;
    const uint8_t* WalkFrom(int32_t kind, int32_t type, uint32_t* outSize);
};
