#pragma once
// The terrain of one streamed piece (a sector, an area or the whole world): its height map installed
// from the kind-4 entries of the piece's bank on the worker thread, placed at its south-west corner,
// sampled for ground height, colour and surface type, culled tile by tile against the camera and
// rebased when the world origin moves. A sector's heightmap is the ground the game stands on: the
// physics service reads it through qvPhysTerrainMap.
//
// Heights come from two views on the same "HMAP" record: the drawn one, whose tile bytes the culling
// rewrites every frame, and the ground one, whose tile bytes only mark the hole blocks (a tile whose
// first error is below 0), so that what stands on the terrain does not depend on where the camera looks.

#include <atomic>
#include <cstdint>

#include "data/GSBankFile.h"
#include "physics/PhysicsTerrain.h"
#include "qvMath/qvMathTypes.h"
#include "qvPhys/qvPhysTerrain.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderPatchGrid.h"
#include "qvSys/qvSysMutex.h"
#include "world/HeightmapSampling.h"
#include "world/TileTable.h"

constexpr int32_t kHeightmapKind = 4;  // bank entry kind of every heightmap entry
constexpr int32_t kHeightmapObjectsType = 0;
constexpr int32_t kHeightmapGeometryType = 1;
constexpr int32_t kHeightmapMaterialType = 2;
constexpr int32_t kHeightmapTextureType = 3;
constexpr int32_t kHeightmapTextures = 5;             // texture entries installed at most
constexpr uint32_t kHeightmapTileGridBytes = 1296;    // 36 x 36 tiles a heightfield (a sector uses 18 x 18)
constexpr int32_t kHeightmapHoleSide = 16;            // the hole mask's tiles along each side
constexpr float kHeightmapDefaultCell = 3.0f;         // a sector's cell: 768 units a side
constexpr float kHeightmapCullDistance = 1000.0f;     // reach of the camera's view footprint
constexpr int32_t kHeightmapTiles = 34 * 34;          // tiles a heightfield holds at most, its border left out
constexpr float kHeightmapHoleShown = 0.1f;           // first tile error of a hole drawn as ground
constexpr float kHeightmapHoleHidden = -1.0f;         // first tile error of a hole
constexpr uint32_t kHeightmapMaterialLevelByte = 21;  // material bytes written at install
constexpr uint32_t kHeightmapMaterialSwitchByte = 23;
constexpr uint32_t kHeightmapMaterialBlendByte = 24;  // and the two after it
// The third instance's material: switch, then the three blend bytes.
constexpr uint8_t kHeightmapThirdSwitch = 1;
constexpr uint8_t kHeightmapThirdBlend[3] = {5, 6, 1};

enum HeightmapKindFlag : uint32_t {
    kHeightmapSector = 1,
    kHeightmapArea = 2,
    kHeightmapWorld = 4,
};

class Heightmap : public qvPhysTerrainMap {
public:
    explicit Heightmap(bool hasSecondLevel = false);
    ~Heightmap() override;
    Heightmap(const Heightmap&) = delete;
    Heightmap& operator=(const Heightmap&) = delete;

    // Name (copied when shorter than 64 characters, else "NoName") and placement values for Install.
    void SetSource(const char* name, float areaOriginX, float areaOriginZ, float originX, float originZ,
                   float cell, int32_t loadParameter);
    // Worker thread, under "heightmap uninstall": textures (type 3, at most five), the material (type 2)
    // and the object bank and geometry (types 0 and 1, both needed). True when installed and placed.
    bool Install(GSBankFile& bank, const qvMathVec& position, float originX, float originZ, float cell);
    void Uninstall();
    // Instances by "SECTOR HEIGHTMAP", else "AREA HEIGHTMAP", else "WORLD HEIGHTMAP"; the grids, the
    // corners and the matrices; every tile hidden until the first culling.
    bool Place(const qvMathVec& position, float originX, float originZ, float cell);

    // The ground height under a world position: +100000 off the map, -100000 over a hole block.
    float GetHeight(const qvMathVec& position) const;
    // Surface points of the region between two world corners (six a cell, world coordinates); the count.
    int32_t GetHeights(qvMathVec* points, int32_t count, const qvMathVec& from, const qvMathVec& to) const;
    // The six surface points of the cell under one world position (its two triangles); the count.
    int32_t GetHeights(qvMathVec (&points)[6], const qvMathVec& position) const {
        return GetHeights(points, 6, position, position);
    }
    // The instances follow the world origin `newOrigin` (world minus origin is what is drawn).
    void Rebase(const qvMathVec& newOrigin);
    void SetHolesVisible(bool flag);
    void BuildHoleMask(float threshold);
    // Tile visibility of a heightfield level (0 the main instance, 1 the second, 2 the third) for a
    // camera in physics space; level 0 also derives the meta-tile flags.
    void CullTiles(const qvRenderCamera& camera, int32_t level);
    // Once a frame: the terrain material follows the world-wide switch once the third level is ready,
    // then level-0 culling, the tiles debug filters and, for a sector with the tiles shown, its grid.
    void Update(const qvRenderCamera& camera);
    // The tiles debug grid of this map over the ground at its centre (0 over a hole).
    void DrawTileGrid() const;
    // The third instance's material takes the layers (slots, textures, sampling) the main material
    // has now; nothing without either material.
    void CopyMaterialToThird();
    // The main instance into the scene's per-frame lists; its culled tile bytes choose the tiles drawn.
    // False, with nothing posted, when not installed or when every drawn tile lies behind the camera.
    bool Submit(qvRenderScene& scene);
    // Whether a tile of level 0 left drawn by the culling (neither hidden nor a hole) reaches in front of
    // the camera's eye plane. The culling works on the ground plane around the camera and keeps the
    // tiles next to it whichever way it looks; a tile wholly behind the eye can put no pixel on screen.
    bool DrawsInFrontOf(const qvRenderCamera& camera) const;
    float GetCentreDistance2(const qvMathVec& position) const { return sampler.GetCentreDistance2(position); }
    qvMathVec SampleColour(uint32_t flags, const qvMathVec& position) const {
        return sampler.SampleColour(flags, position);
    }
    int32_t GetSurfaceType(float x, float z) const { return sampler.GetSurfaceType(x, z); }
    int32_t FindSurfacePoint(const qvMathVec& a, const qvMathVec& b, qvMathVec* point) const {
        return sampler.FindSurfacePoint(a, b, point);
    }
    bool IsInstalled() const { return installed.load(std::memory_order_acquire) != 0; }
    // The level-of-detail factor of a heightfield (0 the main one, 1 the second): its tiles' level
    // threshold, kept across installs. Another index reads 0 and writes nothing.
    float GetLodFactor(int32_t level) const { return level == 0 || level == 1 ? lodFactors[level] : 0.0f; }
    void SetLodFactor(int32_t level, float factor);
    const uint8_t* TileGrid(int32_t level) const { return tileGrids + (level == 1 ? kHeightmapTileGridBytes : 0); }


