// Writes the road network's blocks, and makes the test networks.

#include "roadwriter/RoadNetworkWriter.h"

#include <cmath>
#include <cstring>
#include <map>

namespace {

// The three sizes must match what WriteRoadNetwork emits for a part: 20 bytes of fields, then 40 a
// segment (a knot of 12, its bank of 4, two control points of 12 each), then 16 for the closing
// knot and its bank.
constexpr uint32_t kPartHeader = 0x14;
constexpr uint32_t kSegmentBlock = 40;
constexpr uint32_t kKnot = 16;

// Appends values in little-endian order whatever the host's own order is. It holds a reference to
// the caller's buffer, so bytes inserted into that buffer directly also count in Size().
class Out {
public:
    explicit Out(ByteBuffer& bytes) : b(bytes) {}
    // Keeps only the low 8 bits, and U16 the low 16, so a count has to be range-checked before it
    // gets here: 256 would be stored as 0.
    void U8(uint32_t v) { b.push_back(static_cast<uint8_t>(v)); }
    void U16(uint32_t v) {
        U8(v);
        U8(v >> 8);
    }
    void U32(uint32_t v) {
        U16(v);
        U16(v >> 16);
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void F32(float v) {
        uint32_t bits;
        memcpy(&bits, &v, 4);
        U32(bits);
    }
    void Vec(const RoadWriterVec& v) {
        F32(v.x);
        F32(v.y);
        F32(v.z);
    }
    void Zero(size_t n) { b.insert(b.end(), n, 0); }
    // Overwrites four bytes that must already have been appended; it does not grow the buffer.
    void PatchU32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            b[at + i] = static_cast<uint8_t>(v >> (8 * i));
        }
    }
    size_t Size() const { return b.size(); }

private:
    ByteBuffer& b;
};

// Returns false so that a check can report and leave in one statement. A null error drops the
// text.
bool Fail(std::string* error, const std::string& text) {
    if (error) {
        *error = text;
    }
    return false;
}

// Bytes a part takes in block 1. Seven points make k = 2 segments: 20 + 16 + 80 = 116. A single
// point has k = 0 but still gets room for one segment, 76 bytes. The count must be at least 1, or
// the subtraction wraps.
uint32_t PartSize(size_t pointCount) {
    const size_t k = (pointCount - 1) / 3;
    return kPartHeader + kKnot + kSegmentBlock * static_cast<uint32_t>(k > 1 ? k : 1);
}

