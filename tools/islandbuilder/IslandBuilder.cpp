// The island's banks: terrain maps sampled from the one height function, the road surface meshes and
// tree placements of each land sector, the area and world terrain, the common and level banks, and the
// car's vehicle banks.

#include "islandbuilder/IslandBuilder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "heightmapbank/HeightmapBankWriter.h"
#include "physpackwriter/VehiclePackageWriter.h"
#include "physpackwriter/WorldPackageWriter.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderHash.h"
#include "resimagebuilder/ObjectBankWriter.h"
#include "resimagebuilder/TextureImageWriter.h"
#include "roadwriter/RoadNetworkWriter.h"
#include "vehicledatawriter/TyreRecordWriter.h"
#include "vehiclebankwriter/CarColorsBankWriter.h"
#include "vehiclebankwriter/CommonCarBankWriter.h"
#include "vehiclebankwriter/VehicleBankWriter.h"
#include "worldbankwriter/WorldBankWriter.h"

namespace {

constexpr float kSector = 768.0f;
constexpr float kSectorHalf = 384.0f;
constexpr int32_t kSectorsPerArea = 8;
constexpr int32_t kAreaColumns = 11;
constexpr int32_t kAreaRows = 9;
constexpr float kSampleSeatBelowRoof = 1.0f;  // the driver's seat below the sample car's roof
constexpr uint32_t kSampleHelmetColour = 0xFF303038u;  // the rider's helmet, dark grey
constexpr uint32_t kCells = 256;         // cells of a heightmap a side (16 tiles of 16)
constexpr uint32_t kGroundStep = 4;      // the ground mesh keeps every fourth sample
constexpr float kSectorCell = 3.0f;
constexpr float kAreaCell = 24.0f;
constexpr float kWorldCell = 384.0f;  // a world-level tile of 16 cells is an area: the areas cover it tile by tile
constexpr float kPlacementFloor = -10.0f;  // the placement heights' quantisation range
constexpr float kPlacementCeiling = 90.0f;
constexpr int32_t kTileCellsPerSide = 18;  // the placement cells: 16 x 16 tiles and a border

struct Context {
    const IslandSources& src;
    const IslandTerrain& terrain;
    std::string root;
    std::vector<IslandFile>* files;
    std::string* error;
    std::vector<IslandImage>* images = nullptr;  // set: kept in memory, nothing written
};

// The game keys its names with the summed form of the hash (its render configuration sets the switch):
// the island's keys are made the same way, and the switch is put back afterwards.
class GameNameKeys {
public:
    GameNameKeys() : saved(qvRenderGetLibrary().config.nameHash) { qvRenderGetLibrary().config.nameHash = true; }
    ~GameNameKeys() { qvRenderGetLibrary().config.nameHash = saved; }
    GameNameKeys(const GameNameKeys&) = delete;
    GameNameKeys& operator=(const GameNameKeys&) = delete;

private:
    bool saved;
};

bool Fail(std::string* error, const std::string& reason) {
    if (error) {
        *error = reason;
    }
    return false;
}

uint32_t Hash(uint32_t a, uint32_t b, uint32_t seed) {
    uint32_t h = seed * 0x9E3779B1u ^ a * 0x85EBCA77u ^ b * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

float Unit(uint32_t h) { return static_cast<float>(h >> 8) / 16777216.0f; }

uint32_t Argb(const uint8_t rgb[3], int32_t shade = 0, uint8_t alpha = 255) {
    const auto c = [shade](uint8_t v) { return static_cast<uint32_t>(std::clamp(static_cast<int32_t>(v) + shade, 0, 255)); };
    return static_cast<uint32_t>(alpha) << 24 | c(rgb[0]) << 16 | c(rgb[1]) << 8 | c(rgb[2]);
}

// Writes a file only when its bytes differ from what is there, so that unchanged files keep their time.
bool Emit(Context& c, const std::string& relative, const ByteBuffer& bytes) {
    if (c.images) {
        c.images->push_back({relative, bytes});
        return true;
    }
    const std::filesystem::path path = std::filesystem::path(c.root) / relative;
    std::error_code code;
    std::filesystem::create_directories(path.parent_path(), code);
    ByteBuffer old;
    const bool same = std::filesystem::exists(path, code) && ReadFileBytes(path.string(), old) && old == bytes;
    if (!same && !WriteFileBytes(path.string(), bytes)) {
        return Fail(c.error, "cannot write " + path.string());
    }
    if (c.files) {
        c.files->push_back({relative, bytes.size(), !same});
    }
    return true;
}

std::string Slashes(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// ---- terrain maps ----

// The samples of a heightmap of 257 x 257 points from its origin, and the road distance at each.
struct Grid {
    float x0 = 0.0f, z0 = 0.0f, cell = 1.0f;
    std::vector<float> heights;
    std::vector<float> roads;
    float At(const std::vector<float>& v, int32_t col, int32_t row) const {
        col = std::clamp(col, 0, static_cast<int32_t>(kCells));
        row = std::clamp(row, 0, static_cast<int32_t>(kCells));
        return v[static_cast<size_t>(row) * (kCells + 1) + static_cast<size_t>(col)];
    }
};

// An area grid's sample within a cell of a road's flat corridor lies no higher than the road: drawn
// from eight times fewer samples than a sector's, the rise of the embankments would otherwise lift the
// area's ground over the road where both show (a ground-coloured band across the road in the distance).
float AreaHeightNearRoads(const IslandSources& s, float height, float roadDistance, float cell) {
    return cell == kAreaCell && roadDistance < s.corridorHalf + cell ? std::min(height, s.roadLevel) : height;
}

Grid SampleGrid(const IslandSources& s, const IslandTerrain& terrain, float x0, float z0, float cell) {
    Grid g;
    g.x0 = x0;
    g.z0 = z0;
    g.cell = cell;
    g.heights.resize((kCells + 1) * (kCells + 1));
    g.roads.resize(g.heights.size());
    for (uint32_t row = 0; row <= kCells; ++row) {
        for (uint32_t col = 0; col <= kCells; ++col) {
            const float x = x0 + static_cast<float>(col) * cell;
            const float z = z0 + static_cast<float>(row) * cell;
            const size_t i = static_cast<size_t>(row) * (kCells + 1) + col;
            g.roads[i] = terrain.RoadDistance(x, z);
            g.heights[i] = AreaHeightNearRoads(s, terrain.HeightAt(x, z, g.roads[i]), g.roads[i], cell);
        }
    }
    return g;
}

float RoadHalfWidth(const IslandSources& s) {
    float widest = 0.0f;
    for (const IslandSources::Profile& p : s.profiles) {
        for (size_t i = 0; i + 2 < p.items.size(); i += 3) {
            widest = std::max(widest, std::fabs(p.items[i]));
        }
    }
    return widest;
}

// The ground's kind at a point (0 sea, 1 sand, 2 grass, 3 rock, 4 asphalt): the road on land, sand on
// the shore band and just above the sea, rock high up or on steep ground, grass elsewhere.
int32_t GroundKind(const IslandSources& s, float height, float slope, float land, bool onRoad) {
    if (onRoad && land > 0.0f) {
        return 4;
    }
    if (land >= 1.0f) {
        return height >= s.rockHeight || slope >= s.rockSlope ? 3 : 2;
    }
    if (land > 0.0f || height > s.seaFloor + 0.5f) {
        return 1;
    }
    return 0;
}

// Colour, light and info maps of `size` texels a side over the grid; rows from the grid's south edge.
void TerrainMaps(const Context& c, const Grid& g, uint32_t size, std::vector<TexturePixels>& layers) {
    const IslandSources& s = c.src;
    TexturePixels colour{size, size, {}};
    TexturePixels light{size, size, {}};
    TexturePixels info{size, size, {}};
    const int32_t step = static_cast<int32_t>(kCells / size);
    const float roadHalf = RoadHalfWidth(s);
    float sun[3] = {s.sun[0], s.sun[1], s.sun[2]};
    const float sunLength = std::sqrt(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2]);
    for (float& v : sun) {
        v = sunLength > 0.0f ? v / sunLength : 0.0f;
    }
    for (uint32_t row = 0; row < size; ++row) {
        for (uint32_t col = 0; col < size; ++col) {
            const int32_t gc = static_cast<int32_t>(col) * step + step / 2;
            const int32_t gr = static_cast<int32_t>(row) * step + step / 2;
            const float h = g.At(g.heights, gc, gr);
            const float road = g.At(g.roads, gc, gr);
            const float x = g.x0 + static_cast<float>(gc) * g.cell;
            const float z = g.z0 + static_cast<float>(gr) * g.cell;
            const float land = c.terrain.LandFactor(x, z);
            // The slope under the texel: the height differences across a cell.
            const float dx = (g.At(g.heights, gc + 1, gr) - g.At(g.heights, gc - 1, gr)) / (2.0f * g.cell);
            const float dz = (g.At(g.heights, gc, gr + 1) - g.At(g.heights, gc, gr - 1)) / (2.0f * g.cell);
            const int32_t kind = GroundKind(s, h, std::sqrt(dx * dx + dz * dz), land, road <= roadHalf);
            const int32_t shade = static_cast<int32_t>(Unit(Hash(col, row, s.hillSeed)) * 12.0f) - 6;
            colour.argb.push_back(Argb(s.colours[kind], kind == 0 ? 0 : shade));
            // Light from the slope under the texel: the normal of the height differences across a cell.
            const float n = std::sqrt(dx * dx + 1.0f + dz * dz);
            const float lambert = std::max(0.0f, (-dx * sun[0] + sun[1] - dz * sun[2]) / n);
            const float lit = std::clamp(s.ambient + (1.0f - s.ambient) * lambert, 0.0f, 1.0f);
            const uint8_t l = static_cast<uint8_t>(std::lround(lit * 255.0f));
            const uint8_t grey[3] = {l, l, l};
            light.argb.push_back(Argb(grey));
            // Info: green 255 marks a surface, blue its type; the sea has none.
            const int32_t surface = kind == 4 ? s.surfaces[2] : (kind == 1 ? s.surfaces[0] : (kind >= 2 ? s.surfaces[1] : -1));
            info.argb.push_back(surface >= 0 ? 0xFF00FF00u | static_cast<uint32_t>(surface) : 0xFF000000u);
        }
    }
    TexturePixels detail{16, 16, {}};
    for (uint32_t i = 0; i < 256; ++i) {
        const uint8_t v = static_cast<uint8_t>(200 + (Hash(i, 7, s.hillSeed) & 55));
        const uint8_t rgb[3] = {v, v, v};
        detail.argb.push_back(Argb(rgb));
    }
    TexturePixels blank{4, 4, std::vector<uint32_t>(16, 0xFFFFFFFFu)};
    layers = {colour, light, detail, info, blank};
}

// The minimap's picture of a rectangle of the world: the ground's colours seen from above with the roads
// drawn at least a texel wide, rows from the rectangle's south edge (the map's texture window divides
// world positions by the rectangle's size).
TexturePixels MinimapPixels(const Context& c, float x0, float z0, float width, float depth, uint32_t size) {
    const IslandSources& s = c.src;
    const float texelX = width / static_cast<float>(size);
    const float texelZ = depth / static_cast<float>(size);
    const float texel = std::min(texelX, texelZ);
    const float roadHalf = std::max(RoadHalfWidth(s), std::max(texelX, texelZ) * 0.75f);  // no gap across a texel's corner
    TexturePixels p{size, size, {}};
    p.argb.reserve(static_cast<size_t>(size) * size);
    for (uint32_t row = 0; row < size; ++row) {
        for (uint32_t col = 0; col < size; ++col) {
            const float x = x0 + (static_cast<float>(col) + 0.5f) * texelX;
            const float z = z0 + (static_cast<float>(row) + 0.5f) * texelZ;
            const float land = c.terrain.LandFactor(x, z);
            const float road = land > 0.0f ? c.terrain.RoadDistance(x, z) : 1e9f;
            const float h = c.terrain.Height(x, z);
            const float dx = (c.terrain.Height(x + texel, z) - c.terrain.Height(x - texel, z)) / (2.0f * texel);
            const float dz = (c.terrain.Height(x, z + texel) - c.terrain.Height(x, z - texel)) / (2.0f * texel);
            const int32_t kind = GroundKind(s, h, std::sqrt(dx * dx + dz * dz), land, road <= roadHalf);
            p.argb.push_back(Argb(s.colours[kind]));
        }
    }
    return p;
}

// The "MINIMAP" texture entry of a rectangle of the world, under the given bank kind.
bool MinimapEntry(const Context& c, uint16_t kind, float x0, float z0, float width, float depth, uint32_t size,
                  std::vector<WorldBankEntry>& out) {
    TextureImageDesc desc;
    desc.key = qvRenderHashName(kIslandMinimapTexture);
    desc.format = 1;
    std::string why;
    const std::vector<uint8_t> image = TextureBuildImage({MinimapPixels(c, x0, z0, width, depth, size)}, desc, &why);
    if (image.empty()) {
        return Fail(c.error, std::string(kIslandMinimapTexture) + ": " + why);
    }
    out.push_back({kind, 3, std::string("Textures\\") + kIslandMinimapTexture + ".2DB",
                   ByteBuffer(image.begin(), image.end())});
    return true;
}

bool HeightmapEntries(const Context& c, const Grid& g, const char* placement, const std::string& name, uint32_t size,
                      std::vector<WorldBankEntry>& out) {
    HeightmapBankDesc desc;
    desc.placement = placement;
    desc.name = name;
    desc.tiles = 16;
    desc.cellsPerTile = 16;
    desc.cellSize = g.cell;
    desc.samples = g.heights;
    desc.groundStep = kGroundStep;
    TerrainMaps(c, g, size, desc.layers);
    desc.materialKind = 1;
    desc.materialLayers = static_cast<uint32_t>(desc.layers.size());
    std::vector<HeightmapEntry> entries;
    if (!HeightmapBankEntries(desc, name + "\\", entries, c.error)) {
        return false;
    }
    for (HeightmapEntry& e : entries) {
        out.push_back({kHeightmapBankKind, e.type, e.name, std::move(e.data)});
    }
    return true;
}

// ---- sectors ----

struct SectorCell {
    int32_t ax, az, sx, sz;
    float x0, z0;
};

std::vector<SectorCell> LandSectors(const IslandSources& s) {
    std::vector<SectorCell> cells;
    for (int32_t sz = s.sectors[1]; sz < s.sectors[1] + s.sectors[3]; ++sz) {
        for (int32_t sx = s.sectors[0]; sx < s.sectors[0] + s.sectors[2]; ++sx) {
            SectorCell cell{s.area[0], s.area[1], sx, sz, 0.0f, 0.0f};
            cell.x0 = static_cast<float>(s.area[0] * kSectorsPerArea + sx) * kSector + ((sz & 1) ? kSectorHalf : 0.0f);
            cell.z0 = static_cast<float>(s.area[1] * kSectorsPerArea + sz) * kSector;
            cells.push_back(cell);
        }
    }
    return cells;
}

// The road surface inside the sector: one quad per centre-line step whose middle lies in the square,
// in sector-local units. The wheels and the road sections take it; the drawn road is
// IslandRoadDisplayMesh over the same steps.
MeshDesc RoadSurface(const Context& c, const SectorCell& cell) {
    MeshDesc mesh;
    const std::vector<IslandVec2>& line = c.terrain.RoadLine();
    const float half = RoadHalfWidth(c.src);
    float along = 0.0f;
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        const IslandVec2 a = line[i];
        const IslandVec2 b = line[i + 1];
        const float dx = b.x - a.x;
        const float dz = b.z - a.z;
        const float length = std::sqrt(dx * dx + dz * dz);
        // Consecutive samples of two roads are far apart: no quad joins them.
        if (length <= 0.0f || length > 16.0f) {
            along = 0.0f;
            continue;
        }
        const float mx = (a.x + b.x) * 0.5f - cell.x0;
        const float mz = (a.z + b.z) * 0.5f - cell.z0;
        const float nextAlong = along + length;
        if (mx >= 0.0f && mx < kSector && mz >= 0.0f && mz < kSector) {
            // The right-hand side of the direction (-dz, dx).
            const float rx = -dz / length * half;
            const float rz = dx / length * half;
            const uint32_t first = static_cast<uint32_t>(mesh.positions.size() / 3);
            const float y = c.src.roadLevel + kIslandRoadLift;
            const IslandVec2 corners[4] = {{a.x - rx, a.z - rz}, {a.x + rx, a.z + rz}, {b.x - rx, b.z - rz}, {b.x + rx, b.z + rz}};
            for (int32_t k = 0; k < 4; ++k) {
                mesh.positions.insert(mesh.positions.end(), {corners[k].x - cell.x0, y, corners[k].z - cell.z0});
                mesh.texCoords.insert(mesh.texCoords.end(), {static_cast<float>(k & 1), (k < 2 ? along : nextAlong) / 10.0f});
            }
            mesh.indices.insert(mesh.indices.end(), {first, first + 2, first + 1, first + 1, first + 2, first + 3});
        }
        along = nextAlong;
    }
    return mesh;
}

// The area's coarse road network: one block per land sector holding road, named after its sector and
// placed at the sector's offset in the area, all in the scene tree "NETWORK". Nothing when no sector
// holds road; false when a mesh is not consistent.
bool AreaRoadBlocks(const Context& c, float areaX, float areaZ, std::vector<WorldBankEntry>& entries) {
    ObjectBankWriter objects;
    HierarchyDesc network;
    network.key = qvRenderHashName("NETWORK");
    for (const SectorCell& cell : LandSectors(c.src)) {
        const MeshDesc road = RoadSurface(c, cell);
        if (road.positions.empty()) {
            continue;
        }
        const std::string name = "Sector-" + std::to_string(cell.ax) + "-" + std::to_string(cell.az) + "-" +
                                 std::to_string(cell.sx) + "-" + std::to_string(cell.sz);
        ObjectDesc object;
        object.key = qvRenderHashName(("AREA-ROADS-" + name.substr(7)).c_str());
        object.centre[0] = kSectorHalf;
        object.centre[1] = c.src.roadLevel;
        object.centre[2] = kSectorHalf;
        object.radius = kSectorHalf * 1.4143f;
        object.meshes.push_back(IslandRoadDisplayMesh(c.src, c.terrain.RoadLine(), cell.x0, cell.z0, false));
        TemplateDesc templ;
        templ.key = qvRenderHashName(name.c_str());
        LevelDesc level;
        level.object = object.key;
        templ.levels.push_back(level);
        HierarchyElementDesc element;
        element.templateKey = templ.key;
        element.matrix[12] = cell.x0 - areaX;
        element.matrix[14] = cell.z0 - areaZ;
        network.elements.push_back(element);
        objects.AddObject(object);
        objects.AddTemplate(templ);
    }
    if (network.elements.empty()) {
        return true;
    }
    // The first block is the tree's root, the others its children.
    network.elements.front().descendants = static_cast<uint16_t>(network.elements.size() - 1);
    objects.AddHierarchy(network);
    const std::vector<uint8_t> image = objects.Build();
    if (image.empty()) {
        return false;
    }
    entries.push_back({5, 0, "NETWORK\\AREA-ROADS.2DO", ByteBuffer(image.begin(), image.end())});
    return true;
}

// Trees on a jittered lattice over the whole island, kept off the roads, the shore and the water.
PlacementGroupSpec ScatterTrees(const Context& c, const SectorCell& cell) {
    const IslandSources& s = c.src;
    PlacementGroupSpec group;
    group.key = qvRenderHashName(s.treeName.c_str());
    group.mode = 1;
    const float spacing = s.scatterSpacing;
    const int32_t i0 = static_cast<int32_t>(std::floor(cell.x0 / spacing)) - 1;
    const int32_t j0 = static_cast<int32_t>(std::floor(cell.z0 / spacing)) - 1;
    const int32_t n = static_cast<int32_t>(kSector / spacing) + 3;
    for (int32_t j = j0; j < j0 + n; ++j) {
        for (int32_t i = i0; i < i0 + n; ++i) {
            if (static_cast<int32_t>(group.instances.size()) >= s.scatterMost) {
                return group;
            }
            const uint32_t h = Hash(static_cast<uint32_t>(i), static_cast<uint32_t>(j), s.scatterSeed);
            const float x = (static_cast<float>(i) + 0.15f + 0.7f * Unit(h)) * spacing;
            const float z = (static_cast<float>(j) + 0.15f + 0.7f * Unit(h * 2654435761u)) * spacing;
            const float lx = x - cell.x0;
            const float lz = z - cell.z0;
            if (lx < 0.0f || lx >= kSector || lz < 0.0f || lz >= kSector || c.terrain.LandFactor(x, z) < 1.0f ||
                c.terrain.RoadDistance(x, z) < s.scatterClearance) {
                continue;
            }
            const float y = c.terrain.Height(x, z);
            if (y < s.scatterLowest) {
                continue;
            }
            PlacementInstanceSpec tree;
            tree.x = lx;
            tree.y = y;
            tree.z = lz;
            const float scale = s.scatterScale[0] + (s.scatterScale[1] - s.scatterScale[0]) * Unit(h * 40503u);
            tree.scaleX = tree.scaleY = tree.scaleZ = scale;
            tree.angleY = 6.2831853f * Unit(h * 69069u);
            const int32_t col = static_cast<int32_t>(lx / 48.0f);
            const int32_t row = static_cast<int32_t>(lz / 48.0f);
            tree.cell = static_cast<uint16_t>((row + 1) * kTileCellsPerSide + col + 1);
            group.instances.push_back(tree);
        }
    }
    return group;
}

// ---- the barrier ----

// The library's barrier closes the spur past its dead end: its post on the spur's west edge, its boom
// across the spur, placed by an entry named after the mechanism.
constexpr float kBarrierBeyondEnd = 3.0f;

bool BarrierSite(const IslandSources& s, float& x, float& z) {
    for (const IslandSources::Junction& j : s.junctions) {
        if (j.exits.size() == 1) {  // a dead end
            x = j.at.x - kBarrierPostHalf[0] - kBarrierBoomHalf[0];
            z = j.at.z + kBarrierBeyondEnd;
            return true;
        }
    }
    return false;
}

// The sector's barrier placements: one instance in the sector that holds the site, none elsewhere.
PlacementGroupSpec BarrierPlacement(const Context& c, const SectorCell& cell) {
    PlacementGroupSpec group;
    group.key = qvRenderHashName(kBarrierName);
    group.mode = 1;
    float x = 0.0f, z = 0.0f;
    if (!BarrierSite(c.src, x, z)) {
        return group;
    }
    const float lx = x - cell.x0;
    const float lz = z - cell.z0;
    if (lx < 0.0f || lx >= kSector || lz < 0.0f || lz >= kSector) {
        return group;
    }
    PlacementInstanceSpec barrier;
    barrier.x = lx;
    barrier.y = c.terrain.Height(x, z);
    barrier.z = lz;
    const int32_t col = static_cast<int32_t>(lx / 48.0f);
    const int32_t row = static_cast<int32_t>(lz / 48.0f);
    barrier.cell = static_cast<uint16_t>((row + 1) * kTileCellsPerSide + col + 1);
    group.instances.push_back(barrier);
    return group;
}

// The barrier's model: the post and the boom of the library's definition, red and white.
MeshDesc BarrierMesh();

bool WriteSector(Context& c, const SectorCell& cell, const std::string& folder) {
    const std::string name = SectorBankName(cell.ax, cell.az, cell.sx, cell.sz);
    std::vector<WorldBankEntry> entries;
    const Grid grid = SampleGrid(c.src, c.terrain, cell.x0, cell.z0, kSectorCell);
    const std::string mapName = "HM-S-" + std::to_string(cell.ax) + "-" + std::to_string(cell.az) + "-" +
                                std::to_string(cell.sx) + "-" + std::to_string(cell.sz);
    if (!HeightmapEntries(c, grid, "SECTOR HEIGHTMAP", mapName, c.src.mapSizes[0], entries)) {
        return false;
    }
    const MeshDesc road = RoadSurface(c, cell);
    if (!road.positions.empty()) {
        const std::string roadName = "ROADS-" + mapName.substr(5);
        ObjectDesc object;
        object.key = qvRenderHashName(roadName.c_str());
        object.centre[0] = kSectorHalf;
        object.centre[1] = c.src.roadLevel;
        object.centre[2] = kSectorHalf;
        object.radius = kSectorHalf * 1.4143f;
        object.meshes.push_back(IslandRoadDisplayMesh(c.src, c.terrain.RoadLine(), cell.x0, cell.z0, true));
        TemplateDesc templ;
        templ.key = object.key;
        LevelDesc level;
        level.object = object.key;
        templ.levels.push_back(level);
        HierarchyDesc network;
        network.key = qvRenderHashName("NETWORK");
        HierarchyElementDesc element;
        element.templateKey = templ.key;
        network.elements.push_back(element);
        ObjectBankWriter objects;
        objects.AddObject(object);
        objects.AddTemplate(templ);
        objects.AddHierarchy(network);
        const std::vector<uint8_t> image = objects.Build();
        if (image.empty()) {
            return Fail(c.error, name + ": the road surface is not consistent");
        }
        entries.push_back({5, 0, "NETWORK\\" + roadName + ".2DO", ByteBuffer(image.begin(), image.end())});
        std::string why;
        if (!IslandSectorCollision(c.src, cell.x0, cell.z0, road, entries, &why)) {
            return Fail(c.error, name + ": " + why);
        }
    }
    entries.push_back({10, 0, "Ambiance.esd", IslandZoneBlock(cell.x0, cell.z0, kSector, kIslandCountryside)});
    if (ByteBuffer actors = IslandSectorActors(c.src, c.terrain, cell.x0, cell.z0, kPlacementFloor, kPlacementCeiling);
        !actors.empty()) {
        entries.push_back({5, 14, "Actors.pmi", std::move(actors)});
    }
    const PlacementGroupSpec trees = ScatterTrees(c, cell);
    std::vector<PlacementGroupSpec> placed;
    for (const PlacementGroupSpec& group : {trees, BarrierPlacement(c, cell)}) {
        if (!group.instances.empty()) {
            placed.push_back(group);
        }
    }
    if (!placed.empty()) {
        entries.push_back({5, 10, "Placements.pmi", BuildPlacementImage(placed, kPlacementFloor, kPlacementCeiling)});
    }
    std::string why;
    if (!IslandTreeCollision(c.src, trees, entries, &why)) {
        return Fail(c.error, name + ": " + why);
    }
    ByteBuffer bank;
    if (!BuildWorldBank(entries, kWorldWriterSectorArena, bank, &why)) {
        return Fail(c.error, name + ": " + why);
    }
    return Emit(c, folder + Slashes(name) + ".bnk", bank);
}

// ---- common banks ----

TexturePixels NoiseTexture(const IslandSources::Texture& t, uint32_t size) {
    TexturePixels p{size, size, {}};
    for (uint32_t row = 0; row < size; ++row) {
        for (uint32_t col = 0; col < size; ++col) {
            // The same pattern at any size: the noise follows the full-size texel.
            const uint32_t scale = t.size / size;
            const int32_t shade = t.noise > 0 ? static_cast<int32_t>(Hash(col * scale, row * scale, t.seed) %
                                                                     static_cast<uint32_t>(2 * t.noise + 1)) - t.noise
                                              : 0;
            p.argb.push_back(Argb(t.rgb, shade));
        }
    }
    return p;
}

// A tree: a square trunk and a four-sided crown over it, coloured per vertex.
MeshDesc TreeMesh(const IslandSources& s) {
    MeshDesc mesh;
    const float r = s.tree[0], th = s.tree[1], cr = s.tree[2], ch = s.tree[3];
    const uint32_t trunk = Argb(s.treeColours[0]);
    const uint32_t crown = Argb(s.treeColours[1]);
    const float square[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int32_t level = 0; level < 2; ++level) {
        for (const auto& corner : square) {
            mesh.positions.insert(mesh.positions.end(), {corner[0] * r, level == 0 ? 0.0f : th, corner[1] * r});
            mesh.colours.push_back(trunk);
        }
    }
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t a = k, b = (k + 1) % 4;
        mesh.indices.insert(mesh.indices.end(), {a, b, a + 4, b, b + 4, a + 4});
    }
    const uint32_t base = 8;
    for (const auto& corner : square) {
        mesh.positions.insert(mesh.positions.end(), {corner[0] * cr, th * 0.8f, corner[1] * cr});
        mesh.colours.push_back(crown);
    }
    mesh.positions.insert(mesh.positions.end(), {0.0f, th + ch, 0.0f});
    mesh.colours.push_back(crown);
    for (uint32_t k = 0; k < 4; ++k) {
        mesh.indices.insert(mesh.indices.end(), {base + k, base + (k + 1) % 4, base + 4});
    }
    mesh.indices.insert(mesh.indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
    return mesh;
}

void Put32(ByteBuffer& t, uint32_t v) {
    t.insert(t.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                       static_cast<uint8_t>(v >> 24)});
}

