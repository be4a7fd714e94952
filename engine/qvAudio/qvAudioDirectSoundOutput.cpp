/*
 * Moves mixed samples from the ring to a sound device on a thread of its own, or discards them at
 * playing speed when there is no device. The device's callback only signals an event; the output
 * thread wakes on it in Step and writes one chunk. A null device selects the drain path
 * throughout, while the atomic running flag ends the thread's loop. Create starts the thread last,
 * once device and ring exist, and Destroy stops it before releasing either.
 */
#include "qvAudio/qvAudioDirectSoundOutput.h"

#include <cstring>

#include "qvAudio/qvAudioEngine.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysTime.h"
#include "sound/Sound.h"

qvAudioDirectSoundOutput::qvAudioDirectSoundOutput() { notification.SetAutoReset(true); }

qvAudioDirectSoundOutput::~qvAudioDirectSoundOutput() { Destroy(); }

// Receives the pointer that Create handed to CreateBuffer. The copying is left to the output
// thread, so the callback stays short.
void qvAudioDirectSoundOutput::Notify(void* self) {
    static_cast<qvAudioDirectSoundOutput*>(self)->notification.Signal();
}

bool qvAudioDirectSoundOutput::Create(uint32_t* engineSpeakerMask) {
    qvLibrary& library = qvAudioGetEngine().library;
    lastError = SoundOpen(&device);
    if (lastError != kSoundOk) {
        // No sound device: the mix is made and drained as if it were played, in stereo.
        QV_LOG_WARN(library, "qvAudio: no device (%s), the sound is not played",
                    qvAudioEngine::GetDirectSoundErrorName(lastError));
        device = nullptr;
        *engineSpeakerMask = 3;
        channelMask = 0x3;
    } else {
        // The mask is both input and output: the caller's wish helps to pick the row, then is
        // replaced by the row's own mask.
        const qvAudioSpeakerRow row = qvAudioSpeakerRowFor(device->GetSpeakerLayout(), *engineSpeakerMask);
        *engineSpeakerMask = row.speakerMask;
        outputChannels = inputChannels = row.channels;
        channelMask = row.channelMask;
    }
    const int32_t channels = device ? outputChannels : 2;
    // Two bytes per 16-bit sample: a stereo chunk of 1024 frames takes 2 * 1024 * 2 = 4096 bytes.
    bufferBytes = static_cast<uint32_t>(channels) * kSoundBufferFrames * 2;
    chunkBytes = static_cast<uint32_t>(channels) * kSoundPeriodFrames * 2;
    if (device) {
        lastError = device->CreateBuffer(channels, &qvAudioDirectSoundOutput::Notify, this);
        if (lastError != kSoundOk) {
            QV_LOG_ERR(library, "qvAudio: the device refused its buffer (%s)",
                       qvAudioEngine::GetDirectSoundErrorName(lastError));
            Destroy();
            return false;
        }
    }
    if (!CreateRing(channels, *engineSpeakerMask)) {
        QV_LOG_ERR(library, "qvAudio: no heap room for the output ring");
        Destroy();
        return false;
    }
    writeOffset = 0;
    if (device) {
        // Playing starts at the second chunk, which leaves the first, at writeOffset 0, free for
        // the first write.
        device->SetPlayCursor(chunkBytes);
        lastError = device->Play();
        if (lastError == kSoundErrBufferLost) {
            device->Restore();
            lastError = device->Play();
        }
        if (lastError != kSoundOk) {
            QV_LOG_ERR(library, "qvAudio: the device does not play (%s)", qvAudioEngine::GetDirectSoundErrorName(lastError));
            Destroy();
            return false;
        }
    }
    // Set before the thread starts, because ThreadEntry would return at once if it found the flag
    // false.
    running = true;
    if (!thread.Start(&qvAudioDirectSoundOutput::ThreadEntry, this, 0, false)) {
        running = false;
        Destroy();
        return false;
    }
    thread.SetPriority(QV_THREAD_TIME_CRITICAL);
    return true;
}

void qvAudioDirectSoundOutput::Destroy() {
    running = false;
    if (thread.IsRunning()) {
        thread.Kill();  // the thread's waits end within kAudioOutputWaitMs
    }
    // Reached only after the thread has been dealt with, since Step uses the device and the ring
    // without a lock.
    if (device) {
        notification.WaitFor(kAudioOutputWaitMs);
        device->Stop();
        SoundClose(device);
        device = nullptr;
    }
    FreeRing();
}

uint32_t qvAudioDirectSoundOutput::ThreadEntry(void* self) {
    qvAudioDirectSoundOutput& output = *static_cast<qvAudioDirectSoundOutput*>(self);
    while (output.running.load()) {
        output.Step();
    }
    return 0;
}

// ThreadEntry ignores the result and tests the running flag itself, so a timeout merely leads to
// another wait.
bool qvAudioDirectSoundOutput::Step() {
    if (!device) {
        Drain();
        return true;
    }
    // A device that stopped notifying (lost, or never played) must not hold up the shut-down.
    if (!notification.WaitFor(kAudioOutputWaitMs) || !running.load()) {
        return false;
    }
    WriteChunk();
    return true;
}

void qvAudioDirectSoundOutput::WriteChunk() {
    const int32_t channels = outputChannels;
    const uint32_t cursor = device->GetWriteCursor();
    float chunk[kSoundPeriodFrames * kAudioMaxChannels];
    const int32_t frames = qvAudioPassFrames(ring.GetFill(), channels);
    const int32_t got = ring.Read(chunk, frames * channels);
    // Samples the ring could not supply become silence. If 600 of 1024 stereo frames arrive, got
    // is 1200 and the last 848 floats are zeroed.
    memset(chunk + got, 0, sizeof(float) * static_cast<size_t>(kSoundPeriodFrames * channels - got));
    uint32_t offset = writeOffset.load();
    // The division rounds the cursor down to its chunk: with 4096-byte chunks a cursor of 5000
    // gives 4096, so an offset of 4096 moves on to 8192, or to 0 at the buffer's end.
    if (offset == cursor / chunkBytes * chunkBytes) {  // never the chunk being played
        offset = (offset + chunkBytes) % bufferBytes;
    }
    int16_t samples[kSoundPeriodFrames * kAudioMaxChannels];
    for (int32_t i = 0; i < kSoundPeriodFrames * channels; ++i) {
        samples[i] = qvAudioFloatToS16(chunk[i]);
    }
    int32_t result = device->WriteChunk(offset, samples);
    if (result == kSoundErrBufferLost) {
        device->Restore();
        result = device->WriteChunk(offset, samples);
    }
    if (result != kSoundOk) {
        // The offset is kept without advancing, so the next notification tries the same place with
        // newer samples; these have already left the ring.
        writeOffset = offset;
        return;  // the chunk is skipped
    }
    offset += chunkBytes;
    writeOffset = offset >= bufferBytes ? offset - bufferBytes : offset;
}

void qvAudioDirectSoundOutput::Drain() {
    float chunk[kSoundPeriodFrames * kAudioMaxChannels];
    // At least one channel, as the count is a divisor below.
    const int32_t channels = outputChannels > 0 ? outputChannels : 1;
    int32_t frames = 0;
    for (int32_t got = 1; got > 0;) {
        got = ring.Read(chunk, kSoundPeriodFrames * channels);
        frames += got / channels;
    }
    // Sleeps for as long as the frames would have played: 960 frames take 20 ms.
    qvSysSleep(static_cast<uint32_t>(static_cast<float>(frames) * kAudioDrainMsPerFrame));
}
