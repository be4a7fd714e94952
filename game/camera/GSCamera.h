#pragma once
// "Camera": the game's cameras.
// Placeholder: every service operation is the base one until its subsystem is built.

#include "frame/GService.h"

class GSCamera : public GService {
public:
    const char* GetName() override { return "Camera"; }
};

inline GSCamera& GetCameraService() {
    static GSCamera service;
    return service;
}
