// Two games meet through the local server's game master: the first request of an area creates a
// session (its requester hosts it in mode 5), the second joins it (mode 6, the login to the host),
// the host's first update makes the game master confirm it, and a query is passed on to the host.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../support/NetLogCapture.h"
#include "../qvNet/NetTestClock.h"
#include "localserver/GameMasterResponder.h"
#include "localserver/LocalServer.h"
#include "net/NetUdp.h"
#include "p2p/CP2PGameService.h"
#include "p2p/NetGameMaster.h"
#include "qvNet/qvNetServiceHandlerSessionMaster.h"
#include "qvStore/NetLog.h"
#include "qvStore/qvStoreBank.h"

namespace p2pgamemaster {


// Runs whole games against a local server in one process over the loopback backend. Each Game ties
// a service, its link to the game master and a facade together; Ask sends a free-ride request, and
// the answer returns through the service's hooks, which make the game host a session or log in to
// one. Messages are handled when Run polls the server, refreshes the games and moves the test
// clock, so a request needs a Run before its result is checked.
class Listener : public CP2PGameServiceInterface {
public:
    void OnIncomingPlayer(int index) override { incoming.push_back(index); }
    void OnLeavingPlayerBegin(int) override {}
    void OnLeavingPlayerEnd(int) override {}
    void OnStartSignal(int) override {}
    bool OnMessage(int, qvStore&, qvStore&) override { return false; }
    void OnActionComplete(CActionItem*, int) override {}
    void OnChatMessage(int, const char*) override {}
    void OnSessionStarted(int how) override { started.push_back(how); }
    void OnSessionLost(uint32_t) override { ++lost; }
    void OnPlayerStateChanged(int, uint8_t, uint8_t) override {}
    std::vector<int> incoming;
    std::vector<int> started;
    int lost = 0;
};

// A game: its service, its link to the game master and the facade, with the free ride's part
// played by the answers' hook.
struct Game {
    // Members are built in declaration order, so link and service exist before the facade takes
    // them. The body fills context and hooks before Configure receives their addresses, and gives
    // the link the transport after Start.
    Game(uint16_t port, uint32_t userId, const char* name) : facade(link, service) {
        context.gameMaster = qvNetClient(kNetLoopback, kGameMasterPort);
        context.userId = userId;
        strncpy(context.userName, name, 16);
        // The lambda captures nothing; the game reaches it as the user pointer stored under the
        // same index in takerUsers.
        hooks.takers[0] = [](void* user, CP2PGameService&, qvStore& message, const qvNetClient& from, int) {
            return static_cast<Game*>(user)->link.Answers().OnIncomingAction(nullptr, from, message, 0, 0);
        };
        hooks.takerUsers[0] = this;
        hooks.freeRideUser = this;
        // On create, the id from the answer is set before the mode changes; on join, the login
        // goes to the owner's address in the answer. Any other code is only recorded.
        hooks.freeRideAnswer = [](void* user, const qvNetSessionFreeRide& session, int code) {
            Game& game = *static_cast<Game*>(user);
            game.answers.push_back(code);
            if (code == kCreateOrJoinCreate) {
                game.service.gameId = session.gameId;
                game.service.ChangeSessionMode(SessionModeCreateP2P);
            } else if (code == kCreateOrJoinJoin) {
                game.facade.JoinFreeRide(qvNetClient(session.ownerIp, static_cast<uint16_t>(session.ownerPort)),
                                         session.gameId, session);
            }
        };
        service.Configure(port, &context, &hooks);
        service.SetListener(&listener);
        service.Start();
        link.UseService(service.GetTransport());
    }
    // The body runs before any member is destroyed, so the link lets go of the service while both
    // still exist.
    ~Game() { link.ReleaseService(); }
    // Requests differ only in the area name and the black list sent along, so two games naming the
    // same area can be brought together.
    bool Ask(const char* area) {
        qvNetSessionFreeRide session;
        session.SetName(area);
        session.SetGameName("freeride");
        session.maxUsers = 8;
        session.area[0] = -100.0f;
        session.area[1] = -100.0f;
        session.area[2] = 100.0f;
        session.area[3] = 100.0f;
        qvStore noExtra;
        return facade.CreateOrJoinFreeRide(service.blackList, session, noExtra);
    }
    CP2POnlineContext context;
    CP2PServiceHooks hooks;
    CP2PGameService service;
    qvNetServiceHandlerSessionMaster link;
    NetGameMaster facade;
    Listener listener;
    std::vector<int> answers;
};

class P2PGameMasterSessionTest : public ::testing::Test {
protected:
    // The loopback backend is selected before the server or a game starts, so that both run on it.
    void SetUp() override {
        CaptureNetLog();
        NetUdpSelectBackend(kNetUdpBackendLoopback);
        qvStoreBank::Reset();
        server = std::make_unique<LocalServer>(kNetLoopback, nullptr);
        server->Register(&gameMaster);
        ASSERT_TRUE(server->Start());
    }
    // The games go before the server, and the posix backend returns only after both are gone.
    void TearDown() override {
        games.clear();
        server.reset();
        qvStoreBank::Reset();
        SetLogHook(nullptr);
        NetUdpSelectBackend(kNetUdpBackendPosix);
    }
    // The port follows the number of games: 8889, then 8890, then 8891. Holding the games by
    // unique_ptr keeps returned references valid when the vector grows.
    Game& Add(uint32_t userId, const char* name) {
        games.push_back(std::make_unique<Game>(static_cast<uint16_t>(8889 + games.size()), userId, name));
        return *games.back();
    }
    // Run(200) makes 20 passes of 10 ms, each given to Refresh as 0.01 s. A total that is no
    // multiple of the step is rounded up.
    void Run(uint32_t total, uint32_t step = 10) {
        for (uint32_t t = 0; t < total; t += step) {
            server->Poll();
            for (auto& game : games) {
                game->service.Refresh(step * 0.001f);
            }
            clock.Advance(step);
        }
    }

