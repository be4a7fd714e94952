// Resource images of materials, geometry and object banks: the image is attached and installed by the
// handle its kind and version name, on the null graphics device. Every chunk the walk reaches and the
// data of every entry of the handle's container lie inside the image; unloading ends and writes into
// no chunk header (a record's release keeps to the record's own fields), and leaves no device object
// and no registered object behind, whether the install succeeded or not.

#include <utility>
#include <vector>

#include "FuzzHarness.h"
#include "FuzzRender.h"
#include "qvRender/qvRender.h"
#include "resimagebuilder/MaterialImageWriter.h"
#include "resimagebuilder/ObjectBankWriter.h"
#include "resimagebuilder/ResImageBuilder.h"

namespace {

constexpr int32_t kFuzzEntries = 1024;  // container entries read per input

struct Bounds {
    const uint8_t* begin;
    const uint8_t* end;
    int chunks = 0;
};

// The 16-byte header of every chunk of an installed image, by its offset.
using ChunkHeaders = std::vector<std::pair<uint32_t, FuzzBytes>>;

ChunkHeaders HeadersOf(qvRenderResource& handle) {
    struct Walk {
        const uint8_t* root;
        ChunkHeaders headers;
    } walk{handle.Root(), {}};
    handle.ForEachChunk(
        [](const uint8_t* chunk, int32_t, void* context) {
            Walk& w = *static_cast<Walk*>(context);
            w.headers.emplace_back(static_cast<uint32_t>(chunk - w.root),
                                   FuzzBytes(chunk, chunk + kRenderChunkHeaderSize));
        },
        &walk);
    return walk.headers;
}

void CheckWalk(qvRenderResource& handle) {
    Bounds bounds{handle.Root(), handle.Root() + handle.ImageSize()};
    const bool walked = handle.ForEachChunk(
        [](const uint8_t* chunk, int32_t depth, void* context) {
            Bounds& b = *static_cast<Bounds*>(context);
            FUZZ_CHECK(chunk >= b.begin && chunk + kRenderChunkHeaderSize <= b.end && depth < kRenderMaxChunkDepth,
                       "a chunk at depth %d lies outside its image", depth);
            ++b.chunks;
        },
        &bounds);
    FUZZ_CHECK(walked, "an installed image cannot be walked");
    const int32_t count = handle.GetEntryCount();
    FUZZ_CHECK(count >= 0, "%d entries", count);
    for (int32_t i = 0; i < count && i < kFuzzEntries; ++i) {
        const uint8_t* entry = handle.GetEntryData(i);
        FUZZ_CHECK(!entry || (entry >= bounds.begin + kRenderRootHeaderSize + kRenderChunkHeaderSize &&
                              entry < bounds.end),
                   "the data of entry %d lies outside its image (at %td of %u)", i,
                   entry ? entry - bounds.begin : -1, handle.ImageSize());
    }
}

// Loads with the handle of the image's kind; answers whether the install succeeded, after the unload.
template <class Handle>
bool LoadAndUnload(Handle& handle, bool (*load)(Handle&, uint8_t*, uint32_t), void (*unload)(Handle&),
                   ResImageBuffer& buffer) {
    // Geometry of an older version loads without being installed: it stays as stored.
    const bool installed = load(handle, buffer.Data(), buffer.Size()) && handle.Installed();
    if (installed) {
        CheckWalk(handle);
    }
    uint8_t* root = handle.Root();
    const ChunkHeaders headers = root ? HeadersOf(handle) : ChunkHeaders{};
    unload(handle);
    FUZZ_CHECK(!handle.Installed(), "an unloaded image is still installed");
    for (const auto& [at, bytes] : headers) {
        FUZZ_CHECK(FuzzBytes(root + at, root + at + kRenderChunkHeaderSize) == bytes,
                   "unloading wrote into the header of the chunk at %u", at);
    }
    return installed;
}

void UnloadMaterials(qvRenderMaterialBank& handle) { handle.Unload(); }

// Object banks are linked to a material image naming one of the seed's materials before they go.
void LinkAndUnloadObjects(qvRenderObjectBank& handle) {
    if (handle.Installed()) {
        MaterialDesc paint;
        paint.key = 0x1111;
        paint.layers = {{{0x3333, 0}}};
        ResImageBuffer stored(MaterialBuildImage({paint}, nullptr));
        qvRenderMaterialBank materials;
        if (qvRenderResource::Load2DM(materials, stored.Data(), stored.Size())) {
            handle.LinkMaterials(materials);
        }
        materials.Unload();
    }
    qvRenderResource::UnloadObjects(handle);
}

}  // namespace

