/*
 * Runs the online side of the game: it wires the request manager, the peer-to-peer service, the
 * lobby service and the database callbacks together, and drives them once a frame. The setters for
 * server, lobby, directory and login only store values, so they belong before Init, which resolves
 * and hands them on. ConnectToGameServer sends the login; when the driver data comes back, a
 * callback starts the discovery of the other services. Update holds back the news, market,
 * challenge and user map work until that data is in. Optional subsystems are reached through
 * hooks, which may be unset.
 */
#include "online/GServiceOnline.h"

#include <algorithm>
#include <cstdarg>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "frame/GameMode.h"
#include "online/CActionListDatabase.h"
#include "online/CLobbyNetworkService.h"
#include "online/CoreRequestNames.h"
#include "p2p/CP2PGameService.h"
#include "p2p/NETCONFIG.h"
#include "qvNet/qvNetBufferBank.h"
#include "qvNet/qvNetServiceNetBuffer.h"
#include "qvNet/qvNetService.h"
#include "qvNet/qvNetSocket.h"
#include "qvSys/qvSysRegistry.h"
#include "qvStore/NetLog.h"
#include "qvStore/qvStore.h"
#include "qvStore/qvStoreCRC.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysTime.h"
#include "sys/SysInfo.h"

namespace {
constexpr const char* kPasswordPlaceholder = "none";  // a login given without a password

// The name the sessions show for the player: a login longer than the field is cut, said in the log.
void SetContextUserName(CP2POnlineContext& context, const char* login) {
    const char* name = login ? login : "";
    const size_t length = strnlen(name, sizeof context.userName - 1);
    // strnlen stops at the limit, so a character other than the terminator at this place means the
    // login was longer than the field.
    if (name[length] != '\0') {
        QV_LOG_WARN(g_gameLibrary, "Online: the login \"%s\" is cut to %zu characters in the sessions", name,
                    sizeof context.userName - 1);
    }
    memcpy(context.userName, name, length);
    context.userName[length] = '\0';
}
constexpr const char* kOfflineServer = "offline";

// Every completed action of the peer-to-peer service's pool: a request's handle, then the database
// answers.
void OnPoolActionComplete(void*, CActionItem* action) {
    // A request's own handle takes the completion and ends the matter; only actions without one go
    // on to the database, so no completion is handled twice.
    if (CSysMessageRequest* handle = CompleteRequestOf(action)) {
        GetOnlineService().requests.OnRequestComplete(handle);
        return;
    }
    CActionListDatabase::OnActionComplete(action);
}

// The login's driver data arrived: the discovery starts with the player's user id.
void OnDriverDataReceived() {
    GServiceOnline& online = GetOnlineService();
    online.connection = 1;
    CSysMessageMgr& requests = online.requests;
    // The id is copied before the discovery starts, because the extended directory request names
    // the user.
    requests.userId = CActionListDatabase::userId;
    requests.StartRequestHandlerDiscovery();
}
}  // namespace

GServiceOnline& GetOnlineService() {
    // Built on first use and shared by the callbacks above, which are plain functions and have no
    // other way to the service.
    static GServiceOnline service;
    return service;
}

OnlineServiceHooks GServiceOnline::hooks;

GServiceOnline::GServiceOnline() {
    snprintf(sessionName, sizeof sessionName, "%s", kOnlineDefaultSessionName);
    protocolId = qvStoreCRC16Str(kOnlineDefaultProtocol);
}

