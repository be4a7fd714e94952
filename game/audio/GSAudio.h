#pragma once
// "[GSAudio]": the audio engine's host: mixers, reverbs, sound clients and the per-mode mix.
// The frame loop raises the master volume to 1 when a mode fades in and lowers it to 0 when it leaves.
// Placeholder: there is no audio engine yet; the service keeps the master volume for it.

#include "frame/GService.h"

class GSAudio : public GService {
public:
    const char* GetName() override { return "[GSAudio]"; }
    bool Init(GApplication* app) override;

    // The engine's main output volume, clamped to 0..1.
    void SetMasterVolume(float volume);
    float GetMasterVolume() const { return masterVolume; }

private:
    float masterVolume = 1.0f;
};

GSAudio& GetAudioService();
