#include "qvRender/qvRenderList.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderConstantMapSet.h"
#include "qvRender/qvRenderHeightGrid.h"
#include "qvRender/qvRenderHook.h"
#include "qvRender/qvRenderPatchGrid.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderLibrary.h"
#include "qvRender/qvRenderLight.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderObjectList.h"
#include "qvRender/qvRenderPrimitive.h"
#include "qvRender/qvRenderResource.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvRender/qvRenderer.h"
#include "qvSys/qvSysLog.h"

namespace {

const qvRenderListDescriptor kShipped[kRenderListShipped] = {
    {0, "CAR", 0, 0},
    {1, "CAR_ALPHATEST", 0, 0},
    {2, "AVATAR", 0, 0},
    {3, "AVATAR_ALPHATEST", 0, 0},
    {4, "BUILDING", 0, 0},
    {5, "BUILDING_ALPHATEST", 0, 0},
    {6, "VEGETATION", 0, 0},
    {7, "VEGETATION_ALPHATEST", 0, 0},
    {8, "OPAQUE", 0, 0},
    {9, "ALPHATEST", 0, 0},
    {10, "ROAD", 0, 0},
    {11, "HEIGHTMAP", 0, 0},
    {12, "HEIGHTMAP_ALPHATEST", 0, 0},
    {13, "HEIGHTMAP_ALPHA", 0, 0},
    {14, "WATER_SEA", 0, 0},
    {15, "WATER", 0, 0},
    {16, "WATER_FULLALPHA", 0, 0},
    {17, "CLOUD", 0, 0},
    {18, "CLOUD_FULLALPHA", 0, 0},
    {19, "ROAD_PATCH", 0, 0},
    {20, "SHADOW", 0, 0},
    {21, "HARDINST", 0, 0},
    {22, "FULLALPHA_FAR", 0, 0},
    {23, "IMPOSTOR", 0, 0},
    {24, "IMPOSTOR_FAR", 0, 0},
    {25, "TALLGRASS", 0, 0},
    {26, "ELECTRICAL", 0, 0},
    {27, "AVATAR_ALPHA", 0, 0},
    {28, "BUILDING_ALPHA", 0, 0},
    {29, "BUILDING_FULLALPHA", 0, 0},
    {30, "AVATAR_FULLALPHA_0", 0, 0},
    {31, "AVATAR_FULLALPHA_1", 0, 0},
    {32, "AVATAR_FULLALPHA_2", 0, 0},
    {33, "AVATAR_FULLALPHA_3", 0, 0},
    {34, "CAR_ALPHA", 0, 0},
    {35, "VEGETATION_ALPHA", 0, 0},
    {36, "VEGETATION_FULLALPHA", 0, 0},
    {37, "SHADOW_PLANE", 0, 0},
    {38, "ALPHA", 0, 0},
    {39, "SHADOW_INT", 0, 0},
    {40, "FULLALPHA", 0, 0},
    {41, "SUN", 0, 0},
    {42, "FRONTEND", kRenderListPostOrder, 0},
    {43, "VIDEO", kRenderListPostOrder, 0},
    {44, "PROFILE", kRenderListPostOrder, 0},
};

// A chain of records linked by handle.
struct Chain {
    uint32_t head = 0;
    uint32_t tail = 0;
    uint32_t count = 0;
};

// A depth-sorted list takes its posts in post order and sorts them once, when it is drawn (sortPending):
// the order is the one inserting each post after every entry whose key is not greater would give. Once
// the section holds an entry that the walk must see where it stands (an entry appended without a key,
// or a key that is not a number), the order is made real and each later post walks the entries.
struct Section {
    const void* contextKey;
    Chain materials;
    uint32_t prev;
    uint32_t next;
    bool sortPending;
    bool walkToInsert;
};

struct MaterialEntry {
    float depthKey;
    uint8_t* sortRecord;
    Chain geometries;
    uint32_t prev;
    uint32_t next;
};

struct GeometryEntry {
    uint32_t kind;
    uint8_t* geometry;
    const void* extra;
    uint32_t userValue;
    Chain instances;
    uint32_t prev;
    uint32_t next;
};

struct ListRecord {
    uint32_t identifier;
    uint32_t modeFlags;
    char name[kRenderListNameSize];
    Chain sections;
};

// A pool of records: those given back are kept on a free list threaded through their `next` handles,
// and the records never taken since the pool was last empty are taken in order from `fresh` on. A draw
// gives every record back, so each frame takes its records one after another through the pool instead
// of chasing a list scattered by the previous frame.
template <class T>
struct EntryPool {
    T* records = nullptr;
    uint32_t capacity = 0;
    uint32_t used = 0;
    uint32_t freeHead = 0;
    uint32_t fresh = 1;  // handle of the first record not on the free list nor in use

