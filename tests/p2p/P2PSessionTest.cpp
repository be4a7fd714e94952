// Peer-to-peer sessions between services in one process over the loopback router: creating and
// joining, the player list and the session clock, a third player announced to the others, refused
// and full logins, keep-alives and time-outs, the game master's departure and its notifications,
// and the sends to the others.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../support/NetLogCapture.h"
#include "../qvNet/NetTestClock.h"
#include "net/NetUdp.h"
#include "p2p/CP2PGameService.h"
#include "p2p/NETCONFIG.h"
#include "p2p/NetworkProfiles.h"
#include "qvDebug/qvDebugPageTable.h"
#include "p2p/P2PGameActions.h"
#include "qvNet/qvNetService.h"
#include "qvNet/qvNetServiceHandlerBlob.h"
#include "qvStore/NetLog.h"
#include "qvStore/qvStoreBank.h"

namespace p2psession {


// Runs several services as peers, each with its own port, context, hooks and listener, which reach
// each other over the loopback backend. A test adds peers, has one create the session and others
// join it, and calls Run, which refreshes every peer and moves the test clock; logins and
// time-outs need such runs to happen. Results are read from the slots and states, the listeners'
// event texts and counted log lines. Some tests hand a message straight to a service, or use a
// service that was never started, to check one decision alone. Backend, id bank, net config and
// action timing are shared by the whole process, so the fixture sets them before each test.
class Listener : public CP2PGameServiceInterface {
public:
    void OnIncomingPlayer(int index) override { events.push_back("in " + std::to_string(index)); }
    void OnLeavingPlayerBegin(int index) override { events.push_back("leaving " + std::to_string(index)); }
    void OnLeavingPlayerEnd(int index) override { events.push_back("left " + std::to_string(index)); }
    void OnStartSignal(int index) override { events.push_back("start " + std::to_string(index)); }
    bool OnMessage(int, qvStore&, qvStore&) override { return false; }
    void OnActionComplete(CActionItem*, int) override {}
    void OnChatMessage(int, const char*) override {}
    void OnSessionStarted(int) override {}
    // The reason is not an argument but a member inherited from the interface, so it must already
    // be set when this is called. A full host gives the text "lost 77 reason 6".
    void OnSessionLost(uint32_t gameId) override {
        events.push_back("lost " + std::to_string(gameId) + " reason " + std::to_string(reason));
    }
    void OnPlayerStateChanged(int, uint8_t, uint8_t) override {}
    void OnNewGameMasterRequired() override { events.push_back("new master"); }
    // Compares whole texts, so "in 1" does not match "in 10". It says nothing about the order or
    // number of the events.
    bool Heard(const std::string& event) const {
        for (const std::string& e : events) {
            if (e == event) {
                return true;
            }
        }
        return false;
    }
    std::vector<std::string> events;
};

// The number also stands inside expected texts such as "lost 77 reason 6" and "packet says gameID
// 78 but 77", which must change with it.
constexpr uint32_t kGameId = 77;
constexpr uint16_t kFirstPort = 8889;

// Configures the service but does not start it, so a test can start one itself. The hooks are
// passed by address, which lets tests fill them in after construction.
struct Peer {
    Peer(uint16_t port, uint32_t userId, const char* name) {
        context.userId = userId;
        strncpy(context.userName, name, 16);
        service.Configure(port, &context, &hooks);
        service.SetListener(&listener);
    }
    CP2POnlineContext context;
    CP2PServiceHooks hooks;
    CP2PGameService service;
    Listener listener;
};

class P2PSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        CaptureNetLog();
        NetUdpSelectBackend(kNetUdpBackendLoopback);
        qvStoreBank::Reset();
        GetNetConfig().Reset();
        // These two are globals, so they are set again for each test whatever an earlier one left
        // in them.
        g_qvNetActionInterval = 1000;
        g_qvNetActionRetries = 5;
    }
    // The peers go first, while the backend their services were started on is still selected.
    void TearDown() override {
        peers.clear();
        qvStoreBank::Reset();
        GetNetConfig().Reset();
        SetLogHook(nullptr);
        NetUdpSelectBackend(kNetUdpBackendPosix);
    }
    // Port and name come from the count before the new peer is added, so the first is Player0 on
    // 8889. EXPECT_TRUE is used since a fatal assertion cannot stand in a function that returns a
    // value. References stay valid when the vector grows, because it holds pointers.
    Peer& Add(uint32_t userId) {
        const uint16_t port = static_cast<uint16_t>(kFirstPort + peers.size());
        const std::string name = "Player" + std::to_string(peers.size());
        peers.push_back(std::make_unique<Peer>(port, userId, name.c_str()));
        EXPECT_TRUE(peers.back()->service.Start());
        return *peers.back();
    }
    // Each pass refreshes every peer once and then moves the clock. A coarse step makes long waits
    // cheap: 299000 ms in steps of 1000 is 299 passes. Tests of close time limits use smaller
    // steps.
    void Run(uint32_t total, uint32_t step = 10) {
        for (uint32_t t = 0; t < total; t += step) {
            for (auto& peer : peers) {
                peer->service.Refresh(step * 0.001f);
            }
            clock.Advance(step);
        }
    }
    // The game id is set before the mode change that opens the session. A failed assertion here
    // leaves only this helper, not the test that called it.
    void Create(Peer& host) {
        host.service.gameId = kGameId;
        ASSERT_TRUE(host.service.ChangeSessionMode(SessionModeCreateP2P));
    }
    // Only begins the login: the joiner stays in P2PGame_LoggingIn until a Run carries the
    // messages. The address uses the port the host really has, which can differ from the one it
    // was configured with.
    void Join(Peer& joiner, const Peer& host, uint32_t gameId = kGameId) {
        joiner.service.gameId = gameId;
        joiner.service.hostAddress = qvNetClient(kNetLoopback, host.service.GetPort());
        joiner.service.ChangeSessionMode(SessionModeJoinP2P);
    }

    NetTestClock clock;
    std::vector<std::unique_ptr<Peer>> peers;
};

