#pragma once
// The road network: roads joined at junctions, each road's shape as chains of cubic Bezier segments,
// cross-sections, names, a speed table, junction outlines and a grid of the road parts near each cell.
// It is bound from two blocks of the level bank (block 0: junctions, roads, cross-sections, names and
// grid; block 1: shapes and outlines). The blocks stay as they are: the records below are typed views
// that decode their fields from the bytes, and the references the file holds as ids are resolved into
// tables of the graph. Nothing is written into the image.

#include <cstdint>
#include <memory>
#include <vector>

#include "qvMath/qvMathTypes.h"

class CJunction;
class CRoad;
class CRoadData;
class CRoadGraph;
class CRoadPos;

constexpr uint32_t kRoadRecordSize = 48;
constexpr uint32_t kJunctionRecordHeader = 28;     // then 4 bytes per exit slot
constexpr uint32_t kRoadProfileRecordHeader = 36;  // then 12 bytes per item
constexpr uint32_t kRoadProfileItemSize = 12;
constexpr uint32_t kRoadShapeHeader = 12;          // then 4 bytes per part offset
constexpr uint32_t kRoadPartHeader = 0x14;
constexpr uint32_t kRoadSegmentBlockSize = 40;
constexpr uint32_t kRoadKnotSize = 16;
constexpr uint32_t kJunctionOutlineHeader = 12;    // then 8 bytes per (x, z) point
constexpr uint32_t kRoadBlock0Header = 0x2C;       // then the speed table
constexpr uint32_t kRoadGridHeader = 16;
constexpr int64_t kRoadGridMemoryCells = 1 << 20;  // the most cells of a grid held in memory
constexpr int32_t kRoadLaneMaskCount = 8;
constexpr int32_t kRoadSpecialId = 1362;           // every part of this road carries the special flag
constexpr int32_t kCreatedJunctionSlots = 16;      // exit slots of a junction made by CRoadGraph::Create
constexpr int32_t kCreatedProfileItems = 64;       // items of a cross-section made by CRoadGraph::Create

// Little-endian field readers over the image.
inline uint32_t RoadReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline int32_t RoadReadI32(const uint8_t* p) { return static_cast<int32_t>(RoadReadU32(p)); }
inline uint16_t RoadReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
float RoadReadFloat(const uint8_t* p);
qvMathVec RoadReadPoint(const uint8_t* p);  // three floats, w = 1

// The squared distance from p to the box [min, max] (x, y, z; 0 inside).
inline float RoadBoxDistance2(const qvMathVec& min, const qvMathVec& max, const qvMathVec& p) {
    float d2 = 0.0f;
    const float v[3] = {p.x, p.y, p.z};
    const float lo[3] = {min.x, min.y, min.z};
    const float hi[3] = {max.x, max.y, max.z};
    for (int32_t i = 0; i < 3; ++i) {
        const float out = v[i] < lo[i] ? lo[i] - v[i] : (v[i] > hi[i] ? v[i] - hi[i] : 0.0f);
        d2 += out * out;
    }
    return d2;
}

// A cross-section (12 x (n + 3) bytes): lanes and roadside strips by increasing lateral offset.
class CRoadProfile {
public:
    int32_t GetId() const { return RoadReadI32(record + 0x04); }
    int32_t GetItemCount() const { return RoadReadI32(record + 0x10); }
    int32_t GetLanesTowardsStart() const { return RoadReadI32(record + 0x14); }  // A: travel direction 0
    int32_t GetLanesTowardsEnd() const { return RoadReadI32(record + 0x18); }    // B: travel direction 1
    float GetWidth() const { return RoadReadFloat(record + 0x1C); }
    float GetItemX(int32_t i) const { return RoadReadFloat(record + 0x24 + kRoadProfileItemSize * i); }
    float GetItemY(int32_t i) const { return RoadReadFloat(record + 0x28 + kRoadProfileItemSize * i); }
    int32_t GetItemKind(int32_t i) const { return RoadReadI32(record + 0x2C + kRoadProfileItemSize * i); }
    bool IsLaneStrip(int32_t i) const { return GetItemKind(i) == 2 || GetItemKind(i) == 3; }

