#pragma once
// A sector's placement lists: repeated objects decoded from a ".PMI" placement image (the uniform
// list, bank entry (5, 10), and the scaled list, (5, 13)) into render entries indexed by the 409
// cells of the sector's tile table. The image is checked whole, group by group, before anything is
// decoded: a bad image is dropped and logged.

#include <cstdint>
#include <vector>

#include "qvMath/qvMathTypes.h"
#include "world/TileTable.h"

class BoundsIndex;
class qvRenderInstance;

constexpr int32_t kRenderListEntries = 4000;
constexpr uint32_t kPlacementHeaderSize = 464;
constexpr uint32_t kPlacementGroupHeaderSize = 32;
constexpr uint32_t kPlacementInstanceSize = 32;
constexpr uint32_t kPlacementCountsOffset = 48;
constexpr uint16_t kPlacementMajor = 0;
constexpr uint16_t kPlacementMinor = 6;
constexpr float kPlacementCoordinateStep = 0.0156252384f;  // 256 units over 16 bits, less 128
constexpr float kPlacementCoordinateBias = 128.0f;
constexpr float kPlacementScaleStep = 0.0000610361f;       // 4 / 65535
constexpr float kPlacementAngleStep = 0.0000958753f;       // 2 pi / 65535
constexpr float kPlacementFarDistance = 25.0f;             // mode 3
constexpr float kPlacementDrawDistance = 100000000.0f;
constexpr float kPlacementSecondDistance = 40.0f;

enum PlacementMode : uint8_t {
    kPlacementSkip0 = 0,
    kPlacementSkip2 = 2,
    kPlacementFarVisible = 3,
    kPlacementExtraData = 4,
};

enum RenderListKind : int32_t { kRenderListUniform = 0, kRenderListScaled = 1 };

inline float DecodePlacementCoordinate(uint16_t v) {
    return static_cast<float>(v) * kPlacementCoordinateStep - kPlacementCoordinateBias;
}

// What a list needs of one object of the sector: its bounds and levels, and how to make an instance.
struct PlacementObject {
    uint64_t key = 0;
    qvMathVec centre{};
    float radius = 1.0f;
    bool hasLevels = false;
    float lastThreshold = 0.0f;  // the last level's threshold
    float firstMeshDistance = kPlacementSecondDistance;
    float bounds[4] = {};
    uint32_t typeCode = 0;       // 0: no type record ("_ENT")
};

class PlacementObjects {
public:
    virtual ~PlacementObjects() = default;
    virtual const PlacementObject* Find(uint64_t key) = 0;
    // Null when no instance can be made: the entry is skipped.
    virtual qvRenderInstance* CreateInstance(const PlacementObject& object, const qvMathMatrix& matrix) = 0;
    virtual void FreeInstance(qvRenderInstance* instance) = 0;
};

struct RenderEntry {
    qvRenderInstance* instance = nullptr;
    const PlacementObject* object = nullptr;
    uint16_t cell = 0;
    uint16_t tag = 0xFFFF;
    float drawDistance = kPlacementDrawDistance;  // the sort key
    float secondDistance = kPlacementSecondDistance;
    float farDistance = 0.0f;
    qvMathVec centre{};
    uint8_t colour[4] = {255, 255, 255, 255};
    float extent = 0.0f;
    float bounds[4] = {};
    uint32_t value = 0;
    float scale = 1.0f;
    float angleY = 0.0f;
    uint32_t materialWord = 0;
    const uint8_t* extra = nullptr;
    qvMathMatrix matrix{};
    bool visible = false;
};

// Checks a placement image: header, magic and version, every group inside the image, the per-cell
// counts within the list's room. 1 good, 0 not a placement image of this version (silently empty),
// -1 a damaged image (logged).
int32_t CheckPlacementImage(const uint8_t* image, uint32_t size);

class RenderList {
public:
    void Init(int32_t listKind);
    // Decodes the image at the sector origin (world) under the world origin. The list is emptied first.
    // Answers the entries made; an image that is not sound leaves the list empty.
    int32_t Fill(const uint8_t* image, uint32_t size, const qvMathVec& sectorOrigin, const qvMathVec& worldOrigin,
                 PlacementObjects& objects, BoundsIndex* bounds);
    // Frees every entry's instance and empties the cells.
    void Clear(PlacementObjects* objects);
    // Each cell's entries by draw distance, largest first (CellList::SortByKey).
    void SortCells();
    void Rebase(const qvMathVec& shift);

    int32_t CellCount(int32_t cell) const { return cellCount[cell]; }
    RenderEntry& CellEntry(int32_t cell, int32_t i) { return entries[cellIndex[cellStart[cell] + i]]; }

    int32_t kind = kRenderListUniform;
    std::vector<RenderEntry> entries;  // reserved for kRenderListEntries once
    int32_t entryCount = 0;
    uint16_t cellStart[kTileCells] = {};
    uint8_t cellRoom[kTileCells] = {};   // the image's count: appends beyond it are refused
    uint8_t cellCount[kTileCells] = {};
    uint16_t cellIndex[kRenderListEntries] = {};
};

namespace CellList {
// For each of the 409 cells holding more than one entry, an insertion sort of its entries by their
// float key (the draw distance), largest first; equal keys keep their order.
void SortByKey(RenderList& list);
}  // namespace CellList