TEST_F(P2PSessionTest, CreateJoinAndAThirdPlayer) {
    Peer& a = Add(1001);
    Peer& b = Add(1002);
    Peer& c = Add(1003);
    EXPECT_EQ(a.service.GetPort(), kFirstPort);
    Create(a);
    EXPECT_EQ(a.service.GetSessionMode(), SessionModeCreateP2P);
    EXPECT_TRUE(a.listener.Heard("in 0"));
    EXPECT_TRUE(a.service.GetSlot(0)->IsMaster());
    // The host runs alone for 500 ms, so with the 300 ms after the join its clock stands near 800
    // when the joiner's time is checked against 700.
    Run(500);
    Join(b, a);
    EXPECT_EQ(b.service.gameState, P2PGame_LoggingIn);
    Run(300);
    ASSERT_EQ(b.service.gameState, P2PGame_Ready);
    EXPECT_TRUE(a.listener.Heard("in 1"));
    EXPECT_TRUE(b.listener.Heard("in 1"));
    // Slot numbers mean the same player on every peer: the slot the host reports as incoming is
    // the joiner's own index.
    EXPECT_EQ(b.service.GetLocalIndex(), 1);
    EXPECT_EQ(a.service.GetActiveCount(), 2);
    EXPECT_EQ(b.service.GetActiveCount(), 2);
    EXPECT_TRUE(b.service.GetSlot(0)->IsMaster());
    EXPECT_STREQ(b.service.GetSlot(0)->name, "Player0");
    EXPECT_EQ(a.service.GetSlot(1)->userId, 1002u);
    // The joiner took the host's clock when the list arrived: behind it by the list's way at most.
    const uint32_t hostMs = a.service.GetNetTimeMs();
    const uint32_t joinerMs = b.service.GetNetTimeMs();
    EXPECT_LE(joinerMs, hostMs);
    // The difference is unsigned, so a joiner ahead of the host would wrap to a huge number and
    // fail here too.
    EXPECT_LT(hostMs - joinerMs, 200u);
    EXPECT_GT(joinerMs, 700u);  // the host's clock started with its service, not at the join

    Join(c, a);
    Run(300);
    ASSERT_EQ(c.service.gameState, P2PGame_Ready);
    EXPECT_EQ(c.service.GetLocalIndex(), 2);
    EXPECT_TRUE(b.listener.Heard("in 2"));  // the host announced the third player
    EXPECT_EQ(b.service.GetActiveCount(), 3);
    EXPECT_EQ(c.service.GetActiveCount(), 3);
    EXPECT_EQ(b.service.GetSlot(2)->userId, 1003u);
    EXPECT_EQ(b.service.GetSlot(2)->address.port, c.service.GetPort());
    EXPECT_GT(b.service.newConfigsHeard, 0);
    EXPECT_GT(c.service.newConfigsHeard, 0);
    EXPECT_FLOAT_EQ(b.service.timing.qosGameObjects, 8000.0f);
    // "/send config" sends the profile to the others again.
    a.service.timing.qosGameObjects = 4321.0f;
    a.service.timing.debugMode = 2;
    // Set on the receiver alone: the profile that arrives must replace the other two fields and
    // leave this one.
    b.service.timing.localCorrection = 1;
    // The joins have already raised this counter, so the command is checked by the increase and
    // not by a fixed value.
    const int heard = b.service.newConfigsHeard;
    EXPECT_TRUE(a.service.OnConsoleCommand("/send config"));
    EXPECT_FALSE(a.service.OnConsoleCommand("/nothing"));
    Run(50);
    EXPECT_EQ(b.service.newConfigsHeard, heard + 1);
    EXPECT_FLOAT_EQ(b.service.timing.qosGameObjects, 4321.0f);
    EXPECT_EQ(b.service.timing.debugMode, 2);
    EXPECT_EQ(b.service.timing.localCorrection, 1);  // each player keeps its own
    // By 16000 ms a probe without answers would have failed, as the probe test further down shows,
    // so an absent failure line means something here.
    Run(16000);
    EXPECT_GT(NetLogged("PROBE IS OK") + NetLogged("** [PROBE OK]**"), 0);
    EXPECT_EQ(NetLogged("** [PROBE FAILED]**"), 0);
    EXPECT_EQ(b.service.GetActiveCount(), 3);  // the keep-alives kept everyone
}

