/*
 * Turns the physics' contact records into 3D emitters and particle effects. Load resolves the
 * configured samples and fills a pair table; each frame Update hands the records to Play, which
 * starts or refreshes slots and then updates the occupied ones. Slots and table cells hold plain
 * pointers into the configuration, and emitters are given sample data of the bank, so playback has
 * to end before either is cleared. The mutex covers the pair table and the loaded flag; the slots
 * are used without it.
 */
#include "audio/GSPhysicsFX.h"

#include <cmath>
#include <cstdio>

#include "audio/GSAudio.h"
#include "data/GSBootDatas.h"
#include "data/GSFile.h"
#include "frame/CWorldOriginListener.h"
#include "frame/EffectManager.h"
#include "frame/GGameLibrary.h"
#include "qvAudio/qvAudioEmitter.h"
#include "qvAudio/qvAudioSpatialPipeline.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr float kUpright = 0.96f;  // a normal this close to up takes its frame from the x axis

qvMathVec Cross(const qvMathVec& a, const qvMathVec& b) {
    return qvMathVec(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f);
}

// A zero vector comes back as zero instead of being divided by its length.
qvMathVec Normalised(const qvMathVec& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? qvMathVec(v.x / length, v.y / length, v.z / length, 0.0f) : qvMathVec(0, 0, 0, 0);
}

float Along(float low, float high, float t) { return low + t * (high - low); }

// Where the contact speed lies between the entry's low and high speeds; not held to [0, 1].
float SpeedShare(const SfxSoundEntry& entry, float speed) {
    // An entry whose two speeds are equal or reversed gives 0, so it plays at its low volume and
    // pitch and nothing is divided by zero.
    const float span = entry.speedHigh - entry.speedLow;
    return span > 0.0f ? (speed - entry.speedLow) / span : 0.0f;
}

// With speeds 2 to 6 and volumes 0.2 to 0.8, a contact at speed 4 has the share 0.5 and the volume
// 0.5. At speed 8 the share is 1.5 and the volume passes the high value, to 1.1.
void SetLevels(qvAudioEmitter& emitter, const SfxSoundEntry& entry, float speed) {
    const float t = SpeedShare(entry, speed);
    emitter.SetVolume(Along(entry.volumeLow, entry.volumeHigh, t));
    emitter.SetPitch(Along(entry.pitchLow, entry.pitchHigh, t));
}

// Two records mean the same contact when their class and body pairs agree in either order, so a
// pair reported the other way round still refreshes its slot.
bool SameSides(const PhysicsContactRecord& a, const PhysicsContactRecord& b) {
    const bool straight = a.firstClass == b.firstClass && a.firstBody == b.firstBody &&
                          a.secondClass == b.secondClass && a.secondBody == b.secondBody;
    const bool swapped = a.firstClass == b.secondClass && a.firstBody == b.secondBody &&
                         a.secondClass == b.firstClass && a.secondBody == b.firstBody;
    return straight || swapped;
}

bool IsLastingKind(int32_t kind) { return kind == kContactKindRolling || kind == kContactKindSliding; }

}  // namespace

GSPhysicsFX& GetPhysicsFXService() {
    static GSPhysicsFX service;
    return service;
}

bool GSPhysicsFX::Init(GApplication* app) {
    GService::Init(app);
    if (!LoadFiles()) {
        QV_LOG_WARN(g_gameLibrary, "GSPhysicsFX::Init: no collision sounds");
    }
    return true;
}

bool GSPhysicsFX::LoadFiles() {
    Unload();
    char path[kFileRequestPathSize];
    snprintf(path, sizeof path, "%s%s", GetFileService().GetDataRoot(), kPhysicsSoundConfigFile);
    uint8_t* image = nullptr;
    uint32_t size = 0;
    // Without boot datas the file service is asked directly, and the result is mapped to the same
    // codes so that the ownership test below works for both ways.
    const int32_t from = g_bootDatas ? g_bootDatas->LoadFileBootFirst(path, &image, &size, false)
                                     : (GetFileService().LoadFile(path, &image, &size) ? BOOT_DATA_FROM_FILES
                                                                                        : BOOT_DATA_NONE);
    if (from == BOOT_DATA_NONE || !image) {
        QV_LOG_WARN(g_gameLibrary, "GSPhysicsFX: no \"%s\"", path);
        return false;
    }
    char bankPath[kFileRequestPathSize];
    snprintf(bankPath, sizeof bankPath, "%s%s", GetFileService().GetDataRoot(), kPhysicsSoundBankFile);
    // Set before the bank is loaded, because Load looks the samples up by name.
    bank.SetNamesWanted(true);
    bool ok = bank.Load(bankPath) && bank.IsOpen();
    if (!ok) {
        QV_LOG_WARN(g_gameLibrary, "GSPhysicsFX: no \"%s\"", bankPath);
    }
    ok = ok && Load(image, size, &bank);
    // Only an image that came from the plain files is freed here; one from the boot datas is left
    // alone.
    if (from == BOOT_DATA_FROM_FILES) {
        qvMemFree(image);  // what the service needs of it is read
    }
    // Load fails only before it fills the sample list, so no sample refers to the bank when it
    // goes.
    if (!ok) {
        bank.Unload();
    }
    return ok;
}