    // Cross-section queries (road geometry).
    void GetLaneAtOffset(float v, float* lateral, float* height) const;
    bool GetLaneEdges(int32_t lane, int32_t direction, float* x0, float* x1, float* y0, float* y1) const;
    void GetLaneCentre(int32_t lane, int32_t direction, float* lateral, float* height) const;
    void GetLaneEdgesV(int32_t lane, int32_t direction, float* v0, float* v1) const;
    float GetLaneCentreV(int32_t lane, int32_t direction) const;
    int32_t GetLaneIndexAtOffset(float v, int32_t direction) const;
    float GetDividerV() const;
    void GetLaneBands(float* left, float* right) const;
    void GetDividerPoint(float* lateral, float* height) const;
    int32_t GetLaneCount() const;  // A + B
    bool HasHighSide() const;
    bool IsTall() const;
    // 0: [v0, v1] stays clear of the other direction's lanes ... 3: it lies wholly inside them.
    int32_t TestLaneBand(float v0, float v1, int32_t side) const;

    uint8_t* Writable() const { return writable; }  // null for a profile bound from a bank

    const uint8_t* record = nullptr;
    uint8_t* writable = nullptr;
};

class CJunctionOutline {
public:
    int32_t GetJunctionId() const { return RoadReadI32(record + 0x04); }
    int32_t GetCountA() const { return record[0x08]; }
    int32_t GetCountB() const { return record[0x09]; }
    int32_t GetGateCount() const { return record[0x0A]; }
    // Point i of A, then B, then the gate line, as (x, z) in x and z of the result.
    qvMathVec GetPoint(int32_t i) const;
    uint32_t GetByteSize() const;

    const uint8_t* record = nullptr;
    uint8_t* writable = nullptr;
    uint32_t capacity = 0;  // points of room of an outline made by CJunctionOutline::Create

    // A zeroed outline with room for that many points (at least one), attached to a junction of a
    // graph made by CRoadGraph::Create; null otherwise.
    static CJunctionOutline* Create(CRoadGraph& graph, CJunction* junction, int32_t pointCount);
};

// What CJunction::ClassifyExits finds at a three-exit junction of one-way roads.
struct CJunctionExitClass {
    int32_t forkClass = 0;     // 0 none, 1 split, 2 merge (symmetric), 3 merge, 4 split (within 45 degrees)
    int32_t firstBranch = -1;  // slots
    int32_t secondBranch = -1;
    int32_t single = -1;
    int32_t given = -1;        // the slot of the road asked about
};

class qvRenderBatch;

class CJunction {
public:
    // Exits and turns. Slots are clamped to [0, slot count - 1].
    // The heading in degrees of an exit code: (code / 4) x 90 plus 0, 30, 45 or 60 by its low two bits.
    static float ExitCodeToAngle(int32_t code);
    static float WrapAngle(float a);
    float GetExitAngle(int32_t slot) const;
    // The heading of the position's road at this junction (for a road with both ends here, the end
    // nearer the position); 0 when the road does not meet it.
    float GetExitAngleFor(const CRoadPos& pos) const;
    int32_t GetExitIndex(const CRoad* road) const;  // -1 for no road, 0 when not found
    int32_t GetExitIndex(const CRoadPos& pos) const;
    int32_t GetExitIndexNth(const CRoad* road, int32_t k) const;
    CRoad* GetExitRoad(int32_t slot) const;
    CJunction* GetNeighbour(int32_t slot) const;
    int32_t GetStraightExit(int32_t from, float* difference) const;
    int32_t GetStraightUnlockedExit(int32_t from) const;
    // The turn code of a move: 0 no turn, 1 to the larger side, 2 straight, 4 to the smaller side.
    int32_t GetTurnDirection(int32_t from, int32_t to, float* difference) const;
    // The same from the straight exit's difference ds, the move's difference d and whether the move
    // takes the straight exit.
    static int32_t ClassifyTurn(float ds, float d, bool toStraightExit);
    bool CanTurn(int32_t from, int32_t to) const;
    void ClassifyExits(CJunctionExitClass* out, int32_t roadId) const;
    static void ClassifyExitsAhead(const CRoadPos& pos, CJunctionExitClass* out);

