#pragma once
// GSAudioClientPipeline: a pipeline the audio service makes for a sound client, of one of the engine's
// three kinds (mono sources, stereo sounds, 3-D emitters). Each pass it brings the pipeline's volume
// halfway towards the client's target (the client's volume times its mixers'; a hundredth of it while
// the client is paused or muted), and once the volume has come down pauses (or mutes) the pipeline's
// node; a stop-all request stops every source at the start of a pass (a stereo sound's requested play
// with it). The game thread writes the client's state (GSAudio::Update); the mixing thread runs the pass.

#include <atomic>
#include <cstdint>

#include "qvAudio/qvAudioMonoPipeline.h"
#include "qvAudio/qvAudioSpatialPipeline.h"
#include "qvAudio/qvAudioStereoPipeline.h"

constexpr float kAudioLoweredFactor = 0.01f;  // a paused or muted client's share of its target
constexpr float kAudioQuietVolume = 0.01f;

enum GSAudioPipelineKind : int32_t { kAudioMonoKind = 0, kAudioStereoKind = 1, kAudioSpatialKind = 2 };

class GSAudioClientPipeline {
public:
    // Called with every client pipeline once it is built and before it goes (the subtitles register the
    // pipelines they follow); null: nothing is called.
    using Hook = void (*)(GSAudioClientPipeline& pipeline);
    static Hook createdHook;
    static Hook destroyedHook;

    virtual ~GSAudioClientPipeline() = default;
    GSAudioClientPipeline(const GSAudioClientPipeline&) = delete;
    GSAudioClientPipeline& operator=(const GSAudioClientPipeline&) = delete;

    // Halfway from the smoothed volume to the target.
    static float ComputeClientVolume(float smoothed, float target) { return (smoothed + target) * 0.5f; }

    virtual GSAudioPipelineKind GetKind() const = 0;
    // The engine's pipeline: the sources are added to it and its output node is connected to the target.
    virtual qvAudioPipeline& GetPipeline() = 0;
    // The sources that play and are heard, and all sources, under the pipeline's lock.
    virtual void CountSources(int32_t& active, int32_t& total) = 0;
    bool HasPlayingSource() {  // the ducking's test
        int32_t active = 0;
        int32_t total = 0;
        CountSources(active, total);
        return active > 0;
    }
    // Destroys the pipeline and its sources and gives its memory back to the audio heap.
    virtual void Destroy() = 0;

    // The client's state of the frame; a client played again takes its node out of the pause at once
    // (a paused node runs no pass).
    void SetClientState(float target, bool paused, bool muted);
    void RequestStopAll() { stopAll.store(true); }
    bool IsStopAllRequested() const { return stopAll.load(); }
    float GetSmoothedVolume() const { return smoothed.load(); }

protected:
    GSAudioClientPipeline() = default;
    // The client step of a pass on the pipeline's output node; true when a stop-all was taken.
    bool PrepareClient(qvAudioNode& node);

private:
    std::atomic<float> targetVolume{1.0f};
    std::atomic<bool> clientPaused{false};
    std::atomic<bool> clientMuted{false};
    std::atomic<bool> stopAll{false};
    std::atomic<float> smoothed{1.0f};
};

// One kind of client pipeline: the engine pipeline P with the client's step before each of its passes.
template <typename P>
class GSAudioClientPipelineOf final : public P, public GSAudioClientPipeline {
public:
    template <typename... Args>
    explicit GSAudioClientPipelineOf(Args... args) : P(args...) {
        if (createdHook) {
            createdHook(*this);
        }
    }
    ~GSAudioClientPipelineOf() override {
        if (destroyedHook) {
            destroyedHook(*this);
        }
    }

    GSAudioPipelineKind GetKind() const override;
    qvAudioPipeline& GetPipeline() override { return *this; }
    bool Pass(qvAudioProcessContext& context) override {
        if (PrepareClient(*this->GetOutputNode())) {
            StopAll();
        }
        return P::Pass(context);
    }
    void CountSources(int32_t& active, int32_t& total) override {
        active = 0;
        total = 0;
        qvSysMutexLock hold(this->lock);  // the passes unlink the released sources
        for (auto* source = this->GetFirstSource(); source; source = P::NextSource(source)) {
            ++total;
            active += qvAudioIsActive(*source) && !qvAudioIsSilent(*source) ? 1 : 0;
        }
    }
    void Destroy() override { qvAudioDelete(this); }

private:
    // Every source stops at once; a stereo sound's stop also cancels its requested play.
    void StopAll() {
        qvSysMutexLock hold(this->lock);  // the game thread adds sources under it
        for (auto* source = this->GetFirstSource(); source; source = P::NextSource(source)) {
            source->Stop(0.0f);
        }
    }
};

using GSAudioMonoClientPipeline = GSAudioClientPipelineOf<qvAudioMonoPipeline>;
using GSAudioStereoClientPipeline = GSAudioClientPipelineOf<qvAudioStereoPipeline>;
using GSAudioSpatialClientPipeline = GSAudioClientPipelineOf<qvAudioSpatialPipeline>;

template <>
inline GSAudioPipelineKind GSAudioMonoClientPipeline::GetKind() const {
    return kAudioMonoKind;
}
template <>
inline GSAudioPipelineKind GSAudioStereoClientPipeline::GetKind() const {
    return kAudioStereoKind;
}
template <>
inline GSAudioPipelineKind GSAudioSpatialClientPipeline::GetKind() const {
    return kAudioSpatialKind;
}
