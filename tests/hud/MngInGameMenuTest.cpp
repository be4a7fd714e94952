// The in-game menu: its page table, the chronometer's readout, the driving-help level's wrap; over a small
// HUD movie with "/HUD/menu_ig", a page opens, "igop" opens it, it closes after 5 s without a change and
// "move" keeps it 5 s more; a second open of the same page pushes the close time; the players page
// offline lists the player alone in grey; a second lock request is ignored while one is shown; the map
// control offers the map to the police before it opens it.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../qvFlash/FlashTestHost.h"
#include "ai/AiCopMng.h"
#include "ai/AiGameHooks.h"
#include "camera/CCameraGPS.h"
#include "camera/GSCamera.h"
#include "cars/CarPoliceSettings.h"
#include "cars/GServiceCarState.h"
#include "flash/GServiceFlash.h"
#include "frame/GSConfigSettings.h"
#include "frame/GSTimer.h"
#include "hud/MngInGameMenu.h"
#include "physics/GServicePhysics.h"
#include "player/CPlayerData.h"
#include "player/CPlayerRecord.h"
#include "player/GSDevice.h"
#include "player/GServicePlayerData.h"
#include "qvDev/qvDev.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "vehicle/PlayerControls.h"

namespace {

std::string MenuMovie() {
    return std::string(kMovieHead) + R"(font 1 96 "DejaVu Sans" 12 "abcdefghijklmnopqrstuvwxyz"
edittext 2 1 12 0,0 100,16 var=/:WhatMenu
sprite 3
label empty
actions
stop
end
frame
label grey
actions
stop
end
frame
end
sprite 4
label default
actions
stop
end
frame
label open
place 1 3 name=player_01
place 2 3 name=player_02
actions
stop
end
frame
label close
actions
stop
end
frame
end
sprite 5
label default
actions
stop
end
frame
label invite
actions
stop
end
frame
end
sprite 6
place 1 4 name=menu_ig
place 2 5 name=msg_ig
frame
end
place 1 6 name=HUD
place 2 2
frame
)";
}

TEST(MngInGameMenuTableTest, PagesChronometerAndDrivingHelp) {
    const char* const names[] = {"", "players", "radio", "driving", "windows", "chrono"};
    for (int32_t page = 0; page < kInGameMenuPages; ++page) {
        EXPECT_STREQ(MngInGameMenu::PageName(page), names[page]);
        EXPECT_EQ(MngInGameMenu::PageOfName(names[page]), page == 0 ? -1 : page);
    }
    EXPECT_EQ(MngInGameMenu::PageOfName("garage"), -1);
    struct Chrono {
        float seconds;
        int32_t minutes;
        const char* secondsText;
        const char* hundredths;
    } chronos[] = {{75.437f, 1, "15", "43"}, {0.0f, 0, "00", "00"}, {59.999f, 0, "59", "99"},
                   {6000.0f, 99, "00", "00"}, {-3.0f, 0, "00", "00"}};
    for (const Chrono& c : chronos) {
        SCOPED_TRACE(c.seconds);
        const ChronoReadout r = MngInGameMenu::FormatChrono(c.seconds);
        EXPECT_EQ(r.minutes, c.minutes);
        EXPECT_STREQ(r.seconds, c.secondsText);
        EXPECT_STREQ(r.hundredths, c.hundredths);
    }
    struct Help {
        int32_t level;
        int32_t step;
        int32_t next;
    } helps[] = {{3, 1, 0}, {0, -1, 3}, {1, 1, 2}, {2, -1, 1}};
    for (const Help& h : helps) {
        EXPECT_EQ(MngInGameMenu::NextDrivingHelpLevel(h.level, h.step), h.next) << h.level << " " << h.step;
    }
    EXPECT_EQ(MngInGameMenu::DrivingHelpText(0), 53635810u);
    EXPECT_EQ(MngInGameMenu::DrivingHelpText(4), 0u);
}

class MngInGameMenuTest : public FlashTest {
protected:
    void SetUp() override {
        FlashTest::SetUp();
        GSTimer& timer = GetTimer();
        timer.normalScale = timer.currentScale = 1.0f;
        GetCarStateService().publishedPlayer = nullptr;
        movie = Load(MenuMovie());
        ASSERT_NE(movie, nullptr);
    }
    void TearDown() override {
        GetPhysicsService().playerDrivingOptions = qvPhysDrivingOptions{};
        GetCarStateService().publishedPlayer = nullptr;
        GetCarStateService().cars[0].phys.physVehicle = nullptr;
        FlashTest::TearDown();
    }
    // The movie takes the goto at its next frame.
    int At(const char* target) {
        Frame(movie, 1);
        return CurrentFrame(movie, target);
    }
    qvFlashHandle movie = nullptr;
};

