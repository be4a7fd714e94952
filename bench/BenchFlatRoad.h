#pragma once
// A flat road for the physics benchmarks: a square of cells x cells squares of `cell` metres centred on
// the origin at height 0, two triangles of material 1 a square, one fixed body added to the world.

#include <cstdint>

#include "rigidbody/RigidBody.h"

// The road's body (the caller removes and releases it), or null when it could not be made.
RbBody* BenchBuildFlatRoad(RbWorld* world, int32_t cells, float cell);
