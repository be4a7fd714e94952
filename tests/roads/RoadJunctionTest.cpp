// Junctions: exit headings, straight exits and turn codes, lane masks, one-way forks and outline
// queries, on small networks made by the road writer.

#include <gtest/gtest.h>

#include <cmath>

#include "RoadTestFixture.h"
#include "world/RoadPlayerAccess.h"

namespace {

// One junction at the origin; road i starts there (or ends there when `ending` says so) and leaves
// with exit code codes[i]. Each road gets lanes towards its start and towards its end as given.
struct StarRoad {
    StarRoad(int8_t c, bool e = false, int32_t towardsStart = 1, int32_t towardsEnd = 1, std::vector<uint8_t> m = {},
             uint8_t end = 0)
        : code(c), ending(e), lanesTowardsStart(towardsStart), lanesTowardsEnd(towardsEnd), masks(std::move(m)),
          endCode(end) {}
    int8_t code;
    bool ending;
    int32_t lanesTowardsStart;
    int32_t lanesTowardsEnd;
    std::vector<uint8_t> masks;
    uint8_t endCode;
};

RoadNetworkDesc MakeStar(const std::vector<StarRoad>& spec) {
    RoadNetworkDesc d;
    d.profiles.push_back(MakeTwoLaneProfile(1));
    RoadWriterJunction centre;
    centre.id = 1;
    for (size_t i = 0; i < spec.size(); ++i) {
        const int32_t id = static_cast<int32_t>(i) + 1;
        centre.exits.push_back(id);
        RoadWriterJunction outer;
        outer.id = id + 1;
        const float angle = static_cast<float>(i) * 1.3f;
        outer.position = {100.0f * std::cos(angle), 0.0f, 100.0f * std::sin(angle)};
        outer.exits = {id};
        d.junctions.push_back(outer);
        RoadWriterRoad road;
        road.id = id;
        const bool ending = spec[i].ending;
        road.junctions[0] = ending ? id + 1 : 1;
        road.junctions[1] = ending ? 1 : id + 1;
        road.exitCodes[ending ? 1 : 0] = spec[i].code;
        road.endCodes[ending ? 1 : 0] = spec[i].endCode;
        for (size_t m = 0; m < spec[i].masks.size() && m < 8; ++m) {
            road.laneMasks[m] = spec[i].masks[m];
        }
        const RoadWriterVec far = outer.position;
        RoadWriterPart part = ending ? MakeStraightPart(far, {0, 0, 0}, 1, 1) : MakeStraightPart({0, 0, 0}, far, 1, 1);
        part.lanesTowardsStart = spec[i].lanesTowardsStart;
        part.lanesTowardsEnd = spec[i].lanesTowardsEnd;
        road.parts.push_back(part);
        d.roads.push_back(road);
    }
    d.junctions.insert(d.junctions.begin(), centre);
    // Junction ids must match their index: the centre is 1, the outer ones 2 and up.
    return d;
}

class RoadJunctionTest : public RoadNetworkFixture {
protected:
    CJunction* Centre() { return graph->GetJunction(1); }
};

TEST(RoadJunctionAngles, ExitCodesGiveHeadings) {
    const struct {
        int32_t code;
        float degrees;
    } cases[] = {{0, 0.0f}, {5, 120.0f}, {11, 240.0f}, {-1, 60.0f}, {2, 45.0f}, {15, 330.0f}};
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(CJunction::ExitCodeToAngle(c.code), c.degrees) << "code " << c.code;
    }
    EXPECT_FLOAT_EQ(CJunction::WrapAngle(-190.0f), 170.0f);
    EXPECT_FLOAT_EQ(CJunction::WrapAngle(200.0f), -160.0f);
}

