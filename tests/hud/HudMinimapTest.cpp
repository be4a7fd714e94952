// The minimap's geometry: the zoom levels and their half-second blend (each press heard as "gps_zoom"),
// the window pushed back inside the world at its corner with the cursor off the centre, the rotation
// rules of the cursor and the map, and the trail's spacing, jumps and ring capacity.

#include <gtest/gtest.h>

#include <cmath>

#include "audio/FlashSounds.h"
#include "hud/HudMinimap.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kWorld = 12288.0f;  // 16 sectors of 768 across and down

TEST(HudMinimapTest, FourZoomPressesComeBackToTheFirstLevelEachHeardAndBlendedAnew) {
    GetFlashSounds().Reset();
    HudMinimap minimap;
    const int32_t first = minimap.Level();
    const int32_t expected[] = {0, 1, 2, 3};
    for (int32_t press = 0; press < 4; ++press) {
        minimap.Advance(1.0f);
        const int32_t before = minimap.Level();
        minimap.Zoom();
        EXPECT_EQ(minimap.Level(), expected[press]) << press;
        EXPECT_EQ(minimap.PreviousLevel(), before);
        EXPECT_EQ(minimap.Blend(), 0.0f);
        minimap.Advance(0.25f);
        EXPECT_FLOAT_EQ(minimap.Blend(), 0.5f) << "a blend takes half a second";
    }
    EXPECT_EQ(minimap.Level(), first);
    EXPECT_EQ(GetFlashSounds().playCount, 4);
    EXPECT_STREQ(GetFlashSounds().lastPlayed, "gps_zoom");
    GetFlashSounds().Reset();
}

TEST(HudMinimapTest, TheWindowIsPushedInsideTheWorldAndTheCursorLeavesTheCentre) {
    struct Case {
        int32_t level;
        float px, pz;
        float x0, z0, cursorU, cursorV;
    };
    const Case cases[] = {
        {2, 100.0f, 100.0f, 0.0f, 0.0f, 100.0f / 3072.0f, 100.0f / 3072.0f},
        {2, kWorld - 100.0f, 6000.0f, kWorld - 3072.0f, 6000.0f - 1536.0f, 1.0f - 100.0f / 3072.0f, 0.5f},
        {3, 6000.0f, 6000.0f, 5600.0f, 5600.0f, 0.5f, 0.5f},
        {0, 3072.0f, 6144.0f, 0.0f, 0.0f, 0.25f, 0.5f},
    };
    for (const Case& c : cases) {
        HudMinimap minimap;
        minimap.SetWorldSize(kWorld, kWorld);
        while (minimap.Level() != c.level) {
            minimap.Zoom();
        }
        minimap.Advance(1.0f);
        minimap.ComputeView(c.px, c.pz, 1.0f, 0.0f, false);
        const HudMapWindow& w = minimap.View();
        SCOPED_TRACE(c.level);
        EXPECT_NEAR(w.x0, c.x0, 1e-2f);
        EXPECT_NEAR(w.z0, c.z0, 1e-2f);
        EXPECT_NEAR(w.x1 - w.x0, c.level == 0 ? kWorld : kHudMinimapWindows[c.level], 1e-2f);
        EXPECT_GE(w.x0, 0.0f);
        EXPECT_LE(w.x1, kWorld);
        EXPECT_NEAR(w.cursorU, c.cursorU, 1e-4f);
        EXPECT_NEAR(w.cursorV, c.cursorV, 1e-4f);
        EXPECT_NEAR(minimap.LevelWindow(c.level, c.px, c.pz, 1.0f).cursorU, c.cursorU, 1e-4f);
        EXPECT_NEAR(w.texture[0], w.x0 / kWorld, 1e-5f);
    }
    GetFlashSounds().Reset();
}

