// Where the cars stand on the road network: the game-object dictionary, the placement of an object on
// a road, in a junction or off the network, the road-span comparisons and the localisation queries,
// over the road writer's test network (road 1 runs straight from (0, 0, 100) to (200, 0, 100), 10 m
// wide, +z on its positive side; junction 6 at (700, 0, 200) has a square outline of 8 m each way).

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "TestRoadNetworkInstall.h"
#include "ai/AiLocalisation.h"
#include "ai/AiNet.h"
#include "ai/AiObjectPlacement.h"
#include "ai/AiRoadObjects.h"
#include "cars/GameObjectDico.h"
#include "p2p/CP2PGameService.h"
#include "qvMemMaster/qvMemHeap.h"
#include "world/CRoadPos.h"
#include "world/RoadPlayerAccess.h"

namespace {

constexpr float kWidth = 2.0f, kHeight = 1.5f, kLength = 4.5f;

// A car-sized box on the ground point, heading along (dx, dz).
class BoxObject : public NetworkedGameObject {
public:
    void Pose(float x, float y, float z, float dx, float dz) {
        const float n = std::sqrt(dx * dx + dz * dz);
        forward = {dx / n, 0.0f, dz / n, 0.0f};
        ground = {x, y, z, 1.0f};
    }
    void GetBoundingSphere(qvMathVec& centre, float& radius) const override {
        centre = ground;
        radius = 0.5f * std::sqrt(kWidth * kWidth + kHeight * kHeight + kLength * kLength);
    }
    bool GetPlacementBox(qvMathMatrix& out) const override {
        out.row[0] = {forward.z * kWidth, 0.0f, -forward.x * kWidth, 0.0f};
        out.row[1] = {0.0f, kHeight, 0.0f, 0.0f};
        out.row[2] = {forward.x * kLength, 0.0f, forward.z * kLength, 0.0f};
        out.row[3] = {ground.x, ground.y + 0.5f * kHeight, ground.z, 1.0f};
        return true;
    }
    qvMathVec GetPlacementVelocity() const override { return velocity; }

    qvMathVec forward{1.0f, 0.0f, 0.0f, 0.0f};
    qvMathVec ground{0.0f, 0.0f, 0.0f, 1.0f};
    qvMathVec velocity{0.0f, 0.0f, 0.0f, 0.0f};
};

uint32_t Kind(const NetworkedGameObject& o) { return o.localisation.flags & kCarLocalisationCodeMask; }

// Empties the dictionary when it goes: declared after the objects a test registers, it goes first.
struct DicoForget {
    ~DicoForget() { GameObjectDico::Get().ResetCounters(); }
};

class AiLocalisationTest : public ::testing::Test, protected TestRoadNetworkInstall {
protected:
    void SetUp() override {
        Install();
        GameObjectDico::Get().ResetCounters();
        index.Init(graph.get(), nullptr, &heap);
    }
    void TearDown() override {
        index.Term();
        GameObjectDico::Get().ResetCounters();
        Remove();
    }
    // An object on a road with the intervals, the way and the along speed, threaded into its list.
    void OnRoad(BoxObject& o, int32_t road, float u0, float u1, float v0, float v1, bool forward, float speed = 0.0f) {
        index.Detach(o);
        o.localisation = CarLocalisation{};
        o.localisation.flags = kCarLocalisationOnRoad | (forward ? kCarLocalisationDirectionBit : 0u);
        o.localisation.road = road;
        o.localisation.along[0] = u0;
        o.localisation.along[1] = u1;
        o.localisation.lateral[0] = v0;
        o.localisation.lateral[1] = v1;
        o.localisation.alongSpeed = speed;
        index.Attach(o);
    }
    CRoadPos On(int32_t road, float u, int32_t direction) {
        CRoadPos p;
        CRoad::UToSegmentPos(graph->GetRoad(road)->GetData(), u, &p);
        p.SetDirection(direction, true);
        return p;
    }

