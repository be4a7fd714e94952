/*
 * Drives qvPhysObject and the mechanism functions on the loaded car, then checks a few stand-alone
 * helpers by tables. An object is attached to a mechanism or to a single body, works through its
 * main body, and has to be detached before it can be attached again. The expected positions follow
 * from the car's rest placement, with body, rim and door at x 0, 1.2 and -1.2 and y 1, so changing
 * the fixture changes these numbers. Tests without the car build what they need themselves.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "../support/TestLog.h"
#include "LoadedCarFixture.h"
#include "qvPhys/qvPhysLibrary.h"
#include "qvMath/qvMathMatrix.h"
#include "qvPhys/qvPhysCollisionFilter.h"
#include "qvPhys/qvPhysObject.h"
#include "qvPhys/qvPhysPackage.h"
#include "qvRender/qvRenderInstance.h"

namespace {

qvMathMatrix Translation(float x, float y, float z) {
    qvMathMatrix m;
    qvMathMat44Identity(m);
    // Row 3 carries the translation, as in the matrices the physics code reads.
    m.row[3] = qvMathVec(x, y, z, 1.0f);
    return m;
}

class PhysObjectTest : public LoadedCarTest {};

TEST_F(PhysObjectTest, SecondCreateFailsAndLeavesTheObject) {
    qvPhysObject object;
    EXPECT_EQ(object.flags, kPhysObjectInitialFlags);
    EXPECT_EQ(object.GetLayer(), -1);
    ASSERT_TRUE(object.CreateFromMechanism(car, qvPhysNameKey("DOOR"), nullptr));
    EXPECT_EQ(object.body, door);
    EXPECT_EQ(object.originalBody, door);
    EXPECT_EQ(object.savedMotionType, kRbMotionDynamic);
    // The owner is stamped on the mechanism's other bodies too: the main body here is the door,
    // yet BODY carries the pointer.
    EXPECT_EQ(body->GetProperty(kPhysPropertyOwnerObject), reinterpret_cast<uintptr_t>(&object));
    EXPECT_FALSE(object.CreateFromBody(rim, nullptr));
    EXPECT_FALSE(object.CreateFromMechanism(car, 0, nullptr));
    EXPECT_EQ(object.body, door);
    EXPECT_EQ(object.mechanism, car);

    qvPhysObject single;
    // Nothing stops a second object from attaching to a mechanism that is already in use. The
    // owner property then belongs to the later one, and its Detach sets the property to 0 instead
    // of returning it to the first object.
    ASSERT_TRUE(single.CreateFromMechanism(car, qvPhysNameKey("NOSUCH"), nullptr));
    EXPECT_EQ(single.body, body);  // an unknown name takes the first body
    single.Detach();
    EXPECT_EQ(single.body, nullptr);
    EXPECT_EQ(body->GetProperty(kPhysPropertyOwnerObject), 0u);
    ASSERT_TRUE(single.CreateFromBody(rim, nullptr));
    EXPECT_FALSE(single.CreateFromBody(door, nullptr));
    EXPECT_EQ(single.body, rim);
    EXPECT_EQ(single.mechanism, nullptr);
}

TEST_F(PhysObjectTest, GreaterThanZeroSettersKeepOtherValues) {
    // The rows build on each other, because a value of zero or less leaves the earlier one in
    // place. Row 2 passes linear 0 and still reads 0.3 from row 1, and row 3 changes nothing at
    // all. Reordering the rows would alter the expected values.
    struct Case {
        float linear, angular;
        float expectLinear, expectAngular;
    } cases[] = {{0.3f, 0.7f, 0.3f, 0.7f}, {0.0f, 0.9f, 0.3f, 0.9f}, {-1.0f, 0.0f, 0.3f, 0.9f}, {0.5f, -2.0f, 0.5f, 0.9f}};
    for (const Case& c : cases) {
        SetDamping(car, c.linear, c.angular);
        float l, a;
        door->GetDamping(l, a);
        EXPECT_FLOAT_EQ(l, c.expectLinear);
        EXPECT_FLOAT_EQ(a, c.expectAngular);
    }
    SetMaxVelocities(car, 50.0f, 0.0f);
    float l, a;
    rim->GetMaxSpeeds(l, a);
    EXPECT_FLOAT_EQ(l, 50.0f);
    // Zero was passed for the angular limit, so the body's previous 200 is still there; friction
    // below keeps its 0.5 for the same reason.
    EXPECT_FLOAT_EQ(a, 200.0f);
    SetFrictionRestitution(car, 0.0f, 0.2f);
    EXPECT_FLOAT_EQ(body->GetFriction(), 0.5f);
    EXPECT_FLOAT_EQ(body->GetRestitution(), 0.2f);

    qvPhysObject single;
    const float damping[2] = {0.25f, 0.0f};
    // Body 3 is the crate, which the car's setters above have not touched, so its angular damping
    // is still the 0.05 it was loaded with.
    ASSERT_TRUE(single.CreateFromBody(package.system.bodies[3], damping));
    package.system.bodies[3]->GetDamping(l, a);
    EXPECT_FLOAT_EQ(l, 0.25f);
    EXPECT_FLOAT_EQ(a, 0.05f);
}

TEST_F(PhysObjectTest, ResetReArmsBrokenConstraintsAndPlacesAtRest) {
    qvPhysObject object;
    ASSERT_TRUE(object.CreateFromMechanism(car, qvPhysNameKey("BODY"), nullptr));
    object.AddToWorld(world);
    ASSERT_EQ(world->GetBodyCount(), 3);
    // From here to the Reset call everything it should restore is put out of order: the hinge's
    // state, threshold and world, the door's motion type and speed, and the object's main body and
    // flags.
    hinge->SetBroken(true);
    hinge->SetBreakThreshold(1.0f);
    world->RemoveConstraint(hinge);
    door->SetMotionType(kRbMotionFixed, false);
    door->SetLinearVelocity(RbVec3{5, 0, 0});
    object.SetMainBody(rim);
    object.flags = 0;

    object.Reset(Translation(10, 0, 0));
    EXPECT_FALSE(hinge->IsBroken());
    EXPECT_EQ(hinge->GetWorld(), world);
    // The threshold comes back from the mechanism's data record, not from the value the constraint
    // held last.
    EXPECT_FLOAT_EQ(hinge->GetBreakThreshold(), fixture::kDoorThreshold);
    EXPECT_EQ(object.body, body);
    EXPECT_EQ(object.flags, kPhysObjectInitialFlags);
    EXPECT_EQ(door->GetMotionType(), kRbMotionDynamic);
    EXPECT_FLOAT_EQ(door->GetLinearVelocity().x, 0.0f);
    // Mode 1 with the main body as reference: its rest placement (0, 1, 0) becomes (10, 0, 0).
    EXPECT_NEAR(body->GetPosition().x, 10.0f, 1e-4f);
    EXPECT_NEAR(body->GetPosition().y, 0.0f, 1e-4f);
    // The others keep their rest distance to the main body: -1.2 + 10 = 8.8 for the door and 1.2 +
    // 10 = 11.2 for the rim.
    EXPECT_NEAR(door->GetPosition().x, 8.8f, 1e-4f);
    EXPECT_NEAR(rim->GetPosition().x, 11.2f, 1e-4f);
}

TEST_F(PhysObjectTest, TransformModes) {
    qvPhysObject object;
    ASSERT_TRUE(object.CreateFromMechanism(car, qvPhysNameKey("BODY"), nullptr));
    object.flags = 0;  // the groups the package stores, not rebuilt
    // The target is x 20 in each row, so a body that moves with the main body ends at 20 plus its
    // rest x, and one that is left out keeps its rest x.
    struct Case {
        int32_t mode;
        RbBody* reference;
        float bodyX, rimX, doorX;
    } cases[] = {
        {0, nullptr, 20.0f, 1.2f, -1.2f},   // the main body alone
        {1, nullptr, 20.0f, 21.2f, 18.8f},  // everything as at rest
        {2, nullptr, 20.0f, 21.2f, -1.2f},  // level-0 group 1: body and rim
        {2, door, 21.2f, 22.4f, 20.0f},     // group 2: the door alone (others keep mode 1 of the line before)
        {3, nullptr, 20.0f, 1.2f, -1.2f},   // no level-1 group: the reference alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        if (c.mode != 2 || c.reference == nullptr) {
            // Puts the bodies back to rest first. Otherwise a body that the mode leaves alone
            // would still stand where the previous row had put it, such as the door at 18.8 after
            // mode 1.
            for (uint32_t i = 0; i < 3; ++i) {
                qvPhysBodyInit init;
                ASSERT_TRUE(car->data->GetBodyInit(i, init));
                car->bodies->Body(i)->SetTransform(qvPhysToRbMatrix(init.initialMatrix));
            }
        } else {
            object.SetTransformMode(Translation(20, 1, 0), nullptr, 1);
            // This leaves the body at 21.2 and the rim at 22.4, away from their rest places. Mode
            // 2 with the door as reference must then leave both exactly there.
            object.SetTransformMode(Translation(21.2f, 1, 0), nullptr, 1);
        }
        object.SetTransformMode(Translation(20, 1, 0), c.reference, c.mode);
        EXPECT_NEAR(body->GetPosition().x, c.bodyX, 1e-4f);
        EXPECT_NEAR(rim->GetPosition().x, c.rimX, 1e-4f);
        EXPECT_NEAR(door->GetPosition().x, c.doorX, 1e-4f);
    }
}

TEST_F(PhysObjectTest, CloneMechanismShiftsInstanceBitsAndScalesShapes) {
    // Instance 1020 is close to the end of the 10-bit field, so adding 6 gives 1026 and has to
    // wrap to 2 without a carry into the group bits above. The rim keeps instance 3 and ends at 9,
    // without a wrap.
    body->SetFilterWord((body->GetFilterWord() & ~kPhysInstanceMask) | 1020u << kPhysInstanceShift);
    qvPhysMechanism instance;
    // Different factors per axis show which one is used where. The box half extents 1 and 2 become
    // 2 and 8 in x and z, and the sphere's 0.3 becomes 0.6, the x factor. The rim's x of 1.2
    // becomes 2.4, the body's y of 1 becomes 3, and its z is 0 * 4 + 5 = 5.
    const qvMathVec scale(2.0f, 3.0f, 4.0f, 0.0f);
    ASSERT_TRUE(CloneMechanism(car, &instance, world, Translation(0, 0, 5), 6, &scale));
    RbBody* copy = instance.bodies->Body(0);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, body);
    EXPECT_EQ((copy->GetFilterWord() & kPhysInstanceMask) >> kPhysInstanceShift, 2u);  // (1020 + 6) mod 1024
    EXPECT_EQ(copy->GetFilterWord() & ~kPhysInstanceMask, body->GetFilterWord() & ~kPhysInstanceMask);
    EXPECT_EQ((instance.bodies->Body(1)->GetFilterWord() & kPhysInstanceMask) >> kPhysInstanceShift, 9u);
    const RbShape* box = copy->GetShape();
    ASSERT_EQ(box->GetKind(), kRbShapeBox);
    EXPECT_FLOAT_EQ(box->GetHalfExtents().x, 2.0f);  // the core scaled, the radius set to 0.05
    EXPECT_FLOAT_EQ(box->GetHalfExtents().z, 8.0f);
    EXPECT_FLOAT_EQ(box->GetRadius(), 0.05f);
    EXPECT_FLOAT_EQ(instance.bodies->Body(1)->GetShape()->GetRadius(), 0.6f);
    // Placement: the translation scaled, then the offset.
    EXPECT_NEAR(instance.bodies->Body(1)->GetPosition().x, 2.4f, 1e-4f);
    EXPECT_NEAR(copy->GetPosition().y, 3.0f, 1e-4f);
    EXPECT_NEAR(copy->GetPosition().z, 5.0f, 1e-4f);
    EXPECT_EQ(GetOwnerMechanism(copy), &instance);
    RbConstraint* link = instance.constraints->Constraint(0);
    ASSERT_NE(link, nullptr);
    // The copied hinge has to join the copies, in the same roles as the original; a link back to
    // the source door would tie the two cars together.
    EXPECT_EQ(link->GetBodyA(), instance.bodies->Body(2));
    EXPECT_EQ(link->GetBodyB(), copy);
    EXPECT_TRUE(link->IsBreakable());
    EXPECT_TRUE(link->GetDesc().flags & kRbConstraintRemoveWhenBroken);
    EXPECT_EQ(instance.constraints->items[0].marks, 1u);
    // The clone's lists belong to this local mechanism and not to the package, so unloading the
    // package would not free them.
    FreeMechanismLists(&instance);
    EXPECT_EQ(instance.bodies, nullptr);
}

TEST_F(PhysObjectTest, CloneObjectMakesAnIndependentMechanism) {
    qvPhysObject source, target;
    ASSERT_TRUE(source.CreateFromMechanism(car, qvPhysNameKey("DOOR"), nullptr));
    qvPhysMechanism instance;
    ASSERT_TRUE(CloneObject(source, &instance, target, nullptr, world, Translation(0, 0, 0), 1));
    EXPECT_EQ(target.mechanism, &instance);
    // The source's main body is the door, item 2, so the target gets item 2 of the copy and not
    // the source's own door.
    EXPECT_EQ(target.body, instance.bodies->Body(2));
    target.AddToWorld(world);
    EXPECT_EQ(world->GetBodyCount(), 3);
    target.RemoveFromWorld(world);
    EXPECT_EQ(world->GetBodyCount(), 0);
    // instance is declared after target and therefore goes out of scope first; Destroy clears the
    // target's body before that happens.
    Destroy(target);
    EXPECT_EQ(target.body, nullptr);
}

TEST_F(PhysObjectTest, SetLayerOnEveryBody) {
    qvPhysObject object;
    ASSERT_TRUE(object.CreateFromMechanism(car, 0, nullptr));
    // The layer reads back as 5 and not 21, because the bit worth 16 is cut off. Callers cannot
    // rely on getting back the number they passed.
    object.SetLayer(21);
    for (RbBody* b : {body, rim, door}) {
        EXPECT_EQ(qvPhysGetLayer(b), 5);
    }
    EXPECT_EQ(object.GetLayer(), 5);
}

// Render nodes named like some of the car's aliases: "BODY", "DOOR" and "RIM_FL"; "CHASSIS" has none.
struct Nodes {
    qvRenderInstanceNode body, door, rim;
    // Serves as the lookup callback of SyncRenderNodes: context is the Nodes object passed beside
    // it, and null means that there is no node for the name.
    static qvRenderInstanceNode* Find(void* context, uint64_t name) {
        auto* n = static_cast<Nodes*>(context);
        if (name == qvPhysNameKey("BODY")) {
            return &n->body;
        }
        if (name == qvPhysNameKey("DOOR")) {
            return &n->door;
        }
        if (name == qvPhysNameKey("RIM_FL")) {
            return &n->rim;
        }
        return nullptr;
    }
};

TEST_F(PhysObjectTest, SyncRenderNodesFollowsTheLinks) {
    qvPhysObject object;
    ASSERT_TRUE(object.CreateFromMechanism(car, qvPhysNameKey("DOOR"), nullptr));
    Nodes nodes;
    const qvMathMatrix marker = Translation(0, 0, 0);
    nodes.body.local = marker;
    hinge->SetBroken(true);
    // The door's own place (5) and the matrix passed (7) differ on purpose, so a node's result
    // tells which of the two it was given.
    door->SetTransform(qvPhysToRbMatrix(Translation(5, 0, 0)));
    SyncRenderNodes(object, door, Translation(7, 0, 0), &nodes, Nodes::Find);
    // The main body's node gets the matrix.
    EXPECT_EQ(nodes.door.flags & kPhysNodeOverridden, kPhysNodeOverridden);
    EXPECT_FLOAT_EQ(nodes.door.local.row[3].x, 7.0f);
    // The rim has only a fixed link (no breakable one): it follows its own body.
    EXPECT_EQ(nodes.rim.flags & kPhysNodeOverridden, kPhysNodeOverridden);
    EXPECT_FLOAT_EQ(nodes.rim.local.row[3].x, 1.2f);
    // The body has a fixed link and a broken one: its placement relative to the door, moved by the matrix.
    EXPECT_EQ(nodes.body.flags & kPhysNodeOverridden, kPhysNodeOverridden);
    EXPECT_FLOAT_EQ(nodes.body.local.row[3].x, 0.0f - 5.0f + 7.0f);

    // A fresh set of nodes, since the flags set by the first call would hide whether this one
    // writes anything.
    Nodes intact;
    hinge->SetBroken(false);
    SyncRenderNodes(object, body, Translation(1, 0, 0), &intact, Nodes::Find);
    EXPECT_FLOAT_EQ(intact.body.local.row[3].x, 1.0f);
    EXPECT_EQ(intact.door.flags, 0u);  // all its breakable links hold: left alone

    Nodes none;
    // The type is spelled out so that the lambda, which captures nothing, converts to the plain
    // function pointer the call takes.
    qvRenderInstanceNode* (*nothing)(void*, uint64_t) = [](void*, uint64_t) -> qvRenderInstanceNode* { return nullptr; };
    SyncRenderNodes(object, door, Translation(1, 0, 0), &none, nothing);
    EXPECT_EQ(none.rim.flags, 0u);
}

TEST(PhysObjectUnattached, BodyOperationsAreRefusedAndLogged) {
    qvPhysObject object;
    ScopedLogCapture log(g_qvPhys);
    object.SetLinearVelocity(qvMathVec(1, 2, 3, 0));
    object.SetPosition(qvMathVec(1, 2, 3, 1));
    EXPECT_EQ(object.GetPosition().x, 0.0f);
    qvMathMatrix m;
    // Without a body, GetTransform leaves the caller's matrix as it was, whereas GetPosition
    // returns a zero x. A caller of GetTransform therefore needs a sensible value in the matrix
    // beforehand.
    m.row[3].x = 9.0f;
    object.GetTransform(m);
    EXPECT_EQ(m.row[3].x, 9.0f);
    object.AddToWorld(nullptr);
    object.Detach();
    EXPECT_EQ(log.channel.CountAtLevel(QV_LOG_ERROR), 4);  // the four body operations; the rest do nothing
}

TEST(PhysObjectObservers, FifthObserverIsRefused) {
    qvPhysObject object;
    qvPhysObserver observers[5];
    for (int i = 0; i < 4; ++i) {
        // Four places are available; the fifth observer is turned away and the count stays as it
        // is.
        EXPECT_TRUE(object.AddObserver(&observers[i]));
    }
    EXPECT_FALSE(object.AddObserver(&observers[4]));
    EXPECT_EQ(object.observerCount, 4);
    object.RemoveObserver(&observers[4]);  // absent: nothing changes
    EXPECT_EQ(object.observerCount, 4);
    object.RemoveObserver(&observers[1]);
    EXPECT_EQ(object.observerCount, 3);
    EXPECT_TRUE(object.AddObserver(&observers[4]));
    // The new observer takes slot 1, which the removal freed, so registration order is not the
    // order of the slots.
    EXPECT_EQ(object.observers[1], &observers[4]);
}

TEST(PhysObjectMatrix, GetMatrixReadsTheBodyRows) {
    RbShape* shape = RbShape::CreateSphere(1.0f);
    RbBodyDesc desc;
    desc.shape = shape;
    desc.position = RbVec3{1, 2, 3};
    // A rotation by 90 degrees holds the sine and cosine of half the angle, 45 degrees, and both
    // are 0.70710678.
    desc.rotation = RbQuat{0.0f, 0.70710678f, 0.0f, 0.70710678f};  // 90 degrees about y
    desc.centreOfMass = RbVec3{0.5f, 0, 0};
    RbBody* body = RbBody::Create(desc);
    // Gives up the test's own reference; from here on the shape lives through the body.
    shape->RemoveReference();
    qvPhysObject object;
    ASSERT_TRUE(object.CreateFromBody(body, nullptr));
    qvMathMatrix m;
    object.GetMatrix(m);
    // The x axis turns to -z; rows are the axes, row 3 the position, whatever the centre of mass.
    EXPECT_NEAR(m.row[0].z, -1.0f, 1e-5f);
    EXPECT_NEAR(m.row[2].x, 1.0f, 1e-5f);
    EXPECT_NEAR(m.row[3].x, 1.0f, 1e-5f);
    EXPECT_NEAR(m.row[3].z, 3.0f, 1e-5f);
    EXPECT_FLOAT_EQ(m.row[3].w, 1.0f);
    EXPECT_FLOAT_EQ(m.row[0].w, 0.0f);
    body->RemoveReference();
}

// ---- helpers of the physics world ----

TEST(PhysicsHelpers, TriBlendTable) {
    // The weights depend on the distance of x from zero and add up to 1. w1 peaks at 0, w0 at 1
    // and w2 from 2 onwards, with straight lines between, so -0.25 gives 0.25 and 0.75 to w0 and
    // w1, while 1.5 is half w0 and half w2. Past 2 on either side w2 stays at 1.
    struct Case {
        float x, w0, w1, w2;
    } cases[] = {{-2.0f, 0, 0, 1},    {-1.5f, 0.5f, 0, 0.5f}, {-1.0f, 1, 0, 0}, {-0.25f, 0.25f, 0.75f, 0},
                 {0.0f, 0, 1, 0},     {0.75f, 0.75f, 0.25f, 0}, {1.0f, 1, 0, 0}, {1.5f, 0.5f, 0, 0.5f},
                 {3.0f, 0, 0, 1},     {-3.0f, 0, 0, 1}};
    for (const Case& c : cases) {
        const qvPhysBlend3 b = TriBlend(c.x);
        EXPECT_FLOAT_EQ(b.w0, c.w0) << c.x;
        EXPECT_FLOAT_EQ(b.w1, c.w1) << c.x;
        EXPECT_FLOAT_EQ(b.w2, c.w2) << c.x;
    }
}

TEST(PhysicsHelpers, ResponseCurvesTable) {
    // Both curves keep 0 at 0 and 1 at 1. The value 0.630929754 is ln 2 / ln 3, which ln(1 + |k|x)
    // / ln(1 + |k|) gives for x 0.5 and k 2 or -2. The cubic column is t + t*t/2 + t*t*t/3 at t =
    // kx divided by the same at t = k: for 0.5 and 2 that is 1.8333 / 6.6667 = 0.275. At k = 0
    // both would be 0 / 0, so that case has to return x.
    struct Case {
        float x, k, response, cubic;
    } cases[] = {
        {0.0f, 2.0f, 0.0f, 0.0f},
        {1.0f, 2.0f, 1.0f, 1.0f},
        {0.5f, 2.0f, 0.630929754f, 1.8333333f / 6.6666667f},
        {0.5f, -2.0f, 0.630929754f, (-1.0f + 0.5f - 1.0f / 3.0f) / (-2.0f + 2.0f - 8.0f / 3.0f)},
        {0.3f, 0.0f, 0.3f, 0.3f},  // the limit at k = 0
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(ResponseCurve(c.x, c.k), c.response, 1e-5f) << c.x << " " << c.k;
        EXPECT_NEAR(CubicResponse(c.x, c.k), c.cubic, 1e-5f) << c.x << " " << c.k;
    }
    EXPECT_FLOAT_EQ(CubicSeries(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(CubicSeries(1.0f), 1.0f + 1.0f + 0.5f + 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(CubicSeries(-2.0f), 1.0f - 2.0f + 2.0f - 8.0f / 3.0f);
    const qvPhysFilterBytes bytes = SplitFilterBytes(0x12345678u);
    EXPECT_EQ(bytes.low, 0x78);
    EXPECT_EQ(bytes.second, 0x56);
    // One extra float at each end guards the cleared range, which starts at index 1 and not at 0.
    // The two outer sevens must survive.
    float table[2 + 2 * kPhysClearedFloatPairs];
    for (float& f : table) {
        f = 7.0f;
    }
    ClearFloatPairs48(table);
    EXPECT_EQ(table[0], 7.0f);
    EXPECT_EQ(table[1], 0.0f);
    EXPECT_EQ(table[2 * kPhysClearedFloatPairs], 0.0f);
    EXPECT_EQ(table[2 * kPhysClearedFloatPairs + 1], 7.0f);
    const qvMathVec p = PointAlong(qvMathVec(1, 2, 3, 1), qvMathVec(0, 1, 0, 0), 2.0f, 3.0f);
    // The two factors multiply: 2 + 1 * 2 * 3 = 8. The direction's w is 0, so the point's w stays
    // 1.
    EXPECT_FLOAT_EQ(p.y, 8.0f);
    EXPECT_FLOAT_EQ(p.w, 1.0f);
}

}  // namespace
