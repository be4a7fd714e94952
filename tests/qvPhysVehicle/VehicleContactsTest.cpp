// Impact records of the chassis: one per new contact, mirrored between two cars, at most 128 a step.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "qvPhys/qvPhysFactory.h"
#include "qvPhys/qvPhysFlatGround.h"
#include "qvPhysVehicle/DrivingGlobals.h"
#include "qvPhysVehicle/qvPhysCarRecord.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysVehicleContacts.h"
#include "qvPhysVehicle/qvPhysWheel.h"

namespace {

// The vehicle keeps pointers to these wheels and to this record, so a Car has to outlive the
// bodies built from it. The vehicle itself belongs to the fixture's array and is only borrowed
// here.
struct Car {
    qvPhysWheel wheels[4];
    qvPhysCarRecord record;
    qvPhysVehicle* vehicle = nullptr;

    // The drivetrain is filled before BuildBodies and the pose is applied after it, because there
    // are no bodies to move until then. A failed ASSERT_TRUE leaves only this function: the
    // vehicle then stays uninstalled and the calling test goes on.
    void Build(RbWorld* world, int32_t slot, float z) {
        qvPhysDrivetrain& d = vehicle->drivetrain;
        vehicle->slotIndex = slot;
        d.wheelCount = 4;
        d.wheels = wheels;
        d.mass = 1000.0f;
        d.bodySize[0] = 1.8f;
        d.bodySize[1] = 1.4f;
        d.bodySize[2] = 4.4f;
        for (int i = 0; i < 4; ++i) {
            wheels[i].radius = 0.3f;
            wheels[i].width = 0.2f;
            // Even wheels sit at x = 0.8 and odd ones at -0.8; wheels 0 and 1 are the front pair.
            // Wheel 2, for example, gets (0.8, -0.4, -1.3).
            wheels[i].hubPosition = qvMathVec{i % 2 ? -0.8f : 0.8f, -0.4f, i < 2 ? 1.3f : -1.3f, 1.0f};
        }
        // The first byte tells the cars apart in their impact records: slot 0 gives 0x40 and slot
        // 1 gives 0x41.
        record.carInfo[0] = static_cast<uint8_t>(0x40 + slot);
        ASSERT_TRUE(vehicle->BuildBodies(nullptr, world, nullptr, &record, false));
        vehicle->isInstalled = 1;
        qvMathMatrix m;
        m.row[0].x = m.row[1].y = m.row[2].z = m.row[3].w = 1.0f;
        m.row[3].z = z;
        vehicle->ApplyTransform(m, 0);
    }
};

// The world holds a plain pointer to the listener, so the listener has to live until the world is
// destroyed in TearDown. The two vehicles lie in one array because BeginStep takes a first vehicle
// and a count.
struct Contacts : testing::Test {
    RbWorld* world = nullptr;
    qvPhysVehicleContactListener listener;
    std::unique_ptr<qvPhysVehicle[]> vehicles{new qvPhysVehicle[2]};
    Car a, b;

