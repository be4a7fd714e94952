// The online service's set-up and end: the lobby network service starts the peer-to-peer game service
// once and binds its handlers to the service's transport, the bank gets its net buffers, the session's
// host loss ends the session with its alert, and the end takes it all down with the mutex dump; the
// country index of the database login.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../support/NetLogCapture.h"
#include "frame/GameMode.h"
#include "net/NetUdp.h"
#include "online/CActionListDatabase.h"
#include "online/CLobbyNetworkService.h"
#include "online/CoreRequestNames.h"
#include "online/CSysMessageMgr.h"
#include "online/DatabaseTexts.h"
#include "online/GServiceOnline.h"
#include "p2p/CP2PGameService.h"
#include "p2p/CP2PServiceHooks.h"
#include "p2p/NETCONFIG.h"
#include "qvNet/qvNetBufferBank.h"
#include "qvNet/qvNetService.h"
#include "qvNet/qvNetServiceHandlerAction.h"
#include "qvStore/NetLog.h"
#include "qvStore/qvStoreBank.h"
#include "qvStore/qvStoreCRC.h"
#include "qvSys/qvSysMutex.h"
#include "qvSys/qvSysRegistry.h"

namespace onlineservice {


// Fixture for tests that start the shared lobby and peer-to-peer services. It chooses the loopback
// backend before anything starts and keeps the global action defaults, which the online service's
// Init overwrites from the network configuration.
class OnlineServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        CaptureNetLog();
        NetUdpSelectBackend(kNetUdpBackendLoopback);
        // Names registered by an earlier test would let a lookup succeed without Init having
        // registered anything, so the bank starts empty.
        qvStoreBank::Reset();
        GetNetConfig().Reset();
        interval = g_qvNetActionInterval;
        retries = g_qvNetActionRetries;
    }
    void TearDown() override {
        g_qvNetActionInterval = interval;
        g_qvNetActionRetries = retries;
        // The lobby goes first because its handlers are bound to the transport of the peer-to-peer
        // service. The backend is switched back last, when both have been taken down.
        GetLobbyNetworkService().Release();
        GetP2PGameService().Reset();
        GetP2PServiceHooks() = CP2PServiceHooks{};
        qvStoreBank::Reset();
        GetNetConfig().Reset();
        SetLogHook(nullptr);
        NetUdpSelectBackend(kNetUdpBackendPosix);
    }
    // Hold g_qvNetActionInterval and g_qvNetActionRetries as they were before the test.
    uint32_t interval = 0;
    uint32_t retries = 0;
};

// Follows the lobby from Init to Release on local objects, so the shared services play no part.
// Init is called twice on purpose.
TEST_F(OnlineServiceTest, TheLobbyNetworkServiceStartsThePeerToPeerServiceOnce) {
    CP2PGameService service;
    CP2PServiceHooks hooks;
    CP2POnlineContext context;
    service.Configure(kP2PDefaultPort, &context, &hooks);
    CLobbyNetworkService lobby;
    ASSERT_TRUE(lobby.Init(service, &hooks));
    // The second call also reports success, so callers need not know whether the lobby is already
    // up.
    ASSERT_TRUE(lobby.Init(service, &hooks));
    EXPECT_EQ(NetLogged("GET_CUR_P2P()->Init() succeded"), 1) << "a second Init runs nothing";
    EXPECT_TRUE(service.IsStarted());
    const qvNetService* transport = service.GetTransport();
    EXPECT_EQ(lobby.echo.GetService(), transport);
    EXPECT_EQ(lobby.session.GetService(), transport);
    EXPECT_EQ(lobby.sessionMasterLink.GetService(), transport);
    // The session master link works on the service's own action list, not on a separate one.
    EXPECT_EQ(lobby.sessionMasterLink.RequestList(), &service.GetActionList());
    EXPECT_STREQ(lobby.sessionDesc.gameName, kLobbyGameName);
    EXPECT_EQ(lobby.sessionDesc.maxUsers, 16);
    // Counts the places whose taker is set and whose user is this lobby. After two calls of Init
    // the result must still be 1, or answers would be delivered twice.
    int takers = 0;
    for (int i = 0; i < CP2PServiceHooks::kTakers; ++i) {
        takers += hooks.takers[i] != nullptr && hooks.takerUsers[i] == &lobby ? 1 : 0;
    }
    EXPECT_EQ(takers, 1) << "the session master link takes its answers, once";

    lobby.OnJoinSessionResult(true);
    EXPECT_EQ(NetLogged("OnJoinSessionResult() => Game Invite, Freeride or Club"), 1);
    EXPECT_EQ(service.GetSessionMode(), SessionModeNone) << "it only logs";

    // Release also stops the service that was passed to Init and gives back its place among the
    // takers. A taker left behind would point at a lobby that may be gone.
    lobby.Release();
    EXPECT_FALSE(service.IsStarted());
    for (int i = 0; i < CP2PServiceHooks::kTakers; ++i) {
        EXPECT_EQ(hooks.takers[i], nullptr);
    }
    EXPECT_EQ(lobby.echo.GetService(), nullptr);
}

