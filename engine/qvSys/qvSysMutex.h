#pragma once
// A named recursive mutex that counts its locks and the time it is held.

#include <cstdint>
#include <mutex>

constexpr int kSysNameSize = 32;  // names keep at most 31 characters

class qvSysMutex {
public:
    explicit qvSysMutex(const char* name = nullptr);
    virtual ~qvSysMutex();
    qvSysMutex(const qvSysMutex&) = delete;
    qvSysMutex& operator=(const qvSysMutex&) = delete;

    void Init(const char* name);  // once per object
    void Lock();
    void Unlock();
    bool TryLock();
    void SetName(const char* name);
    void Term();

    bool IsLocked() const { return locked; }
    const char* GetName() const { return name; }
    int32_t GetLockCount() const { return lockCount; }
    float GetTotalHeldTime() const { return totalHeldTime; }
    uint32_t GetOwner() const { return owner; }

    qvSysMutex* registryPrev = nullptr;
    qvSysMutex* registryNext = nullptr;

private:
    std::recursive_mutex section;
    bool locked = false;
    char name[kSysNameSize] = {};
    int32_t lockCount = 0;
    float totalHeldTime = 0.0f;
    float lockStartTime = 0.0f;
    bool initialised = false;
    bool terminated = false;
    uint32_t owner = 0;
};

// Holds a qvSysMutex for the life of a scope.
class qvSysMutexLock {
public:
    explicit qvSysMutexLock(qvSysMutex& m) : mutex(m) { mutex.Lock(); }
    ~qvSysMutexLock() { mutex.Unlock(); }
    qvSysMutexLock(const qvSysMutexLock&) = delete;
    qvSysMutexLock& operator=(const qvSysMutexLock&) = delete;

private:
    qvSysMutex& mutex;
};

// Copies a name into a 32-byte field, keeping at most 31 characters, or the class's default name.
void qvSysCopyName(char (&field)[kSysNameSize], const char* name, const char* defaultName);
