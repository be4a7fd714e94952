// What a player sees of FREE RIDE on OpenGL (offscreen driver), on the sample island. Until the ground
// around the start has streamed in nothing of the world is drawn; the first picture with the car then
// shows the loop road ahead of it (asphalt grey, the white centre line), the terrain beside the road, the
// trees and, above the horizon, no ground at all (the world level's coarse terrain is hidden under the
// installed area). With the engine started and the throttle held for 10 s, the head-up display's speed
// text names the speed in the player's unit and rises. The first picture and the one after the drive
// are kept in the build folder as "freeride_start.ppm" and "freeride_drive.ppm" for a person to look at.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/GGameApplication.h"
#include "modes/GMWorld.h"
#include "hud/Hud.h"
#include "cars/CarState.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "input/InputSynthetic.h"
#include "physics/GServicePhysics.h"
#include "qvFlash/qvFlash.h"
#include "qvPhysVehicle/qvPhysEngine.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvRender/qvRenderScene.h"
#include "qvSys/qvSysMutex.h"
#include "render/GSRender.h"
#include "world/CWorldPosTracker.h"
#include "world/GServiceWorld.h"
#include "world/World.h"

#include "PresentedFrame.h"
#include "RunningGameFixture.h"

namespace {

constexpr int32_t kUpdatesAtMost = 3000;
constexpr uint32_t kPresentedBeforeLook = 2;
constexpr int32_t kKeyUp = 0xC8;       // "CAR_ACCEL" on the keyboard
constexpr int32_t kKeyI = 0x17;        // "CAR_IGNITION": the engine starts while it is held
constexpr int32_t kIgnitionUpdatesAtMost = 300;
constexpr float kLineSearch = 2.0f;    // the centre line is looked for this far on either side (the camera
                                       // moves on a little between the picture and the look), short of
                                       // the lane lines 3.5 away
constexpr float kDriveSeconds = 10.0f;
constexpr float kSpeedLookEvery = 2.0f;  // seconds between two readings of the speed text
// The island (sample/island/roads.txt, grid.txt): the loop's south side runs along z 8000 past the start,
// its lanes 3.5 wide on either side of a solid centre line, at road level 4.
constexpr float kRoadZ = 8000.0f;
constexpr float kRoadLevel = 4.0f;
constexpr float kLaneMiddle = 1.75f;
constexpr float kBesideTheRoad = 30.0f;  // the terrain's probe: off the road, clear of the trees
constexpr float kProbeDistances[] = {25.0f, 35.0f, 45.0f};

// A world point on the presented picture through the world pass's camera; false behind the eye or off
// the picture.
bool Project(const qvMathVec& world, const PresentedFrame& frame, int32_t* x, int32_t* y) {
    const qvRenderCamera* camera = GetRenderService().Pass(kPassNear).camera;
    if (camera == nullptr || frame.pixels.empty()) {
        return false;
    }
    const qvMathVec o = CWorldPosTracker::GetOrigin();
    const qvMathVec& eye = camera->frame.row[3];
    const float d[3] = {world.x - o.x - eye.x, world.y - o.y - eye.y, world.z - o.z - eye.z};
    const auto dot = [&d](const qvMathVec& r) { return d[0] * r.x + d[1] * r.y + d[2] * r.z; };
    const float depth = -dot(camera->frame.row[2]);  // the camera looks along its -z
    if (depth <= 0.5f || camera->tanHalf <= 0.0f) {
        return false;
    }
    const float nx = dot(camera->frame.row[0]) / (depth * camera->tanHalf * camera->aspect);
    const float ny = dot(camera->frame.row[1]) / (depth * camera->tanHalf);
    *x = static_cast<int32_t>((nx + 1.0f) * 0.5f * static_cast<float>(frame.width));
    *y = static_cast<int32_t>((1.0f - ny) * 0.5f * static_cast<float>(frame.height));
    return *x >= 0 && *x < frame.width && *y >= 0 && *y < frame.height;
}

bool IsAsphalt(const uint8_t* bgra) {
    const int32_t hi = std::max({bgra[0], bgra[1], bgra[2]});
    const int32_t lo = std::min({bgra[0], bgra[1], bgra[2]});
    return hi - lo < 16 && hi >= 30 && hi <= 110;
}
bool IsMarking(const uint8_t* bgra) { return bgra[0] > 180 && bgra[1] > 180 && bgra[2] > 180; }
bool IsGreen(const uint8_t* bgra) { return bgra[1] > bgra[2] + 15 && bgra[1] > bgra[0] + 15; }
// The ground beside the road: lit grass, or the rock of steep ground and the sand of the shore (red
// above green above blue, well apart from the greys of asphalt, kerbs and markings).
bool IsTerrain(const uint8_t* bgra) {
    return IsGreen(bgra) || (bgra[2] >= bgra[1] && bgra[1] >= bgra[0] && bgra[2] - bgra[0] >= 12 && bgra[2] >= 60);
}
// The trees' crowns (46 96 40 in scenery.txt): far greener against red than the grass (82 126 50).
bool IsCrown(const uint8_t* bgra) { return IsGreen(bgra) && bgra[1] * 10 > bgra[2] * 17 && bgra[1] < 120; }

void SavePicture(const PresentedFrame& frame, const char* name) {
    FILE* f = fopen((std::string(MRV_TEST_ARTEFACT_DIR) + "/" + name).c_str(), "wb");
    if (f == nullptr || frame.pixels.empty()) {
        if (f != nullptr) {
            fclose(f);
        }
        return;
    }
    fprintf(f, "P6\n%d %d\n255\n", frame.width, frame.height);
    for (size_t i = 0; i < frame.pixels.size(); i += 4) {
        const uint8_t rgb[3] = {frame.pixels[i + 2], frame.pixels[i + 1], frame.pixels[i]};
        fwrite(rgb, 1, 3, f);
    }
    fclose(f);
}

class FreeRideViewService : public GService {
public:
    const char* GetName() override { return "Test : Free ride view"; }

