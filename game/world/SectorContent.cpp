/*
 * Brings one sector's scenery in from its bank, keeps per-cell state for it as positions move, and
 * hands the visible part to the renderer. Install loads the images, fills the two placement lists
 * through a PlacementObjects source and ends with Bind, which ties materials to the terrain's
 * light map; InstallPhysics and InitActors are separate steps after it. UpdateCellCollisions and
 * ActivateCells compare the wanted cells with those of the previous call and act on the
 * difference. UpdateVisibility refreshes the meta flags that Draw and CollectForView test, and
 * Submit passes on what the last Draw collected. Two origins are in use: `origin` is in physics
 * space and moves with Rebase, while `worldOrigin` stays fixed and serves the metric and the
 * actors.
 */
#include "world/SectorContent.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "data/GSBankFile.h"
#include "frame/GGameLibrary.h"
#include "frame/MngBase.h"
#include "physics/GServicePhysics.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderScene.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysMutex.h"
#include "world/WorldCommon.h"
#include "world/WorldEffectHooks.h"

namespace {

// Shared by all sectors and held as plain pointers. The sink is read at each use, the factory when
// a SectorContent is constructed and the placement provider at Install, so setting the last two
// later leaves existing contents as they were.
SectorCollisionSink* g_collisionSink = nullptr;
SectorContent::ActorManagerFactory g_actorFactory = nullptr;
SectorContent::ActorDataInstaller g_actorInstaller = nullptr;
PlacementObjects* g_placementObjects = nullptr;

// Marks a tile and the cell above it at every meta level.
void MarkWithParents(uint8_t* state, int32_t column, int32_t row) {
    // The four meta levels follow the tile cells as grids of 8, 4, 2 and 1 per side, each halving
    // the tile coordinates once more. Tile column 5, row 9 marks 324 + 4*8 + 2 = 358, then 388 +
    // 2*4 + 1 = 397, then 404 + 1*2 + 0 = 406, and last 408.
    state[SectorContent::CellOfTile(column, row)] |= kCellWanted;
    static constexpr int32_t kBase[4] = {324, 388, 404, 408};
    static constexpr int32_t kSize[4] = {8, 4, 2, 1};
    for (int32_t level = 0; level < 4; ++level) {
        const int32_t shift = level + 1;
        state[kBase[level] + (row >> shift) * kSize[level] + (column >> shift)] |= kCellWanted;
    }
}

// The layers of a material's first block, each given to `visit`.
template <typename Visit>
void ForEachMaterialLayer(const qvRenderModel& model, Visit visit) {
    const qvRenderObject block = model.GetObject(0);
    if (!block.Valid()) {
        return;
    }
    // A parameter block counts as one layer; other kinds report their own number, which is capped
    // at kBlockMaxLayers. Layers that come back null are passed over, so `visit` gets a usable
    // pointer each time.
    const int32_t layers = block.Kind() == kBlockKindParameters ? 1 : qvRenderObject::GetMeshCount(block);
    for (int32_t i = 0; i < layers && i < kBlockMaxLayers; ++i) {
        if (uint8_t* layer = block.GetMesh(i)) {
            visit(layer);
        }
    }
}

// Meta cells 324.. map onto the 85 meta flags in order.
int32_t MetaFlagOf(int32_t cell) { return cell - kTileCount; }

}  // namespace

void SectorObjects::Bind(qvRenderObjectBank* bank, qvRenderInstanceSet* set, WorldCommon* common) {
    own = bank;
    ownSet = set;
    shared = common;
    count = 0;
}