TEST_F(MngInGameMenuTest, APageOpensAndClosesAfterFiveIdleSeconds) {
    MngInGameMenu menu;
    EXPECT_EQ(MngInGameMenu::Current(), &menu);
    EXPECT_FALSE(menu.OpenPage(kMenuPagePlayers)) << "no movie yet";
    menu.SetPlayer(movie);
    ASSERT_TRUE(menu.CanOpen());
    ASSERT_TRUE(menu.OpenPage(kMenuPagePlayers));
    EXPECT_EQ(menu.state, kMenuOpening);
    EXPECT_EQ(Var(movie, "/:WhatMenu"), "players");
    EXPECT_EQ(At("/HUD/menu_ig"), 2) << "not at its \"open\" label";
    EXPECT_TRUE(menu.OnCommand(FlashCode4("igop")));
    EXPECT_EQ(menu.state, kMenuOpen);
    EXPECT_FALSE(menu.hudInput);
    // Offline: the player alone, in grey.
    menu.Update(1.0f, 0.0f);
    EXPECT_EQ(At("/HUD/menu_ig/player_01"), 2);
    EXPECT_EQ(Var(movie, "/:NbPlayers"), "0");
    // Opening the same page again pushes its close time.
    menu.Update(3.0f, 0.0f);
    EXPECT_TRUE(menu.OpenPage(kMenuPagePlayers));
    EXPECT_FLOAT_EQ(menu.closeTime, menu.clock + kInGameMenuOpenTime);
    menu.Update(4.9f, 0.0f);
    EXPECT_EQ(menu.page, kMenuPagePlayers) << "closed before 5 idle seconds";
    EXPECT_TRUE(menu.OnCommand(FlashCode4("move")));
    menu.Update(4.9f, 0.0f);
    EXPECT_EQ(menu.page, kMenuPagePlayers) << "\"move\" did not keep it open";
    menu.Update(0.2f, 0.0f);
    EXPECT_EQ(menu.page, kMenuPageNone);
    EXPECT_EQ(menu.state, kMenuClosing);
    EXPECT_EQ(At("/HUD/menu_ig"), 3) << "not at its \"close\" label";
    EXPECT_TRUE(menu.OnCommand(FlashCode4("igcl")));
    EXPECT_EQ(menu.state, kMenuClosed);
    EXPECT_TRUE(menu.hudInput);
}

// Paused, or with the player's car held for a cut-scene, no page opens.
TEST_F(MngInGameMenuTest, NoPageOpensWhilePausedOrWithTheCarHeld) {
    MngInGameMenu menu;
    menu.SetPlayer(movie);
    GetTimer().currentScale = 0.0f;
    EXPECT_FALSE(menu.OpenPage(kMenuPageDriving));
    GetTimer().currentScale = 1.0f;
    CarState& car = GetCarStateService().cars[0];
    GetCarStateService().publishedPlayer = &car;
    car.aiIdle = 1;
    EXPECT_FALSE(menu.OpenPage(kMenuPageDriving));
    car.aiIdle = 0;
    menu.menuInput = false;
    EXPECT_FALSE(menu.OpenPage(kMenuPageDriving));
    menu.menuInput = true;
    EXPECT_TRUE(menu.OpenPage(kMenuPageDriving));
    EXPECT_EQ(menu.page, kMenuPageDriving);
}