TEST(RoadJunctionAngles, TurnWithoutATrueStraightExitUsesTheWideBands) {
    // The best straight candidate lies 10 degrees off: 150 still counts as straight, 140 turns.
    EXPECT_EQ(CJunction::ClassifyTurn(170.0f, 150.0f, false), 2);
    EXPECT_EQ(CJunction::ClassifyTurn(170.0f, 140.0f, false), 4);
    EXPECT_EQ(CJunction::ClassifyTurn(170.0f, 216.0f, false), 1);
    EXPECT_EQ(CJunction::ClassifyTurn(170.0f, 0.0f, false), 0);
    // With a true straight exit the side follows the straight exit's difference.
    EXPECT_EQ(CJunction::ClassifyTurn(183.0f, 183.0f, true), 2);
    EXPECT_EQ(CJunction::ClassifyTurn(183.0f, 190.0f, false), 1);
    EXPECT_EQ(CJunction::ClassifyTurn(183.0f, 175.0f, false), 4);
}

TEST_F(RoadJunctionTest, FourWayTurnCodes) {
    // Headings 0, 90, 180, 270 (codes 0, 4, 8, 12).
    ASSERT_TRUE(Bind(MakeStar({{0}, {4}, {8}, {12}})));
    CJunction* j = Centre();
    ASSERT_NE(j, nullptr);
    EXPECT_FLOAT_EQ(j->GetExitAngle(1), 90.0f);
    EXPECT_FLOAT_EQ(j->GetExitAngle(-5), 0.0f);   // clamped to slot 0
    EXPECT_FLOAT_EQ(j->GetExitAngle(99), 270.0f); // clamped to the last slot
    float ds = 0.0f;
    EXPECT_EQ(j->GetStraightExit(0, &ds), 2);
    EXPECT_FLOAT_EQ(ds, 180.0f);
    const struct {
        int32_t to;
        int32_t code;
    } cases[] = {{2, 2}, {1, 4}, {3, 1}, {0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(j->GetTurnDirection(0, c.to, nullptr), c.code) << "to slot " << c.to;
    }
    EXPECT_EQ(j->GetNeighbour(2), graph->GetJunction(4));
    EXPECT_EQ(j->GetExitIndex(Road(3)), 2);
    EXPECT_EQ(j->GetExitIndex(Road(1)), 0);
    EXPECT_EQ(j->GetExitIndex(static_cast<CRoad*>(nullptr)), -1);
    EXPECT_EQ(graph->GetJunction(2)->GetExitIndex(Road(3)), 0);  // not found reads as slot 0
}

TEST_F(RoadJunctionTest, LaneMasksAllowMoves) {
    // Road 1 arrives at the centre (it ends there) with one lane; its mask allows only straight ahead.
    StarRoad arriving{0, true, 0, 1, {2}};
    ASSERT_TRUE(Bind(MakeStar({arriving, {4}, {8}, {12}})));
    EXPECT_TRUE(Centre()->CanTurn(0, 2));   // straight
    EXPECT_FALSE(Centre()->CanTurn(0, 1));  // turn code 4
    EXPECT_FALSE(Centre()->CanTurn(0, 3));  // turn code 1
}

TEST_F(RoadJunctionTest, ZeroMaskAllowsEveryMove) {
    StarRoad arriving{0, true, 0, 1, {0}};
    ASSERT_TRUE(Bind(MakeStar({arriving, {4}, {8}, {12}})));
    for (int32_t to = 1; to < 4; ++to) {
        EXPECT_TRUE(Centre()->CanTurn(0, to)) << to;
    }
}

TEST_F(RoadJunctionTest, LaneMaskEntriesByDirection) {
    // Two lanes towards the start, one towards the end: entries 0..2.
    StarRoad road{0, false, 2, 1, {1, 2, 4}};
    ASSERT_TRUE(Bind(MakeStar({road, {8}, {4}})));
    const CRoad* r = Road(1);
    EXPECT_EQ(r->GetLaneMask(0, 1), 4);  // B + F - 1 - 0
    EXPECT_EQ(r->GetLaneMask(0, 0), 2);  // B - 1 - 0
    EXPECT_EQ(r->GetLaneMask(1, 0), 1);
    EXPECT_EQ(r->GetLaneMask(5, 1), 1);  // outside the entries: entry 0
}

TEST_F(RoadJunctionTest, ForkClasses) {
    // One-way roads: lanes towards the end only. A road "ending" at the centre comes in.
    const StarRoad in0{0, true, 0, 1}, out0{0, false, 0, 1};
    const struct {
        const char* name;
        std::vector<StarRoad> roads;
        int32_t forkClass;
    } cases[] = {
        {"symmetric split", {in0, {7, false, 0, 1}, {9, false, 0, 1}}, 1},
        {"symmetric merge", {out0, {7, true, 0, 1}, {9, true, 0, 1}}, 2},
        {"narrow merge", {out0, {7, true, 0, 1}, {8, true, 0, 1}}, 3},
        {"narrow split", {in0, {7, false, 0, 1}, {8, false, 0, 1}}, 4},
        {"wide, not symmetric", {in0, {5, false, 0, 1}, {8, false, 0, 1}}, 0},
        {"a two-way road", {{0, true, 1, 1}, {7, false, 0, 1}, {9, false, 0, 1}}, 0},
        {"a stop at the fork", {{0, true, 0, 1, {}, 1}, {7, false, 0, 1}, {9, false, 0, 1}}, 0},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Bind(MakeStar(c.roads))) << c.name;
        CJunctionExitClass out;
        Centre()->ClassifyExits(&out, 2);
        EXPECT_EQ(out.forkClass, c.forkClass) << c.name;
        if (c.forkClass != 0) {
            EXPECT_EQ(out.given, 1) << c.name;
            EXPECT_EQ(out.single, 0) << c.name;
            EXPECT_NE(out.firstBranch, out.secondBranch) << c.name;
        }
    }
}

