/*
 * Turns one heightmap description into the bank entries that carry it, and can add them to a bank
 * or build a bank of just those entries. The description is checked first, then one height map is
 * filled in and handed to both the object bank and the ground mesh, so the two agree. Material and
 * textures follow; they are tied together only by hashed names derived from the description's
 * name. Building goes through adding, and adding goes through listing the entries, so the checks
 * hold for every way in.
 */
#include "heightmapbank/HeightmapBankWriter.h"

#include <algorithm>
#include <cmath>

#include "qvRender/qvRenderHash.h"
#include "resimagebuilder/MaterialImageWriter.h"

namespace {

// Returns false in every case, so a caller can store the reason and leave in one statement; a null
// error just drops the reason.
bool Fail(std::string* error, const std::string& reason) {
    if (error) {
        *error = reason;
    }
    return false;
}

// The errors of a tile's four coarser levels (a vertex every 2, 4, 8 and 16 cells): the largest height
// difference between a sample and the level's surface through its vertices, bilinear inside each of its
// cells. A level coarser than the tile keeps the error of the tile as one cell.
void TileErrors(const std::vector<float>& samples, uint32_t side, uint32_t cells, uint32_t tx, uint32_t tz,
                float errors[4]) {
    // Neighbouring tiles share their border samples: a tile starts at tx * cells but reads cells +
    // 1 samples along each side.
    const uint32_t x0 = tx * cells;
    const uint32_t z0 = tz * cells;
    auto at = [&](uint32_t x, uint32_t z) { return samples[static_cast<size_t>(z) * side + x]; };
    for (uint32_t level = 1; level <= 4; ++level) {
        uint32_t step = 1u << level;
        // Halves the step until it divides the tile evenly. With 4 cells, level 3 starts at 8 and
        // falls back to 4, so it repeats the error of level 2. The loop needs at least one cell;
        // zero would bring the step down to 0 and divide by it.
        while (step > cells || cells % step != 0) {
            step >>= 1;
        }
        float worst = 0.0f;
        for (uint32_t z = 0; z <= cells; ++z) {
            for (uint32_t x = 0; x <= cells; ++x) {
                // The clamp puts the tile's last sample into the last coarse cell instead of one
                // beyond the tile. With 16 cells and a step of 4, x = 16 gives cx = 12 and u = 1,
                // while x = 7 gives cx = 4 and u = 0.75.
                const uint32_t cx = std::min(x / step * step, cells - step);
                const uint32_t cz = std::min(z / step * step, cells - step);
                const float u = static_cast<float>(x - cx) / static_cast<float>(step);
                const float v = static_cast<float>(z - cz) / static_cast<float>(step);
                const float a = at(x0 + cx, z0 + cz) + (at(x0 + cx + step, z0 + cz) - at(x0 + cx, z0 + cz)) * u;
                const float b = at(x0 + cx, z0 + cz + step) +
                                (at(x0 + cx + step, z0 + cz + step) - at(x0 + cx, z0 + cz + step)) * u;
                // a and b are the surface heights on the cell's near and far edge along z, and v
                // blends between them. Samples that are themselves vertices of the level
                // contribute no real difference.
                worst = std::max(worst, std::fabs(at(x0 + x, z0 + z) - (a + (b - a) * v)));
            }
        }
        errors[level - 1] = worst;
    }
}

}  // namespace

// Sizes the grid from the description, so the result fits only a description with the same tiles
// and cells per tile. With base 10, slope 0.5 and cell size 3, column 4 holds 10 + 0.5 * 3 * 4 =
// 16 in every row.
std::vector<float> HeightmapSlope(const HeightmapBankDesc& desc, float base, float slope) {
    const uint32_t side = desc.tiles * desc.cellsPerTile + 1;
    std::vector<float> samples(static_cast<size_t>(side) * side);
    for (uint32_t row = 0; row < side; ++row) {
        for (uint32_t col = 0; col < side; ++col) {
            samples[static_cast<size_t>(row) * side + col] = base + slope * desc.cellSize * static_cast<float>(col);
        }
    }
    return samples;
}

