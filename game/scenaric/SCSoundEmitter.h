#pragma once
// The scenaric objects that carry a sound.
//
// SCSoundEmitter ('SDEM'): an entity whose sound is a sound of the scenaric banks. Its stored part,
// after the entity's: a u32 sound flag, when it is not 0 the u64 key of the sound (a value of the
// banks' sounds key table), the floats volume, volume range, pitch, pitch range, Doppler factor, near
// and far distance, then a u32 loop flag. Resolution finds the sound in its bank first, then in the
// listed banks; the sample stays null when none has it. Copies take the stored values, not the sample.
//
// SCStreamedSoundEmitter ('SDEN'): an emitter whose sound is a file of "Sound/Cinematics/": its stored
// part is the file name (zero-terminated, padded to 4 bytes), then the seven floats and the loop flag;
// it has no bank sound, so resolution leaves its sample and file buffer null.
//
// Both answer "Actor" to GetTypeName. Nothing attaches an audio source to an emitter yet: `source`
// stays null, and releasing lets go of one only when it is there.
//
// The cinematic music plays through two emitters: Play requests the emitter's file under
// "Sound/Cinematics/" (`soundName`; state 1 when the request is accepted, 2 when refused: the file is
// missing), Stop gives it back (state 0), and `description` is the sample entry its voices take.
//
// SCSoundEmitterRef: a reference to an emitter: its 64-bit key until resolved, then the object.

#include <cstdint>

#include "scenaric/Entity.h"

struct qvAudioSample;
class qvAudioSource;

enum SCSoundPlayState : int32_t { kSoundNothingRequested = 0, kSoundRequested = 1, kSoundRefused = 2 };
constexpr int kSCSoundNameSize = 64;

class SCSoundEmitter : public Entity {
public:
    SCSoundEmitter();

    const char* GetTypeName() override { return "Actor"; }
    bool Load(SCBankReader& reader) override;
    void ResolveReferences(SCBank* bank) override;
    // The entity's release, then the source (when there is one) lets go of its sample.
    void ReleasePhysics() override;
    void CopyTo(MngActor* manager, Entity* instance) override;

    virtual void Play();
    virtual void Stop();
    virtual int32_t GetPlayState() const { return playState; }

    const uint8_t* sample = nullptr;    // the sound's sample image; null until resolved or without one
    const uint8_t* soundKey = nullptr;  // the u64 key in the image; null when the emitter has no sound
    float volume = 1.0f;
    float nearDistance = 5.0f;
    float farDistance = 1000.0f;
    float dopplerFactor = 1.0f;
    uint8_t loop = 0;
    float pitchRange = 0.0f;
    float pitch = 1.0f;
    float volumeRange = 0.0f;
    qvAudioSource* source = nullptr;
    uint32_t seed = 0;  // the emitter's own random generator: whole seconds since the program started
    uint8_t restart = 1;
    float lastPlayTime = 0.0f;

    char soundName[kSCSoundNameSize] = {};
    qvAudioSample* description = nullptr;  // the sample entry its sound description names
    int32_t playState = kSoundNothingRequested;

protected:
    // The floats and the loop flag of a stored record.
    void TakeSoundValues(const float (&values)[7], uint8_t looped);
};

class SCStreamedSoundEmitter : public SCSoundEmitter {
public:
    bool Load(SCBankReader& reader) override;
    // The entity's resolution (physics, sound description); the sample and the file buffer are cleared.
    void ResolveReferences(SCBank* bank) override;
    // The entity's release: a streamed emitter's file is never loaded yet, so there is none to give back.
    void ReleasePhysics() override;

    const char* fileName = nullptr;      // in the bank image
    const uint8_t* fileBuffer = nullptr;  // the loaded file; null when none
    int32_t loadEntry = -1;               // its place in the streamed loads; -1 for none
    int32_t loadState = 0;                // 0 none, 1 loading, 2 loaded or failed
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
