#pragma once
// Writer of the road network's two level-bank blocks (kind 12, types 0 and 1) from a description in
// memory, and a generator of small test networks. Shared by the tests, the fuzz seeds and the
// benchmarks, and by the later road and route work.

#include <cstdint>
#include <string>
#include <vector>

#include "bankwriter/BankWriter.h"

constexpr int32_t kRoadWriterMaxId = 16383;  // ids the writer accepts: 1 to this

struct RoadWriterVec {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct RoadWriterItem {
    float x = 0.0f;  // lateral offset, positive to the right of the road's own direction
    float y = 0.0f;  // height above the centre line
    int32_t kind = 0;  // 2 and 3: the strip to the next item is a lane
};

struct RoadWriterProfile {
    int32_t id = 0;
    int32_t lanesTowardsStart = 0;
    int32_t lanesTowardsEnd = 0;
    float width = 0.0f;
    std::vector<RoadWriterItem> items;
};

struct RoadWriterPart {
    // 3k + 1 points: P0, then C1, C2, P of each segment; k + 1 banks, one per knot.
    std::vector<RoadWriterVec> points;
    std::vector<float> banks;
    int32_t speedClass = 0;
    int32_t profile = 0;
    int32_t lanesTowardsStart = 1;
    int32_t lanesTowardsEnd = 1;
    std::string name;
    uint8_t special = 0;
};

struct RoadWriterRoad {
    int32_t id = 0;                 // normally its index + 1
    int32_t junctions[2] = {0, 0};  // first, second; 0 = none
    uint8_t travel[2] = {1, 1};     // towards the first, towards the second junction
    uint8_t cost = 0;
    uint8_t endCodes[2] = {0, 0};
    int32_t length = -1;            // whole metres; -1: the sum of the parts' chords
    int8_t exitCodes[2] = {0, 0};
    uint8_t laneMasks[8] = {};
    std::vector<RoadWriterPart> parts;  // none: a road without a shape
};

struct RoadWriterOutline {
    std::vector<RoadWriterVec> polygonA;  // (x, z) of each point; y is not stored
    std::vector<RoadWriterVec> polygonB;
    std::vector<RoadWriterVec> gate;      // none, or 2 points and more
};

struct RoadWriterJunction {
    int32_t id = 0;
    int32_t kind = 0;
    RoadWriterVec position;
    std::vector<int32_t> exits;  // road ids, one per slot (0 = empty slot)
    int32_t usedExits = -1;      // -1: the slot count
    bool hasOutline = false;
    RoadWriterOutline outline;
};

struct RoadNetworkDesc {
    std::vector<float> speeds{13.9f};
    uint32_t keptValue = 0;
    std::vector<RoadWriterJunction> junctions;
    std::vector<RoadWriterRoad> roads;
    std::vector<RoadWriterProfile> profiles;
    float gridCellSize = 64.0f;  // the automatic grid's cells
};

struct RoadNetworkBlocks {
    ByteBuffer block0;
    ByteBuffer block1;
};

// Checks the description and writes both blocks; false with the reason for an id outside
// [1, 16383], a point or bank count that is not 3k + 1 and k + 1, a reference to a missing record,
// a count that its byte cannot hold, a gate line of one point, or names past 64 KiB.
bool WriteRoadNetwork(const RoadNetworkDesc& desc, RoadNetworkBlocks& out, std::string* error = nullptr);
// Adds both blocks to a level bank being built, as entries (12, 0) and (12, 1).
void AddRoadNetworkEntries(BankWriter& bank, const RoadNetworkBlocks& blocks);
// A level bank holding only the two road entries.
bool BuildRoadLevelBank(const RoadNetworkBlocks& blocks, ByteBuffer& image, std::string* error = nullptr);

// Test networks.
// A straight road of a given length along +x from (x0, 0, z0): one part of `segments` segments.
RoadWriterPart MakeStraightPart(RoadWriterVec from, RoadWriterVec to, int32_t segments, int32_t profile);
// A road between junctions j0 and j1 made of `parts`.
RoadWriterRoad MakeRoad(int32_t id, int32_t j0, int32_t j1, std::vector<RoadWriterPart> parts);
// A junction at `at` with its exits (road ids) in order.
RoadWriterJunction MakeJunction(int32_t id, RoadWriterVec at, std::vector<int32_t> exits, int32_t kind = 0);
// The usual two-way cross-section: one lane each way, 3.5 m lanes, kerbs 0.15 m up.
RoadWriterProfile MakeTwoLaneProfile(int32_t id);
// Roads 1 to 9 and their junctions: 1 straight, 2 a curve, 3-5 a T junction, 6-9 a four-way junction
// (see the .cpp for their layout); a dead end, a kind-2 pair with a gated outline, a bridge over road 1.
RoadNetworkDesc MakeTestNetwork();
// A network of at least `roadCount` roads; ids of 1362 and above give the special road.
RoadNetworkDesc MakeGridNetwork(int32_t roadCount, int32_t segmentsPerRoad = 3);
// A lattice of side x side junctions `spacing` apart on x and z, joined by roads east and north
// (2 side (side - 1) roads), with the exit headings of the four directions (0 east, 90 north, 180, 270).
RoadNetworkDesc MakeLatticeNetwork(int32_t side, float spacing = 100.0f);
