#pragma once
// The peer-to-peer game service: the players of an online session (at most 8 of 16 slots), its own
// UDP transport with a pool of 256 reliable actions, the session clock, the login of a joiner, the
// keep-alives and time-outs, the game-master election and the game actions. The game's own service
// is reached through GetP2PGameService; tests build as many as they need, each with its own port and
// online context.
//
// Its blob side (the game's blob handler, the transfer under way and the screens' listener) is kept
// here too.

#include <cstdint>
#include <memory>

#include "p2p/CP2PPlayer.h"
#include "p2p/CP2PServiceHooks.h"
#include "qvNet/CActionList.h"
#include "qvNet/qvNetBufferBank.h"
#include "qvNet/qvNetServiceNetBuffer.h"
#include "qvNet/qvNetSession.h"
#include "qvNet/qvNetSessionMasterBlackList.h"
#include "qvSys/qvSysMutex.h"

class CP2PBlobHandler;
class CP2PBlobListener;
class CP2PGameService;
class qvDebug;
class qvNetServiceHandlerBlob;
class qvNetServiceHandlerSessionMaster;
class qvNetServiceUDP;

constexpr uint16_t kP2PDefaultPort = 8889;
constexpr int kP2PActionPool = 256;
constexpr uint32_t kP2PKeepAlivePeriodMs = 3000;
constexpr uint32_t kP2PProbePeriodMs = 500;
constexpr uint32_t kP2PPlayerListBytes = 4096;
constexpr uint32_t kP2PPlayerListLifeMs = 5000;
constexpr float kP2PBlackListSeconds = 300.0f;
constexpr int kP2PChatBytes = 1300;
constexpr int kP2PGpsUsers = 16;
constexpr float kP2PFarDistance = 8000.0f;  // a car placed farther from the camera's point is far
constexpr float kP2PGhostSeconds = 2.0f;    // a car placed nearer is a ghost this long

// The transfer under way, in fragments.
struct CP2PBlobTransfer {
    int32_t fragmentIndex = 0;  // the next fragment to go or come
    int32_t fragmentSize = 0;
    int32_t fragmentCount = 0;
    int32_t totalSize = 0;
    int32_t value = 0;          // the caller's own value
};

enum P2PGameState : int {
    P2PGame_None = -1,
    P2PGame_Ready = 0,
    P2PGame_LoggingIn = 1,
    P2PGame_LoginFailed = 2,
};

enum P2PSessionMode : int {
    SessionModeNone = -1,
    SessionModeFromLobbyList = 0,
    SessionModeFromIsolateList = 1,
    SessionModeFromIsolateListKeepCarstate = 2,
    SessionModeFromCurrentList = 3,
    SessionModeFromCurrentListKeepCarstate = 4,
    SessionModeCreateP2P = 5,
    SessionModeJoinP2P = 6,
    GameMasterQuery = 7,
    SessionModeUnknown = 8,
};

// Why a session was lost: the listener's reason.
constexpr int kP2PLostMaster = 1;
constexpr int kP2PLostProbe = 2;
constexpr int kP2PLoginRefused = 3;
constexpr int kP2PLoginNotAccepted = 4;
constexpr int kP2PLoginTimeOut = 5;
constexpr int kP2PLoginFull = 6;

// How a game mode hears the session.
class CP2PGameServiceInterface {
public:
    virtual ~CP2PGameServiceInterface() = default;
    virtual void OnIncomingPlayer(int index) = 0;
    virtual void OnLeavingPlayerBegin(int index) = 0;
    virtual void OnLeavingPlayerEnd(int index) = 0;
    virtual void OnStartSignal(int index) = 0;
    virtual bool OnMessage(int sender, qvStore& message, qvStore& answer) = 0;
    virtual void OnActionComplete(CActionItem* action, int index) = 0;
    virtual void OnChatMessage(int sender, const char* text) = 0;
    virtual void OnSessionStarted(int how) = 0;
    virtual void OnSessionLost(uint32_t gameId) = 0;
    virtual void OnPlayerStateChanged(int index, uint8_t oldFlags, uint8_t newFlags) = 0;
    virtual void OnNewGameMasterRequired() {}

