// The game application: its service table, a failed start, the mode loop and the autosave after a mode.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <cstring>
#include <string>
#include <vector>

#include "GameAppFakes.h"
#include "support/TestLog.h"
#include "ai/AiPool.h"
#include "ai/GS_AI.h"
#include "app/GSConfig.h"
#include "cars/GServiceCarDisplay.h"
#include "data/GContentChangeHook.h"
#include "data/GSBootDatas.h"
#include "data/GSFile.h"
#include "flash/GMVideoBumper.h"
#include "flash/GServiceFlash.h"
#include "frame/GGameLibrary.h"
#include "frame/GSTimer.h"
#include "frame/GameModeNames.h"
#include "physics/GServicePhysics.h"
#include "player/GSDevice.h"
#include "player/GServicePlayerData.h"
#include "qvBitmapComp/qvBitmapComp.h"
#include "qvDev/qvDev.h"
#include "qvSys/qvSysLibrary.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/GServiceScenaric.h"
#include "world/GServiceWorld.h"

namespace {

// The singletons the mode loop reads, as a fresh game has them. The fake tables leave the real file
// services uninitialised: they must not keep the application of an earlier test.
void ResetGameState() {
    GetFileService().application = nullptr;
    GetBootDatas().application = nullptr;
    GetConfig().settings.playLogoVideos = false;
    GameModeSetQuitRequested(false);
    GetCarDisplayService().materialConstantsDirty = false;
    GetCarDisplayService().LendBankSlots(nullptr);  // as the display service's Start leaves them
    GetAiPool().paused = true;
    GetWorldService().spotStreaming = {};
    GetPhysicsService().steppingDisabled = 0;
    GetScenaricService().pendingScenario = {};
    g_contentChangeHook = &ContentChangeHookNone;
}

std::vector<std::string> Entries(const std::vector<std::string>& journal, const std::string& op) {
    std::vector<std::string> out;
    for (const std::string& entry : journal) {
        if (entry.rfind(op + " ", 0) == 0) {
            out.push_back(entry);
        }
    }
    return out;
}

std::vector<std::string> RowsDescending(const std::string& op, int32_t last) {
    std::vector<std::string> out;
    for (int32_t row = last; row >= 0; --row) {
        out.push_back(op + " " + std::to_string(row));
    }
    return out;
}

}  // namespace

TEST(GameApplicationTest, AddsTheFiftyServicesInTableOrderAndEndsThemInReverse) {
    ResetGameState();
    GGameApplication app{GApplicationDesc{}};
    app.forcedModeId = GAME_MODE_AITRAINER;
    qvBitmapCompGetLibrary().logChannel = nullptr;
    const bool started = app.Initialise();
    if (!started) {
        app.Terminate();  // a refused start still ends what it added, as the run does
    }
    ASSERT_TRUE(started);
    ASSERT_EQ(app.serviceCount, kGameServiceCount);
    const std::vector<std::string>& names = ExpectedServiceNames();
    for (int32_t i = 0; i < kGameServiceCount; ++i) {
        EXPECT_EQ(names[i], app.services[i]->GetName()) << "row " << i;
    }
    EXPECT_EQ(app.currentModeId, GAME_MODE_AITRAINER);
    EXPECT_EQ(qvBitmapCompGetLibrary().logChannel, g_qvLogApplicationChannel);  // the game start's last step
    app.Terminate();
    EXPECT_EQ(app.serviceCount, 0);
}

class InitFailureTest : public ::testing::TestWithParam<int32_t> {};

// A refusing service stops the start: it is still counted and ended, nothing after it is added and no
// service is started.
TEST_P(InitFailureTest, StopsTheStartAndEndsWhatWasAdded) {
    ResetGameState();
    const int32_t failingRow = GetParam();
    FakeTableApplication app;
    app.fakes[failingRow].failInit = true;
    app.Run();
    EXPECT_TRUE(app.StartFailed());
    EXPECT_EQ(Entries(app.journal, "Init").size(), static_cast<size_t>(failingRow + 1));
    EXPECT_TRUE(Entries(app.journal, "Start").empty());
    EXPECT_EQ(Entries(app.journal, "Term"), RowsDescending("Term", failingRow));
    EXPECT_EQ(app.serviceCount, 0);
    EXPECT_EQ(g_contentChangeHook, &ContentChangeHookNone);
}

// Core services, the boot data, the first and last game services, the options service.
INSTANTIATE_TEST_SUITE_P(Rows, InitFailureTest, ::testing::Values(0, 4, 11, 12, 13, 48, 49));