bool GSPhysicsFX::Load(const uint8_t* image, uint32_t size, GSBankFile* samplesBank) {
    Unload();
    if (!config.Read(image, size)) {
        return false;
    }
    if (!config.hasPairList) {
        QV_LOG_ERR(g_gameLibrary, "GSPhysicsFX::Load: the configuration has no pair list");
        config.Clear();
        return false;
    }
    // The list keeps the configuration's order, so an entry's sample index serves both. A sample
    // the bank lacks stays with null data, and StartLayer then refuses the layer.
    samples.resize(config.samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        qvBankEntry entry;
        if (samplesBank && samplesBank->IsOpen() &&
            samplesBank->bank.GetEntryByName(config.samples[i].c_str(), entry) == QV_BANK_OK) {
            // Keeps the bank entry's pointer and size, not a copy: the bank has to stay loaded
            // while the service is.
            samples[i] = Sample{const_cast<uint8_t*>(entry.GetData()), entry.GetSize()};
        } else {
            QV_LOG_WARN(g_gameLibrary, "GSPhysicsFX::Load: no sample \"%s\"", config.samples[i].c_str());
        }
    }
    pipeline = GetAudioService().GetSpatialPipeline(kPhysicsSoundClient);
    // The table is filled and the loaded flag raised under one lock, so HasPair on the physics
    // thread sees either nothing or the whole table.
    qvSysMutexLock hold(tableLock);
    for (const SfxPairRecord& pair : config.pairs) {
        // Each pair is entered in both orders, so a lookup needs no sorting of the two classes.
        // The cells point into config.pairs, which must not be resized while they are set.
        pairTable[pair.firstClass][pair.secondClass][pair.kind] = &pair;
        pairTable[pair.secondClass][pair.firstClass][pair.kind] = &pair;
    }
    loaded = true;
    return true;
}

// The order matters: slots stop while their entries and samples still exist, the pipeline goes
// after its emitters, and the table is emptied before the configuration its cells point into.
// Calling it when nothing is loaded does no harm, and Load relies on that.
void GSPhysicsFX::Unload() {
    if (loaded) {
        StopAll();
    }
    if (pipeline) {
        GetAudioService().ReleasePipeline(pipeline);
        pipeline = nullptr;
    }
    {
        qvSysMutexLock hold(tableLock);
        for (auto& plane : pairTable) {
            for (auto& row : plane) {
                for (const SfxPairRecord*& cell : row) {
                    cell = nullptr;
                }
            }
        }
        loaded = false;
    }
    samples.clear();
    config.Clear();
}

void GSPhysicsFX::Term() {
    Unload();
    bank.Unload();
    GService::Term();
}

void GSPhysicsFX::Update(float dt, float) {
    if (!loaded) {
        return;
    }
    int32_t count = 0;
    // Without a source or records, Play still runs with a count of 0, so that playing slots age
    // and end.
    const PhysicsContactRecord* records = recordSource ? recordSource(&count) : nullptr;
    Play(records, records ? count : 0, dt);
}

// Classes or kinds outside the table give null, so callers can pass a record's values unchecked.
// It takes no lock itself; HasPair holds the mutex around it.
const SfxPairRecord* GSPhysicsFX::FindPair(int32_t first, int32_t second, int32_t kind) const {
    if (first < 0 || first >= kSoundClassCount || second < 0 || second >= kSoundClassCount || kind < 0 ||
        kind >= kContactKindsInTable) {
        return nullptr;
    }
    return pairTable[first][second][kind];
}

bool GSPhysicsFX::HasPair(int32_t first, int32_t second, int32_t kind) {
    const GSPhysicsFX& service = GetPhysicsFXService();
    qvSysMutexLock hold(service.tableLock);
    return service.loaded && service.FindPair(first, second, kind) != nullptr;
}