TEST_F(OnlineServiceTest, TheHostsLossEndsTheSessionWithItsAlert) {
    CP2PGameService service;
    CP2POnlineContext context;
    service.Configure(kP2PDefaultPort, &context, nullptr);
    // The alert hook is a lambda without captures, so it writes to a static. That keeps its value
    // from one run to the next, hence the separate assignment of 0.
    static uint64_t alerted = 0;
    alerted = 0;
    CLobbyNetworkHooks hooks;
    hooks.alert = [](void*, uint64_t text) { alerted = text; };
    CLobbyNetworkService lobby;
    // The second argument, the peer-to-peer hooks, may be null. Only the lobby's own hooks are
    // given here.
    ASSERT_TRUE(lobby.Init(service, nullptr, &hooks));
    service.gameId = 5;
    // Creating the session activates one slot, so the drop to 0 below is caused by the host's
    // loss.
    ASSERT_TRUE(service.ChangeSessionMode(SessionModeCreateP2P));
    service.isLobbying = 1;
    ASSERT_EQ(service.GetActiveCount(), 1);
    lobby.session.OnHostLost();
    EXPECT_EQ(alerted, kLobbyHostLostText);
    EXPECT_EQ(service.GetActiveCount(), 0);
    EXPECT_EQ(service.isLobbying, 0);
    // Deleting the session on the server is refused for want of a connection. That does not keep
    // the session from ending locally.
    EXPECT_EQ(NetLogged("DeleteSessionMultiChallenge() FAILED : Not connected"), 1);
}

TEST_F(OnlineServiceTest, InitSetsUpTheNetworkAndTermTakesItDownWithTheMutexDump) {
    GServiceOnline online;
    // The bank is shared by the whole program, so the test compares with the count found here and
    // not with zero.
    const int buffersBefore = qvNetBufferBank::main().Count();
    // Has to come before Init, which copies the configured retry count into the global default.
    ASSERT_TRUE(GetNetConfig().ApplyCommand("@QVNET_DEFAULT_MAXRETRY=7"));
    ASSERT_TRUE(online.Init(nullptr));
    EXPECT_EQ(g_qvNetActionRetries, 7u) << "the action defaults come from the network configuration";
    EXPECT_TRUE(online.onlineActive);
    EXPECT_TRUE(GetP2PGameService().IsStarted());
    EXPECT_TRUE(GetLobbyNetworkService().IsInitialised());
    // At least kOnlineNetBuffers more, while after Term the count must return to exactly its
    // starting value.
    EXPECT_GE(qvNetBufferBank::main().Count(), buffersBefore + kOnlineNetBuffers);
    EXPECT_EQ(NetLogged("MRV Session Connected"), 1);
    EXPECT_EQ(NetLogged("InitWSA succeeded"), 1);
    const qvStoreBankEntry* login = qvStoreBank::Find(kDbRLoginPc.id);
    ASSERT_NE(login, nullptr) << "the request ids are named for the logs";
    EXPECT_STREQ(login->name, "CRC_R_LOGIN_PC");
    // One frame with everything running, between set-up and end.
    online.Update(0.016f, 0.0f);

    // Registered by hand so that the dump in Term has a known name to find. It reads NbLocks=0
    // because the test never locks it. It is a local, so it leaves the registry before it goes out
    // of scope.
    qvSysMutex listed("OnlineTestMutex");
    qvSysRegistry::AddMutex(&listed);
    online.Term();
    qvSysRegistry::RemoveMutex(&listed);
    EXPECT_EQ(qvNetBufferBank::main().Count(), buffersBefore);
    EXPECT_FALSE(GetP2PGameService().IsStarted());
    EXPECT_EQ(NetLogged("===============Dumping MutexList"), 2);
    EXPECT_EQ(NetLogged("->found mutex OnlineTestMutex : NbLocks=0"), 1);
    EXPECT_FALSE(online.onlineActive);
}