    int reason = 0;
};

// The text shown for a lost session: a text id of the database, and a second value (11 for a refused
// login, else 0).
uint64_t GetSessionLostText(const CP2PGameServiceInterface& listener, int* second);

class CActionListP2PGame : public CActionList {
public:
    bool OnIncomingAction(CActionItem* item, const qvNetClient& from, qvStore& payload, uint32_t requestid,
                          uint32_t timeout) override;
    void OnActionComplete(CActionItem* item) override;
    void OnCachedAction(CActionItem* item, const qvNetClient& from, qvStore& payload, uint32_t requestid) override;

    CP2PGameService* owner = nullptr;
};

// The host's player list for a joiner: served from the bank, fetched by the joiner.
class qvNetServiceNetBufferPlayerList : public qvNetServiceNetBuffer {
public:
    qvNetServiceNetBufferPlayerList() : qvNetServiceNetBuffer("netbufferplayerlist") { serving = true; }
    void OnTransferComplete(bool success, uint32_t id) override;

    CP2PGameService* owner = nullptr;
    uint8_t list[kP2PPlayerListBytes] = {};
};

struct CP2PGpsUser {
    float position[3] = {};
    char name[kP2PNameBytes] = {};
    uint32_t gameId = 0;
    uint16_t carId = 0;
    uint8_t level = 0;
    uint32_t userId = 0;
    uint64_t xuid = 0;
    uint8_t isFriend = 0;
    uint8_t sameClub = 0;
};

// The timing values of network driving that the session shares: the debug page edits them and
// e_new_config carries them (each player keeps its own local correction).
struct CP2PTimingValues {
    float qosRetime = 1000.0f;
    float qosGameObjects = 8000.0f;
    float correctionDt = 0.2f;
    float retimeDt = 50.0f;
    float correctionRange = 0.0f;
    int32_t localCorrection = 3;
    bool drivingLoopback = false;
    int32_t maxDrivingLoopback = 3;
    bool drawHistoPos = false;
    int32_t debugMode = 0;
    int32_t voiceUpdate = 0;
};

// The density map's last answers, as the map screens read them.
struct CP2PDensityMap {
    static constexpr int kMapBytes = 1353;
    static constexpr int kSessionBytes = 1400;
    uint8_t map[kMapBytes] = {};
    int32_t mapCount = 0;
    uint32_t mapPlayers = 0;
    int32_t sessionCounts[2] = {};
    uint8_t sessionBuffer[kSessionBytes] = {};
    bool hasSessionBuffer = false;
    int answers = 0;
};

class CP2PGameService : public qvSysMutex {
public:
    CP2PGameService();
    ~CP2PGameService() override;

    // ---- the blob side ----
    CP2PBlobHandler* GetBlobHandler() const { return blobHandler; }
    void SetBlobHandler(CP2PBlobHandler* handler) { blobHandler = handler; }
    CP2PBlobListener* GetBlobListener() const { return blobListener; }
    void SetBlobListener(CP2PBlobListener* listener_) { blobListener = listener_; }
    CP2PBlobTransfer* GetTransfer() { return hasTransfer ? &transfer : nullptr; }
    const CP2PBlobTransfer* GetTransfer() const { return hasTransfer ? &transfer : nullptr; }
    CP2PBlobTransfer& BeginTransfer(const CP2PBlobTransfer& start);
    void ClearTransfer() { hasTransfer = false; }
    // Leaves the online game under way (the reason 0 when a driving mode ends): the session is left
    // when one runs; the games left and the last reason are counted.
    void LeaveGame(int32_t reason);
    int32_t GamesLeft() const { return gamesLeft; }
    int32_t LastLeaveReason() const { return lastLeaveReason; }
    // Stops a started service and goes back to no handler, no listener and no transfer.
    void Reset();

