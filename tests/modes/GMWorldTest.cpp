// The driving modes' base: who puts the player's car on the road, the colour kept of a garage slot,
// the distance driven accounted to the player, the pause behind the menu and the world's screen
// commands. The car services are the game's own; the player's car is a car state marked as the
// player's, its driven distance set as the physics read-back leaves it.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "modes/GMWorld.h"
#include "audio/GSAudio.h"
#include "effects/GSPostFX.h"
#include "frame/PauseFxSettings.h"
#include "cars/GServiceBrandCar.h"
#include "cars/GServiceCarState.h"
#include "flash/GServiceFlash.h"
#include "frame/GSTimer.h"
#include "frame/GameModeNames.h"
#include "p2p/CP2PGameService.h"
#include "physics/GServicePhysics.h"
#include "player/CPlayerData.h"
#include "player/GSDevice.h"
#include "player/GServicePlayerData.h"
#include "player/PlayerStatsLayout.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvSys/qvSysBytes.h"
#include "scenaric/GServiceScenaric.h"
#include "scenaric/SCHooks.h"
#include "world/GSWeather.h"
#include "world/GServiceWorld.h"
#include "world/Spot.h"
#include "world/World.h"

namespace {

constexpr uint16_t kTestGarageSlot = 3;
// A physics vehicle's pending request: none, park (pause) or run (resume).
constexpr uint8_t kPhysVehicleRequestNone = 0;
constexpr uint8_t kPhysVehicleRequestPark = 1;
constexpr uint8_t kPhysVehicleRequestRun = 2;

class WorldModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        data.GetPlayer()->ResetAll();  // a running game before may have left its career and statistics
        data.playerObject = data.GetPlayer();
        data.GetPlayer()->playerRecord.currentCarIndex = kTestGarageSlot;
        GPlayerDataHooks hooks;
        hooks.currentMode = [] { return int32_t{GAME_MODE_FREERIDE}; };
        GServicePlayerData::SetHooks(hooks);
        SCHooks scenaric;  // the car-state service takes the player's car binding
        scenaric.cars.bindPlayerCar = [](CarState*, CarState*) { return true; };
        SCSetHooks(scenaric);
    }
    void TearDown() override {
        SCSetHooks(SCHooks{});
        cars.publishedPlayer = nullptr;
        cars.cars[0].phys.odometerMetres = 0.0f;
        cars.cars[0].phys.odometerKm = 0;
        GetScenaricService().playerCarState = nullptr;
        GetScenaricService().tutorialState = kTutorialStateIdle;
        GServicePlayerData::SetHooks(GPlayerDataHooks{});
        data.GetPlayer()->ResetAll();
        data.playerObject = nullptr;
        GSTimer& timer = GetTimer();
        timer.normalScale = timer.currentScale = 1.0f;
        GetPostFXService().EndPauseGlow();  // a pause left standing would turn the next one's fade back
    }
    CarState& MakePlayerCar(float metres) {
        CarState& car = cars.cars[0];
        car.phys.odometerMetres = metres;
        car.phys.odometerKm = static_cast<int32_t>(metres / 1000.0f);
        cars.publishedPlayer = &car;
        return car;
    }
    GServiceCarState& cars = GetCarStateService();
    GServicePlayerData& data = GetPlayerDataService();
};

// A mode whose options lack the car bit, or any mode while the tutorial is at step 3, makes no car and
// takes the car away from the scenaric player.
TEST_F(WorldModeTest, OnlyTheCarOptionOutsideTutorialStepThreePutsACarOnTheRoad) {
    struct Case {
        uint32_t options;
        int32_t tutorialStep;
    };
    for (const Case& c : {Case{0, kTutorialStateIdle}, Case{kWorldOptionPauseMenu | kWorldOptionEditorMechanics, 0},
                          Case{kWorldOptionsDriving, kWorldTutorialStepNoCar}}) {
        SCOPED_TRACE(testing::Message() << "options " << c.options << ", tutorial step " << c.tutorialStep);
        CarState someone;
        GetScenaricService().playerCarState = &someone;
        GetScenaricService().tutorialState = c.tutorialStep;
        {
            GMWorld mode(c.options);
            mode.Enter();
            EXPECT_EQ(GetScenaricService().playerCarState, nullptr);
            EXPECT_EQ(GMWorld::PlayerCar(), nullptr);
            EXPECT_EQ(cars.FindFreeSlot(), 0) << "no car state was taken";
            mode.Leave();
        }
    }
}

