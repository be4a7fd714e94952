// The audio service holds a game mode's mix back while the player still holds a key, a button or a
// pedal, and while a cinematic plays; the replay's slow motion slows the world's sounds. Every mono and
// spatial client pipeline is a client of "Service : Subtitles" while it lives (stereo ones are not).

#include "app/GServiceHooks.h"
#include "audio/GSAudio.h"
#include "audio/GSAudioClientPipeline.h"
#include "flash/GSSubtitles.h"
#include "physics/GServicePhysics.h"
#include "qvDev/qvDev.h"
#include "scenaric/GSCinematics.h"
#include "scenaric/MngCinematics.h"

namespace {

// Some present input device has a control down.
bool AnyInputHeld() {
    for (int32_t i = 0; i < g_qvDev.slotCount; ++i) {
        const qvDevDevice* device = g_qvDev.DeviceAt(i);
        if (device && !device->IsSuspended() && device->firstDown >= 0) {
            return true;
        }
    }
    return false;
}

bool ShowsSubtitles(const GSAudioClientPipeline& pipeline) { return pipeline.GetKind() != kAudioStereoKind; }

}  // namespace

void RegisterSubtitleClient(GSAudioClientPipeline& pipeline) {
    if (ShowsSubtitles(pipeline)) {
        GetSubtitlesService().AddClient(&pipeline);
    }
}

void UnregisterSubtitleClient(GSAudioClientPipeline& pipeline) {
    if (ShowsSubtitles(pipeline)) {
        GetSubtitlesService().RemoveClient(&pipeline);
    }
}

void InstallAudioHooks() {
    GSAudioClientPipeline::createdHook = RegisterSubtitleClient;
    GSAudioClientPipeline::destroyedHook = UnregisterSubtitleClient;
    GSAudioHooks& hooks = GetAudioService().hooks;
    hooks.inputPending = AnyInputHeld;
    hooks.cinematicPlaying = [] { return GetCinematicsService().IsCinematicPlaying(kCinematicAny, false, false); };
    hooks.timeFactor = [] {
        // An atomic read: the physics thread's steps configure the replay, and waiting here for its
        // lock would hold the frame for a whole physics step.
        const int32_t divisor = GetPhysicsService().replay.SlowMotionDivisor();
        return divisor > 1 ? 1.0f / static_cast<float>(divisor) : 1.0f;
    };
}
