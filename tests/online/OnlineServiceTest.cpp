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
#include "online/CLobbyNetworkService.h"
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
#include "qvSys/qvSysMutex.h"
#include "qvSys/qvSysRegistry.h"

namespace onlineservice {


class OnlineServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        CaptureNetLog();
        NetUdpSelectBackend(kNetUdpBackendLoopback);
        qvStoreBank::Reset();
        GetNetConfig().Reset();
        interval = g_qvNetActionInterval;
        retries = g_qvNetActionRetries;
    }
    void TearDown() override {
        g_qvNetActionInterval = interval;
        g_qvNetActionRetries = retries;
        GetLobbyNetworkService().Release();
        GetP2PGameService().Reset();
        GetP2PServiceHooks() = CP2PServiceHooks{};
        qvStoreBank::Reset();
        GetNetConfig().Reset();
        SetLogHook(nullptr);
        NetUdpSelectBackend(kNetUdpBackendPosix);
    }
    uint32_t interval = 0;
    uint32_t retries = 0;
};

TEST_F(OnlineServiceTest, TheLobbyNetworkServiceStartsThePeerToPeerServiceOnce) {
    CP2PGameService service;
    CP2PServiceHooks hooks;
    CP2POnlineContext context;
    service.Configure(kP2PDefaultPort, &context, &hooks);
    CLobbyNetworkService lobby;
    ASSERT_TRUE(lobby.Init(service, &hooks));
    ASSERT_TRUE(lobby.Init(service, &hooks));
    EXPECT_EQ(NetLogged("GET_CUR_P2P()->Init() succeded"), 1) << "a second Init runs nothing";
    EXPECT_TRUE(service.IsStarted());
    const qvNetService* transport = service.GetTransport();
    EXPECT_EQ(lobby.echo.GetService(), transport);
    EXPECT_EQ(lobby.session.GetService(), transport);
    EXPECT_EQ(lobby.sessionMasterLink.GetService(), transport);
    EXPECT_EQ(lobby.sessionMasterLink.RequestList(), &service.GetActionList());
    EXPECT_STREQ(lobby.sessionDesc.gameName, kLobbyGameName);
    EXPECT_EQ(lobby.sessionDesc.maxUsers, 16);
    int takers = 0;
    for (int i = 0; i < CP2PServiceHooks::kTakers; ++i) {
        takers += hooks.takers[i] != nullptr && hooks.takerUsers[i] == &lobby ? 1 : 0;
    }
    EXPECT_EQ(takers, 1) << "the session master link takes its answers, once";

    lobby.OnJoinSessionResult(true);
    EXPECT_EQ(NetLogged("OnJoinSessionResult() => Game Invite, Freeride or Club"), 1);
    EXPECT_EQ(service.GetSessionMode(), SessionModeNone) << "it only logs";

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
    static uint64_t alerted = 0;
    alerted = 0;
    CLobbyNetworkHooks hooks;
    hooks.alert = [](void*, uint64_t text) { alerted = text; };
    CLobbyNetworkService lobby;
    ASSERT_TRUE(lobby.Init(service, nullptr, &hooks));
    service.gameId = 5;
    ASSERT_TRUE(service.ChangeSessionMode(SessionModeCreateP2P));
    service.isLobbying = 1;
    ASSERT_EQ(service.GetActiveCount(), 1);
    lobby.session.OnHostLost();
    EXPECT_EQ(alerted, kLobbyHostLostText);
    EXPECT_EQ(service.GetActiveCount(), 0);
    EXPECT_EQ(service.isLobbying, 0);
    EXPECT_EQ(NetLogged("DeleteSessionMultiChallenge() FAILED : Not connected"), 1);
}

