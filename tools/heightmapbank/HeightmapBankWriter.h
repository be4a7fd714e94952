#pragma once
// Writer of terrain heightmap banks: the kind-4 entries a sector, area or world bank carries for its
// terrain. Type 0 the object bank (the "HMAP" height map with its ground and the placement template
// named "SECTOR HEIGHTMAP", "AREA HEIGHTMAP" or "WORLD HEIGHTMAP"), type 1 the geometry image of the
// ground mesh, type 2 the material image, type 3 one ".2DB" texture per layer (at most five).
// Hole blocks are tiles whose first error is below 0.

#include <cstdint>
#include <string>
#include <vector>

#include "bankwriter/BankWriter.h"
#include "resimagebuilder/ObjectBankWriter.h"
#include "resimagebuilder/TextureImageWriter.h"

constexpr uint16_t kHeightmapBankKind = 4;
constexpr uint16_t kHeightmapEntryObjects = 0;
constexpr uint16_t kHeightmapEntryGeometry = 1;
constexpr uint16_t kHeightmapEntryMaterial = 2;
constexpr uint16_t kHeightmapEntryTexture = 3;
constexpr uint32_t kHeightmapMaxTextures = 5;

struct HeightmapBankDesc {
    std::string placement = "SECTOR HEIGHTMAP";
    std::string name = "HEIGHTMAP";  // the height map's own name (its object key)
    uint32_t tiles = 16;              // along x and z
    uint32_t cellsPerTile = 16;
    float cellSize = 3.0f;
    uint8_t sampleFormat = kSamplesFloat;
    std::vector<float> samples;       // (tiles x cells + 1)^2, row by row along z; empty: all at `level`
    float level = 0.0f;
    uint32_t colour = 0xFFFFFFFF;     // ARGB of every ground vertex
    std::vector<uint32_t> holeTiles;  // tile indices z x tiles + x
    std::vector<TexturePixels> layers;  // colour, light, ..., info: one texture each
    int32_t layerFormat = 1;            // engine format of the layer textures (1 A8R8G8B8, 23 DXT1, ...)
    uint32_t materialKind = 1;          // the material's first block kind: 1 a layer list carrying the maps
    uint32_t materialLayers = 0;        // layers of a kind-1 material (0: one a texture, at least one);
                                        // layer i names texture i when there is one
    bool withGeometry = true;
    bool withMaterial = true;
    // Cells between the ground mesh's vertices (a divisor of cellsPerTile): a full sector mesh of
    // 257 x 257 vertices, written twice, does not fit a sector's arena; the samples keep every cell.
    uint32_t groundStep = 1;
};

// The samples of a sector heightmap rising `slope` per unit along x from `base`.
std::vector<float> HeightmapSlope(const HeightmapBankDesc& desc, float base, float slope);

// One kind-4 entry of a heightmap: its name, type and data.
struct HeightmapEntry {
    std::string name;
    uint16_t type = 0;
    ByteBuffer data;
};

// The entries of a heightmap, named under `prefix`, in the order a bank takes them; false with the reason
// for a description out of range.
bool HeightmapBankEntries(const HeightmapBankDesc& desc, const std::string& prefix, std::vector<HeightmapEntry>& out,
                          std::string* error);
// Adds the entries to a bank under `prefix`; false with the reason for a description out of range.
bool HeightmapBankAdd(BankWriter& bank, const HeightmapBankDesc& desc, const std::string& prefix, std::string* error);
// A bank holding only the heightmap's entries.
bool HeightmapBankBuild(const HeightmapBankDesc& desc, ByteBuffer& image, std::string* error);
