#include "scenaric/MusicEmitter.h"

#include <new>

#include "audio/GSAudio.h"
#include "qvAudio/qvAudioStereoPipeline.h"
#include "frame/GGameLibrary.h"
#include "qvAudio/qvAudioHeap.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/GSCinematics.h"

const char kMusicClientName[] = "ClientCinematicMusic";
const char kMusicVoiceName[] = "MusicEmitter";

namespace {

MusicEmitterClient g_musicClient;

void FillVoice(qvAudioSource& voice, const qvAudioSample* sample) {
    voice.SetSample(sample ? sample->entry : nullptr, sample ? sample->size : 0);
}

}  // namespace

MusicEmitter::~MusicEmitter() {
    for (qvAudioSource& voice : voices) {
        voice.SetSample(nullptr, 0);
    }
}

void MusicEmitter::Delete() {
    this->~MusicEmitter();
    qvAudioMemFree(this);
}

MusicEmitter* MusicEmitter::Allocate() {
    QV_GUARD_RET(g_gameLibrary, g_cinematicMusicClient != nullptr, nullptr, "MusicEmitter: no client \"%s\"", kMusicClientName);
    void* block = qvAudioMemAlloc(sizeof(MusicEmitter));
    QV_GUARD_RET(g_gameLibrary, block != nullptr, nullptr, "MusicEmitter: the audio heap is exhausted");
    MusicEmitter* emitter = new (block) MusicEmitter();
    emitter->next = g_cinematicMusicClient->emitters;
    if (emitter->next) {
        emitter->next->prev = emitter;
    }
    g_cinematicMusicClient->emitters = emitter;
    return emitter;
}

MusicEmitter* MusicEmitter::Create(SCSoundEmitterRef* first, SCSoundEmitterRef* secondRef) {
    MusicEmitter* emitter = Allocate();
    if (emitter) {
        emitter->references[0] = first;
        emitter->references[1] = secondRef;
    }
    return emitter;
}

MusicEmitter* MusicEmitter::CreateNamed(SCSoundEmitter* first, SCSoundEmitter* secondEmitter) {
    MusicEmitter* emitter = Allocate();
    if (emitter) {
        emitter->voices[0].SetName(kMusicVoiceName);
        emitter->voices[1].SetName(kMusicVoiceName);
        emitter->FillVoices(first, secondEmitter);
    }
    return emitter;
}

// The voices take the buffers the two sound descriptions name.
void MusicEmitter::FillVoices(SCSoundEmitter* first, SCSoundEmitter* secondEmitter) {
    FillVoice(voices[0], first ? first->description : nullptr);
    FillVoice(voices[1], secondEmitter ? secondEmitter->description : nullptr);
}

void MusicEmitter::ResolveReferences(SCReferenceResolver& resolver) {
    for (SCSoundEmitterRef* reference : references) {
        if (reference) {
            reference->object = reference->key ? resolver.FindSoundEmitter(reference->key) : nullptr;
        }
    }
}

void MusicEmitter::Start(bool loop, float fade) {
    if (Source(0) && Source(1)) {
        FillVoices(Source(0), Source(1));
    }
    for (qvAudioSource& voice : voices) {
        voice.SetLoopCount(loop ? kAudioLoopForever : 0);
    }
    fadeTime = fade;
    startPending = 1;
}

void MusicEmitter::SetPaused(bool paused, float fade) {
    if (paused) {
        voices[0].Pause(fade);
        voices[1].Pause(fade);
        return;
    }
    if (!startPending && voices[0].IsPaused() && voices[1].IsPaused()) {
        fadeTime = fade;
        startPending = 1;
    }
}

void MusicEmitter::Stop() {
    voices[0].SetSample(nullptr, 0);
    voices[1].SetSample(nullptr, 0);
    for (int i = 0; i < 2; ++i) {
        if (Source(i)) {
            Source(i)->Stop();
        }
    }
}

void MusicEmitter::PlaySources() {
    for (int i = 0; i < 2; ++i) {
        if (Source(i)) {
            Source(i)->Play();
        }
    }
}

bool MusicEmitter::SourcesStarted() const {
    return Source(0) && Source(1) && Source(0)->GetPlayState() != kSoundNothingRequested &&
           Source(1)->GetPlayState() != kSoundNothingRequested;
}

bool MusicEmitter::SourcesAccepted() const {
    return SourcesStarted() && Source(0)->GetPlayState() == kSoundRequested &&
           Source(1)->GetPlayState() == kSoundRequested;
}

MusicEmitterClient* MusicEmitter::CreateClient() {
    if (!g_cinematicMusicClient) {
        g_musicClient = MusicEmitterClient{};
        g_musicClient.pipeline = GetAudioService().GetStereoPipeline(kMusicClientName);
        g_cinematicMusicClient = g_musicClient.pipeline ? &g_musicClient : nullptr;
    }
    return g_cinematicMusicClient;
}

void MusicEmitter::DestroyClient() {
    if (!g_cinematicMusicClient) {
        return;
    }
    while (MusicEmitter* emitter = g_musicClient.emitters) {
        g_musicClient.emitters = emitter->next;
        emitter->Delete();
    }
    GetAudioService().ReleasePipeline(g_musicClient.pipeline);
    g_musicClient = MusicEmitterClient{};
    g_cinematicMusicClient = nullptr;
}

MusicEmitterClient* MusicEmitter::GetClient() { return g_cinematicMusicClient; }

bool MusicEmitter::IsClientRunning() { return g_cinematicMusicClient && g_cinematicMusicClient->paused == 0; }

void MusicEmitter::PauseClient() {
    if (g_cinematicMusicClient) {
        g_cinematicMusicClient->paused = 1;
    }
}

void MusicEmitter::ResetClient() {
    if (g_cinematicMusicClient) {
        g_cinematicMusicClient->paused = 0;
        g_cinematicMusicClient->second = 0;
    }
}
