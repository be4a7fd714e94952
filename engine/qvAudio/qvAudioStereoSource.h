#pragma once
// qvAudioStereoSource: one sound made of two voices, the left and the right source, played as one in a
// stereo pipeline. A play is requested by the game and carried out by the pipeline's next pass (both
// voices then start with the stored fade-in); releasing the samples hands the sound back to the
// pipeline, which deletes it at its next pass. Every other operation acts on both voices, left first.

#include <atomic>
#include <cstddef>

#include "qvAudio/qvAudioSource.h"

class qvAudioStereoSource {
public:
    virtual ~qvAudioStereoSource() = default;  // the right voice goes, then the left

    void RequestPlay(float fadeIn);
    void Pause(float fade);
    void Stop(float fade);  // also cancels a requested play
    bool IsPlaying() const;
    bool IsPaused() const;
    bool IsStopped() const;
    bool IsMuted() const;  // both voices
    bool HasSamples() const { return left.HasSample() && right.HasSample(); }
    float GetLength(bool withLoops) const;
    float GetTime() const;  // the left voice's play position, in seconds
    void SetName(const char* text);
    const char* GetName() const { return left.GetName(); }
    void SetVolume(float value);
    void SetPitch(float value);
    void SetLooped(bool looped);
    // Fills the two voices from two sample entries; false when either has no playable sample.
    bool SetSamples(void* leftEntry, size_t leftSize, void* rightEntry, size_t rightSize);
    void ReleaseSamples();  // the pipeline deletes the sound at its next pass
    bool IsReleased() const { return released.load(std::memory_order_acquire); }
    bool IsPlayRequested() const { return playRequest.load(std::memory_order_acquire); }
    // Inside a pass: plays both voices with the stored fade-in when a play was requested.
    void CarryOutPlayRequest();
    void CancelPlayRequest() { playRequest.store(false, std::memory_order_release); }

    qvAudioSource left;
    qvAudioSource right;
    qvAudioStereoSource* listPrevious = nullptr;  // the pipeline's list of sounds
    qvAudioStereoSource* listNext = nullptr;

private:
    std::atomic<float> fade{0.0f};
    std::atomic<bool> playRequest{false};
    std::atomic<bool> released{false};
};