// "nedm" from 3 gives 0 and the car's help level follows; "prdm" from 0 gives 3.
TEST_F(MngInGameMenuTest, TheDrivingHelpLevelWrapsAndTheCarFollows) {
    auto vehicle = std::make_unique<qvPhysVehicle>();
    vehicle->drivingHelpCount = 4;
    vehicle->drivingHelpOn = 1;
    CarState& car = GetCarStateService().cars[0];
    car.phys.physVehicle = vehicle.get();
    GetCarStateService().publishedPlayer = &car;
    MngInGameMenu menu;
    menu.SetPlayer(movie);
    struct Case {
        int32_t level;
        const char* command;
        int32_t next;
    } cases[] = {{3, "nedm", 0}, {0, "prdm", 3}, {1, "nedm", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        GetPhysicsService().playerDrivingOptions.drivingHelpLevel = c.level;
        EXPECT_TRUE(menu.OnCommand(FlashCode(c.command)));
        EXPECT_EQ(GetPhysicsService().playerDrivingOptions.drivingHelpLevel, c.next);
        EXPECT_EQ(vehicle->drivingHelpLevel, c.next);
        EXPECT_TRUE(menu.drivingHelpChanged);
    }
}

// A lock request shows the message box for 10 s; a second one meanwhile is ignored; "poan" keeps it 3 s.
TEST_F(MngInGameMenuTest, ASecondLockRequestIsIgnored) {
    MngInGameMenu menu;
    menu.SetPlayer(movie);
    menu.OnLockRequest(3);
    EXPECT_EQ(menu.lockRequestSlot, 3);
    EXPECT_EQ(menu.messageState, kMessageShown);
    EXPECT_EQ(At("/HUD/msg_ig"), 2) << "not at its \"invite\" label";
    menu.OnLockRequest(5);
    EXPECT_EQ(menu.lockRequestSlot, 3) << "the second request replaced the first";
    menu.Update(9.0f, 0.0f);
    EXPECT_EQ(menu.lockRequestSlot, 3);
    EXPECT_TRUE(menu.OnCommand(FlashCode4("poan")));
    menu.Update(2.9f, 0.0f);
    EXPECT_EQ(menu.lockRequestSlot, 3) << "an answer keeps the box 3 s";
    menu.Update(0.2f, 0.0f);
    EXPECT_EQ(menu.lockRequestSlot, -1);
    EXPECT_EQ(At("/HUD/msg_ig"), 1);
}

// The map control, with the map camera still: outside the tutorial (or at its step 13) the police are
// offered "goma" first. With no offence to fine they let it go and the map opens at once; with one they
// hold it behind the fine's popup, paying opens the map, refusing leaves it shut. Any other tutorial step
// refuses the map.
class MngInGameMenuMapTest : public MngInGameMenuTest {
protected:
    void SetUp() override {
        MngInGameMenuTest::SetUp();
        controls.slots[kActionMap] = &mapAction;
        settings.localPlayerCount = 1;
        settings.controls = &controls;
        previousSettings = GSDevice::GetConfigSettings();
        GSDevice::SetConfigSettings(&settings);
        mapCamera.Type = kCameraGps;
        GSCamera& cameras = GetCameraService();
        savedSets = cameras.SetTable;
        savedSetCount = cameras.SetCount;
        cameras.SetTable = &mapSet;
        cameras.SetCount = 1;
        ResetPolice();
        AiGameHooks hooks;
        hooks.showPopup = [](int32_t, int32_t, uint64_t, bool, bool) { return true; };
        SetAiGameHooks(hooks);
        g_mapsEntered = 0;
        savedMoney = Record().GetMoney();
    }
    void TearDown() override {
        GServicePlayerData::SetTutorialStateReader(nullptr);
        SetAiGameHooks(AiGameHooks{});
        Record().SetMoney(savedMoney);  // a paid fine
        ResetPolice();
        GetCarStateService().cars[0].local = 0;
        GSCamera& cameras = GetCameraService();
        cameras.SetTable = savedSets;
        cameras.SetCount = savedSetCount;
        GSDevice::SetConfigSettings(previousSettings);
        MngInGameMenuTest::TearDown();
    }
    static void ResetPolice() {
        GetAiCopMng() = AiCopMng{};
        GetCarPoliceSettings() = CarPoliceSettings{};
        GetCarStateService().cars[0].infringement.Init();
        GetTimer().currentScale = 1.0f;
    }
    static int32_t& TutorialStep() {
        static int32_t step = 0;
        return step;
    }
    static CPlayerRecord& Record() { return *GetPlayerDataService().GetPlayer()->GetPlayerRecord(); }
    void PressMap() { mapAction.stateFlags = kDevActionActive | kDevActionActivated; }

    static inline int32_t g_mapsEntered = 0;
    CCameraGPS mapCamera;
    CCameraBase* mapCameras[1] = {&mapCamera};
    CameraSetEntry mapSet{kCameraSetService, 1, mapCameras};
    CameraSetEntry* savedSets = nullptr;
    int32_t savedSetCount = 0;
    int32_t savedMoney = 0;
    qvDevAction mapAction;
    PlayerControls controls{};
    GSConfigSettings settings;
    GSConfigSettings* previousSettings = nullptr;
};

TEST_F(MngInGameMenuMapTest, TheMapIsOfferedToThePoliceFirst) {
    struct Case {
        const char* what;
        int32_t tutorialStep;
        bool offence;
        int32_t answer;  // the fine popup's answer, -1 none shown
        bool held;       // the police hold "goma"
        int32_t entered;
    } cases[] = {
        {"no offence", 0, false, -1, false, 1},
        {"tutorial step 13", 13, false, -1, false, 1},
        {"another tutorial step", 5, false, -1, false, 0},
        {"fined and paid", 0, true, 0, true, 1},
        {"fined and refused", 0, true, 1, true, 0},
    };
    CarState& car = GetCarStateService().cars[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetPolice();
        g_mapsEntered = 0;
        TutorialStep() = c.tutorialStep;
        GServicePlayerData::SetTutorialStateReader([] { return TutorialStep(); });
        GetCarStateService().publishedPlayer = &car;
        car.local = 1;
        car.infringement.values[kOffenceSpeedLimit] = c.offence ? GetCarPoliceSettings().InfLimit : 0.0f;
        MngInGameMenu menu;
        menu.SetPlayer(movie);
        menu.enterMap = [](void*) { ++g_mapsEntered; };
        PressMap();
        menu.Update(0.1f, 0.0f);
        mapAction.stateFlags = 0;
        EXPECT_EQ(std::string(GetAiCopMng().pendingActionTag), c.held ? "goma" : "");
        EXPECT_EQ(g_mapsEntered, c.held ? 0 : c.entered) << "entered before the answer";
        if (c.answer >= 0) {
            GetAiCopMng().OnPopupAnswer(c.answer);
            EXPECT_EQ(g_mapsEntered, c.entered);
        }
        menu.Update(0.1f, 0.0f);
        EXPECT_EQ(g_mapsEntered, c.entered) << "one press, one map";
    }
}

}  // namespace