    // The 16 blob handlers "blobName" on the transport: created (false without a transport), removed,
    // the first one not busy, or the one with a blob id.
    static constexpr int kBlobHandlers = 16;
    bool CreateBlobHandlers();
    void RemoveBlobHandlers();
    qvNetServiceHandlerBlob* GetFreeBlobHandler();
    qvNetServiceHandlerBlob* GetBlobHandlerById(uint32_t blobId);

    // The statistics page, a line at a time, and the same lines on the debug library's text.
    using StatisticsLine = void (*)(void* user, const char* text);
    void WriteStatistics(StatisticsLine line, void* user) const;
    void PrintStatistics(qvDebug& library) const;
    // The debug page's items over the game's service: the timing values, the two profiles' buttons,
    // "SEND" and "APPLY CHANGES".
    static void AddDebugItems(class qvDebugMenu& menu);
    static void RegisterDebugPage();  // "P2P timings" under "Online" in the debug page table, once
    // One of the two timing profiles ("LAN TIMINGS" 0, "NET512 TIMINGS" 1) into the timing values.
    void ApplyTimingProfile(int which);
    void LoadTimingFromConfig();

    // ---- set-up ----
    // The port tried first (8889 by default), the online context and the hooks of the owners above.
    void Configure(uint16_t port, const CP2POnlineContext* context, const CP2PServiceHooks* hooks);
    bool Start();
    void Stop();
    bool IsStarted() const { return transport != nullptr; }
    uint16_t GetPort() const;
    qvNetServiceUDP* GetTransport() const { return transport.get(); }
    // The action list over the pool of reliable actions (the session master link takes its requests from it).
    CActionList& GetActionList() { return actions; }
    const CP2POnlineContext& Context() const;
    const CP2PServiceHooks& Hooks() const;
    // The online service's link to the game master, through which a hosting game master publishes
    // its session; none: nothing is published.
    void SetSessionMasterLink(qvNetServiceHandlerSessionMaster* link) { sessionMasterLink = link; }

    // ---- the listener interface's operations ----
    uint8_t GetOptionFlag() const { return optionFlag; }
    void SetOptionFlag(uint8_t value) { optionFlag = value; }
    void SetSecondListener(void* pointer) { secondListener = pointer; }
    void SetListener(CP2PGameServiceInterface* listener_) { listener = listener_; }
    CP2PGameServiceInterface* GetListener() const { return listener; }
    int SendMessageToPlayer(int index, const char* text);
    int SendEmptyActionToPlayer(int index, uint16_t id);
    int SendMessageToOthers(const char* text);
    CP2PDensityMap& GetDensityMap() { return densityMap; }
    int GetMaxPlayers() const { return maxPlayers; }
    int GetActiveCount() const { return activeCount; }
    int CountInState(uint32_t state) const;
    int CountWithCarState() const;
    void SetLocalName(const char* text);
    const char* GetLocalName() const { return localName; }
    // The challenge spot of the session: its 64-bit id in `spotSessionIds` and, read as a text (lowest
    // byte first, up to the first zero byte, the rest zero), the session game name the lobby's games are
    // announced and searched under.
    void SetSpotSession(uint64_t spotId);
    const char* GetSessionGameName() const { return sessionGameName; }
    uint64_t GetSpotSession() const { return static_cast<uint64_t>(spotSessionIds[1]) << 32 | spotSessionIds[0]; }
    int GetLocalIndex() const { return localIndex; }
    CP2PPlayer* GetSlot(int index);
    CP2PPlayer* GetLocalPlayer();
    bool ChangeSessionMode(int mode);
    int GetSessionMode() const { return sessionMode; }
    int GameSessionEvent(int event);
    CP2PPlayer* FindPlayerByUserId(uint32_t userId);

    CP2PPlayer* GetPlayer(int index) { return GetSlot(index); }
    bool IsGameMasterPresent() const;
    float GetNetTime() const;
    uint32_t GetNetTimeMs() const;
    void SetKeepAliveTolerance(int ms);
    static double GetHighResTimeSeconds();
    static const char* GetSessionModeName(int mode);
    static const char* GetPlayerStateName(uint32_t state);

