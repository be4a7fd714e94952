#pragma once
// A sound description of a scenaric bank (its sound-description table), which any scenaric object may
// name. The element: the tag "DSDT" (these four bytes in order), a u32 sound flag, when it is not 0
// the u64 key of the sound (a value of the bank's sounds key table), seven floats (volume, volume
// range, pitch, pitch range, Doppler factor, near and far distance), a u32 loop flag. The sound key
// is resolved among the loaded banks' sounds once its bank is loaded.

#include <cstdint>

class SCBankReader;
class qvAudioSource;

// What a sound description and a sound emitter store alike: the sound flag and, when it is not 0, the
// u64 key of the sound; the seven floats; the u32 loop flag.
struct SCSoundRecord {
    const uint8_t* soundRef = nullptr;  // the key in the image; null when the flag is 0
    float values[7] = {};                // volume, volume range, pitch, pitch range, Doppler, near, far
    uint8_t loop = 0;
};

// Reads the record at the cursor, the sound flag and key only `withSoundKey`; false when it ends
// before the record does.
bool SCReadSoundRecord(SCBankReader& reader, bool withSoundKey, SCSoundRecord& out);

class SCSoundDesc {
public:
    // Reads one element; false when the tag is not "DSDT" or the element ends before the record does.
    bool Read(SCBankReader& reader);
    // The sound key's sample among the listed banks' sounds (null without a key or when none has it).
    void Resolve();
    // The sound key, 0 when the description names none.
    uint64_t GetSoundKey() const;
    // Stops and lets go of the attached source, if any.
    void ReleaseSource();

    qvAudioSource* source = nullptr;  // nothing in the game attaches one yet
    const uint8_t* soundRef = nullptr;  // the u64 key in the image; null when the flag is 0
    const uint8_t* sample = nullptr;    // the resolved sound's sample image
    float volume = 1.0f;
    float volumeRange = 0.0f;
    float pitch = 1.0f;
    float pitchRange = 0.0f;
    float dopplerFactor = 1.0f;
    float nearDistance = 5.0f;
    float farDistance = 1000.0f;
    uint8_t loop = 0;
};
