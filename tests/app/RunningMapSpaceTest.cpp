// The map's star field in the running game (the shared FREE RIDE pictures run, in its turn): the
// player's map key (the key that types "M" in the keyboard's layout) opens the map, whose "zoou" takes
// its camera one view farther at a time up to space. There, above the
// Island view's altitude, the star field lights the picture's sides (where nothing else is drawn in
// space); with the star field switched off the same sides stay as they were without it. Then "zoin" comes
// back a view and the menu's back key (the movie's "maof" button) closes the map: FREE RIDE resumes
// once the camera has come down. The pictures
// are kept in the build folder as "map_space.ppm" and "map_space_dark.ppm" for a person to look at.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "camera/CCameraGPS.h"
#include "camera/GSCamera.h"
#include "frame/GApplication.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "hud/GMMap.h"
#include "hud/MngCamGPS.h"
#include "hud/MngMapView.h"
#include "input/InputSynthetic.h"
#include "modes/GMFreeRide.h"
#include "qvDev/qvDev.h"
#include "qvSys/qvSysMutex.h"

#include "PlayerCarPlace.h"
#include "PresentedFrame.h"
#include "RunningGameFixture.h"
#include "SharedGameRun.h"

namespace {

constexpr int32_t kSpaceUpdatesAtMost = 3000;
constexpr int32_t kSpaceSettleUpdates = 20;
constexpr uint32_t kSpacePresentedBeforeLook = 4;
constexpr int32_t kStarLit = 24;         // a channel this much brighter than without the star field: a star
constexpr int32_t kStarsAtLeast = 100;   // such pixels on the picture's sides
constexpr int32_t kKeyBackspace = 0x0E;  // the menu's back key
constexpr int32_t kKeyUpdatesAtMost = 120;

// The scan code of the key that types `c` in the keyboard's layout; -1 without one.
int32_t KeyTyping(char c) {
    qvDevDevice* keyboard = g_qvDev.FindDevice(QV_DEV_KEYBOARD, 0);
    const qvDevControl* key = keyboard ? keyboard->Control(keyboard->FindKeyForCharacter(c)) : nullptr;
    return key ? key->dataOffset : -1;
}

class MapSpaceLookService : public SharedRunWatcher {
public:
    const char* GetName() override { return "Test : Map space look"; }

    enum Phase { kWaitCar, kToMap, kZoomOut, kStarsOff, kBackToIsland, kClosingKey, kClosing, kDone };

    void Update(float, float) override {
        ++updates;
        if (phase == kDone || updates >= kSpaceUpdatesAtMost) {
            Finish();
            return;
        }
        GApplication* app = GetApplication();
        auto* freeRide = dynamic_cast<GMFreeRide*>(GetCurrentGameMode());
        GMMap* map = dynamic_cast<GMMap*>(GetCurrentGameMode());
        switch (phase) {
            case kWaitCar:
                if (freeRide && PlayerCar() && PlayerCar()->GetPhysVehicle() && ++carUpdates >= kSpaceSettleUpdates &&
                    CameraTurn::Take(this)) {
                    // The map is what is checked here: the player's offences on the way (a wanted player
                    // pays the police's fine before the map opens) are forgiven.
                    PlayerCar()->infringement.Reset();
                    mapKey = KeyTyping('M');
                    mapKeyDown = Press(mapKey);
                    phase = kToMap;
                }
                return;
            case kToMap:
                ReleaseKey();
                if (map && app && app->currentModeId == GAME_MODE_MAP && map->mapView.state == kMapViewOpen) {
                    mapOpened = true;
                    phase = kZoomOut;
                }
                return;
            case kZoomOut:
                if (!map || CameraMoving()) {
                    return;
                }
                if (!CameraAt(kGpsViewSpace)) {
                    zoomTaken = map->OnScreenCommand("zoou") || zoomTaken;
                    return;
                }
                if (!wait.Reached(kSpacePresentedBeforeLook)) {
                    return;
                }
                ReadCameraHeights();
                if (MngCamGPS* gps = MngCamGPSInstance()) {
                    starsPosted = gps->starFieldDrawn;
                    if (stars.Read()) {
                        stars.Save("map_space.ppm");
                    }
                    gps->spaceBackground = 0;
                }
                wait = PresentedFramesSince{};
                phase = kStarsOff;
                return;
            case kStarsOff:
                if (!wait.Reached(kSpacePresentedBeforeLook)) {
                    return;
                }
                if (MngCamGPS* gps = MngCamGPSInstance()) {
                    postedWhenOff = gps->starFieldDrawn;
                    if (dark.Read()) {
                        dark.Save("map_space_dark.ppm");
                    }
                    gps->spaceBackground = 1;
                }
                CountStars();
                if (map) {
                    map->OnScreenCommand("zoin");
                }
                phase = kBackToIsland;
                return;
            case kBackToIsland:
                // The map's manager sees the camera settled at the Island view a frame later.
                if (map && CameraAt(kGpsViewIsland) && ++islandUpdates >= kSpaceSettleUpdates) {
                    if (MngCamGPS* gps = MngCamGPSInstance()) {
                        postedAtIsland = gps->starFieldDrawn;
                    }
                    backKeyDown = Press(kKeyBackspace);
                    keyUpdates = 0;
                    phase = kClosingKey;
                }
                return;
            case kClosingKey:
                ReleaseKey();
                if (map && map->mapView.state != kMapViewOpen) {
                    closeStarted = true;
                    phase = kClosing;
                } else if (++keyUpdates >= kKeyUpdatesAtMost) {
                    phase = kDone;  // the key did not close the map
                }
                return;
            case kClosing:
                if (freeRide && !freeRide->mapReturnRunning && PlayerCar()) {
                    backInFreeRide = true;
                    phase = kDone;
                }
                return;
            case kDone:
                return;
        }
    }

