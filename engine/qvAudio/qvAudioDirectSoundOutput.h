#pragma once
// qvAudioDirectSoundOutput: the main output on the sound layer's device. Its output thread waits for
// the device's notification (one per 1024 frames played), reads up to 1024 frames from the ring,
// converts them to 16 bits and writes them one chunk ahead of the device's cursor. Without a device
// (none could be opened) the thread drains the ring at the rate it was filled, so the game runs silent.

#include <atomic>
#include <cstdint>

#include "qvAudio/qvAudioOutput.h"
#include "qvSys/qvSysEvent.h"
#include "qvSys/qvSysThread.h"

class SoundDevice;

constexpr uint32_t kAudioOutputWaitMs = 100;        // waits re-check the running flag this often
constexpr uint32_t kAudioOutputJoinMs = 2000;
constexpr float kAudioDrainMsPerFrame = 0.020833334f;  // 48 frames a millisecond

class qvAudioDirectSoundOutput : public qvAudioOutput {
public:
    qvAudioDirectSoundOutput();
    ~qvAudioDirectSoundOutput() override;

    // Opens the device, reads its speakers into *speakerMask, makes buffer, event and ring, starts
    // playing and starts the output thread. A device that cannot be opened leaves the output without
    // one (drain path, still true); a later failing step shuts down and answers false.
    bool Create(uint32_t* engineSpeakerMask);
    void Destroy();

    bool HasDevice() const { return device != nullptr; }
    int32_t GetLastError() const { return lastError; }
    uint32_t GetChannelMask() const { return channelMask; }
    uint32_t GetBufferBytes() const { return bufferBytes; }
    uint32_t GetChunkBytes() const { return chunkBytes; }
    uint32_t GetWriteOffset() const { return writeOffset.load(); }
    bool IsThreadRunning() const { return running.load(); }

    // One step of the output thread (tests drive it): with a device, waits for the notification and
    // writes a chunk; without one, drains the ring. False when the wait timed out.
    bool Step();

private:
    static uint32_t ThreadEntry(void* self);
    static void Notify(void* self);
    void WriteChunk();
    void Drain();

    SoundDevice* device = nullptr;
    int32_t lastError = 0;
    uint32_t channelMask = 0;
    uint32_t bufferBytes = 0;
    uint32_t chunkBytes = 0;
    std::atomic<uint32_t> writeOffset{0};
    qvSysEvent notification{"qvAudio notification"};
    qvSysThread thread{"qvAudio output"};
    std::atomic<bool> running{false};
};
