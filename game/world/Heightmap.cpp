/*
 * Loads one square of terrain from a bank, places it in the world and decides each frame which of
 * its tiles are drawn. Install reads textures, material, geometry and objects, then Place creates
 * the instances, sets up the tile grids and derives the physics grid, the hole mask and the tile
 * height ranges; the installed flag goes up last. Each frame Update culls the tiles into
 * tileGrids, and Submit posts the main instance if a drawn tile can lie in front of the eye.
 * Loading, placing, unloading and submitting share the heightmap's mutex. The sector maps are
 * handed to physics through a slot table guarded by the physics lock instead.
 */
#include "world/Heightmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame/GGameLibrary.h"
#include "frame/TerrainTileModels.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"
#include "physics/GServicePhysics.h"
#include "world/CWorldPosTracker.h"
#include "world/TileDebugLines.h"
#include "world/WorldRenderScene.h"
#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderScene.h"
#include "qvSys/qvSysMutex.h"

namespace {

// The two arrays pair up by index. Place tries the names in this order and stops at the first one
// the bank can instantiate, so a sector placement wins over an area or world one.
const char* const kPlacementNames[] = {"SECTOR HEIGHTMAP", "AREA HEIGHTMAP", "WORLD HEIGHTMAP"};
const uint32_t kPlacementKinds[] = {kHeightmapSector, kHeightmapArea, kHeightmapWorld};

qvMathMatrix Identity() {
    qvMathMatrix m;
    m.row[0] = qvMathVecAxisX;
    m.row[1] = qvMathVecAxisY;
    m.row[2] = qvMathVecAxisZ;
    m.row[3] = qvMathVecAxisW;
    return m;
}

// Tile-lattice point of the culling (integer coordinates).
struct LatticePoint {
    int64_t x;
    int64_t z;
};

// Twice the signed area of the triangle a, b, p; the sign tells on which side of the line from a
// to b the point lies. With a (0,0), b (4,0) and p (0,4) it is 4 * 4 - 0 = 16.
int64_t Edge(const LatticePoint& a, const LatticePoint& b, const LatticePoint& p) {
    return (b.x - a.x) * (p.z - a.z) - (b.z - a.z) * (p.x - a.x);
}

// A triangle of the view footprint on the tile lattice, pushed one unit out from its centroid so that
// tiles touched by its edges count as inside.
struct TileTriangle {
    LatticePoint v[3];

    TileTriangle(LatticePoint a, LatticePoint b, LatticePoint c) {
        // Swapping b and c gives every triangle the same winding, which lets Contains accept a
        // point when all three edge functions are 0 or more.
        if (Edge(a, b, c) < 0) {
            std::swap(b, c);
        }
        const int64_t cx3 = a.x + b.x + c.x;
        const int64_t cz3 = a.z + b.z + c.z;
        v[0] = a;
        v[1] = b;
        v[2] = c;
        for (LatticePoint& p : v) {
            // Comparing three times the coordinate with the sum of the three avoids dividing for
            // the centroid. For x values 0, 3 and 6 the sum is 9, so they become -1, 3 and 7.
            p.x += p.x * 3 > cx3 ? 1 : (p.x * 3 < cx3 ? -1 : 0);
            p.z += p.z * 3 > cz3 ? 1 : (p.z * 3 < cz3 ? -1 : 0);
        }
    }
    // Inside its box too: a footprint smaller than a tile gives a triangle without area, whose edge
    // functions are 0 everywhere and would take in the whole lattice.
    bool Contains(const LatticePoint& p) const {
        const int64_t minX = std::min({v[0].x, v[1].x, v[2].x});
        const int64_t maxX = std::max({v[0].x, v[1].x, v[2].x});
        const int64_t minZ = std::min({v[0].z, v[1].z, v[2].z});
        const int64_t maxZ = std::max({v[0].z, v[1].z, v[2].z});
        return p.x >= minX && p.x <= maxX && p.z >= minZ && p.z <= maxZ && Edge(v[0], v[1], p) >= 0 &&
               Edge(v[1], v[2], p) >= 0 && Edge(v[2], v[0], p) >= 0;
    }
};

// Turns a distance from the map's corner into a tile index, cut towards zero: 100 over a tile of
// 32 gives 3. The negated test also sends a NaN to the lower bound. The limits of one thousand
// million keep the cast defined and the products in Edge within 64 bits: differences near 2e9
// multiply to about 4e18, and two such products differ by about 8e18 at most.
int64_t LatticeCoordinate(float value, float tile) {
    const float t = value / tile;
    if (!(t > -1.0e9f)) {
        return -1000000000;
    }
    return t < 1.0e9f ? static_cast<int64_t>(t) : 1000000000;
}

}  // namespace

// One value shared by all heightmaps. TakeLayers writes it into the material at installation, and
// Update writes it again while the third level is ready, so a change can reach maps already
// installed.
uint8_t& HeightmapMaterialSwitch() {
    static uint8_t value = 0;
    return value;
}

// A running total: CullTiles adds the hidden tiles of each grid it processes and does not reset
// it.
int32_t& HeightmapRejectedTiles() {
    static int32_t count = 0;
    return count;
}

// The factor is stored twice because FreeInstances resets the grids: lodFactors survives a new
// placement and Place copies it back, while the grid's threshold takes effect at once. Levels
// other than 0 and 1 are ignored.
void Heightmap::SetLodFactor(int32_t level, float factor) {
    if (level != 0 && level != 1) {
        return;
    }
    qvSysMutexLock hold(mutex);
    lodFactors[level] = factor;
    grids[level].threshold = factor;
}

// The setting that maps placed later start with: BuildHoleMask reads it, and SetHolesVisible
// updates it.
uint8_t& HeightmapHolesVisible() {
    static uint8_t visible = 0;
    return visible;
}

