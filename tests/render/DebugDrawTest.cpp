// Debug drawing on the recording null device: segment counts from the camera, the shapes' primitives
// and vertices, the default owner's batch and its fill switch, 3-D text placement, the three commands
// from typed values and from "dbgc" payloads, and the batches' per-frame push into pass NEAR.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "DebugTextRecorder.h"
#include "NullRenderServiceStart.h"
#include "../support/TestLog.h"
#include "camera/GSCamera.h"
#include "gfx/GfxDeviceNull.h"
#include "frame/DebugDrawOwner.h"
#include "qvDebug/qvDebug.h"
#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRender.h"
#include "render/DebugDrawCommands.h"
#include "render/GSRender.h"
#include "render/qvDebugBatches.h"
#include "render/qvDebugDraw.h"
#include "world/GSWeather.h"
#include "world/CWorldPosTracker.h"

namespace {

// One sub-batch as the tests see it.
struct Sub {
    // Both fields are decoded from the batch's raw record, so tests compare plain integers and
    // need not know the record layout.
    int32_t type;
    int32_t vertices;
};

// Each test starts with the render service running, no camera, no published owner and the world
// origin switched off. The debug library, camera service, owner and tracker outlive a test, so
// whatever a test changes in them has to be put back in TearDown.
class DebugDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(renderStart.Start());
        // The commands are started after the render service and stopped before it; keep that
        // nesting when adding further services.
        ASSERT_TRUE(DebugDrawCommandsStart());
        owner = &GetDefaultDebugDrawOwner();
        // With null published, calls without a batch go to the default owner, which is why the
        // tests can read their results from owner->batch.
        PublishDebugDrawOwner(nullptr);
        GetCameraService().SetCurrentCamera(nullptr);
        GetWorldPosTracker().origin = qvMathVec{};
        GetWorldPosTracker().enabled = 0;
        DebugTextLines().clear();
        // Printed text now goes to the recorder that DebugTextLines() reads. The list was emptied
        // just before, so lines from an earlier test are not counted.
        library.textCallback = &RecordDebugText;
    }
    void TearDown() override {
        library.textCallback = saved;
        // The current camera may be this fixture's own member, so the service must let go of it
        // before the fixture is destroyed.
        GetCameraService().SetCurrentCamera(nullptr);
        PublishDebugDrawOwner(nullptr);
        GetDefaultDebugDrawOwner().fillSwitch = 0;
        GetWorldPosTracker().origin = qvMathVec{};
        GetWorldPosTracker().enabled = 0;
        DebugDrawCommandsStop();
        renderStart.Stop();
        qvDebugSetColourIndex(library, QV_DEBUG_WHITE);
    }

    // Copies type and vertex count out of the used records in drawing order, so index i in the
    // result is also the sub-batch index that Vertex and Colour expect.
    static std::vector<Sub> Subs(const qvRenderBatch& batch) {
        std::vector<Sub> subs;
        for (int32_t i = 0; i < batch.SubBatchesUsed(); ++i) {
            const uint8_t* record = batch.Record(i);
            subs.push_back({static_cast<int32_t>(qvSysReadLE32(record + kPrimType)),
                            static_cast<int32_t>(qvSysReadLE32(record + kPrimVertexCount))});
        }
        return subs;
    }
    // Stream 0 holds positions as three packed little-endian floats, 12 bytes a vertex: index 4
    // starts at byte 48. There is no stored w, so 1 is filled in. Neither index is checked here;
    // callers assert the counts first.
    static qvMathVec Vertex(const qvRenderBatch& batch, int32_t sub, int32_t index) {
        const uint8_t* p = batch.StreamData(sub, 0) + index * 12;
        return qvMathVec{qvSysReadLEFloat(p), qvSysReadLEFloat(p + 4), qvSysReadLEFloat(p + 8), 1.0f};
    }
    // Reads the colour of the sub-batch's first vertex, not of the later ones.
    static uint32_t Colour(const qvRenderBatch& batch, int32_t sub) { return qvSysReadLE32(batch.StreamData(sub, 2)); }

    // A camera at `eye` looking along -z.
    void PlaceCamera(const qvMathVec& eye) {
        qvMathMat44Identity(camera.view);
        // The rotation stays identity and the translation is the negated eye. With the eye at (0,
        // 0, 15) the world origin lands at z = -15 in view space, which is in front of the camera.
        camera.view.row[3] = qvMathVec{-eye.x, -eye.y, -eye.z, 1.0f};
        camera.Eye = qvMathVec{eye.x, eye.y, eye.z, 1.0f};
        GetCameraService().SetCurrentCamera(&camera);
    }

    qvDebug& library = qvDebugGetLibrary();
    // Taken while the fixture is constructed, before SetUp installs the recorder, so TearDown
    // restores the callback that was there before the test.
    qvDebugTextFn saved = qvDebugGetLibrary().textCallback;
    DebugDrawOwner* owner = nullptr;
    CCameraBase camera;
    NullRenderServiceStart renderStart;
};

