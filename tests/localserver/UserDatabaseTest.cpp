// The game's database login against the local server's user database over real loopback UDP: the
// online service sends the login, the answer fetches the driver data by a net buffer of kind 5, and
// the player's garage reads it with the account's car; a wrong password ends the login offline; the
// sample's accounts file reads.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "localserver/CheckResponder.h"
#include "localserver/DirectoryResponder.h"
#include "localserver/FileResponder.h"
#include "localserver/LocalServer.h"
#include "localserver/LogResponder.h"
#include "localserver/StatsResponder.h"
#include "localserver/GpsTrackerResponder.h"
#include "localserver/RankingResponder.h"
#include "localserver/UserMapResponder.h"
#include "localserver/UserDatabaseResponder.h"
#include "net/NetUdp.h"
#include "online/CActionListDatabase.h"
#include "online/CLobbyNetworkService.h"
#include "online/DiscoveryTexts.h"
#include "online/GServiceOnline.h"
#include "online/RankingTexts.h"
#include "p2p/CP2PGameService.h"
#include "p2p/CP2PServiceHooks.h"
#include "p2p/NETCONFIG.h"
#include "qvNet/qvNetResourceTexts.h"
#include "qvNet/qvNetServiceHandlerAction.h"
#include "online/PlayerDriverData.h"
#include "qvSys/qvSysTime.h"

namespace userdatabase {

// Runs the game's online service against a full set of local responders over loopback UDP. A login
// goes to the user database, its driver data arrives through a hook that records it, and that data
// starts a discovery in which the directory tells the game where each service listens; only then
// can requests go to the log, check, statistics, tracker and ranking services. The game side is
// made of process-wide objects, so the fixture sets their hooks before each test and puts them
// back afterwards. Game frames and server passes alternate in one loop, and tests wait on
// conditions, not on times.
struct Taken {
    uint32_t userId = 0;
    std::string name;
    int32_t kind = -1;
    int32_t firstVehicle = -1;
    int usedPlaces = 0;
    std::vector<bool> online;
};
// Global so that the hooks below can write to it without capturing anything; SetUp clears it
// before each test.
Taken g_taken;

class UserDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        NetUdpSelectBackend(kNetUdpBackendPosix);
        // The login state is static and outlives a test, so it is cleared here as well as in
        // TearDown.
        CActionListDatabase::Reset();
        g_taken = Taken{};
        CDatabasePlayerHooks hooks;
        hooks.setOnline = [](bool value) { g_taken.online.push_back(value); };
        // Stands in for the player's side of the login. If the garage cannot be read it returns
        // false and leaves g_taken alone, so `kind` stays -1, which the wrong-password test uses
        // as the sign that no data came.
        hooks.takeDriverData = [](qvStore& store, uint32_t userId, const char* name, uint32_t, int64_t, int32_t kind) {
            auto garage = std::make_unique<CPlayerGarage>();
            if (!ReadDriverGarage(store, *garage)) {
                return false;
            }
            g_taken.userId = userId;
            g_taken.name = name;
            g_taken.kind = kind;
            g_taken.firstVehicle = garage->places[0].slot.GetVehicle();
            g_taken.usedPlaces = garage->usedCount;
            return true;
        };
        CActionListDatabase::hooks = hooks;

