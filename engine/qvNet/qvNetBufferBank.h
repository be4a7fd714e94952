#pragma once
// Net buffers: numbered blocks of memory that one side offers and the other fetches in chunks. The
// process-wide bank holds the buffers of both roles; it is also the mutex that guards them.

#include <cstdint>

#include "qvSys/qvSysMutex.h"

class qvNetBuffer {
public:
    qvNetBuffer() = default;
    explicit qvNetBuffer(uint32_t capacity);  // an owned block from the engine heap (none on failure)
    qvNetBuffer(uint8_t* data, uint32_t capacity);  // the caller's block
    ~qvNetBuffer();
    qvNetBuffer(const qvNetBuffer&) = delete;
    qvNetBuffer& operator=(const qvNetBuffer&) = delete;

    void SetLifetime(uint32_t milliseconds);  // 0: never reclaimed

    uint32_t id = 0;
    uint32_t expiry = 0;
    uint32_t lifetime = 0;
    bool available = true;
    bool owned = false;
    qvNetBuffer* prev = nullptr;
    qvNetBuffer* next = nullptr;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t capacity = 0;
};

class qvNetBufferBank;

// The bank's lock held over one found buffer; released when the guard goes.
class qvNetBufferLock {
public:
    qvNetBufferLock(qvNetBufferBank* bank, qvNetBuffer* buffer) : bank(bank), buffer(buffer) {}
    ~qvNetBufferLock();
    qvNetBufferLock(qvNetBufferLock&& other) noexcept : bank(other.bank), buffer(other.buffer) {
        other.bank = nullptr;
        other.buffer = nullptr;
    }
    qvNetBufferLock(const qvNetBufferLock&) = delete;
    qvNetBufferLock& operator=(const qvNetBufferLock&) = delete;
    qvNetBufferLock& operator=(qvNetBufferLock&&) = delete;

    explicit operator bool() const { return buffer != nullptr; }
    qvNetBuffer* operator->() const { return buffer; }
    qvNetBuffer* get() const { return buffer; }

private:
    qvNetBufferBank* bank;
    qvNetBuffer* buffer;
};

class qvNetBufferBank : public qvSysMutex {
public:
    qvNetBufferBank();
    static qvNetBufferBank& main();

    // The smallest available buffer that holds `size` (the first among equals), numbered and in use.
    qvNetBuffer* GetBuffer(uint32_t size);
    // Buffers in use whose lifetime ran out become available again.
    void Refresh();
    void AddBuffer(qvNetBuffer* buffer);
    void RemoveBuffer(qvNetBuffer* buffer);
    // The buffer in use with that id, the lock held until the guard goes; an empty guard otherwise.
    qvNetBufferLock FindBuffer(uint32_t id);
    // Puts a buffer in use back (its acknowledgement came); false when none has the id.
    bool ReleaseBuffer(uint32_t id);
    void Clear();  // forgets every buffer (their owners free them)
    int Count() const { return count; }

    uint32_t nextid = 1;

private:
    qvNetBuffer* first = nullptr;
    qvNetBuffer* last = nullptr;
    int count = 0;
};