void GSPhysicsFX::Play(const PhysicsContactRecord* records, int32_t count, float dt) {
    for (int32_t i = 0; i < count; ++i) {
        const PhysicsContactRecord& record = records[i];
        // An ended contact does not stop its slot. A looped slot runs out through its timer once
        // no record refreshes it.
        if (record.kind == kContactKindEnded) {
            continue;
        }
        PhysicsSoundSlot* slot = FindSlot(record);
        if (!slot) {
            StartSlot(record);
        } else if (slot->state == kPhysicsSoundPlaying) {
            // Only a playing slot is refreshed. One that is stopping still matches, so its contact
            // neither revives it nor starts a second slot until it is free.
            slot->record = record;
            slot->updated = true;
            slot->timer = 0.0f;
        }
    }
    // Runs after all the records, so a slot started this frame is also placed this frame.
    for (PhysicsSoundSlot& slot : slots) {
        if (slot.state != kPhysicsSoundFree) {
            UpdateSlot(slot, dt);
        }
    }
}

// The kind is part of the match: the same two bodies can hold an impact slot and a sliding slot at
// the same time.
PhysicsSoundSlot* GSPhysicsFX::FindSlot(const PhysicsContactRecord& record) {
    for (PhysicsSoundSlot& slot : slots) {
        if (slot.state != kPhysicsSoundFree && slot.record.kind == record.kind && SameSides(slot.record, record)) {
            return &slot;
        }
    }
    return nullptr;
}

// A client that cannot be found counts as paused, so StartLayer starts no sound for it.
bool GSPhysicsFX::ClientPaused() {
    const GSAudioClientDesc* client = GetAudioService().FindClient(kPhysicsSoundClient);
    return !client || client->paused;
}

// Takes the first mass range that holds both masses and the first free slot. With no pair, range
// or free slot the contact is dropped; no playing slot is taken over for it.
void GSPhysicsFX::StartSlot(const PhysicsContactRecord& record) {
    const SfxPairRecord* pair = FindPair(record.firstClass, record.secondClass, record.kind);
    if (!pair) {
        return;
    }
    const SfxMassRange* range = nullptr;
    for (const SfxMassRange& r : pair->ranges) {
        if (r.Holds(record.firstMass, record.secondMass)) {
            range = &r;
            break;
        }
    }
    PhysicsSoundSlot* slot = nullptr;
    for (PhysicsSoundSlot& s : slots) {
        if (s.state == kPhysicsSoundFree) {
            slot = &s;
            break;
        }
    }
    if (!range || !slot) {
        return;
    }
    for (int32_t i = 0; i < kSfxLayersPerRange; ++i) {
        // Clears what an earlier use left, since a layer without an entry for this speed is not
        // filled below.
        slot->layers[i] = PhysicsSoundLayer{};
        if (const SfxSoundEntry* entry = PhysicsSoundConfig::FindEntry(range->layers[i], record.speed)) {
            StartLayer(slot->layers[i], *entry, record);
        }
    }
    // Even without a layer: the slot's update frees it this frame.
    slot->record = record;
    slot->state = kPhysicsSoundPlaying;
    slot->updated = true;
    slot->timer = 0.0f;
}

// Fills the layer only once the emitter has accepted the sample; every earlier return leaves it
// inactive. The caller ignores the result, because UpdateSlot frees a slot with no active layer.
bool GSPhysicsFX::StartLayer(PhysicsSoundLayer& layer, const SfxSoundEntry& entry, const PhysicsContactRecord& record) {
    if (entry.sample < 0 || entry.sample >= SampleCount() || !samples[static_cast<size_t>(entry.sample)].data) {
        return false;
    }
    if (!pipeline || ClientPaused()) {
        return false;
    }
    qvAudioEmitter* emitter = pipeline->CreateEmitter();
    if (!emitter) {
        return false;
    }
    const Sample& sample = samples[static_cast<size_t>(entry.sample)];
    if (!emitter->SetSample(sample.data, sample.size, config.samples[static_cast<size_t>(entry.sample)].c_str())) {
        emitter->ReleaseSample();
        return false;
    }
    layer.active = true;
    layer.entry = &entry;
    layer.emitter = emitter;
    SetLevels(*emitter, entry, record.speed);
    // Rolling and sliding loop until the slot's timer stops them; other kinds play once and end
    // with their sample.
    emitter->SetLooped(IsLastingKind(record.kind));
    emitter->SetClipDistances(config.clipNear, config.clipFar);
    emitter->SetRefractionFactor(config.refraction);
    emitter->Play(0.0f);
    EffectManager* effects = GetEffectManager();
    // Effects are optional: without an effect manager, a family name or a free instance the layer
    // still sounds.
    for (int32_t e = 0; e < kSfxEffectsPerEntry && effects; ++e) {
        if (entry.families[e][0] == '\0') {
            continue;
        }
        if (EffectInstance* instance = effects->AcquireEffectByName(entry.families[e], true)) {
            instance->scale[0] = entry.size[e];
            instance->shape[0] = entry.emission[e];
            instance->shape[1] = entry.speed[e];
            layer.effects[e] = instance;
        }
    }
    return true;
}

