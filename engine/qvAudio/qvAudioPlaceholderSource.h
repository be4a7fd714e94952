#pragma once
// qvAudioPlaceholderSource: the play requests of a sound that no mixed source carries yet: the sample
// it names, its play state, fade and loop count. It only keeps the state its calls leave: Play makes it
// playing, Pause paused, Stop stopped, at once, with the fade of the last call recorded.

#include <cstdint>

#include "qvAudio/qvAudioSource.h"

// The sound data a source plays; made by the sound loaders.
struct qvAudioSample {
    uint32_t id = 0;
};

class qvAudioPlaceholderSource {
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
