/*
 * Checks how a prop's rigid body is made from bank data, enters and leaves the physics world as a
 * car moves, and carries its position back to its entity. Small helpers write the shape data and
 * the prop's description as bytes, MakeTemplate gives them to a holder, and Update with a car
 * position then drives the changes. The holder reports its world changes to a recorder, which
 * stores each with the state of the physics lock, so the tests can check both their order and
 * their locking. The physics world is created before a test makes a holder and destroyed after the
 * test's local holders are gone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "frame/GGameLibrary.h"
#include "physics/GServicePhysics.h"
#include "qvPhys/qvPhysLibrary.h"
#include "qvMath/qvMathMatrix.h"
#include "qvPhys/qvPhysObject.h"
#include "scenaric/Entity.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCHooks.h"
#include "scenaric/SCTypeCode.h"
#include "scenaricbankwriter/ScenaricBankWriter.h"
#include "scenaric/SCPhysicsHolder.h"
#include "world/CWorldPosTracker.h"

namespace {

// The data set and the description must name the same key for the shape to be found. The value
// itself is arbitrary.
constexpr uint64_t kCrateShape = 0x1122334455667788ull;

// Appends the lowest byte first whatever the host's byte order, so 0x11223344 is stored as 44 33
// 22 11.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}
// The low half goes first, which keeps all eight bytes in little-endian order.
void PutU64(std::vector<uint8_t>& out, uint64_t v) {
    PutU32(out, static_cast<uint32_t>(v));
    PutU32(out, static_cast<uint32_t>(v >> 32));
}
void PutF32(std::vector<uint8_t>& out, float v) {
    // Copying the bytes keeps the exact bit pattern without reading a float through an integer
    // pointer.
    uint32_t bits;
    memcpy(&bits, &v, 4);
    PutU32(out, bits);
}

// One box shape of half extents 0.5 under kCrateShape, then a kind-2 shape.
std::vector<uint8_t> DataSet() {
    std::vector<uint8_t> out;
    // The set starts with its shape count. The crate comes second, so a lookup has to step over
    // the first record to find it.
    PutU32(out, 2);
    PutU64(out, 0x99);
    PutU32(out, kPhysShapeNoBody);
    // Fills the record up to its fixed size of 32 bytes. The second record therefore starts at
    // byte 36, and after its 8-byte key and 4-byte kind the half extents lie at bytes 48, 52 and
    // 56.
    out.resize(4 + 32, 0);
    PutU64(out, kCrateShape);
    PutU32(out, kPhysShapeBox);
    PutF32(out, 0.5f);
    PutF32(out, 0.5f);
    PutF32(out, 0.5f);
    out.resize(4 + 64, 0);
    return out;
}

// Builds the 28-byte description of a prop: two 8-byte keys, then the mass at byte 16, the
// restitution at 20 and the keyframed flag at 24. The test of non-finite values overwrites fields
// at these offsets.
std::vector<uint8_t> Description(uint64_t shapeKey, uint32_t keyframed = 0) {
    std::vector<uint8_t> out;
    PutU64(out, shapeKey);
    PutU64(out, 0);
    PutF32(out, 20.0f);  // mass
    PutF32(out, 0.1f);   // restitution
    PutU32(out, keyframed);
    return out;
}

// One reported change and the lock flag as it stood at that moment. Reading the flag after the
// call would be too late, since it is lowered again by then.
struct Change {
    SCPhysicsChange change;
    uint8_t locked;
};
// Global because the recorder is a plain function without access to the fixture. SetUp empties it,
// and tests clear it again to look at a single step.
std::vector<Change> g_changes;

void RecordChange(const SCPhysicsHolder&, SCPhysicsChange change) {
    g_changes.push_back({change, GetPhysicsService().locked.load()});
}

// The height is fixed at 1 because the tests move things only in x and z. The fourth component is
// 1, as for a point.
qvMathVec WorldAt(float x, float z) { return qvMathVec(x, 1.0f, z, 1.0f); }

class PhysicsHolderTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(GetPhysicsService().CreateWorld());
        g_changes.clear();
        SCPhysicsHolder::recorder = RecordChange;
        data = DataSet();
        description = Description(kCrateShape);
    }
    void TearDown() override {
        // The recorder is static and would outlive the test, so it is taken off before the world
        // goes.
        SCPhysicsHolder::recorder = nullptr;
        GetPhysicsService().DestroyWorld();
    }

    // A template prop at (x, z) with its holder made as its bank resolves and places it.
    void MakeTemplate(Entity& entity, SCPhysicsHolder& holder, float x, float z) {
        qvMathMatrix m;
        qvMathMat44Identity(m);
        m[3] = WorldAt(x, z);
        entity.SetMatrix(m, true);
        // Kind and description are set before CreatePhysicsObject, which looks up the shape they
        // ask for. When that fails the kind falls back to kSCPhysicsNone, which is how the tests
        // recognise a refused prop.
        holder.kind = kSCPhysicsFromBank;
        // The holder borrows this pointer, so the vector must not be changed while the holder is
        // still using it.
        holder.description = description.data();
        holder.CreatePhysicsObject(data.data(), data.size());
        holder.Init(&entity);
    }

    // A car that is there, at the given place. The cases without a car build the struct themselves
    // with false.
    static SCPhysicsCar Car(float x, float z) { return SCPhysicsCar{true, WorldAt(x, z)}; }

    std::vector<uint8_t> data;
    std::vector<uint8_t> description;
};

// Cells of 10 units: the prop at x 12 lies in cell 1.
TEST_F(PhysicsHolderTest, EntersTheWorldWithinOneCellOfTheCar) {
    struct Case {
        const char* what;
        SCPhysicsCar car;
        bool inWorld;
    };
    const Case cases[] = {
        {"15 units, the next cell", Car(27.0f, 5.0f), true},
        {"the same cell", Car(15.0f, 8.0f), true},
        {"one cell diagonally", Car(22.0f, 15.0f), true},
        {"40 units, four cells", Car(52.0f, 5.0f), false},
        {"two cells along z", Car(12.0f, 25.0f), false},
        {"the car not ready", SCPhysicsCar{false, WorldAt(12.0f, 5.0f)}, false},
    };
    // The cell is the coordinate divided by 10 and rounded down, and it decides, not the distance.
    // The car at x 27 is in cell 2, next to the prop's cell 1, and counts although it is 15 units
    // away. At z 25 it is in cell 2 against the prop's cell 0, one too many.
    for (const Case& c : cases) {
        Entity entity;
        SCPhysicsHolder holder;
        MakeTemplate(entity, holder, 12.0f, 5.0f);
        // Drops whatever making the template recorded, so that the count below covers Update
        // alone.
        g_changes.clear();
        holder.Update(c.car);
        EXPECT_EQ(holder.inWorld, c.inWorld ? 1 : 0) << c.what;
        EXPECT_EQ(holder.physObject->IsInWorld(GetPhysicsService().world), c.inWorld) << c.what;
        if (c.inWorld) {
            ASSERT_EQ(g_changes.size(), 1u) << c.what;
            EXPECT_EQ(g_changes[0].change, SCPhysicsChange::Add);
            EXPECT_EQ(g_changes[0].locked, 1) << "added under PhysicsLock with its in-use flag raised";
            RbBody* body = holder.physObject->body;
            float linear = 0.0f, angular = 0.0f;
            body->GetDamping(linear, angular);
            EXPECT_EQ(linear, 1.0f);
            EXPECT_EQ(angular, 0.25f);
            body->GetMaxSpeeds(linear, angular);
            EXPECT_FLOAT_EQ(linear, 41.666668f);
            EXPECT_FLOAT_EQ(angular, 1.5707964f);
            EXPECT_EQ(body->GetProperty(kPhysPropertyOwnerKind), 8u);
            // The body carries the address of its physics object as an integer property, which
            // leads from a body back to its owner.
            EXPECT_EQ(body->GetProperty(kPhysPropertyOwnerObject), reinterpret_cast<uintptr_t>(holder.physObject));
            EXPECT_FLOAT_EQ(body->GetMass(), 20.0f);
            // Physics space is world space shifted by a movable origin, so the body's x is the
            // world x less the origin's.
            const qvMathVec origin = CWorldPosTracker::GetOrigin();
            EXPECT_FLOAT_EQ(body->GetPosition().x, 12.0f - origin.x) << "placed in physics space";
        } else {
            EXPECT_TRUE(g_changes.empty()) << c.what;
        }
        // The flag has to be down again whether or not the prop was added.
        EXPECT_EQ(GetPhysicsService().locked.load(), 0) << c.what;
    }
}

// Once in the world: taken out only at rest, with the car ten cells and more than 100 units away.
TEST_F(PhysicsHolderTest, LeavesTheWorldAtRestWithTheCarFarAway) {
    struct Case {
        const char* what;
        SCPhysicsCar car;
        bool awake;
        bool inWorld;
    };
    const Case cases[] = {
        {"at rest, 105.5 units and eleven cells", Car(125.0f, 5.0f), false, false},
        {"at rest, nine cells", Car(109.9f, 5.0f), false, true},
        {"at rest, ten cells but 97.5 units", Car(117.0f, 5.0f), false, true},
        {"still moving, 150 units", Car(169.5f, 5.0f), true, true},
        {"at rest, the car gone", SCPhysicsCar{false, WorldAt(0.0f, 0.0f)}, false, false},
    };
    // The prop stands at 19.5, near the upper edge of cell 1, so the two limits can be told apart.
    // A car at 117 is in cell 11, ten cells off but only 97.5 units away, and the prop stays. At
    // 125 it is eleven cells and 105.5 units away, and the prop leaves. With no car at all, a prop
    // at rest leaves too.
    for (const Case& c : cases) {
        Entity entity;
        SCPhysicsHolder holder;
        MakeTemplate(entity, holder, 19.5f, 5.0f);
        // The prop must be in the world before it can leave. A car at x 20 is in cell 2, next to
        // the prop's.
        holder.Update(Car(20.0f, 5.0f));
        ASSERT_EQ(holder.inWorld, 1) << c.what;
        // The test runs no simulation step that would settle the body, so it is woken or put to
        // sleep by hand.
        if (c.awake) {
            holder.physObject->body->Activate();
        } else {
            holder.physObject->body->Sleep();
        }
        holder.Update(c.car);
        EXPECT_EQ(holder.inWorld, c.inWorld ? 1 : 0) << c.what;
        EXPECT_EQ(holder.physObject->IsInWorld(GetPhysicsService().world), c.inWorld) << c.what;
    }
}

// A hit template rests where it lies; an instance goes back to its template's placement.
TEST_F(PhysicsHolderTest, AResetKeepsATemplateWhereItLiesAndPutsAnInstanceBack) {
    Entity templ;
    SCPhysicsHolder templateHolder;
    MakeTemplate(templ, templateHolder, 12.0f, 5.0f);

    Entity instance;
    SCPhysicsHolder holder;
    // CopyFrom ties the instance to its template, and CreateBasicObject then makes its own physics
    // object. The matrix is set before Init, so the instance starts at the template's place, x 12.
    holder.CopyFrom(templateHolder);
    holder.CreateBasicObject();
    instance.SetMatrix(templ.GetWorldMatrix(), true);
    holder.Init(&instance);

    // The instance first: the template's reset makes where it lies its new placement.
    Entity* entities[] = {&instance, &templ};
    SCPhysicsHolder* holders[] = {&holder, &templateHolder};
    for (int i = 0; i < 2; ++i) {
        holders[i]->Update(Car(20.0f, 5.0f));
        ASSERT_EQ(holders[i]->inWorld, 1);
        // The crate was pushed 3 units along x and came to rest.
        const qvMathVec origin = CWorldPosTracker::GetOrigin();
        // The position is given in physics space, hence the subtraction of the origin. Moving the
        // body directly leaves the entity behind until the next Update reads the body back.
        holders[i]->physObject->body->SetPosition({15.0f - origin.x, 1.0f - origin.y, 5.0f - origin.z});
        g_changes.clear();
        holders[i]->Update(Car(20.0f, 5.0f));
        ASSERT_FALSE(g_changes.empty());
        EXPECT_EQ(g_changes.back().change, SCPhysicsChange::ReadBack);
        EXPECT_EQ(g_changes.back().locked, 1) << "the read-back holds PhysicsLock";
        EXPECT_FLOAT_EQ(entities[i]->GetWorldMatrix()[3].x, 15.0f) << "the entity follows its body";
        holders[i]->physObject->body->Sleep();
        // The car at 130 is in cell 13, twelve cells and 115 units from the crate at 15. Both
        // limits are passed and the sleeping body is taken out.
        holders[i]->Update(Car(130.0f, 5.0f));
        EXPECT_EQ(holders[i]->inWorld, 0);
    }
    EXPECT_FLOAT_EQ(templ.GetWorldMatrix()[3].x, 15.0f) << "a template stays where it lies";
    EXPECT_FLOAT_EQ(instance.GetWorldMatrix()[3].x, 12.0f) << "an instance goes back to its template's placement";
}

// A spot's content: the template's matrix is in the spot's frame, the instance is put in the world
// apart from it. Its body is made at the instance's place, and a reset puts it back there.
TEST_F(PhysicsHolderTest, AnInstancePlacedApartFromItsTemplateEntersAndReturnsAtItsOwnPlace) {
    Entity templ;
    SCPhysicsHolder templateHolder;
    MakeTemplate(templ, templateHolder, -30.0f, 0.0f);  // the spot's frame

    Entity instance;
    // Here the holder hangs on the entity, so that SetMatrixAndPhysics reaches it. The earlier
    // tests keep their holders apart and set only the entity's matrix.
    instance.physics = new SCPhysicsHolder();
    SCPhysicsHolder& holder = *instance.physics;
    holder.CopyFrom(templateHolder);
    holder.CreateBasicObject();
    // Init runs before the instance has a place of its own. The placement given afterwards has to
    // replace the one copied from the template at x -30, or the body would be made there.
    holder.Init(&instance);
    qvMathMatrix placed;
    qvMathMat44Identity(placed);
    placed[3] = WorldAt(310.0f, 900.0f);
    instance.SetMatrixAndPhysics(placed, true);

    // The car and the instance share cell 31 in x and cell 90 in z, so the body is added at once.
    holder.Update(Car(315.0f, 905.0f));
    ASSERT_EQ(holder.inWorld, 1);
    const qvMathVec origin = CWorldPosTracker::GetOrigin();
    EXPECT_FLOAT_EQ(holder.physObject->body->GetPosition().x, 310.0f - origin.x) << "made at the instance's place";
    EXPECT_FLOAT_EQ(holder.physObject->body->GetPosition().z, 900.0f - origin.z);

    // Pushed 4 units north, at rest, the car gone far away.
    holder.physObject->body->SetPosition({310.0f - origin.x, 1.0f - origin.y, 904.0f - origin.z});
    holder.Update(Car(315.0f, 905.0f));
    EXPECT_FLOAT_EQ(instance.GetWorldMatrix()[3].z, 904.0f);
    holder.physObject->body->Sleep();
    // The car at z 1100 is in cell 110, twenty cells and 196 units from the pushed body at 904.
    // The instance returns to z 900, the place it was given, and not to its template's.
    holder.Update(Car(315.0f, 1100.0f));
    EXPECT_EQ(holder.inWorld, 0);
    EXPECT_FLOAT_EQ(instance.GetWorldMatrix()[3].x, 310.0f) << "back at its own placement";
    EXPECT_FLOAT_EQ(instance.GetWorldMatrix()[3].z, 900.0f);
}

TEST_F(PhysicsHolderTest, AShapeMissingFromThePhysicsDataMeansNoPhysics) {
    description = Description(0xDEAD);
    Entity entity;
    SCPhysicsHolder holder;
    MakeTemplate(entity, holder, 12.0f, 5.0f);
    EXPECT_EQ(holder.kind, kSCPhysicsNone);
    holder.Update(Car(12.0f, 5.0f));
    // AddToWorld asks for no car and so skips the distance check. It has to refuse a holder
    // without physics by itself.
    holder.AddToWorld();
    EXPECT_EQ(holder.inWorld, 0);
    EXPECT_TRUE(g_changes.empty());

    // A set shorter than its count finds nothing either.
    description = Description(kCrateShape);
    // Forty bytes hold the count, the first record of 32 bytes and 4 bytes of the crate's record.
    // The count still says 2, so the lookup has to check the size of the data as well as the
    // count.
    data.resize(40);
    Entity other;
    SCPhysicsHolder truncated;
    MakeTemplate(other, truncated, 12.0f, 5.0f);
    EXPECT_EQ(truncated.kind, kSCPhysicsNone);
}

// A NaN or an infinity in the box's half extents (physics data) or in the mass or restitution (the
// prop's description) gives no body: the prop is refused with an error naming the value.
TEST_F(PhysicsHolderTest, ANaNOrAnInfinityInTheShapeOrTheDescriptionMeansNoPhysics) {
    // Each pass overwrites one field in place, so the intact bytes are kept aside and put back
    // before the next.
    const std::vector<uint8_t> wholeData = data;
    const std::vector<uint8_t> wholeDescription = description;
    struct Field {
        const char* name;
        bool inDescription;
        size_t offset;
    } fields[] = {
        {"half extent[0]", false, 4 + 32 + 12},
        {"half extent[1]", false, 4 + 32 + 16},
        {"half extent[2]", false, 4 + 32 + 20},
        {"mass", true, 16},
        {"restitution", true, 20},
    };
    for (const Field& field : fields) {
        // NaN compares false with every number, so a plain range test can let it through. The
        // infinities are tried with both signs.
        for (float value : {std::nanf(""), INFINITY, -INFINITY}) {
            SCOPED_TRACE(std::string(field.name) + " = " + std::to_string(value));
            data = wholeData;
            description = wholeDescription;
            std::memcpy((field.inDescription ? description : data).data() + field.offset, &value, 4);
            ScopedLogCapture physicsLog(g_qvPhys);
            ScopedLogCapture gameLog(g_gameLibrary);
            Entity entity;
            SCPhysicsHolder holder;
            MakeTemplate(entity, holder, 12.0f, 5.0f);
            EXPECT_EQ(holder.kind, kSCPhysicsNone);
            holder.Update(Car(12.0f, 5.0f));
            holder.AddToWorld();
            EXPECT_EQ(holder.inWorld, 0);
            // A bad half extent is reported in the physics library's log, a bad mass or
            // restitution in the game library's. Both are captured and the field decides which one
            // is searched.
            const TestLogChannel& log = field.inDescription ? gameLog.channel : physicsLog.channel;
            EXPECT_TRUE(log.Contains(std::string(field.name) + " = "));
            EXPECT_TRUE(log.Contains("is not a finite number"));
        }
    }
    // Covers all fifteen passes: none of the refused props changed the world.
    EXPECT_TRUE(g_changes.empty());
    // The whole shape and description still make a body.
    data = wholeData;
    description = wholeDescription;
    Entity entity;
    SCPhysicsHolder holder;
    MakeTemplate(entity, holder, 12.0f, 5.0f);
    EXPECT_EQ(holder.kind, kSCPhysicsFromBank);
}

TEST_F(PhysicsHolderTest, InstancesAreNumberedAfterTheirTemplateModulo1024) {
    SCPhysicsHolder templateHolder;
    templateHolder.CreateBasicObject();
    EXPECT_EQ(templateHolder.revision, 1u);
    // A holder made without a template acts as its own: its template object is the one it has just
    // created.
    EXPECT_EQ(templateHolder.templatePhysObject, templateHolder.physObject);
    // Starts just below the limit so that three instances cross it: 1022 + 1 is 1023, the next
    // wraps to 0 and the one after gets 1.
    templateHolder.revision = 1022;
    const uint32_t expected[] = {1023, 0, 1};
    for (uint32_t want : expected) {
        SCPhysicsHolder instance;
        instance.CopyFrom(templateHolder);
        instance.CreateBasicObject();
        EXPECT_EQ(instance.revision, want);
        EXPECT_EQ(instance.templ, &templateHolder);
    }
}

TEST_F(PhysicsHolderTest, EveryWorldChangeHoldsThePhysicsLock) {
    Entity entity;
    SCPhysicsHolder holder;
    MakeTemplate(entity, holder, 12.0f, 5.0f);
    holder.Update(Car(12.0f, 5.0f));
    qvMathMatrix m = entity.GetWorldMatrix();
    m[3].x = 13.0f;
    // Moving a holder whose body is in the world is recorded as a Transform, with no removal and
    // second add.
    holder.SetMatrix(m);
    holder.RemoveFromWorld();
    ASSERT_EQ(g_changes.size(), 3u);
    EXPECT_EQ(g_changes[0].change, SCPhysicsChange::Add);
    EXPECT_EQ(g_changes[1].change, SCPhysicsChange::Transform);
    EXPECT_EQ(g_changes[2].change, SCPhysicsChange::Remove);
    for (const Change& c : g_changes) {
        EXPECT_EQ(c.locked, 1);
    }
    // The matrix given to SetMatrix is kept as the holder's placement, and it remains after the
    // body has left the world.
    EXPECT_EQ(holder.placedMatrix[3].x, 13.0f);
    EXPECT_FALSE(holder.physObject->IsInWorld(GetPhysicsService().world));
}

// A cut-scene places a prop under the physics lock; the holder locks again inside that hold, and the
// in-use flag stays raised until the outer hold ends.
class PlacedWitness : public Entity {
public:
    // Reads the flag as soon as the base call returns. The holder has by then released its own
    // hold, while the caller's is still in force.
    void SetMatrixAndPhysics(const qvMathMatrix& m, bool world) override {
        Entity::SetMatrixAndPhysics(m, world);
        lockedAfter = GetPhysicsService().locked.load();
    }
    // Starts at 9, a value the flag is not expected to take, so the check for 1 also fails if the
    // override was never called.
    uint8_t lockedAfter = 9;
};

TEST_F(PhysicsHolderTest, ANestedHoldKeepsTheInUseFlagRaised) {
    PlacedWitness entity;
    entity.physics = new SCPhysicsHolder();
    MakeTemplate(entity, *entity.physics, 12.0f, 5.0f);
    // Puts the body in without a car, because a move is recorded as a Transform for a body in the
    // world. The list is then cleared of the add.
    entity.physics->AddToWorld();
    g_changes.clear();
    SCAnimationKey key;
    key.position = qvMathVec(30.0f, 1.0f, 5.0f, 1.0f);
    // UpdateWorldMatrix takes the lock and calls the virtual SetMatrixAndPhysics inside it, which
    // is how the witness gets to see the nested hold.
    entity.UpdateWorldMatrix(key, SCKeyFrame{});
    EXPECT_EQ(entity.lockedAfter, 1) << "the holder's own Unlock leaves the outer hold's flag raised";
    EXPECT_EQ(GetPhysicsService().locked.load(), 0);
    ASSERT_EQ(g_changes.size(), 1u);
    EXPECT_EQ(g_changes[0].change, SCPhysicsChange::Transform);
    EXPECT_FLOAT_EQ(entity.physics->placedMatrix[3].x, 30.0f) << "the holder takes world coordinates";
}

qvMathVec g_carAt;
// Has the plain function form that the cars hook takes, so the test moves the car through the
// global above. Returning true says that there is a car.
bool PlayerCarAt(qvMathVec& position) {
    position = g_carAt;
    return true;
}

// Describes one prop at x 12, z 5, in the same cells as in the earlier tests. The version must be
// the writer's own, because the record is encoded for it. A null physics spec gives a prop without
// a holder.
ScenaricObjectSpec Prop(const char* name, uint64_t key, const ScenaricPhysicsSpec* physics, uint32_t version) {
    ScenaricObjectSpec spec;
    spec.name = name;
    spec.typeCode = kSCTypeEntity;
    spec.key = key;
    spec.position[0] = 12.0f;
    spec.position[2] = 5.0f;
    spec.record = EncodeEntityFields(version, physics);
    return spec;
}

// A bank's prop takes its shape from the bank's physics data set, enters the world as the player's
// car comes by (the entity's update asks the cars hook) and leaves it with the bank.
TEST_F(PhysicsHolderTest, ABanksPropsFindTheirShapesAndLeaveTheWorldWithTheBank) {
    ScenaricBankWriter writer;
    ScenaricPhysicsSpec crate;
    crate.shapeKey = kCrateShape;
    crate.mass = 15.0f;
    // Differs from the crate only in its shape key, which the bank's data set does not contain.
    ScenaricPhysicsSpec lost = crate;
    lost.shapeKey = 0x4242;
    writer.Add(Prop("Crate", 0x10, &crate, writer.version));
    writer.Add(Prop("Lost", 0x11, &lost, writer.version));
    writer.Add(Prop("Plain", 0x12, nullptr, writer.version));
    ScenaricShapeSpec box;
    box.key = kCrateShape;
    writer.AddPhysicsShape(box);
    ByteBuffer image;
    ASSERT_TRUE(writer.Build(image));

    RbWorld* world = GetPhysicsService().world;
    // The later counts are compared with this one, so bodies already in the world do not matter.
    const int32_t bodiesBefore = world->GetBodyCount();
    SCHooks hooks;
    hooks.cars.playerCar = PlayerCarAt;
    SCSetHooks(hooks);
    {
        // The inner scope ends the bank's life before the last count is taken, and its destruction
        // is what takes the crate out of the world.
        SCBank bank;
        ASSERT_TRUE(bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr));
        Entity* props[] = {bank.FindItem(0x10), bank.FindItem(0x11), bank.FindItem(0x12)};
        ASSERT_NE(props[0], nullptr);
        ASSERT_NE(props[0]->physics, nullptr);
        EXPECT_EQ(props[0]->physics->kind, kSCPhysicsFromBank);
        // The description's mass arrives in the holder as value1.
        EXPECT_EQ(props[0]->physics->value1, 15.0f);
        ASSERT_NE(props[1]->physics, nullptr);
        EXPECT_EQ(props[1]->physics->kind, kSCPhysicsNone) << "a shape the data set lacks";
        EXPECT_EQ(props[2]->physics, nullptr);
        EXPECT_EQ(props[0]->physics->placedMatrix[3].x, 12.0f) << "placed from its header";

        // At x 60 the car is in cell 6, five cells from the crate's cell 1. At x 20 it is in cell
        // 2, next to it.
        g_carAt = WorldAt(60.0f, 5.0f);
        props[0]->Update(nullptr, 0.0f, 0.0f);
        EXPECT_EQ(props[0]->physics->inWorld, 0) << "the car is far";
        g_carAt = WorldAt(20.0f, 5.0f);
        // All three props are updated, among them the one without physics and the one whose shape
        // was not found. Only the crate adds a body.
        for (Entity* e : props) {
            e->Update(nullptr, 0.0f, 0.0f);
        }
        EXPECT_EQ(props[0]->physics->inWorld, 1);
        EXPECT_EQ(props[1]->physics->inWorld, 0);
        EXPECT_EQ(world->GetBodyCount(), bodiesBefore + 1);
    }
    EXPECT_EQ(world->GetBodyCount(), bodiesBefore) << "the bank's unload takes its props out";
    // The hooks are global, so the default ones are put back to keep later tests from asking this
    // test's car.
    SCSetHooks(SCHooks{});
}

}  // namespace