// Returns true even when the socket layer fails to start. The order matters: addresses are
// resolved first, then callbacks are set, then the peer-to-peer service is configured, and only
// then do the lobby service and the news hook receive that service or its transport.
bool GServiceOnline::Init(GApplication* app) {
    GService::Init(app);
    natType = 1;
    g_qvNetActionInterval = GetNetConfig().Int(QVNET_DEFAULT_TIMEOUT);
    g_qvNetActionRetries = GetNetConfig().Int(QVNET_DEFAULT_MAXRETRY);
    // The socket layer: without it the program runs without network.
    Log(InitWSA() == 0 ? "InitWSA succeeded" : "InitWSA failed");
    // The log collector on the debug host: nothing listening costs at most its short connect time.
    OpenLogSocket(endpoints.comDebugHost[0] != '\0' ? endpoints.comDebugHost : "127.0.0.1");
    Log("MRV Session Connected");
    // Needs the socket layer for name lookup, and reads the hosts stored by the setters, so it
    // stands after InitWSA.
    ApplyLocalServerSettings();
    requests.Reset(endpoints.orbHost, endpoints.orbPort);
    onlineActive = true;
    natType = 1;

    if (hooks.initRemoteChannel) {
        hooks.initRemoteChannel();
    }
    if (hooks.initSpectator) {
        hooks.initSpectator();
    }

    requests.owner = this;
    // The callbacks are in place before Configure receives the hook table and before a login can
    // be answered.
    CActionListDatabase::onDriverDataReceived = OnDriverDataReceived;
    CP2PGameService& service = GetP2PGameService();
    GetP2PServiceHooks().actionComplete = OnPoolActionComplete;
    GetP2PServiceHooks().incomingAction = [](void*, CActionList& list, const qvNetClient& from, const qvStore& payload,
                                             uint32_t requestid) {
        return CActionListDatabase::OnIncomingAction(list, from, payload, requestid);
    };
    service.Configure(kP2PDefaultPort, &GetP2POnlineContext(), &GetP2PServiceHooks());
    CP2POnlineContext& context = GetP2POnlineContext();
    // The context gets the shortened name, while SetLocalName below is handed the login in full.
    SetContextUserName(context, login);
    context.natType = static_cast<int>(natType);
    service.SetLocalName(login);
    GetLobbyNetworkService().Init(service, &GetP2PServiceHooks());

    if (hooks.createMatchmaking) {
        hooks.createMatchmaking();
    }
    for (int i = 0; i < kOnlineNetBuffers; ++i) {
        // netBuffers owns the buffer and the bank is given only a raw pointer, so Term has to take
        // each one out of the bank before freeing it.
        netBuffers.push_back(std::make_unique<qvNetBuffer>(kOnlineNetBufferBytes));
        qvNetBufferBank::main().AddBuffer(netBuffers.back().get());
    }
    requests.RegisterRequestIds(endpoints.orbHost, endpoints.orbPort);
    requests.SetClientName(login);
    RegisterNames(kGpsTrackerNames, kGpsTrackerNameCount);
    if (hooks.bindNews) {
        hooks.bindNews(service.GetTransport());
    }
    return true;
}

// A fresh start forgets the density answers of an earlier game.
void GServiceOnline::Start() {
    GService::Start();
    GetP2PGameService().GetDensityMap() = CP2PDensityMap{};
}

void GServiceOnline::Draw() {
    if (spectatorActive && hooks.drawSpectator) {
        hooks.drawSpectator();
    }
}

// Does nothing once the application is quitting. Matchmaking, the remote channel and the session
// check run whether or not onlineActive is set; the network refreshes need it, and the user's
// periodic work also needs the login data, since it uses the user id.
void GServiceOnline::Update(float dt, float) {
    if (application && application->quit.load()) {
        return;
    }
    if (hooks.updateMatchmaking) {
        hooks.updateMatchmaking(dt);
    }
    if (onlineActive) {
        GetLobbyNetworkService().Refresh(dt);
        qvNetBufferBank::main().Refresh();
        requests.RefreshRequestHandlers();
        if (CActionListDatabase::loginDataReceived) {
            const uint32_t now = qvSysTickCount();
            if (hooks.pollNews) {
                hooks.pollNews(now);
            }
            RefreshMarket(now);
            RefreshCustomChallenges(now);
            UpdateUserMap();
        }
    }
    if (hooks.updateRemoteChannel) {
        hooks.updateRemoteChannel(dt);
    }
    SyncSessionMode();
}

namespace {

// Whether `now` has reached `next` (ms of the tick, which wraps); 0: not run yet.
bool Reached(uint32_t now, uint32_t next) { return next == 0 || static_cast<int32_t>(now - next) >= 0; }

}  // namespace

void GServiceOnline::RefreshMarket(uint32_t now) {
    // While the database is unavailable the due time is left alone, so a refresh that came due
    // meanwhile runs in the first frame after it becomes available.
    if (!requests.IsAvailable(kServiceUserDatabase) || !Reached(now, nextMarketTick)) {
        return;
    }
    if (hooks.refreshMarket) {
        hooks.refreshMarket(requests.services[kServiceUserDatabase], CActionListDatabase::userId);
    }
    // Counted from now and not from the old due time, so a long stall leads to one refresh and not
    // to a burst of them.
    nextMarketTick = now + GetNetConfig().Int(GR_DELAY_BAZAAR);
}

