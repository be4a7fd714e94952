// What the AI reads of the game modes above it: the running mode's id and its leaving flag, the mode
// the application switches to next and the running MISSION mode. The open-world mode's state word
// joins with the world modes' state machine.

#include "ai/AiGameHooks.h"
#include "modes/GMMission.h"
#include "app/GServiceHooks.h"
#include "frame/GApplication.h"
#include "frame/GameMode.h"

void InstallAiGameHooks() {
    AiGameHooks hooks;
    hooks.currentModeId = [] {
        const GameMode* mode = GetCurrentGameMode();
        return mode ? mode->ownModeId : -1;
    };
    hooks.modeLeaving = [] {
        const GameMode* mode = GetCurrentGameMode();
        return mode != nullptr && mode->quitRequested;
    };
    hooks.nextModeRequest = [] {
        const GameMode* mode = GetCurrentGameMode();
        const GApplication* app = GetApplication();
        return mode && app && app->currentModeId != mode->ownModeId ? app->currentModeId : -1;
    };
    hooks.runningMission = []() -> void* { return dynamic_cast<GMMission*>(GetCurrentGameMode()); };
    SetAiGameHooks(hooks);
}
