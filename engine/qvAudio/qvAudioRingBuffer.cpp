/*
 * Carries floats from a writer to a reader through a circular block, with one mutex over its
 * state. freeCount and fill add up to the capacity. A transfer moves only what fits or is there
 * and answers that number, without waiting for more.
 */
#include "qvAudio/qvAudioRingBuffer.h"

#include <algorithm>
#include <cstring>

#include "qvAudio/qvAudioHeap.h"

bool qvAudioRingBuffer::Create(int32_t capacityFloats) {
    // The old block goes first, so a failed Create leaves an empty ring that takes and gives
    // nothing.
    Free();
    if (capacityFloats < 1) {
        return false;
    }
    float* block = static_cast<float*>(qvAudioMemAlloc(static_cast<size_t>(capacityFloats) * sizeof(float)));
    if (!block) {
        return false;
    }
    memset(block, 0, static_cast<size_t>(capacityFloats) * sizeof(float));
    std::lock_guard<std::mutex> hold(lock);
    data = block;
    capacity = capacityFloats;
    freeCount = capacityFloats;
    writeIndex = readIndex = fill = 0;
    totalWritten = 0;
    return true;
}

void qvAudioRingBuffer::Free() {
    float* block;
    {
        std::lock_guard<std::mutex> hold(lock);
        block = data;
        data = nullptr;
        capacity = freeCount = writeIndex = readIndex = fill = 0;
    }
    qvAudioMemFree(block);
}

int32_t qvAudioRingBuffer::Write(const float* source, int32_t count) {
    std::lock_guard<std::mutex> hold(lock);
    const int32_t n = std::max(0, std::min(count, freeCount));
    // Two pieces around the end: with capacity 10 and index 8, 5 floats go as 2 and then 3 at the
    // start, leaving the index at 3.
    const int32_t first = std::min(n, capacity - writeIndex);
    if (n > 0) {
        memcpy(data + writeIndex, source, static_cast<size_t>(first) * sizeof(float));
        memcpy(data, source + first, static_cast<size_t>(n - first) * sizeof(float));
        writeIndex = (writeIndex + n) % capacity;
    }
    freeCount -= n;
    fill += n;
    totalWritten += n;
    return n;
}

int32_t qvAudioRingBuffer::Read(float* destination, int32_t count) {
    std::lock_guard<std::mutex> hold(lock);
    const int32_t n = std::max(0, std::min(count, fill));
    const int32_t first = std::min(n, capacity - readIndex);
    // Also keeps the modulo from dividing by a capacity of 0 when there is no block.
    if (n > 0) {
        memcpy(destination, data + readIndex, static_cast<size_t>(first) * sizeof(float));
        memcpy(destination + first, data, static_cast<size_t>(n - first) * sizeof(float));
        readIndex = (readIndex + n) % capacity;
    }
    fill -= n;
    freeCount += n;
    return n;
}

// With a single writer the answer can only grow until its next Write, as long as the ring is not
// freed or recreated.
int32_t qvAudioRingBuffer::GetFree() {
    std::lock_guard<std::mutex> hold(lock);
    return freeCount;
}

int32_t qvAudioRingBuffer::GetFill() {
    std::lock_guard<std::mutex> hold(lock);
    return fill;
}

int64_t qvAudioRingBuffer::GetTotalWritten() {
    std::lock_guard<std::mutex> hold(lock);
    return totalWritten;
}
