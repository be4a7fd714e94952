/*
 * Turns stored sound records into emitters and drives the audio source attached to one. Load reads
 * the record; then ResolveReferences finds a bank sample, or LoadFile fetches a streamed file into
 * a slot of the shared loads table. AttachSource needs that sample, and PlaySound needs both
 * sample and source. Update watches the play position and redraws volume and pitch when it falls
 * back. For a streamed file the slot holds the buffer to be freed, and OnFileLoaded and
 * ReleaseFile settle through the slot's state, emitter and pending fields which of them frees it.
 */
#include "scenaric/SCSoundEmitter.h"

#include <cstdio>

#include "data/GSFile.h"
#include "frame/GGameLibrary.h"
#include "qvAudio/qvAudioEmitter.h"
#include "qvMath/CRandom.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLog.h"
#include "world/CWorldPosTracker.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysTime.h"
#include "scenaric/SCBankKeyValues.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SCBankReader.h"
#include "scenaric/SCSoundDesc.h"

const char kSoundEmitterSourceName[] = "SCSoundEmitter";
SCStreamedLoad SCStreamedSoundEmitter::loads[kStreamedSoundLoads];

namespace {

constexpr int kSoundPathSize = 512;
constexpr const char* kCinematicsFolder = "Sound/Cinematics/";

// Packs the first four characters into one number, first character highest, so that HandleCommand
// can switch on it. Later characters are ignored: "playing" gives the same code as "play". Null
// text gives 0, which matches no command.
uint32_t CommandCode(const char* text) {
    uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
        const uint8_t c = text != nullptr ? static_cast<uint8_t>(text[i]) : 0;
        code = code << 8 | c;
        if (c == 0) {
            text = nullptr;  // a shorter command is padded with zeros
        }
    }
    return code;
}

// The compile-time twin of CommandCode, usable as a case label. Both must pack the bytes in the
// same order or no command would match.
constexpr uint32_t Code(const char (&text)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(text[3]));
}

// The integer division drops the fraction: 25 ticks at 10 ticks a second give 2. A clock frequency
// of 0 or less gives 0 instead of a division by zero.
uint32_t SecondsSinceStart() {
    const int64_t frequency = qvSysClockFrequency();
    return frequency > 0 ? static_cast<uint32_t>((qvSysReadCounter() - qvSysClockStart()) / frequency) : 0;
}

}  // namespace

// Emitters constructed within the same second start from the same seed.
SCSoundEmitter::SCSoundEmitter() : seed(SecondsSinceStart()) {}

// The indexes follow the stored record, not the order in which the members are declared: values[3]
// is the pitch range, values[5] the near distance.
void SCSoundEmitter::TakeSoundValues(const float (&values)[7], uint8_t looped) {
    volume = values[0];
    volumeRange = values[1];
    pitch = values[2];
    pitchRange = values[3];
    dopplerFactor = values[4];
    nearDistance = values[5];
    farDistance = values[6];
    loop = looped;
}

// The entity's part comes first in the stream, so it must be read before the sound record. The key
// is kept as a pointer into the bank image, which must therefore outlive its use here.
bool SCSoundEmitter::Load(SCBankReader& reader) {
    SCSoundRecord record;
    if (!Entity::Load(reader) || !SCReadSoundRecord(reader, true, record)) {
        return false;
    }
    soundKey = record.soundRef;
    TakeSoundValues(record.values, record.loop);
    return true;
}

void SCSoundEmitter::ResolveReferences(SCBank* bank) {
    Entity::ResolveReferences(bank);
    sample = soundKey != nullptr ? SCResolveValue(kSCKeyTableSounds, qvSysReadLE64(soundKey), bank) : nullptr;
}

// The source is let go, not destroyed: the emitter just forgets it after its sample is released. A
// second call finds no source and skips this step.
void SCSoundEmitter::ReleasePhysics() {
    Entity::ReleasePhysics();
    if (source != nullptr) {
        source->ReleaseSample();
        source = nullptr;
    }
}