    static uint64_t MemorySize(uint32_t count) { return qvRenderArenaRound(static_cast<uint64_t>(count) * sizeof(T)); }
    bool Carve(qvRenderArena& arena, uint32_t count) {
        *this = EntryPool{};
        if (count == 0) {
            return true;
        }
        records = static_cast<T*>(arena.Alloc(MemorySize(count)));
        if (!records) {
            return false;
        }
        capacity = count;
        Reset();
        return true;
    }
    void Reset() {
        freeHead = 0;
        fresh = 1;
        used = 0;
    }
    T& At(uint32_t handle) { return records[handle - 1]; }
    // A record whose fields the caller sets, every one.
    uint32_t TakeUncleared() {
        uint32_t handle = freeHead;
        if (handle) {
            freeHead = At(handle).next;
        } else if (fresh <= capacity) {
            handle = fresh++;
        }
        if (handle) {
            ++used;
        }
        return handle;
    }
    uint32_t Take() {
        const uint32_t handle = TakeUncleared();
        if (handle) {
            At(handle) = T{};
        }
        return handle;
    }
    void Give(uint32_t handle) {
        At(handle).next = freeHead;
        freeHead = handle;
        if (--used == 0) {
            Reset();
        }
    }
    void Append(Chain& chain, uint32_t handle) {
        At(handle).prev = chain.tail;
        At(handle).next = 0;
        (chain.tail ? At(chain.tail).next : chain.head) = handle;
        chain.tail = handle;
        ++chain.count;
    }
    // Before `before`, or at the tail for 0.
    void InsertBefore(Chain& chain, uint32_t before, uint32_t handle) {
        if (!before) {
            Append(chain, handle);
            return;
        }
        T& record = At(handle);
        record.next = before;
        record.prev = At(before).prev;
        (record.prev ? At(record.prev).next : chain.head) = handle;
        At(before).prev = handle;
        ++chain.count;
    }
};

struct RenderLists {
    ListRecord* lists = nullptr;
    uint32_t listCount = 0;
    EntryPool<GeometryEntry> geometries;
    EntryPool<qvRenderInstanceEntry> instances;
    EntryPool<MaterialEntry> materials;
    EntryPool<Section> sections;
    uint16_t (*classifier)(const void* material) = nullptr;
    qvRenderHook* hook = nullptr;
};

RenderLists g_lists;
const char kDefaultViewKey = 0;  // the one context key: the default view
alignas(16) uint8_t g_builtInMaterial[kRenderMaterialSettingsSize] = {};
uint8_t* g_defaultMaterial = nullptr;

uint16_t ListOf(const uint8_t* material) { return qvSysReadLE16(material); }
uint32_t CachedMaterialEntry(const uint8_t* material) { return qvSysReadLE32(material + kRenderSortRecordCache); }
void CacheMaterialEntry(uint8_t* material, uint32_t handle) {
    qvSysWriteLE32(material + kRenderSortRecordCache, handle);
}

const qvRenderListDescriptor* Descriptors(const qvRenderListConfig& config) {
    return config.descriptors ? static_cast<const qvRenderListDescriptor*>(config.descriptors) : kShipped;
}

uint64_t ListBlock(uint32_t lists) { return qvRenderArenaRound(static_cast<uint64_t>(lists) * sizeof(ListRecord)); }

ListRecord* ListFor(const uint8_t* material) {
    const uint16_t id = material ? ListOf(material) : 0;
    QV_GUARD_RET(qvRenderGetLibrary(), material && id < g_lists.listCount, nullptr,
                 "PostInstance: a material of list %u, past the %u lists", id, g_lists.listCount);
    return &g_lists.lists[id];
}

// The list's section of the default view; appended when it has none yet.
uint32_t SectionOf(ListRecord& list) {
    for (uint32_t h = list.sections.head; h; h = g_lists.sections.At(h).next) {
        if (g_lists.sections.At(h).contextKey == &kDefaultViewKey) {
            return h;
        }
    }
    const uint32_t h = g_lists.sections.Take();
    QV_GUARD_RET(qvRenderGetLibrary(), h != 0, 0, "PostInstance: every section (%u) is in use",
                 g_lists.sections.capacity);
    g_lists.sections.At(h).contextKey = &kDefaultViewKey;
    g_lists.sections.Append(list.sections, h);
    return h;
}

float DepthOf(uint32_t handle) { return g_lists.materials.At(handle).depthKey; }

// Two chains sorted by depth, linked by their next handles, merged into one; on equal keys the entries
// of `older` come first.
uint32_t MergeByDepth(uint32_t older, uint32_t newer) {
    EntryPool<MaterialEntry>& pool = g_lists.materials;
    uint32_t head = 0;
    uint32_t tail = 0;
    while (older && newer) {
        uint32_t& from = DepthOf(newer) < DepthOf(older) ? newer : older;
        const uint32_t take = from;
        from = pool.At(take).next;
        (tail ? pool.At(tail).next : head) = take;
        tail = take;
    }
    (tail ? pool.At(tail).next : head) = older ? older : newer;
    return head;
}

// Stable merge sort of a section's material entries by depth key, on the next links: each entry in turn
// is merged into a ladder of sorted runs whose rung n holds 2^n entries, older runs always on the left;
// the previous links and the tail are laid again afterwards.
void SortByDepth(Chain& chain) {
    constexpr int kRungs = 32;  // more than any pool's records
    EntryPool<MaterialEntry>& pool = g_lists.materials;
    uint32_t rungs[kRungs] = {};
    for (uint32_t h = chain.head; h;) {
        const uint32_t next = pool.At(h).next;
        pool.At(h).next = 0;
        uint32_t carry = h;
        int n = 0;
        for (; n < kRungs - 1 && rungs[n]; ++n) {
            carry = MergeByDepth(rungs[n], carry);
            rungs[n] = 0;
        }
        rungs[n] = rungs[n] ? MergeByDepth(rungs[n], carry) : carry;
        h = next;
    }
    uint32_t head = 0;
    for (int n = 0; n < kRungs; ++n) {
        if (rungs[n]) {
            head = head ? MergeByDepth(rungs[n], head) : rungs[n];
        }
    }
    uint32_t previous = 0;
    for (uint32_t h = head; h; h = pool.At(h).next) {
        pool.At(h).prev = previous;
        previous = h;
    }
    chain.head = head;
    chain.tail = previous;
}

void SortIfPending(Section& section) {
    if (section.sortPending) {
        SortByDepth(section.materials);
        section.sortPending = false;
    }
}

// Where the walk puts a key: before the first entry whose key is greater, at the tail when none is.
uint32_t WalkToInsert(const Section& section, float key) {
    uint32_t before = section.materials.head;
    while (before && !(DepthOf(before) > key)) {
        before = g_lists.materials.At(before).next;
    }
    return before;
}

// A new material entry placed as the list's mode asks; cached in the sort record. A cache is only believed
// when the entry it names is still this material's (a post never takes another material's entry).
uint32_t NewMaterialEntry(Section& section, uint8_t* material, bool sorted, float key) {
    const uint32_t h = g_lists.materials.Take();
    QV_GUARD_RET(qvRenderGetLibrary(), h != 0, 0, "PostInstance: every material entry (%u) is in use",
                 g_lists.materials.capacity);
    MaterialEntry& entry = g_lists.materials.At(h);
    entry.sortRecord = material;
    entry.depthKey = key;
    const bool keyIsNumber = !std::isnan(key);
    if (sorted && keyIsNumber && !section.walkToInsert) {
        g_lists.materials.Append(section.materials, h);
        section.sortPending = true;
    } else {
        SortIfPending(section);
        section.walkToInsert = true;
        g_lists.materials.InsertBefore(section.materials, sorted ? WalkToInsert(section, key) : 0, h);
    }
    CacheMaterialEntry(material, h);
    return h;
}

uint32_t MaterialEntryOf(ListRecord& list, Section& section, uint8_t* material, const float* key) {
    const bool postOrder = (list.modeFlags & kRenderListPostOrder) != 0;
    const bool sorted = key && (list.modeFlags & (kRenderListSortNearFirst | kRenderListSortFarFirst));
    const uint32_t cached = CachedMaterialEntry(material);
    if (!postOrder && !sorted && cached != 0 && cached <= g_lists.materials.capacity &&
        g_lists.materials.At(cached).sortRecord == material) {
        return cached;
    }
    const float depth = !sorted ? 0.0f : ((list.modeFlags & kRenderListSortFarFirst) ? -*key : *key);
    return NewMaterialEntry(section, material, sorted, depth);
}

uint32_t GeometryEntryOf(uint32_t materialHandle, uint8_t* geometry, uint32_t kind, const void* extra, bool reuse) {
    const uint32_t cached = qvSysReadLE32(geometry, kPrimGeometryEntry);
    if (reuse && qvSysReadLE32(geometry, kPrimMaterialEntry) == materialHandle && cached != 0 &&
        cached <= g_lists.geometries.capacity && g_lists.geometries.At(cached).geometry == geometry) {
        return cached;
    }
    const uint32_t h = g_lists.geometries.Take();
    QV_GUARD_RET(qvRenderGetLibrary(), h != 0, 0, "PostInstance: every geometry entry (%u) is in use",
                 g_lists.geometries.capacity);
    GeometryEntry& entry = g_lists.geometries.At(h);
    entry.kind = kind;
    entry.geometry = geometry;
    entry.extra = extra;
    g_lists.geometries.Append(g_lists.materials.At(materialHandle).geometries, h);
    qvSysWriteLE32(geometry, kPrimGeometryEntry, h);
    qvSysWriteLE32(geometry, kPrimMaterialEntry, materialHandle);
    return h;
}

// The pool is large and its records far apart: an entry is written once, field by field, not cleared
// first and then filled.
bool NewInstanceEntry(uint32_t geometryHandle, const qvMathMatrix& matrix, uint32_t drawMode, const void* owner,
                      qvRenderInstance* instance, const qvRenderObjectList* parameters) {
    const uint32_t h = g_lists.instances.TakeUncleared();
    QV_GUARD_RET(qvRenderGetLibrary(), h != 0, false, "PostInstance: every instance entry (%u) is in use",
                 g_lists.instances.capacity);
    qvRenderInstanceEntry& entry = g_lists.instances.At(h);
    entry.matrix = matrix;
    entry.drawMode = drawMode;
    entry.spare = 0;
    entry.owner = owner;
    entry.instance = instance;
    entry.parameters = parameters;
    g_lists.instances.Append(g_lists.geometries.At(geometryHandle).instances, h);
    return true;
}

// A height map's ground: only the tiles its grid left drawn, run by run; false when its level has no
// grid or the ground is not the grid's plain mesh (then it is drawn whole).
bool DrawDrawnTiles(qvRenderer& renderer, const qvRenderInstance& instance, const uint8_t* ground) {
    const qvRenderHeightGrid* grid =
        instance.level < kRenderInstanceLevels ? instance.levels[instance.level].grid : nullptr;
    if (!grid) {
        return false;
    }
    // A grid of the patch grid's shape draws its samples patch by patch at the levels its tiles chose,
    // with edge triangles where levels meet.
    if (grid->heights && grid->FitsPatchGrid() && grid->tileBytes) {
        const qvRenderPatchLevelMap map{grid->stride, grid->tileBytes, grid->stride * grid->rows};
        if (qvRenderPatchGridDrawGround(*grid->heights, map, grid->CellSize())) {
            return true;
        }
    }
    struct Context {
        qvRenderer* renderer;
        const uint8_t* ground;
    } context{&renderer, ground};
    return grid->ForEachDrawnGroundRun(
        ground,
        [](void* c, uint32_t first, uint32_t count) {
            const Context& to = *static_cast<const Context*>(c);
            qvRenderPrimDrawIndices(*to.renderer, to.ground, first, count);
        },
        &context);
}

// An instance with a stencil stamp of its own: its draw marks the stencil with it, never with the stamp of
// another instance sharing the material (two cars of one model fading at once).
bool Stamped(const qvRenderInstanceEntry& entry) { return entry.instance && entry.instance->stencilStamp != 0; }

// An instance whose colour modulates its material's: the product (constant 229, the material's colour times
// the instance's colour bytes / 255) goes to the vertex shader for this draw.
void UploadModulatedColour(qvRenderer& renderer, const qvRenderInstance* instance) {
    const float* colour = qvRenderGetAutoContext().materialColour;
    const qvRenderConstantMapSet* set = qvRenderCurrentConstantMaps();
    if (!instance || !(instance->flags & kRenderInstanceModulate) || !colour || !set || !renderer.device) {
        return;
    }
    const int32_t reg = set->Float(kRenderShaderVertex).Register(kConstModulatedColour);
    if (reg < 0) {
        return;
    }
    float modulated[4];
    for (int32_t i = 0; i < 4; ++i) {
        modulated[i] = colour[i] * static_cast<float>(instance->colour[i]) / 255.0f;
    }
    renderer.device->SetVertexShaderConstants(reg, modulated, 1);
}

// The world x view x projection product and the world go up with every draw; the products and inverses
// beyond them only when the bound vertex shader asks for them.
uint32_t TransformsToUpload() {
    constexpr uint32_t kAlways = kRenderUploadWorldViewProj | kRenderUploadWorld;
    constexpr uint32_t kOnRequest = kRenderUploadWorldView | kRenderUploadInvWorldViewProj | kRenderUploadInvWorld |
                                    kRenderUploadInvWorldView;
    const qvRenderShaderRecord* vertex = qvRenderCurrentMaterial().vertex;
    return kAlways | (vertex ? vertex->flags1 & kOnRequest : 0);
}

void DrawInstance(qvRenderer& renderer, const GeometryEntry& geometry, const qvRenderInstanceEntry& entry,
                  const uint8_t* material) {
    qvRenderDrawState& state = qvRenderGetDrawState();
    state.instance = entry.instance;
    state.owner = entry.owner;
    state.parameters = entry.parameters;
    state.geometryExtra = geometry.kind == kRenderGeometryExtra ? geometry.extra : nullptr;
    PushRenderObjects(kRenderStackKeyInstance, entry.parameters);
    if (entry.drawMode == kRenderDrawGeometry || entry.drawMode == kRenderDrawInstance) {
        renderer.transforms.SetWorld(entry.matrix);
        renderer.UploadTransforms(TransformsToUpload(), 0);
    }
    UploadModulatedColour(renderer, entry.instance);
    // The draw is set up with the top object of every stack: the lights, constants and world objects
    // of the instance, or else of its scene.
    for (int32_t type = 0; type < kRenderObjectTypes; ++type) {
        ApplyRenderObjects(type);
    }
    // The scene's active lights, in the object space of this draw, for the material's shaders.
    if (qvRenderLightsRequested()) {
        qvRenderSetLightInverseWorld(renderer.transforms.Get(qvRenderTransforms::kInvWorld));
        qvRenderBindLights();
    }
    const bool stamped =
        Stamped(entry) && renderer.ops.stampStencil && renderer.ops.stampStencil(entry.instance->stencilStamp, material);
    // The instance's bone palette, for the skinned meshes among its draws.
    qvRenderSetBonePalette(entry.instance ? entry.instance->palette : nullptr,
                           entry.instance ? entry.instance->paletteCount : 0);
    if (!state.geometryExtra || !entry.instance || !DrawDrawnTiles(renderer, *entry.instance, geometry.geometry)) {
        qvRenderPrimDraw(renderer, geometry.geometry);
    }
    qvRenderSetBonePalette(nullptr, 0);
    if (stamped) {
        renderer.ops.stampStencil(0, material);
    }
    PopRenderObjects(kRenderStackKeyInstance);
    state.instance = nullptr;
    state.owner = nullptr;
    state.parameters = nullptr;
    state.geometryExtra = nullptr;
}

// Draws (or only returns, when the material cannot be drawn or the kind is unknown) the instance
// entries of one geometry entry, then forgets the geometry's cache.
void DrawGeometryEntry(qvRenderer& renderer, GeometryEntry& geometry, const uint8_t* material, bool drawn,
                       bool instanced) {
    const bool draw = drawn && geometry.kind <= kRenderGeometryExtra;
    for (uint32_t h = geometry.instances.head; h;) {
        qvRenderInstanceEntry& entry = g_lists.instances.At(h);
        const uint32_t next = entry.next;
        if (next) {
            // The next instance's render objects are far from the entries: read while this one is drawn.
            __builtin_prefetch(g_lists.instances.At(next).parameters);
        }
        if (draw && (!instanced || Stamped(entry) || !renderer.ops.appendInstance(material, &entry, next == 0))) {
            DrawInstance(renderer, geometry, entry, material);
        }
        g_lists.instances.Give(h);
        h = next;
    }
    if (draw && instanced && renderer.ops.flushInstances) {
        renderer.ops.flushInstances();
    }
    qvSysWriteLE32(geometry.geometry, kPrimGeometryEntry, 0);
    qvSysWriteLE32(geometry.geometry, kPrimMaterialEntry, 0);
}

void DrawMaterialEntry(qvRenderer& renderer, MaterialEntry& entry) {
    qvRenderGetDrawState().listEntry = &entry;
    const uint8_t* material = entry.sortRecord;
    // The material layer resolves the material's links against the image of the instances it draws.
    const uint32_t firstGeometry = entry.geometries.head;
    const uint32_t firstInstance = firstGeometry ? g_lists.geometries.At(firstGeometry).instances.head : 0;
    qvRenderGetDrawState().instance = firstInstance ? g_lists.instances.At(firstInstance).instance : nullptr;
    const bool drawn = !renderer.ops.applyMaterial || renderer.ops.applyMaterial(material);
    const bool instanced =
        (qvSysReadLE32(material + kRenderMaterialFlags) & kRenderMaterialInstanced) && renderer.ops.appendInstance;
    for (uint32_t h = entry.geometries.head; h;) {
        GeometryEntry& geometry = g_lists.geometries.At(h);
        const uint32_t next = geometry.next;
        DrawGeometryEntry(renderer, geometry, material, drawn, instanced);
        g_lists.geometries.Give(h);
        h = next;
    }
    CacheMaterialEntry(entry.sortRecord, 0);
}

// Forgets the caches of what a section holds and gives its entries back, drawing nothing.
void DropSection(Section& section) {
    for (uint32_t m = section.materials.head; m;) {
        MaterialEntry& entry = g_lists.materials.At(m);
        for (uint32_t g = entry.geometries.head; g; g = g_lists.geometries.At(g).next) {
            qvSysWriteLE32(g_lists.geometries.At(g).geometry, kPrimGeometryEntry, 0);
            qvSysWriteLE32(g_lists.geometries.At(g).geometry, kPrimMaterialEntry, 0);
        }
        CacheMaterialEntry(entry.sortRecord, 0);
        m = entry.next;
    }
}

}  // namespace