// Looks among the objects already met, then in the sector's own bank, then in the common banks in
// order; the first hit wins. The answer points into the fixed `known` array, so it keeps its
// address until Clear or Bind resets the count and the slot is used again. A key found nowhere is
// not remembered, and the next call searches the banks again.
const PlacementObject* SectorObjects::Find(uint64_t key) {
    for (int32_t i = 0; i < count; ++i) {
        if (known[i].object.key == key) {
            return &known[i].object;
        }
    }
    const uint8_t* chunk = nullptr;
    qvRenderInstanceSet* set = nullptr;
    if (own != nullptr && own->objects != nullptr) {
        chunk = own->FindEntry(own->objects, key);
        set = ownSet;
    }
    for (int32_t b = 0; chunk == nullptr && shared != nullptr && b < shared->objectBankCount; ++b) {
        qvRenderObjectBank& bank = shared->objectBanks[b];
        if (bank.objects != nullptr) {
            chunk = bank.FindEntry(bank.objects, key);
            set = &shared->instances;
        }
    }
    if (chunk == nullptr) {
        return nullptr;
    }
    // A full table refuses new keys, while those already known are still answered by the loop at
    // the top.
    if (count >= kSectorPlacedObjects) {
        QV_LOG_ERR(g_gameLibrary, "SectorObjects::Find: kSectorPlacedObjects=%d objects already known",
                   kSectorPlacedObjects);
        return nullptr;
    }
    Known& k = known[count++];
    // The slot may hold an object from before a Clear, so it is reset before its fields are
    // filled.
    k = Known{};
    k.chunk = chunk;
    k.set = set;
    k.object.key = key;
    const uint8_t* body = chunk + kRenderChunkHeaderSize;
    float values[4];
    std::memcpy(values, body + kObjectCentre, sizeof values);  // centre x, y, z and radius
    k.object.centre = qvMathVec{values[0], values[1], values[2], 1.0f};
    // A zero or negative radius is replaced by 1, so the bounds below are positive as well.
    k.object.radius = values[3] > 0.0f ? values[3] : 1.0f;
    k.object.bounds[0] = k.object.bounds[2] = k.object.radius;
    k.object.bounds[1] = k.object.radius;
    return &k.object;
}

// The object is recognised by its address, not its key, so it must be the very reference Find
// returned; a copy gives null. The instance comes from the set that belongs to the bank where the
// chunk was found.
qvRenderInstance* SectorObjects::CreateInstance(const PlacementObject& object, const qvMathMatrix& matrix) {
    for (int32_t i = 0; i < count; ++i) {
        if (&known[i].object == &object && known[i].set != nullptr) {
            qvRenderInstance* instance =
                known[i].set->CreateInstance(known[i].chunk, static_cast<uint32_t>(object.key));
            if (instance != nullptr) {
                instance->matrix = matrix;
                instance->flags = (instance->flags | 0x30u) & ~0x6u;
                // Runs after the matrix is stored, since it works from it.
                instance->UpdateFromMatrix();
            }
            return instance;
        }
    }
    return nullptr;
}

// The instance's image tells which set it came from: the sector's own bank means the own set, and
// with common objects bound any other image means the common set. Handing it to the wrong set
// would break that set's bookkeeping.
void SectorObjects::FreeInstance(qvRenderInstance* instance) {
    if (instance == nullptr) {
        return;
    }
    if (shared != nullptr && instance->image != own) {
        shared->instances.FreeInstance(instance);
    } else if (ownSet != nullptr) {
        ownSet->FreeInstance(instance);
    }
}

void SectorContent::SetCollisionSink(SectorCollisionSink* sink) { g_collisionSink = sink; }
void SectorContent::SetActorManagerFactory(ActorManagerFactory factory) { g_actorFactory = factory; }
void SectorContent::SetActorDataInstaller(ActorDataInstaller installer) { g_actorInstaller = installer; }
void SectorContent::SetPlacementObjects(PlacementObjects* provider) { g_placementObjects = provider; }
PlacementObjects* SectorContent::GetPlacementObjects() { return g_placementObjects; }

SectorContent::SectorContent() {
    lists[0].Init(kRenderListUniform);
    lists[1].Init(kRenderListScaled);
    drawList.reserve(2 * kRenderListEntries);
    drawInstances.reserve(2 * kRenderListEntries);
    viewList.reserve(kSectorViewEntries);
    if (g_actorFactory != nullptr) {
        actors = g_actorFactory();
        // Null when the manager has no cell side; ActivateCells then still keeps its states but
        // makes no actors.
        cellActors = dynamic_cast<SectorCellActors*>(actors.get());
    }
}

SectorContent::~SectorContent() { Uninstall(); }

void SectorContent::EnterActors() {
    if (actors) {
        actors->Enter();
    }
}

void SectorContent::LeaveActors() {
    if (actors) {
        actors->Leave();
    }
}

