#pragma once
// "Service : Online": the connection to the game's server and its services.
// The save hook uploads changed saves through it while the player is online.
// Placeholder: there is no server connection yet, so the connection word stays 0 and no upload
// is ever sent. It runs the peer-to-peer game service: started with it, refreshed each frame and
// stopped at its end.

#include <cstdint>

#include "frame/GService.h"
#include "online/CSysMessageRequest.h"
#include "online/OnlineEndpoints.h"

class GServiceOnline : public GService {
public:
    const char* GetName() override { return "Service : Online"; }
    void Start() override;
    void Update(float dt, float t) override;
    void Term() override;

    bool IsConnected() const { return connection != 0; }
    // Sends the save image's header to the save-game server; the caller ignores the answer.
    bool SavegameSave(const void* header, uint32_t size);

    // The player's country number for the online services: the user's locale territory mapped through
    // our table of territories; 0 when the locale names none we know. Computed once per run.
    static int32_t GetCountryNumber();
    // The mapping itself, of a locale text such as "fr_FR.UTF-8".
    static int32_t CountryNumberOfLocale(const char* locale);

    int32_t connection = 0;  // non-zero while the service holds its connection
    CSysMessageRequest saveUpload;  // no new save starts in online play while it runs

    // The game server, the login and the lobby host the configuration scripts name.
    void SetServer(const char* host, uint16_t port);
    // An empty login takes the user's system name; a null password takes a placeholder word.
    void SetLogin(const char* name, const char* word);
    void SetLobby(const char* host, uint16_t port);

    char serverHost[kOnlineHostSize] = {};
    uint16_t serverPort = 0;
    bool serverSet = false;
    char login[kOnlineHostSize] = {};
    char password[kOnlineHostSize] = {};
    char lobbyHost[kOnlineHostSize] = {};
    uint16_t lobbyPort = 0;
    bool lobbySet = false;
    OnlineEndpoints endpoints;
};

GServiceOnline& GetOnlineService();