float Chord(const RoadWriterVec& a, const RoadWriterVec& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

bool ValidId(int32_t id) { return id >= 1 && id <= kRoadWriterMaxId; }

// Stops at the first bad record. The writing code divides point counts, indexes banks and narrows
// counts to bytes on the strength of these checks, so a looser check here needs a change there
// too.
bool Validate(const RoadNetworkDesc& d, std::string* error) {
    // Searches by id and not by index, so records may stand in any order; each lookup walks the
    // list.
    const auto has = [](const auto& records, int32_t id) {
        for (const auto& r : records) {
            if (r.id == id) {
                return true;
            }
        }
        return false;
    };
    for (const RoadWriterProfile& p : d.profiles) {
        if (!ValidId(p.id)) {
            return Fail(error, "cross-section id " + std::to_string(p.id) + " outside 1.." + std::to_string(kRoadWriterMaxId));
        }
    }
    for (const RoadWriterJunction& j : d.junctions) {
        if (!ValidId(j.id)) {
            return Fail(error, "junction id " + std::to_string(j.id) + " outside 1.." + std::to_string(kRoadWriterMaxId));
        }
        // A negative usedExits passes, because it stands for the slot count; a positive one may
        // not exceed the slots present.
        if (j.exits.size() > 255 || j.usedExits > static_cast<int32_t>(j.exits.size())) {
            return Fail(error, "junction " + std::to_string(j.id) + ": bad exit counts");
        }
        for (int32_t exit : j.exits) {
            if (exit != 0 && !has(d.roads, exit)) {
                return Fail(error, "junction " + std::to_string(j.id) + ": exit road " + std::to_string(exit) + " is missing");
            }
        }
        const RoadWriterOutline& o = j.outline;
        // The three counts are stored in a byte each. An empty gate is accepted, but one point
        // alone makes no line.
        if (j.hasOutline && (o.polygonA.size() > 255 || o.polygonB.size() > 255 || o.gate.size() > 255 || o.gate.size() == 1)) {
            return Fail(error, "junction " + std::to_string(j.id) + ": bad outline point counts");
        }
    }
    for (const RoadWriterRoad& r : d.roads) {
        const std::string name = "road " + std::to_string(r.id);
        if (!ValidId(r.id)) {
            return Fail(error, name + " outside 1.." + std::to_string(kRoadWriterMaxId));
        }
        for (int32_t junction : r.junctions) {
            if (junction != 0 && !has(d.junctions, junction)) {
                return Fail(error, name + ": junction " + std::to_string(junction) + " is missing");
            }
        }
        if (r.parts.size() > 255) {
            return Fail(error, name + ": more than 255 parts");
        }
        for (const RoadWriterPart& p : r.parts) {
            const size_t n = p.points.size();
            // The test for n < 1 comes first because n - 1 would wrap for an empty part. Seven
            // points need (7 - 1) / 3 + 1 = 3 banks; eight points are refused, since 7 is no
            // multiple of 3. The count is stored in 16 bits.
            if (n < 1 || (n - 1) % 3 != 0 || n > 0xFFFF || p.banks.size() != (n - 1) / 3 + 1) {
                return Fail(error, name + ": a part of " + std::to_string(n) + " points and " + std::to_string(p.banks.size()) +
                                       " banks");
            }
            // Profile 0 means no cross-section and is not looked up.
            if (p.profile != 0 && !has(d.profiles, p.profile)) {
                return Fail(error, name + ": cross-section " + std::to_string(p.profile) + " is missing");
            }
            if (p.speedClass < 0 || p.speedClass > 255 || p.lanesTowardsStart < 0 || p.lanesTowardsStart > 255 ||
                p.lanesTowardsEnd < 0 || p.lanesTowardsEnd > 255) {
                return Fail(error, name + ": a part byte out of range");
            }
        }
    }
    return true;
}

// A record is 36 bytes and 12 more for each item, so the five items of the two-lane profile make
// 96 bytes. The item count precedes the items, as the records vary in length and follow one
// another directly.
void WriteProfile(Out& o, const RoadWriterProfile& p) {
    o.U32(0);
    o.I32(p.id);
    o.Zero(8);
    o.I32(static_cast<int32_t>(p.items.size()));
    o.I32(p.lanesTowardsStart);
    o.I32(p.lanesTowardsEnd);
    o.F32(p.width);
    o.U32(0);
    for (const RoadWriterItem& item : p.items) {
        o.F32(item.x);
        o.F32(item.y);
        o.I32(item.kind);
    }
}

// The grid's cells: (road, part) of every part whose bounding box overlaps the cell.
struct GridCells {
    int32_t nx = 0, nz = 0;
    // Cell (ix, iz) is at ix * nz + iz, so z runs fastest. The offset table in block 0 is written
    // in this same order.
    std::vector<std::vector<std::pair<int32_t, int32_t>>> cells;
};

// Takes two passes over the parts: the first finds how far the network reaches and sizes the
// table, the second lists each part in the cells its box touches.
GridCells BuildGrid(const RoadNetworkDesc& d) {
    GridCells g;
    // A size of zero or less falls back to 64. WriteRoadNetwork repeats this rule when it stores
    // the cell size, and the two must agree or the stored cells would not fit the lists.
    const float size = d.gridCellSize > 0.0f ? d.gridCellSize : 64.0f;
    // Starting from 0 puts the grid's corner at the origin and gives a network without points a
    // single cell.
    float maxX = 0.0f, maxZ = 0.0f;
    for (const RoadWriterRoad& r : d.roads) {
        for (const RoadWriterPart& p : r.parts) {
            for (const RoadWriterVec& v : p.points) {
                maxX = std::fmax(maxX, v.x);
                maxZ = std::fmax(maxZ, v.z);
            }
        }
    }
    // The extra cell holds the far edge. With 64-unit cells a largest x of 720 gives 11 + 1 = 12
    // columns, and a largest z of 400 gives 6 + 1 = 7 rows.
    g.nx = static_cast<int32_t>(maxX / size) + 1;
    g.nz = static_cast<int32_t>(maxZ / size) + 1;
    g.cells.resize(static_cast<size_t>(g.nx) * static_cast<size_t>(g.nz));
    for (const RoadWriterRoad& r : d.roads) {
        for (size_t pi = 0; pi < r.parts.size(); ++pi) {
            // The bounds start inverted so that the first point sets them all. Control points are
            // included: a Bezier curve stays within the hull of its points, so the box surely
            // holds the curve, though it may be larger.
            float x0 = 1e30f, x1 = -1e30f, z0 = 1e30f, z1 = -1e30f;
            for (const RoadWriterVec& v : r.parts[pi].points) {
                x0 = std::fmin(x0, v.x);
                x1 = std::fmax(x1, v.x);
                z0 = std::fmin(z0, v.z);
                z1 = std::fmax(z1, v.z);
            }
            // The clamps keep the indices inside the table. A part from x = -10 to 100 with
            // 64-unit cells spans columns -1 to 1 and is listed in 0 and 1.
            const int32_t ix0 = std::max(0, static_cast<int32_t>(std::floor(x0 / size)));
            const int32_t ix1 = std::min(g.nx - 1, static_cast<int32_t>(std::floor(x1 / size)));
            const int32_t iz0 = std::max(0, static_cast<int32_t>(std::floor(z0 / size)));
            const int32_t iz1 = std::min(g.nz - 1, static_cast<int32_t>(std::floor(z1 / size)));
            for (int32_t ix = ix0; ix <= ix1; ++ix) {
                for (int32_t iz = iz0; iz <= iz1; ++iz) {
                    g.cells[static_cast<size_t>(ix) * g.nz + iz].push_back({r.id, static_cast<int32_t>(pi)});
                }
            }
        }
    }
    return g;
}

}  // namespace

