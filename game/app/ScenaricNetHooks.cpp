// The scenaric service and the peer-to-peer session: the lobby events the session receives go to the
// service, and the service's answers reach the session's player slots, the car database and the
// popups.
// The session keeps no change notifier, no pending invitation and no lobby or multiplayer menu yet,
// and no game mode has a state the service could read: those entries stay empty (nothing notified, no
// invitation, no refresh, no popup on entering a session) until they exist.

#include <cstdint>
#include <cstdio>

#include "app/GServiceHooks.h"
#include "data/GServiceDatabase.h"
#include "flash/GServiceFlash.h"
#include "hud/Hud.h"
#include "p2p/CP2PGameService.h"
#include "p2p/CP2PServiceHooks.h"
#include "p2p/P2PGameActions.h"
#include "qvNet/CActionList.h"
#include "player/CPlayerRecord.h"
#include "player/GServicePlayerData.h"
#include "scenaric/GServiceScenaric.h"
#include "scenaric/SCHooks.h"

namespace {

CP2PPlayer* SessionSlot(int32_t slot) {
    return slot >= 0 && slot < kP2PSlots ? GetP2PGameService().GetSlot(slot) : nullptr;
}

bool SetPlayerReady(int32_t slot, bool ready) {
    CP2PPlayer* player = SessionSlot(slot);
    if (player == nullptr) {
        return false;
    }
    player->SetReady(ready);
    return true;
}

int32_t CarColourCount(uint32_t carId) {
    const GServiceDatabase& database = GetDatabaseService();
    const auto id = static_cast<int32_t>(carId);
    if (id < 0 || database.FindVehicle(id) == nullptr) {
        return -1;
    }
    return database.CountCarColors(id);
}

// The slot's car leaves the world, takes the announced description and is installed again.
bool ReplaceCar(int32_t slot, const SCNetCarDesc& desc) {
    CP2PGameService& session = GetP2PGameService();
    CP2PPlayer* player = SessionSlot(slot);
    if (player == nullptr) {
        return false;
    }
    session.UninstallPlayerVehicule(slot);
    player->dbCarId = static_cast<int>(desc.carId);
    player->color = desc.colours[0];
    player->rim = desc.colours[1];
    player->interior = desc.colours[2];
    player->paint = desc.paint[0];
    player->kitValue = static_cast<uint32_t>(desc.kit[0]) | static_cast<uint32_t>(desc.kit[1]) << 8 |
                       static_cast<uint32_t>(desc.kit[2]) << 16 | static_cast<uint32_t>(desc.kit[3]) << 24;
    if (desc.code[0] != '\0') {
        snprintf(player->groupName, sizeof player->groupName, "%s", desc.code);
    }
    player->upgrade = desc.upgrade;
    ++session.asyncInstalls;
    player->carInstallState = kP2PCarLoading;
    ++player->carInstallRequests;
    return true;
}

// The local player is in the running session: playing from now on.
bool EnterSession() {
    CP2PPlayer* local = GetP2PGameService().GetLocalPlayer();
    if (local == nullptr) {
        return false;
    }
    local->SetPlaying(true);
    return true;
}

bool IsLocalSlot(int32_t slot) {
    const CP2PPlayer* player = SessionSlot(slot);
    return player != nullptr && player->IsActive() && slot == GetP2PGameService().GetLocalIndex();
}

void ShowPopup(uint32_t textId) {
    GetFlashService().popup.ShowPopup(kPopupAlert, false, textId, DB_MENUS, nullptr, nullptr, 0, 0, nullptr, true,
                                      false);
}

constexpr uint8_t kUpgradeUnknown = 255;

void CarName(int32_t carId, char (&out)[kSCHudTextSize]) {
    char name[kDbCarNameSize] = {};
    if (carId >= 0 && GetDatabaseService().FindVehicle(carId) != nullptr) {
        GetDatabaseService().GetCarName(carId, name);
    }
    snprintf(out, sizeof out, "%s", name);
}

// The local player's line (and anyone's outside a session) comes from the player's own data and car; a
// session player's from the player slot.
bool PlayerHudLine(int32_t slot, SCPlayerHudLine& line) {
    CP2PGameService& session = GetP2PGameService();
    if (!session.IsStarted() || slot == session.GetLocalIndex()) {
        GServicePlayerData& data = GetPlayerDataService();
        if (data.playerObject == nullptr) {
            return false;
        }
        snprintf(line.name, sizeof line.name, "%s", data.GetPlayerRecord()->profileName);
        const CPlayerCarSlot* car = data.GetCurrentCarSlotIfUsed();
        CarName(car != nullptr ? car->GetVehicle() : -1, line.car);
        return true;
    }
    const CP2PPlayer* player = SessionSlot(slot);
    if (player == nullptr || !player->IsActive()) {
        return false;
    }
    snprintf(line.name, sizeof line.name, "%s", player->name);
    CarName(player->dbCarId, line.car);
    snprintf(line.group, sizeof line.group, "%s", player->groupName);
    line.upgrade = player->upgrade == kUpgradeUnknown ? 0 : player->upgrade;
    return true;
}

void SetHudText(const char* variable, const char* text) {
    if (Hud* hud = GetHud()) {
        hud->SetVariableString(variable, text);
    }
}

void SetHudInt(const char* variable, int32_t value) {
    if (Hud* hud = GetHud()) {
        hud->SetVariableInt(variable, value);
    }
}

qvStore* BeginReliable(uint16_t kind, uint32_t interval, uint32_t tries) {
    CActionItem* action = GetP2PGameService().AllocAction();
    if (action == nullptr) {
        return nullptr;
    }
    action->begin_write(kind);
    action->retries = tries;
    action->interval = interval;
    return action;
}

bool SendReliable(qvStore* message, int32_t player) {
    CP2PGameService& session = GetP2PGameService();
    auto* action = static_cast<CActionItem*>(message);
    if (session.SendActionToPlayer(action, player) != 0) {
        session.ReleaseAction(action);
        return false;
    }
    return true;
}

const char* LocalName() {
    CP2PGameService& session = GetP2PGameService();
    return session.GetLocalPlayer() != nullptr ? session.GetLocalName() : nullptr;
}

void OnLobbyEvent(void*, uint16_t sender, uint16_t event, const uint32_t* params, uint64_t text, uint64_t words,
                  int32_t level) {
    uint32_t values[kScenaricLobbyEventWords] = {};
    for (int32_t i = 0; i < kScenaricLobbyEventWords; ++i) {
        values[i] = params[i];
    }
    GetScenaricService().OnLobbyEvent(sender, event, values, text, words, level);
}

}  // namespace

void InstallScenaricNetHooks(SCHooks& hooks) {
    hooks.net.setPlayerReady = &SetPlayerReady;
    hooks.net.carColourCount = &CarColourCount;
    hooks.net.replaceCar = &ReplaceCar;
    hooks.net.enterSession = &EnterSession;
    hooks.net.isLocalSlot = &IsLocalSlot;
    hooks.ui.showPopup = &ShowPopup;
    hooks.net.playerHudLine = &PlayerHudLine;
    hooks.net.beginReliable = &BeginReliable;
    hooks.net.sendReliable = &SendReliable;
    hooks.net.localName = &LocalName;
    hooks.net.messageName = &GetP2PMessageName;
    hooks.ui.setHudText = &SetHudText;
    hooks.ui.setHudInt = &SetHudInt;
    CP2PServiceHooks& session = GetP2PServiceHooks();
    session.declareEvent = &OnLobbyEvent;
    session.declareEventUser = nullptr;
}
