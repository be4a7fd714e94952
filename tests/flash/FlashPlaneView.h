#pragma once
// The view of the Flash GL tests: a camera at `distance` on the z axis looking at the movie's plane, and
// the movie's render context spanning exactly what that camera sees, with y running downwards.

#include <cstdint>

#include "qvFlash/qvFlash.h"
#include "qvRender/qvRenderScene.h"

inline qvRenderCamera FlashPlaneView(qvFlashHandle player, int32_t width, int32_t height, float distance) {
    qvRenderCamera camera;
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    camera.SetProjection(kRenderCameraFov, aspect);
    camera.SetFromEyeTarget(qvMathVec{0.0f, 0.0f, distance, 1.0f}, qvMathVec{0.0f, 0.0f, 0.0f, 1.0f});
    const float halfHeight = distance * camera.tanHalf;
    const float halfWidth = halfHeight * aspect;
    qvFlashRenderContext* context = qvFlashGetRenderContext(player);
    context->x = -halfWidth;
    context->y = halfHeight;
    context->width = 2.0f * halfWidth;
    context->height = -2.0f * halfHeight;
    return camera;
}
