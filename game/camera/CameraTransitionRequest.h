#pragma once
// The camera transition a mode asks for (the map's flight among them): its kind, two values and its
// duration. The transition camera that flies it is not built yet: a request stays pending, and a mode
// that waits for the transition to end sees it ended as long as the transition camera is not current.

#include <cstdint>

class CCameraBase;

struct CameraTransitionRequest {
    int32_t kind = 0;
    int32_t from = 0;
    int32_t to = 0;
    float duration = 0.0f;
    bool pending = false;
};

inline CameraTransitionRequest& GetCameraTransitionRequest() {
    static CameraTransitionRequest request;
    return request;
}

// The camera service's built-in transition camera (null until it exists).
inline CCameraBase*& CameraTransitionCamera() {
    static CCameraBase* camera = nullptr;
    return camera;
}
