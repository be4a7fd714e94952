#pragma once
// A named counting event: each Signal lets one Wait through; the count stops at 32767.

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "qvSys/qvSysMutex.h"

constexpr int32_t kEventMaxCount = 0x7FFF;  // the semaphore's maximum count

class qvSysEvent {
public:
    explicit qvSysEvent(const char* name = nullptr);  // initialised: Signal and Wait work at once
    virtual ~qvSysEvent();
    qvSysEvent(const qvSysEvent&) = delete;
    qvSysEvent& operator=(const qvSysEvent&) = delete;

    virtual void Init(const char* name);  // once per object
    virtual void Close();
    bool Wait();
    bool WaitFor(uint32_t milliseconds);  // false on time-out or without a handle
    bool Signal();                        // false without a handle or at the maximum count
    // An auto-reset event: signals before a wait let one wait through, not one each.
    void SetAutoReset(bool on) { autoReset = on; }

    const char* GetName() const { return name; }
    bool IsOpen() const;

private:
    mutable std::mutex lock;
    std::condition_variable cond;
    int32_t count = 0;
    bool open = false;  // the semaphore "handle"
    char name[kSysNameSize] = {};
    uint32_t word = 0;
    bool initialised = false;
    bool terminated = false;
    bool autoReset = false;
};
