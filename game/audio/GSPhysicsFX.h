#pragma once
// "Service : PhysicsFX": the sound of collisions. Each frame it reads the contacts the physics recorded
// the frame before; a contact of a pair and kind the configuration ("Sound/Physics/SFXConfig.bin")
// knows starts a sound slot, or refreshes the slot already playing for its two bodies. A slot plays up
// to two layers, each one 3D emitter of the "ClientPhysicSFX" client with a sample of
// "Sound/Physics/Samples.bnk" and up to two particle effects; looped layers (rolling, sliding) stop
// 0.4 s after the last contact refreshed them, one-shot layers when their sample ends.

#include <cstdint>
#include <vector>

#include "audio/PhysicsSoundConfig.h"
#include "data/GSBankFile.h"
#include "frame/GService.h"
#include "frame/PhysicsContactRecord.h"
#include "qvSys/qvSysMutex.h"

class EffectInstance;
class qvAudioEmitter;
class qvAudioSpatialPipeline;

constexpr int32_t kPhysicsSoundSlots = 32;
constexpr float kPhysicsSoundLinger = 0.4f;  // seconds a looped slot outlives its last contact
constexpr const char* kPhysicsSoundClient = "ClientPhysicSFX";
constexpr const char* kPhysicsSoundConfigFile = "Sound/Physics/SFXConfig.bin";
constexpr const char* kPhysicsSoundBankFile = "Sound/Physics/Samples.bnk";

enum PhysicsSoundSlotState : int32_t {
    kPhysicsSoundFree = 0,
    kPhysicsSoundPlaying = 1,
    kPhysicsSoundStopping = 2,
};

struct PhysicsSoundLayer {
    bool active = false;
    EffectInstance* effects[kSfxEffectsPerEntry] = {};
    qvAudioEmitter* emitter = nullptr;
    const SfxSoundEntry* entry = nullptr;
};

struct PhysicsSoundSlot {
    PhysicsContactRecord record;
    PhysicsSoundLayer layers[kSfxLayersPerRange];
    float timer = 0.0f;  // seconds since a contact last refreshed it
    bool updated = false;
    int32_t state = kPhysicsSoundFree;
};

class GSPhysicsFX : public GService {
public:
    const char* GetName() override { return "Service : PhysicsFX"; }
    // Loads the configuration and the samples; always true: without them the service stays silent.
    bool Init(GApplication* app) override;
    // The contacts of the previous frame, then every slot (only while loaded).
    void Update(float dt, float t) override;
    // Every slot stopped, the samples, the configuration and the client's pipeline let go.
    void Term() override;

    // From a configuration file's bytes and an open samples bank (writable: samples are converted in
    // place when stored in the other byte order). False (logged) when the configuration is refused or
    // has no pair list; the service then stays unloaded.
    bool Load(const uint8_t* config, uint32_t configSize, GSBankFile* samplesBank);
    void Unload();
    bool IsLoaded() const { return loaded; }

    // One frame: the records start or refresh slots, then every slot is updated by dt.
    void Play(const PhysicsContactRecord* records, int32_t count, float dt);
    // Every slot free at once: its effects idle, its emitters released.
    void StopAll();

    // The pair record for [first][second][kind] (either order of the file's), or null.
    const SfxPairRecord* FindPair(int32_t first, int32_t second, int32_t kind) const;
    // Whether a contact of the pair and kind can sound: the physics' contact filter, asked on the physics
    // thread while the table may be loaded or cleared on the main one.
    static bool HasPair(int32_t first, int32_t second, int32_t kind);

    const PhysicsSoundSlot& Slot(int32_t i) const { return slots[i]; }
    int32_t SampleCount() const { return static_cast<int32_t>(samples.size()); }
    const PhysicsSoundConfig& Config() const { return config; }

    // Where the frame's contacts come from (the physics' collector), set by the application; null
    // hears nothing.
    using RecordSource = const PhysicsContactRecord* (*)(int32_t* count);
    static inline RecordSource recordSource = nullptr;

private:
    struct Sample {
        uint8_t* data = nullptr;
        uint32_t size = 0;
    };
    PhysicsSoundSlot* FindSlot(const PhysicsContactRecord& record);
    void StartSlot(const PhysicsContactRecord& record);
    bool StartLayer(PhysicsSoundLayer& layer, const SfxSoundEntry& entry, const PhysicsContactRecord& record);
    void UpdateSlot(PhysicsSoundSlot& slot, float dt);
    void PlaceSlot(PhysicsSoundSlot& slot);
    void ReleaseLayer(PhysicsSoundLayer& layer, int32_t stopCode);
    bool ClientPaused();
    bool LoadFiles();

    mutable qvSysMutex tableLock{"GSPhysicsFX"};  // the loaded flag and the pair table, for HasPair
    bool loaded = false;
    PhysicsSoundConfig config;
    std::vector<Sample> samples;
    const SfxPairRecord* pairTable[kSoundClassCount][kSoundClassCount][kContactKindsInTable] = {};
    qvAudioSpatialPipeline* pipeline = nullptr;
    PhysicsSoundSlot slots[kPhysicsSoundSlots];
    GSBankFile bank;
};

GSPhysicsFX& GetPhysicsFXService();
