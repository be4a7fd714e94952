#pragma once
// Screen positions and world positions through the current camera: a world point projected to viewport
// coordinates, and the world point under a viewport position. Viewport coordinates run from 0 to 1, u
// from left to right, v from top to bottom.

#include "qvMath/qvMathTypes.h"

constexpr float kPickTileWidth = 768.0f * 11.0f;  // the pick's clamp: world units per tile along X
constexpr float kPickTileDepth = 768.0f * 9.0f;   // and along Z

// True when the point lies in the view's rectangle (edges included), whatever its depth; the screen
// position (u, v, depth, 1) is written in both cases. A point at or behind the eye's plane (w <= 0)
// is not on screen.
bool WorldToScreen(const qvMathVec& world, qvMathVec* screen, float* depth = nullptr);
// The world point under viewport position (u, v): the first hit of the physics world, else the ground.
qvMathVec PickWorldPosition(float u, float v, qvMathVec* out);
