#pragma once
// "Service : Online": the connection to the game's server and its services.
// The save hook uploads changed saves through it while the player is online.
// At Init it sets up the network (the action defaults, the log socket, the lobby network service with
// the peer-to-peer game service, the bank's net buffers); each frame it refreshes them, runs the logged-in
// player's periodic uploads and leaves a peer-to-peer session that the current game mode cannot hold;
// Term takes it all down. The parts it drives that live elsewhere (the matchmaking manager, the remote
// channel, the spectator display, the news polling, the car market and custom challenge requests) hang
// on its hooks: a part that is not there does nothing.

#include <cstdint>
#include <memory>
#include <vector>

#include "frame/GService.h"
#include "online/CSysMessageMgr.h"
#include "online/CSysMessageRequest.h"
#include "online/OnlineEndpoints.h"
#include "qvNet/qvNetBufferBank.h"

constexpr int kOnlineRosterSize = 4;
constexpr int kOnlineSessionNameSize = 32;  // 31 characters and the terminator
constexpr const char* kOnlineDefaultSessionName = "FreeRideV??";
constexpr const char* kOnlineDefaultProtocol = "Protocol??";
constexpr uint16_t kOnlineDefaultServerPort = 4000;

class qvNetServiceUDP;

// The parts beside the online service: each hook is optional.
struct OnlineServiceHooks {
    // The matchmaking manager: made and set up at Init, updated every frame, ended at Term.
    void (*createMatchmaking)() = nullptr;
    void (*updateMatchmaking)(float dt) = nullptr;
    void (*termMatchmaking)() = nullptr;
    // The remote keyboard and mouse channel: set up at Init, updated and refreshed every frame.
    void (*initRemoteChannel)() = nullptr;
    void (*updateRemoteChannel)(float dt) = nullptr;
    // The spectator display: set up at Init, drawn every frame while it is active, released at Term.
    void (*initSpectator)() = nullptr;
    void (*drawSpectator)() = nullptr;
    void (*releaseSpectator)() = nullptr;
    // The news: its net-buffer handler bound to the peer-to-peer transport at Init, polled every frame
    // while logged in.
    void (*bindNews)(qvNetServiceUDP* transport) = nullptr;
    void (*pollNews)(uint32_t nowMs) = nullptr;
    // The periodic refreshes of the logged-in player: the car market (from the user database) and the
    // custom challenges.
    void (*refreshMarket)(const qvNetClient& userDatabase, uint32_t playerId) = nullptr;
    void (*refreshCustomChallenges)(uint32_t playerId, const qvNetClient& userDatabase) = nullptr;
};

class GServiceOnline : public GService {
public:
    const char* GetName() override { return "Service : Online"; }
    bool Init(GApplication* app) override;
    void Start() override;
    void Update(float dt, float t) override;
    void Draw() override;
    void Stop() override;
    void Term() override;

    // Leaves the peer-to-peer session (telling its listener the session was lost) when more than one
    // player is in it and the current game mode is neither free ride nor the club mode.
    void SyncSessionMode();
    // While logged in: the user map hears the player every USERMAP_REFRESH_DT (with a current player).
    void UpdateUserMap();
    void BuildUserUpdate(const UserMapValues& values);
    uint32_t lastUserMapTick = 0;
    // While logged in: the car market every GR_DELAY_BAZAAR once the user database is known, the custom
    // challenges every GR_DELAY_CUSTOMCHA (ms of `now`).
    void RefreshMarket(uint32_t now);
    void RefreshCustomChallenges(uint32_t now);
    uint32_t nextMarketTick = 0;
    uint32_t nextCustomChallengeTick = 0;
    static OnlineServiceHooks hooks;
    bool spectatorActive = false;  // the spectator display is drawn

