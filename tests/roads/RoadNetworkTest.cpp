// Binding the road network's blocks: lookups, records, lock groups, the special road, hostile blocks.

#include <cstring>
#include <functional>

#include "RoadTestFixture.h"
#include "../support/TestLog.h"
#include "frame/GGameLibrary.h"
#include "world/AiTrafficLights.h"

namespace {

// Writes v at byte offset at in little-endian order, a byte at a time, so neither the host's byte
// order nor the alignment matters. The offset is not checked: all four bytes must lie inside the
// buffer.
void PutU32(ByteBuffer& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}
// Reads back what PutU32 wrote. The top byte is widened to uint32_t before its shift because
// shifting a promoted int by 24 could run into the sign bit; the lower three fit.
uint32_t GetU32(const ByteBuffer& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

}  // namespace

using RoadNetworkTest = RoadNetworkFixture;

// Ids start at 1 and the record at index i should carry id i + 1, so a lookup has to check both
// the range and the id stored in the record. One record is altered to make the two disagree, and
// then neither its old nor its new id may reach it.
TEST_F(RoadNetworkTest, LookupsAnswerOnlyForTheirOwnIds) {
    const RoadNetworkDesc desc = MakeTestNetwork();
    std::string error;
    ASSERT_TRUE(WriteRoadNetwork(desc, blocks, &error)) << error;
    // The road records follow a 0x2C-byte header, the speeds at 4 bytes apiece and the junctions,
    // whose records are 28 bytes plus 4 per exit slot.
    size_t roads = 0x2C + 4 * desc.speeds.size();
    for (const RoadWriterJunction& j : desc.junctions) {
        roads += 28 + 4 * j.exits.size();
    }
    PutU32(blocks.block0, roads + 48 + 4, 12);  // the record at index 1 carries another id
    ASSERT_TRUE(graph->Load(blocks.block0.data(), static_cast<uint32_t>(blocks.block0.size()), blocks.block1.data(),
                            static_cast<uint32_t>(blocks.block1.size())));
    const int32_t count = graph->GetRoadCount();
    struct Case {
        const char* what;
        bool found;
    } cases[] = {
        {"road 0", graph->GetRoad(0) != nullptr},
        {"road 1", graph->GetRoad(1) != nullptr},
        {"road count", graph->GetRoad(count) != nullptr},
        {"road count + 1", graph->GetRoad(count + 1) != nullptr},
        {"road 2 whose record says 12", graph->GetRoad(2) != nullptr},
        {"road 12 past the count", graph->GetRoad(12) != nullptr},
        {"junction 0", graph->GetJunction(0) != nullptr},
        {"junction 14", graph->GetJunction(14) != nullptr},
        {"junction 15", graph->GetJunction(15) != nullptr},
        {"profile 2", graph->GetProfile(2) != nullptr},
        {"profile 3", graph->GetProfile(3) != nullptr},
        {"road index count", graph->GetRoadByIndex(count) != nullptr},
        {"road index 1", graph->GetRoadByIndex(1) != nullptr},
    };
    // In the order of the cases above. With 11 roads, id 11 is the last one found and index 11 is
    // already out of range; index 1 still answers because GetRoadByIndex does not compare ids.
    const bool expected[] = {false, true, true, false, false, false, false, true, false, true, false, false, true};
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].found, expected[i]) << cases[i].what;
    }
    // A junction's exit slot naming the mismatched road resolves to nothing.
    EXPECT_EQ(graph->GetJunction(2)->GetExit(1), nullptr);
    EXPECT_EQ(graph->GetRoad(3)->GetJunction(0), graph->GetJunction(3));
}

TEST_F(RoadNetworkTest, SpeedsOutsideTheTableReadEntryZero) {
    ASSERT_TRUE(Bind(MakeTestNetwork()));
    EXPECT_FLOAT_EQ(graph->GetSpeed(1), 22.2f);
    EXPECT_FLOAT_EQ(graph->GetSpeed(2), 33.3f);
    // The table has entries 0 to 2: index 3 is just past the end and -1 just before the start, and
    // both give entry 0's 13.9.
    EXPECT_FLOAT_EQ(graph->GetSpeed(3), 13.9f);
    EXPECT_FLOAT_EQ(graph->GetSpeed(-1), 13.9f);
    EXPECT_EQ(graph->GetKeptValue(), 0x12345678u);
    CRoadGraph empty;
    EXPECT_EQ(empty.GetSpeed(0), 0.0f);  // no table: nothing to read
}

