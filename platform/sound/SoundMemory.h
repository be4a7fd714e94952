#pragma once
// The memory sink: a sound device with no hardware, for tests. It consumes its buffer one period at a
// time, either on its own clock at the device rate (real time) or only when a test pumps it (driven),
// appends what it consumed to a capture, and raises the notification as a device does. The capture
// keeps the last kSoundMemoryCaptureFrames frames, indexed from the first frame ever consumed.

#include <cstdint>
#include <vector>

constexpr int64_t kSoundMemoryCaptureFrames = 48000 * 30;  // thirty seconds of the most recent sound

enum SoundMemoryClock : int32_t { kSoundMemoryRealTime = 0, kSoundMemoryDriven = 1 };

// Settings of the next sink opened (they stay until changed).
void SoundMemorySetClock(SoundMemoryClock clock);
void SoundMemorySetSpeakerLayout(int32_t layout);  // a SoundSpeakerLayout; stereo by default
// Restores the defaults: real-time clock, stereo speakers.
void SoundMemoryResetSettings();

bool SoundMemoryIsOpen();
bool SoundMemoryIsPlaying();
int32_t SoundMemoryChannels();  // of the open sink's buffer, 0 without one
// Consumes up to periods periods of a playing driven sink; answers the periods consumed.
int32_t SoundMemoryPump(int32_t periods);
// The device is lost: writes answer kSoundErrBufferLost until the buffer is restored.
void SoundMemoryLoseBuffer();
int32_t SoundMemoryRestoreCount();

// Frames consumed since the sink opened (the index one past the last captured frame).
int64_t SoundMemoryCapturedFrames();
// Interleaved frames [first, first + count) still held by the capture; fewer at its ends.
std::vector<int16_t> SoundMemoryFrames(int64_t first, int64_t count);
// Root mean square of a channel over frames [first, first + count) (0 when none is held).
double SoundMemoryRms(int32_t channel, int64_t first, int64_t count);
// The strongest frequency (Hz) of a channel over the largest power-of-two window that fits in
// [first, first + count), refined between the spectrum's bins; 0 when fewer than 256 frames are held.
double SoundMemoryDominantFrequency(int32_t channel, int64_t first, int64_t count);
