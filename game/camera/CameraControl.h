#pragma once
// What the cameras take from the player's camera actions.

struct CameraControl {
    float deadZone = 0.0f;  // stick values below it leave the camera still
};

CameraControl& GetCameraControl();