TEST_F(WorldModeTest, AGarageSlotWithoutColourTakesTheFirstColourOfACarThatHasAny) {
    struct Case {
        int32_t slot;
        bool carHasColours;
        int32_t kept;
    };
    for (const Case& c : {Case{-1, true, 0}, Case{-1, false, -1}, Case{2, true, 2}, Case{2, false, 2},
                          Case{0, false, 0}}) {
        EXPECT_EQ(GMWorld::SlotColour(c.slot, c.carHasColours), c.kept)
            << "slot " << c.slot << ", car colours " << c.carHasColours;
    }
}

TEST_F(WorldModeTest, DrivingAccountsTheKilometresToTheTotalTheStatisticsAndTheSlotOdometer) {
    CPlayerData& player = *data.GetPlayer();
    CPlayerCarSlot& slot = player.garage.places[kTestGarageSlot].slot;
    slot.mileage = 10.0f;
    const float total = player.playerRecord.GetDistance();
    GMWorld mode(kWorldOptionsDriving);
    MakePlayerCar(1234.5f);
    mode.AccountDistance();
    EXPECT_NEAR(player.playerRecord.GetDistance() - total, 1.2345f, 1e-5f);
    EXPECT_NEAR(player.statistics.GetFloat(kStatsLongestFreeDrive), 1.2345f, 1e-5f);
    EXPECT_NEAR(slot.mileage, 11.2345f, 1e-5f);
    EXPECT_FLOAT_EQ(mode.odometerBase, 1234.5f);
    // The next frame adds only what was driven since.
    MakePlayerCar(1500.0f);
    mode.AccountDistance();
    EXPECT_NEAR(player.playerRecord.GetDistance() - total, 1.5f, 1e-5f);
    EXPECT_NEAR(slot.mileage, 11.5f, 1e-5f);
}

TEST_F(WorldModeTest, WithoutAPlayerCarNothingIsAccounted) {
    CPlayerData& player = *data.GetPlayer();
    const float total = player.playerRecord.GetDistance();
    GMWorld mode(kWorldOptionsDriving);
    mode.odometerBase = 5.0f;
    mode.AccountDistance();
    EXPECT_FALSE(mode.CheckDrivenUnits());
    EXPECT_EQ(player.playerRecord.GetDistance(), total);
    EXPECT_EQ(mode.odometerBase, 5.0f);
}

TEST_F(WorldModeTest, EachNewWholeKilometreIsCheckedOnce) {
    GMWorld mode(kWorldOptionsDriving);
    MakePlayerCar(999.0f);
    EXPECT_FALSE(mode.CheckDrivenUnits());
    EXPECT_EQ(mode.unitBase, 0) << "not a whole kilometre yet";
    MakePlayerCar(2100.0f);
    EXPECT_FALSE(mode.CheckDrivenUnits());
    EXPECT_EQ(mode.unitBase, 2);
    EXPECT_FALSE(mode.CheckDrivenUnits());
    EXPECT_EQ(mode.unitBase, 2);
}

