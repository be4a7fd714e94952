/*
 * Builds the configuration and keeps its settings in step with the renderer. Init runs the system
 * script, then takes language, window mode and vertical blank from the system and the command
 * line, hands the display choices to the renderer and joins its video-mode list, through which
 * Call later receives size changes. A command table registers the commands of each area, whose
 * handlers write into the records they are bound to. Controls records come first and their action
 * lists second, and both are released by Term or the destructor.
 */
#include "app/GSConfig.h"
#include "app/GSConfigCommands.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "ai/AiConfigCommands.h"
#include "app/CCommandLine.h"
#include "audio/SoundConfigCommands.h"
#include "camera/ReplayConfigCommands.h"
#include "challenge/GameFlowConfigCommands.h"
#include "effects/EffectConfigCommands.h"
#include "effects/PostEffectConfigCommands.h"
#include "flash/FlashConfigCommands.h"
#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "online/OnlineConfigCommands.h"
#include "p2p/NetworkProfileCommands.h"
#include "physics/PhysicsConfigCommands.h"
#include "player/DeviceConfigCommands.h"
#include "player/GSDevice.h"
#include "player/PlayerConfigCommands.h"
#include "player/PlayerCreationDefaults.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSys.h"
#include "qvSys/qvSysLibrary.h"
#include "qvSys/qvSysLog.h"
#include "render/GSRender.h"
#include "render/ToolConfigCommands.h"
#include "vehicle/HandlingConfigCommands.h"
#include "vehicle/PlayerControls.h"
#include "world/WeatherConfigCommands.h"

namespace {

struct LanguageCode {
    int32_t languageId;
    const char* code;
};

// Languages of the user interface by system language id; any other language is "us".
constexpr LanguageCode kLanguageCodes[] = {{0, "ja"}, {2, "fr"}, {3, "sp"}, {4, "ge"}, {5, "it"}};

// Id 2 gives "fr"; id 1 is not in the table and falls through to "us". The result is a string
// literal, so nobody frees it.
const char* LanguageCodeOf(int32_t languageId) {
    for (const LanguageCode& entry : kLanguageCodes) {
        if (entry.languageId == languageId) {
            return entry.code;
        }
    }
    return "us";
}

}  // namespace

// The device service hands its actions to the controls records of this configuration.
GSConfig& GetConfig() {
    GetRenderService();  // built first, the renderer outlives the configuration that sits in its list
    static GSConfig config;
    // The comma expression turns the call into the initial value of a static, so the settings are
    // connected once, on the first GetConfig, after the configuration has been built.
    static const bool deviceConnected = (GSDevice::SetConfigSettings(&config.settings), true);
    (void)deviceConnected;
    return config;
}

GSConfigCommandTable::GSConfigCommandTable(GSConfig& owner) : config(&owner) {
    host = &owner;
    declaredCount = kConfigDeclaredCommands;
    arenaBase = nullptr;
    arenaSize = 0;
    library = owner.library;
    // When Init fails, ready stays false and no command is registered, so a runner has to look at
    // ready before it uses the table.
    if (Init() != 0) {
        if (library) {
            QV_LOG_ERR(*library, "GSConfigCommandTable: the command table cannot be set up");
        }
        return;
    }
    ready = true;
    RegisterCommands();
}

GSConfigCommandTable::~GSConfigCommandTable() { Free(); }

// The destructor calls this too, so after an explicit Free it runs a second time on the same
// table.
void GSConfigCommandTable::Free() {
    qvScriptCommandTable::Free();
    memset(bootMenu, 0, sizeof bootMenu);
    ready = false;
}