// Block 0 gets the records, names and grid, block 1 the shapes and outlines. Both are built in
// local buffers and moved to out at the end, so a refusal leaves out untouched.
bool WriteRoadNetwork(const RoadNetworkDesc& d, RoadNetworkBlocks& out, std::string* error) {
    if (!Validate(d, error)) {
        return false;
    }
    // Names: one pooled copy of each text.
    std::string names;
    // Offsets count from the first text of the pool. Parts with equal names share one offset,
    // which is looked up again when the parts are written to block 1.
    std::map<std::string, uint32_t> nameOffsets;
    for (const RoadWriterRoad& r : d.roads) {
        for (const RoadWriterPart& p : r.parts) {
            if (!nameOffsets.count(p.name)) {
                nameOffsets[p.name] = static_cast<uint32_t>(names.size());
                names += p.name;
                names.push_back('\0');
            }
        }
    }
    // A part stores its name's offset in 16 bits, so the pool has to end within that range.
    if (names.size() > 0xFFFF) {
        return Fail(error, "part names pass 64 KiB");
    }

    ByteBuffer b0;
    Out o(b0);
    o.Zero(8);
    o.I32(static_cast<int32_t>(d.junctions.size()));
    o.I32(static_cast<int32_t>(d.roads.size()));
    o.I32(static_cast<int32_t>(d.profiles.size()));
    o.U32(0);
    o.U32(0);  // 0x18: cross-sections, patched
    o.U32(0);  // 0x1C: names, patched
    o.U32(0);  // 0x20: grid, patched
    o.U32(d.keptValue);
    o.I32(static_cast<int32_t>(d.speeds.size()));
    for (float speed : d.speeds) {
        o.F32(speed);
    }
    // A junction takes 28 bytes and 4 for each exit slot, empty slots included.
    for (const RoadWriterJunction& j : d.junctions) {
        o.U32(0);
        o.I32(j.id);
        o.U8(static_cast<uint32_t>(j.exits.size()));
        o.U8(static_cast<uint32_t>(j.usedExits < 0 ? j.exits.size() : static_cast<size_t>(j.usedExits)));
        o.U8(static_cast<uint32_t>(j.kind));
        o.U8(0);
        o.Vec(j.position);
        o.U32(0);
        for (int32_t exit : j.exits) {
            o.I32(exit);
        }
    }
    // Each road takes a fixed 48 bytes. Its parts are not mentioned here; block 1 finds its way
    // back through the road id.
    for (const RoadWriterRoad& r : d.roads) {
        o.U32(0);
        o.I32(r.id);
        o.U8(r.travel[0]);
        o.U8(r.travel[1]);
        o.U8(r.cost);
        o.U8(0);
        o.U8(r.endCodes[0]);
        o.U8(r.endCodes[1]);
        o.U16(0);
        int32_t length = r.length;
        // A negative length is replaced by the sum of the straight distances between knots, every
        // third point, so control points do not count. A curve with knots (200, 100) and (300,
        // 200) on x and z measures 141.42 and is stored as 141.
        if (length < 0) {
            float sum = 0.0f;
            for (const RoadWriterPart& p : r.parts) {
                for (size_t i = 3; i < p.points.size(); i += 3) {
                    sum += Chord(p.points[i - 3], p.points[i]);
                }
            }
            length = static_cast<int32_t>(sum);
        }
        // Longer roads are held at 65535 instead of wrapping to a short length.
        o.U16(static_cast<uint32_t>(std::min(length, 0xFFFF)));
        // The signed code keeps its bit pattern, so -1 is stored as 0xFF.
        o.U8(static_cast<uint8_t>(r.exitCodes[0]));
        o.U8(static_cast<uint8_t>(r.exitCodes[1]));
        for (uint8_t mask : r.laneMasks) {
            o.U8(mask);
        }
        o.I32(r.junctions[0]);
        o.I32(r.junctions[1]);
        o.U32(0);
        o.U32(0);
        o.U32(0);
    }
    // The offset counts from the field itself, not from the start of the block. With three speeds
    // and no junctions or roads the profiles begin at 0x38, and the field holds 0x38 - 0x18 =
    // 0x20. The names and grid fields work the same way.
    o.PatchU32(0x18, static_cast<uint32_t>(o.Size() - 0x18));
    for (const RoadWriterProfile& p : d.profiles) {
        WriteProfile(o, p);
    }
    o.PatchU32(0x1C, static_cast<uint32_t>(o.Size() - 0x1C));
    // The patched offset leads to this zero word, and the texts begin four bytes after it.
    o.U32(0);
    b0.insert(b0.end(), names.begin(), names.end());
    // The texts can end at any byte; the padding brings the grid back to a multiple of 4.
    while (b0.size() % 4) {
        b0.push_back(0);
    }
    o.PatchU32(0x20, static_cast<uint32_t>(o.Size() - 0x20));
    o.U32(0);
    const GridCells g = BuildGrid(d);
    // The cell offsets count from here, after the zero word, and not from the address stored at
    // 0x20.
    const size_t gridStart = o.Size();
    o.F32(d.gridCellSize > 0.0f ? d.gridCellSize : 64.0f);
    o.F32(d.gridCellSize > 0.0f ? d.gridCellSize : 64.0f);
    o.I32(g.nx);
    o.I32(g.nz);
    const size_t table = o.Size();
    // The table is reserved first because a list's start is known only once the lists before it
    // are written. With 84 cells the first list lies at 16 + 4 * 84 = 352.
    o.Zero(4 * g.cells.size());
    for (size_t c = 0; c < g.cells.size(); ++c) {
        o.PatchU32(table + 4 * c, static_cast<uint32_t>(o.Size() - gridStart));
        // An empty cell still writes its count of 0, so every table entry leads to a valid list.
        o.I32(static_cast<int32_t>(g.cells[c].size()));
        for (const auto& [road, part] : g.cells[c]) {
            o.I32(road);
            o.I32(part);
        }
    }

    ByteBuffer b1;
    Out s(b1);
    s.Zero(8);
    // The count stands before the records, so it is taken in a pass of its own. It must skip the
    // same roads as the loop below, those without parts.
    int32_t shapeCount = 0;
    for (const RoadWriterRoad& r : d.roads) {
        shapeCount += r.parts.empty() ? 0 : 1;
    }
    s.I32(shapeCount);
    for (const RoadWriterRoad& r : d.roads) {
        if (r.parts.empty()) {
            continue;
        }
        const size_t shapeStart = s.Size();
        s.U32(0);
        s.I32(r.id);
        s.U8(static_cast<uint32_t>(r.parts.size()));
        s.Zero(3);
        // Part offsets count from the start of the road's shape, past its 12-byte header and the
        // offset table itself. Three parts of 1, 1 and 8 segments start at 24, 100 and 176.
        uint32_t at = static_cast<uint32_t>(12 + 4 * r.parts.size());
        for (const RoadWriterPart& p : r.parts) {
            s.U32(at);
            at += PartSize(p.points.size());
        }
        for (const RoadWriterPart& p : r.parts) {
            const size_t partStart = s.Size();
            const size_t k = (p.points.size() - 1) / 3;
            s.U16(static_cast<uint32_t>(p.points.size()));
            s.U8(static_cast<uint32_t>(p.speedClass));
            s.U8(0);
            s.I32(p.profile);
            s.U8(static_cast<uint32_t>(p.lanesTowardsStart));
            s.U8(static_cast<uint32_t>(p.lanesTowardsEnd));
            // Every part's name was pooled above, so this finds an entry and adds none.
            s.U16(nameOffsets[p.name]);
            s.U32(0);
            s.U8(p.special);
            s.Zero(3);
            // Each segment writes its starting knot with the bank, then its two control points.
            // The end knot is left to the next segment, or to the lines after the loop for the
            // last one.
            for (size_t q = 0; q < k; ++q) {
                s.Vec(p.points[3 * q]);
                s.F32(p.banks[q]);
                s.Vec(p.points[3 * q + 1]);
                s.Vec(p.points[3 * q + 2]);
            }
            s.Vec(p.points[3 * k]);
            s.F32(p.banks[k]);
            // Fills the part up to the size its offsets were computed with. That is nothing when k
            // is 1 or more, and 40 bytes for a part of a single point.
            s.Zero(partStart + PartSize(p.points.size()) - s.Size());
        }
        (void)shapeStart;
    }
    // Counted ahead for the same reason as the shapes, and with the same condition as the loop
    // that follows.
    int32_t outlineCount = 0;
    for (const RoadWriterJunction& j : d.junctions) {
        outlineCount += j.hasOutline ? 1 : 0;
    }
    s.I32(outlineCount);
    for (const RoadWriterJunction& j : d.junctions) {
        if (!j.hasOutline) {
            continue;
        }
        s.U32(0);
        s.I32(j.id);
        s.U8(static_cast<uint32_t>(j.outline.polygonA.size()));
        s.U8(static_cast<uint32_t>(j.outline.polygonB.size()));
        s.U8(static_cast<uint32_t>(j.outline.gate.size()));
        s.U8(0);
        // The points follow in the order of the three counts above, which is how a reader can tell
        // the lists apart.
        for (const auto* list : {&j.outline.polygonA, &j.outline.polygonB, &j.outline.gate}) {
            for (const RoadWriterVec& v : *list) {
                s.F32(v.x);
                s.F32(v.z);
            }
        }
    }
    out.block0 = std::move(b0);
    out.block1 = std::move(b1);
    return true;
}

