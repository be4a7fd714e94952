#pragma once
// A sector's scenery besides its terrain: its two placement lists indexed by the 409 cells of the tile
// table, the per-cell collision and actor states, visibility by the level-of-detail metric, drawing,
// the extra views' collection and the object queries. Installed on the worker from the sector's bank.

#include <cstdint>
#include <memory>
#include <vector>

#include "physics/SectorPhysicsEntries.h"
#include "qvMath/qvMathTypes.h"
#include "qvRender/qvRender.h"
#include "world/RenderList.h"
#include "frame/SectorCellActors.h"
#include "world/StreamedImages.h"
#include "world/TileTable.h"
#include "world/WorldHeightmap.h"

class GSBankFile;
class BoundsIndex;
class MngBase;
class WorldCommon;

constexpr int32_t kSectorContentKind = 5;
constexpr int32_t kSectorUniformListType = 10;
constexpr int32_t kSectorScaledListType = 13;
constexpr int32_t kSectorActorType = 14;
constexpr int32_t kSectorLogos = 32;           // logo instances kept at most
constexpr int32_t kSectorViewEntries = 1000;   // entries one extra view collects at most
constexpr int32_t kSectorTilesPerSide = 16;
constexpr float kSectorTileSize = 48.0f;
constexpr uint64_t kSectorLogoKey = 0xB0F1234B0F123473ull;
constexpr uint64_t kSectorShadowKey = 0xC8AD93C95455291Bull;  // the material drawing the terrain's shadows
// The sector's water materials: drawn in the water list (15) unless they are vegetation (6).
constexpr uint64_t kSectorWaterKeys[2] = {0x80437306DB71857Aull, 0x0123210123210123ull};
constexpr uint16_t kSectorVegetationList = 6;
constexpr uint16_t kSectorWaterList = 15;
constexpr uint8_t kSectorLightMapAddress = 3;                  // both addressing modes of the bound light map
constexpr uint32_t kObjectTypeEntity = 0x544E455F;  // "_ENT": objects without a type record
constexpr int32_t kSectorTextures = 256;
constexpr int32_t kSectorAnimations = 128;
constexpr int32_t kSectorPlacedObjects = 512;  // distinct objects the placement lists name at most

// The placement lists' objects from the sector's own object bank, else from the world's common one.
class SectorObjects : public PlacementObjects {
public:
    void Bind(qvRenderObjectBank* own, qvRenderInstanceSet* ownSet, WorldCommon* shared);
    void Clear() { count = 0; }
    const PlacementObject* Find(uint64_t key) override;
    qvRenderInstance* CreateInstance(const PlacementObject& object, const qvMathMatrix& matrix) override;
    void FreeInstance(qvRenderInstance* instance) override;
    WorldCommon* GetShared() const { return shared; }

private:
    struct Known {
        PlacementObject object;
        const uint8_t* chunk = nullptr;
        qvRenderInstanceSet* set = nullptr;
    };
    Known known[kSectorPlacedObjects];
    int32_t count = 0;
    qvRenderObjectBank* own = nullptr;
    qvRenderInstanceSet* ownSet = nullptr;
    WorldCommon* shared = nullptr;
};

enum CellStateBits : uint8_t { kCellWanted = 1, kCellWantedBefore = 2 };

// The physics side of the cells' collisions; none installed: the states are kept, nothing is added.
class SectorCollisionSink {
public:
    virtual ~SectorCollisionSink() = default;
    virtual void AddCollisions(RenderEntry* const* entries, int32_t count) = 0;
    virtual void RemoveCollision(uint64_t key, RenderEntry* entry) = 0;
};

class SectorContent {
public:
    SectorContent();
    ~SectorContent();
    SectorContent(const SectorContent&) = delete;
    SectorContent& operator=(const SectorContent&) = delete;

    // Worker thread: the placement lists of the bank at the sector origin (world) under the world
    // origin, each cell sorted by draw distance. True when the content's model is present or a list
    // was filled.
    bool Install(GSBankFile& bank, const qvMathVec& sectorOrigin, const qvMathVec& worldOrigin,
                 WorldHeightmap* heightmap, BoundsIndex* bounds, WorldCommon* shared = nullptr);
    void Uninstall();
    void Rebase(const qvMathVec& shift);
    void InstallResources(GSBankFile& bank);
    void UninstallResources();

    // After install: the terrain's light map into the "SHADOW" slots of the shadow material and the
    // first slot of the logo material; the water materials into the water list; the scene trees' logo
    // instances recorded (at most kSectorLogos); the uniform list's logo entries drawn with the logo
    // material bound to this sector's light map (the sector's own, else its own copy of the common
    // bank's, which every sector shares and so stays unbound).
    void Bind();