// Each area registers the commands of the records it owns, in this order. A command no area
// registers logs "Command unknown" and its line is skipped.
void GSConfigCommandTable::RegisterCommands() {
    RegisterSystemCommands(*this);
    RegisterDeviceCommands(*this);
    RegisterSoundCommands(*this);
    RegisterFlashCommands(*this);
    RegisterToolCommands(*this);
    RegisterPhysicsCommands(*this);
    RegisterAICommands(*this);
    PlayerCreationDefaults& playerDefaults = GetPlayerCreationDefaults();
    // The handling commands are given the places of the default sensitivity and seat position,
    // which belong to the player-creation defaults and not to this configuration.
    RegisterHandlingCommands(*this, {&playerDefaults.defaultSensitivity, playerDefaults.defaultSeatPosition});
    RegisterSteeringCommands(*this);
    RegisterPlayerCommands(*this);
    RegisterOnlineCommands(*this);
    RegisterNetworkProfileCommands(*this);
    RegisterGameFlowCommands(*this);
    RegisterEffectCommands(*this);
    RegisterWeatherCommands(*this);
    RegisterPostEffectCommands(*this);
    RegisterReplayCommands(*this);
}

GSConfig::GSConfig() : library(&g_gameLibrary) {}

GSConfig::~GSConfig() {
    // Still set only when Term has not run since the last Init. The renderer outlives this object,
    // so its list must not keep a pointer to it.
    if (renderList) {
        GSRender::RemoveHook(*renderList, this);
    }
    FreePlayerControls();
}

bool GSConfig::Init(GApplication* app) {
    GService::Init(app);
    if (app) {
        // Only the pointer to the words is taken, not the text; the application's words must stay
        // alive until Term drops them.
        startup = GSConfigStartup{app->wordCount, app->words, app->dvdPath};
    }
    // Runs before the assignments below, which overwrite language, windowed and vblWait whatever
    // the script stored there.
    RunSystemScript();
    snprintf(settings.language, sizeof settings.language, "%s", LanguageCodeOf(qvSysGetLanguage()));
    settings.windowed = g_commandLine && g_commandLine->windowed;
    const int32_t vbl = g_commandLine ? g_commandLine->verticalBlankCount : 0;
    // Only 1 and 2 are accepted, and only in full screen: 2 gives vblWait true with vblCount 2,
    // while 0, 3 or a window gives vblWait false and leaves vblCount as it was.
    if ((vbl == 1 || vbl == 2) && !settings.windowed) {
        settings.vblWait = true;
        settings.vblCount = vbl;
    } else {
        settings.vblWait = false;
    }
    GSRender& render = GetRenderService();
    // Comes after the switches have been applied, so the renderer receives their result and not
    // just the script's values.
    PushVideoSettings(settings, render.video);
    if (!renderList) {  // an Init again without Term stays listed once
        renderList = &render.videoModeHooks;
        GSRender::AddHook(*renderList, this);
    }
    return true;
}

void GSConfig::Term() {
    GService::Term();
    // The words belong to the application that ends here: the service outlives it.
    startup.wordCount = 0;
    startup.words = nullptr;
    if (renderList) {
        GSRender::RemoveHook(*renderList, this);
        // Null lets a later Init join the list again and tells the destructor that there is
        // nothing left to remove.
        renderList = nullptr;
    }
    FreePlayerControls();
}

bool GSConfig::Call(int32_t) {
    const GSRender& render = GetRenderService();
    UpdateDisplaySize(render.screenWidth, render.screenHeight);
    return true;
}

void GSConfig::UpdateDisplaySize(int32_t width, int32_t height) {
    settings.displayWidth = width;
    settings.displayHeight = height;
}

bool GSConfig::GetScriptOverride(const char* shortName, char* buffer, int capacity) const {
    if (!shortName || !buffer || capacity <= 0 || !startup.words) {
        return false;
    }
    // Stops one word early because a switch needs a word after it. With the words "game", "-fx",
    // "my.txt" the name "fx" yields "my.txt"; with "-fx" as the last word the result is false and
    // the buffer is untouched. The first match wins, and the following word is taken even if it
    // starts with '-'.
    for (int32_t i = 0; i + 1 < startup.wordCount; ++i) {
        const char* word = startup.words[i];
        const char* next = startup.words[i + 1];
        if (word && next && word[0] == '-' && strcasecmp(word + 1, shortName) == 0) {
            snprintf(buffer, static_cast<size_t>(capacity), "%s", next);
            return true;
        }
    }
    return false;
}

