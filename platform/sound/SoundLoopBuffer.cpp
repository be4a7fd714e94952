/*
 * Keeps a ring of interleaved 16-bit samples that one side fills in whole periods while the other
 * drains it frame by frame. Create has to succeed first: until then the channel count is 0 and
 * both Write and SetPlayCursor refuse every offset. One mutex guards samples, cursor and callback,
 * and it is released before the callback runs, so the callback may call back into the buffer.
 */
#include <cstring>

#include "sound/SoundLocal.h"

int32_t SoundLoopBuffer::Create(int32_t count, SoundNotifyFn notifyFn, void* notifyUser) {
    if (count < 1 || count > kSoundMaxChannels) {
        return kSoundErrBadFormat;
    }
    std::lock_guard<std::mutex> hold(lock);
    samples.assign(static_cast<size_t>(count) * kSoundBufferFrames, 0);
    channels = count;
    cursor = 0;
    notify = notifyFn;
    user = notifyUser;
    return kSoundOk;
}

uint32_t SoundLoopBuffer::PlayCursorBytes() {
    std::lock_guard<std::mutex> hold(lock);
    return static_cast<uint32_t>(cursor * channels * 2);
}

int32_t SoundLoopBuffer::SetPlayCursor(uint32_t byteOffset) {
    std::lock_guard<std::mutex> hold(lock);
    const uint32_t frameBytes = static_cast<uint32_t>(channels * 2);
    // The zero test comes first because it also protects the modulo. In stereo a frame is 4 bytes,
    // so offset 4096 selects frame 1024 and offset 16384 is refused as one past the end.
    if (frameBytes == 0 || byteOffset % frameBytes != 0 || byteOffset / frameBytes >= kSoundBufferFrames) {
        return kSoundErrInvalidParam;
    }
    cursor = static_cast<int32_t>(byteOffset / frameBytes);
    return kSoundOk;
}

int32_t SoundLoopBuffer::Write(uint32_t byteOffset, const int16_t* frames) {
    std::lock_guard<std::mutex> hold(lock);
    const uint32_t chunkBytes = static_cast<uint32_t>(channels * 2 * kSoundPeriodFrames);
    // In stereo a chunk is 4096 bytes, which leaves 0, 4096, 8192 and 12288 as the accepted
    // offsets.
    if (!frames || chunkBytes == 0 || byteOffset % chunkBytes != 0 ||
        byteOffset / chunkBytes >= static_cast<uint32_t>(kSoundPeriods)) {
        return kSoundErrInvalidParam;
    }
    memcpy(samples.data() + byteOffset / 2, frames, chunkBytes);
    return kSoundOk;
}

void SoundLoopBuffer::Consume(int16_t* out, int32_t count) {
    int32_t crossed = 0;
    SoundNotifyFn notifyFn;
    void* notifyUser;
    {
        std::lock_guard<std::mutex> hold(lock);
        for (int32_t k = 0; k < count; ++k) {
            memcpy(out + static_cast<size_t>(k) * channels, samples.data() + static_cast<size_t>(cursor) * channels,
                   static_cast<size_t>(channels) * 2);
            cursor = (cursor + 1) % kSoundBufferFrames;
            // Tested after the wrap, so going from frame 4095 to 0 counts as a crossing too. From
            // cursor 1000, consuming 2048 frames passes 1024 and 2048 and gives two notifications.
            if (cursor % kSoundPeriodFrames == 0) {
                ++crossed;
            }
        }
        notifyFn = notify;
        notifyUser = user;
    }
    for (int32_t i = 0; notifyFn && i < crossed; ++i) {
        notifyFn(notifyUser);
    }
}