// (18, 0): one 32-bit value per sector of the whole grid, area row, area column, sector row, sector.
ByteBuffer SectorValueTable(const IslandSources& s) {
    ByteBuffer t;
    for (int32_t az = 0; az < kAreaRows; ++az) {
        for (int32_t ax = 0; ax < kAreaColumns; ++ax) {
            for (int32_t sz = 0; sz < kSectorsPerArea; ++sz) {
                for (int32_t sx = 0; sx < kSectorsPerArea; ++sx) {
                    const IslandSources::SectorBlock* block = IslandSectorBlock(s, ax, az, sx, sz);
                    Put32(t, block ? static_cast<uint32_t>(block->value) : 0u);
                }
            }
        }
    }
    return t;
}

// (18, 1): the grid's shape, one list of district indices per area, then the names.
ByteBuffer DistrictTable(const IslandSources& s) {
    ByteBuffer t;
    const uint32_t lists = kAreaColumns * kAreaRows;
    const uint32_t perList = kSectorsPerArea * kSectorsPerArea;
    Put32(t, kAreaColumns);
    Put32(t, kSectorsPerArea);
    Put32(t, lists);
    Put32(t, perList);
    Put32(t, static_cast<uint32_t>(s.districts.size()));
    for (int32_t az = 0; az < kAreaRows; ++az) {
        for (int32_t ax = 0; ax < kAreaColumns; ++ax) {
            for (int32_t sz = 0; sz < kSectorsPerArea; ++sz) {
                for (int32_t sx = 0; sx < kSectorsPerArea; ++sx) {
                    const IslandSources::SectorBlock* block = IslandSectorBlock(s, ax, az, sx, sz);
                    Put32(t, block ? static_cast<uint32_t>(block->district) : 0u);
                }
            }
        }
    }
    for (const std::string& name : s.districts) {
        t.insert(t.end(), name.begin(), name.end());
        t.push_back(0);
    }
    return t;
}