    // Set last when the worker has placed the terrain: the frame that reads it set finds the terrain whole.
    std::atomic<uint8_t> installed{0};
    uint8_t hasSecondLevel = 0;
    uint32_t kind = 0;
    char name[64] = "NoName";
    float areaOriginX = 0.0f;
    float areaOriginZ = 0.0f;
    int32_t loadParameter = 0;
    float cellSize = kHeightmapDefaultCell;
    float side = kHeightmapDefaultCell * 256.0f;
    float tileSize = side / 16.0f;
    float halfTile = tileSize / 2.0f;
    qvMathVec origin{};      // south-west corner, world (x, z)
    qvMathVec corners[4] = {};
    qvMathMatrix placement;  // translation (origin.x, 0, origin.z)
    qvMathVec position{};    // the world origin the instances were last rebased to
    uint8_t isleColour = 0;  // the colour map is the island's shared "ISLE-C"
    uint8_t holesVisible = 0;
    uint8_t holeMask[kHeightmapHoleSide][kHeightmapHoleSide] = {};
    MetaTileRecord meta;
    float lodFactors[2] = {kRenderTileThreshold, kRenderTileThreshold};
    HeightmapSampler sampler;
    uint8_t* lightMapTexture = nullptr;  // the "BMAP" chunk of layer 1 (the light map), when drawn

    qvRenderObjectBank objectBank;
    qvRenderGeometryBank geometry;
    qvRenderMaterialBank material;
    qvRenderTexture textures[kHeightmapTextures];
    int32_t textureCount = 0;
    qvRenderInstanceSet instanceSet;
    qvRenderResourceSet resourceSet;
    qvRenderInstance* main = nullptr;
    qvRenderInstance* second = nullptr;
    qvRenderInstance* third = nullptr;
    // The third instance's own material with its far-level blending: a copy from the terrain tiles'
    // pool (given back when the instances go) taking this material's layers and their count, or, without
    // a free one, a copy of the terrain material in memory the heightmap owns while placed. Invalid for a
    // world map or a material without layers.
    qvRenderModel thirdModel;
    qvRenderModel* pooledModel = nullptr;
    uint8_t* thirdMaterial = nullptr;
    qvRenderHeightGrid grids[2];   // drawn views of main and second
    qvRenderHeightGrid ground;     // the view that heights and collisions read
    qvRenderHeightStream heightStream;  // the drawn grids' samples on the device, made at the first draw
    uint8_t* tileGrids = nullptr;  // 1296 bytes a heightfield level
    uint8_t groundTiles[kHeightmapTileGridBytes] = {};
    // The lowest and highest ground of each tile of level 0 (x fastest), holes left out, from placement.
    float tileLow[kHeightmapTiles] = {};
    float tileHigh[kHeightmapTiles] = {};
    bool tileHeightsKnown = false;
    qvSysMutex mutex;

private:
    void TakeLayers();
    void MakeThirdMaterial();
    bool TakePooledThirdMaterial(const qvRenderModel& model);
    bool CloneThirdMaterial(const qvRenderModel& model);
    void CopyLayersToThird(const qvRenderModel& model);
    void RefreshGroundTiles();
    void FillTerrainGrid();
    void MeasureTileHeights();
    bool SamplesFinite() const;
    uint8_t* TileRecord(int32_t tileX, int32_t tileZ) const;  // the "HMAP" tile record, null outside
    int32_t TilesX() const;
    int32_t TilesZ() const;
    int32_t CellsPerTile() const;
    void FreeInstances();
};

// The world-wide switch of drawn holes, recorded by every heightmap.
uint8_t& HeightmapHolesVisible();
// The world-wide terrain material switch, copied into every heightmap's material at install.
uint8_t& HeightmapMaterialSwitch();
// Tiles the culling has rejected (left hidden) since the streaming debug menu's display last read it.
int32_t& HeightmapRejectedTiles();

// The sector heightmaps the physics service stands on, by sector slot. A sector registers its heightmap
// once installed (and clears it before uninstalling); the first registration makes this the physics
// service's terrain. The sector also posts its heightfield (GServicePhysics::RequestHeightfield with the
// heightmap's address) and withdraws it (CancelHeightfield) before the heightmap goes.
class HeightmapTerrain : public PhysicsTerrainWorld {
public:
    void SetSectorMap(int32_t slot, const Heightmap* map);  // null clears; slots outside 0..6 are ignored
    void Clear();
};

HeightmapTerrain& GetHeightmapTerrain();