    void Update(float dt, float) override {
        ++updates;
        const CarState* car = GMWorld::PlayerCar();
        if (car == nullptr && !firstLooked) {
            const World* world = GetWorldService().GetWorld();
            heldWhileWaiting = heldWhileWaiting && (world == nullptr || world->drawHeld != 0);
        }
        if (car != nullptr && !firstLooked && firstView.Reached(kPresentedBeforeLook)) {
            firstLooked = true;
            if (start.Read()) {
                LookAtTheStart();
                SavePicture(start, "freeride_start.ppm");
            }
            InputSyntheticKey(kKeyI, true);
        }
        if (firstLooked && !started) {
            started = EngineRunning(*car) || ++ignitionUpdates >= kIgnitionUpdatesAtMost;
            if (started) {
                InputSyntheticKey(kKeyI, false);
                InputSyntheticKey(kKeyUp, true);
            }
            return;
        }
        if (firstLooked && !driven) {
            driving += dt;
            if (driving >= nextSpeedLook) {
                nextSpeedLook += kSpeedLookEvery;
                ReadSpeedText();
            }
            if (driving >= kDriveSeconds && drive.Read()) {
                driven = true;
                InputSyntheticKey(kKeyUp, false);
                SavePicture(drive, "freeride_drive.ppm");
            }
        }
        if (driven || updates >= kUpdatesAtMost) {
            InputSyntheticKey(kKeyUp, false);
            InputSyntheticKey(kKeyI, false);
            GameModeSetQuitRequested(true);
        }
    }

    // The road ahead of the car along the loop, beside it the terrain, and the band above the horizon.
    void LookAtTheStart() {
        const qvMathVec o = CWorldPosTracker::GetOrigin();
        const qvRenderCamera* camera = GetRenderService().Pass(kPassNear).camera;
        if (camera == nullptr) {
            return;
        }
        // Ahead of the chase camera, behind the car: along its view, flattened onto the road's line (the
        // loop runs along x here).
        const float along = camera->frame.row[2].x > 0.0f ? -1.0f : 1.0f;
        const float eyeX = camera->frame.row[3].x + o.x;
        for (const float distance : kProbeDistances) {
            const float x = eyeX + along * distance;
            int32_t px = 0, py = 0;
            int32_t ex = 0, ey = 0;
            if (Project(qvMathVec{x, kRoadLevel, kRoadZ - kLineSearch, 1.0f}, start, &px, &py) &&
                Project(qvMathVec{x, kRoadLevel, kRoadZ + kLineSearch, 1.0f}, start, &ex, &ey)) {
                ++markingProbes;
                bool line = false;
                const int32_t steps = std::max(std::abs(ex - px), std::abs(ey - py));
                for (int32_t k = 0; k <= steps && !line; ++k) {
                    line = IsMarking(start.At(px + (ex - px) * k / std::max(steps, 1),
                                              py + (ey - py) * k / std::max(steps, 1)));
                }
                markingSeen += line ? 1 : 0;
                char where[96];
                const uint8_t* c = start.At(px, py);
                snprintf(where, sizeof where, " (%d %d)-(%d %d) %d,%d,%d", px, py, ex, ey, c[2], c[1], c[0]);
                markingWhere += where;
            }
            for (const float side : {-kLaneMiddle, kLaneMiddle}) {
                if (Project(qvMathVec{x, kRoadLevel, kRoadZ + side, 1.0f}, start, &px, &py)) {
                    ++asphaltProbes;
                    asphaltSeen += IsAsphalt(start.At(px, py)) ? 1 : 0;
                }
            }
            for (const float side : {-kBesideTheRoad, kBesideTheRoad}) {
                if (Project(qvMathVec{x, kRoadLevel, kRoadZ + side, 1.0f}, start, &px, &py)) {
                    ++terrainProbes;
                    terrainSeen += IsTerrain(start.At(px, py)) ? 1 : 0;
                }
            }
        }
        // Above the horizon nothing of the ground shows, and the trees show somewhere on the picture.
        for (int32_t y = start.height * 8 / 100; y < start.height * 16 / 100; ++y) {
            for (int32_t x = 0; x < start.width; ++x) {
                ++skyPixels;
                groundInSky += IsGreen(start.At(x, y)) ? 1 : 0;
            }
        }
        for (int32_t y = 0; y < start.height; ++y) {
            for (int32_t x = 0; x < start.width; ++x) {
                crownPixels += IsCrown(start.At(x, y)) ? 1 : 0;
            }
        }
    }

