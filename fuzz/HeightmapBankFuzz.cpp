// Heightmap banks: the image is opened as a bank and its kind-4 entries installed into a sector
// heightmap, then sampled, culled, its holes switched, collided as the physics terrain and uninstalled.
// A refused bank leaves the heightmap uninstalled with nothing placed; an installed one answers heights
// inside its square and leaves no device object or registered object behind once uninstalled.

#include <cstring>
#include <vector>

#include "FuzzHarness.h"
#include "FuzzRender.h"
#include "heightmapbank/HeightmapBankWriter.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvPhys/qvPhysTerrain.h"
#include "world/Heightmap.h"
#include "IslandSeeds.h"

namespace {

constexpr size_t kFuzzBankMax = 64u << 20;  // larger inputs are not worth the time

// Expects an installed map. Every position is derived from the grid the bank itself describes, so
// the probes follow whatever size the input declares.
void Exercise(Heightmap& map) {
    qvPhysTerrainGrid grid;
    FUZZ_CHECK(map.GetTerrainGrid(grid), "an installed heightmap has no grid");
    FUZZ_CHECK(map.main != nullptr, "installed without an instance");
    const float side = grid.cellSize * static_cast<float>(grid.cellsX);
    // Nine points run along the diagonal from (0, side) to (side, 0), both ends on the border. The
    // sample indices go from (-3, -2) at i = 0 to (53, 38) at i = 8, so the first pair lies before
    // the grid's start.
    for (int i = 0; i <= 8; ++i) {
        const float f = static_cast<float>(i) / 8.0f;
        const float h = map.GetHeight(qvMathVec{side * f, 0.0f, side * (1.0f - f), 1.0f});
        // Only a NaN differs from itself.
        FUZZ_CHECK(h == h, "a height is not a number");
        map.GetTerrainSample(i * 7 - 3, i * 5 - 2, i * 7 - 3, i * 5 - 2);
    }
    qvMathVec points[64];
    FUZZ_CHECK(map.GetHeights(points, 64, qvMathVec{0, 0, 0, 1}, qvMathVec{side, 0, side, 1}) <= 64,
               "more points than asked for");
    qvRenderCamera camera;
    camera.SetProjection(1.0f, 4.0f / 3.0f);
    camera.SetFromEyeTarget(qvMathVec{side * 0.5f, 60.0f, side * 0.5f, 1.0f}, qvMathVec{side, 40.0f, side * 0.5f, 1.0f});
    map.CullTiles(camera, 0);
    map.CullTiles(camera, 1);
    map.SetHolesVisible(true);
    map.SetHolesVisible(false);
    map.GetSurfaceType(side * 0.5f, side * 0.5f);
    map.SampleColour(0xC3, qvMathVec{side * 0.25f, 0, side * 0.75f, 1});
    map.SampleColour(0x83, qvMathVec{side, 0, side, 1});
    map.CopyMaterialToThird();

    qvPhysTerrainShape shape;
    shape.Init(&map, qvMathVec{0, -1000, 0, 1}, qvMathVec{side, 6000, side, 1}, 0);
    // The second sphere, centred at -5 on x and z with radius 0.5, lies wholly outside the square,
    // which starts at 0. With four floats to a sphere, planes[7] is its last one, and 1.5 there
    // counts as no contact.
    const RbHeightField::Sphere spheres[2] = {{{side * 0.3f, 20.0f, side * 0.6f}, 1.0f}, {{-5, 0, -5}, 0.5f}};
    float planes[8];
    shape.CollideSpheres(spheres, 2, 0.0f, planes);
    FUZZ_CHECK(planes[7] == 1.5f, "a sphere off the grid touched it");
    float fraction = 0.0f;
    RbVec3 normal;
    if (shape.CastRay(RbVec3{-10, 500, -10}, RbVec3{side + 10, -500, side + 10}, fraction, normal)) {
        FUZZ_CHECK(fraction >= 0.0f && fraction <= 1.0f, "a hit past the segment");
    }
    struct Count {
        int n = 0;
    } count;
    // The box is 12 units wide on x and z but two million tall, so the count depends on the grid
    // rather than on the terrain's height. The limit checked below is 800.
    shape.ProcessTriangles(RbVec3{0, -1.0e6f, 0}, RbVec3{12, 1.0e6f, 12},
                           [](const RbVec3*, int32_t, void* c) { ++static_cast<Count*>(c)->n; }, &count);
    FUZZ_CHECK(count.n <= 2 * 5 * 5 * 16, "more triangles than cells");
}

}  // namespace