    void SetUp() override {
        a.vehicle = &vehicles[0];
        b.vehicle = &vehicles[1];
        // The counter is static and shared by all tests, so it is cleared both before and after
        // each one; the contact test expects exactly 1.
        qvPhysVehicleContactListener::contactCounter = 0;
        RbWorldDesc desc;
        // Without gravity the cars need no ground: they keep their height and the speed a test
        // gives them until something is struck.
        desc.gravity = RbVec3{};
        world = RbWorld::Create(desc);
        world->SetContactListener(&listener);
    }
    // The bodies go before the world they live in. Some tests never call Build and one has already
    // released its bodies, so ReleaseBodies also has to accept a vehicle that has none.
    void TearDown() override {
        a.vehicle->ReleaseBodies(nullptr);
        b.vehicle->ReleaseBodies(nullptr);
        RbWorld::Destroy(world);
        qvPhysVehicleContactListener::contactCounter = 0;
    }
    // The listener gets the vehicle array before every world step. The count stays 2 even when a
    // test has built only one car, so the listener also meets a vehicle without bodies.
    void Step() {
        listener.BeginStep(vehicles.get(), 2);
        world->Step(0.01f);
    }
};

TEST_F(Contacts, ACarToCarContactGivesOneMirroredRecordInEachCar) {
    a.Build(world, 0, 0.0f);
    b.Build(world, 1, 5.0f);
    // The centres are 5.0 apart and each body is 4.4 long, which leaves a gap of 0.6. At 10 m/s
    // and 0.01 s a step the car covers 0.1 a step, so the contact comes after about six steps.
    a.vehicle->bodyObject->SetLinearVelocity(RbVec3{0.0f, 0.0f, 10.0f});
    int32_t step = 0;
    // The loop ends at the first record; the limit of 100 only keeps a missing contact from
    // looping forever, and the assertions below then fail.
    for (; step < 100 && a.vehicle->GetImpactCount() == 0; ++step) {
        Step();
    }
    ASSERT_EQ(a.vehicle->GetImpactCount(), 1);
    ASSERT_EQ(b.vehicle->GetImpactCount(), 1);
    const qvPhysVehicle::Impact& ra = a.vehicle->impacts[0];
    const qvPhysVehicle::Impact& rb = b.vehicle->impacts[0];
    EXPECT_GT(ra.normalSpeed, 0.0f);  // closing
    // Both records describe the same contact seen from opposite sides, so the closing speed is
    // positive for a and negative for b.
    EXPECT_FLOAT_EQ(rb.normalSpeed, -ra.normalSpeed);
    EXPECT_EQ(ra.otherKind, 1);
    EXPECT_EQ(ra.otherObject, b.vehicle);
    EXPECT_EQ(rb.otherObject, a.vehicle);
    EXPECT_EQ(ra.carInfo[0], 0x40);
    EXPECT_EQ(rb.carInfo[0], 0x41);
    EXPECT_GT(ra.contactPoint.z, 1.0f);   // the front of a
    EXPECT_LT(rb.contactPoint.z, -1.0f);  // the back of b
    EXPECT_NEAR(ra.localVelocity.z, 10.0f, 1.0f);
    // The energy uses the mass of both cars, 1000 + 1000, and the speed along the normal only.
    // Closing at 10 m/s it would be 0.5 * 2000 * 100 = 100000.
    EXPECT_FLOAT_EQ(ra.impactEnergy, 2000.0f * ra.normalSpeed * ra.normalSpeed * 0.5f);
    // The counter counts contacts, not records: one contact wrote two records but raises it by
    // one.
    EXPECT_EQ(qvPhysVehicleContactListener::contactCounter, 1u);

    // Pushed together, the lasting contact makes no new record; the first stays until it is read back.
    for (int32_t i = 0; i < 3; ++i) {
        // The speed is set again before every step, since the contact takes it away; this keeps a
        // pressed against b so that the contact lasts.
        a.vehicle->bodyObject->SetLinearVelocity(RbVec3{0.0f, 0.0f, 1.0f});
        Step();
        EXPECT_EQ(a.vehicle->GetImpactCount(), 1) << i;
    }
}

// No bodies are built here: AddImpact works on the vehicle alone, so the mass that Build would
// have set is given by hand.
TEST_F(Contacts, TheRecordsOfAStepStopAt128AndOnlyAStrongImpactRestartsTheClock) {
    qvPhysVehicle& v = *a.vehicle;
    v.drivetrain.mass = 1000.0f;
    struct Case {
        float energy;
        bool restarts;
    };
    // The limit is exclusive: exactly 100000 leaves the clock at 3.0, and 100000.5 sets it to 0. A
    // float near 100000 still resolves steps below 0.01, so the half is not lost.
    for (const Case c : {Case{100000.0f, false}, Case{100000.5f, true}}) {
        v.ClearImpacts();
        v.timeSinceCollision = 3.0f;
        qvPhysVehicle::Impact r;
        r.impactEnergy = c.energy;
        v.AddImpact(r);
        EXPECT_EQ(v.timeSinceCollision == 0.0f, c.restarts) << c.energy;
    }
    v.ClearImpacts();
    qvPhysVehicle::Impact r;
    // This adds 129 records, stamped 0 to 128. The last finds the list full and is dropped, so
    // slot 127 still holds stamp 127.
    for (int32_t i = 0; i < qvPhysVehicle::kImpactCapacity + 1; ++i) {
        r.frameStamp = static_cast<uint32_t>(i);
        v.AddImpact(r);
    }
    EXPECT_EQ(v.GetImpactCount(), 128);
    EXPECT_EQ(v.impacts[127].frameStamp, 127u);
}

// A vehicle taken down keeps no record of what its old bodies struck for the car that takes it next.
TEST_F(Contacts, ReleasedBodiesLeaveNoImpactRecords) {
    a.Build(world, 0, 0.0f);
    // The centres are 4.3 apart and the bodies 4.4 long, so the cars already overlap by 0.1 and a
    // contact is there from the start.
    b.Build(world, 1, 4.3f);
    a.vehicle->bodyObject->SetLinearVelocity(RbVec3{0.0f, 0.0f, 5.0f});
    for (int i = 0; i < 30 && a.vehicle->GetImpactCount() == 0; ++i) {
        Step();
    }
    ASSERT_GT(a.vehicle->GetImpactCount(), 0);
    // The count is read after both calls, so the test fixes only that release and reset together
    // leave no records, not which of them clears the list.
    a.vehicle->ReleaseBodies(nullptr);
    a.vehicle->ResetBodies();
    EXPECT_EQ(a.vehicle->GetImpactCount(), 0);
}


// The surface function is called directly, without a world step. Each row gives the kind struck,
// the state of the car, and the friction and restitution expected back.
TEST_F(Contacts, FrictionAndRestitutionByTheOtherKind) {
    a.Build(world, 0, 0.0f);
    qvPhysVehicle& v = *a.vehicle;
    struct Case {
        uint64_t kind;
        bool onWheel, wheelTouch, grass, bike;
        float brake, speed;
        // When this is false the function declines to choose, as for kinds 5 and 12, and the
        // friction and restitution of the row are not compared.
        bool set;
        float friction, restitution;
    } cases[] = {
        {1, false, false, false, false, 0, 0, true, 115.2f, 0.0f},
        {2, false, false, false, true, 0, 0, true, 51.2f, 0.0f},
        {3, false, true, false, false, 0, 0, true, 0.0f, 0.0f},  // on its wheels, upright
        {4, false, false, false, false, 0, 0, true, 89.6f, 0.0f},
        {4, false, false, true, false, 0, 0, true, 0.0f, 0.0f},
        {5, false, false, false, false, 0, 0, false, 0.0f, 0.0f},
        {6, false, false, false, false, 0, 0, true, 0.0f, 0.0f},
        {7, false, false, false, false, 0, 0, true, 115.2f, 6.4f},
        {8, false, false, false, false, 0, 0, true, 0.0f, 6.4f},
        {9, false, false, false, false, 0, 0, true, 0.0f, 32.0f},
        {12, false, false, false, false, 0, 0, false, 0.0f, 0.0f},
        {7, true, false, false, false, 0.5f, 0.0f, true, 1280.0f, 0.0f},  // a braked wheel at rest
        {7, true, false, false, false, 0.5f, 5.0f, true, 640.0f, 0.0f},
        {7, true, false, false, false, 1.0f, 12.0f, true, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " wheel " << c.onWheel);
        v.wheelTouch = c.wheelTouch;
        v.drivetrain.isBike = c.bike;
        v.drivetrain.brakeInput = c.brake;
        // The globals are shared by the whole program, so this switch reaches beyond the vehicle
        // under test. For kind 4 it takes the friction from 89.6 to 0.
        GetDrivingGlobals().grassAsTarmac = c.grass;
        // For a braked wheel the speed of the body counts: with the brake at 0.5 the friction is
        // 1280 at rest and 640 at 5 m/s, and at 12 m/s it is 0 even with the brake at 1.
        v.bodyObject->SetLinearVelocity(RbVec3{c.speed, 0, 0});
        // The expected values are zero or above, so -1 shows up as a failure if the function
        // reports a result without writing it.
        float friction = -1.0f, restitution = -1.0f;
        ASSERT_EQ(v.ChassisPointSurface(c.kind, c.onWheel, friction, restitution), c.set);
        if (c.set) {
            EXPECT_NEAR(friction, c.friction, 1e-3f);
            EXPECT_NEAR(restitution, c.restitution, 1e-4f);
        }
    }
    // The globals outlive the fixture; a value left at true would change the kind 4 surface for
    // later tests.
    GetDrivingGlobals().grassAsTarmac = false;
    v.drivetrain.isBike = 0;
}

TEST_F(Contacts, AKindSevenObjectPushesFlatAndBoostsTheMassForAMoment) {
    a.Build(world, 0, 0.0f);
    qvPhysVehicle& v = *a.vehicle;
    // The boost is measured from the base mass, so it has to match the drivetrain's 1000 before
    // the first contact.
    v.baseMass = v.drivetrain.mass;
    RbBodyDesc d;
    d.shape = RbShape::CreateBox(RbVec3{1, 1, 1}, 0.0f);
    d.motionType = kRbMotionFixed;
    // The post is never added to the world: ContactProcess is called by hand and needs only the
    // body and its owner kind property.
    RbBody* post = RbBody::Create(d);
    d.shape->RemoveReference();
    post->SetProperty(kPhysPropertyOwnerKind, 7);
    RbProcessPoint points[3];
    // Point 0 leans little (y = 0.3) and is flattened, point 1 leans more (y = 0.6) and is left
    // alone. Point 2 has the same small y as point 0 but is marked as a wheel contact, which
    // exempts it.
    const float normals[3][3] = {{0.6f, 0.3f, 0.0f}, {0.6f, 0.6f, 0.0f}, {0.0f, 0.3f, 0.6f}};
    for (int i = 0; i < 3; ++i) {
        std::copy(normals[i], normals[i] + 3, points[i].point.normal);
        points[i].point.normal[3] = -0.01f;
    }
    points[2].properties = qvPhysChassisListener::kOnWheel;
    // The event points at the array above, so the listener writes its normals, friction and
    // restitution straight into the points checked after the loop.
    RbProcessEvent event{v.bodyObject, v.bodyObject, post, points, 3};
    struct Boost {
        uint8_t on;
        int32_t level;
        // The inertia grows by the same factor as the mass, from 20000: 20000 * 1000 = 2.0e7 at
        // level 1 and 20000 * 100000 = 2.0e9 at level 7.
        float massFactor, inertia;
    } boosts[] = {{0, 0, 1.0f, 20000.0f}, {1, 1, 1000.0f, 2.0e7f}, {1, 7, 100000.0f, 2.0e9f}};
    for (const Boost& b : boosts) {
        SCOPED_TRACE(b.level);
        // Timer and mass are both put back for each pass: a running timer would block the boost,
        // and a mass still boosted would spoil the comparison with the base mass.
        v.massRestoreTimer = 0.0f;
        v.drivetrain.mass = v.baseMass;
        v.contactMassBoost = b.on;
        a.record.massBoostLevel = b.level;
        qvPhysGetChassisListener().ContactProcess(event);
        // The restore timer starts even in the first pass, where the boost is off and the mass
        // does not change.
        EXPECT_FLOAT_EQ(v.massRestoreTimer, qvPhysVehicle::kBoostRestoreSeconds);
        float inertia[3][4];
        v.bodyObject->GetInertia(inertia);
        EXPECT_FLOAT_EQ(inertia[0][0], b.inertia);
        EXPECT_FLOAT_EQ(v.drivetrain.mass, v.baseMass * b.massFactor);
        // A level above the cap is cut to the cap, and the cut value is written back into the car
        // record that Build handed over, not only used for this contact.
        if (b.level > qvPhysVehicle::kBoostLevelCap && b.on) {
            EXPECT_EQ(a.record.massBoostLevel, qvPhysVehicle::kBoostLevelCap);
        }
    }
    // Only the sliding point off the wheels is flattened; the distance stays.
    EXPECT_FLOAT_EQ(points[0].point.normal[0], 1.0f);
    EXPECT_FLOAT_EQ(points[0].point.normal[1], 0.0f);
    EXPECT_FLOAT_EQ(points[0].point.normal[3], -0.01f);
    EXPECT_FLOAT_EQ(points[1].point.normal[1], 0.6f);
    EXPECT_FLOAT_EQ(points[2].point.normal[1], 0.3f);
    // The kind 7 surface gives 115.2 and 6.4; the contact point receives them as whole numbers,
    // 115 and 6.
    EXPECT_FLOAT_EQ(points[0].friction, 115.0f);  // rounded
    EXPECT_FLOAT_EQ(points[0].restitution, 6.0f);
    // A running restore timer keeps the next contact from boosting again.
    v.drivetrain.mass = v.baseMass;
    // The timer still runs from the last pass and the boost is still on, so the unchanged mass
    // shows that the timer alone holds the boost back.
    qvPhysGetChassisListener().ContactProcess(event);
    EXPECT_FLOAT_EQ(v.drivetrain.mass, v.baseMass);
    post->RemoveReference();
}

TEST_F(Contacts, ARoadMeshTouchesTheChassisFromBelowOnly) {
    a.Build(world, 0, 0.0f);
    qvPhysVehicle& v = *a.vehicle;
    RbBodyDesc d;
    d.shape = RbShape::CreateBox(RbVec3{1, 1, 1}, 0.0f);
    RbBody* road = RbBody::Create(d);
    d.shape->RemoveReference();
    road->SetProperty(kPhysPropertyOwnerKind, 3);
    // Which part of the car is touched and how steep the normal is decide together: 0.9 is
    // rejected for child 7, a body part, but accepted for child 1, a wheel sphere. The limit for
    // the body lies between 0.5 and 0.9.
    struct Case {
        float normalY;  // from the road (B) towards the chassis (A)
        int32_t ownChild;
        bool rejected;
        uint32_t material;
    } cases[] = {
        {0.9f, 7, true, 0},                                    // the body on the road's top: left to the wheels
        {0.5f, 7, false, 42},                                  // a side wall
        {0.9f, 1, false, qvPhysChassisListener::kOnWheel | 42},  // a wheel sphere
    };
    for (const Case& c : cases) {
        // A fresh event for each case keeps a rejection from carrying over to the next.
        RbContactEvent e;
        e.listenerBody = v.bodyObject;
        e.objectA = v.bodyObject;
        e.objectB = road;
        e.childA = c.ownChild;
        // The road's child index comes back as the contact's properties, with the wheel flag added
        // when a wheel sphere touches.
        e.childB = 42;
        e.point.normal[1] = c.normalY;
        qvPhysGetChassisListener().ContactAdded(e);
        EXPECT_EQ(e.rejected, c.rejected) << c.normalY << " " << c.ownChild;
        if (!c.rejected) {
            EXPECT_EQ(e.properties, c.material);
        }
    }
    road->RemoveReference();
}

// A fixed body of the given owner kind at a point: a box, or a small flat ground.
RbBody* KindBody(uint64_t kind, const qvPhysFlatGround* field, const RbVec3& at, uint32_t word = 0) {
    // The caller owns the one reference to the returned body and has to drop it, after taking the
    // body out of the world if it was added.
    RbBodyDesc d;
    d.shape = field ? RbShape::CreateHeightField(field) : RbShape::CreateBox(RbVec3{0.5f, 0.5f, 0.5f}, 0.0f);
    d.motionType = kRbMotionFixed;
    d.position = at;
    d.filterWord = word;
    RbBody* body = RbBody::Create(d);
    d.shape->RemoveReference();
    body->SetProperty(kPhysPropertyOwnerKind, kind);
    return body;
}

// The array has room for 32 objects, far more than these tests place. The returned count is used
// as its length, so it must not exceed 32.
std::vector<RbWorldObject*> Overlaps(const RbPhantom& phantom) {
    RbWorldObject* found[32] = {};
    const int32_t n = phantom.GetOverlaps(found, 32);
    return std::vector<RbWorldObject*>(found, found + n);
}

bool Holds(const std::vector<RbWorldObject*>& objects, const RbWorldObject* object) {
    return std::find(objects.begin(), objects.end(), object) != objects.end();
}

TEST_F(Contacts, TheQueryPhantomKeepsKindsOneToFiveAndKindSevenGroundsOnlyWhenFlagged) {
    a.Build(world, 0, 0.0f);
    b.Build(world, 1, 3.0f);  // another chassis inside the query box
    qvPhysVehicle& v = *a.vehicle;
    ASSERT_NE(v.vehiclePhantom, nullptr);
    EXPECT_EQ(v.vehiclePhantom->GetOverlapFilter(), &v.phantomFilter);
    EXPECT_EQ(v.phantomFilter.acceptsKindSeven, 0);
    const qvPhysFlatGround field(1.0f, 0.0f);
    // Kind 7 is the only one for which the flag matters, and then only for a ground: a kind 7 box
    // is refused either way. Kinds 0, 6, 8 and 10 are refused and 1 to 5 are kept whatever the
    // flag says.
    struct Case {
        uint64_t kind;
        bool flatGround;
        bool kept;
        bool keptWhenFlagged;
    } cases[] = {
        {0, false, false, false}, {1, false, true, true},   {2, false, true, true},  {2, true, true, true},
        {3, false, true, true},   {4, true, true, true},    {5, false, true, true},  {6, false, false, false},
        {7, false, false, false}, {7, true, false, true},   {8, false, false, false}, {10, false, false, false},
    };
    for (const Case& c : cases) {
        RbBody* body = KindBody(c.kind, c.flatGround ? &field : nullptr, RbVec3{2.0f, -1.0f, -2.0f});
        ASSERT_TRUE(world->AddBody(body, true));
        // The flag changes while the body stays where it is and no step runs in between, so the
        // filter has to take effect on the next query, not only when a body enters the box.
        for (const uint8_t flag : {0, 1}) {
            v.phantomFilter.acceptsKindSeven = flag;
            const std::vector<RbWorldObject*> seen = Overlaps(*v.vehiclePhantom);
            EXPECT_EQ(Holds(seen, body), flag ? c.keptWhenFlagged : c.kept)
                << "kind " << c.kind << (c.flatGround ? " ground" : " box") << " flag " << int(flag);
            EXPECT_FALSE(Holds(seen, b.vehicle->bodyObject)) << "a chassis is no surface";
            EXPECT_FALSE(Holds(seen, v.bodyObject));
        }
        // Each body leaves before the next case, so that no query sees the one from an earlier
        // row.
        world->RemoveBody(body);
        body->RemoveReference();
    }
}

TEST_F(Contacts, TheChassisPhantomKeepsBodiesOfLayerTwoOnly) {
    a.Build(world, 0, 0.0f);
    RbPhantom* phantom = RbPhantom::CreateAabb(RbVec3{-3, -3, -3}, RbVec3{3, 3, 3}, 4);
    ASSERT_NE(phantom, nullptr);
    phantom->SetOverlapFilter(&qvPhysGetChassisPhantomFilter());
    ASSERT_TRUE(world->AddPhantom(phantom));
    // The last hex digit of the word tells the layer here. 0x20003 ends in 3 and is dropped
    // despite the 2 higher up; 0x80000012 ends in 2 and is kept despite its other bits. The owner
    // kind does not matter: both have kind 9.
    RbBody* others[] = {KindBody(9, nullptr, RbVec3{1, 0, 0}, 0x20003), KindBody(2, nullptr, RbVec3{-1, 0, 0}, 0),
                        KindBody(9, nullptr, RbVec3{0, 1, 0}, 0x80000012)};
    for (RbBody* body : others) {
        world->AddBody(body, true);
    }
    const std::vector<RbWorldObject*> seen = Overlaps(*phantom);
    EXPECT_TRUE(Holds(seen, a.vehicle->bodyObject)) << "the chassis lies on layer 2";
    // The two are the chassis and the third box; the count also rules out the vehicle's own
    // phantom and the other two boxes.
    EXPECT_EQ(seen.size(), 2u) << "and only bodies of layer 2 are kept, whatever else their word says";
    EXPECT_TRUE(Holds(seen, others[2]));
    EXPECT_FALSE(Holds(seen, a.vehicle->vehiclePhantom));
    for (RbBody* body : others) {
        world->RemoveBody(body);
        body->RemoveReference();
    }
    world->RemovePhantom(phantom);
    phantom->RemoveReference();
}

// The vehicle has no bodies here: only its rider listener and the touchedWorld flag are used, on a
// separate box that plays the rider.
TEST_F(Contacts, TheRidersOwnListenerMarksNewContactsWithTheWorldsKindsOnly) {
    qvPhysVehicle& v = *a.vehicle;
    const struct Case {
        uint64_t kind;
        bool touches;
    } cases[] = {{0, false}, {1, true}, {2, true}, {4, true}, {6, true}, {7, false}, {8, false}, {9, false}};
    for (const Case& c : cases) {
        RbBody* ground = KindBody(c.kind, nullptr, RbVec3{0.0f, 0.0f, 0.0f});
        RbBodyDesc d;
        d.shape = RbShape::CreateBox(RbVec3{0.3f, 0.3f, 0.3f}, 0.0f);
        d.mass = 80.0f;
        d.position = RbVec3{0.0f, 1.5f, 0.0f};
        RbBody* rider = RbBody::Create(d);
        d.shape->RemoveReference();
        // The flag stays set once a contact has raised it, so without this reset a refused kind
        // would inherit the result of the kind before.
        v.touchedWorld = 0;
        v.riderListener.Attach(&v, rider);
        EXPECT_TRUE(rider->HasCollisionListener(&v.riderListener));
        world->AddBody(ground, true);
        world->AddBody(rider, true);
        // With no gravity this speed alone carries the rider down. From 1.5 to the resting height
        // 0.5 + 0.3 = 0.8 are 0.7, or 14 of the 60 steps.
        rider->SetLinearVelocity(RbVec3{0.0f, -5.0f, 0.0f});
        // The lowest height proves that the rider reached the box even for kinds that leave the
        // flag at 0; otherwise a rider that missed would pass those cases.
        float lowest = 1.5f;
        for (int32_t step = 0; step < 60; ++step) {
            world->Step(0.01f);
            lowest = std::min(lowest, rider->GetPosition().y);
        }
        EXPECT_LT(lowest, 0.85f) << "the rider met the body (resting height 0.8)";
        EXPECT_EQ(v.touchedWorld, c.touches ? 1 : 0) << "kind " << c.kind;
        // The listener remembers the body it is attached to, so it lets go before the rider's last
        // reference is dropped.
        v.riderListener.Detach();
        EXPECT_FALSE(rider->HasCollisionListener(&v.riderListener));
        EXPECT_EQ(v.riderListener.body, nullptr);
        world->RemoveBody(rider);
        world->RemoveBody(ground);
        rider->RemoveReference();
        ground->RemoveReference();
    }
}

}  // namespace