TEST_F(P2PSessionTest, SecondServiceOnTheSamePortFallsBack) {
    Peer& a = Add(1);
    // Built directly, because Add would pick the next port, 8890, and there would be no clash.
    auto other = std::make_unique<Peer>(kFirstPort, 2, "Other");
    ASSERT_TRUE(other->service.Start());
    EXPECT_EQ(a.service.GetPort(), kFirstPort);
    EXPECT_NE(other->service.GetPort(), kFirstPort);
    EXPECT_EQ(NetLogged("port 8889 taken"), 1);
    // The name table is in the id bank while a service runs.
    EXPECT_NE(qvStoreBank::Find(kP2PRLogin.id), nullptr);
    // Both services have to end, one by destruction and the other by Stop, before the id is
    // expected to be gone from the bank.
    other.reset();
    a.service.Stop();
    EXPECT_EQ(qvStoreBank::Find(kP2PRLogin.id), nullptr);
}

TEST_F(P2PSessionTest, FullSessionNotReadyHostAndTheBlackList) {
    Peer& host = Add(100);
    Create(host);
    // The limit counts the host, so the loop starts at 1. Each joiner must be ready before the
    // next one begins, and the session is then exactly full.
    for (int i = 1; i < kP2PMaxPlayers; ++i) {
        Peer& joiner = Add(100 + static_cast<uint32_t>(i));
        Join(joiner, host);
        Run(300);
        ASSERT_EQ(joiner.service.gameState, P2PGame_Ready) << i;
    }
    EXPECT_EQ(host.service.GetActiveCount(), kP2PMaxPlayers);
    Peer& ninth = Add(200);
    Join(ninth, host);
    Run(300);
    EXPECT_EQ(ninth.service.gameState, P2PGame_LoginFailed);
    EXPECT_TRUE(ninth.listener.Heard("lost 77 reason 6"));
    // Starts at a value other than the expected 0, so the check shows that the call wrote it.
    int second = -1;
    EXPECT_EQ(GetSessionLostText(ninth.listener, &second), 54846810u);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(host.service.GetActiveCount(), kP2PMaxPlayers);
    EXPECT_EQ(NetLogged("Session FULL"), 1);
    // The failed game is left out of the next requests for 300 s.
    EXPECT_TRUE(ninth.service.blackList.Contains(kGameId));
    // The entry was made during the 300 ms run above, so after 299000 ms more it is at most 299.3
    // s old. The next 2000 ms take it past 300 s.
    Run(299000, 1000);
    EXPECT_TRUE(ninth.service.blackList.Contains(kGameId));
    Run(2000, 1000);
    EXPECT_FALSE(ninth.service.blackList.Contains(kGameId));
}

TEST_F(P2PSessionTest, HostNotReadyRefusesWithMinusOne) {
    Peer& host = Add(1);
    Peer& joiner = Add(2);
    Create(host);
    // Forced after Create: the host keeps its session and still answers, but the answer is a
    // refusal.
    host.service.gameState = P2PGame_LoggingIn;
    Join(joiner, host);
    Run(300);
    EXPECT_TRUE(joiner.listener.Heard("lost 77 reason 3"));
    int second = 0;
    EXPECT_EQ(GetSessionLostText(joiner.listener, &second), 5375604u);
    EXPECT_EQ(second, 11);
    EXPECT_EQ(NetLogged("not accepting P2PLogin"), 1);
    // A refused login must not take a slot, so the host is still alone.
    EXPECT_EQ(host.service.GetActiveCount(), 1);
}

