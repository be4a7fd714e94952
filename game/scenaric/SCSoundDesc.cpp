#include "scenaric/SCSoundDesc.h"

#include "frame/GGameLibrary.h"
#include "qvAudio/qvAudioSource.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/SCBankKeyValues.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SCBankReader.h"

namespace {
constexpr uint8_t kTag[4] = {'D', 'S', 'D', 'T'};
}  // namespace

bool SCSoundDesc::Read(SCBankReader& reader) {
    const uint8_t* tag = reader.Take(sizeof kTag);
    if (tag == nullptr || tag[0] != kTag[0] || tag[1] != kTag[1] || tag[2] != kTag[2] || tag[3] != kTag[3]) {
        QV_LOG_ERR(g_gameLibrary, "SCSoundDesc: an element without its \"DSDT\" tag is refused");
        return false;
    }
    uint32_t hasSound = 0;
    if (!reader.ReadU32(hasSound)) {
        return false;
    }
    soundRef = nullptr;
    if (hasSound != 0) {
        soundRef = reader.Take(sizeof(uint64_t));
        if (soundRef == nullptr) {
            return false;
        }
    }
    uint32_t looped = 0;
    float read[7] = {};
    for (float& value : read) {
        if (!reader.ReadFloat(value)) {
            return false;
        }
    }
    if (!reader.ReadU32(looped)) {
        return false;
    }
    volume = read[0];
    volumeRange = read[1];
    pitch = read[2];
    pitchRange = read[3];
    dopplerFactor = read[4];
    nearDistance = read[5];
    farDistance = read[6];
    loop = looped != 0 ? 1 : 0;
    return true;
}

uint64_t SCSoundDesc::GetSoundKey() const { return soundRef != nullptr ? qvSysReadLE64(soundRef) : 0; }

void SCSoundDesc::Resolve() { sample = GetSCBankList().FindItem(kSCKeyTableSounds, GetSoundKey()); }

void SCSoundDesc::ReleaseSource() {
    if (source != nullptr) {
        source->Stop(0.0f);
        source->ReleaseSample();
        source = nullptr;
    }
}