TEST(HudMinimapTest, TheCursorTurnsOnTheWorldMapAndTheMapTurnsWhenZoomed) {
    const qvMathVec east{1.0f, 0.0f, 0.0f, 0.0f};  // heading pi / 2
    struct Case {
        int32_t level, previous;
        float blend;
        bool rotate;
        float cursor, map;
    };
    const Case cases[] = {
        {0, 3, 1.0f, true, kPi / 2.0f, 0.0f},               // north up, the cursor turns
        {3, 0, 1.0f, true, 0.0f, 1.5f * kPi},               // the map turns, the cursor stays up
        {2, 1, 0.5f, true, 0.0f, 1.5f * kPi},               // between two zoomed levels
        {3, 3, 1.0f, false, kPi / 2.0f, 1.5f * kPi},        // the switch off: nothing is held
        {1, 0, 0.5f, true, kPi / 4.0f, 1.75f * kPi},  // half way from the world map: 0.5 x 1.5 pi + 0.5 x 2 pi
    };
    for (const Case& c : cases) {
        float cursor = -1.0f, map = -1.0f;
        HudMinimap::HeadingAngles(east, c.level, c.previous, c.blend, c.rotate, &cursor, &map);
        EXPECT_NEAR(cursor, c.cursor, 1e-4f) << c.level << " from " << c.previous;
        EXPECT_NEAR(map, c.map, 1e-4f) << c.level << " from " << c.previous;
    }
}

TEST(HudMinimapTest, ATurnedMapKeepsThePlayerAtTheCentre) {
    HudMinimap minimap;
    minimap.SetWorldSize(kWorld, kWorld);
    minimap.Advance(1.0f);
    minimap.ComputeView(6000.0f, 6000.0f, 1.0f, 1.0f, true);
    float s = 0.0f, u = 0.0f;
    minimap.Project(6000.0f, 6000.0f, &s, &u);
    EXPECT_NEAR(s, 0.5f, 1e-4f);
    EXPECT_NEAR(u, 0.5f, 1e-4f);
    // A point 100 units east turns by the map's angle about the centre.
    minimap.Project(6100.0f, 6000.0f, &s, &u);
    EXPECT_NEAR(s, 0.5f + std::cos(1.0f) * 100.0f / 800.0f, 1e-4f);
    EXPECT_NEAR(u, 0.5f + std::sin(1.0f) * 100.0f / 800.0f, 1e-4f);
}

TEST(HudMinimapTest, TheTrailKeepsPointsSixteenUnitsApartInAFixedRingAndJumpsAreClear) {
    HudMinimap minimap;
    EXPECT_EQ(minimap.TrailCapacity(), kHudTrailDefault);
    minimap.SetTrailCapacity(3);
    const float points[][2] = {{0, 0}, {10, 0}, {15.9f, 0}, {16, 0}, {32, 0}, {100, 0}};
    for (const auto& p : points) {
        minimap.RecordTrail(p[0], p[1]);
    }
    ASSERT_EQ(minimap.TrailCount(), 3);
    const float kept[] = {16, 32, 100};  // the oldest (0, 0) was overwritten
    for (int32_t i = 0; i < 3; ++i) {
        float x = -1.0f, z = -1.0f;
        minimap.TrailPoint(i, &x, &z);
        EXPECT_EQ(x, kept[i]) << i;
    }
    EXPECT_EQ(HudMinimap::TrailColour(16, 0, 32, 0), kHudTrailColour);
    EXPECT_EQ(HudMinimap::TrailColour(0, 0, 22.6f, 0), kHudTrailColour);   // 22.6^2 < 512
    EXPECT_EQ(HudMinimap::TrailColour(0, 0, 22.7f, 0), kHudTrailJumpColour);
    EXPECT_EQ(HudMinimap::TrailColour(32, 0, 100, 0) >> 24, 0u) << "a jump leaves no line";
    // An empty or negative size keeps two points (a modulo by zero otherwise).
    for (const int32_t size : {0, -5}) {
        minimap.SetTrailCapacity(size);
        EXPECT_EQ(minimap.TrailCapacity(), kHudTrailMinimum);
        minimap.RecordTrail(0, 0);
        minimap.RecordTrail(50, 0);
        minimap.RecordTrail(100, 0);
        EXPECT_EQ(minimap.TrailCount(), 2);
    }
}

}  // namespace
