// The challenge editor's managers: the preview's background and framing, the cursor's edge bands and
// scroll request, the progress clips, the route ribbon's limits, distances and view, and the
// checkpoint helpers.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "../qvFlash/FlashTestHost.h"
#include "flash/GMECheckpoints.h"
#include "flash/GMECursor.h"
#include "flash/GMEFlshI.h"
#include "flash/GMEPreview.h"
#include "flash/TracRoad.h"
#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRenderHash.h"

namespace {

// Runs the editor's managers against the one editor state behind GM_GME::State() and reads the
// results from their public fields. That state outlives a test, so the fixture empties it before
// and after each of its tests. The preview, the cursor and the progress clips are stepped through
// Update, Follow or Show, and what they send to a movie is read back as a movie variable or a
// clip's frame. The route ribbon gets its points directly or plans them from the checkpoints in
// the shared state.
class GMEManagersTest : public FlashTest {
protected:
    void SetUp() override {
        FlashTest::SetUp();
        GM_GME::State().Reset();
    }
    // The editor state is emptied while the base fixture is still up, the reverse of the order in
    // SetUp.
    void TearDown() override {
        GM_GME::State().Reset();
        FlashTest::TearDown();
    }
};

TEST_F(GMEManagersTest, ThePreviewReadsItsBackgroundOnceItHoldsMoreThanFiveCharacters) {
    qvFlashHandle movie = Load(std::string(kMovieHead) + "frame\n");
    ASSERT_NE(movie, nullptr);
    Preview preview;
    EXPECT_EQ(Preview::Instance(), &preview);
    EXPECT_STREQ(preview.GetName(), "Preview");
    preview.movie = movie;
    qvFlashSetVariableString(movie, "/:ViewportBG", "9 9 9");  // 5 characters: read again next frame
    preview.Update(0.0f, 0.0f);
    EXPECT_FALSE(preview.backgroundRead);
    // Seven characters are enough for the text to be parsed as red, green and blue. The text has
    // no fourth number, so the 255 in background[3] is filled in by the preview.
    qvFlashSetVariableString(movie, "/:ViewportBG", "0 0 255");
    preview.Update(0.0f, 0.0f);
    ASSERT_TRUE(preview.backgroundRead);
    EXPECT_EQ(preview.background[0], 0);
    EXPECT_EQ(preview.background[1], 0);
    EXPECT_EQ(preview.background[2], 255);
    EXPECT_EQ(preview.background[3], 255);
    // A second reading would turn the blue component from 255 to 0, so the unchanged 255 shows
    // that backgroundRead stops later updates from looking at the variable.
    qvFlashSetVariableString(movie, "/:ViewportBG", "255 0 0");
    preview.Update(0.0f, 0.0f);
    EXPECT_EQ(preview.background[2], 255);  // read once
}

TEST_F(GMEManagersTest, ThePreviewNamesFramesAndTurnsItsObject) {
    qvFlashHandle movie = Load(std::string(kMovieHead) + "frame\n");
    Preview preview;
    preview.movie = movie;
    // A sphere of radius 2 around (10, 2, -4). Its diameter of 4 gives a framing distance of 4 x
    // 1.3 = 5.2, and the view centre lies 0.2 x 2 = 0.4 below the sphere's centre, at y 1.6.
    const GMEPreviewObject gate{"Gate", {10.0f, 2.0f, -4.0f, 1.0f}, 2.0f};
    // The preview keeps the address it is given, as the comparison with &gate shows, so the object
    // must live for as long as it is the current one.
    preview.SetObject(&gate);
    EXPECT_EQ(Var(movie, "/:PointType"), "Gate");
    preview.Update(0.5f, 0.0f);
    EXPECT_EQ(preview.current, &gate);
    EXPECT_FLOAT_EQ(preview.distance, 5.2f);         // 1.3 x the diameter
    EXPECT_FLOAT_EQ(preview.viewCentre.y, 2.0f - 0.4f);  // 0.2 r down
    // SetObject leaves the framing to the next update, which clears the flag once distance and
    // view centre are set.
    EXPECT_FALSE(preview.reframe);
    // The turn runs at half a circle a second, so 0.5 s gives a quarter turn, about 1.571 radians.
    EXPECT_FLOAT_EQ(preview.angle, 0.5f * 3.1415927f);
    preview.SetObject(nullptr);
    EXPECT_EQ(Var(movie, "/:PointType"), "");
    EXPECT_EQ(preview.current, nullptr);
}

// The editor offers its sample catalogue on entering (once); the preview follows the selected entry:
// it names it in "/:PointType" and takes it as its object, and an empty selection clears both. Without
// a world the model's sphere stays unread and nothing is drawn.
TEST_F(GMEManagersTest, ThePreviewShowsTheEditorsSelectedPlaceableObject) {
    GMEEditorState& editor = GM_GME::State();
    {
        // The mode ends with this block while the catalogue stays, because it is held in the
        // shared editor state and not in the mode.
        GM_GME mode;
        mode.Enter();
        mode.Enter();
    }
    ASSERT_EQ(editor.placeables.size(), 1u) << "the sample catalogue is offered once";
    EXPECT_STREQ(editor.placeables[0].name, kGMESampleGateModel);
    EXPECT_EQ(editor.placeables[0].modelKey, qvRenderHashName(kGMESampleGateModel));
    EXPECT_EQ(editor.selectedPlaceable, 0);
    // The new entry gets index 1 and the selection stays at 0, so the first update below must
    // still show the sample gate.
    editor.AddPlaceable("TREE");

    qvFlashHandle movie = Load(std::string(kMovieHead) + "frame\n");
    ASSERT_NE(movie, nullptr);
    Preview preview;
    preview.movie = movie;
    preview.Update(0.1f, 0.0f);
    ASSERT_NE(preview.current, nullptr);
    EXPECT_STREQ(preview.current->name, kGMESampleGateModel);
    EXPECT_EQ(preview.current->model, qvRenderHashName(kGMESampleGateModel));
    EXPECT_EQ(Var(movie, "/:PointType"), kGMESampleGateModel);
    preview.Draw();
    EXPECT_FALSE(preview.ViewIsSetUp());
    EXPECT_EQ(preview.DrawnInstance(), nullptr);

    editor.selectedPlaceable = 1;
    preview.Update(0.1f, 0.0f);
    ASSERT_NE(preview.current, nullptr);
    EXPECT_STREQ(preview.current->name, "TREE");
    EXPECT_EQ(Var(movie, "/:PointType"), "TREE");
    // The catalogue has two entries, so 7 is out of range and is treated as an empty selection
    // instead of being used as an index.
    editor.selectedPlaceable = 7;  // past the catalogue: none
    preview.Update(0.1f, 0.0f);
    EXPECT_EQ(preview.current, nullptr);
    EXPECT_EQ(Var(movie, "/:PointType"), "");
    const GMEPreviewObject gate{"Gate", {0.0f, 1.0f, 0.0f, 1.0f}, 2.0f};
    preview.SetObject(&gate);
    // The selection is still 7, which the update before has already dealt with. The preview acts
    // on a change of selection only, otherwise this update would clear the gate again.
    preview.Update(0.1f, 0.0f);
    EXPECT_EQ(preview.current, &gate) << "an unchanged selection leaves an object set by hand";
}

// The model turns about the vertical axis through its sphere's centre, which stays in place; the eye
// stands the framing distance in front of the view centre.
TEST_F(GMEManagersTest, ThePreviewTurnsTheModelAboutItsCentre) {
    Preview preview;
    const GMEPreviewObject gate{"Gate", {3.0f, 1.0f, -2.0f, 1.0f}, 2.0f};
    preview.SetObject(&gate);
    preview.Update(0.5f, 0.0f);  // a quarter turn
    const qvMathMatrix m = preview.TurnMatrix();
    const qvMathVec centre = qvMathMat44TransformPoint(gate.centre, m);
    EXPECT_NEAR(centre.x, 3.0f, 1e-5f);
    EXPECT_NEAR(centre.y, 1.0f, 1e-5f);
    EXPECT_NEAR(centre.z, -2.0f, 1e-5f);
    // A point one unit along +x from the sphere's centre, so its path shows the turn itself, while
    // the centre alone would also stay in place under a matrix that does nothing.
    const qvMathVec side = qvMathMat44TransformPoint(qvMathVec{4.0f, 1.0f, -2.0f, 1.0f}, m);
    // The distance from the vertical axis must stay 1, which rules out any scaling in the matrix.
    // The next check takes the absolute value, so the test leaves open which way round the model
    // turns.
    EXPECT_NEAR(std::hypot(side.x - 3.0f, side.z + 2.0f), 1.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(side.z + 2.0f), 1.0f, 1e-5f) << "a quarter turn takes +x to the z axis";
    EXPECT_NEAR(side.y, 1.0f, 1e-5f);
    // With radius 2 the eye is at (3, 0.6, 3.2): straight in front of the lowered view centre
    // along +z, by the distance of 5.2. It does not move with the angle; only the model turns.
    const qvMathVec eye = preview.Eye();
    EXPECT_FLOAT_EQ(eye.x, 3.0f);
    EXPECT_FLOAT_EQ(eye.y, 1.0f - 0.4f);
    EXPECT_FLOAT_EQ(eye.z, -2.0f + 5.2f);
    // Eight updates add 4 s, or two whole turns, to the quarter turn already made. Without
    // wrapping the angle would reach about 14.1 radians.
    for (int32_t i = 0; i < 8; ++i) {
        preview.Update(0.5f, 0.0f);
    }
    EXPECT_GE(preview.angle, 0.0f);
    EXPECT_LT(preview.angle, 6.2831853f) << "the angle stays within one turn";
}

TEST_F(GMEManagersTest, TheCursorEntersAnEdgeNearerThanItLeavesIt) {
    GMEEditorState& editor = GM_GME::State();
    Cursor cursor;
    struct Step {
        float x, y;
        bool scrolling;
    };
    // The order of the steps matters, as each starts from the scrolling state left by the one
    // before. That is why 0.07 appears twice with different results: it is too far in to start
    // scrolling but not far enough to stop it. The two distances keep a cursor resting near the
    // limit from switching the scrolling on and off. On the far sides the distance is taken from
    // 1, so 0.96 counts as 0.04.
    const Step steps[] = {
        {0.07f, 0.5f, false},  // 0.07 from the left edge starts nothing
        {0.04f, 0.5f, true},   // inside 0.05: scrolling starts
        {0.07f, 0.5f, true},   // kept until 0.1
        {0.11f, 0.5f, false},
        {0.5f, 0.96f, true},   // the bottom edge
        {0.5f, 0.5f, false},
        {0.96f, 0.5f, true},   // the right edge
    };
    for (const Step& s : steps) {
        cursor.Follow(s.x, s.y, editor);
        EXPECT_EQ(cursor.scrolling, s.scrolling) << s.x << "," << s.y;
        EXPECT_EQ(editor.scrollRequest, s.scrolling) << s.x << "," << s.y;
    }
    // Back to the middle first, so that the scrolling seen below comes from entering the band anew
    // and is not left over from the last step.
    cursor.Follow(0.5f, 0.5f, editor);
    editor.scrollAllowed = false;
    cursor.Follow(0.01f, 0.5f, editor);
    // The cursor's own flag follows the edge band alone. The editor's permission is applied only
    // to the request, so the two flags may differ.
    EXPECT_TRUE(cursor.scrolling);
    EXPECT_FALSE(editor.scrollRequest);  // the editor does not allow it
}

TEST_F(GMEManagersTest, TheCursorCarriesTheObjectsOfATwoObjectTool) {
    GMEEditorState& editor = GM_GME::State();
    GMEPlacedObject* a = editor.Add(1, 0);
    GMEPlacedObject* b = editor.Add(1, 0);
    editor.toolObjects[0] = a;
    editor.toolObjects[1] = b;
    // Row 3 of a matrix holds the position, with 1 as its fourth component.
    editor.cursorMatrix.row[3] = {5.0f, 1.0f, 7.0f, 1.0f};
    Cursor cursor;
    // A tool of another kind leaves the objects where they are, even though both pointers in
    // toolObjects are set.
    editor.toolKind = 2;
    cursor.Follow(0.5f, 0.5f, editor);
    EXPECT_EQ(a->matrix.row[3].x, 0.0f);
    editor.toolKind = kGMEToolPlacesTwo;
    // Now both objects take the cursor's position. One coordinate of each is checked: x 5 on the
    // first and z 7 on the second.
    cursor.Follow(0.5f, 0.5f, editor);
    EXPECT_EQ(a->matrix.row[3].x, 5.0f);
    EXPECT_EQ(b->matrix.row[3].z, 7.0f);
}

TEST_F(GMEManagersTest, TheProgressClipsFollowTheRouteTheScrollAndTheGhost) {
    std::string frames;
    // Eleven frames make ten steps, so a value from 0 to 1 maps onto frames 1 to 11.
    for (int i = 0; i < 11; ++i) {
        frames += " frame\n";
    }
    // One sprite is placed three times under different names, so each clip keeps its own frame.
    qvFlashHandle movie = Load(std::string(kMovieHead) + "sprite 1\n" + frames + "end\n" +
                               "place 1 1 name=curseur\nplace 2 1 name=deroul\nplace 3 1 name=curseur_ghost\nframe\n");
    ASSERT_NE(movie, nullptr);
    GMEEditorState& editor = GM_GME::State();
    editor.progressShown = true;
    // The route's clip runs backwards: (1 - 0.3) x 10 + 1 = frame 8. The ghost's clip runs
    // forwards, so its 0.9 gives 0.9 x 10 + 1 = frame 10 once it is shown.
    editor.progress = 0.3f;
    editor.scrollValue = 0.5f;
    editor.ghostPosition = 0.9f;
    GMEFlshI info;
    info.movie = movie;
    info.Show(editor);
    qvFlashAdvance(movie, 0, false, false);  // the clips reach their frames at the next advance
    EXPECT_EQ(CurrentFrame(movie, "/curseur"), 8);  // 1 - 0.3 of ten steps, frames from 1
    EXPECT_EQ(CurrentFrame(movie, "/deroul"), 6);
    EXPECT_EQ(CurrentFrame(movie, "/curseur_ghost"), 1);  // no ghost shown
    // Both flags are raised together, so this test does not tell them apart. With both down the
    // clip stayed on frame 1 although a ghost position was set.
    editor.ghostActive = editor.ghostShown = true;
    info.Show(editor);
    qvFlashAdvance(movie, 0, false, false);
    EXPECT_EQ(CurrentFrame(movie, "/curseur_ghost"), 10);
}

// Builds n points one unit apart along x, from x 0 to n - 1, all at the given z and with 1 as
// fourth component, as positions need.
std::vector<qvMathVec> Line(int32_t n, float z = 0.0f) {
    std::vector<qvMathVec> points;
    for (int32_t i = 0; i < n; ++i) {
        points.push_back({static_cast<float>(i), 0.0f, z, 1.0f});
    }
    return points;
}

// The point limit is exclusive: a segment with kTracRoadMaxPoints points is skipped whole, not cut
// short, and one point fewer is drawn. A single point has no direction to lay a ribbon along.
// DrawRibbon returns the number of strips it made, and each point gives two vertices.
TEST(TracRoadTest, SegmentsOfOneOrFourHundredPointsAreNotDrawn) {
    TracRoad road;
    const std::vector<qvMathVec> one = Line(1), many = Line(kTracRoadMaxPoints), most = Line(kTracRoadMaxPoints - 1);
    road.SetSegment(0, one.data(), 1);
    road.SetSegment(1, many.data(), kTracRoadMaxPoints);
    EXPECT_EQ(road.DrawRibbon(2.0f, nullptr, nullptr), 0);
    road.SetSegment(2, most.data(), kTracRoadMaxPoints - 1);
    EXPECT_EQ(road.DrawRibbon(2.0f, nullptr, nullptr), 1);
    EXPECT_EQ(road.vertices.size(), 2u * (kTracRoadMaxPoints - 1));
    // Half the width on each side of a line along x, from the given start to the given end.
    const qvMathVec start{-3.0f, 0.0f, 0.0f, 1.0f};
    // Segment 2 is the only one drawn, so the first two vertices are its beginning. With a start
    // given the ribbon begins at x -3 instead of at the segment's own x 0, and its two edges lie
    // the full width of 2 apart in z.
    road.DrawRibbon(2.0f, &start, nullptr);
    EXPECT_FLOAT_EQ(road.vertices[0].x, -3.0f);
    EXPECT_FLOAT_EQ(std::fabs(road.vertices[0].z - road.vertices[1].z), 2.0f);
}

TEST(TracRoadTest, AFrameStopsAtItsVertexOrStripLimit) {
    TracRoad road;
    // Seven strips take 7 x 600 = 4200 vertices and an eighth would make 4800, so drawing stops
    // there although 101 segments are set.
    const std::vector<qvMathVec> big = Line(300);  // 600 vertices a strip: 7 fit in 4500
    for (int32_t i = 0; i < kTracRoadSegments; ++i) {
        road.SetSegment(i, big.data(), 300);
    }
    EXPECT_EQ(road.DrawRibbon(1.0f, nullptr, nullptr), 7);
    EXPECT_LE(road.vertices.size(), static_cast<size_t>(kTracRoadMaxVertices));
    // Setting a segment again replaces its points, so the same road can be reused. Now 101 x 4 =
    // 404 vertices stay far below the limit and every segment is drawn.
    const std::vector<qvMathVec> small = Line(2);  // 4 vertices: the 101 segments fit, under 550 strips
    for (int32_t i = 0; i < kTracRoadSegments; ++i) {
        road.SetSegment(i, small.data(), 2);
    }
    EXPECT_EQ(road.DrawRibbon(1.0f, nullptr, nullptr), kTracRoadSegments);
}

TEST(TracRoadTest, DistancesUnitsAndTheViewRectangle) {
    char text[32];
    // The distance is given in kilometres. Unit 0 prints it as it is and unit 1 converts it to
    // miles, 10 x 0.621 = 6.2; the label is passed in separately and has to match the unit.
    TracRoad::FormatDistance(text, sizeof text, 10.0f, 0, "km");
    EXPECT_STREQ(text, "10.0 km");
    TracRoad::FormatDistance(text, sizeof text, 10.0f, 1, "mi");
    EXPECT_STREQ(text, "6.2 mi");
    TracRoad road;
    // Without any segment there is no rectangle, so even the origin is out of view.
    EXPECT_FALSE(road.IsInView(0.0f, 0.0f));
    // The two lines span x 0 to 4 and z -1 to 2 together. The view is tested against this common
    // rectangle: (4.1, 0) misses it in x and (1, 2.1) in z.
    const std::vector<qvMathVec> a = Line(5, 2.0f), b = Line(3, -1.0f);
    road.SetSegment(0, a.data(), 5);
    road.SetSegment(1, b.data(), 3);
    EXPECT_TRUE(road.IsInView(4.0f, 2.0f));  // bounds included
    EXPECT_TRUE(road.IsInView(0.0f, -1.0f));
    EXPECT_FALSE(road.IsInView(4.1f, 0.0f));
    EXPECT_FALSE(road.IsInView(1.0f, 2.1f));
}

// The running editor's route follows its checkpoints in number order, planned again only when they move.
TEST_F(GMEManagersTest, TheRouteIsPlannedAgainWhenTheCheckpointsChange) {
    // Static, so that the planner below can use it without a capture. It therefore outlives the
    // test body and is cleared first, for the case that the test is repeated in one process.
    static std::vector<std::pair<float, float>> planned;  // the x of each planned segment's ends
    planned.clear();
    TracRoad road;
    // Records what it is asked for and answers with the bare ends, two points, the fewest that
    // make a drawable segment.
    road.planner = [](const qvMathVec& from, const qvMathVec& to, std::vector<qvMathVec>& points) {
        planned.emplace_back(from.x, to.x);
        points = {from, to};
        return true;
    };
    GMEEditorState& editor = GM_GME::State();
    // The checkpoints are added in the order 3, 1, 2, with an object of another type between them,
    // so the planned order can only come from their numbers and types.
    editor.Add(kGMECheckpointCode, 3)->matrix.row[3] = {30.0f, 0.0f, 0.0f, 1.0f};
    editor.Add(0x53544152u, 9)->matrix.row[3] = {99.0f, 0.0f, 0.0f, 1.0f};  // not a checkpoint
    editor.Add(kGMECheckpointCode, 1)->matrix.row[3] = {10.0f, 0.0f, 0.0f, 1.0f};
    GMEPlacedObject* second = editor.Add(kGMECheckpointCode, 2);
    second->matrix.row[3] = {20.0f, 0.0f, 0.0f, 1.0f};
    road.Update(0.1f, 0.0f);
    EXPECT_EQ(planned, (std::vector<std::pair<float, float>>{{10.0f, 20.0f}, {20.0f, 30.0f}}));
    EXPECT_EQ(road.SegmentPoints(0), 2);
    EXPECT_EQ(road.SegmentPoints(1), 2);
    road.Update(0.1f, 0.1f);
    EXPECT_EQ(planned.size(), 2u) << "unchanged checkpoints are not planned again";
    EXPECT_EQ(road.SegmentPoints(1), 2) << "and keep their segments";
    // Checkpoint 2 is an end of both segments, so moving it has both planned again and the record
    // grows from two entries to four.
    second->matrix.row[3].x = 25.0f;
    road.Update(0.1f, 0.2f);
    ASSERT_EQ(planned.size(), 4u);
    EXPECT_EQ(planned[2], std::make_pair(10.0f, 25.0f));
    road.Draw();
    EXPECT_EQ(road.strips.size(), 2u);
    // Leaving drops the batch in the scene and the planned segments, so no old route is left
    // behind.
    road.Leave();
    EXPECT_EQ(road.SceneBatch(), nullptr);
    EXPECT_EQ(road.SegmentPoints(0), 0);
    editor.Reset();
}

TEST_F(GMEManagersTest, CheckpointsTurnHalfCarryTheirMarkerAndFaceTheirWay) {
    GMEEditorState& editor = GM_GME::State();
    GMEPlacedObject* first = editor.Add(kGMECheckpointCode, 1);
    GMEPlacedObject* second = editor.Add(kGMECheckpointCode, 2);
    GMEPlacedObject* marker = editor.Add(1, 0);
    second->marker = marker;
    // Checkpoint 1 stays at the origin, so the way from 1 to 2 runs along +z.
    second->matrix.row[3] = {0.0f, 0.0f, 10.0f, 1.0f};
    editor.currentNumber = 2;
    EXPECT_EQ(CurrentCheckpoint(editor), second);
    EXPECT_EQ(PreviousCheckpoint(editor, *second), first);
    EXPECT_EQ(PreviousCheckpoint(editor, *first), nullptr);
    EXPECT_EQ(FindCheckpoint(editor, 3), nullptr);

    // The half turn keeps the position and reverses the axes across the vertical.
    GMEPlacedObject turned = *first;
    turned.matrix.row[3] = {1.0f, 2.0f, 3.0f, 1.0f};
    TurnCheckpointHalf(turned);
    EXPECT_NEAR(turned.matrix.row[2].z, -1.0f, 1e-6f);
    EXPECT_NEAR(turned.matrix.row[0].x, -1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(turned.matrix.row[3].z, 3.0f);

    // Facing +z (forward axis -z), reached along +z from checkpoint 1: already right.
    second->matrix.row[2] = {0.0f, 0.0f, -1.0f, 0.0f};
    second->matrix.row[0] = {-1.0f, 0.0f, 0.0f, 0.0f};
    EXPECT_FALSE(OrientCheckpoint(editor, *second, qvMathVecZero));
    // Facing -z: turned half, its marker 5 units along its new forward axis and 1 up.
    second->matrix.row[2] = {0.0f, 0.0f, 1.0f, 0.0f};
    second->matrix.row[0] = {1.0f, 0.0f, 0.0f, 0.0f};
    EXPECT_TRUE(OrientCheckpoint(editor, *second, qvMathVecZero));
    EXPECT_NEAR(second->matrix.row[2].z, -1.0f, 1e-6f);
    // The marker is placed from the checkpoint's new axes: z is 10 + 5 x -1 = 5. It therefore has
    // to be moved after the turn, and its own forward axis ends up opposite to the checkpoint's.
    EXPECT_NEAR(marker->matrix.row[3].z, 5.0f, 1e-5f);
    EXPECT_NEAR(marker->matrix.row[3].y, 1.0f, 1e-6f);
    EXPECT_NEAR(marker->matrix.row[2].z, 1.0f, 1e-6f);  // the marker turned back

    // The copy takes over number, type and matrix, including the checkpoint's number 2.
    GMEPlacedObject* copy = CopyPlacedObject(editor, *second);
    EXPECT_EQ(copy->number, 2);
    EXPECT_EQ(copy->type, kGMECheckpointCode);
    EXPECT_EQ(copy->matrix.row[3].z, 10.0f);
}

TEST(GMEGrid, AScreenRectangleInGridUnitsAndTheWideScreenStretch) {
    // On a 640 x 480 screen a grid unit is 32 pixels wide and 24 high, so 64 / 32 = 2 and 96 / 24
    // = 4. The return value is the third number over the fourth, 128 / 96.
    const float rect[4] = {64.0f, 48.0f, 128.0f, 96.0f};
    float grid[4];
    EXPECT_FLOAT_EQ(ScreenRectToGrid(rect, 640.0f, 480.0f, false, grid), 128.0f / 96.0f);
    EXPECT_FLOAT_EQ(grid[0], 2.0f);
    EXPECT_FLOAT_EQ(grid[1], 2.0f);
    EXPECT_FLOAT_EQ(grid[2], 4.0f);
    EXPECT_FLOAT_EQ(grid[3], 4.0f);
    // The wide screen stretches only the vertical values and the returned ratio. The second value
    // is also shifted, 2 x 1.3333 - 0.16667 = about 2.5, while the fourth is stretched without a
    // shift to about 5.33.
    EXPECT_FLOAT_EQ(ScreenRectToGrid(rect, 640.0f, 480.0f, true, grid), 128.0f / 96.0f * 1.3333f);
    EXPECT_FLOAT_EQ(grid[1], 2.0f * 1.3333f - 0.16667f);
    EXPECT_FLOAT_EQ(grid[3], 4.0f * 1.3333f);
}

}  // namespace
