// The labels' texts: the distance texts of both unit systems, the text scale by the screen's lines, the
// placement of the labels (behind the camera none, nearest first, the crowded ones faded and raised,
// long names without their distance) and the batch that takes whole texts only. The district display
// draws its name through the labels' batch, right-aligned at its mark.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>
#include <string>

#include "camera/GSCamera.h"
#include "cars/CarState.h"
#include "cars/GServiceCarState.h"
#include "cars/VehicleDisplayModel.h"
#include "effects/MngFade.h"
#include "hud/MngDistrict.h"
#include "hud/MngFontPlayers.h"
#include "world/World.h"

#include "../qvRender/DeviceLayerFixture.h"

namespace {

constexpr float kWidth = 1024.0f;
constexpr float kHeight = 768.0f;

class FontPlayersTest : public RenderNullTest {
protected:
    void SetUp() override {
        RenderNullTest::SetUp();
        ASSERT_EQ(Start(), QV_RENDER_READY);
        labels.Init();
        ASSERT_TRUE(labels.Font().Built()) << "the default face is not rasterised";
        ASSERT_NE(labels.Batch(), nullptr);
        labels.SetScreenSize(kWidth, kHeight);
    }
    void TearDown() override {
        labels.Exit();
        RenderNullTest::TearDown();
    }
    MngFontPlayers labels;
};

TEST(FontPlayersDistance, BothUnitSystems) {
    struct Case {
        float metres;
        bool imperial;
        const char* text;
    } cases[] = {
        {1000.0f, true, "1093yrd"}, {2000.0f, true, "1.243mi"}, {999.9f, false, "999m"},
        {1000.0f, false, "1.000km"}, {0.0f, false, "0m"},         {123456.0f, false, "123.456km"},
    };
    for (const Case& c : cases) {
        char text[kFontPlayersDistanceSize];
        MngFontPlayers::FormatDistance(c.metres, c.imperial, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.metres << (c.imperial ? " imperial" : " metric");
    }
    char small[5];
    MngFontPlayers::FormatDistance(123456.0f, false, small, sizeof small);
    EXPECT_STREQ(small, "123.") << "the text is cut to the buffer and terminated";
}

TEST(FontPlayersScale, LargerTextUpTo720Lines) {
    const struct {
        float lines;
        float scale;
    } cases[] = {{480.0f, 1.3f}, {720.0f, 1.3f}, {721.0f, 1.0f}, {1080.0f, 1.0f}};
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(MngFontPlayers::TextScale(c.lines), c.scale) << c.lines;
    }
}

// Against a label already placed: touching or overlapping gives 51 and counts; a gap under 10 pixels
// gives 51 + 20.4 x gap; farther labels keep 255.
TEST(FontPlayersFade, AlphaByTheGapToThePlacedLabels) {
    FontPlayersLabel placed;
    placed.x = 100.0f;
    placed.y = 200.0f;
    placed.width = 100.0f;
    const struct {
        float x;
        int32_t alpha;
        int32_t overlaps;
    } cases[] = {{100.0f, 51, 1}, {150.0f, 51, 1}, {205.0f, 153, 0}, {202.5f, 102, 0}, {210.0f, 255, 0}, {400.0f, 255, 0}};
    for (const auto& c : cases) {
        FontPlayersLabel label = placed;
        label.x = c.x;
        int32_t overlaps = -1;
        EXPECT_EQ(MngFontPlayers::FadeAgainst(label, &placed, 1, &overlaps), c.alpha) << c.x;
        EXPECT_EQ(overlaps, c.overlaps) << c.x;
    }
}

TEST_F(FontPlayersTest, LabelsAreSortedAndPlacedAboveTheirCars) {
    const FontPlayersCandidate candidates[] = {
        {0.5f, 0.0f, true, 300.0f, "Far"},
        {-0.5f, 0.0f, true, 20.0f, "Near"},
        {0.0f, 0.5f, false, 10.0f, "Behind"},
    };
    FontPlayersLabel placed[kFontPlayersSlots];
    const int32_t n = labels.PlaceLabels(candidates, 3, kWidth, kHeight, true, false, placed);
    ASSERT_EQ(n, 2) << "a car behind the camera gets no label";
    EXPECT_STREQ(placed[0].text, "(20m)Near");
    EXPECT_STREQ(placed[1].text, "(300m)Far");
    const float line = kHeight * kFontPlayersLineFactor;
    EXPECT_FLOAT_EQ(placed[0].y, kHeight * 0.5f - line);
    EXPECT_FLOAT_EQ(placed[0].x + placed[0].width * 0.5f, kWidth * 0.25f);
    EXPECT_EQ(placed[0].alpha, 255);
    // Without the wide screen format the line is three quarters.
    labels.PlaceLabels(candidates, 3, kWidth, kHeight, false, false, placed);
    EXPECT_FLOAT_EQ(placed[0].y, kHeight * 0.5f - line * kFontPlayersNarrowLine);
}

// Three cars at one point: the second label stays and fades to 51, the third goes up 16 pixels.
TEST_F(FontPlayersTest, CrowdedLabelsFadeAndClimb) {
    const FontPlayersCandidate candidates[] = {
        {0.0f, 0.0f, true, 10.0f, "One"},
        {0.0f, 0.0f, true, 20.0f, "Two"},
        {0.0f, 0.0f, true, 30.0f, "Six"},
    };
    FontPlayersLabel placed[kFontPlayersSlots];
    ASSERT_EQ(labels.PlaceLabels(candidates, 3, kWidth, kHeight, true, false, placed), 3);
    EXPECT_EQ(placed[0].alpha, 255);
    EXPECT_EQ(placed[1].alpha, kFontPlayersCrowdedAlpha);
    EXPECT_FLOAT_EQ(placed[1].y, placed[0].y) << "the first overlap raises by 16 x 0";
    EXPECT_EQ(placed[2].alpha, kFontPlayersCrowdedAlpha);
    EXPECT_FLOAT_EQ(placed[2].y, placed[0].y - kFontPlayersRaise);
}

// A name of 20 characters or more goes without its distance; off the edges the arrows point to the car.
TEST_F(FontPlayersTest, LongNamesAndLabelsAtTheEdges) {
    const std::string longName(20, 'L');
    const std::string shorter(19, 'S');
    const struct {
        float x;
        const char* name;
        std::string text;
    } cases[] = {
        {0.0f, longName.c_str(), longName},
        {0.0f, shorter.c_str(), "(5m)" + shorter},
        {-1.0f, "Left", std::string(1, static_cast<char>(kFontPlayersLeftArrow)) + "Left(5m)"},
        {-1.0f, longName.c_str(), std::string(1, static_cast<char>(kFontPlayersLeftArrow)) + longName},
        {1.0f, "Right", "(5m)Right" + std::string(1, static_cast<char>(kFontPlayersRightArrow))},
        {1.0f, longName.c_str(), longName + std::string(1, static_cast<char>(kFontPlayersRightArrow))},
    };
    for (const auto& c : cases) {
        const FontPlayersCandidate candidate{c.x, 0.0f, true, 5.0f, c.name};
        FontPlayersLabel placed[kFontPlayersSlots];
        ASSERT_EQ(labels.PlaceLabels(&candidate, 1, kWidth, kHeight, true, false, placed), 1);
        EXPECT_EQ(placed[0].text, c.text) << c.x << " " << c.name;
        EXPECT_GE(placed[0].x, 0.0f);
        EXPECT_LE(placed[0].x + placed[0].width, kWidth + 0.01f);
    }
}

// The width is the glyphs' advances times the scale (1.3 on a screen of 720 lines or fewer).
TEST_F(FontPlayersTest, TheLabelWidthFollowsTheScale) {
    const FontPlayersCandidate candidate{0.0f, 0.0f, true, 5.0f, "Width"};
    FontPlayersLabel small[kFontPlayersSlots];
    FontPlayersLabel large[kFontPlayersSlots];
    labels.PlaceLabels(&candidate, 1, 1280.0f, 720.0f, true, false, small);
    labels.PlaceLabels(&candidate, 1, 1280.0f, 1024.0f, true, false, large);
    EXPECT_GT(labels.MeasureText("%s", "(5m)Width"), 0.0f);
    EXPECT_FLOAT_EQ(small[0].width, labels.MeasureText("%s", "(5m)Width") * kFontPlayersSmallScreenScale);
    EXPECT_FLOAT_EQ(large[0].width, labels.MeasureText("%s", "(5m)Width"));
}

// Each character is one quad of two triangles; a text the batch has no more room for is left out whole.
TEST_F(FontPlayersTest, AFullBatchStopsAddingWholeTexts) {
    qvRenderBatch* batch = labels.MutableBatch();
    ASSERT_TRUE(labels.AddText(10.0f, 20.0f, 1.0f, 255, 255, 255, 255, "%s", "abc"));
    EXPECT_EQ(batch->VerticesUsed(), 3 * 6);
    const std::string chunk(100, 'x');
    int32_t added = 0;
    while (labels.AddText(0.0f, 0.0f, 1.0f, 255, 255, 255, 255, "%s", chunk.c_str())) {
        ++added;
        ASSERT_LT(added, 100);
    }
    EXPECT_EQ(added, (kFontPlayersVertices - 18) / 600);
    const int32_t used = batch->VerticesUsed();
    EXPECT_LE(used, kFontPlayersVertices);
    EXPECT_TRUE(labels.AddText(0.0f, 0.0f, 1.0f, 255, 255, 255, 255, "%s", "y")) << "a short text still fits";
    EXPECT_EQ(batch->VerticesUsed(), used + 6);
}

// The district's name, drawn by the display, goes into the labels' batch in the big font, its right end
// at 0.9453125 of the width, its top at 0.16145833 of the height.
TEST_F(FontPlayersTest, TheDistrictNameEndsAtItsMark) {
    MngFade fade;  // idle
    const int32_t indexes[1] = {0};
    const int32_t* const lists[1] = {indexes};
    const char* names[1] = {"Harbour"};
    MngDistrictTable table;
    table.areaColumns = 1;
    table.sectorsPerRow = 1;
    table.areaLists = lists;
    table.areaListCount = 1;
    table.sectorsPerList = 1;
    table.nameCount = 1;
    table.names = names;
    MngDistrict district;
    district.table = &table;
    district.Enter();
    const WorldCell cell{0, 0};
    qvRenderBatch* batch = labels.MutableBatch();
    // Before the start delay nothing is drawn; past it the name fades in.
    district.UpdateAt(1.0f, &cell, &cell);
    EXPECT_EQ(batch->SubBatchesUsed(), 0);
    district.UpdateAt(2.25f, &cell, &cell);
    ASSERT_EQ(batch->SubBatchesUsed(), 1);
    const std::string text = "<Harbour";
    EXPECT_EQ(batch->VerticesUsed(), static_cast<int32_t>(text.size()) * 6);
    labels.SelectFont(kFontPlayersBigFont);
    const float width = labels.MeasureText("%s", text.c_str());
    labels.SelectFont(nullptr);
    EXPECT_GT(width, labels.MeasureText("%s", text.c_str())) << "the name is not in the big font";
    const float* first = reinterpret_cast<const float*>(batch->StreamData(0, 0));
    ASSERT_NE(first, nullptr);
    EXPECT_NEAR(first[0], (0.9453125f * kWidth - width) / kWidth, 1e-5f);
    EXPECT_NEAR(first[1], 0.16145833f, 1e-5f);
}

// The race component the suspension test publishes: none, running with its flag clear, or set.
enum RaceComponentState { kNoRace, kRaceShowsNames, kRaceHidesNames };
RaceComponentState g_race = kNoRace;

bool RaceComponent(bool* hide) {
    *hide = g_race == kRaceHidesNames;
    return g_race != kNoRace;
}

// While the published race component's flag is set the district names are off; once it is clear, or
// the component is gone, the switch they had before comes back (kept once, when the flag was first seen).
TEST(FontPlayersSuspension, TheRaceHidesTheDistrictNamesAndGivesBackTheirSwitch) {
    struct Case {
        bool enabledBefore;
        std::vector<RaceComponentState> frames;
        std::vector<bool> enabled;  // after each frame
    } cases[] = {
        {true, {kNoRace, kRaceShowsNames, kRaceHidesNames, kRaceHidesNames, kRaceShowsNames}, {true, true, false, false, true}},
        {false, {kRaceHidesNames, kRaceHidesNames, kRaceShowsNames}, {false, false, false}},
        {true, {kRaceHidesNames, kRaceHidesNames, kNoRace, kNoRace}, {false, false, true, true}},
    };
    FontPlayersRaceHooks hooks;
    hooks.component = &RaceComponent;
    SetFontPlayersRaceHooks(hooks);
    for (const Case& c : cases) {
        MngDistrict district;
        ASSERT_EQ(MngDistrict::Current(), &district);
        district.SetEnabled(c.enabledBefore);
        MngFontPlayers labels;
        for (size_t i = 0; i < c.frames.size(); ++i) {
            g_race = c.frames[i];
            labels.SuspendDistrictDisplay();
            EXPECT_EQ(district.enabled, c.enabled[i]) << "before " << c.enabledBefore << ", frame " << i;
        }
    }
    g_race = kNoRace;
    SetFontPlayersRaceHooks(FontPlayersRaceHooks{});
}

// The race manager's drivers as the race hook lists them.
FontPlayersDriver g_drivers[4];
int32_t g_driverCount = 0;

int32_t RaceDrivers(FontPlayersDriver* out, int32_t capacity) {
    const int32_t n = std::min(g_driverCount, capacity);
    for (int32_t i = 0; i < n; ++i) {
        out[i] = g_drivers[i];
    }
    return n;
}

// The race's opponents get labels: not the player's own car, nor a car without a display model or with
// a hidden one; each is seen 2 units above its car (no camera: the view is the world itself).
TEST(FontPlayersRace, TheOpponentsAreTheCandidatesAboveTheirCars) {
    GetCameraService().CurrentCamera = nullptr;
    GServiceCarState& cars = GetCarStateService();
    VehicleDisplayModel shown(0);
    VehicleDisplayModel hidden(0);
    hidden.hidden = 1;
    CarState& own = cars.cars[0];
    CarState& opponent = cars.cars[1];
    CarState& bare = cars.cars[2];
    CarState& ghost = cars.cars[3];
    own.displayModel = &shown;
    opponent.displayModel = &shown;
    bare.displayModel = nullptr;
    ghost.displayModel = &hidden;
    opponent.motion.matrices[1].row[3] = qvMathVec{0.25f, -2.5f, 0.0f, 1.0f};
    cars.publishedPlayer = &own;
    g_drivers[0] = {&own, "Me"};
    g_drivers[1] = {&bare, "Bare"};
    g_drivers[2] = {&opponent, "Rival"};
    g_drivers[3] = {&ghost, "Ghost"};
    g_driverCount = 4;
    FontPlayersRaceHooks hooks;
    hooks.drivers = &RaceDrivers;
    SetFontPlayersRaceHooks(hooks);
    FontPlayersCandidate candidates[kFontPlayersSlots];
    ASSERT_EQ(MngFontPlayers::RaceCandidates(candidates, kFontPlayersSlots), 1);
    EXPECT_STREQ(candidates[0].name, "Rival");
    EXPECT_TRUE(candidates[0].inFront);
    EXPECT_NEAR(candidates[0].x, 0.25f, 1e-5f);
    EXPECT_NEAR(candidates[0].y, -0.5f, 1e-5f) << "the label is not 2 units above the car";
    SetFontPlayersRaceHooks(FontPlayersRaceHooks{});
    EXPECT_EQ(MngFontPlayers::RaceCandidates(candidates, kFontPlayersSlots), 0) << "no race, no labels";
    cars.publishedPlayer = nullptr;
    for (CarState* car : {&own, &opponent, &bare, &ghost}) {
        car->displayModel = nullptr;
    }
    opponent.motion.matrices[1].row[3] = qvMathVec{0.0f, 0.0f, 0.0f, 1.0f};
}

// The atlas is white with the glyphs' coverage as alpha, and its material draws with the atlas itself.
class FontAtlasUpload : public DeviceLayerTest {};

TEST_F(FontAtlasUpload, TheMaterialDrawsTheGlyphsTexture) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    HudFontAtlas atlas;
    ASSERT_TRUE(atlas.Build(kFontPlayersFace, kFontPlayersFacePixels, false));
    const HudGlyph& a = atlas.Glyph('A');
    EXPECT_GT(a.advance, 0.0f);
    EXPECT_EQ(atlas.Glyph(10).advance, 0.0f) << "control codes have no glyph";
    int32_t covered = 0;
    for (int32_t y = static_cast<int32_t>(a.v0 * atlas.height); y < static_cast<int32_t>(a.v1 * atlas.height); ++y) {
        for (int32_t x = static_cast<int32_t>(a.u0 * atlas.width); x < static_cast<int32_t>(a.u1 * atlas.width); ++x) {
            covered += atlas.Coverage(x, y) > 128 ? 1 : 0;
        }
    }
    EXPECT_GT(covered, 10) << "the glyph's cell holds no coverage";
    EXPECT_EQ(atlas.Material(), nullptr);
    ASSERT_TRUE(atlas.Upload());
    ASSERT_NE(atlas.Bitmap(), nullptr);
    EXPECT_EQ(atlas.MaterialTexture(), atlas.Bitmap());
    EXPECT_NE(atlas.MaterialTexture(), qvRenderTextureWhite());
    atlas.Release();
}

}  // namespace
