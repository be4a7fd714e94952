/*
 * Ties one car's sound to the pipeline, car link and bank it uses, and lets go of them at the end.
 */
#include "audio/VehicleSoundInstance.h"

#include "audio/GSVehicleSound.h"
#include "qvAudio/qvAudioSpatialPipeline.h"

VehicleSoundInstance::~VehicleSoundInstance() { ReleaseAll(); }

qvAudioEmitter* VehicleSoundInstance::CreateEmitter() { return pipeline ? pipeline->CreateEmitter() : nullptr; }

void VehicleSoundInstance::FillInputs() {
    const VehicleSoundCarLink& link = GetVehicleSoundService().carLink;
    if (link.fillInputs && car) {
        link.fillInputs(car, inputs, fullCar);
    }
}

void VehicleSoundInstance::ReleaseAll() {
    model.Release();
    // The bank is shared by count and not freed here; with the pointer cleared, the destructor's
    // call cannot lower the count twice.
    if (bank && bank->references > 0) {
        --bank->references;
    }
    bank = nullptr;
}