// The pause stops the day clock and the game's time; "paou" resumes even when the mode was not paused.
TEST_F(WorldModeTest, ThePauseStopsTheWorldAndPaouResumesItEvenWhenNotPaused) {
    GMWorld mode(kWorldOptionsDriving);
    mode.EnterPause(true);
    EXPECT_TRUE(mode.menuShown);
    EXPECT_FALSE(GetWeatherService().enabled);
    EXPECT_EQ(GetTimer().currentScale, 0.0f);
    EXPECT_FLOAT_EQ(GetPostFXService().pauseFade.remaining, g_pauseFxSettings.fadeInDelay);
    ASSERT_FALSE(mode.IsPaused()) << "the pause action sets the flag, not EnterPause";
    EXPECT_TRUE(mode.OnScreenCommand(FlashCode4("paou")));
    EXPECT_FALSE(mode.IsPaused());
    EXPECT_FALSE(mode.menuShown);
    EXPECT_TRUE(GetWeatherService().enabled);
    EXPECT_EQ(GetTimer().currentScale, 1.0f);
    EXPECT_FLOAT_EQ(GetPostFXService().pauseFade.remaining, 0.0f) << "no glow had faded in: none to fade out";
    GetPostFXService().EndPauseGlow();
}

TEST_F(WorldModeTest, LeavingWhileTheMenuIsShownResumesTheWorld) {
    GMWorld mode(kWorldOptionsDriving);
    mode.EnterPause(true);
    mode.Leave();
    EXPECT_FALSE(mode.menuShown);
    EXPECT_TRUE(GetWeatherService().enabled);
    EXPECT_EQ(GetTimer().currentScale, 1.0f);
}

TEST_F(WorldModeTest, TheWorldAnswersItsOwnScreenCommandsOnly) {
    GMWorld mode(kWorldOptionsDriving);
    struct Case {
        const char* command;
        bool handled;
    };
    for (const Case& c : {Case{"paou", true}, Case{"afok", true}, Case{"pain", true}, Case{"skip", true},
                          Case{"gogp", false}, Case{"pao", false}, Case{"", false}}) {
        EXPECT_EQ(mode.OnScreenCommand(FlashCode(c.command)), c.handled) << c.command;
    }
}

// The menu's save ("afok") saves and disarms the automatic save, except in MISSION while its mechanics
// are in state 0xC0C1 or 0xC0C2.
int32_t g_savesAsked = 0;

TEST_F(WorldModeTest, SaveOnMenuSavesExceptInAMissionBetweenItsSteps) {
    struct Case {
        int32_t mode;
        int32_t mechState;  // -1: no mechanics
        bool saves;
    } cases[] = {
        {GAME_MODE_FREERIDE, 0xC0C1, true},   {GAME_MODE_MISSION, 0xC0C1, false}, {GAME_MODE_MISSION, 0xC0C2, false},
        {GAME_MODE_MISSION, 0xC0C0, true},    {GAME_MODE_MISSION, 0xC0C3, true},  {GAME_MODE_MISSION, -1, true},
    };
    data.GetPlayer()->profileReady = true;
    data.autoSaveEnabled = true;
    GServicePlayerData::SetSaveRequester([] { ++g_savesAsked; });
    for (const Case& c : cases) {
        g_savesAsked = 0;
        data.autoSaveState = kAutoSaveArmed;
        GMWorld mode(kWorldOptionsDriving);
        mode.ownModeId = c.mode;
        if (c.mechState >= 0) {
            mode.SetGameMech(kGameMechKindTimeAttack, kGameMechTypeSolo);
            ASSERT_NE(mode.mech, nullptr);
            mode.mech->state = c.mechState;
        }
        EXPECT_TRUE(mode.OnScreenCommand(FlashCode("afok")));
        EXPECT_EQ(g_savesAsked, c.saves ? 1 : 0) << "mode " << c.mode << " state " << c.mechState;
        EXPECT_EQ(data.autoSaveState, c.saves ? 0 : kAutoSaveArmed) << "mode " << c.mode << " state " << c.mechState;
    }
    GServicePlayerData::SetSaveRequester(nullptr);
    data.autoSaveEnabled = false;
    data.autoSaveState = 0;
    data.GetPlayer()->profileReady = false;
}