BoundsSpec TreeBounds(const IslandSources& s) {
    BoundsSpec bounds;
    bounds.key = qvRenderHashName(s.treeName.c_str());
    bounds.extent[0] = s.tree[2];
    bounds.extent[1] = s.tree[1] + s.tree[3];
    bounds.extent[2] = s.tree[2];
    return bounds;
}

bool WriteCommon(Context& c, const std::string& folder, const std::vector<WorldBankEntry>& worldTerrain,
                 const std::vector<WorldBankEntry>& worldTerrainHalf) {
    const IslandSources& s = c.src;
    const uint64_t treeKey = qvRenderHashName(s.treeName.c_str());
    const MeshDesc tree = TreeMesh(s);
    ObjectDesc object;
    object.key = treeKey;
    object.centre[1] = (s.tree[1] + s.tree[3]) * 0.5f;
    object.radius = std::max(s.tree[2], (s.tree[1] + s.tree[3]) * 0.5f);
    object.meshes.push_back(tree);
    ObjectBankWriter objects;
    objects.AddObject(object);
    const std::vector<uint8_t> objectImage = objects.Build();
    const std::vector<uint8_t> geometryImage = BuildGeometryImage({tree});
    if (objectImage.empty() || geometryImage.empty()) {
        return Fail(c.error, "the tree model is not consistent");
    }
    const MeshDesc barrierMesh = BarrierMesh();
    ObjectDesc barrier;
    barrier.key = qvRenderHashName(kBarrierName);
    barrier.centre[0] = kBarrierPostHalf[0] + kBarrierBoomHalf[0];
    barrier.centre[1] = kBarrierHeight;
    barrier.radius = kBarrierBoomHalf[0] + kBarrierPostHalf[0] * 2.0f;
    barrier.meshes.push_back(barrierMesh);
    ObjectBankWriter barrierObjects;
    barrierObjects.AddObject(barrier);
    const std::vector<uint8_t> barrierImage = barrierObjects.Build();
    const std::vector<uint8_t> barrierGeometry = BuildGeometryImage({barrierMesh});
    if (barrierImage.empty() || barrierGeometry.empty()) {
        return Fail(c.error, "the barrier model is not consistent");
    }
    const BoundsSpec bounds = TreeBounds(s);
    for (int32_t half = 0; half < 2; ++half) {
        std::vector<WorldBankEntry> entries = half ? worldTerrainHalf : worldTerrain;
        for (const IslandSources::Texture& t : s.textures) {
            TextureImageDesc desc;
            desc.key = qvRenderHashName(t.name.c_str());
            desc.format = 1;
            std::string why;
            const std::vector<uint8_t> image = TextureBuildImage({NoiseTexture(t, half ? t.size / 2 : t.size)}, desc, &why);
            if (image.empty()) {
                return Fail(c.error, "texture " + t.name + ": " + why);
            }
            entries.push_back({14, 3, "Textures\\" + t.name + ".2DB", ByteBuffer(image.begin(), image.end())});
        }
        entries.push_back({14, 0, "Objects\\" + s.treeName + ".2DO", ByteBuffer(objectImage.begin(), objectImage.end())});
        entries.push_back({14, 1, "Objects\\" + s.treeName + ".2DG", ByteBuffer(geometryImage.begin(), geometryImage.end())});
        entries.push_back({14, 0, std::string("Objects\\") + kBarrierName + ".2DO",
                           ByteBuffer(barrierImage.begin(), barrierImage.end())});
        entries.push_back({14, 1, std::string("Objects\\") + kBarrierName + ".2DG",
                           ByteBuffer(barrierGeometry.begin(), barrierGeometry.end())});
        // The whole world's picture.
        const float worldWidth = static_cast<float>(kAreaColumns * kSectorsPerArea) * kSector;
        const float worldDepth = static_cast<float>(kAreaRows * kSectorsPerArea) * kSector;
        if (!MinimapEntry(c, 14, 0.0f, 0.0f, worldWidth, worldDepth,
                          half ? kIslandMinimapSize / 2 : kIslandMinimapSize, entries)) {
            return false;
        }
        entries.push_back({14, 22, "Bounds.pst", BuildBoundsTable({bounds})});
        entries.push_back({18, 0, "SectorValues.bin", SectorValueTable(s)});
        entries.push_back({18, 1, "Districts.bin", DistrictTable(s)});
        ByteBuffer bank;
        std::string why;
        if (!BuildWorldBank(entries, kWorldWriterNoArena, bank, &why)) {
            return Fail(c.error, "common bank: " + why);
        }
        if (!Emit(c, folder + (half ? "CommonWorldDiv2.bnk" : "CommonWorld.bnk"), bank)) {
            return false;
        }
    }
    return true;
}