// Needs Install to have run, since it passes `worldOrigin`. A missing or refused entry does not
// stop the manager from being initialised.
void SectorContent::InitActors(GSBankFile& bank) {
    if (actors) {
        uint32_t size = 0;
        const uint8_t* data = bank.FindFirst(kSectorContentKind, kSectorActorType, &size);
        // The placed actors stand in world units, as their matrices say: the sector's own origin, not
        // the physics space's (which moves with the world origin).
        if (data != nullptr && g_actorInstaller != nullptr && !g_actorInstaller(*actors, data, size, worldOrigin)) {
            QV_LOG_ERR(g_gameLibrary, "SectorContent::InitActors: the sector's actor entry is refused");
        }
        actors->Init();
    }
}

// Drops any earlier installation first, then gathers up to three entries; with none present
// nothing is recorded and the physics service is not called. The origin is rounded to whole units,
// so 1535.6 becomes 1536.
void SectorContent::InstallPhysics(GSBankFile& bank, const qvMathVec& sectorOrigin) {
    UninstallPhysics();
    SectorPhysicsEntries e;
    const auto find = [&bank](int32_t type, SectorPhysicsEntries::Entry& entry) {
        entry.data = bank.FindFirst(kSectorContentKind, type, &entry.size);
        // An entry of size zero is treated as absent, so the test below needs to look at the
        // pointers alone.
        if (entry.data == nullptr || entry.size == 0) {
            entry = {};
        }
    };
    find(kSectorObjectsType, e.objects);
    find(kSectorRoadMeshType, e.roadMeshes);
    find(kSectorRoadSectorType, e.roadSector);
    if (e.objects.data == nullptr && e.roadMeshes.data == nullptr && e.roadSector.data == nullptr) {
        return;
    }
    e.x = static_cast<int32_t>(std::lround(sectorOrigin.x));
    e.z = static_cast<int32_t>(std::lround(sectorOrigin.z));
    {
        qvSysMutexLock hold(GetPhysicsService().lock);  // the sector's readiness reads them on other threads
        physicsEntries = e;
    }
    // Set before the result is known: a partly failed installation must still be taken out by
    // UninstallPhysics.
    physicsInstalled = 1;
    if (!GetPhysicsService().InstallSectorCollision(e)) {
        QV_LOG_ERR(g_gameLibrary, "SectorContent::InstallPhysics: the sector at (%d, %d) lacks some of its collision",
                   e.x, e.z);
    }
}

void SectorContent::UninstallPhysics() {
    if (!physicsInstalled) {
        return;
    }
    physicsInstalled = 0;
    GServicePhysics& physics = GetPhysicsService();
    // Held over both the removal and the clearing, so no thread that takes the lock sees entries
    // whose collision is already gone.
    qvSysMutexLock hold(physics.lock);
    physics.UninstallSectorCollision(physicsEntries);
    physicsEntries = {};
}

int32_t SectorContent::TileOf(float value, float base) const {
    // Floor rather than a plain cast, so that values just below the base give -1 and not 0. With
    // base 0 and tiles of 48, 100 falls in tile 2 and -10 in tile -1, which callers can then
    // reject or clamp.
    return static_cast<int32_t>(std::floor((value - base) / kSectorTileSize));
}

void SectorContent::InstallResources(GSBankFile& bank) {
    images.Install(bank, origin.x, origin.z);
    installed = images.HasModel() ? 1 : 0;
    geometryInstalled = images.HasGeometry() ? 1 : 0;
}

void SectorContent::UninstallResources() { images.Uninstall(); }