const qvRenderListDescriptor* qvRenderListShippedTable() { return kShipped; }

uint64_t GetRenderListsMemorySize(const qvRenderListConfig& config) {
    return ListBlock(config.listCount) + EntryPool<GeometryEntry>::MemorySize(config.geometryPool) +
           EntryPool<qvRenderInstanceEntry>::MemorySize(config.instancePool) +
           EntryPool<MaterialEntry>::MemorySize(config.materialPool) +
           EntryPool<Section>::MemorySize(config.sectionPool);
}

bool InitRenderLists(const qvRenderListConfig& config) {
    g_lists = RenderLists{};
    qvRender& library = qvRenderGetLibrary();
    QV_GUARD_RET(library, config.descriptors || config.listCount <= kRenderListShipped, false,
                 "InitRenderLists: %u lists, the shipped table holds kRenderListShipped (%d)", config.listCount,
                 kRenderListShipped);
    qvRenderArena& arena = qvRenderGetArena();
    ListRecord* lists = config.listCount ? static_cast<ListRecord*>(arena.Alloc(ListBlock(config.listCount))) : nullptr;
    if ((config.listCount && !lists) || !g_lists.geometries.Carve(arena, config.geometryPool) ||
        !g_lists.instances.Carve(arena, config.instancePool) || !g_lists.materials.Carve(arena, config.materialPool) ||
        !g_lists.sections.Carve(arena, config.sectionPool)) {
        g_lists = RenderLists{};
        return false;
    }
    const qvRenderListDescriptor* descriptors = Descriptors(config);
    for (uint32_t i = 0; i < config.listCount; ++i) {
        ListRecord& list = lists[i];
        list = ListRecord{};
        list.identifier = descriptors[i].identifier;
        list.modeFlags = descriptors[i].modeFlags;
        snprintf(list.name, sizeof list.name, "%s", descriptors[i].name ? descriptors[i].name : "");
    }
    g_lists.lists = lists;
    g_lists.listCount = config.listCount;
    g_lists.classifier = config.classifier;
    return true;
}

