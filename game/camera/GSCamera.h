#pragma once
// "Camera": the game's cameras.
// Placeholder: every service operation is the base one until its subsystem is built.

#include <cstdint>

#include "frame/GService.h"

class GSCamera : public GService {
public:
    const char* GetName() override { return "Camera"; }
    // The update of the current camera at each physics step; false without a camera.
    bool UpdatePhysicsStep(float, float, int32_t) { return false; }
};

inline GSCamera& GetCameraService() {
    static GSCamera service;
    return service;
}