// "skip" stops the cut-scene that plays, finishing it: its slot is cleared as at its end.
TEST_F(WorldModeTest, SkipStopsThePlayingCinematic) {
    SCCinematic intro("C_INTRO");  // outlive the mode that holds them
    SCCinematic loop("C_INT_L");
    GMWorld mode(kWorldOptionsDriving);
    mode.SetCinematic(kInteriorSlotIntro, &intro);
    mode.SetCinematic(kInteriorSlotLoop, &loop);
    intro.listener = &mode;
    intro.PlayFrom(0);
    EXPECT_TRUE(mode.OnScreenCommand(FlashCode("skip")));
    EXPECT_FALSE(intro.IsPlaying());
    EXPECT_EQ(mode.GetCinematic(kInteriorSlotIntro), nullptr) << "the intro ended";
    EXPECT_TRUE(loop.IsPlaying()) << "the loop follows the intro";
    EXPECT_TRUE(mode.OnScreenCommand(FlashCode("skip")));
    EXPECT_FALSE(loop.IsPlaying());
    EXPECT_TRUE(mode.OnScreenCommand(FlashCode("skip"))) << "nothing plays: still answered";
}

// The texts the screens send: the world's commands first, then the mechanics', which hand the replay
// menu's on to the instant replay ("slow" changes its slow-motion step); anything else is left to the
// screen.
TEST_F(WorldModeTest, TheScreensReplayMenuCommandsReachTheInstantReplay) {
    GMWorld mode(kWorldOptionsDriving);
    mode.Init();  // a mode built with no kind runs a challenge's mechanics
    ASSERT_NE(mode.mech, nullptr);
    ReplayRecorder& replay = GetPhysicsService().replay;
    replay.Reset();
    EXPECT_TRUE(mode.OnScreenCommandText("slow"));
    EXPECT_EQ(replay.slowReload, 2);
    EXPECT_TRUE(mode.OnScreenCommandText("slow"));
    EXPECT_EQ(replay.slowReload, 4);
    EXPECT_TRUE(mode.OnScreenCommandText("pain"));
    for (const char* other : {"gogp", "zzzz", "slo", ""}) {
        EXPECT_FALSE(mode.OnScreenCommandText(other)) << other;
    }
    EXPECT_FALSE(mode.OnScreenCommandText(nullptr));
    EXPECT_EQ(replay.slowReload, 4);
    replay.Reset();
}

// A mode without mechanics (kind 5) has nothing to hand the replay menu to.
TEST_F(WorldModeTest, WithoutMechanicsTheReplayMenuReachesNothing) {
    GMWorld mode(kWorldOptionsDriving);
    ASSERT_TRUE(mode.SetGameMech(kGameMechKindNone, kGameMechTypeSolo));
    ASSERT_EQ(mode.mech, nullptr);
    ReplayRecorder& replay = GetPhysicsService().replay;
    replay.Reset();
    const int32_t before = replay.slowReload;
    EXPECT_FALSE(mode.OnScreenCommandText("slow"));
    EXPECT_EQ(replay.slowReload, before);
    EXPECT_TRUE(mode.OnScreenCommandText("paou")) << "the world's own commands still work";
}