// Both levels share one allocation, with the second grid starting kHeightmapTileGridBytes into it.
// If the allocation fails the object still exists, but Place refuses to install it. The tile table
// is built by whichever heightmap first finds it missing.
Heightmap::Heightmap(bool secondLevel) : hasSecondLevel(secondLevel ? 1 : 0), mutex("heightmap uninstall") {
    placement = Identity();
    const uint32_t bytes = kHeightmapTileGridBytes * (secondLevel ? 2u : 1u);
    tileGrids = static_cast<uint8_t*>(qvMemAlloc(bytes));
    if (tileGrids) {
        std::memset(tileGrids, kTileHidden, bytes);
    }
    if (!TileTable::IsBuilt()) {
        TileTable::Build();
    }
}

Heightmap::~Heightmap() {
    // The grids point into tileGrids, so they are dropped before that memory is freed.
    Uninstall();
    qvMemFree(tileGrids);
    tileGrids = nullptr;
}

void Heightmap::SetSource(const char* text, float areaX, float areaZ, float originX, float originZ, float cell,
                          int32_t parameter) {
    // A text that does not fit with its terminator is replaced as a whole, not cut. The name is
    // used in the log messages here.
    if (text && std::strlen(text) < sizeof(name)) {
        std::strcpy(name, text);
    } else {
        std::strcpy(name, "NoName");
    }
    areaOriginX = areaX;
    areaOriginZ = areaZ;
    origin = qvMathVec{originX, 0.0f, originZ, 0.0f};
    cellSize = cell;
    loadParameter = parameter;
}

// Returns true only when the material, the geometry and the objects have loaded and Place has
// succeeded. Every failure ends in Uninstall, so a partial load leaves nothing behind. A texture
// that does not load is only a warning.
bool Heightmap::Install(GSBankFile& bank, const qvMathVec& at, float originX, float originZ, float cell) {
    // A heightmap installed again gives back what it held first.
    Uninstall();
    bool loaded = false;
    {
        // The lock ends with this block; Uninstall and Place take it for themselves afterwards.
        qvSysMutexLock hold(mutex);
        uint32_t size = 0;
        textureCount = 0;
        for (const uint8_t* data = bank.FindFirst(kHeightmapKind, kHeightmapTextureType, &size);
             data && textureCount < kHeightmapTextures; data = bank.FindNext(kHeightmapKind, kHeightmapTextureType, &size)) {
            // The count rises only after a successful load, so a failed entry leaves its slot to
            // the next one. Entries beyond kHeightmapTextures are not read.
            qvRenderTexture& texture = textures[textureCount];
            if (qvRenderResource::Load2DB(texture, const_cast<uint8_t*>(data), size)) {
                resourceSet.AddTexture(&texture);
                instanceSet.AddTexture(&texture);
                ++textureCount;
            } else {
                QV_LOG_WARN(g_gameLibrary, "Heightmap::Install: %s: a texture entry does not load", name);
            }
        }
        bool haveMaterial = false;
        if (const uint8_t* data = bank.FindFirst(kHeightmapKind, kHeightmapMaterialType, &size)) {
            haveMaterial = qvRenderResource::Load2DM(material, const_cast<uint8_t*>(data), size);
            if (haveMaterial) {
                resourceSet.AddModel(&material);
                for (int32_t i = 0; i < textureCount; ++i) {
                    // Linking comes before TakeLayers, which reads texel addresses and sizes out
                    // of the bitmaps the material's layers refer to.
                    resourceSet.LinkTextures(&textures[i]);
                }
                TakeLayers();
            }
        }
        if (!haveMaterial) {
            QV_LOG_ERR(g_gameLibrary, "Heightmap::Install: %s: no material entry", name);
        }
        uint32_t objectsSize = 0;
        uint32_t geometrySize = 0;
        const uint8_t* objects = bank.FindFirst(kHeightmapKind, kHeightmapObjectsType, &objectsSize);
        const uint8_t* geo = bank.FindFirst(kHeightmapKind, kHeightmapGeometryType, &geometrySize);
        bool haveGeometry = false;
        if (haveMaterial && objects && geo) {
            haveGeometry = qvRenderResource::LoadGeometry(geometry, const_cast<uint8_t*>(geo), geometrySize) &&
                           qvRenderResource::LoadObjects(objectBank, const_cast<uint8_t*>(objects), objectsSize);
            if (haveGeometry) {
                instanceSet.AddModel(&objectBank);
            }
        } else if (haveMaterial) {
            QV_LOG_ERR(g_gameLibrary, "Heightmap::Install: %s: the object bank or the geometry entry is missing", name);
        }
        loaded = haveMaterial && haveGeometry;
    }
    // Installed only once placed: the frame reads the flag while the worker installs.
    if (!loaded) {
        Uninstall();
        return false;
    }
    if (!Place(at, originX, originZ, cell)) {
        Uninstall();
        return false;
    }
    return true;
}

namespace {

constexpr uint32_t kRepeatedFormats = 28;  // engine numbers 28 and up repeat the first ones
constexpr uint32_t kFormatDXT1 = 23;

// The texels of a linked 32-bit or DXT1 texture (its first level), as the sampler reads them; empty for
// other formats, for DXT1 sides that are not whole blocks, and for pixels the chunk does not hold.
HeightmapLayer LayerOf(const uint8_t* bitmap) {
    HeightmapLayer layer;
    if (!bitmap) {
        return layer;
    }
    const uint32_t format = qvSysReadLE32(bitmap + kBitmapFormat);
    // Folds the repeated numbers onto the first range, so format 51 is handled as 23, which is
    // DXT1.
    const uint32_t base = format >= kRepeatedFormats ? format - kRepeatedFormats : format;
    const int32_t width = qvSysReadLE16(bitmap + kBitmapWidth);
    const int32_t height = qvSysReadLE16(bitmap + kBitmapHeight);
    const bool dxt1 = base == kFormatDXT1;
    if (!dxt1 && base != 1 && base != 2 && base != 3) {
        return layer;  // narrow texels and the other block formats are not sampled
    }
    if (dxt1 && (width % 4 != 0 || height % 4 != 0)) {
        return layer;
    }
    // The factor over 2 gives half a byte per texel for DXT1 and four bytes for the 32-bit
    // formats: 64 by 64 texels need 2048 or 16384 bytes. The 64-bit product cannot wrap before it
    // is compared with what the chunk holds.
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * (dxt1 ? 1u : 8u) / 2u;
    if (bytes > qvRenderBitmap::HeldBytes(bitmap)) {
        return layer;
    }
    layer.texels = bitmap + kBitmapPixels;
    layer.width = width;
    layer.height = height;
    layer.bgra = !dxt1;
    layer.dxt1 = dxt1;
    return layer;
}

}  // namespace