    static bool EngineRunning(const CarState& car) {
        qvSysMutexLock hold(GetPhysicsService().lock);
        const qvPhysVehicle* v = car.GetPhysVehicle();
        return v != nullptr && v->drivetrain.engine != nullptr && v->drivetrain.engine->state == kEngineRunning;
    }

    // The text the movie holds in "/:Speed", and its number.
    void ReadSpeedText() {
        const Hud* hud = GetHud();
        if (hud == nullptr || hud->Movie() == nullptr) {
            speedTexts.push_back("(no movie)");
            return;
        }
        char text[kFlashTextSize] = {};
        qvFlashGetVariable(hud->Movie(), "/:Speed", text);
        speedTexts.push_back(text);
    }

    int32_t updates = 0;
    bool heldWhileWaiting = true;
    PresentedFramesSince firstView;
    bool firstLooked = false;
    bool started = false;
    int32_t ignitionUpdates = 0;
    PresentedFrame start;
    PresentedFrame drive;
    float driving = 0.0f;
    float nextSpeedLook = 0.0f;
    bool driven = false;
    std::vector<std::string> speedTexts;
    int32_t markingProbes = 0, markingSeen = 0;
    std::string markingWhere;
    int32_t asphaltProbes = 0, asphaltSeen = 0;
    int32_t terrainProbes = 0, terrainSeen = 0;
    int32_t skyPixels = 0, groundInSky = 0;
    int32_t crownPixels = 0;
};

class FreeRideViewGame : public GGameApplication {
public:
    FreeRideViewGame() : GGameApplication(GApplicationDesc{}) {}
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&watching); }
    FreeRideViewService watching;
};

using RunningFreeRideViewTest = SamplePictureFixture;

TEST_F(RunningFreeRideViewTest, TheFirstViewShowsTheRoadTerrainAndTreesAndTheSpeedRisesWhileDriving) {
    FreeRideViewGame game;
    game.forcedModeId = GAME_MODE_FREERIDE;
    game.Run();
    ASSERT_FALSE(game.StartFailed());
    const FreeRideViewService& seen = game.watching;
    ASSERT_TRUE(seen.firstLooked) << "the player's car never came";
    ASSERT_FALSE(seen.start.pixels.empty()) << "the first picture could not be read";
    EXPECT_TRUE(seen.heldWhileWaiting) << "the world was drawn while the mode waited for the ground";
    EXPECT_GE(seen.asphaltProbes, 4);
    // The car's body may hide one lane probe of the nearest row.
    EXPECT_GE(seen.asphaltSeen, seen.asphaltProbes - 1) << "asphalt in the lanes ahead of the car";
    EXPECT_GE(seen.markingProbes, 2);
    EXPECT_EQ(seen.markingSeen, seen.markingProbes) << "the white centre line ahead of the car:" << seen.markingWhere;
    EXPECT_GE(seen.terrainProbes, 2);
    EXPECT_EQ(seen.terrainSeen, seen.terrainProbes) << "the terrain beside the road";
    EXPECT_GT(seen.crownPixels, 200) << "the trees' crowns";
    EXPECT_LT(seen.groundInSky, seen.skyPixels / 100) << "ground colours above the horizon";
    ASSERT_TRUE(seen.driven) << "the drive never ended";
    // Every reading names the unit; from the second on the speed rises.
    ASSERT_GE(seen.speedTexts.size(), 4u);
    int32_t previous = -1;
    for (size_t i = 0; i < seen.speedTexts.size(); ++i) {
        const std::string& text = seen.speedTexts[i];
        SCOPED_TRACE(text);
        EXPECT_TRUE(text.find(" mph") != std::string::npos || text.find(" km/h") != std::string::npos);
        const int32_t speed = std::atoi(text.c_str());
        if (i >= 2) {
            EXPECT_GT(speed, previous) << "reading " << i;
        }
        previous = speed;
    }
}

}  // namespace
