// The minimap's objective markers: the dots lit on each side of the ring's nearest dot (1 + a tenth of
// the distance, at most 10, wrapping between the last dot and the first), a single objective outside the
// window shown on the ring, two objectives clamped to the map's edge with the ring hidden, no objective
// hiding every marker.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../qvFlash/FlashTestHost.h"
#include "hud/HudMinimap.h"
#include "frame/GameModeNames.h"
#include "hud/HudObjectives.h"

namespace {

constexpr float kMapWidth = 124.0f, kMapHeight = 100.0f;  // the ring: 62 dots, 4 pixels apart

TEST(HudObjectivesTest, TheDotsOnEachSideGrowWithTheDistanceUpToTen) {
    const struct {
        float distance;
        int32_t each;
    } cases[] = {{0.0f, 1}, {9.9f, 1}, {10.0f, 2}, {55.0f, 6}, {90.0f, 10}, {500.0f, 10}};
    for (const auto& c : cases) {
        EXPECT_EQ(HudObjectives::DotsEachSide(c.distance), c.each) << c.distance;
    }
    bool lit[kHudRingDots];
    HudObjectives::LightRing(0, 2, lit);
    EXPECT_FALSE(lit[0]) << "not the nearest itself";
    EXPECT_TRUE(lit[1] && lit[2] && lit[61] && lit[60]) << "wrapping between the last dot and the first";
    EXPECT_FALSE(lit[3] || lit[59]);
    int32_t count = 0;
    HudObjectives::LightRing(30, kHudRingSideMost, lit);
    for (bool l : lit) {
        count += l ? 1 : 0;
    }
    EXPECT_EQ(count, 20);
}

// A map of 124 x 100 pixels: the ring's 62 dots along the top edge and down the sides (x = 2 i on the
// top row for the first 62), the eight markers with their frame labels.
std::string MarkerMovie() {
    std::string s = std::string(kMovieHead) + R"(shape 1
fill solid 255 255 0 255
rect 1 -1,-1 1,1
end
sprite 2
place 1 1
frame
end
sprite 3
)";
    for (int i = 0; i < kHudRingDots; ++i) {
        char line[64];
        snprintf(line, sizeof line, "place %d 2 name=obj_dist_%02d x=%d y=0\n", i + 1, i + 1, 2 * i);
        s += line;
    }
    s += R"(frame
end
sprite 4
label start
actions
stop
end
frame
label finish
actions
stop
end
frame
end
sprite 5
place 1 3 name=distance x=0 y=0
)";
    for (int i = 0; i < kHudObjectiveSlots; ++i) {
        char line[64];
        snprintf(line, sizeof line, "place %d 4 name=objectif_%02d\n", i + 2, i + 1);
        s += line;
    }
    s += R"(frame
end
sprite 6
place 1 5 name=minimap
frame
end
place 1 6 name=HUD
frame
)";
    return s;
}

class HudObjectivesMovieTest : public FlashTest {
protected:
    bool Shown(qvFlashHandle movie, const char* path) {
        qvFlashClipHandle clip;
        return qvFlashGetTarget(&clip, movie, path) && qvFlashClipGetFlag(clip, kFlashPropVisible);
    }
    float Property(qvFlashHandle movie, const char* path, int32_t property) {
        qvFlashClipHandle clip;
        return qvFlashGetTarget(&clip, movie, path) ? qvFlashClipGetProperty(clip, property) : -1.0f;
    }
    int32_t LitDots(qvFlashHandle movie) {
        int32_t n = 0;
        for (int i = 1; i <= kHudRingDots; ++i) {
            char path[64];
            snprintf(path, sizeof path, "/HUD/minimap/distance/obj_dist_%02d", i);
            n += Shown(movie, path) ? 1 : 0;
        }
        return n;
    }
};