// A listener that records lost sessions and ignores every other event. The empty bodies are there
// to satisfy the interface.
class Listener : public CP2PGameServiceInterface {
public:
    void OnIncomingPlayer(int) override {}
    void OnLeavingPlayerBegin(int) override {}
    void OnLeavingPlayerEnd(int) override {}
    void OnStartSignal(int) override {}
    bool OnMessage(int, qvStore&, qvStore&) override { return false; }
    void OnActionComplete(CActionItem*, int) override {}
    void OnChatMessage(int, const char*) override {}
    void OnSessionStarted(int) override {}
    // Gets the game id, not a slot number as the player events do, so a test can check which
    // session was given up.
    void OnSessionLost(uint32_t gameId) override { lost.push_back(gameId); }
    void OnPlayerStateChanged(int, uint8_t, uint8_t) override {}
    std::vector<uint32_t> lost;
};

// A game mode of the given id, current while it lives.
class Mode : public GameMode {
public:
    explicit Mode(int32_t id) { ownModeId = id; }
};

// The peer-to-peer session is left when the game mode cannot hold it: more than one player, the
// session not kept, and a current mode other than free ride (1) and the club mode (22).
TEST_F(OnlineServiceTest, SyncSessionModeLeavesASessionTheGameModeCannotHold) {
    // The first case is the only one that leaves. Each of the others changes a single condition of
    // it, so a failing case names the condition that broke.
    const struct Case {
        const char* what;
        int players;
        int32_t mode;  // -1: no current mode
        bool keepSession;
        bool left;
    } cases[] = {
        {"a race with two players", 2, 5, false, true},
        {"alone", 1, 5, false, false},
        {"free ride", 2, kOnlineFreeRideMode, false, false},
        {"the club mode", 2, kOnlineClubMode, false, false},
        {"the session kept", 2, 5, true, false},
        {"no game mode", 2, -1, false, false},
    };
    const qvNetClient remote(0x7F000001u, 9713);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CP2PGameService& service = GetP2PGameService();
        CP2POnlineContext context;
        service.Configure(kP2PDefaultPort, &context, nullptr);
        ASSERT_TRUE(service.Start());
        Listener listener;
        service.SetListener(&listener);
        service.gameId = 31;
        ASSERT_TRUE(service.ChangeSessionMode(SessionModeCreateP2P));
        // Creating the session already counts one player, so activating slot 1 makes two.
        if (c.players > 1) {
            service.ActivateSlot(1, remote, false);
        }
        ASSERT_EQ(service.GetActiveCount(), c.players);
        // No mode object is made for -1, which leaves the game without a current mode.
        std::unique_ptr<Mode> mode = c.mode >= 0 ? std::make_unique<Mode>(c.mode) : nullptr;
        GServiceOnline online;
        online.keepSession = c.keepSession;
        online.SyncSessionMode();
        EXPECT_EQ(service.GetSessionMode(), c.left ? SessionModeNone : SessionModeCreateP2P);
        // The listener must hear of game 31 exactly once when the session is left, and not at all
        // otherwise.
        EXPECT_EQ(listener.lost, c.left ? std::vector<uint32_t>{31} : std::vector<uint32_t>{});
        mode.reset();
        // The listener and the context are locals of the loop body, so the service is reset while
        // both still exist. The next case then configures it afresh.
        service.Reset();
    }
}