// Reads the material images, the uniform list's entries and the scene trees, so it must come after
// all three are in place; Install calls it last for that reason.
void SectorContent::Bind() {
    logoCount = 0;
    std::fill(std::begin(logos), std::end(logos), nullptr);
    uint8_t* lightMap = heightmap != nullptr ? heightmap->LightMapTexture() : nullptr;
    if (lightMap != nullptr && images.HasModel()) {
        const hashcode shadowSlot = qvRenderHashName("SHADOW");
        ForEachMaterialLayer(qvRenderModel::Find(images.material, kSectorShadowKey), [&](uint8_t* layer) {
            for (int32_t i = 0; i < kLayerMaxSlots; ++i) {
                // Slots are matched by the hash of their name, since the light map's slot may
                // stand at a different index in each layer.
                if (qvRenderSortedEntryKey(layer + kLayerSlots + static_cast<uint32_t>(i) * kSlotSize + kSlotHash) ==
                    shadowSlot) {
                    qvRenderLayerBindTexture(layer, i, lightMap, kSectorLightMapAddress, kSectorLightMapAddress);
                }
            }
        });
        const qvRenderModel logo = qvRenderModel::Find(images.material, kSectorLogoKey);
        qvRenderLayerBindTexture(logo.GetObject(0).GetMesh(0), 0, lightMap, kSectorLightMapAddress,
                                 kSectorLightMapAddress);
    }
    // A material's type is the render list its first word names.
    for (const uint64_t key : kSectorWaterKeys) {
        uint8_t* body = images.HasModel() ? qvRenderModel::Find(images.material, key).body : nullptr;
        if (body != nullptr && qvSysReadLE16(body + kMaterialShaderVariant) != kSectorVegetationList) {
            qvSysWriteLE16(body + kMaterialShaderVariant, kSectorWaterList);
        }
    }
    if (const auto bindWater = GetWorldEffectHooks().bindWaterMaterials; bindWater != nullptr && images.HasModel()) {
        bindWater(images.objectBank, images.material);
    }
    // Without a light map the model is invalid, and the loop below then leaves the entries with
    // the material they have.
    entryLogoMaterial = lightMap != nullptr ? BindEntryLogoMaterial(lightMap) : qvRenderModel{};
    for (int32_t i = 0; entryLogoMaterial.Valid() && i < lists[kRenderListUniform].entryCount; ++i) {
        RenderEntry& e = lists[kRenderListUniform].entries[static_cast<size_t>(i)];
        if (e.instance != nullptr && e.object != nullptr && e.object->key == kSectorLogoKey) {
            e.instance->materialOverride = entryLogoMaterial.body;
            // Points at this object's member, not at a copy, so `entryLogoMaterial` must stay in
            // place and unchanged for as long as these instances are drawn.
            e.instance->localMaterials = &entryLogoMaterial;
            e.instance->localMaterialCount = 1;
        }
    }
    const uint8_t* logoTemplate = images.FindTemplate(kSectorLogoKey);
    for (qvRenderInstanceNode* root : images.roots) {
        qvRenderInstanceNode* node = root;
        // A tree is walked as a chain in which the root is followed by its descendants, hence
        // descendants + 1 steps. The null test on `node` comes before `root->descendants` is read,
        // so an absent root is skipped. Once kSectorLogos are recorded, further logos are left
        // out.
        for (int32_t i = 0; logoTemplate != nullptr && node != nullptr && i <= root->descendants;
             ++i, node = node->next) {
            if (node->instance != nullptr && node->instance->templ == logoTemplate && logoCount < kSectorLogos) {
                logos[logoCount++] = node->instance;
            }
        }
    }
}

// Prefers the sector's own logo material, which Bind has already bound. Otherwise it clones the
// first one found in the common models and binds the light map to the clone alone, because other
// sectors draw with the shared one.
qvRenderModel SectorContent::BindEntryLogoMaterial(uint8_t* lightMap) {
    logoMaterialCopy.clear();
    qvRenderModel logo = images.HasModel() ? qvRenderModel::Find(images.material, kSectorLogoKey) : qvRenderModel{};
    if (logo.Valid()) {
        return logo;  // bound with the sector's material
    }
    WorldCommon* common = ownObjects.GetShared();
    qvRenderModel shared;
    for (int32_t m = 0; common != nullptr && !shared.Valid() && m < common->modelCount; ++m) {
        shared = qvRenderModel::Find(common->models[m], kSectorLogoKey);
    }
    const uint32_t size = shared.Valid() ? qvRenderModel::GetLayerCloneSize(shared) : 0;
    // Covers two cases at once: no common logo material, and one that reports no size for a clone.
    if (size == 0) {
        return qvRenderModel{};
    }
    // Gives the clone its memory, so the vector must not be resized or cleared while the returned
    // model is in use.
    logoMaterialCopy.resize(size);
    logo = qvRenderModel::CloneLayers(logoMaterialCopy.data(), size, shared);
    if (!logo.Valid()) {
        QV_LOG_ERR(g_gameLibrary, "SectorContent::Bind: the common logo material does not copy");
        logoMaterialCopy.clear();
        return qvRenderModel{};
    }
    qvRenderLayerBindTexture(logo.GetObject(0).GetMesh(0), 0, lightMap, kSectorLightMapAddress,
                             kSectorLightMapAddress);
    return logo;
}

