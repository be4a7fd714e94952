// The route ring's debug view: the AI menu's "NavPath Details" and "NavPath Surelevation" switches, the
// line through the records in the view's colours, the box at the current record and the curvature
// circles.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "../qvRender/RenderNullFixture.h"
#include "ai/AiDebugMenu.h"
#include "ai/AiGainPages.h"
#include "ai/CAiRouteRing.h"
#include "qvDebug/qvDebugPageTable.h"
#include "qvRender/qvRenderBatch.h"
#include "qvRender/qvRenderPrimitive.h"
#include "qvSys/qvSysBytes.h"
#include "render/qvDebugDraw.h"

namespace {

// Draws a route ring into a qvRenderBatch held in plain memory and reads the sub-batches back to
// compare them with the ring's records. The fixture owns the batch and the ring, while the view is
// chosen through the global switches that GetAiDebugSwitches returns, so a test sets those before
// it calls DebugDraw. The checks rely on the order of drawing: a line for each step between
// records, then the box, then circles paired with their centre lines. The last test draws nothing
// and reaches the same switches through the items of a debug menu page.
constexpr float kRadius = 20.0f;
constexpr float kCentreX = 100.0f, kCentreZ = 50.0f;

class AiRouteRingDebugDraw : public RenderNullTest {
protected:
    void SetUp() override {
        RenderNullTest::SetUp();
        ASSERT_EQ(Start(), QV_RENDER_READY);
        // The sizes given here must match those passed to Create. The batch works inside this
        // memory, so the vector must not be resized while the batch exists.
        const uint32_t size = qvRenderBatch::GetMemorySize(256, 8192, 0, nullptr, false);
        memory.resize(size);
        ASSERT_TRUE(batch.Create(memory.data(), size, 256, 8192, 0, true, nullptr, "AiRing", false));
        // The switches are global and outlive the test, so they go back to their defaults here and
        // again in TearDown.
        GetAiDebugSwitches() = AiDebugSwitches{};
        ring.Start();
    }
    void TearDown() override {
        ring.Release();
        GetAiDebugSwitches() = AiDebugSwitches{};
        batch.Destroy();
        RenderNullTest::TearDown();
    }
    // Records 2 m apart on a counter-clockwise arc of a 20 m circle (seen from +y), at height 3.
    void Arc(int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            // Angle is arc length over radius: 2 / 20 = 0.1 rad a record, so 25 records cover 2.4
            // rad, about 48 m.
            const float a = static_cast<float>(i) * 2.0f / kRadius;
            CAiRouteRecord r;
            r.point = {kCentreX + kRadius * std::cos(a), 3.0f, kCentreZ + kRadius * std::sin(a), 1.0f};
            r.kind = kAiRouteRecordRoad;
            ring.PushPoint(r, true);
        }
    }
    // Reads the colour of the sub-batch's first vertex from stream 2, as alpha, red, green, blue
    // from the high byte down.
    uint32_t Colour(int32_t sub) const {
        uint32_t c;
        std::memcpy(&c, batch.StreamData(sub, 2), sizeof c);
        return c;
    }
    int32_t Vertices(int32_t sub) const { return static_cast<int32_t>(qvSysReadLE32(batch.Record(sub) + kPrimVertexCount)); }
    // Stream 0 holds positions as three packed floats, hence 12 bytes a vertex; the index is not
    // checked against the vertex count.
    qvMathVec Vertex(int32_t sub, int32_t i) const {
        float p[3];
        std::memcpy(p, batch.StreamData(sub, 0) + 12 * i, sizeof p);
        return {p[0], p[1], p[2], 1.0f};
    }

    // Declared before the batch so that it is destroyed after it.
    std::vector<uint8_t> memory;
    qvRenderBatch batch;
    CAiRouteRing ring;
};

