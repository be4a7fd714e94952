/*
 * Records play requests as plain state; no sound is produced and no fade runs over time.
 */
#include "qvAudio/qvAudioPlaceholderSource.h"

#include <cstdio>

void qvAudioPlaceholderSource::SetName(const char* text) { snprintf(name, sizeof name, "%s", text ? text : ""); }

void qvAudioPlaceholderSource::SetSample(qvAudioSample* value) {
    sample = value;
    if (!sample) {
        playState = kAudioStopped;
    }
}

void qvAudioPlaceholderSource::Play(float fadeIn) {
    lastFade = fadeIn;
    // Without a sample the state stays as it was, though the fade is still recorded.
    if (sample) {
        playState = kAudioPlaying;
    }
}

void qvAudioPlaceholderSource::Stop(float fadeOut) {
    lastFade = fadeOut;
    playState = kAudioStopped;
}

void qvAudioPlaceholderSource::Pause(float fade) {
    lastFade = fade;
    playState = kAudioPaused;
}