// Images go in first because the lists look up their objects in the images' object bank; Bind
// comes last because it changes what both have set up. A missing list is skipped, and the result
// is false only when there is neither a model nor a filled entry.
bool SectorContent::Install(GSBankFile& bank, const qvMathVec& sectorOrigin, const qvMathVec& currentOrigin,
                            WorldHeightmap* terrain, BoundsIndex* bounds, WorldCommon* shared) {
    // The member holds the sector's own origin in world units and is not touched by Rebase.
    // `origin` is the same point seen from the current world origin: a sector at x 1536 under a
    // world origin at 1024 gets 512.
    worldOrigin = sectorOrigin;
    origin = qvMathVec{sectorOrigin.x - currentOrigin.x, 0.0f, sectorOrigin.z - currentOrigin.z, 1.0f};
    heightmap = terrain;
    uint32_t size = 0;
    // Render images are installed only while the render library runs (the tools and tests may not start it).
    if (qvRenderGetLibrary().initialised) {
        InstallResources(bank);
    }
    ownObjects.Bind(&images.objectBank, &images.instanceSet, shared);
    // Kept for the whole installation, since Uninstall gives the lists back through this same
    // source. An outside provider must therefore live until then.
    objects = g_placementObjects != nullptr ? g_placementObjects : &ownObjects;
    int32_t filled = 0;
    if (objects != nullptr) {
        (void)size;
        static constexpr int32_t kTypes[2] = {kSectorUniformListType, kSectorScaledListType};
        for (int32_t l = 0; l < 2; ++l) {
            const uint8_t* image = bank.FindFirst(kSectorContentKind, kTypes[l], &size);
            if (image != nullptr) {
                filled += lists[l].Fill(image, size, sectorOrigin, currentOrigin, *objects, bounds);
                lists[l].SortCells();
            }
        }
    }
    Bind();
    return installed != 0 || filled > 0;
}

// The order matters: collisions are removed while the cell states and entries still exist, and the
// lists are cleared before the material copy, images and object table they draw on are let go.
void SectorContent::Uninstall() {
    UninstallPhysics();
    for (int32_t c = 0; c < kTileCells; ++c) {
        // The wanted bit marks the cells whose entries were handed to the sink by the last
        // UpdateCellCollisions, so the removal must run before the states are zeroed.
        if ((collisionState[c] & kCellWanted) == 0 || g_collisionSink == nullptr) {
            continue;
        }
        // Both lists' entries were added when the cell came in.
        for (RenderList& list : lists) {
            for (int32_t i = 0; i < list.CellCount(c); ++i) {
                RenderEntry& e = list.CellEntry(c, i);
                g_collisionSink->RemoveCollision(e.object != nullptr ? e.object->key : 0, &e);
            }
        }
    }
    std::memset(collisionState, 0, sizeof collisionState);
    std::memset(actorState, 0, sizeof actorState);
    placedCollisions = 0;
    for (RenderList& list : lists) {
        list.Clear(objects);
    }
    entryLogoMaterial = qvRenderModel{};
    std::vector<uint8_t>().swap(logoMaterialCopy);  // no entry draws it any more
    if (actors) {
        actors->Exit();
    }
    UninstallResources();
    ownObjects.Clear();
    drawList.clear();
    viewList.clear();
    std::fill(std::begin(logos), std::end(logos), nullptr);
    logoCount = 0;
    installed = 0;
    geometryInstalled = 0;
    heightmap = nullptr;
}

// Moves what is stored in physics space: the origin, the list entries and the images. Cell states
// need no update, as the entries and the origin move together and tile indices stay the same.
void SectorContent::Rebase(const qvMathVec& shift) {
    origin.x -= shift.x;
    origin.z -= shift.z;
    for (RenderList& list : lists) {
        list.Rebase(shift);
    }
    images.Offset(-shift.x, -shift.z);
}

