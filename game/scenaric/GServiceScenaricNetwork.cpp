// The scenaric service's answers to the peer-to-peer session's events, and the players panel of the HUD.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "qvStore/qvStore.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/GServiceScenaric.h"
#include "scenaric/SCHooks.h"

namespace {

// Turns peer-to-peer session events into calls on the hook table from SCGetHooks, and fills the
// HUD's players panel and the challengers messages through the same table. A lobby event is first
// unpacked from raw words into a GScenaricNetEvent, then takes the same path as a direct one
// through OnNetworkEvent, which picks the handler by event number. Hooks are optional here: they
// are tested for null before use, and a missing one skips its step or ends the call. The handlers
// keep no state of their own; only the challengers list is read from the service object.
constexpr uint8_t kNoColour = 0xFF;
constexpr int32_t kSessionSlots = 16;
constexpr const char* kScenaricHudNoRank = "-";

// The hook call is optional but the log line is not, so the log shows the change even when no
// notice could be sent.
void NotifyChange(const char* what) {
    const SCNetHooks& net = SCGetHooks().net;
    if (net.notifyChange != nullptr) {
        net.notifyChange(kScenaricNetChangeNotice);
    }
    qvLogInfo(g_gameLibrary, "OnNetworkEvent Notify %s", what);
}

// The car the event announces, or false when its id is unknown or a colour lies beyond its colours.
bool DecodeCar(const GScenaricNetEvent& args, SCNetCarDesc& desc) {
    const SCNetHooks& net = SCGetHooks().net;
    // A missing hook gives -1, the same as an unknown car, so without car data no announced car is
    // accepted.
    const int32_t colourCount = net.carColourCount != nullptr ? net.carColourCount(args.carId) : -1;
    if (colourCount < 0) {
        QV_LOG_ERR(g_gameLibrary, "OnNetworkEvent: slot %d announces unknown car %u, ignored", args.slot, args.carId);
        return false;
    }
    desc.carId = args.carId;
    for (int i = 0; i < 3; ++i) {
        const uint8_t colour = args.colours[i];
        // Valid colours run from 0 to colourCount - 1: with 4 colours, 3 passes and 4 is refused.
        // The 0xFF marker has to be exempted first, as it would otherwise fail the range test.
        if (colour != kNoColour && colour >= colourCount) {
            QV_LOG_ERR(g_gameLibrary, "OnNetworkEvent: slot %d announces colour %u of car %u which has %d, ignored",
                       args.slot, colour, args.carId, colourCount);
            return false;
        }
        desc.colours[i] = colour == kNoColour ? -1 : colour;
    }
    for (int i = 0; i < 4; ++i) {
        // Low byte first: paint 0x04030201 becomes 1, 2, 3, 4.
        desc.paint[i] = static_cast<uint8_t>(args.paint >> (8 * i));
        desc.kit[i] = static_cast<uint8_t>(args.kit >> (8 * i));
    }
    desc.extra[0] = args.extra[0];
    desc.extra[1] = args.extra[1];
    // The text may fill all eight bytes without a terminator, so it is scanned by size rather than
    // as a string. All zeros leaves desc.code at its default.
    const bool hasText = std::any_of(std::begin(args.text), std::end(args.text), [](char c) { return c != 0; });
    if (hasText) {
        std::memcpy(desc.code, args.text, 3);
        desc.code[3] = '\0';
    }
    desc.upgrade = args.upgrade;
    return true;
}

void OnCarChanged(const GScenaricNetEvent& args) {
    const SCNetHooks& net = SCGetHooks().net;
    SCNetCarDesc desc;
    // DecodeCar must come first, so that a refused car never reaches replaceCar; the notice below
    // goes out either way.
    if (DecodeCar(args, desc) && net.replaceCar != nullptr) {
        net.replaceCar(args.slot, desc);
    }
    NotifyChange("CAR_HAS_CHANGED");
}

void OnLocalInSession() {
    const SCHooks& hooks = SCGetHooks();
    // Entering the session is the real work and comes first; the later tests only decide whether
    // the popup appears. A pending invitation suppresses it, as does any mode state other than 5.
    if (hooks.net.enterSession == nullptr || !hooks.net.enterSession()) {
        return;
    }
    if (hooks.net.invitationPending != nullptr && hooks.net.invitationPending()) {
        return;
    }
    constexpr int32_t kModeStateRunning = 5;
    if (hooks.ui.modeState != nullptr && hooks.ui.modeState() == kModeStateRunning && hooks.ui.showPopup != nullptr) {
        hooks.ui.showPopup(kScenaricPopupSessionStarted);
    }
}

void OnPlayerSlot(int32_t slot) {
    const SCHooks& hooks = SCGetHooks();
    // Only the local player's own slot matters; without the hook, no slot counts as local.
    if (hooks.net.isLocalSlot == nullptr || !hooks.net.isLocalSlot(slot)) {
        return;
    }
    if (hooks.ui.showPopup != nullptr) {
        hooks.ui.showPopup(kScenaricPopupPlayerSlot);
    }
    if (hooks.ui.notifyHud != nullptr) {
        hooks.ui.notifyHud();
    }
    const GApplication* app = GetApplication();
    // The popup and HUD notice above apply in every mode, while the refreshes and the leaving
    // below are for the lobby mode alone.
    if (app == nullptr || app->currentModeId != kScenaricLobbyModeId) {
        return;
    }
    if (hooks.net.refreshLobby != nullptr) {
        hooks.net.refreshLobby();
    }
    // With an online set the mode is left and the multi menu is not refreshed, even if leaveMode
    // is missing. A missing onlineSet hook counts as no set.
    if (hooks.net.onlineSet != nullptr && hooks.net.onlineSet()) {
        if (hooks.net.leaveMode != nullptr) {
            hooks.net.leaveMode();
        }
    } else if (hooks.net.refreshMultiMenu != nullptr) {
        hooks.net.refreshMultiMenu();
    }
}

}  // namespace

