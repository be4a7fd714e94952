// The garage in the running game (the shared FREE RIDE pictures run, in its turn): with the island's
// house as the current spot and GARAGE named as the next mode, the garage room loads from the bank the
// interior modes name after the house ("Interior/GOUSE_1.bnk", generated from sample/interiors): its
// scene goes through the load states 1 to 4 and has its three places, and the display holds the house's
// cars. "gaou" names mode 3, which has no class: the runner plays FREE RIDE in its place and the car is
// back on the road.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cars/CarState.h"
#include "frame/GApplication.h"
#include "frame/GameMode.h"
#include "frame/CWorldOriginListener.h"
#include "frame/GameModeNames.h"
#include "modes/GMGarage.h"
#include "world/CSpot.h"

#include "PlayerCarPlace.h"
#include "RunningGameFixture.h"
#include "SampleSpots.h"
#include "SharedGameRun.h"

namespace {

// Budget for the whole watch, counted from the watcher's first update. When it runs out the
// results keep their starting values, so the test names the stage that was missed instead of
// hanging.
constexpr int32_t kGarageUpdatesAtMost = 2500;
constexpr int32_t kSettleUpdates = 20;
constexpr int32_t kGarageFrames = 40;  // frames in the garage after its room is ready
constexpr int32_t kGarageFramesAtMost = 900;  // for the shown cars' banks to load

// True when each record that names a car has its car built. A carId of -1 marks an empty record
// and is skipped, so a display with no cars counts as built.
bool AllBuilt(GMGarage& mode) {
    RoomCarDisplay& display = mode.garage.display;
    for (int32_t i = 0; i < display.GetCount(); ++i) {
        if (display.GetRecord(i)->carId != -1 && display.GetCar(i) == nullptr) {
            return false;
        }
    }
    return true;
}

class GarageWatcher : public SharedRunWatcher {
public:
    const char* GetName() override { return "Test : Garage"; }

    // One step per update. The phases only move forward, and each waits for its condition before
    // it acts, because modes and banks take many updates to change.
    void Update(float, float) override {
        if (++updates > kGarageUpdatesAtMost) {
            GameModeSetQuitRequested(true);
            return;
        }
        GApplication* app = GetApplication();
        auto* garage = dynamic_cast<GMGarage*>(GetCurrentGameMode());
        switch (phase) {
            case kWaitCar:
                // The count comes last in the condition, so only updates with FREE RIDE current
                // and a player car present add to it.
                if (app && app->currentModeId == GAME_MODE_FREERIDE && PlayerCar() && ++carUpdates >= kSettleUpdates) {
                    houseIndex = SampleSpotIndex("HOUSE_1");
                    // The spot is chosen before the mode change is asked for, so GARAGE finds the
                    // house already current when it starts.
                    CSpotTable::SetCurrentIndex(houseIndex);
                    GetCurrentGameMode()->RequestQuit();
                    app->SetNextGameMode(GAME_MODE_GARAGE);
                    phase = kInGarage;
                }
                return;
            case kInGarage:
                // The cast gives null while another mode is still current; the phase just waits.
                if (!garage) {
                    return;
                }
                reached = true;
                {
                    const int32_t state = garage->garage.scene.GetLoadState();
                    // A state is stored only when it differs from the last one: updates reading 1,
                    // 1, 2, 3, 3, 4 leave 1, 2, 3, 4. A return to an earlier state would show as
                    // an extra entry.
                    if (states.empty() || states.back() != state) {
                        states.push_back(state);
                    }
                }
                // readyFrames grows only while the scene is ready. The measures are taken from
                // frame 40 once the cars are built, or at frame 900 regardless, so a car that
                // never loads shows up as liveCars below displayed.
                if (garage->garage.scene.GetLoadState() == kSceneReady && ++readyFrames >= kGarageFrames &&
                    (AllBuilt(*garage) || readyFrames >= kGarageFramesAtMost)) {
                    places = garage->garage.scene.GetPlaceCount();
                    houseCars = garage->garage.GetCarCount();
                    displayed = garage->garage.display.GetCarCount();
                    installed = garage->garage.installed;
                    for (int32_t i = 0; i < garage->garage.display.GetCount(); ++i) {
                        if (CarState* car = garage->garage.display.GetCar(i)) {
                            ++liveCars;
                            qvMathMatrix place;
                            if (garage->garage.scene.GetPlaceMatrix(garage->garage.PlaceOf(i), place)) {
                                const qvMathVec& at = *car->GetPosition();
                                // The car's position is relative to the moving world origin while
                                // the place is in world coordinates, so the origin is added before
                                // comparing.
                                const qvMathVec origin = GetCurrentWorldOrigin();
                                const float dx = at.x + origin.x - place.row[3].x;
                                const float dz = at.z + origin.z - place.row[3].z;
                                // Height is left out. Offsets of 0.5 and 0.5 give 0.5 and count as
                                // on the place; an offset of exactly 1 does not.
                                onPlace += dx * dx + dz * dz < 1.0f ? 1 : 0;
                            }
                        }
                    }
                    // A std::string cannot be made from a null pointer, so a missing name becomes
                    // empty text.
                    weather = garage->garage.scene.GetWeatherName() ? garage->garage.scene.GetWeatherName() : "";
                    // Sent only after everything in the room is measured, since it ends the
                    // garage. The mode id is read in the same update, before the runner's fall
                    // back replaces it.
                    gaouTaken = garage->OnScreenCommandText("gaou");
                    nextAfterGaou = app->currentModeId;
                    phase = kBack;
                }
                return;
            case kBack:
                if (app && app->currentModeId == GAME_MODE_FREERIDE && !garage && PlayerCar() &&
                    PlayerCar()->GetPhysVehicle() && GetCurrentGameMode()) {
                    backInFreeRide = true;
                    // Clears the spot chosen above, so the house does not stay current after this
                    // watch.
                    CSpotTable::SetCurrentIndex(-1);
                    phase = kDone;
                    GameModeSetQuitRequested(true);
                }
                return;
            case kDone:
                return;
        }
    }

