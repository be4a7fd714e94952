/*
 * Saves the speaker count and the volume and mute flag of the mixers in use, and restores them.
 * LoadSettings pops values in the order SaveSettings pushed them, so the two must change together.
 * Mixers are matched by their order among the used slots; no slot number or name is stored.
 */
#include "audio/GSAudio.h"

#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"

bool GSAudio::IsClientUsed(int32_t i) const {
    const uint32_t bit = static_cast<uint32_t>(i);
    return i >= 0 && i < kAudioClientCapacity && ((clientUsed[bit / kAudioMaskBits] >> (bit % kAudioMaskBits)) & 1u);
}

bool GSAudio::IsMixerUsed(int32_t i) const {
    return i >= 0 && i < kAudioMixerCapacity &&
           ((mixerUsed[static_cast<uint32_t>(i) / kAudioMaskBits] >> (static_cast<uint32_t>(i) % kAudioMaskBits)) & 1u);
}

void GSAudio::SaveSettings(qvStore& store) const {
    store.push_int(output.speakerCount);
    store.push_int(mixerCount);
    for (int32_t i = 0; i < kAudioMixerCapacity; ++i) {
        if (IsMixerUsed(i)) {
            store.push_float(mixers[i].volume);
            store.push_byte(mixers[i].muted ? 1 : 0);
        }
    }
}

bool GSAudio::LoadSettings(qvStore& store, bool apply) {
    const int32_t speakers = store.pop_int();
    const int32_t count = store.pop_int();
    if (store.has_error() || count < 0 || count > kAudioMixerCapacity) {
        QV_LOG_ERR(g_gameLibrary, "GSAudio: saved audio settings with %d mixers are refused", count);
        return false;
    }
    // All values are read into these copies first, so a store that ends early leaves the live
    // mixers and speaker count untouched.
    float volumes[kAudioMixerCapacity] = {};
    bool muted[kAudioMixerCapacity] = {};
    for (int32_t i = 0; i < count; ++i) {
        volumes[i] = store.pop_float();
        muted[i] = store.pop_byte() != 0;
    }
    if (store.has_error()) {
        QV_LOG_ERR(g_gameLibrary, "GSAudio: the saved audio settings are cut short");
        return false;
    }
    if (!apply) {
        return true;
    }
    output.speakerCount = speakers;
    int32_t n = 0;
    // With 3 mixers saved and 2 in use, the third pair is dropped; with 2 saved and 3 in use, the
    // last keeps its levels.
    for (int32_t i = 0; i < kAudioMixerCapacity && n < count; ++i) {
        if (IsMixerUsed(i)) {
            mixers[i].volume = volumes[n];
            mixers[i].muted = muted[n];
            ++n;
        }
    }
    return true;
}