// The count is radius / distance x 150, held between 4 and a cap that depends on the shape: 12 for
// spheres, 24 for circles. Radius 1.8 at distance 15 gives 18, which a circle keeps and a sphere
// cuts to 12. At distance 10000 the result is 0.015, raised to 4.
TEST_F(DebugDrawTest, SegmentCountsFollowTheCameraDistanceWithinTheirBounds) {
    struct Case {
        const char* name;
        bool withCamera;
        float distance;
        float radius;
        int32_t sphere;
        int32_t circle;
    };
    const Case cases[] = {
        {"no camera", false, 1.0f, 1.0f, 4, 4},
        {"far away", true, 10000.0f, 1.0f, 4, 4},
        {"radius / distance x 150 = 10", true, 15.0f, 1.0f, 10, 10},
        {"= 18: the sphere's cap", true, 15.0f, 1.8f, 12, 18},
        {"very near", true, 0.01f, 1.0f, 12, 24},
        {"camera at the centre", true, 0.0f, 1.0f, 12, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the camera of the previous case, so a case without one really runs without one.
        GetCameraService().SetCurrentCamera(nullptr);
        if (c.withCamera) {
            PlaceCamera(qvMathVec{0.0f, 0.0f, c.distance, 1.0f});
        }
        const qvMathVec centre{0.0f, 0.0f, 0.0f, 1.0f};
        // The centre is the origin, so the eye's z is the distance itself, and zero covers the
        // case where the division has no finite result.
        EXPECT_EQ(qvDebugDrawSegments(centre, c.radius, kDebugDrawSphereSegments), c.sphere);
        EXPECT_EQ(qvDebugDrawSegments(centre, c.radius, kDebugDrawCircleSegments), c.circle);
    }
}

TEST_F(DebugDrawTest, AWireSpherePolylinesMeridiansAndParallelsOfItsSegmentCount) {
    for (float distance : {10000.0f, 0.0f}) {
        SCOPED_TRACE(distance);
        PlaceCamera(qvMathVec{0.0f, 0.0f, distance, 1.0f});
        qvDebugBatchesClear();
        // The fourth component is the radius, here 2, not a homogeneous w. The poles are therefore
        // at z = 3 + 2 = 5 and 3 - 2 = 1, and the equator's first point is at x = 1 + 2 = 3.
        qvDebugDrawWireSphere(qvMathVec{1.0f, 2.0f, 3.0f, 2.0f}, 0xFF00FF00, nullptr);
        // From 10000 away the count falls to the minimum of 4. With the eye at the origin the
        // centre is about 3.7 away, so 2 / 3.7 x 150 is far above the sphere's cap of 12.
        const int32_t n = distance > 0.0f ? 4 : 12;
        const int32_t m = n / 2;
        const std::vector<Sub> subs = Subs(*owner->batch);
        // Meridians come first, then parallels, and both ends are counted: n = 4 gives 5 + 3 = 8
        // strips, n = 12 gives 13 + 7 = 20.
        ASSERT_EQ(static_cast<int32_t>(subs.size()), (n + 1) + (m + 1));
        for (int32_t k = 0; k <= n; ++k) {
            EXPECT_EQ(subs[k].type, kGfxLineStrip);
            EXPECT_EQ(subs[k].vertices, m + 1);
        }
        for (int32_t j = 0; j <= m; ++j) {
            EXPECT_EQ(subs[n + 1 + j].vertices, n + 1);
        }
        // The first meridian runs from the +z pole (phi 0) to the -z pole; the equator's first point is +x.
        const qvMathVec top = Vertex(*owner->batch, 0, 0);
        const qvMathVec bottom = Vertex(*owner->batch, 0, m);
        // Skips the n + 1 meridians and takes the middle parallel: sub-batch 6 for n = 4, 16 for n
        // = 12. It lies on the equator when m is even, hence the condition below.
        const qvMathVec equator = Vertex(*owner->batch, n + 1 + m / 2, 0);
        EXPECT_NEAR(top.z, 5.0f, 1e-5f);
        EXPECT_NEAR(bottom.z, 1.0f, 1e-5f);
        if (m % 2 == 0) {
            EXPECT_NEAR(equator.x, 3.0f, 1e-5f);
            EXPECT_NEAR(equator.z, 3.0f, 1e-5f);
        }
        EXPECT_EQ(Colour(*owner->batch, 0), 0xFF00FF00u);
    }
}

TEST_F(DebugDrawTest, ACallWithoutABatchDrawsIntoTheModesBatchInItsColour) {
    const qvMathVec a{1.0f, 2.0f, 3.0f, 1.0f};
    const qvMathVec b{4.0f, 5.0f, 6.0f, 1.0f};
    qvDebugDrawLine(a, b, 0x80112233, nullptr);
    ASSERT_EQ(owner->batch->SubBatchesUsed(), 1);
    EXPECT_EQ(Subs(*owner->batch)[0].type, kGfxLineStrip);
    EXPECT_EQ(Subs(*owner->batch)[0].vertices, 2);
    EXPECT_EQ(Vertex(*owner->batch, 0, 1).y, 5.0f);
    EXPECT_EQ(Colour(*owner->batch, 0), 0x80112233u) << "ARGB, as the batches' colour stream holds it";

    // A mode that publishes its own owner takes the calls without a batch; a given batch is kept.
    qvRenderBatch* modeBatch = GetDebugDrawCommands().line.batch;
    // Empties the batches so that the counts below come from the two following calls alone.
    qvDebugBatchesClear();
    // This owner is a local, so its published pointer is good for the test body alone; TearDown
    // withdraws it by publishing null.
    DebugDrawOwner mode{modeBatch, 0};
    PublishDebugDrawOwner(&mode);
    qvDebugDrawLine(a, b, 0xFFFFFFFF, nullptr);
    qvDebugDrawLine(a, b, 0xFFFFFFFF, GetDebugDrawCommands().sphere.batch);
    EXPECT_EQ(modeBatch->SubBatchesUsed(), 1);
    EXPECT_EQ(GetDebugDrawCommands().sphere.batch->SubBatchesUsed(), 1);
    EXPECT_EQ(owner->batch->SubBatchesUsed(), 0);
}

TEST_F(DebugDrawTest, ShapesDrawOutlinesOrFilledQuadsAndTheFillSwitchFillsOutlines) {
    qvMathMatrix m;
    qvMathMat44Identity(m);
    struct Case {
        const char* name;
        int32_t mode;
        uint8_t fill;
        int32_t type;
        int32_t vertices;
    };
    const Case cases[] = {
        {"outline", kDebugDrawModeOutline, 0, kGfxLineStrip, 5},
        {"filled", kDebugDrawModeFilled, 0, kGfxTriangleStrip, 4},
        {"outline with the fill switch", kDebugDrawModeOutline, 1, kGfxTriangleStrip, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvDebugBatchesClear();
        // Set on every pass because the default owner keeps the switch between calls; the last
        // case leaves it on and TearDown resets it.
        owner->fillSwitch = c.fill;
        // The identity matrix leaves the corners untouched, so the vertices can be compared
        // exactly with the shape table.
        qvDebugDrawBox(m, 0xFFFFFFFF, nullptr, c.mode);
        const std::vector<Sub> subs = Subs(*owner->batch);
        ASSERT_EQ(subs.size(), size_t{kDebugBoxQuads});
        EXPECT_EQ(subs[3].type, c.type);
        EXPECT_EQ(subs[3].vertices, c.vertices);
        // Face (1, 3, 5, 7): the outline goes q0, q1, q3, q2, q0; the quad in table order.
        const int32_t order[5] = {1, 3, 7, 5, 1};
        // A triangle strip zigzags: 1, 3, 5 and then 3, 5, 7 cover the face. Walking the edge in
        // that order would cross the face diagonally, so the outline swaps the last two corners
        // and returns to the first, making five vertices.
        const int32_t quad[4] = {1, 3, 5, 7};
        for (int32_t i = 0; i < c.vertices; ++i) {
            const qvMathVec v = Vertex(*owner->batch, 3, i);
            const qvMathVec& want = kDebugBoxShape[c.vertices == 5 ? order[i] : quad[i]];
            EXPECT_EQ(v.x, want.x);
            EXPECT_EQ(v.y, want.y);
            EXPECT_EQ(v.z, want.z);
        }
    }
}

TEST_F(DebugDrawTest, ShapeTablesCloseTheirRingsAndStopWhenTheBatchIsFull) {
    // Every quad of the sphere and cylinder tables names vertices of the table; rings wrap 6 -> 1.
    EXPECT_EQ(kDebugSphereQuadTable[5][1], 6);
    // Row 5 is the sixth segment of the ring. Its neighbour has to be vertex 1, because 7 already
    // belongs to the next ring.
    EXPECT_EQ(kDebugSphereQuadTable[5][2], 1);
    EXPECT_EQ(kDebugSphereQuadTable[11][0], 1);  // upper band k = 6: (1, 6, 7, 12)
    EXPECT_EQ(kDebugSphereQuadTable[11][2], 7);
    EXPECT_EQ(kDebugSphereQuadTable[23][3], 19);
    EXPECT_EQ(kDebugCylinderQuadTable[17][2], 7);  // bottom fan k = 6: (13, 12, 7, 13)
    // The second rim point sits at 60 degrees on a circle of radius 0.5: 0.5 x cos 60 = 0.25 and
    // 0.5 x sin 60 = 0.433.
    EXPECT_NEAR(kDebugConeShape[2].x, 0.25f, 1e-6f);
    EXPECT_NEAR(kDebugConeShape[2].z, 0.433f, 1e-6f);

    qvRenderBatch* small = GetDebugDrawCommands().line.batch;  // 256 sub-batches
    qvMathMatrix m;
    qvMathMat44Identity(m);
    // The quad table has at least 24 rows, so eleven meshes ask for 264 outlines or more. That
    // exceeds both the sub-batch limit and the vertex limit, and the surplus must be dropped
    // without overrunning the batch.
    for (int32_t i = 0; i < 11; ++i) {
        qvDebugDrawSphereMesh(m, 0xFFFFFFFF, small);
    }
    // An outline takes five vertices, and the integer division leaves out a remainder too small
    // for a whole one.
    EXPECT_EQ(small->SubBatchesUsed(), kLineBatchVertices / 5);  // vertices run out first: 102 outlines
    EXPECT_EQ(small->Transform(0)->row[0].x, 1.0f);
}

TEST_F(DebugDrawTest, CylindersAndSectorsHaveTheirPrimitives) {
    PlaceCamera(qvMathVec{0.0f, 0.0f, 10000.0f, 1.0f});  // 4 segments
    const qvMathVec base{0.0f, 0.0f, 0.0f, 1.0f};
    qvDebugDrawCylinder(base, 1.0f, 2.0f, false, 0xFFFFFFFF, nullptr);
    qvDebugDrawCylinder(base, 1.0f, 2.0f, true, 0xFFFFFFFF, nullptr);
    qvMathMatrix m;
    qvMathMat44Identity(m);
    qvDebugDrawSector(m, 2.0f, true, 0xFFFFFFFF, nullptr, 0.0f, 3.14159265f);
    const std::vector<Sub> subs = Subs(*owner->batch);
    ASSERT_EQ(subs.size(), 6u);
    const Sub want[] = {{kGfxLineList, 8},  {kGfxLineStrip, 10}, {kGfxLineStrip, 16},
                        {kGfxLineStrip, 10}, {kGfxLineList, 8},  {kGfxLineStrip, 5}};
    // These counts depend on the four segments set up by the distant camera: the sector's arc, for
    // example, has 4 + 1 = 5 points. Moving the camera closer changes them.
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(subs[i].type, want[i].type) << i;
        EXPECT_EQ(subs[i].vertices, want[i].vertices) << i;
    }
    EXPECT_NEAR(Vertex(*owner->batch, 0, 1).y, 2.0f, 1e-6f);   // raised by the height
    // Radius 2 at an end angle of pi gives x = 2 x cos(pi) = -2, so vertex 4 is the last point of
    // the arc.
    EXPECT_NEAR(Vertex(*owner->batch, 5, 4).x, -2.0f, 1e-5f);  // the arc ends at the end angle
}

TEST_F(DebugDrawTest, ThreeDTextIsPrintedWhereItProjectsLineByLineAndNotBehindOrOutside) {
    const qvRenderer& renderer = qvRenderGetRenderer();
    const int32_t width = renderer.ScreenWidth();
    const int32_t height = renderer.ScreenHeight();
    // SetUp left no current camera, so this call has to come before PlaceCamera.
    qvDebugDraw3DText(qvMathVec{0.0f, 0.0f, -10.0f, 1.0f}, "none", 0xFFFFFFFF);
    EXPECT_TRUE(DebugTextLines().empty()) << "no camera, no text";

    PlaceCamera(qvMathVec{0.0f, 0.0f, 0.0f, 1.0f});
    struct Case {
        const char* name;
        qvMathVec at;
        bool printed;
    };
    const Case cases[] = {
        {"in front", {0.0f, 0.0f, -10.0f, 1.0f}, true},
        {"behind", {0.0f, 0.0f, 10.0f, 1.0f}, false},
        {"at the eye's plane", {0.0f, 0.0f, 0.0f, 1.0f}, false},
        {"left of the view", {-100.0f, 0.0f, -1.0f, 1.0f}, false},
        {"above the view", {0.0f, 100.0f, -1.0f, 1.0f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A case passes or fails on whether the list is empty, so a line left from the case before
        // would hide a missing one.
        DebugTextLines().clear();
        qvDebugDraw3DText(c.at, "X", 0xFF112233);
        EXPECT_EQ(!DebugTextLines().empty(), c.printed);
    }
    DebugTextLines().clear();
    // Empty lines are dropped and take up no row: the leading newline does not move "first" down,
    // and "second" follows 12 pixels below it despite the blank line between them.
    qvDebugDraw3DText(qvMathVec{0.0f, 0.0f, -10.0f, 1.0f}, "\nfirst\n\nsecond\n", 0xFF112233);
    ASSERT_EQ(DebugTextLines().size(), 2u);
    EXPECT_EQ(DebugTextLines()[0].text, "first");
    EXPECT_EQ(DebugTextLines()[1].text, "second");
    // The point lies on the view axis, so it projects to the middle of the screen.
    EXPECT_EQ(DebugTextLines()[0].x, width / 2);
    EXPECT_EQ(DebugTextLines()[0].y, height / 2);
    EXPECT_EQ(DebugTextLines()[1].y, DebugTextLines()[0].y + 12);
    // The text callback receives red and blue exchanged compared with the ARGB value passed in:
    // 0xFF112233 arrives as 0xFF332211.
    EXPECT_EQ(DebugTextLines()[0].colour, 0xFF332211u);
}

// A "dbgc" payload written field by field.
struct Payload {
    // Layout: a zero-terminated command name without a tag, one byte for the argument count, then
    // the arguments, each led by a type byte. The tests use 10 for a float, 12 for text, 13 for a
    // vector and 15 for a colour. The builders check nothing, so broken payloads can be made as
    // easily as good ones.
    std::vector<uint8_t> bytes;
    Payload& Text(const char* text) {
        // The + 1 copies the terminating zero as well. No type byte is written, so a text argument
        // needs U8(12) before it.
        bytes.insert(bytes.end(), text, text + strlen(text) + 1);
        return *this;
    }
    Payload& U8(uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    Payload& F(float f) {
        uint32_t bits;
        // Takes the float's bit pattern and emits it lowest byte first, whatever the host's byte
        // order.
        memcpy(&bits, &f, 4);
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<uint8_t>(bits >> (8 * i)));
        }
        return *this;
    }
    Payload& Vector(float x, float y, float z) { return U8(13).F(x).F(y).F(z).F(1.0f); }
    Payload& Colour(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return U8(15).U8(r).U8(g).U8(b).U8(a); }
};

// Decoding fills name and args, and the command runs only if that succeeded. False can therefore
// mean either a payload that does not parse or a command that rejects its name or arguments.
bool RunPayload(const Payload& p) {
    const char* name = nullptr;
    qvDebugArgs args;
    return DebugDrawDecodeCommand(p.bytes.data(), p.bytes.size(), &name, &args) && DebugDrawRunCommand(name, args);
}

TEST_F(DebugDrawTest, CommandsDrawFromTypedValuesMinusTheWorldOrigin) {
    DebugDrawCommands& commands = GetDebugDrawCommands();
    GetWorldPosTracker().enabled = 1;
    // The origin is subtracted from the positions: x = 101 becomes 1 and z = 16 becomes 6.
    GetWorldPosTracker().origin = qvMathVec{100.0f, 0.0f, 10.0f, 0.0f};
    ASSERT_TRUE(RunPayload(Payload{}.Text("3DLine").U8(3).Vector(101, 2, 13).Vector(104, 5, 16).Colour(255, 0, 0, 255)));
    EXPECT_EQ(commands.line.count, 1);
    ASSERT_EQ(commands.line.batch->SubBatchesUsed(), 1);
    EXPECT_EQ(Vertex(*commands.line.batch, 0, 0).x, 1.0f);
    EXPECT_EQ(Vertex(*commands.line.batch, 0, 1).z, 6.0f);
    EXPECT_EQ(Colour(*commands.line.batch, 0), 0xFFFF0000u);  // red

    struct Case {
        float radius;
        float drawn;
    };
    // A radius below 0.1 is replaced by 0.2, not raised to 0.1: 0.05 draws as 0.2, while 0.1
    // itself is kept.
    for (const Case& c : {Case{0.05f, 0.2f}, Case{0.1f, 0.1f}, Case{3.0f, 3.0f}}) {
        SCOPED_TRACE(c.radius);
        // Clearing also resets the commands' counts; otherwise the count checked below would grow
        // with every pass.
        qvDebugBatchesClear();
        ASSERT_TRUE(RunPayload(Payload{}.Text("PrimSphere").U8(5).U8(10).F(100).U8(10).F(1).U8(10).F(10).U8(10).F(c.radius)
                            .Colour(0, 255, 0, 255)));
        ASSERT_EQ(commands.sphere.batch->SubBatchesUsed(), kDebugSphereQuads);
        const qvMathMatrix* m = commands.sphere.batch->Transform(0);
        // The radius is the matrix's scale and the centre its last row: y = 1 - 0 and z = 10 - 10
        // = 0.
        EXPECT_FLOAT_EQ(m->row[0].x, c.drawn);
        EXPECT_FLOAT_EQ(m->row[3].y, 1.0f);
        EXPECT_FLOAT_EQ(m->row[3].z, 0.0f);
        EXPECT_EQ(commands.sphere.count, 1);
    }

    // 3-D text needs a camera, which the line and sphere commands above did without.
    PlaceCamera(qvMathVec{0.0f, 0.0f, 0.0f, 1.0f});
    DebugTextLines().clear();
    ASSERT_TRUE(RunPayload(Payload{}.Text("3DText").U8(3).U8(12).Text("hello").Vector(0, 0, -5).Colour(1, 2, 3, 4)));
    ASSERT_EQ(DebugTextLines().size(), 1u);
    EXPECT_EQ(DebugTextLines()[0].text, "hello");
}

TEST_F(DebugDrawTest, MalformedOrMistypedCommandsAreRefusedAndLogged) {
    ScopedLogCapture log(qvDebugGetLibrary());
    const Payload cases[] = {
        Payload{}.Text("3DLine"),                                            // no count
        Payload{}.U8('3').U8('D'),                                           // name without its zero
        Payload{}.Text("3DLine").U8(3).Vector(1, 2, 3).U8(13).F(1),          // vector cut short
        Payload{}.Text("3DLine").U8(2).Vector(1, 2, 3).U8(99),               // unknown type
        Payload{}.Text("3DLine").U8(9),                                      // past kDebugMaxArgs
        Payload{}.Text("3DText").U8(1).U8(12).U8('a'),                       // text without its zero
        Payload{}.Text("3DLine").U8(3).Vector(1, 2, 3).Vector(1, 2, 3).U8(10).F(1),  // colour given as float
        Payload{}.Text("PrimSphere").U8(2).U8(10).F(1).U8(10).F(2),          // too few
        Payload{}.Text("Cone").U8(0),                                        // not registered
    };
    for (const Payload& p : cases) {
        // Starts every case with an empty log, so an error from the case before cannot satisfy the
        // check.
        log.channel.Clear();
        EXPECT_FALSE(RunPayload(p));
        EXPECT_GT(log.channel.CountAtLevel(QV_LOG_ERROR), 0);
    }
    // Some payloads carry valid leading arguments, such as two good vectors before a wrong colour;
    // none of them may leave a partial drawing or a raised count.
    EXPECT_EQ(GetDebugDrawCommands().line.batch->SubBatchesUsed(), 0);
    EXPECT_EQ(GetDebugDrawCommands().line.count, 0);
}

TEST_F(DebugDrawTest, BatchesArePushedIntoNearEachFrameAndHoldOnlyThatFramesDrawing) {
    qvRenderScene& near = *GetRenderService().Scene(kPassNear);
    const qvRenderNodeList& frameBatches = near.listSet->lists[kRenderListFrameBatches];
    // Walks the linked list and compares addresses, so it tells whether this very batch is queued,
    // not one with equal contents.
    auto holds = [&](const qvRenderBatch* batch) {
        for (const qvRenderListNode* node = frameBatches.head; node; node = node->next) {
            if (node->item == batch) {
                return true;
            }
        }
        return false;
    };
    DebugDrawCommands& commands = GetDebugDrawCommands();
    const qvMathVec a{0.0f, 0.0f, 0.0f, 1.0f};
    qvDebugDrawLine(a, a, 0xFFFFFFFF, commands.line.batch);
    // Drawing straight into the batch bypasses the command that would count it, so the count is
    // set by hand to show further down that a new frame resets it.
    commands.line.count = 1;
    qvDebugBatchesPush();
    EXPECT_TRUE(holds(commands.line.batch));
    EXPECT_FALSE(holds(commands.sphere.batch)) << "an empty batch is not pushed";
    // The null device keeps appending to its record of draws; remembering the size limits the
    // search to this frame.
    const size_t drawsBefore = GfxNullGetState().draws.size();
    EXPECT_EQ(qvRender::DrawFrame(true), QV_RENDER_READY);
    // NEAR and the passes that share its lists draw the line: a strip of one segment each time.
    int32_t lines = 0;
    for (size_t i = drawsBefore; i < GfxNullGetState().draws.size(); ++i) {
        const GfxNullDraw& draw = GfxNullGetState().draws[i];
        // A strip of two vertices is one primitive, which picks out the debug line among the
        // frame's other draws.
        lines += draw.type == kGfxLineStrip && draw.primitives == 1u ? 1 : 0;
    }
    EXPECT_GT(lines, 0);
    EXPECT_FALSE(holds(commands.line.batch)) << "per-frame lists are emptied after the frame";

    // The next frame draws again: the old line is gone before the new one is written.
    qvDebugDrawLine(a, a, 0xFFFFFFFF, commands.line.batch);
    // One, not two: the first drawing after a frame replaces the old contents instead of adding to
    // them, and the count goes back to zero with it.
    EXPECT_EQ(commands.line.batch->SubBatchesUsed(), 1);
    EXPECT_EQ(commands.line.count, 0);
    qvDebugBatchesPush();
    EXPECT_TRUE(holds(commands.line.batch));
    qvRender::DrawFrame(true);
    // A frame that draws nothing pushes nothing.
    qvDebugBatchesPush();
    // Nothing was drawn since the last frame, so the earlier line must not linger in the batch and
    // be queued again.
    EXPECT_EQ(commands.line.batch->SubBatchesUsed(), 0);
    EXPECT_FALSE(holds(commands.line.batch));
}

}  // namespace