void ClearRenderLists() {
    for (uint32_t i = 0; i < g_lists.listCount; ++i) {
        for (uint32_t s = g_lists.lists[i].sections.head; s; s = g_lists.sections.At(s).next) {
            DropSection(g_lists.sections.At(s));
        }
        g_lists.lists[i].sections = Chain{};
    }
    g_lists.geometries.Reset();
    g_lists.instances.Reset();
    g_lists.materials.Reset();
    g_lists.sections.Reset();
}

void TermRenderLists() {
    ClearRenderLists();
    g_lists = RenderLists{};
}

bool PostInstance(uint8_t* material, qvRenderInstance* instance, uint8_t* geometry, uint32_t kind,
                  const qvMathVec& localCentre, const void* extra) {
    ListRecord* list = ListFor(material);
    if (!list || !instance || !geometry) {
        return false;
    }
    const uint32_t sectionHandle = SectionOf(*list);
    if (!sectionHandle) {
        return false;
    }
    // Only a depth-sorted list reads the key.
    float key = 0.0f;
    if (list->modeFlags & (kRenderListSortNearFirst | kRenderListSortFarFirst)) {
        const qvMathVec world = qvMathMat44TransformPoint(localCentre, instance->matrix);
        key = qvMathMat44TransformPoint(world, qvRenderGetDrawState().view).z;
    }
    const uint32_t materialHandle = MaterialEntryOf(*list, g_lists.sections.At(sectionHandle), material, &key);
    const uint32_t geometryHandle = materialHandle ? GeometryEntryOf(materialHandle, geometry, kind, extra, true) : 0;
    return geometryHandle && NewInstanceEntry(geometryHandle, instance->matrix, kRenderDrawInstance, instance,
                                              instance, &instance->objects);
}

