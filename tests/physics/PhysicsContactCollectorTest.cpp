// The collision sounds' contact collector: the material classes, the record of a contact (classes,
// masses, velocities, place, speed), the pairs that are heard, the handlers by kind, the 64-record
// buffers and their swap.

#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <vector>

#include "physics/PhysicsContactCollector.h"
#include "rigidbody/RigidBody.h"

namespace {

// The pairs the sound has entries for, and whether anything asked past the table's four kinds.
std::set<std::tuple<int32_t, int32_t, int32_t>> g_pairs;
// PairKnown sets it when a class or kind is out of range; it stays set until the next SetUp, so
// one check at the end covers a whole run of cases.
bool g_askedOutsideTable = false;

// Plays the part of the sound's table for the collector. The order of the classes matters: an
// entry {16, 6, kind} does not answer for {6, 16, kind}, so tests that swap the sides insert both.
// A question outside the ranges is noted and answered with no.
bool PairKnown(int32_t first, int32_t second, int32_t kind) {
    if (first < 0 || first >= kSoundClassCount || second < 0 || second >= kSoundClassCount || kind < 0 ||
        kind >= kContactKindsInTable) {
        g_askedOutsideTable = true;
        return false;
    }
    return g_pairs.count({first, second, kind}) != 0;
}

// Packs the two materials as a contact carries them, the first side in the low byte and the second
// from bit 8 up: Materials(14, 20) is 14 + 5120 = 5134. The first must fit in 0 to 255, or it
// would spill into the second.
int32_t Materials(int32_t a, int32_t b) { return a | (b << 8); }

// Starts each test with no known pairs, so nothing is heard until the test inserts entries. The
// entries use sound classes, whereas contacts carry materials, and the two numbers can differ:
// material 14 has class 16.
class PhysicsContactCollectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_pairs.clear();
        g_askedOutsideTable = false;
        collector.pairQuery = &PairKnown;
        p = MakeBody(10.0f, kRbMotionDynamic, {});
        q = MakeBody(20.0f, kRbMotionDynamic, {});
        r = MakeBody(30.0f, kRbMotionDynamic, {});
    }

    // Drops the creation reference of each body made through MakeBody. Records hold plain body
    // pointers, so they must not be followed after this.
    void TearDown() override {
        for (RbBody* body : bodies) {
            body->RemoveReference();
        }
    }

    // Makes a body around a small sphere and notes it in the list that TearDown releases, so
    // callers must not release it themselves. The velocity is set after creation, and no spin is
    // given.
    RbBody* MakeBody(float mass, int32_t motion, const RbVec3& velocity, const RbVec3& position = {}) {
        RbBodyDesc desc;
        desc.shape = RbShape::CreateSphere(0.5f);
        desc.mass = mass;
        desc.motionType = motion;
        desc.position = position;
        RbBody* body = RbBody::Create(desc);
        // The local hold on the shape is given up after Create has used it; doing so earlier would
        // leave the description with a dead shape.
        desc.shape->RemoveReference();
        body->SetLinearVelocity(velocity);
        bodies.push_back(body);
        return body;
    }

    // Builds a contact at the fixed point (1, 2, 3) with its normal straight up. The fourth
    // component is 1 for the point and 0 for the direction. By default the sides touch (distance
    // 0) and meet at speed 1.
    static qvPhysContact Contact(RbWorldObject* a, RbWorldObject* b, int32_t materials, float speed = 1.0f,
                                 float distance = 0.0f) {
        qvPhysContact c;
        c.objectA = a;
        c.objectB = b;
        c.materials = materials;
        c.speed = speed;
        c.distance = distance;
        c.position = qvMathVec(1.0f, 2.0f, 3.0f, 1.0f);
        c.normal = qvMathVec(0.0f, 1.0f, 0.0f, 0.0f);
        return c;
    }

    PhysicsContactCollector collector;
    std::vector<RbBody*> bodies;
    // Bodies where only which one it is matters.
    RbBody* p = nullptr;
    RbBody* q = nullptr;
    RbBody* r = nullptr;
};