    // Outline queries in the horizontal plane (x, z).
    bool IsLeftOfGate(const qvMathVec& point) const;
    bool IsInside(const qvMathVec& point, int32_t mode) const;
    bool GetOutlineDistance(const qvMathVec& point, float limit, float* distance, qvMathVec* nearest) const;
    bool IsNear(const qvMathVec& point, float margin) const;
    bool CrossesCircle(const qvMathVec& centre, float squaredRadius) const;
    qvMathVec GetNearestOutlinePoint(const qvMathVec& point, int32_t mode) const;
    bool IntersectOutline(const qvMathVec& from, const qvMathVec& to, qvMathVec* out, bool usePolygonB) const;
    bool GetGate(qvMathVec out[2]) const;
    bool GetGateLine(int32_t side, qvMathVec out[2]) const;
    bool GetSecondGateLine(int32_t side, qvMathVec out[2]) const;
    // Debug lines of an outline at the height (RoadDebugDraw.h): polygon A, polygon B, the gate lines.
    static void DrawOutline(const CJunctionOutline* outline, float height, qvRenderBatch* batch);

    int32_t GetId() const { return RoadReadI32(record + 0x04); }
    int32_t GetSlotCount() const { return record[0x08]; }
    int32_t GetExitCount() const { return record[0x09]; }  // the exits the route search counts
    int32_t GetKind() const { return record[0x0A]; }
    qvMathVec GetPosition() const { return RoadReadPoint(record + 0x0C); }
    CRoad* GetExit(int32_t slot) const { return slot >= 0 && slot < GetSlotCount() ? exits[slot] : nullptr; }
    CJunctionOutline* GetOutline() const { return outline; }
    uint8_t* Writable() const { return writable; }

    const uint8_t* record = nullptr;
    uint8_t* writable = nullptr;
    CRoad** exits = nullptr;  // one per slot, in the graph's exit table
    CJunctionOutline* outline = nullptr;
};

// One stretch of a road with one cross-section: n = 3k + 1 points, k Bezier segments.
class CRoadPart {
public:
    int32_t GetPointCount() const { return RoadReadU16(record); }
    int32_t GetSegmentCount() const { return (GetPointCount() + 2) / 3 - 1; }
    int32_t GetSpeedClass() const { return record[0x02]; }
    int32_t GetLaneCount(int32_t direction) const { return direction == 1 ? record[0x09] : record[0x08]; }
    int32_t GetNameOffset() const { return RoadReadU16(record + 0x0A); }
    CRoadProfile* GetProfile() const { return profile; }
    // Point i: P(0), then C1, C2, P of each segment in turn.
    qvMathVec GetPoint(int32_t i) const;
    qvMathVec GetKnot(int32_t s) const { return RoadReadPoint(record + kRoadPartHeader + kRoadSegmentBlockSize * s); }
    float GetKnotBank(int32_t s) const { return RoadReadFloat(record + kRoadPartHeader + kRoadSegmentBlockSize * s + 12); }
    // The segment's P0, C1, C2, P3 (w = 1).
    void GetSegment(int32_t s, qvMathVec out[4]) const;
    uint32_t GetByteSize() const { return ByteSizeFor(GetPointCount()); }
    static uint32_t ByteSizeFor(int32_t pointCount);
    // Grows min and max by the part's points.
    void GrowBounds(qvMathVec* min, qvMathVec* max) const;
    // The squared distance from p to the box of the part's points: no point of its curve lies nearer.
    // 0 for a part without its box (the parts of a created network, whose points may still change).
    float BoxDistance2(const qvMathVec& p) const { return hasBox ? RoadBoxDistance2(boxMin, boxMax, p) : 0.0f; }

    const uint8_t* record = nullptr;
    CRoadProfile* profile = nullptr;
    uint8_t runtime = 0;  // cleared at load
    uint8_t special = 0;
    uint8_t hasBox = 0;   // set when a loaded network's part is bound
    qvMathVec boxMin{};
    qvMathVec boxMax{};
};

