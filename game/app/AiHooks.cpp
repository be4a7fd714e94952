// What the AI reads of the game modes above it: the running mode's id and its leaving flag, the mode
// the application switches to next and the running MISSION mode; for the police, the tutorial's step,
// the physics' pending run-mode change and the camera's reset at an arrest's end. The open-world mode's state word joins with
// the world modes' state machine.

#include <cstdio>

#include "ai/AiCopMng.h"
#include "ai/AiGameHooks.h"
#include "modes/GMMission.h"
#include "modes/GMWorld.h"
#include "app/GServiceHooks.h"
#include "camera/GSCamera.h"
#include "data/GServiceDatabase.h"
#include "flash/FlashFormatters.h"
#include "flash/FlashPopup.h"
#include "flash/GServiceFlash.h"
#include "flash/MngChatPopup.h"
#include "flash/MngFlashLocalize.h"
#include "frame/GApplication.h"
#include "frame/GameMode.h"
#include "physics/GServicePhysics.h"
#include "scenaric/GServiceScenaric.h"

namespace {

// The police's fine popup answers to the police manager.
class PoliceFineListener : public FlashPopupListener {
public:
    void OnPopupResult(int32_t answer, int32_t context, int32_t group) override { GetAiCopMng().OnPopupAnswer(answer); }
};

PoliceFineListener g_policeFineListener;

// The police's side of the screens: the fine popup with its variables, and the world mode's actions the
// police held back.
void InstallPoliceHooks(AiGameHooks& hooks) {
    hooks.setLocalisationVariable = [](const char* name, const char* value) {
        MngFlashLocalize* localiser = MngFlashLocalize::Get();
        if (!localiser) {
            return;
        }
        if (name) {
            localiser->SetVariable(name, value);
        } else {
            localiser->ClearVariables();
        }
    };
    hooks.formatNumber = [](int32_t value, char* out, int32_t size) {
        char text[kFormatNumberSize];
        FormatNumber(text, value);
        std::snprintf(out, static_cast<size_t>(size), "%s", text);
    };
    hooks.closeChatPopup = [] {
        if (MngChatPopup* chat = ChatPopupInstance()) {
            chat->Close();
        }
    };
    hooks.showPopup = [](int32_t kind, int32_t choice, uint64_t textId, bool withListener, bool canPay) {
        static_cast<void>(kind);  // the police's modal popup is the screens' alert
        GetFlashService().popup.ShowPopup(kPopupAlert, canPay, textId, DB_MENUS, nullptr,
                                          withListener ? &g_policeFineListener : nullptr, choice, 0, nullptr, true,
                                          false);
        return true;
    };
    hooks.runHeldAction = [](const char* tag, void* spot) {
        static_cast<void>(spot);
        auto* world = dynamic_cast<GMWorld*>(GetCurrentGameMode());
        if (world && tag) {
            const char text[5] = {tag[0], tag[1], tag[2], tag[3], '\0'};
            world->OnScreenCommand(FlashCode4(text));
        }
    };
}

}  // namespace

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
    hooks.runModePending = [] { return GetPhysicsService().GetQueuedRunMode() != kRunModeEmpty; };
    hooks.resetCamera = [] { GetCameraService().ResetCamera(); };
    hooks.tutorialStep = [] { return GetScenaricService().tutorialState; };
    InstallPoliceHooks(hooks);
    SetAiGameHooks(hooks);
}