void AddRoadNetworkEntries(BankWriter& bank, const RoadNetworkBlocks& blocks) {
    bank.Add("Roads\\Network.rn0", blocks.block0.data(), blocks.block0.size(), 12, 0);
    bank.Add("Roads\\Network.rn1", blocks.block1.data(), blocks.block1.size(), 12, 1);
}

bool BuildRoadLevelBank(const RoadNetworkBlocks& blocks, ByteBuffer& image, std::string* error) {
    BankWriter bank;
    AddRoadNetworkEntries(bank, blocks);
    return bank.Build(image, error);
}

// ---------------------------------------------------------------------------------------------------
// Test networks

RoadWriterPart MakeStraightPart(RoadWriterVec from, RoadWriterVec to, int32_t segments, int32_t profile) {
    // Places the control points at the thirds of each segment, which makes the cubic a straight
    // line run at even speed. From x = 0 to 200 in 4 segments the knots are 0, 50, 100, 150 and
    // 200, and the first two control points 16.67 and 33.33.
    RoadWriterPart part;
    part.profile = profile;
    const auto at = [&](float f) {
        return RoadWriterVec{from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f, from.z + (to.z - from.z) * f};
    };
    const float n = static_cast<float>(segments);
    part.points.push_back(from);
    for (int32_t s = 0; s < segments; ++s) {
        part.points.push_back(at((static_cast<float>(s) + 1.0f / 3.0f) / n));
        part.points.push_back(at((static_cast<float>(s) + 2.0f / 3.0f) / n));
        part.points.push_back(at((static_cast<float>(s) + 1.0f) / n));
    }
    // One bank a knot, all level, as Validate requires.
    part.banks.assign(static_cast<size_t>(segments) + 1, 0.0f);
    return part;
}