// Builds a frame whose third axis is the contact normal. A wall normal (0, 0, 1) gives x = (1, 0,
// 0) and y = (0, 1, 0). A floor normal (0, 1, 0) is parallel to up, so the cross product with up
// would be zero; the x axis is used instead and gives y = (0, 0, -1) and x = (1, 0, 0).
void GSPhysicsFX::PlaceSlot(PhysicsSoundSlot& slot) {
    const qvMathVec n = slot.record.normal;
    qvMathVec x;
    qvMathVec y;
    if (n.y < kUpright) {
        x = Normalised(Cross(qvMathVec(0.0f, 1.0f, 0.0f, 0.0f), n));
        y = Normalised(Cross(n, x));
    } else {
        y = Normalised(Cross(n, qvMathVec(1.0f, 0.0f, 0.0f, 0.0f)));
        x = Normalised(Cross(y, n));
    }
    // The record's position is relative to the current world origin, which is added before
    // emitters and effects receive it.
    const qvMathVec origin = GetCurrentWorldOrigin();
    const qvMathVec p = slot.record.position;
    const qvMathVec at(p.x + origin.x, p.y + origin.y, p.z + origin.z, 1.0f);
    qvMathMatrix frame;
    frame.row[0] = x;
    frame.row[1] = y;
    frame.row[2] = qvMathVec(n.x, n.y, n.z, 0.0f);
    frame.row[3] = at;
    for (int32_t i = 0; i < kSfxLayersPerRange; ++i) {
        PhysicsSoundLayer& layer = slot.layers[i];
        // Only sliding follows the contact speed from frame to frame; the other kinds keep the
        // levels they started with.
        if (slot.record.kind == kContactKindSliding && layer.emitter && layer.entry) {
            SetLevels(*layer.emitter, *layer.entry, slot.record.speed);
        }
        if (layer.emitter) {
            layer.emitter->SetPosition(at, false);
        }
        for (int32_t e = 0; e < kSfxEffectsPerEntry; ++e) {
            if (EffectInstance* effect = layer.effects[e]) {
                effect->matrix = frame;
            }
        }
    }
}

// Effects and emitter are let go before the reset, which drops the only pointers the layer has to
// them.
void GSPhysicsFX::ReleaseLayer(PhysicsSoundLayer& layer, int32_t stopCode) {
    for (EffectInstance*& effect : layer.effects) {
        EffectManager::ReleaseEffect(effect, stopCode);
        effect = nullptr;
    }
    if (layer.emitter) {
        layer.emitter->ReleaseSample();
    }
    layer = PhysicsSoundLayer{};
}

// Places a refreshed slot, releases layers whose sample has ended, frees the slot when none is
// left, and stops a looped slot that has had no contact for kPhysicsSoundLinger.
void GSPhysicsFX::UpdateSlot(PhysicsSoundSlot& slot, float dt) {
    if (slot.updated) {
        PlaceSlot(slot);
    }
    bool anyActive = false;
    bool allLoop = true;
    for (PhysicsSoundLayer& layer : slot.layers) {
        if (layer.active && layer.emitter && layer.emitter->IsStopped()) {
            ReleaseLayer(layer, kEffectStopFade);
        }
        anyActive = anyActive || layer.active;
        // One layer that does not loop keeps the whole slot from being stopped by the timer; such
        // a slot lasts until its samples end.
        if (layer.emitter && layer.emitter->GetLoopCount() != kAudioLoopForever) {
            allLoop = false;
        }
    }
    if (!anyActive) {
        slot = PhysicsSoundSlot{};
        return;
    }
    if (slot.state == kPhysicsSoundPlaying) {
        // The refreshing frame counts too: at dt = 0.2 the timer reads 0.2 after that update and
        // reaches 0.4, the limit, at the next one without a contact.
        slot.timer += dt;
        if (slot.timer >= kPhysicsSoundLinger && allLoop) {
            for (PhysicsSoundLayer& layer : slot.layers) {
                for (EffectInstance*& effect : layer.effects) {
                    EffectManager::ReleaseEffect(effect, kEffectStopFade);
                    effect = nullptr;
                }
                if (layer.emitter) {
                    layer.emitter->SetLooped(false);
                    layer.emitter->Stop(0.0f);
                }
            }
            // The slot stays taken until its emitters report that they have stopped; a later
            // update then releases the layers and frees it. The state also keeps this stop from
            // being repeated.
            slot.state = kPhysicsSoundStopping;
        }
    }
    slot.updated = false;
}

void GSPhysicsFX::StopAll() {
    for (PhysicsSoundSlot& slot : slots) {
        if (slot.state == kPhysicsSoundFree) {
            continue;
        }
        for (PhysicsSoundLayer& layer : slot.layers) {
            ReleaseLayer(layer, kEffectStopNow);
        }
        slot = PhysicsSoundSlot{};
    }
}