bool PostGeometry(uint8_t* material, const qvMathMatrix& matrix, uint8_t* geometry, uint32_t kind, uint32_t userValue,
                  const void* owner, const qvRenderObjectList* parameters) {
    ListRecord* list = ListFor(material);
    if (!list || !geometry) {
        return false;
    }
    const uint32_t sectionHandle = SectionOf(*list);
    const uint32_t materialHandle =
        sectionHandle ? MaterialEntryOf(*list, g_lists.sections.At(sectionHandle), material, nullptr) : 0;
    const uint32_t geometryHandle = materialHandle ? GeometryEntryOf(materialHandle, geometry, kind, nullptr, false) : 0;
    if (!geometryHandle || !NewInstanceEntry(geometryHandle, matrix, kRenderDrawGeometry, owner, nullptr, parameters)) {
        return false;
    }
    g_lists.geometries.At(geometryHandle).userValue = userValue;
    return true;
}

void DrawRenderLists() {
    qvRenderer& renderer = qvRenderGetRenderer();
    qvRenderDrawState& state = qvRenderGetDrawState();
    qvRenderHook* hook = g_lists.hook;
    if (hook) {
        hook->Call(0);
    }
    for (uint32_t i = 0; i < g_lists.listCount; ++i) {
        ListRecord& list = g_lists.lists[i];
        state.listId = list.identifier;
        for (uint32_t s = list.sections.head; s;) {
            Section& section = g_lists.sections.At(s);
            SortIfPending(section);
            state.contextKey = section.contextKey;
            for (uint32_t m = section.materials.head; m;) {
                const uint32_t next = g_lists.materials.At(m).next;
                DrawMaterialEntry(renderer, g_lists.materials.At(m));
                g_lists.materials.Give(m);
                m = next;
            }
            const uint32_t next = section.next;
            g_lists.sections.Give(s);
            s = next;
        }
        list.sections = Chain{};
    }
    state.listEntry = nullptr;
    state.contextKey = nullptr;
    if (hook) {
        hook->Second(0);
    }
}

