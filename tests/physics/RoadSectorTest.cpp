// A streamed sector's physics entries through the request queues: its road sector (road-section
// records, a road phantom each) and its road mesh are loaded once by the step, keep their world
// place across origin shifts, raise enter and leave events as a body crosses them, and go with
// their sector.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../support/TestLog.h"
#include "PhysicsTestSupport.h"
#include "frame/CWorldOriginListener.h"
#include "physics/RoadSection.h"
#include "physics/RoadSectorData.h"
#include "physpackwriter/PhysPackWriter.h"
#include "qvPhys/qvPhysFactory.h"
#include "qvPhys/qvPhysLibrary.h"

using namespace physics_test;

namespace {

constexpr float kSectionLength = 40.0f;
constexpr uint32_t kChassisWord = 0x20002;  // a car's chassis: layer 2, group 1
constexpr uint32_t kRoadSurfaceLayerRay = 6;  // a query on the road surfaces' layer, of no group

// Sections of a straight road along x from x0 at height y, ids from firstId, in world units.
std::vector<uint8_t> StraightSections(float x0, float z, float y, int count, uint16_t firstId) {
    std::vector<uint8_t> bytes;
    for (int k = 0; k < count; ++k) {
        RoadSection::Desc d;
        for (int i = 0; i < 4; ++i) {
            const float x = x0 + kSectionLength * (static_cast<float>(k) + static_cast<float>(i) / 3.0f);
            d.curve[i] = qvMathVec{x, y, z, 1.0f};
        }
        d.width = 8.0f;
        d.id = static_cast<uint16_t>(firstId + k);
        d.data[0] = 3;                         // byte 210
        d.data[1] = static_cast<uint8_t>(k);   // byte 211
        d.lateral = {-4.0f, 0.0f, 4.0f};
        d.profile = {0.1f, 0.0f, 0.1f};
        RoadSection::Build(d);
        RoadSection::Write(d, false, kRoadSectorAlignment, bytes);
    }
    return bytes;
}

// A sector's road data: the sections of StraightSections and, when given, a road-surface package.
std::vector<uint8_t> StraightRoad(float x0, float z, float y, int count, uint16_t firstId,
                                  const PhysBytes& surface = {}) {
    return RoadSectorData::Write(StraightSections(x0, z, y, count, firstId), surface);
}

// Where the first record lies in the road data.
constexpr size_t kFirstRecord = 32;

PhysBytes RoadMesh() {
    PhysPackWriter w;
    PhysSystemWriter::Body ground;
    ground.shape = w.System().AddMesh({0, 0, -5, 100, 0, -5, 100, 0, 5, 0, 0, 5}, {{0, 2, 1, 1}, {0, 3, 2, 1}});
    ground.motionType = kRbMotionFixed;
    w.AddBody("ROADS", ground);
    return w.Write();
}

class Listener : public RoadPhantomListener {
public:
    void OnEnter(const RoadPhantomEvent& e) override { seen.push_back({1, e.sectionId, e.firstByte, e.secondByte}); }
    void OnLeave(const RoadPhantomEvent& e) override { seen.push_back({0, e.sectionId, e.firstByte, e.secondByte}); }
    struct Seen {
        int kind, id, first, second;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
};

class RoadSectorTest : public testing::Test {
protected:
    void SetUp() override {
        savedOrigin = GetWorldOriginListeners();
        ASSERT_TRUE(f.Init());
    }
    void TearDown() override { GetWorldOriginListeners() = savedOrigin; }
    GServicePhysics& s() { return *f.service; }
    // One frame's flip, then the step that works the requests off.
    void Frame() {
        s().FlipRequestBuffers();
        s().Step(0.01f, 0.0f);
    }
    static void SetOrigin(const qvMathVec& origin) {
        GetWorldOriginListeners().trackerActive = true;
        GetWorldOriginListeners().origin = origin;
    }
    int32_t Phantoms() {
        return static_cast<int32_t>(std::count_if(s().roadPhantoms.phantoms.begin(), s().roadPhantoms.phantoms.end(),
                                                  [](const RoadPhantom* p) { return p != nullptr; }));
    }
    RbPhantom* PhantomOf(uint16_t id) {
        const int32_t slot = s().roadPhantoms.FindPhantomByKey(id);
        return slot < 0 ? nullptr : s().roadPhantoms.phantoms[static_cast<size_t>(slot)]->phantom;
    }

