/*
 * Tracks the owner, nesting and held time on top of a std::recursive_mutex. Lock and TryLock both
 * go through Acquired once the section is taken, and Unlock undoes that bookkeeping while it still
 * holds the section. The destructor takes the object off the registry's list.
 */
#include "qvSys/qvSysMutex.h"

#include <cstring>

#include "qvSys/qvSysRegistry.h"
#include "qvSys/qvSysTime.h"

void qvSysCopyName(char (&field)[kSysNameSize], const char* name, const char* defaultName) {
    memset(field, 0, sizeof field);
    // The copy stops one byte short of the field, so the last zero from memset ends a name of 32
    // or more characters.
    strncpy(field, name ? name : defaultName, kSysNameSize - 1);
}

qvSysMutex::qvSysMutex(const char* name_) {
    Init(name_);
    owner = 0;
}

qvSysMutex::~qvSysMutex() { qvSysRegistry::RemoveMutex(this); }

void qvSysMutex::Init(const char* name_) {
    if (initialised) {
        return;
    }
    initialised = true;
    locked = false;
    lockCount.store(0, std::memory_order_relaxed);
    totalHeldTime = 0.0f;
    lockStartTime = 0.0f;
    qvSysCopyName(name, name_, "UNAMED MUTEX");
    owner = 0;
}

// Runs with the section held. A nested lock only counts: the held time runs from the outermost lock.
void qvSysMutex::Acquired() {
    lockCount.fetch_add(1, std::memory_order_relaxed);
    if (depth++ > 0) {
        return;
    }
    locked = true;
    owner.store(qvSysCurrentThreadId(), std::memory_order_relaxed);
    lockStartTime = qvSysGetTime();
}

void qvSysMutex::Lock() {
    section.lock();
    Acquired();
}

bool qvSysMutex::TryLock() {
    if (!section.try_lock()) {
        return false;
    }
    Acquired();
    return true;
}

void qvSysMutex::Unlock() {
    // A thread can find its own id here only if it stored it, so the check works without the
    // section.
    if (owner.load(std::memory_order_relaxed) != qvSysCurrentThreadId()) {
        return;
    }
    if (--depth == 0) {
        totalHeldTime += qvSysGetTime() - lockStartTime;
        lockStartTime = 0.0f;
        owner.store(0, std::memory_order_relaxed);
        locked = false;
    }
    // Released last, as the next owner writes the same plain fields.
    section.unlock();
}

void qvSysMutex::SetName(const char* name_) { qvSysCopyName(name, name_, "UNAMED MUTEX"); }

void qvSysMutex::Term() { terminated = true; }
