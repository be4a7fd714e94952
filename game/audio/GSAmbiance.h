#pragma once
// "Service : Ambiance": ambient sounds of the island.
// Placeholder: every service operation is the base one until its subsystem is built.

#include "frame/GService.h"

class GSAmbiance : public GService {
public:
    const char* GetName() override { return "Service : Ambiance"; }
};

inline GSAmbiance& GetAmbianceService() {
    static GSAmbiance service;
    return service;
}
