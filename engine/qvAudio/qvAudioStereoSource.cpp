/*
 * Drives two voices as one sound, with atomics carrying play and release requests over to the
 * pipeline's pass. A pending play already counts as playing in the state queries, so a caller sees
 * no gap between the request and the pass that starts it.
 */
#include "qvAudio/qvAudioStereoSource.h"

void qvAudioStereoSource::RequestPlay(float fadeIn) {
    // The fade is stored before the flag, and the flag's release pairs with the acquire in
    // CarryOutPlayRequest, so a pass that sees the request also sees its fade.
    fade.store(fadeIn, std::memory_order_relaxed);
    playRequest.store(true, std::memory_order_release);
}

void qvAudioStereoSource::CarryOutPlayRequest() {
    // The exchange clears the flag as it reads it, so several requests made before one pass start
    // the voices once, with the latest fade.
    if (playRequest.exchange(false, std::memory_order_acq_rel)) {
        const float fadeIn = fade.load(std::memory_order_relaxed);
        left.Play(fadeIn);
        right.Play(fadeIn);
    }
}

void qvAudioStereoSource::Pause(float fadeOut) {
    left.Pause(fadeOut);
    right.Pause(fadeOut);
}

void qvAudioStereoSource::Stop(float fadeOut) {
    // A request left pending would start the sound again at the next pass.
    CancelPlayRequest();
    left.Stop(fadeOut);
    right.Stop(fadeOut);
}

bool qvAudioStereoSource::IsPlaying() const { return IsPlayRequested() || left.IsPlaying() || right.IsPlaying(); }

bool qvAudioStereoSource::IsPaused() const { return !IsPlayRequested() && left.IsPaused() && right.IsPaused(); }

bool qvAudioStereoSource::IsStopped() const { return !IsPlayRequested() && left.IsStopped() && right.IsStopped(); }

bool qvAudioStereoSource::IsMuted() const { return left.muted.load() && right.muted.load(); }

float qvAudioStereoSource::GetLength(bool withLoops) const {
    const float length = left.GetDuration();
    if (!withLoops || left.GetLoopCount() <= 0) {
        return length;
    }
    // The left voice stands for both. A duration of 10 with a loop from 2 to 6 and a count of 3
    // gives 10 + 3 * 4 = 22.
    return length + static_cast<float>(left.GetLoopCount()) * (left.GetLoopEnd() - left.GetLoopStart());
}

float qvAudioStereoSource::GetTime() const { return left.GetPlayPosition(false); }

void qvAudioStereoSource::SetName(const char* text) {
    left.SetName(text);
    right.SetName(text);
}

void qvAudioStereoSource::SetVolume(float value) {
    left.volume = value;
    right.volume = value;
}

void qvAudioStereoSource::SetPitch(float value) {
    left.pitch = value;
    right.pitch = value;
}

void qvAudioStereoSource::SetLooped(bool looped) {
    left.SetLooped(looped);
    right.SetLooped(looped);
}

bool qvAudioStereoSource::SetSamples(void* leftEntry, size_t leftSize, void* rightEntry, size_t rightSize) {
    // Both voices are filled before the results are combined, so one may hold a sample even when
    // the answer is false.
    const bool leftOk = left.SetSample(leftEntry, leftSize);
    const bool rightOk = right.SetSample(rightEntry, rightSize);
    return leftOk && rightOk;
}

void qvAudioStereoSource::ReleaseSamples() {
    left.SetSample(nullptr, 0);
    right.SetSample(nullptr, 0);
    // The flag goes last, so a pass that sees it finds both voices already emptied. The pipeline
    // may then delete the sound, so the caller must not use it again.
    released.store(true, std::memory_order_release);
}
