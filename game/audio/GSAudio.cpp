/*
 * Keeps the tables an audio script fills (mixers, reverbs, clients, mix presets, one mix per game
 * mode) and starts and stops the audio engine around them. Mixers, clients and presets are looked
 * up by name first, so a repeated description succeeds without changing the earlier record.
 * Presets turn names into a bit mask over client slots, and applying a mask sets each client's
 * paused flag. Order matters: parents come before child mixers, clients and nested presets before
 * the presets that name them, and presets before the game modes that use them. A non-null heap
 * pointer marks the engine as present for the setters and the debug drawing.
 */
#include "audio/GSAudio.h"

#include <cstdio>
#include <cstring>

#include "audio/AudioDebugPages.h"
#include "audio/GSAudioPages.h"
#include "frame/GGameLibrary.h"
#include "frame/GameModeNames.h"
#include "qvAudio/qvAudioEngine.h"
#include "qvAudio/qvAudioHeap.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLog.h"

GSAudio& GetAudioService() {
    static GSAudio service;
    return service;
}

// The engine gets its heap and starts its threads; a failed start fails the game's. The tables the
// audio script fills start empty with the service.
bool GSAudio::Init(GApplication* app) {
    masterVolume = 1.0f;
    ResetTables();
    if (!GService::Init(app)) {
        return false;
    }
    heapMemory = qvMemAllocAligned(kAudioEngineHeapSize, kAudioHeapUnit);
    QV_GUARD_RET(g_gameLibrary, heapMemory != nullptr, false, "GSAudio::Init: no memory for the audio heap (%u bytes)",
                 kAudioEngineHeapSize);
    qvAudioHeapInit(heapMemory, kAudioEngineHeapSize);
    qvAudioEngine& engine = qvAudioGetEngine();
    engine.SetWindow(nullptr, false);
    engine.library.logChannel = g_qvLogApplicationChannel;  // its start-up is logged too
    const int32_t result = engine.Init();
    if (result != kAudioInitOk) {
        QV_LOG_ERR(g_gameLibrary, "GSAudio::Init: the audio engine did not start (%d)", result);
        // Undoes the partial start. It also nulls heapMemory, so later volume and listener calls
        // only store their values.
        TermEngine();
        return false;
    }
    // The engine starts with the service's own state: the volume reset above and the listener as
    // last set, which may date from before the start.
    engine.SetMasterVolume(masterVolume);
    engine.SetEngineListener(listener);
    // A missing spatial chain is logged but does not fail the start, unlike a missing heap or
    // engine.
    if (!BuildSpatialChain(engine.GetMainOutput())) {
        QV_LOG_ERR(g_gameLibrary, "GSAudio::Init: no room for the spatial chain in the audio heap");
    }
    AudioRegisterDebugPages();
    GSAudioRegisterPages();
    return true;
}

void GSAudio::Draw() {
    if (heapMemory) {
        AudioDrawPipelines();
    }
}

// The order is fixed: the nodes go while the engine still runs, the engine ends while its heap is
// still there, and the heap is detached before its memory is freed.
void GSAudio::TermEngine() {
    DestroySpatialChain();
    qvAudioGetEngine().Term();
    qvAudioHeapInit(nullptr, 0);
    qvMemFree(heapMemory);
    heapMemory = nullptr;
}

void GSAudio::SetMasterVolume(float volume) {
    masterVolume = volume < 0.0f ? 0.0f : (volume > 1.0f ? 1.0f : volume);
    if (heapMemory) {
        qvAudioGetEngine().SetMasterVolume(masterVolume);
    }
}

void GSAudio::SetListener(const qvMathVec& position, const qvMathVec& front, const qvMathVec& up,
                          const qvMathVec& velocity) {
    listener.Set(position, front, up, velocity);
    if (heapMemory) {
        qvAudioGetEngine().SetEngineListener(listener);
    }
}

namespace {

// Copies at most kAudioNameSize - 1 characters and terminates; null gives an empty name.
void CopyAudioName(char* field, const char* text) {
    snprintf(field, kAudioNameSize, "%s", text ? text : "");
}

// Compares the 30 characters a stored name can hold, so a longer name still matches its shortened
// copy, and two names that differ only after the 30th character count as the same. Neither pointer
// may be null.
bool SameName(const char* a, const char* b) { return strncmp(a, b, kAudioNameSize - 1) == 0; }

// The first clear bit of a used mask below capacity, set and returned; -1 when every slot is used.
int32_t TakeSlot(uint32_t* mask, int32_t capacity) {
    for (int32_t i = 0; i < capacity; ++i) {
        const uint32_t bit = 1u << (static_cast<uint32_t>(i) % kAudioMaskBits);
        uint32_t& word = mask[static_cast<uint32_t>(i) / kAudioMaskBits];
        if ((word & bit) == 0) {
            word |= bit;
            return i;
        }
    }
    return -1;
}

bool SlotUsed(const uint32_t* mask, int32_t i) {
    return (mask[static_cast<uint32_t>(i) / kAudioMaskBits] >> (static_cast<uint32_t>(i) % kAudioMaskBits)) & 1u;
}

}  // namespace

