#pragma once
// The storage device that holds the save items. On this platform it is the per-user folder: always
// present, never makes room on request, and reports no limit to its free space.

#include <cstdint>

constexpr uint32_t kFileStorageFreeSpace = 0xFFFFFFFFu;  // what the per-user folder reports as free

class qvFileStorageDevice {
public:
    virtual ~qvFileStorageDevice() = default;
    virtual bool AskForRoom(uint64_t bytes) { return false; }
    virtual bool IsPresent() { return true; }
    virtual bool IsBusy() { return busy != 0; }
    virtual void Update() {}
    // The save query the device is serving, as the device recorded it.
    virtual const void* GetCurrentQuery() { return currentQuery; }

    uint8_t busy = 0;
    const void* currentQuery = nullptr;
};
