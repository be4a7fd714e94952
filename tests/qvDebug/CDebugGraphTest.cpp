// Value graphs: the sample rings, the ranges, and what a draw puts into the batch and the debug text.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../qvRender/RenderNullFixture.h"
#include "DebugFixture.h"
#include "qvDebug/CDebugGraph.h"
#include "qvRender/qvRender.h"

namespace {

// Exercises CDebugGraph in two stages. The plain tests pass a null batch, feed samples and ranges,
// and read the curve fields back. The fixture tests draw on a null render device, then read
// positions and colours out of the batch streams and text pieces out of g_drawn. Xs reads a curve
// through At, oldest sample first, so a comparison does not depend on where the ring happens to
// start. The fixture has to start the device, then create the batch, then the graph, and undo this
// in reverse.
std::vector<float> Xs(const CDebugGraphCurve& curve) {
    std::vector<float> xs;
    for (int32_t n = 0; n < curve.count; ++n) {
        xs.push_back(curve.At(n).x);
    }
    return xs;
}

TEST(DebugGraphTest, ANewCurve) {
    CDebugGraph graph;
    ASSERT_TRUE(graph.Create(2, nullptr, -10, 10, 100, 2.0f));
    const CDebugGraphCurve& curve = *graph.GetCurve(1);
    EXPECT_EQ(curve.count, 0);
    EXPECT_TRUE(curve.visible);
    EXPECT_FALSE(curve.autoRange);
    EXPECT_STREQ(curve.name, "NONAME");
    EXPECT_EQ(curve.ColourARGB(), 0xFFFF00FFu);
    // With -1 here, a first draw at x 0 is already a full unit later, so an automatic range is
    // computed at once.
    EXPECT_EQ(curve.lastRangeUpdate, -1.0f);
    EXPECT_EQ(curve.rangeMin, -10.0f);
    EXPECT_EQ(curve.rangeMax, 10.0f);
    EXPECT_EQ(curve.window, 2.0f);
    EXPECT_TRUE(graph.settings.showNames && graph.settings.showRange && graph.settings.scroll);
    EXPECT_FALSE(graph.settings.sharedRange);
}

TEST(DebugGraphTest, CreateRefusesNoCurvesOrNoSlots) {
    CDebugGraph graph;
    EXPECT_FALSE(graph.Create(0, nullptr, 0, 1, 10, 1));
    EXPECT_FALSE(graph.Create(2, nullptr, 0, 1, 0, 1));
    EXPECT_EQ(graph.curveCount, 0);
    // With no curves at all the answer is null; once curves exist, an unknown index gets curve 0
    // instead.
    EXPECT_EQ(graph.GetCurve(0), nullptr);
    graph.AddPoint(0, 1, 1);  // ignored, no crash
}

TEST(DebugGraphTest, SamplesKeepTheLatestCapacityMinusOne) {
    struct Case {
        const char* name;
        int32_t capacity;
        std::vector<float> fed;
        std::vector<float> held;
    };
    // A ring of N slots holds N - 1 samples: 4 slots fed 0 to 5 keep 3, 4, 5. In the third case 3
    // is below the newest x, 4, and is dropped. One slot leaves room for 0 samples, yet Create
    // accepts it.
    const Case cases[] = {
        {"ring of 4 fed 0..5", 4, {0, 1, 2, 3, 4, 5}, {3, 4, 5}},
        {"below capacity", 4, {0, 1}, {0, 1}},
        {"x going backwards is dropped", 4, {0, 4, 3}, {0, 4}},
        {"equal x is kept", 4, {1, 1}, {1, 1}},
        {"a ring of 1 holds nothing", 1, {0, 1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDebugGraph graph;
        ASSERT_TRUE(graph.Create(1, nullptr, 0, 1, c.capacity, 1));
        for (float x : c.fed) {
            graph.AddPoint(0, x, x * 10);
        }
        EXPECT_EQ(Xs(*graph.GetCurve(0)), c.held);
    }
}

TEST(DebugGraphTest, FrozenGraphsAndUnknownCurvesIgnoreSamples) {
    CDebugGraph graph;
    ASSERT_TRUE(graph.Create(2, nullptr, 0, 1, 8, 1));
    // Valid indices are 0 and 1. AddPoint drops a sample for 2 or -1 and does not redirect it to
    // curve 0 as GetCurve does.
    graph.AddPoint(2, 0, 0);
    graph.AddPoint(-1, 0, 0);
    graph.frozen = true;
    graph.AddPoint(0, 0, 0);
    EXPECT_EQ(graph.curves[0].count + graph.curves[1].count, 0);
    EXPECT_EQ(graph.GetCurve(7), &graph.curves[0]);
    graph.frozen = false;
    graph.AddPoint(1, 0, 0);
    // Makes 1 the newest x, so the later sample at 0 is accepted only if Reset also forgets the
    // old samples.
    graph.AddPoint(1, 1, 0);
    graph.Reset();
    EXPECT_EQ(graph.curves[1].count, 0);
    graph.AddPoint(1, 0, 0);  // after a reset x may start again
    EXPECT_EQ(graph.curves[1].count, 1);
}

TEST(DebugGraphTest, RangesAreNeverNarrowerThanATenth) {
    CDebugGraph graph;
    ASSERT_TRUE(graph.Create(3, nullptr, 0, 1, 16, 1));
    graph.SetAutoRange(true);
    // Nothing is drawn here, so the ranges below come from AddPoint itself. Curve 0 is flat at 2
    // and its maximum is pushed to 2.1; curve 1 runs from -3 to 1 and is wide enough to stay as it
    // is.
    for (int i = 0; i < 5; ++i) {
        graph.AddPoint(0, static_cast<float>(i), 2.0f);
        graph.AddPoint(1, static_cast<float>(i), static_cast<float>(i) - 3.0f);
    }
    EXPECT_FLOAT_EQ(graph.curves[0].rangeMin, 2.0f);
    EXPECT_FLOAT_EQ(graph.curves[0].rangeMax, 2.1f);
    EXPECT_FLOAT_EQ(graph.curves[1].rangeMin, -3.0f);
    EXPECT_FLOAT_EQ(graph.curves[1].rangeMax, 1.0f);
    // An explicit range switches automatic ranging off for that curve.
    graph.SetRange(2, 5, 5);
    EXPECT_FALSE(graph.curves[2].autoRange);
    EXPECT_FLOAT_EQ(graph.curves[2].rangeMin, 5.0f);
    EXPECT_FLOAT_EQ(graph.curves[2].rangeMax, 5.1f);
    // A reversed range keeps its minimum, and the maximum becomes minimum + 0.1.
    graph.SetRange(2, 5, 4);
    EXPECT_FLOAT_EQ(graph.curves[2].rangeMax, 5.1f);
}

TEST(DebugGraphTest, SharedRangeSpansTheVisibleCurves) {
    CDebugGraph graph;
    ASSERT_TRUE(graph.Create(3, nullptr, 0, 1, 16, 1));
    graph.SetRange(0, -2, 1);
    graph.SetRange(1, 0, 7);
    graph.SetRange(2, -50, 50);
    graph.curves[2].visible = false;
    // Set after SetRange, which would clear it again, so that SetSharedRange has a flag to clear.
    graph.curves[0].autoRange = true;
    graph.SetSharedRange(true);
    // The lowest visible minimum is -2 and the highest visible maximum 7. Hidden curve 2 adds
    // nothing with its -50 to 50, but it still receives the shared range.
    for (const CDebugGraphCurve& curve : {graph.curves[0], graph.curves[1], graph.curves[2]}) {
        EXPECT_FLOAT_EQ(curve.rangeMin, -2.0f);
        EXPECT_FLOAT_EQ(curve.rangeMax, 7.0f);
        EXPECT_FALSE(curve.autoRange);
    }
    graph.curves[0].visible = false;
    graph.curves[1].visible = false;
    graph.SetSharedRange(true);  // no visible curve: 0 to 1
    EXPECT_FLOAT_EQ(graph.curves[0].rangeMin, 0.0f);
    EXPECT_FLOAT_EQ(graph.curves[0].rangeMax, 1.0f);
}

TEST(DebugGraphTest, NamesAreCutAt31Characters) {
    CDebugGraph graph;
    ASSERT_TRUE(graph.Create(1, nullptr, 0, 1, 4, 1));
    const std::string longName(40, 'n');
    graph.SetName(0, longName.c_str());
    // std::string reads up to the terminator, so the name must also end right after its 31st
    // character.
    EXPECT_EQ(std::string(graph.curves[0].name), longName.substr(0, 31));
}

// Drawing into a batch on the null device, with the text through a debug library of the test's own.
class DebugGraphDrawTest : public RenderNullTest {
protected:
    void SetUp() override {
        RenderNullTest::SetUp();
        ASSERT_EQ(Start(), QV_RENDER_READY);
        // GetMemorySize and Create get the same figures, so the block matches what the batch lays
        // out in it. The vector must not be resized while the batch uses it.
        const uint32_t size = qvRenderBatch::GetMemorySize(8, 64, 64, nullptr, false);
        memory.resize(size);
        ASSERT_TRUE(batch.Create(memory.data(), size, 8, 64, 64, true, nullptr, "graph", false));
        g_drawn.clear();
        // This library does not go through Initialise, so its callbacks and line height are set by
        // hand.
        text.textCallback = &qvDebugFormatText;
        text.drawTextCallback = &RecordPiece;
        text.lineHeight = 12;
        ASSERT_TRUE(graph.Create(1, &batch, -1, 1, 16, 2.0f));
        graph.text = &text;
        graph.screenWidth = 640;
        graph.screenHeight = 480;
    }
    void TearDown() override {
        graph.Release();
        batch.Destroy();
        RenderNullTest::TearDown();
    }

    // Stream 0 holds three floats, 12 bytes, per vertex; z is dropped. A null stream gives an
    // empty list, which ExpectPoints reports as a size mismatch.
    std::vector<CDebugGraphPoint> Positions(int32_t subBatch, int32_t count) const {
        std::vector<CDebugGraphPoint> points;
        const uint8_t* data = batch.StreamData(subBatch, 0);
        for (int32_t i = 0; data && i < count; ++i) {
            float xyz[3];
            memcpy(xyz, data + 12 * i, sizeof xyz);
            points.push_back({xyz[0], xyz[1]});
        }
        return points;
    }
    // Reads the first vertex's colour from stream 2. The sub-batch must exist, so callers assert
    // SubBatchesUsed first.
    uint32_t Colour(int32_t subBatch) const {
        uint32_t colour = 0;
        memcpy(&colour, batch.StreamData(subBatch, 2), sizeof colour);
        return colour;
    }

    std::vector<uint8_t> memory;
    qvRenderBatch batch;
    qvDebug text;
    CDebugGraph graph;
};

void ExpectPoints(const std::vector<CDebugGraphPoint>& got, const std::vector<CDebugGraphPoint>& want) {
    // Stops this helper before the loop could index past the shorter list.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(got[i].x, want[i].x);
        EXPECT_FLOAT_EQ(got[i].y, want[i].y);
    }
}

TEST_F(DebugGraphDrawTest, FrameZeroLineAndTheSamplesInTheWindowScaledIntoTheRect) {
    graph.SetRect(0.5f, 0.0f, 1.0f, 0.5f);
    graph.curves[0].colour[0] = 0x10;  // red, green, blue, alpha
    graph.curves[0].colour[1] = 0x20;
    graph.curves[0].colour[2] = 0x30;
    graph.curves[0].colour[3] = 0xFE;
    for (float x : {0.0f, 1.0f, 2.0f, 3.0f, 4.0f}) {
        graph.AddPoint(0, x, x / 2 - 1.5f);  // -1.5 .. 0.5; the window keeps x 2..4
    }
    graph.Draw(4.0f);
    // Sub-batch 0 is the frame, 1 the zero line and 2 the curve.
    ASSERT_EQ(batch.SubBatchesUsed(), 3);
    ExpectPoints(Positions(0, 4), {{0.5f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.5f}, {0.5f, 0.5f}});
    ExpectPoints(Positions(1, 2), {{0.5f, 0.25f}, {1.0f, 0.25f}});  // y 0 halfway up [-1, 1]
    // 0xFE is 254, and half of that is 127, or 0x7F.
    EXPECT_EQ(Colour(1), 0x7F102030u);                               // half the alpha
    // y -0.5, 0, 0.5 at x 2, 3, 4: x across the window [2, 4], y up from the bottom (0.5) to the top (0).
    ExpectPoints(Positions(2, 3), {{0.5f, 0.375f}, {0.75f, 0.25f}, {1.0f, 0.125f}});
    EXPECT_EQ(Colour(2), 0xFE102030u);
}

// In the range 1 to 3, y 0 is held to the bottom edge (1.0) and y 5 to the top (0.0). Zero lies
// outside the range, so no line is drawn for it and the curve moves up to sub-batch 1.
TEST_F(DebugGraphDrawTest, SamplesOutsideTheRangeAreHeldToTheEdgesAndNoZeroLineOutsideIt) {
    graph.SetRange(0, 1, 3);
    graph.SetScroll(false);
    graph.AddPoint(0, 0, 0);
    graph.AddPoint(0, 1, 5);
    graph.Draw(2.0f);  // window from the oldest sample (0) to now (2)
    ASSERT_EQ(batch.SubBatchesUsed(), 2);
    ExpectPoints(Positions(1, 2), {{0.0f, 1.0f}, {0.5f, 0.0f}});
}

TEST_F(DebugGraphDrawTest, AutoRangeIsRecomputedAtMostOncePerUnitOfX) {
    graph.AddPoint(0, 0, 5);
    // Set after the sample went in, so the first draw is what computes the range.
    graph.curves[0].autoRange = true;
    graph.Draw(0.0f);
    EXPECT_FLOAT_EQ(graph.curves[0].rangeMin, 5.0f);
    // A marker value: it survives the draw at 0.5, half a unit after the last update, and is
    // replaced at 1.0.
    graph.curves[0].rangeMin = -100;
    graph.Draw(0.5f);
    EXPECT_FLOAT_EQ(graph.curves[0].rangeMin, -100.0f);
    graph.Draw(1.0f);
    EXPECT_FLOAT_EQ(graph.curves[0].rangeMin, 5.0f);
    EXPECT_FLOAT_EQ(graph.curves[0].lastRangeUpdate, 1.0f);
}

TEST_F(DebugGraphDrawTest, NamesAndRangeLabelsInTheCurvesNearestDebugColour) {
    // Replaces the single curve from SetUp. The text library and screen size must survive, as they
    // are not set again.
    ASSERT_TRUE(graph.Create(2, &batch, -1, 1, 16, 2.0f));
    graph.SetName(0, "speed");
    graph.SetName(1, "rpm");
    graph.curves[1].colour[0] = 0;  // green
    graph.curves[1].colour[2] = 0;
    graph.curves[1].colour[1] = 250;
    graph.SetRange(1, 0, 2.5f);
    graph.SetRect(0.25f, 0.5f, 1.0f, 1.0f);
    text.colourIndex = QV_DEBUG_YELLOW;
    graph.Draw(0.0f);
    struct Piece {
        int32_t x, y;
        uint32_t colour;
        const char* text;
    };
    const uint32_t purple = qvDebugGetColour(QV_DEBUG_PURPLE);
    const uint32_t green = qvDebugGetColour(QV_DEBUG_GREEN);
    // The rect starts at 0.25 * 640 = 160 and 0.5 * 480 = 240 and ends at y 480. Names share the
    // top row. Maxima step down from it by the line height of 12 (252, 264), and minima step up
    // from the bottom (468, 456).
    const Piece expected[] = {
        {160 + 5 * 14, 240, purple, "speed"},
        {160 + 5 * 14 + 6 * 14, 240, green, "rpm"},
        {160, 252, purple, "1.00"},
        {160, 468, purple, "-1.00"},
        {160, 264, green, "2.50"},
        {160, 456, green, "0.00"},
    };
    ASSERT_EQ(g_drawn.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(g_drawn[i].text, expected[i].text);
        EXPECT_EQ(g_drawn[i].x, expected[i].x);
        EXPECT_EQ(g_drawn[i].y, expected[i].y);
        EXPECT_EQ(g_drawn[i].colour, expected[i].colour);
    }
    EXPECT_EQ(text.colourIndex, QV_DEBUG_YELLOW);
}

}  // namespace