TEST(GameApplicationTest, UnusableDeviceAtTheFirstFrameStopsTheStart) {
    ResetGameState();
    FakeTableApplication app;
    app.renderer.renderState = kRenderStateUnusable;
    app.Run();
    EXPECT_TRUE(app.StartFailed());
    EXPECT_EQ(Entries(app.journal, "Init").size(), static_cast<size_t>(kBootDatasRow + 1));
    EXPECT_TRUE(Entries(app.journal, "Start").empty());
}

struct RunCase {
    const char* name;
    int32_t firstMode;
    bool scenarioReset;  // free ride resets the pending scenario before it is built
    bool startOfRun;     // skipped when the game starts with the login mode
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

class RunTest : public ::testing::TestWithParam<RunCase> {};

// The first mode runs frames until the window closes; the game then quits and ends every service.
TEST_P(RunTest, RunsTheFirstModeUntilTheWindowCloses) {
    ResetGameState();
    const RunCase& c = GetParam();
    FakeTableApplication app;
    app.forcedModeId = c.firstMode;
    app.fakes[kCoreServiceCount - 1].closeAfterUpdates = 3;
    strcpy(GetScenaricService().pendingScenario.name, "old");
    GetScenaricService().pendingScenario.id = 7;

    app.Run();

    ASSERT_FALSE(GetConfig().settings.playLogoVideos) << "the scripts turned the logo videos on";
    EXPECT_FALSE(app.StartFailed());
    EXPECT_TRUE(app.quit);
    EXPECT_GE(app.fakes[kCoreServiceCount - 1].updates, 3);
    EXPECT_GT(app.renderer.presented, 0);
    EXPECT_FALSE(app.DeviceUnusable());
    EXPECT_EQ(Entries(app.journal, "Start").size(), static_cast<size_t>(kGameServiceCount));
    EXPECT_EQ(Entries(app.journal, "Term"), RowsDescending("Term", kGameServiceCount - 1));
    EXPECT_TRUE(GetPhysicsService().steppingDisabled);
    EXPECT_EQ(g_contentChangeHook, &GSFile::RequestContentRefresh);

    const GScenaricPendingScenario& scenario = GetScenaricService().pendingScenario;
    EXPECT_EQ(scenario.pending, c.scenarioReset);
    EXPECT_EQ(std::string(scenario.name), c.scenarioReset ? "" : "old");
    EXPECT_EQ(scenario.id, c.scenarioReset ? 0u : 7u);

    EXPECT_EQ(GetCarDisplayService().materialConstantsDirty, c.startOfRun);
    EXPECT_EQ(GetCarDisplayService().AreSlotsLent(), !c.startOfRun);  // the login mode keeps them lent
    EXPECT_EQ(GetAiPool().paused, !c.startOfRun);
    EXPECT_EQ(GetWorldService().spotStreaming.flags[0], c.startOfRun);
    EXPECT_EQ(GetWorldService().spotStreaming.flags[1], c.startOfRun);
}

INSTANTIATE_TEST_SUITE_P(Modes, RunTest,
                         ::testing::Values(RunCase{"FreeRide", GAME_MODE_FREERIDE, true, true},
                                           RunCase{"AiTrainer", GAME_MODE_AITRAINER, false, true},
                                           RunCase{"Login", GAME_MODE_LOGIN, false, false}),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return info.param.name; });

// A mode id without a class (3 is named by the garage's and the living room's "leave") is logged and
// FREE RIDE runs in its place: the loop never spins without a mode.
TEST(GameApplicationTest, AModeIdWithoutAClassRunsFreeRideInItsPlace) {
    for (const int32_t id : {int32_t{GAME_MODE_HOME}, int32_t{GAME_MODE_BOOTMENU}, kGameModeCount}) {
        ResetGameState();
        FakeTableApplication app;
        ScopedLogCapture log(g_gameLibrary);
        app.forcedModeId = id;
        app.fakes[kCoreServiceCount - 1].closeAfterUpdates = 3;
        strcpy(GetScenaricService().pendingScenario.name, "old");
        app.Run();
        EXPECT_FALSE(app.StartFailed()) << id;
        EXPECT_TRUE(app.quit) << id;
        EXPECT_EQ(app.currentModeId, GAME_MODE_FREERIDE) << id;
        EXPECT_GE(app.fakes[kCoreServiceCount - 1].updates, 3) << id;  // frames of a mode, not an idle loop
        EXPECT_GT(app.renderer.presented, 0) << id;
        EXPECT_STREQ(GetScenaricService().pendingScenario.name, "") << id;  // free ride's own first step
        EXPECT_TRUE(log.channel.Contains("has no class: FREE RIDE runs in its place")) << id;
        EXPECT_EQ(Entries(app.journal, "Term").size(), static_cast<size_t>(kGameServiceCount)) << id;
    }
    ResetGameState();
}

