#pragma once
// "[GSAudio]": the audio engine's host: mixers, reverbs, sound clients and the per-mode mix.
// It owns the audio engine: Init gives the engine its heap (3 MiB of the global heap) and starts it,
// Term stops it and frees the heap. The frame loop raises the master volume to 1 when a mode fades in
// and lowers it to 0 when it leaves; the listener set here is the engine's.

#include <cstdint>

#include "frame/GService.h"
#include "qvAudio/qvAudioListener.h"
#include "qvStore/qvStore.h"
#include "qvSys/qvSysMutex.h"

class qvAudioAdapter;
class qvAudioBufferNode;
class qvAudioMixerNode;
class qvAudioNode;
class qvAudioPipeline;
class qvAudioSpatialPipeline;
class qvAudioMonoPipeline;
class qvAudioStereoPipeline;
class GSAudioClientPipeline;
enum GSAudioPipelineKind : int32_t;

// Mixers, reverbs, sound clients and mix presets as the audio script describes them. The audio engine
// builds its nodes from these records once it exists. Every lookup takes the first record of a name, so
// a name described again keeps its first description and takes no further slot.
constexpr int32_t kAudioNameSize = 31;               // names handed to the service: 30 characters
constexpr int32_t kAudioMixerCapacity = 9;           // mixers the service makes room for
constexpr int32_t kAudioReverbCapacity = 2;          // the two named reverb modules
constexpr int32_t kAudioClientCapacity = 20;         // sound-client descriptions; the shipped script has 15
constexpr int32_t kAudioMixPresetCapacity = 16;      // mix presets; the shipped script has 7
constexpr int32_t kAudioMixPresetEntryCapacity = 19; // a script line's 20 arguments less the preset's name
constexpr int32_t kAudioGameModeCount = 31;          // game-mode ids 0 to 30, one mix each
constexpr uint32_t kAudioMaskBits = 32;              // slots per word of a pool's used mask
constexpr uint32_t kAudioEngineHeapSize = 3145728;   // the audio engine's private heap: 3 MiB
constexpr int32_t kAudioPipelineUseCapacity = 19;    // client pipelines in use at once
constexpr char kAudioMainOutputName[] = "Output";    // the engine's main output, as the script names it
// The bits of a mode's transition flags that hold its mix back: the fade-ins still to run.
constexpr uint32_t kAudioMixHeldFlags = (1u << 1) | (1u << 3);

// What the service asks of the services above it; without them nothing holds the mode's mix back.
struct GSAudioHooks {
    bool (*inputPending)() = nullptr;      // some input device has a control down
    bool (*cinematicPlaying)() = nullptr;  // a cinematic plays
    float (*timeFactor)() = nullptr;       // the world's time factor: 1/n in slow motion, m sped up, else 1
};
constexpr int32_t kAudioNoDuckingRank = 100;

// A client pipeline in use: the pipeline made for a client and its holders.
struct GSAudioPipelineUse {
    GSAudioClientPipeline* pipeline = nullptr;
    int32_t client = -1;  // the client slot
    int32_t useCount = 0;
    float attenuation = 1.0f;  // the ducking's factor
};

struct GSAudioMixerDesc {
    char name[kAudioNameSize] = {};
    char parent[kAudioNameSize] = {};
    float volume = 1.0f;
    bool enabled = true;
    bool muted = false;
};

struct GSAudioMixer {
    char name[kAudioNameSize] = {};
    GSAudioMixer* parent = nullptr;  // null at the top, under the engine's main output
    float volume = 1.0f;
    bool enabled = true;
    bool muted = false;
};

class qvAudioReverb;

struct GSAudioReverbModule {
    char name[kAudioNameSize] = {};
    char mixer[kAudioNameSize] = {};
    bool used = false;
    qvAudioReverb* node = nullptr;  // the reverb in the audio graph, once it is built
};

// A sound client's description: the script gives the first seven fields, the service the others.
struct GSAudioClientDesc {
    char name[kAudioNameSize] = {};
    char mixer[kAudioNameSize] = {};
    char output[kAudioNameSize] = {};  // "Output": the engine's main output; else the spatial chain
    float volume = 1.0f;
    int32_t priorityRank = 0;
    float priorityFactor = 1.0f;
    bool music = false;
    float pitch = 1.0f;
    bool muted = false;   // silenced (the music-off switch), its sources going on
    bool paused = false;  // left out of the current mix: its sources stop once it has faded out
};

// A preset's clients, one bit per client slot, found when the preset was added.
struct GSAudioMixPreset {
    char name[kAudioNameSize] = {};
    uint32_t mask = 0;
};

// The output record: the speaker count the options screen shows (5 until the audio script says), the
// spatial and Doppler factors (the listener's defaults).
struct GSAudioOutputSettings {
    int32_t speakerCount = 5;
    float spatialFactor = kAudioListenerSpatialFactor;
    float dopplerFactor = kAudioListenerDopplerFactor;
};