void GSAudio::Term() {
    // The tables go first because emptying them removes the reverbs, which needs the audio graph
    // still in place.
    ResetTables();
    TermEngine();
    GService::Term();
}

void GSAudio::ResetTables() {
    // Must precede the wiping of the reverb records below, which hold the pointers to their nodes.
    RemoveReverbs();
    mixerCount = 0;
    memset(mixerUsed, 0, sizeof mixerUsed);
    for (GSAudioMixer& mixer : mixers) {
        mixer = GSAudioMixer{};
    }
    for (GSAudioReverbModule& reverb : reverbs) {
        reverb = GSAudioReverbModule{};
    }
    clientCount = 0;
    memset(clientUsed, 0, sizeof clientUsed);
    for (GSAudioClientDesc& client : clients) {
        client = GSAudioClientDesc{};
    }
    mixPresetCount = 0;
    for (GSAudioMixPreset& preset : mixPresets) {
        preset = GSAudioMixPreset{};
    }
    // Zero would be a valid index, naming the first preset, so "no mix" has to be -1.
    for (int32_t& mix : gameModeMix) {
        mix = -1;
    }
    clientMask = 0;
    currentModeId = -1;
    pendingMix = false;
    musicOff = false;
    lastMusicOff = false;
    slowMotionLevel = 1.0f;
}

// One value is kept in three places that must agree. Nothing is sent to the engine here; Init and
// SetListener are what hand it the listener.
void GSAudio::SetOutputSpatialFactor(float factor) {
    output.spatialFactor = factor;
    spatializer.spatialFactor = factor;
    listener.spatialFactor = factor;
}

void GSAudio::SetOutputDopplerFactor(float factor) {
    output.dopplerFactor = factor;
    spatializer.dopplerFactor = factor;
    listener.dopplerFactor = factor;
}

bool GSAudio::AddMixer(const GSAudioMixerDesc& desc) {
    if (FindMixer(desc.name)) {
        return true;
    }
    // Looked up after TakeSlot, an empty parent name would match the new slot's still empty name
    // and make the mixer its own parent. A parent not yet added gives null, which places the mixer
    // at the top.
    GSAudioMixer* parent = FindMixer(desc.parent);  // before the new slot counts as used
    const int32_t slot = TakeSlot(mixerUsed, kAudioMixerCapacity);
    QV_GUARD_RET(g_gameLibrary, slot >= 0, false, "GSAudio::AddMixer: \"%.30s\" refused, kAudioMixerCapacity = %d used",
                 desc.name, kAudioMixerCapacity);
    GSAudioMixer& mixer = mixers[slot];
    mixer = GSAudioMixer{};
    CopyAudioName(mixer.name, desc.name);
    mixer.parent = parent;
    mixer.volume = desc.volume;
    mixer.enabled = desc.enabled;
    mixer.muted = desc.muted;
    ++mixerCount;
    return true;
}

GSAudioMixer* GSAudio::FindMixer(const char* name) {
    // "Output" is the engine's main output and has no record here, so as a parent it reads the
    // same as no parent.
    if (!name || SameName(name, "Output")) {
        return nullptr;
    }
    for (int32_t i = 0; i < kAudioMixerCapacity; ++i) {
        if (SlotUsed(mixerUsed, i) && SameName(mixers[i].name, name)) {
            return &mixers[i];
        }
    }
    return nullptr;
}

bool GSAudio::AddReverb(const char* name, const char* mixer) {
    if (FindReverbModule(name)) {
        return true;
    }
    for (GSAudioReverbModule& reverb : reverbs) {
        if (!reverb.used) {
            CopyAudioName(reverb.name, name);
            CopyAudioName(reverb.mixer, mixer);
            reverb.used = true;
            if (!spatialOutput) {
                return true;  // no engine: the record only
            }
            reverb.node = InsertReverb(reverb.name, reverb.mixer);
            if (!reverb.node) {
                // Emptying the record also clears its used flag, so the slot can be taken by a
                // later call.
                reverb = GSAudioReverbModule{};  // no parent of that name (logged): nothing is added
                return false;
            }
            return true;
        }
    }
    QV_LOG_ERR(g_gameLibrary, "GSAudio::AddReverb: \"%.30s\" refused, kAudioReverbCapacity = %d used",
               name ? name : "", kAudioReverbCapacity);
    return false;
}

GSAudioReverbModule* GSAudio::FindReverbModule(const char* name) {
    for (GSAudioReverbModule& reverb : reverbs) {
        if (reverb.used && name && SameName(reverb.name, name)) {
            return &reverb;
        }
    }
    return nullptr;
}