void qvRenderSetListsHook(qvRenderHook* hook) { g_lists.hook = hook; }
qvRenderHook* qvRenderGetListsHook() { return g_lists.hook; }

void qvRenderListClassify(uint8_t* material) {
    const qvRenderListConfig& config = qvRenderGetLibrary().config.renderLists;
    if (material && config.classifier) {
        const uint16_t id = config.classifier(material);
        material[0] = static_cast<uint8_t>(id);
        material[1] = static_cast<uint8_t>(id >> 8);
    }
}

uint8_t* qvRenderDefaultMaterial() { return g_defaultMaterial ? g_defaultMaterial : g_builtInMaterial; }
void qvRenderSetDefaultMaterial(uint8_t* material) { g_defaultMaterial = material; }

qvRenderListUse qvRenderListsInUse() {
    return qvRenderListUse{g_lists.sections.used, g_lists.materials.used, g_lists.geometries.used,
                           g_lists.instances.used};
}

uint32_t qvRenderListsPostRoom(const uint8_t* sortRecord) {
    if (!sortRecord || ListOf(sortRecord) >= g_lists.listCount) {
        return 0;
    }
    const auto freeOf = [](const auto& pool) { return pool.capacity - pool.used; };
    uint32_t room = std::min(freeOf(g_lists.geometries), freeOf(g_lists.instances));
    if (g_lists.lists[ListOf(sortRecord)].modeFlags & kRenderListPostOrder) {
        room = std::min(room, freeOf(g_lists.materials));
    }
    return room;
}

int32_t qvRenderListCount() { return static_cast<int32_t>(g_lists.listCount); }

const char* qvRenderListName(int32_t identifier) {
    return identifier >= 0 && static_cast<uint32_t>(identifier) < g_lists.listCount ? g_lists.lists[identifier].name
                                                                                    : "";
}