TEST_F(HudObjectivesMovieTest, OneFarObjectiveShowsOnTheRingAndTwoAreClampedToTheEdge) {
    qvFlashHandle movie = Load(MarkerMovie());
    ASSERT_NE(movie, nullptr);
    HudMinimap map;
    map.SetWorldSize(12288.0f, 12288.0f);
    map.ComputeView(3000.0f, 3000.0f, 1.0f, 0.0f, false);  // level 3: 2600 to 3400 both ways
    HudObjectives objectives;
    objectives.Update(movie, map, kMapWidth, kMapHeight);
    EXPECT_FALSE(Shown(movie, "/HUD/minimap/distance")) << "no objective";
    EXPECT_FALSE(Shown(movie, "/HUD/minimap/objectif_01"));
    EXPECT_EQ(LitDots(movie), 0) << "the dots start hidden";
    // North of the window (z below it), above dot 31 (x = 60): 40 pixels beyond the top row.
    objectives.slots[2] = HudObjectiveSlot{qvMathVec{2600.0f + 60.0f / kMapWidth * 800.0f, 0.0f, 2600.0f - 320.0f, 1.0f},
                                           "finish"};
    objectives.Update(movie, map, kMapWidth, kMapHeight);
    Frame(movie);
    EXPECT_TRUE(Shown(movie, "/HUD/minimap/distance")) << "the ring shows";
    EXPECT_TRUE(Shown(movie, "/HUD/minimap/objectif_03"));
    EXPECT_FALSE(Shown(movie, "/HUD/minimap/objectif_01")) << "a free slot stays hidden";
    EXPECT_EQ(CurrentFrame(movie, "/HUD/minimap/objectif_03"), 2) << "the slot's label";
    EXPECT_FLOAT_EQ(Property(movie, "/HUD/minimap/objectif_03", kFlashPropX), 60.0f) << "on the nearest dot";
    EXPECT_FLOAT_EQ(Property(movie, "/HUD/minimap/objectif_03", kFlashPropY), 0.0f);
    EXPECT_EQ(LitDots(movie), 2 * 5) << "1 + 40 / 10 dots on each side";
    // Nearer, fewer dots; the ones lit before and not now go out.
    objectives.slots[2].position.z = 2600.0f - 40.0f;
    objectives.Update(movie, map, kMapWidth, kMapHeight);
    EXPECT_EQ(LitDots(movie), 2 * 1);
    // A second objective: both clamped to the map's edge, the ring hidden.
    objectives.slots[0] = HudObjectiveSlot{qvMathVec{3000.0f, 0.0f, 3000.0f, 1.0f}, "start"};
    objectives.Update(movie, map, kMapWidth, kMapHeight);
    EXPECT_FALSE(Shown(movie, "/HUD/minimap/distance"));
    EXPECT_FLOAT_EQ(Property(movie, "/HUD/minimap/objectif_03", kFlashPropY), 0.0f) << "clamped to the top edge";
    EXPECT_NEAR(Property(movie, "/HUD/minimap/objectif_01", kFlashPropX), kMapWidth * 0.5f, 0.05f) << "in the window";
    EXPECT_NEAR(Property(movie, "/HUD/minimap/objectif_01", kFlashPropY), kMapHeight * 0.5f, 0.05f);
    // No objective: every marker hidden.
    objectives.slots[0] = objectives.slots[2] = HudObjectiveSlot{};
    objectives.Update(movie, map, kMapWidth, kMapHeight);
    EXPECT_FALSE(Shown(movie, "/HUD/minimap/objectif_03"));
    EXPECT_FALSE(Shown(movie, "/HUD/minimap/distance"));
}

}  // namespace

namespace {

// A "finish" marker is reached closer than 50 units in 3-D, and only in FREE RIDE; other markers stay.
TEST(HudObjectivesTest, AFinishMarkerReachedInFreeRideIsCleared) {
    struct Case {
        const char* what;
        const char* label;
        qvMathVec offset;
        int32_t modeId;
        bool cleared;
    };
    const Case cases[] = {
        {"finish at 49", "finish", {49.0f, 0.0f, 0.0f, 0.0f}, GAME_MODE_FREERIDE, true},
        {"finish at 51", "finish", {0.0f, 0.0f, 51.0f, 0.0f}, GAME_MODE_FREERIDE, false},
        {"finish 50 away with its height", "finish", {0.0f, 40.0f, 30.0f, 0.0f}, GAME_MODE_FREERIDE, false},
        {"finish at 49 with its height", "finish", {0.0f, 30.0f, 38.8f, 0.0f}, GAME_MODE_FREERIDE, true},
        {"finish at 49 in MISSION", "finish", {49.0f, 0.0f, 0.0f, 0.0f}, GAME_MODE_MISSION, false},
        {"start at 10", "start", {10.0f, 0.0f, 0.0f, 0.0f}, GAME_MODE_FREERIDE, false},
    };
    const qvMathVec car{3000.0f, 12.0f, 2000.0f, 1.0f};
    for (const Case& c : cases) {
        HudObjectives objectives;
        objectives.slots[5] = HudObjectiveSlot{
            qvMathVec{car.x + c.offset.x, car.y + c.offset.y, car.z + c.offset.z, 1.0f}, c.label};
        objectives.slots[1] = HudObjectiveSlot{qvMathVec{0.0f, 0.0f, 0.0f, 1.0f}, "finish"};  // far away
        EXPECT_EQ(objectives.ClearReachedFinish(car, c.modeId), c.cleared ? 1 : 0) << c.what;
        EXPECT_EQ(objectives.slots[5].IsFree(), c.cleared) << c.what;
        EXPECT_FALSE(objectives.slots[1].IsFree()) << c.what;
    }
}

}  // namespace