// Each active player counts once, for the first roster that names it; inactive slots never count.
TEST_F(OnlineServiceTest, RosterPlayersAreCountedFromTheActiveSlots) {
    CP2PGameService& service = GetP2PGameService();
    CP2POnlineContext context;
    service.Configure(kP2PDefaultPort, &context, nullptr);
    ASSERT_TRUE(service.Start());
    const uint32_t users[] = {11, 12, 21, 99, 13};  // slots 0..4
    for (int i = 0; i < 5; ++i) {
        // Slot i gets port 9700 + i, so the five players share one address and differ by port.
        service.ActivateSlot(i, qvNetClient(0x7F000001u, static_cast<uint16_t>(9700 + i)), i == 0);
        service.GetSlot(i)->userId = users[i];
    }
    service.DeactivateSlot(4);
    // Writes the id again after the slot is deactivated. The count must then turn 13 away because
    // the slot is inactive, not because its id was cleared.
    service.GetSlot(4)->userId = 13;
    GServiceOnline online;
    const uint32_t hosts[] = {11, 12, 13, 21};
    // 21 is also in the host roster and must not count again here. 22 and 0 belong to no slot, so
    // 99 alone remains.
    const uint32_t visitors[] = {21, 22, 99, 0};
    std::copy(std::begin(hosts), std::end(hosts), online.hostRoster);
    std::copy(std::begin(visitors), std::end(visitors), online.visitingRoster);
    // Starts from -1, so a count that is never written cannot pass for a result.
    int host = -1;
    int visiting = -1;
    online.CountRosterPlayers(host, visiting);
    EXPECT_EQ(host, 3);      // 11, 12 and 21 (named by both: the host roster first)
    EXPECT_EQ(visiting, 1);  // 99; 13 left its slot
    service.Reset();
}

// The local settings name the game master, the user database and the GPS tracker (on port 9002); a
// host of "none" leaves its entry as it was; the peer-to-peer service's context takes the addresses.
TEST_F(OnlineServiceTest, TheLocalSettingsNameTheServersAddresses) {
    GetP2POnlineContext() = CP2POnlineContext{};
    // This local service has its own request client, separate from the shared one, but it writes
    // to the same global peer-to-peer context.
    GServiceOnline online;
    EXPECT_EQ(online.requests.services[kServiceRpcHandler].ip, 0x7F000001u) << "the directory's default";
    EXPECT_EQ(online.requests.services[kServiceRpcHandler].port, kDirectoryDefaultPort);
    EXPECT_STREQ(online.requests.clientName, "MRV-UNDEFINED");
    // SetServer's values end up in the user database entry and SetLobby's in the game master
    // entry. The GPS tracker has only a host here and takes kGpsTrackerPort.
    online.SetServer("127.0.0.1", 4000);
    online.SetLobby("127.0.0.2", 9001);
    snprintf(online.endpoints.gpsTrackerHost, sizeof online.endpoints.gpsTrackerHost, "127.0.0.3");
    online.ApplyLocalServerSettings();
    EXPECT_TRUE(online.requests.userDatabaseFixed);
    EXPECT_TRUE(online.requests.gameMasterFixed);
    const struct {
        int service;
        uint32_t ip;
        uint16_t port;
    } expected[] = {{kServiceUserDatabase, 0x7F000001u, 4000},
                    {kServiceGameMaster, 0x7F000002u, 9001},
                    {kServiceGpsTracker, 0x7F000003u, kGpsTrackerPort}};
    for (const auto& e : expected) {
        EXPECT_EQ(online.requests.services[e.service].ip, e.ip) << e.service;
        EXPECT_EQ(online.requests.services[e.service].port, e.port) << e.service;
    }
    EXPECT_EQ(GetP2POnlineContext().gameMaster.ip, 0x7F000002u);
    EXPECT_EQ(GetP2POnlineContext().gameMaster.port, 9001);
    EXPECT_EQ(GetP2POnlineContext().gpsTracker.port, kGpsTrackerPort);
    EXPECT_TRUE(GetP2POnlineContext().serverHostConfigured);

    // "none", in any case, names no host: the entry keeps its address.
    snprintf(online.lobbyHost, sizeof online.lobbyHost, "NONE");
    // Port 5000 is ignored together with its host: the user database stays on 4000 as set above.
    online.SetServer("none", 5000);
    online.ApplyLocalServerSettings();
    EXPECT_EQ(online.requests.services[kServiceGameMaster].ip, 0x7F000002u);
    EXPECT_EQ(online.requests.services[kServiceUserDatabase].port, 4000);

    // The local settings do not name the statistics server. Giving it an address shows that
    // clearing empties the whole table and not only the entries set above.
    online.requests.services[kServiceStats] = qvNetClient(0x7F000009u, 9010);
    online.ClearServerAddresses();
    // Starts at 0, so the directory's own entry must be gone too.
    for (int i = 0; i < kServiceCount; ++i) {
        EXPECT_FALSE(online.requests.IsAvailable(i)) << i;
    }
    EXPECT_EQ(online.requests.services[kServiceUserDatabase].port, 0);
    // 140 characters are more than the host field takes. It keeps the first 127, and the log line
    // shows the shortened name, not the one passed in.
    const std::string longHost(140, 'h');
    online.SetORB(longHost.c_str(), 9100);
    EXPECT_EQ(std::string(online.endpoints.orbHost), longHost.substr(0, 127));
    EXPECT_EQ(NetLogged("Set ORB = " + longHost.substr(0, 127) + " [ 9100 ]"), 1);
    online.SetORB("127.0.0.4", 9100);
    online.requests.Reset(online.endpoints.orbHost, online.endpoints.orbPort);
    EXPECT_EQ(online.requests.services[kServiceRpcHandler].ip, 0x7F000004u);
    EXPECT_EQ(online.requests.services[kServiceRpcHandler].port, 9100);
    // The fixture does not restore this context, so the test does it itself.
    GetP2POnlineContext() = CP2POnlineContext{};
}

