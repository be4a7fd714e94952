// The minimap on the player's screen in FREE RIDE (OpenGL, offscreen driver): once the HUD movie is
// bound and the land area has streamed in, the placeholder "/hud/minimap/mmap_lure" shows the map's
// 256 x 256 target: at the closest zoom the land area's "MINIMAP" picture made by the island builder
// (the ground's colours of sample/island) with the roads the player may take in bright blue over it.
// Then the keyboard's map zoom ("MAP_ZOOM", the keypad's plus) steps the zoom to the world map. The picture
// is kept in the build folder as "freeride_minimap.ppm" for a person to look at.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hud/Hud.h"
#include "hud/HudMinimap.h"
#include "input/InputSynthetic.h"
#include "modes/GMWorld.h"

#include "PresentedFrame.h"
#include "RunningGameFixture.h"
#include "SharedGameRun.h"

namespace {

constexpr int32_t kUpdatesAtMost = 1200;
constexpr uint32_t kPresentedBeforeLook = 3;
constexpr int32_t kKeyPadPlus = 0x4E;  // "MAP_ZOOM" on the keyboard
constexpr int32_t kZoomUpdatesAtMost = 60;

// The ground's colours of sample/island/grid.txt: sea, sand, grass, rock, asphalt.
constexpr uint8_t kGround[5][3] = {{38, 72, 112}, {196, 182, 138}, {82, 126, 50}, {118, 112, 100}, {58, 58, 62}};

bool Near(const uint8_t* bgra, uint8_t r, uint8_t g, uint8_t b, int32_t tolerance) {
    return std::abs(bgra[2] - r) <= tolerance && std::abs(bgra[1] - g) <= tolerance && std::abs(bgra[0] - b) <= tolerance;
}

bool IsGround(const uint8_t* bgra) {
    for (const auto& c : kGround) {
        if (Near(bgra, c[0], c[1], c[2], 10)) {
            return true;
        }
    }
    return false;
}

// A road the player may take: (0, 200, 255).
// The open roads' cyan (0, 200, 255), also where the map's multisampled one-pixel line is half blended
// with the ground under it.
bool IsOpenRoad(const uint8_t* bgra) { return bgra[0] > 150 && bgra[0] - bgra[2] > 80 && bgra[1] - bgra[2] > 80; }

class MinimapLookService : public SharedRunWatcher {
public:
    const char* GetName() override { return "Test : Minimap look"; }

    void Update(float, float) override {
        ++updates;
        Hud* hud = GetHud();
        const bool ready = hud != nullptr && hud->Movie() != nullptr && hud->minimap.ListReady() &&
                           GMWorld::PlayerCar() != nullptr && hud->lureHooked && hud->MinimapContent().areaCount > 0;
        if (looked && hud != nullptr) {
            Zoom(*hud);
        } else if (looked) {
            GameModeSetQuitRequested(true);
        } else if (ready && wait.Reached(kPresentedBeforeLook)) {
            looked = listReady = true;
            level = hud->minimap.Level();
            rect = hud->lureRect;
            if (frame.Read()) {
                Count();
                frame.Save("freeride_minimap.ppm");
            }
            InputSyntheticKey(kKeyPadPlus, true);
        } else if (updates >= kUpdatesAtMost) {
            listReady = hud != nullptr && hud->minimap.ListReady();
            GameModeSetQuitRequested(true);
        }
    }

    // The key is let go the update after it went down; the zoom is read once it changed or after a while.
    void Zoom(const Hud& hud) {
        ++zoomUpdates;
        if (zoomUpdates == 1) {
            InputSyntheticKey(kKeyPadPlus, false);
        }
        if (hud.minimap.Level() != level || zoomUpdates >= kZoomUpdatesAtMost) {
            zoomedLevel = hud.minimap.Level();
            GameModeSetQuitRequested(true);
        }
    }

    void Count() {
        const float w = static_cast<float>(frame.width), h = static_cast<float>(frame.height);
        for (int32_t y = static_cast<int32_t>(rect.y * h) + 1; y < static_cast<int32_t>((rect.y + rect.height) * h) - 1; ++y) {
            for (int32_t x = static_cast<int32_t>(rect.x * w) + 1; x < static_cast<int32_t>((rect.x + rect.width) * w) - 1;
                 ++x) {
                if (x < 0 || y < 0 || x >= frame.width || y >= frame.height) {
                    continue;
                }
                ++inside;
                ground += IsGround(frame.At(x, y)) ? 1 : 0;
                roads += IsOpenRoad(frame.At(x, y)) ? 1 : 0;
            }
        }
    }


    PresentedFramesSince wait;
    PresentedFrame frame;
    HudScreenRect rect;
    int32_t updates = 0;
    int32_t level = -1;
    int32_t inside = 0;
    int32_t ground = 0;
    int32_t roads = 0;
    int32_t zoomUpdates = 0;
    int32_t zoomedLevel = -1;
    bool looked = false;
    bool listReady = false;
};

const int32_t kMinimapLook = SampleFreeRidePicturesRun().Join<MinimapLookService>();

using RunningMinimapTest = SamplePictureFixture;

TEST_F(RunningMinimapTest, ThePlaceholderShowsTheAreasPictureAndItsRoadsAndTheZoomKeyStepsIt) {
    const SharedGameRun& run = SampleFreeRidePicturesRun().Start();
    ASSERT_FALSE(run.StartFailed());
    ASSERT_FALSE(run.DeviceUnusable());
    const MinimapLookService& seen = run.Seen<MinimapLookService>(kMinimapLook);
    ASSERT_TRUE(seen.listReady) << "the map's target and list were not made";
    ASSERT_GT(seen.inside, 400) << "the placeholder on the picture (after " << seen.updates << " updates)";
    EXPECT_EQ(seen.level, 3) << "the map starts at the closest level";
    EXPECT_GT(seen.ground, seen.inside / 3) << "the area picture's ground colours: " << seen.ground << " of " << seen.inside;
    EXPECT_GT(seen.roads, 10) << "the roads over the picture";
    EXPECT_EQ(seen.zoomedLevel, 0) << "the map zoom key steps to the world map";
}

}  // namespace