    // ---- sends ----
    CActionItem* AllocAction();
    void ReleaseAction(CActionItem* action);
    int SendActionToPlayer(CActionItem* action, int index);
    int SendActionToOthers(CActionItem* action, int exceptIndex);
    bool SendUnreliableActionToPlayer(int index, qvStore& message);
    int SendUnreliableActionToOthers(qvStore& message);
    int SendActionToMaster(CActionItem* action);
    // The message once, unreliably, inside the unreliable action: 0 when sent.
    int SendOnce(const qvNetClient& to, const qvStore& message);
    void SendPlayerStateToOthers();
    void SendInstallPlayerToOthers(int index);
    void SendLeavingToOthers();
    void SendLeavingToPlayer(int index);
    void SendNewConfigToOthers();
    void SendPosToOthers(bool lobbyForm);
    void SendViewpoint(const float* pos);
    void SendCarHasChanged(int car, int color_, int rim, int interior);
    // The local time of day and its speed, reliably (20 re-sends 250 ms apart); false without a weather.
    bool SendWeatherToPlayer(int index);
    // Asks the game server to open the way to the players behind other NATs (each mark cleared);
    // false without a local player or a game server address.
    bool RequestNat();
    // "/dbgcom" and "/send config"; false for any other command.
    bool OnConsoleCommand(const char* text);

    // ---- session ----
    bool QueryP2PLogin(const qvNetClient& host, uint32_t gameId_, bool fromInvitation);
    void InstallPlayer(int index, bool master);
    void UninstallPlayer(int index);
    void UninstallPlayerVehicule(int index);
    void ClearCurrentSession();
    bool NewGameMasterRequired(int oldMaster);
    void ResetSession();
    void ActivateSlot(int index, const qvNetClient& address, bool isMaster);
    void DeactivateSlot(int index);
    int FindFreeSlot() const;
    int FindSlotByAddress(const qvNetClient& address) const;
    int FindSlotByUserId(uint32_t userId) const;
    void Refresh(float dt);
    // The race points: added for one slot (0..15) or for all (-1); cleared.
    void AddRacePoints(int index);
    void ClearRacePositions();

    // ---- reception (the action list's) ----
    bool OnIncomingAction(CActionItem* item, const qvNetClient& from, qvStore& payload, uint32_t requestid,
                          uint32_t timeout);
    void OnActionComplete(CActionItem* item);
    void OnPlayerListTransfer(bool success);
    // The host's player list ("crc_current_session_infos"): every entry checked before a slot is
    // touched; false (nothing installed) for a list that does not read whole.
    bool ReadPlayerList(qvStore& list);