// Points the sampler at the material's colour, light and info layers and sets the material's
// terrain bytes. Everything is cleared first, so an early return leaves empty layers and not
// pointers into textures of an earlier installation. Install calls it with the mutex held.
void Heightmap::TakeLayers() {
    sampler.colourMap = HeightmapLayer{};
    sampler.lightMap = HeightmapLayer{};
    lightMapTexture = nullptr;
    sampler.infoMap = HeightmapLayer{};
    sampler.materialKind = 0;
    isleColour = 0;
    const qvRenderModel model = qvRenderModel::FromBank(material, material.GetEntryData(0));
    if (model.Valid()) {
        // Terrain blending and the switches the world sets for every heightmap.
        model.body[kHeightmapMaterialSwitchByte] = HeightmapMaterialSwitch();
        model.body[kHeightmapMaterialBlendByte] = 2;
        model.body[kHeightmapMaterialBlendByte + 1] = 1;
        model.body[kHeightmapMaterialBlendByte + 2] = 6;
        model.body[kHeightmapMaterialLevelByte] = meta.ready[2] ? 0 : 1;  // the third level's culling
        // Runs after the bytes above are written; MakeThirdMaterial and Update keep the same order
        // when they change them.
        ClassifyWorldMaterial(&model);
    }
    const qvRenderObject block = model.GetObject(0);
    if (!block.Valid()) {
        return;
    }
    sampler.materialKind = block.Kind();
    if (block.Kind() != kBlockKindLayers) {
        return;
    }
    const int32_t meshes = qvRenderObject::GetMeshCount(block);
    // Layer 0 is the colour and layer 3 the info map. Both are taken before the layer count may be
    // cut to 1 below, which would leave index 3 beyond the list.
    const HeightmapLayer colour = LayerOf(model.GetMeshLayer(0, 0));
    const HeightmapLayer info = LayerOf(model.GetMeshLayer(3, 0));
    if (meshes < 5) {
        // Without a light map the second layer goes and only the colour layer is drawn.
        if (meshes > 1) {
            qvSysWriteLE32(block.body + kBlockLayers + 4, 0);
        }
        qvSysWriteLE32(block.body + kBlockLayerCount, meshes > 0 ? 1u : 0u);
        const uint8_t* layer0 = block.GetMesh(0);
        // Set only for a material without a light map whose first layer's texture hash matches
        // this name.
        isleColour = layer0 && qvSysReadLE64(layer0 + kLayerSlots + kSlotHash) == qvRenderHashName("ISLE-C") ? 1 : 0;
    } else {
        lightMapTexture = model.GetMeshLayer(1, 0);
        sampler.lightMap = LayerOf(lightMapTexture);
    }
    sampler.colourMap = colour;
    sampler.infoMap = info;
}

// Returns the object to its unplaced state; Uninstall and Place call it with the mutex held. The
// instances go first, because the third one may still refer to the material copy released after
// it. That copy is either borrowed from the pool or allocated here, so one is handed back and the
// other freed. The grids are cleared too, since they point at the height stream and the installed
// image.
void Heightmap::FreeInstances() {
    for (qvRenderInstance** instance : {&main, &second, &third}) {
        if (*instance) {
            instanceSet.FreeInstance(*instance);
            *instance = nullptr;
        }
    }
    thirdModel = qvRenderModel{};
    if (pooledModel && g_terrainTileModels) {
        g_terrainTileModels->Release(pooledModel);
    }
    pooledModel = nullptr;
    qvMemFree(thirdMaterial);
    thirdMaterial = nullptr;
    terrainGrid = qvPhysTerrainGrid{};
    qvRenderHeightStreamDrop(heightStream);
    heightStream = qvRenderHeightStream{};
    grids[0] = qvRenderHeightGrid{};
    grids[1] = qvRenderHeightGrid{};
    ground = qvRenderHeightGrid{};
}

// May be called on a heightmap that is empty or only partly loaded: the Root checks and the
// texture count limit the work to what is there. Instances are freed before the object bank they
// were created from, and textures leave both sets before they unload.
void Heightmap::Uninstall() {
    qvSysMutexLock hold(mutex);
    installed = 0;
    kind = 0;
    FreeInstances();
    sampler.colourMap = HeightmapLayer{};
    sampler.lightMap = HeightmapLayer{};
    lightMapTexture = nullptr;
    sampler.infoMap = HeightmapLayer{};
    sampler.materialKind = 0;
    for (int32_t i = 0; i < textureCount; ++i) {
        resourceSet.RemoveTexture(&textures[i]);
        instanceSet.RemoveTexture(&textures[i]);
        textures[i].Unload();
    }
    textureCount = 0;
    instanceSet.RemoveModel(&objectBank);
    if (objectBank.Root()) {
        qvRenderResource::UnloadObjects(objectBank);
    }
    if (geometry.Root()) {
        qvRenderResource::UnloadAndMark(geometry);
    }
    resourceSet.RemoveModel(&material);
    if (material.Root()) {
        material.Unload();
    }
}

// This and the two tile counts below read the placed record and give 0 without one, so loops over
// the tiles then do nothing.
int32_t Heightmap::CellsPerTile() const {
    return ground.body ? static_cast<int32_t>(qvSysReadLE32(ground.body + kHeightMapCellsPerTile)) : 0;
}
int32_t Heightmap::TilesX() const {
    return ground.body ? static_cast<int32_t>(qvSysReadLE32(ground.body + kHeightMapTilesX)) : 0;
}
int32_t Heightmap::TilesZ() const {
    return ground.body ? static_cast<int32_t>(qvSysReadLE32(ground.body + kHeightMapTilesZ)) : 0;
}