void GServiceOnline::RefreshCustomChallenges(uint32_t now) {
    if (!Reached(now, nextCustomChallengeTick)) {
        return;
    }
    if (hooks.refreshCustomChallenges) {
        hooks.refreshCustomChallenges(CActionListDatabase::userId, requests.services[kServiceUserDatabase]);
    }
    // Moves on even when no hook is set.
    nextCustomChallengeTick = now + GetNetConfig().Int(GR_DELAY_CUSTOMCHA);
}

void GServiceOnline::SetSessionName(const char* name) {
    snprintf(sessionName, sizeof sessionName, "%s", name ? name : "");
}

void GServiceOnline::SetProtocol(const char* text) {
    // A null text counts as empty. The id is also copied to the network layer's global, which the
    // constructor does not do for the default protocol.
    protocolId = qvStoreCRC16Str(text ? text : "");
    g_qvNetProtocolVersion = protocolId;
}

void GServiceOnline::UpdateUserMap() {
    const uint32_t now = qvSysTickCount();
    // A tick of 0 means nothing was sent yet, so the first update does not wait. The unsigned
    // difference survives the wrap: from 0xFFFFFFFB to 5 is 10 ms.
    if (now - lastUserMapTick <= GetNetConfig().Int(USERMAP_REFRESH_DT) && lastUserMapTick != 0) {
        return;
    }
    UserMapValues values;
    values.region = static_cast<uint32_t>(GetCountryIndex());
    // Leaves before BuildUserUpdate stamps the time, so without a player the question is asked
    // again next frame instead of after a full interval.
    if (!CSysMessageMgr::hooks.userMapValues || !CSysMessageMgr::hooks.userMapValues(values)) {
        return;  // no current player
    }
    BuildUserUpdate(values);
}

void GServiceOnline::BuildUserUpdate(const UserMapValues& values) {
    // Stamped here, so a direct call to this method also puts off the next periodic update.
    lastUserMapTick = qvSysTickCount();
    CP2PGameService& service = GetP2PGameService();
    qvNetServiceUDP* transport = service.GetTransport();
    // Only the local port is filled in and the address stays 0; without a transport the port is 0
    // too.
    const qvNetClient self(0u, static_cast<uint16_t>(transport ? transport->GetLocalPort() : 0));
    // Outside a session 0 is sent, whatever the service's gameId still holds.
    const uint32_t gameId = service.GetSessionMode() != SessionModeNone ? service.gameId : 0;
    requests.UpdateUser(requests.userUpdate, CActionListDatabase::userId, CActionListDatabase::teamId, values.name,
                        static_cast<uint8_t>(natType), self, values.x, values.z, values.level, values.carType, gameId,
                        values.carCategory, values.region);
}

// Leaves the peer-to-peer session when the game has moved to a mode other than free ride or club.
// Nothing happens with at most one active player, while keepSession is set, or when there is no
// current mode to judge by.
void GServiceOnline::SyncSessionMode() {
    CP2PGameService& service = GetP2PGameService();
    if (service.GetActiveCount() <= 1 || keepSession) {
        return;
    }
    const GameMode* mode = GetCurrentGameMode();
    if (!mode || mode->ownModeId == kOnlineFreeRideMode || mode->ownModeId == kOnlineClubMode) {
        return;
    }
    // The listener hears which game was lost: the id the session held before leaving it cleared it.
    const uint32_t gameId = service.gameId;
    service.ChangeSessionMode(SessionModeNone);
    if (CP2PGameServiceInterface* listener = service.GetListener()) {
        listener->OnSessionLost(gameId);
    }
}

namespace {

bool NamesNoHost(const char* text) { return text[0] == '\0' || strncasecmp(text, "none", 4) == 0; }

// The host's address, 0 (unavailable) when it does not resolve.
qvNetClient Resolved(const char* host, uint16_t port) {
    const uint32_t ip = ResolveHostName(host);
    // A failed lookup becomes address 0 but keeps the port.
    return qvNetClient(ip == kNetUnresolved ? 0 : ip, port);
}

}  // namespace

