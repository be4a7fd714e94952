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
// Both answer "Actor" to GetTypeName. They answer the commands "pllo" (play looping), "plon" (play
// once), "play" (play with the current loop flag) and "stop"; any other command is refused. Each play
// draws the volume and the pitch from the emitter's own generator (seeded with the whole seconds since
// the program started): volume + range x u - range / 2 held in [0, 1]; for c = 2u - 1, the pitch
// (c x range + 1) x pitch when c >= 0, else pitch / (range + 1) x (1 - c) + c x pitch. A looping source
// draws again each time its play position goes back. Nothing in the game attaches an audio source to an
// emitter: without one the commands only keep their flags.
//
// A streamed emitter loads its file asynchronously (LoadFile) through the 16 loads all streamed
// emitters share; a file that cannot be had leaves the emitter silent (load state 2, no sample). An
// emitter released or destroyed while its file loads leaves the file to the load's completion.
//
// The cinematic music plays through two emitters: Play requests the emitter's file under
// "Sound/Cinematics/" (`soundName`; state 1 when the request is accepted, 2 when refused: the file is
// missing), Stop gives it back (state 0), and `description` is the sample entry its voices take.
//
// SCSoundEmitterRef: a reference to an emitter: its 64-bit key until resolved, then the object.

#include <cstddef>
#include <cstdint>

#include "scenaric/Entity.h"

struct qvAudioSample;
class qvAudioEmitter;
struct GSFileRequest;
struct GSFileStatus;

enum SCSoundPlayState : int32_t { kSoundNothingRequested = 0, kSoundRequested = 1, kSoundRefused = 2 };
constexpr int kSCSoundNameSize = 64;
constexpr int32_t kStreamedSoundLoads = 16;  // streamed files loading or loaded at once
extern const char kSoundEmitterSourceName[];  // "SCSoundEmitter"

class SCSoundEmitter : public Entity {
public:
    SCSoundEmitter();

    const char* GetTypeName() override { return "Actor"; }
    bool Load(SCBankReader& reader) override;
    void ResolveReferences(SCBank* bank) override;
    // The entity's release, then the source (when there is one) lets go of its sample.
    void ReleasePhysics() override;
    void CopyTo(MngActor* manager, Entity* instance) override;
    // "pllo", "plon", "play" and "stop" (true); anything else is refused (false).
    bool HandleCommand(const char* text, void* argument) override;
    // The entity's update, then the looping redraw (UpdateSound).
    void Update(void* context, float dt, float t) override;

    // Plays the sample: an attached source takes the loop flag and, stopped, plays again once `restart`
    // is set. Nothing without a sample.
    void PlaySound();
    // Stops a playing source at once; the next play starts it again.
    void StopSound();
    // A new volume and pitch when the source's play position went back (it looped).
    void UpdateSound();
    float DrawVolume();
    float DrawPitch();
    // Gives the emitter a source set up for its sample (`sampleSize` bytes): named, placed at the
    // object's world position, the drawn volume and pitch, the Doppler factor and the clip distances.
    // False (the source left alone) without a sample or when the source refuses it.
    bool AttachSource(qvAudioEmitter* emitter, size_t sampleSize);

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
    qvAudioEmitter* source = nullptr;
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

class SCStreamedSoundEmitter;

// One entry of the streamed loads.
struct SCStreamedLoad {
    int32_t state = 0;  // 0 free, 1 loading, 2 loaded or failed
    SCStreamedSoundEmitter* emitter = nullptr;
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    bool pending = false;  // a file request is still out: its completion frees the entry
    bool IsFree() const { return emitter == nullptr && !pending; }
};

class SCStreamedSoundEmitter : public SCSoundEmitter {
public:
    ~SCStreamedSoundEmitter() override;
    bool Load(SCBankReader& reader) override;
    // The entity's resolution (physics, sound description); the sample and the file buffer are cleared.
    void ResolveReferences(SCBank* bank) override;
    // The entity's release, then the file's.
    void ReleasePhysics() override;

    // Requests "Sound/Cinematics/<file name>" when the emitter has a name and nothing loaded or
    // loading; nothing when the 16 loads are taken.
    void LoadFile();
    // The source lets go of its sample; the file is freed (by the load's completion when it still loads).
    void ReleaseFile();
    static void OnFileLoaded(GSFileRequest* request, const GSFileStatus* status, int32_t flag);
    // Empties the loads (a load still out stays with its completion).
    static void ClearLoads();
    static SCStreamedLoad loads[kStreamedSoundLoads];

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
