#include "audio/GSAudio.h"

GSAudio& GetAudioService() {
    static GSAudio service;
    return service;
}

bool GSAudio::Init(GApplication* app) {
    masterVolume = 1.0f;
    return GService::Init(app);
}

void GSAudio::SetMasterVolume(float volume) {
    masterVolume = volume < 0.0f ? 0.0f : (volume > 1.0f ? 1.0f : volume);
}
