#pragma once
// VehicleSoundInstance: the sound of one car, a record of the vehicle sound service's pool. It holds the
// car's input block, four panel volumes and the sound model, and creates the model's emitters in the
// service's vehicle pipeline. The car side fills the input block (FillInputs) through the service's car
// link, since the car services sit above the sound.

#include <cstdint>

#include "audio/GSVehicleSoundModel.h"
#include "audio/VehicleSoundInputs.h"

class qvAudioEmitter;
class qvAudioSpatialPipeline;
struct VehicleSoundBank;

class VehicleSoundInstance {
public:
    VehicleSoundInstance() = default;
    virtual ~VehicleSoundInstance();
    VehicleSoundInstance(const VehicleSoundInstance&) = delete;
    VehicleSoundInstance& operator=(const VehicleSoundInstance&) = delete;

    // A 3-D emitter of the instance's pipeline; null without one or when the audio heap is full.
    virtual qvAudioEmitter* CreateEmitter();
    // The input block from the car (the service's car link).
    virtual void FillInputs();

    // Releases the model's emitters and lets go of the bank (its reference count drops).
    void ReleaseAll();

    VehicleSoundInputs inputs;
    float panelVolumes[kVsPanelCount] = {1.0f, 1.0f, 1.0f, 1.0f};
    GSVehicleSoundModel model;
    qvAudioSpatialPipeline* pipeline = nullptr;
    VehicleSoundBank* bank = nullptr;
    void* car = nullptr;  // the car state
    bool fullCar = true;
    bool configured = false;
    bool doorsGate = true;
};