        port = FreePort();
        database = std::make_unique<UserDatabaseResponder>(port);
        log = std::make_unique<LogResponder>(FreePort(), nullptr);
        directory = std::make_unique<DirectoryResponder>(kNetLoopback, FreePort());
        // The directory is told the port behind each call id. One id stands for its whole service:
        // the file service, for example, is entered by its open call alone. This works before the
        // server starts, because each responder already knows its port.
        directory->Serve(kCoreRLog.id, log->GetPort());
        directory->Serve(kDbRLoginPc.id, port);
        // The file service serves a net configuration whose retry count is not the default.
        folder = testing::TempDir() + "userdatabase";
        ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
        FILE* config = fopen((folder + "/netconfig.xml").c_str(), "w");
        ASSERT_NE(config, nullptr);
        // The value 6 has to differ from the default, or the test could not tell a loaded
        // configuration from an untouched one.
        fputs("<NETCONFIG><QVNET_DEFAULT_MAXRETRY value=\"6\"/></NETCONFIG>\n", config);
        fclose(config);
        files = std::make_unique<FileResponder>(folder.c_str(), FreePort());
        directory->Serve(kResourceROpenFile.id, files->GetPort());
        userMap = std::make_unique<UserMapResponder>(FreePort(), nullptr);
        directory->Serve(kCoreEUpdateUser.id, userMap->GetPort());
        check = std::make_unique<CheckResponder>(FreePort());
        check->AddWord("Spam");
        directory->Serve(kCheckRCheckString.id, check->GetPort());
        stats = std::make_unique<StatsResponder>(FreePort());
        stats->fixedTime = 1700000000u;
        directory->Serve(kStatsRGetServerTime.id, stats->GetPort());
        // The tracker is given the user map, from which it takes the players it reports; a test
        // can therefore place players by adding updates there.
        gpsTracker = std::make_unique<GpsTrackerResponder>(userMap.get(), FreePort(), nullptr);
        directory->Serve(kGpsRTrackUsers.id, gpsTracker->GetPort());
        ranking = std::make_unique<RankingResponder>(FreePort(), nullptr);
        directory->Serve(kRankingRReadGlobalRank.id, ranking->GetPort());
        CSysMessageHooks requestHooks;
        // Supplies what the game reports to the user map. The login test finds the same name, car
        // type and position in the update the server received.
        requestHooks.userMapValues = [](UserMapValues& values) {
            values.name = "driver";
            values.carType = 223;
            values.x = 12.5f;
            return true;
        };
        CSysMessageMgr::hooks = requestHooks;
        // Loading the net configuration changes this global, so the value is kept here for
        // TearDown to restore.
        retries = g_qvNetActionRetries;
        LocalAccount account;
        account.name = "driver";
        account.password = "marovane";
        account.userId = 1001;
        account.house = "EPH_L3A_F";
        account.vehicles = {223};
        database->AddAccount(account);
        // The responders are all registered before Start, each on its own port. The fixture keeps
        // ownership; the server gets plain pointers.
        server = std::make_unique<LocalServer>(kNetLoopback, nullptr);
        ASSERT_TRUE(server->Register(database.get()));
        ASSERT_TRUE(server->Register(log.get()));
        ASSERT_TRUE(server->Register(directory.get()));
        ASSERT_TRUE(server->Register(files.get()));
        ASSERT_TRUE(server->Register(userMap.get()));
        ASSERT_TRUE(server->Register(check.get()));
        ASSERT_TRUE(server->Register(stats.get()));
        ASSERT_TRUE(server->Register(gpsTracker.get()));
        ASSERT_TRUE(server->Register(ranking.get()));
        ASSERT_TRUE(server->Start());
    }
    // The order matters: the online service ends first, then the server, and only then the
    // responders the server points to. The rest returns the shared contexts, hooks and
    // configuration to their defaults, so that no test sees what an earlier one left.
    void TearDown() override {
        online.Term();
        online.ClearLoginState();
        online.requests.ResetRequestHandlers();
        online.requests.userDatabaseFixed = false;
        server.reset();
        database.reset();
        log.reset();
        directory.reset();
        files.reset();
        userMap.reset();
        gpsTracker.reset();
        ranking.reset();
        GetP2POnlineContext() = CP2POnlineContext{};
        CSysMessageMgr::hooks = CSysMessageHooks{};
        online.lastUserMapTick = 0;
        GetNetConfig().Reset();
        g_qvNetActionRetries = retries;
        CActionListDatabase::onDriverDataReceived = nullptr;
        CActionListDatabase::Reset();
        CActionListDatabase::hooks = CDatabasePlayerHooks{};
        GetP2PGameService().Reset();
        GetP2PServiceHooks() = CP2PServiceHooks{};
    }
    static uint16_t FreePort() {
        const NetSocket probe = NetUdpListenOn(kNetLoopback, 0);
        const uint16_t free = NetUdpLocalPort(probe);
        NetUdpClose(probe);
        // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot stand in a
        // function that returns one.
        EXPECT_NE(free, 0);
        return free;
    }
    // Frames of the game and passes of the server until the login ends (at most 10 s).
    void RunLogin(const char* password) {
        // The login goes straight to the database's port, while the directory's address is for the
        // discovery that follows it. Returns once the login has finished, with or without success,
        // so callers look at loginDataReceived.
        online.SetServer("127.0.0.1", port);
        online.SetLogin("driver", password);
        online.SetORB("127.0.0.1", directory->GetPort());
        ASSERT_TRUE(online.Init(nullptr));
        ASSERT_TRUE(online.ConnectToGameServer(0));
        EXPECT_EQ(online.loginState, 4u);
        RunUntil([] { return CActionListDatabase::loginFinished; });
    }
    // Frames of the game and passes of the server until `done` (a failure after 10 s).
    template <class Done>
    void RunUntil(Done done, int line = __builtin_LINE()) {
        // The condition is tested before each frame, so one that already holds costs no frame. The
        // tick comparison is signed and survives a wrap of the counter. The default argument
        // `line` is filled in at the call, which lets the failure name the waiting line in the
        // test.
        const uint32_t deadline = qvSysTickCount() + 10000;
        while (!done() && static_cast<int32_t>(qvSysTickCount() - deadline) < 0) {
            online.Update(0.016f, 0.0f);
            server->Poll();
            qvSysSleep(1);
        }
        // Asks once more after the loop, so a condition met by the very last frame still counts.
        // The failure is not fatal and the test goes on, which is why many waits are followed by
        // an ASSERT.
        if (!done()) {
            ADD_FAILURE() << "still waiting after 10 s (line " << line << ")";
        }
    }
    uint16_t port = 0;
    std::unique_ptr<UserDatabaseResponder> database;
    std::unique_ptr<LogResponder> log;
    std::unique_ptr<DirectoryResponder> directory;
    std::unique_ptr<FileResponder> files;
    std::unique_ptr<UserMapResponder> userMap;
    std::unique_ptr<CheckResponder> check;
    std::unique_ptr<StatsResponder> stats;
    std::unique_ptr<GpsTrackerResponder> gpsTracker;
    std::unique_ptr<RankingResponder> ranking;
    std::string folder;
    uint32_t retries = 0;
    std::unique_ptr<LocalServer> server;
    // The one service object of the process, shared by all tests; TearDown has to clear its state
    // for that reason.
    GServiceOnline& online = GetOnlineService();
};

