#pragma once
// What the peer-to-peer service needs of the areas above it: the online context the online service
// fills, and the hooks their owners register (none registered: the hand-off does nothing).

#include <cstdint>

#include "qvNet/qvNetClient.h"

class CP2PGameService;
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
    // The chat pop-up: the sender's name and the text.
    void (*chat)(void* user, const char* name, const char* text) = nullptr;
    void* chatUser = nullptr;
    // The news pop-ups: a news movie's text shown for the given time.
    void (*news)(void* user, const char* text, uint32_t milliseconds) = nullptr;
    void* newsUser = nullptr;
    // The scenaric lobby events.
    void (*declareEvent)(void* user, uint16_t sender, uint16_t event, const uint32_t* params, uint64_t p6,
                         uint64_t p7, int32_t p8) = nullptr;
    void* declareEventUser = nullptr;
    // The free-ride manager's hand-offs (session answers), while it is absent.
    void (*freeRideRefresh)(void* user, CP2PGameService& service) = nullptr;
    void* freeRideUser = nullptr;
};

// The online context and hooks of the game's own service, set by the online service.
CP2POnlineContext& GetP2POnlineContext();
CP2PServiceHooks& GetP2PServiceHooks();
