#pragma once
// GSVehicleSoundModel: one car's sound from its physics. 43 channels, each a sample played on up to four
// 3-D emitters placed around the car (its instances), take a volume and a pitch every frame from the
// piecewise-linear curves of the car's configuration ("CarVSTConfig.xmb" of the car's sound bank) over
// the slots of the input block; the one-shot channels start on the input events, and for the car the
// camera follows the vehicle reverb's dry and wet levels follow how open the cockpit is.
//
// The common configuration ("CommonVSTConfig.xmb" of the common bank: shared samples and reverb presets)
// is read once for every model.

#include <cstdint>

#include "audio/VehicleSoundInputs.h"
#include "qvFile/qvBank.h"
#include "qvMath/qvMathTypes.h"
#include "qvXMB/qvXMB.h"

class qvAudioEmitter;
class qvAudioReverb;
class VehicleSoundInstance;

constexpr int32_t kVsChannelCount = 43;
constexpr int32_t kVsInstanceCount = 4;
constexpr int32_t kVsLinkCount = 5;
constexpr int32_t kVsCurvePoints = 32;
constexpr int32_t kVsStateFactorCount = 6;
constexpr int32_t kVsTrackingFactorCount = 8;
constexpr int32_t kVsPanelCount = 4;
constexpr int32_t kVsNameSize = 32;
constexpr float kVsAudibleVolume = 0.01f;
constexpr float kVsAudiblePitch = 0.001f;
constexpr float kVsFadeSeconds = 0.1f;
constexpr int32_t kVsTrackingOutside = 6;  // the tracking index of the views heard from outside

// The channels the code starts by event.
enum VehicleSoundTriggerChannel : int32_t {
    kVsChannelGearUp = 32,
    kVsChannelGearDown = 33,
    kVsChannelDoorOpen = 34,
    kVsChannelDoorClose = 35,
    kVsChannelWindow = 36,
    kVsChannelHorn = 37,
    kVsChannelNeverUpdated = 38,
    kVsChannelStarter = 39,
};

enum VehicleSoundCommand : int32_t { kVsNone = 0, kVsPlay = 1, kVsStop = 2, kVsResume = 3 };

struct VehicleSoundLink {
    int32_t slots[kVsInstanceCount] = {};  // the input slot of each instance
    int32_t slotCount = 0;
    bool scalesVolume = false;  // else the pitch
    int32_t pointCount = 0;
    float points[kVsCurvePoints * 2] = {};  // x0, y0, x1, y1, ...
};

struct VehicleSoundChannel {
    const uint8_t* sample = nullptr;
    uint32_t sampleSize = 0;
    char emitterName[kVsNameSize] = {};
    float sampleSeconds = 0.0f;
    bool enabled = false;
    bool trigger = false;
    bool looped = false;
    float baseVolume = 0.0f;
    float clipNear = 0.0f, clipFar = 0.0f, refraction = 0.0f;
    float trackingClipNear = 0.0f, trackingClipFar = 0.0f, trackingRefraction = 0.0f;
    int32_t trackingFactorCount = 0;
    float trackingFactors[kVsTrackingFactorCount] = {};
    int32_t instanceCount = 0;
    qvMathVec positions[kVsInstanceCount];
    qvAudioEmitter* emitters[kVsInstanceCount] = {};
    int32_t commands[kVsInstanceCount] = {};
    int32_t linkCount = 0;
    VehicleSoundLink links[kVsLinkCount];
    int32_t panel = 0;
    bool hasStateFactors = false;
    float stateFactors[kVsStateFactorCount] = {};
    // The frame's values.
    float volume = 0.0f, pitch = 1.0f, near = 0.0f, far = 0.0f, refractionNow = 0.0f, doppler = 1.0f;
};

// The shared part: the common document and its sample table, read once.
struct VehicleSoundCommonConfig {
    qvXMBNode root;
    qvBank bank;
    static constexpr int32_t kSampleCapacity = 64;
    const uint8_t* samples[kSampleCapacity] = {};
    uint32_t sampleSizes[kSampleCapacity] = {};
    int32_t sampleCount = 0;
    bool loaded = false;
};

class GSVehicleSoundModel {
public:
    // Reads "CommonVSTConfig.xmb" of the common bank image (kept by the caller, opened in place) into
    // the shared configuration; false, logged, when the bank or the document is not there.
    static bool LoadCommonConfig(uint8_t* image, uint32_t size);
    static void ResetCommonConfig();
    static const VehicleSoundCommonConfig& GetCommonConfig();

    // Every channel empty, the car configuration forgotten, both flags clear, openness 0.
    void Reset(qvAudioReverb* reverbModule);
    // Sets the channels up from the car bank's "CarVSTConfig.xmb"; false, logged, without it.
    bool Configure(const qvBank& carBank);
    void Bind(VehicleSoundInstance* instance, VehicleSoundInputs* block);
    // Triggers, channels and reverb of the frame, heard from the listener's position.
    void Update(const qvMathVec& listener);
    void Pause();
    void Resume();
    // Releases every emitter (the instance goes).
    void Release();

    // The curve of n points at x (exposed for the checks).
    static float EvaluateCurve(const float* points, int32_t count, float x);

    VehicleSoundChannel channels[kVsChannelCount];
    VehicleSoundInstance* owner = nullptr;
    VehicleSoundInputs* inputs = nullptr;
    qvXMBNode carRoot;
    qvAudioReverb* reverb = nullptr;
    int32_t reverbPreset = 0;
    float openness = 0.0f;
    bool reapplyReverb = false;
    bool paused = false;
    float lastDry = 1.0f;
    float lastWet = 0.0f;
    bool slotFaultLogged = false;

private:
    void ReadChannel(const qvXMBNode& node, const qvBank& carBank, const uint8_t* const* carSamples,
                     const uint32_t* carSizes);
    void Play(int32_t channel, int32_t instance);
    void Command(int32_t channel, int32_t instance, int32_t command);
    void RunTriggers();
    void UpdateChannel(int32_t index, const qvMathVec& listener);
    float LinkInput(const VehicleSoundLink& link, int32_t instance);
    void Apply(VehicleSoundChannel& channel, int32_t instance, const qvMathVec& position);
    void UpdateReverb();
    qvMathVec InstancePosition(const VehicleSoundChannel& channel, int32_t instance) const;
};