TEST_F(UserDatabaseTest, TheLoginReceivesTheAccountsGarage) {
    RunLogin("marovane");
    ASSERT_TRUE(CActionListDatabase::loginFinished);
    EXPECT_TRUE(CActionListDatabase::loginDataReceived);
    EXPECT_EQ(database->Logins(), 1);
    EXPECT_EQ(g_taken.userId, 1001u);
    EXPECT_EQ(g_taken.name, "driver");
    EXPECT_EQ(g_taken.kind, kGarageTransferLogin);
    EXPECT_EQ(g_taken.firstVehicle, 223);
    EXPECT_EQ(g_taken.usedPlaces, 1);
    EXPECT_EQ(CActionListDatabase::userId, 1001u);
    EXPECT_NE(CActionListDatabase::serverTimeSeconds, 0u);
    // A successful login never calls the online hook; in this file it is heard only when the login
    // fails.
    EXPECT_TRUE(g_taken.online.empty());
    EXPECT_FALSE(online.ConnectToGameServer(0)) << "one login at a time";

    // The driver data starts the discovery, which binds the services the server runs.
    RunUntil([this] { return online.requests.discovery.IsDone() && !log->texts.empty(); });
    ASSERT_TRUE(online.requests.discovery.IsSucceeded());
    EXPECT_EQ(directory->Discoveries(), 1);
    EXPECT_EQ(online.requests.services[kServiceLog].port, log->GetPort());
    // The database's address was set by SetServer before the login, and the discovery leaves it as
    // it was.
    EXPECT_EQ(online.requests.services[kServiceUserDatabase].port, port) << "fixed by the script";
    RunUntil([this] { return log->texts.size() >= 2; });
    ASSERT_FALSE(log->texts.empty());
    EXPECT_EQ(log->texts[0], "===> Starting application : GetRPCHandlersEx() Complete");
    // Counts the log lines equal to the whole text; a line that only contains it does not count.
    auto logged = [this](const std::string& text) {
        return std::count(log->texts.begin(), log->texts.end(), text);
    };
    // The counts of 0 below prove something only once the reports are over, so this waits for the
    // last one first.
    RunUntil([&] { return logged("===>  CAR DEALER NOT AVAILABLE, USING LOCAL DEALER") > 0; });  // the last absent
    for (const char* bound : {"USERDATABASE", "GPSTRACKER", "RANKING_SERVER", "USERMAP", "STATS_SERVER"}) {
        EXPECT_EQ(logged(std::string("===>  ") + bound + " NOT AVAILABLE"), 0) << bound;
    }
    EXPECT_EQ(logged("===>  GAMEMASTER NOT AVAILABLE"), 1) << "this server runs no game master";
    EXPECT_EQ(std::count(log->stats.begin(), log->stats.end(), "RPCHANDLER/TEAM/404/1"), 1);
    EXPECT_EQ(logged("===>  PTS_STORAGE NOT AVAILABLE"), 0) << "the file service keeps the net configuration";

    // The net configuration comes from the storage service the discovery bound.
    ASSERT_TRUE(online.requests.DownloadNetConfig(kNetConfigName));
    // netConfigEnded tells only that the download is over; netConfigLoaded then tells whether it
    // succeeded.
    RunUntil([this] { return online.requests.netConfigEnded; });
    EXPECT_TRUE(online.requests.netConfigLoaded);
    // The 6 comes from the file that SetUp wrote, and it must reach both the configuration and the
    // global used by reliable calls.
    EXPECT_EQ(GetNetConfig().Int(QVNET_DEFAULT_MAXRETRY), 6u);
    EXPECT_EQ(g_qvNetActionRetries, 6u) << "the reliable calls' defaults follow";

    // Logged in, the user map hears the player every USERMAP_REFRESH_DT (an update due before the
    // discovery bound the user map went nowhere).
    ASSERT_TRUE(GetNetConfig().ApplyCommand("@USERMAP_REFRESH_DT=300"));
    RunUntil([this] { return !userMap->updates.empty(); });
    ASSERT_EQ(userMap->updates.size(), 1u);
    EXPECT_EQ(userMap->updates[0].userId, 1001u);
    EXPECT_EQ(userMap->updates[0].name, "driver");
    EXPECT_EQ(userMap->updates[0].carType, 223);
    EXPECT_FLOAT_EQ(userMap->updates[0].x, 12.5f);
    EXPECT_EQ(userMap->updates[0].region, static_cast<uint32_t>(GServiceOnline::GetCountryIndex()));
    // These frames run without sleeping, so hardly any time passes and a second update would mean
    // that the interval is ignored. The wait after them shows that the update does come once the
    // time is up.
    for (int frame = 0; frame < 10; ++frame) {
        online.Update(0.016f, 0.0f);
        server->Poll();
    }
    EXPECT_EQ(userMap->updates.size(), 1u) << "USERMAP_REFRESH_DT has not passed";
    RunUntil([this] { return userMap->updates.size() == 2; });
}