// The factors the spatialiser works with; the output settings keep the same values.
struct GSAudioSpatializerFactors {
    float spatialFactor = kAudioListenerSpatialFactor;
    float dopplerFactor = kAudioListenerDopplerFactor;
};

class GSAudio : public GService {
public:
    GSAudio() { ResetTables(); }

    const char* GetName() override { return "[GSAudio]"; }
    bool Init(GApplication* app) override;
    // Each frame: every pipeline in use takes its client's target volume (the client's volume times
    // its mixers'), paused and muted flags.
    void Update(float dt, float t) override;
    void Draw() override;  // the pipelines' 3-D debug view

    // Where the game is heard from (the car-state update gives the view's each frame); right is
    // front x up.
    void SetListener(const qvMathVec& position, const qvMathVec& front, const qvMathVec& up,
                     const qvMathVec& velocity);
    const qvAudioListener& GetListener() const { return listener; }

    // The engine's main output volume, clamped to 0..1 (kept for the engine while it is not running).
    void SetMasterVolume(float volume);
    float GetMasterVolume() const { return masterVolume; }

    void Term() override;

    // Output settings: the speaker count, and the two factors kept both here and in the spatialiser.
    void SetOutputSpeakerCount(int32_t count) { output.speakerCount = count; }
    void SetOutputSpatialFactor(float factor);
    void SetOutputDopplerFactor(float factor);

    // Takes a mixer from the pool and attaches it under the parent of that name (none for "Output" or an
    // unknown name). False, logged, when the pool is full.
    bool AddMixer(const GSAudioMixerDesc& desc);
    // The mixer of that name, or null for "Output" and for a name no mixer has.
    GSAudioMixer* FindMixer(const char* name);
    // Fills the first free reverb module slot and, with the spatial chain, inserts a reverb node of that
    // name in series after the spatial mixer, under parent: the spatial output for "Output", else the
    // reverb of that name. False, logged, when both slots are taken.
    bool AddReverb(const char* name, const char* parent);
    // The reverb node of that name, or null.
    qvAudioReverb* FindReverb(const char* name);
    // The reverb module of that exact name, or null.
    GSAudioReverbModule* FindReverbModule(const char* name);
    // Copies the description into a free slot of the client pool; false, logged, when none is left.
    bool AddClient(const GSAudioClientDesc& desc);
    // The description of that name; else the first slot's when it is in use; else null.
    GSAudioClientDesc* FindClient(const char* name);
    // A preset whose mask holds the clients named and the clients of the presets named, as far as they
    // were added before it (a name that is neither adds nothing); up to kAudioMixPresetEntryCapacity
    // names. False, logged, when the list is full.
    bool AddMixPreset(const char* name, int32_t count, const char* const* names);
    GSAudioMixPreset* FindMixPreset(const char* name);
    // The preset a game mode mixes with, by the mode's script name; an unknown mode or preset changes
    // nothing and answers false.
    bool SetGameModeMix(const char* modeName, const char* presetName);
    // The preset of a game mode, or null when none is set.
    const GSAudioMixPreset* GetGameModeMix(int32_t modeId) const;
    // Empties the mixer, reverb, client and preset tables.
    void ResetTables();
    // The clients a mix names, one bit per client slot: a preset's mask; else the bit of the client of
    // that name; else 0.
    uint32_t GetClientMask(const char* name) const;
    // Plays the clients of the mask and pauses every other one; the mask is kept as the current mix.
    void SetClientMask(uint32_t mask);
    // The mix of the current game mode is applied again at the next frame the mode, the input and the
    // cinematics allow (after a pause's mix, say).
    void RequestModeMix() { pendingMix = true; }
    bool IsModeMixPending() const { return pendingMix; }
    // A game-mode change pauses the clients of every pipeline in use and asks for the mode's mix, which
    // comes once the mode's fade-ins have run, no input is held and no cinematic plays; then both
    // reverbs are cleared. Update runs it each frame with the application's mode.
    void FollowGameMode(int32_t modeId, uint32_t modeFlags);
    GSAudioHooks hooks;
    // Slow motion: below a time factor f of 1 the spatial mixer's volume and pitch glide towards
    // (f + 1) / 2 by a tenth each frame; at 1 or above they are 1. Answers the new level.
    float StepSlowMotion(float factor);
    float GetSlowMotionLevel() const { return slowMotionLevel; }
    // Ducking: of the pipelines in use whose client plays (not paused, not muted, no muted mixer), has a
    // source playing and a priority factor below 1, the one of the smallest rank (R, factor F) lowers every
    // pipeline of a larger rank to F; none: every pipeline at 1.
    void UpdateDucking();
    // The music-off switch: every music client is muted while it is on (applied when it changes).
    bool musicOff = false;
    void FollowMusicSwitch();
    uint32_t GetCurrentClientMask() const { return clientMask; }