// Overwrites a service slot only when its host is named: an empty text or "none", in any letter
// case, leaves the slot as it was. The addresses are published once, after all three slots are
// settled.
void GServiceOnline::ApplyLocalServerSettings() {
    if (!NamesNoHost(lobbyHost)) {
        requests.services[kServiceGameMaster] = Resolved(lobbyHost, lobbyPort);
    }
    if (!NamesNoHost(serverHost)) {
        requests.services[kServiceUserDatabase] = Resolved(serverHost, serverPort);
    }
    if (!NamesNoHost(endpoints.gpsTrackerHost)) {
        requests.services[kServiceGpsTracker] = Resolved(endpoints.gpsTrackerHost, kGpsTrackerPort);
    }
    requests.PublishAddresses();
    // Tells whether SetServer was called, not whether its host was found.
    GetP2POnlineContext().serverHostConfigured = serverSet;
}

// The game master and the GPS tracker lose only their address and keep their port, while the user
// database slot is replaced whole. Publishing comes last so that it sees the cleared slots.
void GServiceOnline::ClearServerAddresses() {
    connection = 0;
    requests.services[kServiceGameMaster].ip = 0;
    requests.services[kServiceUserDatabase] = qvNetClient();
    requests.services[kServiceGpsTracker].ip = 0;
    requests.ResetRequestHandlers();
    requests.PublishAddresses();
}

// Goes further than ClearServerAddresses: it also points the request manager at the directory
// again, marks the service active, takes the player offline and calls the profile hook. The
// configured hosts are not resolved again here, so the cleared slots stay cleared until something
// fills them.
void GServiceOnline::ResetConnection() {
    connection = 0;
    requests.services[kServiceGameMaster].ip = 0;
    requests.services[kServiceUserDatabase] = qvNetClient();
    requests.services[kServiceGpsTracker].ip = 0;
    requests.ResetRequestHandlers();
    requests.Reset(endpoints.orbHost, endpoints.orbPort);
    requests.PublishAddresses();
    onlineActive = true;
    natType = 1;
    if (CSysMessageMgr::PlayerOnline()) {
        CSysMessageMgr::SetPlayerOnline(false);
    }
    if (CActionListDatabase::hooks.createProfile) {
        CActionListDatabase::hooks.createProfile();
    }
}

// Sorts the active players of the session by the roster that holds their user id. The host roster
// is asked first, so an id in both counts once, as host; one in neither is not counted. Both
// totals start from 0 on each call.
void GServiceOnline::CountRosterPlayers(int& hostCount, int& visitingCount) const {
    hostCount = 0;
    visitingCount = 0;
    CP2PGameService& service = GetP2PGameService();
    auto holds = [](const uint32_t (&roster)[kOnlineRosterSize], uint32_t userId) {
        return std::find(std::begin(roster), std::end(roster), userId) != std::end(roster);
    };
    for (int i = 0; i < kP2PSlots; ++i) {
        const CP2PPlayer* slot = service.GetSlot(i);
        if (!slot || !slot->IsActive()) {
            continue;
        }
        if (holds(hostRoster, slot->userId)) {
            ++hostCount;
        } else if (holds(visitingRoster, slot->userId)) {
            ++visitingCount;
        }
    }
}

void GServiceOnline::Stop() { GetP2PGameService().ChangeSessionMode(SessionModeNone); }

void GServiceOnline::Term() {
    if (hooks.termMatchmaking) {
        hooks.termMatchmaking();
    }
    spectatorActive = false;
    if (hooks.releaseSpectator) {
        hooks.releaseSpectator();
    }
    for (std::unique_ptr<qvNetBuffer>& buffer : netBuffers) {
        // The bank must let go of the buffers before clear destroys them, or it would keep
        // pointers to freed memory.
        qvNetBufferBank::main().RemoveBuffer(buffer.get());
    }
    netBuffers.clear();
    CActionListDatabase::Reset();
    requests.DetachRequests();
    if (saveUpload.pending) {
        // The link is cut from both ends, the far one first because it is reached through pending.
        // An upload still under way then no longer refers to this request.
        saveUpload.pending->request = nullptr;
        saveUpload.pending = nullptr;
    }
    // Written through Log, so it has to come before the log socket is closed.
    DumpMutexesAndThreads();
    CloseLogSocket();
    GetLobbyNetworkService().Release();
    onlineActive = false;
    GService::Term();
}

