/*
 * Wraps the general heap with a byte count and a limit; each block carries its rounded size in a
 * header, which tells the free function how much to subtract.
 */
#include "qvAudio/qvAudioMem.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "qvMemMaster/qvMemHeap.h"

namespace {

constexpr size_t kHeader = 16;  // the block's rounded size, kept before it; keeps 16-byte alignment

std::mutex g_lock;
size_t g_used = 0;
size_t g_limit = kAudioMemUnlimited;

}  // namespace

void* qvAudioMemAlloc(size_t size) {
    // Keeps the rounding and the added header from overflowing size_t.
    if (size > kAudioMemUnlimited - kAudioMemGranule - kHeader) {
        return nullptr;
    }
    const size_t rounded = (size + kAudioMemGranule - 1) / kAudioMemGranule * kAudioMemGranule;
    std::lock_guard<std::mutex> hold(g_lock);
    // The first test keeps the subtraction from wrapping. With a limit of 1024 and 896 in use, a
    // request for 100 rounds to 128 and just fits.
    if (rounded > g_limit || g_used > g_limit - rounded) {
        return nullptr;
    }
    uint8_t* block = static_cast<uint8_t*>(qvMemAllocAligned(rounded + kHeader, kHeader));
    if (!block) {
        return nullptr;
    }
    memcpy(block, &rounded, sizeof rounded);
    g_used += rounded;
    return block + kHeader;
}

void qvAudioMemFree(void* block) {
    if (!block) {
        return;
    }
    uint8_t* start = static_cast<uint8_t*>(block) - kHeader;
    size_t rounded;
    memcpy(&rounded, start, sizeof rounded);
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_used -= rounded;
    }
    qvMemFree(start);
}

size_t qvAudioMemGetUsed() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_used;
}

// A limit below the bytes in use takes nothing back; it only refuses new blocks until enough are
// freed.
void qvAudioMemSetLimit(size_t bytes) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_limit = bytes;
}