bool FuzzResImage(const uint8_t* data, size_t size) {
    if (size > kFuzzImageMax) {
        return false;
    }
    const FuzzRenderHoldings before = FuzzRenderNextInput();
    ResImageBuffer buffer(FuzzBytes(data, data + size));
    const uint32_t kind = size >= kRenderRootHeaderSize ? qvSysReadLE32(data + kRenderRootKind) : 0;
    const uint16_t major = size >= kRenderRootHeaderSize ? qvSysReadLE16(data + kRenderRootMajor) : 0;
    bool installed = false;
    if (kind == kRenderKindMaterials) {
        qvRenderMaterialBank handle;
        installed = LoadAndUnload(handle, &qvRenderResource::Load2DM, &UnloadMaterials, buffer);
    } else if (major == kRenderGeometryMajor) {
        qvRenderGeometryBank handle;
        installed = LoadAndUnload(handle, &qvRenderResource::LoadGeometry, &qvRenderResource::UnloadAndMark, buffer);
    } else {
        qvRenderObjectBank handle;
        installed = LoadAndUnload(handle, &qvRenderResource::LoadObjects, &LinkAndUnloadObjects, buffer);
    }
    FUZZ_CHECK(FuzzRenderNow() == before, "an unloaded image leaves device objects or registered objects");
    return installed;
}

void SeedResImage(FuzzSeeds& out) {
    MaterialDesc one;
    one.key = 0x1111;
    one.family = 0x2222;
    one.layers = {{{0x3333, 0}, {0x4444, 0x5555}}};
    one.parameters = {{7, 2, {1, 2, 3, 4}}};
    MaterialDesc list;
    list.key = 0x6666;
    list.kind = 1;
    list.layers = {{{0x7777, 0}}, {{0x8888, 0}}};
    const std::vector<uint8_t> materials = MaterialBuildImage({one, list}, nullptr);
    if (!materials.empty()) {
        out.push_back({"materials.2dm", materials});
    }

    MeshDesc triangle;
    triangle.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    triangle.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    triangle.texCoords = {0, 0, 1, 0, 0, 1};
    triangle.indices = {0, 1, 2};
    MeshDesc strip = triangle;
    strip.indices.clear();
    strip.colours = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    const std::vector<uint8_t> geometry = BuildGeometryImage({triangle, strip});
    if (!geometry.empty()) {
        out.push_back({"geometry.img", geometry});
    }

    ObjectBankWriter bank;
    ObjectDesc object;
    object.key = 0xABC;
    object.meshes = {triangle};
    bank.AddObject(object);
    HeightMapDesc map;
    map.key = 0xDEF;
    map.samples = {0, 1, 2, 3};
    map.tiles = {TileDesc{}};
    bank.AddHeightMap(map);
    TemplateDesc templ;
    templ.key = 0x123;
    templ.levels = {{0xABC, 10.0f, {}}};
    templ.materials = {0x1111, 0x2222};
    bank.AddTemplate(templ);
    HierarchyDesc hierarchy;
    hierarchy.key = 0x456;
    hierarchy.elements = {HierarchyElementDesc{0, 0x123, 0, {}}};
    bank.AddHierarchy(hierarchy);
    bank.AddMeshList({0xABC});
    const std::vector<uint8_t> objects = bank.Build();
    if (!objects.empty()) {
        out.push_back({"objects.img", objects});
    }
}
