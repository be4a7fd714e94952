#pragma once
// "Service : Vehicle Sound": engine, tyre and body sounds of the cars.
// Placeholder: every service operation is the base one until its subsystem is built.

#include "audio/GSAudio.h"
#include "frame/GService.h"

class GSVehicleSound : public GService {
public:
    const char* GetName() override { return "Service : Vehicle Sound"; }

    bool wooshEnabled = true;  // the passing sound of vehicles driving by ("WOOSHENABLED")

    GSAudioReverbModule* reverbModule = nullptr;  // the audio service's reverb module it plays through
};

inline GSVehicleSound& GetVehicleSoundService() {
    static GSVehicleSound service;
    return service;
}