    GSAudioOutputSettings output;
    GSAudioSpatializerFactors spatializer;
    int32_t mixerCount = 0;
    uint32_t mixerUsed[(kAudioMixerCapacity + kAudioMaskBits - 1) / kAudioMaskBits] = {};
    GSAudioMixer mixers[kAudioMixerCapacity];
    GSAudioReverbModule reverbs[kAudioReverbCapacity];
    int32_t clientCount = 0;
    uint32_t clientUsed[(kAudioClientCapacity + kAudioMaskBits - 1) / kAudioMaskBits] = {};
    GSAudioClientDesc clients[kAudioClientCapacity];
    int32_t mixPresetCount = 0;
    GSAudioMixPreset mixPresets[kAudioMixPresetCapacity];
    int32_t gameModeMix[kAudioGameModeCount];  // preset index per game mode, -1 for none

    // The player's audio settings in the common save image: the speaker count, the mixer count,
    // then each used mixer's volume (float) and muted flag (one byte). Loading refuses a count above
    // the mixer pool; with apply the values go to the used mixers in order, as far as both lists go.
    void SaveSettings(qvStore& store) const;
    bool LoadSettings(qvStore& store, bool apply);
    bool IsMixerUsed(int32_t i) const;
    bool IsClientUsed(int32_t i) const;

    // The pipeline of a client of that exact name, of one kind, shared: the first request makes it, each
    // request is one more holder. A mono or stereo pipeline of a client whose output is "Output" plays
    // into the engine's main output; every other one into the spatial chain. Null, logged, for an unknown
    // client name, when the pipeline table or the audio heap is full.
    qvAudioMonoPipeline* GetMonoPipeline(const char* clientName);
    qvAudioStereoPipeline* GetStereoPipeline(const char* clientName);
    qvAudioSpatialPipeline* GetSpatialPipeline(const char* clientName);
    GSAudioClientPipeline* GetClientPipeline(const char* clientName, GSAudioPipelineKind kind);
    // One holder less; the last one disconnects the pipeline and destroys it with its sources.
    void ReleasePipeline(qvAudioPipeline* pipeline);
    int32_t GetPipelineUseCount(const qvAudioPipeline* pipeline);  // 0 for a pipeline not in use
    // The client pipeline a getter answered with this pipeline; null for one not in use.
    GSAudioClientPipeline* FindClientPipeline(const qvAudioPipeline* pipeline);
    // The product of the enabled volumes of a mixer and its parents, and whether one of them is muted.
    float GetMixerVolume(const GSAudioMixer* mixer) const;
    bool IsMixerMuted(const GSAudioMixer* mixer) const;
    // Pushes every client's state to its pipeline (what Update does each frame).
    void UpdateClientPipelines();
    // The spatial chain under a root (Init gives the engine's main output): "Spatial Pipelines Buffer" →
    // "Spatial Pipelines Mixer" → "Spatial Pipeline Output" → "Spatial Pipelines Adapter" → root. False
    // without a root, when the chain exists or the audio heap is full.
    bool BuildSpatialChain(qvAudioNode* mainOutput);
    // Destroys the pipelines in use, the reverbs and the chain's nodes.
    void DestroySpatialChain();
    // The first node of the spatial chain ("Spatial Pipelines Buffer"), null while the engine is off.
    qvAudioBufferNode* GetSpatialBuffer() { return spatialBuffer; }
    qvAudioMixerNode* GetSpatialMixer() { return spatialMixer; }
    qvAudioBufferNode* GetSpatialOutput() { return spatialOutput; }
    qvAudioAdapter* GetSpatialAdapter() { return spatialAdapter; }

    // The cinematics' mixer "MixerCinematic" off (neither its volume nor its mute counts) and on again.
    void DisableCinematicMixer() { SetMixerEnabled("MixerCinematic", false); }
    void EnableCinematicMixer() { SetMixerEnabled("MixerCinematic", true); }
    // One more holder of a pipeline of this service (a record of its own, count 1, for one not in use).
    // False, logged, when the use table is full.
    bool RetainPipeline(GSAudioClientPipeline* pipeline);

    qvSysMutex clientLock{"GSAudio"};
    GSAudioPipelineUse pipelineUses[kAudioPipelineUseCapacity];

private:
    int32_t ClientIndex(const char* name) const;  // the used slot of that exact name, or -1
    void SetMixerEnabled(const char* name, bool enabled);

    void TermEngine();  // the engine and its heap
    qvAudioReverb* InsertReverb(const char* name, const char* parent);
    void RemoveReverbs();

    qvAudioBufferNode* spatialBuffer = nullptr;
    qvAudioMixerNode* spatialMixer = nullptr;
    qvAudioBufferNode* spatialOutput = nullptr;
    int32_t currentModeId = -1;
    bool pendingMix = false;
    bool lastMusicOff = false;
    float slowMotionLevel = 1.0f;
    qvAudioAdapter* spatialAdapter = nullptr;
    qvAudioNode* root = nullptr;  // the main output the spatial chain was built under

    void* heapMemory = nullptr;  // the engine's heap, while the engine runs

    float masterVolume = 1.0f;
    uint32_t clientMask = 0;
    qvAudioListener listener;
};

GSAudio& GetAudioService();
