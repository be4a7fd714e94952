#include "qvSys/qvSysThread.h"

#include <cstring>

#include "qvSys/qvSysRegistry.h"
#include "qvSys/qvSysTime.h"

qvSysThread::qvSysThread(const char* name_) { qvSysCopyName(name, name_, "UNAMED THREAD"); }

qvSysThread::~qvSysThread() {
    Kill();
    qvSysRegistry::RemoveThread(this);
}

void* qvSysThread::Trampoline(void* raw) {
    auto* self = static_cast<qvSysThread*>(raw);
    pthread_mutex_lock(&self->gate);
    self->id = qvSysCurrentThreadId();
    self->idKnown = true;
    pthread_cond_broadcast(&self->gateCond);
    while (self->suspended) {
        pthread_cond_wait(&self->gateCond, &self->gate);
    }
    // A thread killed before it was ever resumed ends without running its entry.
    const bool cancelled = self->cancelled;
    pthread_mutex_unlock(&self->gate);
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
    entry = entry_;
    parameter = parameter_;
    suspended = suspended_;
    cancelled = false;
    idKnown = false;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stackSize < kThreadStackFloor ? kThreadStackFloor : stackSize);
    const int rc = pthread_create(&handle, &attr, &Trampoline, this);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        return false;
    }
    started = true;
    char shortName[16];
    strncpy(shortName, name, sizeof shortName - 1);
    shortName[sizeof shortName - 1] = '\0';
    pthread_setname_np(handle, shortName);

    // The id is known once the thread has begun, as with a created thread's id.
    pthread_mutex_lock(&gate);
    while (!idKnown) {
        pthread_cond_wait(&gateCond, &gate);
    }
    pthread_mutex_unlock(&gate);
    return true;
}

void qvSysThread::Resume() {
    pthread_mutex_lock(&gate);
    suspended = false;
    pthread_cond_broadcast(&gateCond);
    pthread_mutex_unlock(&gate);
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

bool qvSysThread::IsCurrentThread() const { return started && pthread_equal(handle, pthread_self()); }

bool qvSysThread::Kill() {
    if (!started) {
        return false;
    }
    pthread_mutex_lock(&gate);
    cancelled = suspended;
    suspended = false;
    pthread_cond_broadcast(&gateCond);
    pthread_mutex_unlock(&gate);
    if (!IsCurrentThread()) {
        pthread_join(handle, nullptr);
    } else {
        pthread_detach(handle);
    }
    started = false;
    id = 0;
    return true;
}
