#pragma once
// MusicEmitter: two voices that play together (a cinematic's music and voices), bound to two
// scenaric sound emitters whose descriptions give the voices their buffers. Emitters live in the
// audio heap and in the list of the music client, which holds the stereo pipeline of the sound client
// "ClientCinematicMusic" and deletes its emitters when it goes. Start and a resume only mark the
// emitter pending with a fade; the client starts pending emitters. The voices are sources of the audio
// engine: they play the sample entries the descriptions name.

#include <cstdint>

#include "qvAudio/qvAudioSampleEntry.h"
#include "qvAudio/qvAudioSource.h"
#include "scenaric/SCSoundEmitter.h"

extern const char kMusicClientName[];  // "ClientCinematicMusic"
extern const char kMusicVoiceName[];   // "MusicEmitter"

class MusicEmitter;
class qvAudioStereoPipeline;

// The cinematic music's client: the pipeline it holds, the emitters it made (newest first) and its run
// state (paused, and a second byte cleared with it).
struct MusicEmitterClient {
    qvAudioStereoPipeline* pipeline = nullptr;
    MusicEmitter* emitters = nullptr;
    uint8_t paused = 0;
    uint8_t second = 0;
};

class MusicEmitter final {
public:
    // Null (nothing registered) when the audio heap is exhausted or the client is not there.
    static MusicEmitter* Create(SCSoundEmitterRef* first, SCSoundEmitterRef* second);
    static MusicEmitter* CreateNamed(SCSoundEmitter* first, SCSoundEmitter* second);

    void ResolveReferences(SCReferenceResolver& resolver);
    void Start(bool loop, float fade);
    void SetPaused(bool paused, float fade);
    void Stop();
    void PlaySources();
    bool SourcesStarted() const;
    bool SourcesAccepted() const;

    // The client (g_cinematicMusicClient): made once its sound client's stereo pipeline is taken (null
    // without it) and kept in the global; going, it deletes its emitters and gives the pipeline back.
    static MusicEmitterClient* CreateClient();
    static void DestroyClient();
    static MusicEmitterClient* GetClient();
    static bool IsClientRunning();
    static void PauseClient();
    static void ResetClient();

    void Delete();

    qvAudioSource voices[2];
    float fadeTime = 0.0f;
    uint8_t startPending = 0;
    uint8_t second = 0;
    SCSoundEmitterRef* references[2] = {nullptr, nullptr};
    MusicEmitter* next = nullptr;  // the client's list
    MusicEmitter* prev = nullptr;

private:
    MusicEmitter() = default;
    ~MusicEmitter();
    static MusicEmitter* Allocate();
    SCSoundEmitter* Source(int i) const { return references[i] ? references[i]->object : nullptr; }
    void FillVoices(SCSoundEmitter* first, SCSoundEmitter* second);
};
