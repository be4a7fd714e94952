/*
 * Loads spoken lines and plays them through sources on one spatial pipeline. SCVoice::Request
 * claims an entry of the shared table and queues the file, OnLoaded turns the bytes into a source,
 * and PlayAt or PlayNearListener starts it. Entry and voice refer to each other, by pointer and by
 * index, and Release breaks that link. The entry's buffer must outlive the source's use of it,
 * because the source reads the bytes in place. Init has to come first, as a load that completes
 * without a pipeline ends in silence.
 */
#include "scenaric/SC_VoiceEmiter.h"

#include <cstdio>
#include <cstring>

#include "audio/GSAudio.h"
#include "data/GSFile.h"
#include "frame/GGameLibrary.h"
#include "qvAudio/qvAudioEngine.h"
#include "qvAudio/qvAudioHeap.h"
#include "qvAudio/qvAudioSpatialPipeline.h"
#include "qvMath/CRandom.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/SCHooks.h"

const char kVoiceClientName[] = "ClientCinematicVoice";
const char kVoiceSourceName[] = "Voice Instance";
const char kVoiceFallbackLanguage[] = "US";

SCVoiceRequest SC_VoiceEmiter::requests[kVoiceRequests];
qvAudioSpatialPipeline* SC_VoiceEmiter::pipeline = nullptr;

namespace {

// Where a voice line sits relative to the listener when no speaker places it.
const qvMathVec kNearListener{0.0f, 5.0f, 0.0f, 0.0f};

}  // namespace

// ---- the voice source ----

bool SCVoiceSource::SetWave(const uint8_t* data, uint32_t size) {
    // Starts from a fresh stream state. The stream is given this member's address, so the state
    // must live as long as the source does.
    memory = qvAudioMemoryStreamSource{};
    memory.data = data;
    memory.size = size;
    return data != nullptr && SetStream(qvAudioMemoryStreamRefill, &memory, true);
}

void SCVoiceSource::SetLabel(const char* text) {
    snprintf(label, sizeof label, "%s", text != nullptr ? text : "");
    // Cuts an extension off: "Line_004.wav" is labelled "Line_004".
    if (char* stop = strchr(label, '.')) {
        *stop = '\0';
    }
}

// ---- the module ----

void SC_VoiceEmiter::Init() {
    if (pipeline == nullptr) {
        pipeline = GetAudioService().GetSpatialPipeline(kVoiceClientName);
    }
    for (SCVoiceRequest& entry : requests) {
        // Wiping a pending entry would make it look free, and a new line could claim it while the
        // old file is still on its way.
        if (entry.pending) {  // its completion is still to come and frees it
            entry.state = kVoiceIdle;
            entry.voice = nullptr;
        } else {
            entry = SCVoiceRequest{};
        }
    }
}

void SC_VoiceEmiter::Term() {
    // The pipeline deletes the sources it still holds: the voices let go of theirs first.
    for (SCVoiceRequest& entry : requests) {
        // A voice that is still loading is only detached by this; its entry stays pending until
        // the file arrives.
        if (entry.voice != nullptr) {
            entry.voice->Release();
        }
    }
    if (pipeline != nullptr) {
        GetAudioService().ReleasePipeline(pipeline);
        pipeline = nullptr;
    }
}

void SC_VoiceEmiter::FreeEntry(SCVoiceRequest& entry) {
    if (entry.buffer != nullptr) {
        qvMemFree(entry.buffer);
    }
    // The default entry has no voice and is not pending, which is what IsFree looks for.
    entry = SCVoiceRequest{};
}

SCVoicePassenger SC_VoiceEmiter::CurrentPassenger() {
    SCVoicePassenger passenger;
    const SCPlayerHooks& hooks = SCGetHooks().player;
    if (hooks.currentPassenger == nullptr || !hooks.currentPassenger(passenger.kind, passenger.variant)) {
        // Kind -1 lies outside the passenger kinds, so PassengerVoiceName then keeps the line's
        // own name.
        passenger.kind = -1;
    }
    return passenger;
}