TEST_F(UserDatabaseTest, AWrongPasswordEndsTheLoginOffline) {
    RunLogin("guess");
    ASSERT_TRUE(CActionListDatabase::loginFinished);
    EXPECT_FALSE(CActionListDatabase::loginDataReceived);
    // Only accepted logins are counted, so a refused one leaves this at 0.
    EXPECT_EQ(database->Logins(), 0);
    // Exactly one call of the hook, with false: the login reports the player offline once and not
    // on every frame.
    EXPECT_EQ(g_taken.online, std::vector<bool>{false});
    EXPECT_EQ(g_taken.kind, -1) << "no driver data";
}

TEST_F(UserDatabaseTest, TheCheckSaveGameAndStatisticsServicesAnswerOnceBound) {
    RunLogin("marovane");
    RunUntil([this] { return online.requests.discovery.IsDone(); });
    ASSERT_TRUE(online.requests.discovery.IsSucceeded());
    CSysMessageMgr& requests = online.requests;
    // The directory was given only the check service's id, yet both places hold the same address:
    // one responder serves text checks and saves, which is why the saves are counted on `check`
    // below.
    EXPECT_TRUE(requests.services[kServiceCheck].Equals(requests.services[kServiceSaveGame]));

    const struct Case {
        // The listed word is "Spam". It has to be found in another case and inside a longer word,
        // and a verdict of true means that the text is refused.
        const char* text;
        bool refused;
    } cases[] = {{"a SPAMmy name", true}, {"Harbour racer", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(requests.CheckStringForProfanity(requests.profanity, 1001, c.text));
        RunUntil([&] { return requests.profanity.IsDone(); });
        EXPECT_TRUE(requests.profanity.IsSucceeded());
        EXPECT_TRUE(requests.profanity.answered);
        EXPECT_EQ(requests.profanity.verdict, c.refused);
        // The same handle serves both cases, so it is cleared before the next request.
        requests.profanity.Reset();
    }

    const uint8_t summary[24] = {1, 2, 3};
    online.saveUpload.Reset();
    ASSERT_TRUE(online.SavegameSave(summary, sizeof summary));
    // The handle is busy from the call on, before any frame has run; the answer comes only through
    // the frames below.
    EXPECT_TRUE(online.saveUpload.busy);
    RunUntil([this] { return online.saveUpload.IsDone(); });
    EXPECT_TRUE(online.saveUpload.verdict);
    EXPECT_EQ(check->Saves(), 1);

    // The single and the plain discoveries ask the directory again.
    CSysMessageRequestRPCHandler one;
    ASSERT_TRUE(requests.GetRPCHandler(one, kDbRLoginPc.id));
    RunUntil([&] { return one.IsDone(); });
    EXPECT_TRUE(one.IsSucceeded());
    EXPECT_EQ(one.address.port, port);
    CSysMessageRequestRPCHandlers plain;
    plain.Reset();
    plain.ids[0] = kCoreRLog.id;
    // One id the directory knows and one it does not. The request as a whole still succeeds, and
    // the unknown service shows as an address of 0 in its own slot.
    plain.ids[1] = kTeamRTeamExist.id;
    ASSERT_TRUE(requests.GetRPCHandlers(plain));
    RunUntil([&] { return plain.IsDone(); });
    ASSERT_TRUE(plain.IsSucceeded());
    EXPECT_EQ(plain.slots[0].port, log->GetPort());
    EXPECT_EQ(plain.slots[1].ip, 0u) << "no team service here";

    ASSERT_TRUE(requests.GetTime(requests.serverTime));
    RunUntil([&] { return requests.serverTime.IsDone(); });
    EXPECT_TRUE(requests.serverTime.IsSucceeded());
    // The statistics responder was given a fixed time, so the result does not depend on the clock:
    // 1700000000 seconds after 1970 fall in November 2023, hence the year below.
    EXPECT_EQ(requests.serverTime.seconds, 1700000000u);
    EXPECT_EQ(requests.serverTime.last, 2023u) << "the year";
}

// The GPS tracker tells the other players the user map heard, and the density of players; the game's
// peer-to-peer service reads both answers.
TEST_F(UserDatabaseTest, TheGpsTrackerTellsThePlayersTheUserMapHeard) {
    RunLogin("marovane");
    RunUntil([this] { return online.requests.discovery.IsDone(); });
    ASSERT_TRUE(online.requests.discovery.IsSucceeded());
    const qvNetClient tracker = online.requests.services[kServiceGpsTracker];
    ASSERT_EQ(tracker.port, gpsTracker->GetPort()) << "the discovery binds the tracker";
    EXPECT_TRUE(GetP2POnlineContext().gpsTracker.Equals(tracker)) << "the game takes its answers as a server's";
    // The players are put straight into the user map's list, as if it had heard them. The second
    // has the asker's own id, 1001, and the same place, so only its id can keep it out of the
    // answer.
    UserMapResponder::Update rival;
    rival.userId = 2002;
    rival.name = "rival";
    rival.x = 100.0f;
    rival.z = -40.0f;
    rival.carType = 311;
    userMap->updates.push_back(rival);
    UserMapResponder::Update self = rival;
    self.userId = 1001;
    self.name = "driver";
    userMap->updates.push_back(self);

    CP2PGameService& p2p = GetP2PGameService();
    qvNetServiceHandlerAction once("test_gps");
    // Sends through the peer-to-peer service's own transport, so the tracker's answer comes back
    // to the service that reads it.
    once.UseService(p2p.GetTransport());
    once.begin_write(kGpsRTrackUsers.id);
    once.push_ushort(1);
    once.push_uint(1001);
    once.push_uint(0);
    once.push_uint(0);
    once.push_uint(16);
    once.push_float(0.0f);
    once.push_float(0.0f);
    once.push_float(0.0f);
    once.push_ulonglong(0);
    once.end();
    // Cleared before sending, so the wait below can end only with an answer that came after this
    // request.
    p2p.gpsUsersNew = false;
    once.CallActionUnreliable(tracker);
    RunUntil([&] { return p2p.gpsUsersNew; });
    ASSERT_EQ(p2p.gpsUserCount, 1) << "the asker is not among the players near";
    EXPECT_EQ(p2p.gpsUsers[0].userId, 2002u);
    EXPECT_STREQ(p2p.gpsUsers[0].name, "rival");
    EXPECT_EQ(p2p.gpsUsers[0].carId, 311);
    EXPECT_FLOAT_EQ(p2p.gpsUsers[0].position[2], -40.0f);

    // The counter is read before the request, and the wait looks for a higher value, so an earlier
    // answer cannot be taken for this one.
    const int answers = p2p.GetDensityMap().answers;
    once.begin_write(kGpsRDensityMapEx2Plus.id);
    once.push_ushort(1);
    once.push_byte(2);
    once.push_uint(0xFFFFFFFFu);
    once.end();
    once.CallActionUnreliable(tracker);
    RunUntil([&] { return p2p.GetDensityMap().answers > answers; });
    // The density includes the asker: 2 players on the map, against 1 in the list of players near.
    EXPECT_EQ(p2p.GetDensityMap().mapPlayers, 2u);
    EXPECT_EQ(gpsTracker->Requests(), 2);
    // Takes the handler off the shared transport, which lives on after this local object.
    once.ReleaseService();
}

// The ranking service keeps each player's best solo score and reads pages by rank, into the game's
// ranking handles.
TEST_F(UserDatabaseTest, TheRankingServiceKeepsTheBestScoresAndReadsThemByRank) {
    RunLogin("marovane");
    RunUntil([this] { return online.requests.discovery.IsDone(); });
    CSysMessageMgr& requests = online.requests;
    const qvNetClient service = requests.services[kServiceRanking];
    ASSERT_EQ(service.port, ranking->GetPort());
    // Three writes by two players. The driver's second time, 52000, is slower than the first,
    // 50000, so the board must keep 50000 and place it behind the rival's 48000.
    const struct Write {
        uint32_t user;
        const char* name;
        uint32_t time;
    } writes[] = {{1001, "driver", 50000}, {2002, "rival", 48000}, {1001, "driver", 52000}};
    for (const Write& w : writes) {
        SCOPED_TRACE(w.time);
        // One handle is used for all writes, so it is cleared each time. Waiting for each answer
        // before the next write keeps them in order, so the slower time really does arrive after
        // the better one.
        requests.rankingWriteSolo.Reset();
        CActionItem* item = CSysMessageMgr::BeginRequest(requests.rankingWriteSolo, "RankingWriteSolo");
        ASSERT_NE(item, nullptr);
        item->begin_write(kRankingRUpdateStatsSolo.id);
        item->push_uint(w.user);
        item->push_byte(0);
        // 77 is the key of this leaderboard: the board and the page read below use the same
        // number.
        item->push_ulonglong(77);
        item->push_uint(34);
        item->push_uint(2);
        item->push_uint(w.time);
        item->push_uint(223);
        item->push_string(w.name);
        item->end();
        item->SendAction(service);
        RunUntil([&] { return requests.rankingWriteSolo.IsDone(); });
        EXPECT_TRUE(requests.rankingWriteSolo.result);
    }
    const std::vector<RankingResponder::Score> board = ranking->Leaderboard(77);
    ASSERT_EQ(board.size(), 2u);
    EXPECT_EQ(board[1].value, 50000u) << "a slower time does not replace the best";

    CSysMessageRequestRankingRead solo(RankingReadKind::kSoloChallenge);
    CActionItem* item = CSysMessageMgr::BeginRequest(solo, "RankingReadChallByRank");
    ASSERT_NE(item, nullptr);
    item->begin_write(kRankingRReadStatsSoloChallRank.id);
    item->push_byte(0);
    item->push_ulonglong(77);
    // The page starts at rank 1 and asks for more rows than exist, so it holds just the two
    // players.
    item->push_uint(1);
    item->push_uint(30);
    item->end();
    item->SendAction(service);
    RunUntil([&] { return solo.IsDone(); });
    ASSERT_TRUE(solo.IsSucceeded());
    EXPECT_EQ(solo.headerValue, 77u);
    ASSERT_EQ(solo.rowsHeld, 2u);
    EXPECT_EQ(solo.rows[0].rank, 1u);
    // The lowest time ranks first: the rival with 48000, then the driver with 50000.
    EXPECT_EQ(solo.rows[0].userId, 2002u);
    EXPECT_EQ(solo.rows[0].values[0], 48000u);
    EXPECT_STREQ(solo.rows[1].name, "driver");

    CSysMessageRequestRankingRead global;
    item = CSysMessageMgr::BeginRequest(global, "RankingReadGlobalByRank");
    ASSERT_NE(item, nullptr);
    item->begin_write(kRankingRReadGlobalRank.id);
    item->push_byte(0);
    // Starts at rank 2. With two players known, the page has a single row, the driver, and that
    // row keeps its rank of 2 instead of counting from 1 again.
    item->push_uint(2);
    item->push_uint(10);
    item->push_byte(0);
    item->push_uint(0);
    item->push_uint(0);
    item->end();
    item->SendAction(service);
    RunUntil([&] { return global.IsDone(); });
    ASSERT_TRUE(global.IsSucceeded());
    EXPECT_EQ(global.resultCode, 0u);
    ASSERT_EQ(global.rowsHeld, 1u) << "the page from rank 2";
    EXPECT_EQ(global.rows[0].rank, 2u);
    EXPECT_EQ(global.rows[0].userId, 1001u);
}

TEST(LocalServerAccounts, TheSampleAccountsRead) {
    UserDatabaseResponder database;
    // The path is joined from two string literals at compile time, so MRV_SAMPLE_SOURCES has to be
    // a literal too.
    ASSERT_TRUE(database.LoadAccounts(MRV_SAMPLE_SOURCES "/localserver/accounts.txt"));
    const LocalAccount* driver = database.FindAccount(1001);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->name, "driver");
    EXPECT_EQ(driver->vehicles, std::vector<int32_t>{223});
    EXPECT_NE(database.FindAccount(1002), nullptr);
    // An id that is not in the file gives null, and a file that cannot be opened makes the load
    // return false.
    EXPECT_EQ(database.FindAccount(1003), nullptr);
    EXPECT_FALSE(database.LoadAccounts("/nonexistent/accounts.txt"));
}

}  // namespace userdatabase