TEST_F(OnlineServiceTest, InitSetsUpTheNetworkAndTermTakesItDownWithTheMutexDump) {
    GServiceOnline online;
    const int buffersBefore = qvNetBufferBank::main().Count();
    ASSERT_TRUE(GetNetConfig().ApplyCommand("@QVNET_DEFAULT_MAXRETRY=7"));
    ASSERT_TRUE(online.Init(nullptr));
    EXPECT_EQ(g_qvNetActionRetries, 7u) << "the action defaults come from the network configuration";
    EXPECT_TRUE(online.onlineActive);
    EXPECT_TRUE(GetP2PGameService().IsStarted());
    EXPECT_TRUE(GetLobbyNetworkService().IsInitialised());
    EXPECT_GE(qvNetBufferBank::main().Count(), buffersBefore + kOnlineNetBuffers);
    EXPECT_EQ(NetLogged("MRV Session Connected"), 1);
    EXPECT_EQ(NetLogged("InitWSA succeeded"), 1);
    const qvStoreBankEntry* login = qvStoreBank::Find(kDbRLoginPc.id);
    ASSERT_NE(login, nullptr) << "the request ids are named for the logs";
    EXPECT_STREQ(login->name, "CRC_R_LOGIN_PC");
    online.Update(0.016f, 0.0f);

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
        if (c.players > 1) {
            service.ActivateSlot(1, remote, false);
        }
        ASSERT_EQ(service.GetActiveCount(), c.players);
        std::unique_ptr<Mode> mode = c.mode >= 0 ? std::make_unique<Mode>(c.mode) : nullptr;
        GServiceOnline online;
        online.keepSession = c.keepSession;
        online.SyncSessionMode();
        EXPECT_EQ(service.GetSessionMode(), c.left ? SessionModeNone : SessionModeCreateP2P);
        EXPECT_EQ(listener.lost, c.left ? std::vector<uint32_t>{31} : std::vector<uint32_t>{});
        mode.reset();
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
        service.ActivateSlot(i, qvNetClient(0x7F000001u, static_cast<uint16_t>(9700 + i)), i == 0);
        service.GetSlot(i)->userId = users[i];
    }
    service.DeactivateSlot(4);
    service.GetSlot(4)->userId = 13;
    GServiceOnline online;
    const uint32_t hosts[] = {11, 12, 13, 21};
    const uint32_t visitors[] = {21, 22, 99, 0};
    std::copy(std::begin(hosts), std::end(hosts), online.hostRoster);
    std::copy(std::begin(visitors), std::end(visitors), online.visitingRoster);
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
    GServiceOnline online;
    EXPECT_EQ(online.requests.services[kServiceRpcHandler].ip, 0x7F000001u) << "the directory's default";
    EXPECT_EQ(online.requests.services[kServiceRpcHandler].port, kDirectoryDefaultPort);
    EXPECT_STREQ(online.requests.clientName, "MRV-UNDEFINED");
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
    online.SetServer("none", 5000);
    online.ApplyLocalServerSettings();
    EXPECT_EQ(online.requests.services[kServiceGameMaster].ip, 0x7F000002u);
    EXPECT_EQ(online.requests.services[kServiceUserDatabase].port, 4000);

    online.requests.services[kServiceStats] = qvNetClient(0x7F000009u, 9010);
    online.ClearServerAddresses();
    for (int i = 0; i < kServiceCount; ++i) {
        EXPECT_FALSE(online.requests.IsAvailable(i)) << i;
    }
    EXPECT_EQ(online.requests.services[kServiceUserDatabase].port, 0);
    const std::string longHost(140, 'h');
    online.SetORB(longHost.c_str(), 9100);
    EXPECT_EQ(std::string(online.endpoints.orbHost), longHost.substr(0, 127));
    EXPECT_EQ(NetLogged("Set ORB = " + longHost.substr(0, 127) + " [ 9100 ]"), 1);
    online.SetORB("127.0.0.4", 9100);
    online.requests.Reset(online.endpoints.orbHost, online.endpoints.orbPort);
    EXPECT_EQ(online.requests.services[kServiceRpcHandler].ip, 0x7F000004u);
    EXPECT_EQ(online.requests.services[kServiceRpcHandler].port, 9100);
    GetP2POnlineContext() = CP2POnlineContext{};
}

TEST(OnlineCountry, TheDiallingCodeGivesTheCountryIndex) {
    const struct Case {
        int32_t code;
        int32_t index;
    } cases[] = {{33, 34}, {1, 103}, {44, 35}, {49, 24}, {996, 55}, {263, 110}, {0, 0}, {17, 0}, {999, 0}, {-1, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(GServiceOnline::CountryIndexOfCode(c.code), c.index) << c.code;
    }
}

}  // namespace onlineservice
