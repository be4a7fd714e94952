#pragma once
// "Service : Boat": boats sailing around the island.
// Placeholder: every service operation is the base one until its subsystem is built.

#include "frame/GService.h"

class GServiceBoat : public GService {
public:
    const char* GetName() override { return "Service : Boat"; }
};

inline GServiceBoat& GetBoatService() {
    static GServiceBoat service;
    return service;
}