void GServiceScenaric::OnNetworkEvent(int32_t event, const GScenaricNetEvent& args) {
    switch (event) {
        case kScenaricNetPlayerReady: {
            const SCNetHooks& net = SCGetHooks().net;
            // The slot comes from the session, so it is limited to 0..15 before it reaches the
            // hook. An out-of-range slot changes no flag, yet the notice is still sent.
            if (args.slot >= 0 && args.slot < kSessionSlots && net.setPlayerReady != nullptr) {
                net.setPlayerReady(args.slot, args.ready);
            }
            NotifyChange("PLAYER_IS_READY");
            break;
        }
        case kScenaricNetCarChanged:
            OnCarChanged(args);
            break;
        case kScenaricNetLocalInSession:
            OnLocalInSession();
            break;
        case kScenaricNetPlayerSlot:
            OnPlayerSlot(args.slot);
            break;
        default:
            break;
    }
}

void GServiceScenaric::OnLobbyEvent(uint16_t sender, uint16_t event, const uint32_t (&params)[kScenaricLobbyEventWords],
                                    uint64_t text, uint64_t words, int32_t level) {
    GScenaricNetEvent args;
    // The sender is the default slot; only the player slot event replaces it, with its first word.
    args.slot = sender;
    switch (event) {
        case kScenaricNetPlayerReady:
            args.ready = params[0] != 0;
            break;
        case kScenaricNetCarChanged:
            args.carId = params[0];
            for (int i = 0; i < 3; ++i) {
                // For example, 0x00FF0503 gives colours 3, 5 and 0xFF, the last meaning none; the
                // top byte is ignored.
                args.colours[i] = static_cast<uint8_t>(params[1] >> (8 * i));
            }
            args.paint = params[2];
            args.kit = params[3];
            for (int i = 0; i < 8; ++i) {
                args.text[i] = static_cast<char>(text >> (8 * i));
            }
            // The low half comes first: 0x0000000200000001 gives extra[0] = 1 and extra[1] = 2.
            args.extra[0] = static_cast<uint32_t>(words);
            args.extra[1] = static_cast<uint32_t>(words >> 32);
            args.upgrade = static_cast<uint8_t>(level);
            break;
        case kScenaricNetPlayerSlot:
            args.slot = static_cast<int32_t>(params[0]);
            break;
        default:
            break;
    }
    OnNetworkEvent(event, args);
}