RoadWriterRoad MakeRoad(int32_t id, int32_t j0, int32_t j1, std::vector<RoadWriterPart> parts) {
    RoadWriterRoad r;
    r.id = id;
    r.junctions[0] = j0;
    r.junctions[1] = j1;
    r.parts = std::move(parts);
    return r;
}

RoadWriterJunction MakeJunction(int32_t id, RoadWriterVec at, std::vector<int32_t> exits, int32_t kind) {
    RoadWriterJunction j;
    j.id = id;
    j.position = at;
    j.exits = std::move(exits);
    j.kind = kind;
    return j;
}

RoadWriterProfile MakeTwoLaneProfile(int32_t id) {
    RoadWriterProfile p;
    p.id = id;
    p.lanesTowardsStart = 1;
    p.lanesTowardsEnd = 1;
    p.width = 10.0f;
    // The items at -3.5 and 0 are of kind 2 and open the two lanes, -3.5 to 0 and 0 to 3.5. The
    // item at 3.5 closes the second, and the outer items reach the full width of 10.
    p.items = {{-5.0f, 0.15f, 1}, {-3.5f, 0.0f, 2}, {0.0f, 0.0f, 2}, {3.5f, 0.15f, 1}, {5.0f, 0.15f, 1}};
    return p;
}

