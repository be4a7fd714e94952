#pragma once
// Private to the sound layer: the backends' entry points and what they share.

#include "sound/Sound.h"

int32_t SoundOpenSDL(SoundDevice** device);
int32_t SoundOpenMemory(SoundDevice** device);
int32_t SoundOpenNone(SoundDevice** device);

// The channel count of a speaker layout (1 for an unknown one).
int32_t SoundLayoutChannels(int32_t layout);
// The layout of a channel count as a device reports it (stereo for counts it does not know).
int32_t SoundLayoutOfChannels(int32_t channels);

#include <mutex>
#include <vector>

// The looping buffer both real-time backends play: a play cursor in frames that Consume advances,
// raising the notification each time it crosses a period boundary. Thread-safe.
class SoundLoopBuffer {
public:
    int32_t Create(int32_t channels, SoundNotifyFn notify, void* user);
    int32_t Channels() const { return channels; }
    bool Exists() const { return channels > 0; }
    uint32_t PlayCursorBytes();
    int32_t SetPlayCursor(uint32_t byteOffset);
    int32_t Write(uint32_t byteOffset, const int16_t* frames);
    // Copies count frames from the play cursor into out (interleaved), advancing it.
    void Consume(int16_t* out, int32_t count);

private:
    std::mutex lock;
    std::vector<int16_t> samples;
    int32_t channels = 0;
    int32_t cursor = 0;  // frames
    SoundNotifyFn notify = nullptr;
    void* user = nullptr;
};
