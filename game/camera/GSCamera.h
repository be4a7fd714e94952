#pragma once
// "Camera": the game's cameras.
// Placeholder: every service operation is the base one until its subsystem is built.

#include <cstdint>

#include "frame/GService.h"
#include "qvMath/qvMathTypes.h"

// What the render code reads of a camera: its view matrix and position (world space) and its field of
// view. The camera types and their updates come with the camera service.
class CCameraBase {
public:
    qvMathMatrix view;
    qvMathVec position;
    float fov = 0.0f;
};

class GSCamera : public GService {
public:
    const char* GetName() override { return "Camera"; }
    // The update of the current camera at each physics step; false without a camera.
    bool UpdatePhysicsStep(float, float, int32_t) { return false; }
    // The current camera; null while the service has none.
    CCameraBase* GetCurrentCamera() const { return current; }
    void SetCurrentCamera(CCameraBase* camera) { current = camera; }

private:
    CCameraBase* current = nullptr;
};

inline GSCamera& GetCameraService() {
    static GSCamera service;
    return service;
}