    CWorldOriginListenerTable savedOrigin;
    ServiceFixture f;
};

TEST_F(RoadSectorTest, ASectorsRoadDataLoadsOnceAndLeavesWithItsSector) {
    std::vector<uint8_t> road = StraightRoad(0.0f, 0.0f, 2.0f, 3, 21);
    const PhysBytes mesh = RoadMesh();
    SectorPhysicsEntries e;
    e.roadSector = {road.data(), static_cast<uint32_t>(road.size())};
    e.roadMeshes = {mesh.data(), static_cast<uint32_t>(mesh.size())};
    e.x = 768;
    e.z = 1536;
    ASSERT_TRUE(s().InstallSectorCollision(e));
    EXPECT_EQ(s().FindRoadSector(reinterpret_cast<uintptr_t>(road.data())), nullptr) << "loaded by the step only";
    Frame();
    const SectorCollisionRecord* record = s().FindRoadSector(reinterpret_cast<uintptr_t>(road.data()));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->size, road.size());
    EXPECT_EQ(Phantoms(), 3);
    EXPECT_EQ(s().roadSectionViews.size(), 3u);
    for (uint16_t id : {21, 22, 23}) {
        EXPECT_NE(PhantomOf(id), nullptr) << id;
    }
    StaticObjectSlot* slot = s().FindStaticSlot(reinterpret_cast<uintptr_t>(mesh.data()));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(std::memcmp(slot->tag, "ROADMOPP", 8), 0);
    const RbBody* ground = static_cast<const RbBody*>(qvPhysPackageFindEntry(slot->package, qvPhysNameKey("ROADS"))->object);
    EXPECT_FLOAT_EQ(ground->GetPosition().x, 768.0f);
    EXPECT_FLOAT_EQ(ground->GetPosition().z, 1536.0f);

    // The same entries again (a sector installed twice): nothing more is loaded, the records are not
    // moved a second time.
    const std::vector<uint8_t> loaded = road;
    ASSERT_TRUE(s().InstallSectorCollision(e));
    Frame();
    EXPECT_EQ(Phantoms(), 3);
    EXPECT_EQ(s().roadSectionViews.size(), 3u);
    EXPECT_EQ(road, loaded);