// A close while the services start ends the start once the service being started is done: no later
// service starts, what was added ends in reverse, and the game ends as after a normal quit.
TEST(GameApplicationTest, ACloseDuringTheServicesStartEndsTheStartAfterThatService) {
    for (const int32_t row : {0, 5, kGameServiceCount - 1}) {
        ResetGameState();
        FakeTableApplication app;
        app.fakes[row].closeOnInit = true;
        app.Run();
        EXPECT_FALSE(app.StartFailed()) << row;
        EXPECT_TRUE(app.StartInterrupted()) << row;
        EXPECT_EQ(Entries(app.journal, "Init").size(), static_cast<size_t>(row + 1)) << row;
        EXPECT_EQ(Entries(app.journal, "Term"), RowsDescending("Term", row)) << row;
        EXPECT_TRUE(Entries(app.journal, "Start").empty()) << row;
    }
    ResetGameState();
}

TEST(GameApplicationTest, LogoVideosPlayBeforeTheLogin) {
    ResetGameState();
    FakeTableApplication app;
    app.forcedModeId = GAME_MODE_FREERIDE;
    GetConfig().settings.playLogoVideos = true;
    GetFlashService().pendingPopup = {};
    ASSERT_TRUE(app.InitGame());

    const VideoRequest& request = GetVideoRequest();
    EXPECT_STREQ(request.fileName, "bumper_HALVERN_MRV.bik");
    EXPECT_EQ(request.modeAfterVideo, GAME_MODE_LOGIN);
    EXPECT_FALSE(request.pending);  // the video mode took it
    const GFlashPendingPopup& popup = GetFlashService().pendingPopup;
    EXPECT_TRUE(popup.pending);
    EXPECT_STREQ(popup.command, "LOG_IN");
    EXPECT_STREQ(popup.argument, "on");
    EXPECT_STREQ(popup.target, "/popup");
    EXPECT_EQ(app.currentModeId, GAME_MODE_LOGIN);
    EXPECT_EQ(app.previousModeId, GAME_MODE_VIDEOBUMPER);
    app.Terminate();
}

TEST(GameApplicationTest, TheAiTrainerSkipsTheLogoVideos) {
    ResetGameState();
    FakeTableApplication app;
    GetConfig().settings.playLogoVideos = true;
    SetVideoRequest("", 0);
    GetVideoRequest().pending = false;
    ASSERT_TRUE(app.InitGame());
    EXPECT_STREQ(GetVideoRequest().fileName, "");
    EXPECT_EQ(app.currentModeId, GAME_MODE_AITRAINER);
    app.Terminate();
}

namespace {
int32_t g_tutorialState = 0;
int32_t ReadTutorial() { return g_tutorialState; }
}  // namespace

struct AutoSaveCase {
    const char* name;
    int32_t nextMode;
    bool livingMarker;
    int32_t tutorialState;
    int32_t autoSaveState;
    bool storageReady;
    bool saved;
    bool markerAfter;
    int32_t stateAfter;
};

void PrintTo(const AutoSaveCase& c, std::ostream* out) { *out << c.name; }

class AutoSaveTest : public ::testing::TestWithParam<AutoSaveCase> {
protected:
    // A save shows the waiting message, which holds the menus of every later test: it goes.
    void TearDown() override {
        GetFlashService().popup.waitState = kWaitNone;
        GServicePlayerData::SetTutorialStateReader(nullptr);
        GetPlayerDataService().autoSaveEnabled = false;
    }
};

