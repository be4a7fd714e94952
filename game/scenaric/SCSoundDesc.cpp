/*
 * Reads a sound description from a bank element, finds its sample by key and lets go of its
 * playing source. The key is not copied but read from the bank data when needed, so that data must
 * stay loaded. Read has to come before Resolve, which looks up whatever key is then referenced.
 */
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

bool SCReadSoundRecord(SCBankReader& reader, bool withSoundKey, SCSoundRecord& out) {
    // Cleared first, so a record without a key, or with its flag at 0, ends with no sound.
    out.soundRef = nullptr;
    if (withSoundKey) {
        uint32_t hasSound = 0;
        if (!reader.ReadU32(hasSound)) {
            return false;
        }
        if (hasSound != 0) {
            out.soundRef = reader.Take(sizeof(uint64_t));
            if (out.soundRef == nullptr) {
                return false;
            }
        }
    }
    for (float& value : out.values) {
        if (!reader.ReadFloat(value)) {
            return false;
        }
    }
    uint32_t looped = 0;
    if (!reader.ReadU32(looped)) {
        return false;
    }
    out.loop = looped != 0 ? 1 : 0;
    return true;
}

bool SCSoundDesc::Read(SCBankReader& reader) {
    const uint8_t* tag = reader.Take(sizeof kTag);
    if (tag == nullptr || tag[0] != kTag[0] || tag[1] != kTag[1] || tag[2] != kTag[2] || tag[3] != kTag[3]) {
        QV_LOG_ERR(g_gameLibrary, "SCSoundDesc: an element without its \"DSDT\" tag is refused");
        return false;
    }
    // Read into a local record first, so a truncated element leaves the description's fields as
    // they were.
    SCSoundRecord record;
    if (!SCReadSoundRecord(reader, true, record)) {
        return false;
    }
    soundRef = record.soundRef;
    // The indices follow the stored order of the seven values.
    volume = record.values[0];
    volumeRange = record.values[1];
    pitch = record.values[2];
    pitchRange = record.values[3];
    dopplerFactor = record.values[4];
    nearDistance = record.values[5];
    farDistance = record.values[6];
    loop = record.loop;
    return true;
}

// The reference points at raw bytes in the bank, hence the little-endian read.
uint64_t SCSoundDesc::GetSoundKey() const { return soundRef != nullptr ? qvSysReadLE64(soundRef) : 0; }

void SCSoundDesc::Resolve() { sample = GetSCBankList().FindItem(kSCKeyTableSounds, GetSoundKey()); }

void SCSoundDesc::ReleaseSource() {
    if (source != nullptr) {
        // Playback stops before the sample is released; clearing the pointer makes a second call
        // do nothing.
        source->Stop(0.0f);
        source->ReleaseSample();
        source = nullptr;
    }
}
