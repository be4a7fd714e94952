#pragma once
// What a streamed piece (sector, area, world level) asks of its terrain: install from the kind-4
// entries of its bank, placement, heights and colour, rebasing, and the tile-level grid that the
// seams between levels of detail rewrite. The terrain class implements it; the world makes one per
// piece through the installed factory (none installed: the pieces have no terrain and never install).

#include <cstdint>
#include <memory>

#include "qvMath/qvMathTypes.h"

class GSBankFile;
class Heightmap;
class qvRenderCamera;
class qvRenderScene;

constexpr float kSectorCellSize = 3.0f;  // a sector's terrain: 768 units a side
constexpr float kAreaCellSize = 24.0f;   // an area's: 6144 units a side
constexpr float kWorldCellSize = 264.0f; // the world level's: 11 areas a side

enum WorldHeightmapKind : uint32_t {
    kWorldHeightmapSector = 1,
    kWorldHeightmapArea = 2,
    kWorldHeightmapWorld = 4,
};

// Tile (x, y) of a level grid is the byte at (y + 1) x stride + x + 1: one border cell on each side.
struct WorldTileGrid {
    uint8_t* bytes = nullptr;
    int32_t stride = 0;
    int32_t columns = 0;
    int32_t rows = 0;
    uint8_t* At(int32_t x, int32_t y) const { return bytes + (y + 1) * stride + x + 1; }
};

class WorldHeightmap {
public:
    virtual ~WorldHeightmap() = default;
    virtual void SetSource(const char* name, float areaOriginX, float areaOriginZ, float originX, float originZ,
                           float cell, int32_t loadParameter) = 0;
    // Worker thread. True when installed and placed at the world origin `position`.
    virtual bool Install(GSBankFile& bank, const qvMathVec& position, float originX, float originZ, float cell) = 0;
    virtual void Uninstall() = 0;
    virtual bool IsInstalled() const = 0;
    virtual float GetHeight(const qvMathVec& position) const = 0;
    virtual qvMathVec SampleColour(uint32_t flags, const qvMathVec& position) const = 0;
    virtual void Rebase(const qvMathVec& newOrigin) = 0;
    virtual qvMathVec GetCorner(int32_t index) const = 0;  // 0 south-west, 1 south-east, 2 north-west, 3 north-east
    virtual WorldTileGrid TileLevels() = 0;                 // bytes null when there is none
    // Once a frame while installed: tile visibility against the world camera (null: none this frame).
    virtual void Update(const qvRenderCamera* camera) { (void)camera; }
    // Puts the drawn terrain into the scene's lists for this frame; false when nothing was put.
    virtual bool Submit(qvRenderScene& scene) {
        (void)scene;
        return false;
    }
    // The level-of-detail factors of the two heightfields (0 the main one, 1 the second): how coarse a tile
    // may be drawn for its distance. 0 for a terrain without them.
    virtual float GetLodFactor(int32_t index) const {
        (void)index;
        return 0.0f;
    }
    virtual void SetLodFactor(int32_t index, float factor) {
        (void)index;
        (void)factor;
    }
    // Worker thread, after the install: the third instance's material takes the installed layers.
    virtual void CopyMaterialToThird() {}
    // The height map the physics service stands on; null for a terrain that is no Heightmap.
    virtual Heightmap* GetTerrainMap() { return nullptr; }
    // The "BMAP" chunk of the light map the terrain draws with; null when it has none.
    virtual uint8_t* LightMapTexture() const { return nullptr; }
};

using WorldHeightmapFactory = std::unique_ptr<WorldHeightmap> (*)(uint32_t kind);

void SetWorldHeightmapFactory(WorldHeightmapFactory factory);
std::unique_ptr<WorldHeightmap> MakeWorldHeightmap(uint32_t kind);  // null without a factory
