#pragma once
// A named thread with a stack size and a priority kind.
// Threads are stopped cooperatively: the owner asks its thread to end, then Kill waits for it.

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "qvSys/qvSysMutex.h"

constexpr uint32_t kThreadDefaultStack = 12288;
// Stacks are never smaller than this: the C library and the sanitizers need the headroom.
constexpr uint32_t kThreadStackFloor = 256 * 1024;

enum qvSysThreadPriority : int32_t {
    QV_THREAD_HIGHEST = 0,
    QV_THREAD_NORMAL = 1,
    QV_THREAD_IDLE = 2,
    QV_THREAD_TIME_CRITICAL = 3,
};

class qvSysThread {
public:
    using Entry = uint32_t (*)(void* parameter);

    explicit qvSysThread(const char* name = nullptr);
    virtual ~qvSysThread();
    qvSysThread(const qvSysThread&) = delete;
    qvSysThread& operator=(const qvSysThread&) = delete;

    // A non-zero stack size replaces the stored one; a suspended thread waits for Resume.
    bool Start(Entry entry, void* parameter, uint32_t stackSize, bool suspended);
    void Resume();
    bool SetPriority(int32_t kind);
    bool SetProcessor(int32_t number);  // no effect here; answers false
    // Waits for the thread's entry to return, then forgets it; a never-resumed thread ends unrun.
    bool Kill();
    bool IsRunning() const { return started; }
    bool IsCurrentThread() const;

    uint32_t GetId() const { return id; }
    const char* GetName() const { return name; }
    uint32_t GetStackSize() const { return stackSize; }
    int32_t GetPriority() const { return priority; }

    qvSysThread* registryPrev = nullptr;
    qvSysThread* registryNext = nullptr;

private:
    static void* Trampoline(void* self);

    uint32_t id = 0;
    uint64_t handle = 0;  // the system thread, kept opaque to users of this header
    bool started = false;
    uint32_t stackSize = kThreadDefaultStack;
    char name[kSysNameSize] = {};
    int32_t priority = QV_THREAD_NORMAL;
    Entry entry = nullptr;
    void* parameter = nullptr;
    std::mutex gate;
    std::condition_variable gateCond;
    bool suspended = false;
    bool cancelled = false;
    bool idKnown = false;
};
