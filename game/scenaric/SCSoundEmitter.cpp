#include "scenaric/SCSoundEmitter.h"

#include <cstdio>

#include "data/GSFile.h"
#include "qvAudio/qvAudioSource.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysTime.h"
#include "scenaric/SCBankKeyValues.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SCBankReader.h"
#include "scenaric/SCSoundDesc.h"

namespace {

constexpr int kSoundPathSize = 512;

uint32_t SecondsSinceStart() {
    const int64_t frequency = qvSysClockFrequency();
    return frequency > 0 ? static_cast<uint32_t>((qvSysReadCounter() - qvSysClockStart()) / frequency) : 0;
}

}  // namespace

SCSoundEmitter::SCSoundEmitter() : seed(SecondsSinceStart()) {}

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

void SCSoundEmitter::ReleasePhysics() {
    Entity::ReleasePhysics();
    if (source != nullptr) {
        source->ReleaseSample();
        source = nullptr;
    }
}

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

void SCSoundEmitter::Play() {
    if (soundName[0] == '\0' || playState != kSoundNothingRequested) {
        return;
    }
    char path[kSoundPathSize];
    const int length = snprintf(path, sizeof path, "%sSound/Cinematics/%s", GetFileService().GetDataRoot(), soundName);
    const bool found = length > 0 && length < static_cast<int>(sizeof path) && GetFileService().FileExists(path);
    playState = found ? kSoundRequested : kSoundRefused;
}

void SCSoundEmitter::Stop() { playState = kSoundNothingRequested; }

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

void SCStreamedSoundEmitter::ReleasePhysics() { Entity::ReleasePhysics(); }
