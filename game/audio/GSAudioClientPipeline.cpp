#include "audio/GSAudioClientPipeline.h"

#include <cmath>

GSAudioClientPipeline::Hook GSAudioClientPipeline::createdHook = nullptr;
GSAudioClientPipeline::Hook GSAudioClientPipeline::destroyedHook = nullptr;

void GSAudioClientPipeline::SetClientState(float target, bool paused, bool muted) {
    targetVolume.store(target);
    clientPaused.store(paused);
    clientMuted.store(muted);
    qvAudioNode& node = *GetPipeline().GetOutputNode();
    if (!paused) {
        node.paused.store(false);
    }
    if (!muted) {
        node.muted.store(false);
    }
}

bool GSAudioClientPipeline::PrepareClient(qvAudioNode& node) {
    const bool paused = clientPaused.load();
    const bool muted = clientMuted.load();
    const float target = targetVolume.load();
    const float lowered = (paused || muted) ? target * kAudioLoweredFactor : target;
    const float volume = ComputeClientVolume(smoothed.load(), lowered);
    smoothed.store(volume);
    // Halving towards a hundredth of the target comes down to it from above, never below 0.01 for a
    // target of 1: within 1 % of the lowered target counts as down too.
    const bool down = volume < kAudioQuietVolume || std::fabs(volume - lowered) <= lowered * kAudioQuietVolume;
    node.volume.store(volume);
    node.paused.store(paused && down);
    node.muted.store(muted && down);
    return stopAll.exchange(false);
}