// The cases sit at the edges of the ranges, where a slip by one would show: 26 still gives class
// 6, 27 to 32 give 15, and 33 is back at 6. Class 22 is the one without sound, and it also takes
// materials outside the table, such as 255 and -1.
TEST(PhysicsSoundClassTest, EveryMaterialTakesItsClassAndTheRestNone) {
    const struct {
        int32_t material;
        int32_t soundClass;
    } cases[] = {{0, 0},   {7, 7},   {13, 13}, {14, 16}, {15, 6},  {16, 6},  {17, 14}, {18, 6},   {26, 6},
                 {27, 15}, {32, 15}, {33, 6},  {40, 6},  {41, 7},  {42, 17}, {43, 18}, {44, 19},  {45, 20},
                 {46, 21}, {47, 22}, {48, 22}, {255, 22}, {-1, 22}};
    for (const auto& c : cases) {
        EXPECT_EQ(PhysicsSoundClassOf(c.material), c.soundClass) << "material " << c.material;
    }
}

TEST_F(PhysicsContactCollectorTest, AnImpactRecordsBothSidesAsTheContactGivesThem) {
    // Material 14 has class 16 and material 20 has class 6, so this is the entry the contact below
    // needs.
    g_pairs.insert({16, 6, kContactKindImpact});
    RbBody* car = MakeBody(1200.0f, kRbMotionDynamic, {4.0f, 0.0f, -2.0f});
    RbBody* crate = MakeBody(80.0f, kRbMotionDynamic, {0.0f, 1.0f, 0.0f});
    // The speed is negative on purpose: the record must hold its size, 7.5.
    qvPhysContact contact = Contact(car, crate, Materials(14, 20), -7.5f);
    // The odd fourth component checks that the record stores the normal as a pure direction, with
    // 0 there.
    contact.normal = qvMathVec(0.0f, 0.0f, 1.0f, 0.5f);
    collector.AddImpact(contact);
    // New records go to the write buffer; the reader sees them after a swap.
    collector.Swap();
    ASSERT_EQ(collector.ReadCount(), 1);
    const PhysicsContactRecord& record = collector.ReadRecord(0);
    EXPECT_EQ(record.kind, kContactKindImpact);
    EXPECT_EQ(record.firstClass, 16);
    EXPECT_EQ(record.secondClass, 6);
    EXPECT_EQ(record.firstBody, car);
    EXPECT_EQ(record.secondBody, crate);
    EXPECT_FLOAT_EQ(record.firstMass, 1200.0f);
    EXPECT_FLOAT_EQ(record.secondMass, 80.0f);
    EXPECT_FLOAT_EQ(record.firstVelocity.x, 4.0f);
    EXPECT_FLOAT_EQ(record.firstVelocity.z, -2.0f);
    EXPECT_FLOAT_EQ(record.secondVelocity.y, 1.0f);
    EXPECT_FLOAT_EQ(record.speed, 7.5f);
    EXPECT_FLOAT_EQ(record.position.y, 2.0f);
    EXPECT_FLOAT_EQ(record.normal.z, 1.0f);
    EXPECT_FLOAT_EQ(record.normal.w, 0.0f);
}