void GServiceOnline::DumpMutexesAndThreads() {
    static const char* const kRule = "=======================================================================";
    Log("===============Dumping MutexList=======================================");
    qvSysRegistry::ForEachMutex([](const char* name, int32_t locks) { Log("->found mutex %s : NbLocks=%d", name, locks); });
    Log("%s", kRule);
    Log("===============Dumping MutexList=======================================");
    qvSysRegistry::ForEachThread(
        [](const char* name, uint32_t id) { Log("->found thread %s : ThreadID=0x%04X", name, id); });
    Log("%s", kRule);
}

// Formats once into a fixed buffer, cutting longer messages, and sends the same line to the log
// collector and the debug output. The result is passed on as an argument of "%s", so a percent
// sign in a host or user name is not read as a format.
void GServiceOnline::Log(const char* format, ...) {
    char text[kNetLogBuffer];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    NetLogPrintf("%s", text);
    qvSysDebugPrint("[NET]%s\n", text);
}

bool GServiceOnline::IsOfflineServer() const { return strcmp(serverHost, kOfflineServer) == 0; }

// Excludes the three values that name no real host: an empty text, "none" in any letter case, and
// the exact word "offline".
bool GServiceOnline::NamesUserDatabase() const {
    return serverHost[0] != '\0' && strcasecmp(serverHost, "none") != 0 && !IsOfflineServer();
}

void GServiceOnline::SendUserStatistics() {
    if (!CActionListDatabase::loginDataReceived) {
        return;
    }
    Log("SendUserStatistics: user %u, not sent (no statistics service request)\n", CActionListDatabase::userId);
}

// Returns true when the login was sent, or when the server is "offline" and nothing needs sending.
// False means that a login state is already set or that sending failed.
bool GServiceOnline::ConnectToGameServer(uint8_t value) {
    if (IsOfflineServer()) {
        Log("Offline mode - no connection to databases.\n");
        return true;
    }
    if (loginState != 0) {
        return false;
    }
    Log("Connecting to game server %s : %d.\n", serverHost, serverPort);
    // Cleared before sending, so that Update's logged-in work pauses until new driver data arrives
    // and cannot run on the flags of an earlier login.
    CActionListDatabase::loginFinished = false;
    CActionListDatabase::loginDataReceived = false;
    if (CActionListDatabase::SendLogin(requests.services[kServiceUserDatabase], login, password, value) < 0) {
        return false;
    }
    // Set only after a successful send; a failed one leaves the state at 0, so the call can be
    // repeated.
    loginState = 4;
    return true;
}

bool GServiceOnline::SavegameSave(const void* header, uint32_t size) {
    saveUpload.busy = true;
    return requests.SavegameSave(saveUpload, CActionListDatabase::userId, header, size);
}

// Stores the host without resolving it; ApplyLocalServerSettings does that. A null host is kept as
// an empty text, which leaves the database slot untouched there, though serverSet is still raised.
void GServiceOnline::SetServer(const char* host, uint16_t port) {
    snprintf(serverHost, sizeof serverHost, "%s", host ? host : "");
    serverPort = port;
    serverSet = true;
    requests.userDatabaseFixed = true;
    qvLogInfo(g_gameLibrary, "Set server = %s [ %d ]\n", serverHost, serverPort);
}

void GServiceOnline::SetLogin(const char* name, const char* word) {
    // Without a name, the login is the system's user name.
    if (!name || name[0] == '\0') {
        SysGetUserName(login, sizeof login);
    } else {
        snprintf(login, sizeof login, "%s", name);
    }
    // Only a null password becomes the placeholder; an empty one stays empty.
    snprintf(password, sizeof password, "%s", word ? word : kPasswordPlaceholder);
    qvLogInfo(g_gameLibrary, "Set login = %s : %s\n", login, password);
}

// Takes effect when Init or ResetConnection next hands the pair to the request manager.
void GServiceOnline::SetORB(const char* host, uint16_t port) {
    snprintf(endpoints.orbHost, sizeof endpoints.orbHost, "%s", host ? host : "");
    endpoints.orbPort = port;
    Log("Set ORB = %s [ %d ]\n", endpoints.orbHost, endpoints.orbPort);
}

// Like the server's, this host becomes an address only in ApplyLocalServerSettings, which fills
// the game master's slot from it.
void GServiceOnline::SetLobby(const char* host, uint16_t port) {
    snprintf(lobbyHost, sizeof lobbyHost, "%s", host ? host : "");
    lobbyPort = port;
    lobbySet = true;
    requests.gameMasterFixed = true;
}