TEST_F(RoadNetworkTest, RoadAndJunctionRecordsDecode) {
    ASSERT_TRUE(Bind(MakeTestNetwork()));
    CRoad* road = Road(1);
    ASSERT_NE(road, nullptr);
    EXPECT_EQ(road->GetJunction(0), graph->GetJunction(1));
    EXPECT_EQ(road->GetJunction(1), graph->GetJunction(2));
    EXPECT_EQ(road->GetEndCodeClass(1), 3);
    EXPECT_EQ(road->GetEndCodeIndex(1), 2);
    EXPECT_EQ(road->GetEndCodeClass(0), 0);
    EXPECT_EQ(road->GetExitCode(0), -1);
    EXPECT_EQ(road->GetExitCode(1), 2);
    EXPECT_EQ(road->GetCost(), 7);
    EXPECT_EQ(road->GetLength(), 200);
    EXPECT_EQ(graph->GetPartName(*road->GetPart(0)), std::string("Main"));
    EXPECT_EQ(graph->GetPartName(*Road(2)->GetPart(0)), std::string("Curve"));
    EXPECT_EQ(road->GetPart(0)->GetSpeedClass(), 1);
    EXPECT_EQ(road->GetPart(0)->GetProfile(), graph->GetProfile(1));

    CRoad* oneWay = Road(11);
    EXPECT_FALSE(oneWay->CanTravelTowards(0));
    EXPECT_TRUE(oneWay->CanTravelTowards(1));
    EXPECT_EQ(oneWay->GetLaneCount(1), 2);
    EXPECT_EQ(oneWay->GetLaneCount(0), 0);

    // Three slots, two counted exits: every slot is resolved.
    CJunction* pair = graph->GetJunction(6);
    EXPECT_EQ(pair->GetSlotCount(), 3);
    EXPECT_EQ(pair->GetExitCount(), 2);
    EXPECT_EQ(pair->GetKind(), 2);
    EXPECT_EQ(pair->GetExit(0), Road(5));
    EXPECT_EQ(pair->GetExit(1), Road(8));
    EXPECT_EQ(pair->GetExit(2), nullptr);
    EXPECT_EQ(pair->GetExit(3), nullptr);
    ASSERT_NE(pair->GetOutline(), nullptr);
    EXPECT_EQ(pair->GetOutline()->GetCountA(), 4);
    EXPECT_EQ(pair->GetOutline()->GetGateCount(), 2);
    // Points are numbered through the whole outline: polygon A's four are 0 to 3, the gate's two
    // are 4 and 5.
    EXPECT_FLOAT_EQ(pair->GetOutline()->GetPoint(5).z, 208.0f);  // the gate's second point
    EXPECT_EQ(graph->GetJunction(1)->GetOutline(), nullptr);
    EXPECT_FLOAT_EQ(graph->GetJunction(13)->GetPosition().y, 50.0f);
}

TEST_F(RoadNetworkTest, ShapesRunFromTheFirstToTheLastPoint) {
    ASSERT_TRUE(Bind(MakeTestNetwork()));
    CRoadShape* shape = Road(9)->GetShape();
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->GetPartCount(), 2);
    EXPECT_EQ(shape->GetPart(0)->GetSegmentCount(), 2);
    EXPECT_EQ(shape->GetPart(1)->GetSegmentCount(), 3);
    EXPECT_FLOAT_EQ(shape->GetFirstPoint().z, 0.0f);
    EXPECT_FLOAT_EQ(shape->GetLastPoint().z, 200.0f);
    // k segments take 3k + 1 points, as neighbours share a knot; with two segments the last index
    // is 6.
    EXPECT_FLOAT_EQ(shape->GetPart(0)->GetPoint(6).y, 8.0f);  // the part's last knot, on the bridge
    qvMathVec min{1e9f, 1e9f, 1e9f, 1}, max{-1e9f, -1e9f, -1e9f, 1};
    shape->GetPart(0)->GrowBounds(&min, &max);
    EXPECT_FLOAT_EQ(max.y, 8.0f);
    EXPECT_FLOAT_EQ(min.z, 0.0f);
}

