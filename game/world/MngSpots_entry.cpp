// Entering a spot: the game mode that runs next, chosen by the spot's type and sub-type, and the
// world's reference frame placed at the spot.

#include "frame/GApplication.h"
#include "frame/GameModeNames.h"
#include "world/CSpot.h"
#include "world/GServiceWorld.h"
#include "world/MngSpots.h"
#include "world/SpotHooks.h"

namespace {

// One set for the whole program, all null until SetSpotScreenHooks copies the caller's in.
// GetSpotScreenHooks returns a reference to it, so later changes show through references already
// taken.
SpotScreenHooks g_screenHooks;

constexpr float kEntryRouteValue = 10.0f;
constexpr int32_t kLobbyInSession = 2;  // the online lobby's state while a session is on

struct Hack {
    const char* spot;
    const char* mission;
    int32_t kind;
    uint32_t number;
};
// Developer spots that start fixed missions.
constexpr Hack kHacks[] = {
    {"HACK_HVK", "Test_Havock", 1, 62524331},
    {"HACK_WKS", "walkstreet", 1, 1769653},
    {"HACK_DRV", "drive001", 1, 31391309},
};
constexpr int32_t kMissionKindChallenge = 3;
constexpr uint32_t kMissionNumberChallenge = 0x1020304;

// Without the hook the state is 0, which differs from kLobbyInSession and so counts as no session.
int32_t LobbyState() { return g_screenHooks.onlineLobbyState != nullptr ? g_screenHooks.onlineLobbyState() : 0; }

void Prepare(int32_t what, const CSpot& spot) {
    if (g_screenHooks.prepare != nullptr) {
        g_screenHooks.prepare(what, spot);
    }
}

void MissionRequest(const char* name, int32_t kind, uint32_t number) {
    if (g_screenHooks.setMissionRequest != nullptr) {
        g_screenHooks.setMissionRequest(name, kind, number);
    }
}

// The mode a challenge or special spot asks for, -1 for none.
int32_t ChallengeMode(const CSpot& spot, int32_t currentMode) {
    for (const Hack& h : kHacks) {
        // These spots are matched before anything else, so the lobby rules below do not apply to
        // them.
        if (spot.id == CSpot::MakeId(h.spot)) {
            MissionRequest(h.mission, h.kind, h.number);
            return GAME_MODE_MISSION;
        }
    }
    if (spot.id == CSpot::MakeId("LED_STRP")) {
        return GAME_MODE_FREERIDE;
    }
    char name[kSpotNameSize + 1];
    CSpot::IdToName(spot.id, name);
    // Requested before the lobby test, so the mission is set for either mode returned below.
    MissionRequest(name, kMissionKindChallenge, kMissionNumberChallenge);
    // Outside a session, entering from the lobby mode goes on to the mission. From another mode,
    // or with a session on, the answer is the lobby mode.
    if (currentMode == GAME_MODE_LOBBY && LobbyState() != kLobbyInSession) {
        Prepare(kPrepareChallenge, spot);
        return GAME_MODE_MISSION;
    }
    return GAME_MODE_LOBBY;
}

// Sub-type 0 gives a mode only with freeRide, and only sub-type 4 runs a preparation. A -1 makes
// EnterSpot return false without requesting a mode.
int32_t ServiceMode(const CSpot& spot, bool freeRide) {
    switch (spot.subType) {
    case 0: return freeRide ? GAME_MODE_FREERIDE : -1;
    case 1:
    case 2:
    case 3:
    case 9: return GAME_MODE_SHOP;
    case 4: Prepare(kPrepareEstate, spot); return GAME_MODE_ESTATES;
    default: return -1;
    }
}

// Besides picking the mode, some types run the preparation hook or set the mission request, so
// call this once per entry and not as a mere query.
int32_t NextMode(const CSpot& spot, bool freeRide, int32_t currentMode) {
    const SpotHooks& player = GetSpotHooks();
    switch (spot.type) {
    case kSpotHouse: {
        // Refreshed first, so that hasItem is asked after the update. An unowned house, or a
        // missing hasItem hook, leads to the estates mode.
        if (player.refreshPlayerData != nullptr) {
            player.refreshPlayerData();
        }
        const bool owned = player.hasItem != nullptr && player.hasItem(spot.id);
        Prepare(kPrepareHouse, spot);
        return owned ? GAME_MODE_LIVING : GAME_MODE_ESTATES;
    }
    case 1:
    case 2: Prepare(kPrepareShop, spot); return GAME_MODE_SHOP;
    case 3: return GAME_MODE_GOODIES;
    case 4: return GAME_MODE_SHOP;
    case 5: return GAME_MODE_CLUB;
    case 6: Prepare(kPrepareDriveIn, spot); return GAME_MODE_DRIVEIN;
    case kSpotChallenge: return ChallengeMode(spot, currentMode);
    case kSpotService: return ServiceMode(spot, freeRide);
    default: return -1;
    }
}

}  // namespace

void SetSpotScreenHooks(const SpotScreenHooks& hooks) { g_screenHooks = hooks; }
const SpotScreenHooks& GetSpotScreenHooks() { return g_screenHooks; }

uint8_t MngSpots::enteringSpot = 0;

// The flag, the cops and the tutorial are handled before a mode is picked, so they take effect
// even when the answer is false.
bool MngSpots::EnterSpot(const CSpot& spot, bool freeRide) {
    enteringSpot = 1;
    if (g_screenHooks.disableCops != nullptr) {
        g_screenHooks.disableCops();
    }
    GApplication* app = GetApplication();
    const int32_t startMode = app != nullptr ? app->currentModeId : -1;
    if (startMode == GAME_MODE_FREERIDE && g_screenHooks.tellTutorial != nullptr) {
        g_screenHooks.tellTutorial(spot);
    }
    const int32_t next = NextMode(spot, freeRide, startMode);
    if (next < 0) {
        return false;
    }
    if (app != nullptr) {
        app->SetNextGameMode(next);
    }
    qvMathMatrix frame;
    const qvMathVec at{spot.position.x, spot.position.y, spot.position.z, 1.0f};
    const bool routed =
        g_screenHooks.computeRouteTo != nullptr && g_screenHooks.computeRouteTo(at, kEntryRouteValue, frame);
    const int32_t nowMode = app != nullptr ? app->currentModeId : -1;
    // The frame is placed and the current mode left only if the mode id has moved from startMode
    // since entry, or a lobby session is on; otherwise the computed frame is dropped. Without an
    // application both ids are -1, so only a session leads here.
    if (nowMode != startMode || LobbyState() == kLobbyInSession) {
        if (routed) {
            GetWorldService().referenceFrame = frame;
        }
        if (g_screenHooks.leaveCurrentMode != nullptr) {
            g_screenHooks.leaveCurrentMode();
        }
    }
    return true;
}
