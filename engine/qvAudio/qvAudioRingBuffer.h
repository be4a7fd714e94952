#pragma once
// The ring between the mixing thread (writer) and the output thread (reader): floats in the audio heap,
// copied in at most two pieces around the end, counts kept under the ring's own lock.

#include <cstdint>
#include <mutex>

class qvAudioRingBuffer {
public:
    ~qvAudioRingBuffer() { Free(); }
    bool Create(int32_t capacityFloats);  // false when the audio heap is exhausted
    void Free();

    int32_t Write(const float* source, int32_t count);  // copies min(count, free); answers it
    int32_t Read(float* destination, int32_t count);    // copies min(count, fill); answers it
    int32_t GetFree();
    int32_t GetFill();
    int32_t GetCapacity() const { return capacity; }
    int64_t GetTotalWritten();

private:
    std::mutex lock;
    int32_t capacity = 0;
    int32_t freeCount = 0;
    int32_t writeIndex = 0;
    int32_t readIndex = 0;
    int32_t fill = 0;
    int64_t totalWritten = 0;
    float* data = nullptr;
};