    s().UninstallSectorCollision(e);
    EXPECT_EQ(Phantoms(), 0);
    EXPECT_TRUE(s().roadSectionViews.empty());
    EXPECT_EQ(s().FindRoadSector(reinterpret_cast<uintptr_t>(road.data())), nullptr);
    EXPECT_EQ(s().FindStaticSlot(reinterpret_cast<uintptr_t>(mesh.data())), nullptr);
}

// A sector counts as physics-ready once the step has taken each of its pieces: loaded, or refused
// (logged; it must not keep the sector from ever counting as loaded).
TEST_F(RoadSectorTest, ASectorsPiecesAreReadyOnceTheStepHasTakenThem) {
    ScopedLogCapture log(g_qvPhys);
    std::vector<uint8_t> road = StraightRoad(0.0f, 0.0f, 0.0f, 1, 7);
    const PhysBytes mesh = RoadMesh();
    const std::vector<uint8_t> garbage(64, 0xEE);
    constexpr uintptr_t kHeightfield = 0x5EC7;  // a height map's key the step never reaches
    struct Case {
        const char* what;
        bool refusedObjects;
        bool withdrawn;
        uintptr_t heightfield;
        bool readyAfterStep;
    };
    const Case cases[] = {{"loaded", false, false, 0, true},
                          {"a refused world-object package", true, false, 0, true},
                          {"withdrawn before the step", false, true, 0, true},
                          {"its heightfield still queued", false, false, kHeightfield, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SectorPhysicsEntries e;
        e.roadSector = {road.data(), static_cast<uint32_t>(road.size())};
        e.roadMeshes = {mesh.data(), static_cast<uint32_t>(mesh.size())};
        if (c.refusedObjects) {
            e.objects = {garbage.data(), static_cast<uint32_t>(garbage.size())};
        }
        EXPECT_TRUE(s().IsSectorCollisionReady(SectorPhysicsEntries{}, 0)) << "a sector with no pieces";
        ASSERT_TRUE(s().InstallSectorCollision(e));
        EXPECT_FALSE(s().IsSectorCollisionReady(e, c.heightfield)) << "posted, not yet stepped";
        s().FlipRequestBuffers();
        if (c.heightfield != 0) {
            ASSERT_TRUE(s().RequestHeightfield(c.heightfield));  // posted after the flip: the step leaves it
        }
        EXPECT_FALSE(s().IsSectorCollisionReady(e, c.heightfield)) << "in the step's buffer";
        if (c.withdrawn) {
            s().UninstallSectorCollision(e);
        }
        s().Step(0.01f, 0.0f);
        EXPECT_TRUE(s().IsSectorCollisionReady(e, 0));
        EXPECT_EQ(s().IsSectorCollisionReady(e, c.heightfield), c.readyAfterStep);
        if (c.refusedObjects) {
            EXPECT_EQ(s().FindStaticSlot(reinterpret_cast<uintptr_t>(garbage.data())), nullptr);
        }
        if (c.heightfield != 0) {
            s().CancelHeightfield(c.heightfield);
            EXPECT_TRUE(s().IsSectorCollisionReady(e, c.heightfield)) << "withdrawn";
        }
        if (!c.withdrawn) {
            s().UninstallSectorCollision(e);
        }
        EXPECT_EQ(Phantoms(), 0);
    }
}

TEST_F(RoadSectorTest, EntriesWithdrawnBeforeTheStepAreNeverLoaded) {
    std::vector<uint8_t> road = StraightRoad(0.0f, 0.0f, 0.0f, 1, 5);
    SectorPhysicsEntries e;
    e.roadSector = {road.data(), static_cast<uint32_t>(road.size())};
    ASSERT_TRUE(s().InstallSectorCollision(e));
    s().UninstallSectorCollision(e);
    Frame();
    EXPECT_EQ(Phantoms(), 0);
    EXPECT_EQ(road[kFirstRecord + kRoadSectionLoadedByte], 0) << "the step never touched the data";
}

TEST_F(RoadSectorTest, RefusedDataAndFullRecordsLoadNothing) {
    ScopedLogCapture log(g_qvPhys);
    struct BadCase {
        size_t at;
        uint8_t value;
        const char* why;
    };
    const BadCase cases[] = {{0, 'X', "is no road sector, refused"},                   // the header's mark
                             {4, 2, "is no road sector, refused"},                     // its version
                             {12, 0xFF, "is no road sector, refused"},                 // the records' size
                             {8, 20, "is no road sector, refused"},                    // records off 16 bytes
                             {kFirstRecord, 'X', "holds no road-section record, refused"}};
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.at);
        std::vector<uint8_t> bad = StraightRoad(0.0f, 0.0f, 0.0f, 1, 1);
        bad[c.at] = c.value;
        EXPECT_FALSE(s().BuildRoadSector(reinterpret_cast<uintptr_t>(bad.data()), static_cast<uint32_t>(bad.size())));
        EXPECT_TRUE(log.channel.Contains(c.why));
        EXPECT_EQ(s().FindRoadSector(reinterpret_cast<uintptr_t>(bad.data())), nullptr);
        EXPECT_EQ(Phantoms(), 0);
    }

    // A good record followed by a damaged one: the first is kept, the walk stops at the second.
    std::vector<uint8_t> partial = StraightRoad(0.0f, 0.0f, 0.0f, 2, 40);
    const size_t second = (RoadSectionRecordSize(3) + kRoadSectorAlignment - 1) / kRoadSectorAlignment * kRoadSectorAlignment;
    partial[kFirstRecord + second + RoadSectionRecordSize(3) - 4] = 'X';  // the second's "ER20"
    EXPECT_TRUE(s().BuildRoadSector(reinterpret_cast<uintptr_t>(partial.data()), static_cast<uint32_t>(partial.size())));
    EXPECT_NE(PhantomOf(40), nullptr);
    EXPECT_EQ(PhantomOf(41), nullptr);

