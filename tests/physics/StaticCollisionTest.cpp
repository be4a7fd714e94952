/*
 * Loads static collision packages into the physics service and checks what each loader makes of
 * their bodies: owner kind, filter word, collision listener and whether they enter the world. The
 * packages are written in memory, and a buffer's address is the key by which the service finds its
 * slot again, so a buffer has to outlive the checks on it. A tagged load can wait in a request
 * queue until the buffers are flipped and the requests worked off, while the other loaders act
 * within the call. Mechanisms and road sections go through the same service, but are found by
 * their own keys and ids.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../qvPhys/PackageFixture.h"
#include "../support/TestLog.h"
#include "PhysicsTestSupport.h"
#include "physics/RoadSection.h"
#include "physpackwriter/PhysPackWriter.h"
#include "physpackwriter/VehiclePackageWriter.h"
#include "qvMath/qvMathMatrix.h"
#include "qvPhys/qvPhysCollisionFilter.h"
#include "qvPhys/qvPhysContactEvents.h"
#include "qvPhys/qvPhysLibrary.h"

using namespace physics_test;

namespace {

// A package of a ground mesh ("GROUND") and a crate ("CRATE"), or of rims and a body.
PhysBytes SectorPackage(float crateX) {
    PhysPackWriter w;
    PhysSystemWriter& s = w.System();
    // Both triangles wind so that their normal points up: for 0, 2, 1 the edges (20, 0, 20) and
    // (20, 0, 0) give a cross product of (0, 400, 0).
    const uint32_t mesh = s.AddMesh({-10, 0, -10, 10, 0, -10, 10, 0, 10, -10, 0, 10}, {{0, 2, 1, 1}, {0, 3, 2, 1}});
    const float half[3] = {0.5f, 0.5f, 0.5f};
    const uint32_t box = s.AddBox(half, 0.0f);
    PhysSystemWriter::Body ground;
    ground.shape = mesh;
    ground.motionType = kRbMotionFixed;
    ground.filterWord = 3;
    w.AddBody("GROUND", ground);
    PhysSystemWriter::Body crate;
    crate.shape = box;
    crate.motionType = kRbMotionFixed;
    crate.position[0] = crateX;
    // The two bodies carry different words, so a test can tell a word the loader sets from one it
    // leaves alone: on a road slot the crate keeps this 5, while the ground's 3 becomes 7.
    crate.filterWord = 5;
    w.AddBody("CRATE", crate);
    return w.Write();
}

PhysBytes ModelPackage() {
    PhysPackWriter w;
    const float half[3] = {0.5f, 0.5f, 0.5f};
    const uint32_t box = w.System().AddBox(half, 0.0f);
    PhysSystemWriter::Body b;
    b.shape = box;
    // The names probe the rim rule: two are wheel rims, one of them in lower case though it is
    // looked up in capitals, RIMX only begins like a rim, and BODY is none.
    for (const char* name : {"rim_fl", "RIM_RR", "RIMX", "BODY"}) {
        w.AddBody(name, b);
    }
    return w.Write();
}

// Answers null when the package has no entry of that name. The cast is unchecked, so it may be
// used only for names that were added as bodies.
RbBody* BodyNamed(StaticObjectSlot* slot, const char* name) {
    qvPhysEntry* e = qvPhysPackageFindEntry(slot->package, qvPhysNameKey(name));
    return e ? static_cast<RbBody*>(e->object) : nullptr;
}

// gtest builds a new fixture for each test, so slots, queues and phantoms start as Init leaves
// them and no test depends on another's clean-up.
class StaticCollisionTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(f.Init()); }
    GServicePhysics& s() { return *f.service; }
    // The key is the address and not the content: two buffers with equal bytes are two
    // registrations, and a buffer that was reallocated would no longer find its slot.
    static uintptr_t Key(const PhysBytes& b) { return reinterpret_cast<uintptr_t>(b.data()); }
    ServiceFixture f;
};

TEST_F(StaticCollisionTest, KindsFilterWordsAndListenersBySlotKind) {
    const PhysBytes objects = SectorPackage(3.0f), roads = SectorPackage(5.0f), tagged = SectorPackage(7.0f);
    StaticObjectSlot* o = s().LoadWorldObjects(Key(objects), objects.size(), 0, 0);
    StaticObjectSlot* r = s().LoadRoadMeshes(Key(roads), roads.size(), 0, 0);
    // The first flag makes the tagged load happen within the call, which is why the bodies can be
    // checked below without a step. Failure is null here, where the two loaders above answer
    // StaticSlotsEnd().
    StaticObjectSlot* t = s().AddTaggedObjects(Key(tagged), tagged.size(), "CRANE", nullptr, true, true);
    ASSERT_NE(o, s().StaticSlotsEnd());
    ASSERT_NE(r, s().StaticSlotsEnd());
    ASSERT_NE(t, nullptr);
    // Eight bytes cover OBJECTS with its terminator, but ROADMOPP fills all eight with letters, so
    // that tag is compared by length and not as a string.
    EXPECT_EQ(std::memcmp(o->tag, "OBJECTS", 8), 0);
    EXPECT_EQ(std::memcmp(r->tag, "ROADMOPP", 8), 0);
    EXPECT_STREQ(t->tag, "CRANE");
    struct Case {
        StaticObjectSlot* slot;
        const char* body;
        uint64_t kind;
        uint32_t word;
        bool listener;
    } cases[] = {
        {o, "GROUND", 2, kStaticGeometryWord, true}, {o, "CRATE", 7, kStaticGeometryWord, false},
        {r, "GROUND", 3, 7, true},                   {r, "CRATE", 7, 5, false},
        {t, "GROUND", 2, kStaticGeometryWord, false}, {t, "CRATE", 7, kStaticGeometryWord, false},
    };
    // The kind depends on both body and slot: the mesh is 2, or 3 on a road slot, and the box is 7
    // in all three. A listener is expected on the mesh of the first two slots, and on neither body
    // of the tagged one.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.slot->tag << " " << c.body);
        RbBody* b = BodyNamed(c.slot, c.body);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->GetProperty(kPhysPropertyOwnerKind), c.kind);
        EXPECT_EQ(b->GetFilterWord(), c.word);
        EXPECT_EQ(b->GetCollisionListenerCount() > 0, c.listener);
        EXPECT_EQ(b->GetWorld(), s().world);
    }
    EXPECT_TRUE(o->ready && r->ready && t->ready);
    EXPECT_TRUE(o->inWorld);
}

TEST_F(StaticCollisionTest, TheSameDataLoadsOnceAndARefusedPackageFreesItsSlot) {
    const PhysBytes objects = SectorPackage(3.0f);
    StaticObjectSlot* first = s().LoadWorldObjects(Key(objects), objects.size(), 100, 200);
    const int32_t bodies = s().world->GetBodyCount();
    EXPECT_EQ(s().LoadWorldObjects(Key(objects), objects.size(), 100, 200), first);
    // The repeated load must answer the existing slot without adding its bodies again; the slot
    // pointer alone would not show a doubled insertion.
    EXPECT_EQ(s().world->GetBodyCount(), bodies);
    // Placed at (100, 0, 200) less the origin.
    EXPECT_NEAR(BodyNamed(first, "CRATE")->GetPosition().x, 103.0f, 1e-4f);
    EXPECT_NEAR(BodyNamed(first, "CRATE")->GetPosition().z, 200.0f, 1e-4f);

    std::vector<uint8_t> junk(64, 0x55);
    ScopedLogCapture log(g_qvPhys);
    EXPECT_EQ(s().LoadRoadMeshes(reinterpret_cast<uintptr_t>(junk.data()), junk.size(), 0, 0), s().StaticSlotsEnd());
    // The key must be gone as well. Since a load of a known key answers the slot it finds, a
    // leftover would make later data at this address look loaded.
    EXPECT_EQ(s().FindStaticSlot(reinterpret_cast<uintptr_t>(junk.data())), nullptr);
    EXPECT_TRUE(log.channel.Contains("is refused"));
}

TEST_F(StaticCollisionTest, ARoadMeshTakesTheDrivingCarsPhantomOutOfTheWorld) {
    qvPhysVehicle& v = f.LiveVehicle();
    // The phantom has to be in the world before the road mesh is loaded, or the null world checked
    // below would prove nothing.
    v.vehiclePhantom = RbPhantom::CreateAabb(RbVec3{-1, -1, -1}, RbVec3{1, 1, 1}, 0);
    s().world->AddPhantom(v.vehiclePhantom);
    const PhysBytes roads = SectorPackage(5.0f);
    ASSERT_NE(s().LoadRoadMeshes(Key(roads), roads.size(), 0, 0), s().StaticSlotsEnd());
    EXPECT_EQ(v.vehiclePhantom->GetWorld(), nullptr) << "the vehicle adds it again and it sees the new mesh";
    // The test created the phantom and gives up its reference itself. The pointer and the
    // installed mark are cleared with it, so that the vehicle is not left pointing at a released
    // phantom.
    v.vehiclePhantom->RemoveReference();
    v.vehiclePhantom = nullptr;
    v.isInstalled = 0;
}

TEST_F(StaticCollisionTest, ATaggedPostOnAFullQueueFreesItsSlot) {
    std::vector<PhysBytes> packages;
    // One package more than the queue takes. All are built before the first key is read, so growth
    // of the vector cannot come between a key and its use.
    for (int32_t i = 0; i <= kRequestQueueCapacity; ++i) {
        packages.push_back(SectorPackage(static_cast<float>(i)));
    }
    for (int32_t i = 0; i < kRequestQueueCapacity; ++i) {
        ASSERT_NE(s().AddTaggedObjects(Key(packages[i]), packages[i].size(), "TAG", nullptr, false, true), nullptr);
    }
    ScopedLogCapture log(g_qvPhys);
    const PhysBytes& last = packages.back();
    EXPECT_EQ(s().AddTaggedObjects(Key(last), last.size(), "TAG", nullptr, false, true), nullptr);
    // No request is queued for this data, so a slot still holding its key would wait for a load
    // that never comes.
    EXPECT_EQ(s().FindStaticSlot(Key(last)), nullptr);
    EXPECT_TRUE(log.channel.Contains("the tagged queue is full"));
    // The queued ones load at the next step.
    s().FlipRequestBuffers();
    s().ProcessRequests();
    EXPECT_TRUE(s().FindStaticSlot(Key(packages[0]))->ready);
}

TEST_F(StaticCollisionTest, RimPartsAndModelLayers) {
    // Equal bytes in two buffers give two keys, so the same bodies can be registered once as rims
    // and once as a model, and compared name by name.
    const PhysBytes rims = ModelPackage(), model = ModelPackage();
    StaticObjectSlot* r = s().LoadRimModelPhysics(Key(rims), rims.size());
    StaticObjectSlot* m = s().LoadModelPhysics(Key(model), model.size());
    ASSERT_NE(r, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(s().LoadModelPhysics(Key(model), model.size()), nullptr) << "a slot holds this data already";
    struct Case {
        const char* name;
        uint64_t kind;
    } cases[] = {{"RIM_FL", 10}, {"RIM_RR", 10}, {"RIMX", 9}, {"BODY", 9}};
    for (const Case& c : cases) {
        EXPECT_EQ(BodyNamed(r, c.name)->GetProperty(kPhysPropertyOwnerKind), c.kind) << c.name;
        EXPECT_EQ(qvPhysGetLayer(BodyNamed(m, c.name)), 1);
        EXPECT_EQ(BodyNamed(m, c.name)->GetWorld(), nullptr);
    }
    EXPECT_EQ(m->followsCollisionSwitch, 0);
    // Five bytes compare the letters alone and leave open what follows them in the tag.
    EXPECT_EQ(std::memcmp(m->tag, "MODEL", 5), 0);
}

// Everything static leaves the world and comes back; what was out of it stays out.
TEST_F(StaticCollisionTest, ReinsertWorldObjectsPutsBackWhatWasInTheWorld) {
    const PhysBytes objects = SectorPackage(3.0f), model = ModelPackage();
    StaticObjectSlot* o = s().LoadWorldObjects(Key(objects), objects.size(), 0, 0);
    StaticObjectSlot* m = s().LoadModelPhysics(Key(model), model.size());
    ASSERT_NE(o, s().StaticSlotsEnd());
    ASSERT_NE(m, nullptr);
    RoadSection::Desc d;
    // The curve runs along z from 0 to 30 in four evenly spaced control points.
    for (int i = 0; i < 4; ++i) {
        d.curve[i] = qvMathVec{0.0f, 0.0f, 10.0f * static_cast<float>(i), 1.0f};
    }
    d.width = 6.0f;
    d.id = 31;
    d.lateral = {-3.0f, 3.0f};
    d.profile = {0.0f, 0.0f};
    RoadSection::Build(d);
    std::vector<uint8_t> bytes;
    // The alignment written here must be the one passed to LoadRoadSections, which has to find
    // each record's start by it.
    RoadSection::Write(d, false, 16, bytes);
    ASSERT_EQ(s().LoadRoadSections(bytes.data(), bytes.size(), 16), 1);
    const int32_t bodies = s().world->GetBodyCount();
    s().ReinsertWorldObjects();
    // An equal count could hide one body lost and another wrongly added, so the world of single
    // bodies is checked as well.
    EXPECT_EQ(s().world->GetBodyCount(), bodies);
    EXPECT_EQ(BodyNamed(o, "GROUND")->GetWorld(), s().world);
    EXPECT_EQ(o->inWorld, 1);
    EXPECT_EQ(BodyNamed(m, "BODY")->GetWorld(), nullptr) << "a model's bodies stay out";
    EXPECT_EQ(m->inWorld, 0);
    const RoadPhantom* phantom = s().roadPhantoms.phantoms[static_cast<size_t>(s().roadPhantoms.FindPhantomByKey(31))];
    EXPECT_EQ(phantom->phantom->GetWorld(), s().world);
    EXPECT_EQ(phantom->inWorld, 1);
    // This section belongs to no road sector that could release it, so it is removed by its id
    // while its record bytes still exist.
    s().roadPhantoms.RemoveSection(31, s().world);
}

// A vehicle bank's collision data is a display model's slot: registered once, rims by name, out of the
// world, and freed with its bank.
TEST_F(StaticCollisionTest, CarCollisionIsARimModelSlotFreedWithItsBank) {
    const PhysBytes car = ModelPackage();
    ScopedLogCapture log(g_qvPhys);
    qvPhysPackage* registration = s().AddCarCollision(car.data(), static_cast<uint32_t>(car.size()));
    ASSERT_NE(registration, nullptr);
    StaticObjectSlot* slot = s().FindStaticSlot(Key(car));
    ASSERT_NE(slot, nullptr);
    // The registration is the slot's own package and not a copy, so RemoveCarCollision can find
    // the slot from it.
    EXPECT_EQ(&slot->package, registration);
    EXPECT_EQ(slot->ready, 1);
    EXPECT_EQ(slot->inWorld, 0);
    EXPECT_EQ(BodyNamed(slot, "RIM_FL")->GetProperty(kPhysPropertyOwnerKind), 10u);
    EXPECT_EQ(BodyNamed(slot, "BODY")->GetProperty(kPhysPropertyOwnerKind), 9u);
    EXPECT_EQ(BodyNamed(slot, "BODY")->GetWorld(), nullptr);
    EXPECT_EQ(s().AddCarCollision(car.data(), static_cast<uint32_t>(car.size())), nullptr);
    EXPECT_TRUE(log.channel.Contains("AddCarCollision: the data is registered already"));
    const uint8_t junk[16] = {};
    EXPECT_EQ(s().AddCarCollision(junk, sizeof junk), nullptr);
    EXPECT_EQ(s().FindStaticSlot(reinterpret_cast<uintptr_t>(junk)), nullptr) << "refused data holds no slot";
    s().RemoveCarCollision(registration);
    // The slot is an element of the service's fixed table, so it can still be read after its
    // release; a key of 0 marks it free.
    EXPECT_EQ(slot->dataKey, 0u);
    EXPECT_EQ(slot->package.loaded, 0);
    s().RemoveCarCollision(registration);  // a second release finds nothing
    EXPECT_EQ(s().FindStaticSlot(Key(car)), nullptr);
}

// Init makes every registration slot ready for a vehicle's package (body, four rims, hitch): a car
// loaded into any of them, the slot's first, decodes into the tables and the arena it already has.
TEST_F(StaticCollisionTest, EverySlotHoldsACarPackageInTheRoomInitGaveIt) {
    VehiclePackageSpec spec;
    spec.withHitch = true;
    const PhysBytes car = WriteVehiclePackage(spec);
    std::vector<PhysBytes> cars(kStaticObjectSlotCount, car);  // one copy for each slot: each registers apart
    // What a slot owns before any load. Equal addresses and capacities afterwards show that
    // decoding a car allocated no new tables.
    struct Room {
        const qvPhysEntry* entries;
        size_t entryCount;
        const RbArena* arena;
        size_t arenaBytes;
        size_t bodies;
    };
    std::vector<Room> rooms;
    for (StaticObjectSlot& slot : s().staticObjects) {
        ASSERT_EQ(slot.package.loaded, 0);
        rooms.push_back(Room{slot.package.entries.data(), slot.package.entries.capacity(), slot.package.system.GetArena(),
                             slot.package.system.GetArenaCapacity(), slot.package.system.bodies.capacity()});
        EXPECT_NE(rooms.back().arena, nullptr);
    }
    for (int32_t i = 0; i < kStaticObjectSlotCount; ++i) {
        SCOPED_TRACE(i);
        qvPhysPackage* registration = s().AddCarCollision(cars[i].data(), static_cast<uint32_t>(cars[i].size()));
        // The slots are taken in table order, on which the pairing of rooms[i] with car i rests.
        // No car is released inside this loop, so that all slots are in use at the end.
        ASSERT_EQ(registration, &s().staticObjects[i].package);
        const Room& room = rooms[static_cast<size_t>(i)];
        ASSERT_EQ(registration->entries.size(), 6u);  // "BODY", four rims, "REMORK_0"
        EXPECT_EQ(registration->entries.data(), room.entries);
        EXPECT_EQ(registration->entries.capacity(), room.entryCount);
        EXPECT_EQ(registration->system.GetArena(), room.arena);
        EXPECT_EQ(registration->system.GetArenaCapacity(), room.arenaBytes) << "the arena took no new chunk";
        EXPECT_EQ(registration->system.bodies.capacity(), room.bodies);
        // The body itself must also lie in the slot's arena; an unchanged arena would not show a
        // body allocated elsewhere.
        EXPECT_EQ(BodyNamed(&s().staticObjects[i], "BODY")->arena, room.arena);
    }
    for (int32_t i = 0; i < kStaticObjectSlotCount; ++i) {
        s().RemoveCarCollision(&s().staticObjects[i].package);
    }
}

TEST_F(StaticCollisionTest, MechanismsAreMadeOncePerKeysAndRemoved) {
    fixture::Package pack;
    fixture::Build(pack);
    const PhysBytes library = pack.writer.Write();
    ASSERT_TRUE(s().LoadMechanismLibrary(Key(library), library.size()));
    EXPECT_FALSE(s().LoadMechanismLibrary(Key(library), library.size())) << "one library at a time";
    qvMathMatrix at;
    qvMathMat44Identity(at);
    at.row[3] = qvMathVec{10, 0, 0, 1};
    const qvMathVec one{1, 1, 1, 1};
    // The three numbers together identify a mechanism: repeating all three is refused, while
    // changing only the third makes a second one from the same library entry.
    PhysMecha* m = s().CreateMechanism(0x31524142, 0x52454952, 0x1234, at, one);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(s().CreateMechanism(0x31524142, 0x52454952, 0x1234, at, one), nullptr);
    EXPECT_NE(s().CreateMechanism(0x31524142, 0x52454952, 0x5678, at, one), nullptr) << "another placement";
    RbBody* body = m->instance.bodies->Body(0);
    EXPECT_EQ(body->GetWorld(), s().world);
    EXPECT_EQ(body->GetMotionType(), kRbMotionFixed);
    EXPECT_EQ(body->GetProperty(kPhysPropertyOwnerKind), 7u);
    EXPECT_TRUE(body->HasCollisionListener(&qvPhysPlainListener()));
    EXPECT_EQ(m->observers[0], &s().defaultObserver);
    EXPECT_TRUE(s().RemoveMechanism(0x31524142, 0x52454952, 0x1234));
    EXPECT_FALSE(s().RemoveMechanism(0x31524142, 0x52454952, 0x1234));
    // A key of 0 marks the record as free, and it can still be read here because removal does not
    // destroy the record.
    EXPECT_EQ(m->ownerKey, 0u);
    // The two lying mechanisms get x and z of their scale swapped.
    const qvMathVec wide{2, 1, 1, 1};
    PhysMecha* plain = s().CreateMechanism(0x41485F56, 0x41414141, 1, at, wide);
    PhysMecha* swapped = s().CreateMechanism(0x41485F56, 0x4D5F4549, 1, at, wide);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(swapped, nullptr);
    // The scale (2, 1, 1) doubles x on the plain mechanism. The other gets (1, 1, 2), so its z
    // half extent doubles to 4 instead.
    EXPECT_FLOAT_EQ(plain->instance.bodies->Body(0)->GetShape()->GetHalfExtents().x, 2.0f);
    EXPECT_FLOAT_EQ(swapped->instance.bodies->Body(0)->GetShape()->GetHalfExtents().z, 4.0f);
    s().UnloadMechanismLibrary();
    // Unloading also frees mechanisms nobody removed, since they were made from the library's
    // data. The library key goes back to 0 with them.
    EXPECT_EQ(swapped->ownerKey, 0u);
    EXPECT_EQ(s().mechanismLibraryKey, 0u);
}

TEST_F(StaticCollisionTest, EachLoadedRoadSectionGetsAPhantomAroundIt) {
    RoadSection::Desc d;
    for (int i = 0; i < 4; ++i) {
        d.curve[i] = qvMathVec{0.0f, 0.0f, 10.0f * static_cast<float>(i), 1.0f};
    }
    d.width = 6.0f;
    d.lateral = {-3.0f, 3.0f};
    d.profile = {0.0f, 0.0f};
    RoadSection::Build(d);
    std::vector<uint8_t> bytes;
    for (uint16_t id : {11, 12}) {
        // Only the id differs, so one Build serves both records; Write appends, which leaves them
        // one after the other in the same buffer.
        d.id = id;
        RoadSection::Write(d, false, 16, bytes);
    }
    const int32_t before = s().roadPhantoms.FindFreePhantomSlot();
    EXPECT_EQ(s().LoadRoadSections(bytes.data(), bytes.size(), 16), 2);
    const int32_t first = s().roadPhantoms.FindPhantomByKey(11);
    ASSERT_GE(first, 0);
    EXPECT_GE(s().roadPhantoms.FindPhantomByKey(12), 0);
    // The first section must take the slot that was the first free one before the load.
    EXPECT_EQ(first, before);
    RoadPhantom* p = s().roadPhantoms.phantoms[static_cast<size_t>(first)];
    EXPECT_EQ(p->phantom->GetWorld(), s().world);
    RbVec3 lo, hi;
    p->phantom->GetAabb(lo, hi);
    EXPECT_NEAR(lo.x, -8.0f, 1e-4f);  // half the width and the loading margin
    // The curve ends at z = 30; half the width, 3, and the margin, 5, reach past the end too,
    // which gives 38.
    EXPECT_NEAR(hi.z, 38.0f, 1e-4f);
    s().roadPhantoms.RemoveSection(11, s().world);
    s().roadPhantoms.RemoveSection(12, s().world);
}

}  // namespace
