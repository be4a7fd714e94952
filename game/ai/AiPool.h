#pragma once
// The traffic pool: adds and removes AI vehicles around the player.
// Paused until the game starts; while paused its update adds no vehicles. It holds the road-data cache.

#include "world/RoadDataCache.h"

// Distances around the player within which AI vehicles are kept, with their squares, and the view
// angle of the field-of-view test.
struct AiPoolCulling {
    float distances[3] = {100.0f, 250.0f, 200.0f};
    float angle = 0.785398f;  // radians
    float squaredDistances[3] = {10000.0f, 62500.0f, 40000.0f};
};

// Where new traffic appears: the reaction time (spawn radius per unit of speed) and the distance band.
struct AiPoolSpawnDistances {
    float reactionTime = 2.0f;
    float minDistance = 100.0f;
    float maxDistance = 300.0f;
};

struct AiPool {
    bool paused = true;
    AiPoolCulling culling;
    AiPoolSpawnDistances spawnDistances;
    CRoadCache roadCache;
};

inline AiPool& GetAiPool() {
    static AiPool pool;
    return pool;
}
