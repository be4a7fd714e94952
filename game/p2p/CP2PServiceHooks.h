#pragma once
// What the peer-to-peer service needs of the areas above it: the online context the online service
// fills, and the hooks their owners register (none registered: the hand-off does nothing).

#include <cstdint>

#include "qvNet/qvNetClient.h"

class CActionItem;
class CActionList;
class CP2PGameService;
class qvNetSessionFreeRide;
class qvStore;

struct CP2POnlineContext {
    qvNetClient gameMaster;  // an ip of 0: no game master known
    qvNetClient gpsTracker;
    qvNetClient gameServer;
    bool serverHostConfigured = false;
    uint32_t userId = 0;
    char userName[17] = {};
    uint32_t teamId = 0;
    int natType = 1;
    bool newsEnabled = false;
};

struct CP2PServiceHooks {
    // Offered every received message before the service's receivers (matchmaking, free ride, the
    // database list, the game master): true takes it.
    using Taker = bool (*)(void* user, CP2PGameService& service, qvStore& message, const qvNetClient& from,
                           int sender);
    static constexpr int kTakers = 4;
    Taker takers[kTakers] = {};
    void* takerUsers[kTakers] = {};
    // The chat pop-up: the sender's slot and name, and the text.
    void (*chat)(void* user, int32_t slot, const char* name, const char* text) = nullptr;
    void* chatUser = nullptr;
    // The news pop-ups: a news movie's text (UTF-8) shown for the given time, or its variables set one by
    // one (a news of kind 1) before it is shown with no text.
    void (*news)(void* user, const char* text, uint32_t milliseconds) = nullptr;
    void (*newsVariable)(void* user, const char* name, const char* value) = nullptr;
    void* newsUser = nullptr;
    // The scenaric lobby events.
    void (*declareEvent)(void* user, uint16_t sender, uint16_t event, const uint32_t* params, uint64_t p6,
                         uint64_t p7, int32_t p8) = nullptr;
    void* declareEventUser = nullptr;
    // The free-ride manager: its refresh, the game master's create-or-join answer (0 failed, 1 create,
    // 2 join) and the answer of a join by game id (a host of ip 0 and no session: failed).
    void (*freeRideRefresh)(void* user, CP2PGameService& service) = nullptr;
    void (*freeRideAnswer)(void* user, const qvNetSessionFreeRide& session, int code) = nullptr;
    void (*freeRideJoinById)(void* user, const qvNetClient& host, uint32_t gameId,
                             const qvNetSessionFreeRide* session) = nullptr;
    bool (*freeRideJoiningById)(void* user) = nullptr;  // the manager waits for a join by id
    // The end of a login in free ride: joined (outside a lobby session the manager sends the player's
    // extra information to the server), or failed with its code (a manager waiting on the login resets).
    void (*freeRideLoggedIn)(void* user) = nullptr;
    void (*freeRideLoginFailed)(void* user, int code) = nullptr;
    void* freeRideUser = nullptr;
    // The lobby's game-room request: when its joined flag is set, the lobby takes the login's outcome
    // (on success it places the player as a player or a spectator), clears the flag, tells its game and
    // list callbacks and answers true; false: the flag was not set.
    bool (*lobbyJoinResult)(void* user, bool success) = nullptr;
    void* lobbyUser = nullptr;
    // The club mode: whether it is the current mode, and its create-or-join answer.
    bool (*clubModeCurrent)(void* user) = nullptr;
    void (*clubAnswer)(void* user, int code, const qvNetSessionFreeRide& session) = nullptr;
    void* clubUser = nullptr;
    // A remote player's car, while network driving is absent: the camera's reference point, and the
    // placing of the car's physics vehicle at a matrix (far: set its far flag; otherwise ghost for the
    // given seconds); false when the player has no physics vehicle.
    bool (*referencePoint)(void* user, float* xyz) = nullptr;
    bool (*placeCar)(void* user, int index, const float* matrix, bool far, float ghostSeconds, bool lobbyForm) = nullptr;
    void* carUser = nullptr;
    // The online service's server requests: every completed action of the pool, before the game mode's
    // listener hears it.
    void (*actionComplete)(void* user, CActionItem* action) = nullptr;
    void* actionUser = nullptr;
    // Every call from a peer on the pool's list, and every repeat its answer cache answers, offered to
    // the online service's database requests, which only note the cache's answers.
    bool (*incomingAction)(void* user, CActionList& list, const qvNetClient& from, const qvStore& payload,
                           uint32_t requestid) = nullptr;
    void* incomingUser = nullptr;
    // The HUD's online-answer flag.
    void (*onlineAnswer)(void* user) = nullptr;
    void* onlineAnswerUser = nullptr;
};

// The online context and hooks of the game's own service, set by the online service.
CP2POnlineContext& GetP2POnlineContext();
CP2PServiceHooks& GetP2PServiceHooks();