    // ---- state ----
    uint8_t sessionActive = 0;
    uint8_t optionFlag = 1;
    int sessionMode = SessionModeNone;
    uint8_t isLobbying = 0;
    int gameState = P2PGame_None;
    CP2PPlayer slots[kP2PSlots];
    int localIndex = -1;
    int masterIndex = -1;
    int activeCount = 0;
    int maxPlayers = kP2PMaxPlayers;
    uint32_t gameId = 0;
    int keepAliveTolerance = 5000;
    qvNetClient hostAddress;
    CP2PGpsUser gpsUsers[kP2PGpsUsers];
    CP2PDensityMap densityMap;
    CP2PTimingValues timing;
    int gpsUserCount = 0;
    bool gpsUsersNew = false;
    uint32_t clockBaseLocalMs = 0;
    uint32_t clockBaseNetMs = 0;
    uint32_t spotInfoTick = 0;
    uint32_t lastRefreshTick = 0;  // the house's computer sets it 40 s back so that its refresh runs at once
    uint32_t lastSessionInfoTick = 0;
    uint32_t lastKeepAliveTick = 0;
    uint32_t lastBudgetTick = 0;
    uint32_t probeStartTick = 0;
    uint32_t lastProbeTick = 0;
    uint8_t probing = 0;
    uint8_t loginInProgress = 0;
    uint8_t masterConfirmed = 0;
    uint32_t loginStartTick = 0;
    uint8_t loginFromInvitation = 0;
    char sessionGameName[32] = {};
    uint32_t spotSessionIds[2] = {};
    uint8_t freeRideActive = 0;
    uint8_t clubSession = 0;
    uint8_t localLeaving = 0;  // the in-game menu flagged the local player as leaving
    uint32_t clubId = 0;
    int watchedIndex = -1;
    uint32_t lastViewpointTick = 0;
    uint8_t peerTimeOutEnabled = 1;  // the silent players' time-out: on, a crashed game leaves its slot
    qvNetSessionMasterBlackList blackList;
    qvNetSessionClient localClient;  // the local session description of modes 5 and 6
    CActionItem unreliableAction;
    uint32_t asyncInstalls = 0;
    uint32_t uninstalls = 0;
    uint64_t localExtras = 0;
    int newConfigsHeard = 0;  // network-driving profiles received (network driving takes them when it lands)
    uint32_t localKitValue = 0;

private:
    friend class CActionListP2PGame;
    bool DispatchMessage(int sender, const qvNetClient& from, qvStore& payload, uint32_t requestid, CActionItem* item);
    bool SenderIs(int sender, int index, const qvNetClient& from, const char* what);
    bool FromServer(const qvNetClient& from) const;
    void NoteReception(int sender, int bytes, bool keepsAlive);
    void BuildLocalClient();
    void FailLogin(int code);
    void TellLobbyOfTheJoin(bool success);
    void LoseSession(int why);
    void RefreshKeepAlive(uint32_t now);
    void RefreshTimeOuts(uint32_t now);
    void RefreshProbe(uint32_t now);
    void RefreshGameMaster(uint32_t now);
    void PublishSession();
    void RemovePlayer(int index);

    bool InstallRemote(int index, qvStore& record, const qvNetClient& from, bool fromMaster);
    void ChooseAddress(CP2PPlayer& slot, const qvNetClient& from, bool fromMaster);
    void OnLoginAnswer(CActionItem* item);
    static void LoginComplete(qvNetServiceHandlerAction* action, const qvNetClient& target);

    // Receivers.
    bool OnLogin(int sender, const qvNetClient& from, qvStore& payload, uint32_t requestid, CActionItem* item);
    bool OnIncomingPlayer(int sender, const qvNetClient& from, qvStore& payload, uint32_t requestid);
    bool OnNotify(const qvNetClient& from, qvStore& payload);
    bool OnTrackUsers(const qvNetClient& from, qvStore& payload);
    bool OnPlayerPos(int sender, const qvNetClient& from, qvStore& payload, bool lobbyForm);

    CP2PBlobHandler* blobHandler = nullptr;
    CP2PBlobListener* blobListener = nullptr;
    CP2PBlobTransfer transfer;
    bool hasTransfer = false;
    int32_t gamesLeft = 0;
    int32_t lastLeaveReason = -1;

    uint16_t firstPort = kP2PDefaultPort;
    const CP2POnlineContext* context = nullptr;
    const CP2PServiceHooks* hooks = nullptr;
    std::unique_ptr<qvNetServiceUDP> transport;
    std::unique_ptr<CActionItem[]> pool;
    std::unique_ptr<qvNetServiceHandlerBlob[]> blobHandlers;
    std::unique_ptr<qvNetBuffer> listBuffers[kP2PMaxPlayers];  // the player lists served to joiners
    CActionListP2PGame actions;
    qvNetServiceNetBufferPlayerList playerList;
    CP2PGameServiceInterface* listener = nullptr;
    void* secondListener = nullptr;
    qvNetServiceHandlerSessionMaster* sessionMasterLink = nullptr;
    char localName[kP2PNameBytes] = {};
    qvSysMutex slotMutex;
};

CP2PGameService& GetP2PGameService();