namespace {

// A square of 16 by 16 around c, with a gate line through its middle along z from edge to edge.
RoadWriterOutline GatedSquare(RoadWriterVec c) {
    RoadWriterOutline o;
    o.polygonA = {{c.x - 8, 0, c.z - 8}, {c.x + 8, 0, c.z - 8}, {c.x + 8, 0, c.z + 8}, {c.x - 8, 0, c.z + 8}};
    o.gate = {{c.x, 0, c.z - 8}, {c.x, 0, c.z + 8}};
    return o;
}

}  // namespace

// Builds a small network with one case of each kind the tests want to tell apart. Junctions and
// roads are pushed in id order, so index i holds id i + 1, which the indexed changes below depend
// on.
RoadNetworkDesc MakeTestNetwork() {
    RoadNetworkDesc d;
    d.speeds = {13.9f, 22.2f, 33.3f};
    d.keptValue = 0x12345678u;
    d.profiles.push_back(MakeTwoLaneProfile(1));
    RoadWriterProfile oneWay;
    oneWay.id = 2;
    oneWay.lanesTowardsEnd = 2;
    oneWay.width = 8.0f;
    oneWay.items = {{-4.0f, 0.0f, 1}, {-3.5f, 0.0f, 2}, {0.0f, 0.0f, 2}, {3.5f, 0.0f, 1}, {4.0f, 0.0f, 1}};
    d.profiles.push_back(oneWay);

    // 1: straight; 2: a curve into the T junction 3 (roads 2, 3, 4); 3 ends at the dead end 4;
    // 5 to 7 leave the four-way junction 5; 8 joins the kind-2 pair 6 and 9; 9 bridges road 1 at
    // x = 100 in two parts; 10 climbs at 45 degrees; 11 is one-way (two lanes along it).
    d.junctions = {
        MakeJunction(1, {0, 0, 100}, {1}),           MakeJunction(2, {200, 0, 100}, {1, 2}),
        MakeJunction(3, {300, 0, 200}, {2, 3, 4}),   MakeJunction(4, {300, 0, 400}, {3}),
        MakeJunction(5, {500, 0, 200}, {4, 5, 6, 7}), MakeJunction(6, {700, 0, 200}, {5, 8, 0}),
        MakeJunction(7, {500, 0, 400}, {6}),         MakeJunction(8, {500, 0, 0}, {7}),
        MakeJunction(9, {720, 0, 200}, {8}),         MakeJunction(10, {100, 0, 0}, {9}),
        MakeJunction(11, {100, 0, 200}, {9}),        MakeJunction(12, {0, 0, 300}, {10}),
        MakeJunction(13, {50, 50, 300}, {10, 11}),   MakeJunction(14, {50, 50, 400}, {11}),
    };
    d.junctions[5].kind = 2;
    // Junction 6 has three slots, the last one empty, so its used count differs from its slot
    // count.
    d.junctions[5].usedExits = 2;
    d.junctions[5].hasOutline = true;
    d.junctions[5].outline = GatedSquare({700, 0, 200});
    d.junctions[8].kind = 2;
    d.junctions[8].hasOutline = true;
    d.junctions[8].outline = GatedSquare({720, 0, 200});
    d.junctions[2].hasOutline = true;
    // A triangle without a second polygon or a gate, beside the gated squares of the pair.
    d.junctions[2].outline.polygonA = {{290, 0, 190}, {310, 0, 190}, {310, 0, 210}};

    RoadWriterPart curve;
    curve.profile = 1;
    // The control points lie 55 along x from the start and 55 along z before the end, close to a
    // quarter circle of radius 100. The curve so leaves in the direction of road 1 and arrives in
    // that of road 3.
    curve.points = {{200, 0, 100}, {255, 0, 100}, {300, 0, 145}, {300, 0, 200}};
    curve.banks = {0.0f, 0.05f};
    curve.name = "Curve";

    RoadWriterPart straight = MakeStraightPart({0, 0, 100}, {200, 0, 100}, 4, 1);
    straight.name = "Main";
    straight.speedClass = 1;
    d.roads.push_back(MakeRoad(1, 1, 2, {straight}));
    // Road 1 gets values other than the defaults, among them a negative exit code, so that these
    // fields show up in the written bytes.
    d.roads[0].endCodes[1] = 5;
    d.roads[0].exitCodes[0] = -1;
    d.roads[0].exitCodes[1] = 2;
    d.roads[0].cost = 7;
    d.roads.push_back(MakeRoad(2, 2, 3, {curve}));
    d.roads.push_back(MakeRoad(3, 3, 4, {MakeStraightPart({300, 0, 200}, {300, 0, 400}, 2, 1)}));
    d.roads.push_back(MakeRoad(4, 3, 5, {MakeStraightPart({300, 0, 200}, {500, 0, 200}, 2, 1)}));
    d.roads.push_back(MakeRoad(5, 5, 6,
                           {MakeStraightPart({500, 0, 200}, {520, 0, 200}, 1, 1),
                            MakeStraightPart({520, 0, 200}, {540, 0, 200}, 1, 1),
                            MakeStraightPart({540, 0, 200}, {700, 0, 200}, 8, 1)}));
    d.roads.push_back(MakeRoad(6, 5, 7, {MakeStraightPart({500, 0, 200}, {500, 0, 400}, 2, 1)}));
    d.roads.push_back(MakeRoad(7, 5, 8, {MakeStraightPart({500, 0, 200}, {500, 0, 0}, 2, 1)}));
    d.roads.push_back(MakeRoad(8, 6, 9, {MakeStraightPart({700, 0, 200}, {720, 0, 200}, 1, 1)}));
    // The two parts meet at height 8 at z = 100, right where road 1 passes below at height 0.
    d.roads.push_back(MakeRoad(9, 10, 11,
                           {MakeStraightPart({100, 0, 0}, {100, 8, 100}, 2, 1),
                            MakeStraightPart({100, 8, 100}, {100, 0, 200}, 3, 1)}));
    d.roads.push_back(MakeRoad(10, 12, 13, {MakeStraightPart({0, 0, 300}, {50, 50, 300}, 1, 1)}));
    RoadWriterPart oneWayPart = MakeStraightPart({50, 50, 300}, {50, 50, 400}, 1, 2);
    oneWayPart.lanesTowardsStart = 0;
    oneWayPart.lanesTowardsEnd = 2;
    d.roads.push_back(MakeRoad(11, 13, 14, {oneWayPart}));
    // Closes travel towards the first junction, in line with the part's 0 and 2 lanes. It changes
    // the last road pushed, so it has to follow road 11 directly.
    d.roads.back().travel[0] = 0;
    return d;
}