// "D:/Game/Data/" gives "D:/Game/". A root with no "/" before its last character lies in the current
// folder, which the empty text names.
const char* GSConfig::GetInstallFolder() {
    // A folder found once is kept, so a later change of the data root does not alter it; an empty
    // result is worked out again on the next call.
    if (settings.installFolder[0] != '\0') {
        return settings.installFolder;
    }
    const char* root = GetDataRoot();
    size_t keep = 0;
    // The search starts before the last character, which skips a closing "/". "D:/Game/Data/" has
    // 13 characters: the "/" at index 7 is met at i = 9, so keep is 8. Roots of 0 or 1 characters
    // never enter the loop, so i - 2 cannot wrap.
    for (size_t i = strlen(root); i > 1; --i) {
        if (root[i - 2] == '/') {
            keep = i - 1;
            break;
        }
    }
    snprintf(settings.installFolder, sizeof settings.installFolder, "%.*s", static_cast<int>(keep), root);
    return settings.installFolder;
}

bool GSConfig::CreatePlayerControls(int32_t count) {
    // The old records and their action lists go first, whatever the count: 0 then succeeds with no
    // records, and a negative count fails with none left either.
    FreePlayerControls();
    if (count <= 0) {
        return count == 0;
    }
    void* memory = qvMemAlloc(sizeof(PlayerControls) * static_cast<size_t>(count));
    QV_GUARD_RET(*library, memory != nullptr, false, "GSConfig: no memory for %d controls records", count);
    settings.controls = static_cast<PlayerControls*>(memory);
    // The zeroes matter: CreatePlayerActionLists frees each record's actions pointer before it
    // allocates, so that pointer must start as null.
    memset(settings.controls, 0, sizeof(PlayerControls) * static_cast<size_t>(count));
    settings.localPlayerCount = count;
    return true;
}

// Needs the records of CreatePlayerControls; without them the loop has nothing to do and the
// result is true. If memory runs out part way, earlier players keep their new lists and later ones
// their old ones.
bool GSConfig::CreatePlayerActionLists(int32_t count) {
    settings.actionsPerPlayer = count;
    for (int32_t player = 0; player < settings.localPlayerCount; ++player) {
        PlayerControls& controls = settings.controls[player];
        qvMemFree(controls.actions);
        // Cleared before the allocation, so a failed one leaves no freed pointer for
        // FreePlayerControls to free again.
        controls.actions = nullptr;
        controls.actionCount = 0;
        if (count <= 0) {
            continue;
        }
        void* memory = qvMemAlloc(sizeof(qvDevAction*) * static_cast<size_t>(count));
        QV_GUARD_RET(*library, memory != nullptr, false, "GSConfig: no memory for %d actions of player %d", count,
                     player);
        controls.actions = static_cast<qvDevAction**>(memory);
        memset(controls.actions, 0, sizeof(qvDevAction*) * static_cast<size_t>(count));
        controls.actionCount = count;
    }
    return true;
}

// Frees the arrays of action pointers, not the actions they point to. The lists must go before the
// records that hold them, and the cleared pointer and count let Term and the destructor both call
// this.
void GSConfig::FreePlayerControls() {
    for (int32_t player = 0; player < settings.localPlayerCount && settings.controls; ++player) {
        qvMemFree(settings.controls[player].actions);
        settings.controls[player].actions = nullptr;
        settings.controls[player].actionCount = 0;
    }
    qvMemFree(settings.controls);
    settings.controls = nullptr;
    settings.localPlayerCount = 0;
}
