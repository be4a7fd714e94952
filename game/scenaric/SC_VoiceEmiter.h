#pragma once
// The spoken lines of cut-scenes and characters. A voice (SCVoice, one of a cut-scene's sound slots)
// is requested with a line name; the name is fitted to the speaker (the current passenger's character,
// the avatar's sex, an arrest variant), the ".wav" file is loaded asynchronously from
// "Sound/Voices/<language>/" (else from "Sound/Voices/US/" under the line's own name), and once loaded
// it plays through a voice source on the spatial pipeline of "ClientCinematicVoice".
//
// SC_VoiceEmiter owns the shared state: that pipeline and the table of 20 loads every voice shares.
// A load whose file cannot be used frees its buffer and entry and leaves its voice idle, so whoever
// waits for it goes on without sound. A voice released or destroyed while its file loads leaves the
// entry to the load's completion, which frees the file without touching the voice.
// Main thread only; the sources' events (mixing thread) only mark a voice ended.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "qvAudio/qvAudioByteStream.h"
#include "qvAudio/qvAudioEmitter.h"
#include "qvMath/qvMathVec.h"

class CRandom;
class SCObject;
class qvAudioSpatialPipeline;
struct GSFileRequest;
struct GSFileStatus;

constexpr int32_t kVoiceRequests = 20;     // voice files loading or loaded at once
constexpr int32_t kVoiceNameSize = 32;     // a line name: 31 characters and the terminator
constexpr int32_t kVoiceLabelSize = 128;   // a voice source's label
constexpr int32_t kVoicePathSize = 260;
extern const char kVoiceClientName[];      // "ClientCinematicVoice"
extern const char kVoiceSourceName[];      // "Voice Instance"
extern const char kVoiceFallbackLanguage[];  // "US"

enum SCVoiceState : int32_t { kVoiceIdle = 0, kVoiceLoading = 1, kVoiceReady = 2 };

class SCVoice;

// One entry of the load table.
struct SCVoiceRequest {
    int32_t state = kVoiceIdle;  // 0 free or given up, 1 loading, 2 loaded
    SCVoice* voice = nullptr;    // null when no voice holds the entry
    uint8_t* buffer = nullptr;   // the file (global heap)
    uint32_t size = 0;
    bool pending = false;  // a file request of the entry is still out: its completion frees the entry
    bool IsFree() const { return voice == nullptr && !pending; }
};

// A voice line's source: a 3-D emitter that plays the whole ".wav" image from memory, labelled with
// the line's name.
class SCVoiceSource : public qvAudioEmitter {
public:
    // False when no decoder takes the image (the source is then left without a sample).
    bool SetWave(const uint8_t* data, uint32_t size);
    // The label: the text up to its first full stop, at most 127 characters.
    void SetLabel(const char* text);
    const char* GetLabel() const { return label; }

private:
    qvAudioMemoryStreamSource memory;
    char label[kVoiceLabelSize] = {};
};

class SCVoice : public qvAudioSourceListener {
public:
    SCVoice() = default;
    ~SCVoice() override { Release(); }
    SCVoice(const SCVoice&) = delete;
    SCVoice& operator=(const SCVoice&) = delete;

    // Starts loading a line; `avatar` is the scene's actor named "Avatar" (null when none). A voice that
    // already holds a line gives it back first. Nothing is loaded for a null name, without a free load
    // entry, or when the file is found in neither language folder (the voice stays idle).
    void Request(const char* line, float volume, SCObject* avatar);
    // Plays the loaded line with the speaker's position (kept current by the speaker; null: the
    // listener's position).
    void PlayAt(const qvMathVec* speaker);
    // Plays the loaded line 5 m above the listener.
    void PlayNearListener();
    // Gives the line back: the source released, the file freed (by the load's completion when it is
    // still loading), the voice idle.
    void Release();

    int32_t GetState() const { return state; }
    bool IsLoading() const { return state == kVoiceLoading; }
    bool HasEnded() const { return ended.load(); }
    const char* GetName() const { return name; }
    float GetVolume() const { return volume; }
    int32_t GetRequestIndex() const { return request; }
    SCVoiceSource* GetSource() const { return source; }
    const uint8_t* GetSample() const { return sample; }

    // The sources' events: the line ended or the source is no longer used.
    void OnUnused(qvAudioSource*) override { ended.store(true); }
    void OnEnd(qvAudioSource*) override { ended.store(true); }

private:
    friend class SC_VoiceEmiter;
    void Play();

    int32_t state = kVoiceIdle;
    SCVoiceSource* source = nullptr;
    uint8_t* sample = nullptr;
    float volume = 1.0f;
    int32_t request = -1;
    const qvMathVec* position = nullptr;
    char name[kVoiceNameSize] = {};
    std::atomic<bool> ended{false};
};

// The voice set of the current passenger: its mission kind (16 to 19, or another value for none) and
// its character variant.
struct SCVoicePassenger {
    int32_t kind = -1;
    uint32_t variant = 0;
};

class SC_VoiceEmiter {
public:
    // Takes the spatial pipeline of "ClientCinematicVoice" and empties the load table (a load still
    // out stays with its completion).
    static void Init();
    // Gives the loaded voices back, then the pipeline.
    static void Term();
    // The pipeline the voices play through; null outside Init and Term.
    static qvAudioSpatialPipeline* GetPipeline() { return pipeline; }

    // The completion of a voice file's load (the file service's callback).
    static void OnLoaded(GSFileRequest* request, const GSFileStatus* status, int32_t flag);

    // The voice name of a line for the passenger (the line itself when the table keeps it); false when
    // it does not fit `size`.
    static bool PassengerVoiceName(const char* line, const SCVoicePassenger& passenger, char* out, size_t size);
    // Rewrites an avatar line in place: its third word begins with "Avatar" and the avatar answers
    // CanActivate 1. The character after the first underscore becomes 'F' for a figure of a non-zero
    // body id, else 'M'; an arrest line ("_Avatar_Arrest" after that letter) takes a digit from '1' to
    // '8' as the third character after its last underscore. True when the line is an avatar line.
    static bool RewriteAvatarLine(char* line, SCObject* avatar, CRandom& random);
    // The current passenger (the hooks'), and the player's language ("us" when none is known).
    static SCVoicePassenger CurrentPassenger();
    static const char* Language();

    static SCVoiceRequest requests[kVoiceRequests];

private:
    friend class SCVoice;
    static bool QueueLoad(SCVoiceRequest& entry, const char* language, const char* voiceName);
    static void FreeEntry(SCVoiceRequest& entry);
    static qvAudioSpatialPipeline* pipeline;
};