uint8_t* Heightmap::TileRecord(int32_t tileX, int32_t tileZ) const {
    if (!ground.tiles || tileX < 0 || tileZ < 0 || tileX >= TilesX() || tileZ >= TilesZ()) {
        return nullptr;
    }
    // The records lie in the installed object image, which the heightmap owns while it is installed.
    return const_cast<uint8_t*>(ground.tiles) +
           (static_cast<size_t>(tileZ) * static_cast<size_t>(TilesX()) + static_cast<size_t>(tileX)) *
               kRenderTileRecordSize;
}

// Creates the instances from the loaded bank and rebuilds everything that depends on position or
// cell size. It frees earlier instances first, so a loaded map can be placed again. When it
// returns false the installed flag is 0.
bool Heightmap::Place(const qvMathVec& at, float originX, float originZ, float cell) {
    qvSysMutexLock hold(mutex);
    FreeInstances();
    kind = 0;
    for (int i = 0; i < 3 && !main; ++i) {
        main = instanceSet.CreateInstanceOf(qvRenderHashName(kPlacementNames[i]));
        if (main) {
            kind = kPlacementKinds[i];
            // The second and third instances come from the same placement as the main one. A world
            // heightmap has no third instance, and the second exists only if the constructor asked
            // for that level.
            if (hasSecondLevel) {
                second = instanceSet.CreateInstanceOf(qvRenderHashName(kPlacementNames[i]));
            }
            if (kind != kHeightmapWorld) {
                third = instanceSet.CreateInstanceOf(qvRenderHashName(kPlacementNames[i]));
            }
        }
    }
    // The placement's template names no materials of its own: the ground draws with the heightmap's
    // material entry, whose index the ground's material number reads.
    for (qvRenderInstance* instance : {main, second, third}) {
        if (instance && !instance->materialIndex && material.index) {
            instance->materialImage = &material;
            instance->materialIndex = material.index;
        }
    }
    MakeThirdMaterial();
    if (!main || !tileGrids) {
        QV_LOG_ERR(g_gameLibrary, "Heightmap::Place: %s: no heightmap placement in the bank", name);
        installed = 0;
        return false;
    }
    // The ground view first: the level entry keeps the drawn grid set up after it.
    if (!ground.Setup(*main, 0, groundTiles, sizeof(groundTiles)) ||
        !grids[0].Setup(*main, 0, tileGrids, kHeightmapTileGridBytes) ||
        (second && !grids[1].Setup(*second, 0, tileGrids + kHeightmapTileGridBytes, kHeightmapTileGridBytes))) {
        QV_LOG_ERR(g_gameLibrary, "Heightmap::Place: %s: the height map does not fit its grids", name);
        FreeInstances();
        installed = 0;
        return false;
    }
    {
        qvSysMutexLock hold(mutex);
        // FreeInstances wiped the grids, so the thresholds are restored from the copies
        // SetLodFactor keeps.
        grids[0].threshold = lodFactors[0];
        grids[1].threshold = lodFactors[1];
    }
    // A map of the patch grid's shape is drawn from its samples, patch by patch.
    if (grids[0].FitsPatchGrid()) {
        // Both levels draw from this one stream, which FreeInstances drops along with the grids.
        heightStream.heights = grids[0].FloatSamples();
        heightStream.vertexCount = kRenderGridVertexCount;
        grids[0].heights = &heightStream;
        grids[1].heights = second ? &heightStream : nullptr;
    }
    // The map's cell size is the one asked for.
    uint8_t* body = const_cast<uint8_t*>(ground.body);
    uint32_t bits = 0;
    std::memcpy(&bits, &cell, sizeof(bits));
    qvSysWriteLE32(body + kHeightMapCellSize, bits);
    cellSize = cell;
    // A map side is 256 cells and is split into 16 tiles: a cell of 2 gives a side of 512, a tile
    // of 32 and a half tile of 16.
    side = cell * 256.0f;
    tileSize = side / 16.0f;
    halfTile = tileSize / 2.0f;
    origin = qvMathVec{originX, 0.0f, originZ, 0.0f};
    corners[0] = qvMathVec{originX, 0.0f, originZ, 0.0f};
    corners[1] = qvMathVec{originX + side, 0.0f, originZ, 0.0f};
    corners[2] = qvMathVec{originX, 0.0f, originZ + side, 0.0f};
    corners[3] = qvMathVec{originX + side, 0.0f, originZ + side, 0.0f};
    placement = Identity();
    placement.row[3] = qvMathVec{originX, 0.0f, originZ, 1.0f};
    sampler.originX = originX;
    sampler.originZ = originZ;
    sampler.side = side;
    position = at;
    Rebase(at);
    // Every tile starts hidden and stays so until CullTiles chooses its level.
    std::memset(tileGrids, kTileHidden, kHeightmapTileGridBytes * (hasSecondLevel ? 2u : 1u));
    // Needs the origin and cell size set above, and must come before the sample check and the
    // height measuring, which both read the samples through this grid.
    FillTerrainGrid();
    if (!SamplesFinite()) {
        QV_LOG_ERR(g_gameLibrary, "Heightmap::Place: %s: a height sample is not a number", name);
        FreeInstances();
        installed = 0;
        return false;
    }
    BuildHoleMask(kHeightmapHoleHidden);
    MeasureTileHeights();
    installed = 1;
    return true;
}