    std::vector<std::vector<uint8_t>> sectors;
    for (int i = 0; i < kRoadSectorRecordCount; ++i) {
        sectors.push_back(StraightRoad(100.0f * static_cast<float>(i), 0.0f, 0.0f, 1, static_cast<uint16_t>(100 + i)));
    }
    for (int i = 0; i + 1 < kRoadSectorRecordCount; ++i) {  // one record holds `partial` already
        EXPECT_TRUE(s().BuildRoadSector(reinterpret_cast<uintptr_t>(sectors[i].data()),
                                        static_cast<uint32_t>(sectors[i].size())));
    }
    std::vector<uint8_t>& last = sectors.back();
    EXPECT_FALSE(s().BuildRoadSector(reinterpret_cast<uintptr_t>(last.data()), static_cast<uint32_t>(last.size())));
    EXPECT_TRUE(log.channel.Contains("all kRoadSectorRecordCount=7 records in use"));
    EXPECT_EQ(PhantomOf(106), nullptr);
    for (int i = 0; i + 1 < kRoadSectorRecordCount; ++i) {
        s().ReleaseRoadSector(reinterpret_cast<uintptr_t>(sectors[i].data()));
    }
    s().ReleaseRoadSector(reinterpret_cast<uintptr_t>(partial.data()));
    EXPECT_EQ(Phantoms(), 0);
}

TEST_F(RoadSectorTest, RoadSectionsKeepTheirWorldPlaceAcrossAnOriginShift) {
    const qvMathVec origin{1000.0f, 0.0f, 500.0f, 0.0f};
    SetOrigin(origin);
    std::vector<uint8_t> road = StraightRoad(1200.0f, 520.0f, 3.0f, 2, 7);
    ASSERT_TRUE(s().BuildRoadSector(reinterpret_cast<uintptr_t>(road.data()), static_cast<uint32_t>(road.size())));
    // The phantom's box in world units against the expected x and z extents.
    const auto expectBox = [&](uint16_t id, const qvMathVec& currentOrigin, const std::vector<float>& expected) {
        SCOPED_TRACE(id);
        RbVec3 lo, hi;
        PhantomOf(id)->GetAabb(lo, hi);
        const float box[4] = {lo.x + currentOrigin.x, lo.z + currentOrigin.z, hi.x + currentOrigin.x,
                              hi.z + currentOrigin.z};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(box[i], expected[i], 1e-3f) << i;
        }
    };
    // Bounds of the first section: x 1200 .. 1240 and z 520, half the width (4) and 5 on each side.
    expectBox(7, origin, {1191.0f, 511.0f, 1249.0f, 529.0f});
    ASSERT_EQ(s().roadSectionViews.size(), 2u);
    const RoadSection& first = s().roadSectionViews[0];
    EXPECT_FLOAT_EQ(first.ControlPoint(1).x, 1200.0f + kSectionLength / 3.0f - origin.x);
    EXPECT_FLOAT_EQ(first.ControlPoint(1).z, 20.0f);
    EXPECT_FLOAT_EQ(first.ControlPoint(0).y, 3.0f);

    qvMathVec shift{300.0f, 0.0f, -200.0f, 0.0f};
    qvMathVec previous = origin;
    qvMathVec next{};
    ASSERT_TRUE(s().OnOriginShift(&shift, &previous, &next));
    expectBox(7, next, {1191.0f, 511.0f, 1249.0f, 529.0f});
    expectBox(8, next, {1231.0f, 511.0f, 1289.0f, 529.0f});
    EXPECT_FLOAT_EQ(first.ControlPoint(1).x + next.x, 1200.0f + kSectionLength / 3.0f);
    EXPECT_FLOAT_EQ(first.ControlPoint(1).z + next.z, 520.0f);
    // The surface between the lateral positions follows too: 2 units off the centre, a height between
    // the centre's 0 and the edge's 0.1.
    const qvMathVec surface = first.FrameAt(0.5f, 2.0f);
    EXPECT_NEAR(surface.x + next.x, 1220.0f, 1e-2f);
    EXPECT_NEAR(surface.y, 3.05f, 1e-4f);
    EXPECT_NEAR(std::fabs(surface.z + next.z - 520.0f), 2.0f, 1e-3f);
    s().ReleaseRoadSector(reinterpret_cast<uintptr_t>(road.data()));
}