// ---- the car ----

void AddBox(MeshDesc& mesh, const float half[3], const float centre[3], uint32_t colour) {
    const uint32_t first = static_cast<uint32_t>(mesh.positions.size() / 3);
    for (uint32_t k = 0; k < 8; ++k) {
        mesh.positions.insert(mesh.positions.end(), {centre[0] + ((k & 1) ? half[0] : -half[0]),
                                                     centre[1] + ((k & 2) ? half[1] : -half[1]),
                                                     centre[2] + ((k & 4) ? half[2] : -half[2])});
        mesh.colours.push_back(colour);
    }
    static const uint32_t kFaces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (const auto& f : kFaces) {
        mesh.indices.insert(mesh.indices.end(), {first + f[0], first + f[1], first + f[2], first + f[0], first + f[2], first + f[3]});
    }
}

MeshDesc BarrierMesh() {
    constexpr uint32_t kPostColour = 0xFF9A9A9A;
    constexpr uint32_t kBoomColour = 0xFFD02020;
    MeshDesc mesh;
    const float postCentre[3] = {0.0f, kBarrierPostHalf[1], 0.0f};
    AddBox(mesh, kBarrierPostHalf, postCentre, kPostColour);
    const float boomCentre[3] = {kBarrierPostHalf[0] + kBarrierBoomHalf[0], kBarrierHeight, 0.0f};
    AddBox(mesh, kBarrierBoomHalf, boomCentre, kBoomColour);
    return mesh;
}