// The core requests' names as the server request client registers them, in this order.
TEST_F(OnlineServiceTest, TheCoreRequestsAndTheGpsTrackerAreNamedForTheLogs) {
    // The expected names are written out here and not taken from the table under test, so a
    // renamed, moved or dropped entry is noticed.
    static const char* const kCore[] = {
        "COREREQUESTS_E_UPDATE_USER", "COREREQUESTS_R_GET_REQUEST_HANDLERS", "COREREQUESTS_A_GET_REQUEST_HANDLERS",
        "COREREQUESTS_R_GET_REQUEST_HANDLER", "COREREQUESTS_A_GET_REQUEST_HANDLER", "COREREQUESTS_R_GETNEXT_RESOURCE",
        "COREREQUESTS_A_GETNEXT_RESOURCE", "COREREQUESTS_R_GETPREV_RESOURCE", "COREREQUESTS_A_GETPREV_RESOURCE",
        "COREREQUESTS_R_GET_RESOURCE", "COREREQUESTS_A_GET_RESOURCE", "COREREQUESTS_R_LOG",
        "COREREQUESTS_R_TEAM_EXIST", "COREREQUESTS_A_TEAM_EXIST", "COREREQUESTS_R_TEAM_ADD", "COREREQUESTS_A_TEAM_ADD",
        "COREREQUESTS_R_TEAM_DELETE", "COREREQUESTS_A_TEAM_DELETE", "COREREQUESTS_R_TEAM_UPDATE",
        "COREREQUESTS_A_TEAM_UPDATE", "COREREQUESTS_R_TEAM_DETAILS", "COREREQUESTS_A_TEAM_DETAILS",
        "COREREQUESTS_R_TEAM_GET_NB", "COREREQUESTS_A_TEAM_GET_NB", "COREREQUESTS_R_TEAM_ENUM",
        "COREREQUESTS_A_TEAM_ENUM", "COREREQUESTS_R_TEAMMEMBER_ADD", "COREREQUESTS_A_TEAMMEMBER_ADD",
        "COREREQUESTS_R_TEAMMEMBER_REMOVE", "COREREQUESTS_A_TEAMMEMBER_REMOVE", "COREREQUESTS_R_TEAMMEMBER_UPDATE",
        "COREREQUESTS_A_TEAMMEMBER_UPDATE", "COREREQUESTS_R_TEAMMEMBER_DETAILS", "COREREQUESTS_A_TEAMMEMBER_DETAILS",
        "COREREQUESTS_R_TEAMMEMBER_GET_NB", "COREREQUESTS_A_TEAMMEMBER_GET_NB", "COREREQUESTS_R_TEAMMEMBER_ENUM",
        "COREREQUESTS_A_TEAMMEMBER_ENUM", "COREREQUESTS_R_TEAMPRIZE_ADD", "COREREQUESTS_A_TEAMPRIZE_ADD",
        "COREREQUESTS_R_TEAMPRIZE_REMOVE", "COREREQUESTS_A_TEAMPRIZE_REMOVE", "COREREQUESTS_R_TEAMPRIZE_DETAILS",
        "COREREQUESTS_A_TEAMPRIZE_DETAILS", "COREREQUESTS_R_TEAMPRIZE_GET_NB", "COREREQUESTS_A_TEAMPRIZE_GET_NB",
        "COREREQUESTS_R_TEAMPRIZE_ENUM", "COREREQUESTS_A_TEAMPRIZE_ENUM", "COREREQUESTS_R_FRIENDS_TEAMS",
        "COREREQUESTS_A_FRIENDS_TEAMS", "COREREQUESTS_R_FRIENDS_GETIDS", "COREREQUESTS_A_FRIENDS_GETIDS",
        "COREREQUESTS_R_GETTIME", "COREREQUESTS_R_CREATE_REPLAY_STREAM", "COREREQUESTS_R_OPEN_REPLAY_STREAM",
        "COREREQUESTS_E_UNRELIABLEAPPEND_REPLAY_STREAM", "COREREQUESTS_R_RELIABLEAPPEND_REPLAY_STREAM",
        "COREREQUESTS_A_RELIABLEAPPEND_REPLAY_STREAM", "COREREQUESTS_R_CLOSE_REPLAY_STREAM",
    };
    static const char* const kGps[] = {
        "CRC_GPSTRACKER_R_TRACK_USERS", "CRC_GPSTRACKER_A_TRACK_USERS", "CRC_GPSTRACKER_R_GET_DENSITYMAP_BY_LEVEL",
        "CRC_GPSTRACKER_A_GET_DENSITYMAP_BY_LEVEL", "CRC_GPSTRACKER_R_GET_DENSITYMAP_BY_LEVEL_EX",
        "CRC_GPSTRACKER_A_GET_DENSITYMAP_BY_LEVEL_EX", "CRC_GPSTRACKER_R_GET_DENSITYMAP_BY_LEVEL_EX2_PLUS",
        "CRC_GPSTRACKER_A_GET_DENSITYMAP_BY_LEVEL_EX2_PLUS",
    };
    static_assert(std::size(kCore) == kCoreRequestNameCount);
    // Adding a name to either table stops the compilation until the list above has it too.
    static_assert(std::size(kGps) == kGpsTrackerNameCount);
    // Texts that are sent, with the names they go under.
    const struct Known {
        // The id is the CRC16 of this text, so it counts character by character, spelling and
        // spaces included. The name takes no part in the id.
        const char* text;
        const char* name;
    } known[] = {
        {"coreresquests::club_r_team_exist(uint user_id_in, STeamDetails team_details_in)", "COREREQUESTS_R_TEAM_EXIST"},
        {"coreresquests::r_log(string server_name,string hostname_in,string txt)", "COREREQUESTS_R_LOG"},
        {"coreresquests::r_get_resource(byte errcode,object orb_resource=NULL)", "COREREQUESTS_A_GET_RESOURCE"},
        {"coreresquests::r_close_replay_stream(uint stream_id_in)", "COREREQUESTS_R_CLOSE_REPLAY_STREAM"},
        {"gpstracker::r_get_density_map_by_level_ex2_plus(ushort client_type,byte level,uint current_filter)",
         "CRC_GPSTRACKER_R_GET_DENSITYMAP_BY_LEVEL_EX2_PLUS"},
    };
    GServiceOnline online;
    // Init is what registers both tables. The fixture emptied the bank before, so every entry
    // found below comes from it.
    ASSERT_TRUE(online.Init(nullptr));
    for (size_t i = 0; i < std::size(kCore); ++i) {
        SCOPED_TRACE(kCore[i]);
        EXPECT_STREQ(kCoreRequestNames[i].name, kCore[i]);
        EXPECT_EQ(kCoreRequestNames[i].id, qvStoreCRC16Str(kCoreRequestNames[i].text));
        // Only the presence of an entry is checked, not its name: ids have 16 bits and two texts
        // can share one, in which case the bank holds the other name.
        ASSERT_NE(qvStoreBank::Find(kCoreRequestNames[i].id), nullptr);
    }
    for (size_t i = 0; i < std::size(kGps); ++i) {
        SCOPED_TRACE(kGps[i]);
        EXPECT_STREQ(kGpsTrackerNames[i].name, kGps[i]);
        const qvStoreBankEntry* entry = qvStoreBank::Find(kGpsTrackerNames[i].id);
        ASSERT_NE(entry, nullptr) << "registered at Init";
    }
    for (const Known& k : known) {
        // Goes from the text alone to the name, the way a log would look up an id it has seen.
        const qvStoreBankEntry* entry = qvStoreBank::Find(qvStoreCRC16Str(k.text));
        ASSERT_NE(entry, nullptr) << k.text;
        EXPECT_STREQ(entry->name, k.name);
    }
    // The shared id in practice: the bank keeps one name for it, and that must be the login's.
    const qvStoreBankEntry* login = qvStoreBank::Find(kDbRLoginPc.id);
    ASSERT_NE(login, nullptr);
    EXPECT_STREQ(login->name, "CRC_R_LOGIN_PC") << "the team members' enumeration shares its id: the login keeps its name";
    online.Term();
}