TEST_F(P2PSessionTest, RepeatedLoginIsAnsweredFromTheCache) {
    Peer& host = Add(1);
    Peer& joiner = Add(2);
    // The online service's hook hears each repeat the cache answers, with the list that holds it.
    static int cachedRepeats;
    // A static can be used by a lambda without captures. It keeps its value if the test runs again
    // in the same process, so it is cleared by assignment.
    cachedRepeats = 0;
    host.hooks.incomingAction = [](void*, CActionList& list, const qvNetClient& from, const qvStore&, uint32_t id) {
        cachedRepeats += list.listener.FindCachedAnswer(from, id) ? 1 : 0;
        return false;
    };
    Create(host);
    // The host's answers are lost twice: the joiner sends its login again with the same request id.
    NetLoopbackLink lossy;
    lossy.lossPercent = 100;
    // The loss applies from host to joiner only. The login still arrives and is accepted, but the
    // joiner hears nothing and sends it again.
    NetLoopbackSetLink(host.service.GetPort(), joiner.service.GetPort(), lossy);
    Join(joiner, host);
    Run(600);
    NetLoopbackSetLink(host.service.GetPort(), joiner.service.GetPort(), NetLoopbackLink{});
    Run(600);
    EXPECT_EQ(joiner.service.gameState, P2PGame_Ready);
    EXPECT_EQ(host.service.GetActiveCount(), 2);
    // A single accept line and two players show that the repeats were answered from the cache and
    // not treated as new logins.
    EXPECT_EQ(NetLogged("CRC_R_P2PLOGIN Accepted"), 1);
    EXPECT_GT(NetLogged("Cache Hit"), 0);
    EXPECT_GT(cachedRepeats, 0);
}

TEST_F(P2PSessionTest, KeepAlivesAndTimeOuts) {
    Peer& host = Add(1);
    Peer& joiner = Add(2);
    Create(host);
    Join(joiner, host);
    Run(300);
    ASSERT_EQ(host.service.GetActiveCount(), 2);
    // Keep-alives every 3000 ms hold both sides through a long quiet run.
    Run(40000, 50);
    // The run is longer than both the host's limit of 5000 ms and the joiner's 30000 ms, so
    // without keep-alives both sides would have dropped the other.
    EXPECT_EQ(host.service.GetActiveCount(), 2);
    EXPECT_EQ(joiner.service.GetActiveCount(), 2);

    // The joiner falls silent (its game quit): the host drops it after 5000 ms.
    NetLoopbackLink lost;
    lost.lossPercent = 100;
    // Only this direction is cut: the joiner still hears the host, which is why it can go on
    // holding it.
    NetLoopbackSetLink(joiner.service.GetPort(), host.service.GetPort(), lost);
    // Its last keep-alive went out at most 3000 ms before the silence: 5000 ms after it, not before.
    Run(1900, 50);
    // At worst the last keep-alive left 3000 ms before the silence, and with 1900 ms more that
    // makes 4900, still under 5000.
    EXPECT_EQ(host.service.GetActiveCount(), 2);
    // Together 5200 ms of silence, over the limit even if the last keep-alive left just before the
    // cut.
    Run(3300, 50);
    EXPECT_EQ(host.service.GetActiveCount(), 1);
    EXPECT_TRUE(host.listener.Heard("leaving 1"));
    EXPECT_TRUE(host.listener.Heard("left 1"));
    EXPECT_EQ(NetLogged("timed Out"), 1);
    // The joiner (30000 ms after joining) still holds the host.
    EXPECT_EQ(joiner.service.GetActiveCount(), 2);
}

TEST_F(P2PSessionTest, TimeOutSwitchedOffKeepsASilentPlayer) {
    Peer& host = Add(1);
    Peer& joiner = Add(2);
    Create(host);
    Join(joiner, host);
    Run(300);
    host.service.peerTimeOutEnabled = 0;
    NetLoopbackLink lost;
    lost.lossPercent = 100;
    NetLoopbackSetLink(joiner.service.GetPort(), host.service.GetPort(), lost);
    // Twelve times the 5000 ms after which the host drops a silent player when the switch is on.
    Run(60000, 100);
    EXPECT_EQ(host.service.GetActiveCount(), 2);
}

