#pragma once
// The game master on the local server (UDP 9001 by default): it keeps the free-ride sessions, creates
// one for the first request of an area and joins a later requester to the session whose area holds
// it and that has room (its black list honoured), keeps each session's area and players from its
// updates, answers session information, searches and deletes, counts the spots' players, confirms a
// new game master at its first update and passes peer-to-peer queries on to the session's host.
// Its answers are calls to the requester, as the game reads them.

#include <cstdint>
#include <memory>
#include <vector>

#include "localserver/LocalServer.h"
#include "qvNet/qvNetSession.h"

constexpr uint16_t kGameMasterPort = 9001;
constexpr int kGameMasterCalls = 32;

class GameMasterResponder : public LocalResponder {
public:
    explicit GameMasterResponder(uint16_t port = kGameMasterPort) : port(port) {}
    const char* GetName() const override { return "gamemaster"; }
    uint16_t GetPort() const override { return port; }
    bool OnCall(LocalCall& call) override;

    struct Session {
        qvNetSessionFreeRide desc;
        qvNetClient host;
        bool updated = false;  // its first update came (the game master was confirmed then)
    };
    const std::vector<std::unique_ptr<Session>>& Sessions() const { return sessions; }
    int SpotUpdates() const { return spotUpdates; }

private:
    bool CreateOrJoin(LocalCall& call);
    bool Update(LocalCall& call);
    bool GetSessionInfos(LocalCall& call);
    bool Search(LocalCall& call);
    bool Delete(LocalCall& call);
    bool QueryP2P(LocalCall& call);
    Session* Find(uint32_t gameId);
    // A call to the player carrying the message (begun by the caller in the returned item).
    CActionItem* BeginCall(LocalCall& call, uint16_t id);
    void Notify(qvNetService* transport, const qvNetClient& to, uint32_t gameId, uint8_t code);

    uint16_t port;
    std::vector<std::unique_ptr<Session>> sessions;
    uint32_t nextGameId = 1;
    int spotUpdates = 0;
    CActionList calls;
    std::unique_ptr<CActionItem[]> pool;
};
