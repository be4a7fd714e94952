#include "app/GGameApplication.h"

#include "ai/GS_AI.h"
#include "app/GameModeFactory.h"
#include "cars/GServiceCarDisplay.h"
#include "data/GContentChangeHook.h"
#include "data/GSFile.h"
#include "data/GServiceDatabase.h"
#include "flash/GServiceFlash.h"
#include "frame/GGameLibrary.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "physics/GServicePhysics.h"
#include "player/GServicePlayerData.h"
#include "qvSys/qvSysTime.h"
#include "scenaric/GServiceScenaric.h"
#include "world/GServiceWorld.h"

void GGameApplication::StartOfRunSteps() {
    GetCarDisplayService().InitMaterialConstants();
    GetCarDisplayService().ReclaimBankSlots();  // lent since the services started
    GetAIService().ResumeTraffic();  // until the modes resume the traffic themselves
    GetWorldService().SetSpotStreamingFlags();
}

void GGameApplication::Run() {
    startInterrupted = false;
    startFailed = !Initialise() && !startInterrupted;
    if (!startFailed && !startInterrupted) {
        GetDatabaseService().PushMenuTexts();
        g_contentChangeHook = &GSFile::RequestContentRefresh;
        if (currentModeId != GAME_MODE_LOGIN) {
            StartOfRunSteps();
        }
        while (!quit) {
            RunModePass(currentModeId);
            AutoSaveAfterMode();
            if (GetHost()->GetRenderState() == kRenderStateUnusable) {
                deviceUnusable = true;
                quit = true;
            }
        }
        GetPhysicsService().steppingDisabled = 1;
    }
    Terminate();
}

void GGameApplication::RunModePass(int32_t id) {
    if (!HasGameModeClass(id)) {
        // The garage's and the living room's "leave" and the showcases' "quit" name id 3, which has no
        // mode: the player is put back on the road rather than left in a loop with no mode.
        qvLogInfo(g_gameLibrary, "GGameApplication: mode %d (%s) has no class: FREE RIDE runs in its place\n", id,
                  GameModeIdToName(id));
        currentModeId = GAME_MODE_FREERIDE;
        id = GAME_MODE_FREERIDE;
    }
    if (id == GAME_MODE_FREERIDE) {
        GetScenaricService().ResetPendingScenario();
    }
    if (id == GAME_MODE_LOGIN && loginAgain) {
        RestartServices();
    }
    if (id == GAME_MODE_LOGIN) {
        GetCarDisplayService().LendBankSlots(nullptr);  // the front end's, while the login runs
    }
    GameMode* mode = CreateGameMode(id);
    if (!mode) {
        IdleWithoutMode();
        return;
    }
    if (id == GAME_MODE_VIDEOBUMPER) {
        mode->transitionFlags = kVideoModeTransitions;
    }
    // The achievements remember the mode entered and count the roads on the worker.
    MngAchievements* achievements = GetPlayerDataService().GetPlayer()->GetAchievements();
    achievements->RememberGameMode();
    achievements->Update(kAchvEventRoads, true);
    mode->Run();
    DeleteGameMode(mode);
    if (id == GAME_MODE_LOGIN) {
        loginAgain = currentModeId != GAME_MODE_VIDEOBUMPER;
        // The cars of the game that follows (traffic among them) take their banks there; the intro
        // takes them back itself and a video returns to the login.
        if (!quit && currentModeId != GAME_MODE_LOGIN && currentModeId != GAME_MODE_VIDEOBUMPER &&
            currentModeId != GAME_MODE_INTRO) {
            GetCarDisplayService().ReclaimBankSlots();
            GetAIService().ResumeTraffic();  // as at the start of a run, until the modes resume it themselves
        }
    }
    if (id == GAME_MODE_INTRO) {
        StartOfRunSteps();
    }
}

// The mode could not be built (no memory). The window is still pumped so that closing it ends the game instead of
// leaving the loop spinning with no way out.
void GGameApplication::IdleWithoutMode() {
    GFrameHost& host = *GetHost();
    host.SetCloseCallback(&GameModeCloseCallback);
    host.PumpMessages();
    if (GameModeIsQuitRequested()) {
        quit = true;
        return;
    }
    qvSysSleep(kIdleModeSleepMs);
}

void GGameApplication::AutoSaveAfterMode() {
    GServicePlayerData& playerData = GetPlayerDataService();
    if (!playerData.autoSaveEnabled || !IsProfileStorageReady() ||
        playerData.autoSaveState != kAutoSaveArmed) {
        return;
    }
    playerData.RequestAutoSave(kAutoSaveEventWhenArmed);
}