// What the online service drives through its hooks, and when.
namespace hooked {
// The hooks called, in order, by a short name for each. Globals again, as the hooks are lambdas
// without captures.
std::vector<std::string> calls;
// The arguments of the last market refresh, kept to check which server and player it was made for.
qvNetClient marketServer;
uint32_t marketPlayer = 0;
}  // namespace hooked

// Adds recording hooks to the base fixture. They are a static member of GServiceOnline, so they
// apply to every instance and must be taken off again.
class OnlineHooksTest : public OnlineServiceTest {
protected:
    void SetUp() override {
        OnlineServiceTest::SetUp();
        hooked::calls.clear();
        OnlineServiceHooks hooks;
        hooks.updateMatchmaking = [](float) { hooked::calls.push_back("matchmaking"); };
        hooks.updateRemoteChannel = [](float) { hooked::calls.push_back("remote"); };
        hooks.pollNews = [](uint32_t) { hooked::calls.push_back("news"); };
        hooks.drawSpectator = [] { hooked::calls.push_back("spectator"); };
        hooks.refreshMarket = [](const qvNetClient& server, uint32_t player) {
            hooked::calls.push_back("market");
            hooked::marketServer = server;
            hooked::marketPlayer = player;
        };
        hooks.refreshCustomChallenges = [](uint32_t, const qvNetClient&) { hooked::calls.push_back("custom"); };
        GServiceOnline::hooks = hooks;
    }
    void TearDown() override {
        GServiceOnline::hooks = OnlineServiceHooks{};
        // The login flag and the user id are static too; a later test would start as if logged in.
        CActionListDatabase::loginDataReceived = false;
        CActionListDatabase::userId = 0;
        // The base part ends last, the reverse of SetUp.
        OnlineServiceTest::TearDown();
    }
    int Calls(const char* what) const {
        return static_cast<int>(std::count(hooked::calls.begin(), hooked::calls.end(), std::string(what)));
    }
};

