/*
 * Sorts the lobby movie's commands into codes swallowed as handled, codes acted on here, and the
 * rest, which go to the GMLobby behind the lobby pointer. The movie handle is dropped on entering
 * and leaving, and Refresh looks it up again until it is found; Message works without it.
 */
#include "modes/MngLobby.h"

#include "challenge/CurrentChallenge.h"
#include "flash/GServiceFlash.h"
#include "frame/GGameLibrary.h"
#include "frame/GameModeNames.h"
#include "modes/GMLobby.h"
#include "qvSys/qvSysLog.h"
#include "world/MngSpots.h"

namespace {

// Commands of the lobby's movie that are handled and do nothing.
constexpr uint32_t kNoAction[] = {
    FlashCode4("vgcd"), FlashCode4("afbo"), FlashCode4("boin"), FlashCode4("bona"), FlashCode4("boou"),
    FlashCode4("caqk"), FlashCode4("chau"), FlashCode4("chop"), FlashCode4("falo"), FlashCode4("gogp"),
    FlashCode4("goic"), FlashCode4("info"), FlashCode4("inic"), FlashCode4("inou"), FlashCode4("newb"),
    FlashCode4("noch"), FlashCode4("noic"),
};

}  // namespace

void MngLobby::Enter() {
    movie = nullptr;
    Refresh();
}

void MngLobby::Refresh() {
    if (!movie) {
        movie = GetFlashService().GetPlayerByName(kLobbyMovie);
    }
}

bool MngLobby::Message(uint32_t code, const char* argument) {
    // A code in this list returns true before the switch, so neither a case below nor the mode's
    // OnCommand sees it.
    for (uint32_t none : kNoAction) {
        if (code == none) {
            return true;
        }
    }
    switch (code) {
    case FlashCode4("gocb"): lobby->ReturnHome(); return true;
    case FlashCode4("goch"):
    case FlashCode4("gosp"):
        // PlaceAtSpot and SetRequest come before LeaveFor, so the position and the request are in
        // place when the mode change is asked for.
        if (lobby->IsFromDriveIn()) {
            lobby->PlaceAtSpot();
            GetCurrentChallenge().SetRequest(kLobbyCustomChallengeName, kLobbyCustomChallengeSource,
                                             kLobbyCustomChallengeMarker);
            lobby->LeaveFor(GAME_MODE_MISSION);
        } else if (lobby->hasChallengeSpot) {
            MngSpots::EnterSpot(lobby->challengeSpot, true);
        } else {
            QV_LOG_ERR(g_gameLibrary, "MngLobby: no challenge spot to enter");
        }
        return true;
    default: return lobby->OnCommand(code, argument);
    }
}