TEST_P(AutoSaveTest, AfterAModeTheArmedAutosaveIsSavedUnlessTheNextModeExcludesIt) {
    ResetGameState();
    const AutoSaveCase& c = GetParam();
    FakeTableApplication app;
    MemorySaveStorage storage;
    storage.ready = c.storageReady;
    app.SetSaveStorage(&storage);
    GServicePlayerData& playerData = GetPlayerDataService();
    playerData.autoSaveEnabled = true;
    playerData.GetPlayer()->profileReady = true;  // the autosave rules run only while a profile is active
    playerData.autoSaveState = c.autoSaveState;
    playerData.livingMarker = c.livingMarker;
    playerData.GetPlayer()->saveRequest = 7;
    g_tutorialState = c.tutorialState;
    GServicePlayerData::SetTutorialStateReader(&ReadTutorial);
    GetFlashService().popup.waitState = kWaitNone;
    app.currentModeId = c.nextMode;

    app.AutoSaveAfterMode();

    EXPECT_EQ(app.IsSavePending(), c.saved);
    EXPECT_EQ(GetFlashService().IsWaitingMessageShowing(), c.saved);
    EXPECT_EQ(playerData.GetPlayer()->saveRequest, c.saved ? 0u : 7u);
    EXPECT_EQ(playerData.livingMarker, c.markerAfter);
    EXPECT_EQ(playerData.autoSaveState, c.stateAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AutoSaveTest,
    ::testing::Values(AutoSaveCase{"Mission", GAME_MODE_MISSION, false, 0, 2, true, true, false, 0},
                      AutoSaveCase{"Login", GAME_MODE_LOGIN, false, 0, 2, true, false, false, 0},
                      AutoSaveCase{"Video", GAME_MODE_VIDEOBUMPER, false, 0, 2, true, false, false, 0},
                      AutoSaveCase{"LivingFirstReturn", GAME_MODE_LIVING, false, 0, 2, true, false, true, 0},
                      AutoSaveCase{"LivingTutorialDone", GAME_MODE_LIVING, false, 13, 2, true, false, true, 0},
                      AutoSaveCase{"LivingInTutorial", GAME_MODE_LIVING, false, 5, 2, true, true, false, 0},
                      AutoSaveCase{"LivingAgain", GAME_MODE_LIVING, true, 0, 2, true, true, true, 0},
                      AutoSaveCase{"NotArmed", GAME_MODE_MISSION, false, 0, 1, true, false, false, 1},
                      AutoSaveCase{"StorageNotReady", GAME_MODE_MISSION, false, 0, 2, false, false, false, 2}),
    [](const ::testing::TestParamInfo<AutoSaveCase>& info) { return info.param.name; });

// The configuration's "SETTIMER", "SETNBVBL" and "SETVIDEO" values reach the game's timer.
TEST(GameApplicationTest, TheTimerTakesItsFixedStepFromTheConfiguration) {
    GGameApplication app{GApplicationDesc{}};
    GSConfigSettings& settings = GetConfig().settings;
    const GSConfigSettings saved = settings;
    settings.fixedTime = true;
    settings.vblCount = 2;
    settings.framePeriod = 1.0f / 60.0f;
    GSTimer& timer = GetTimer();
    timer.Update(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(timer.measuredFrameTime, 1.0f / 30.0f);
    settings.vblCount = 3;  // a later "SETNBVBL" is read at the next frame
    timer.Update(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(timer.measuredFrameTime, 1.0f / 20.0f);
    settings.fixedTime = saved.fixedTime;
    settings.vblCount = saved.vblCount;
    settings.framePeriod = saved.framePeriod;
}

// The replay frames (frame time, the player's matrix, then the AI's block: a length of 0) go through the
// input library's record stream and come back from it on playback.
TEST(GameApplicationTest, ReplayFramesGoThroughTheInputRecordStream) {
    GGameApplication app{GApplicationDesc{}};
    uint8_t stream[128] = {};
    g_qvDev.recordBuffer = stream;
    g_qvDev.recordBufferSize = sizeof stream;
    g_qvDev.recordCursor = 0;
    GSDevice& device = GetDeviceService();

    device.replayMode = GREPLAY_RECORD;
    FrameUpdate(0.5f, 1.0f);
    ASSERT_EQ(g_qvDev.recordCursor, 72u);
    EXPECT_EQ(std::vector<uint8_t>(stream, stream + 8), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0x3F}));
    EXPECT_EQ(std::vector<uint8_t>(stream + 64, stream + 68), (std::vector<uint8_t>{0x00, 0x00, 0x80, 0x3F}));
    EXPECT_EQ(std::vector<uint8_t>(stream + 68, stream + 72), (std::vector<uint8_t>{0, 0, 0, 0})) << "the AI block";

    device.replayMode = GREPLAY_PLAYBACK;
    g_qvDev.recordCursor = 0;
    FrameUpdate(0.9f, 3.0f);
    EXPECT_EQ(GetTimer().scaledFrameTime, 0.5f);
    EXPECT_EQ(g_qvDev.recordCursor, 72u) << "the AI block is read back";
    EXPECT_EQ(GetAIService().replayLength, 0u);

    device.replayMode = GREPLAY_OFF;
    g_qvDev.recordBuffer = nullptr;
    g_qvDev.recordBufferSize = 0;
    g_qvDev.recordCursor = 0;
}
