#pragma once
// "Service : Cinematics": the game-wide side of cut-scenes: their memory, sound clients and manager update.
// Placeholder: every service operation is the base one until its subsystem is built.

#include "frame/GService.h"

class GSCinematics : public GService {
public:
    const char* GetName() override { return "Service : Cinematics"; }
};

inline GSCinematics& GetCinematicsService() {
    static GSCinematics service;
    return service;
}
