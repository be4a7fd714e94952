#pragma once
// "Service : Brand Car": parked show cars of the car brands, shown when the player comes near.
// Placeholder: every service operation is the base one until its subsystem is built.

#include "frame/GService.h"

class GServiceBrandCar : public GService {
public:
    const char* GetName() override { return "Service : Brand Car"; }
};

inline GServiceBrandCar& GetBrandCarService() {
    static GServiceBrandCar service;
    return service;
}