// The sample car's look from its body boxes (the cabin on the second) and its wheels.
CarLook SampleCarLook(const IslandSources& s) {
    CarLook look;
    for (int32_t k = 0; k < 3; ++k) {
        look.bodyHalf[k] = s.bodyBoxes[0].half[k];
        look.bodyCentre[k] = s.bodyBoxes[0].centre[k];
        look.cabinHalf[k] = s.bodyBoxes[1].half[k];
        look.cabinCentre[k] = s.bodyBoxes[1].centre[k];
        for (int32_t w = 0; w < 4; ++w) {
            look.hubs[w][k] = s.wheels[static_cast<size_t>(w)].at[k];
        }
    }
    look.wheelRadius = s.wheelRadius;
    look.tyreWidth = s.tyreWidth;
    look.rimRadius = s.rimInches * 0.0127f;
    return look;
}

// The fall-back motorbike's body bank: the car's textures, collision and physics under a bike's nodes,
// its body in the car's first colour with its fork, swing arm and wheels.
VehicleBankSpec SampleBikeSpec(const VehicleBankSpec& car, const IslandSources& s) {
    VehicleBankSpec bike = car;
    bike.bike = true;
    bike.models.clear();
    bike.modelMaterials.clear();
    bike.look.reset();
    BikeLook look;
    if (!s.carColours.empty()) {
        look.body = Argb(s.carColours.front().data());
    }
    bike.bikeModels = BikeSolidMeshes(look);
    return bike;
}

