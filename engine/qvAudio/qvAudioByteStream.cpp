/*
 * Serves reads and seeks from one chunk at a time and fetches the next through a callback. The
 * stream position is chunkStart + readPosition; whoever calls Refill sets both first, since Refill
 * only replaces the bytes and their size. The memory callback hands out pointers into its source
 * instead of copies, so those bytes must stay in place while a chunk is in use.
 */
#include "qvAudio/qvAudioByteStream.h"

#include <cstring>

void qvAudioByteStream::Open(qvAudioStreamRefill refillFn, void* userData, bool canSeek) {
    chunk = nullptr;
    chunkSize = 0;
    chunkStart = 0;
    readPosition = 0;
    totalRead = 0;
    refill = refillFn;
    user = userData;
    seekable = canSeek;
    containerMark = 0;
}

bool qvAudioByteStream::Refill(int64_t position) {
    // The size starts at 0, so a callback that leaves it unset counts as having no data.
    qvAudioStreamRequest request{user, position, 0};
    const uint8_t* bytes = refill ? refill(request) : nullptr;
    chunk = bytes;
    chunkSize = bytes && request.size > 0 ? request.size : 0;
    return chunkSize > 0;
}

bool qvAudioByteStream::Seek(int64_t offset, int32_t origin) {
    int64_t target;
    if (origin == 0) {
        target = offset;
    } else if (origin == 1) {
        target = GetPosition() + offset;
    } else {
        return false;
    }
    if (target < 0) {
        return false;
    }
    // The end of the chunk counts as inside. With a chunk of 50 bytes at 100, target 120 sets
    // readPosition to 20 and target 150 sets it to 50; the next Read then fetches what follows.
    if (target >= chunkStart && target <= chunkStart + chunkSize) {
        readPosition = static_cast<int32_t>(target - chunkStart);
        return true;
    }
    if (!seekable) {
        return false;
    }
    chunkStart = target;
    readPosition = 0;
    // The result is not passed on: a seek past the data still succeeds, and the following Read
    // delivers no bytes.
    Refill(target);
    return true;
}

bool qvAudioByteStream::Read(void* destination, int32_t count, int32_t* got) {
    uint8_t* out = static_cast<uint8_t*>(destination);
    int32_t copied = 0;
    while (copied < count) {
        if (readPosition >= chunkSize) {
            // Moving the start past the used chunk keeps GetPosition correct even when no further
            // chunk arrives.
            chunkStart += chunkSize;
            readPosition = 0;
            // Before its first chunk a seekable stream asks for its position: the callback may still
            // stand where an earlier reader over the same data left it.
            if (!Refill(chunk == nullptr && seekable ? chunkStart : -1)) {
                break;
            }
        }
        int32_t n = chunkSize - readPosition;
        n = n < count - copied ? n : count - copied;
        memcpy(out + copied, chunk + readPosition, static_cast<size_t>(n));
        readPosition += n;
        copied += n;
    }
    totalRead += copied;
    if (got) {
        *got = copied;
    }
    // Running out of data is not a failure here, so callers must compare got with count.
    return true;
}

const uint8_t* qvAudioMemoryStreamRefill(qvAudioStreamRequest& request) {
    qvAudioMemoryStreamSource& source = *static_cast<qvAudioMemoryStreamSource*>(request.user);
    const int64_t start = request.position >= 0 ? request.position : source.next;
    if (!source.data || start < 0 || start >= source.size) {
        request.size = 0;
        return nullptr;
    }
    int64_t size = source.size - start;
    if (source.chunkLimit > 0 && size > source.chunkLimit) {
        size = source.chunkLimit;
    }
    if (size > INT32_MAX) {
        size = INT32_MAX;
    }
    request.size = static_cast<int32_t>(size);
    // An absolute request also moves next, so sequential requests continue from there. With 10000
    // bytes and a limit of 4096, the chunks are 4096, 4096 and 1808 bytes.
    source.next = start + size;
    return source.data + start;
}