TEST_F(RoadNetworkTest, APartOfOnePointTakesRoomForOneSegment) {
    // A part takes 0x24 bytes plus 40 per segment, with room for at least one: 1 and 4 points give
    // 36 + 40 = 76 (0x4C), 7 points give 36 + 80.
    EXPECT_EQ(CRoadPart::ByteSizeFor(1), 0x4Cu);
    EXPECT_EQ(CRoadPart::ByteSizeFor(4), 0x4Cu);
    EXPECT_EQ(CRoadPart::ByteSizeFor(7), 0x24u + 80u);
    RoadNetworkDesc desc = MakeTestNetwork();
    RoadWriterPart lone;
    lone.profile = 1;
    lone.points = {{200, 0, 100}};
    lone.banks = {0.0f};
    // Shapes lie one behind the other in the block, so a wrong size for this part would throw off
    // road 2's shape.
    desc.roads[0].parts.push_back(lone);  // road 1 ends with a part without segments
    ASSERT_TRUE(Bind(desc));
    EXPECT_EQ(Road(1)->GetPartCount(), 2);
    EXPECT_EQ(Road(1)->GetPart(1)->GetSegmentCount(), 0);
    // The next shape was found 0x4C bytes after that part.
    ASSERT_NE(Road(2)->GetShape(), nullptr);
    EXPECT_FLOAT_EQ(Road(2)->GetShape()->GetFirstPoint().x, 200.0f);
    EXPECT_FLOAT_EQ(Road(2)->GetShape()->GetLastPoint().z, 200.0f);
}

TEST_F(RoadNetworkTest, LockGroupsAndTheSpecialRoad) {
    ASSERT_TRUE(Bind(MakeGridNetwork(1362, 1)));
    // The ids sit on both sides of the group changes: 1067 is in group 0 while 1068 is in group 1,
    // and 1191 to 1194 are group 2 between 1190 and 1195.
    const struct {
        int32_t id;
        int32_t group;
    } groups[] = {{1, 0}, {1067, 0}, {1068, 1}, {1109, 1}, {1190, 0}, {1191, 2}, {1194, 2}, {1195, 0}, {1362, 0}};
    for (const auto& c : groups) {
        ASSERT_NE(Road(c.id), nullptr) << c.id;
        EXPECT_EQ(Road(c.id)->GetLockGroup(), c.group) << c.id;
    }
    EXPECT_EQ(Road(1362)->GetPart(0)->special, 1);
    EXPECT_EQ(Road(1361)->GetPart(0)->special, 0);

    // One road fewer and no part is marked, so the mark belongs to id 1362 and not to whichever
    // road is last.
    ASSERT_TRUE(Bind(MakeGridNetwork(1361, 1)));
    for (int32_t id = 1; id <= graph->GetRoadCount(); ++id) {
        ASSERT_EQ(Road(id)->GetPart(0)->special, 0) << id;
    }
}

TEST_F(RoadNetworkTest, TheGridListsThePartsNearEachCell) {
    ASSERT_TRUE(Bind(MakeTestNetwork()));
    const CRoadGrid& grid = graph->GetGrid();
    EXPECT_FLOAT_EQ(grid.GetSizeX(), 64.0f);
    // 720 / 64 = 11.25 and 400 / 64 = 6.25, rounded up to 12 columns and 7 rows.
    EXPECT_EQ(grid.GetCountX(), 12);  // x up to 720
    EXPECT_EQ(grid.GetCountZ(), 7);   // z up to 400
    // (100, 100) lies on road 1 and under the bridge of road 9.
    bool road1 = false, road9 = false;
    // 100 / 64 falls in cell 1 on both axes. The grid is flat, so one cell lists roads at
    // different heights alike.
    for (int32_t i = 0; i < grid.GetCellEntryCount(1, 1); ++i) {
        const CRoadGridEntry e = grid.GetCellEntry(1, 1, i);
        road1 |= e.road == Road(1) && e.part == 0;
        road9 |= e.road == Road(9);
    }
    EXPECT_TRUE(road1);
    EXPECT_TRUE(road9);
    // Columns run from 0 to 11. Cells outside the grid have no entries, and an entry past a cell's
    // list names no road.
    EXPECT_EQ(grid.GetCellEntryCount(12, 0), 0);
    EXPECT_EQ(grid.GetCellEntryCount(-1, 0), 0);
    EXPECT_EQ(grid.GetCellEntry(1, 1, 99).road, nullptr);
}