TEST_F(P2PSessionTest, KeepAliveOfAnotherGameNeitherHandledNorRefreshing) {
    Peer& host = Add(1);
    Peer& joiner = Add(2);
    Create(host);
    Join(joiner, host);
    Run(300);
    // Kept to compare with later: a message of another game must not count as a sign of life for
    // the slot.
    const uint32_t heard = host.service.GetSlot(1)->lastHeard;
    qvStoreSmall message;
    message.begin_write(kP2PEKeepAlive.id);
    message.push_uint(kGameId + 1);
    message.push_byte(1);
    message.end();
    // Through the host's own dispatch, as if it came from the joiner's address.
    clock.Advance(100);
    qvStore copy;
    copy.CopyFrom(message);
    copy.begin_read();
    // The sender is a player of the session, so the wrong game id is the one thing that can make
    // the host turn the message away.
    const qvNetClient from(kNetLoopback, joiner.service.GetPort());
    host.service.OnIncomingAction(nullptr, from, copy, 0, 0);
    EXPECT_EQ(NetLogged("packet says gameID 78 but 77"), 1);
    // The clock has moved 100 ms since the value was read, so a refresh would show. Without that
    // step both times could be equal and hide it.
    EXPECT_EQ(host.service.GetSlot(1)->lastHeard, heard);
}

TEST_F(P2PSessionTest, ALoginWithTheSameUserIdReplacesItsSlot) {
    Peer& host = Add(1);
    Peer& first = Add(55);
    Create(host);
    Join(first, host);
    Run(300);
    ASSERT_EQ(host.service.GetActiveCount(), 2);
    Peer& again = Add(55);  // the same user from a restarted game
    Join(again, host);
    Run(300);
    EXPECT_EQ(again.service.gameState, P2PGame_Ready);
    // The host finds the user id in slot 1 and uses that slot again, so the count stays at two and
    // the port changes from 8890 to 8891. Otherwise the restarted player would appear twice until
    // the old entry timed out.
    EXPECT_EQ(host.service.GetActiveCount(), 2);
    EXPECT_EQ(host.service.GetSlot(1)->address.port, again.service.GetPort());
}

// Who hears how a login ended: the lobby when it asked for the join (its joined flag set), else the
// line of the lobby network service; in free ride the manager, told of the join outside a lobby
// session and of a failure with its code.
struct LoginOutcome {
    int lobbyTold = 0;
    bool lobbySuccess = false;
    int freeRideJoined = 0;
    // Zero means that no failure was reported; a host that is not ready gives 3.
    int freeRideFailedCode = 0;
};
LoginOutcome g_outcome;  // what the hooks heard
// What the lobby hook returns: true says that the lobby takes the outcome, and the log line of the
// lobby network service is then left out.
bool g_lobbyAsked = false;