bool HeightmapBankEntries(const HeightmapBankDesc& desc, const std::string& prefix, std::vector<HeightmapEntry>& out,
                          std::string* error) {
    // Old entries go even when the description is then refused; a failure further down leaves the
    // entries made so far in out.
    out.clear();
    auto add = [&out](const std::string& name, const std::vector<uint8_t>& data, uint16_t type) {
        out.push_back(HeightmapEntry{name, type, ByteBuffer(data.begin(), data.end())});
    };
    // The negated comparison also refuses a cell size that is not a number. The upper limits keep
    // the grid at 4097 samples a side, so the 32-bit index arithmetic below cannot overflow.
    if (desc.tiles == 0 || desc.cellsPerTile == 0 || desc.tiles > 64 || desc.cellsPerTile > 64 ||
        !(desc.cellSize > 0.0f)) {
        return Fail(error, "tiles, cells per tile and cell size must be positive (at most 64 tiles of 64 cells)");
    }
    if (desc.layers.size() > kHeightmapMaxTextures) {
        return Fail(error, "at most 5 textures");
    }
    const uint32_t side = desc.tiles * desc.cellsPerTile + 1;
    HeightMapDesc map;
    map.key = qvRenderHashName(desc.name.c_str());
    map.cellsPerTile = desc.cellsPerTile;
    map.tilesX = desc.tiles;
    map.tilesZ = desc.tiles;
    map.cellSize = desc.cellSize;
    map.sampleFormat = desc.sampleFormat;
    map.colour = desc.colour;
    if (desc.withMaterial) {
        map.material = 0;  // the ground draws with the first material of the bank's material entry
    }
    // Zero has to be tested before the remainder is taken. With 16 cells per tile the steps 1, 2,
    // 4, 8 and 16 pass.
    if (desc.groundStep == 0 || desc.cellsPerTile % desc.groundStep != 0) {
        return Fail(error, "the ground step must divide the cells per tile");
    }
    map.groundStep = desc.groundStep;
    // The flat level applies only when no samples are given; a given grid must have the exact
    // count, which for 16 tiles of 16 cells is 257 * 257 = 66049.
    map.samples = desc.samples.empty() ? std::vector<float>(static_cast<size_t>(side) * side, desc.level) : desc.samples;
    if (map.samples.size() != static_cast<size_t>(side) * side) {
        return Fail(error, "the samples do not match the grid");
    }
    map.tiles.assign(static_cast<size_t>(desc.tiles) * desc.tiles, TileDesc{});
    for (size_t i = 0; i < map.tiles.size(); ++i) {
        const uint32_t tx = static_cast<uint32_t>(i) % desc.tiles;
        const uint32_t tz = static_cast<uint32_t>(i) / desc.tiles;
        // Index of the sample in the middle of the tile. For tile 17 of a 16 by 16 grid with 16
        // cells, tx and tz are 1, so row and column are 24 and the index is 24 * 257 + 24 = 6192.
        const uint32_t centre = (tz * desc.cellsPerTile + desc.cellsPerTile / 2) * side + tx * desc.cellsPerTile +
                                desc.cellsPerTile / 2;
        map.tiles[i].height = map.samples[centre];
        TileErrors(map.samples, side, desc.cellsPerTile, tx, tz, map.tiles[i].errors);
    }
    for (uint32_t hole : desc.holeTiles) {
        if (hole >= map.tiles.size()) {
            return Fail(error, "a hole tile lies outside the grid");
        }
        // Must come after the errors are measured, or TileErrors would overwrite the mark.
        // Measured errors start at 0 and only grow, so a negative one cannot arise by itself.
        map.tiles[hole].errors[0] = -1.0f;
    }
    ObjectBankWriter objects;
    objects.AddHeightMap(map);
    TemplateDesc placement;
    placement.key = qvRenderHashName(desc.placement.c_str());
    LevelDesc level;
    // The placement template reaches the height map through this key, so it must be the key the
    // map was added under.
    level.object = map.key;
    placement.levels.push_back(level);
    objects.AddTemplate(placement);
    const std::vector<uint8_t> objectImage = objects.Build();
    if (objectImage.empty()) {
        return Fail(error, "the object bank is not consistent");
    }
    add(prefix + "HMAP.2DO", objectImage, kHeightmapEntryObjects);
    if (desc.withGeometry) {
        const std::vector<uint8_t> geometry = BuildGeometryImage({HeightMapGround(map)});
        if (geometry.empty()) {
            return Fail(error, "the ground mesh is not consistent");
        }
        add(prefix + "HMAP.2DG", geometry, kHeightmapEntryGeometry);
    }
    if (desc.withMaterial) {
        MaterialDesc material;
        material.key = qvRenderHashName((desc.name + "_MAT").c_str());
        // The name hashed here must stay the same as the one in the texture loop below, or the
        // material would refer to a texture key that no entry has. A layer beyond the last texture
        // keeps the slot's default.
        auto slotFor = [&](size_t i) {
            MaterialSlotDesc slot;
            if (i < desc.layers.size()) {
                slot.texture = qvRenderHashName((desc.name + "_L" + std::to_string(i)).c_str());
            }
            return std::vector<MaterialSlotDesc>{slot};
        };
        if (desc.materialKind == 1) {
            material.kind = 1;
            // An explicit layer count wins, then the number of textures, then 1. Two textures with
            // materialLayers = 4 give four layers, of which the last two name no texture.
            size_t count = desc.materialLayers ? desc.materialLayers : desc.layers.size();
            count = count ? count : 1;
            for (size_t i = 0; i < count; ++i) {
                material.layers.push_back(slotFor(i));
            }
        } else {
            // Every materialKind other than 1 ends up here as kind 2, with a single layer that can
            // name only the first texture.
            material.kind = 2;
            material.layers.push_back(slotFor(0));
        }
        std::string reason;
        const std::vector<uint8_t> image = MaterialBuildImage({material}, &reason);
        if (image.empty()) {
            return Fail(error, "material: " + reason);
        }
        add(prefix + "HMAP.2DM", image, kHeightmapEntryMaterial);
    }
    // Textures are written even when the material is left out.
    for (size_t i = 0; i < desc.layers.size(); ++i) {
        TextureImageDesc texture;
        texture.key = qvRenderHashName((desc.name + "_L" + std::to_string(i)).c_str());
        texture.format = desc.layerFormat;
        std::string reason;
        const std::vector<uint8_t> image = TextureBuildImage({desc.layers[i]}, texture, &reason);
        if (image.empty()) {
            return Fail(error, "texture: " + reason);
        }
        add(prefix + "HMAP_L" + std::to_string(i) + ".2DB", image, kHeightmapEntryTexture);
    }
    return true;
}

// Collects all entries before touching the bank, so a refused description adds nothing to it.
bool HeightmapBankAdd(BankWriter& bank, const HeightmapBankDesc& desc, const std::string& prefix, std::string* error) {
    std::vector<HeightmapEntry> entries;
    if (!HeightmapBankEntries(desc, prefix, entries, error)) {
        return false;
    }
    for (const HeightmapEntry& e : entries) {
        bank.Add(e.name, e.data.data(), e.data.size(), kHeightmapBankKind, e.type);
    }
    return true;
}

bool HeightmapBankBuild(const HeightmapBankDesc& desc, ByteBuffer& image, std::string* error) {
    BankWriter bank;
    if (!HeightmapBankAdd(bank, desc, "", error)) {
        return false;
    }
    return bank.Build(image, error);
}