// Positions are in physics space. Each call turns the wanted bits into wanted-before bits, marks
// the new cells and acts where the two differ, so entries in a cell that stays wanted are not
// added twice.
void SectorContent::UpdateCellCollisions(const qvMathVec* positions, const int32_t* radii, int32_t count) {
    for (uint8_t& s : collisionState) {
        s = static_cast<uint8_t>((s & kCellWanted) != 0 ? kCellWantedBefore : 0);
    }
    for (int32_t p = 0; p < count; ++p) {
        const int32_t column = TileOf(positions[p].x, origin.x);
        const int32_t row = TileOf(positions[p].z, origin.z);
        // A position outside the sector is dropped whole, even if its radius would reach a tile
        // inside.
        if (column < 0 || column >= kSectorTilesPerSide || row < 0 || row >= kSectorTilesPerSide) {
            continue;
        }
        const int32_t r = radii[p];
        // The square is clipped to the sector: radius 1 around column 0, row 5 covers columns 0 to
        // 1 and rows 4 to 6, six tiles. A meta cell stays wanted as long as one tile under it is.
        for (int32_t y = std::max(0, row - r); y <= std::min(kSectorTilesPerSide - 1, row + r); ++y) {
            for (int32_t x = std::max(0, column - r); x <= std::min(kSectorTilesPerSide - 1, column + r); ++x) {
                MarkWithParents(collisionState, x, y);
            }
        }
    }
    for (int32_t c = 0; c < kTileCells; ++c) {
        const bool now = (collisionState[c] & kCellWanted) != 0;
        const bool before = (collisionState[c] & kCellWantedBefore) != 0;
        if (now == before) {
            continue;
        }
        for (RenderList& list : lists) {
            for (int32_t i = 0; i < list.CellCount(c); ++i) {
                // The sink receives the entry's address here and again on removal, so the entries
                // must not move between the two.
                RenderEntry* e = &list.CellEntry(c, i);
                if (now) {
                    if (g_collisionSink != nullptr) {
                        g_collisionSink->AddCollisions(&e, 1);
                    }
                    // Counted with or without a sink, so the number follows the wanted cells.
                    ++placedCollisions;
                } else {
                    if (g_collisionSink != nullptr) {
                        g_collisionSink->RemoveCollision(e->object != nullptr ? e->object->key : 0, e);
                    }
                    --placedCollisions;
                }
            }
        }
    }
}

// Takes a position in physics space. Unlike collisions, it marks tile cells alone, so entries
// filed under meta cells get no actors from here.
void SectorContent::ActivateCells(const qvMathVec& position) {
    for (uint8_t& s : actorState) {
        s = static_cast<uint8_t>((s & kCellWanted) != 0 ? kCellWantedBefore : 0);
    }
    const float fx = (position.x - origin.x) / kSectorTileSize;
    const float fz = (position.z - origin.z) / kSectorTileSize;
    const int32_t column = static_cast<int32_t>(std::floor(fx));
    const int32_t row = static_cast<int32_t>(std::floor(fz));
    // The tile under the position and its neighbours towards the position's corner.
    const int32_t stepX = fx - static_cast<float>(column) < 0.5f ? -1 : 1;
    // The nearer half of the tile picks the neighbour: 5.3 gives tiles 5 and 4, 5.7 gives 5 and 6.
    // A position just outside the sector can still want its edge tiles, because each tile is
    // tested on its own.
    const int32_t stepZ = fz - static_cast<float>(row) < 0.5f ? -1 : 1;
    for (int32_t y : {row, row + stepZ}) {
        for (int32_t x : {column, column + stepX}) {
            if (x >= 0 && x < kSectorTilesPerSide && y >= 0 && y < kSectorTilesPerSide) {
                actorState[CellOfTile(x, y)] |= kCellWanted;
            }
        }
    }
    if (cellActors == nullptr) {
        return;
    }
    for (int32_t c = 0; c < kTileCells; ++c) {
        const bool now = (actorState[c] & kCellWanted) != 0;
        const bool before = (actorState[c] & kCellWantedBefore) != 0;
        if (now && !before) {
            ActivateCellActors(c);
        } else if (before && !now) {
            cellActors->ReleaseCell(c);
        }
    }
}