// An instance that is not a sound emitter gets the entity's part alone. The copy shares the key
// pointer into the bank image and keeps its own source, seed and restart flag.
void SCSoundEmitter::CopyTo(MngActor* manager, Entity* instance) {
    Entity::CopyTo(manager, instance);
    auto* emitter = dynamic_cast<SCSoundEmitter*>(instance);
    if (emitter == nullptr) {
        return;
    }
    emitter->soundKey = soundKey;
    emitter->volume = volume;
    emitter->nearDistance = nearDistance;
    emitter->farDistance = farDistance;
    emitter->dopplerFactor = dopplerFactor;
    emitter->loop = loop;
    emitter->pitchRange = pitchRange;
    emitter->pitch = pitch;
    emitter->volumeRange = volumeRange;
}

// The loop flag is written before PlaySound, which compares it with the source. It also persists,
// so a "play" after "pllo" still loops. True means that the command is known, not that a sound
// started.
bool SCSoundEmitter::HandleCommand(const char* text, void*) {
    switch (CommandCode(text)) {
    case Code("pllo"):
        loop = 1;
        PlaySound();
        return true;
    case Code("plon"):
        loop = 0;
        PlaySound();
        return true;
    case Code("play"):
        PlaySound();
        return true;
    case Code("stop"):
        StopSound();
        return true;
    default:
        return false;
    }
}

void SCSoundEmitter::PlaySound() {
    if (sample == nullptr || source == nullptr) {
        return;
    }
    const bool looped = source->GetLoopCount() == kAudioLoopForever;
    // A changed loop mode is applied even while the source plays, but it does not restart it; it
    // arms `restart` for when the source is stopped.
    if (looped != (loop != 0)) {
        source->SetLooped(loop != 0);
        restart = 1;
    }
    // Once a play has begun `restart` is 0, so a sound that ran to its end is not started by
    // another "play" until StopSound or a change of loop mode arms it again.
    if (source->IsStopped() && restart != 0) {
        source->Play(0.0f);
        restart = 0;
    }
}

void SCSoundEmitter::StopSound() {
    if (source != nullptr && source->IsPlaying()) {
        source->Stop(0.0f);
    }
    // Armed even without a playing source, so that the next PlaySound may start one.
    restart = 1;
}

// With volume 0.8 and range 0.4 the draw runs from 0.6 (u = 0) to 1.0 (u = 1); with volume 0.9 the
// top would be 1.1 and is held at 1. A zero range returns the stored volume as it is, without the
// clamp and without using the generator.
float SCSoundEmitter::DrawVolume() {
    if (volumeRange == 0.0f) {
        return volume;
    }
    const float u = CRandom::GetUnit(seed);
    const float drawn = volume + volumeRange * u - volumeRange * 0.5f;
    return drawn < 0.0f ? 0.0f : (drawn > 1.0f ? 1.0f : drawn);
}

float SCSoundEmitter::DrawPitch() {
    if (pitchRange == 0.0f) {
        return pitch;
    }
    const float c = 2.0f * CRandom::GetUnit(seed) - 1.0f;
    if (c >= 0.0f) {
        // Example: pitch 1, range 1 and c = 0.5 give 1.5.
        return (c * pitchRange + 1.0f) * pitch;
    }
    return pitch / (pitchRange + 1.0f) * (1.0f - c) + c * pitch;
}