class CRoadShape {
public:
    int32_t GetRoadId() const { return RoadReadI32(record + 0x04); }
    int32_t GetPartCount() const { return partCount; }
    CRoadPart* GetPart(int32_t i) const { return i >= 0 && i < partCount ? parts + i : nullptr; }
    qvMathVec GetFirstPoint() const { return parts[0].GetPoint(0); }
    qvMathVec GetLastPoint() const { return parts[partCount - 1].GetKnot(parts[partCount - 1].GetSegmentCount()); }

    // A zeroed shape of parts with these point counts (each 3k + 1), attached to the road of a graph
    // made by CRoadGraph::Create. Null when a count is not of that form or the road is not one of those.
    static CRoadShape* Create(CRoadGraph& graph, CRoad* road, const std::vector<int32_t>& pointCounts);
    // The squared distance from p to the box of all the shape's points (0 without the parts' boxes).
    float BoxDistance2(const qvMathVec& p) const { return hasBox ? RoadBoxDistance2(boxMin, boxMax, p) : 0.0f; }

    const uint8_t* record = nullptr;
    uint8_t* writable = nullptr;
    CRoadPart* parts = nullptr;
    int32_t partCount = 0;
    uint8_t hasBox = 0;
    qvMathVec boxMin{};
    qvMathVec boxMax{};
};

// One road record (48 bytes). Direction 1 runs from the first junction to the second.
class CRoad {
public:
    int32_t GetId() const { return RoadReadI32(record + 0x04); }
    bool CanTravelTowards(int32_t direction) const { return record[direction == 1 ? 0x09 : 0x08] != 0; }
    int32_t GetCost() const { return record[0x0A]; }
    int32_t GetEndCode(int32_t direction) const { return record[direction == 1 ? 0x0D : 0x0C]; }
    int32_t GetEndCodeClass(int32_t direction) const;
    int32_t GetEndCodeIndex(int32_t direction) const;
    int32_t GetLength() const { return RoadReadU16(record + 0x10); }
    int32_t GetExitCode(int32_t end) const { return static_cast<int8_t>(record[end == 1 ? 0x13 : 0x12]); }
    int32_t GetLaneMask(int32_t lane) const { return lane >= 0 && lane < kRoadLaneMaskCount ? record[0x14 + lane] : 0; }
    // The movement mask of a travel lane (bit 0 turn code 1, bit 1 straight, bit 2 turn code 4); a
    // stored 0 allows every move.
    int32_t GetLaneMask(int32_t lane, int32_t direction) const;
    bool IsPairRoad() const;
    CJunction* GetJunction(int32_t direction) const { return junctions[direction == 1 ? 1 : 0]; }
    // Both of the road's end junctions are of kind 2.
    bool IsBetweenType2Junctions() const {
        return junctions[0] && junctions[1] && junctions[0]->GetKind() == 2 && junctions[1]->GetKind() == 2;
    }
    CRoadShape* GetShape() const { return shape; }
    int32_t GetPartCount() const { return shape ? shape->partCount : 0; }
    CRoadPart* GetPart(int32_t i) const { return shape ? shape->GetPart(i) : nullptr; }
    int32_t GetLaneCount(int32_t direction) const;
    int32_t GetLockGroup() const;
    uint8_t* Writable() const { return writable; }

    // The road's arc-length data from the road-data cache, built on first use; null without a shape
    // or without a cache. Every call stamps the entry.
    CRoadData* GetData();
    // Fills a cache entry for a road: counts, segment lengths and an empty occupant list.
    static void BuildCache(CRoad* road, CRoadData* entry);
    // U: the arc-length fraction from the road's start in its own direction (not clamped).
    static float SegmentPosToU(const CRoadData* entry, const CRoadPos& pos);
    // The position at U, direction 1; left unchanged when U lies past the road's end.
    static void UToSegmentPos(const CRoadData* entry, float u, CRoadPos* out);
    // The same with every segment an equal share.
    static float SegmentPosToUniformU(const CRoadData* entry, const CRoadPos& pos);
    static void UniformUToSegmentPos(const CRoadData* entry, float u, CRoadPos* out);
    // Arc length of the position's segment between two curve parameters (Romberg, five evaluations).
    static float GetSegmentLength(const CRoadPos& pos, float t0, float t1);
    // The point at (U, V): the position at U, then the cross-section point at V. U in [0, 1].
    static bool GetPointAtUV(const CRoadData* entry, float u, float v, qvMathVec* out);