bool FuzzHeightmapBank(const uint8_t* data, size_t size) {
    if (size == 0 || size > kFuzzBankMax) {
        return false;
    }
    const FuzzRenderHoldings before = FuzzRenderNextInput();
    // The bank works on this aligned copy, not on the caller's const data. With notOwned set,
    // freeing it stays with this function, which does so only after the bank is unloaded.
    uint8_t* image = static_cast<uint8_t*>(qvMemAllocAligned(size, 16));
    std::memcpy(image, data, size);
    bool installed = false;
    {
        GSBankFile bank;
        bank.data = image;
        bank.size = static_cast<uint32_t>(size);
        bank.notOwned = 1;
        if (bank.Open() == 0) {
            Heightmap map;
            installed = map.Install(bank, qvMathVec{}, 0.0f, 0.0f, 3.0f);
            if (installed) {
                Exercise(map);
            } else {
                FUZZ_CHECK(!map.IsInstalled() && map.main == nullptr, "a refused heightmap kept its instance");
            }
            // Runs after a refused install too, and before the bank is unloaded, so the map lets
            // go while the image is still there.
            map.Uninstall();
            FUZZ_CHECK(!map.IsInstalled() && map.main == nullptr, "an uninstalled heightmap kept its instance");
        }
        bank.Unload();
    }
    // Compared only once the map and the bank are both out of scope, so whatever their destructors
    // release is counted as well.
    FUZZ_CHECK(FuzzRenderNow() == before, "the heightmap left device or registered objects behind");
    qvMemFree(image);
    return installed;
}

void SeedHeightmapBank(FuzzSeeds& out) {
    // A description the writer refuses adds no seed, and the others are still tried.
    auto add = [&out](const char* name, const HeightmapBankDesc& desc) {
        ByteBuffer image;
        if (HeightmapBankBuild(desc, image, nullptr)) {
            out.push_back({name, image});
        }
    };
    // Also the base that the area and block seeds copy, so a change here alters all three.
    HeightmapBankDesc small;
    small.tiles = 2;
    small.cellsPerTile = 4;
    add("flat.bnk", small);
    HeightmapBankDesc sector;
    sector.samples = HeightmapSlope(sector, 5.0f, 0.05f);
    sector.holeTiles = {0, 17, 255};
    const TexturePixels texels{2, 2, {0xFF204080u, 0xFF11A007u, 0xFF808080u, 0xFF000000u}};
    sector.layers = {texels, texels, texels, texels, texels};
    add("sector.bnk", sector);
    HeightmapBankDesc area = small;
    area.placement = "AREA HEIGHTMAP";
    area.sampleFormat = kSamplesTenths;
    // The slope is made from the description itself, so its size and sample format are set before
    // this call.
    area.samples = HeightmapSlope(area, 12.0f, 0.5f);
    area.materialLayers = 4;
    area.layers = {texels};
    add("area.bnk", area);
    HeightmapBankDesc blocks = small;
    blocks.layerFormat = 23;  // DXT1 layers, read a texel at a time
    TexturePixels squares{8, 8, {}};
    // Columns 0 to 3 get one colour and 4 to 7 the other: i = 3 and i = 4 differ, and i = 8 starts
    // the next row with the first colour again. Each 4x4 DXT1 block therefore holds a single
    // colour.
    for (uint32_t i = 0; i < 64; ++i) {
        squares.argb.push_back(i % 8 < 4 ? 0xFF804020u : 0xFF00A018u);
    }
    blocks.layers = {squares, squares, squares, squares, squares};
    add("dxt1_layers.bnk", blocks);
    const IslandSources& island = IslandSeedSourcesRead();
    const IslandTerrain terrain(island);
    ByteBuffer islandSector;
    // The same sector that IslandSeedSector names, one past the first on x.
    if (IslandSectorHeightmapBank(island, terrain, island.sectors[0] + 1, island.sectors[1], islandSector, nullptr)) {
        out.push_back({"island_sector.bnk", islandSector});
    }
}