    // The Enter and Leave operations of the sector's actor manager (nothing without one).
    void EnterActors();
    void LeaveActors();
    // Worker thread, once the content is in: the bank's actor entry (kind 5 type 14), when there is
    // one, fills the actor manager at the sector origin (world units) through the game's installer;
    // then the manager is initialised.
    void InitActors(GSBankFile& bank);
    // Worker thread, once the content is in: the bank's physics entries (kind 5: type 5 world objects,
    // type 27 road meshes, type 4 the road sector) go to the physics service at the sector origin
    // (world units); they stay in the bank until UninstallPhysics (run by Uninstall) lets them go.
    void InstallPhysics(GSBankFile& bank, const qvMathVec& sectorOrigin);
    void UninstallPhysics();

    // Radii in tiles; the cells around each position are wanted for collisions.
    void UpdateCellCollisions(const qvMathVec* positions, const int32_t* radii, int32_t count);
    // The 2 by 2 tiles nearest the position are wanted for actors: a cell that comes in has its actors
    // placed and its entries' actors made, a cell that goes releases them (through `cellActors`).
    void ActivateCells(const qvMathVec& position);
    // Entries of the visible cells whose draw distance exceeds the cell's metric are visible.
    void UpdateVisibility(const qvMathVec& camera);
    // The visible cells nearest first; each list's entries down to the first under the metric.
    // Answers the number of entries put into the draw list.
    int32_t Draw(const qvMathVec& camera);
    // The sector's scenaric actors (its placed ones, the spot markers), each frame while it is installed.
    void UpdateActors(float dt, float t);
    // The scene trees whose flag is set, and the draw list's instances as one array, into the scene's
    // per-frame lists. Answers the instances put.
    int32_t Submit(qvRenderScene& scene);
    // The scaled-list entries of the unculled cells that pass the metric, at most 1000.
    int32_t CollectForView(const qvMathVec& camera);
    // Objects of the first list's cells within the radius of the tile under the position.
    int32_t QueryObjects(const qvMathVec& position, int32_t radius, uint32_t type, RenderEntry** out,
                         int32_t capacity);

    int32_t TileOf(float value, float origin) const;
    static int32_t CellOfTile(int32_t column, int32_t row) { return (row + 1) * kTileGridSide + column + 1; }
    bool IsCellVisible(int32_t cell) const;

    qvMathVec origin{};        // sector origin in physics space
    qvMathVec worldOrigin{};   // the sector origin in world units (for the metric)
    WorldHeightmap* heightmap = nullptr;
    RenderList lists[2];
    uint8_t collisionState[kTileCells] = {};
    uint8_t actorState[kTileCells] = {};
    MetaTileRecord meta;
    std::vector<RenderEntry*> drawList;
    std::vector<qvRenderInstance*> drawInstances;  // the draw list as the renderer takes it
    std::vector<RenderEntry*> viewList;
    qvRenderInstance* logos[kSectorLogos] = {};
    int32_t logoCount = 0;
    // The logo material the uniform list's logo entries draw (their only private material, so the
    // renderer finds its layers), and the memory of this sector's copy when it copies the common one.
    qvRenderModel entryLogoMaterial;
    std::vector<uint8_t> logoMaterialCopy;
    uint8_t installed = 0;
    uint8_t geometryInstalled = 0;
    int32_t placedCollisions = 0;  // entries whose collisions are in the physics world
    SectorPhysicsEntries physicsEntries;  // what InstallPhysics handed the physics service
    uint8_t physicsInstalled = 0;
    PlacementObjects* objects = nullptr;

    // The render images of the bank (kind 5): installed while the render library runs.
    StreamedImages images{kSectorTextures, kSectorAnimations};
    uint8_t rootDrawn[2] = {1, 1};        // the trees drawn
    SectorObjects ownObjects;
    // The sector's own actor manager, which owns its scenaric actors; made by the factory the game
    // installs (the scenaric area lies above the world), none without one.
    std::unique_ptr<MngBase> actors;
    SectorCellActors* cellActors = nullptr;  // the same manager's cell side, when it has one

    using ActorManagerFactory = std::unique_ptr<MngBase> (*)();
    static void SetActorManagerFactory(ActorManagerFactory factory);
    // Reads an actor entry into a manager the factory made; false when the entry is refused.
    using ActorDataInstaller = bool (*)(MngBase& manager, const uint8_t* data, uint32_t size, const qvMathVec& origin);
    static void SetActorDataInstaller(ActorDataInstaller installer);
    static void SetCollisionSink(SectorCollisionSink* sink);
    // The objects every sector's lists are made from instead of its own and the world's; null: its own.
    static void SetPlacementObjects(PlacementObjects* provider);
    static PlacementObjects* GetPlacementObjects();

private:
    void ActivateCellActors(int32_t cell);
    // The logo material the uniform list's logo entries draw with, its first slot bound to the light
    // map; invalid when neither the sector nor the common bank has one.
    qvRenderModel BindEntryLogoMaterial(uint8_t* lightMap);
};