    // Nearest-road search (the road's shape is enough; the data entry is the road's cache entry).
    // The position on the road nearest to the frame's position, facing the frame's forward axis;
    // the frame on the road when asked (banked when withBank). False without data or shape.
    static bool FindNearestPosition(CRoadData* data, const qvMathMatrix& frame, CRoadPos* out, qvMathMatrix* outFrame,
                                    bool withBank);
    // True when the point lies within 10 units of the chord of some segment.
    bool IsPointNear(const qvMathVec& point) const;
    // Debug lines of the road in one of the modes of RoadDebugDraw.h (other modes draw nothing).
    void DrawDebug(bool withCurves, int32_t mode, qvRenderBatch* batch);

    const uint8_t* record = nullptr;
    uint8_t* writable = nullptr;
    CJunction* junctions[2] = {nullptr, nullptr};
    CRoadShape* shape = nullptr;
    CRoadData* data = nullptr;
};

struct CRoadGridEntry {
    CRoad* road = nullptr;  // null when the id does not resolve or the part is not one of the road's
    int32_t part = 0;
};

// Cells of sizeX by sizeZ from world x = 0, z = 0; cell (ix, iz) is number ix x nz + iz. The cells
// are checked when the network is bound and read from the block when asked for. A grid can also be
// held in memory (CRoadGraph::CreateGrid), in the block's layout, its cells set one by one.
class CRoadGrid {
public:
    // An entry as it is stored: the road's id and the part's index.
    struct StoredEntry {
        int32_t roadId = 0;
        int32_t part = 0;
    };
    // Replaces the entries of a cell of an in-memory grid; false (logged) outside the grid, for a
    // negative count or for a grid read from a block.
    bool SetCell(int32_t ix, int32_t iz, const StoredEntry* entries, int32_t count);

    float GetSizeX() const { return sizeX; }
    float GetSizeZ() const { return sizeZ; }
    int32_t GetCountX() const { return countX; }
    int32_t GetCountZ() const { return countZ; }
    int32_t GetCellEntryCount(int32_t ix, int32_t iz) const;  // 0 outside the grid
    CRoadGridEntry GetCellEntry(int32_t ix, int32_t iz, int32_t i) const;
    // ix = trunc(x / sizeX) and iz likewise, clamped into the grid; false for a grid without cells.
    bool GetCellIndex(const qvMathVec& position, int32_t* ix, int32_t* iz) const;
    // The non-empty cells of the box, at most capacity, as (ix, iz) pairs; their count.
    int32_t GetCellRange(const qvMathVec& min, const qvMathVec& max, int32_t* cells, int32_t capacity) const;
    qvMathVec GetCellCentre(int32_t ix, int32_t iz) const;

private:
    friend class CRoadGraph;
    const uint8_t* Cell(int32_t ix, int32_t iz) const;
    CRoadGraph* graph = nullptr;
    const uint8_t* start = nullptr;  // the grid, 4 bytes into its block (or the memory below)
    uint32_t size = 0;
    std::vector<uint8_t> memory;     // an in-memory grid's bytes
    float sizeX = 0.0f;
    float sizeZ = 0.0f;
    int32_t countX = 0;
    int32_t countZ = 0;
};

class CRoadGraph {
public:
    CRoadGraph();  // empty; publishes itself as the graph of the game
    ~CRoadGraph();
    CRoadGraph(const CRoadGraph&) = delete;
    CRoadGraph& operator=(const CRoadGraph&) = delete;

    static CRoadGraph* GetGlobal();
    static void SetGlobal(CRoadGraph* graph);  // the owner's graph becomes the game's again

    // Binds both blocks. Every count, offset and point count is checked against the blocks; on any
    // failure the error is logged, the network is left empty and the answer is false.
    bool Load(const uint8_t* block0, uint32_t size0, const uint8_t* block1, uint32_t size1);
    void Release();
    // An empty network owned by the graph (copy flag set): junctions of 16 exit slots, roads and
    // cross-sections of room for 64 items, all zeroed; the speed table is copied.
    bool Create(int32_t junctionCount, int32_t roadCount, int32_t profileCount, const std::vector<float>& speeds);
    // Resolves the ids written into a created network's records (junctions, exits, cross-sections).
    void ResolveCreated();

