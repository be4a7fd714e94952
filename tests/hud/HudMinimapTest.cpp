// The minimap's geometry: the zoom levels and their half-second blend (each press heard as "gps_zoom"),
// the window pushed back inside the world at its corner with the cursor off the centre, the rotation
// rules of the cursor and the map, and the trail's spacing, jumps and ring capacity; the map's list on the
// null device: its quads, the pictures of each level and the cars' markers with their colours.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "../qvRender/DeviceLayerFixture.h"
#include "audio/FlashSounds.h"
#include "hud/HudMinimap.h"
#include "qvRender/qvRenderBatch.h"
#include "qvRender/qvRenderFormat.h"
#include "qvRender/qvRenderPrimitive.h"
#include "render/qvRenderHelper.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kWorld = 12288.0f;  // 16 sectors of 768 across and down

// The map starts at level 3, so the first press wraps to 0 and the fourth comes back to 3. Each
// press keeps the level it left as the previous one and restarts the blend from 0.
TEST(HudMinimapTest, FourZoomPressesComeBackToTheFirstLevelEachHeardAndBlendedAnew) {
    // The sound recorder is shared by the whole program, so it is emptied first to make the count
    // of 4 belong to these presses alone, and emptied again at the end for the next test.
    GetFlashSounds().Reset();
    HudMinimap minimap;
    const int32_t first = minimap.Level();
    const int32_t expected[] = {0, 1, 2, 3};
    for (int32_t press = 0; press < 4; ++press) {
        // A full second finishes the blend that the previous pass left at 0.5, so every press
        // starts from a settled map.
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
    // At level 2 the window is 3072 units wide. Centred on x = 100 it would start at 100 - 1536 =
    // -1436, so it is pushed to 0 and the cursor sits at 100 / 3072. At x = 12188 the start stops
    // at 12288 - 3072 = 9216, which puts the cursor at 2972 / 3072. The 800-unit window of level 3
    // fits around 6000 and stays centred. Level 0 shows the whole world, so its cursor is simply
    // the position over the world size.
    const Case cases[] = {
        {2, 100.0f, 100.0f, 0.0f, 0.0f, 100.0f / 3072.0f, 100.0f / 3072.0f},
        {2, kWorld - 100.0f, 6000.0f, kWorld - 3072.0f, 6000.0f - 1536.0f, 1.0f - 100.0f / 3072.0f, 0.5f},
        {3, 6000.0f, 6000.0f, 5600.0f, 5600.0f, 0.5f, 0.5f},
        {0, 3072.0f, 6144.0f, 0.0f, 0.0f, 0.25f, 0.5f},
    };
    for (const Case& c : cases) {
        HudMinimap minimap;
        minimap.SetWorldSize(kWorld, kWorld);
        // The level wraps after four presses, so the loop ends for any level from 0 to 3; any
        // other value would never be met. The presses also play sounds, hence the reset after the
        // cases.
        while (minimap.Level() != c.level) {
            minimap.Zoom();
        }
        // The blend must be finished before the view is computed, otherwise the window would still
        // lie between the previous level's and this one's.
        minimap.Advance(1.0f);
        minimap.ComputeView(c.px, c.pz, 1.0f, 0.0f, false);
        const HudMapWindow& w = minimap.View();
        SCOPED_TRACE(c.level);
        EXPECT_NEAR(w.x0, c.x0, 1e-2f);
        EXPECT_NEAR(w.z0, c.z0, 1e-2f);
        // The world map takes its width from the world size given to the minimap, not from the
        // table of windows.
        EXPECT_NEAR(w.x1 - w.x0, c.level == 0 ? kWorld : kHudMinimapWindows[c.level], 1e-2f);
        EXPECT_GE(w.x0, 0.0f);
        EXPECT_LE(w.x1, kWorld);
        EXPECT_NEAR(w.cursorU, c.cursorU, 1e-4f);
        EXPECT_NEAR(w.cursorV, c.cursorV, 1e-4f);
        // Once settled, the view must agree with the window computed for the level alone.
        EXPECT_NEAR(minimap.LevelWindow(c.level, c.px, c.pz, 1.0f).cursorU, c.cursorU, 1e-4f);
        // The texture coordinates are fractions of the whole world: a west edge at 9216 gives 9216
        // / 12288 = 0.75.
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
    // With the heading at pi / 2, the turned map's angle is 2 pi - pi / 2 = 1.5 pi. When a blend
    // involves the world map, its north-up angle counts as 2 pi rather than 0, so the map turns
    // from 2 pi to 1.5 pi the short way; the settled world map still reports 0.
    const Case cases[] = {
        {0, 3, 1.0f, true, kPi / 2.0f, 0.0f},               // north up, the cursor turns
        {3, 0, 1.0f, true, 0.0f, 1.5f * kPi},               // the map turns, the cursor stays up
        {2, 1, 0.5f, true, 0.0f, 1.5f * kPi},               // between two zoomed levels
        {3, 3, 1.0f, false, kPi / 2.0f, 1.5f * kPi},        // the switch off: nothing is held
        {1, 0, 0.5f, true, kPi / 4.0f, 1.75f * kPi},  // half way from the world map: 0.5 x 1.5 pi + 0.5 x 2 pi
    };
    for (const Case& c : cases) {
        // No expected angle is negative, so an output that was left unwritten fails the check.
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
    // The 800-unit window around 6000 touches no edge of the world, so the player is at its centre
    // and the turn by 1 radian leaves that point where it is.
    minimap.ComputeView(6000.0f, 6000.0f, 1.0f, 1.0f, true);
    float s = 0.0f, u = 0.0f;
    minimap.Project(6000.0f, 6000.0f, &s, &u);
    EXPECT_NEAR(s, 0.5f, 1e-4f);
    EXPECT_NEAR(u, 0.5f, 1e-4f);
    // A point 100 units east turns by the map's angle about the centre.
    minimap.Project(6100.0f, 6000.0f, &s, &u);
    // 100 units are 0.125 of the 800-unit window, so the point lands near (0.568, 0.605).
    EXPECT_NEAR(s, 0.5f + std::cos(1.0f) * 100.0f / 800.0f, 1e-4f);
    EXPECT_NEAR(u, 0.5f + std::sin(1.0f) * 100.0f / 800.0f, 1e-4f);
}

// Spacing is measured from the last point kept, not the last one offered: 10 and 15.9 are dropped
// against 0, while 16 is exactly far enough and stays. Then 32 and 100 follow, and the fourth
// point kept replaces the oldest in a ring of three. Reading by index starts at the oldest point.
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
    // The colour depends on the squared distance between neighbours: 22.6 gives 510.76 and is
    // drawn, 22.7 gives 515.29 and counts as a jump. The jump colour has zero alpha.
    EXPECT_EQ(HudMinimap::TrailColour(16, 0, 32, 0), kHudTrailColour);
    EXPECT_EQ(HudMinimap::TrailColour(0, 0, 22.6f, 0), kHudTrailColour);   // 22.6^2 < 512
    EXPECT_EQ(HudMinimap::TrailColour(0, 0, 22.7f, 0), kHudTrailJumpColour);
    EXPECT_EQ(HudMinimap::TrailColour(32, 0, 100, 0) >> 24, 0u) << "a jump leaves no line";
    // An empty or negative size keeps two points (a modulo by zero otherwise).
    for (const int32_t size : {0, -5}) {
        // In a ring of two, the third point recorded below overwrites the first, so the count
        // stays at 2.
        minimap.SetTrailCapacity(size);
        EXPECT_EQ(minimap.TrailCapacity(), kHudTrailMinimum);
        minimap.RecordTrail(0, 0);
        minimap.RecordTrail(50, 0);
        minimap.RecordTrail(100, 0);
        EXPECT_EQ(minimap.TrailCount(), 2);
    }
}

// A result of 0 means that no marker is drawn. A network car takes its colour from its player
// index when it has one, even if the slot differs: 13 mod 12 picks entry 1, and slot 5 with index
// 11 takes entry 11. An index of -1 falls back to the slot. The first and seventh cases share kind
// 1, and it is the remote flag that gets the second of them drawn.
TEST(HudMinimapTest, MarkersTakeThePlayersColourNumberAndSkipTheLocalCarAndHiddenCars) {
    const struct {
        HudMapCar car;
        bool networkShown;
        uint32_t colour;
    } cases[] = {
        {{3, 1, false, true, -1}, true, 0u},                           // the local player's own car
        {{3, 0, false, true, -1}, true, kHudMapPlayerColourTable[3]},  // a network car by its slot
        {{3, 0, false, true, 13}, true, kHudMapPlayerColourTable[1]},  // by its player index, mod 12
        {{5, 0, false, true, 11}, true, 0xFF007F7Fu},                  // the last colour: (0, 127, 127)
        {{3, 0, false, true, 0}, false, 0u},                           // network players switched off
        {{3, 0, false, false, 0}, true, 0u},                           // no shown display model
        {{7, 1, true, true, -1}, true, 0xFF00007Fu},                   // a remote car: (0, 0, 127)
        {{7, 2, false, true, -1}, true, 0u},                           // an AI car without its record
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HudMinimap::MarkerColour(c.car, c.networkShown), c.colour)
            << "slot " << c.car.slot << " kind " << c.car.controllerKind << " index " << c.car.networkIndex;
    }
    EXPECT_EQ(kHudMapPlayerColourTable[0], 0xFFFFFFFFu);
    EXPECT_EQ(kHudMapPlayerColourTable[2], 0xFFDDAF51u);
}

// The alpha follows the blend into level 3 and its remainder when leaving it, with fractions cut
// off: 0.5 x 255 = 127.5 gives 127, and a quarter of the way out 0.75 x 255 = 191.25 gives 191.
TEST(HudMinimapTest, RoadsFadeInTowardsTheClosestLevel) {
    EXPECT_EQ(HudMinimap::RoadAlpha(3, 2, 1.0f), 255u);
    EXPECT_EQ(HudMinimap::RoadAlpha(3, 2, 0.5f), 127u);
    EXPECT_EQ(HudMinimap::RoadAlpha(3, 2, 0.0f), 0u);
    EXPECT_EQ(HudMinimap::RoadAlpha(0, 3, 0.25f), 191u);
}

// The map's list on the null device, the player in the middle of a 12288-unit world.
class HudMinimapListTest : public DeviceLayerTest {
protected:
    void SetUp() override {
        DeviceLayerTest::SetUp();
        qvRenderGetLibrary().config.deviceStateBytes = 614400;  // the render targets' device state
        ASSERT_EQ(Start(), QV_RENDER_READY);
        minimap.SetWorldSize(kWorld, kWorld);
        ASSERT_TRUE(minimap.CreateList());
        ASSERT_NE(minimap.Target(), nullptr);
        ASSERT_NE(minimap.LureTexture(), 0u);
        // Tiny pictures are enough, because these tests read the list's vertices and never the
        // pixels.
        for (qvRenderHelperTexture* t : {&island, &area}) {
            ASSERT_TRUE(qvRenderHelper::CreateTexture(*t, 4, 4, 1, 1, kRenderFormatA8R8G8B8, 0, "MINIMAP"));
        }
    }
    // The list and the pictures are released before the base class takes the device layer down, in
    // the reverse of the order in SetUp.
    void TearDown() override {
        minimap.ReleaseList();
        qvRenderHelper::DestroyTexture(island);
        qvRenderHelper::DestroyTexture(area);
        DeviceLayerTest::TearDown();
    }
    // The map at a level, settled, around (px, pz).
    void At(int32_t level, float px, float pz) {
        // Each press restarts the blend, so the order matters: reach the level, let the blend
        // finish, then compute the view that Fill will use.
        while (minimap.Level() != level) {
            minimap.Zoom();
        }
        minimap.Advance(1.0f);
        minimap.ComputeView(px, pz, 1.0f, 0.0f, false);
    }
    // The base content has one area picture over the north-west quarter of the world, with no
    // trail and no markers; each test then changes only the layers it looks at.
    HudMapContent Content() {
        HudMapContent content;
        content.trail = false;
        content.island = island.bitmap;
        content.areas[0] = HudMapAreaPicture{area.bitmap, 0.0f, 0.0f, 6144.0f, 6144.0f};
        content.areaCount = 1;
        return content;
    }
    // Reads a sub-batch back from its raw memory: the vertex count from its record, then stream 0
    // as packed positions of three floats, 12 bytes each. The third coordinate is dropped. The
    // copies avoid relying on the alignment of those bytes.
    std::vector<std::array<float, 2>> Positions(int32_t sub) const {
        const qvRenderBatch& list = minimap.List();
        uint32_t count = 0;
        std::memcpy(&count, list.Record(sub) + kPrimVertexCount, sizeof count);
        std::vector<std::array<float, 2>> out;
        for (uint32_t i = 0; i < count; ++i) {
            float p[3];
            std::memcpy(p, list.StreamData(sub, 0) + 12 * i, sizeof p);
            out.push_back({p[0], p[1]});
        }
        return out;
    }
    HudMinimap minimap;
    qvRenderHelperTexture island;
    qvRenderHelperTexture area;
};

TEST_F(HudMinimapListTest, TheBatchQuadsCornersComeInOrderAndAFullBatchDrawsNothing) {
    // The batch is sized for a single sub-batch and lives in memory owned by the test, so the
    // vector has to outlast it.
    const uint32_t size = qvRenderBatch::GetMemorySize(1, 8, 0, nullptr, false);
    std::vector<uint8_t> memory(size);
    qvRenderBatch batch;
    ASSERT_TRUE(batch.Create(memory.data(), size, 1, 8, 0, true, nullptr, "Quad", false));
    HudMinimap::BatchQuad(batch, 0xFF102030u, 0.1f, 0.2f, 0.3f, 0.4f, 10.0f, 20.0f, 30.0f, 40.0f);
    ASSERT_EQ(batch.SubBatchesUsed(), 1);
    // The corners run left then right along the second y given, then left then right along the
    // first, each with its matching texture coordinates. Positions are read from stream 0, colours
    // from stream 2 and texture coordinates from stream 3.
    const float expected[4][4] = {{10, 40, 0.1f, 0.4f}, {30, 40, 0.3f, 0.4f}, {10, 20, 0.1f, 0.2f}, {30, 20, 0.3f, 0.2f}};
    for (int32_t i = 0; i < 4; ++i) {
        float p[3], uv[2];
        uint32_t colour = 0;
        std::memcpy(p, batch.StreamData(0, 0) + 12 * i, sizeof p);
        std::memcpy(&colour, batch.StreamData(0, 2) + 4 * i, sizeof colour);
        std::memcpy(uv, batch.StreamData(0, 3) + 8 * i, sizeof uv);
        EXPECT_EQ(p[0], expected[i][0]) << i;
        EXPECT_EQ(p[1], expected[i][1]) << i;
        EXPECT_EQ(p[2], 0.0f) << i;
        EXPECT_FLOAT_EQ(uv[0], expected[i][2]) << i;
        EXPECT_FLOAT_EQ(uv[1], expected[i][3]) << i;
        EXPECT_EQ(colour, 0xFF102030u) << i;
    }
    HudMinimap::BatchQuad(batch, 0xFF102030u, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(batch.SubBatchesUsed(), 1) << "no room: nothing drawn, nothing raised";
    batch.Destroy();
}

TEST_F(HudMinimapListTest, TheClosestLevelDrawsTheAreaPictureAndTheWorldLevelTheIslandPicture) {
    At(3, 3072.0f, 3072.0f);  // the window 2672 to 3472 both ways
    minimap.Fill(Content());
    ASSERT_EQ(minimap.List().SubBatchesUsed(), 1) << "the area's picture only";
    const auto areaQuad = Positions(0);
    ASSERT_EQ(areaQuad.size(), 4u);
    // Corner 2 holds the low x and low y. The area starts at 0 while the window starts at 2672, so
    // its edge falls at -2672 / 800 = -3.34, well outside the unit square.
    EXPECT_FLOAT_EQ(areaQuad[2][0], -2672.0f / 800.0f) << "the area's west edge in the window's unit square";
    EXPECT_FLOAT_EQ(areaQuad[2][1], -2672.0f / 800.0f);
    // Corner 1 holds the high x: 3472 / 800 = 4.34, plus 1 / 256. Only the far edge is pushed out;
    // the west edge above is exact.
    EXPECT_FLOAT_EQ(areaQuad[1][0], (6144.0f - 2672.0f) / 800.0f + 1.0f / 256.0f) << "pushed out by a target pixel";
    At(0, 3072.0f, 3072.0f);
    // Fill starts the list afresh, so the count is for this call and does not add to the area quad
    // from before.
    minimap.Fill(Content());
    ASSERT_EQ(minimap.List().SubBatchesUsed(), 1) << "the island's picture only";
    const auto islandQuad = Positions(0);
    ASSERT_EQ(islandQuad.size(), 4u);
    EXPECT_EQ(islandQuad[0][0], 0.0f);
    EXPECT_EQ(islandQuad[0][1], kWorld) << "the whole world in world units";
    EXPECT_EQ(islandQuad[3][0], kWorld);
    EXPECT_EQ(islandQuad[3][1], 0.0f);
    HudMapContent none = Content();
    none.island = nullptr;
    minimap.Fill(none);
    EXPECT_EQ(minimap.List().SubBatchesUsed(), 0) << "no picture loaded, no layer";
}

TEST_F(HudMinimapListTest, CarMarkersAreDiamondsSizedByTheWindowInOneDraw) {
    At(3, 3072.0f, 3072.0f);
    HudMapContent content = Content();
    content.areaCount = 0;
    content.markers[0] = HudMapMarker{3000.0f, 3100.0f, kHudMapPlayerColourTable[1]};
    content.markers[1] = HudMapMarker{3200.0f, 3000.0f, kHudMapRemoteColour};
    content.markerCount = 2;
    minimap.Fill(content);
    ASSERT_EQ(minimap.List().SubBatchesUsed(), 1);
    const auto diamonds = Positions(0);
    ASSERT_EQ(diamonds.size(), 12u);
    // The half sizes grow with the window so that a marker keeps its size on the map: at 800 units
    // they are 16 across and 21.28 down.
    const float halfX = 0.00125f * 16.0f * 800.0f, halfZ = 0.00125f * 21.28f * 800.0f;
    // Each diamond is two triangles, six vertices, in world units. Vertex 0 is the north tip at
    // 3100 - 21.28 = 3078.72 and vertex 1 the east tip at 3016. Vertex 8 is the third of the
    // second diamond, its west tip at 3184.
    EXPECT_FLOAT_EQ(diamonds[0][1], 3100.0f - halfZ);
    EXPECT_FLOAT_EQ(diamonds[1][0], 3000.0f + halfX);
    EXPECT_FLOAT_EQ(diamonds[8][0], 3200.0f - halfX);
    uint32_t colour = 0;
    // Vertex 6 is the first of the second diamond, so one draw carries a separate colour for each
    // car.
    std::memcpy(&colour, minimap.List().StreamData(0, 2) + 4 * 6, sizeof colour);
    EXPECT_EQ(colour, kHudMapRemoteColour);
}

TEST_F(HudMinimapListTest, AFullTrailIsOneLineListAndLeavesRoomForTheMarkers) {
    At(3, 3072.0f, 3072.0f);
    for (int32_t i = 0; i < minimap.TrailCapacity(); ++i) {
        // The zigzag puts neighbours sqrt(4 + 289), about 17.1 units, apart: past the 16 needed to
        // be kept, and short of the jump limit. Steps of 2 units alone would mostly be dropped and
        // the ring would not fill.
        minimap.RecordTrail(2800.0f + 2.0f * static_cast<float>(i), 3072.0f + 17.0f * static_cast<float>(i % 2));
    }
    HudMapContent content = Content();
    content.areaCount = 0;
    content.trail = true;
    for (int32_t i = 0; i < kHudMapMarkers; ++i) {
        content.markers[i] = HudMapMarker{2800.0f + 10.0f * static_cast<float>(i), 3000.0f, kHudMapRemoteColour};
    }
    content.markerCount = kHudMapMarkers;
    minimap.Fill(content);
    ASSERT_EQ(minimap.List().SubBatchesUsed(), 2) << "the trail, then the markers";
    // A line list spends two vertices on each segment, and n points make n - 1 segments.
    EXPECT_EQ(Positions(0).size(), static_cast<size_t>(2 * (kHudTrailDefault - 1)));
    EXPECT_EQ(Positions(1).size(), static_cast<size_t>(6 * kHudMapMarkers)) << "every car's diamond";
}

}  // namespace
