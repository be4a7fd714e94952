#include "audio/GSAudioClientPipeline.h"

#include <cmath>

void GSAudioClientPipeline::SetClientState(float target, bool paused, bool muted) {
    targetVolume.store(target);
    clientPaused.store(paused);
    clientMuted.store(muted);
    if (!paused) {
        output.paused.store(false);
    }
    if (!muted) {
        output.muted.store(false);
    }
}

bool GSAudioClientPipeline::Pass(qvAudioProcessContext& context) {
    const bool paused = clientPaused.load();
    const bool muted = clientMuted.load();
    const float target = targetVolume.load();
    const float lowered = (paused || muted) ? target * kAudioLoweredFactor : target;
    const float volume = ComputeClientVolume(smoothed.load(), lowered);
    smoothed.store(volume);
    // Halving towards a hundredth of the target comes down to it from above, never below 0.01 for a
    // target of 1: within 1 % of the lowered target counts as down too.
    const bool down = volume < kAudioQuietVolume || std::fabs(volume - lowered) <= lowered * kAudioQuietVolume;
    output.volume.store(volume);
    output.paused.store(paused && down);
    output.muted.store(muted && down);
    if (stopAll.exchange(false)) {
        qvSysMutexLock hold(lock);  // the game thread adds sources under it
        for (qvAudioEmitter* e = GetFirstSource(); e; e = NextSource(e)) {
            e->Stop(0.0f);
        }
    }
    return qvAudioSpatialPipeline::Pass(context);
}