    // A key sent down is let go the update after.
    bool Press(int32_t scanCode) {
        if (scanCode < 0 || !InputSyntheticKey(scanCode, true)) {
            return false;
        }
        heldKey = scanCode;
        return true;
    }
    void ReleaseKey() {
        if (heldKey >= 0) {
            InputSyntheticKey(heldKey, false);
        }
        heldKey = -1;
    }

    // The star field switched back on, the turn given back; the next watcher finds FREE RIDE when the
    // map has been left.
    void Finish() {
        ReleaseKey();
        if (MngCamGPS* gps = MngCamGPSInstance()) {
            gps->spaceBackground = 1;
        }
        CameraTurn::Give(this);
        GameModeSetQuitRequested(true);
    }

    static bool CameraMoving() {
        CCameraGPS* camera = GetMapCamera();
        if (!camera) {
            return false;
        }
        qvSysMutexLock hold(*camera);
        return camera->InTransition;
    }

    static bool CameraAt(int32_t view) {
        CCameraGPS* camera = GetMapCamera();
        if (!camera) {
            return false;
        }
        qvSysMutexLock hold(*camera);
        return !camera->InTransition && camera->View == view;
    }

    void ReadCameraHeights() {
        CCameraGPS* camera = GetMapCamera();
        if (!camera) {
            return;
        }
        altitude = camera->GetHeight();
        qvSysMutexLock hold(*camera);
        islandHeight = camera->ViewDistances[4];
    }

    // Pixels of the picture's left and right sixths, between the map's readouts and its buttons, that the
    // star field brightens.
    void CountStars() {
        if (stars.pixels.empty() || dark.pixels.empty() || stars.width != dark.width || stars.height != dark.height) {
            return;
        }
        const int32_t side = stars.width / 6;
        looked = true;
        for (int32_t y = stars.height / 6; y < stars.height * 3 / 4; ++y) {
            for (int32_t x = 0; x < stars.width; ++x) {
                if (x == side) {
                    x = stars.width - side;
                }
                const uint8_t* s = stars.At(x, y);
                const uint8_t* d = dark.At(x, y);
                int32_t brighter = 0;
                for (int32_t c = 0; c < 3; ++c) {
                    brighter = std::max(brighter, s[c] - d[c]);
                }
                starPixels += brighter > kStarLit ? 1 : 0;
                ++sidePixels;
            }
        }
    }

    Phase phase = kWaitCar;
    int32_t updates = 0;
    int32_t carUpdates = 0;
    int32_t islandUpdates = 0;
    int32_t mapKey = -1;
    bool mapKeyDown = false;
    int32_t keyUpdates = 0;
    int32_t heldKey = -1;
    bool mapOpened = false;
    bool zoomTaken = false;
    PresentedFramesSince wait;
    PresentedFrame stars;
    PresentedFrame dark;
    float altitude = 0.0f;
    float islandHeight = 0.0f;  // H4
    bool starsPosted = false;
    bool postedWhenOff = true;
    bool postedAtIsland = true;
    bool looked = false;
    int32_t starPixels = 0;
    int32_t sidePixels = 0;
    bool backKeyDown = false;
    bool closeStarted = false;
    bool backInFreeRide = false;
};

const int32_t kMapSpaceLook = SampleFreeRidePicturesRun().Join<MapSpaceLookService>();

using RunningMapSpaceTest = SamplePictureFixture;

TEST_F(RunningMapSpaceTest, InSpaceTheStarFieldLightsTheBackgroundAndTheMapClosesBackToTheCar) {
    const SharedGameRun& run = SampleFreeRidePicturesRun().Start();
    ASSERT_FALSE(run.StartFailed());
    ASSERT_FALSE(run.DeviceUnusable());
    const MapSpaceLookService& seen = run.Seen<MapSpaceLookService>(kMapSpaceLook);
    ASSERT_GE(seen.mapKey, 0) << "no key types \"M\" in the keyboard's layout";
    EXPECT_TRUE(seen.mapKeyDown);
    ASSERT_TRUE(seen.mapOpened) << "the map key (scan code " << seen.mapKey << ") did not open the map (after "
                                << seen.updates << " updates)";
    EXPECT_TRUE(seen.zoomTaken) << "\"zoou\" was not taken";
    ASSERT_TRUE(seen.looked) << "space was never looked at (phase " << seen.phase << ")";
    EXPECT_GE(seen.altitude, seen.islandHeight) << "in space the camera is above the Island view";
    EXPECT_TRUE(seen.starsPosted) << "the star field was not posted in space";
    EXPECT_FALSE(seen.postedWhenOff) << "the star field was posted while switched off";
    EXPECT_GE(seen.starPixels, kStarsAtLeast) << "the star field does not show on the picture's sides ("
                                              << seen.sidePixels << " pixels looked at)";
    EXPECT_LT(seen.starPixels, seen.sidePixels / 4) << "the star field lights the whole background";
    EXPECT_FALSE(seen.postedAtIsland) << "the star field stays once space is left";
    EXPECT_TRUE(seen.backKeyDown);
    EXPECT_TRUE(seen.closeStarted) << "the back key did not close the map";
    EXPECT_TRUE(seen.backInFreeRide) << "the map did not close back to FREE RIDE (phase " << seen.phase << ")";
}

}  // namespace
