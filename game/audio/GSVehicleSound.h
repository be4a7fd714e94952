#pragma once
// "Service : Vehicle Sound": engine, tyre and body sounds of the cars.
// Placeholder: every service operation is the base one until its subsystem is built.

#include "frame/GService.h"

class GSVehicleSound : public GService {
public:
    const char* GetName() override { return "Service : Vehicle Sound"; }
};

inline GSVehicleSound& GetVehicleSoundService() {
    static GSVehicleSound service;
    return service;
}