// Despite the name the roads form one chain, folded into rows of 50 junctions. Road 50 runs from
// (4900, 0) back to (0, 100) on x and z, across the whole row. WriteRoadNetwork takes up to 16382
// roads, as the chain has one junction more.
RoadNetworkDesc MakeGridNetwork(int32_t roadCount, int32_t segmentsPerRoad) {
    RoadNetworkDesc d;
    d.speeds = {13.9f, 22.2f, 33.3f};
    d.profiles.push_back(MakeTwoLaneProfile(1));
    constexpr int32_t kPerRow = 50;
    constexpr float kSpacing = 100.0f;
    const auto at = [&](int32_t i) {
        return RoadWriterVec{static_cast<float>(i % kPerRow) * kSpacing, 0.0f, static_cast<float>(i / kPerRow) * kSpacing};
    };
    // Junction i + 1 lies between road i and road i + 1; the first and last junctions have one
    // exit each.
    for (int32_t i = 0; i <= roadCount; ++i) {
        std::vector<int32_t> exits;
        if (i > 0) {
            exits.push_back(i);
        }
        if (i < roadCount) {
            exits.push_back(i + 1);
        }
        d.junctions.push_back(MakeJunction(i + 1, at(i), exits));
    }
    for (int32_t i = 0; i < roadCount; ++i) {
        d.roads.push_back(MakeRoad(i + 1, i + 1, i + 2, {MakeStraightPart(at(i), at(i + 1), segmentsPerRoad, 1)}));
    }
    return d;
}