    // The session name (at most 31 characters) and the protocol id: the 16-bit id of a text, which the
    // addresses made from then on carry.
    void SetSessionName(const char* name);
    void SetProtocol(const char* text);
    const char* GetSessionName() const { return sessionName; }
    uint16_t GetProtocolId() const { return protocolId; }
    const char* GetDirectoryHost() const { return endpoints.orbHost; }
    uint16_t GetDirectoryPort() const { return endpoints.orbPort; }
    const char* GetServerHost() const { return serverHost; }
    uint16_t GetServerPort() const { return serverPort; }
    const char* GetLogin() const { return login; }
    uint32_t GetNatType() const { return natType; }
    // The addresses the local settings name: the lobby host (with the lobby port) becomes the game
    // master, the server the user database (with its port), the GPS tracker host the GPS tracker (port
    // 9002); a text that is empty or "none" leaves its entry as it is. The peer-to-peer service's online
    // context takes them.
    void ApplyLocalServerSettings();
    // The game master, user database and GPS tracker forgotten, then every service's address.
    void ClearServerAddresses();
    // Back to not connected: the addresses cleared, the request client reset, the online work active
    // with an open NAT, the player offline (its listeners told) with the online name and its profile
    // set up again.
    void ResetConnection();
    // The players of the peer-to-peer session in an inter-club game's rosters: an active player is
    // counted as host when its user id is in the host roster, else as visiting when it is in the
    // visiting roster.
    void CountRosterPlayers(int& hostCount, int& visitingCount) const;
    // The player's country index for the database login: the dialling code of the user's locale mapped
    // through the services' table, cached at the first call; 0 for a code the table does not hold.
    static int32_t GetCountryIndex();
    static int32_t CountryIndexOfCode(int32_t diallingCode);
    GServiceOnline();
    // The service's log: the network log, and "[NET]" with the text on the engine's output.
    static void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

    bool IsConnected() const { return connection != 0; }
    // The database login: with the server text "offline" nothing is sent and the answer is true; else,
    // while no login was sent, the login name and password go to the user database (the login state
    // becomes 4) and the answer is whether the send went out.
    bool ConnectToGameServer(uint8_t value);
    bool IsOfflineServer() const;
    // The logged-in player's statistics for the statistics service: logged, not sent until the
    // statistics requests exist.
    void SendUserStatistics();
    // Whether the configuration names a user database to log in to (neither "none" nor "offline").
    bool NamesUserDatabase() const;
    void ClearLoginState() { loginState = 0; }
    // Sends the save image's header to the save-game service (the saveUpload handle busy until it
    // ends); false at once without the service. The caller ignores the verdict.
    bool SavegameSave(const void* header, uint32_t size);

    int32_t connection = 0;  // non-zero while the service holds its connection
    uint32_t loginState = 0;  // 0 not logged in, 4 the login was sent
    int32_t profileId = 0;    // the matchmaking profile's id (none yet: 0)
    bool onlineActive = false;  // set at Init: the per-frame online work runs
    uint32_t natType = 1;       // 1 open, 3 strict
    bool keepSession = false;   // the session survives any game mode
    uint32_t hostRoster[kOnlineRosterSize] = {};      // user ids of an inter-club game's host team
    uint32_t visitingRoster[kOnlineRosterSize] = {};  // and of its visiting team
    CSysMessageRequestVerdict saveUpload{kSavegameASave.id};  // no new save starts in online play while it runs

    // The game server, the login and the lobby host the configuration scripts name.
    void SetServer(const char* host, uint16_t port);
    // An empty login takes the user's system name; a null password takes a placeholder word.
    void SetLogin(const char* name, const char* word);
    void SetLobby(const char* host, uint16_t port);
    // The request-handler directory: at most 127 characters of the host, and its port.
    void SetORB(const char* host, uint16_t port);

    char serverHost[kOnlineServerSize] = {};
    uint16_t serverPort = kOnlineDefaultServerPort;
    bool serverSet = false;
    char login[kOnlineLoginSize] = {};
    char password[kOnlinePasswordSize] = {};
    char lobbyHost[kOnlineLobbyHostSize] = {};
    uint16_t lobbyPort = 0;
    bool lobbySet = false;
    OnlineEndpoints endpoints;
    CSysMessageMgr requests;

private:
    void DumpMutexesAndThreads();
    char sessionName[kOnlineSessionNameSize] = {};
    uint16_t protocolId = 0;
    std::vector<std::unique_ptr<qvNetBuffer>> netBuffers;
};

constexpr int kOnlineNetBuffers = 64;
constexpr uint32_t kOnlineNetBufferBytes = 4096;
constexpr int32_t kOnlineFreeRideMode = 1;
constexpr int32_t kOnlineClubMode = 22;

GServiceOnline& GetOnlineService();
