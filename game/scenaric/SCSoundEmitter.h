#pragma once
// SCSoundEmitter: a scenaric sound emitter: the name of its sound under "Sound/Cinematics/", the
// sound description that gives voices their buffer, and its play state. Play requests the sound file
// (state 1 when the request is accepted, 2 when refused: the file is missing), Stop gives it back
// (state 0). Reading and playing the requested file come with the scenaric sound loader.
//
// SCSoundEmitterRef: a reference to an emitter: its 64-bit key until resolved, then the object.

#include <cstdint>

struct qvAudioSample;

enum SCSoundPlayState : int32_t { kSoundNothingRequested = 0, kSoundRequested = 1, kSoundRefused = 2 };
constexpr int kSCSoundNameSize = 64;

class SCSoundEmitter {
public:
    virtual ~SCSoundEmitter() = default;
    virtual void Play();
    virtual void Stop();
    virtual int32_t GetPlayState() const { return playState; }

    char soundName[kSCSoundNameSize] = {};
    qvAudioSample* description = nullptr;  // the sample entry its sound description names
    int32_t playState = kSoundNothingRequested;
};

struct SCSoundEmitterRef {
    uint64_t key = 0;
    SCSoundEmitter* object = nullptr;  // null until resolved, or when the key names nothing
};

// Finds the object of a key among the loaded scenaric banks.
class SCReferenceResolver {
public:
    virtual SCSoundEmitter* FindSoundEmitter(uint64_t key) = 0;

protected:
    ~SCReferenceResolver() = default;
};
