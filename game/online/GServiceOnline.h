#pragma once
// "Service : Online": the connection to the game's server and its services.
// The save hook uploads changed saves through it while the player is online.
// At Init it sets up the network (the action defaults, the log socket, the lobby network service with
// the peer-to-peer game service, the bank's net buffers); each frame it refreshes them and leaves a
// peer-to-peer session that the current game mode cannot hold; Term takes it all down.
// Not built yet: the server requests (no connection, so the connection word stays 0 and no upload
// is ever sent) and the matchmaking manager.

#include <cstdint>
#include <memory>
#include <vector>

#include "frame/GService.h"
#include "online/CSysMessageMgr.h"
#include "online/CSysMessageRequest.h"
#include "online/OnlineEndpoints.h"
#include "qvNet/qvNetBufferBank.h"

constexpr int kOnlineRosterSize = 4;

class GServiceOnline : public GService {
public:
    const char* GetName() override { return "Service : Online"; }
    bool Init(GApplication* app) override;
    void Start() override;
    void Update(float dt, float t) override;
    void Stop() override;
    void Term() override;

    // Leaves the peer-to-peer session (telling its listener the session was lost) when more than one
    // player is in it and the current game mode is neither free ride nor the club mode.
    void SyncSessionMode();
    // While logged in: the user map hears the player every USERMAP_REFRESH_DT (with a current player).
    void UpdateUserMap();
    void BuildUserUpdate(const UserMapValues& values);
    uint32_t lastUserMapTick = 0;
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
    uint16_t serverPort = 0;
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
    std::vector<std::unique_ptr<qvNetBuffer>> netBuffers;
};

constexpr int kOnlineNetBuffers = 64;
constexpr uint32_t kOnlineNetBufferBytes = 4096;
constexpr int32_t kOnlineFreeRideMode = 1;
constexpr int32_t kOnlineClubMode = 22;

GServiceOnline& GetOnlineService();
