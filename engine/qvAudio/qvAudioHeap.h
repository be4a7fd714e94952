#pragma once
// The audio engine's private heap: every node, source, buffer and decoder of the engine lives in it.
// The host hands it one block of memory before the engine starts; blocks are taken first fit in units
// of 128 bytes and merged with their free neighbours when given back. A fixed table of 8000 records
// describes the blocks by 32-bit offsets from the heap's start. The heap lock is its own, taken inside
// the engine's graph lock and never the other way round.

#include <cstddef>
#include <cstdint>

constexpr uint32_t kAudioHeapUnit = 128;       // every block is a multiple of it
constexpr int32_t kAudioHeapRecords = 8000;    // block records: free and used blocks together

enum qvAudioHeapState : uint32_t { kAudioHeapEmpty = 0, kAudioHeapFree = 1, kAudioHeapUsed = 2 };

struct qvAudioHeapRecord {
    uint32_t start;  // offset from the heap's first aligned byte
    uint32_t size;
    uint32_t state;  // qvAudioHeapState
};

// Takes over [base, base + size): the head before the first 128-byte boundary and the tail from the
// last boundary below the end are lost. A size of 0 (or one too small for a unit) leaves no free byte.
void qvAudioHeapInit(void* base, size_t size);
// Size rounded up to 128; null for 0 or when no free block is large enough.
void* qvAudioMemAlloc(size_t size);
// The size is not needed; a pointer that starts no used block (null included) is ignored.
void qvAudioMemFree(void* block, size_t size = 0);
uint32_t qvAudioHeapFreeBytes();
uint32_t qvAudioHeapUsedBytes();
uint32_t qvAudioHeapSize();
uint32_t qvAudioHeapBlockCount();  // used blocks
double qvAudioHeapUsage();         // used bytes x 100 / heap size; 0 for an empty heap
// The record table as it stands (for the engine's statistics and tests).
const qvAudioHeapRecord* qvAudioHeapRecords();
int32_t qvAudioHeapRecordCount(uint32_t state);

// Builds a T in the audio heap; null when the heap is exhausted.
template <typename T, typename... Args>
T* qvAudioNew(Args&&... args);
// Destroys a T built by qvAudioNew and gives its block back; null is ignored.
template <typename T>
void qvAudioDelete(T* object);

#include <new>
#include <utility>

template <typename T, typename... Args>
T* qvAudioNew(Args&&... args) {
    void* block = qvAudioMemAlloc(sizeof(T));
    return block ? new (block) T(std::forward<Args>(args)...) : nullptr;
}

template <typename T>
void qvAudioDelete(T* object) {
    if (object) {
        object->~T();
        qvAudioMemFree(object, sizeof(T));
    }
}