bool SCSoundEmitter::AttachSource(qvAudioEmitter* emitter, size_t sampleSize) {
    if (emitter == nullptr || sample == nullptr) {
        return false;
    }
    emitter->SetName(kSoundEmitterSourceName);
    // The sample must be accepted before the emitter adopts the source; on refusal `source`,
    // `restart` and `lastPlayTime` keep their values.
    if (!emitter->SetSample(const_cast<uint8_t*>(sample), sampleSize)) {
        return false;
    }
    // The entity's matrix is relative to the moving world origin, so the origin is added back: 10
    // with an origin at 4000 gives 4010.
    const qvMathVec origin = CWorldPosTracker::GetOrigin();
    const qvMathVec& at = matrix.row[3];
    emitter->SetPosition(qvMathVec{at.x + origin.x, at.y + origin.y, at.z + origin.z, 1.0f}, false);
    emitter->SetVolume(DrawVolume());
    emitter->SetDopplerFactor(dopplerFactor);
    emitter->SetClipDistances(nearDistance, farDistance);
    emitter->SetPitch(DrawPitch());
    emitter->SetLooped(loop != 0);
    source = emitter;
    restart = 1;
    // A position left over from an earlier source would look like a loop on the first update and
    // cause a needless redraw.
    lastPlayTime = 0.0f;
    return true;
}

void SCSoundEmitter::Update(void* context, float dt, float t) {
    Entity::Update(context, dt, t);
    UpdateSound();
}

void SCSoundEmitter::UpdateSound() {
    if (source == nullptr || source->IsStopped()) {
        return;
    }
    const float position = source->GetPlayPosition(false);
    // A position that falls, say from 3.9 to 0.1, means the sound began again. A stopped source
    // returns above without touching `lastPlayTime`, so a replay after a stop is usually noticed
    // here too.
    if (lastPlayTime > position) {
        source->SetVolume(DrawVolume());
        source->SetPitch(DrawPitch());
    }
    lastPlayTime = position;
}

// Checks that the file exists and records the answer; no source is started here. A refused request
// also blocks further ones until Stop resets the state.
void SCSoundEmitter::Play() {
    if (soundName[0] == '\0' || playState != kSoundNothingRequested) {
        return;
    }
    char path[kSoundPathSize];
    const int length = snprintf(path, sizeof path, "%sSound/Cinematics/%s", GetFileService().GetDataRoot(), soundName);
    // snprintf returns the length the whole path needs, so 512 or more means it was cut short and
    // must not be looked up.
    const bool found = length > 0 && length < static_cast<int>(sizeof path) && GetFileService().FileExists(path);
    playState = found ? kSoundRequested : kSoundRefused;
}

void SCSoundEmitter::Stop() { playState = kSoundNothingRequested; }

// Calls Entity::Load directly because this record has a file name where the bank emitter has its
// sound flag and key. The name stays a pointer into the bank image.
bool SCStreamedSoundEmitter::Load(SCBankReader& reader) {
    if (!Entity::Load(reader)) {
        return false;
    }
    const char* name = reader.TakeText();
    SCSoundRecord record;
    if (name == nullptr || !SCReadSoundRecord(reader, false, record)) {
        return false;
    }
    fileName = name;
    TakeSoundValues(record.values, record.loop);
    return true;
}

void SCStreamedSoundEmitter::ResolveReferences(SCBank* bank) {
    Entity::ResolveReferences(bank);
    sample = nullptr;
    fileBuffer = nullptr;
}

void SCStreamedSoundEmitter::ReleasePhysics() {
    Entity::ReleasePhysics();
    ReleaseFile();
}

// A load still out would otherwise complete into a destroyed emitter; ReleaseFile detaches it from
// the slot first.
SCStreamedSoundEmitter::~SCStreamedSoundEmitter() { ReleaseFile(); }

void SCStreamedSoundEmitter::ClearLoads() {
    for (SCStreamedLoad& entry : loads) {
        if (entry.pending) {  // its completion is still to come and frees it
            // State 0 with no emitter makes OnFileLoaded discard the file, while `pending` keeps
            // LoadFile from reusing the slot before then.
            entry.state = 0;
            entry.emitter = nullptr;
        } else {
            entry = SCStreamedLoad{};
        }
    }
}

