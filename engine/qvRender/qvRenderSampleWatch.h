#pragma once
// Textures whose sampling is watched. A producer that redraws a texture every frame (a render target
// made for other materials to read) watches it, then asks once a frame whether anything bound it since
// it last asked: the frames nobody reads it can go undrawn. A bind is counted when a "BMAP" chunk goes
// on a stage through the state cache, which is how every material and pass reads a texture. Main
// thread only, as the state cache.

#include <cstdint>

constexpr int32_t kRenderSampleWatches = 16;  // textures watched at once

struct qvRenderSampleWatchEntry {
    const uint8_t* chunk;
    bool sampled;
};

class qvRenderSampleWatch {
public:
    // False (logged) for a null chunk or when kRenderSampleWatches are watched already. Watching a
    // chunk twice keeps one watch. A new watch counts as sampled: its first frame is drawn.
    static bool Watch(const uint8_t* chunk);
    static void Unwatch(const uint8_t* chunk);
    // Whether the chunk was bound since the last call (true for a chunk not watched: its readers are
    // unknown); the mark is cleared.
    static bool TakeSampled(const uint8_t* chunk);
    // The state cache's note of a bind.
    static void Note(const uint8_t* chunk) {
        for (int32_t i = 0; i < count; ++i) {
            if (watches[i].chunk == chunk) {
                watches[i].sampled = true;
            }
        }
    }
    static int32_t Count() { return count; }
    // No texture watched (a test's fresh start).
    static void Reset();

private:
    static qvRenderSampleWatchEntry watches[kRenderSampleWatches];
    static int32_t count;
};
