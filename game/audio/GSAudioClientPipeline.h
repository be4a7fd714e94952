#pragma once
// GSAudioClientPipeline: the spatial pipeline the audio service makes for a sound client. Each pass it
// brings the pipeline's volume halfway towards the client's target (the client's volume times its
// mixers'; a hundredth of it while the client is paused or muted), and once the volume has come down
// pauses (or mutes) the pipeline's node; a stop-all request stops every source at the start of a pass.
// The game thread writes the client's state (GSAudio::Update); the mixing thread runs the pass.

#include <atomic>

#include "qvAudio/qvAudioSpatialPipeline.h"

constexpr float kAudioLoweredFactor = 0.01f;  // a paused or muted client's share of its target
constexpr float kAudioQuietVolume = 0.01f;

class GSAudioClientPipeline : public qvAudioSpatialPipeline {
public:
    // Halfway from the smoothed volume to the target.
    static float ComputeClientVolume(float smoothed, float target) { return (smoothed + target) * 0.5f; }

    bool Pass(qvAudioProcessContext& context) override;
    // The client's state of the frame; a client played again takes its node out of the pause at once
    // (a paused node runs no pass).
    void SetClientState(float target, bool paused, bool muted);
    void RequestStopAll() { stopAll.store(true); }
    float GetSmoothedVolume() const { return smoothed.load(); }

private:
    std::atomic<float> targetVolume{1.0f};
    std::atomic<bool> clientPaused{false};
    std::atomic<bool> clientMuted{false};
    std::atomic<bool> stopAll{false};
    std::atomic<float> smoothed{1.0f};
};
