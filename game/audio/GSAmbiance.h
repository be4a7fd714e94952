#pragma once
// "Service : Ambiance": ambient sounds of the island.
// Placeholder: every service operation is the base one until its subsystem is built.

#include "audio/GSAudio.h"
#include "frame/GService.h"

class GSAmbiance : public GService {
public:
    const char* GetName() override { return "Service : Ambiance"; }

    GSAudioReverbModule* reverbModule = nullptr;  // the audio service's reverb module it plays through
};

inline GSAmbiance& GetAmbianceService() {
    static GSAmbiance service;
    return service;
}