TEST_F(RoadJunctionTest, JunctionOfOtherSlotCountsIsNoFork) {
    ASSERT_TRUE(Bind(MakeStar({{0, true, 0, 1}, {7, false, 0, 1}})));
    CJunctionExitClass out;
    Centre()->ClassifyExits(&out, 1);
    EXPECT_EQ(out.forkClass, 0);
}

// A kind-2 junction with a square outline (A), an inner square (B) and a full 10-point gate.
RoadNetworkDesc MakeGatedJunction(bool withGate) {
    RoadNetworkDesc d = MakeStar({{0}, {8}});
    RoadWriterJunction& j = d.junctions[0];
    j.kind = 2;
    j.position = {0, 3, 0};
    j.hasOutline = true;
    j.outline.polygonA = {{-10, 0, -10}, {10, 0, -10}, {10, 0, 10}, {-10, 0, 10}};
    j.outline.polygonB = {{-2, 0, -2}, {2, 0, -2}, {2, 0, 2}, {-2, 0, 2}};
    if (withGate) {
        for (int32_t k = 0; k < 10; ++k) {
            j.outline.gate.push_back({static_cast<float>(k), 0, static_cast<float>(k % 2 == 0 ? -10 : 10)});
        }
        j.outline.gate[0] = {0, 0, -10};
        j.outline.gate[1] = {0, 0, 10};
    }
    return d;
}

TEST_F(RoadJunctionTest, EvenOddInsideTest) {
    ASSERT_TRUE(Bind(MakeGatedJunction(true)));
    const CJunction* j = Centre();
    const struct {
        qvMathVec point;
        int32_t mode;
        bool inside;
    } cases[] = {
        {{5, 0, 5, 1}, 0, true},     {{15, 0, 5, 1}, 0, false}, {{1, 0, 1, 1}, 1, true},
        {{5, 0, 5, 1}, 1, false},    {{-10, 0, -10, 1}, 0, true},  // on the lower edge: inside
        {{-10, 0, 10, 1}, 0, false},                               // on the upper edge: outside
    };
    for (const auto& c : cases) {
        EXPECT_EQ(j->IsInside(c.point, c.mode), c.inside) << c.point.x << "," << c.point.z << " mode " << c.mode;
    }
    // Mode -1 on a kind-2 junction: the gate's side chooses the polygon.
    EXPECT_TRUE(j->IsLeftOfGate({5, 0, 0, 1}) != j->IsLeftOfGate({-5, 0, 0, 1}));
}