TEST_F(AiRouteRingDebugDraw, TheLineAndTheCurrentRecordRaisedInTheViewsColours) {
    struct Case {
        const char* name;
        int32_t details;
        int32_t records;
        float raise;
    };
    const Case cases[] = {
        {"NOTHING", kAiNavPathNothing, 6, 1.5f},
        {"an empty ring", kAiNavPathSimple, 0, 1.5f},
        {"SIMPLE", kAiNavPathSimple, 6, 1.5f},
        {"WPT TYPE raised 4 m", kAiNavPathWaypointType, 6, 4.0f},
        {"GRADE", kAiNavPathGrade, 6, 1.5f},
        {"ROAD BENDS: the opponents' view", kAiNavPathRoadBends, 6, 1.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sub-batches are indexed from 0 below, so what the previous case drew has to go first.
        batch.Clear();
        ring.Reset(true);
        Arc(c.records);
        // Other kinds of record on a waypoint view: the second a junction record, the third an end.
        if (c.records > 3) {
            // The kinds change for every view with records, but only the waypoint view may show
            // them; the others must stay green.
            ring.Record(1).kind = kAiRouteRecordJunction;
            ring.Record(2).kind = kAiRouteRecordEnd;
        }
        ring.current = 2;
        GetAiDebugSwitches().navPathDetails = c.details;
        GetAiDebugSwitches().navPathSurelevation = c.raise;
        ring.DebugDraw(&batch);
        if (c.details == kAiNavPathNothing || c.records == 0) {
            EXPECT_EQ(batch.SubBatchesUsed(), 0);
            continue;
        }
        // Six records give 5 lines, sub-batches 0 to 4, and the box starts at 5. The indices below
        // depend on this count, so a mismatch ends the test.
        ASSERT_EQ(batch.SubBatchesUsed(), c.records - 1 + kDebugBoxQuads) << "a line a step and the box";
        for (int32_t i = 0; i + 1 < c.records; ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(Vertices(i), 2);
            const qvMathVec a = Vertex(i, 0), b = Vertex(i, 1);
            EXPECT_NEAR(a.x, ring.Record(i).point.x, 1e-3f);
            EXPECT_NEAR(b.z, ring.Record(i + 1).point.z, 1e-3f);
            EXPECT_NEAR(a.y, 3.0f + c.raise, 1e-4f);
            uint32_t expected = 0xff00ff00u;  // green: road records, no curve limit without a vehicle, level
            // A line takes the colour of the record it starts from: the junction at 1 colours the
            // line from record 1 to record 2.
            if (c.details == kAiNavPathWaypointType && i == 1) {
                expected = 0xff0000ffu;  // blue: the junction record
            } else if (c.details == kAiNavPathWaypointType && i == 2) {
                expected = 0xffff0000u;  // red: another kind
            }
            EXPECT_EQ(Colour(i), expected);
        }
        // The box of 0.2 m at the current record.
        const qvMathMatrix& box = *batch.Transform(c.records - 1);
        EXPECT_NEAR(box.row[0].x, 0.2f, 1e-6f);
        EXPECT_NEAR(box.row[3].x, ring.Record(2).point.x, 1e-3f);
        EXPECT_NEAR(box.row[3].y, 3.0f + c.raise, 1e-4f);
        EXPECT_EQ(Colour(c.records - 1), 0xff0000ffu);
    }
}

TEST_F(AiRouteRingDebugDraw, CurvatureCirclesAroundTheArcsCentre) {
    Arc(25);
    // Records near the ends lack a point 10 m away on one side and get no curvature, so the
    // expected number is counted from the ring.
    int32_t curved = 0;
    for (int32_t i = 0; i < ring.GetCount(); ++i) {
        curved += ring.Record(i).radius > 0.0f ? 1 : 0;
    }
    // With a single curved record the two views below would expect the same number of circles.
    ASSERT_GT(curved, 1);
    struct Case {
        const char* name;
        int32_t details;
        int32_t circles;
    };
    const Case cases[] = {
        {"MIN CURVATURES: the sharpest record's", kAiNavPathMinCurvatures, 1},
        {"ALL CURVATURES: every record's within 100 m", kAiNavPathAllCurvatures, curved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        batch.Clear();
        GetAiDebugSwitches().navPathDetails = c.details;
        ring.DebugDraw(&batch);
        // 25 records give 24 lines; circle k is then at first + 2k, with its line to the centre
        // right after it.
        const int32_t first = ring.GetCount() - 1 + kDebugBoxQuads;
        ASSERT_EQ(batch.SubBatchesUsed(), first + 2 * c.circles) << "a circle and a line to its centre each";
        for (int32_t k = 0; k < c.circles; ++k) {
            const int32_t circle = first + 2 * k, line = circle + 1;
            EXPECT_EQ(Colour(circle), 0xff0000ffu);
            EXPECT_EQ(Colour(line), 0xff00ffffu);
            const qvMathMatrix& at = *batch.Transform(circle);
            EXPECT_NEAR(at.row[3].x, kCentreX, 0.05f) << k;
            EXPECT_NEAR(at.row[3].z, kCentreZ, 0.05f) << k;
            const qvMathVec from = Vertex(line, 0), to = Vertex(line, 1);
            EXPECT_NEAR(std::hypot(from.x - kCentreX, from.z - kCentreZ), kRadius, 0.01f);
            EXPECT_NEAR(to.x, kCentreX, 0.05f);
            EXPECT_NEAR(to.z, kCentreZ, 0.05f);
        }
    }
    // Turning the other way puts the centres on the other side: the arc run backwards.
    CAiRouteRing back;
    back.Start();
    // The centre stays where it was in the world but is now on the other hand of the direction of
    // travel. Choosing the wrong side would put it 40 m away, twice the radius.
    for (int32_t i = ring.GetCount() - 1; i >= 0; --i) {
        back.PushPoint(ring.Record(i), true);
    }
    batch.Clear();
    GetAiDebugSwitches().navPathDetails = kAiNavPathMinCurvatures;
    back.DebugDraw(&batch);
    const int32_t circle = back.GetCount() - 1 + kDebugBoxQuads;
    ASSERT_EQ(batch.SubBatchesUsed(), circle + 2);
    EXPECT_NEAR(batch.Transform(circle)->row[3].x, kCentreX, 0.05f);
    EXPECT_NEAR(batch.Transform(circle)->row[3].z, kCentreZ, 0.05f);
    back.Release();
}

TEST_F(AiRouteRingDebugDraw, TheAiMenuPageHoldsTheNavPathSwitches) {
    AiRegisterMenuPages();
    const qvDebugMenuPage* page = qvDebugFindMenuPage(qvDebugGetPageTable(), kAiMenuName, "Debug Drawing toggles");
    ASSERT_NE(page, nullptr);
    // The page builds its items inside this buffer. There is room for five where four are
    // expected, so an extra item could show up in the count.
    alignas(16) uint8_t buffer[5 * kDebugMenuItemSlot];
    qvDebugMenuItem* items[5] = {};
    qvDebugMenu menu;
    menu.buffer = buffer;
    menu.items = items;
    menu.maxItems = 5;
    menu.bufferSize = 5 * kDebugMenuItemSlot;
    menu.count = 0;
    qvDebugMenu* handle = &menu;
    page->build(&handle);
    ASSERT_EQ(menu.count, 4);
    // Items are used by index, so the label is checked before the item's effect on the switches.
    EXPECT_STREQ(items[3]->label, "Car Status");
    items[3]->SetToMax(0, &handle);
    EXPECT_EQ(GetAiDebugSwitches().carStatus, kAiCarStatusZone);
    items[3]->Reset(0, &handle);
    EXPECT_EQ(GetAiDebugSwitches().carStatus, kAiCarStatusNothing);
    EXPECT_STREQ(items[1]->label, "NavPath Details");
    EXPECT_STREQ(items[2]->label, "NavPath Surelevation");
    EXPECT_EQ(GetAiDebugSwitches().navPathDetails, kAiNavPathNothing);
    EXPECT_FLOAT_EQ(GetAiDebugSwitches().navPathSurelevation, 1.5f);
    items[1]->SetToMax(0, &handle);
    EXPECT_EQ(GetAiDebugSwitches().navPathDetails, kAiNavPathNoJumpMaxSpeed);
    items[1]->Reset(0, &handle);
    EXPECT_EQ(GetAiDebugSwitches().navPathDetails, kAiNavPathNothing);
    // One increase is half a metre: 1.5 becomes 2.0.
    items[2]->Increase(0, &handle);
    EXPECT_FLOAT_EQ(GetAiDebugSwitches().navPathSurelevation, 2.0f);
    items[2]->SetToMin(0, &handle);
    EXPECT_FLOAT_EQ(GetAiDebugSwitches().navPathSurelevation, -1.0f);
    items[2]->Reset(0, &handle);
    EXPECT_FLOAT_EQ(GetAiDebugSwitches().navPathSurelevation, 1.5f);
    // The items live in the stack buffer, so they are destroyed by explicit destructor calls and
    // never deleted.
    for (int32_t i = 0; i < menu.count; ++i) {
        items[i]->~qvDebugMenuItem();
    }
}

}  // namespace
