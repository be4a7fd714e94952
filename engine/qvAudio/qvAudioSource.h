#pragma once
// qvAudioSource: a playable sound source: the sample it plays, its play state, fade and loop count.
// Until the audio engine mixes sources, a source only keeps the state its calls leave: Play makes it
// playing, Pause paused, Stop stopped, at once, with the fade of the last call recorded.

#include <cstdint>

#include "qvAudio/qvAudioNode.h"
constexpr int32_t kAudioLoopForever = -1;

enum qvAudioPlayState : int32_t {
    kAudioStopped = 0,
    kAudioPlaying = 1,
    kAudioPaused = 2,
    kAudioStopping = 3,
    kAudioPausing = 4,
};

// The sound data a source plays; made by the sound loaders.
struct qvAudioSample {
    uint32_t id = 0;
};

class qvAudioSource {
public:
    void SetName(const char* text);  // cut to 31 characters
    const char* GetName() const { return name; }
    void SetSample(qvAudioSample* value);  // null detaches
    void ReleaseSample() { SetSample(nullptr); }
    qvAudioSample* GetSample() const { return sample; }
    void SetLooped(bool loop) { loopCount = loop ? kAudioLoopForever : 0; }
    void SetLoopCount(int32_t count) { loopCount = count; }
    int32_t GetLoopCount() const { return loopCount; }
    void Play(float fadeIn);
    void Stop(float fadeOut);
    void Pause(float fade);
    bool IsPaused() const { return playState == kAudioPaused; }
    bool IsStopped() const { return playState == kAudioStopped; }
    int32_t GetPlayState() const { return playState; }
    float GetLastFade() const { return lastFade; }

private:
    char name[kAudioNodeNameSize] = {};
    qvAudioSample* sample = nullptr;
    int32_t playState = kAudioStopped;
    int32_t loopCount = 0;
    float lastFade = 0.0f;
};