// The mechanics a mode makes: kind 4 the free-ride variant (whatever type the mode stored), kind 5 none,
// any other kind a challenge's; the editor form (option bit 0) enters the editing state. Each new one
// replaces the last, and Exit lets the last go.
TEST_F(WorldModeTest, SetGameMechMakesTheMechanicsOfTheKind) {
    struct Case {
        uint32_t options;
        int32_t kind;
        int32_t code;
        bool made;
        bool freeRide;
        int32_t type;
        int32_t state;
    };
    const Case cases[] = {
        {kWorldOptionsDriving, kGameMechKindFreeRide, kGameMechTypeMulti, true, true, kGameMechTypeUnset,
         kGameMechStateNone},
        {kWorldOptionsDriving, kGameMechKindNone, kGameMechTypeSolo, false, false, 0, 0},
        {kWorldOptionsDriving, kGameMechKindTimeAttack, kGameMechTypeSolo, true, false, kGameMechTypeSolo,
         kGameMechStateNone},
        {kWorldOptionsDriving, kWorldMechKindUnset, kGameMechTypeUnset, true, false, kGameMechTypeUnset,
         kGameMechStateNone},
        {kWorldOptionEditorMechanics | kWorldOptionPlayerCar, 3, kGameMechTypeClub, true, false,
         kGameMechTypeClub, kGameMechStateEditing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "options " << c.options << ", kind " << c.kind);
        GMWorld mode(c.options);
        mode.mechKind = c.kind;
        mode.mechCode = c.code;
        mode.Init();
        EXPECT_EQ(mode.mechKind, c.kind);
        EXPECT_EQ(mode.mechCode, c.code);
        ASSERT_EQ(mode.mech != nullptr, c.made);
        if (!c.made) {
            continue;
        }
        EXPECT_EQ(dynamic_cast<CGameMechFreeRide*>(mode.mech) != nullptr, c.freeRide);
        EXPECT_EQ(mode.mech->owner, &mode);
        EXPECT_EQ(mode.mech->type, c.type);
        EXPECT_EQ(mode.mech->state, c.state);
        EXPECT_TRUE(mode.mech->setUp);
        EXPECT_TRUE(mode.SetGameMech(kGameMechKindTimeAttack, kGameMechTypeSolo));
        ASSERT_NE(mode.mech, nullptr);
        EXPECT_EQ(mode.mech->kind, kGameMechKindTimeAttack);
        EXPECT_EQ(dynamic_cast<CGameMechFreeRide*>(mode.mech), nullptr);
        mode.Exit();
        EXPECT_EQ(mode.mech, nullptr);
    }
}

// The pause menu takes the driving controls away; leaving it in any form gives them back. ShowMenu
// closes a shown pause back to the driving view and marks the menu requested; ShowMenu(false) only
// forgets the request.
TEST_F(WorldModeTest, ThePauseMenuTakesTheDrivingControlsAndShowMenuLeavesIt) {
    GSDevice& devices = GetDeviceService();
    GMWorld mode(kWorldOptionsDriving);
    mode.Enter();
    EXPECT_FALSE(devices.controlsBlocked);
    mode.paused = true;
    mode.EnterPause(true);
    EXPECT_TRUE(devices.controlsBlocked);
    EXPECT_TRUE(mode.menuShown);
    EXPECT_EQ(GetTimer().currentScale, 0.0f);
    mode.LeavePause(false);
    EXPECT_FALSE(devices.controlsBlocked) << "even a leave that keeps the world paused";
    EXPECT_EQ(GetTimer().currentScale, 0.0f);
    mode.OnPauseShown();
    EXPECT_TRUE(devices.controlsBlocked);

    mode.ShowMenu(true);
    EXPECT_FALSE(mode.paused);
    EXPECT_FALSE(mode.menuShown);
    EXPECT_TRUE(mode.menuRequested);
    EXPECT_FALSE(devices.controlsBlocked);
    EXPECT_EQ(GetTimer().currentScale, 1.0f);
    EXPECT_TRUE(GetWeatherService().enabled);
    mode.ShowMenu(false);
    EXPECT_FALSE(mode.menuRequested);
    mode.Leave();
    devices.controlsBlocked = false;
}

