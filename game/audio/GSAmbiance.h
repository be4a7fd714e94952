#pragma once
// "Service : Ambiance": ambient sounds of the island.
// Placeholder: every service operation is the base one until its subsystem is built. The environments
// the listener stands in are a mask that the ambiance engine will keep; none is active before it.

#include <cstdint>

#include "audio/GSAudio.h"
#include "frame/GService.h"

class GSAmbiance : public GService {
public:
    const char* GetName() override { return "Service : Ambiance"; }

    GSAudioReverbModule* reverbModule = nullptr;  // the audio service's reverb module it plays through

    bool IsEnvironmentActive(int32_t environment) const {
        return environment >= 0 && environment < 32 && (activeEnvironments >> environment & 1u) != 0;
    }
    uint32_t activeEnvironments = 0;  // bit n: environment n
};

inline GSAmbiance& GetAmbianceService() {
    static GSAmbiance service;
    return service;
}
