/*
 * Draws physics shapes, wheels, force arrows and the engine's torque graph into a render batch on
 * the null device, then reads the vertices back from the batch's memory. Stream 0 holds the
 * positions and stream 2 the colours, so the tests can check counts, places and colours without a
 * picture. The drawing functions share a global debug matrix and global vertex counters, which
 * makes the reset around each test necessary. Several tests also check that a function that sets
 * the matrix for its own use puts it back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "../qvRender/RenderNullFixture.h"
#include "physics/PhysicsDebugDraw.h"
#include "physics/PhysicsEngineGraph.h"
#include "physics/PhysicsVehicleDebug.h"
#include "qvMath/qvMathMatrix.h"
#include "qvPhysVehicle/qvPhysEngine.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysWheel.h"
#include "qvRender/qvRenderBatch.h"
#include "rigidbody/RigidBody.h"

namespace {

// A debug batch on the null device, the debug matrix and counters reset around each test.
class PhysicsDebugDrawTest : public RenderNullTest {
protected:
    // The base fixture and the null device must be up before the batch is made. GetMemorySize and
    // Create must be given the same limits (64 and 4096), or the block would not fit what Create
    // lays out in it.
    void SetUp() override {
        RenderNullTest::SetUp();
        ASSERT_EQ(Start(), QV_RENDER_READY);
        const uint32_t size = qvRenderBatch::GetMemorySize(64, 4096, 0, nullptr, false);
        memory.resize(size);
        ASSERT_TRUE(batch.Create(memory.data(), size, 64, 4096, 0, true, nullptr, "Phys", false));
        PhysicsDebugReset();
    }
    void TearDown() override {
        // The batch goes first, while the device and its memory block still exist.
        batch.Destroy();
        PhysicsDebugReset();
        RenderNullTest::TearDown();
    }
    // The position of vertex i of a sub-batch.
    qvMathVec Position(int32_t sub, int32_t i) const {
        // A position takes 12 bytes, three floats without a fourth; memcpy reads them from the
        // byte stream without relying on its alignment.
        float p[3];
        std::memcpy(p, batch.StreamData(sub, 0) + 12 * i, sizeof p);
        return {p[0], p[1], p[2], 1.0f};
    }
    uint32_t Colour(int32_t sub, int32_t i) const {
        uint32_t c;
        std::memcpy(&c, batch.StreamData(sub, 2) + 4 * i, sizeof c);
        return c;
    }

    std::vector<uint8_t> memory;
    qvRenderBatch batch;
};

// Each channel is multiplied by 127, rounded and limited to 0 to 255, then packed with alpha in
// the top byte. A full channel thus gives 0x7f, a half 63.5 and so 64 (0x40), 3.0 gives 381 and is
// cut to 0xff, and a negative value gives 0.
TEST(PhysicsDebugColourTest, ChannelsPackAlphaRedGreenBlueTimes127) {
    struct Case {
        float r, g, b, a;
        uint32_t packed;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 1.0f, 1.0f, 0x7f7f7f7f},
        {1.0f, 0.0f, 0.0f, 1.0f, 0x7f7f0000},
        {0.0f, 0.0f, 1.0f, 0.5f, 0x4000007f},  // 63.5 rounds up
        {0.0f, 1.0f, 0.0f, 0.0f, 0x00007f00},
        {3.0f, -1.0f, 0.0f, 1.0f, 0x7fff0000},  // kept inside a byte
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PhysicsDebugPackColour(c.r, c.g, c.b, c.a), c.packed) << c.r << " " << c.g << " " << c.b << " " << c.a;
    }
}

TEST_F(PhysicsDebugDrawTest, PrimitivesWriteTheirVertexCounts) {
    struct Case {
        int32_t rings, segments;
        int32_t sphereLines, cylinder;
    };
    // The sphere's lines take rings x segments x 2 vertices (4 x 3 x 2 = 24) and the cylinder 6
    // for each segment (3 x 6 = 18). The 1 by 1 case shows the formulas hold at the smallest size.
    const Case cases[] = {{8, 8, 128, 48}, {4, 3, 24, 18}, {1, 1, 2, 6}};
    for (const Case& c : cases) {
        batch.Clear();
        // Clearing the batch does not touch the global counters, so they are reset with it for the
        // two totals to agree.
        PhysicsDebugReset();
        ASSERT_TRUE(PhysicsDebugDrawSphere(batch, 1.0f, c.rings, c.segments));
        ASSERT_TRUE(PhysicsDebugDrawCylinder(batch, 1.0f, 2.0f, c.segments));
        ASSERT_TRUE(PhysicsDebugDrawCross(batch, qvMathVecZero, 1.0f, 1, 1, 1, 1));
        EXPECT_EQ(batch.VerticesUsed(), c.sphereLines + c.cylinder + kPhysicsDebugCrossVertices);
        EXPECT_EQ(PhysicsDebugCounts().lineVertices, batch.VerticesUsed());
        // The strip sphere: one strip a ring, from pole to pole.
        batch.Clear();
        // Each ring here is a strip of segments + 1 vertices running from the top pole at y = 2
        // down to the bottom one at y = -2.
        PhysicsDebugSphere(batch, 2.0f, c.rings, c.segments);
        EXPECT_EQ(batch.SubBatchesUsed(), c.rings);
        EXPECT_EQ(batch.VerticesUsed(), c.rings * (c.segments + 1));
        EXPECT_NEAR(Position(0, 0).y, 2.0f, 1e-5f);
        EXPECT_NEAR(Position(0, c.segments).y, -2.0f, 1e-5f);
    }
}

// A zero in either rings or segments is refused before a vertex is written. The strip sphere's
// result is not looked at, so the vertex count speaks for it.
TEST_F(PhysicsDebugDrawTest, ZeroSegmentsDrawNothing) {
    EXPECT_FALSE(PhysicsDebugDrawSphere(batch, 1.0f, 0, 8));
    EXPECT_FALSE(PhysicsDebugDrawCylinder(batch, 1.0f, 1.0f, 0));
    PhysicsDebugSphere(batch, 1.0f, 8, 0);
    EXPECT_EQ(batch.VerticesUsed(), 0);
}

// The cross is centred at x = 1 and reaches 0.5 to each side; moved by the matrix's 10, its first
// line runs from 10.5 to 11.5.
TEST_F(PhysicsDebugDrawTest, VerticesGoThroughTheDebugMatrixAndCrossIsColoured) {
    qvMathMatrix m;
    qvMathMat44Identity(m);
    m.row[3] = {10.0f, 20.0f, 30.0f, 1.0f};
    PhysicsDebugSetMatrix(m);
    ASSERT_TRUE(PhysicsDebugDrawCross(batch, {1.0f, 0.0f, 0.0f, 1.0f}, 0.5f, 1.0f, 0.0f, 0.0f, 1.0f));
    const qvMathVec first = Position(0, 0);
    EXPECT_FLOAT_EQ(first.x, 10.5f);
    EXPECT_FLOAT_EQ(first.y, 20.0f);
    EXPECT_FLOAT_EQ(first.z, 30.0f);
    const qvMathVec second = Position(0, 1);
    EXPECT_FLOAT_EQ(second.x, 11.5f);
    for (int32_t i = 0; i < kPhysicsDebugCrossVertices; ++i) {
        EXPECT_EQ(Colour(0, i), 0x7f7f0000u);
    }
}

// Filled triangles go to a counter of their own and must leave the line counter at 0.
TEST_F(PhysicsDebugDrawTest, TrianglesAreFilledAndCountedApart) {
    const qvMathVec points[3] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}};
    PhysicsDebugTriangles(batch, 3, points, 0, 1, 0, 1);
    EXPECT_EQ(batch.VerticesUsed(), 3);
    EXPECT_EQ(PhysicsDebugCounts().filledVertices, 3);
    EXPECT_EQ(PhysicsDebugCounts().lineVertices, 0);
    EXPECT_EQ(Colour(0, 2), 0x7f007f00u);
}

// Counts follow from edges drawn as separate lines: a box has 12 edges and so 24 vertices, a mesh
// triangle 3 edges and 6. A transform shape adds none of its own, and a list gives the sum of its
// children, here the moved box and the sphere.
TEST_F(PhysicsDebugDrawTest, ShapesByKind) {
    RbShape* box = RbShape::CreateBox({1.0f, 2.0f, 3.0f}, 0.5f);
    RbMatrix shift;
    // Row 3 holds the translation, so this moves the box by 100 along x.
    shift.m[3][0] = 100.0f;
    RbShape* moved = RbShape::CreateTransform(box, shift);
    RbShape* sphere = RbShape::CreateSphere(1.0f);
    RbShape* children[2] = {moved, sphere};
    const uint32_t words[2] = {0, 0};
    RbShape* list = RbShape::CreateList(children, words, 2);
    const RbVec3 corners[3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    const RbMeshTriangle triangle{0, 1, 2, 0};
    RbShape* mesh = RbShape::CreateMesh(corners, 3, &triangle, 1);
    const int32_t sphereVertices = PhysicsDebugSphereLinesVertices(kPhysicsDebugShapeRings, kPhysicsDebugShapeSegments);
    struct Case {
        RbShape* shape;
        int32_t vertices;
    };
    const Case cases[] = {{box, 24}, {moved, 24}, {sphere, sphereVertices}, {list, 24 + sphereVertices}, {mesh, 6}};
    qvMathMatrix identity;
    qvMathMat44Identity(identity);
    for (const Case& c : cases) {
        batch.Clear();
        PhysicsDebugShape(c.shape, batch, identity, false);
        EXPECT_EQ(batch.VerticesUsed(), c.vertices) << c.shape->GetKind();
    }
    // The box's corner with its convex radius, and the transform shape's offset.
    batch.Clear();
    PhysicsDebugShape(moved, batch, identity, false);
    // Starts far below the box, so that the first vertex replaces it.
    float maxX = -1e9f;
    float maxZ = -1e9f;
    for (int32_t i = 0; i < 24; ++i) {
        maxX = std::fmax(maxX, Position(0, i).x);
        maxZ = std::fmax(maxZ, Position(0, i).z);
    }
    // Half size 1 plus convex radius 0.5 plus the shift of 100; along z it is 3 + 0.5 without a
    // shift.
    EXPECT_FLOAT_EQ(maxX, 101.5f);
    EXPECT_FLOAT_EQ(maxZ, 3.5f);
    // The matrix is the caller's again afterwards.
    EXPECT_FLOAT_EQ(PhysicsDebugMatrix().row[3].x, 0.0f);
    // Gives back the creation references, the list before its children and the transform shape
    // before its box.
    for (RbShape* s : {mesh, list, sphere, moved, box}) {
        s->RemoveReference();
    }
}

TEST_F(PhysicsDebugDrawTest, EntityDrawsItsShapeAndAMarkerUp) {
    RbBodyDesc desc;
    desc.shape = RbShape::CreateSphere(0.5f);
    desc.position = {1.0f, 2.0f, 3.0f};
    RbBody* body = RbBody::Create(desc);
    desc.shape->RemoveReference();
    ASSERT_NE(body, nullptr);
    PhysicsDebugEntity(body, batch);
    // The upright marker is drawn after the shape, so it is the last sub-batch however many the
    // shape took.
    const int32_t marker = batch.SubBatchesUsed() - 1;
    EXPECT_FLOAT_EQ(Position(marker, 0).y, 2.0f);
    EXPECT_FLOAT_EQ(Position(marker, 1).y, 2.0f + kPhysicsDebugMarkerHeight);
    EXPECT_FLOAT_EQ(Position(marker, 1).x, 1.0f);
    body->RemoveReference();
}

// The hub is the wheel's steer frame carried through the chassis matrix: (1, 0, 2) moved by (0, 5,
// 0) gives (1, 5, 2). The sphere's top lies one radius higher, at 5.3. The last check shows that
// the debug matrix is back at the identity.
TEST_F(PhysicsDebugDrawTest, WheelIsAUnitSphereScaledByItsRadiusAtItsHub) {
    qvPhysWheel wheel;
    wheel.radius = 0.3f;
    qvMathMat44Identity(wheel.steerFrame);
    wheel.steerFrame.row[3] = {1.0f, 0.0f, 2.0f, 1.0f};
    qvMathMatrix chassis;
    qvMathMat44Identity(chassis);
    chassis.row[3] = {0.0f, 5.0f, 0.0f, 1.0f};
    ASSERT_TRUE(DebugDrawWheel(batch, wheel, chassis));
    EXPECT_EQ(batch.VerticesUsed(), kWheelDebugRings * kWheelDebugSegments * 2);
    const qvMathVec top = Position(0, 0);  // latitude 0: the top of the sphere
    EXPECT_NEAR(top.x, 1.0f, 1e-5f);
    EXPECT_NEAR(top.y, 5.3f, 1e-5f);
    EXPECT_NEAR(top.z, 2.0f, 1e-5f);
    EXPECT_FLOAT_EQ(PhysicsDebugMatrix().row[3].y, 0.0f);
}

// Forces are drawn at one unit for 1000, so the drag of 1000 reaches to z = -1 and the
// suspension's 5000 up to y = 5. An arrow takes 6 vertices, starting with its foot and tip; the
// second arrow therefore starts at vertex 6 and has its tip at 7. Forces of zero and wheels
// without contact add no vertices.
TEST_F(PhysicsDebugDrawTest, ForceViewArrowsAtTheChassisAndTheWheelsInContact) {
    qvPhysVehicle vehicle;
    qvMathMat44Identity(vehicle.chassisMatrix);
    vehicle.chassisMatrix.row[3] = {0.0f, 1.0f, 0.0f, 1.0f};
    vehicle.drivetrain.dragForce = 1000.0f;  // 1 unit behind the chassis
    qvPhysWheel wheels[2];
    wheels[0].hasContact = 1;
    wheels[0].contactPoint = {1.0f, 0.0f, 2.0f, 1.0f};
    wheels[0].suspensionForceVector = {0.0f, 5000.0f, 0.0f, 0.0f};
    wheels[1].suspensionForceVector = {0.0f, 5000.0f, 0.0f, 0.0f};  // off the ground: not drawn
    vehicle.drivetrain.wheels = wheels;
    vehicle.drivetrain.wheelCount = 2;
    ASSERT_TRUE(DrawForces(batch, vehicle));
    EXPECT_EQ(batch.VerticesUsed(), 2 * 6);  // no lift, no velocity, no tyre force: no arrows for them
    EXPECT_FLOAT_EQ(Position(0, 0).y, 1.0f);
    EXPECT_FLOAT_EQ(Position(0, 1).z, -1.0f);
    // These colours use full bytes, unlike the packing by 127 above.
    EXPECT_EQ(Colour(0, 0), 0xffff0000u);
    EXPECT_FLOAT_EQ(Position(0, 7).y, 5.0f);  // the suspension arrow's tip
    EXPECT_FLOAT_EQ(Position(0, 9).y, 5.0f - kForceArrowWidth);  // a barb, one width back
    // The wheels are a local array that is destroyed before the vehicle, so the vehicle is made to
    // let go of them first.
    vehicle.drivetrain.wheels = nullptr;
    vehicle.drivetrain.wheelCount = 0;
}

// The curves are pairs of speed and torque: the full one peaks at 300 for speed 300, the closed
// one falls to -100 at 600. The scale spans both curves, from -100 to 300, and runs a tenth past
// the rev limit, to 660. Screen y grows downwards, so the highest torque lands at the low
// fraction.
TEST_F(PhysicsDebugDrawTest, TorqueGraphCurvesMarkersAndAxesInScreenFractions) {
    float full[] = {0.0f, 100.0f, 300.0f, 300.0f, 600.0f, 200.0f};
    float closed[] = {0.0f, 0.0f, 600.0f, -100.0f};
    qvPhysEngine engine;
    engine.fullCurve = full;
    engine.fullCurveCount = 3;
    engine.closedCurve = closed;
    engine.closedCurveCount = 2;
    engine.maxSpeed = 600.0f;
    engine.peakTorqueSpeed = 300.0f;
    engine.speed = 150.0f;
    engine.torque = 200.0f;
    TorqueGraphScale scale{};
    ASSERT_TRUE(TorqueGraphScaleOf(engine, scale));
    EXPECT_FLOAT_EQ(scale.speedMax, 660.0f);
    EXPECT_FLOAT_EQ(scale.torqueMin, -100.0f);
    EXPECT_FLOAT_EQ(scale.torqueMax, 300.0f);
    EXPECT_FLOAT_EQ(scale.X(0.0f), kTorqueGraphLow);
    EXPECT_FLOAT_EQ(scale.X(660.0f), kTorqueGraphHigh);
    EXPECT_FLOAT_EQ(scale.Y(300.0f), kTorqueGraphLow);   // the top
    EXPECT_FLOAT_EQ(scale.Y(-100.0f), kTorqueGraphHigh);  // the bottom
    EXPECT_FLOAT_EQ(scale.Y(1000.0f), kTorqueGraphLow);   // kept inside the axes

    ASSERT_TRUE(batch.AddUnitSphere(kGfxLineStrip, 4) >= 0);  // what was there goes
    ASSERT_TRUE(DrawTorqueGraph(batch, engine));
    ASSERT_EQ(batch.SubBatchesUsed(), 3);
    // Two curves plus five separate lines of two vertices: both axes, the current speed, the peak
    // and the limit.
    EXPECT_EQ(batch.VerticesUsed(), 2 * kTorqueGraphPoints + 10);
    EXPECT_EQ(Colour(0, 0), kTorqueGraphFullColour);
    EXPECT_FLOAT_EQ(Position(0, 0).y, scale.Y(100.0f));
    // The curve stops at the rev limit of 600, short of the axis end at 660.
    EXPECT_FLOAT_EQ(Position(0, kTorqueGraphPoints - 1).x, scale.X(600.0f));
    EXPECT_EQ(Colour(1, 0), kTorqueGraphClosedColour);
    EXPECT_FLOAT_EQ(Position(1, kTorqueGraphPoints - 1).y, kTorqueGraphHigh);
    struct Line {
        int32_t first;
        uint32_t colour;
        float x0, y0, x1, y1;
    };
    // Zero torque lies three quarters of the way down, as 300 of the 400 units are above it.
    const float zero = scale.Y(0.0f);
    const Line lines[] = {
        {0, kTorqueGraphAxisColour, kTorqueGraphLow, kTorqueGraphLow, kTorqueGraphLow, kTorqueGraphHigh},
        {2, kTorqueGraphAxisColour, kTorqueGraphLow, zero, kTorqueGraphHigh, zero},
        {4, kTorqueGraphClosedColour, scale.X(150.0f), zero, scale.X(150.0f), scale.Y(200.0f)},  // driving
        {6, kTorqueGraphPeakColour, scale.X(300.0f), kTorqueGraphLow, scale.X(300.0f), kTorqueGraphHigh},
        {8, kTorqueGraphLimitColour, scale.X(600.0f), kTorqueGraphLow, scale.X(600.0f), kTorqueGraphHigh},
    };
    for (const Line& l : lines) {
        EXPECT_EQ(Colour(2, l.first), l.colour) << l.first;
        EXPECT_FLOAT_EQ(Position(2, l.first).x, l.x0) << l.first;
        EXPECT_FLOAT_EQ(Position(2, l.first).y, l.y0) << l.first;
        EXPECT_FLOAT_EQ(Position(2, l.first + 1).x, l.x1) << l.first;
        EXPECT_FLOAT_EQ(Position(2, l.first + 1).y, l.y1) << l.first;
    }
    // An engine braking shows its line in blue; an engine without a rev limit draws nothing.
    engine.torque = -50.0f;
    ASSERT_TRUE(DrawTorqueGraph(batch, engine));
    EXPECT_EQ(Colour(2, 4), kTorqueGraphFullColour);
    // The batch ends up empty although the previous graph was in it, so a refused drawing leaves
    // no old graph behind.
    engine.maxSpeed = 0.0f;
    EXPECT_FALSE(DrawTorqueGraph(batch, engine));
    EXPECT_EQ(batch.VerticesUsed(), 0);
}

}  // namespace
