/*
 * Runs an entry function on a POSIX thread, with a handshake at its start and end. Start creates
 * the thread and waits until Trampoline has published its id; Trampoline then waits until the
 * thread is not suspended. Resume ends that wait, and so does Kill, which marks a still suspended
 * thread as cancelled before joining it. Once the thread exists, both sides use these flags under
 * the gate.
 */
#include "qvSys/qvSysThread.h"

#include <pthread.h>

#include <cstring>

#include "qvSys/qvSysRegistry.h"
#include "qvSys/qvSysTime.h"

namespace {

static_assert(sizeof(pthread_t) <= sizeof(uint64_t), "a thread handle fits the opaque field");

pthread_t NativeOf(uint64_t handle) {
    pthread_t native{};
    memcpy(&native, &handle, sizeof native);
    return native;
}

uint64_t OpaqueOf(pthread_t native) {
    // Zeroed first, so that the bytes a smaller pthread_t does not fill are defined.
    uint64_t handle = 0;
    memcpy(&handle, &native, sizeof native);
    return handle;
}

}  // namespace

qvSysThread::qvSysThread(const char* name_) { qvSysCopyName(name, name_, "UNAMED THREAD"); }

qvSysThread::~qvSysThread() {
    Kill();
    qvSysRegistry::RemoveThread(this);
}

void* qvSysThread::Trampoline(void* raw) {
    auto* self = static_cast<qvSysThread*>(raw);
    // Named by itself before anything else runs on it: its entry may read its own name at once.
    char shortName[16];
    // Linux accepts at most 15 characters and the zero as a thread name and refuses longer ones,
    // so the name is cut.
    strncpy(shortName, self->name, sizeof shortName - 1);
    shortName[sizeof shortName - 1] = '\0';
    pthread_setname_np(pthread_self(), shortName);
    std::unique_lock<std::mutex> lock(self->gate);
    self->id = qvSysCurrentThreadId();
    self->idKnown = true;
    self->gateCond.notify_all();
    self->gateCond.wait(lock, [self] { return !self->suspended; });
    // A thread killed before it was ever resumed ends without running its entry.
    const bool cancelled = self->cancelled;
    // Released before the entry runs, or Start, Resume and Kill would block on the gate until the
    // entry returned.
    lock.unlock();
    if (!cancelled) {
        self->entry(self->parameter);
    }
    return nullptr;
}

bool qvSysThread::Start(Entry entry_, void* parameter_, uint32_t stackSize_, bool suspended_) {
    if (started || !entry_) {
        return false;
    }
    if (stackSize_ != 0) {
        stackSize = stackSize_;
    }
    // These fields are set before pthread_create because the new thread reads them as soon as it
    // runs.
    entry = entry_;
    parameter = parameter_;
    suspended = suspended_;
    cancelled = false;
    idKnown = false;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // The default of 12288 bytes is raised to 262144 here, while GetStackSize still reports 12288.
    pthread_attr_setstacksize(&attr, stackSize < kThreadStackFloor ? kThreadStackFloor : stackSize);
    pthread_t native{};
    const int rc = pthread_create(&native, &attr, &Trampoline, this);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        return false;
    }
    handle = OpaqueOf(native);
    started = true;

    // The id is known once the thread has begun, as with a created thread's id.
    std::unique_lock<std::mutex> lock(gate);
    gateCond.wait(lock, [this] { return idKnown; });
    return true;
}

void qvSysThread::Resume() {
    std::lock_guard<std::mutex> lock(gate);
    suspended = false;
    gateCond.notify_all();
}

bool qvSysThread::SetPriority(int32_t kind) {
    if (!started) {
        return false;
    }
    if (kind < QV_THREAD_HIGHEST || kind > QV_THREAD_TIME_CRITICAL) {
        return kind != 0;
    }
    // Priorities are best effort: raising one needs privileges a player does not have.
    priority = kind;
    return true;
}

bool qvSysThread::SetProcessor(int32_t) { return false; }

bool qvSysThread::IsCurrentThread() const { return started && pthread_equal(NativeOf(handle), pthread_self()); }

bool qvSysThread::Kill() {
    if (!started) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(gate);
        // After a Resume this is false, so the entry still runs even if Kill gets here before the
        // thread wakes.
        cancelled = suspended;
        suspended = false;
        gateCond.notify_all();
    }
    // A thread cannot join itself, so one that kills itself is detached and the system reclaims it
    // when it ends.
    if (!IsCurrentThread()) {
        pthread_join(NativeOf(handle), nullptr);
    } else {
        pthread_detach(NativeOf(handle));
    }
    started = false;
    id = 0;
    return true;
}