// The road data's surface bodies: fixed bodies of the same shapes, kind 1 on the road-surface word, in
// physics space, in the world until their sector goes.
TEST_F(RoadSectorTest, ARoadSectorKeeps256RoadSurfacesAtMost) {
    constexpr int32_t kSurfaces = 257;
    PhysPackWriter w;
    const uint32_t mesh = w.System().AddMesh({0, 0, -5, 1, 0, -5, 1, 0, 5, 0, 0, 5}, {{0, 2, 1, 1}, {0, 3, 2, 1}});
    for (int32_t i = 0; i < kSurfaces; ++i) {
        PhysSystemWriter::Body surface;
        surface.shape = mesh;
        surface.position[0] = 768.0f + static_cast<float>(i);
        surface.position[2] = 1536.0f;
        char name[9];
        std::snprintf(name, sizeof name, "S%03d", i);
        w.AddBody(name, surface);
    }
    std::vector<uint8_t> road = StraightRoad(768.0f, 1536.0f, 0.0f, 2, 1, w.Write());
    const int32_t bodies = s().world->GetBodyCount();
    ASSERT_TRUE(s().BuildRoadSector(reinterpret_cast<uintptr_t>(road.data()), static_cast<uint32_t>(road.size())));
    const SectorCollisionRecord* record = s().FindRoadSector(reinterpret_cast<uintptr_t>(road.data()));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->capacity, 256);
    EXPECT_EQ(record->count, 256) << "the 257th surface is left out";
    EXPECT_EQ(s().world->GetBodyCount(), bodies + 256);
    s().ClearRoadSector(reinterpret_cast<uintptr_t>(road.data()));
    EXPECT_EQ(s().world->GetBodyCount(), bodies);
}