TEST_F(P2PSessionTest, TheLoginsOutcomeReachesTheLobbyAndTheFreeRideManager) {
    const struct Case {
        const char* what;
        bool hostReady;
        bool lobbyAsked;
        bool freeRide;
        bool joinedLobbySession;
        int freeRideJoined;
        int freeRideFailedCode;
        int resultLines;  // the lobby network service's line when the lobby did not take the outcome
    } cases[] = {
        {"joined, the lobby asked", true, true, false, false, 0, 0, 0},
        {"joined, nobody asked", true, false, false, false, 0, 0, 1},
        {"refused, the lobby asked", false, true, false, false, 0, 0, 0},
        {"refused, nobody asked", false, false, false, false, 0, 0, 1},
        {"joined in free ride", true, false, true, false, 1, 0, 1},
        {"joined a lobby session in free ride", true, false, true, true, 0, 0, 1},
        {"refused in free ride", false, false, true, false, 0, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once for the whole table, so the log and the outcome are cleared for each
        // case; the line counts below would otherwise add up.
        g_netLog.clear();
        g_outcome = {};
        g_lobbyAsked = c.lobbyAsked;
        Peer& host = Add(1);
        Peer& joiner = Add(2);
        // The hook is called in every case, even when the lobby did not ask. Its return value
        // decides who else hears the outcome, not whether it is told.
        joiner.hooks.lobbyJoinResult = [](void*, bool success) {
            ++g_outcome.lobbyTold;
            g_outcome.lobbySuccess = success;
            return g_lobbyAsked;
        };
        joiner.hooks.freeRideLoggedIn = [](void*) { ++g_outcome.freeRideJoined; };
        joiner.hooks.freeRideLoginFailed = [](void*, int code) { g_outcome.freeRideFailedCode = code; };
        joiner.service.freeRideActive = c.freeRide ? 1 : 0;
        Create(host);
        // Set on the host, yet it decides whether the joiner's manager is told, so it must be in
        // place before the login begins.
        host.service.isLobbying = c.joinedLobbySession ? 1 : 0;
        if (!c.hostReady) {
            host.service.gameState = P2PGame_LoggingIn;
        }
        Join(joiner, host);
        Run(300);
        EXPECT_EQ(joiner.service.gameState, c.hostReady ? P2PGame_Ready : P2PGame_LoginFailed);
        EXPECT_EQ(g_outcome.lobbyTold, 1);
        EXPECT_EQ(g_outcome.lobbySuccess, c.hostReady);
        EXPECT_EQ(g_outcome.freeRideJoined, c.freeRideJoined);
        // The code is the same 3 that the listener gets as the reason when a host is not ready.
        EXPECT_EQ(g_outcome.freeRideFailedCode, c.freeRideFailedCode);
        EXPECT_EQ(NetLogged("OnJoinSessionResult() => Game Invite, Freeride or Club"), c.resultLines);
        // The next case starts again with Player0 on port 8889, and the old pair no longer takes
        // part in Run.
        peers.clear();
    }
}

TEST_F(P2PSessionTest, MasterLeavingAPlainSessionLosesIt) {
    Peer& host = Add(1);
    Peer& joiner = Add(2);
    Create(host);
    Join(joiner, host);
    Run(300);
    // Leaving the session mode is how the host departs. Neither side has set free ride or a club
    // session, so the joiner does not go on under a new master but loses the session.
    host.service.ChangeSessionMode(SessionModeNone);
    Run(100);
    EXPECT_TRUE(joiner.listener.Heard("lost 77 reason 1"));
    int second = -1;
    EXPECT_EQ(GetSessionLostText(joiner.listener, &second), 61325810u);
}

TEST_F(P2PSessionTest, FreeRideElectsTheFirstNonStrictSlot) {
    struct Case {
        const char* what;
        int natOfSlot2;
        int natOfSlot3;
        bool club;
        int elected;
    };
    const Case cases[] = {
        {"first non-strict", 3, 1, false, 3},
        {"slot 2 open", 1, 1, false, 2},
        {"all strict, free ride: none", 3, 3, false, -1},
        {"all strict, club: strict form", 3, 3, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CP2PGameService service;
        // Exactly one of the two session kinds is on in each case, since they differ in what
        // happens when every candidate is strict.
        service.freeRideActive = c.club ? 0 : 1;
        service.clubSession = c.club ? 1 : 0;
        const qvNetClient address(kNetLoopback, 1);
        for (int i = 0; i < 4; ++i) {
            service.ActivateSlot(i, address, i == 0);
        }
        service.localIndex = 1;
        service.masterIndex = 0;
        service.GetSlot(2)->natType = c.natOfSlot2;
        service.GetSlot(3)->natType = c.natOfSlot3;
        // The local slot is strict, NAT type 3, in every case, so it is passed over while another
        // slot is open and wins only by the club's rule.
        service.GetSlot(1)->natType = 3;
        // Slot 0 is the master that leaves and is no candidate. In the first case slots 1 and 2
        // are strict and slot 3 is elected. With all strict, free ride elects nobody and the call
        // returns false, while the club takes slot 1.
        EXPECT_EQ(service.NewGameMasterRequired(0), c.elected >= 0);
        if (c.elected >= 0) {
            EXPECT_EQ(service.masterIndex, c.elected);
            EXPECT_TRUE(service.GetSlot(c.elected)->IsMaster());
            EXPECT_FALSE(service.GetSlot(0)->IsMaster());
        }
    }
    // The log is not cleared between the cases, so this counts over all four.
    EXPECT_EQ(NetLogged("OnlyNATStrict"), 1);
}

TEST_F(P2PSessionTest, GameMasterNotifications) {
    Peer& host = Add(1);
    Peer& joiner = Add(2);
    // No server listens on this port; the address only has to match the sender given to the
    // messages below.
    host.context.gameMaster = qvNetClient(kNetLoopback, 9001);
    joiner.context.gameMaster = qvNetClient(kNetLoopback, 9001);
    Create(host);
    Join(joiner, host);
    Run(300);
    const qvNetClient master(kNetLoopback, 9001);
    const qvNetClient peer(kNetLoopback, host.service.GetPort());
    // Builds the notification and hands it directly to the service. The same store is written,
    // ended and then switched to reading, so begin_read must come after end. The given sender is
    // what tells a real game master from a peer.
    auto notify = [](CP2PGameService& to, const qvNetClient& from, uint8_t code, uint32_t ip) {
        qvStoreSmall m;
        m.begin_write(kP2PNotifyGameMaster.id);
        m.push_uint(kGameId);
        m.push_byte(code);
        m.push_uint(ip);
        m.push_ushort(0);
        m.end();
        m.begin_read();
        to.OnIncomingAction(nullptr, from, m, 0, 0);
    };
    // Codes 1 to 253 change nothing; the message from a peer is refused.
    notify(joiner.service, master, 7, 0);
    // Code 254 would end the game if it were accepted, so the two players still counted below show
    // the refusal.
    notify(joiner.service, peer, 254, 0);
    EXPECT_EQ(joiner.service.GetActiveCount(), 2);
    EXPECT_EQ(NetLogged("not the game master"), 1);
    // 0: the joiner is confirmed as game master and tells the others.
    joiner.service.masterConfirmed = 0;
    notify(joiner.service, master, 0, 0);
    EXPECT_EQ(joiner.service.masterConfirmed, 1);
    // The joiner tells the host by a message, so the host's master index changes only after a run.
    // Index 1 is the joiner's slot.
    Run(200);
    EXPECT_EQ(host.service.masterIndex, 1);
    // 255 with an address in the list: that slot is master.
    notify(joiner.service, master, 255, kNetLoopback);
    // Both peers share the loopback address and the port sent is 0, so the address alone fits
    // either slot. The check therefore asks only for a valid index.
    EXPECT_GE(joiner.service.masterIndex, 0);
    // 254: the game is gone.
    notify(joiner.service, master, 254, 0);
    EXPECT_TRUE(joiner.listener.Heard("lost 77 reason 0"));
    // The joiner gives up its whole list, its own slot included.
    EXPECT_EQ(joiner.service.GetActiveCount(), 0);
}

TEST_F(P2PSessionTest, SendsToTheOthers) {
    Peer& host = Add(1);
    Create(host);
    CActionItem* action = host.service.AllocAction();
    ASSERT_NE(action, nullptr);
    action->begin_write(kP2PEStartSignal.id);
    action->push_byte(0);
    const int freeBefore = host.service.GetTransport() ? 0 : 0;
    (void)freeBefore;
    // With nobody else in the session nothing is sent and 0 is returned. The action is released
    // all the same, so the caller must not release it after this call.
    EXPECT_EQ(host.service.SendActionToOthers(action, -1), 0);
    EXPECT_TRUE(action->free);

    Peer& joiner = Add(2);
    Join(joiner, host);
    Run(300);
    Peer& third = Add(3);
    Join(third, host);
    Run(300);
    ASSERT_EQ(host.service.GetActiveCount(), 3);
    // Exhaust the pool but one: two receivers need two actions.
    std::vector<CActionItem*> taken;
    // AllocAction returns null once the pool is empty, which ends the loop.
    while (CActionItem* item = host.service.AllocAction()) {
        taken.push_back(item);
    }
    ASSERT_FALSE(taken.empty());
    CActionItem* last = taken.back();
    taken.pop_back();
    // Puts exactly one action back, which the next call hands out as given; the pool is then empty
    // again.
    host.service.ReleaseAction(last);
    CActionItem* given = host.service.AllocAction();
    ASSERT_NE(given, nullptr);
    given->begin_write(kP2PEStartSignal.id);
    given->push_byte(0);
    // The given action could serve one receiver, but no second one is left for the other, so the
    // send fails with -1. It takes back the given action in this case too.
    EXPECT_EQ(host.service.SendActionToOthers(given, -1), -1);
    EXPECT_TRUE(given->free);
    for (CActionItem* item : taken) {
        host.service.ReleaseAction(item);
    }
    // Unreliable sends count their bytes.
    const float before = host.service.GetSlot(1)->sentTotal;
    qvStoreSmall message;
    message.begin_write(kP2PEViewpoint.id);
    message.push_byte(0);
    message.push_float(1.0f);
    message.push_float(2.0f);
    message.push_float(3.0f);
    // Returns the number of receivers, here the joiner and the third player.
    EXPECT_EQ(host.service.SendUnreliableActionToOthers(message), 2);
    // The whole size of the message is added to a receiver's total, so slot 1 grows by one message
    // though two were sent.
    EXPECT_FLOAT_EQ(host.service.GetSlot(1)->sentTotal, before + static_cast<float>(message.size));
}

TEST_F(P2PSessionTest, AProbeWithoutAnswersLosesTheSession) {
    Peer& host = Add(1);
    Peer& joiner = Add(2);
    Create(host);
    Join(joiner, host);
    // The login goes through, then nothing more comes from the host.
    for (int i = 0; i < 100 && joiner.service.gameState != P2PGame_Ready; ++i) {
        // Steps of 10 ms end the loop as soon as the joiner is ready, while its probe is still
        // running; a longer run could let the probe succeed. The bound of 100 steps keeps a failed
        // login from looping forever.
        Run(10);
    }
    ASSERT_EQ(joiner.service.gameState, P2PGame_Ready);
    ASSERT_EQ(joiner.service.probing, 1);
    NetLoopbackLink lost;
    lost.lossPercent = 100;
    NetLoopbackSetLink(host.service.GetPort(), joiner.service.GetPort(), lost);
    // The probe gives up between 14000 and 16000 ms. That is well before the joiner's time-out of
    // 30000 ms, so the loss comes from the probe and carries reason 2.
    Run(14000, 100);
    EXPECT_FALSE(joiner.listener.Heard("lost 77 reason 2"));
    Run(2000, 100);
    EXPECT_TRUE(joiner.listener.Heard("lost 77 reason 2"));
    EXPECT_EQ(NetLogged("** [PROBE FAILED]**"), 1);
    int second = -1;
    EXPECT_EQ(GetSessionLostText(joiner.listener, &second), 55846810u);
}

TEST_F(P2PSessionTest, SixteenBlobHandlersOnTheTransport) {
    Peer& a = Add(1);
    // A started service has no blob handlers until CreateBlobHandlers is called, and the search
    // then returns null.
    EXPECT_EQ(a.service.GetFreeBlobHandler(), nullptr);
    const int before = a.service.GetTransport()->HandlerCount();
    ASSERT_TRUE(a.service.CreateBlobHandlers());
    EXPECT_EQ(a.service.GetTransport()->HandlerCount(), before + 16);
    qvNetServiceHandlerBlob* first = a.service.GetFreeBlobHandler();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name, "blobName");
    // The id is written straight into the handler, and the lookup by id finds it there; an id that
    // no handler carries gives null.
    first->blobid = 42;
    EXPECT_EQ(a.service.GetBlobHandlerById(42), first);
    EXPECT_EQ(a.service.GetBlobHandlerById(43), nullptr);
    a.service.RemoveBlobHandlers();
    // Removal takes all sixteen off the transport and leaves the handlers that were there before.
    EXPECT_EQ(a.service.GetTransport()->HandlerCount(), before);
}

}  // namespace p2psession

