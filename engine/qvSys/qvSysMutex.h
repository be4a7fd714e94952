#pragma once
// A named recursive mutex that counts its locks and the time it is held.

#include <atomic>
#include <cstdint>
#include <mutex>

constexpr int kSysNameSize = 32;  // names keep at most 31 characters

class qvSysMutex {
public:
    explicit qvSysMutex(const char* name = nullptr);
    virtual ~qvSysMutex();  // leaves the registry when still listed there
    qvSysMutex(const qvSysMutex&) = delete;
    qvSysMutex& operator=(const qvSysMutex&) = delete;

    void Init(const char* name);  // once per object
    // The owner may lock again; each lock needs its unlock. Only the outermost pair is timed.
    void Lock();
    void Unlock();  // ignored when the calling thread does not hold the mutex
    bool TryLock();
    void SetName(const char* name);
    void Term();

    bool IsLocked() const { return locked; }
    const char* GetName() const { return name; }
    // Read by other threads (the mutex dump) while the owner counts: a relaxed statistic.
    int32_t GetLockCount() const { return lockCount.load(std::memory_order_relaxed); }
    float GetTotalHeldTime() const { return totalHeldTime; }
    uint32_t GetOwner() const { return owner.load(std::memory_order_relaxed); }

    qvSysMutex* registryPrev = nullptr;
    qvSysMutex* registryNext = nullptr;

private:
    void Acquired();

    std::recursive_mutex section;
    bool locked = false;
    char name[kSysNameSize] = {};
    std::atomic<int32_t> lockCount{0};
    float totalHeldTime = 0.0f;
    float lockStartTime = 0.0f;
    bool initialised = false;
    bool terminated = false;
    std::atomic<uint32_t> owner{0};
    int32_t depth = 0;  // nested locks of the owner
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

// Holds a mutex for its scope when there is one (null: nothing to hold).
class qvSysOptionalLock {
public:
    explicit qvSysOptionalLock(qvSysMutex* m) : mutex(m) {
        if (mutex) {
            mutex->Lock();
        }
    }
    ~qvSysOptionalLock() {
        if (mutex) {
            mutex->Unlock();
        }
    }
    qvSysOptionalLock(const qvSysOptionalLock&) = delete;
    qvSysOptionalLock& operator=(const qvSysOptionalLock&) = delete;

private:
    qvSysMutex* mutex;
};

// Copies a name into a 32-byte field, keeping at most 31 characters, or the class's default name.
void qvSysCopyName(char (&field)[kSysNameSize], const char* name, const char* defaultName);