// A traffic brand's vehicle from the island car: its boxes scaled (x across, y up, z along; a van's cabin
// stretched over the whole body), its lower box in one colour and the others in a second, with a light bar
// of the given lamp colours. Its bodies draw with the paint "PAINT": a white one takes its livery's colour
// whole, a police car's keeps its own colours. Traffic shows its low-detail body at every distance until
// it is damaged: both bodies have the whole shape, and it stands on the island car's wheels over its
// shadow. It tows nothing: a trailer's shadow plane would follow a trailer nobody sees.
struct SampleTrafficLook {
    std::array<float, 3> scale;
    bool vanCabin;
    std::array<uint8_t, 3> body;
    std::array<uint8_t, 3> cabin;
    std::vector<uint32_t> lamps;  // the red, green, blue and amber flares
};
ByteBuffer SampleTrafficBank(const VehicleBankSpec& car, const IslandSources& s, const SampleTrafficLook& look,
                             std::string* why) {
    TrafficBankSpec traffic;
    traffic.trailer = false;
    traffic.bodyMaterial = "PAINT";
    MeshDesc body;
    float roof = 0.0f;
    const IslandSources::Box& lower = s.bodyBoxes.front();
    const std::array<float, 3>& scale = look.scale;
    for (const IslandSources::Box& b : s.bodyBoxes) {
        float half[3] = {b.half[0] * scale[0], b.half[1] * scale[1], b.half[2] * scale[2]};
        float centre[3] = {b.centre[0], b.centre[1], b.centre[2]};
        if (look.vanCabin && &b != &lower) {
            half[2] = lower.half[2] * scale[2];
            centre[2] = lower.centre[2];
        }
        AddBox(body, half, centre, Argb((&b == &lower ? look.body : look.cabin).data()));
        roof = std::max(roof, centre[1] + half[1]);
    }
    traffic.models = {body, body};
    traffic.shadow = CarLookShadow(*car.look);
    // Its wheels are dark blocks of the tyre's size: the model's images must fit a shared block.
    const float wheelHalf[3] = {car.look->tyreWidth * 0.5f, car.look->wheelRadius, car.look->wheelRadius};
    const float wheelCentre[3] = {0.0f, 0.0f, 0.0f};
    traffic.simpleWheel = CarLookBox(wheelHalf, wheelCentre, 0xFF202020u);
    traffic.lampColours = look.lamps;
    traffic.roofHeight = roof + 0.05f;
    traffic.modelRadius = car.modelRadius * std::max(scale[0], scale[2]);
    traffic.physicsInitialBlock = car.physicsInitialBlock;
    return BuildTrafficBank(traffic, why);
}

bool WriteCar(Context& c) {
    const IslandSources& s = c.src;
    VehicleBankSpec car;
    for (size_t i = 0; i < s.carColours.size(); ++i) {
        TexturePixels paint{8, 8, {}};
        for (uint32_t t = 0; t < 64; ++t) {
            paint.argb.push_back(Argb(s.carColours[i].data(), static_cast<int32_t>(t / 8) * 3 - 12));
        }
        const std::string name = "PAINT_" + std::to_string(i);
        TextureImageDesc desc;
        desc.key = qvRenderHashName(name.c_str());
        desc.format = 1;
        std::string why;
        const std::vector<uint8_t> image = TextureBuildImage({paint}, desc, &why);
        if (image.empty()) {
            return Fail(c.error, "car texture: " + why);
        }
        car.textures.push_back({name, ByteBuffer(image.begin(), image.end())});
    }
    // The body's look from its boxes and wheels: painted white (its colour is its paint's, over the
    // first colour's texture), its cabin and glass on the second box, its hubs where the physics holds
    // the wheels.
    car.look = SampleCarLook(s);
    car.modelRadius = std::sqrt(s.bodyBoxes[0].half[0] * s.bodyBoxes[0].half[0] +
                                s.bodyBoxes[0].half[2] * s.bodyBoxes[0].half[2]) + 0.5f;
    VehiclePackageSpec package;
    for (int32_t b = 0; b < 2; ++b) {
        for (int32_t k = 0; k < 3; ++k) {
            package.boxes[b].half[k] = s.bodyBoxes[static_cast<size_t>(b)].half[k];
            package.boxes[b].centre[k] = s.bodyBoxes[static_cast<size_t>(b)].centre[k];
        }
    }
    package.bodyMass = s.carMass;
    package.rimRadius = s.wheelRadius;
    package.rimMass = s.wheelMass;
    for (int32_t w = 0; w < 4; ++w) {
        package.rimNames[w] = s.wheels[static_cast<size_t>(w)].name.c_str();
        for (int32_t k = 0; k < 3; ++k) {
            package.rimPositions[w][k] = s.wheels[static_cast<size_t>(w)].at[k] + package.bodyPosition[k];
        }
    }
    const PhysBytes collision = WriteVehiclePackage(package);
    car.collision.assign(collision.begin(), collision.end());
    car.torquePoints = s.torque;
    car.physicsInitialBlock.assign(s.cipherBlock, s.cipherBlock + sizeof s.cipherBlock);
    std::string why;
    const ByteBuffer bank = BuildMinimalBodyBank(car, &why);
    if (bank.empty()) {
        return Fail(c.error, "car bank: " + why);
    }
    // The cockpit inside the cabin: its needles and screen (0.8 up in a generated cockpit) at the
    // cabin's middle height, below the roof.
    InteriorBankSpec cockpit;
    cockpit.cockpitLift = s.bodyBoxes[1].centre[1] - 0.8f;
    // The driver's seat low enough for a seated figure (about 0.94 m from the seat to the top of its
    // helmet) to sit under the cabin's roof.
    const float roof = s.bodyBoxes[1].centre[1] + s.bodyBoxes[1].half[1];
    const float seat = kInteriorDriverSeatHeight + cockpit.cockpitLift;
    cockpit.seatDrop = std::max(0.0f, seat - (roof - kSampleSeatBelowRoof));
    cockpit.solid = true;
    const ByteBuffer interior = BuildInteriorBank(cockpit, &why);
    const ByteBuffer rim = BuildLookRimBank(*car.look, &why);
    if (interior.empty() || rim.empty()) {
        return Fail(c.error, "car part banks: " + why);
    }
    // The fall-back motorbike (666): its body, rider view and default rims.
    const ByteBuffer bike = BuildMinimalBodyBank(SampleBikeSpec(car, s), &why);
    InteriorBankSpec riderView;
    riderView.bike = true;
    const ByteBuffer bikeInterior = BuildInteriorBank(riderView, &why);
    if (bike.empty() || bikeInterior.empty()) {
        return Fail(c.error, "bike banks: " + why);
    }
    // The traffic brand's vehicles: the SUV, a taller body, and the van, a long box of a body under a
    // cabin as long and as high as a van's, both white under their liveries; the police car, the island
    // car's shape in white under a dark blue cabin, its light bar blue and red.
    const std::vector<uint32_t> lamps = {0xFFFF2020u, 0xFFFF6060u, 0xFF2040FFu, 0xFF6080FFu};
    const std::vector<uint32_t> policeLamps = {0xFF2040FFu, 0xFFFF2020u, 0xFF2040FFu, 0xFFFF2020u};
    const ByteBuffer trafficBank =
        SampleTrafficBank(car, s, {{1.0f, 1.3f, 1.0f}, false, {255, 255, 255}, {255, 255, 255}, lamps}, &why);
    const ByteBuffer vanBank =
        SampleTrafficBank(car, s, {{1.05f, 1.2f, 1.15f}, true, {255, 255, 255}, {255, 255, 255}, lamps}, &why);
    const ByteBuffer policeBank =
        SampleTrafficBank(car, s, {{1.0f, 1.0f, 1.0f}, false, {235, 235, 240}, {20, 30, 90}, policeLamps}, &why);
    if (trafficBank.empty() || vanBank.empty() || policeBank.empty()) {
        return Fail(c.error, "traffic bank: " + why);
    }
    return Emit(c, "Vehicules/Traffic/SUV1.bnk", trafficBank) && Emit(c, "Vehicules/Traffic/TR_Van.bnk", vanBank) &&
           Emit(c, "Vehicules/Traffic/TR_Police.bnk", policeBank) &&
           Emit(c, "Vehicules/" + s.carBank + ".bnk", bank) &&
           Emit(c, "Vehicules/" + s.carBank + "_I.bnk", interior) &&
           Emit(c, "Vehicules/rim/" + s.rimFolder + "/" + s.rimName + ".bnk", rim) &&
           Emit(c, "Vehicules/Default_Bike.bnk", bike) && Emit(c, "Vehicules/Default_Bike_I.bnk", bikeInterior) &&
           Emit(c, "Vehicules/rim/Vantor/Strale_F_01.bnk", rim) && Emit(c, "Vehicules/rim/Vantor/Strale_R_01.bnk", rim);
}