// The mode runs the pause glow's fade by real time (the world's own time stands still while paused):
// the pause starts the fade-in, leaving it starts the fade-out from where the fade-in had got to, and
// leaving the mode forgets the fade. (The glow's values: tests/effects/PostEffectsTest.cpp.)
TEST_F(WorldModeTest, ThePauseRunsTheGlowFadeByRealTime) {
    GSPostFX& effects = GetPostFXService();
    effects.EndPauseGlow();
    GSTimer& timer = GetTimer();
    const float frameTime = timer.frameTime;
    timer.frameTime = 0.125f;
    GMWorld mode(kWorldOptionsDriving);
    mode.paused = true;
    mode.EnterPause(true);
    EXPECT_TRUE(effects.pauseFade.paused);
    EXPECT_FLOAT_EQ(effects.pauseFade.remaining, 0.5f);
    mode.Update(0.0f, 0.0f);
    mode.Update(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(effects.pauseFade.remaining, 0.25f) << "two frames of real time, none of the world's";

    mode.OnScreenCommand(FlashCode("paou"));
    EXPECT_FALSE(effects.pauseFade.paused);
    EXPECT_FLOAT_EQ(effects.pauseFade.remaining, 0.25f) << "the fade-out turns back from half-way";
    for (int32_t i = 0; i < 2; ++i) {
        mode.Update(0.0f, 0.0f);
    }
    EXPECT_TRUE(effects.pauseFade.finished);
    mode.Update(0.0f, 0.0f);
    EXPECT_FALSE(effects.pauseFade.finished) << "cleared on the next frame, the glow at rest";

    mode.paused = true;
    mode.EnterPause(true);
    mode.Leave();
    EXPECT_FLOAT_EQ(effects.pauseFade.remaining, 0.0f) << "leaving the mode ends the fade";
    timer.frameTime = frameTime;
}

// The pause plays the menu's mix: the clients the "MixMenu" preset names, every other one paused; leaving
// it gives the mode's mix back.
TEST_F(WorldModeTest, ThePausePlaysTheMenuMix) {
    GSAudio& audio = GetAudioService();
    audio.ResetTables();
    for (const char* name : {"ClientUI", "ClientVehicle"}) {
        GSAudioClientDesc desc;
        snprintf(desc.name, sizeof desc.name, "%s", name);
        ASSERT_TRUE(audio.AddClient(desc));
    }
    const char* menu[] = {"ClientUI"};
    ASSERT_TRUE(audio.AddMixPreset("MixMenu", 1, menu));
    GMWorld mode(kWorldOptionsDriving);
    mode.EnterPause(true);
    EXPECT_EQ(audio.GetCurrentClientMask(), audio.GetClientMask("MixMenu"));
    EXPECT_FALSE(audio.FindClient("ClientUI")->paused);
    EXPECT_TRUE(audio.FindClient("ClientVehicle")->paused);
    EXPECT_FALSE(audio.IsModeMixPending());
    mode.LeavePause(true);
    EXPECT_TRUE(audio.IsModeMixPending()) << "leaving the pause asks for the mode's mix again";
    audio.ResetTables();
}

TEST_F(WorldModeTest, TheModeIsTheCurrentWorldModeWhileItLives) {
    {
        GMWorld mode(0);
        EXPECT_EQ(GetCurrentWorldMode(), &mode);
    }
    EXPECT_EQ(GetCurrentWorldMode(), nullptr);
}

// The world's start stops its spot streaming; whatever mode ran before (the login among them), entering
// an open-world mode streams the spots' banks again, from the first.
TEST_F(WorldModeTest, EnteringStreamsTheSpotsAgain) {
    GServiceWorld& service = GetWorldService();
    service.world = std::make_unique<World>();
    service.world->spots = std::make_unique<WorldSpotBlock>();
    WorldSpotBlock& spots = *service.world->spots;
    spots.Init();  // as the world's start leaves it
    ASSERT_EQ(spots.enabled, 0);
    ASSERT_EQ(spots.first, 0);
    {
        GMWorld mode(0);
        mode.Enter();
        EXPECT_EQ(spots.enabled, 1);
        EXPECT_EQ(spots.first, 1);
        mode.Leave();
    }
    service.world.reset();
    service.spotStreaming = {};
}

// A player's car made elsewhere while the mode waits for the ground at its start is the player's: the wait
// ends there (the camera feeds come back) and the mode makes no second car.
TEST_F(WorldModeTest, ACarMadeWhileTheGroundIsAwaitedEndsTheWait) {
    GMWorld mode(kWorldOptionsDriving);
    mode.awaitingGround = true;
    mode.cameraFeedKept = 1;
    mode.world.flags[kWorldFlagCameraFeeds] = 0;
    CarState& car = MakePlayerCar(0.0f);
    mode.Update(0.02f, 1.0f);
    EXPECT_FALSE(mode.awaitingGround);
    EXPECT_EQ(mode.world.flags[kWorldFlagCameraFeeds], 1);
    EXPECT_EQ(GetScenaricService().playerCarState, &car);
    EXPECT_EQ(GMWorld::PlayerCar(), &car);
}

// A mode that puts the player's car on the road makes room for it among the show cars first: with all
// ten places taken one goes (the first, while there is no player's car to measure from); with a place
// free, or in a mode that makes no car, none goes.
TEST_F(WorldModeTest, ThePlayersCarTakesAShowCarsPlaceWhenAllAreTaken) {
    struct Case {
        uint32_t options;
        int32_t shown;
        int32_t left;
    };
    GServiceBrandCar& brand = GetBrandCarService();
    for (const Case& c : {Case{kWorldOptionsDriving, kBrandCarPlaces, kBrandCarPlaces - 1},
                          Case{kWorldOptionsDriving, kBrandCarPlaces - 1, kBrandCarPlaces - 1},
                          Case{kWorldOptionPauseMenu, kBrandCarPlaces, kBrandCarPlaces}}) {
        SCOPED_TRACE(testing::Message() << "options " << c.options << ", " << c.shown << " shown");
        for (int32_t i = 0; i < c.shown; ++i) {
            brand.entries[i].key = static_cast<uintptr_t>(i + 1);
            brand.entries[i].transform.row[3] = qvMathVec{10.0f * static_cast<float>(i), 0.0f, 0.0f, 1.0f};
        }
        {
            GMWorld mode(c.options);
            mode.Enter();
            EXPECT_EQ(brand.CountUsed(), c.left);
            EXPECT_EQ(brand.entries[0].key != 0, c.left == c.shown) << "the first show car goes";
            mode.Leave();
        }
        brand.Stop();
    }
}

// The current garage slot is the stored configuration of the player's car: its kit (extra), the colour
// the mode keeps, its four option ids (links 1 to 4, little-endian), rims (link 5) and value (link 6).
// A free slot, or none, is no configuration.
TEST_F(WorldModeTest, TheGarageSlotIsTheStoredConfigurationOfItsCar) {
    CPlayerCarSlot slot;
    EXPECT_FALSE(GMWorld::SlotConfig(&slot, 0).IsValid()) << "a free slot";
    EXPECT_FALSE(GMWorld::SlotConfig(nullptr, 0).IsValid());
    ASSERT_TRUE(slot.SetCar(101, 7, 2, 3, 1));
    const uint8_t optionA[4] = {0x05, 0x00, 0x00, 0x00};
    const uint8_t optionB[4] = {0x34, 0x12, 0x00, 0x00};
    slot.SetLinks(2, optionA, optionB, nullptr, nullptr);
    const CarConfig config = GMWorld::SlotConfig(&slot, 4);
    EXPECT_TRUE(config.IsValid());
    EXPECT_EQ(config.GetVehicleId(), 101);
    EXPECT_EQ(config.afterMarketKind, 2);
    EXPECT_EQ(config.colourIndex, 4) << "the colour the mode keeps, not the slot's own";
    const int32_t options[kCarConfigOptionCount] = {5, 0x1234, -1, -1};
    for (int32_t i = 0; i < kCarConfigOptionCount; ++i) {
        EXPECT_EQ(config.options[i], options[i]) << "option " << i;
    }
    EXPECT_EQ(config.rimId, 3);
    EXPECT_EQ(config.value, 1);
}

// Init marks that a world mode has started in this program; the mark stays after the mode.
TEST_F(WorldModeTest, InitMarksThatAWorldModeStarted) {
    ResetWorldModeStarted();
    {
        GMWorld mode(0);
        EXPECT_FALSE(WorldModeStarted());
        mode.Init();
        EXPECT_TRUE(WorldModeStarted());
        mode.Exit();
    }
    EXPECT_TRUE(WorldModeStarted());
    ResetWorldModeStarted();
}

// Outside the editor form the running mechanics are handed to the mode's actor manager and to the HUD;
// a mode without mechanics, or whose mechanics start in editor form, hands none. Once the mechanics are
// gone (Exit) neither keeps them.
TEST_F(WorldModeTest, InitHandsTheMechanicsToTheActorsAndTheHudOutsideTheEditor) {
    struct Case {
        uint32_t options;
        int32_t kind;
        bool handed;
    };
    for (const Case& c : {Case{kWorldOptionsDriving, kGameMechKindFreeRide, true},
                          Case{kWorldOptionsDriving, kGameMechKindTimeAttack, true},
                          Case{kWorldOptionsDriving, kGameMechKindNone, false},
                          Case{kWorldOptionEditorMechanics | kWorldOptionPlayerCar, kGameMechKindTimeAttack, false}}) {
        SCOPED_TRACE(testing::Message() << "options " << c.options << ", kind " << c.kind);
        GMWorld mode(c.options);
        mode.mechKind = c.kind;
        mode.mechCode = kGameMechTypeSolo;
        mode.Init();
        CGameMech* const handed = c.handed ? mode.mech : nullptr;
        ASSERT_EQ(handed != nullptr, c.handed);
        EXPECT_EQ(mode.actors.GetGameMech(), handed);
        EXPECT_EQ(mode.hud.GetGameMech(), handed);
        mode.Exit();
        EXPECT_EQ(mode.actors.GetGameMech(), nullptr);
        EXPECT_EQ(mode.hud.GetGameMech(), nullptr);
    }
}

// A driving mode that ends leaves the online game under way, with reason 0.
TEST_F(WorldModeTest, ExitLeavesTheOnlineGame) {
    CP2PGameService& online = GetP2PGameService();
    online.Reset();
    {
        GMWorld mode(kWorldOptionsDriving);
        mode.Init();
        EXPECT_EQ(online.GamesLeft(), 0) << "the game is left as the mode ends, not before";
        mode.Exit();
    }
    EXPECT_EQ(online.GamesLeft(), 1);
    EXPECT_EQ(online.LastLeaveReason(), kWorldLeaveGameReason);
    online.Reset();
}

// The driving modes' part of the mode interface: every world mode drives on the island, only FREE RIDE
// answers that it is the free ride, and the pause menu's "pain" reaches the mode's own answer.
class PainCountingMode : public GMWorld {
public:
    PainCountingMode() : GMWorld(kWorldOptionsDriving) {}
    void OnPauseAnswer() override { ++answers; }
    int32_t answers = 0;
};

TEST_F(WorldModeTest, TheDrivingModesInterfaceAnswersAndPainReachesTheModesAnswer) {
    PainCountingMode mode;
    EXPECT_TRUE(mode.IsWorldMode());
    EXPECT_FALSE(mode.IsFreeRideMode());
    EXPECT_TRUE(mode.OnScreenCommand(FlashCode4("pain")));
    EXPECT_EQ(mode.answers, 1);
    EXPECT_TRUE(mode.OnScreenCommand(FlashCode4("paou")));
    EXPECT_EQ(mode.answers, 1) << "only \"pain\" is the menu's answer";
}

// Leaving a driving mode (the program going on) parks the player's car where it stands; a driving mode
// that finds the car runs it again, except MISSION, whose steps decide when its car runs.
TEST_F(WorldModeTest, LeavingParksThePlayersCarAndEnteringRunsItOutsideAMission) {
    struct Case {
        int32_t modeId;
        uint8_t requestAfterEnter;
    };
    for (const Case& c : {Case{GAME_MODE_FREERIDE, kPhysVehicleRequestRun},
                          Case{GAME_MODE_MISSION, kPhysVehicleRequestNone}}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.modeId);
        qvPhysVehicle vehicle;
        CarState& car = MakePlayerCar(0.0f);
        car.phys.physVehicle = &vehicle;
        {
            GMWorld mode(kWorldOptionsDriving);
            mode.ownModeId = c.modeId;
            mode.Enter();
            EXPECT_EQ(vehicle.pauseRequest, c.requestAfterEnter);
            mode.Leave();
            EXPECT_EQ(vehicle.pauseRequest, kPhysVehicleRequestPark);
            EXPECT_EQ(GMWorld::PlayerCar(), &car) << "a parked car stays the player's";
        }
        car.phys.physVehicle = nullptr;
    }
}

}  // namespace
