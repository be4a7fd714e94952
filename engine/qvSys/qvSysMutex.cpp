#include "qvSys/qvSysMutex.h"

#include <cstring>

#include "qvSys/qvSysTime.h"

void qvSysCopyName(char (&field)[kSysNameSize], const char* name, const char* defaultName) {
    memset(field, 0, sizeof field);
    strncpy(field, name ? name : defaultName, kSysNameSize - 1);
}

qvSysMutex::qvSysMutex(const char* name_) {
    Init(name_);
    owner = 0;
}

qvSysMutex::~qvSysMutex() = default;

void qvSysMutex::Init(const char* name_) {
    if (initialised) {
        return;
    }
    initialised = true;
    locked = false;
    lockCount = 0;
    totalHeldTime = 0.0f;
    lockStartTime = 0.0f;
    qvSysCopyName(name, name_, "UNAMED MUTEX");
    owner = 0;
}

void qvSysMutex::Lock() {
    section.lock();
    locked = true;
    ++lockCount;
    owner = qvSysCurrentThreadId();
    lockStartTime = qvSysGetTime();
}

bool qvSysMutex::TryLock() {
    if (!section.try_lock()) {
        return false;
    }
    locked = true;
    ++lockCount;
    owner = qvSysCurrentThreadId();
    lockStartTime = qvSysGetTime();
    return true;
}

void qvSysMutex::Unlock() {
    totalHeldTime += qvSysGetTime() - lockStartTime;
    lockStartTime = 0.0f;
    owner = 0;
    locked = false;
    section.unlock();
}

void qvSysMutex::SetName(const char* name_) { qvSysCopyName(name, name_, "UNAMED MUTEX"); }

void qvSysMutex::Term() { terminated = true; }
