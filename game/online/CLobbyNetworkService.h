#pragma once
// The network side of the lobby and of club games: the handlers that the peer-to-peer game service's
// transport carries besides the game actions (echo, session master link, session service), set up
// once with the peer-to-peer service and refreshed each frame with it.

#include <cstdint>

#include "qvNet/qvNetServiceHandlerSession.h"
#include "qvNet/qvNetServiceHandlerSessionMaster.h"
#include "qvNet/qvNetSession.h"

class CP2PGameService;
struct CP2PServiceHooks;

// What the lobby network service needs of the areas above it (none registered: the hand-off only logs).
struct CLobbyNetworkHooks {
    // The alert pop-up showing a text of the database.
    void (*alert)(void* user, uint64_t textId) = nullptr;
    void* alertUser = nullptr;
};

// The session service of the lobby: every join accepted, members announced in the log, and the
// host's loss ends the peer-to-peer session with an alert.
class CLobbySessionService : public qvNetServiceHandlerSession {
public:
    bool AcceptJoin(const qvNetClient&, qvStore&) override { return true; }
    void OnJoinSessionAnswer(uint32_t error, qvStore& answer, const qvNetClient& from) override;
    void OnClientAdded(int index) override;
    void OnClientRemoved(int index) override;
    void OnHostLost() override;

    uint32_t lastJoinError = 0;
    CP2PGameService* p2p = nullptr;
    const CLobbyNetworkHooks* hooks = nullptr;
};

constexpr uint64_t kLobbyHostLostText = 59325810;
constexpr const char* kLobbyGameName = "MarovaneV2.30";
constexpr uint16_t kLobbySessionMaxUsers = 16;

class CLobbyNetworkService {
public:
    CLobbyNetworkService();
    ~CLobbyNetworkService();
    CLobbyNetworkService(const CLobbyNetworkService&) = delete;
    CLobbyNetworkService& operator=(const CLobbyNetworkService&) = delete;

    // Once (later calls return at once): starts the peer-to-peer service, binds the handlers to its
    // transport and puts the session master link among the takers of the service's hooks (when given).
    // False when the peer-to-peer service could not start (the handlers stay unbound).
    bool Init(CP2PGameService& service, CP2PServiceHooks* p2pHooks, const CLobbyNetworkHooks* hooks = nullptr);
    // Per frame: the session master link, then the peer-to-peer service.
    void Refresh(float dt);
    // Unbinds the handlers and stops the peer-to-peer service; Init may run again afterwards.
    void Release();
    // A successful login that no lobby join asked for: only logged.
    void OnJoinSessionResult(bool success);

    bool IsInitialised() const { return initialised; }
    bool IsP2PReady() const { return p2pReady; }

    qvNetServiceHandlerEcho echo{"Echo Service"};
    qvNetServiceHandlerSessionMaster sessionMasterLink{"SessionMasterLink"};
    CLobbySessionService session;
    qvNetSession sessionDesc;
    uint32_t createdGameId = 0;

private:
    static bool TakeSessionMasterAnswer(void* user, CP2PGameService& service, qvStore& message,
                                        const qvNetClient& from, int sender);
    CP2PGameService* p2p = nullptr;
    CP2PServiceHooks* p2pHooks = nullptr;
    bool initialised = false;
    bool p2pReady = false;
    bool linkActive = false;
};

CLobbyNetworkService& GetLobbyNetworkService();
