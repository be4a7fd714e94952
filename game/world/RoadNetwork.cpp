// Binding the road network's two bank blocks, and the lookups on it.

#include "world/RoadNetwork.h"

#include <algorithm>
#include <cstring>

#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysStoredFloat.h"
#include "world/AiTrafficLights.h"
#include "world/RoadDataCache.h"

namespace {

// Set by the CRoadGraph constructor and by SetGlobal, cleared by the destructor of the graph it
// names. A graph constructed later takes the place of the earlier one, so the owner of the game's
// graph has to call SetGlobal to get it back.
CRoadGraph* g_roadGraph = nullptr;
const CRoadGraph* g_lightsFrom = nullptr;  // the graph whose lights the light cycle reads

// Lock groups: roads the player opens by progression.
constexpr int32_t kLockGroup1Roads[] = {1068, 1109};
// Inclusive range of ids, so 1191, 1192, 1193 and 1194 form group 2.
constexpr int32_t kLockGroup2First = 1191;
constexpr int32_t kLockGroup2Last = 1194;

// Tests offset + length <= size without forming the sum, which could wrap for offsets taken from
// the data. The first comparison has to come first, because it keeps size - offset from going
// below zero.
bool Fits(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

}  // namespace

// Goes through the integer reader so the stored little-endian order holds on any host, then copies
// the bits, since p need not be aligned for a float.
float RoadReadFloat(const uint8_t* p) {
    const uint32_t bits = RoadReadU32(p);
    float value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

qvMathVec RoadReadPoint(const uint8_t* p) {
    return {RoadReadFloat(p), RoadReadFloat(p + 4), RoadReadFloat(p + 8), 1.0f};
}

// ---------------------------------------------------------------------------------------------------
// Records

qvMathVec CJunctionOutline::GetPoint(int32_t i) const {
    // The three point lists lie back to back and share one index. With counts A = 4 and B = 3,
    // index 5 is B's second point, at byte 12 + 8 * 5 = 52 of the record. An index outside the
    // lists gives the origin.
    const int32_t count = GetCountA() + GetCountB() + GetGateCount();
    if (i < 0 || i >= count) {
        return {0.0f, 0.0f, 0.0f, 1.0f};
    }
    const uint8_t* p = record + kJunctionOutlineHeader + 8 * i;
    return {RoadReadFloat(p), 0.0f, RoadReadFloat(p + 4), 1.0f};
}

uint32_t CJunctionOutline::GetByteSize() const {
    return kJunctionOutlineHeader + 8u * static_cast<uint32_t>(GetCountA() + GetCountB() + GetGateCount());
}

// A part of k segments holds k blocks of 40 bytes (knot, C1, C2) and one closing knot of 16 after
// the header of 20. Seven points give k = 2 and 20 + 16 + 80 = 116 bytes; one point gives 76.
// Loading steps from shape to shape with this size, so it must match the stored layout exactly.
uint32_t CRoadPart::ByteSizeFor(int32_t pointCount) {
    const int32_t k = pointCount >= 1 ? (pointCount - 1) / 3 : 0;
    // A part without segments still takes room for one segment block.
    return kRoadPartHeader + kRoadKnotSize + kRoadSegmentBlockSize * static_cast<uint32_t>(k > 1 ? k : 1);
}

qvMathVec CRoadPart::GetPoint(int32_t i) const {
    // Point 0 has no place in the groups of three below, and negative indices end here too. There
    // is no upper check: the caller keeps i below GetPointCount().
    if (i <= 0) {
        return GetKnot(0);
    }
    // After point 0 the points come in threes: C1, C2 and the end knot of segment q. Index 5 gives
    // q = 1, r = 1, the C2 of segment 1; index 6 gives q = 1, r = 2, which is knot 2.
    const int32_t q = (i - 1) / 3;
    const int32_t r = (i - 1) % 3;
    const uint8_t* block = record + kRoadPartHeader + kRoadSegmentBlockSize * q;
    // The block's first 16 bytes are the knot's three coordinates and its bank value, so C1 starts
    // at 16 and C2, 12 bytes later, at 28.
    if (r == 0) {
        return RoadReadPoint(block + 16);
    }
    if (r == 1) {
        return RoadReadPoint(block + 28);
    }
    return GetKnot(q + 1);
}

void CRoadPart::GetSegment(int32_t s, qvMathVec out[4]) const {
    const uint8_t* block = record + kRoadPartHeader + kRoadSegmentBlockSize * s;
    out[0] = RoadReadPoint(block);
    out[1] = RoadReadPoint(block + 16);
    out[2] = RoadReadPoint(block + 28);
    // The end point is the first knot of the following block. For the last segment that is the
    // closing knot which ByteSizeFor adds after the blocks.
    out[3] = RoadReadPoint(block + kRoadSegmentBlockSize);
}

namespace {

// Starting value of the boxes: with min at +3.0e38 and max at -3.0e38 the first point grown in
// replaces both.
constexpr float kNoBound = 3.0e38f;

// The boxes of a loaded shape's parts and of the whole shape (the nearest-road search skips parts and
// roads whose box lies farther than what it has found).
void BindBoxes(CRoadShape& shape) {
    shape.boxMin = {kNoBound, kNoBound, kNoBound, 1.0f};
    shape.boxMax = {-kNoBound, -kNoBound, -kNoBound, 1.0f};
    for (int32_t k = 0; k < shape.partCount; ++k) {
        CRoadPart& part = shape.parts[k];
        part.boxMin = {kNoBound, kNoBound, kNoBound, 1.0f};
        part.boxMax = {-kNoBound, -kNoBound, -kNoBound, 1.0f};
        part.GrowBounds(&part.boxMin, &part.boxMax);
        part.GrowBounds(&shape.boxMin, &shape.boxMax);
        part.hasBox = 1;
    }
    shape.hasBox = shape.partCount > 0 ? 1 : 0;
}

}  // namespace

// Control points count as well as knots. A Bezier curve stays within the hull of its four points,
// so the box encloses the curve, though it may be larger than the curve needs. The caller sets the
// starting bounds, which lets several parts grow one box.
void CRoadPart::GrowBounds(qvMathVec* min, qvMathVec* max) const {
    const int32_t n = GetPointCount();
    for (int32_t i = 0; i < n; ++i) {
        const qvMathVec p = GetPoint(i);
        for (int lane = 0; lane < 3; ++lane) {
            if (p[lane] < (*min)[lane]) {
                (*min)[lane] = p[lane];
            }
            // Not an else of the test above: starting from inverted bounds, the first point has to
            // set both min and max.
            if (p[lane] > (*max)[lane]) {
                (*max)[lane] = p[lane];
            }
        }
    }
}

// Codes 0, 1 and 2 are their own class, and every code from 3 up is class 3, a traffic light whose
// group GetEndCodeIndex gives. Code 7 is class 3 with index 4.
int32_t CRoad::GetEndCodeClass(int32_t direction) const {
    const int32_t code = GetEndCode(direction);
    return code < 3 ? code : 3;
}

// The 0 returned for codes below 3 is also the index of code 3, so check the class before relying
// on it.
int32_t CRoad::GetEndCodeIndex(int32_t direction) const {
    const int32_t code = GetEndCode(direction);
    return code >= 3 ? code - 3 : 0;
}

// Direction 1 runs towards the second junction and ends in the last part, direction 0 ends in the
// first. Lane counts can differ between parts, so the answer holds for that end and not for the
// whole road. A road without a shape has 0 lanes.
int32_t CRoad::GetLaneCount(int32_t direction) const {
    if (!shape || shape->partCount < 1) {
        return 0;
    }
    // Read where that travel ends.
    return direction == 1 ? shape->parts[shape->partCount - 1].GetLaneCount(1) : shape->parts[0].GetLaneCount(0);
}

// Gives 1 for the listed roads, 2 for the id range, and 0 for a road in neither group.
int32_t CRoad::GetLockGroup() const {
    const int32_t id = GetId();
    for (int32_t locked : kLockGroup1Roads) {
        if (id == locked) {
            return 1;
        }
    }
    return id >= kLockGroup2First && id <= kLockGroup2Last ? 2 : 0;
}

const uint8_t* CRoadGrid::Cell(int32_t ix, int32_t iz) const {
    if (ix < 0 || iz < 0 || ix >= countX || iz >= countZ) {
        return nullptr;
    }
    // Cells are stored column by column: with countZ = 10, cell (2, 3) is number 23. The offset
    // read from the table counts from the grid's start, not from the start of block 0.
    const uint64_t index = static_cast<uint64_t>(ix) * static_cast<uint64_t>(countZ) + static_cast<uint64_t>(iz);
    return start + RoadReadU32(start + kRoadGridHeader + 4 * index);
}

int32_t CRoadGrid::GetCellEntryCount(int32_t ix, int32_t iz) const {
    const uint8_t* cell = Cell(ix, iz);
    return cell ? RoadReadI32(cell) : 0;
}

// Resolves the stored road id at each call, so an entry follows the graph's current road table. An
// index outside the cell gives the default entry with a null road.
CRoadGridEntry CRoadGrid::GetCellEntry(int32_t ix, int32_t iz, int32_t i) const {
    CRoadGridEntry entry;
    const uint8_t* cell = Cell(ix, iz);
    if (!cell || i < 0 || i >= RoadReadI32(cell)) {
        return entry;
    }
    const uint8_t* p = cell + 4 + 8 * i;
    entry.part = RoadReadI32(p + 4);
    CRoad* road = graph->GetRoad(RoadReadI32(p));
    // The part index is checked against the road's shape, so a road without a shape also yields a
    // null road. The part field keeps the stored number either way, so callers must test road
    // first.
    if (road && entry.part >= 0 && entry.part < road->GetPartCount()) {
        entry.road = road;
    }
    return entry;
}

// ---------------------------------------------------------------------------------------------------
// The graph

CRoadGraph::CRoadGraph() { g_roadGraph = this; }

CRoadGraph::~CRoadGraph() {
    // Release empties the cached road data and the light cycle while the roads still exist, before
    // the graph stops being the global one.
    Release();
    if (g_roadGraph == this) {
        g_roadGraph = nullptr;
    }
}

CRoadGraph* CRoadGraph::GetGlobal() { return g_roadGraph; }
// Stores the pointer and nothing more. The light cycle keeps its present counts until
// ComputeTrafficLights runs on the new global graph.
void CRoadGraph::SetGlobal(CRoadGraph* graph) { g_roadGraph = graph; }

// Brings the graph back to its empty state and may be called at any time, also on an empty graph.
// Every road, junction, shape or profile pointer handed out before becomes invalid. The
// trafficLightSwitch and locateRadius settings are left as they are.
void CRoadGraph::Release() {
    // Tests which graph supplied the lights, not which is global: the two can differ after
    // SetGlobal, and releasing another graph must not switch off the lights in use.
    if (g_lightsFrom == this) {
        AiTrafficLights& lights = GetAiTrafficLights();
        lights.lightCount = lights.groupCount = 0;
        g_lightsFrom = nullptr;
    }
    trafficLightCount = trafficLightGroups = 0;
    // Cached road data points at these roads.
    for (CRoad& road : roads) {
        // Has to come before roads.clear(), which destroys the data pointers this loop follows.
        if (road.data) {
            road.data->Empty();
        }
    }
    junctions.clear();
    roads.clear();
    profiles.clear();
    exitTable.clear();
    shapes.clear();
    parts.clear();
    outlines.clear();
    owned.clear();
    createdShapes.clear();
    createdParts.clear();
    createdOutlines.clear();
    junctionCount = roadCount = profileCount = speedCount = 0;
    speedTable = nullptr;
    namePool = nullptr;
    namePoolSize = 0;
    gridOffset = 0;
    block0 = nullptr;
    grid = CRoadGrid{};
    keptValue = 0;
    copyFlag = 0;
    shapesLoaded = 0;
    block0Size = 0;
    block1Size = 0;
}

// Block 0 is bound first because block 1 resolves its road, junction and cross-section ids through
// tables built from it. The graph keeps pointers into both blocks and copies neither, so the
// caller must keep them in memory until Release or the next Load.
bool CRoadGraph::Load(const uint8_t* b0, uint32_t size0, const uint8_t* b1, uint32_t size1) {
    Release();
    if (!b0 || !b1) {
        QV_LOG_ERR(g_gameLibrary, "Road network: a block is missing");
        return false;
    }
    if (!BindBlock0(b0, size0) || !BindBlock1(b1, size1)) {
        // A failed bind can leave tables half filled, so they are dropped here; the binding
        // functions themselves just return false.
        Release();
        return false;
    }
    ComputeTrafficLights();
    return true;
}

// Counts from zero each time, so it can be run again after end codes change, as ResolveCreated
// does. Both ends of a road count separately.
void CRoadGraph::ComputeTrafficLights() {
    trafficLightCount = trafficLightGroups = 0;
    for (const CRoad& road : roads) {
        for (int32_t end = 0; end < 2; ++end) {
            const int32_t code = road.record ? road.GetEndCode(end) : 0;
            if (code >= 3) {
                ++trafficLightCount;
                // The group count is the highest group + 1, and gaps between groups count too:
                // codes 3 and 6 alone give 2 lights and 4 groups.
                trafficLightGroups = std::max(trafficLightGroups, code - 3 + 1);
            }
        }
    }
    // A graph that is not the global one still keeps its own counts but leaves the light cycle
    // alone. g_lightsFrom records the source, so that Release knows whether to reset it.
    if (g_roadGraph == this) {
        AiTrafficLights& lights = GetAiTrafficLights();
        lights.enabled = trafficLightSwitch;
        lights.lightCount = trafficLightCount;
        lights.groupCount = trafficLightGroups;
        g_lightsFrom = this;
    }
}

bool CRoadGraph::BindBlock0(const uint8_t* b, uint32_t size) {
    // Kept for BindGrid, which reads the grid out of this block after block 1 has been bound.
    block0 = b;
    block0Size = size;
    if (size < kRoadBlock0Header) {
        QV_LOG_ERR(g_gameLibrary, "Road network: block 0 of %u bytes is shorter than its header", size);
        return false;
    }
    const int32_t j = RoadReadI32(b + 0x08);
    const int32_t r = RoadReadI32(b + 0x0C);
    const int32_t p = RoadReadI32(b + 0x10);
    // These three offsets count from the field that holds them, hence the added field position: a
    // stored 0x100 at 0x18 means byte 0x118 of the block. They are 64-bit so that the sum cannot
    // wrap, and each is checked before use.
    const uint64_t profileArea = 0x18ull + RoadReadU32(b + 0x18);
    const uint64_t nameBlock = 0x1Cull + RoadReadU32(b + 0x1C);
    const uint64_t gridBlock = 0x20ull + RoadReadU32(b + 0x20);
    keptValue = RoadReadU32(b + 0x24);
    const int32_t s = RoadReadI32(b + 0x28);
    if (j < 0 || r < 0 || p < 0 || s < 0) {
        QV_LOG_ERR(g_gameLibrary, "Road network: negative count (junctions %d, roads %d, cross-sections %d, speeds %d)",
                   j, r, p, s);
        return false;
    }
    if (!Fits(kRoadBlock0Header, 4ull * static_cast<uint64_t>(s), size)) {
        QV_LOG_ERR(g_gameLibrary, "Road network: %d speeds run past block 0 (%u bytes)", s, size);
        return false;
    }
    speedCount = s;
    speedTable = b + kRoadBlock0Header;

    // Junction records, back to back; the road array follows the last one.
    uint64_t pos = kRoadBlock0Header + 4ull * static_cast<uint64_t>(s);
    // Every junction takes at least 28 bytes, so a count that fails here is impossible. Testing it
    // before the resize keeps a damaged count from asking for a huge allocation; the exact length
    // of each record is checked in the loop.
    if (static_cast<uint64_t>(j) > (size - pos) / kJunctionRecordHeader) {
        QV_LOG_ERR(g_gameLibrary, "Road network: %d junctions cannot fit in block 0 (%u bytes)", j, size);
        return false;
    }
    junctions.resize(static_cast<size_t>(j));
    uint64_t slotTotal = 0;
    for (int32_t i = 0; i < j; ++i) {
        // The fixed header must fit before the slot count inside it can be read; the full length
        // with 4 bytes per slot is checked after that.
        if (!Fits(pos, kJunctionRecordHeader, size)) {
            QV_LOG_ERR(g_gameLibrary, "Road network: junction %d runs past block 0", i);
            return false;
        }
        const uint32_t slots = b[pos + 0x08];
        if (b[pos + 0x09] > slots) {
            QV_LOG_ERR(g_gameLibrary, "Road network: junction %d uses %u exits of %u slots", i, b[pos + 0x09], slots);
            return false;
        }
        const uint64_t length = kJunctionRecordHeader + 4ull * slots;
        if (!Fits(pos, length, size)) {
            QV_LOG_ERR(g_gameLibrary, "Road network: junction %d with %u slots runs past block 0", i, slots);
            return false;
        }
        const float position[3] = {RoadReadFloat(b + pos + 0x0C), RoadReadFloat(b + pos + 0x10),
                                   RoadReadFloat(b + pos + 0x14)};
        if (!qvSysStoredFloatsOk(g_gameLibrary, "Road network", "junction position", position, 3)) {
            return false;
        }
        junctions[i].record = b + pos;
        // Sums the slots, used or not, as the size of the one exit table shared by the junctions.
        slotTotal += slots;
        pos += length;
    }
    // Road records have a fixed size, so one check covers the whole array and the record pointers
    // follow by multiplication.
    if (!Fits(pos, kRoadRecordSize * static_cast<uint64_t>(r), size)) {
        QV_LOG_ERR(g_gameLibrary, "Road network: %d roads run past block 0 (%u bytes)", r, size);
        return false;
    }
    roads.resize(static_cast<size_t>(r));
    for (int32_t i = 0; i < r; ++i) {
        roads[i].record = b + pos + kRoadRecordSize * static_cast<uint64_t>(i);
    }

    // Cross-sections, back to back.
    pos = profileArea;
    // The first test guards the subtraction in the second, as profileArea comes from the file and
    // may lie past the end.
    if (pos > size || static_cast<uint64_t>(p) > (size - pos) / kRoadProfileRecordHeader) {
        QV_LOG_ERR(g_gameLibrary, "Road network: %d cross-sections at %llu cannot fit in block 0", p,
                   static_cast<unsigned long long>(pos));
        return false;
    }
    profiles.resize(static_cast<size_t>(p));
    for (int32_t i = 0; i < p; ++i) {
        if (!Fits(pos, kRoadProfileRecordHeader, size)) {
            QV_LOG_ERR(g_gameLibrary, "Road network: cross-section %d runs past block 0", i);
            return false;
        }
        const int32_t n = RoadReadI32(b + pos + 0x10);
        const uint64_t length = kRoadProfileRecordHeader + kRoadProfileItemSize * static_cast<uint64_t>(n);
        // n < 0 is tested first because a negative n makes the length above meaningless; the short
        // circuit keeps Fits from using it.
        if (n < 0 || !Fits(pos, length, size)) {
            QV_LOG_ERR(g_gameLibrary, "Road network: cross-section %d with %d items runs past block 0", i, n);
            return false;
        }
        profiles[i].record = b + pos;
        pos += length;
    }

    if (!Fits(nameBlock, 4, size)) {
        QV_LOG_ERR(g_gameLibrary, "Road network: the name block lies past block 0");
        return false;
    }
    namePool = b + nameBlock + 4;
    // The pool is taken to run to the end of block 0, not to the end of the names. GetPartName
    // therefore looks for the terminating zero itself.
    namePoolSize = static_cast<uint32_t>(size - nameBlock - 4);
    // Room for 4 bytes and the grid header is ensured here; BindGrid subtracts both from the size
    // without testing again.
    if (!Fits(gridBlock, 4 + kRoadGridHeader, size)) {
        QV_LOG_ERR(g_gameLibrary, "Road network: the grid block lies past block 0");
        return false;
    }
    gridOffset = gridBlock;

    // The counts are set once their records are bound, and before ResolveRoadLinks: the lookups by
    // id compare with them and would answer null for everything while they are 0.
    junctionCount = j;
    roadCount = r;
    profileCount = p;

    // Sized once, since each junction holds a pointer into the table and a later reallocation
    // would leave those pointers dangling. Junctions with 4 and 3 slots get entries 0 to 3 and 4
    // to 6.
    exitTable.assign(static_cast<size_t>(slotTotal), nullptr);
    size_t next = 0;
    for (CJunction& junction : junctions) {
        junction.exits = exitTable.data() + next;
        next += static_cast<size_t>(junction.GetSlotCount());
    }
    ResolveRoadLinks();
    return true;
}

// Junction ids of the roads and road ids of the junctions' exit slots become references.
void CRoadGraph::ResolveRoadLinks() {
    for (CRoad& road : roads) {
        road.junctions[0] = GetJunction(RoadReadI32(road.record + 0x1C));
        road.junctions[1] = GetJunction(RoadReadI32(road.record + 0x20));
    }
    for (CJunction& junction : junctions) {
        const int32_t slots = junction.GetSlotCount();
        for (int32_t slot = 0; slot < slots; ++slot) {
            junction.exits[slot] = GetRoad(RoadReadI32(junction.record + kJunctionRecordHeader + 4 * slot));
        }
    }
}

bool CRoadGraph::BindBlock1(const uint8_t* b, uint32_t size) {
    block1Size = size;
    if (size < kRoadShapeHeader) {
        QV_LOG_ERR(g_gameLibrary, "Road network: block 1 of %u bytes is shorter than its header", size);
        return false;
    }
    const int32_t n = RoadReadI32(b + 0x08);
    uint64_t pos = kRoadShapeHeader;
    if (n < 0 || static_cast<uint64_t>(n) > (size - pos) / kRoadShapeHeader) {
        QV_LOG_ERR(g_gameLibrary, "Road network: %d shapes cannot fit in block 1 (%u bytes)", n, size);
        return false;
    }
    // Sized once, so that the addresses of shapes stored in the roads below stay valid.
    shapes.resize(static_cast<size_t>(n));
    // While parts is still growing, a pointer into it could be invalidated by the next push_back.
    // The index of each shape's first part is kept instead and turned into a pointer once every
    // part has been added.
    std::vector<int32_t> firstPart(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        if (!Fits(pos, kRoadShapeHeader, size)) {
            QV_LOG_ERR(g_gameLibrary, "Road network: shape %d runs past block 1", i);
            return false;
        }
        const int32_t partCount = b[pos + 0x08];
        const uint64_t header = kRoadShapeHeader + 4ull * static_cast<uint64_t>(partCount);
        if (partCount < 1 || !Fits(pos, header, size)) {
            QV_LOG_ERR(g_gameLibrary, "Road network: shape %d has %d parts", i, partCount);
            return false;
        }
        shapes[i].record = b + pos;
        shapes[i].partCount = partCount;
        firstPart[i] = static_cast<int32_t>(parts.size());
        uint64_t end = 0;
        for (int32_t k = 0; k < partCount; ++k) {
            // Part offsets count from the start of the shape's record. A part may not begin inside
            // the header or the offset table that follows it.
            const uint64_t at = pos + RoadReadU32(b + pos + kRoadShapeHeader + 4 * k);
            if (at < pos + header || !Fits(at, kRoadPartHeader, size)) {
                QV_LOG_ERR(g_gameLibrary, "Road network: part %d of shape %d lies outside its shape", k, i);
                return false;
            }
            const int32_t points = RoadReadU16(b + at);
            // A chain of k segments has 3k + 1 points: 1, 4 and 7 pass, 5 and 6 do not. GetPoint
            // and GetSegment depend on this form, and the size check covers every byte the point
            // loop below reads.
            if (points < 1 || (points - 1) % 3 != 0 || !Fits(at, CRoadPart::ByteSizeFor(points), size)) {
                QV_LOG_ERR(g_gameLibrary, "Road network: part %d of shape %d has a bad point count %d", k, i, points);
                return false;
            }
            CRoadPart part;
            part.record = b + at;
            part.profile = GetProfile(RoadReadI32(b + at + 0x04));
            part.special = b[at + 0x10];
            for (int32_t q = 0; q < points; ++q) {
                const qvMathVec point = part.GetPoint(q);
                const float xyz[3] = {point.x, point.y, point.z};
                if (!qvSysStoredFloatsOk(g_gameLibrary, "Road network", "shape point", xyz, 3)) {
                    return false;
                }
            }
            parts.push_back(part);
            // Overwritten on each pass, so the last entry of the offset table decides where the
            // next shape begins.
            end = at + CRoadPart::ByteSizeFor(points);
        }
        pos = end;  // the next shape starts right after the last part
    }
    for (int32_t i = 0; i < n; ++i) {
        shapes[i].parts = parts.data() + firstPart[i];
        BindBoxes(shapes[i]);
        // A shape whose road id does not resolve stays in the table unattached. When two shapes
        // name the same road, the later one is kept.
        if (CRoad* road = GetRoad(shapes[i].GetRoadId())) {
            road->shape = &shapes[i];
        }
    }

    if (!Fits(pos, 4, size)) {
        QV_LOG_ERR(g_gameLibrary, "Road network: the outline count lies past block 1");
        return false;
    }
    const int32_t k = RoadReadI32(b + pos);
    pos += 4;
    if (k < 0 || static_cast<uint64_t>(k) > (size - pos) / kJunctionOutlineHeader) {
        QV_LOG_ERR(g_gameLibrary, "Road network: %d outlines cannot fit in block 1", k);
        return false;
    }
    outlines.resize(static_cast<size_t>(k));
    for (int32_t i = 0; i < k; ++i) {
        if (!Fits(pos, kJunctionOutlineHeader, size)) {
            QV_LOG_ERR(g_gameLibrary, "Road network: outline %d runs past block 1", i);
            return false;
        }
        outlines[i].record = b + pos;
        const uint64_t length = outlines[i].GetByteSize();
        // A gate is a line, so a single point cannot describe one; a count of 0 means no gate and
        // is accepted.
        if (outlines[i].GetGateCount() == 1 || !Fits(pos, length, size)) {
            QV_LOG_ERR(g_gameLibrary, "Road network: outline %d has bad point counts (%d, %d, %d)", i,
                       outlines[i].GetCountA(), outlines[i].GetCountB(), outlines[i].GetGateCount());
            return false;
        }
        pos += length;
    }
    for (CJunctionOutline& outline : outlines) {
        if (CJunction* junction = GetJunction(outline.GetJunctionId())) {
            junction->outline = &outline;
        }
    }

    // The grid lies in block 0 but is bound last, after both sets of tables are complete.
    if (!BindGrid()) {
        return false;
    }
    shapesLoaded = 1;
    // Sets the flag on every part of that road whatever its record holds. This needs the road's
    // shape attached, so it follows the shape loop.
    if (roadCount >= kRoadSpecialId) {
        if (CRoad* road = GetRoad(kRoadSpecialId); road && road->shape) {
            for (int32_t i = 0; i < road->shape->partCount; ++i) {
                road->shape->parts[i].special = 1;
            }
        }
    }
    return true;
}

bool CRoadGraph::BindGrid() {
    // The grid starts 4 bytes into its block, and the cell offsets count from that point.
    // BindBlock0 has checked that the header fits, so size is at least 16.
    const uint64_t at = gridOffset + 4;
    const uint8_t* g = block0 + at;
    const uint64_t size = block0Size - at;
    const int32_t nx = RoadReadI32(g + 0x08);
    const int32_t nz = RoadReadI32(g + 0x0C);
    if (nx < 0 || nz < 0) {
        QV_LOG_ERR(g_gameLibrary, "Road network: grid of %d by %d cells", nx, nz);
        return false;
    }
    const uint64_t cells = static_cast<uint64_t>(nx) * static_cast<uint64_t>(nz);
    if (cells > (size - kRoadGridHeader) / 4) {
        QV_LOG_ERR(g_gameLibrary, "Road network: %d by %d grid cells run past block 0", nx, nz);
        return false;
    }
    // Checks every cell and its entry list once, so that Cell and GetCellEntry can later read
    // without testing against the block's size. Road ids and part indices are not checked here but
    // when an entry is asked for.
    for (uint64_t c = 0; c < cells; ++c) {
        const uint64_t cell = RoadReadU32(g + kRoadGridHeader + 4 * c);
        if (!Fits(cell, 4, size)) {
            QV_LOG_ERR(g_gameLibrary, "Road network: grid cell %llu lies past block 0", static_cast<unsigned long long>(c));
            return false;
        }
        const int32_t m = RoadReadI32(g + cell);
        if (m < 0 || static_cast<uint64_t>(m) > (size - cell - 4) / 8) {
            QV_LOG_ERR(g_gameLibrary, "Road network: grid cell %llu with %d entries runs past block 0",
                       static_cast<unsigned long long>(c), m);
            return false;
        }
    }
    const float cell[2] = {RoadReadFloat(g), RoadReadFloat(g + 4)};
    if (!qvSysStoredFloatsOk(g_gameLibrary, "Road network", "grid cell size", cell, 2)) {
        return false;
    }
    // The members are filled after all the checks, so a rejected grid leaves the cell counts at 0.
    grid.graph = this;
    grid.start = g;
    grid.size = static_cast<uint32_t>(size);
    grid.sizeX = cell[0];
    grid.sizeZ = cell[1];
    grid.countX = nx;
    grid.countZ = nz;
    return true;
}

namespace {

// Writes in the byte order that RoadReadU32 expects, so created records read the same way as
// loaded ones.
void WriteU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void WriteFloat(uint8_t* p, float v) {
    uint32_t bits = 0;
    memcpy(&bits, &v, sizeof bits);
    WriteU32(p, bits);
}

}  // namespace

// The in-memory grid: header, cell offsets, then one shared empty cell; a cell that is set gets its
// entries appended and its offset pointed at them.
CRoadGrid* CRoadGraph::CreateGrid(float sizeX, float sizeZ, int32_t countX, int32_t countZ) {
    // The product is formed in 64 bits, because two int32 counts can overflow 32 bits before the
    // limit is tested.
    const int64_t cells = static_cast<int64_t>(countX) * static_cast<int64_t>(countZ);
    // Written as !(size > 0) so that a NaN size is refused along with zero and negative ones.
    if (!(sizeX > 0.0f) || !(sizeZ > 0.0f) || countX < 0 || countZ < 0 || cells > kRoadGridMemoryCells) {
        QV_LOG_ERR(g_gameLibrary, "Road network: no grid of %d by %d cells of %g by %g", countX, countZ,
                   static_cast<double>(sizeX), static_cast<double>(sizeZ));
        return nullptr;
    }
    grid = CRoadGrid{};
    // Offset of the shared empty cell, just behind the offset table. A 2 by 3 grid has 6 cells, so
    // empty = 16 + 24 = 40 and the memory takes 44 bytes; the zero count at 40 serves each cell
    // until SetCell redirects it.
    const uint32_t empty = kRoadGridHeader + 4 * static_cast<uint32_t>(cells);
    grid.memory.assign(empty + 4, 0);
    uint8_t* g = grid.memory.data();
    WriteFloat(g, sizeX);
    WriteFloat(g + 4, sizeZ);
    WriteU32(g + 8, static_cast<uint32_t>(countX));
    WriteU32(g + 12, static_cast<uint32_t>(countZ));
    for (int64_t c = 0; c < cells; ++c) {
        WriteU32(g + kRoadGridHeader + 4 * c, empty);
    }
    grid.graph = this;
    grid.start = g;
    grid.size = static_cast<uint32_t>(grid.memory.size());
    grid.sizeX = sizeX;
    grid.sizeZ = sizeZ;
    grid.countX = countX;
    grid.countZ = countZ;
    // Points at the graph's own member. The address stays the same, but Release, Load, Create or
    // another CreateGrid replaces what it holds.
    return &grid;
}

// Appends and never reuses space: setting a cell again leaves its old entries behind as unused
// bytes, so the memory grows with each call. Ids are stored unchecked and resolved by
// GetCellEntry.
bool CRoadGrid::SetCell(int32_t ix, int32_t iz, const StoredEntry* entries, int32_t count) {
    // An empty memory marks a grid read from a block, which must not be written. The size limit is
    // there because cell offsets are stored in 32 bits.
    if (memory.empty() || ix < 0 || iz < 0 || ix >= countX || iz >= countZ || count < 0 || (count > 0 && !entries) ||
        memory.size() + 4 + 8 * static_cast<uint64_t>(count) > UINT32_MAX) {
        QV_LOG_ERR(g_gameLibrary, "Road network: grid cell (%d, %d) of %d entries cannot be set", ix, iz, count);
        return false;
    }
    const size_t at = memory.size();
    memory.resize(at + 4 + 8 * static_cast<size_t>(count));
    uint8_t* cell = memory.data() + at;
    WriteU32(cell, static_cast<uint32_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        WriteU32(cell + 4 + 8 * i, static_cast<uint32_t>(entries[i].roadId));
        WriteU32(cell + 8 + 8 * i, static_cast<uint32_t>(entries[i].part));
    }
    // The resize may have moved the bytes, so start has to be taken again before the grid is read.
    start = memory.data();
    size = static_cast<uint32_t>(memory.size());
    const uint64_t index = static_cast<uint64_t>(ix) * static_cast<uint64_t>(countZ) + static_cast<uint64_t>(iz);
    WriteU32(memory.data() + kRoadGridHeader + 4 * index, static_cast<uint32_t>(at));
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Lookups

CRoad* CRoadGraph::GetRoad(int32_t id) {
    if (id <= 0 || id > roadCount) {
        return nullptr;
    }
    CRoad* road = &roads[static_cast<size_t>(id - 1)];
    return road->GetId() == id ? road : nullptr;
}

CJunction* CRoadGraph::GetJunction(int32_t id) {
    if (id <= 0 || id > junctionCount) {
        return nullptr;
    }
    CJunction* junction = &junctions[static_cast<size_t>(id - 1)];
    return junction->record && junction->GetId() == id ? junction : nullptr;
}

CRoadProfile* CRoadGraph::GetProfile(int32_t id) {
    if (id <= 0 || id > profileCount) {
        return nullptr;
    }
    CRoadProfile* profile = &profiles[static_cast<size_t>(id - 1)];
    return profile->record && profile->GetId() == id ? profile : nullptr;
}

// Counts from 0 and does not look at the stored id. In a network just made by Create the ids are
// still 0, so this is the way to reach its records and fill them in.
CRoad* CRoadGraph::GetRoadByIndex(int32_t index) {
    return index >= 0 && index < roadCount ? &roads[static_cast<size_t>(index)] : nullptr;
}

CJunction* CRoadGraph::GetJunctionByIndex(int32_t index) {
    return index >= 0 && index < junctionCount ? &junctions[static_cast<size_t>(index)] : nullptr;
}

CRoadProfile* CRoadGraph::GetProfileByIndex(int32_t index) {
    return index >= 0 && index < profileCount ? &profiles[static_cast<size_t>(index)] : nullptr;
}

// A class outside the table falls back to entry 0, not to an error.
float CRoadGraph::GetSpeed(int32_t speedClass) const {
    if (speedCount <= 0) {
        return 0.0f;  // no entry 0 to fall back on
    }
    if (speedClass < 0 || speedClass >= speedCount) {
        speedClass = 0;
    }
    return RoadReadFloat(speedTable + 4 * speedClass);
}

const char* CRoadGraph::GetPartName(const CRoadPart& part) const {
    const uint32_t offset = static_cast<uint32_t>(part.GetNameOffset());
    // The offset must lie in the pool and a zero byte must follow before the pool ends, otherwise
    // a reader of the returned string would run past the block. The string belongs to block 0 and
    // lasts as long as that does.
    if (!namePool || offset >= namePoolSize ||
        !memchr(namePool + offset, 0, namePoolSize - offset)) {
        return "";
    }
    return reinterpret_cast<const char*>(namePool + offset);
}

// For a created network both block sizes are 0 and its records are counted through the owned
// buffers.
uint64_t CRoadGraph::GetMemorySize() const {
    uint64_t bytes = static_cast<uint64_t>(block0Size) + block1Size;
    bytes += junctions.size() * sizeof(CJunction) + roads.size() * sizeof(CRoad) +
             profiles.size() * sizeof(CRoadProfile) + exitTable.size() * sizeof(CRoad*) +
             shapes.size() * sizeof(CRoadShape) + parts.size() * sizeof(CRoadPart) +
             outlines.size() * sizeof(CJunctionOutline);
    for (const std::vector<uint8_t>& bytesOwned : owned) {
        bytes += bytesOwned.size();
    }
    return bytes;
}

// ---------------------------------------------------------------------------------------------------
// A network made in memory

bool CRoadGraph::Create(int32_t j, int32_t r, int32_t p, const std::vector<float>& speeds) {
    Release();
    if (j < 0 || r < 0 || p < 0) {
        QV_LOG_ERR(g_gameLibrary, "Road network: cannot create %d junctions, %d roads, %d cross-sections", j, r, p);
        return false;
    }
    copyFlag = 1;
    owned.emplace_back(4 * speeds.size());
    for (size_t i = 0; i < speeds.size(); ++i) {
        memcpy(owned.back().data() + 4 * i, &speeds[i], 4);
    }
    // Record pointers lead into the inner buffers of owned. When the outer vector grows, the inner
    // vectors are moved and keep their storage, so these pointers stay valid.
    speedTable = owned.back().data();
    speedCount = static_cast<int32_t>(speeds.size());

    junctions.resize(static_cast<size_t>(j));
    exitTable.assign(static_cast<size_t>(j) * kCreatedJunctionSlots, nullptr);
    for (int32_t i = 0; i < j; ++i) {
        owned.emplace_back(kJunctionRecordHeader + 4 * kCreatedJunctionSlots, 0);
        junctions[i].writable = owned.back().data();
        junctions[i].record = junctions[i].writable;
        // The slot count must be in the record, because GetExit and ResolveRoadLinks take their
        // range from it. The exit ids after the header are 0 and resolve to null.
        junctions[i].writable[0x08] = kCreatedJunctionSlots;
        junctions[i].exits = exitTable.data() + static_cast<size_t>(i) * kCreatedJunctionSlots;
    }
    // One buffer holds all the road records, spaced as in a bank; junctions and cross-sections get
    // a buffer each.
    owned.emplace_back(kRoadRecordSize * static_cast<size_t>(r), 0);
    roads.resize(static_cast<size_t>(r));
    for (int32_t i = 0; i < r; ++i) {
        roads[i].writable = owned.back().data() + kRoadRecordSize * static_cast<size_t>(i);
        roads[i].record = roads[i].writable;
    }
    profiles.resize(static_cast<size_t>(p));
    for (int32_t i = 0; i < p; ++i) {
        owned.emplace_back(kRoadProfileRecordHeader + kRoadProfileItemSize * kCreatedProfileItems, 0);
        profiles[i].writable = owned.back().data();
        profiles[i].record = profiles[i].writable;
    }
    junctionCount = j;
    roadCount = r;
    profileCount = p;
    return true;
}

void CRoadGraph::ResolveCreated() {
    // A loaded network was resolved while it was bound, so the call does nothing there.
    if (!copyFlag) {
        return;
    }
    ResolveRoadLinks();
    for (std::unique_ptr<CRoadShape>& shape : createdShapes) {
        for (int32_t i = 0; i < shape->partCount; ++i) {
            // A created part gets its cross-section here, from the id written into its record;
            // before this call its profile is null.
            shape->parts[i].profile = GetProfile(RoadReadI32(shape->parts[i].record + 0x04));
        }
    }
    ComputeTrafficLights();
}

CRoadShape* CRoadShape::Create(CRoadGraph& graph, CRoad* road, const std::vector<int32_t>& pointCounts) {
    // The part count is stored in one byte, hence the limit of 255. Point counts take two bytes,
    // hence 0xFFFF below. All checks precede the allocation, so a refused call changes nothing in
    // the graph.
    if (!graph.copyFlag || !road || !road->writable || pointCounts.empty() || pointCounts.size() > 255) {
        return nullptr;
    }
    uint64_t size = kRoadShapeHeader + 4 * pointCounts.size();
    for (int32_t n : pointCounts) {
        if (n < 1 || n > 0xFFFF || (n - 1) % 3 != 0) {
            return nullptr;
        }
        size += CRoadPart::ByteSizeFor(n);
    }
    graph.owned.emplace_back(static_cast<size_t>(size), 0);
    uint8_t* bytes = graph.owned.back().data();
    auto shape = std::make_unique<CRoadShape>();
    auto parts = std::make_unique<CRoadPart[]>(pointCounts.size());
    // The id is copied now and not followed later, so it must be written into the road's record
    // before the shape is created.
    memcpy(bytes + 0x04, road->record + 0x04, 4);  // the owning road's id
    bytes[0x08] = static_cast<uint8_t>(pointCounts.size());
    // Parts are laid out behind the offset table, in order. Point counts {4, 7} give a table
    // ending at 12 + 8 = 20, so the parts of 76 and 116 bytes start at 20 and 96 and the record
    // takes 212 bytes.
    uint32_t at = static_cast<uint32_t>(kRoadShapeHeader + 4 * pointCounts.size());
    for (size_t i = 0; i < pointCounts.size(); ++i) {
        memcpy(bytes + kRoadShapeHeader + 4 * i, &at, 4);
        bytes[at] = static_cast<uint8_t>(pointCounts[i]);
        bytes[at + 1] = static_cast<uint8_t>(pointCounts[i] >> 8);
        parts[i].record = bytes + at;
        at += CRoadPart::ByteSizeFor(pointCounts[i]);
    }
    shape->record = bytes;
    shape->writable = bytes;
    shape->parts = parts.get();
    shape->partCount = static_cast<int32_t>(pointCounts.size());
    road->shape = shape.get();
    // The graph takes ownership, and moving the unique pointers leaves the objects where they are,
    // so the raw pointers set above stay valid. A shape replaced by a second call lives on until
    // Release.
    graph.createdParts.push_back(std::move(parts));
    graph.createdShapes.push_back(std::move(shape));
    return road->shape;
}

CJunctionOutline* CJunctionOutline::Create(CRoadGraph& graph, CJunction* junction, int32_t pointCount) {
    // The three point counts are single bytes, so an outline can hold no more than 255 * 3 = 765
    // points.
    if (!graph.copyFlag || !junction || !junction->writable || pointCount > 255 * 3) {
        return nullptr;
    }
    const uint32_t room = pointCount > 1 ? static_cast<uint32_t>(pointCount) : 1u;
    graph.owned.emplace_back(kJunctionOutlineHeader + 8 * room, 0);
    auto outline = std::make_unique<CJunctionOutline>();
    outline->writable = graph.owned.back().data();
    outline->record = outline->writable;
    // The point counts in the record stay 0, so GetPoint and GetByteSize see no points until the
    // caller writes the counts. Their sum must stay within this capacity, which the accessors do
    // not check.
    outline->capacity = room;
    memcpy(outline->writable + 0x04, junction->record + 0x04, 4);
    junction->outline = outline.get();
    graph.createdOutlines.push_back(std::move(outline));
    return junction->outline;
}
