#pragma once
// The traffic pool: adds and removes AI vehicles around the player.
// Paused until the game starts; while paused its update adds no vehicles.

struct AiPool {
    bool paused = true;
};

inline AiPool& GetAiPool() {
    static AiPool pool;
    return pool;
}