TEST_F(RoadSectorTest, RoadSurfacesAreFixedRoadBodiesInPhysicsSpace) {
    const qvMathVec origin{500.0f, 0.0f, 1000.0f, 0.0f};
    SetOrigin(origin);
    PhysPackWriter w;
    PhysSystemWriter::Body surface;
    surface.shape = w.System().AddMesh({0, 0, -5, 100, 0, -5, 100, 0, 5, 0, 0, 5}, {{0, 2, 1, 1}, {0, 3, 2, 1}});
    surface.motionType = kRbMotionDynamic;  // whatever the package says, a road surface never moves
    surface.position[0] = 768.0f;
    surface.position[1] = 2.0f;
    surface.position[2] = 1536.0f;
    w.AddBody("SURFACE", surface);
    std::vector<uint8_t> road = StraightRoad(768.0f, 1536.0f, 2.0f, 2, 1, w.Write());
    const int32_t bodies = s().world->GetBodyCount();
    ASSERT_TRUE(s().BuildRoadSector(reinterpret_cast<uintptr_t>(road.data()), static_cast<uint32_t>(road.size())));
    const SectorCollisionRecord* record = s().FindRoadSector(reinterpret_cast<uintptr_t>(road.data()));
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->count, 1);
    RbBody* body = record->items[0].body;
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->GetWorld(), s().world);
    EXPECT_EQ(s().world->GetBodyCount(), bodies + 1) << "the package's own body stays out";
    EXPECT_EQ(body->GetMotionType(), kRbMotionFixed);
    EXPECT_FLOAT_EQ(body->GetFriction(), 1.0f);
    EXPECT_EQ(body->GetFilterWord(), kRoadSurfaceWord);
    EXPECT_EQ(body->GetProperty(kPhysPropertyOwnerKind), 1u);
    EXPECT_EQ(body->GetProperty(kPhysPropertyRoadSector), reinterpret_cast<uintptr_t>(&record->items[0]));
    EXPECT_FLOAT_EQ(body->GetPosition().x, 268.0f);
    EXPECT_FLOAT_EQ(body->GetPosition().z, 536.0f);
    EXPECT_EQ(Phantoms(), 2);

    // Out of the world (the road sectors taken out), a surface still follows an origin shift.
    {
        qvSysMutexLock hold(s().lock);
        s().world->RemoveBody(body);
    }
    qvMathVec shift{100.0f, 0.0f, 0.0f, 0.0f};
    qvMathVec previous = origin;
    qvMathVec next{};
    ASSERT_TRUE(s().OnOriginShift(&shift, &previous, &next));
    EXPECT_FLOAT_EQ(body->GetPosition().x, 168.0f);
    s().world->AddBody(body, false);
    ASSERT_TRUE(s().OnOriginShift(&shift, &next, &previous));  // in the world, it moves with the world
    EXPECT_FLOAT_EQ(body->GetPosition().x, 68.0f);
    shift = qvMathVec{-200.0f, 0.0f, 0.0f, 0.0f};
    ASSERT_TRUE(s().OnOriginShift(&shift, &previous, &next));
    EXPECT_FLOAT_EQ(body->GetPosition().x, 268.0f);

    // A cast on the road-surface layer down through the road meets the surface at its height; the
    // chassis layer does not see that layer.
    RbRayHit hit;
    const RbVec3 above{318.0f, 10.0f, 537.0f}, below{318.0f, -10.0f, 537.0f};
    ASSERT_TRUE(s().world->CastRay(above, below, kRoadSurfaceLayerRay, hit));
    EXPECT_EQ(hit.object, body);
    EXPECT_NEAR(hit.position.y, 2.0f, 1e-3f);
    EXPECT_FALSE(s().world->CastRay(above, below, kChassisWord, hit));
    s().ReleaseRoadSector(reinterpret_cast<uintptr_t>(road.data()));
    EXPECT_EQ(s().world->GetBodyCount(), bodies);
    EXPECT_EQ(Phantoms(), 0);
}

TEST_F(RoadSectorTest, ABodyDrivingAlongTheRoadEntersAndLeavesEachSection) {
    std::vector<uint8_t> road = StraightRoad(0.0f, 0.0f, 0.0f, 3, 1);
    ASSERT_TRUE(s().BuildRoadSector(reinterpret_cast<uintptr_t>(road.data()), static_cast<uint32_t>(road.size())));
    Listener listener;
    ASSERT_TRUE(s().roadPhantoms.AddListener(&listener));
    RbBody* car = PhysicsCreateSphereBody(s().WorldAccess(), kPhysMotionDynamic, qvMathVec{-30.0f, 0.5f, 0.0f, 1.0f},
                                          0.5f, 1.0f, kChassisWord, 0.5f, 0, true);
    ASSERT_NE(car, nullptr);
    car->SetProperty(kPhysPropertyGameOwner, 99);
    // From before the road to past its end, 1 unit a frame, as in a running frame (not paused).
    s().paused = 0;
    for (float x = -30.0f; x <= 160.0f; x += 1.0f) {
        car->SetPosition(RbVec3{x, 0.5f, 0.0f});
        car->SetLinearVelocity(RbVec3{0.0f, 0.0f, 0.0f});
        s().Step(0.01f, 0.0f);
        s().roadPhantoms.Dispatch();
        s().roadPhantoms.ClearEvents();
    }
    // Each phantom reaches 9 past its section's ends (half the road's width and the margin): the car
    // is in two phantoms around each join.
    const std::vector<Listener::Seen> expected = {{1, 1, 0, 3}, {1, 2, 1, 3}, {0, 1, 0, 3},
                                                  {1, 3, 2, 3}, {0, 2, 1, 3}, {0, 3, 2, 3}};
    EXPECT_EQ(listener.seen, expected);
    s().roadPhantoms.RemoveListener(&listener);
    s().ReleaseRoadSector(reinterpret_cast<uintptr_t>(road.data()));
}

}  // namespace