// Stores the lowest and highest sample of each tile for DrawsInFrontOf. The ranges are known only
// if the tiles fit the arrays and the physics grid has matching dimensions; otherwise
// DrawsInFrontOf answers true without testing.
void Heightmap::MeasureTileHeights() {
    const int32_t tilesX = TilesX();
    const int32_t tilesZ = TilesZ();
    const int32_t cells = CellsPerTile();
    const qvPhysTerrainGrid& g = terrainGrid;
    tileHeightsKnown = tilesX > 0 && tilesZ > 0 && cells > 0 && tilesX * tilesZ <= kHeightmapTiles &&
                       g.cellsX == tilesX * cells && g.cellsZ == tilesZ * cells;
    if (!tileHeightsKnown) {
        return;
    }
    for (int32_t tz = 0; tz < tilesZ; ++tz) {
        for (int32_t tx = 0; tx < tilesX; ++tx) {
            float low = g.Raw(tx * cells, tz * cells);
            float high = low;
            // Both loops include the far edge because neighbouring tiles share their border
            // samples: a tile of 16 cells reads 17 by 17 samples.
            for (int32_t row = tz * cells; row <= (tz + 1) * cells; ++row) {
                for (int32_t col = tx * cells; col <= (tx + 1) * cells; ++col) {
                    const float h = g.Raw(col, row);
                    low = std::min(low, h);
                    high = std::max(high, h);
                }
            }
            tileLow[tz * tilesX + tx] = low;
            tileHigh[tz * tilesX + tx] = high;
        }
    }
}

// Gives the third instance a material of its own, since its switch and blend bytes differ from the
// main one's. A pooled copy is tried first and a heap clone second. The override is set last, when
// the copy is complete.
void Heightmap::MakeThirdMaterial() {
    if (!third) {
        return;
    }
    const qvRenderModel model = qvRenderModel::FromBank(material, material.GetEntryData(0));
    const bool pooled = TakePooledThirdMaterial(model);
    if (!pooled && !CloneThirdMaterial(model)) {
        return;  // the third instance draws with the main material
    }
    thirdModel.body[kHeightmapMaterialSwitchByte] = kHeightmapThirdSwitch;
    for (uint32_t i = 0; i < 3; ++i) {
        thirdModel.body[kHeightmapMaterialBlendByte + i] = kHeightmapThirdBlend[i];
    }
    ClassifyWorldMaterial(&thirdModel);
    if (pooled) {
        qvRenderRefreshModelShaders(thirdModel);  // the pool's copies were never drawn with
    }
    third->materialOverride = thirdModel.body;
}

// Borrows a ready-made model from the pool and fills it with this map's layers. Both must have a
// layer list as their first object; an unsuitable copy goes straight back. The borrowed pointer
// stays in pooledModel so that FreeInstances can return it.
bool Heightmap::TakePooledThirdMaterial(const qvRenderModel& model) {
    const qvRenderObject from = model.Valid() ? model.GetObject(0) : qvRenderObject{};
    if (!g_terrainTileModels || !from.Valid() || from.Kind() != kBlockKindLayers) {
        return false;
    }
    qvRenderModel* copy = g_terrainTileModels->Acquire();
    const qvRenderObject to = copy && copy->Valid() ? copy->GetObject(0) : qvRenderObject{};
    if (!to.Valid() || to.Kind() != kBlockKindLayers) {
        if (copy) {
            g_terrainTileModels->Release(copy);
        }
        return false;
    }
    pooledModel = copy;
    thirdModel = *copy;
    const int32_t layers = std::min(qvRenderObject::GetMeshCount(from), qvRenderObject::GetMeshCount(to));
    // The copy can hold no more layers than it was made with: 5 in the source and 4 in the copy
    // give 4. The count is written before CopyLayersToThird, which reads it again.
    qvSysWriteLE32(to.body + kBlockLayerCount, static_cast<uint32_t>(std::max(layers, 0)));
    CopyLayersToThird(model);
    return true;
}

bool Heightmap::CloneThirdMaterial(const qvRenderModel& model) {
    const uint32_t size = qvRenderModel::GetLayerCloneSize(model);
    if (size == 0) {
        return false;  // a material without a layer list
    }
    thirdMaterial = static_cast<uint8_t*>(qvMemAllocAligned(size, 16));
    if (thirdMaterial) {
        thirdModel = qvRenderModel::CloneLayers(thirdMaterial, size, model);
    }
    // Also reached when the allocation failed, because thirdModel is still the empty one
    // FreeInstances left.
    if (!thirdModel.Valid()) {
        QV_LOG_ERR(g_gameLibrary, "Heightmap::Place: %s: the third instance's material cannot be made (%u bytes)",
                   name, size);
        qvMemFree(thirdMaterial);
        thirdMaterial = nullptr;
        return false;
    }
    return true;
}

// Brings the third material up to date after the main one's layers change. It takes the mutex for
// callers outside Place, whose own path goes to CopyLayersToThird with the mutex already held.
void Heightmap::CopyMaterialToThird() {
    qvSysMutexLock hold(mutex);
    CopyLayersToThird(qvRenderModel::FromBank(material, material.GetEntryData(0)));
}

// Copies layer bodies only, so the switch and blend bytes of the third material keep their own
// values. The smaller layer count limits the copy, and an invalid model on either side makes it do
// nothing.
void Heightmap::CopyLayersToThird(const qvRenderModel& model) {
    if (!model.Valid() || !thirdModel.Valid()) {
        return;
    }
    const qvRenderObject from = model.GetObject(0);
    const qvRenderObject to = thirdModel.GetObject(0);
    const int32_t layers = std::min(qvRenderObject::GetMeshCount(from), qvRenderObject::GetMeshCount(to));
    for (int32_t i = 0; i < layers; ++i) {
        const uint8_t* source = from.GetMesh(i);
        uint8_t* destination = to.GetMesh(i);
        if (source && destination) {
            std::memcpy(destination, source, kLayerBodySize);
        }
    }
}

bool Heightmap::SamplesFinite() const {
    const qvPhysTerrainGrid& g = terrainGrid;
    if (!g.floatSamples) {
        return true;  // tenths of a unit are always numbers
    }
    // The bounds are inclusive because a row of n cells has n + 1 samples.
    for (int32_t row = 0; row <= g.cellsZ; ++row) {
        for (int32_t col = 0; col <= g.cellsX; ++col) {
            if (!std::isfinite(g.Raw(col, row))) {
                return false;
            }
        }
    }
    return true;
}