// Junctions come first, without exits, and each link then adds its road's id at both ends. The
// largest side WriteRoadNetwork accepts is 91, with 2 * 91 * 90 = 16380 roads; 92 would pass the
// highest id.
RoadNetworkDesc MakeLatticeNetwork(int32_t side, float spacing) {
    RoadNetworkDesc d;
    d.speeds = {13.9f, 22.2f, 33.3f};
    d.gridCellSize = 512.0f;
    d.profiles.push_back(MakeTwoLaneProfile(1));
    const float kSpacing = spacing;
    // Ids run along x first, from 1: with side 3, (1, 2) is 2 * 3 + 1 + 1 = 8. The junctions must
    // be pushed in this order, because link uses id - 1 as the index.
    const auto id = [side](int32_t x, int32_t z) { return z * side + x + 1; };
    const auto at = [&](int32_t x, int32_t z) {
        return RoadWriterVec{static_cast<float>(x) * kSpacing, 0.0f, static_cast<float>(z) * kSpacing};
    };
    for (int32_t z = 0; z < side; ++z) {
        for (int32_t x = 0; x < side; ++x) {
            d.junctions.push_back(MakeJunction(id(x, z), at(x, z), {}));
        }
    }
    // The codes are the road's heading seen from each end, in sixteenths of a turn: 0 along +x, 4
    // along +z, 8 and 12 the ways back. The arriving code is thus the leaving one plus 8.
    const auto link = [&](int32_t x0, int32_t z0, int32_t x1, int32_t z1, int8_t leave, int8_t arrive) {
        const int32_t roadId = static_cast<int32_t>(d.roads.size()) + 1;
        RoadWriterRoad r = MakeRoad(roadId, id(x0, z0), id(x1, z1), {MakeStraightPart(at(x0, z0), at(x1, z1), 2, 1)});
        r.exitCodes[0] = leave;
        r.exitCodes[1] = arrive;
        d.roads.push_back(r);
        d.junctions[static_cast<size_t>(id(x0, z0) - 1)].exits.push_back(roadId);
        d.junctions[static_cast<size_t>(id(x1, z1) - 1)].exits.push_back(roadId);
    };
    for (int32_t z = 0; z < side; ++z) {
        for (int32_t x = 0; x < side; ++x) {
            // Linking only towards +x and +z makes each road once. Side 3 gives 6 roads each way,
            // 12 in all.
            if (x + 1 < side) {
                link(x, z, x + 1, z, 0, 8);
            }
            if (z + 1 < side) {
                link(x, z, x, z + 1, 4, 12);
            }
        }
    }
    return d;
}