void GServiceScenaric::FillPlayerHud(int32_t n, int32_t player, int32_t rank) {
    const SCHooks& hooks = SCGetHooks();
    if (hooks.ui.setHudText == nullptr || hooks.ui.setHudInt == nullptr) {
        return;  // no HUD
    }
    SCPlayerHudLine line;
    // The whole line is fetched before anything is written, so an unknown player cannot leave a
    // half-updated row.
    if (hooks.net.playerHudLine == nullptr || !hooks.net.playerHudLine(player, line)) {
        QV_LOG_WARN(g_gameLibrary, "GServiceScenaric::FillPlayerHud: no player %d for line %d", player, n);
        return;
    }
    char variable[kSCHudTextSize];
    snprintf(variable, sizeof variable, "/:Player%dName", n);
    hooks.ui.setHudText(variable, line.name);
    snprintf(variable, sizeof variable, "/:Player%dCar", n);
    hooks.ui.setHudText(variable, line.car);
    snprintf(variable, sizeof variable, "/:Player%dGroup", n);
    // A group of "7" is set as the number 7 and "12" as text. An empty group also takes the number
    // path, where strtol yields 0.
    if (strlen(line.group) < 2) {
        hooks.ui.setHudInt(variable, static_cast<int32_t>(strtol(line.group, nullptr, 10)));
    } else {
        hooks.ui.setHudText(variable, line.group);
    }
    snprintf(variable, sizeof variable, "/:Player%dUpgrade", n);
    hooks.ui.setHudInt(variable, line.upgrade);
    snprintf(variable, sizeof variable, "/:Player%dRank", n);
    if (rank == 0) {
        hooks.ui.setHudText(variable, kScenaricHudNoRank);
    } else {
        hooks.ui.setHudInt(variable, rank);
    }
}

void GServiceScenaric::SendChallengersList(uint16_t kind) {
    const SCNetHooks& net = SCGetHooks().net;
    const char* local = net.localName != nullptr ? net.localName() : nullptr;
    const char* message = net.messageName != nullptr ? net.messageName(kind) : nullptr;
    qvLogInfo(g_gameLibrary, "INSTANTCHALLENGE : %s send %s TO Challengers List", local ? local : "not connected",
              message ? message : "?");
    for (const GScenaricChallenger& challenger : challengers) {
        if (challenger.slot != -1) {
            // The result is ignored on purpose of the loop: a failed send to one challenger does
            // not stop the sends to the rest.
            SendChallengersListTo(challenger.slot, kind);
        }
    }
}

bool GServiceScenaric::SendChallengersListTo(int32_t player, uint16_t kind) {
    const SCNetHooks& net = SCGetHooks().net;
    // Both hooks are tested before an action is begun, so none is taken that could not be sent.
    if (net.beginReliable == nullptr || net.sendReliable == nullptr) {
        return false;
    }
    qvStore* action = net.beginReliable(kind, kScenaricChallengersInterval, kScenaricChallengersTries);
    if (action == nullptr) {
        return false;  // no free reliable action
    }
    action->push_int(player);
    // Unused entries are written too, with slot -1, so the layout is fixed: one player value, then
    // 16 entries of three values, 49 in all. A reader must follow this order, including flags[1]
    // before flags[0].
    for (const GScenaricChallenger& challenger : challengers) {
        action->push_int(challenger.slot);
        action->push_byte(challenger.flags[1]);
        action->push_byte(challenger.flags[0]);
    }
    // The store is ended after the last value and before it is handed over for sending.
    action->end();
    return net.sendReliable(action, player);
}