TEST_F(OnlineHooksTest, TheMarketAndCustomChallengesRefreshOnTheirPeriods) {
    GServiceOnline online;
    CActionListDatabase::userId = 77;
    // Without the database's address this call must not start the period either: the first step
    // below uses the same tick, 1000, and expects a refresh.
    online.RefreshMarket(1000);
    EXPECT_EQ(Calls("market"), 0) << "nothing before the user database is known";
    const qvNetClient database(0x7F000001u, 4000);
    online.requests.services[kServiceUserDatabase] = database;
    // The periods are read from the configuration, so the steps stay right when a default changes.
    const uint32_t bazaar = GetNetConfig().Int(GR_DELAY_BAZAAR);
    const uint32_t custom = GetNetConfig().Int(GR_DELAY_CUSTOMCHA);
    const struct Step {
        uint32_t now;
        int market;  // calls so far
        int custom;
    } steps[] = {
        {1000, 1, 1}, {1000 + bazaar - 1, 1, 1}, {1000 + bazaar, 2, 1}, {1000 + custom - 1, 3, 1}, {1000 + custom, 3, 2},
    };
    // A refresh is due at its tick and not one earlier: the market goes at 1000, is still waiting
    // at 1000 + bazaar - 1, and goes again at 1000 + bazaar. The long gap before 1000 + custom - 1
    // brings one call, not one for each period missed.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.now);
        online.RefreshMarket(step.now);
        online.RefreshCustomChallenges(step.now);
        EXPECT_EQ(Calls("market"), step.market);
        EXPECT_EQ(Calls("custom"), step.custom);
    }
    EXPECT_TRUE(hooked::marketServer.Equals(database));
    EXPECT_EQ(hooked::marketPlayer, 77u);
    // Without the market's requests the period still runs: nothing is sent, nothing piles up.
    GServiceOnline::hooks.refreshMarket = nullptr;
    // The next tick is counted from the time of the call, not from when it was due: 1000 + custom
    // + bazaar plus one more period gives 1000 + custom + 2 * bazaar.
    online.RefreshMarket(1000 + custom + bazaar);
    EXPECT_EQ(online.nextMarketTick, 1000 + custom + 2 * bazaar);
}