void SectorContent::ActivateCellActors(int32_t cell) {
    // The entries' positions are in physics space; the actors take world units.
    const qvMathVec shift{worldOrigin.x - origin.x, 0.0f, worldOrigin.z - origin.z, 0.0f};
    for (RenderList& list : lists) {
        for (int32_t i = 0; i < list.CellCount(cell); ++i) {
            const RenderEntry& e = list.CellEntry(cell, i);
            if (e.object != nullptr) {
                const qvMathVec& at = e.matrix.row[3];
                cellActors->CreateEntryActor(cell, e.object->key, qvMathVec{at.x + shift.x, at.y, at.z + shift.z, 1.0f});
            }
        }
    }
    // Follows the loop so that the entries' actors exist before the cell is activated.
    cellActors->ActivateCell(cell);
}

// Tile cells read the terrain's live tile levels, and count as visible when there are none. Meta
// cells read `meta`, which is only as fresh as the last UpdateVisibility.
bool SectorContent::IsCellVisible(int32_t cell) const {
    if (cell < kTileCount) {
        if (heightmap == nullptr) {
            return true;
        }
        WorldTileGrid grid = heightmap->TileLevels();
        if (grid.bytes == nullptr) {
            return true;
        }
        // Reverses CellOfTile; cells in the grid's border ring give coordinates just outside the
        // 16 by 16 tiles.
        const int32_t x = cell % kTileGridSide - 1;
        const int32_t y = cell / kTileGridSide - 1;
        return *grid.At(x, y) != kTileHidden;
    }
    return meta.flags[MetaFlagOf(cell)] != 0;
}

// The camera is in world units, as it is measured against `worldOrigin`. The meta flags are
// refreshed before any cell is tested, and the `visible` marks are set on the uniform list alone.
void SectorContent::UpdateVisibility(const qvMathVec& camera) {
    if (heightmap != nullptr) {
        WorldTileGrid grid = heightmap->TileLevels();
        // UpdateMetaTiles gets the bytes without their stride, so another stride cannot be passed
        // on; every meta cell then counts as visible.
        if (grid.bytes != nullptr && grid.stride == kTileGridSide) {
            UpdateMetaTiles(grid.bytes, &meta);
        } else {
            std::memset(meta.flags, 1, sizeof meta.flags);
        }
    } else {
        std::memset(meta.flags, 1, sizeof meta.flags);
    }
    RenderList& list = lists[0];
    for (int32_t c = 0; c < kTileCells; ++c) {
        const int32_t n = list.CellCount(c);
        if (n == 0) {
            continue;
        }
        const bool cellVisible = IsCellVisible(c);
        const float metric = TileTable::GetLodMetric(worldOrigin, c, camera, 1.0f);
        bool stillVisible = cellVisible;
        for (int32_t i = 0; i < n; ++i) {
            RenderEntry& e = list.CellEntry(c, i);
            // Entries stand with the largest draw distance first, so one failure settles the rest
            // of the cell. With distances 300, 200 and 100 and a metric of 150, the first two are
            // visible. A distance equal to the metric fails.
            if (stillVisible && !(e.drawDistance > metric)) {
                stillVisible = false;
            }
            e.visible = stillVisible;
        }
    }
}

void SectorContent::UpdateActors(float dt, float t) {
    if (actors) {
        actors->Update(dt, t);
    }
}

// Tests the metric itself and does not read the `visible` marks, but it relies on UpdateVisibility
// for the meta flags. The camera is in world units. The list keeps pointers into the entries and
// holds until the next Draw or Uninstall.
int32_t SectorContent::Draw(const qvMathVec& camera) {
    drawList.clear();
    struct Near {
        float distance;
        int32_t cell;
    };
    Near cells[kTileCells];
    int32_t n = 0;
    for (int32_t c = 0; c < kTileCells; ++c) {
        if ((lists[0].CellCount(c) != 0 || lists[1].CellCount(c) != 0) && IsCellVisible(c)) {
            const qvMathVec centre = TileTable::GetCentre(worldOrigin, c);
            const float dx = centre.x - camera.x;
            const float dz = centre.z - camera.z;
            // The squared distance is enough for ordering, so no root is taken.
            cells[n++] = Near{dx * dx + dz * dz, c};
        }
    }
    std::sort(cells, cells + n, [](const Near& a, const Near& b) { return a.distance < b.distance; });
    for (int32_t k = 0; k < n; ++k) {
        const int32_t c = cells[k].cell;
        const float metric = TileTable::GetLodMetric(worldOrigin, c, camera, 1.0f);
        for (RenderList& list : lists) {
            for (int32_t i = 0; i < list.CellCount(c); ++i) {
                RenderEntry& e = list.CellEntry(c, i);
                if (!(e.drawDistance > metric)) {
                    // The cell's order by draw distance means that no later entry could pass.
                    break;
                }
                drawList.push_back(&e);
            }
        }
    }
    if (actors) {
        actors->Draw();
    }
    return static_cast<int32_t>(drawList.size());
}