TEST_F(RoadNetworkTest, MemorySizeCountsTheBlocksAndTheTables) {
    ASSERT_TRUE(Bind(MakeTestNetwork()));
    // Besides the two blocks the graph counts the objects it builds over them: 14 junctions, 11
    // roads, 2 cross-sections, one road pointer per exit slot (23 in all, added up junction by
    // junction), 11 shapes, 14 parts and 3 outlines. A change to the test network has to be
    // carried over here.
    const uint64_t tables = 14 * sizeof(CJunction) + 11 * sizeof(CRoad) + 2 * sizeof(CRoadProfile) +
                            (1 + 2 + 3 + 1 + 4 + 3 + 1 + 1 + 1 + 1 + 1 + 1 + 2 + 1) * sizeof(CRoad*) +
                            11 * sizeof(CRoadShape) + 14 * sizeof(CRoadPart) + 3 * sizeof(CJunctionOutline);
    EXPECT_EQ(graph->GetMemorySize(), blocks.block0.size() + blocks.block1.size() + tables);
    graph->Release();
    EXPECT_EQ(graph->GetMemorySize(), 0u);
    EXPECT_TRUE(graph->IsEmpty());
}

// Good blocks are copied and damaged in one place per case. Whichever check turns the load down,
// the graph must end up empty, even when block 0 passed and the damage is in block 1.
TEST_F(RoadNetworkTest, HostileBlocksLeaveTheNetworkEmpty) {
    std::string error;
    RoadNetworkBlocks good;
    ASSERT_TRUE(WriteRoadNetwork(MakeTestNetwork(), good, &error)) << error;
    // The offset is stored relative to its own field, so the cross-section area starts at 0x18
    // plus the value found at 0x18.
    const size_t profileArea = 0x18 + GetU32(good.block0, 0x18);
    const size_t gridStart = 0x20 + GetU32(good.block0, 0x20) + 4;
    // This offset counts from the shape record, which starts at 0x0C, not from the field holding
    // it.
    const size_t firstPart = 0x0C + GetU32(good.block1, 0x18);
    // The three outlines fill the end of block 1 with 36, 60 and 60 bytes; the word before them is
    // their count.
    const size_t outlines = good.block1.size() - (36 + 60 + 60);
    using Edit = std::function<void(ByteBuffer&, ByteBuffer&)>;
    // Some large counts wrap as well as overrun: 0x40000000 speeds of 4 bytes come to 2^32, which
    // is 0 in 32 bits, so a size check on a 32-bit product would let them through. 0xFFFFFFFF and
    // 0xFFFFFFFD are -1 and -3 as signed counts; 0x7FC00000 is a float NaN, 0x7F800000 and
    // 0xFF800000 are the infinities.
    const struct {
        const char* what;
        Edit edit;
    } cases[] = {
        {"block 0 shorter than its header", [](ByteBuffer& b0, ByteBuffer&) { b0.resize(0x20); }},
        {"junction count", [](ByteBuffer& b0, ByteBuffer&) { PutU32(b0, 0x08, 0x7FFFFFFF); }},
        {"road count", [](ByteBuffer& b0, ByteBuffer&) { PutU32(b0, 0x0C, 0x10000000); }},
        {"negative cross-section count", [](ByteBuffer& b0, ByteBuffer&) { PutU32(b0, 0x10, 0xFFFFFFFF); }},
        {"speed count", [](ByteBuffer& b0, ByteBuffer&) { PutU32(b0, 0x28, 0x40000000); }},
        {"cross-section offset", [](ByteBuffer& b0, ByteBuffer&) { PutU32(b0, 0x18, 0xFFFFFF00); }},
        {"name offset", [](ByteBuffer& b0, ByteBuffer& ) { PutU32(b0, 0x1C, static_cast<uint32_t>(b0.size())); }},
        {"grid offset", [](ByteBuffer& b0, ByteBuffer&) { PutU32(b0, 0x20, static_cast<uint32_t>(b0.size()) - 0x24); }},
        {"exits above the slots", [](ByteBuffer& b0, ByteBuffer&) { b0[0x38 + 0x09] = 9; }},
        {"junction x not a number", [](ByteBuffer& b0, ByteBuffer&) { PutU32(b0, 0x38 + 0x0C, 0x7FC00000); }},
        {"junction y infinite", [](ByteBuffer& b0, ByteBuffer&) { PutU32(b0, 0x38 + 0x10, 0x7F800000); }},
        {"junction z minus infinity", [](ByteBuffer& b0, ByteBuffer&) { PutU32(b0, 0x38 + 0x14, 0xFF800000); }},
        {"cross-section items", [&](ByteBuffer& b0, ByteBuffer&) { PutU32(b0, profileArea + 0x10, 0x10000000); }},
        {"negative cross-section items", [&](ByteBuffer& b0, ByteBuffer&) { PutU32(b0, profileArea + 0x10, 0xFFFFFFFD); }},
        {"grid cells", [&](ByteBuffer& b0, ByteBuffer&) { PutU32(b0, gridStart + 0x08, 0x00FFFFFF); }},
        {"grid cell offset", [&](ByteBuffer& b0, ByteBuffer&) { PutU32(b0, gridStart + 0x10, 0xFFFFFFF0); }},
        {"grid cell entries", [&](ByteBuffer& b0, ByteBuffer&) {
             // The cell's offset counts from the start of the grid, and the word it leads to is
             // that cell's entry count.
             PutU32(b0, gridStart + GetU32(b0, gridStart + 0x10), 0x20000000);
         }},
        {"grid cell width not a number", [&](ByteBuffer& b0, ByteBuffer&) { PutU32(b0, gridStart, 0x7FC00000); }},
        {"grid cell width infinite", [&](ByteBuffer& b0, ByteBuffer&) { PutU32(b0, gridStart, 0x7F800000); }},
        {"grid cell depth not a number", [&](ByteBuffer& b0, ByteBuffer&) { PutU32(b0, gridStart + 4, 0xFFC00001); }},
        {"grid cell depth minus infinity", [&](ByteBuffer& b0, ByteBuffer&) { PutU32(b0, gridStart + 4, 0xFF800000); }},
        {"block 1 shorter than its header", [](ByteBuffer&, ByteBuffer& b1) { b1.resize(8); }},
        {"shape count", [](ByteBuffer&, ByteBuffer& b1) { PutU32(b1, 0x08, 0x7FFFFFFF); }},
        {"no parts", [](ByteBuffer&, ByteBuffer& b1) { b1[0x0C + 0x08] = 0; }},
        {"part offset", [](ByteBuffer&, ByteBuffer& b1) { PutU32(b1, 0x18, 0xFFFFFFF0); }},
        {"part inside its header", [](ByteBuffer&, ByteBuffer& b1) { PutU32(b1, 0x18, 4); }},
        {"zero points", [&](ByteBuffer&, ByteBuffer& b1) { b1[firstPart] = 0; b1[firstPart + 1] = 0; }},
        {"points not 3k + 1", [&](ByteBuffer&, ByteBuffer& b1) { b1[firstPart] = 12; }},
        {"first knot x not a number", [&](ByteBuffer&, ByteBuffer& b1) { PutU32(b1, firstPart + kRoadPartHeader, 0x7FC00000); }},
        {"inner point z infinite", [&](ByteBuffer&, ByteBuffer& b1) { PutU32(b1, firstPart + kRoadPartHeader + 16 + 8, 0x7F800000); }},
        {"second control y minus infinity",
         [&](ByteBuffer&, ByteBuffer& b1) { PutU32(b1, firstPart + kRoadPartHeader + 28 + 4, 0xFF800000); }},
        {"points past the block", [&](ByteBuffer&, ByteBuffer& b1) { b1[firstPart] = 0xFD; b1[firstPart + 1] = 0xFF; }},
        {"outline count", [&](ByteBuffer&, ByteBuffer& b1) { PutU32(b1, outlines - 4, 0x10000000); }},
        {"gate of one point", [&](ByteBuffer&, ByteBuffer& b1) { b1[outlines + 0x0A] = 1; }},
        {"outline past the block", [&](ByteBuffer&, ByteBuffer& b1) { b1[outlines + 0x08] = 200; }},
        {"block 1 cut in its last outline", [](ByteBuffer&, ByteBuffer& b1) { b1.resize(b1.size() - 3); }},
    };
    for (const auto& c : cases) {
        ByteBuffer b0 = good.block0, b1 = good.block1;
        c.edit(b0, b1);
        ScopedLogCapture log(g_gameLibrary);
        EXPECT_FALSE(graph->Load(b0.data(), static_cast<uint32_t>(b0.size()), b1.data(), static_cast<uint32_t>(b1.size())))
            << c.what;
        EXPECT_TRUE(graph->IsEmpty()) << c.what;
        EXPECT_EQ(graph->GetRoad(1), nullptr) << c.what;
        EXPECT_EQ(graph->shapesLoaded, 0) << c.what;
        EXPECT_EQ(graph->GetGrid().GetCellEntryCount(0, 0), 0) << c.what;
        EXPECT_TRUE(log.channel.Contains("Road network")) << c.what;
    }
    // The untouched blocks still bind.
    EXPECT_TRUE(graph->Load(good.block0.data(), static_cast<uint32_t>(good.block0.size()), good.block1.data(),
                            static_cast<uint32_t>(good.block1.size())));
}