namespace p2psession {

TEST_F(P2PSessionTest, TheDebugPageIsRegisteredAndTheProfilesApply) {
    Peer& a = Add(1);
    EXPECT_NE(qvDebugFindMenuPage(qvDebugGetPageTable(), "Online", "P2P timings"), nullptr);
    GetNetworkProfiles().net512.qosGameObjects = 1234.0f;
    // Profile 1 is net512: the value just written there must appear in the service's own timing.
    a.service.ApplyTimingProfile(1);
    EXPECT_FLOAT_EQ(a.service.timing.qosGameObjects, 1234.0f);
    // The profiles are global and TearDown does not restore them, so the defaults are put back
    // here for later tests.
    GetNetworkProfiles() = NetworkProfiles{};
}

// The challenge spot of a session: its id kept whole, and the game name its bytes read as a text from the
// lowest, ending at the first zero byte (the rest of the name zero); no spot clears both.
TEST(P2PSpotSessionTest, TheSpotsIdAndItsBytesAsTheGameName) {
    CP2PGameService service;
    struct Case {
        uint64_t id;
        const char* name;
    };
    const Case cases[] = {
        {0x31305F454D4954ull, "TIME_01"},          // the bytes of "TIME_01", lowest first
        {0x4847464544434241ull, "ABCDEFGH"},       // all eight bytes: no room for an end, none needed
        {0x4847464500434241ull, "ABC"},            // a zero byte ends the name
        {0, ""},
    };
    for (const Case& c : cases) {
        // Fills the name with eight letters first, so that a shorter one leaves visible remains if
        // the rest is not cleared: after "ABC" the bytes from 3 on must be zero.
        service.SetSpotSession(0x4847464544434241ull);  // a longer name before
        service.SetSpotSession(c.id);
        // The id is kept whole even when the name stops early: in the third case the bytes above
        // the zero, "EFGH", remain in the id but not in the name.
        EXPECT_EQ(service.GetSpotSession(), c.id);
        // The length is limited to the 32 bytes of the name, so the comparison stays inside it
        // even without a zero byte.
        EXPECT_EQ(std::string(service.GetSessionGameName(), strnlen(service.GetSessionGameName(), 32)), c.name);
        for (size_t i = strlen(c.name); i < 32; ++i) {
            EXPECT_EQ(service.GetSessionGameName()[i], 0) << c.name << " byte " << i;
        }
    }
}

}  // namespace p2psession