// Uses the draw list as the last Draw left it. Trees and the array are counted only when the scene
// accepts them, a tree as its root plus descendants. Entries without an instance are left out.
int32_t SectorContent::Submit(qvRenderScene& scene) {
    int32_t put = 0;
    for (int32_t r = 0; r < 2; ++r) {
        qvRenderInstanceNode* root = images.roots[r];
        if (root != nullptr && rootDrawn[r] && scene.AddHierarchy(root, true)) {
            put += root->descendants + 1;
        }
    }
    drawInstances.clear();
    for (RenderEntry* e : drawList) {
        if (e->instance != nullptr) {
            drawInstances.push_back(e->instance);
        }
    }
    if (!drawInstances.empty() &&
        scene.AddInstanceArray(drawInstances.data(), static_cast<uint32_t>(drawInstances.size()))) {
        put += static_cast<int32_t>(drawInstances.size());
    }
    return put;
}

// Cells are taken in index order, not by nearness, so when the limit is reached it is the later
// cells that go missing.
int32_t SectorContent::CollectForView(const qvMathVec& camera) {
    viewList.clear();
    const float factor = TileTable::lodFactor * TileTable::lodFactor;
    RenderList& list = lists[1];
    for (int32_t c = 0; c < kTileCells && static_cast<int32_t>(viewList.size()) < kSectorViewEntries; ++c) {
        if (list.CellCount(c) == 0 || !IsCellVisible(c)) {
            continue;
        }
        const float metric = TileTable::GetLodMetric(worldOrigin, c, camera, 1.0f);
        for (int32_t i = 0; i < list.CellCount(c) && static_cast<int32_t>(viewList.size()) < kSectorViewEntries; ++i) {
            RenderEntry& e = list.CellEntry(c, i);
            // The reach grows with the squares of the scale and the global factor: distance 100,
            // scale 2 and factor 1.5 give 100 * 4 * 2.25 = 900. This product does not follow the
            // sorted draw distance, so a failing entry must not end the loop.
            if (e.drawDistance * e.scale * e.scale * factor > metric) {
                viewList.push_back(&e);
            }
        }
    }
    return static_cast<int32_t>(viewList.size());
}

int32_t SectorContent::QueryObjects(const qvMathVec& position, int32_t radius, uint32_t type, RenderEntry** out,
                                    int32_t capacity) {
    // A position outside the sector is clamped to its nearest edge tile, and the search goes on
    // from there. The position is in physics space.
    const int32_t column = std::clamp(TileOf(position.x, origin.x), 0, kSectorTilesPerSide - 1);
    const int32_t row = std::clamp(TileOf(position.z, origin.z), 0, kSectorTilesPerSide - 1);
    int32_t found = 0;
    RenderList& list = lists[0];
    for (int32_t y = std::max(0, row - radius); y <= std::min(kSectorTilesPerSide - 1, row + radius); ++y) {
        for (int32_t x = std::max(0, column - radius); x <= std::min(kSectorTilesPerSide - 1, column + radius); ++x) {
            const int32_t c = CellOfTile(x, y);
            for (int32_t i = 0; i < list.CellCount(c); ++i) {
                RenderEntry& e = list.CellEntry(c, i);
                // An entry with no object, or with a type code of 0, is treated as
                // kObjectTypeEntity. A requested type of 0 accepts everything.
                const uint32_t code = e.object != nullptr && e.object->typeCode != 0 ? e.object->typeCode
                                                                                     : kObjectTypeEntity;
                if (type != 0 && code != type) {
                    continue;
                }
                // Tested before writing, so `out` never receives more than `capacity` entries; a
                // result equal to the capacity may mean that more matched.
                if (found >= capacity) {
                    return found;
                }
                out[found++] = &e;
            }
        }
    }
    return found;
}