// Describes the placed samples for physics without copying them: the grid points into the
// installed image and at groundTiles. It is therefore valid only until FreeInstances, while hole
// changes made by RefreshGroundTiles show through at once.
void Heightmap::FillTerrainGrid() {
    // The ground grid checked the record, its ground chunk and its samples when it was set up.
    const uint8_t* chunk = main->image->ResolveChunk(qvSysReadLE32(ground.body + kObjectFirst));
    qvPhysTerrainGrid& g = terrainGrid;
    g = qvPhysTerrainGrid{};
    g.originX = origin.x;
    g.originZ = origin.z;
    g.cellSize = cellSize;
    g.invCellSize = 1.0f / cellSize;
    g.cellsX = TilesX() * CellsPerTile();
    g.cellsZ = TilesZ() * CellsPerTile();
    g.endX = origin.x + cellSize * static_cast<float>(g.cellsX);
    g.endZ = origin.z + cellSize * static_cast<float>(g.cellsZ);
    g.floatSamples = chunk[kRenderChunkHeaderSize + kPrimSampleFormat] == kRenderSampleFormatFloat;
    g.blocks = groundTiles;
    // The block array has a border of one entry on each side, hence 18 entries per row for 16
    // tiles.
    g.blockStride = TilesX() + 2;
    g.cellsPerBlock = CellsPerTile();
    // The sample offset counts from the start of the chunk, not from the end of its header.
    g.samples = chunk + qvSysReadLE32(chunk + kRenderChunkHeaderSize + kPrimSamples);
}

// Moves the instances to a new floating origin. Each matrix is rebuilt from the world placement,
// so repeated moves do not add up rounding errors. A map at x 1000 with the origin at 900 is drawn
// at x 100; the height is not shifted.
void Heightmap::Rebase(const qvMathVec& newOrigin) {
    position = newOrigin;
    for (qvRenderInstance* instance : {main, second, third}) {
        if (instance) {
            instance->matrix = placement;
            instance->matrix.row[3].x -= position.x;
            instance->matrix.row[3].z -= position.z;
            instance->UpdateFromMatrix();
        }
    }
}

// Takes a world position and subtracts the tracker's origin, because the ground instance lies in
// rebased coordinates. Without a placed ground it returns kRenderHeightOutside.
float Heightmap::GetHeight(const qvMathVec& at) const {
    if (!ground.body) {
        return kRenderHeightOutside;
    }
    const qvMathVec o = CWorldPosTracker::GetOrigin();
    return ground.GetHeight(qvMathVec{at.x - o.x, at.y - o.y, at.z - o.z, at.w});
}

// Fills at most count points for the area between from and to, and returns how many were found.
// The query runs in rebased coordinates, and x and z of the results are moved back to world space
// afterwards; heights pass through unchanged.
int32_t Heightmap::GetHeights(qvMathVec* points, int32_t count, const qvMathVec& from, const qvMathVec& to) const {
    if (!points || count <= 0 || !grids[0].body) {
        return 0;
    }
    const qvMathVec o = CWorldPosTracker::GetOrigin();
    const qvMathVec a{from.x - o.x, from.y, from.z - o.z, 1.0f};
    const qvMathVec b{to.x - o.x, to.y, to.z - o.z, 1.0f};
    const int32_t found = ground.BuildTriangles(points, count, a, b, true);
    for (int32_t i = 0; i < found; ++i) {
        points[i].x += o.x;
        points[i].z += o.z;
    }
    return found;
}

void Heightmap::RefreshGroundTiles() {
    const int32_t tx = TilesX();
    const int32_t tz = TilesZ();
    std::memset(groundTiles, 0, sizeof(groundTiles));
    for (int32_t j = 0; j < tz; ++j) {
        for (int32_t i = 0; i < tx; ++i) {
            const uint8_t* record = TileRecord(i, j);
            if (record && qvSysReadLEFloat(record) < 0.0f) {
                // A negative first value in a tile's record marks a hole. The added 1 and 2 step
                // over the border: on a map 16 tiles wide, tile (0, 0) is entry 1 * 18 + 1 = 19.
                groundTiles[static_cast<size_t>(j + 1) * static_cast<size_t>(tx + 2) + static_cast<size_t>(i + 1)] =
                    kRenderTileHole;
            }
        }
    }
}

namespace {

void WriteFloat(uint8_t* at, float value) {
    uint32_t bits = 0;
    // Copying the bits avoids reading a float through an integer pointer, and the little-endian
    // write needs no alignment of the target.
    std::memcpy(&bits, &value, sizeof(bits));
    qvSysWriteLE32(at, bits);
}

}  // namespace

// Marks the tiles whose record has a height below the threshold and a first value below
// kHeightmapHoleShown. The mask remembers them, so SetHolesVisible later rewrites exactly these
// tiles and no others. The ground tiles are refreshed last because they are derived from the
// records changed here.
void Heightmap::BuildHoleMask(float threshold) {
    for (int32_t j = 0; j < kHeightmapHoleSide; ++j) {
        for (int32_t i = 0; i < kHeightmapHoleSide; ++i) {
            uint8_t* record = TileRecord(i, j);
            holeMask[j][i] = 0;
            if (!record) {
                continue;
            }
            const float height = qvSysReadLEFloat(record + 16);
            if (threshold > height && qvSysReadLEFloat(record) < kHeightmapHoleShown) {
                holeMask[j][i] = 1;
                if (!HeightmapHolesVisible()) {
                    WriteFloat(record, kHeightmapHoleHidden);
                }
            }
        }
    }
    holesVisible = HeightmapHolesVisible();
    RefreshGroundTiles();
}