const char* SC_VoiceEmiter::Language() {
    const SCPlayerHooks& hooks = SCGetHooks().player;
    const char* language = hooks.language != nullptr ? hooks.language() : nullptr;
    return language != nullptr && language[0] != '\0' ? language : "us";
}

bool SC_VoiceEmiter::QueueLoad(SCVoiceRequest& entry, const char* language, const char* voiceName) {
    char path[kVoicePathSize];
    const int length = snprintf(path, sizeof path, "%s%s%s/%s.wav", GetFileService().GetDataRoot(), "Sound/Voices/",
                                language, voiceName);
    // snprintf returns the length the full text needs, so 260 or more means the path was cut.
    // Giving up lets the caller try its next choice instead of asking for a wrong file.
    if (length <= 0 || length >= static_cast<int>(sizeof path)) {
        return false;
    }
    entry.buffer = nullptr;  // no caller buffer: the file service allocates one
    // The service gets the addresses of the entry and its fields for later use. They stay valid
    // because the entries sit in a static table and a pending one is not handed out again.
    return GetFileService().LoadFileAsync(nullptr, path, &entry.buffer, &entry.size, &SC_VoiceEmiter::OnLoaded,
                                          reinterpret_cast<uintptr_t>(&entry), 0, "Voice");
}

void SC_VoiceEmiter::OnLoaded(GSFileRequest* fileRequest, const GSFileStatus* status, int32_t flag) {
    GSFile& files = GetFileService();
    // The user data has to be read before the request is released.
    auto* entry = reinterpret_cast<SCVoiceRequest*>(files.GetRequestUserData(fileRequest));
    files.ReleaseRequest(fileRequest);
    if (entry == nullptr || entry < requests || entry >= requests + kVoiceRequests) {
        return;
    }
    // Cleared on every outcome, since from here on no completion is due for this entry.
    entry->pending = false;
    SCVoice* voice = entry->state == kVoiceLoading ? entry->voice : nullptr;
    if (voice == nullptr) {  // given up while loading: nobody waits for the file
        FreeEntry(*entry);
        return;
    }
    // Both the completed status and a flag of 1 are needed; anything else takes the silent path
    // below.
    const bool read = status != nullptr && status->words[0] == kFileStatusCompleted && flag == 1;
    SCVoiceSource* source = read && pipeline != nullptr ? qvAudioNew<SCVoiceSource>() : nullptr;
    if (source == nullptr || !source->SetWave(entry->buffer, entry->size)) {
        QV_LOG_ERR(g_gameLibrary, "SC_VoiceEmiter: the line %s cannot be played; it stays silent", voice->name);
        qvAudioDelete(source);
        FreeEntry(*entry);
        voice->state = kVoiceIdle;
        voice->request = -1;
        // Anyone waiting on HasEnded goes on, although nothing was played.
        voice->ended.store(true);
        return;
    }
    entry->state = kVoiceReady;
    voice->state = kVoiceReady;
    voice->sample = entry->buffer;
    voice->source = source;
    source->SetName(kVoiceSourceName);
    source->SetLabel(voice->name);
    source->SetVolume(voice->volume);
    source->SetDopplerFactor(0.0f);
    // From here on the source's events can mark the voice ended; Release undoes this registration.
    source->AddListener(voice);
    // The source joins the pipeline last, once its name, label, volume and listener are set.
    pipeline->AddSource(source);
}

// ---- a voice ----

