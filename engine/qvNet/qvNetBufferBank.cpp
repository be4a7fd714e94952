/*
 * Lends out network buffers from a linked list whose memory the bank itself never frees. GetBuffer
 * picks one and gives it a fresh id, FindBuffer finds a lent buffer by that id, and ReleaseBuffer,
 * or Refresh once its lifetime has passed, makes it available again. The bank's mutex guards the
 * list, and a successful FindBuffer returns with it still held: the returned lock object unlocks
 * it when destroyed, so keep that object short-lived.
 */
#include "qvNet/qvNetBufferBank.h"

#include "qvMemMaster/qvMemHeap.h"
#include "qvStore/NetLog.h"
#include "qvSys/qvSysTime.h"

qvNetBuffer::qvNetBuffer(uint32_t capacity_) {
    data = capacity_ > 0 ? static_cast<uint8_t*>(qvMemAlloc(capacity_)) : nullptr;
    // A failed allocation leaves capacity 0, so GetBuffer will not choose this buffer for any
    // request above 0 bytes.
    capacity = data ? capacity_ : 0;
    owned = data != nullptr;
}

qvNetBuffer::qvNetBuffer(uint8_t* data_, uint32_t capacity_) : data(data_), capacity(data_ ? capacity_ : 0) {}

qvNetBuffer::~qvNetBuffer() {
    if (owned) {
        qvMemFree(data);
    }
}

void qvNetBuffer::SetLifetime(uint32_t milliseconds) {
    lifetime = milliseconds;
    expiry = qvSysTickCount() + milliseconds;
}

qvNetBufferLock::~qvNetBufferLock() {
    if (bank) {
        bank->Unlock();
    }
}

qvNetBufferBank::qvNetBufferBank() : qvSysMutex("qvNetBufferBank") {}

qvNetBufferBank& qvNetBufferBank::main() {
    static qvNetBufferBank bank;
    return bank;
}

qvNetBuffer* qvNetBufferBank::GetBuffer(uint32_t size) {
    qvSysMutexLock guard(*this);
    qvNetBuffer* best = nullptr;
    for (qvNetBuffer* b = first; b; b = b->next) {
        // The smallest buffer that fits wins, which saves large ones: a request for 100 bytes
        // takes 128 over 512. On a tie the earlier in the list is kept.
        if (b->available && b->capacity >= size && (!best || b->capacity < best->capacity)) {
            best = b;
        }
    }
    if (best) {
        best->available = false;
        best->id = nextid++;
        if (nextid == 0) {
            nextid = 1;  // 0 names no buffer
        }
    }
    return best;
}

void qvNetBufferBank::Refresh() {
    qvSysMutexLock guard(*this);
    const uint32_t now = qvSysTickCount();
    for (qvNetBuffer* b = first; b; b = b->next) {
        // The signed difference stays right when the tick counter wraps: expiry 0xFFFFFFF0 and now
        // 0x10 give 32, so the buffer has expired. A lifetime of 0 means no timeout.
        if (!b->available && b->lifetime > 0 && static_cast<int32_t>(now - b->expiry) > 0) {
            b->available = true;
            NetLogPrintf("qvNetBufferBank::main.Refresh() => qvNetBuffer ID=%d TimedOut , now available", static_cast<int>(b->id));
        }
    }
}

void qvNetBufferBank::AddBuffer(qvNetBuffer* buffer) {
    if (!buffer) {
        return;
    }
    qvSysMutexLock guard(*this);
    // Linking a buffer twice would overwrite its links and break the list, so a repeated add is
    // ignored.
    for (qvNetBuffer* b = first; b; b = b->next) {
        if (b == buffer) {
            return;
        }
    }
    buffer->prev = last;
    buffer->next = nullptr;
    (last ? last->next : first) = buffer;
    last = buffer;
    ++count;
}

void qvNetBufferBank::RemoveBuffer(qvNetBuffer* buffer) {
    qvSysMutexLock guard(*this);
    for (qvNetBuffer* b = first; b; b = b->next) {
        if (b == buffer) {
            (b->prev ? b->prev->next : first) = b->next;
            (b->next ? b->next->prev : last) = b->prev;
            b->prev = nullptr;
            b->next = nullptr;
            --count;
            return;
        }
    }
}

qvNetBufferLock qvNetBufferBank::FindBuffer(uint32_t id) {
    Lock();
    for (qvNetBuffer* b = first; b; b = b->next) {
        if (!b->available && b->id == id) {
            return qvNetBufferLock(this, b);
        }
    }
    // A miss must unlock here, because a lock object without a bank releases nothing.
    Unlock();
    return qvNetBufferLock(nullptr, nullptr);
}

bool qvNetBufferBank::ReleaseBuffer(uint32_t id) {
    qvNetBufferLock found = FindBuffer(id);
    if (!found) {
        return false;
    }
    found->available = true;
    return true;
}

void qvNetBufferBank::Clear() {
    qvSysMutexLock guard(*this);
    // Clears each buffer's links as it goes, so the buffer can be added to a list again.
    while (first) {
        qvNetBuffer* b = first;
        first = b->next;
        b->prev = nullptr;
        b->next = nullptr;
    }
    last = nullptr;
    count = 0;
    nextid = 1;
}