void Heightmap::SetHolesVisible(bool flag) {
    const uint8_t wanted = flag ? 1 : 0;
    // Records are rewritten only on a change, but the shared setting below is updated in either
    // case, so that maps placed afterwards follow it.
    if (holesVisible != wanted) {
        for (int32_t j = 0; j < kHeightmapHoleSide; ++j) {
            for (int32_t i = 0; i < kHeightmapHoleSide; ++i) {
                uint8_t* record = holeMask[j][i] ? TileRecord(i, j) : nullptr;
                if (record) {
                    WriteFloat(record, wanted ? kHeightmapHoleShown : kHeightmapHoleHidden);
                }
            }
        }
        holesVisible = wanted;
        RefreshGroundTiles();
    }
    HeightmapHolesVisible() = wanted;
}

namespace {

// Tiles of a grid (its border left out) that the culling hid.
int32_t CountRejectedTiles(const qvRenderHeightGrid& grid) {
    int32_t count = 0;
    // Adding 1 on the left keeps the unsigned comparison right for a grid with no rows, where rows
    // - 1 would wrap. With 18 rows it counts 1 to 16.
    for (uint32_t j = 1; j + 1 < grid.rows; ++j) {
        for (uint32_t i = 1; i + 1 < grid.stride; ++i) {
            count += grid.tileBytes[j * grid.stride + i] == kTileHidden ? 1 : 0;
        }
    }
    return count;
}

}  // namespace

// Decides which tiles of one level are hidden and whether that level is ready. The bounding sphere
// comes first: a result of 0 hides the whole grid, anything else chooses detail levels, and a
// result of 2 goes on to test each tile against the view footprint.
void Heightmap::CullTiles(const qvRenderCamera& camera, int32_t level) {
    if (level < 0 || level > 2) {
        return;
    }
    meta.ready[level] = 0;
    qvRenderHeightGrid* grid = level == 1 ? (second ? &grids[1] : nullptr) : (level == 0 ? &grids[0] : nullptr);
    if (!grid || !grid->body || !main) {
        // Level 2 has no tile grid of its own, so with a main instance it counts as ready; so does
        // level 1 without a second instance. Level 0 without a grid is never ready.
        meta.ready[level] = level == 0 ? 0 : 1;
        return;
    }
    uint8_t* bytes = grid->tileBytes;
    const uint32_t count = grid->stride * grid->rows;
    const qvMathVec& translation = grid->instance->matrix.row[3];
    const qvMathVec centre{qvSysReadLEFloat(grid->body + kObjectCentre) + translation.x,
                           qvSysReadLEFloat(grid->body + kObjectCentre + 4) + translation.y,
                           qvSysReadLEFloat(grid->body + kObjectCentre + 8) + translation.z, 1.0f};
    const int32_t seen = camera.TestSphere(centre, qvSysReadLEFloat(grid->body + kObjectRadius));
    if (seen == 0) {
        std::memset(bytes, kTileHidden, count);
    } else {
        grid->ChooseTileLevels(camera);
    }
    if (seen == 2) {
        // The camera's ground point and its view footprint on the tile lattice (world minus the map's corner).
        const qvMathVec& eye = camera.frame.row[3];
        const qvMathVec forward{-camera.frame.row[2].x, -camera.frame.row[2].y, -camera.frame.row[2].z, 0.0f};
        const qvMathVec& right = camera.frame.row[0];
        const qvMathVec& up = camera.frame.row[1];
        const float h = camera.tanHalf > 0.0f ? camera.tanHalf : 1.0f;
        const float w = h * (camera.aspect > 0.0f ? camera.aspect : 1.0f);
        // Camera positions are relative to the rebased origin; adding this shift makes them
        // relative to the map's corner. An eye at 50 with position 900 and origin 800 gives 150,
        // which is tile 4 for a tile size of 32.
        const float shiftX = position.x - origin.x;
        const float shiftZ = position.z - origin.z;
        auto lattice = [&](float x, float z) {
            return LatticePoint{LatticeCoordinate(x + shiftX, tileSize), LatticeCoordinate(z + shiftZ, tileSize)};
        };
        const LatticePoint apex = lattice(eye.x, eye.z);
        LatticePoint foot[4];
        const float signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (int k = 0; k < 4; ++k) {
            const float d = kHeightmapCullDistance;
            const float x = eye.x + d * (forward.x + signs[k][0] * w * right.x + signs[k][1] * h * up.x);
            const float z = eye.z + d * (forward.z + signs[k][0] * w * right.z + signs[k][1] * h * up.z);
            foot[k] = lattice(x, z);
        }
        // The four sides of the view pyramid seen from above. A vertical line through the pyramid
        // crosses at least one of its sides, so together they cover the whole footprint.
        const TileTriangle triangles[4] = {TileTriangle(apex, foot[0], foot[1]), TileTriangle(apex, foot[1], foot[2]),
                                           TileTriangle(apex, foot[2], foot[3]), TileTriangle(apex, foot[3], foot[0])};
        const int32_t cols = static_cast<int32_t>(grid->stride);
        const int32_t rows = static_cast<int32_t>(grid->rows);
        // Lattice corners from one before the first tile: (cols + 1) x (rows + 1).
        auto outside = [&](int32_t a, int32_t b) {
            const LatticePoint p{a, b};
            for (const TileTriangle& t : triangles) {
                if (t.Contains(p)) {
                    return false;
                }
            }
            return true;
        };
        for (int32_t j = 0; j < rows; ++j) {
            for (int32_t i = 0; i < cols; ++i) {
                bool allOutside = true;
                for (int32_t dj = -1; dj <= 1 && allOutside; ++dj) {
                    for (int32_t di = -1; di <= 1 && allOutside; ++di) {
                        // The grid index includes the border, so entry 1 is tile 0 and tests the
                        // lattice points -1, 0 and 1. A tile is hidden only if all points around
                        // it are outside, which keeps a margin of one tile around the footprint.
                        const int32_t a = std::clamp(i - 1 + di, -1, cols - 1);
                        const int32_t b = std::clamp(j - 1 + dj, -1, rows - 1);
                        allOutside = outside(a, b);
                    }
                }
                if (allOutside) {
                    bytes[static_cast<size_t>(j) * static_cast<size_t>(cols) + static_cast<size_t>(i)] = kTileHidden;
                }
            }
        }
    }
    HeightmapRejectedTiles() += CountRejectedTiles(*grid);
    if (level == 0) {
        // The meta tiles are made only for a grid with the standard side; other shapes are ready
        // as soon as they are culled.
        meta.ready[0] = grid->stride == kTileGridSide && grid->rows == kTileGridSide ? UpdateMetaTiles(bytes, &meta) : 1;
    } else {
        meta.ready[level] = 1;
    }
}