void SCVoice::Request(const char* line, float lineVolume, SCObject* avatar) {
    Release();
    position = nullptr;
    ended.store(false);
    if (line == nullptr) {
        return;
    }
    // Names longer than 31 characters are cut, and everything below works with the cut name.
    snprintf(name, sizeof name, "%s", line);
    volume = lineVolume;
    request = -1;
    SCVoiceRequest* entry = nullptr;
    for (int32_t i = 0; i < kVoiceRequests && entry == nullptr; ++i) {
        // An entry given up during its load has no voice but is still pending, so it is passed
        // over.
        if (SC_VoiceEmiter::requests[i].IsFree()) {
            entry = &SC_VoiceEmiter::requests[i];
            request = i;
        }
    }
    if (entry == nullptr) {
        QV_LOG_ERR(g_gameLibrary, "SC_VoiceEmiter: kVoiceRequests=%d lines are loading; %s is not played",
                   kVoiceRequests, name);
        return;
    }
    *entry = SCVoiceRequest{};
    entry->voice = this;
    sample = nullptr;

    // This changes name itself, so the fallback folder and the source's label see the rewritten
    // line too.
    const bool avatarLine = SC_VoiceEmiter::RewriteAvatarLine(name, avatar, CRandom::Shared());
    char voiceName[kVoicePathSize];
    // An avatar line gets the default passenger, kind -1, so no passenger prefix replaces the
    // avatar's name.
    const SCVoicePassenger passenger = avatarLine ? SCVoicePassenger{} : SC_VoiceEmiter::CurrentPassenger();
    if (!SC_VoiceEmiter::PassengerVoiceName(name, passenger, voiceName, sizeof voiceName)) {
        snprintf(voiceName, sizeof voiceName, "%s", name);
    }
    if (!SC_VoiceEmiter::QueueLoad(*entry, SC_VoiceEmiter::Language(), voiceName) &&
        !SC_VoiceEmiter::QueueLoad(*entry, kVoiceFallbackLanguage, name)) {
        QV_LOG_ERR(g_gameLibrary, "SC_VoiceEmiter: the line %s is found in no voice folder", name);
        *entry = SCVoiceRequest{};
        request = -1;
        state = kVoiceIdle;
        ended.store(true);
        return;
    }
    entry->state = kVoiceLoading;
    entry->pending = true;
    state = kVoiceLoading;
}

// Needs a source; both callers return early when there is none.
void SCVoice::Play() {
    source->SetName(kVoiceSourceName);
    source->Play(0.0f);
    source->SetLabel(name);
}

void SCVoice::PlayAt(const qvMathVec* speaker) {
    // Keeps the speaker's pointer rather than a copy, so the vector must outlive the voice's use
    // of it.
    position = speaker;
    if (source == nullptr) {
        return;
    }
    if (position != nullptr) {
        source->SetPosition(*position, false);
    } else {
        source->SetPosition(qvMathVec{0.0f, 0.0f, 0.0f, 0.0f}, true);
    }
    Play();
}

void SCVoice::PlayNearListener() {
    if (source == nullptr) {
        return;
    }
    source->SetPosition(kNearListener, true);
    Play();
}

void SCVoice::Release() {
    // Makes repeated calls harmless: Request, Term and the destructor can each call this on a
    // voice that holds nothing.
    if (state == kVoiceIdle) {
        return;
    }
    if (source != nullptr) {
        // The listener goes first, so that a later event of this source does not reach a voice
        // that may be reused or destroyed.
        source->RemoveListener(this);
        source->ReleaseSample();  // the pipeline deletes it at its next block
        source = nullptr;
    }
    if (request >= 0 && request < kVoiceRequests) {
        SCVoiceRequest& entry = SC_VoiceEmiter::requests[request];
        // The state still tells who frees the file, so it is reset only at the end. A loaded file
        // is freed here, after the source has let go of its sample.
        if (state == kVoiceReady) {
            SC_VoiceEmiter::FreeEntry(entry);
        } else {  // still loading: the completion frees the file and the entry
            entry.voice = nullptr;
            entry.state = kVoiceIdle;
        }
    }
    sample = nullptr;
    position = nullptr;
    request = -1;
    state = kVoiceIdle;
}