// A fixed or keyframed side counts as having no mass of its own and borrows the other's: 900
// against a fixed 300 records 900 and 900, and the other way round 300 and 300. Two dynamic bodies
// keep their own masses, and two fixed ones have nothing to borrow, which leaves 0.
TEST_F(PhysicsContactCollectorTest, ASideNothingMovesTakesTheOtherSidesMass) {
    g_pairs.insert({16, 0, kContactKindImpact});
    const struct {
        const char* name;
        int32_t motionA;
        int32_t motionB;
        float first;
        float second;
    } cases[] = {
        {"dynamic against fixed", kRbMotionDynamic, kRbMotionFixed, 900.0f, 900.0f},
        {"fixed against dynamic", kRbMotionFixed, kRbMotionDynamic, 300.0f, 300.0f},
        {"dynamic against keyframed", kRbMotionDynamic, kRbMotionKeyframed, 900.0f, 900.0f},
        {"both dynamic", kRbMotionDynamic, kRbMotionDynamic, 900.0f, 300.0f},
        {"both fixed", kRbMotionFixed, kRbMotionFixed, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        // Each case needs an empty buffer, as the checks below look at record 0.
        collector.Clear();
        RbBody* a = MakeBody(900.0f, c.motionA, {});
        RbBody* b = MakeBody(300.0f, c.motionB, {});
        collector.AddImpact(Contact(a, b, Materials(14, 0)));
        ASSERT_EQ(collector.WriteCount(), 1) << c.name;
        EXPECT_FLOAT_EQ(collector.WriteRecord(0).firstMass, c.first) << c.name;
        EXPECT_FLOAT_EQ(collector.WriteRecord(0).secondMass, c.second) << c.name;
    }
}

// A contact is kept if its two classes have an entry for its own kind. Impacts between class 0 and
// class 14 must also be close: a distance of 0.01 passes and 0.011 does not, whichever side comes
// first. Material 17 is the one used here for class 14.
TEST_F(PhysicsContactCollectorTest, OnlyContactsOfAPairAndKindWithEntriesAreKept) {
    g_pairs.insert({0, 14, kContactKindImpact});
    g_pairs.insert({14, 0, kContactKindImpact});
    g_pairs.insert({5, 5, kContactKindSliding});
    const struct {
        const char* name;
        int32_t materials;
        int32_t kind;
        float distance;
        bool kept;
    } cases[] = {
        {"ground and class 14 touching", Materials(0, 17), kContactKindImpact, 0.0f, true},
        {"ground and class 14 at 0.01", Materials(0, 17), kContactKindImpact, 0.01f, true},
        {"ground and class 14 at 0.011", Materials(0, 17), kContactKindImpact, 0.011f, false},
        {"class 14 and ground at 0.011", Materials(17, 0), kContactKindImpact, 0.011f, false},
        {"a pair with entries for another kind", Materials(5, 5), kContactKindImpact, 0.0f, false},
        {"the kind with entries", Materials(5, 5), kContactKindSliding, 0.0f, true},
        {"a side without sound", Materials(47, 0), kContactKindImpact, 0.0f, false},
        {"a material past the table", Materials(0, 60), kContactKindImpact, 0.0f, false},
        {"unmarked materials", -1, kContactKindImpact, 0.0f, false},
    };
    for (const auto& c : cases) {
        collector.Clear();
        const qvPhysContact contact = Contact(p, q, c.materials, 1.0f, c.distance);
        c.kind == kContactKindImpact ? collector.AddImpact(contact) : collector.AddSliding(contact);
        EXPECT_EQ(collector.WriteCount(), c.kept ? 1 : 0) << c.name;
    }
    // The pair used next was kept at distance 0 above, so the missing query is the sole reason it
    // is dropped now.
    collector.Clear();
    collector.pairQuery = nullptr;
    collector.AddImpact(Contact(p, q, Materials(0, 17)));
    EXPECT_EQ(collector.WriteCount(), 0) << "no sound to ask";
}

// The speeds number the impacts from 0 to 64. The last record kept has speed 63, which shows that
// the impact after it was dropped and did not overwrite an older one.
TEST_F(PhysicsContactCollectorTest, ABufferHoldsSixtyFourRecordsAndDropsTheRest) {
    g_pairs.insert({1, 1, kContactKindImpact});
    g_pairs.insert({1, 1, kContactKindSliding});
    for (int32_t i = 0; i < kContactRecordsPerBuffer + 1; ++i) {
        collector.AddImpact(Contact(p, q, Materials(1, 1), static_cast<float>(i)));
    }
    // Uses another body than the impacts, so that the rule of one lasting contact per pair cannot
    // be what drops it; the full buffer is.
    collector.AddSliding(Contact(r, q, Materials(1, 1)));
    ASSERT_EQ(collector.WriteCount(), kContactRecordsPerBuffer);
    EXPECT_FLOAT_EQ(collector.WriteRecord(kContactRecordsPerBuffer - 1).speed, 63.0f);
    for (int32_t i = 0; i < kContactRecordsPerBuffer; ++i) {
        EXPECT_EQ(collector.WriteRecord(i).kind, kContactKindImpact);
    }
}

// A sliding or rolling contact is skipped if the buffer already has a record with the same bodies
// and classes, in either order and of whichever kind. The class belongs to its body: p as 3 with q
// as 9 equals q as 9 with p as 3, but not p as 9 with q as 3.
TEST_F(PhysicsContactCollectorTest, ALastingContactIsRecordedOncePerPairInAFrame) {
    // Entries for both orders and the three kinds, so that a dropped contact below can be put down
    // to the repeat and not to a missing entry.
    for (int32_t kind : {kContactKindImpact, kContactKindRolling, kContactKindSliding}) {
        g_pairs.insert({3, 9, kind});
        g_pairs.insert({9, 3, kind});
    }
    collector.AddSliding(Contact(p, q, Materials(3, 9)));
    collector.AddSliding(Contact(p, q, Materials(3, 9)));  // the same pair again
    collector.AddRolling(Contact(q, p, Materials(9, 3)));  // swapped, another kind
    EXPECT_EQ(collector.WriteCount(), 1);
    collector.AddRolling(Contact(p, r, Materials(3, 9)));  // other bodies
    collector.AddSliding(Contact(p, q, Materials(9, 3)));  // the same bodies with the classes crossed
    EXPECT_EQ(collector.WriteCount(), 3);
    collector.AddImpact(Contact(p, q, Materials(3, 9)));  // impacts are always recorded
    EXPECT_EQ(collector.WriteCount(), 4);
    collector.Clear();
    collector.AddImpact(Contact(p, q, Materials(3, 9)));
    collector.AddSliding(Contact(p, q, Materials(3, 9)));  // an impact of the pair holds its place
    EXPECT_EQ(collector.WriteCount(), 1);
    EXPECT_EQ(collector.WriteRecord(0).kind, kContactKindImpact);
}

// The end of a contact is recorded if its pair has an entry for some kind in the table. It takes
// over a sliding or rolling record of the same pair, so the count stays at 1, but leaves an impact
// as it is. Where nothing was recorded, it adds a record.
TEST_F(PhysicsContactCollectorTest, AnEndedContactIsKeptForAPairWithAnyKindAndNeverAsksPastTheTable) {
    const struct {
        const char* name;
        int32_t pairKind;     // the one kind with entries; -1 none
        int32_t recordFirst;  // the kind already recorded for the pair this frame; -1 none
        int32_t count;
        int32_t kind;  // of the pair's record afterwards
    } cases[] = {
        {"impact entries, nothing recorded", kContactKindImpact, -1, 1, kContactKindEnded},
        {"rolling entries, nothing recorded", kContactKindRolling, -1, 1, kContactKindEnded},
        {"sliding entries, a slide recorded", kContactKindSliding, kContactKindSliding, 1, kContactKindEnded},
        {"rolling entries, a roll recorded", kContactKindRolling, kContactKindRolling, 1, kContactKindEnded},
        {"impact entries, an impact recorded", kContactKindImpact, kContactKindImpact, 1, kContactKindImpact},
        {"no entries", -1, -1, 0, -1},
    };
    for (const auto& c : cases) {
        g_pairs.clear();
        collector.Clear();
        if (c.pairKind >= 0) {  // the sound's table serves both orders
            g_pairs.insert({2, 4, c.pairKind});
            g_pairs.insert({4, 2, c.pairKind});
        }
        const qvPhysContact contact = Contact(p, q, Materials(2, 4));
        if (c.recordFirst == kContactKindImpact) {
            collector.AddImpact(contact);
        } else if (c.recordFirst == kContactKindSliding) {
            collector.AddSliding(contact);
        } else if (c.recordFirst == kContactKindRolling) {
            collector.AddRolling(contact);
        }
        // The sides arrive swapped compared with the earlier record, so the pair must be
        // recognised in either order.
        collector.AddEnded(Contact(q, p, Materials(4, 2)));
        ASSERT_EQ(collector.WriteCount(), c.count) << c.name;
        if (c.count > 0) {
            EXPECT_EQ(collector.WriteRecord(0).kind, c.kind) << c.name;
        }
    }
    // Checked once after the cases: had the query been asked about a kind beyond the table, the
    // flag would still be set.
    EXPECT_FALSE(g_askedOutsideTable);
}

// The two buffers change places at each swap, and the one that becomes the write buffer is
// emptied. The third impact therefore cannot touch the two being read, and a frame without
// contacts gives the reader 0 instead of records from two frames ago.
TEST_F(PhysicsContactCollectorTest, TheSwapHandsAFramesRecordsToTheReaderAndEmptiesTheOtherBuffer) {
    g_pairs.insert({1, 2, kContactKindImpact});
    collector.AddImpact(Contact(p, q, Materials(1, 2), 1.0f));
    collector.AddImpact(Contact(p, q, Materials(1, 2), 2.0f));
    EXPECT_EQ(collector.ReadCount(), 0);
    collector.Swap();
    ASSERT_EQ(collector.ReadCount(), 2);
    EXPECT_EQ(collector.WriteCount(), 0);
    collector.AddImpact(Contact(p, q, Materials(1, 2), 3.0f));
    EXPECT_FLOAT_EQ(collector.ReadRecord(1).speed, 2.0f) << "the frame being read is left alone";
    collector.Swap();
    ASSERT_EQ(collector.ReadCount(), 1);
    EXPECT_FLOAT_EQ(collector.ReadRecord(0).speed, 3.0f);
    EXPECT_EQ(collector.WriteCount(), 0);
    // Nothing was added since the last swap, so an empty buffer is handed over.
    collector.Swap();
    EXPECT_EQ(collector.ReadCount(), 0);
}

// The kind follows from how the touching point moves against the upward normal: 1.0 along the
// ground slides, 0.15 rolls and 0.05 is too little to record. Motion of 0.5 away from the ground
// rules out both, even with 0.3 along it.
TEST_F(PhysicsContactCollectorTest, PersistingPointsAreHeardAsSlidingOrRollingByTheirSpeeds) {
    // Both kinds have entries, so a case without a record is due to the speeds.
    for (int32_t kind : {kContactKindRolling, kContactKindSliding}) {
        g_pairs.insert({1, 1, kind});
    }
    const struct {
        const char* name;
        RbVec3 velocity;  // of the first body; the second stands still
        int32_t kind;     // -1: resting, nothing recorded
    } cases[] = {
        {"fast along the ground slides", {1.0f, 0.0f, 0.0f}, kContactKindSliding},
        {"slow along the ground rolls", {0.15f, 0.0f, 0.0f}, kContactKindRolling},
        {"barely moving rests", {0.05f, 0.0f, 0.0f}, -1},
        {"moving off the ground at speed rests", {0.3f, 0.5f, 0.0f}, -1},
    };
    for (const auto& c : cases) {
        collector.Clear();
        // The contact point at height 2 lies midway between the centres at 2.5 and 1.5, where the
        // two spheres of radius 0.5 touch.
        RbBody* moving = MakeBody(100.0f, kRbMotionDynamic, c.velocity, {1.0f, 2.5f, 3.0f});
        RbBody* ground = MakeBody(100.0f, kRbMotionFixed, {}, {1.0f, 1.5f, 3.0f});
        qvPhysContact contact = Contact(moving, ground, Materials(1, 1), 0.0f);
        RbProcessEvent event;
        qvPhysObserver& observer = collector;
        // The first question answered with yes picks the handler, and the default one runs if both
        // say no.
        if (observer.WantsPointFirst(contact)) {
            observer.OnPointFirst(contact, event, 0);
        } else if (observer.WantsPointSecond(contact)) {
            observer.OnPointSecond(contact, event, 0);
        } else {
            observer.OnPointDefault(contact, event, 0);
        }
        ASSERT_EQ(collector.WriteCount(), c.kind < 0 ? 0 : 1) << c.name;
        if (c.kind >= 0) {
            EXPECT_EQ(collector.WriteRecord(0).kind, c.kind) << c.name;
        }
    }
}

// Adding a point records an impact and removing it an end. Both in one frame leave just the
// impact, since an end does not replace it; after a swap the removal finds no record of the pair
// and adds its own.
TEST_F(PhysicsContactCollectorTest, AddedAndRemovedPointsAreAnImpactAndAnEnd) {
    g_pairs.insert({1, 1, kContactKindImpact});
    qvPhysContact contact = Contact(p, q, Materials(1, 1), 2.0f);
    RbContactEvent event;
    qvPhysObserver& observer = collector;
    EXPECT_TRUE(observer.OnContactAdded(contact, event));
    observer.OnContactRemoved(contact, event);
    ASSERT_EQ(collector.WriteCount(), 1);
    EXPECT_EQ(collector.WriteRecord(0).kind, kContactKindImpact);
    collector.Swap();
    observer.OnContactRemoved(contact, event);
    ASSERT_EQ(collector.WriteCount(), 1);
    EXPECT_EQ(collector.WriteRecord(0).kind, kContactKindEnded);
    // The return value must stay true without entries: the collector listens and must not cancel
    // the contact because it has no sound.
    g_pairs.clear();
    EXPECT_TRUE(observer.OnContactAdded(contact, event)) << "a contact without sound is not rejected";
}

// There is no second body here, so the record leaves it null and uses the vehicle's 1400 for both
// masses. The place is taken from the body's position, as no contact point is given.
TEST_F(PhysicsContactCollectorTest, AVehicleBodysImpactIsItsBodyAgainstTheStaticGroundWhereItStands) {
    g_pairs.insert({16, 0, kContactKindImpact});
    RbBody* car = MakeBody(1400.0f, kRbMotionDynamic, {0.0f, -3.0f, 0.0f}, {10.0f, 4.0f, -6.0f});
    collector.AddBodyImpact(car, 200.0f, 14, 0);
    // A null body is ignored, which is why the count below is still 1.
    collector.AddBodyImpact(nullptr, 200.0f, 14, 0);
    ASSERT_EQ(collector.WriteCount(), 1);
    const PhysicsContactRecord& record = collector.WriteRecord(0);
    EXPECT_EQ(record.firstClass, 16);
    EXPECT_EQ(record.secondClass, 0);
    EXPECT_EQ(record.firstBody, car);
    EXPECT_EQ(record.secondBody, nullptr);
    EXPECT_FLOAT_EQ(record.firstMass, 1400.0f);
    EXPECT_FLOAT_EQ(record.secondMass, 1400.0f);
    EXPECT_FLOAT_EQ(record.speed, 200.0f);
    EXPECT_FLOAT_EQ(record.position.x, 10.0f);
    EXPECT_FLOAT_EQ(record.position.z, -6.0f);
    EXPECT_FLOAT_EQ(record.firstVelocity.y, -3.0f);
}

}  // namespace
