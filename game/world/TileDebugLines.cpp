/*
 * Draws a sector's tile grid as line strips in one render batch that is reused from frame to
 * frame. BeginTileDebugFrame empties the batch, DrawSector then appends the squares of each sector
 * it is called for, and Ensure creates the batch on demand and puts it in the current world
 * scene's list. The scene pointer records which list holds the batch, so that it can move to a new
 * scene and be taken out before Release frees it.
 */
#include "world/TileDebugLines.h"

#include <new>

#include "frame/GGameLibrary.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderScene.h"
#include "qvSys/qvSysLog.h"
#include "world/TileTable.h"
#include "world/WorldRenderScene.h"

namespace {

constexpr size_t kBatchAlignment = 16;
constexpr int32_t kColourKind = 2;  // the batch's colour stream: ARGB words
constexpr float kTileDebugLift = 1.0f;

// One level of the grid: squares of `size` along each side of the sector, in their colour.
struct GridLevel {
    int32_t squares;
    float size;
    uint32_t colour;
};
constexpr GridLevel kGridLevels[] = {
    {16, 48.0f, kTileDebugTileColour},
    {8, 96.0f, kTileDebugMeta96Colour},
    {4, 192.0f, kTileDebugMeta192Colour},
};

// Rounds the object's size up to a multiple of 16, so the buffers behind it stay aligned: 200
// bytes would become 208.
size_t BatchHead() { return (sizeof(qvRenderBatch) + kBatchAlignment - 1) / kBatchAlignment * kBatchAlignment; }

}  // namespace

TileDebugLines& GetTileDebugLines() {
    static TileDebugLines lines;
    return lines;
}

qvRenderBatch* TileDebugLines::Ensure() {
    if (!batch) {
        const uint32_t size = qvRenderBatch::GetMemorySize(kTileDebugSubBatches, kTileDebugVertices, 0, nullptr, false);
        // One block holds both the batch object, at its start, and its buffers, from BatchHead()
        // on, so one free releases both.
        auto* block = static_cast<uint8_t*>(qvMemAllocAligned(BatchHead() + size, kBatchAlignment));
        if (!block) {
            QV_LOG_ERR(g_gameLibrary, "TileDebugLines: no memory for the tiles' line batch (%u bytes)",
                       static_cast<uint32_t>(BatchHead() + size));
            return nullptr;
        }
        auto* made = new (block) qvRenderBatch;
        if (!made->Create(block + BatchHead(), size, kTileDebugSubBatches, kTileDebugVertices, 0, true, nullptr,
                          "Tiles", false)) {
            // Placement new made the object, so its destructor is called by hand before the block
            // goes back.
            made->~qvRenderBatch();
            qvMemFree(block);
            if (!refused) {
                QV_LOG_WARN(g_gameLibrary, "TileDebugLines: the tiles' line batch cannot be made (no render device)");
                refused = true;
            }
            return nullptr;
        }
        batch = made;
        memory = block;
        refused = false;
    }
    // Runs at each call, not just the first, so a batch made before the world scene existed is
    // added later.
    Register();
    return batch;
}

void TileDebugLines::Register() {
    qvRenderScene* world = GetWorldRenderScene();
    if (scene == world || !world) {
        return;
    }
    qvSysMutexLock hold(qvRenderGetLibrary().renderListMutex);
    if (scene) {
        scene->RemoveBatch(batch);
    }
    // If the scene refuses the batch, `scene` is null and the next Ensure tries again.
    scene = world->AddBatch(batch, false) ? world : nullptr;
}

void TileDebugLines::BeginFrame() {
    if (batch) {
        batch->Clear();
    }
}

int32_t TileDebugLines::DrawSector(float cornerX, float cornerZ, float height) {
    if (!Ensure()) {
        return 0;
    }
    if (clearAtDraw) {
        batch->Clear();
        clearAtDraw = false;
    }
    qvMathMatrix identity;
    qvMathMat44Identity(identity);
    batch->SetTransform(identity);
    batch->SetMaterial(GetWorldDebugMaterial());
    int32_t drawn = 0;
    float y = height;
    for (const GridLevel& level : kGridLevels) {
        y += kTileDebugLift;
        batch->SetAttribute(kColourKind, 0, &level.colour);
        for (int32_t row = 0; row < level.squares; ++row) {
            for (int32_t col = 0; col < level.squares; ++col) {
                const float x0 = cornerX + static_cast<float>(col) * level.size;
                const float z0 = cornerZ + static_cast<float>(row) * level.size;
                const float x1 = x0 + level.size;
                const float z1 = z0 + level.size;
                // Each level spans 768 units and a sector takes 336 strips, so 3584 hold ten
                // sectors and 224 squares of an eleventh.
                if (!batch->Begin(kGfxLineStrip, kTileDebugSquareVertices)) {
                    return drawn;  // the batch is full: the rest of this frame's squares are left out
                }
                batch->AddVertex(x0, y, z0);
                batch->AddVertex(x1, y, z0);
                batch->AddVertex(x1, y, z1);
                batch->AddVertex(x0, y, z1);
                batch->AddVertex(x0, y, z0);
                batch->End();
                ++drawn;
            }
        }
    }
    return drawn;
}

void TileDebugLines::Release() {
    if (!batch) {
        return;
    }
    if (scene) {
        // The batch leaves the list under the lock before its memory is freed, so the list is not
        // left pointing at freed memory.
        qvSysMutexLock hold(qvRenderGetLibrary().renderListMutex);
        scene->RemoveBatch(batch);
        scene = nullptr;
    }
    batch->Destroy();
    batch->~qvRenderBatch();
    qvMemFree(memory);
    batch = nullptr;
    memory = nullptr;
    clearAtDraw = false;
}

void BeginTileDebugFrame() {
    GetTileDebugState().heightmapCounter = 0;
    GetTileDebugLines().BeginFrame();
}
