#pragma once
// Game mode 23: "LOBBY", the online lobby.
// The mode runs no managers of its own yet and idles until asked to leave. It holds what the route
// preview reads of the chosen race (its route input), the route preview it runs, and the small hooks
// its screens call: the menu action it handles itself and its request.

#include <cstdint>

#include "flash/LobbyRouteInput.h"
#include "frame/GameMode.h"

constexpr int32_t kLobbyOwnMenuAction = 15;  // the menu action the lobby handles itself

class CLobbyRoutePreview;

class GMLobby : public GameMode {
public:
    // The entry fee of a race by the player's level: 1000, 2000, 4000, 7000, then 10000 for levels 4
    // and 5; 0 for any other level.
    static int32_t GetEntryFee(int32_t level) {
        static constexpr int32_t kFees[] = {1000, 2000, 4000, 7000, 10000, 10000};
        return level >= 0 && level < static_cast<int32_t>(sizeof kFees / sizeof kFees[0]) ? kFees[level] : 0;
    }
    // A menu action of the lobby's screens: action 15 goes to the lobby's own handler. True when the
    // lobby took the action.
    bool OnMenuAction(int32_t action) {
        if (action != kLobbyOwnMenuAction) {
            return false;
        }
        OnOwnMenuAction();
        return true;
    }
    // The lobby's handler of its own menu action; the online lobby gives it its work.
    virtual void OnOwnMenuAction() {}
    // Raises the request flag and starts its counter over.
    void RaiseRequest() {
        requested = true;
        requestCount = 0;
    }
    // The route preview the lobby runs: the one given, or the lobby's default without one.
    void SetPreview(CLobbyRoutePreview* shown) { preview = shown ? shown : defaultPreview; }

    CLobbyRoutePreview* preview = nullptr;
    CLobbyRoutePreview* defaultPreview = nullptr;
    bool requested = false;
    int32_t requestCount = 0;
    LobbyRouteInput route;  // what the route preview reads of the chosen race
};
