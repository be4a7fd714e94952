#pragma once
// The sound layer: the looping output buffer the audio engine writes into, in place of the platform's
// sound device. One device at a time, opened on the default output at 48000 frames per second, signed
// 16-bit interleaved, with the channel count of the speaker layout the layer reports. The buffer holds
// kSoundBufferFrames frames and plays looping; every kSoundPeriodFrames frames consumed raise the
// notification callback (auto-reset: the engine's event). The window handle and the global-focus flag
// of the platform's API have no meaning here and are not asked for.
//
// Backends: SDL2 audio (runs under SDL_AUDIODRIVER=dummy too), a memory sink for tests (SoundMemory.h)
// and none (opening fails with kSoundErrNoDriver, the engine then drains its mix without a device).
// Failures are the platform's result codes, so the engine's error names keep their table.

#include <cstdint>

enum SoundBackend : int32_t {
    kSoundBackendSDL = 0,
    kSoundBackendMemory = 1,
    kSoundBackendNone = 2,
    kSoundBackendCount = 3,
};

constexpr int32_t kSoundRate = 48000;          // frames per second, the only rate the engine mixes at
constexpr int32_t kSoundBufferFrames = 4096;   // the looping device buffer
constexpr int32_t kSoundPeriodFrames = 1024;   // one notification, one chunk written
constexpr int32_t kSoundPeriods = kSoundBufferFrames / kSoundPeriodFrames;
constexpr int32_t kSoundMaxChannels = 8;       // 7.1

// Speaker layouts as the platform's speaker configuration numbers them.
enum SoundSpeakerLayout : int32_t {
    kSoundSpeakersHeadphone = 1,
    kSoundSpeakersMono = 2,
    kSoundSpeakersQuad = 3,
    kSoundSpeakersStereo = 4,
    kSoundSpeakersSurround = 5,
    kSoundSpeakers5Point1 = 6,
    kSoundSpeakers7Point1 = 7,
    kSoundSpeakers7Point1Surround = 8,
};

// Result codes: the platform's own values (0 success, negative failures).
constexpr int32_t kSoundOk = 0;
constexpr int32_t kSoundNoVirtualization = 0x0878000A;  // a success code
constexpr int32_t SoundResult(uint32_t code) { return static_cast<int32_t>(0x88780000u | code); }
constexpr int32_t kSoundErrAllocated = SoundResult(10);
constexpr int32_t kSoundErrControlUnavail = SoundResult(30);
constexpr int32_t kSoundErrInvalidParam = static_cast<int32_t>(0x80070057u);
constexpr int32_t kSoundErrInvalidCall = SoundResult(50);
constexpr int32_t kSoundErrGeneric = static_cast<int32_t>(0x80004005u);
constexpr int32_t kSoundErrPrioLevelNeeded = SoundResult(70);
constexpr int32_t kSoundErrOutOfMemory = static_cast<int32_t>(0x8007000Eu);
constexpr int32_t kSoundErrBadFormat = SoundResult(100);
constexpr int32_t kSoundErrUnsupported = static_cast<int32_t>(0x80004001u);
constexpr int32_t kSoundErrNoDriver = SoundResult(120);
constexpr int32_t kSoundErrAlreadyInitialized = SoundResult(130);
constexpr int32_t kSoundErrNoAggregation = static_cast<int32_t>(0x80040110u);
constexpr int32_t kSoundErrBufferLost = SoundResult(150);
constexpr int32_t kSoundErrOtherAppHasPrio = SoundResult(160);
constexpr int32_t kSoundErrUninitialized = SoundResult(170);
constexpr int32_t kSoundErrNoInterface = static_cast<int32_t>(0x80004002u);
constexpr int32_t kSoundErrAccessDenied = static_cast<int32_t>(0x80070005u);
constexpr int32_t kSoundErrBufferTooSmall = SoundResult(180);
constexpr int32_t kSoundErrDs8Required = SoundResult(190);
constexpr int32_t kSoundErrSendLoop = SoundResult(200);
constexpr int32_t kSoundErrBadSendBufferGuid = SoundResult(210);
constexpr int32_t kSoundErrObjectNotFound = SoundResult(4449);
constexpr int32_t kSoundErrFxUnavailable = SoundResult(220);

using SoundNotifyFn = void (*)(void* user);

class SoundDevice {
public:
    virtual ~SoundDevice() = default;  // stops and closes

    virtual int32_t GetSpeakerLayout() = 0;  // a SoundSpeakerLayout
    // Makes the looping buffer of channels x kSoundBufferFrames silent frames; notify runs (on the
    // device's thread) each time kSoundPeriodFrames more frames were consumed.
    virtual int32_t CreateBuffer(int32_t channels, SoundNotifyFn notify, void* user) = 0;
    // Bytes: the position the device plays next; the chunk holding it must not be written.
    virtual uint32_t GetWriteCursor() = 0;
    virtual int32_t SetPlayCursor(uint32_t byteOffset) = 0;
    // Copies one chunk of kSoundPeriodFrames interleaved frames at a byte offset of the buffer (the
    // offset a multiple of the chunk size); kSoundErrBufferLost after the device was lost.
    virtual int32_t WriteChunk(uint32_t byteOffset, const int16_t* frames) = 0;
    virtual int32_t Play() = 0;  // looping
    virtual int32_t Stop() = 0;
    virtual int32_t Restore() = 0;  // after kSoundErrBufferLost
};

// The backend SoundOpen uses; SDL unless a test or a host picks another.
void SoundSetBackend(SoundBackend backend);
SoundBackend SoundGetBackend();
const char* SoundBackendName(SoundBackend backend);
// Opens the default device of the current backend; *device is null on failure.
int32_t SoundOpen(SoundDevice** device);
void SoundClose(SoundDevice* device);
