#pragma once
// qvAudioByteStream: the buffered reader between a sample's bytes and a decoder. It holds one chunk at
// a time, given by its owner's refill callback: a request for an absolute position (a seek) or for
// what follows the current chunk (position -1). Seeks outside the current chunk need a seekable stream.

#include <cstdint>

struct qvAudioStreamRequest {
    void* user;
    int64_t position;  // -1: the chunk after the current one
    int32_t size;      // written by the callback: the chunk's size
};
// The next chunk's bytes, or null when there is no more data.
using qvAudioStreamRefill = const uint8_t* (*)(qvAudioStreamRequest& request);

class qvAudioByteStream {
public:
    void Open(qvAudioStreamRefill refill, void* user, bool seekable);

    // Origin 0: absolute; 1: relative to the current position; any other fails, as does a target
    // below 0 or, on a stream that is not seekable, outside the current chunk.
    bool Seek(int64_t offset, int32_t origin);
    // Copies up to count bytes; got tells how many arrived (fewer when the data ends).
    bool Read(void* destination, int32_t count, int32_t* got);
    int64_t GetPosition() const { return chunkStart + readPosition; }
    int32_t GetChunkSize() const { return chunkSize; }
    bool IsSeekable() const { return seekable; }
    int64_t GetTotalRead() const { return totalRead; }

    uint32_t containerMark = 0;  // set by a decoder's probe for its open

private:
    bool Refill(int64_t position);

    const uint8_t* chunk = nullptr;
    int32_t chunkSize = 0;
    int64_t chunkStart = 0;
    int32_t readPosition = 0;
    int64_t totalRead = 0;
    qvAudioStreamRefill refill = nullptr;
    void* user = nullptr;
    bool seekable = false;
};

// A stream over bytes in memory, served in chunks of at most chunkLimit bytes (0: all at once).
struct qvAudioMemoryStreamSource {
    const uint8_t* data = nullptr;
    int64_t size = 0;
    int32_t chunkLimit = 0;
    int64_t next = 0;  // where the chunk after the last one served starts
};
const uint8_t* qvAudioMemoryStreamRefill(qvAudioStreamRequest& request);