// Refreshes the material bytes and culls level 0 only; the other levels are processed when
// CullTiles is called for them. The debug filters run after the culling, which has just rewritten
// the tile bytes they work on.
void Heightmap::Update(const qvRenderCamera& camera) {
    if (!installed) {
        return;
    }
    if (meta.ready[2]) {
        const qvRenderModel model = qvRenderModel::FromBank(material, material.GetEntryData(0));
        if (model.Valid()) {
            const uint8_t on = HeightmapMaterialSwitch();
            model.body[kHeightmapMaterialSwitchByte] = on;
            model.body[kHeightmapMaterialLevelByte] = on ? 0 : 1;
            ClassifyWorldMaterial(&model);
        }
    }
    CullTiles(camera, 0);
    if (grids[0].stride == kTileGridSide && grids[0].rows == kTileGridSide) {
        ApplyTileDebugFilters(&GetTileDebugState(), tileGrids, &meta);
    }
    if (GetTileDebugState().showTiles && kind == kHeightmapSector) {
        DrawTileGrid();
    }
}

void Heightmap::DrawTileGrid() const {
    // Drawn where the instances are: the map's corner less the origin they were rebased to.
    const float cornerX = origin.x - position.x;
    const float cornerZ = origin.z - position.z;
    float height = ground.GetHeight(qvMathVec{cornerX + side * 0.5f, 0.0f, cornerZ + side * 0.5f, 1.0f});
    if (!(std::fabs(height) < kRenderHeightOutside)) {
        height = 0.0f;  // a hole block under the centre
    }
    GetTileDebugLines().DrawSector(cornerX, cornerZ, height);
}

// Tests the box of each drawn tile against the eye plane and stops at the first corner in front.
// False means that every tile is hidden, a hole or wholly behind the eye; missing or mismatched
// data gives true, so nothing is dropped by mistake.
bool Heightmap::DrawsInFrontOf(const qvRenderCamera& camera) const {
    const qvRenderHeightGrid& grid = grids[0];
    const int32_t tilesX = TilesX();
    const int32_t tilesZ = TilesZ();
    if (!installed || !main || !tileHeightsKnown || !grid.tileBytes || grid.stride != static_cast<uint32_t>(tilesX + 2) ||
        grid.rows != static_cast<uint32_t>(tilesZ + 2)) {
        return true;  // nothing known to tell
    }
    // In view space the camera looks along -z: a point is in front of the eye where its z is below 0.
    const qvMathVec& at = main->matrix.row[3];
    const float extent = cellSize * static_cast<float>(CellsPerTile());
    for (int32_t tz = 0; tz < tilesZ; ++tz) {
        for (int32_t tx = 0; tx < tilesX; ++tx) {
            const uint8_t level = grid.tileBytes[static_cast<uint32_t>(tz + 1) * grid.stride + static_cast<uint32_t>(tx + 1)];
            if (level == kTileHidden || level == kRenderTileHole) {
                continue;
            }
            const float x[2] = {at.x + extent * static_cast<float>(tx), at.x + extent * static_cast<float>(tx + 1)};
            const float y[2] = {at.y + tileLow[tz * tilesX + tx], at.y + tileHigh[tz * tilesX + tx]};
            const float z[2] = {at.z + extent * static_cast<float>(tz), at.z + extent * static_cast<float>(tz + 1)};
            for (int32_t corner = 0; corner < 8; ++corner) {
                // The three bits of the corner number choose the x, y and z bounds: corner 5 takes
                // the high x, the low y and the high z.
                const qvMathVec p{x[corner & 1], y[(corner >> 1) & 1], z[corner >> 2], 1.0f};
                if (qvMathMat44TransformPoint(p, camera.view).z < 0.0f) {
                    return true;
                }
            }
        }
    }
    return false;
}

bool Heightmap::Submit(qvRenderScene& scene) {
    // Keeps the worker from freeing or replacing the main instance between the test and the
    // posting.
    qvSysMutexLock hold(mutex);
    if (!installed || !main) {
        return false;
    }
    // Tiles wholly behind the eye draw nothing: the instance is not posted, and the scene's target keeps
    // what it held.
    if (scene.camera && !DrawsInFrontOf(*scene.camera)) {
        return false;
    }
    return scene.AddInstance(main, true);
}

HeightmapTerrain& GetHeightmapTerrain() {
    static HeightmapTerrain terrain;
    return terrain;
}

// Enters a sector's map into a slot, or empties the slot when map is null. The table does not own
// the maps, so a slot must be emptied before its map is destroyed.
void HeightmapTerrain::SetSectorMap(int32_t slot, const Heightmap* map) {
    if (slot < 0 || slot >= kTerrainSectorSlots) {
        QV_LOG_WARN(g_gameLibrary, "HeightmapTerrain::SetSectorMap: slot %d outside the %d sector slots", slot,
                    kTerrainSectorSlots);
        return;
    }
    // The physics thread reads the maps when it builds heightfields; the sectors install on the worker.
    qvSysMutexLock hold(GetPhysicsService().lock);
    maps[slot] = map;
    // Only the shared terrain registers itself with physics; a separate HeightmapTerrain object
    // can be filled without replacing it. Emptying a slot leaves the registration in place.
    if (map && this == &GetHeightmapTerrain()) {
        GetPhysicsService().terrainWorld = this;
    }
}

// Empties the slots under the lock physics reads them with; the terrain stays registered there.
void HeightmapTerrain::Clear() {
    qvSysMutexLock hold(GetPhysicsService().lock);
    for (const qvPhysTerrainMap*& map : maps) {
        map = nullptr;
    }
}
