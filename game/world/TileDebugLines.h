#pragma once
// The tiles debug grid: the outlines of a sector's 16 by 16 tiles (red), its 8 by 8 meta tiles of 96
// (green) and its 4 by 4 meta tiles of 192 (blue), each a closed line strip of five vertices in one
// batch, a unit apart in height above the ground at the sector's centre. The batch is made at its first
// use, registered once in the world scene's batch list (it then stays there until released), and holds
// one frame's squares: each world frame starts it empty, and a draw after the tiles page marked it
// clears it first. The render service releases it when the world's scene goes (SetWorldRenderScene).

#include <cstdint>

class qvRenderBatch;
class qvRenderScene;

constexpr int32_t kTileDebugSubBatches = 3584;
constexpr int32_t kTileDebugSquareVertices = 5;  // four corners and the first again
constexpr int32_t kTileDebugVertices = kTileDebugSubBatches * kTileDebugSquareVertices;
constexpr int32_t kTileDebugSectorSquares = 16 * 16 + 8 * 8 + 4 * 4;
constexpr uint32_t kTileDebugTileColour = 0xFFFF0000;     // 48-unit tiles, one unit above the centre
constexpr uint32_t kTileDebugMeta96Colour = 0xFF00FF00;   // one unit higher
constexpr uint32_t kTileDebugMeta192Colour = 0xFF0000FF;  // one unit higher again

class TileDebugLines {
public:
    // The batch, made on first use and registered in the world scene when there is one; null (logged)
    // when it cannot be made (no device, no memory).
    qvRenderBatch* Ensure();
    void MarkClear() { clearAtDraw = true; }
    bool ClearMarked() const { return clearAtDraw; }
    // Each world frame: the last frame's squares go.
    void BeginFrame();
    // The squares of the sector whose south-west corner is (cornerX, cornerZ) in physics space, above
    // `height`; the number of squares written (fewer once the batch is full).
    int32_t DrawSector(float cornerX, float cornerZ, float height);
    // Out of the scene's list, its buffers and memory freed.
    void Release();
    qvRenderBatch* Batch() const { return batch; }

private:
    void Register();

    qvRenderBatch* batch = nullptr;
    void* memory = nullptr;
    qvRenderScene* scene = nullptr;  // the scene whose batch list holds it
    bool clearAtDraw = false;
    bool refused = false;  // logged once
};

TileDebugLines& GetTileDebugLines();

// The start of a world frame for the tiles debug: the one-heightmap counter starts again from the first
// heightmap and the grid's batch is emptied.
void BeginTileDebugFrame();
