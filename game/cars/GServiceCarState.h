#pragma once
// "CAR_STATE": the car states: one per car in the world, with its physics vehicle.
// Placeholder: every service operation is the base one until its subsystem is built.

#include "frame/GService.h"

class GServiceCarState : public GService {
public:
    const char* GetName() override { return "CAR_STATE"; }
};

inline GServiceCarState& GetCarStateService() {
    static GServiceCarState service;
    return service;
}