// The tyre bank the car's wheels read their tyre models from: the sample tyres.
bool WriteTyres(Context& c) {
    ByteBuffer bank;
    std::string why;
    if (!BuildTyreBank(SampleTyres(), bank, &why)) {
        return Fail(c.error, "tyre bank: " + why);
    }
    return Emit(c, kIslandTyreBank, bank);
}

// The mechanism library the sectors place from: the breakable barrier.
bool WriteMechanismLibrary(Context& c) {
    const PhysBytes library = MechanismLibraryPackage();
    return Emit(c, kIslandMechanismLibrary, library);
}

// Traffic liveries "TR_01".."TR_11": paints whose body colour (parameter 213, opaque) tints a traffic
// car's white paint whole; eleven hues around the colour wheel, every other one darker.
constexpr int32_t kSampleLiveryCount = 11;
CarColorDesc SampleLivery(int32_t n) {
    const float hue = static_cast<float>(n - 1) / static_cast<float>(kSampleLiveryCount) * 6.0f;
    const float value = n % 2 ? 0.9f : 0.6f;
    std::array<float, 3> rgb{};
    for (int32_t k = 0; k < 3; ++k) {
        // The distance of the hue from this channel's peak (red 0, green 2, blue 4) around the wheel.
        const float d = std::fabs(std::fmod(hue - 2.0f * static_cast<float>(k) + 9.0f, 6.0f) - 3.0f);
        rgb[static_cast<size_t>(k)] = value * (0.15f + 0.85f * std::clamp(2.0f - d, 0.0f, 1.0f));
    }
    char name[8];
    std::snprintf(name, sizeof name, "TR_%02d", n);
    CarColorDesc livery;
    livery.name = name;
    livery.first.family = 0xB39C35015789E65Cull;
    livery.first.colours = {{{rgb[0] * 0.8f, rgb[1] * 0.8f, rgb[2] * 0.8f, 1}, {rgb[0], rgb[1], rgb[2], 1},
                             {0.3f, 0.3f, 0.3f, 1}}};
    livery.first.parameters = {{213, {rgb[0], rgb[1], rgb[2], 1}}, {62, {0.3f, 0.6f, 0, 0}}};
    livery.second = livery.first;
    livery.second.family = 0xCAB12190A00D5C4Eull;
    return livery;
}

// The colours library the island car's colour rows name: a paint, a satin and a plain colour, each
// with its "_N" finish for the second shader families; then the traffic liveries.
std::vector<CarColorDesc> SampleCarColours() {
    CarColorDesc red;
    red.name = "RED";
    red.first.family = 0xB39C35015789E65Cull;
    red.first.colours = {{{0.55f, 0.08f, 0.07f, 1}, {0.69f, 0.13f, 0.11f, 1}, {0.3f, 0.3f, 0.3f, 1}}};
    red.first.parameters = {{213, {0.69f, 0.13f, 0.11f, 1}}, {62, {0.3f, 0.6f, 0, 0}}};
    red.second = red.first;
    red.second.family = 0xCAB12190A00D5C4Eull;
    CarColorDesc satin;
    satin.name = "SATIN";
    satin.first.family = 0x213157B8BC6C7363ull;
    satin.first.colours = {{{0.2f, 0.24f, 0.3f, 1}, {0.36f, 0.4f, 0.46f, 1}, {0.2f, 0.2f, 0.2f, 1}}};
    satin.first.parameters = {{122, {0.2f, 0.25f, 0.3f, 0}}, {123, {0.6f, 0.65f, 0.7f, 0}},
                              {124, {2.0f, 0, 0, 0}}, {216, {0.4f, 5.0f, 0, 0}}};
    satin.second = satin.first;
    satin.second.family = 0x222157B8BC6C7222ull;
    CarColorDesc white;
    white.name = "WHITE";
    white.first.family = 0x183157B81C6C7357ull;
    white.first.colours = {{{0.8f, 0.8f, 0.78f, 1}, {0.86f, 0.86f, 0.84f, 1}, {0.25f, 0.25f, 0.25f, 1}}};
    white.first.parameters = {{122, {0.86f, 0.86f, 0.84f, 0}}, {62, {0.2f, 0.5f, 0, 0}}};
    white.second = white.first;
    white.second.family = 0xC288DFC455AE5EF8ull;
    std::vector<CarColorDesc> colours = {red, satin, white};
    for (int32_t n = 1; n <= kSampleLiveryCount; ++n) {
        colours.push_back(SampleLivery(n));
    }
    return colours;
}

// The colours bank and the common car bank: the static reflection maps and the switch textures.
bool WriteCarLibraries(Context& c) {
    ByteBuffer colours;
    std::string why;
    if (!BuildCarColorsBank(SampleCarColours(), colours, &why)) {
        return Fail(c.error, "colors.bnk: " + why);
    }
    CommonCarBankDesc common;
    const struct {
        const char* name;
        uint32_t argb;
        bool cube;
    } textures[] = {{"CUBEMAP", 0xFF8CA8C8u, true},  {"CUBEMAPB", 0xFF506070u, true}, {"SWITCH1", 0xFF30C030u, false},
                    {"SWITCH2", 0xFFC0C030u, false}, {"SWITCH3", 0xFFC03030u, false}};
    for (const auto& t : textures) {
        ByteBuffer image = CommonCarTexture(t.name, t.argb, t.cube, &why);
        if (image.empty()) {
            return Fail(c.error, std::string("common car texture ") + t.name + ": " + why);
        }
        common.textures.push_back({t.name, image});
    }
    if (!AddCommonCarHelmet(common, kSampleHelmetColour, &why)) {
        return Fail(c.error, "common car helmet: " + why);
    }
    ByteBuffer bank;
    if (!BuildCommonCarBank(common, bank, &why)) {
        return Fail(c.error, "common_Car.bnk: " + why);
    }
    return Emit(c, "Vehicules/colors.bnk", colours) && Emit(c, "Vehicules/common_Car.bnk", bank);
}

}  // namespace

