#include "qvAudio/qvAudioSource.h"

#include <cstdio>

void qvAudioSource::SetName(const char* text) { snprintf(name, sizeof name, "%s", text ? text : ""); }

void qvAudioSource::SetSample(qvAudioSample* value) {
    sample = value;
    if (!sample) {
        playState = kAudioStopped;
    }
}

void qvAudioSource::Play(float fadeIn) {
    lastFade = fadeIn;
    if (sample) {
        playState = kAudioPlaying;
    }
}

void qvAudioSource::Stop(float fadeOut) {
    lastFade = fadeOut;
    playState = kAudioStopped;
}

void qvAudioSource::Pause(float fade) {
    lastFade = fade;
    playState = kAudioPaused;
}