TEST_F(RoadNetworkTest, TheWriterRefusesWhatTheFormatCannotHold) {
    using Edit = std::function<void(RoadNetworkDesc&)>;
    const struct {
        const char* what;
        Edit edit;
    } cases[] = {
        {"road id above 16383", [](RoadNetworkDesc& d) { d.roads[0].id = 16384; }},
        {"road id 0", [](RoadNetworkDesc& d) { d.roads[0].id = 0; }},
        {"junction id above 16383", [](RoadNetworkDesc& d) { d.junctions[0].id = 20000; }},
        {"missing junction", [](RoadNetworkDesc& d) { d.roads[0].junctions[1] = 99; }},
        {"missing exit road", [](RoadNetworkDesc& d) { d.junctions[0].exits.push_back(99); }},
        {"missing cross-section", [](RoadNetworkDesc& d) { d.roads[0].parts[0].profile = 9; }},
        {"points not 3k + 1", [](RoadNetworkDesc& d) { d.roads[0].parts[0].points.pop_back(); }},
        {"banks not k + 1", [](RoadNetworkDesc& d) { d.roads[0].parts[0].banks.pop_back(); }},
        {"gate of one point", [](RoadNetworkDesc& d) { d.junctions[5].outline.gate.resize(1); }},
        {"more used exits than slots", [](RoadNetworkDesc& d) { d.junctions[0].usedExits = 4; }},
    };
    // Edits go into a new description, so the refusal comes from that one change, and the writer
    // must give a reason with it. The largest id is 16383, 2^14 - 1, so 16384 is the first one
    // turned down.
    for (const auto& c : cases) {
        RoadNetworkDesc desc = MakeTestNetwork();
        c.edit(desc);
        RoadNetworkBlocks out;
        std::string error;
        EXPECT_FALSE(WriteRoadNetwork(desc, out, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

// Goes through the order an owned network needs: Create makes zeroed records, the caller writes
// ids into them, ResolveCreated turns the ids into links, and then shapes and outlines can be
// attached. Release drops the lot, and a loaded network refuses the same edits.
TEST_F(RoadNetworkTest, CreateBuildsAnOwnedNetwork) {
    ASSERT_TRUE(graph->Create(2, 3, 1, {10.0f, 20.0f}));
    EXPECT_EQ(graph->copyFlag, 1);
    EXPECT_EQ(graph->GetRoadCount(), 3);
    EXPECT_FLOAT_EQ(graph->GetSpeed(1), 20.0f);
    EXPECT_EQ(graph->GetRoad(1), nullptr);  // zeroed records carry no ids yet
    EXPECT_EQ(graph->GetJunctionByIndex(0)->GetSlotCount(), kCreatedJunctionSlots);
    for (int32_t i = 0; i < 3; ++i) {
        uint8_t* record = graph->GetRoadByIndex(i)->Writable();
        ASSERT_NE(record, nullptr);
        // The id's low byte is at 0x04 of the record; the rest is zero already, so one byte is
        // enough for ids this small.
        record[0x04] = static_cast<uint8_t>(i + 1);
    }
    for (int32_t i = 0; i < 2; ++i) {
        graph->GetJunctionByIndex(i)->Writable()[0x04] = static_cast<uint8_t>(i + 1);
    }
    // The words at 0x1C and 0x20 are the ids of the junctions at the road's two ends: road 1 runs
    // from junction 1 to junction 2.
    graph->GetRoadByIndex(0)->Writable()[0x1C] = 1;
    graph->GetRoadByIndex(0)->Writable()[0x20] = 2;
    graph->GetJunctionByIndex(1)->Writable()[kJunctionRecordHeader] = 1;
    // Has to come after the ids are in place, since the links between roads and junctions are made
    // from them.
    graph->ResolveCreated();
    CRoad* road = graph->GetRoad(1);
    ASSERT_NE(road, nullptr);
    EXPECT_EQ(road->GetJunction(1), graph->GetJunction(2));
    EXPECT_EQ(graph->GetJunction(2)->GetExit(0), road);

    // The list gives the number of points of each part: 4 make one segment, 1 makes a lone point
    // without a segment.
    CRoadShape* shape = CRoadShape::Create(*graph, road, {4, 1});
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(road->GetShape(), shape);
    EXPECT_EQ(shape->GetRoadId(), 1);
    EXPECT_EQ(shape->GetPart(0)->GetSegmentCount(), 1);
    EXPECT_EQ(shape->GetPart(1)->GetPointCount(), 1);
    EXPECT_EQ(CRoadShape::Create(*graph, road, {5}), nullptr);  // not 3k + 1
    CJunctionOutline* outline = CJunctionOutline::Create(*graph, graph->GetJunction(1), 0);
    ASSERT_NE(outline, nullptr);
    EXPECT_EQ(outline->capacity, 1u);
    EXPECT_EQ(graph->GetJunction(1)->GetOutline(), outline);

    graph->Release();
    EXPECT_EQ(graph->copyFlag, 0);
    EXPECT_TRUE(graph->IsEmpty());

    // A bound network is not the writer's to change.
    ASSERT_TRUE(Bind(MakeTestNetwork()));
    EXPECT_EQ(Road(1)->Writable(), nullptr);
    EXPECT_EQ(CRoadShape::Create(*graph, Road(1), {4}), nullptr);
}

// A road end with code 3 or above has a light of group code - 3. Binding counts the lights and
// groups and passes them to the game-wide light cycle.
TEST_F(RoadNetworkTest, TrafficLightsComeFromTheRoadEndsControlCodes) {
    // The light cycle is one global object, so it is cleared here and again at the end; otherwise
    // the fixed clock would stay with later tests.
    GetAiTrafficLights() = AiTrafficLights{};
    GetAiTrafficLights().aiClock = [] { return 1.0f; };  // the first window: group 0 green
    struct Case {
        const char* what;
        uint8_t road1End, road2Start, road4End;
        // The group count is the highest group plus one, not the number of groups in use: codes 3
        // and 4 give 2, a single code 5 gives 3.
        int32_t lights, groups;
    } cases[] = {
        {"no codes of 3 and above", 1, 2, 0, 0, 0},
        {"two groups at one junction", 3, 4, 3, 3, 2},
        {"one light of group 2", 5, 0, 0, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RoadNetworkDesc desc = MakeTestNetwork();
        desc.roads[0].endCodes[1] = c.road1End;
        desc.roads[1].endCodes[0] = c.road2Start;
        desc.roads[3].endCodes[1] = c.road4End;
        ASSERT_TRUE(Bind(desc));
        EXPECT_EQ(graph->trafficLightCount, c.lights);
        EXPECT_EQ(graph->trafficLightGroups, c.groups);
        EXPECT_EQ(GetAiTrafficLights().lightCount, c.lights) << "the light cycle reads the game's graph";
        EXPECT_EQ(GetAiTrafficLights().groupCount, c.groups);
        // The state follows from the clock and the group, not from whether group 0 has a light: in
        // the last case group 0 is green although the one light is in group 2.
        EXPECT_EQ(AiGetTrafficLightState(0, nullptr), c.lights ? kTrafficLightGreen : kTrafficLightNone);
        if (c.groups == 2) {
            EXPECT_EQ(AiGetTrafficLightState(1, nullptr), kTrafficLightRed);
        }
    }
    // Released, the network's lights are gone from the cycle.
    graph->Release();
    EXPECT_EQ(GetAiTrafficLights().lightCount, 0);
    EXPECT_EQ(AiGetTrafficLightState(0, nullptr), kTrafficLightNone);
    GetAiTrafficLights() = AiTrafficLights{};
}