TEST_F(OnlineHooksTest, UpdateDrawAndStartDriveTheirParts) {
    GServiceOnline online;
    // Matchmaking and the remote channel run in every update, whether the player is online or not.
    online.Update(0.016f, 0.0f);
    EXPECT_EQ(hooked::calls, (std::vector<std::string>{"matchmaking", "remote"})) << "not online: no news";
    hooked::calls.clear();
    // The news, the market and the custom challenges join in once the service is active, the login
    // data are there and the user database has an address.
    online.onlineActive = true;
    CActionListDatabase::loginDataReceived = true;
    online.requests.services[kServiceUserDatabase] = qvNetClient(0x7F000001u, 4000);
    online.Update(0.016f, 0.0f);
    // The comparison fixes the order as well: the online parts run between matchmaking and the
    // remote channel.
    EXPECT_EQ(hooked::calls, (std::vector<std::string>{"matchmaking", "news", "market", "custom", "remote"}));

    hooked::calls.clear();
    online.Draw();
    EXPECT_TRUE(hooked::calls.empty()) << "the spectator display is drawn only while active";
    online.spectatorActive = true;
    online.Draw();
    EXPECT_EQ(Calls("spectator"), 1);

    // Leftovers of an earlier session, planted in the shared service so that Start has something
    // to clear.
    GetP2PGameService().GetDensityMap().mapCount = 5;
    GetP2PGameService().GetDensityMap().hasSessionBuffer = true;
    online.Start();
    EXPECT_EQ(GetP2PGameService().GetDensityMap().mapCount, 0) << "a start forgets the last density answers";
    EXPECT_FALSE(GetP2PGameService().GetDensityMap().hasSessionBuffer);
}

TEST_F(OnlineServiceTest, TheSessionNameAndTheProtocolHaveTheirSetters) {
    // SetProtocol changes a global that the fixture does not keep, so the test saves it here and
    // restores it itself.
    const uint16_t protocolBefore = g_qvNetProtocolVersion;
    GServiceOnline online;
    EXPECT_STREQ(online.GetSessionName(), "FreeRideV??");
    EXPECT_EQ(online.GetProtocolId(), qvStoreCRC16Str("Protocol??"));
    EXPECT_EQ(g_qvNetProtocolVersion, protocolBefore) << "making the service leaves the addresses' protocol";
    // 40 characters are cut to the first 31.
    const std::string longName(40, 'n');
    online.SetSessionName(longName.c_str());
    EXPECT_EQ(std::string(online.GetSessionName()), longName.substr(0, 31));
    // One call changes both the service's own id and the global version, which every address made
    // afterwards takes as its protocol.
    online.SetProtocol("MarovaneProtocol");
    EXPECT_EQ(online.GetProtocolId(), qvStoreCRC16Str("MarovaneProtocol"));
    EXPECT_EQ(g_qvNetProtocolVersion, qvStoreCRC16Str("MarovaneProtocol"));
    EXPECT_EQ(qvNetClient().protocol, qvStoreCRC16Str("MarovaneProtocol")) << "new addresses carry it";
    g_qvNetProtocolVersion = protocolBefore;
    EXPECT_EQ(online.GetServerPort(), kOnlineDefaultServerPort);
}

// Needs no fixture: the lookup is a static function and starts no service.
TEST(OnlineCountry, TheDiallingCodeGivesTheCountryIndex) {
    // Index 0 means that no country was found. Unknown codes such as 17 and 999 get it, as do 0
    // and -1, so the caller needs no range check of its own.
    const struct Case {
        int32_t code;
        int32_t index;
    } cases[] = {{33, 34}, {1, 103}, {44, 35}, {49, 24}, {996, 55}, {263, 110}, {0, 0}, {17, 0}, {999, 0}, {-1, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(GServiceOnline::CountryIndexOfCode(c.code), c.index) << c.code;
    }
}

}  // namespace onlineservice