TEST_F(RoadJunctionTest, OutlineDistanceAndNearestFoot) {
    ASSERT_TRUE(Bind(MakeGatedJunction(true)));
    const CJunction* j = Centre();
    float distance = 0.0f;
    qvMathVec nearest;
    ASSERT_TRUE(j->GetOutlineDistance({0, 0, -13, 1}, 10.0f, &distance, &nearest));
    EXPECT_FLOAT_EQ(distance, 3.0f);
    EXPECT_FLOAT_EQ(nearest.x, 0.0f);
    EXPECT_FLOAT_EQ(nearest.y, 3.0f);  // the junction's height
    EXPECT_FLOAT_EQ(nearest.z, -10.0f);
    EXPECT_FALSE(j->GetOutlineDistance({0, 0, -40, 1}, 10.0f, &distance, nullptr));
    EXPECT_FLOAT_EQ(distance, 10.0f);
    EXPECT_TRUE(j->IsNear({0, 0, -13, 1}, 4.0f));
    EXPECT_FALSE(j->IsNear({0, 0, -13, 1}, 2.0f));
    EXPECT_TRUE(j->CrossesCircle({10, 0, 10, 1}, 1.0f));
    EXPECT_FALSE(j->CrossesCircle({0, 0, 0, 1}, 1000.0f));
    qvMathVec hit;
    ASSERT_TRUE(j->IntersectOutline({-20, 0, 0, 1}, {20, 0, 0, 1}, &hit, false));
    EXPECT_FLOAT_EQ(hit.x, -10.0f);
    ASSERT_TRUE(j->IntersectOutline({0, 0, 0, 1}, {20, 0, 0, 1}, &hit, true));
    EXPECT_FLOAT_EQ(hit.x, 2.0f);  // polygon B's edge comes first
}

TEST_F(RoadJunctionTest, GateLinesOfAFullGate) {
    ASSERT_TRUE(Bind(MakeGatedJunction(true)));
    const CJunction* j = Centre();
    qvMathVec line[2];
    const struct {
        bool second;
        int32_t side;
        float firstX;
    } cases[] = {{false, 0, 8.0f}, {false, 1, 4.0f}, {true, 0, 6.0f}, {true, 1, 2.0f}};
    for (const auto& c : cases) {
        ASSERT_TRUE(c.second ? j->GetSecondGateLine(c.side, line) : j->GetGateLine(c.side, line));
        EXPECT_FLOAT_EQ(line[0].x, c.firstX);
        EXPECT_FLOAT_EQ(line[1].x, c.firstX + 1.0f);
        EXPECT_FLOAT_EQ(line[0].y, 3.0f);
    }
    ASSERT_TRUE(j->GetGate(line));
    EXPECT_FLOAT_EQ(line[0].z, -10.0f);
    EXPECT_FLOAT_EQ(line[1].z, 10.0f);
    EXPECT_FLOAT_EQ(line[0].y, 0.0f);
}

TEST_F(RoadJunctionTest, GateSideWithoutAGateIsFalse) {
    ASSERT_TRUE(Bind(MakeGatedJunction(false)));
    EXPECT_FALSE(Centre()->IsLeftOfGate({5, 0, 0, 1}));
    EXPECT_FALSE(Centre()->IsLeftOfGate({-5, 0, 0, 1}));
    qvMathVec line[2];
    EXPECT_FALSE(Centre()->GetGate(line));
    EXPECT_FALSE(Centre()->GetGateLine(0, line));
}

TEST_F(RoadJunctionTest, StraightUnlockedExitSkipsLockedRoads) {
    ASSERT_TRUE(Bind(MakeStar({{0}, {4}, {8}, {12}})));
    RoadSetPlayerAccess({});
    EXPECT_EQ(Centre()->GetStraightUnlockedExit(0), 2);
    RoadSetPlayerAccess({[](int32_t) { return false; }, nullptr});
    EXPECT_EQ(Centre()->GetStraightUnlockedExit(0), -1);
    RoadSetPlayerAccess({});
}

}  // namespace