    CRoad* GetRoad(int32_t id);
    CJunction* GetJunction(int32_t id);
    CRoadProfile* GetProfile(int32_t id);
    CRoad* GetRoadByIndex(int32_t index);
    CJunction* GetJunctionByIndex(int32_t index);
    CRoadProfile* GetProfileByIndex(int32_t index);
    float GetSpeed(int32_t speedClass) const;
    int32_t GetSpeedCount() const { return speedCount; }
    int32_t GetRoadCount() const { return roadCount; }
    int32_t GetJunctionCount() const { return junctionCount; }
    int32_t GetProfileCount() const { return profileCount; }
    uint32_t GetKeptValue() const { return keptValue; }
    // The name of a road part; "" when its offset lies outside the name block.
    const char* GetPartName(const CRoadPart& part) const;
    const CRoadGrid& GetGrid() const { return grid; }
    // Replaces the grid by one in memory of countX by countZ empty cells of sizeX by sizeZ; null (logged)
    // for a size not above 0, a negative count or more than kRoadGridMemoryCells cells.
    CRoadGrid* CreateGrid(float sizeX, float sizeZ, int32_t countX, int32_t countZ);
    // The road whose nearest knot is closest (all roads with a shape; with includeAll false only roads
    // unlocked for the player with a part opened); null when none qualifies.
    CRoad* FindNearestRoad(const qvMathMatrix& frame, bool includeAll);
    // The nearest road through the grid: the at most 8 roads with the nearest knots in the cells
    // around the position are projected; the all-roads scan when the cells give none.
    CRoad* LocatePosition(const qvMathVec& position, bool includeAll);
    CRoad* FindNearestRoadWithin(const qvMathVec& position, float margin);
    float locateRadius = 500.0f;
    bool IsEmpty() const { return roadCount == 0 && junctionCount == 0 && profileCount == 0; }
    // The network's traffic lights, from the road ends' control codes of 3 and above (light group =
    // code - 3), counted when the network is bound: the number of road ends with a light and the
    // number of groups (the highest group + 1). The game's graph hands them to the light cycle, and
    // takes them back when released.
    void ComputeTrafficLights();
    uint8_t trafficLightSwitch = 1;
    int32_t trafficLightCount = 0;
    int32_t trafficLightGroups = 0;
    // Bytes of the bound blocks and of the graph's own tables.
    uint64_t GetMemorySize() const;

    uint8_t copyFlag = 0;
    uint8_t shapesLoaded = 0;
    uint32_t block0Size = 0;
    uint32_t block1Size = 0;

private:
    friend class CRoadShape;
    friend class CJunctionOutline;
    bool BindBlock0(const uint8_t* block, uint32_t size);
    bool BindBlock1(const uint8_t* block, uint32_t size);
    bool BindGrid();
    void ResolveRoadLinks();

    uint32_t keptValue = 0;
    int32_t speedCount = 0;
    const uint8_t* speedTable = nullptr;
    int32_t junctionCount = 0;
    int32_t roadCount = 0;
    int32_t profileCount = 0;
    std::vector<CJunction> junctions;
    std::vector<CRoad> roads;
    std::vector<CRoadProfile> profiles;
    std::vector<CRoad*> exitTable;
    std::vector<CRoadShape> shapes;
    std::vector<CRoadPart> parts;
    std::vector<CJunctionOutline> outlines;
    const uint8_t* namePool = nullptr;
    uint32_t namePoolSize = 0;
    uint64_t gridOffset = 0;  // of the grid block in block 0
    const uint8_t* block0 = nullptr;
    CRoadGrid grid;
    // A created network's own records, shapes and outlines.
    std::vector<std::vector<uint8_t>> owned;
    std::vector<std::unique_ptr<CRoadShape>> createdShapes;
    std::vector<std::unique_ptr<CRoadPart[]>> createdParts;
    std::vector<std::unique_ptr<CJunctionOutline>> createdOutlines;
};
