#pragma once
// The game's requests to the game master: create or join a free-ride or club session, join a known
// free-ride game, delete a game, and relay a peer-to-peer query. The answers go to the free-ride
// manager and the club mode through the service's hooks.

#include <cstdint>

class CP2PGameService;
class qvNetServiceHandlerSessionMaster;
class qvNetSessionFreeRide;
class qvNetSessionMasterBlackList;
class qvNetClient;
class qvStore;

class NetGameMaster {
public:
    NetGameMaster(qvNetServiceHandlerSessionMaster& link, CP2PGameService& service) : link(link), service(service) {}

    bool CreateOrJoinFreeRide(qvNetSessionMasterBlackList& blackList, qvNetSessionFreeRide& session,
                              const qvStore& extra);
    bool CreateOrJoinClub(qvNetSessionMasterBlackList& blackList, qvNetSessionFreeRide& session, const qvStore& extra);
    bool JoinFreeRide(const qvNetClient& host, uint32_t gameId, const qvNetSessionFreeRide& session);
    bool JoinFreeRideByID(uint32_t gameId);
    bool DeleteGMSession(uint32_t gameId);
    // The provider fills the store (at most 1024 bytes) with the client's description; false when it
    // gives nothing.
    using DescriptionProvider = bool (*)(void* user, qvStore& description);
    bool QueryP2P(DescriptionProvider provider, void* user, uint32_t sessionId, uint32_t userId);

    static void cb_CreateOrJoinFreeRide(void* user, uint8_t code, const qvNetSessionFreeRide& session);
    static void cb_CreateOrJoinClub(void* user, uint8_t code, const qvNetSessionFreeRide& session);
    static void cb_JoinFreeRideByID(void* user, uint32_t gameId, const qvNetSessionFreeRide* session);

private:
    bool Send(const char* what, qvNetSessionMasterBlackList& blackList, qvNetSessionFreeRide& session,
              const qvStore& extra, bool club);
    void Answer(const char* what, uint8_t code, const qvNetSessionFreeRide& session, bool club);

    qvNetServiceHandlerSessionMaster& link;
    CP2PGameService& service;
};