    qvMemHeap heap;
    AiRoadObjects index;
};

TEST_F(AiLocalisationTest, TheDictionaryCountsAndNamesItsObjects) {
    GameObjectDico& dico = GameObjectDico::Get();
    BoxObject a, b, c;
    a.localisation.flags = kCarLocalisationOutside | kCarLocalisationNearJunctionBit | 0x10;
    EXPECT_TRUE(dico.Add(&a));
    EXPECT_TRUE(dico.Add(&b));
    EXPECT_FALSE(dico.Add(&a)) << "registered already";
    EXPECT_TRUE(dico.Add(&c));
    EXPECT_EQ(dico.GetCount(), 3);
    EXPECT_EQ(a.serial, 1u);
    EXPECT_EQ(c.serial, 3u);
    EXPECT_EQ(a.localisation.flags, 0x10u) << "the kind and bit 3 cleared, the others kept";
    EXPECT_EQ(dico.GetHead(), &c) << "newest first";
    EXPECT_EQ(dico.FindByLocalId(2), &b);
    EXPECT_EQ(dico.Remove(2), &b);
    EXPECT_EQ(b.serial, 0u);
    EXPECT_EQ(dico.FindByLocalId(2), nullptr);
    EXPECT_EQ(dico.Remove(2), nullptr);
    EXPECT_EQ(dico.GetCount(), 2);
    // Unregistering takes the object out of its road list too.
    OnRoad(c, 1, 0.1f, 0.2f, -0.5f, 0.0f, true);
    ASSERT_EQ(index.RoadList(1)->count, 1);
    dico.Unregister(&c);
    EXPECT_EQ(index.RoadList(1)->count, 0);
    EXPECT_EQ(Kind(c), 0u);
    EXPECT_EQ(c.serial, 0u);
    EXPECT_EQ(dico.GetCount(), 1);
    EXPECT_TRUE(dico.Add(&b));
    EXPECT_EQ(b.serial, 4u) << "the counter runs on";
    dico.ResetCounters();
    EXPECT_EQ(dico.GetCount(), 0);
    EXPECT_EQ(dico.GetHead(), nullptr);
    b.serial = 0;
    EXPECT_TRUE(dico.Add(&b));
    EXPECT_EQ(b.serial, 1u);
    dico.ResetCounters();
}

// Where an object ends up, by its pose.
TEST_F(AiLocalisationTest, PlacementOnARoadInAJunctionOrOffTheNetwork) {
    struct Case {
        const char* what;
        float x, y, z, dx, dz;
        uint32_t kind;
        int32_t id;
        bool forward, near;
        float roadStartX = 0.0f, roadZ = 100.0f;  // on-road cases: the road runs east from (roadStartX, roadZ), 200 m
    };
    const Case cases[] = {
        {"on road 1 along it", 50, 0, 101.75f, 1, 0, kCarLocalisationOnRoad, 1, true, false},
        {"on road 1 against it", 50, 0, 98.25f, -1, 0, kCarLocalisationOnRoad, 1, false, false},
        // Road 5 runs on to junction 6's centre: its stretch inside the junction's outline is the junction's.
        {"on road 5 just before junction 6's outline", 690, 0, 201.75f, 1, 0, kCarLocalisationOnRoad, 5, true, false,
         500.0f, 200.0f},
        {"on road 5's last metres, inside junction 6's outline", 696, 0, 201.75f, 1, 0, kCarLocalisationInJunction, 6,
         false, false},
        {"before road 1's start (projection at 0), junction 1 without outline", -3, 0, 100, 1, 0, kCarLocalisationOutside, 0, false, false},
        {"99 units over junction 6, inside its outline", 700, 99, 200, 1, 0, kCarLocalisationInJunction, 6, false, false},
        {"101 units over it", 700, 101, 200, 1, 0, kCarLocalisationOutside, 0, false, false},
        {"1 unit beyond its outline", 700, 0, 209, 1, 0, kCarLocalisationOutside, 0, false, true},
        {"far from every road", 400, 0, 100, 1, 0, kCarLocalisationOutside, 0, false, false},
    };
    for (const Case& c : cases) {
        BoxObject o;
        o.Pose(c.x, c.y, c.z, c.dx, c.dz);
        AiPlaceObjectNearCarStates(index, false, o);
        const CarLocalisation& l = o.localisation;
        EXPECT_EQ(Kind(o), c.kind) << c.what;
        if (c.kind != kCarLocalisationOutside) {
            EXPECT_EQ(l.road, c.id) << c.what;
        }
        if (c.kind == kCarLocalisationOnRoad) {
            EXPECT_EQ((l.flags & kCarLocalisationDirectionBit) != 0, c.forward) << c.what;
            EXPECT_NEAR((l.along[1] - l.along[0]) * 200.0f, kLength, 0.05f) << c.what;
            EXPECT_NEAR((l.along[0] + l.along[1]) * 0.5f, (c.x - c.roadStartX) / 200.0f, 0.001f) << c.what;
            const float v = (c.z - c.roadZ) / 5.0f;
            EXPECT_NEAR(l.lateral[0], v - kWidth / 10.0f, 0.01f) << c.what;
            EXPECT_NEAR(l.lateral[1], v + kWidth / 10.0f, 0.01f) << c.what;
            EXPECT_EQ(index.RoadList(c.id)->head, &o) << c.what;
        }
        if (c.kind == kCarLocalisationInJunction) {
            EXPECT_EQ(index.JunctionList(c.id)->head, &o) << c.what;
            EXPECT_FLOAT_EQ(o.junctionOffset[0], c.x - 700.0f);
            EXPECT_FLOAT_EQ(o.junctionOffset[1], c.z - 200.0f);
        }
        if (c.kind == kCarLocalisationOutside) {
            EXPECT_EQ((l.flags & kCarLocalisationNearJunctionBit) != 0, c.near) << c.what;
        }
        index.Detach(o);
    }
}

// A car moving along the road: the U speed, in m/s, from its velocity; moving on along it, its U
// interval follows and it stays on the road's list once (re-placed each frame), and leaving the road
// it leaves the list.
TEST_F(AiLocalisationTest, AnObjectFollowedFrameAfterFrame) {
    BoxObject o;
    o.Pose(20, 0, 98.25f, -1, 0);
    o.velocity = {-12.0f, 0.0f, 1.0f, 0.0f};
    // Re-placed from where it stood on the road; a jump along the road is followed too.
    for (float x : {20.0f, 19.0f, 18.0f, 170.0f, 18.0f}) {
        o.ground.x = x;
        AiPlaceObjectNearCarStates(index, false, o);
        EXPECT_NEAR((o.localisation.along[0] + o.localisation.along[1]) * 0.5f, x / 200.0f, 0.001f) << x;
        EXPECT_NEAR((o.localisation.along[1] - o.localisation.along[0]) * 200.0f, kLength, 0.05f) << x;
    }
    EXPECT_EQ(index.RoadList(1)->count, 1);
    EXPECT_FLOAT_EQ(o.localisation.alongSpeed, -12.0f);
    EXPECT_NEAR(o.localisation.lateralSpeed, 1.0f / 5.0f, 1e-5f);
    o.Pose(400, 0, 100, 1, 0);
    AiPlaceObjectNearCarStates(index, false, o);
    EXPECT_EQ(Kind(o), kCarLocalisationOutside);
    EXPECT_EQ(index.RoadList(1)->count, 0);
}

TEST_F(AiLocalisationTest, ListsDetachingAndIdsOutsideTheTables) {
    BoxObject a, b;
    OnRoad(a, 2, 0.1f, 0.2f, 0.0f, 0.4f, true);
    b.localisation.flags = kCarLocalisationOnRoad;
    b.localisation.road = 2;
    index.Detach(b);  // not in the list
    EXPECT_EQ(index.RoadList(2)->count, 1);
    EXPECT_EQ(index.RoadList(2)->head, &a);
    EXPECT_EQ(index.RoadList(0), index.RoadList(1));
    EXPECT_EQ(index.RoadList(graph->GetRoadCount() + 1), index.RoadList(1));
    EXPECT_EQ(index.JunctionList(-4), index.JunctionList(1));
    // Off-road: out of the list, the near bit as asked.
    index.SetOffRoad(a, true);
    EXPECT_EQ(index.RoadList(2)->count, 0);
    EXPECT_EQ(a.localisation.flags & (kCarLocalisationCodeMask | kCarLocalisationNearJunctionBit),
              kCarLocalisationOutside | kCarLocalisationNearJunctionBit);
}

TEST_F(AiLocalisationTest, RoadSpanComparisons) {
    auto span = [](int32_t road, float u0, float u1, float speed = 0.0f, bool forward = true) {
        CarLocalisation l;
        l.flags = kCarLocalisationOnRoad | (forward ? kCarLocalisationDirectionBit : 0u);
        l.road = road;
        l.along[0] = u0;
        l.along[1] = u1;
        l.lateral[0] = -0.5f;
        l.lateral[1] = 0.0f;
        l.alongSpeed = speed;
        return l;
    };
    struct Case {
        CarLocalisation a, b;
        float gap;
    };
    const Case gaps[] = {
        {span(1, 0.1f, 0.2f), span(1, 0.25f, 0.4f), 0.05f},
        {span(1, 0.25f, 0.4f), span(1, 0.1f, 0.2f), 0.05f},
        {span(1, 0.1f, 0.3f), span(1, 0.25f, 0.4f), 0.0f},
        {span(1, 0.1f, 0.2f), span(2, 0.25f, 0.4f), AiRoadSpan::kNoRelation},
    };
    for (const Case& c : gaps) {
        EXPECT_NEAR(AiRoadSpan::GapAlong(c.a, c.b), c.gap, 1e-6f);
    }
    // U speeds of ±0.0005 (road of 100 m) with equal ways are in the same sense.
    EXPECT_TRUE(AiRoadSpan::IsSameMotion(span(1, 0, 0.1f, 0.05f), span(1, 0.2f, 0.3f, -0.05f), 100.0f));
    EXPECT_FALSE(AiRoadSpan::IsSameMotion(span(1, 0, 0.1f, 1.0f), span(1, 0.2f, 0.3f, -1.0f), 100.0f));
    EXPECT_TRUE(AiRoadSpan::IsSameMotion(span(1, 0, 0.1f, 1.0f), span(1, 0.2f, 0.3f, 1.0f, false), 100.0f) == false);
    EXPECT_TRUE(AiRoadSpan::IsAhead(span(1, 0.3f, 0.4f), span(1, 0.1f, 0.2f)));
    EXPECT_FALSE(AiRoadSpan::IsAhead(span(1, 0.3f, 0.4f), span(1, 0.1f, 0.2f, 0.0f, false)));
    EXPECT_TRUE(AiRoadSpan::IsAhead(span(1, 0.0f, 0.05f), span(1, 0.1f, 0.2f, 0.0f, false)));
}

TEST_F(AiLocalisationTest, TheVehicleAhead) {
    BoxObject me, side, opposite, far;
    OnRoad(me, 1, 0.10f, 0.12f, 0.0f, 0.4f, true, 10.0f);
    OnRoad(side, 1, 0.11f, 0.13f, -0.4f, 0.0f, true);  // beside it, the other lane
    float gap = -1.0f, speed = -1.0f;
    EXPECT_EQ(AiLocalisation::FindVehicleAheadOfObject(index, me, &gap, &speed), nullptr) << "side by side";
    EXPECT_EQ(gap, 0.0f);
    OnRoad(opposite, 1, 0.30f, 0.32f, 0.1f, 0.3f, false, -8.0f);  // ahead in U, driving the other way
    OnRoad(far, 1, 0.50f, 0.52f, 0.0f, 0.4f, true, 12.0f);
    EXPECT_EQ(AiLocalisation::FindVehicleAheadOfObject(index, me, &gap, &speed), &opposite);
    EXPECT_NEAR(gap, (0.30f - 0.12f) * 200.0f, 0.01f);
    EXPECT_FLOAT_EQ(speed, -8.0f);
    // Driving toward the start, nothing lies ahead of it.
    me.localisation.flags &= ~kCarLocalisationDirectionBit;
    EXPECT_EQ(AiLocalisation::FindVehicleAheadOfObject(index, me, &gap, &speed), nullptr);
    CarLocalisation offRoad;
    offRoad.flags = kCarLocalisationOutside;
    EXPECT_EQ(AiLocalisation::FindVehicleAhead(index, offRoad, 0, &gap, &speed), nullptr);
}

TEST_F(AiLocalisationTest, FreeLanes) {
    const CRoadPos at = On(1, 0.5f, 1);
    EXPECT_FALSE(AiLocalisation::IsLaneFree(index, -1, nullptr, at, 1.0f, 0.0f, 120.0f)) << "past the road's end";
    EXPECT_TRUE(AiLocalisation::IsLaneFree(index, -1, nullptr, at, 1.0f, 0.0f, 20.0f));
    BoxObject parked;
    OnRoad(parked, 1, 0.55f, 0.57f, -0.5f, 0.5f, true);
    for (float horizon : {0.0f, 1.0f, 100.0f}) {
        EXPECT_FALSE(AiLocalisation::IsLaneFree(index, -1, nullptr, at, horizon, 0.0f, 20.0f)) << horizon;
    }
    EXPECT_TRUE(AiLocalisation::IsLaneFree(index, -1, nullptr, at, 100.0f, 20.0f, 40.0f)) << "stationary, outside";
    EXPECT_TRUE(AiLocalisation::IsLaneFree(index, -1, &parked, at, 100.0f, 0.0f, 20.0f)) << "its own car";
    // A car coming up from behind at 10 m/s enters within 2 s, not within 1.
    BoxObject coming;
    OnRoad(coming, 1, 0.40f, 0.42f, -0.5f, 0.5f, true, 10.0f);
    EXPECT_FALSE(AiLocalisation::IsLaneFree(index, -1, &parked, at, 2.0f, 0.0f, 20.0f));
    EXPECT_TRUE(AiLocalisation::IsLaneFree(index, -1, &parked, at, 1.0f, 0.0f, 20.0f));
}

TEST_F(AiLocalisationTest, CarsInAWindowByIncreasingU) {
    BoxObject cars[4];
    OnRoad(cars[0], 1, 0.30f, 0.32f, -0.5f, 0.0f, true);
    OnRoad(cars[1], 1, 0.10f, 0.12f, -0.5f, 0.0f, true);
    OnRoad(cars[2], 1, 0.20f, 0.22f, -0.5f, 0.0f, true);
    OnRoad(cars[3], 1, 0.90f, 0.92f, -0.5f, 0.0f, true);  // outside the window
    const NetworkedGameObject* out[8] = {};
    EXPECT_EQ(AiLocalisation::CollectCarsInWindow(index, On(1, 0.0f, 1), 0.0f, 0.5f, -1, out, 8), 3);
    EXPECT_EQ(out[0], &cars[1]);
    EXPECT_EQ(out[1], &cars[2]);
    EXPECT_EQ(out[2], &cars[0]);
    // The other way mirrors U: the car at 0.9 is then first.
    EXPECT_EQ(AiLocalisation::CollectCarsInWindow(index, On(1, 0.5f, 0), 0.0f, 0.2f, -1, out, 8), 1);
    EXPECT_EQ(out[0], &cars[3]);
    EXPECT_EQ(AiLocalisation::CollectCarsInWindow(index, On(1, 0.0f, 1), 0.0f, 0.5f, -1, out, 2), 2) << "capacity";
    EXPECT_EQ(out[0], &cars[1]);
    EXPECT_EQ(out[1], &cars[2]);
}

// Road 1 runs from junction 1 to junction 2 (200 m).
TEST_F(AiLocalisationTest, TheLastCarBeforeAJunction) {
    const NetworkedGameObject* car = nullptr;
    float distance = 0.0f;
    EXPECT_FALSE(AiLocalisation::FindLastCarBeforeJunction(index, 2, 1, &car, &distance)) << "no car";
    BoxObject parked;
    OnRoad(parked, 1, 0.78f, 0.80f, 0.0f, 0.4f, true);  // 40 m before junction 2, at rest
    EXPECT_TRUE(AiLocalisation::FindLastCarBeforeJunction(index, 2, 1, &car, &distance));
    EXPECT_EQ(car, &parked);
    EXPECT_NEAR(distance, 40.0f, 0.01f);
    EXPECT_FALSE(AiLocalisation::FindLastCarBeforeJunction(index, 3, 1, &car, &distance)) << "not its junction";
    // Toward the start: 60 m from junction 1 at 10 m/s toward it (6 s), reported by its own speed.
    BoxObject coming, slow;
    OnRoad(slow, 1, 0.60f, 0.62f, -0.4f, 0.0f, false, -0.1f);  // the last of the list
    OnRoad(coming, 1, 0.30f, 0.32f, -0.4f, 0.0f, false, -10.0f);
    EXPECT_TRUE(AiLocalisation::FindLastCarBeforeJunction(index, 1, 1, &car, &distance));
    EXPECT_EQ(car, &coming);
    EXPECT_NEAR(distance, 60.0f, 0.01f);
    coming.localisation.alongSpeed = -2.0f;  // 30 s away
    EXPECT_FALSE(AiLocalisation::FindLastCarBeforeJunction(index, 1, 1, &car, &distance));
}

TEST_F(AiLocalisationTest, JunctionOccupancy) {
    BoxObject me, other;
    GameObjectDico::Get().Add(&me);
    GameObjectDico::Get().Add(&other);
    EXPECT_FALSE(AiLocalisation::IsJunctionOccupiedByOther(index, 3, me));
    me.localisation.flags = kCarLocalisationInJunction;
    me.localisation.road = 3;
    index.Attach(me);
    EXPECT_FALSE(AiLocalisation::IsJunctionOccupiedByOther(index, 3, me)) << "only itself";
    other.localisation.flags = kCarLocalisationInJunction;
    other.localisation.road = 3;
    index.Attach(other);
    EXPECT_TRUE(AiLocalisation::IsJunctionOccupiedByOther(index, 3, me));
    GameObjectDico::Get().Unregister(&me);
    GameObjectDico::Get().Unregister(&other);
}

// Road 1 ends at junction 2 (roads 1 and 2) and starts at the dead end 1; 10 m wide, a lane each way.
TEST_F(AiLocalisationTest, LanesAndLockedJunctions) {
    CarLocalisation car;
    car.flags = kCarLocalisationOnRoad;
    car.road = 1;
    const CRoadPos at = On(1, 0.5f, 1);
    struct Case {
        float v0, v1, inLaneOf;
    };
    for (const Case& c : {Case{0.1f, 0.4f, 0.25f}, Case{-0.1f, 0.3f, 0.2f}, Case{-0.3f, 0.1f, -0.2f}, Case{-0.6f, -0.2f, -0.4f}}) {
        car.lateral[0] = c.v0;
        car.lateral[1] = c.v1;
        EXPECT_EQ(AiLocalisation::GetVehicleLane(car, at), at.GetLaneIndexAtOffset(c.inLaneOf)) << c.v0 << " " << c.v1;
    }
    EXPECT_NE(at.GetLaneIndexAtOffset(0.2f), at.GetLaneIndexAtOffset(-0.2f)) << "two lanes";
    car.flags = kCarLocalisationOutside;
    EXPECT_EQ(AiLocalisation::GetVehicleLane(car, at), 0);

    const RoadPlayerAccess saved = RoadGetPlayerAccess();
    const float hold = 50.0f;  // the police's capture distance
    EXPECT_TRUE(AiLocalisation::HasUnlockedExit(On(1, 0.5f, 1))) << "road 2 beyond junction 2";
    EXPECT_FALSE(AiLocalisation::HasUnlockedExit(On(1, 0.5f, 0))) << "a dead end";
    CRoadPos end = On(1, 1.0f, 1);
    AiLocalisation::HoldBeforeLockedJunction(end, On(1, 1.0f, 1), hold);
    EXPECT_NEAR(CRoad::SegmentPosToU(graph->GetRoad(1)->GetData(), end), 1.0f, 1e-4f) << "an open junction: kept";
    RoadPlayerAccess locked;
    locked.isLockGroupUnlocked = [](int32_t) { return false; };
    RoadSetPlayerAccess(locked);
    EXPECT_FALSE(AiLocalisation::HasUnlockedExit(On(1, 0.5f, 1)));
    AiLocalisation::HoldBeforeLockedJunction(end, On(1, 1.0f, 1), hold);
    EXPECT_NEAR(CRoad::SegmentPosToU(graph->GetRoad(1)->GetData(), end), 0.75f, 1e-3f) << "held 50 m before it";
    CRoadPos before = On(1, 0.5f, 1);
    AiLocalisation::HoldBeforeLockedJunction(before, On(1, 1.0f, 1), hold);
    EXPECT_NEAR(CRoad::SegmentPosToU(graph->GetRoad(1)->GetData(), before), 0.5f, 1e-4f) << "already before the hold";
    RoadSetPlayerAccess(saved);
}

TEST_F(AiLocalisationTest, TimesToContact) {
    const qvMathVec origin{0, 0, 0, 1}, still{0, 0, 0, 0};
    struct Case {
        const char* what;
        qvMathVec p1, v0, v1;
        float expected;
    };
    const Case cases[] = {
        {"at rest overlapping", {3, 0, 0, 1}, still, still, 0.0f},
        {"at rest apart", {30, 0, 0, 1}, still, still, -1.0f},
        {"head-on at 10 m/s, 26 m apart (radii 3)", {26, 0, 0, 1}, {5, 0, 0, 0}, {-5, 0, 0, 0}, 2.0f},
        {"moving apart", {26, 0, 0, 1}, {-5, 0, 0, 0}, {5, 0, 0, 0}, -1.0f},
        {"beyond 50 s", {1006, 0, 0, 1}, {10, 0, 0, 0}, still, -1.0f},
        {"passing wide", {26, 0, 20, 1}, {5, 0, 0, 0}, {-5, 0, 0, 0}, -1.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(AiLocalisation::TimeToContact(origin, c.v0, 3.0f, c.p1, c.v1, 3.0f), c.expected, 1e-3f) << c.what;
    }
    // Overlap on the road: a car 20 m behind at 5 m/s more reaches the other in 4 s.
    auto span = [](float u0, float u1, float speed) {
        CarLocalisation l;
        l.flags = kCarLocalisationOnRoad | kCarLocalisationDirectionBit;
        l.road = 1;
        l.along[0] = u0;
        l.along[1] = u1;
        l.lateral[0] = -0.4f;
        l.lateral[1] = 0.0f;
        l.alongSpeed = speed;
        return l;
    };
    EXPECT_NEAR(AiLocalisation::GetOverlapTime(span(0.1f, 0.12f, 15.0f), span(0.22f, 0.24f, 10.0f), 200.0f), 4.0f, 1e-3f);
    EXPECT_EQ(AiLocalisation::GetOverlapTime(span(0.1f, 0.12f, 10.0f), span(0.22f, 0.24f, 10.0f), 200.0f), -1.0f);
    EXPECT_EQ(AiLocalisation::GetOverlapTime(span(0.1f, 0.12f, 0.0f), span(0.11f, 0.24f, 0.0f), 200.0f), 0.0f);
}

// From a road position: the record takes the car's V interval and length at the position's U.
TEST_F(AiLocalisationTest, TheVehicleAheadOfAPositionAndTheNearestOnARoad) {
    BoxObject me, lane, other;
    DicoForget forget;
    ASSERT_TRUE(GameObjectDico::Get().Add(&other));  // its local id is the key below
    OnRoad(me, 1, 0.10f, 0.12f, 0.0f, 0.4f, true);         // 4 m long on the 200 m road
    OnRoad(lane, 1, 0.60f, 0.62f, 0.1f, 0.3f, true, 9.0f);  // in its lane, ahead of U 0.5
    OnRoad(other, 1, 0.40f, 0.42f, -0.4f, 0.0f, true);      // the other lane
    float gap = -1.0f, speed = -1.0f;
    EXPECT_EQ(AiLocalisation::FindVehicleAheadOfPosition(index, me, On(1, 0.5f, 1), 0.5f, &gap, &speed), &lane);
    EXPECT_NEAR(gap, (0.60f - 0.51f) * 200.0f, 0.01f) << "from the front of a car as long as its own";
    EXPECT_FLOAT_EQ(speed, 9.0f);
    EXPECT_EQ(AiLocalisation::FindVehicleAheadOfPosition(index, me, On(1, 0.5f, 0), 0.5f, &gap, &speed), nullptr)
        << "toward the start: the car in its lane at 0.1 is itself";
    EXPECT_EQ(AiLocalisation::FindVehicleAheadOfPosition(index, me, CRoadPos(), 0.5f, &gap, &speed), nullptr);
    // The nearest ahead of U 0.3 whose V reaches down to 0.05 (every car), in the position's way or not.
    const struct {
        const char* what;
        int32_t direction;
        bool sameWay;
        float v;
        const NetworkedGameObject* expected;
    } cases[] = {
        {"toward the end", 1, true, 0.05f, &other},
        {"toward the start", 1, false, 0.05f, &me},
        {"against the position's way", 0, true, 0.05f, &me},
        {"only the cars reaching down to V -0.5", 1, true, -0.5f, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AiLocalisation::FindNearestOnRoad(index, 1, 0.3f, c.v, On(1, 0.3f, c.direction), c.sameWay, 0),
                  c.expected)
            << c.what;
    }
    EXPECT_EQ(AiLocalisation::FindNearestOnRoad(index, 1, 0.3f, 0.05f, On(1, 0.3f, 1), true, other.serial), nullptr)
        << "the key's car left out";
}

// The first contact over the dictionary's cars: on one road by the road spans, elsewhere none without
// two car states.
TEST_F(AiLocalisationTest, TheFirstContact) {
    GameObjectDico& dico = GameObjectDico::Get();
    BoxObject me, slow, still, far;
    DicoForget forget;
    for (BoxObject* o : {&me, &slow, &still, &far}) {
        ASSERT_TRUE(dico.Add(o));
    }
    me.Pose(20.0f, 0.0f, 100.0f, 1.0f, 0.0f);
    me.velocity = {15.0f, 0.0f, 0.0f, 0.0f};
    OnRoad(me, 1, 0.09f, 0.11f, -0.4f, 0.0f, true, 15.0f);
    slow.Pose(44.0f, 0.0f, 100.0f, 1.0f, 0.0f);
    slow.velocity = {10.0f, 0.0f, 0.0f, 0.0f};
    OnRoad(slow, 1, 0.21f, 0.23f, -0.4f, 0.0f, true, 10.0f);  // 20 m gap closed at 5 m/s: 4 s
    still.Pose(80.0f, 0.0f, 100.0f, 1.0f, 0.0f);
    OnRoad(still, 1, 0.39f, 0.41f, -0.4f, 0.0f, true);  // 56 m at 15 m/s: about 3.7 s
    far.Pose(5000.0f, 0.0f, 100.0f, 1.0f, 0.0f);
    const NetworkedGameObject* other = nullptr;
    EXPECT_NEAR(AiLocalisation::FindFirstContact(index, me, &other), 56.0f / 15.0f, 0.01f);
    EXPECT_EQ(other, &still);
    still.localisation.lateral[0] = 0.2f;  // moved into the other lane: no overlap across
    still.localisation.lateral[1] = 0.4f;
    EXPECT_NEAR(AiLocalisation::FindFirstContact(index, me, &other), 4.0f, 0.01f);
    EXPECT_EQ(other, &slow);
    me.velocity = {0.0f, 0.0f, 0.0f, 0.0f};
    slow.velocity = me.velocity;
    me.Pose(-400.0f, 0.0f, 100.0f, 1.0f, 0.0f);
    EXPECT_EQ(AiLocalisation::FindFirstContact(index, me, &other), -1.0f);
    EXPECT_EQ(other, nullptr) << "nothing within reach";
}

// Without a peer-to-peer session every object is the local player's, whoever owns it.
TEST_F(AiLocalisationTest, WithoutASessionEveryObjectIsLocallyOwned) {
    BoxObject none, owned;
    int someone = 0;
    owned.owner = &someone;
    owned.netId = (3u << 16) | 7u;
    ASSERT_LT(GetP2PGameService().GetLocalIndex(), 0) << "no session in these tests";
    EXPECT_TRUE(AiNet::IsLocallyOwned(none));
    EXPECT_TRUE(AiNet::IsLocallyOwned(owned));
}

}  // namespace