    enum Phase { kWaitCar, kInGarage, kBack, kDone };
    Phase phase = kWaitCar;
    int32_t updates = 0;
    int32_t carUpdates = 0;
    int32_t readyFrames = 0;
    int32_t houseIndex = -1;
    bool reached = false;
    std::vector<int32_t> states;
    int32_t places = 0;
    // -1 means never measured, which keeps it apart from a house with no cars.
    int32_t houseCars = -1;
    int32_t displayed = -1;
    bool installed = false;
    int32_t liveCars = 0;
    int32_t onPlace = 0;
    std::string weather;
    bool gaouTaken = false;
    int32_t nextAfterGaou = -1;
    bool backInFreeRide = false;
};

// Joins during static initialisation, before any test can start the shared run; the returned
// number finds this watcher's results again.
const int32_t kGarage = SampleFreeRidePicturesRun().Join<GarageWatcher>();

using RunningGarageTest = SamplePictureFixture;

TEST_F(RunningGarageTest, TheHouseGarageLoadsItsRoomAndLeavesThroughTheRunnersFallBack) {
    const SharedGameRun& run = SampleFreeRidePicturesRun().Start();
    ASSERT_FALSE(run.StartFailed());
    const GarageWatcher& seen = run.Seen<GarageWatcher>(kGarage);
    ASSERT_GE(seen.houseIndex, 0) << "the sample island has no HOUSE_1";
    ASSERT_TRUE(seen.reached) << "GARAGE never ran";
    EXPECT_EQ(seen.states, (std::vector<int32_t>{kSceneInstallRequested, kSceneWaitingResources, kSceneInstalled,
                                                 kSceneReady}));
    EXPECT_EQ(seen.places, 3) << "the room of Interior/GOUSE_1.bnk";
    EXPECT_EQ(seen.weather, "Garage");
    EXPECT_TRUE(seen.installed);
    // The page has three places: five cars show three, two cars show two.
    EXPECT_EQ(seen.displayed, seen.houseCars < 3 ? seen.houseCars : 3) << "the first page shows the house's cars";
    EXPECT_EQ(seen.liveCars, seen.displayed) << "every shown car is built";
    EXPECT_EQ(seen.onPlace, seen.liveCars) << "every built car stands on its place";
    EXPECT_TRUE(seen.gaouTaken);
    EXPECT_EQ(seen.nextAfterGaou, GAME_MODE_HOME);
    EXPECT_TRUE(seen.backInFreeRide) << "mode 3 did not end in FREE RIDE";
}

}  // namespace