// A nonzero load state blocks a new request, even after a failure, until ReleaseFile resets it.
void SCStreamedSoundEmitter::LoadFile() {
    if (fileName == nullptr || fileName[0] == '\0' || sample != nullptr || fileBuffer != nullptr || loadState != 0) {
        return;
    }
    int32_t index = -1;
    for (int32_t i = 0; i < kStreamedSoundLoads && index < 0; ++i) {
        index = loads[i].IsFree() ? i : -1;
    }
    if (index < 0) {
        QV_LOG_ERR(g_gameLibrary, "SCStreamedSoundEmitter: kStreamedSoundLoads=%d files are loading; %s stays silent",
                   kStreamedSoundLoads, fileName);
        return;
    }
    // The file service is given the addresses of this slot's buffer and size, so the slot must
    // stay put and unused by others until the completion. The table is static, which keeps the
    // addresses valid even if the emitter goes.
    SCStreamedLoad& entry = loads[index];
    entry = SCStreamedLoad{};
    entry.emitter = this;
    loadEntry = index;
    char path[kSoundPathSize];
    const int length = snprintf(path, sizeof path, "%s%s%s", GetFileService().GetDataRoot(), kCinematicsFolder, fileName);
    const bool queued = length > 0 && length < static_cast<int>(sizeof path) &&
                        GetFileService().LoadFileAsync(nullptr, path, &entry.buffer, &entry.size, &OnFileLoaded,
                                                       reinterpret_cast<uintptr_t>(&entry), 0, "Streamed sound");
    if (!queued) {
        QV_LOG_ERR(g_gameLibrary, "SCStreamedSoundEmitter: %s cannot be loaded; the emitter stays silent", path);
        entry.buffer = nullptr;
        // The failed slot keeps its emitter and so counts as taken until ReleaseFile empties it.
        entry.state = 2;
        loadState = 2;
        return;
    }
    entry.state = 1;
    entry.pending = true;
    loadState = 1;
}

void SCStreamedSoundEmitter::OnFileLoaded(GSFileRequest* request, const GSFileStatus* status, int32_t flag) {
    GSFile& files = GetFileService();
    // The user data must be fetched before the request is released.
    auto* entry = reinterpret_cast<SCStreamedLoad*>(files.GetRequestUserData(request));
    files.ReleaseRequest(request);
    if (entry == nullptr || entry < loads || entry >= loads + kStreamedSoundLoads) {
        return;
    }
    entry->pending = false;
    SCStreamedSoundEmitter* emitter = entry->state == 1 ? entry->emitter : nullptr;
    const bool read = status != nullptr && status->words[0] == kFileStatusCompleted && flag == 1;
    if (emitter == nullptr || !read) {  // given up while loading, or nothing usable came
        if (entry->buffer != nullptr) {
            qvMemFree(entry->buffer);
        }
        // Cleared so that a later ReleaseFile does not free the same buffer again.
        entry->buffer = nullptr;
        if (emitter == nullptr) {
            *entry = SCStreamedLoad{};
        } else {
            QV_LOG_ERR(g_gameLibrary, "SCStreamedSoundEmitter: %s was not read; the emitter stays silent", emitter->fileName);
            entry->state = 2;
            emitter->loadState = 2;
        }
        return;
    }
    entry->state = 2;
    emitter->loadState = 2;
    // The emitter's pointers are aliases; the buffer is later freed through the slot.
    emitter->fileBuffer = entry->buffer;
    emitter->sample = entry->buffer;
}

void SCStreamedSoundEmitter::ReleaseFile() {
    if (loadState == 0) {
        return;
    }
    // The source must drop the sample before the buffer behind it is freed below.
    if (source != nullptr) {
        source->ReleaseSample();
        source = nullptr;
    }
    SCStreamedLoad* entry = loadEntry >= 0 && loadEntry < kStreamedSoundLoads ? &loads[loadEntry] : nullptr;
    if (loadState == 1) {  // the completion frees the file and the entry
        if (entry != nullptr) {
            entry->emitter = nullptr;
            entry->state = 0;
        }
    } else {
        if (entry != nullptr) {
            if (entry->buffer != nullptr) {
                qvMemFree(entry->buffer);
            }
            *entry = SCStreamedLoad{};
        }
        fileBuffer = nullptr;
        sample = nullptr;
    }
    loadEntry = -1;
    loadState = 0;
}