bool GSAudio::AddClient(const GSAudioClientDesc& desc) {
    if (ClientIndex(desc.name) >= 0) {
        return true;
    }
    const int32_t slot = TakeSlot(clientUsed, kAudioClientCapacity);
    QV_GUARD_RET(g_gameLibrary, slot >= 0, false,
                 "GSAudio::AddClient: \"%.30s\" refused, kAudioClientCapacity = %d used", desc.name,
                 kAudioClientCapacity);
    clients[slot] = desc;
    // Overrides whatever the description says. A client added after a mix was applied therefore
    // stays paused until the next SetClientMask, even if the current mask has its bit.
    clients[slot].paused = true;  // until a mix includes it
    ++clientCount;
    return true;
}

int32_t GSAudio::ClientIndex(const char* name) const {
    for (int32_t i = 0; name && i < kAudioClientCapacity; ++i) {
        if (SlotUsed(clientUsed, i) && SameName(clients[i].name, name)) {
            return i;
        }
    }
    return -1;
}

GSAudioClientDesc* GSAudio::FindClient(const char* name) {
    const int32_t index = ClientIndex(name);
    if (index >= 0) {
        return &clients[index];
    }
    // An unknown name falls back to slot 0, so a caller may get, and change, another client's
    // record. ClientIndex is the exact lookup.
    return SlotUsed(clientUsed, 0) ? &clients[0] : nullptr;
}

bool GSAudio::AddMixPreset(const char* name, int32_t count, const char* const* names) {
    if (FindMixPreset(name)) {
        return true;
    }
    QV_GUARD_RET(g_gameLibrary, mixPresetCount < kAudioMixPresetCapacity, false,
                 "GSAudio::AddMixPreset: \"%.30s\" refused, kAudioMixPresetCapacity = %d used", name ? name : "",
                 kAudioMixPresetCapacity);
    QV_GUARD_RET(g_gameLibrary, count >= 0 && count <= kAudioMixPresetEntryCapacity && (count == 0 || names), false,
                 "GSAudio::AddMixPreset: \"%.30s\" has %d names, kAudioMixPresetEntryCapacity = %d",
                 name ? name : "", count, kAudioMixPresetEntryCapacity);
    GSAudioMixPreset& preset = mixPresets[mixPresetCount++];
    preset = GSAudioMixPreset{};
    CopyAudioName(preset.name, name);
    preset.mask = 0;
    for (int32_t i = 0; i < count; ++i) {
        // With clients in slots 0 and 2 the mask is 1 | 4 = 5; a later preset naming this one and
        // the client in slot 3 gets 5 | 8 = 13. This preset is already in the list, so its own
        // name finds itself and adds nothing.
        preset.mask |= GetClientMask(names[i]);  // the presets before this one, the clients added so far
    }
    return true;
}

GSAudioMixPreset* GSAudio::FindMixPreset(const char* name) {
    for (int32_t i = 0; name && i < mixPresetCount; ++i) {
        if (SameName(mixPresets[i].name, name)) {
            return &mixPresets[i];
        }
    }
    return nullptr;
}

bool GSAudio::SetGameModeMix(const char* modeName, const char* presetName) {
    const int32_t mode = GameModeNameToId(modeName);
    const GSAudioMixPreset* preset = FindMixPreset(presetName);
    if (mode < 0 || mode >= kAudioGameModeCount || !preset) {
        return false;
    }
    // The index is the preset's distance from the start of the array. Setting a mode again
    // replaces its mix, unlike the Add methods, which keep the first.
    gameModeMix[mode] = static_cast<int32_t>(preset - mixPresets);
    return true;
}

uint32_t GSAudio::GetClientMask(const char* name) const {
    // Presets are searched first, so a preset hides a client of the same name.
    for (int32_t i = 0; name && i < mixPresetCount; ++i) {
        if (SameName(mixPresets[i].name, name)) {
            return mixPresets[i].mask;
        }
    }
    const int32_t client = ClientIndex(name);
    return client >= 0 ? 1u << client : 0u;
}

void GSAudio::SetClientMask(uint32_t mask) {
    static_assert(kAudioClientCapacity <= 32, "one mask bit per client slot");
    for (int32_t i = 0; i < kAudioClientCapacity; ++i) {
        // Mask 5 leaves slots 0 and 2 playing and pauses the other eighteen. Unused slots are
        // written too, harmlessly, since AddClient overwrites the whole record.
        clients[i].paused = (mask & (1u << i)) == 0;
    }
    clientMask = mask;
}

const GSAudioMixPreset* GSAudio::GetGameModeMix(int32_t modeId) const {
    if (modeId < 0 || modeId >= kAudioGameModeCount || gameModeMix[modeId] < 0) {
        return nullptr;
    }
    // Points into the preset table, so the result is good only until ResetTables empties it.
    return &mixPresets[gameModeMix[modeId]];
}
