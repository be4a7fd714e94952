#pragma once
// "Service : Aircraft": aircraft crossing the island's sky.
// Placeholder: every service operation is the base one until its subsystem is built.

#include "frame/GService.h"

class GServiceAircraft : public GService {
public:
    const char* GetName() override { return "Service : Aircraft"; }
};

inline GServiceAircraft& GetAircraftService() {
    static GServiceAircraft service;
    return service;
}