namespace {

// The kinds of place the ambiance knows, and the birds' bank of the details.
bool WriteLife(Context& c) {
    const ByteBuffer common = IslandAmbianceCommon(c.error);
    if (common.empty()) {
        return false;
    }
    const ByteBuffer birds = IslandBirdsBank(c.error);
    if (birds.empty()) {
        return false;
    }
    return Emit(c, "Sound/Ambiance/common.xmb", common) && Emit(c, "Details/Birds.bnk", birds);
}

bool Build(const std::string& sourceFolder, const std::string& dataRoot, std::vector<IslandFile>* files,
           std::vector<IslandImage>* images, std::string* error) {
    const GameNameKeys keys;
    if (files) {
        files->clear();
    }
    IslandSources sources;
    if (!ReadIslandSources(sourceFolder, sources, error)) {
        return false;
    }
    RoadNetworkDesc network;
    if (!IslandRoadNetwork(sources, network, error)) {
        return false;
    }
    RoadNetworkBlocks roads;
    if (!WriteRoadNetwork(network, roads, error)) {
        return false;
    }
    const IslandTerrain terrain(sources);
    Context c{sources, terrain, dataRoot, files, error, images};
    const std::string folder = "Level/" + sources.level + "/";

    // The world terrain, at full and half map size.
    const Grid world = SampleGrid(sources, terrain, 0.0f, 0.0f, kWorldCell);
    std::vector<WorldBankEntry> worldTerrain;
    std::vector<WorldBankEntry> worldTerrainHalf;
    if (!HeightmapEntries(c, world, "WORLD HEIGHTMAP", "HM-WORLD", sources.mapSizes[2], worldTerrain) ||
        !HeightmapEntries(c, world, "WORLD HEIGHTMAP", "HM-WORLD", sources.mapSizes[2] / 2, worldTerrainHalf) ||
        !WriteCommon(c, folder, worldTerrain, worldTerrainHalf)) {
        return false;
    }
    // The level bank: the world terrain and the road network.
    std::vector<WorldBankEntry> level = worldTerrain;
    level.push_back({12, 0, "Roads\\Network.rn0", roads.block0});
    level.push_back({12, 1, "Roads\\Network.rn1", roads.block1});
    ByteBuffer bank;
    std::string why;
    if (!BuildWorldBank(level, kWorldWriterNoArena, bank, &why)) {
        return Fail(error, "Isle.bnk: " + why);
    }
    if (!Emit(c, folder + "Isle.bnk", bank)) {
        return false;
    }
    IslandSpotFiles spots;
    if (!IslandSpots(sources, terrain, spots, error) || !Emit(c, folder + "IsleSpt.bnk", spots.spotBank)) {
        return false;
    }
    for (const auto& [name, spotBank] : spots.banks) {
        if (!Emit(c, folder + "Spots/" + name + ".bnk", spotBank)) {
            return false;
        }
    }
    if (!Emit(c, "Scenarics/Packs/pack_spots.bnk", spots.markerPack)) {
        return false;
    }
    ByteBuffer worldActors;
    ByteBuffer lifeSet;
    if (!IslandWorldPacks(worldActors, lifeSet, c.error) ||
        !Emit(c, "Scenarics/Missions/packs/worldactors.bnk", worldActors) ||
        !Emit(c, "Scenarics/Packs/worldlifeset.bnk", lifeSet)) {
        return false;
    }
    std::vector<std::pair<std::string, ByteBuffer>> scenarics;
    if (!IslandScenaricBanks(scenarics, c.error)) {
        return false;
    }
    for (const auto& [path, scenaric] : scenarics) {
        if (!Emit(c, path, scenaric)) {
            return false;
        }
    }
    if (!Emit(c, "FrontEnd/AllRes/SpotsScr.bnk", spots.spotsScreen)) {
        return false;
    }
    for (const auto& [name, picture] : spots.pictures) {
        if (!Emit(c, "FrontEnd/AllRes/MapScreens/Spots/" + name + ".bnk", picture)) {
            return false;
        }
    }
    // The land area.
    const float areaX = static_cast<float>(sources.area[0] * kSectorsPerArea) * kSector;
    const float areaZ = static_cast<float>(sources.area[1] * kSectorsPerArea) * kSector;
    std::vector<WorldBankEntry> area;
    const std::string areaName = AreaBankName(sources.area[0], sources.area[1]);
    if (!HeightmapEntries(c, SampleGrid(sources, terrain, areaX, areaZ, kAreaCell), "AREA HEIGHTMAP",
                          "HM-A-" + std::to_string(sources.area[0]) + "-" + std::to_string(sources.area[1]),
                          sources.mapSizes[1], area)) {
        return false;
    }
    if (!AreaRoadBlocks(c, areaX, areaZ, area)) {
        return Fail(error, areaName + ": the road blocks are not consistent");
    }
    const float areaSide = static_cast<float>(kSectorsPerArea) * kSector;
    if (!MinimapEntry(c, 5, areaX, areaZ, areaSide, areaSide, kIslandMinimapSize, area)) {
        return false;
    }
    if (!BuildWorldBank(area, kWorldWriterAreaArena, bank, &why)) {
        return Fail(error, areaName + ": " + why);
    }
    if (!Emit(c, folder + Slashes(areaName) + ".bnk", bank)) {
        return false;
    }
    for (const SectorCell& cell : LandSectors(sources)) {
        if (!WriteSector(c, cell, folder)) {
            return false;
        }
    }
    return WriteCar(c) && WriteTyres(c) && WriteCarLibraries(c) && WriteLife(c) &&
           WriteMechanismLibrary(c);
}

SectorCell CellOf(const IslandSources& s, int32_t sx, int32_t sz) {
    SectorCell cell{s.area[0], s.area[1], sx, sz, 0.0f, 0.0f};
    cell.x0 = static_cast<float>(s.area[0] * kSectorsPerArea + sx) * kSector + ((sz & 1) ? kSectorHalf : 0.0f);
    cell.z0 = static_cast<float>(s.area[1] * kSectorsPerArea + sz) * kSector;
    return cell;
}

}  // namespace

bool BuildIsland(const std::string& sourceFolder, const std::string& dataRoot, std::vector<IslandFile>* files,
                 std::string* error) {
    return Build(sourceFolder, dataRoot, files, nullptr, error);
}

bool BuildIslandImages(const std::string& sourceFolder, std::vector<IslandImage>& out, std::string* error) {
    out.clear();
    return Build(sourceFolder, "", nullptr, &out, error);
}

ByteBuffer IslandBoundsTable(const IslandSources& sources) {
    return BuildBoundsTable({TreeBounds(sources)});
}

ByteBuffer IslandPlacementImage(const IslandSources& sources, const IslandTerrain& terrain, int32_t sx, int32_t sz) {
    const Context c{sources, terrain, "", nullptr, nullptr};
    return BuildPlacementImage({ScatterTrees(c, CellOf(sources, sx, sz))}, kPlacementFloor, kPlacementCeiling);
}

bool IslandSectorHeightmapBank(const IslandSources& sources, const IslandTerrain& terrain, int32_t sx, int32_t sz,
                               ByteBuffer& out, std::string* error) {
    const Context c{sources, terrain, "", nullptr, error};
    const SectorCell cell = CellOf(sources, sx, sz);
    std::vector<WorldBankEntry> entries;
    const Grid grid = SampleGrid(sources, terrain, cell.x0, cell.z0, kSectorCell);
    return HeightmapEntries(c, grid, "SECTOR HEIGHTMAP", "HM-SEED", sources.mapSizes[0], entries) &&
           BuildWorldBank(entries, kWorldWriterSectorArena, out, error);
}