    NetTestClock clock;
    // Registered with the server by address, so it is declared before the server and outlives it.
    GameMasterResponder gameMaster;
    std::unique_ptr<LocalServer> server;
    std::vector<std::unique_ptr<Game>> games;
};

TEST_F(P2PGameMasterSessionTest, FirstRequestCreatesTheSecondJoins) {
    Game& a = Add(11, "Alice");
    Game& b = Add(12, "Bob");
    ASSERT_TRUE(a.Ask("Harbour"));
    Run(200);
    ASSERT_EQ(a.answers, std::vector<int>{kCreateOrJoinCreate});
    EXPECT_EQ(a.service.GetSessionMode(), SessionModeCreateP2P);
    ASSERT_EQ(gameMaster.Sessions().size(), 1u);
    const uint32_t gameId = gameMaster.Sessions()[0]->desc.gameId;
    EXPECT_EQ(a.service.gameId, gameId);

    ASSERT_TRUE(b.Ask("Harbour"));
    Run(500);
    ASSERT_EQ(b.answers, std::vector<int>{kCreateOrJoinJoin});
    EXPECT_EQ(b.service.GetSessionMode(), SessionModeJoinP2P);
    EXPECT_EQ(b.listener.started, std::vector<int>{2});
    EXPECT_EQ(b.service.gameState, P2PGame_Ready);
    // The host hears of itself in slot 0, then of Bob in slot 1; Bob hears only of his own slot.
    EXPECT_EQ(a.listener.incoming, (std::vector<int>{0, 1}));
    EXPECT_EQ(b.listener.incoming, std::vector<int>{1});
    EXPECT_EQ(b.service.gameId, gameId);

    // A free-ride host publishes its session every 3 s; at its first update the game master confirms
    // it, and it tells the others.
    a.service.masterConfirmed = 0;
    a.service.freeRideActive = 1;
    a.service.SetSessionMasterLink(&a.link);
    // Long enough for a first update and the next one 3 s later, hence two sending lines, but too
    // short for a third.
    Run(3500);
    EXPECT_EQ(a.service.masterConfirmed, 1);
    EXPECT_EQ(NetLogged("all ok new GameMasteraccepted"), 1);
    EXPECT_EQ(NetLogged("Sending UpdateGameMasterFreeRideSession() gameID"), 2);
    EXPECT_EQ(gameMaster.Sessions()[0]->desc.users, 2);
    EXPECT_EQ(b.service.masterIndex, 0);

    // Another area makes another session; a black-listed session is not joined.
    Game& c = Add(13, "Carol");
    // The entry outlasts the 200 ms run. Without it Carol's request would match the session Bob
    // joined, which has room for eight.
    c.service.blackList.Add(gameId, 300.0f);
    ASSERT_TRUE(c.Ask("Harbour"));
    Run(200);
    EXPECT_EQ(c.answers, std::vector<int>{kCreateOrJoinCreate});
    EXPECT_EQ(gameMaster.Sessions().size(), 2u);
}

TEST_F(P2PGameMasterSessionTest, SessionInfosAndDelete) {
    Game& a = Add(11, "Alice");
    ASSERT_TRUE(a.Ask("Docks"));
    Run(200);
    ASSERT_EQ(gameMaster.Sessions().size(), 1u);
    const uint32_t gameId = gameMaster.Sessions()[0]->desc.gameId;
    // The starting value 99 is not the 0 reported for a missing session, so a callback that never
    // ran is noticed.
    struct Infos {
        uint32_t gameId = 99;
        std::string name;
    } infos;
    // The session pointer may be null, which is stored as an empty name.
    auto callback = [](void* user, uint32_t id, const qvNetSessionFreeRide* session) {
        static_cast<Infos*>(user)->gameId = id;
        static_cast<Infos*>(user)->name = session ? session->name : "";
    };
    // The 0 returned here is not the answer: that reaches the callback during the next Run, so
    // infos must still exist then.
    ASSERT_EQ(a.link.GetSessionInfos(a.context.gameMaster, gameId, callback, &infos), 0);
    Run(200);
    EXPECT_EQ(infos.gameId, gameId);
    EXPECT_EQ(infos.name, "Docks");
    EXPECT_TRUE(a.facade.DeleteGMSession(gameId));
    Run(200);
    EXPECT_TRUE(gameMaster.Sessions().empty());
    ASSERT_EQ(a.link.GetSessionInfos(a.context.gameMaster, gameId, callback, &infos), 0);
    Run(200);
    // infos still held the old id from the first query, so 0 shows that the callback ran again.
    EXPECT_EQ(infos.gameId, 0u);
}

}  // namespace p2pgamemaster
